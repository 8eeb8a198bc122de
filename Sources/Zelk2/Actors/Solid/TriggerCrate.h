#pragma once

#include "Zelk2/Actors/Solid/SolidObjectBase.h"

namespace Zelk2::Actors::Solid
{
	/**
		A crate without contents that sets, clears or toggles a level trigger when it breaks (event type
		36): p[0] the trigger, p[2] set toggles it, else p[1] set sets it, else it clears it. The barrel
		rules break it.
	*/
	class TriggerCrate : public SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::TriggerCrate, SolidObjectBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/TriggerCrate"};
			static constexpr AnimState IdleState = AnimState(0);
			static constexpr Haxel::Containers::StringView BreakSound = "Break";
			static constexpr ContentState States[] = {{"Idle", IdleState}};
			static constexpr Haxel::Containers::StringView Sounds[] = {BreakSound};
			static constexpr ContentTable Table{.Owner = "TriggerCrate", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** What the break does to the trigger. */
		enum class TriggerMode : std::int32_t
		{
			Clear = 0,
			Set = 1,
			Toggle = 2,
		};

		TriggerCrate();

		bool OnHandleCollision(ActorBase* other) override;
		bool IsWeaponTarget(ActorBase* attacker) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;

		std::int32_t _triggerMode;
		std::uint8_t _triggerId;
	};
}
