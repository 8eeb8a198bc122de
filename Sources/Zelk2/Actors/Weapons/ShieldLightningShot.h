#pragma once

// The lightning shield's shot: it answers the Blaster's weapon; the firing sound follows it. In its
// least form: what the Blaster's fire function makes with a shield on (its id, its weapon, its
// activation); its flight, light and explosion come with its own work.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

#include <memory>

namespace Zelk2::Actors::Weapons
{
	class ShieldLightningShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ShieldLightningShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/ShieldLightning";
			static constexpr AnimState Normal = AnimState(0);
			static constexpr Haxel::Containers::StringView Fire = "Fire";
		};

		/** Requests the metadata the class uses. */
		static void Preload();

		/** Stops the firing sound while it still plays. */
		~ShieldLightningShot() override;
		bool OnActivated(const ActorActivationDetails& details) override;
		WeaponType GetWeaponType() override;

		/** The firing sound's player, stored by the fire function; may be null. */
		std::shared_ptr<Vorn::AudioBufferPlayer> _sound;
	};
}
