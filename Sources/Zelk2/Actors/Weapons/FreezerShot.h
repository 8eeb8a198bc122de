#pragma once

// The Freezer's shot: it does no damage and breaks no tiles; what it touches freezes in that actor's
// own handling, and a destructible tile it cannot break is covered with ice by the level. It leaves
// a trail of ice crumbs above the water and ends on any wall or bounce.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

namespace Zelk2::Actors::Weapons
{
	class FreezerShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::FreezerShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/Freezer";
			static constexpr AnimState Normal = AnimState(0);
			static constexpr AnimState Upgraded = AnimState(1);
			static constexpr Haxel::Containers::StringView Fire = "Fire";
			static constexpr Haxel::Containers::StringView FireUpgraded = "FireUpgraded";
			static constexpr Haxel::Containers::StringView WallPoof = "WallPoof";
			static constexpr ContentState States[] = {{"Normal", Normal}, {"Upgraded", Upgraded}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Fire, FireUpgraded, WallPoof};
			static constexpr ContentTable Table{.Owner = "FreezerShot", .MetadataPaths = {&MetadataPath, 1}, .States = States, .Sounds = Sounds};
		};
		static constexpr std::int32_t PerishExplosion = 8;

		/** Requests the metadata the class uses. */
		static void Preload();

		FreezerShot();
		~FreezerShot() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		void OnUpdateHitbox() override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		void OnHitWall(float timeMult) override;
		WeaponType GetWeaponType() override;
		/** A bounce ends it like a wall. */
		void OnRicochet() override;

		/** Frames to the next crumb of the trail. */
		float _trailTime;

	private:
		/** Puffs out with "WallPoof". */
		void PoofOut();
		/** One crumb of ice cut from the frame shown, falling from near the shot. */
		void AddTrailCrumb();
	};
}
