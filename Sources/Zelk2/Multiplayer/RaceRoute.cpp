#include "Zelk2/Multiplayer/RaceRoute.h"

namespace Zelk2::Multiplayer
{
	void GenerateRaceRouteFromGeometry(const Tiles::TileMap* tileMap, Events::EventMap* eventMap, TrackRouteType routeType, float waterLevel,
		Haxel::Containers::ArrayView<const MultiplayerSpawnPoint> spawnPoints, Haxel::Containers::ArrayView<const Vorn::Vector2i> markers,
		Haxel::Containers::SmallVector<RaceCheckpoint, 0>& checkpoints, Vorn::Vector2i& boundsMin, Vorn::Vector2i& boundsMax, bool& trackReady,
		Haxel::Containers::SmallVector<std::int32_t, 0>* indices)
	{
		// Least form: the search of the level's geometry is not here yet, so no level gets a route.
		static_cast<void>(tileMap);
		static_cast<void>(eventMap);
		static_cast<void>(routeType);
		static_cast<void>(waterLevel);
		static_cast<void>(spawnPoints);
		static_cast<void>(markers);
		checkpoints.clear();
		boundsMin = Vorn::Vector2i(0, 0);
		boundsMax = Vorn::Vector2i(0, 0);
		trackReady = false;
		if (indices != nullptr) {
			indices->clear();
		}
	}
}
