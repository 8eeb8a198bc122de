// The standings a client only receives: the players' places in the round, the race track on the
// minimap, the team scores with the flags, the scoreboard and the results of an ended round. Each list
// is read whole on the network thread and its storage is moved into the handler by one main-thread
// action, so the HUD never draws a half-filled list.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/PacketReader.h"
#include "Zelk2/Multiplayer/PacketTypes.h"

#include <algorithm>
#include <utility>

namespace Zelk2::Multiplayer
{
	namespace
	{
		// Both ends are allowed. Testing against each bound avoids an absolute value, which would
		// overflow for the smallest 32-bit integer.
		bool isTrackCoordinate(std::int32_t value)
		{
			return (value >= -MpLevelHandler::MaxTrackCoordinate && value <= MpLevelHandler::MaxTrackCoordinate);
		}

		bool isTrackPoint(const Vorn::Vector2i& point)
		{
			return isTrackCoordinate(point.X) && isTrackCoordinate(point.Y);
		}

		/** The smallest encoding of a checkpoint (three var-ints and a byte) and of a lap warp (two var-ints). */
		constexpr std::size_t MinCheckpointSize = 4;
		constexpr std::size_t MinLapWarpSize = 2;
		/** Seven var-ints, the team byte and an empty name's length. */
		constexpr std::size_t MinScoreboardEntrySize = 9;
		/** Team count, a score per team and the flag byte at the least; a flag record is six fields. */
		constexpr std::size_t MinFlagRecordSize = 6;
		/** A flag's state while a player carries it. */
		constexpr std::uint8_t FlagTaken = 1;
	}

	// A packet that cannot be read leaves the previous standings in place, and the result is true
	// either way. An empty list that reads well does replace them.
	bool MpLevelHandler::HandleServerPacketUpdatePositionsInRound(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::UpdatePositionsInRound packet;
		if (!PacketHandling::ReadOrDrop(ServerPacketType::UpdatePositionsInRound, data, packet)) {
			return true;
		}
		Haxel::Containers::SmallVector<PositionInRound, 0> positions;
		positions.reserve(packet.Entries.size());
		for (const LevelPackets::Server::PositionInRound& entry : packet.Entries) {
			positions.push_back(PositionInRound{entry.ActorId, entry.Position, entry.Score});
		}
		// The lambda is mutable because its captured list is moved out again; a const capture
		// could only be copied.
		InvokeAsync([this, positions = std::move(positions)]() mutable { _scoreboard = std::move(positions); });
		return true;
	}

	// Reads the bounds, the checkpoint count and checkpoints, then the lap warp count and lap
	// warps. A packet that ends early is dropped without a word, one whose values break a limit is
	// logged at the end; both leave the old track untouched, since the fields are only written by
	// the final action.
	bool MpLevelHandler::HandleServerPacketSyncMinimapTrack(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		PacketReader reader(data);
		Vorn::Vector2i bounds[2];
		std::uint32_t checkpointCount;
		if (!reader.ReadVariableSigned(bounds[0].X) || !reader.ReadVariableSigned(bounds[0].Y) || !reader.ReadVariableSigned(bounds[1].X) ||
			!reader.ReadVariableSigned(bounds[1].Y) || !reader.ReadVariable(checkpointCount)) {
			return true;
		}
		// Equal corners pass, so a track may be one tile wide or high; a lower corner beyond the
		// upper one, such as X from 6 to 5, is malformed.
		bool malformed = (!isTrackPoint(bounds[0]) || !isTrackPoint(bounds[1]) || bounds[0].X > bounds[1].X || bounds[0].Y > bounds[1].Y);
		// The count is held against the bytes left before anything is reserved, so a short packet
		// cannot ask for a large allocation. Ten checkpoints need at least 40 bytes; with 39 left
		// the packet is malformed.
		malformed = malformed || checkpointCount > MaxReceivedCheckpoints || std::size_t(checkpointCount) * MinCheckpointSize > reader.GetRemaining();
		Haxel::Containers::SmallVector<RaceCheckpoint, 0> checkpoints;
		Haxel::Containers::SmallVector<Vorn::Vector2i, 0> lapWarps;
		if (!malformed) {
			checkpoints.reserve(checkpointCount);
			for (std::uint32_t i = 0; i < checkpointCount; i++) {
				RaceCheckpoint checkpoint;
				std::uint32_t order;
				if (!reader.ReadVariableSigned(checkpoint.TileX) || !reader.ReadVariableSigned(checkpoint.TileY) || !reader.ReadVariable(order) ||
					!reader.ReadValue(checkpoint.Group)) {
					return true;
				}
				// The loop stops at the first bad tile. The reader may then stand in the middle of
				// the list, which is why nothing after it is read once `malformed` is set.
				if (!isTrackCoordinate(checkpoint.TileX) || !isTrackCoordinate(checkpoint.TileY)) {
					malformed = true;
					break;
				}
				checkpoint.Order = std::uint16_t(order);
				checkpoints.push_back(checkpoint);
			}
		}
		std::uint32_t lapWarpCount = 0;
		// After a stopped loop the next bytes may belong to a checkpoint and would be misread as
		// the lap warp count.
		if (!malformed) {
			if (!reader.ReadVariable(lapWarpCount)) {
				return true;
			}
			// The same test as for the checkpoints: three lap warps need at least 6 bytes. A count
			// of zero is valid and clears the markers.
			malformed = (lapWarpCount > MaxReceivedLapWarps || std::size_t(lapWarpCount) * MinLapWarpSize > reader.GetRemaining());
		}
		if (!malformed) {
			lapWarps.reserve(lapWarpCount);
			for (std::uint32_t i = 0; i < lapWarpCount; i++) {
				Vorn::Vector2i point;
				if (!reader.ReadVariableSigned(point.X) || !reader.ReadVariableSigned(point.Y)) {
					return true;
				}
				if (!isTrackPoint(point)) {
					malformed = true;
					break;
				}
				lapWarps.push_back(point);
			}
		}
		if (malformed) {
			PacketHandling::LogMalformed(ServerPacketType::SyncMinimapTrack);
			return true;
		}
		// The four fields change together, so bounds from one packet are never paired with
		// checkpoints from another.
		InvokeAsync([this, lower = bounds[0], upper = bounds[1], checkpoints = std::move(checkpoints), lapWarps = std::move(lapWarps)]() mutable {
			_raceTrackBounds[0] = lower;
			_raceTrackBounds[1] = upper;
			_raceCheckpoints = std::move(checkpoints);
			_raceTrackMarkers = std::move(lapWarps);
		});
		return true;
	}

	// Reads what SyncTeamState writes, field by field: the team count, a score per team, the flag
	// byte and, if that is set, one flag record per team. The two must change together, because
	// nothing in the packet names its fields.
	bool MpLevelHandler::HandleServerPacketSyncTeamScores(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		PacketReader reader(data);
		std::uint8_t teamCount;
		if (!reader.ReadValue(teamCount)) {
			return true;
		}
		// The flags and the HUD hold four teams; a count byte says more only in a hostile packet.
		if (teamCount > MaxTeamCount) {
			PacketHandling::LogMalformed(ServerPacketType::SyncTeamScores);
			return true;
		}
		Haxel::Containers::SmallVector<std::uint32_t, 0> scores;
		scores.reserve(teamCount);
		for (std::uint8_t team = 0; team < teamCount; team++) {
			std::uint32_t score;
			if (!reader.ReadVariable(score)) {
				return true;
			}
			scores.push_back(score);
		}
		std::uint8_t hasFlags;
		if (!reader.ReadValue(hasFlags)) {
			return true;
		}
		// Stays empty when the flag byte is zero. The byte's meaning is also passed on by itself
		// as `withFlags`, since an empty list alone could equally come from a packet with no
		// teams.
		Haxel::Containers::SmallVector<CtfFlagState, 0> flags;
		if (hasFlags != 0) {
			// Four teams need at least 24 bytes here. A shorter rest is dropped without a log
			// entry, like any other packet that ends early.
			if (std::size_t(teamCount) * MinFlagRecordSize > reader.GetRemaining()) {
				return true;
			}
			flags.reserve(teamCount);
			for (std::uint8_t team = 0; team < teamCount; team++) {
				CtfFlagState flag;
				// The record does not carry its team: its place in the list is the team, as the
				// server writes them in ascending order.
				flag.Team = team;
				std::int32_t position[4];
				if (!reader.ReadValue(flag.State) || !reader.ReadVariableSigned(position[0]) || !reader.ReadVariableSigned(position[1]) ||
					!reader.ReadVariableSigned(position[2]) || !reader.ReadVariableSigned(position[3]) || !reader.ReadVariable(flag.CarrierID)) {
					return true;
				}
				// The coordinates travel as whole numbers, so a client's flag positions have no
				// fraction.
				flag.HomePosition = Vorn::Vector2f(float(position[0]), float(position[1]));
				flag.DropPosition = Vorn::Vector2f(float(position[2]), float(position[3]));
				flags.push_back(flag);
			}
		}
		InvokeAsync([this, scores = std::move(scores), flags = std::move(flags), withFlags = (hasFlags != 0)]() mutable {
			ApplyTeamScores(std::move(scores), std::move(flags), withFlags);
		});
		return true;
	}

	// Runs on the main thread. It keeps the flags twice: `_ctfFlagStates` answers GetFlagCount and
	// GetFlagState, while `_ctfTeams` joins each state with the team's base and flag actors.
	void MpLevelHandler::ApplyTeamScores(Haxel::Containers::SmallVector<std::uint32_t, 0>&& scores, Haxel::Containers::SmallVector<CtfFlagState, 0>&& flags, bool withFlags)
	{
		_teamScoresSynced = std::move(scores);
		// Without flags both lists are emptied, so GetFlagCount returns 0 after a change away from
		// capture the flag.
		if (!withFlags) {
			_ctfTeams.clear();
			_ctfFlagStates.clear();
			return;
		}
		// Another team count makes new flags and bases; the same count keeps the actors already made.
		if (_ctfTeams.size() != flags.size()) {
			// Clearing first makes every record new. A resize alone, say from two teams to four,
			// would carry the first two over with their old contents.
			_ctfTeams.clear();
			_ctfTeams.resize(flags.size());
		}
		for (std::size_t i = 0; i < flags.size(); i++) {
			CtfTeam& team = _ctfTeams[i];
			const CtfFlagState& flag = flags[i];
			team.Team = flag.Team;
			team.FlagState = flag.State;
			team.HomePosition = flag.HomePosition;
			team.DropPosition = flag.DropPosition;
			// The server sends 0 as the carrier of a flag nobody holds, so the state decides and
			// not the number: state 1 with carrier 3 gives 3, any other state gives -1.
			team.CarrierID = (flag.State == FlagTaken ? std::int32_t(flag.CarrierID) : -1);
		}
		// Moved last, because the loop above still reads from the list.
		_ctfFlagStates = std::move(flags);
	}

	// False with `malformed` unset means the data ended early; false with it set means a limit was
	// broken. In both cases `entries` may hold the rows read so far, so a caller must discard it.
	bool MpLevelHandler::ReadScoreboard(Haxel::Containers::ArrayView<const std::uint8_t> data, Haxel::Containers::SmallVectorImpl<ScoreboardEntry>& entries, bool& malformed)
	{
		entries.clear();
		malformed = false;
		PacketReader reader(data);
		std::uint32_t count;
		if (!reader.ReadVariable(count)) {
			return false;
		}
		// Three entries need at least 27 bytes. A count of zero passes and gives an empty
		// scoreboard.
		if (count > MaxReceivedScoreboardEntries || std::size_t(count) * MinScoreboardEntrySize > reader.GetRemaining()) {
			malformed = true;
			return false;
		}
		entries.reserve(count);
		for (std::uint32_t i = 0; i < count; i++) {
			ScoreboardEntry entry;
			std::uint32_t progress;
			std::uint32_t nameLength;
			if (!reader.ReadVariable(entry.PlayerIndex) || !reader.ReadValue(entry.Team) || !reader.ReadVariable(entry.Kills) ||
				!reader.ReadVariable(entry.Deaths) || !reader.ReadVariable(entry.Points) || !reader.ReadVariable(progress) ||
				!reader.ReadVariableSigned(entry.RoundTripTime) || !reader.ReadVariable(nameLength)) {
				return false;
			}
			// A name over the limit is malformed, whereas a permitted length that runs past the
			// end of the data fails in ReadBytes as a packet cut short.
			if (nameLength > MaxReceivedNameLength) {
				malformed = true;
				return false;
			}
			Haxel::Containers::ArrayView<const std::uint8_t> name;
			if (!reader.ReadBytes(nameLength, name)) {
				return false;
			}
			entry.Progress = std::int32_t(progress);
			// The bytes read are a view into the packet, so the entry takes a copy that outlives
			// it. The length is passed along because the name has no terminator.
			entry.Name = Haxel::Containers::String(Haxel::Containers::StringView(reinterpret_cast<const char*>(name.data()), name.size()));
			entries.push_back(std::move(entry));
		}
		return true;
	}

	void MpLevelHandler::SortScoreboard(Haxel::Containers::SmallVectorImpl<ScoreboardEntry>& entries)
	{
		// More points come first, then more kills: 10 points with 2 kills stand before 10 with 1,
		// and both before 8 with 9. Entries equal in both may end in either order, as std::sort is
		// not stable.
		std::sort(entries.begin(), entries.end(), [](const ScoreboardEntry& a, const ScoreboardEntry& b) {
			return (a.Points != b.Points ? a.Points > b.Points : a.Kills > b.Kills);
		});
	}

	bool MpLevelHandler::HandleServerPacketSyncScoreboard(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		Haxel::Containers::SmallVector<ScoreboardEntry, 0> entries;
		// Needs no initial value: ReadScoreboard sets it before its first return.
		bool malformed;
		if (!ReadScoreboard(data, entries, malformed)) {
			if (malformed) {
				PacketHandling::LogMalformed(ServerPacketType::SyncScoreboard);
			}
			return true;
		}
		// Loaded once, so every row is compared with the same id even if it changes meanwhile.
		const std::uint32_t localId = _localActorId.load(std::memory_order_relaxed);
		for (ScoreboardEntry& entry : entries) {
			entry.IsLocal = (entry.PlayerIndex == localId);
		}
		// Sorted before the hand-over, which leaves the main thread only a move.
		SortScoreboard(entries);
		InvokeAsync([this, entries = std::move(entries)]() mutable { _serverScoreboard = std::move(entries); });
		return true;
	}

	bool MpLevelHandler::HandleServerPacketSyncRoundResults(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::SyncRoundResults packet;
		if (!PacketHandling::ReadOrDrop(ServerPacketType::SyncRoundResults, data, packet)) {
			return true;
		}
		const std::uint32_t localId = _localActorId.load(std::memory_order_relaxed);
		// The names are views into the packet: the results keep copies.
		Haxel::Containers::SmallVector<RoundResult, 0> results;
		results.reserve(packet.Entries.size());
		// The results keep the packet's order; unlike the scoreboard, they are not sorted here.
		for (const LevelPackets::Server::RoundResultEntry& entry : packet.Entries) {
			RoundResult result;
			result.Name = Haxel::Containers::String(entry.PlayerName);
			result.PlayerIndex = entry.ActorId;
			result.Team = entry.Team;
			result.Position = entry.Position;
			result.Score = entry.Value;
			result.Limit = entry.Limit;
			// Milliseconds become seconds: 83250 gives 83.25.
			result.Time = float(entry.TimeMilliseconds) * 0.001f;
			result.Finished = entry.Finished;
			result.IsLocal = (entry.ActorId == localId);
			results.push_back(std::move(result));
		}
		InvokeAsync([this, results = std::move(results)]() mutable { _roundResults = std::move(results); });
		return true;
	}
}
