#pragma once

// Bare shots answering the ids and weapons of the classes the freezing and perishing rules ask about,
// so that the actor core's and the objects' tests meet those rules without a shot's own flight, sounds
// and content (the real shots are tested in Weapons/); a shot of any weapon that counts its bounces
// (`WeaponShot`); and a TNT charge answering the charge's id (`TntCharge`). No test framework here.

#include <Zelk2/Actors/ActorTypeIds.h>
#include <Zelk2/Actors/WeaponType.h>
#include <Zelk2/Actors/Weapons/ShotBase.h>

namespace Fixtures
{
	class FreezerShot : public Zelk2::Actors::Weapons::ShotBase
	{
	public:
		VORN_TYPE_ID(CastTo, Zelk2::Actors::TypeIds::FreezerShot, ShotBase)

		Zelk2::Actors::WeaponType GetWeaponType() override
		{
			return Zelk2::Actors::WeaponType::Freezer;
		}
	};
	class ToasterShot : public Zelk2::Actors::Weapons::ShotBase
	{
	public:
		VORN_TYPE_ID(CastTo, Zelk2::Actors::TypeIds::ToasterShot, ShotBase)

		Zelk2::Actors::WeaponType GetWeaponType() override
		{
			return Zelk2::Actors::WeaponType::Toaster;
		}
	};
	class FireShieldShot : public Zelk2::Actors::Weapons::ShotBase
	{
	public:
		VORN_TYPE_ID(CastTo, Zelk2::Actors::TypeIds::FireShieldShot, ShotBase)
	};
	class ThunderboltShot : public Zelk2::Actors::Weapons::ShotBase
	{
	public:
		VORN_TYPE_ID(CastTo, Zelk2::Actors::TypeIds::ThunderboltShot, ShotBase)

		Zelk2::Actors::WeaponType GetWeaponType() override
		{
			return Zelk2::Actors::WeaponType::Thunderbolt;
		}
	};

	/** A shot of the weapon a test chooses, counting the bounces asked of it. */
	class WeaponShot : public Zelk2::Actors::Weapons::ShotBase
	{
	public:
		Zelk2::Actors::WeaponType GetWeaponType() override
		{
			return weapon;
		}
		void OnRicochet() override
		{
			ricochets++;
			ShotBase::OnRicochet();
		}

		Zelk2::Actors::WeaponType weapon = Zelk2::Actors::WeaponType::Blaster;
		int ricochets = 0;
	};

	/** A placed TNT charge as the actors that meet one see it: its id, its position. */
	class TntCharge : public Zelk2::Actors::ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, Zelk2::Actors::TypeIds::TNT, ActorBase)
	};
}
