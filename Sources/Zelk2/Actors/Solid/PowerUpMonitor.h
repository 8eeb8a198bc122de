#pragma once

// What the three power-up monitors (weapon, shield, morph) share: how they stand, their box, which
// contact breaks one open and for whom, the Freezer's ice, and the burst into pieces. Each monitor
// gives its own reward; this class is never made, its operations serve the monitors.

#include "Zelk2/Actors/Solid/SolidObjectBase.h"

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Solid
{
	class PowerUpMonitor
	{
	public:
		/** Gives `monitor`'s reward to `player` (the monitor decides whether it breaks). */
		using Reward = void (*)(SolidObjectBase& monitor, Player& player);

		/** A Freezer shot holds a monitor in ice this long. */
		static constexpr float FreezerFrames = 600.0f;
		/** The sound a monitor breaks with. */
		static constexpr Haxel::Containers::StringView BreakSound = "Break";

		PowerUpMonitor() = delete;

		/** Players may push it and a Freezer shot freezes it. */
		static void Activate(SolidObjectBase& monitor);
		/**
			A shot of a player (with strength), a charge a player placed and a player in a damaging state
			earn `reward`; a Freezer shot of no one or of no strength freezes the monitor. Every shot is used
			up on it and handled. Anything else, and everything once the monitor is broken, meets the freezing
			rules and is not handled.
		*/
		static bool HandleContact(SolidObjectBase& monitor, ActorBase* other, Reward reward);
		/** The actor base's box, narrowed by 2 pixels on each side. */
		static void UpdateHitbox(SolidObjectBase& monitor);
		/** Bursts into pieces, then the actor base's perish handling. */
		static bool Burst(SolidObjectBase& monitor, ActorBase* collider);
		/** Homing shots aim at monitors and cages in Reforged gameplay; a charge's fuse shortens near them in both. */
		static bool IsWeaponTarget(const SolidObjectBase& monitor, ActorBase* attacker);
	};
}
