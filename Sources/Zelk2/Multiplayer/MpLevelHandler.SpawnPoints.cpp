// Where a multiplayer player enters the level, and which route a race follows: the authored
// checkpoints merged and ordered, or a route from the level's geometry when it has none.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/RaceRoute.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/Random.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

namespace Zelk2::Multiplayer
{
	namespace
	{
		// Orders tiles by X and then by Y, so (1, 9) comes before (2, 0). The sort and the binary
		// search in `MergeAdjacentWaypoints` must share this order, or lookups would miss tiles
		// that are in the list.
		bool tileBefore(const Vorn::Vector2i& a, const Vorn::Vector2i& b)
		{
			return (a.X != b.X ? a.X < b.X : a.Y < b.Y);
		}
	}

	Vorn::Vector2f MpLevelHandler::GetSpawnPoint(Actors::PlayerType playerType, std::uint8_t team)
	{
		// Authored multiplayer spawn points win over the event map, which is asked when the list
		// is empty.
		const std::size_t count = _multiplayerSpawnPoints.size();
		if (count > 0) {
			const MpGameMode mode = (_networkManager != nullptr ? _networkManager->GetServerConfiguration().GameMode : MpGameMode::None);
			if (IsTeamGameMode(mode)) {
				// Holds indices into the spawn list, not copies. A team without a point of its own
				// falls through to the draw over all points below, so it still gets a place.
				std::vector<std::size_t> ofTeam;
				for (std::size_t i = 0; i < count; i++) {
					if (_multiplayerSpawnPoints[i].Team == team) {
						ofTeam.push_back(i);
					}
				}
				if (!ofTeam.empty()) {
					return _multiplayerSpawnPoints[ofTeam[Vorn::Random().Next(0, std::uint32_t(ofTeam.size()))]].Position;
				}
			}
			return _multiplayerSpawnPoints[Vorn::Random().Next(0, std::uint32_t(count))].Position;
		}
		if (_eventMap == nullptr) {
			return Vorn::Vector2f(-1.0f, -1.0f);
		}
		const Vorn::Vector2f position = _eventMap->GetSpawnPosition(playerType);
		// A negative coordinate means that the map has no spawn for this type, the same convention
		// as the (-1, -1) returned above. The Zelk spawn is then returned as it comes, without
		// this check.
		if (position.X >= 0.0f && position.Y >= 0.0f) {
			return position;
		}
		return _eventMap->GetSpawnPosition(Actors::PlayerType::Zelk);
	}

	void MpLevelHandler::ResetPlayersToSpawnPoints()
	{
		for (Actors::Player* player : _players) {
			if (player == nullptr) {
				continue;
			}
			Actors::Multiplayer::MpPlayer* mpPlayer = Actors::Multiplayer::MpPlayer::FromActor(player);
			const std::uint8_t team = (mpPlayer != nullptr && mpPlayer->_peerDescriptor != nullptr ? mpPlayer->_peerDescriptor->Team : 0);
			// The character the player was made as: a morph since then does not move its spawn.
			const Vorn::Vector2f position = GetSpawnPoint(player->_playerTypeInitial, team);
			static_cast<void>(player->SetModifier(Actors::Player::Modifier::None));
			static_cast<void>(player->SetShield(Actors::ShieldType::None, 0.0f));
			static_cast<void>(player->SetDizzyTime(0.0f));
			player->WarpToPosition(position, WarpFlags::Default);
			// The server moved the player itself and waits for no acknowledgement of it.
			if (auto* authoritative = static_cast<Actors::Multiplayer::MpAuthoritativePlayer*>(player->CastTo(Actors::TypeIds::MpAuthoritativePlayer))) {
				authoritative->_positionConfirmed = true;
			}
		}
	}

	void MpLevelHandler::ConsolidateOrderedRaceCheckpoints()
	{
		// Everything about the route is cleared before the first possible return, so a level
		// without an event map ends with an empty route that is not ready, not with the previous
		// one.
		_raceTrackBounds[0] = Vorn::Vector2i(0, 0);
		_raceTrackBounds[1] = Vorn::Vector2i(0, 0);
		_raceWaypoints.clear();
		_raceCheckpoints.clear();
		_raceTrackMarkers.clear();
		_raceTrackReady = false;
		if (_eventMap == nullptr) {
			return;
		}

		const MpGameMode mode = (_networkManager != nullptr ? _networkManager->GetServerConfiguration().GameMode : MpGameMode::None);
		const bool raceMode = IsRaceGameMode(mode);
		// The race-marked warps come back as the scan's extra points, the authored checkpoints as its records.
		Haxel::Containers::SmallVector<Vorn::Vector2i, 0> candidates;
		ScanRacePoints(*_eventMap, true, candidates, _raceWaypoints, _raceCheckpoints);
		if (raceMode) {
			// Copied before `MergeAdjacentWaypoints` shrinks `_raceWaypoints`, so the markers keep
			// each race-marked tile as scanned. Outside race modes the markers stay empty.
			for (const Vorn::Vector2i& tile : _raceWaypoints) {
				_raceTrackMarkers.push_back(tile);
			}
		}
		MergeAdjacentWaypoints();

		// The generator fills the same checkpoints, bounds and ready flag that the rest of this
		// method sets for authored ones, hence the return right after it.
		if (_raceCheckpoints.empty()) {
			GenerateRaceRouteFromGeometry(_tileMap.get(), _eventMap.get(), raceMode ? TrackRouteType::Lap : TrackRouteType::ToExit, GetWaterLevel(),
				Haxel::Containers::ArrayView<const MultiplayerSpawnPoint>(_multiplayerSpawnPoints.data(), _multiplayerSpawnPoints.size()),
				Haxel::Containers::ArrayView<const Vorn::Vector2i>(_raceTrackMarkers.data(), _raceTrackMarkers.size()), _raceCheckpoints,
				_raceTrackBounds[0], _raceTrackBounds[1], _raceTrackReady, nullptr);
			return;
		}

		// Brings equal pairs of group and order next to each other. The merge below compares each
		// entry with the start of its run, so unsorted input would leave one checkpoint split into
		// several.
		std::stable_sort(_raceCheckpoints.begin(), _raceCheckpoints.end(), [](const RaceCheckpoint& a, const RaceCheckpoint& b) {
			return (a.Group != b.Group ? a.Group < b.Group : a.Order < b.Order);
		});
		// Merged in place: each run of equal order and group becomes one entry at or before its start.
		const std::size_t count = _raceCheckpoints.size();
		std::size_t merged = 0;
		// Each run becomes its average tile. Tiles (10, 4), (11, 4) and (13, 4) with equal order
		// and group give 34 / 3 = 11 and 12 / 3 = 4, so the entry is (11, 4).
		for (std::size_t start = 0; start < count;) {
			const std::uint16_t order = _raceCheckpoints[start].Order;
			const std::uint8_t group = _raceCheckpoints[start].Group;
			std::int64_t sumX = 0, sumY = 0;
			std::size_t end = start;
			while (end < count && _raceCheckpoints[end].Order == order && _raceCheckpoints[end].Group == group) {
				sumX += _raceCheckpoints[end].TileX;
				sumY += _raceCheckpoints[end].TileY;
				end++;
			}
			const std::int64_t length = std::int64_t(end - start);
			// The loop above accepts at least the entry at `start`, so `length` is not zero.
			// `merged` cannot pass `start`, so the write lands on an entry that was already
			// summed.
			_raceCheckpoints[merged++] = RaceCheckpoint{std::int32_t(sumX / length), std::int32_t(sumY / length), order, group};
			start = end;
		}
		_raceCheckpoints.resize(merged);
		_raceTrackReady = true;

		// The limits start inverted so that the first tile replaces both. The empty list returned
		// earlier, so at least one checkpoint extends them.
		Vorn::Vector2i boundsMin(std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max());
		Vorn::Vector2i boundsMax(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min());
		const auto extend = [&](std::int32_t x, std::int32_t y) {
			boundsMin.X = std::min(boundsMin.X, x);
			boundsMin.Y = std::min(boundsMin.Y, y);
			boundsMax.X = std::max(boundsMax.X, x);
			boundsMax.Y = std::max(boundsMax.Y, y);
		};
		for (const RaceCheckpoint& checkpoint : _raceCheckpoints) {
			extend(checkpoint.TileX, checkpoint.TileY);
		}
		for (const Vorn::Vector2i& marker : _raceTrackMarkers) {
			extend(marker.X, marker.Y);
		}
		_raceTrackBounds[0] = boundsMin;
		_raceTrackBounds[1] = boundsMax;
		LOGI("Minimap track: {} authored waypoints, bounds [{}, {}]-[{}, {}]", _raceCheckpoints.size(), boundsMin.X, boundsMin.Y, boundsMax.X, boundsMax.Y);
	}

	// Replaces each group of tiles touching along an edge with the group's average tile, found by
	// a breadth-first fill. Diagonal contact does not join: (3, 3) and (4, 4) stay two waypoints.
	void MpLevelHandler::MergeAdjacentWaypoints()
	{
		// A sorted list stands for the set: lookups are a binary search, and the groups come out in a
		// fixed order, so a replayed round builds the same list.
		std::vector<Vorn::Vector2i> tiles(_raceWaypoints.begin(), _raceWaypoints.end());
		_raceWaypoints.clear();
		std::sort(tiles.begin(), tiles.end(), tileBefore);
		// `std::unique` removes neighbouring equals, so it needs the sort first. A duplicate left
		// in would not be reached through `indexOf`, which finds the first copy, and would seed a
		// group of its own.
		tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());

		const auto indexOf = [&tiles](Vorn::Vector2i tile) -> std::ptrdiff_t {
			const auto found = std::lower_bound(tiles.begin(), tiles.end(), tile, tileBefore);
			// `lower_bound` gives the first tile not before the one sought, which may be a
			// different tile, so equality decides between a hit and -1.
			return (found != tiles.end() && *found == tile ? found - tiles.begin() : -1);
		};
		std::vector<bool> visited(tiles.size(), false);
		std::deque<std::size_t> queue;
		for (std::size_t seed = 0; seed < tiles.size(); seed++) {
			if (visited[seed]) {
				continue;
			}
			visited[seed] = true;
			queue.push_back(seed);
			std::int64_t sumX = 0, sumY = 0, count = 0;
			while (!queue.empty()) {
				const Vorn::Vector2i tile = tiles[queue.front()];
				queue.pop_front();
				sumX += tile.X;
				sumY += tile.Y;
				count++;
				const Vorn::Vector2i neighbours[] = {{tile.X, tile.Y + 1}, {tile.X + 1, tile.Y}, {tile.X, tile.Y - 1}, {tile.X - 1, tile.Y}};
				for (const Vorn::Vector2i& neighbour : neighbours) {
					const std::ptrdiff_t index = indexOf(neighbour);
					if (index >= 0 && !visited[std::size_t(index)]) {
						// Marked when queued, not when taken out, so a tile with two neighbours in
						// the group is queued and summed once.
						visited[std::size_t(index)] = true;
						queue.push_back(std::size_t(index));
					}
				}
			}
			// The seed itself makes `count` at least 1. The division drops the fraction: (5, 5),
			// (6, 5) and (6, 6) give 17 / 3 = 5 and 16 / 3 = 5. In a bent group the average may be
			// a tile outside it.
			_raceWaypoints.emplace_back(std::int32_t(sumX / count), std::int32_t(sumY / count));
		}
	}
}
