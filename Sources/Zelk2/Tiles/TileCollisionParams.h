#pragma once

#include "Shared/Base/Flags.h"
#include "Zelk2/Actors/WeaponType.h"

#include <cstdint>

namespace Zelk2::Tiles
{
	/** How a tile can be destroyed (a tile's own kind), and the bits of a box test's request. */
	enum class TileDestructType : std::uint8_t
	{
		None = 0,
		Weapon = 0x01,
		Speed = 0x02,
		Collapse = 0x04,
		Special = 0x08,
		Trigger = 0x10,
		/** Request only: no tile is solid, the test only destroys. */
		IgnoreSolidTiles = 0x20,
		/** Request only: a special tile is destroyed only by contact at its top or bottom edge. */
		VerticalOnly = 0x40,
	};

	HX_ENUM_FLAGS(TileDestructType)

	/** The in-and-out record of a box test against the tile map. */
	struct TileCollisionParams
	{
		/** What the test may destroy, and the request-only bits. */
		TileDestructType DestructType = TileDestructType::None;
		/** The mover moves down: one-way tiles are solid only then. */
		bool Downwards = false;
		Actors::WeaponType UsedWeaponType = Actors::WeaponType::Blaster;
		/** Destruction steps a shot may still spend; decremented. */
		std::int32_t WeaponStrength = 0;
		/** The mover's speed, for speed-destructible tiles. */
		float Speed = 0.0f;
		/** Destruction steps taken (out). */
		std::int32_t TilesDestroyed = 0;
	};
}
