#include "Zelk2/Actors/Weapons/ToasterShot.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		constexpr float NormalTime = 60.0f;
		constexpr float UpgradedTime = 80.0f;
		constexpr std::int32_t Strength = 1;
		constexpr float HalfSize = 3.0f;
		/** Move flags: an offset, without a test. */
		constexpr std::uint32_t OffsetUntested = 0x03;
		/** The rebound: -0.2 times the old speed, vertically by a random whole factor, horizontally plus a small random part. */
		constexpr float ReboundFactor = -0.2f;
		constexpr float ReboundNudge = 0.02f;

		/** A signed whole number from -50 to 49 from one raw output of the shared generator. */
		float randomFactor(Vorn::RandomGenerator& random) noexcept
		{
			return float(std::int32_t(random.Next() % 100u) - 50);
		}
	}

	void ToasterShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	bool ToasterShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(Content::MetadataPath);
		const bool upgraded = IsUpgraded();
		_strength = Strength;
		_timeLeft = (upgraded ? UpgradedTime : NormalTime);
		SetAnimation(upgraded ? Content::Upgraded : Content::Normal);
		return true;
	}

	void ToasterShot::OnUpdate(float timeMult)
	{
		OnUpdateHitbox();
		if (_level != nullptr && _position.Y >= _level->GetWaterLevel()) {
			if (!GetState(ActorState::Destroyed)) {
				Perish();
			}
			return;
		}

		Tiles::TileCollisionParams params;
		params.DestructType = Tiles::TileDestructType::Weapon;
		params.Downwards = (_velocity.Y >= 0.0f);
		params.UsedWeaponType = WeaponType::Toaster;
		params.WeaponStrength = _strength;

		const Vorn::Vector2f step = _velocity * timeMult;
		Tiles::TileMap* tileMap = (_level != nullptr ? _level->GetTileMap() : nullptr);
		// The box test also burns the weapon-destructible tiles the flame touches.
		if (tileMap != nullptr && !tileMap->IsBoxFree(_hitbox, params)) {
			// Against a wall: there and back, so it stays in place.
			TryMoveTo(step, OffsetUntested, params);
			TryMoveTo(step * -1.0f, OffsetUntested, params);
			if (!IsUpgraded() && !GetState(ActorState::Destroyed)) {
				Perish();
			}
		} else {
			// Nothing but the box test stops a flame, no solid actor.
			TryMoveTo(step, OffsetUntested, params);
		}

		ScoreDestroyedTiles(params.TilesDestroyed);

		// Not upgraded, it reaches the gun spot whatever lies there; upgraded only where the place is free.
		CountUpdate(IsUpgraded() ? Placing::Tested : Placing::Untested, params);

		_timeLeft -= timeMult;
		if (_timeLeft <= 0.0f && !GetState(ActorState::Destroyed)) {
			Perish();
		}
	}

	void ToasterShot::OnUpdateHitbox()
	{
		_hitbox = Vorn::AABBf(_position.X - HalfSize, _position.Y - HalfSize, _position.X + HalfSize, _position.Y + HalfSize);
	}

	void ToasterShot::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		if (IsShown()) {
			EmitLight(lights, 0.85f, 0.6f, 0.0f, 30.0f);
			EmitLight(lights, 0.2f, 0.0f, 0.0f, 140.0f);
		}
	}

	WeaponType ToasterShot::GetWeaponType()
	{
		return WeaponType::Toaster;
	}

	void ToasterShot::OnRicochet()
	{
		Vorn::RandomGenerator& random = Vorn::Random();
		const float k1 = randomFactor(random);
		_velocity.Y = k1 * (ReboundFactor * _velocity.Y);
		const float k2 = randomFactor(random);
		_velocity.X = ReboundFactor * _velocity.X + ReboundNudge * k2;
		// The flame moves unstepped: without this, rebounds off two barrels in turn would multiply its speed by up to ten each time.
		_velocity.X = std::clamp(_velocity.X, -MaxSpeed, MaxSpeed);
		_velocity.Y = std::clamp(_velocity.Y, -MaxSpeed, MaxSpeed);
	}
}
