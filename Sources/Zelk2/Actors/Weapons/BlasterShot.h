#pragma once

// The Blaster's shot: fast, short-lived, additive; it breaks tiles in its way, bounces off the
// ricochet event tiles and off objects that ask it to, and puffs out against other walls.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

namespace Zelk2::Actors::Weapons
{
	class BlasterShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::BlasterShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/Blaster";
			static constexpr AnimState Normal = AnimState(0);
			static constexpr AnimState Upgraded = AnimState(1);
			static constexpr Haxel::Containers::StringView WallPoof = "WallPoof";
			static constexpr Haxel::Containers::StringView Ricochet = "Ricochet";
			static constexpr ContentState States[] = {{"Normal", Normal}, {"Upgraded", Upgraded}};
			static constexpr Haxel::Containers::StringView Sounds[] = {WallPoof, Ricochet};
			static constexpr ContentTable Table{.Owner = "BlasterShot", .MetadataPaths = {&MetadataPath, 1}, .States = States, .Sounds = Sounds};
		};
		/** The explosion kind it ends in. */
		static constexpr std::int32_t PerishExplosion = 3;
		/** The speed it is fired with, before the shooter's own. */
		static constexpr float FireSpeed = 12.0f;

		/** Requests the metadata the class uses. */
		static void Preload();

		/**
			Given by the fire function (and the bird companion) after activation: the owner, where the
			shot appears, the shooter's speed (added when it runs the way it fires), the facing and the aim.
			The shot is hidden until it reaches the gun spot.
		*/
		void OnFire(std::shared_ptr<ActorBase> owner, Vorn::Vector2f gunspotPos, Vorn::Vector2f shooterSpeed, bool facingLeft, float angle);

		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		void OnUpdateHitbox() override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		void OnHitWall(float timeMult) override;
		WeaponType GetWeaponType() override;
		void OnRicochet() override;
	};
}
