#include "Zelk2/Actors/Weapons/SeekerShot.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <cmath>
#include <limits>

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		constexpr float NormalTime = 144.0f;
		constexpr float UpgradedTime = 188.0f;
		constexpr std::int32_t NormalStrength = 2;
		constexpr std::int32_t UpgradedStrength = 3;
		constexpr float NormalRetargetInterval = 10.0f;
		constexpr float UpgradedRetargetInterval = 6.0f;
		/** The pull of a target: the unit direction towards it, times this, is added to the speed before it is scaled. */
		constexpr float SteeringWeight = 2.0f;

		/** `v` at `length`, or nothing when it has no direction (zero, or not a number). */
		bool scaledTo(const Vorn::Vector2f& v, float length, Vorn::Vector2f& result) noexcept
		{
			const float magnitude = std::sqrt(v.X * v.X + v.Y * v.Y);
			if (!(magnitude > 0.0f) || !std::isfinite(magnitude)) {
				return false;
			}
			result = Vorn::Vector2f(v.X / magnitude * length, v.Y / magnitude * length);
			return true;
		}
	}

	void SeekerShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	SeekerShot::SeekerShot() : _retargetInterval(NormalRetargetInterval), _retargetTime(0.0f) {}

	SeekerShot::~SeekerShot() = default;

	bool SeekerShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(Content::MetadataPath);
		const bool upgraded = IsUpgraded();
		_strength = (upgraded ? UpgradedStrength : NormalStrength);
		_timeLeft = (upgraded ? UpgradedTime : NormalTime);
		_retargetInterval = (upgraded ? UpgradedRetargetInterval : NormalRetargetInterval);
		SetAnimation(upgraded ? Content::Upgraded : Content::Normal);
		PlaySfxAtPosition(Content::Fire, 1.0f);
		return true;
	}

	bool SeekerShot::OnPerish(ActorBase* collider)
	{
		if (!GetState(ActorState::Destroyed)) {
			if (_level != nullptr && _level->IsReforged()) {
				const float x = _position.X;
				_level->ForEachActorInRadius(x, _position.Y, BlastRadius, [this, x](ActorBase* actor) {
					if (Player* player = actor->As<Player>()) {
						// Away from the blast.
						player->_pushForce.X += (x > player->_position.X ? -BlastPush : BlastPush);
						_level->HandlePlayerPushed(player);
					}
					return true;
				});
			}
			CreatePerishExplosion(PerishExplosion);
		}
		return ShotBase::OnPerish(collider);
	}

	void SeekerShot::OnUpdate(float timeMult)
	{
		// Slow enough for one step a frame.
		Tiles::TileCollisionParams params;
		params.DestructType = Tiles::TileDestructType::Weapon;
		params.Downwards = false;
		params.UsedWeaponType = WeaponType::Seeker;
		params.WeaponStrength = _strength;
		MoveStep(params, timeMult);
		ScoreDestroyedTiles(params.TilesDestroyed);
		if (params.WeaponStrength < 1 && !GetState(ActorState::Destroyed)) {
			Perish();
		}
		// A wall or the strength spent ends the update with the missile.
		if (GetState(ActorState::Destroyed)) {
			return;
		}

		if (_retargetTime > 0.0f) {
			_retargetTime -= timeMult;
		} else {
			SearchTarget();
			_retargetTime = _retargetInterval;
		}

		CountUpdate(Placing::Untested, params);

		_timeLeft -= timeMult;
		if (_timeLeft <= 0.0f) {
			Perish();
		}
	}

	void SeekerShot::SearchTarget()
	{
		if (_level != nullptr) {
			float best = std::numeric_limits<float>::max();
			bool found = false;
			Vorn::Vector2f target;
			_level->ForEachActorInRadius(_position.X, _position.Y, SearchRadius, [this, &best, &found, &target](ActorBase* actor) {
				if (actor->IsWeaponTarget(this)) {
					const float dx = actor->_position.X - _position.X;
					const float dy = actor->_position.Y - _position.Y;
					const float d = std::sqrt(dx * dx + dy * dy);
					if (d < SearchRadius && d < best) {
						best = d;
						target = actor->_position;
						found = true;
					}
				}
				// Every actor in reach is weighed.
				return true;
			});
			if (found) {
				// A target at the missile's own place, or a pull that cancels the speed exactly, gives no
				// direction to turn to: the missile keeps its own, at the homing speed.
				Vorn::Vector2f direction;
				Vorn::Vector2f steered = _velocity;
				if (scaledTo(target - _position, SteeringWeight, direction)) {
					const Vorn::Vector2f pulled = direction + _velocity;
					if (std::isfinite(pulled.X) && std::isfinite(pulled.Y) && (pulled.X != 0.0f || pulled.Y != 0.0f)) {
						steered = pulled;
					}
				}
				Vorn::Vector2f homing;
				if (scaledTo(steered, HomingSpeed, homing)) {
					_velocity = homing;
				}
			}
		}

		// The picture follows the flight whether a target was found or not.
		if (_velocity.X < 0.0f) {
			FaceLeft();
			SetRotationReduced(std::atan2(-_velocity.Y, -_velocity.X));
		} else {
			SetFacingLeft(false);
			SetRotationReduced(std::atan2(_velocity.Y, _velocity.X));
		}
	}

	void SeekerShot::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		if (IsShown()) {
			EmitLight(lights, 0.8f, 0.0f, 3.0f, 10.0f);
		}
	}

	void SeekerShot::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		if (!GetState(ActorState::Destroyed)) {
			Perish();
		}
	}

	WeaponType SeekerShot::GetWeaponType()
	{
		return WeaponType::Seeker;
	}

	void SeekerShot::OnRicochet() {}
}
