// The multiplayer level's packets of a peer over ENet: the server's Auth taken, what came before dropped,
// the messages it sends one peer, whether a spectator may join (not while the level's boss fights),
// and the game modes' names.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/EnetBot.h"
#include "Fixtures/NullRootController.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/TransportListing.h"

#include <Zelk2/Actors/Bosses/BossBase.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/UI/InGameConsole.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>

using MultiplayerTesting::EnetBot;
using MultiplayerTesting::HandlerEvent;
using Testing::str;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;

namespace
{
	constexpr std::uint8_t ChatMessageType = 88;

	/** The level with its round state in the test's hands. */
	class TestLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		void SetRound(std::uint8_t levelState, bool spawningEnabled)
		{
			_levelState = levelState;
			_spawningEnabled = spawningEnabled;
		}
	};

	/** A boss that takes every fight the level starts. */
	class TestBoss : public Zelk2::Actors::Bosses::BossBase
	{
	public:
		static void Preload(const Zelk2::Actors::ActorActivationDetails&) {}

		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			SetState(Zelk2::Actors::ActorState::Gravity, false);
			SetHealthByDifficulty(50);
			return true;
		}
		bool OnActivatedBoss() override
		{
			return true;
		}
	};

	class MpLevelHandlerPacketsTest : public ::testing::Test
	{
	protected:
		// Connection events go to the recording handler, not to the level, so the tests hand
		// packets to the level themselves. A failed ASSERT here makes GoogleTest skip the test
		// body, which can therefore rely on a connected _peer.
		void SetUp() override
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			ASSERT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));
			_level = Zelk2::IScreenHandler::Create<TestLevel>(&_root, &_manager);
			ASSERT_TRUE(_bot.Connect(_manager.GetBoundPort()));
			// The connection is made asynchronously: the first event can be read only once it has
			// arrived, and the descriptor and the listing are waited for separately after it.
			ASSERT_TRUE(_handler.WaitFor(HandlerEvent::Connected));
			_peer = _handler.Events(HandlerEvent::Connected)[0].EventPeer;
			ASSERT_NE(MultiplayerTesting::WaitForDescriptor(_manager, _peer), nullptr);
			ASSERT_TRUE(MultiplayerTesting::WaitForListing(_manager, _peer, true));
		}

		/** The text of the next chat line the bot receives at `level`; empty when none came. */
		std::string nextChatLine(std::uint8_t level)
		{
			// Tests call this several times on one bot, so a new packet shows in the count growing
			// past its value on entry, not in the list being non-empty.
			const std::size_t before = _bot.received.size();
			if (!_bot.PumpUntil([&] { return _bot.received.size() > before; })) {
				return {};
			}
			// Reads the newest packet only, so a test must fetch each line before it causes the
			// next.
			const std::vector<std::uint8_t>& bytes = _bot.received.back().Bytes;
			// Type, sender 0, level, var-uint32 length (below 128 here), text.
			EXPECT_EQ(bytes[0], ChatMessageType);
			EXPECT_EQ(bytes[1], 0);
			EXPECT_EQ(bytes[2], level);
			// "to you" at level 3, for example, arrives as 88, 0, 3, 6 and the six characters: ten
			// bytes, and 10 - 4 is the 6 in byte 3.
			EXPECT_EQ(std::size_t(bytes[3]), bytes.size() - 4);
			return std::string(bytes.begin() + 4, bytes.end());
		}

		// Members are destroyed in reverse order: the bot and the level go before the manager,
		// whose address the level was given, and the manager before the handler it reports to.
		MultiplayerTesting::NullRootController _root;
		MultiplayerTesting::RecordingHandler _handler;
		NetworkManager _manager;
		std::shared_ptr<TestLevel> _level;
		EnetBot _bot;
		Peer _peer;
	};
}

TEST_F(MpLevelHandlerPacketsTest, TheServerTakesAnAuthAsTheSignOfAnAuthenticatedPeerAndDropsWhatItSentBefore)
{
	EXPECT_TRUE(_level->IsServer());
	std::shared_ptr<PeerDescriptor> descriptor = _manager.GetPeerDescriptor(_peer);
	ASSERT_NE(descriptor, nullptr);
	// The result only says that the packet was handled; that it was dropped shows in the
	// descriptor's state staying 0.
	EXPECT_TRUE(_level->OnPacketReceived(_peer, 12, {}));
	EXPECT_EQ(descriptor->LevelState.load(), 0u);
	EXPECT_TRUE(_level->OnPacketReceived(_peer, std::uint8_t(Zelk2::Multiplayer::ClientPacketType::Auth), {}));
	EXPECT_EQ(descriptor->LevelState.load(), std::uint32_t(PeerDescriptor::Authenticated));
	// A peer without a descriptor is taken too: it still gets the asset list, and nothing else changes.
	EXPECT_TRUE(_level->OnPacketReceived(Peer::FromWebSocket(9), std::uint8_t(Zelk2::Multiplayer::ClientPacketType::Auth), {}));
}

TEST_F(MpLevelHandlerPacketsTest, ASpectatorMayJoinUnlessTheRoundForbidsIt)
{
	const std::string finished = "You have already finished the race, you can play again in the next round";
	const std::string refused = "You cannot join the game right now";
	// The first row fails every round condition and still passes, since bit 0 of 0x12 is clear.
	// The second meets them all and is still refused, so a finished race decides on its own. The
	// last shows that spawning counts even between rounds.
	const struct
	{
		const char* what;
		std::uint32_t raceFinish;
		std::uint8_t spectateState;
		std::uint8_t levelState;
		bool spawning;
		bool joinDuringRound;
		bool allowed;
		std::string message;
	} cases[] = {
		{"a player who is not a server spectator", 3, 0x12, 7, false, false, true, ""},
		{"a finished racer, whatever the round", 1, 0x11, 2, true, true, false, finished},
		{"between rounds", 0, 1, 2, true, false, true, ""},
		{"a running round that admits", 0, 1, 7, true, true, true, ""},
		{"a running round that does not", 0, 1, 7, true, false, false, refused},
		{"spawning switched off", 0, 1, 2, false, true, false, refused},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		_level->SetRound(c.levelState, c.spawning);
		_manager.GetServerConfiguration().AllowJoinDuringRound = c.joinDuringRound;
		// Despite the name, true means that the peer may join; false means that a chat line with
		// the reason was sent at level 7.
		EXPECT_EQ(_level->SendJoinRefused(_peer, c.raceFinish, c.spectateState), c.allowed);
		if (!c.message.empty()) {
			EXPECT_EQ(nextChatLine(7), c.message);
		}
	}
}

TEST_F(MpLevelHandlerPacketsTest, NoSpectatorJoinsWhileTheLevelsBossFights)
{
	LevelTesting::LevelContent content;
	content.writeLevel("tests/arena", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
	// A second level on the same manager: what it sends to _peer still reaches the fixture's bot.
	LevelTesting::HeadlessLevel<TestLevel> run(&_manager);
	ASSERT_TRUE(run.start(LevelTesting::levelRecord("tests/arena")));
	TestLevel& level = *run.level;
	// This round admits spectators, so a refusal later in the test can only come from the boss.
	level.SetRound(7, true);
	_manager.GetServerConfiguration().AllowJoinDuringRound = true;
	EXPECT_TRUE(level.SendJoinRefused(_peer, 0, 1));

	// The boss-area broadcast starts the fight of the level's boss, as a player on that tile sends it.
	constexpr Zelk2::EventType BossEvent = Zelk2::EventType::Tharn;
	Zelk2::Events::EventSpawner* spawner = level.GetEventSpawner();
	// Has to come before SpawnEvent, which builds the actor through the factory registered for the
	// event.
	spawner->RegisterSpawnable(BossEvent, &Zelk2::Events::EventSpawner::Create<TestBoss>, &TestBoss::Preload);
	// Column 6, row 1 at 32 units a tile: x is 192 and y is 32, in the row above the bottom one.
	std::shared_ptr<Zelk2::Actors::ActorBase> boss = spawner->SpawnEvent(BossEvent, nullptr, Vorn::Vector3i(6 * 32, 32, 0));
	ASSERT_NE(boss, nullptr);
	level.AddActor(boss);
	level.BroadcastTriggeredEvent(nullptr, Zelk2::EventType::ActivateBoss, nullptr);
	std::int32_t health = 0, maxHealth = 0;
	ASSERT_TRUE(level.GetBossHealth(health, maxHealth));

	// Either phase would let the spectator in if there were no fight.
	for (const std::uint8_t levelState : {std::uint8_t(2), std::uint8_t(7)}) {
		SCOPED_TRACE(int(levelState));
		level.SetRound(levelState, true);
		EXPECT_FALSE(level.SendJoinRefused(_peer, 0, 1));
		EXPECT_EQ(nextChatLine(7), "You cannot join the game right now");
	}
	// A player who is not a server spectator is not asked about the fight.
	EXPECT_TRUE(level.SendJoinRefused(_peer, 0, 0x10));

	// Once the boss is beaten the level lets the fight go, and the spectator in.
	boss->_hitPoints = 0;
	// The level lets go of the beaten boss while it updates, not when the hit points are written,
	// so a frame has to run before the checks.
	run.runFrames(1);
	EXPECT_FALSE(level.GetBossHealth(health, maxHealth));
	// The loop left the round at 7 with spawning on, so only the end of the fight changes the
	// answer.
	EXPECT_TRUE(level.SendJoinRefused(_peer, 0, 1));
}

TEST_F(MpLevelHandlerPacketsTest, AMessageForTheEmptyPeerGoesToTheConsoleOrTheLog)
{
	// The resolver is shared by the whole process, so its flag is saved here and put back below
	// for the tests that follow.
	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	const bool wasHeadless = resolver.IsHeadless();
	resolver.SetHeadless(true);
	Testing::LogCapture log;
	// Level 1 is logged with "> " and the other three with "< "; 7 becomes a warning, 8 an error,
	// and 1 and 5 plain information.
	_level->SendMessage(Peer(), 1, "typed");
	_level->SendMessage(Peer(), 7, "careful");
	_level->SendMessage(Peer(), 8, "broken");
	_level->SendMessage(Peer(), 5, "reply");
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "> \xE2\x94\x82 typed"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "< \xE2\x94\x82 careful"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "< \xE2\x94\x82 broken"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "< \xE2\x94\x82 reply"));

	resolver.SetHeadless(false);
	// Earlier tests may have left lines in the history, so its growth is compared and not its
	// total.
	const std::size_t lines = Zelk2::UI::InGameConsole::GetHistorySize();
	_level->SendMessage(Peer(), 5, "on screen");
	EXPECT_EQ(Zelk2::UI::InGameConsole::GetHistorySize(), lines + 1);
	resolver.SetHeadless(wasHeadless);

	_level->SendMessage(_peer, 3, "to you");
	EXPECT_EQ(nextChatLine(3), "to you");
}

TEST_F(MpLevelHandlerPacketsTest, EveryGameModeHasItsDisplayName)
{
	// The cast value 9 has no named mode in this table and falls back to the same text as None.
	const std::pair<MpGameMode, const char*> names[] = {
		{MpGameMode::None, "Unknown"},
		{MpGameMode::Battle, "Battle"},
		{MpGameMode::TeamBattle, "Team Battle"},
		{MpGameMode::Race, "Race"},
		{MpGameMode::TeamRace, "Team Race"},
		{MpGameMode::TreasureHunt, "Treasure Hunt"},
		{MpGameMode::TeamTreasureHunt, "Team Treasure Hunt"},
		{MpGameMode::CaptureTheFlag, "Capture The Flag"},
		{MpGameMode::Cooperation, "Cooperation"},
		{MpGameMode(9), "Unknown"},
	};
	for (const auto& [mode, name] : names) {
		EXPECT_EQ(str(MpLevelHandler::GetGameModeName(mode)), name);
	}
}
