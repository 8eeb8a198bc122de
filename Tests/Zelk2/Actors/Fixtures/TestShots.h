#pragma once

// Bare shots answering the ids of the classes the freezing and perishing rules ask about, so that the
// actor core's tests meet those rules without a shot's own flight, sounds and content (the real
// shots are tested in Weapons/). No test framework here.

#include <Zelk2/Actors/ActorTypeIds.h>
#include <Zelk2/Actors/Weapons/ShotBase.h>

namespace Fixtures
{
	class FreezerShot : public Zelk2::Actors::Weapons::ShotBase
	{
	public:
		VORN_TYPE_ID(CastTo, Zelk2::Actors::TypeIds::FreezerShot, ShotBase)
	};
	class ToasterShot : public Zelk2::Actors::Weapons::ShotBase
	{
	public:
		VORN_TYPE_ID(CastTo, Zelk2::Actors::TypeIds::ToasterShot, ShotBase)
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
	};
}
