// The walks over the level's events with which a round is set up: the bases of the capture-the-flag
// teams and the points a race track may pass. Both walk the whole map.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/EventType.h"
#include "Zelk2/Events/EventMap.h"

namespace Zelk2::Multiplayer
{
	void MpLevelHandler::ScanFlagBases(Events::EventMap& eventMap, std::uint32_t teamCount, Vorn::Vector2f (&bases)[MaxTeamCount], bool (&found)[MaxTeamCount])
	{
		eventMap.ForEachEvent([&](Events::EventMap::EventTile& tile, std::int32_t tx, std::int32_t ty) {
			const std::uint8_t team = tile.Params[0];
			if (tile.Type == EventType::CtfBase && team < teamCount && team < MaxTeamCount && !found[team]) {
				bases[team] = Vorn::Vector2f(float(tx * 32), float(ty * 32 - 8));
				found[team] = true;
			}
			return true;
		});
	}

	void MpLevelHandler::ScanRacePoints(Events::EventMap& eventMap, bool withExtraPoints, Haxel::Containers::SmallVector<Vorn::Vector2i, 0>& candidates,
		Haxel::Containers::SmallVector<Vorn::Vector2i, 0>& extraPoints, Haxel::Containers::SmallVector<RaceCheckpoint, 0>& checkpoints)
	{
		eventMap.ForEachEvent([&](Events::EventMap::EventTile& tile, std::int32_t tx, std::int32_t ty) {
			switch (tile.Type) {
				case EventType::WarpOrigin:
					// The third parameter marks a warp the track runs through.
					if (tile.Params[2] != 0) {
						candidates.emplace_back(tx, ty);
						if (withExtraPoints) {
							extraPoints.emplace_back(tx, ty);
						}
					}
					break;
				case EventType::EndOfLevel: candidates.emplace_back(tx, ty); break;
				case EventType::RaceWaypoint:
					checkpoints.push_back(RaceCheckpoint{tx, ty, std::uint16_t(tile.Params[0]), tile.Params[1]});
					candidates.emplace_back(tx, ty);
					break;
				default: break;
			}
			return true;
		});
	}
}
