#pragma once

// The base of the crates and barrels that hold other actors: the list they release when they break,
// and the contact and break rules the kinds share (crate rules, barrel rules, random ammunition).

#include "Shared/Containers/SmallVector.h"
#include "Zelk2/Actors/Solid/SolidObjectBase.h"

namespace Zelk2::Actors::Solid
{
	/** One entry of a container's list: `Count` actors of event `Type`, each spawned with `Params`. */
	struct ContainerContent
	{
		std::uint16_t Type;
		std::int32_t Count;
		std::uint8_t Params[EventParameterSize];
	};

	/**
		Never made by itself: the six kinds fill the list at activation and break in their own way.
		Health 1 (the actor base's), so the first damage breaks it. Main thread.
	*/
	class GenericContainer : public SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::GenericContainer, SolidObjectBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			/** The animation states and sound every container kind shows and plays. */
			static constexpr AnimState DebrisStates[] = {AnimState(1), AnimState(2), AnimState(3), AnimState(4)};
			static constexpr AnimState BreakTransition = AnimState(0x4000000F);
			static constexpr Haxel::Containers::StringView BreakSound = "Break";
			/** The shrapnel of a broken crate (the first two) or barrel (all four), and the crate's break. */
			static constexpr ContentState CrateStates[] = {{"Shrapnel1", DebrisStates[0]}, {"Shrapnel2", DebrisStates[1]}, {"Break", BreakTransition}};
			static constexpr ContentState BarrelStates[] = {{"Shrapnel1", DebrisStates[0]}, {"Shrapnel2", DebrisStates[1]}, {"Shrapnel3", DebrisStates[2]}, {"Shrapnel4", DebrisStates[3]}};
			static constexpr Haxel::Containers::StringView Sounds[] = {BreakSound};
			static constexpr ContentTable CrateTable{.Owner = "GenericContainer", .States = CrateStates, .Sounds = Sounds};
			static constexpr ContentTable BarrelTable{.Owner = "GenericContainer", .States = BarrelStates, .Sounds = Sounds};
		};

		/** Homing shots and explosives aim at containers in Reforged gameplay; otherwise only a TNT charge does. */
		bool IsWeaponTarget(ActorBase* attacker) override;
		/** Releases the contents, then the actor base's perish handling. */
		bool OnPerish(ActorBase* collider) override;

		/** Releases every entry (scattered when a count is above 1) and empties the list; nothing when it is empty already. */
		void SpawnContents();

		/** The answer of IsWeaponTarget() for every breakable solid object, the trigger crate too. */
		static bool IsBreakableTarget(const SolidObjectBase& self, ActorBase* attacker);
		/**
			The barrel rules: shots of Seeker, RF, Pepper and Electro break it (in Reforged gameplay only,
			unless `inBothModes`), every other shot bounces off; a TNT charge or a player in a damaging state
			breaks it; anything else meets the freezing rules. True when handled.
		*/
		static bool HandleBarrelContact(SolidObjectBase& self, ActorBase* other, bool inBothModes);

		Haxel::Containers::SmallVector<ContainerContent, 1> _content;

	protected:
		/** Appends an entry of `count` actors of `type` whose parameter byte 0 is `param0`, the rest 0. */
		void AddContent(EventType type, std::int32_t count, std::uint8_t param0);
		/** The crate container's list: p[0..1] an event type, p[2] its count, p[3..15] its parameters. */
		void AddEventContent(const std::uint8_t* params);
		/** The ammo kinds' list: 5 pickups of the weapon p[0], when it is not 0. */
		void AddAmmoContent(const std::uint8_t* params);
		/** The gem kinds' list: p[i] gems of kind i, for the four kinds. */
		void AddGemContent(const std::uint8_t* params);
		/** 4 to 6 single ammunition pickups of the weapons living players own, or Bouncer when none. */
		void AddRandomAmmo();

		/** The crate rules: shots take health, a TNT charge or a player in a damaging state breaks it. True when handled. */
		bool HandleCrateContact(ActorBase* other);
		/** How a crate breaks: with its break transition, or as the ammo crate (at once when filled, random ammunition when empty). */
		enum class CrateBreak
		{
			Transition,
			Ammo,
		};
		/** The crate break: no more collisions, debris, the sound, then the break transition releasing the contents. */
		bool BreakAsCrate(ActorBase* collider, CrateBreak kind);
		/** The barrel break: the sound, debris of four pieces, the contents, gone at once. */
		bool BreakAsBarrel(ActorBase* collider);
	};
}
