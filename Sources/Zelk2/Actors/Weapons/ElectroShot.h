#pragma once

// The Electro shot in its least form: what the Electro's fire function makes and gives it (its id,
// its weapon, its activation); the ring of sparks, the flight through walls and its light come with its
// own work.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

namespace Zelk2::Actors::Weapons
{
	class ElectroShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ElectroShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/Electro";
			static constexpr AnimState Normal = AnimState(0);
			/** The upgraded look, where the metadata has it. */
			static constexpr AnimState Upgraded = AnimState(2);
			static constexpr Haxel::Containers::StringView Fire = "Fire";
		};

		/** Requests the metadata the class uses. */
		static void Preload();

		bool OnActivated(const ActorActivationDetails& details) override;
		WeaponType GetWeaponType() override;

		/** Frames since the shot was placed at the gun spot. */
		float _phase = 0.0f;
		/** Frames until the next burst of sparks. */
		float _particleTime = 0.0f;
	};
}
