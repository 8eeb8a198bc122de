/*
 * Moves a rock between waiting, rolling and rest, with the Gravity state as the switch: OnUpdate
 * calls Roll only while it is set. A matching triggered event or a hard bump sets _triggered,
 * which lets OnUpdate count _startDelay down and then grant gravity, the start speed and the power
 * to hurt. Roll probes the level around the centre with IsFree, turns speeds back at half strength
 * and clears Gravity once the rock lies still. OnHandleCollision only changes speeds, push and
 * states; the movement follows in a later Roll. Starts and impacts share one sound cooldown.
 */
#include "Zelk2/Actors/Environment/RollingRock.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr std::int32_t LayersAbove = 10;
		constexpr float Restitution = 0.4f;
		constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
		constexpr float ShakeFrames = 60.0f;
		constexpr float MaxSpeedX = 3.0f;
		constexpr float SpeedKeepX = 0.6f;
		constexpr float UnderwaterGravity = 0.25f;
		/** A hit this fast sounds; the rock comes back from it at half speed. */
		constexpr float LoudHit = 2.0f;
		constexpr float Rebound = -0.5f;
		constexpr float HitGain = 0.6f;
		constexpr float HitPitch = 0.4f;
		/** Slower than this on the ground it comes to rest. */
		constexpr float RestingSpeed = 0.2f;
		// Radians: at 1.8 pixels per frame the rock turns 0.036 per frame, a full turn in about
		// 314 pixels.
		constexpr float TurnPerPixel = 0.02f;
		constexpr float StartPush = 4.0f;
		/** Rocks closer than this bump each other; a bump faster than 1 pixel per frame starts the other. */
		constexpr float BumpDistance = 74.0f;
		constexpr float BumpStart = 1.0f;
		/** A player this close, or anywhere below it, pushes it away. */
		constexpr float PushDistance = 50.0f;
		constexpr float PlayerPush = 2.0f;

		/** The probes around the rock's centre: above, below, and the two sides. */
		constexpr float Above = 33.0f;
		constexpr float Below = 36.0f;
		constexpr float FeetApart = 4.0f;
		constexpr float Side = 36.0f;
		constexpr float Diagonal = 19.0f;
		constexpr float SideFeet = 33.0f;

		float reduced(float angle) noexcept
		{
			// The remainder keeps its sign, so 7 becomes about 0.72 and -7 about -0.72; an angle
			// that is not finite becomes 0.
			return (std::isfinite(angle) ? std::fmod(angle, TwoPi) : 0.0f);
		}
	}

	RollingRock::RollingRock() : _triggerId(0), _startDelay(StartFrames), _triggered(false), _hitCooldown(0.0f) {}

	RollingRock::~RollingRock() = default;

	bool RollingRock::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		_renderer.SetLayer(std::uint16_t(std::clamp(details.Position.Z + LayersAbove, 0, 0xFFFF)));
		_triggerId = p[0];
		_startSpeed = Vorn::Vector2f(float(std::int8_t(p[1])), float(std::int8_t(p[2])));
		_restitution = Restitution;
		_canHurtPlayer = false;
		// Without Gravity the rock waits: OnUpdate skips Roll until the start, or a player's push,
		// sets it.
		SetState(ActorState::Gravity, false);
		SetState(ActorState::SolidsFromAboveOnly | ActorState::Solid | ActorState::BlockedBySolids | ActorState::Invulnerable, true);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Idle);
		// The starting angle comes from the position, so rocks in different places need not look
		// alike.
		_renderer.SetRotation(reduced(_position.X + _position.Y));
		return true;
	}

	void RollingRock::OnTriggeredEvent(EventType eventType, const std::uint8_t* eventParams)
	{
		// Once triggered, the rock ignores later events, even after it has come to rest.
		if (_triggered || eventType != EventType::RollingRockTrigger || eventParams == nullptr || eventParams[0] != _triggerId) {
			return;
		}
		_triggered = true;
		if (_level != nullptr) {
			_level->ShakeCameraViewNear(_position, ShakeFrames);
		}
	}

	bool RollingRock::IsFree(float x, float y)
	{
		if (_level == nullptr) {
			return true;
		}
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);
		return _level->IsPositionEmpty(this, Vorn::AABBf(x - 1.0f, y - 1.0f, x + 1.0f, y + 1.0f), params, nullptr);
	}

	void RollingRock::PlayHit(float speed)
	{
		// The speed is signed, so its size is compared; a hit of exactly 2 stays silent.
		if (_hitCooldown <= 0.0f && std::fabs(speed) > LoudHit) {
			_hitCooldown = HitCooldownFrames;
			PlaySfxAtPositionEx(Content::Hit, 0, HitGain, HitPitch);
		}
	}

	void RollingRock::OnUpdate(float timeMult)
	{
		if (_freezeFrames > 0.0f) {
			_freezeFrames -= timeMult;
			if (_freezeFrames > 0.0f) {
				_renderer.SetRendererType(RendererType::FrozenMask);
			} else {
				BreakIce();
			}
		}
		if (_hitCooldown > 0.0f) {
			_hitCooldown -= timeMult;
		}
		// A frozen rock neither rolls nor counts its start delay down, though the hit cooldown
		// above has already run. In the frame that breaks the ice it goes on at once.
		if (_freezeFrames > 0.0f) {
			return;
		}

		if (GetState(ActorState::Gravity)) {
			Roll(timeMult);
		}

		// The delay is counted only while above 0, so the start happens once. It comes after the
		// rolling, so the first Roll follows in the next update.
		if (_triggered && _startDelay > 0.0f) {
			_startDelay -= timeMult;
			if (_startDelay <= 0.0f) {
				_canHurtPlayer = true;
				SetState(ActorState::Gravity, true);
				_velocity = _startSpeed;
				// A start speed of 0 also pushes right. Roll caps the sideways speed at once: -10
				// with a push of -4 becomes -3, then -1.8 after the drag.
				_pushForce.X = (_startSpeed.X < 0.0f ? -StartPush : StartPush);
				if (_hitCooldown <= 0.0f) {
					_hitCooldown = HitCooldownFrames;
					PlaySfxAtPositionEx(Content::Hit, 0, HitGain, HitPitch);
				}
			}
		}
	}

	void RollingRock::Roll(float timeMult)
	{
		const float x = _position.X;
		const float y = _position.Y;
		// The push comes first, then the cap, then the drag: at a timeMult of 1 a push of 4 is
		// capped to 3 and times 0.6 gives a steady 1.8 pixels per frame. The power fits the drag
		// to the length of the frame.
		_velocity.X = std::clamp(_pushForce.X * timeMult + _velocity.X, -MaxSpeedX, MaxSpeedX) * std::pow(SpeedKeepX, timeMult);

		const bool upFree = IsFree(x, y - Above);
		// Both feet must be free for a fall, so one foot on a tile is enough to hold the rock.
		const bool fallFree = IsFree(x - FeetApart, y + Below) && IsFree(x + FeetApart, y + Below);
		// The two diagonal probes are not mirror images of each other.
		const bool leftFree = IsFree(x - Side, y) && IsFree(x - Diagonal, y - Diagonal) && IsFree(x - FeetApart, y + SideFeet);
		// The lowest side probe sits 3 pixels higher than the feet, so a floor that only the feet
		// reach does not count as a wall.
		const bool rightFree = IsFree(x + Side, y) && IsFree(x + Diagonal, y + Diagonal) && IsFree(x + FeetApart, y + SideFeet);

		if (fallFree && _level != nullptr) {
			const float gravity = _level->GetGravity();
			_velocity.Y += (y > _level->GetWaterLevel() ? gravity * UnderwaterGravity : gravity) * timeMult;
		}

		// Only a wall on the side it moves towards counts, so a rock already turned back is not
		// turned again. The push turns too, or it would drive the rock into the wall again. Walls
		// halve it from 4 to 2, 1, 0.5, 0.25 and 0.125; the last holds only about 0.19 pixels per
		// frame, slow enough to rest.
		if ((_velocity.X < 0.0f && !leftFree) || (_velocity.X > 0.0f && !rightFree)) {
			PlayHit(_velocity.X);
			_velocity.X *= Rebound;
			_pushForce.X *= Rebound;
		}

		float rotation = _renderer.GetRotation();
		// Taken before the rebound changes the sign, because the choice below needs to know that
		// this frame had an impact. A fall at 5 leaves it rising at 2.5.
		const bool floorOrCeiling = (_velocity.Y < 0.0f && !upFree) || (_velocity.Y > 0.0f && !fallFree);
		if (floorOrCeiling) {
			PlayHit(_velocity.Y);
			_velocity.Y *= Rebound;
		}
		MoveBy(_velocity * timeMult);
		if (!floorOrCeiling && _velocity.Y > 0.0f) {
			// Falling freely it turns on.
			rotation += TurnPerPixel * _velocity.X * timeMult;
		} else if (std::fabs(_velocity.X) < RestingSpeed && !fallFree) {
			// At rest: harmless, still, and it falls no more.
			_canHurtPlayer = false;
			_velocity = Vorn::Vector2f(0.0f, 0.0f);
			_pushForce = Vorn::Vector2f(0.0f, 0.0f);
			// Ends the calls of Roll; a player's touch sets Gravity again.
			SetState(ActorState::Gravity, false);
		} else {
			rotation += TurnPerPixel * _velocity.X * timeMult;
		}
		_renderer.SetRotation(reduced(rotation));
	}

	void RollingRock::OnUpdateHitbox()
	{
		UpdateHitbox(50, 50);
	}

	bool RollingRock::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return EnemyBase::OnHandleCollision(other);
		}
		if (RollingRock* rock = other->As<RollingRock>()) {
			const Vorn::Vector2f apart = rock->_position - _position;
			// Written as a negation so that a distance that is not a number also counts as too
			// far.
			if (!(std::sqrt(apart.X * apart.X + apart.Y * apart.Y) < BumpDistance)) {
				return true;
			}
			// Both rocks leave with the mean of their speeds: 1.8 and 0.6 give 1.2 each, enough to
			// trigger this one. A rock still waiting does not move yet: its delay runs first, and
			// the start then overwrites this speed.
			const float shared = (std::fabs(_velocity.X) + std::fabs(rock->_velocity.X)) * 0.5f;
			// The one on the left goes left, the other right; side by side exactly, both go right.
			RollingRock* left = (rock->_position.X < _position.X ? rock : this);
			RollingRock* right = (left == this ? rock : this);
			left->_velocity.X = -shared;
			left->_pushForce.X = -std::fabs(left->_pushForce.X);
			right->_velocity.X = shared;
			right->_pushForce.X = std::fabs(right->_pushForce.X);
			if (rock->_position.X == _position.X) {
				_velocity.X = shared;
				_pushForce.X = std::fabs(_pushForce.X);
			}
			if (shared > BumpStart) {
				_triggered = true;
			}
			SetState(ActorState::Freezable, true);
			return true;
		}
		// A rock not yet triggered cannot be pushed.
		if (Player* player = other->As<Player>(); player != nullptr && _triggered) {
			const Vorn::Vector2f offset = player->_position - _position;
			const float d = std::sqrt(offset.X * offset.X + offset.Y * offset.Y);
			if (d < PushDistance || offset.Y > 0.0f) {
				// Away from the player, and to the right when both share the same x. After a rest
				// no push force is left, so on the ground the speed of 2 fades over five frames at
				// a timeMult of 1: 1.2, 0.72, 0.43, 0.26, 0.16, and the rock rests again.
				const float away = (offset.X > 0.0f ? -1.0f : 1.0f);
				_velocity.X = away * PlayerPush;
				_pushForce.X = away * std::fabs(_pushForce.X);
				if (offset.Y > 0.0f) {
					_pushForce.Y -= PlayerPush;
				}
				SetState(ActorState::Gravity, true);
			}
		}
		return EnemyBase::OnHandleCollision(other);
	}

	void RollingRock::OnSerialize(Haxel::IO::Stream& dest)
	{
		// OnDeserialize reads in this same order, so both must change together.
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(_triggered ? 1 : 0);
		dest.WriteValue<float>(_startDelay);
	}

	void RollingRock::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const std::uint8_t triggered = src.ReadValue<std::uint8_t>();
		const float startDelay = src.ReadValue<float>();
		_triggered = (triggered != 0);
		// A refused delay only brings a warning; the triggered flag has already been taken over.
		if (!ApplyStoredFloat(_startDelay, startDelay)) {
			WarnRefusedState("rolling rock");
		}
	}
}
