#pragma once

// The Toaster's flame: a slow, short-lived puff that passes through everything the tile test lets
// through, burns weapon-destructible tiles it touches, dies in water, and rebounds off objects with
// a random spread.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

namespace Zelk2::Actors::Weapons
{
	class ToasterShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ToasterShot, ShotBase)

		/** The class's metadata and animation states, named once; the flame has no sound of its own. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/Toaster";
			static constexpr AnimState Normal = AnimState(0);
			static constexpr AnimState Upgraded = AnimState(1);
			static constexpr ContentState States[] = {{"Normal", Normal}, {"Upgraded", Upgraded}};
			static constexpr ContentTable Table{.Owner = "ToasterShot", .MetadataPaths = {&MetadataPath, 1}, .States = States};
		};
		/** Every stepped shot's limit, which a rebound must not take the flame beyond. */
		static constexpr float MaxSpeed = 16.0f;

		/** Requests the metadata the class uses. */
		static void Preload();

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnUpdate(float timeMult) override;
		void OnUpdateHitbox() override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		WeaponType GetWeaponType() override;
		/** A rebound by a random whole factor of -0.2 times the speed. */
		void OnRicochet() override;
	};
}
