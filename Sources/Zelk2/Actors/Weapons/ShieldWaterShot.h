#pragma once

// The water shield's shot: a Blaster's shot for what it hits, without a light; one that runs out in
// the air vanishes without an explosion.

#include "Zelk2/Actors/Weapons/ShieldShot.h"

namespace Zelk2::Actors::Weapons
{
	class ShieldWaterShot : public ShieldShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ShieldWaterShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/ShieldWater";
			static constexpr AnimState Normal = AnimState(0);
			/** Played on the shot by the fire function. */
			static constexpr Haxel::Containers::StringView Fire = "Fire";
			static constexpr ContentState States[] = {{"Normal", Normal}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Fire};
			static constexpr ContentTable Table{.Owner = "ShieldWaterShot", .MetadataPaths = {&MetadataPath, 1}, .States = States, .Sounds = Sounds};
		};
		/** Its time, strength and explosion. */
		static const Numbers ShotNumbers;

		/** Requests the metadata the class uses. */
		static void Preload();

		ShieldWaterShot();
		~ShieldWaterShot() override;

		WeaponType GetWeaponType() override;
	};
}
