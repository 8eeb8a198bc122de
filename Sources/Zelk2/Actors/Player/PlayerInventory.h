#pragma once

#include "Zelk2/Actors/WeaponType.h"

#include <cstddef>
#include <cstdint>

namespace Zelk2::Actors
{
	/**
		What a player owns of coins, food, gems, ammunition and upgrades. The player keeps two: the live
		one and the copy taken at the last checkpoint, which dying restores. A plain record.
	*/
	struct PlayerInventory
	{
		std::int32_t coins = 0;
		/** Food eaten towards the sugar rush. */
		std::int32_t foodEaten = 0;
		/** By gem kind 0 to 3. */
		std::int32_t gems[4] = {};
		/** Per weapon, in 1/256 units (256 is one shot); the Blaster holds 0xFFFF and is never spent. */
		std::uint16_t weaponAmmo[std::size_t(WeaponType::Count)] = {};
		/** Per weapon: bit 0 powered up; the Blaster's higher bits count fast-fire pick-ups. */
		std::uint8_t weaponUpgrades[std::size_t(WeaponType::Count)] = {};
	};
}
