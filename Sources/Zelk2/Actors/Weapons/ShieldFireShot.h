#pragma once

// The fire shield's shot: it answers the Toaster's weapon, so that it burns and thaws as a flame does.
// In its least form: what the Blaster's fire function makes with a shield on (its id, its weapon, its
// activation); its flight, light and explosion come with its own work.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

#include <memory>

namespace Zelk2::Actors::Weapons
{
	class ShieldFireShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::FireShieldShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/ShieldFire";
			static constexpr AnimState Normal = AnimState(0);
			static constexpr Haxel::Containers::StringView Fire = "Fire";
		};

		/** Requests the metadata the class uses. */
		static void Preload();

		bool OnActivated(const ActorActivationDetails& details) override;
		WeaponType GetWeaponType() override;
	};
}
