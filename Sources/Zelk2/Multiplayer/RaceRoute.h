#pragma once

// The race track a level without authored checkpoints gets from its geometry.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include <cstdint>

namespace Zelk2::Tiles
{
	class TileMap;
}

namespace Zelk2::Multiplayer
{
	/** What the generated route leads to. */
	enum class TrackRouteType : std::uint8_t
	{
		/** A lap of the race modes, ending at a lap warp when the level has one. */
		Lap = 0,
		/** The level's exit or boss, in every other mode. */
		ToExit = 1,
	};

	/**
		Fills `checkpoints` (at most 100, in route order), the bounds and `trackReady` with a route through
		the level from where its players start. `indices`, when given, receives the route's own indices.
		Its least form finds no route: the outputs are cleared and `trackReady` is false.
	*/
	void GenerateRaceRouteFromGeometry(const Tiles::TileMap* tileMap, Events::EventMap* eventMap, TrackRouteType routeType, float waterLevel,
		Haxel::Containers::ArrayView<const MultiplayerSpawnPoint> spawnPoints, Haxel::Containers::ArrayView<const Vorn::Vector2i> markers,
		Haxel::Containers::SmallVector<RaceCheckpoint, 0>& checkpoints, Vorn::Vector2i& boundsMin, Vorn::Vector2i& boundsMax, bool& trackReady,
		Haxel::Containers::SmallVector<std::int32_t, 0>* indices);
}
