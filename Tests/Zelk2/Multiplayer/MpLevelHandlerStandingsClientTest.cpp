// A client's level takes the standings the server sends, each list whole: the players' places in
// the round, the race track of the minimap, team scores with the flags, the scoreboard in its order
// and the round's results, with the own player's rows marked. A packet over a bound changes nothing
// and says so; what a server writes reads back as it was meant.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/HostPlayers.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/LevelPacketSeeds.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/RecordingTransport.h"

#include <Support/TestSupport.h>
#include <Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::Player;
using Zelk2::Actors::Multiplayer::MpAuthoritativePlayer;
using Zelk2::Actors::Multiplayer::RemoteActor;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::PacketWriter;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::RaceCheckpoint;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	// Exposes the handler's standings fields and the few methods the tests call as public names,
	// so a test can look at the state a packet left behind or set up a server's state by hand.
	class StandingsLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_ctfFlagStates;
		using MpLevelHandler::_ctfTeams;
		using MpLevelHandler::_localActorId;
		using MpLevelHandler::_raceCheckpoints;
		using MpLevelHandler::_raceTrackBounds;
		using MpLevelHandler::_raceTrackMarkers;
		using MpLevelHandler::_roundResults;
		using MpLevelHandler::_scoreboard;
		using MpLevelHandler::_serverScoreboard;
		using MpLevelHandler::_teamCaptures;
		using MpLevelHandler::_teamScoresSynced;
		using MpLevelHandler::CreateCtfBases;
		using MpLevelHandler::OnPacketReceived;
		using MpLevelHandler::WriteMinimapTrack;

	protected:
		// Gives every player index the same authoritative player type, on a client as on a server,
		// so the index plays no part.
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpAuthoritativePlayer>();
		}
	};

	using Session = MultiplayerTesting::LevelSession<StandingsLevel>;

	// Copies the written bytes out, so the packet outlives the writer, which is a local in each of
	// the builders below.
	Bytes bytesOf(const PacketWriter& writer)
	{
		const Haxel::Containers::ArrayView<const std::uint8_t> payload = writer.GetPayload();
		return Bytes(payload.begin(), payload.end());
	}

	// One entry of the positions list, with its fields in the order they are written.
	struct Position
	{
		std::uint32_t ActorId, Place, Score;
	};

	// The count is written as given and not taken from the entries, so the header and the body can
	// be made to disagree. The shorter overload passes the true size.
	Bytes positions(const std::vector<Position>& entries, std::uint32_t count)
	{
		PacketWriter writer;
		writer.WriteVariableUint32(count);
		for (const Position& entry : entries) {
			writer.WriteVariableUint32(entry.ActorId);
			writer.WriteVariableUint32(entry.Place);
			writer.WriteVariableUint32(entry.Score);
		}
		return bytesOf(writer);
	}
	Bytes positions(const std::vector<Position>& entries)
	{
		return positions(entries, std::uint32_t(entries.size()));
	}

	// What a minimap track packet carries. Bounds holds minimum X, minimum Y, maximum X and
	// maximum Y in tiles, so {-3, 1, 40, 9} is read back as the corners (-3, 1) and (40, 9).
	struct Track
	{
		std::int32_t Bounds[4] = {0, 0, 0, 0};
		std::vector<RaceCheckpoint> Checkpoints;
		std::vector<Vorn::Vector2i> LapWarps;
	};

	// Writes the four bounds first, then the checkpoints and the lap warps, each list behind its
	// own count. Coordinates are written signed because tiles may be negative, while the order is
	// unsigned and the group a single byte. The counts come from the caller, so a packet can
	// announce entries that it doesn't hold.
	Bytes track(const Track& track, std::uint32_t checkpointCount, std::uint32_t lapWarpCount)
	{
		PacketWriter writer;
		for (std::int32_t value : track.Bounds) {
			writer.WriteVariableInt32(value);
		}
		writer.WriteVariableUint32(checkpointCount);
		for (const RaceCheckpoint& checkpoint : track.Checkpoints) {
			writer.WriteVariableInt32(checkpoint.TileX);
			writer.WriteVariableInt32(checkpoint.TileY);
			writer.WriteVariableUint32(checkpoint.Order);
			writer.WriteValue<std::uint8_t>(checkpoint.Group);
		}
		writer.WriteVariableUint32(lapWarpCount);
		for (const Vorn::Vector2i& point : track.LapWarps) {
			writer.WriteVariableInt32(point.X);
			writer.WriteVariableInt32(point.Y);
		}
		return bytesOf(writer);
	}
	Bytes track(const Track& value)
	{
		return track(value, std::uint32_t(value.Checkpoints.size()), std::uint32_t(value.LapWarps.size()));
	}

	// One team's flag as the server sends it. Positions are whole numbers here, though the client
	// keeps them as floats, and a Carrier of 0 means that nobody holds the flag.
	struct Flag
	{
		std::uint8_t State;
		std::int32_t HomeX, HomeY, DropX, DropY;
		std::uint32_t Carrier;
	};

	// The team count is one byte, followed by the scores and a byte telling whether flags follow.
	// The flags have no count of their own, so with withFlags set the caller has to pass one flag
	// for each score, or the packet won't match its header.
	Bytes teamScores(const std::vector<std::uint32_t>& scores, const std::vector<Flag>& flags, bool withFlags)
	{
		PacketWriter writer;
		writer.WriteValue<std::uint8_t>(std::uint8_t(scores.size()));
		for (std::uint32_t score : scores) {
			writer.WriteVariableUint32(score);
		}
		writer.WriteValue<std::uint8_t>(withFlags ? 1 : 0);
		for (const Flag& flag : flags) {
			writer.WriteValue<std::uint8_t>(flag.State);
			writer.WriteVariableInt32(flag.HomeX);
			writer.WriteVariableInt32(flag.HomeY);
			writer.WriteVariableInt32(flag.DropX);
			writer.WriteVariableInt32(flag.DropY);
			writer.WriteVariableUint32(flag.Carrier);
		}
		return bytesOf(writer);
	}

	// One scoreboard row. The fields are ordered for short initializers and not as they are
	// written: {"ann", 2, 10, 2} is actor 2 with 10 points and 2 kills, and the rest keep their
	// defaults.
	struct Row
	{
		std::string Name;
		std::uint32_t ActorId;
		std::uint32_t Points, Kills;
		std::uint8_t Team = 1;
		std::uint32_t Deaths = 3;
		std::uint32_t Progress = 4;
		std::int32_t RoundTripTime = -1;
	};

	// The order of these writes is the packet's layout and differs from the order of Row's fields:
	// kills and deaths go before points, and the name comes last. The round trip time is signed so
	// that -1 can be sent.
	Bytes scoreboard(const std::vector<Row>& rows, std::uint32_t count)
	{
		PacketWriter writer;
		writer.WriteVariableUint32(count);
		for (const Row& row : rows) {
			writer.WriteVariableUint32(row.ActorId);
			writer.WriteValue<std::uint8_t>(row.Team);
			writer.WriteVariableUint32(row.Kills);
			writer.WriteVariableUint32(row.Deaths);
			writer.WriteVariableUint32(row.Points);
			writer.WriteVariableUint32(row.Progress);
			writer.WriteVariableInt32(row.RoundTripTime);
			writer.WriteText(Testing::view(row.Name));
		}
		return bytesOf(writer);
	}
	Bytes scoreboard(const std::vector<Row>& rows)
	{
		return scoreboard(rows, std::uint32_t(rows.size()));
	}

	// One line of the round's results. The time is sent in whole milliseconds and kept by the
	// client in seconds, so the default 61250 becomes 61.25.
	struct Result
	{
		std::string Name;
		std::uint32_t ActorId;
		std::uint32_t Place = 1;
		std::uint32_t Value = 2;
		std::uint32_t Limit = 3;
		std::uint32_t Milliseconds = 61250;
		bool Finished = true;
		std::uint8_t Team = 2;
	};

	// Unlike the other list builders, this one always writes the true count, so a bad results
	// packet can only be made from its entries: too many of them, or a name that is too long.
	Bytes roundResults(const std::vector<Result>& results)
	{
		PacketWriter writer;
		writer.WriteVariableUint32(std::uint32_t(results.size()));
		for (const Result& result : results) {
			writer.WriteVariableUint32(result.ActorId);
			writer.WriteVariableUint32(result.Place);
			writer.WriteVariableUint32(result.Value);
			writer.WriteVariableUint32(result.Limit);
			writer.WriteVariableUint32(result.Milliseconds);
			writer.WriteValue<std::uint8_t>(result.Finished ? 1 : 0);
			writer.WriteValue<std::uint8_t>(result.Team);
			writer.WriteText(Testing::view(result.Name));
		}
		return bytesOf(writer);
	}

	// Returns the names in the order the client stores its rows, so a single comparison checks the
	// ranking, the size and the replacement of the list.
	std::vector<std::string> namesOf(const StandingsLevel& level)
	{
		std::vector<std::string> names;
		for (const auto& entry : level._serverScoreboard) {
			names.push_back(Testing::str(entry.Name));
		}
		return names;
	}

	// Owns at most one session at a time, either a client or a server, together with the level
	// files it loads. A test starts a session, hands packets to its level through receive() and
	// then reads the level's fields.
	class MpLevelHandlerStandingsClientTest : public ::testing::Test
	{
	protected:
		// Ends the session while the rest of the fixture, the level content included, still
		// exists.
		void TearDown() override
		{
			_session.reset();
		}

		// Starts a new client on a small text level and returns its level. Any earlier session is
		// destroyed, so references to a level obtained before this call are no longer valid.
		StandingsLevel& startClient()
		{
			// One network manager at a time.
			_session.reset();
			// Without the reset above, the new session would be built before the assignment
			// destroyed the old one, and two would exist for a moment.
			_session = std::make_unique<Session>(MultiplayerTesting::SessionRole::Client, ServerConfiguration{});
			_content.writeLevel("tests/standings", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/standings")));
			// Sets the own actor id by hand, as no packet in these tests assigns it. It has to be
			// in place before standings arrive, since rows with this id are the ones expected to
			// be marked local.
			level()._localActorId = OwnId;
			return level();
		}
		// Valid only once a session exists and its level has been started, as nothing here checks
		// for null.
		StandingsLevel& level()
		{
			return *_session->run->level;
		}
		/** The payload handed to the level as the server's, kept as a fuzz seed, and the posted changes run as the next frame does. */
		void receive(ServerPacketType type, const Bytes& payload)
		{
			MultiplayerTesting::KeepLevelPacketSeed(MultiplayerTesting::PacketDirection::FromServer, std::uint8_t(type), payload);
			// The handler's return value is dropped on purpose: the tests judge a packet by the
			// state it leaves and by the log.
			static_cast<void>(level().OnPacketReceived(Peer(), std::uint8_t(type), viewOf(payload)));
			_session->run->root.runCallbacks();
		}

		// The other players in the lists use different ids, so exactly the rows carrying 5 should
		// count as the own player's.
		static constexpr std::uint32_t OwnId = 5;
		LevelTesting::LevelContent _content;
		// Declared after the content, so it would be destroyed before it even without TearDown().
		std::unique_ptr<Session> _session;
	};
}

TEST_F(MpLevelHandlerStandingsClientTest, TheScoreboardRanksByPointsThenKillsAndMarksOnlyTheOwnRow)
{
	StandingsLevel& client = startClient();
	// The rows are sent out of rank order. cid leads with 12 points despite having no kills; bob
	// and ann tie at 10, and bob's 5 kills put him ahead of ann's 2. The last four values for cid
	// are team 3, 1 death, progress 7 and a round trip time of 48.
	receive(ServerPacketType::SyncScoreboard, scoreboard({{"ann", 2, 10, 2}, {"bob", OwnId, 10, 5}, {"cid", 9, 12, 0, 3, 1, 7, 48}}));
	EXPECT_EQ(namesOf(client), (std::vector<std::string>{"cid", "bob", "ann"}));
	ASSERT_EQ(client._serverScoreboard.size(), 3u);
	EXPECT_FALSE(client._serverScoreboard[0].IsLocal);
	EXPECT_TRUE(client._serverScoreboard[1].IsLocal);
	EXPECT_FALSE(client._serverScoreboard[2].IsLocal);
	const auto& first = client._serverScoreboard[0];
	EXPECT_EQ(first.PlayerIndex, 9u);
	EXPECT_EQ(first.Team, 3);
	EXPECT_EQ(first.Deaths, 1u);
	EXPECT_EQ(first.Progress, 7);
	EXPECT_EQ(first.RoundTripTime, 48);
	// bob's row kept the default, which shows that a negative round trip time survives the trip
	// and isn't turned into a large unsigned number.
	EXPECT_EQ(client._serverScoreboard[1].RoundTripTime, -1);

	// The next list replaces the whole of it.
	receive(ServerPacketType::SyncScoreboard, scoreboard({{"dee", 1, 0, 0}}));
	EXPECT_EQ(namesOf(client), (std::vector<std::string>{"dee"}));
}

TEST_F(MpLevelHandlerStandingsClientTest, TheRoundResultsKeepTheServersOrderMarkTheOwnAndZeroEntriesEmptyThem)
{
	StandingsLevel& client = startClient();
	// The own row goes first although its place is 2, so a client that sorted the results by place
	// would fail here. Its values are place 2, value 7, limit 9, 61250 ms, not finished and team
	// 1.
	receive(ServerPacketType::SyncRoundResults, roundResults({{"own", OwnId, 2, 7, 9, 61250, false, 1}, {"win", 3, 1}}));
	ASSERT_EQ(client._roundResults.size(), 2u);
	const auto& own = client._roundResults[0];
	EXPECT_EQ(Testing::str(own.Name), "own");
	EXPECT_TRUE(own.IsLocal);
	EXPECT_EQ(own.Position, 2u);
	EXPECT_EQ(own.Score, 7u);
	EXPECT_EQ(own.Limit, 9u);
	EXPECT_FLOAT_EQ(own.Time, 61.25f);
	EXPECT_FALSE(own.Finished);
	EXPECT_EQ(own.Team, 1);
	EXPECT_FALSE(client._roundResults[1].IsLocal);
	EXPECT_TRUE(client._roundResults[1].Finished);

	// An empty list is a valid packet, and it clears the two results from before.
	receive(ServerPacketType::SyncRoundResults, roundResults({}));
	EXPECT_TRUE(client._roundResults.empty());
}

TEST_F(MpLevelHandlerStandingsClientTest, ThePositionsAndTheTrackReplaceTheirListsWhole)
{
	StandingsLevel& client = startClient();
	// The own player comes first, so the checks below read the second entry, where place 2 and
	// score 30 can't be confused with the first one's 1 and 40.
	receive(ServerPacketType::UpdatePositionsInRound, positions({{OwnId, 1, 40}, {2, 2, 30}}));
	ASSERT_EQ(client._scoreboard.size(), 2u);
	EXPECT_EQ(client._scoreboard[1].ActorId, 2u);
	EXPECT_EQ(client._scoreboard[1].Position, 2u);
	EXPECT_EQ(client._scoreboard[1].Score, 30u);

	Track sent;
	sent.Bounds[0] = -3;
	sent.Bounds[1] = 1;
	sent.Bounds[2] = 40;
	sent.Bounds[3] = 9;
	// The checkpoints lie on the two corners of the bounds, one at a negative tile. Their last two
	// values are order and group, so the second has order 900, too large for one byte, and group
	// 2.
	sent.Checkpoints = {{-3, 1, 0, 0}, {40, 9, 900, 2}};
	sent.LapWarps = {{12, 4}};
	receive(ServerPacketType::SyncMinimapTrack, track(sent));
	EXPECT_EQ(client._raceTrackBounds[0], Vorn::Vector2i(-3, 1));
	EXPECT_EQ(client._raceTrackBounds[1], Vorn::Vector2i(40, 9));
	ASSERT_EQ(client._raceCheckpoints.size(), 2u);
	EXPECT_EQ(client._raceCheckpoints[1].TileX, 40);
	EXPECT_EQ(client._raceCheckpoints[1].Order, 900);
	EXPECT_EQ(client._raceCheckpoints[1].Group, 2);
	ASSERT_EQ(client._raceTrackMarkers.size(), 1u);
	EXPECT_EQ(client._raceTrackMarkers[0], Vorn::Vector2i(12, 4));

	// Bounds alone empty the lists.
	receive(ServerPacketType::SyncMinimapTrack, track(Track{}));
	EXPECT_TRUE(client._raceCheckpoints.empty());
	EXPECT_TRUE(client._raceTrackMarkers.empty());
}

TEST_F(MpLevelHandlerStandingsClientTest, TeamFlagsAreEmptiedWithoutFlagsRebuiltForAnotherCountAndKeepTheirActorsForTheSame)
{
	StandingsLevel& client = startClient();
	// Two teams with scores 4 and 6. The first flag has carrier 0 and the second is carried by the
	// own player, so both readings of the carrier field are covered.
	receive(ServerPacketType::SyncTeamScores, teamScores({4, 6}, {{0, 32, 64, 0, 0, 0}, {1, 96, 64, 0, 0, OwnId}}, true));
	EXPECT_EQ(client._teamScoresSynced.size(), 2u);
	EXPECT_EQ(client._teamScoresSynced[1], 6u);
	ASSERT_EQ(client._ctfTeams.size(), 2u);
	ASSERT_EQ(client._ctfFlagStates.size(), 2u);
	EXPECT_EQ(client._ctfTeams[1].FlagState, 1);
	EXPECT_EQ(client._ctfTeams[1].CarrierID, std::int32_t(OwnId));
	// A carrier of 0 on the wire turns into -1 in the team's signed field, while the raw flag
	// state checked below keeps the unsigned id.
	EXPECT_EQ(client._ctfTeams[0].CarrierID, -1);
	EXPECT_EQ(client._ctfTeams[1].HomePosition, Vorn::Vector2f(96.0f, 64.0f));
	EXPECT_EQ(client._ctfFlagStates[1].CarrierID, OwnId);

	// The flag actors the client made stay while the team count does.
	const std::shared_ptr<Zelk2::Actors::ActorBase> flag = std::make_shared<RemoteActor>();
	client._ctfTeams[0].Flag = flag;
	// Again two teams, so the team entries are updated in place: the actor set above has to
	// survive while state, score and drop position change. The drop at (-40, 99) also covers a
	// negative coordinate.
	receive(ServerPacketType::SyncTeamScores, teamScores({4, 7}, {{2, 32, 64, -40, 99, 0}, {0, 96, 64, 0, 0, 0}}, true));
	EXPECT_EQ(client._ctfTeams[0].Flag, flag);
	EXPECT_EQ(client._ctfTeams[0].FlagState, 2);
	EXPECT_EQ(client._ctfTeams[0].DropPosition, Vorn::Vector2f(-40.0f, 99.0f));

	// Going from two teams to three rebuilds the entries, so the flag actor attached to the first
	// team is gone.
	receive(ServerPacketType::SyncTeamScores, teamScores({1, 2, 3}, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, true));
	ASSERT_EQ(client._ctfTeams.size(), 3u);
	EXPECT_EQ(client._ctfTeams[0].Flag, nullptr);

	// With the flag byte at 0 the flags are emptied, yet the three scores stay: scores don't
	// depend on flags being present.
	receive(ServerPacketType::SyncTeamScores, teamScores({1, 2, 3}, {}, false));
	EXPECT_TRUE(client._ctfTeams.empty());
	EXPECT_TRUE(client._ctfFlagStates.empty());
	EXPECT_EQ(client._teamScoresSynced.size(), 3u);
}

// Sends each malformed packet to a client that already holds valid standings, then checks that a
// warning was logged and that none of the lists changed size.
TEST_F(MpLevelHandlerStandingsClientTest, APacketOverABoundIsDroppedWholeWithItsWarning)
{
	// The oversized inputs are built one past a round number, such as 1024 + 1 entries or name
	// bytes and 8192 + 1 checkpoints, so that each breaks a single bound by the smallest step.
	const std::string longName(1025, 'n');
	std::vector<Position> manyPositions(1025, Position{1, 1, 1});
	Track manyCheckpoints;
	manyCheckpoints.Checkpoints.assign(8193, RaceCheckpoint{1, 1, 0, 0});
	Track manyLapWarps;
	manyLapWarps.LapWarps.assign(1025, Vorn::Vector2i(1, 1));
	Track farBound;
	// This is the maximum X, so the bounds stay in order and only the range is broken: 1048577
	// against 2^20 = 1048576.
	farBound.Bounds[2] = (1 << 20) + 1;
	Track farPoint;
	// Goes past the range on the negative side, at -1048577, with the track's bounds left valid.
	farPoint.LapWarps = {{0, -(1 << 20) - 1}};
	Track upsideDown;
	// Minimum X is 5 while maximum X stays 0. Both are well within range, so only their order is
	// wrong.
	upsideDown.Bounds[0] = 5;
	std::vector<Row> manyRows(1025, Row{"r", 1, 0, 0});
	std::vector<Result> manyResults(11, Result{"r", 1});

	// Each case names itself for the failure trace and gives the packet type as it appears in the
	// warning. The 8000 checkpoints and 1000 rows are below the counts that are refused for size;
	// those packets fail because the announced entries aren't there.
	const struct
	{
		const char* what;
		ServerPacketType type;
		Bytes payload;
		const char* warning;
	} cases[] = {
		{"1025 positions", ServerPacketType::UpdatePositionsInRound, positions(manyPositions), "UpdatePositionsInRound"},
		{"8193 checkpoints", ServerPacketType::SyncMinimapTrack, track(manyCheckpoints), "SyncMinimapTrack"},
		{"1025 lap warps", ServerPacketType::SyncMinimapTrack, track(manyLapWarps), "SyncMinimapTrack"},
		{"a bound beyond 2^20 tiles", ServerPacketType::SyncMinimapTrack, track(farBound), "SyncMinimapTrack"},
		{"a lap warp beyond 2^20 tiles", ServerPacketType::SyncMinimapTrack, track(farPoint), "SyncMinimapTrack"},
		{"a minimum above its maximum", ServerPacketType::SyncMinimapTrack, track(upsideDown), "SyncMinimapTrack"},
		{"more checkpoints than bytes", ServerPacketType::SyncMinimapTrack, track(Track{}, 8000, 0), "SyncMinimapTrack"},
		{"five teams", ServerPacketType::SyncTeamScores, teamScores({1, 1, 1, 1, 1}, {}, false), "SyncTeamScores"},
		{"1025 scoreboard rows", ServerPacketType::SyncScoreboard, scoreboard(manyRows), "SyncScoreboard"},
		{"a 1025-byte name", ServerPacketType::SyncScoreboard, scoreboard({{longName, 1, 0, 0}}), "SyncScoreboard"},
		{"more rows than bytes", ServerPacketType::SyncScoreboard, scoreboard({}, 1000), "SyncScoreboard"},
		{"11 results", ServerPacketType::SyncRoundResults, roundResults(manyResults), "SyncRoundResults"},
		{"a 1025-byte result name", ServerPacketType::SyncRoundResults, roundResults({{longName, 1}}), "SyncRoundResults"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		// A new client for each case keeps one bad packet from affecting the next case.
		StandingsLevel& client = startClient();
		Track kept;
		kept.Checkpoints = {{2, 3, 0, 0}};
		// Fills every list with valid data first, in sizes that differ from those of the bad
		// packets. On an empty client, a packet that wiped a list would look the same as one that
		// was dropped.
		receive(ServerPacketType::UpdatePositionsInRound, positions({{1, 1, 1}}));
		receive(ServerPacketType::SyncMinimapTrack, track(kept));
		receive(ServerPacketType::SyncTeamScores, teamScores({8, 9}, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, true));
		receive(ServerPacketType::SyncScoreboard, scoreboard({{"kept", 1, 0, 0}}));
		receive(ServerPacketType::SyncRoundResults, roundResults({{"kept", 1}}));

		// Starting the capture after the valid packets ties the warning to the bad one.
		Testing::LogCapture log;
		receive(c.type, c.payload);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, std::string("[MP] ServerPacketType::") + c.warning + " - Malformed packet"));
		// All the lists are checked and not just the one the packet was aimed at, so a bad packet
		// can't quietly damage another.
		EXPECT_EQ(client._scoreboard.size(), 1u);
		EXPECT_EQ(client._raceCheckpoints.size(), 1u);
		EXPECT_EQ(client._teamScoresSynced.size(), 2u);
		EXPECT_EQ(client._ctfTeams.size(), 2u);
		EXPECT_EQ(namesOf(client), (std::vector<std::string>{"kept"}));
		EXPECT_EQ(client._roundResults.size(), 1u);
	}
}

TEST_F(MpLevelHandlerStandingsClientTest, APacketCutShortChangesNothing)
{
	StandingsLevel& client = startClient();
	receive(ServerPacketType::SyncScoreboard, scoreboard({{"kept", 1, 0, 0}}));
	Track kept;
	kept.Checkpoints = {{2, 3, 0, 0}};
	receive(ServerPacketType::SyncMinimapTrack, track(kept));
	// Sent without flags, so that any team entry found at the end must come from the cut packet.
	receive(ServerPacketType::SyncTeamScores, teamScores({8, 9}, {}, false));

	// Each packet would be valid if whole. Losing the last byte cuts into the last row's name, the
	// last lap warp's Y or the last flag's carrier, so everything before that is still readable. A
	// client that stored entries while reading them would be caught by the checks below.
	for (const auto& [type, whole] : {std::pair{ServerPacketType::SyncScoreboard, scoreboard({{"next", 1, 0, 0}, {"last", 2, 0, 0}})},
			 std::pair{ServerPacketType::SyncMinimapTrack, track(Track{{0, 0, 4, 4}, {{1, 1, 0, 0}, {4, 4, 1, 0}}, {{2, 2}}})},
			 std::pair{ServerPacketType::SyncTeamScores, teamScores({1, 2}, {{1, 3, 3, 3, 3, 7}, {0, 1, 1, 1, 1, 0}}, true)}}) {
		receive(type, Bytes(whole.begin(), whole.end() - 1));
	}
	EXPECT_EQ(namesOf(client), (std::vector<std::string>{"kept"}));
	ASSERT_EQ(client._raceCheckpoints.size(), 1u);
	// The cut track also had checkpoints, the first at X 1, so the value 2 shows that the kept
	// entry wasn't overwritten.
	EXPECT_EQ(client._raceCheckpoints[0].TileX, 2);
	EXPECT_EQ(client._teamScoresSynced[0], 8u);
	EXPECT_TRUE(client._ctfTeams.empty());
}

// Runs the server's own writing code and hands its bytes to a client, so the layout is checked
// against the real writer and not just against the builders above. The two sides run one after the
// other, because the fixture holds a single session.
TEST_F(MpLevelHandlerStandingsClientTest, TheTrackAndTheTeamStateAServerWritesReadBackOnAClient)
{
	ServerConfiguration configuration;
	configuration.SetDefaults();
	configuration.IsPrivate = true;
	configuration.GameMode = MpGameMode::CaptureTheFlag;
	configuration.TeamCount = 2;
	_session = std::make_unique<Session>(MultiplayerTesting::SessionRole::Server, std::move(configuration));
	_content.writeLevel("tests/standings", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
	MultiplayerTesting::startWithHostPlayers(*_session, LevelTesting::levelRecord("tests/standings"), 2);
	const Peer peer = _session->transport.makeEnetPeer();
	ASSERT_TRUE(_session->transport.connect(peer).IsSuccessful());
	// Puts the peer by hand into the state of a player already in the round, instead of going
	// through the login and level loading packets.
	if (std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(peer)) {
		descriptor->IsAuthenticated = true;
		descriptor->LevelState = PeerDescriptor::PlayerSpawned;
	}
	StandingsLevel& server = level();
	// Replaces whatever the level load left in the track with known values, including a negative
	// tile, so the client's side can be compared exactly.
	server._raceCheckpoints.clear();
	server._raceCheckpoints.push_back(RaceCheckpoint{-2, 3, 0, 0});
	server._raceCheckpoints.push_back(RaceCheckpoint{9, 1, 1, 1});
	server._raceTrackMarkers.clear();
	server._raceTrackMarkers.push_back(Vorn::Vector2i(5, 1));
	server._raceTrackBounds[0] = Vorn::Vector2i(-2, 1);
	server._raceTrackBounds[1] = Vorn::Vector2i(9, 3);
	PacketWriter trackWriter;
	// The track is written straight into a writer, while the team state below is taken from the
	// transport after a real send.
	server.WriteMinimapTrack(trackWriter, true);
	const Bytes trackBytes = bytesOf(trackWriter);

	// The bases have to exist before the lines below write to the first team's entry and read the
	// second team's home.
	server.CreateCtfBases();
	server._teamCaptures[1] = 3;
	server._ctfTeams[0].FlagState = 1;
	server._ctfTeams[0].CarrierID = 4;
	// Drops the packets sent while the level started and the peer joined, so that the one found
	// afterwards is the team state.
	_session->transport.clear();
	server.SyncTeamState();
	const std::vector<SentPacket> sent = _session->transport.sentTo(peer);
	ASSERT_EQ(sent.size(), 1u);
	ASSERT_EQ(sent[0].Type, std::uint8_t(ServerPacketType::SyncTeamScores));
	// The bytes and the home position are copied out because starting the client destroys the
	// server session, and the server reference with it.
	const Bytes teamBytes = sent[0].Bytes;
	const Vorn::Vector2f home = server._ctfTeams[1].HomePosition;

	StandingsLevel& client = startClient();
	receive(ServerPacketType::SyncMinimapTrack, trackBytes);
	receive(ServerPacketType::SyncTeamScores, teamBytes);
	EXPECT_EQ(client._raceTrackBounds[0], Vorn::Vector2i(-2, 1));
	EXPECT_EQ(client._raceTrackBounds[1], Vorn::Vector2i(9, 3));
	ASSERT_EQ(client._raceCheckpoints.size(), 2u);
	EXPECT_EQ(client._raceCheckpoints[1].TileX, 9);
	EXPECT_EQ(client._raceCheckpoints[1].Group, 1);
	ASSERT_EQ(client._raceTrackMarkers.size(), 1u);
	EXPECT_EQ(client._raceTrackMarkers[0], Vorn::Vector2i(5, 1));
	EXPECT_EQ(client._teamScoresSynced.size(), 2u);
	// The captures set for the second team on the server arrive as its synced score on the client.
	EXPECT_EQ(client._teamScoresSynced[1], 3u);
	ASSERT_EQ(client._ctfTeams.size(), 2u);
	EXPECT_EQ(client._ctfTeams[0].FlagState, 1);
	EXPECT_EQ(client._ctfTeams[0].CarrierID, 4);
	// Positions travel as whole numbers, so the expected value loses its fraction first: a home at
	// 40.5 would be compared as 40.
	EXPECT_EQ(client._ctfTeams[1].HomePosition.X, float(std::int32_t(home.X)));
}
