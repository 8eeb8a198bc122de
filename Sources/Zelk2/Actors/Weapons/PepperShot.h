#pragma once

// The Pepper spray's flame: fired in pairs with a random spread, short-lived and additive; it breaks
// tiles like the Blaster's shot and ends on any wall.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

namespace Zelk2::Actors::Weapons
{
	class PepperShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PepperShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/Pepper";
			static constexpr AnimState Normal = AnimState(0);
			static constexpr AnimState Upgraded = AnimState(1);
			static constexpr Haxel::Containers::StringView Fire = "Fire";
			static constexpr ContentState States[] = {{"Normal", Normal}, {"Upgraded", Upgraded}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Fire};
			static constexpr ContentTable Table{.Owner = "PepperShot", .MetadataPaths = {&MetadataPath, 1}, .States = States, .Sounds = Sounds};
		};
		static constexpr std::int32_t PerishExplosion = 11;

		/** Requests the metadata the class uses. */
		static void Preload();

		/**
			Given by the fire function after activation, once per flame: the owner, where it appears, the
			shooter's speed, the facing and the flame's own aim. Its speed is drawn here (wider when
			upgraded); the flame is hidden until it reaches the gun spot.
		*/
		void OnFire(std::shared_ptr<ActorBase> owner, Vorn::Vector2f gunspotPos, Vorn::Vector2f shooterSpeed, bool facingLeft, float angle);

		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		void OnHitWall(float timeMult) override;
		WeaponType GetWeaponType() override;
		void OnRicochet() override;
	};
}
