#pragma once

#include "Shared/Base/Flags.h"

#include <cstdint>

namespace Zelk2::Actors
{
	/**
		The 32 state bits of an actor. Their values are stored (level states, checkpoints, resume
		files, network snapshots), so a value never changes meaning.
	*/
	enum class ActorState : std::uint32_t
	{
		None = 0,
		/** Created by activating an event tile; perishing removes the tile's event for good. */
		FromEventTile = 0x1,
		/** Created by an event-map generator. */
		FromGenerator = 0x2,
		/** The event's own flag bit 2 (illuminate), carried from the level file. */
		Illuminated = 0x4,
		/** Added when the active-region pass activates a tile. */
		FromActiveRegion = 0x8,
		/** Set once Initialize() has run. */
		Activated = 0x100,
		Invulnerable = 0x200,
		Grounded = 0x400,
		Freezable = 0x800,
		FacingLeft = 0x1000,
		/** Kept when the level returns to a checkpoint and left out of the saved level state. */
		KeepOnCheckpointReturn = 0x4000,
		TileCollisions = 0x10000,
		ActorCollisions = 0x20000,
		BlockedBySolids = 0x40000,
		NoTreeProxy = 0x80000,
		Moved = 0x100000,
		Destroyed = 0x200000,
		Gravity = 0x400000,
		Solid = 0x800000,
		BoxOnlyCollisions = 0x1000000,
		ShortTileProbe = 0x2000000,
		SolidsFromAboveOnly = 0x4000000,
		PassThroughKindred = 0x8000000,
	};

	HX_ENUM_FLAGS(ActorState)

	/** Whether any bit of `bits` is set in `state`. */
	constexpr bool HasAny(ActorState state, ActorState bits) noexcept
	{
		return (std::uint32_t(state) & std::uint32_t(bits)) != 0;
	}
}
