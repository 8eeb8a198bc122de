/*
 * Runs the shared life of a pick-up from activation to removal. OnActivated() decides whether it
 * floats or falls, and OnUpdate() then either bobs it around _bobBaseY or counts _timeLeft down.
 * OnHandleCollision() hands a touching player to the virtual OnCollect(), whose base version
 * scores and removes, and lets weapon hits turn a floating pick-up into a falling one. Sparkles
 * made at activation turn in OnUpdate() and become lights in OnEmitLights().
 */
#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Enemies/TurtleShell.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/Actors/Weapons/TNT.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr float Restitution = 0.6f;
		constexpr float BobRate = 0.15f;
		constexpr float BobOffset = 0.6f;
		constexpr float BobAmplitude = 3.2f;
		/** A knock passes on this share of the hitter's speed, times 0.9 to 1.1. */
		constexpr float KnockShareX = 0.5f;
		constexpr float KnockShareY = 0.25f;
		constexpr float Pi = std::numbers::pi_v<float>;
		constexpr std::uint8_t FloatingTrue = 1;
	}

	void GenerateGlowPoints(Haxel::Containers::SmallVectorImpl<GlowPoint>& glowPoints)
	{
		Vorn::RandomGenerator& random = Vorn::Random();
		glowPoints.reserve(glowPoints.size() + GlowPointCount);
		for (std::int32_t i = 0; i < GlowPointCount; i++) {
			GlowPoint point;
			point.Scale = 0.22f + (0.42f - 0.22f) * random.NextFloat();
			point.Distance = 4.0f + 32.0f * random.NextFloat();
			point.Angle = 2.0f * Pi * random.NextFloat();
			// For draws from 0 to 1 the speed runs from -0.12 to -0.04; it stays negative, so the
			// sparkles all circle the same way at different rates.
			point.AngularSpeed = 0.08f * random.NextFloat() - 0.12f;
			glowPoints.push_back(point);
		}
	}

	void EmitGlowLights(Haxel::Containers::ArrayView<const GlowPoint> glowPoints, Haxel::Containers::SmallVectorImpl<LightEmitter>& lights,
		const Vorn::Vector2f& position)
	{
		for (const GlowPoint& point : glowPoints) {
			LightEmitter& light = lights.emplace_back();
			// The two wobbles differ on purpose: the x one follows a third of the angle, the y one the angle.
			light.Pos.X = position.X + point.Distance * std::cos(point.Angle + 0.33f * std::cos(0.33f * point.Angle));
			light.Pos.Y = position.Y + point.Distance * std::sin(point.Angle + 0.33f * std::sin(point.Angle));
			light.Intensity = 0.7f * point.Scale;
			light.Brightness = point.Scale;
			light.RadiusNear = 0.0f;
			light.RadiusFar = 86.0f * point.Scale;
			light.Extent = 0.0f;
		}
	}

	CollectibleBase::CollectibleBase() : _floating(true), _scoreValue(0), _timeLeft(0.0f), _bobPhase(0.0f), _bobBaseY(0.0f) {}

	CollectibleBase::~CollectibleBase() = default;

	bool CollectibleBase::OnActivated(const ActorActivationDetails& details)
	{
		_restitution = Restitution;
		SetState(ActorState::BoxOnlyCollisions, true);
		// Neighbouring pick-ups bob out of step.
		_bobPhase = (_position.X / 32.0f + _position.Y / 32.0f) * 2.0f;
		if (GetState(ActorState::FromEventTile | ActorState::FromGenerator)) {
			_floating = true;
			// The height must be kept here because each bobbing step works out y from it and not
			// from the current position.
			_bobBaseY = _position.Y;
			SetState(ActorState::Gravity, false);
		} else {
			_floating = false;
			SetState(ActorState::Gravity, true);
			// Where the level does not allow it, _timeLeft keeps the constructor's 0, which
			// OnUpdate() reads as no time-out.
			if (_level != nullptr && _level->IsEventTypeAllowed(details.EventType)) {
				_timeLeft = DroppedLifetime;
			}
		}
		if (HasAny(details.ExtraState, ActorState::Illuminated)) {
			GenerateGlowPoints(_glowPoints);
		}
		return true;
	}

	void CollectibleBase::OnUpdate(float timeMult)
	{
		ActorBase::OnUpdate(timeMult);
		if (_floating) {
			_bobPhase += BobRate * timeMult;
			Tiles::TileCollisionParams params;
			params.Downwards = (_velocity.Y >= 0.0f);
			// The target is an absolute height, so errors do not build up. Around a base of 100 it
			// swings between 97.4 and 103.8, and a full swing takes 8 units of phase, about 53
			// frames at a timeMult of 1.
			TryMoveTo(Vorn::Vector2f(_position.X, _bobBaseY + BobOffset + BobAmplitude * std::cos(_bobPhase * Pi / 4.0f)), 0, params);
		} else if (_timeLeft > 0.0f) {
			_timeLeft -= timeMult;
			if (_timeLeft <= 0.0f) {
				Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer())),
					PickupExplosion);
				Perish(nullptr);
			}
		}
		for (GlowPoint& point : _glowPoints) {
			point.Angle += point.AngularSpeed * timeMult;
		}
	}

	bool CollectibleBase::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		if (Player* player = other->As<Player>()) {
			OnCollect(player);
			// True is returned for a player even when the derived OnCollect() refused and the
			// pick-up is still there.
			return true;
		}
		if (_floating && (other->As<Weapons::ShotBase>() != nullptr || other->As<Weapons::TNT>() != nullptr ||
							 other->As<Enemies::TurtleShell>() != nullptr)) {
			Vorn::RandomGenerator& random = Vorn::Random();
			const float factorX = 0.9f + random.NextFloatRange(0.0f, 0.2f);
			const float factorY = 0.9f + random.NextFloatRange(0.0f, 0.2f);
			// A hitter moving at 10 on both axes adds 4.5 to 5.5 sideways and 2.25 to 2.75
			// vertically. The two factors are drawn separately, so the direction varies a little
			// as well.
			_pushForce.X += KnockShareX * other->_velocity.X * factorX;
			_pushForce.Y += KnockShareY * other->_velocity.Y * factorY;
			// Clearing the flag stops the bobbing, which would otherwise pull the pick-up back to
			// its base height, and keeps further hits from pushing it again. _timeLeft is not set,
			// so a placed pick-up knocked loose does not start to time out.
			_floating = false;
			SetState(ActorState::Gravity, true);
		}
		return false;
	}

	void CollectibleBase::OnCollect(Player* player)
	{
		if (player != nullptr) {
			player->AddScore(_scoreValue);
		}
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer())),
			PickupExplosion);
		_hitPoints = 0;
		OnPerish(nullptr);
	}

	void CollectibleBase::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		EmitGlowLights(Haxel::Containers::ArrayView<const GlowPoint>(_glowPoints.data(), _glowPoints.size()), lights, _position);
	}

	void CollectibleBase::OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		static_cast<void>(lights);
	}

	bool CollectibleBase::IsCollectible()
	{
		return true;
	}

	void CollectibleBase::OnSerialize(Haxel::IO::Stream& dest)
	{
		// The base's state goes first and the fields follow in the order OnDeserialize() reads
		// them; a change to one must be made in the other. The sparkles are not written.
		ActorBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(_floating ? FloatingTrue : 0);
		dest.WriteVariableInt32(_scoreValue);
		dest.WriteValue<float>(_timeLeft);
		dest.WriteValue<float>(_bobPhase);
		dest.WriteValue<float>(_bobBaseY);
	}

	void CollectibleBase::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		// All five values are read before any is checked, so a refused one cannot leave the stream
		// at the wrong place.
		const std::uint8_t floating = src.ReadValue<std::uint8_t>();
		const std::int32_t score = src.ReadVariableInt32();
		const float timeLeft = src.ReadValue<float>();
		const float bobPhase = src.ReadValue<float>();
		const float bobBaseY = src.ReadValue<float>();
		_floating = (floating != 0);
		_scoreValue = score;
		bool applied = ApplyStoredFloat(_timeLeft, timeLeft);
		// The call stands left of && so that it runs even after _timeLeft was refused; the other
		// way round, short-circuiting would skip the bob phase.
		applied = ApplyStoredFloat(_bobPhase, bobPhase) && applied;
		if (std::isfinite(bobBaseY) && IsValidCoordinate(bobBaseY)) {
			_bobBaseY = bobBaseY;
		} else {
			applied = false;
		}
		if (!applied) {
			LOGW("The state of pick-up \"{}\" holds values that are not numbers or out of reach; they were left as they were",
				(_metadata != nullptr ? Haxel::Containers::StringView(_metadata->Path) : Haxel::Containers::StringView("<no metadata>")));
		}
	}

	void CollectibleBase::SetCheckerboardFacing()
	{
		// At (100, 60) the sum 160 gives cell 5, odd, so it faces right; 32 pixels further along
		// either axis gives cell 6 and left. A negative odd cell leaves remainder -1, which still
		// counts as odd.
		const std::int32_t cell = WholePixels(_position.X + _position.Y) / 32;
		SetFacingLeft(cell % 2 == 0);
	}

	std::int32_t CollectibleBase::WholePixels(float value) noexcept
	{
		// This is the largest float below 2^31. Clamping to it matters because converting an
		// out-of-range float to an integer is undefined; the self-comparison below fails only for
		// NaN.
		constexpr float limit = 2147483520.0f;
		return (value == value ? std::int32_t(std::clamp(value, -limit, limit)) : 0);
	}

	bool CollectibleBase::ApplyStoredFloat(float& target, float value) noexcept
	{
		if (!std::isfinite(value)) {
			return false;
		}
		target = value;
		return true;
	}
}
