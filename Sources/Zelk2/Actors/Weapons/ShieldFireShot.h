#pragma once

// The fire shield's shot: it reports the Toaster's weapon to what it hits, so that it burns and
// thaws as a flame does, and glows warm.

#include "Zelk2/Actors/Weapons/ShieldShot.h"

namespace Zelk2::Actors::Weapons
{
	class ShieldFireShot : public ShieldShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::FireShieldShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/ShieldFire";
			static constexpr AnimState Normal = AnimState(0);
			/** Played on the shot by the fire function. */
			static constexpr Haxel::Containers::StringView Fire = "Fire";
			static constexpr ContentState States[] = {{"Normal", Normal}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Fire};
			static constexpr ContentTable Table{.Owner = "ShieldFireShot", .MetadataPaths = {&MetadataPath, 1}, .States = States, .Sounds = Sounds};
		};
		/** Its time, strength and explosion. */
		static const Numbers ShotNumbers;

		/** Requests the metadata the class uses. */
		static void Preload();

		ShieldFireShot();
		~ShieldFireShot() override;

		/** The Toaster's: what it hits takes it for fire. */
		WeaponType GetWeaponType() override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
	};
}
