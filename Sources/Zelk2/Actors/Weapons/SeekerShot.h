#pragma once

// The Seeker's missile in its least form: what the Seeker's fire function makes and gives it (its id,
// its weapon, its activation); the homing flight and the blast come with its own work.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

namespace Zelk2::Actors::Weapons
{
	class SeekerShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::SeekerShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/Seeker";
			static constexpr AnimState Normal = AnimState(0);
			static constexpr AnimState Upgraded = AnimState(1);
			static constexpr Haxel::Containers::StringView Fire = "Fire";
		};

		/** Requests the metadata the class uses. */
		static void Preload();

		bool OnActivated(const ActorActivationDetails& details) override;
		WeaponType GetWeaponType() override;

		/** Frames between two target searches. */
		float _retargetInterval = 0.0f;
		/** Frames until the next target search. */
		float _retargetTime = 0.0f;
	};
}
