// Where the player a spectator follows is, on the server and on a client; which player it follows
// when the one it followed is gone; and how the camera steps through the players, past either end
// to the free camera.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/RecordingTransport.h"

#include <Shared/Containers/SmallVector.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

using MultiplayerTesting::SessionRole;
using Zelk2::Actors::Player;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::ServerConfiguration;

namespace
{
	// Tests how a level picks and locates the player that a spectating camera follows. The class
	// opens protected state of MpLevelHandler, so a test can build a client's known players by
	// hand, set the followed id and then ask for a position or step the camera. A client's player
	// has a record and a mirror under the same id, and it can be followed only while the mirror
	// exists and the record does not say it spectates. A followed id of -1 is the free camera. The
	// fixture runs one session at a time, as a server or as a client.
	class HooksLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_localActorId;
		using MpLevelHandler::_remoteActors;
		using MpLevelHandler::_remotePlayers;
		using MpLevelHandler::_spectatedPlayerIndex;

		/** A known player on a client: its record, and its mirror at `pos` unless `withMirror` is false. */
		void addRemotePlayer(std::uint32_t id, Vorn::Vector2f pos, bool spectating = false, bool withMirror = true)
		{
			RemotePlayerInfo info;
			info.IsSpectating = spectating;
			// An id that is already known keeps its old record, since emplace does not overwrite;
			// the tests use each id once per session.
			_remotePlayers.emplace(id, std::move(info));
			if (withMirror) {
				auto mirror = std::make_shared<Zelk2::Actors::ActorBase>();
				mirror->_position = pos;
				_remoteActors.emplace(id, std::move(mirror));
			}
		}
	};

	ServerConfiguration battle()
	{
		ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = true;
		configuration.GameMode = MpGameMode::Battle;
		return configuration;
	}

	class MpLevelHandlerPlayerHooksTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			// Ends the running level here, while the content it was started from still exists.
			_session.reset();
		}

		HooksLevel& start(SessionRole role, std::initializer_list<std::uint8_t> playerTypes = {1})
		{
			// The new session is built before the assignment destroys an old one, so a test that
			// starts twice resets _session first. The level's content has to be written before the
			// run starts, because the run loads it by name.
			_session = std::make_unique<MultiplayerTesting::LevelSession<HooksLevel>>(role, battle());
			_content.writeLevel("tests/hooks", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/hooks", playerTypes)));
			return level();
		}
		HooksLevel& level()
		{
			return *_session->run->level;
		}

		LevelTesting::LevelContent _content;
		std::unique_ptr<MultiplayerTesting::LevelSession<HooksLevel>> _session;
	};
}

TEST_F(MpLevelHandlerPlayerHooksTest, APlayerIsFoundWhenItPlaysAndItsMirrorExists)
{
	// The server: a player of the level whose participant does not spectate.
	start(SessionRole::Server, {1, 1});
	Player* playing = level().GetPlayers()[1];
	playing->SetPosition(Vorn::Vector2f(150.0f, 40.0f));
	Vorn::Vector2f pos;
	ASSERT_TRUE(level().FindPlayerPosition(playing->_playerIndex, pos));
	EXPECT_EQ(pos, Vorn::Vector2f(150.0f, 40.0f));
	// Only the participant's state changes: the player stays in the level at the same place, yet
	// it is no longer found.
	level().GetPeerDescriptorOf(playing)->SpectateState = 1;
	EXPECT_FALSE(level().FindPlayerPosition(playing->_playerIndex, pos));
	EXPECT_FALSE(level().FindPlayerPosition(7, pos)) << "no such player";

	// A client: a known player that does not spectate and whose mirror came.
	_session.reset();
	start(SessionRole::Client);
	level().addRemotePlayer(3, Vorn::Vector2f(30.0f, 40.0f));
	level().addRemotePlayer(4, Vorn::Vector2f(50.0f, 40.0f), true);
	level().addRemotePlayer(5, Vorn::Vector2f(), false, false);
	ASSERT_TRUE(level().FindPlayerPosition(3, pos));
	EXPECT_EQ(pos, Vorn::Vector2f(30.0f, 40.0f));
	EXPECT_FALSE(level().FindPlayerPosition(4, pos)) << "it spectates";
	EXPECT_FALSE(level().FindPlayerPosition(5, pos)) << "no mirror yet";
	EXPECT_FALSE(level().FindPlayerPosition(-1, pos));
}

TEST_F(MpLevelHandlerPlayerHooksTest, AFollowedPlayerThatIsGoneGivesWayToTheNextListedElseTheFirst)
{
	start(SessionRole::Client);
	// The own id lies outside the listed ids 2, 4 and 6, so the client's own player cannot be
	// mistaken for one to follow.
	level()._localActorId = 1;
	level().addRemotePlayer(2, Vorn::Vector2f(20.0f, 10.0f));
	level().addRemotePlayer(4, Vorn::Vector2f(40.0f, 10.0f));
	level().addRemotePlayer(6, Vorn::Vector2f(60.0f, 10.0f));
	Vorn::Vector2f pos;

	level()._spectatedPlayerIndex = -1;
	EXPECT_FALSE(level().GetSpectateTarget(pos)) << "the free camera follows nobody";

	level()._spectatedPlayerIndex = 4;
	ASSERT_TRUE(level().GetSpectateTarget(pos));
	EXPECT_EQ(pos, Vorn::Vector2f(40.0f, 10.0f));

	// 4 leaves: 6 is the next listed.
	level()._remoteActors.erase(4);
	// Asking for the target also repairs the followed id. Only the mirror of 4 was erased and its
	// record is still there, so a missing mirror alone is enough to move on to 6.
	ASSERT_TRUE(level().GetSpectateTarget(pos));
	EXPECT_EQ(level()._spectatedPlayerIndex, 6);
	EXPECT_EQ(pos, Vorn::Vector2f(60.0f, 10.0f));

	// 6 leaves too: none after it, the first listed.
	level()._remoteActors.erase(6);
	ASSERT_TRUE(level().GetSpectateTarget(pos));
	EXPECT_EQ(level()._spectatedPlayerIndex, 2);

	// The last one spectates now: nobody is left to follow.
	level()._remotePlayers[2].IsSpectating = true;
	// Player 2 still has its mirror, but its record now rules it out. The call fails and leaves
	// the free camera, -1, instead of an id that cannot be followed.
	EXPECT_FALSE(level().GetSpectateTarget(pos));
	EXPECT_EQ(level()._spectatedPlayerIndex, -1);
}

TEST_F(MpLevelHandlerPlayerHooksTest, TheCameraStepsThroughThePlayersAndPastEitherEndIsFree)
{
	struct Case
	{
		const char* name;
		std::vector<std::uint32_t> players;
		std::int32_t followed;
		std::int32_t direction;
		std::int32_t next;
	};
	const Case cases[] = {
		{"free, forwards: the first", {1, 3, 5}, -1, +1, 1},
		{"free, backwards: the last", {1, 3, 5}, -1, -1, 5},
		{"forwards", {1, 3, 5}, 3, +1, 5},
		{"backwards", {1, 3, 5}, 3, -1, 1},
		{"any other direction is forwards", {1, 3, 5}, 1, 2, 3},
		{"past the last", {1, 3, 5}, 5, +1, -1},
		{"before the first", {1, 3, 5}, 1, -1, -1},
		{"a player no longer listed, forwards", {1, 3, 5}, 4, +1, 1},
		{"a player no longer listed, backwards", {1, 3, 5}, 4, -1, 5},
		{"nobody to follow", {}, 3, +1, -1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		start(SessionRole::Client);
		// Outside the ids of every case, so each listed player is another one than the client's
		// own.
		level()._localActorId = 100;
		for (std::uint32_t id : c.players) {
			level().addRemotePlayer(id, Vorn::Vector2f(float(id), 0.0f));
		}
		level()._spectatedPlayerIndex = c.followed;
		// With 1, 3 and 5 listed and 3 followed, +1 leads to 5 and another +1 would lead to -1. An
		// id that is not listed, such as 4, counts as the free camera: forwards gives 1, backwards
		// gives 5.
		level().CycleSpectatedPlayer(c.direction);
		EXPECT_EQ(level()._spectatedPlayerIndex, c.next);
		_session.reset();
	}
}
