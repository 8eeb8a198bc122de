#include "Zelk2/Actors/Weapons/ShotBase.h"

#include "Vorn/Base/Clock.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Enemies/EnemyBase.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		/** Every stepped shot moves at most this far per frame in each direction. */
		constexpr float MaxStepSpeed = 16.0f;
		/** A step of a shot is at most about this long, so that it cannot pass through a tile. */
		constexpr float MaxStepLength = 8.0f;
		constexpr std::int32_t MaxSteps = 24;
		/** The rebound moves the shot back by this share of its speed and keeps this share of it, reversed. */
		constexpr float ReboundBack = -0.4f;
		constexpr float ReboundKeep = 0.9f;
		/** The random part of the rebound: uniform in [-2, 2). */
		constexpr float ReboundSpread = 4.0f;
		constexpr float ReboundSpreadOffset = 2.0f;
		constexpr float FullTurn = 2.0f * std::numbers::pi_v<float>;

		/**
			Seconds from `earlier` to `now`; the difference is taken unsigned, as the time stamps do, so a
			clock that ran backwards gives a long time, never a negative one.
		*/
		float secondsBetween(Vorn::TimeStamp earlier, Vorn::TimeStamp now) noexcept
		{
			return float(now.Ticks() - earlier.Ticks()) / float(Vorn::Clock::Get().GetFrequency());
		}
	}

	ShotBase::ShotBase() : _timeLeft(0.0f), _upgrades(0), _strength(0), _lastRicochet(nullptr) {}

	ShotBase::~ShotBase() = default;

	bool ShotBase::OnHandleCollision(ActorBase* other)
	{
		if (other != nullptr) {
			Enemies::EnemyBase* enemy = other->As<Enemies::EnemyBase>();
			if (enemy != nullptr && enemy->_canHurtPlayer) {
				Perish();
			}
		}
		// The enemy's own handler deals the damage: the level asks it too.
		return false;
	}

	bool ShotBase::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Freezable, false);
		return true;
	}

	void ShotBase::OnUpdate(float timeMult)
	{
		_timeLeft -= timeMult;
		if (_timeLeft <= 0.0f && !GetState(ActorState::Destroyed)) {
			Perish();
		}
	}

	WeaponType ShotBase::GetWeaponType()
	{
		return WeaponType(0xFF);
	}

	void ShotBase::OnRicochet()
	{
		MoveBy(_velocity * ReboundBack);
		Vorn::RandomGenerator& random = Vorn::Random();
		// The vertical speed takes the first draw.
		const float u = random.NextFloat();
		_velocity.Y = u * ReboundSpread - ReboundSpreadOffset - ReboundKeep * _velocity.Y;
		const float v = random.NextFloat();
		_velocity.X = v * ReboundSpread - ReboundSpreadOffset - ReboundKeep * _velocity.X;
	}

	void ShotBase::TriggerRicochet(ActorBase* other)
	{
		const Vorn::TimeStamp now = Vorn::TimeStamp::Now();
		const float elapsed = secondsBetween(_lastRicochetTime, now);
		if (other != nullptr) {
			if (other != _lastRicochet) {
				_lastRicochet = other;
				_lastRicochetTime = now;
				OnRicochet();
			} else if (elapsed < RicochetWindow) {
				// Stuck against one object: the second bounce ends the shot instead of bouncing for ever.
				Perish();
			}
		} else if (elapsed > RicochetWindow) {
			_lastRicochet = nullptr;
			_lastRicochetTime = now;
			OnRicochet();
		}
	}

	void ShotBase::MoveStep(Tiles::TileCollisionParams& params, float timeMult)
	{
		_velocity.X = std::clamp(_velocity.X, -MaxStepSpeed, MaxStepSpeed);
		const float lift = (_pushForce.Y + _liftForce) * timeMult;
		_velocity.Y = std::clamp(_velocity.Y + lift, -MaxStepSpeed, MaxStepSpeed);
		const float dx = (_velocity.X + _pushForce.X * timeMult) * timeMult;
		const float dy = (_velocity.Y + lift * 0.5f) * timeMult;
		// A zero step succeeds without a test, so a shot standing still never hits a wall.
		if (!TryMoveByWithParams(params, dx, dy)) {
			OnHitWall(timeMult);
		}
	}

	bool ShotBase::MoveSubStepped(Tiles::TileCollisionParams& params, float timeMult, SubStepMode mode)
	{
		const float rateX = _velocity.X + _pushForce.X * timeMult;
		const float rateY = _velocity.Y + _pushForce.Y * timeMult;
		const float d = std::max(std::fabs(rateY), std::fabs(rateX)) * timeMult;
		// A motion that is not a number or infinite moves nothing this frame; it never reaches an integer.
		if (std::isfinite(rateX) && std::isfinite(rateY) && std::isfinite(d)) {
			const std::int32_t count =
				(d <= MaxStepLength ? 1 : std::int32_t(std::min(d / MaxStepLength, float(MaxSteps - 1))) + 1);
			const float stepMult = timeMult / float(count);
			for (std::int32_t i = 0; i < count; i++) {
				if ((mode == SubStepMode::Destroying && params.WeaponStrength < 1) || GetState(ActorState::Destroyed)) {
					break;
				}
				MoveStep(params, stepMult);
			}
		}
		if (mode == SubStepMode::Destroying) {
			ScoreDestroyedTiles(params.TilesDestroyed);
			if (params.WeaponStrength < 1) {
				if (!GetState(ActorState::Destroyed)) {
					Perish();
				}
				return false;
			}
		}
		return !GetState(ActorState::Destroyed);
	}

	void ShotBase::ScoreDestroyedTiles(std::int32_t destroyed)
	{
		if (destroyed <= 0 || _owner == nullptr) {
			return;
		}
		if (Player* player = _owner->As<Player>()) {
			const std::int64_t score = std::int64_t(destroyed) * ScorePerTile;
			player->AddScore(std::int32_t(std::min<std::int64_t>(score, std::numeric_limits<std::int32_t>::max())));
		}
	}

	std::int32_t ShotBase::WholePixels(float value) noexcept
	{
		constexpr float limit = 2147483520.0f;
		return (value == value ? std::int32_t(std::clamp(value, -limit, limit)) : 0);
	}

	void ShotBase::SetRotationReduced(float angle)
	{
		if (!std::isfinite(angle)) {
			return;
		}
		float reduced = angle - std::trunc(angle / FullTurn) * FullTurn;
		if (!(std::fabs(reduced) < FullTurn)) {
			reduced -= std::copysign(FullTurn, reduced);
		}
		_renderer.SetRotation(reduced);
	}
}
