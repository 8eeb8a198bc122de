// How an actor moves through the level: the standard update, the movement step (gravity, water,
// forces, sub-steps of at most 8 pixels, following slopes, walls, floors and ceilings, the search for
// a free position), the move operations, the hitbox at the feet, and the copy of the position into
// the renderer with the repair of an invalid one. Every position test goes through the level's
// ILevelHandler::IsPositionEmpty().

#include "Zelk2/Actors/ActorBase.h"

#include "Shared/Base/Log.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using Vorn::AABBf;
using Vorn::Vector2f;

namespace Zelk2::Actors
{
	namespace
	{
		/** The longest sub-step, so that a fast actor cannot pass through a 32-pixel tile. */
		constexpr float MaxSubStep = 8.0f;
		constexpr std::int32_t MaxSubSteps = 24;
		/** Probes move by half pixels. */
		constexpr float ProbeStep = 0.5f;
		constexpr float Epsilon = std::numeric_limits<float>::epsilon();
		/** In water an actor falls with this share of gravity and bounces with this share of its restitution. */
		constexpr float WaterGravityFactor = 0.5f;
		constexpr float WaterRestitutionFactor = 0.7f;
		/** From this magnitude on a float has no fraction. */
		constexpr float WholeFloatLimit = 8388608.0f;
		/** The unstuck search tests the lowest pixels of the hitbox, then offsets of 2 to 24 pixels. */
		constexpr float UnstuckProbeHeight = 14.0f;
		constexpr float UnstuckStepDistance = 2.0f;
		constexpr float UnstuckMaxDistance = 24.0f;
		/** Frames until the next search: after a free test, after a failed search, after a success. */
		constexpr float UnstuckCooldownFree = 8.0f;
		constexpr float UnstuckCooldownFailed = 20.0f;
		constexpr float UnstuckCooldownFound = 60.0f;
		constexpr Vector2f UnstuckDirections[] = {{0.0f, -1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {-0.7f, -0.7f}, {0.7f, -0.7f},
			{-0.7f, 0.7f}, {0.7f, 0.7f}};
		/**
			The most half-pixel probes one search makes. Movement within the actors' limits needs far fewer
			(a walking step probes at most 43 heights); a force or speed that a record or a class made huge
			must still end the search, where a float stepped by 0.5 would stand still past 2^24.
		*/
		constexpr std::int32_t MaxProbes = 256;

		/** How many probes a half-pixel search from `length` down to above `floor` makes, within MaxProbes. */
		std::int32_t probesAbove(float length, float floor) noexcept
		{
			const float count = std::ceil((length - floor) / ProbeStep);
			return (count > 0.0f ? std::int32_t(std::min(count, float(MaxProbes))) : 0);
		}

		/** The share of gravity by which the vertical forces fade each frame. */
		constexpr float ForceFadeFactor = 0.33f;
		/** A frozen actor's own push moves it at most this far per frame. */
		constexpr float FrozenRateLimit = 16.0f;

		AABBf moved(const AABBf& box, float dx, float dy) noexcept
		{
			return AABBf(box.L + dx, box.T + dy, box.R + dx, box.B + dy);
		}

		/** Parameters of a plain position test, all zero but the direction. */
		Tiles::TileCollisionParams downwardParams() noexcept
		{
			Tiles::TileCollisionParams params;
			params.Downwards = true;
			return params;
		}

		/**
			How many sub-steps a displacement of `m` pixels takes at `timeMult`; 0 when a value is not finite,
			so that no float out of range reaches an integer conversion.
		*/
		std::int32_t subStepCount(float m, float timeMult) noexcept
		{
			if (!std::isfinite(m) || !std::isfinite(timeMult)) {
				return 0;
			}
			if (m <= MaxSubStep) {
				return 1;
			}
			const float n = std::clamp(std::ceil(timeMult), 1.0f, float(MaxSubSteps));
			const float count = (m <= MaxSubStep * n ? n : std::min(std::floor(m / MaxSubStep) + 1.0f, float(MaxSubSteps)));
			return std::int32_t(count);
		}
	}

	void ActorBase::OnUpdate(float timeMult)
	{
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);
		UpdateMovement(timeMult, params);
		OnUpdateHitbox();
		CountDownFrozen(timeMult);
	}

	void ActorBase::UpdateMovement(float timeMult, Tiles::TileCollisionParams& params)
	{
		if (_unstuckCooldown > 0.0f) {
			_unstuckCooldown -= timeMult;
		}

		const bool hasGravity = GetState(ActorState::Gravity);
		// Without gravity, with speed and forces of exactly +0 (a -0 would come out of the step as +0),
		// not frozen, with limits that keep a zero speed at zero and a finite frame, the full step below
		// changes nothing and moves nothing: a resting actor (any mirror of a remote one) skips it.
		const std::uint32_t motionBits = std::bit_cast<std::uint32_t>(_velocity.X) | std::bit_cast<std::uint32_t>(_velocity.Y) |
										 std::bit_cast<std::uint32_t>(_pushForce.X) | std::bit_cast<std::uint32_t>(_pushForce.Y) |
										 std::bit_cast<std::uint32_t>(_liftForce);
		if (!hasGravity && motionBits == 0 && !(_freezeFrames > 0.0f) && !(_maxVelocityX < 0.0f) && !(_maxVelocityY < 0.0f) && std::isfinite(timeMult)) {
			return;
		}
		float e = _restitution;
		float g = 0.0f;
		if (hasGravity && _level != nullptr) {
			g = _level->GetGravity();
			if (_position.Y >= _level->GetWaterLevel()) {
				e *= WaterRestitutionFactor;
				g *= WaterGravityFactor;
			}
		}

		_velocity.X = std::clamp(_velocity.X, -_maxVelocityX, _maxVelocityX);
		const float a = (_pushForce.Y + _liftForce) * timeMult;
		_velocity.Y = std::clamp(_velocity.Y + a, -_maxVelocityY, _maxVelocityY);

		const bool frozen = (_freezeFrames > 0.0f);
		float rx = _pushForce.X * timeMult;
		if (frozen) {
			rx = std::clamp(rx, -FrozenRateLimit, FrozenRateLimit);
		} else {
			rx += _velocity.X;
		}
		float ry = _velocity.Y + 0.5f * a;
		if (frozen && !hasGravity) {
			ry = std::clamp((2.0f * g + _liftForce) * timeMult, -FrozenRateLimit, FrozenRateLimit);
		}
		if (g > 0.0f && hasGravity && (_velocity.Y < 0.0f || !GetState(ActorState::Grounded))) {
			ry += 0.5f * GetEffectiveGravity(_velocity.Y < 0.0f, g) * timeMult;
		}
		if (_maxRiseRate > 0.0f) {
			ry = std::max(ry, -_maxRiseRate);
		}
		if (_maxTravelRateX > 0.0f) {
			rx = std::clamp(rx, -_maxTravelRateX, _maxTravelRateX);
		}

		const float dx = rx * timeMult;
		const float dy = ry * timeMult;
		const Vector2f start = _position;

		bool move = true;
		bool unstuck = true;
		if (dx == 0.0f && dy == 0.0f) {
			move = false;
			unstuck = hasGravity && !std::isnan(_position.X) && !std::isnan(_position.Y);
		}

		if (move) {
			const std::int32_t count = subStepCount(std::max(std::fabs(dx), std::fabs(dy)), timeMult);
			if (count > 0) {
				float sx = dx / float(count);
				float sy = dy / float(count);
				bool hitFloor = false, hitCeiling = false, hitWall = false;
				for (std::int32_t i = 0; i < count && (sx != 0.0f || sy != 0.0f); i++) {
					const bool walking = hasGravity && GetState(ActorState::Grounded);
					const bool goOn =
						(walking ? WalkStep(params, sx, sy, e, hitWall) : FreeStep(params, sx, sy, e, g, hitFloor, hitCeiling, hitWall));
					if (!goOn) {
						break;
					}
				}
				// One notification, the ceiling first.
				if (hitCeiling) {
					OnHitCeiling(timeMult);
				} else if (hitFloor) {
					OnHitFloor(timeMult);
				} else if (hitWall) {
					OnHitWall(timeMult);
				}
			}
		}

		if (unstuck && _position.X == start.X && _position.Y == start.Y && _unstuckCooldown <= 0.0f && GetState(ActorState::TileCollisions)) {
			TryUnstuck();
		}

		if (_pushForce.X != 0.0f) {
			const float damping = timeMult * _pushDamping;
			_pushForce.X = (_pushForce.X > 0.0f ? std::max(0.0f, _pushForce.X - damping) : std::min(0.0f, _pushForce.X + damping));
		}

		if (g > 0.0f && hasGravity) {
			if (_velocity.Y < 0.0f) {
				SetState(ActorState::Grounded, false);
				_velocity.Y += GetEffectiveGravity(true, g) * timeMult;
			} else {
				AABBf below = _hitbox;
				below.B += ProbeStep;
				if (_level == nullptr || _level->IsPositionEmpty(this, below, params, nullptr)) {
					SetState(ActorState::Grounded, false);
					_velocity.Y += GetEffectiveGravity(false, g) * timeMult;
				} else {
					OnHitFloor(timeMult);
					if (e == 0.0f) {
						SetState(ActorState::Grounded, true);
						_velocity.Y = 0.0f;
					} else {
						SetState(ActorState::Grounded, false);
						// A frame without time has nothing to bounce back: the speed stays.
						if (timeMult > 0.0f) {
							_velocity.Y = -(e * dy / timeMult);
						}
					}
				}
			}
			const float k = g * ForceFadeFactor * timeMult;
			_pushForce.Y = std::min(0.0f, _pushForce.Y + k);
			_liftForce = std::min(0.0f, _liftForce + k);
		}
	}

	bool ActorBase::WalkStep(Tiles::TileCollisionParams& params, float& sx, float sy, float e, bool& hitWall)
	{
		const float s = std::max(std::fabs(sx) + 2.5f, 3.0f);
		// The lowest supported position first: the actor follows the ground down and climbs up to s pixels.
		const std::int32_t heights = std::int32_t(std::min(std::floor(2.0f * s / ProbeStep) + 1.0f, float(MaxProbes)));
		for (std::int32_t i = 0; i < heights; i++) {
			const float y = sy + s - ProbeStep * float(i);
			if (y > sy) {
				const AABBf next = moved(_hitbox, sx, y);
				const AABBf strip(next.L, next.B, next.R, next.B + ProbeStep);
				Tiles::TileCollisionParams probe = downwardParams();
				if (_level == nullptr || _level->IsPositionEmpty(this, strip, probe, nullptr)) {
					continue;
				}
			}
			if (y == 0.0f && sx == 0.0f) {
				return true;
			}
			const AABBf box = moved(_hitbox, sx, y);
			if (_level == nullptr || _level->IsPositionEmpty(this, box, params, nullptr)) {
				_hitbox = box;
				_position = _position + Vector2f(sx, y);
				MarkMoved();
				return true;
			}
		}

		// A wall: slide as far sideways as it lets.
		bool slid = false;
		if (std::fabs(sx) > 0.5f) {
			const std::int32_t widths = probesAbove(std::fabs(sx), 0.5f);
			for (std::int32_t i = 0; i < widths; i++) {
				const float w = std::fabs(sx) - ProbeStep * float(i);
				if (TryMoveByWithParams(params, std::copysign(w, sx), 0.0f)) {
					slid = true;
					break;
				}
			}
		}
		if (slid || (e > 0.0f && sx != 0.0f)) {
			_velocity.X = -(e * _velocity.X);
			_pushForce.X = 0.0f;
		}
		hitWall = true;
		sx = 0.0f;
		return slid;
	}

	bool ActorBase::FreeStep(Tiles::TileCollisionParams& params, float& sx, float& sy, float e, float g, bool& hitFloor, bool& hitCeiling,
		bool& hitWall)
	{
		if (TryMoveByWithParams(params, sx, sy)) {
			return true;
		}

		const float a = std::fabs(sx);
		float b = std::fabs(sy);

		float reachedX;
		if (TryMoveByWithParams(params, sx, 0.0f)) {
			reachedX = a;
		} else {
			bool climbed = false;
			if (a >= b) {
				float h = a + 2.5f;
				if (sy > 0.5f && _fallStepUp > 0.0f) {
					h = std::max(_fallStepUp, h);
				}
				const std::int32_t steps = std::int32_t(std::min(std::floor(h / ProbeStep), float(MaxProbes)));
				for (std::int32_t i = 1; i <= steps; i++) {
					if (TryMoveByWithParams(params, sx, -ProbeStep * float(i))) {
						climbed = true;
						break;
					}
				}
			}
			if (climbed) {
				reachedX = a;
			} else {
				float w = a;
				for (std::int32_t i = probesAbove(a, Epsilon); i > 0; i--) {
					if (TryMoveByWithParams(params, std::copysign(w, sx), 0.0f)) {
						break;
					}
					w -= ProbeStep;
				}
				reachedX = w;
			}
		}

		for (std::int32_t i = probesAbove(b, Epsilon); i > 0; i--) {
			const float ty = std::copysign(b, sy);
			if (TryMoveByWithParams(params, 0.0f, ty) || TryMoveByWithParams(params, 0.2f * b, ty) || TryMoveByWithParams(params, -0.2f * b, ty)) {
				break;
			}
			b -= ProbeStep;
		}
		const float reachedY = b;

		if (sy < 0.0f && -reachedY > sy) {
			_velocity.Y = 0.0f;
			if (_liftForce < 0.0f) {
				_liftForce = 0.0f;
			}
			hitCeiling = true;
			sy = 0.0f;
		} else if (sy > 0.0f && sy > reachedY && g <= 0.0f) {
			hitFloor = true;
			sy = 0.0f;
		}

		if (reachedX < 0.3f * std::fabs(sx)) {
			if (reachedX > 0.0f && e > 0.0f) {
				_velocity.X = -(_velocity.X * e);
				_pushForce.X = 0.0f;
			}
			hitWall = true;
			sx = 0.0f;
		}

		return reachedX > Epsilon || reachedY > Epsilon;
	}

	void ActorBase::TryUnstuck()
	{
		AABBf feet = _hitbox;
		feet.T = std::max(feet.T, feet.B - UnstuckProbeHeight);
		Tiles::TileCollisionParams probe = downwardParams();
		if (_level == nullptr || _level->IsPositionEmpty(this, feet, probe, nullptr)) {
			_unstuckCooldown = UnstuckCooldownFree;
			return;
		}
		for (float distance = UnstuckStepDistance; distance <= UnstuckMaxDistance; distance += UnstuckStepDistance) {
			for (const Vector2f& direction : UnstuckDirections) {
				Tiles::TileCollisionParams params = downwardParams();
				if (TryMoveByWithParams(params, direction.X * distance, direction.Y * distance)) {
					_framePosition = _position;
					_unstuckCooldown = UnstuckCooldownFound;
					return;
				}
			}
		}
		_unstuckCooldown = UnstuckCooldownFailed;
	}

	bool ActorBase::TryMoveByWithParams(Tiles::TileCollisionParams& params, float dx, float dy)
	{
		if (dx == 0.0f && dy == 0.0f) {
			return true;
		}
		const AABBf box = moved(_hitbox, dx, dy);
		if (_level != nullptr && !_level->IsPositionEmpty(this, box, params, nullptr)) {
			return false;
		}
		_hitbox = box;
		_position = _position + Vector2f(dx, dy);
		MarkMoved();
		return true;
	}

	bool ActorBase::TryMoveBy(const Vector2f& offset)
	{
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);
		return TryMoveByWithParams(params, offset.X, offset.Y);
	}

	bool ActorBase::TryMoveTo(const Vector2f& value, std::uint32_t flags, Tiles::TileCollisionParams& params)
	{
		const bool isOffset = (flags & 0x01) != 0;
		const bool untested = (flags & 0x02) != 0;
		if (isOffset && value.X == 0.0f && value.Y == 0.0f) {
			return true;
		}
		const Vector2f offset = (isOffset ? value : value - _position);
		const AABBf box = moved(_hitbox, offset.X, offset.Y);
		if (!untested && _level != nullptr && !_level->IsPositionEmpty(this, box, params, nullptr)) {
			return false;
		}
		_hitbox = box;
		if (isOffset) {
			_position = _position + offset;
		} else {
			_position = value;
			_framePosition = value;
		}
		MarkMoved();
		return true;
	}

	bool ActorBase::MoveBy(const Vector2f& offset)
	{
		if (offset.X == 0.0f && offset.Y == 0.0f) {
			return true;
		}
		_position = _position + offset;
		_hitbox = moved(_hitbox, offset.X, offset.Y);
		MarkMoved();
		return true;
	}

	bool ActorBase::SetPosition(const Vector2f& value)
	{
		const Vector2f offset = value - _position;
		_position = value;
		_framePosition = value;
		_hitbox = moved(_hitbox, offset.X, offset.Y);
		MarkMoved();
		return true;
	}

	void ActorBase::UpdateHitbox(std::int32_t width, std::int32_t height)
	{
		if (_animation == nullptr || _animation->Graphics == nullptr) {
			return;
		}
		const Resources::GenericGraphicResource& graphics = *_animation->Graphics;
		const std::int32_t half = width / 2;
		float centerX, bottom;
		if (graphics.Coldspot.X == Resources::GenericGraphicResource::AbsentSpot && graphics.Coldspot.Y == Resources::GenericGraphicResource::AbsentSpot) {
			centerX = _position.X;
			bottom = _position.Y - float(graphics.Hotspot.Y) + float(graphics.FrameSize.Y) - 2.0f;
		} else {
			centerX = _position.X - float(graphics.Hotspot.X) + float(graphics.Coldspot.X);
			bottom = _position.Y - float(graphics.Hotspot.Y) + float(graphics.Coldspot.Y);
		}
		_hitbox = AABBf(centerX - float(half), bottom - float(height), centerX + float(half), bottom);
	}

	void ActorBase::OnUpdateHitbox()
	{
		if (_metadata == nullptr) {
			return;
		}
		if (_metadata->BoundingBox.X != Resources::Metadata::UnsetBoundingBox || _metadata->BoundingBox.Y != Resources::Metadata::UnsetBoundingBox) {
			UpdateHitbox(_metadata->BoundingBox.X, _metadata->BoundingBox.Y);
		} else if (_animation != nullptr && _animation->Graphics != nullptr) {
			UpdateHitbox(_animation->Graphics->FrameSize.X - 2, _animation->Graphics->FrameSize.Y - 4);
		}
	}

	void ActorBase::UpdateRenderPosition()
	{
		if (!IsValidCoordinate(_position.X) || !IsValidCoordinate(_position.Y)) {
			RestoreFromInvalidPosition();
		}
		Vector2f p = _position;
		if (!(PreferencesCache::UnalignedViewport && GetState(ActorState::Moved))) {
			// Coordinates this large have no fraction to drop.
			if (std::fabs(p.X) < WholeFloatLimit) {
				p.X = std::floor(p.X);
			}
			if (std::fabs(p.Y) < WholeFloatLimit) {
				p.Y = std::floor(p.Y);
			}
		}
		if (p != _renderer.GetPosition()) {
			_renderer.SetPosition(p);
		}
	}

	void ActorBase::RestoreFromInvalidPosition()
	{
		const Vector2f target =
			(IsValidCoordinate(_framePosition.X) && IsValidCoordinate(_framePosition.Y) ? _framePosition : _renderer.GetPosition());
		LOGE("Actor \"{}\" moved to an invalid position (bits {}, {} with speed bits {}, {}), restored to [{}, {}]",
			(_metadata != nullptr ? Haxel::Containers::StringView(_metadata->Path) : Haxel::Containers::StringView("<no metadata>")),
			std::bit_cast<std::uint32_t>(_position.X), std::bit_cast<std::uint32_t>(_position.Y), std::bit_cast<std::uint32_t>(_velocity.X),
			std::bit_cast<std::uint32_t>(_velocity.Y), target.X, target.Y);
		_velocity = Vector2f();
		_pushForce = Vector2f();
		_position = target;
		_framePosition = target;
		// The hitbox went wherever the position went: it is placed again before the tree sees it.
		OnUpdateHitbox();
		UpdateCollisionAABB();
	}
}
