#pragma once

#include <cstdint>

namespace Zelk2::Actors
{
	/** A weapon by its index; weapon masks of events and the carried ammunition are indexed by it. */
	enum class WeaponType : std::uint8_t
	{
		Blaster = 0,
		Bouncer = 1,
		Freezer = 2,
		Seeker = 3,
		RF = 4,
		Toaster = 5,
		TNT = 6,
		Pepper = 7,
		Electro = 8,
		Thunderbolt = 9,

		Count = 10,
	};
}
