// A client's level takes the level's shared state from the server's packet 81: the round state with
// its countdown, the game rules into the configuration copy, level texts, music, the boss bar, the
// weather and overtime. What a server writes reads back as it was meant; overlong, hostile and cut
// packets change nothing.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/LevelPacketSeeds.h"
#include "Fixtures/LevelSession.h"

#include <Support/TestSupport.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ProtocolTables.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/UI/Multiplayer/MpHUD.h>
#include <Zelk2/WeatherType.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using MultiplayerTesting::payloadOf;
using MultiplayerTesting::viewOf;
using Zelk2::WeatherType;
using Zelk2::Actors::Multiplayer::RemoteActor;
using Zelk2::Multiplayer::LevelPropertyType;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::PacketWriter;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
namespace Server = Zelk2::Multiplayer::LevelPackets::Server;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	// Opens the protected state of MpLevelHandler to the tests with using-declarations. It adds no
	// state and overrides nothing, so what the tests see is the behaviour of MpLevelHandler
	// itself. A test that needs another protected member adds it to this list.
	class PropertiesLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_bossHealth;
		using MpLevelHandler::_bossMaxHealth;
		using MpLevelHandler::_gameModeRules;
		using MpLevelHandler::_gameTimeLeft;
		using MpLevelHandler::_hud;
		using MpLevelHandler::_isOvertime;
		using MpLevelHandler::_isReforged;
		using MpLevelHandler::_levelState;
		using MpLevelHandler::_levelTexts;
		using MpLevelHandler::_missingPlayerCount;
		using MpLevelHandler::_musicCurrentPath;
		using MpLevelHandler::_musicDefaultPath;
		using MpLevelHandler::_overtimeTimeLeft;
		using MpLevelHandler::_remoteActors;
		using MpLevelHandler::_roundResults;
		using MpLevelHandler::_weatherIntensity;
		using MpLevelHandler::_weatherType;
		using MpLevelHandler::OnPacketReceived;
		using MpLevelHandler::RoundResult;
		using MpLevelHandler::SendLevelStateToAll;
	};

	using Session = MultiplayerTesting::LevelSession<PropertiesLevel>;

	/** The payload handed to the level as the server's; kept as a seed of the fuzzer of a client's packets. */
	void receive(PropertiesLevel& level, ServerPacketType type, const Bytes& payload)
	{
		// The seed is kept before the level sees the bytes, so a payload that brings the level
		// down has already been handed over. The result of OnPacketReceived is dropped here; a
		// test that checks it calls the level directly.
		MultiplayerTesting::KeepLevelPacketSeed(MultiplayerTesting::PacketDirection::FromServer, std::uint8_t(type), payload);
		static_cast<void>(level.OnPacketReceived(Peer(), std::uint8_t(type), viewOf(payload)));
	}

	// Copies the payload out of the writer. The builders below keep their writer as a local, so a
	// view of its payload would dangle once they return.
	Bytes bytesOf(const PacketWriter& writer)
	{
		const Haxel::Containers::ArrayView<const std::uint8_t> payload = writer.GetPayload();
		return Bytes(payload.begin(), payload.end());
	}

	// Builds the round state: sub-kind, state byte, then a signed variable-length value whose
	// meaning depends on the state. In state 7 it is the time left in hundredths of a second (6007
	// gives 60.07 s), in state 3 the number of missing players.
	Bytes roundState(std::uint8_t state, std::int32_t value)
	{
		PacketWriter writer;
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::LevelState));
		writer.WriteValue<std::uint8_t>(state);
		writer.WriteVariableInt32(value);
		return bytesOf(writer);
	}

	/** Game rules of `mode` with `flags`, the own team `team` and recognisable values of the rest. */
	Bytes gameRules(std::uint8_t flags, MpGameMode mode, std::uint8_t team, bool colorizeByTeam = false)
	{
		// The order of the writes is the wire layout, so it must match what the client reads. The
		// numbers differ from one another so that two swapped fields would show up in the checks
		// of the received configuration.
		PacketWriter writer;
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::Rules));
		writer.WriteValue<std::uint8_t>(flags);
		writer.WriteValue<std::uint8_t>(std::uint8_t(mode));
		writer.WriteValue<std::uint8_t>(3);
		writer.WriteValue<std::uint8_t>(team);
		writer.WriteValue<std::uint8_t>(0x05);
		// The initial health is signed, so it goes through the signed writer; the client is
		// expected to read -2 again.
		writer.WriteVariableInt32(-2);
		writer.WriteVariableUint32(600);
		writer.WriteVariableUint32(25);
		writer.WriteVariableUint32(7);
		// The treasure count is the largest unsigned value on purpose. Taken over bit for bit into
		// a signed 32-bit field it would be -1; the client is expected to hold 0x7FFFFFFF instead.
		writer.WriteVariableUint32(0xFFFFFFFFu);
		// This is the last byte of the packet. The test of cut packets removes exactly this one,
		// so a field added after it changes what that test cuts.
		writer.WriteValue<std::uint8_t>(colorizeByTeam ? 1 : 0);
		return bytesOf(writer);
	}

	// The id is written at full 32-bit width, so a test can also send ids far beyond the table, up
	// to 0xFFFFFFFF.
	Bytes levelText(std::uint32_t textId, const std::string& text)
	{
		PacketWriter writer;
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::LevelText));
		writer.WriteVariableUint32(textId);
		writer.WriteText(Testing::view(text));
		return bytesOf(writer);
	}

	// Bit 0 of the flags makes the path the level's default music as well as the current one; with
	// flags of 0 the default stays as it was.
	Bytes music(std::uint8_t flags, const std::string& path)
	{
		PacketWriter writer;
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::Music));
		writer.WriteValue<std::uint8_t>(flags);
		writer.WriteText(Testing::view(path));
		return bytesOf(writer);
	}

	Bytes bossHealth(std::int32_t health, std::int32_t maxHealth)
	{
		PacketWriter writer;
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::BossHealth));
		writer.WriteVariableInt32(health);
		writer.WriteVariableInt32(maxHealth);
		return bytesOf(writer);
	}

	// The value is in hundredths of a second: 3000 starts an overtime of 30 s, and 0 means that
	// none is running.
	Bytes overtime(std::int32_t value)
	{
		PacketWriter writer;
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::Overtime));
		writer.WriteVariableInt32(value);
		return bytesOf(writer);
	}

	// Returns the countdown numbers the HUD was told to show, oldest first. The list is empty both
	// when nothing was shown and when the level has no HUD.
	std::vector<std::int32_t> shownCountdown(PropertiesLevel& level)
	{
		// The cast is unchecked: it relies on a multiplayer level creating its HUD as an MpHUD.
		const auto* hud = static_cast<Zelk2::UI::Multiplayer::MpHUD*>(level._hud.get());
		if (hud == nullptr) {
			return {};
		}
		return std::vector<std::int32_t>(hud->GetShownCountdown().begin(), hud->GetShownCountdown().end());
	}

	std::vector<std::string> textsOf(PropertiesLevel& level)
	{
		std::vector<std::string> texts;
		for (const Haxel::Containers::String& text : level._levelTexts) {
			texts.push_back(Testing::str(text));
		}
		return texts;
	}

	// Counts the records whose trace level and whole text both match. A message with one extra
	// character is not counted, so the expected texts in the tests must follow the wording of the
	// level exactly.
	std::size_t countMessages(const Testing::LogCapture& log, Haxel::TraceLevel level, const std::string& text)
	{
		std::size_t count = 0;
		for (const Testing::LogRecord& record : log.records()) {
			count += (record.level == level && record.message == text ? 1 : 0);
		}
		return count;
	}

	// Runs one client session at a time. A test calls start() first, then feed() for each packet,
	// and reads the level's state directly after it.
	class MpLevelHandlerLevelPropertiesTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			_session.reset();
		}

		// Replaces the running session by a fresh client level. The returned reference, like any
		// taken from the earlier level, is good until the next start() or TearDown().
		PropertiesLevel& start(MpGameMode mode = MpGameMode::Battle, Zelk2::Multiplayer::ServerConfiguration configuration = {})
		{
			// One network manager at a time.
			_session.reset();
			_session = std::make_unique<Session>(MultiplayerTesting::SessionRole::Client, std::move(configuration));
			// The mode is written into the manager's own configuration before the level starts. It
			// replaces whatever GameMode the configuration argument carried, so a test chooses the
			// mode through the first parameter.
			_session->manager.GetServerConfiguration().GameMode = mode;
			_content.writeLevel("tests/properties", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			// EXPECT is used because GoogleTest's ASSERT macros return without a value and do not
			// compile in a function that returns one. After a failed start the test therefore goes
			// on.
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/properties")));
			return level();
		}
		// Follows the session's pointers without a check, so it may be called only after start().
		PropertiesLevel& level()
		{
			return *_session->run->level;
		}
		/** The posted changes run, as the next frame's start does. */
		void runPosted()
		{
			_session->run->root.runCallbacks();
		}
		// Hands over one payload and then runs what the level posted for it, so that the checks
		// after it see the finished change. No frame is run, so a time just received can be
		// compared with the value sent.
		void feed(const Bytes& payload)
		{
			receive(level(), ServerPacketType::LevelSetProperty, payload);
			runPosted();
		}

		// Declared before the session, so it is destroyed after it and the level files outlast the
		// level that was loaded from them.
		LevelTesting::LevelContent _content;
		std::unique_ptr<Session> _session;
	};
}

TEST_F(MpLevelHandlerLevelPropertiesTest, TheCountdownStatesShowThreeTwoOneAndGoAndTheFirstStartsTheRound)
{
	PropertiesLevel& client = start();
	Testing::LogCapture log;
	for (std::uint8_t state = 4; state <= 7; state++) {
		// The values differ from state to state, 6004 to 6007, so the time checked at the end can
		// only come from the last packet.
		feed(roundState(state, 6000 + state));
	}
	// States 4, 5 and 6 show 3, 2 and 1, and state 7 shows 0, the go. In other words, the number
	// shown is 7 minus the state.
	EXPECT_EQ(shownCountdown(client), (std::vector<std::int32_t>{3, 2, 1, 0}));
	// Four packets arrive but the start is logged once, so the later countdown states must not
	// start the round again.
	EXPECT_EQ(countMessages(log, Haxel::TraceLevel::Info, "Starting round..."), 1u);
	EXPECT_EQ(client._levelState.load(), 7);
	EXPECT_FLOAT_EQ(client._gameTimeLeft, 60.07f);
}

TEST_F(MpLevelHandlerLevelPropertiesTest, ACooperationRoundRunsWithoutAGo)
{
	PropertiesLevel& client = start(MpGameMode::Cooperation);
	feed(roundState(7, 0));
	EXPECT_EQ(client._levelState.load(), 7);
	// The same state 7 adds a 0 to the countdown in Battle. Here the state is taken over, yet the
	// HUD is told nothing.
	EXPECT_TRUE(shownCountdown(client).empty());
}

TEST_F(MpLevelHandlerLevelPropertiesTest, TheEndedRoundKeepsItsResultsAndAnyOtherStateEmptiesThemAndEndsOvertime)
{
	PropertiesLevel& client = start();
	// Puts the level back to one result and a running overtime. It is used twice because the round
	// states in between empty both. The old results are cleared first, so a size of 1 afterwards
	// means that this very entry was kept.
	const auto withResultsAndOvertime = [&] {
		client._roundResults.clear();
		PropertiesLevel::RoundResult result;
		result.Name = "Ann";
		result.Position = 1;
		client._roundResults.push_back(result);
		feed(overtime(3000));
		EXPECT_TRUE(client._isOvertime);
		EXPECT_FLOAT_EQ(client._overtimeTimeLeft, 30.0f);
	};

	withResultsAndOvertime();
	feed(roundState(8, 500));
	EXPECT_EQ(client._levelState.load(), 8);
	EXPECT_EQ(client._roundResults.size(), 1u);
	EXPECT_TRUE(client._isOvertime);

	// Waiting for players: the value is how many are missing.
	feed(roundState(3, 2));
	EXPECT_EQ(client._missingPlayerCount, 2);
	EXPECT_TRUE(client._roundResults.empty());
	EXPECT_FALSE(client._isOvertime);
	EXPECT_EQ(client._overtimeTimeLeft, 0.0f);

	withResultsAndOvertime();
	// State 2 stands for the states other than 8 here: it has no use for the results either, and
	// it shows no countdown number.
	feed(roundState(2, 1000));
	EXPECT_TRUE(client._roundResults.empty());
	EXPECT_FALSE(client._isOvertime);
	EXPECT_TRUE(shownCountdown(client).empty());

	// Overtime that ran out is over.
	feed(overtime(0));
	EXPECT_FALSE(client._isOvertime);
}

TEST_F(MpLevelHandlerLevelPropertiesTest, ALevelTextReplacesAnEntryOrGrowsTheTableOnlyForATextAndOnlyUpToTheLastId)
{
	PropertiesLevel& client = start();
	struct Case
	{
		const char* name;
		std::uint32_t textId;
		std::string text;
		std::vector<std::string> expected;
	};
	// Each row starts from the table a, b, c. Id 5 with a text grows it from 3 to 6 entries and
	// fills 3 and 4 with empty texts, while id 5 with an empty text leaves it alone, since a
	// missing entry and an empty one mean the same.
	const Case cases[] = {
		{"an empty text beyond the table", 5, "", {"a", "b", "c"}},
		{"a text beyond the table", 5, "Hello", {"a", "b", "c", "", "", "Hello"}},
		{"an entry replaced", 1, "B", {"a", "B", "c"}},
		{"an entry emptied", 2, "", {"a", "b", ""}},
		// A level holds at most 255 texts: an id above it grows nothing.
		{"the last id", 255, "z", {}},
		{"an id above the last", 256, "z", {"a", "b", "c"}},
		{"a huge id", 0xFFFFFFFFu, "z", {"a", "b", "c"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		client._levelTexts.clear();
		for (const char* text : {"a", "b", "c"}) {
			client._levelTexts.push_back(Haxel::Containers::String(text));
		}
		feed(levelText(c.textId, c.text));
		// The table for id 255 would be too long to write out in the row, so its expected list is
		// left empty and the size and the last entry are checked here. Ids 0 to 255 make 256
		// entries.
		if (c.textId == 255) {
			// An ASSERT, because the next line reads entry 255 and would run past the end of a
			// shorter table.
			ASSERT_EQ(client._levelTexts.size(), 256u);
			EXPECT_EQ(Testing::str(client._levelTexts[255]), "z");
			continue;
		}
		EXPECT_EQ(textsOf(client), c.expected);
	}
}

TEST_F(MpLevelHandlerLevelPropertiesTest, GameRulesFlagsTurnOnTheirRulesAloneAndTheRestOfTheRulesIsTaken)
{
	ServerConfiguration configuration;
	// Every rule on before: the flags turn off what they do not name.
	configuration.ReforgedGameplay = false;
	// These six rules start on and are expected off afterwards. Had they started off, a client
	// that ignores cleared flags would pass as well.
	configuration.AllowLedgeClimb = true;
	configuration.Elimination = true;
	configuration.EnableSpectate = true;
	configuration.AllowTeamSelection = true;
	configuration.FriendlyFire = true;
	configuration.AutoBalanceTeams = true;
	PropertiesLevel& client = start(MpGameMode::Battle, std::move(configuration));
	EXPECT_EQ(client._gameModeRules, nullptr);

	// The flags 0x11 set bits 0 and 4. Between them they turn on the two rules expected below,
	// reforged gameplay and player stacking.
	feed(gameRules(0x11, MpGameMode::TeamBattle, 2));
	// A reference to the manager's live configuration, not a copy, so the checks after the second
	// packet read the new values through it.
	const ServerConfiguration& received = _session->manager.GetServerConfiguration();
	EXPECT_TRUE(received.ReforgedGameplay);
	EXPECT_TRUE(received.PlayerStacking.Value);
	// Stacking has a third state besides on and off: unset, where the game mode decides. A
	// received value must count as set, even when it is off.
	EXPECT_TRUE(received.PlayerStacking.IsSet);
	EXPECT_FALSE(received.AllowLedgeClimb);
	EXPECT_FALSE(received.Elimination);
	EXPECT_FALSE(received.EnableSpectate);
	EXPECT_FALSE(received.AllowTeamSelection);
	EXPECT_FALSE(received.FriendlyFire);
	EXPECT_FALSE(received.AutoBalanceTeams);
	EXPECT_TRUE(client.IsReforged());
	EXPECT_EQ(received.GameMode, MpGameMode::TeamBattle);
	EXPECT_EQ(received.TeamCount, 3);
	EXPECT_EQ(received.AllowedPlayerTypes, 0x05);
	EXPECT_EQ(received.InitialPlayerHealth, -2);
	EXPECT_EQ(received.MaxGameTimeSecs, 600);
	EXPECT_EQ(received.TotalKills, 25);
	EXPECT_EQ(received.TotalLaps, 7);
	// A count beyond the configuration's range is its largest, never a negative one.
	EXPECT_EQ(received.TotalTreasureCollected, 0x7FFFFFFF);
	EXPECT_FALSE(received.ColorizePlayersByTeam);
	EXPECT_NE(client._gameModeRules, nullptr);
	// The team in the rules is the receiving client's own, so it ends up in the descriptor of the
	// local peer and not in the configuration.
	const std::shared_ptr<PeerDescriptor> local = _session->manager.GetLocalPeerDescriptor();
	ASSERT_NE(local, nullptr);
	EXPECT_EQ(local->Team, 2);

	// Stacking off is the server's word too; no game mode has no rule object.
	feed(gameRules(0x00, MpGameMode::None, 0));
	EXPECT_FALSE(received.ReforgedGameplay);
	EXPECT_FALSE(received.PlayerStacking.Value);
	EXPECT_TRUE(received.PlayerStacking.IsSet);
	EXPECT_FALSE(client.IsReforged());
	EXPECT_EQ(client._gameModeRules, nullptr);
	EXPECT_EQ(local->Team, 0);
}

TEST_F(MpLevelHandlerLevelPropertiesTest, TheRemotePlayersTakeTheirTeamColourFromTheRulesThatJustArrived)
{
	PropertiesLevel& client = start(MpGameMode::Battle);
	Server::MarkRemoteActorAsPlayer mark;
	mark.ActorId = 3;
	// The flags say which optional fields the packet carries, so a field set below counts only
	// together with its flag.
	mark.Flags = Server::MarkRemoteActorAsPlayer::HasFurColors | Server::MarkRemoteActorAsPlayer::HasTeam;
	mark.PlayerName = "Ann";
	mark.FurColors = 0x1234567Fu;
	mark.Team = 2;
	// The mark arrives before the actor it speaks of exists. The client has to remember it and
	// apply it when the mirror with the same id 3 is created.
	receive(client, ServerPacketType::MarkRemoteActorAsPlayer, payloadOf(mark));
	// Kept in a variable of its own because mirror.Lights is only a view: the bytes must live
	// until the packet has been written.
	const Bytes noLights{0};
	Server::CreateRemoteActor mirror;
	mirror.ActorId = 3;
	mirror.PositionX = 96;
	mirror.PositionY = 48;
	mirror.MetadataPath = "Interactive/PlayerZelk";
	mirror.ScaleX = 1.0f;
	mirror.ScaleY = 1.0f;
	mirror.Lights = viewOf(noLights);
	receive(client, ServerPacketType::CreateRemoteActor, payloadOf(mirror));
	runPosted();
	RemoteActor* player = RemoteActor::FromActor(client._remoteActors[3u].get());
	ASSERT_NE(player, nullptr);
	EXPECT_EQ(player->GetFurColor(), 0x1234567Fu);

	// The colour is chosen by the mode and the setting of the same packet, which come first.
	feed(gameRules(0x00, MpGameMode::TeamBattle, 0, true));
	// In a team mode with the setting on, the lowest byte changes from 0x7F to 0xD8 and the upper
	// three stay. The team passed to gameRules is the local player's; the mirror's own team 2 came
	// with its mark.
	EXPECT_EQ(player->GetFurColor(), 0x123456D8u);
	feed(gameRules(0x00, MpGameMode::Battle, 0, true));
	// The setting is still on, but Battle has no teams, so the player's own colour returns. The
	// client must therefore keep the original value besides the one it shows.
	EXPECT_EQ(player->GetFurColor(), 0x1234567Fu);
}

TEST_F(MpLevelHandlerLevelPropertiesTest, TheBossBarFollowsTheServerAndZeroHidesIt)
{
	PropertiesLevel& client = start();
	// Both start at -1, so the zeros expected after the second packet cannot be left over from the
	// declaration.
	std::int32_t health = -1;
	std::int32_t maxHealth = -1;
	feed(bossHealth(40, 100));
	EXPECT_TRUE(client.GetBossHealth(health, maxHealth));
	EXPECT_EQ(health, 40);
	EXPECT_EQ(maxHealth, 100);

	feed(bossHealth(0, 0));
	// The call reports that there is no boss and still writes both outputs, so the zeros below are
	// its answer.
	EXPECT_FALSE(client.GetBossHealth(health, maxHealth));
	EXPECT_EQ(health, 0);
	EXPECT_EQ(maxHealth, 0);
}

TEST_F(MpLevelHandlerLevelPropertiesTest, MusicPlaysWithItsFlagsAndTheWeatherChangesWithoutASend)
{
	PropertiesLevel& client = start();
	feed(music(0x01, "Music/boss"));
	EXPECT_EQ(Testing::str(client._musicCurrentPath), "Music/boss");
	EXPECT_EQ(Testing::str(client._musicDefaultPath), "Music/boss");
	feed(music(0x00, "Music/calm"));
	EXPECT_EQ(Testing::str(client._musicCurrentPath), "Music/calm");
	EXPECT_EQ(Testing::str(client._musicDefaultPath), "Music/boss");

	// Drops what the start of the level sent, so the check below counts only what taking over the
	// weather would send.
	_session->transport.clear();
	feed(Bytes{std::uint8_t(LevelPropertyType::Weather), 2, 9});
	EXPECT_EQ(client._weatherType, WeatherType(2));
	EXPECT_EQ(client._weatherIntensity, 9);
	EXPECT_TRUE(_session->transport.sent().empty());
}

TEST_F(MpLevelHandlerLevelPropertiesTest, OverlongHostileAndCutPropertiesChangeNothing)
{
	PropertiesLevel& client = start();
	// One known entry is left in the table, so a text that is wrongly accepted shows as a replaced
	// "a" and a grown table shows as a longer list.
	client._levelTexts.clear();
	client._levelTexts.push_back(Haxel::Containers::String("a"));
	const std::string textMalformed = "[MP] ServerPacketType::LevelSetProperty::LevelText - Malformed packet";
	const std::string musicMalformed = "[MP] ServerPacketType::LevelSetProperty::Music - Malformed packet";
	const std::string musicUnsafe = "[MP] ServerPacketType::LevelSetProperty::Music - The path leaves the content folders";
	const std::string malformed = "[MP] ServerPacketType::LevelSetProperty - Malformed packet";
	Bytes cutText = levelText(0, "Hello");
	// One byte is missing at the end, so the text is shorter than its written length says.
	cutText.pop_back();
	Bytes cutRules = gameRules(0x11, MpGameMode::TeamBattle, 1);
	// Every rule but the last byte is still readable. The client must read the whole packet before
	// it applies anything, or the mode would already be TeamBattle when the end is found missing.
	cutRules.pop_back();
	struct Case
	{
		const char* name;
		Bytes payload;
		// An empty warning means that the packet is dropped without a single log record.
		std::string warning;
	};
	// Three outcomes are covered: a malformed packet, a music path that leaves the content
	// folders, and a sub-kind without meaning, which is ignored. The cut boss bar has its first
	// number, 2, but not its second.
	const Case cases[] = {
		{"an 8193-byte text", levelText(0, std::string(8193, 't')), textMalformed},
		{"a cut text", cutText, textMalformed},
		{"a 513-byte music path", music(0, std::string(513, 'm')), musicMalformed},
		{"a music path out of the content", music(0, "../../outside"), musicUnsafe},
		{"an absolute music path", music(0, "/etc/outside"), musicUnsafe},
		{"a cut round state", Bytes{std::uint8_t(LevelPropertyType::LevelState), 4}, malformed},
		{"cut game rules", cutRules, malformed},
		{"a cut boss bar", Bytes{std::uint8_t(LevelPropertyType::BossHealth), 2}, malformed},
		{"cut weather", Bytes{std::uint8_t(LevelPropertyType::Weather), 2}, malformed},
		{"a cut overtime", Bytes{std::uint8_t(LevelPropertyType::Overtime), 0x80}, malformed},
		{"a sub-kind of none", Bytes{3, 1, 2, 3}, ""},
		{"a sub-kind above the last", Bytes{15, 1}, ""},
		{"no sub-kind", Bytes{}, ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Testing::LogCapture log;
		// Called directly because the result matters: the level answers true even for a packet it
		// refuses, which marks the packet as handled.
		EXPECT_TRUE(client.OnPacketReceived(Peer(), std::uint8_t(ServerPacketType::LevelSetProperty), viewOf(c.payload)));
		MultiplayerTesting::KeepLevelPacketSeed(MultiplayerTesting::PacketDirection::FromServer, std::uint8_t(ServerPacketType::LevelSetProperty), c.payload);
		runPosted();
		if (!c.warning.empty()) {
			EXPECT_EQ(countMessages(log, Haxel::TraceLevel::Warning, c.warning), 1u);
		} else {
			EXPECT_TRUE(log.records().empty());
		}
		EXPECT_EQ(textsOf(client), (std::vector<std::string>{"a"}));
		EXPECT_TRUE(client._musicCurrentPath.empty());
		// State 1 is the one a freshly started client level is in. The cases share one level, so
		// an effect that slips through stays visible in the following cases too.
		EXPECT_EQ(client._levelState.load(), 1);
		EXPECT_EQ(_session->manager.GetServerConfiguration().GameMode, MpGameMode::Battle);
		EXPECT_TRUE(shownCountdown(client).empty());
		std::int32_t health = 0;
		std::int32_t maxHealth = 0;
		EXPECT_FALSE(client.GetBossHealth(health, maxHealth));
		EXPECT_FALSE(client._isOvertime);
	}
}

TEST_F(MpLevelHandlerLevelPropertiesTest, WhatAServerWritesAClientReadsAsMeant)
{
	// The server's own writers, to a peer in the game.
	auto server = std::make_unique<Session>(MultiplayerTesting::SessionRole::Server, [] {
		ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = true;
		configuration.GameMode = MpGameMode::Battle;
		return configuration;
	}());
	_content.writeLevel("tests/properties", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
	ASSERT_TRUE(server->run->start(LevelTesting::levelRecord("tests/properties")));
	PropertiesLevel& host = *server->run->level;
	const Peer peer = server->transport.makeEnetPeer();
	ASSERT_TRUE(server->transport.connect(peer).IsSuccessful());
	const std::shared_ptr<PeerDescriptor> descriptor = server->manager.GetPeerDescriptor(peer);
	ASSERT_NE(descriptor, nullptr);
	// Authentication and the spawned state are set by hand in place of the join handshake, so that
	// the level counts this peer as one in the game and sends to it.
	descriptor->IsAuthenticated = true;
	descriptor->LevelState = PeerDescriptor::PlayerSpawned;
	server->transport.clear();

	host.OverrideLevelText(4, "Hi there");
	static_cast<void>(host.BeginPlayMusic("Music/boss", true, false));
	// Picks a weather that surely differs from the current one: 2 when it is 1, else 1. The level
	// may start with any type, and this way the call is a real change.
	host.SetWeather(WeatherType(std::uint8_t(host._weatherType) == 1 ? 2 : 1), 7);
	const WeatherType sentWeather = host._weatherType;
	for (std::int32_t state = 4; state <= 7; state++) {
		host._levelState = state;
		// The time is set again for each state, so each of the four packets carries the same 90.5
		// s whatever happened to the timer before.
		host._gameTimeLeft = 90.5f;
		host.SendLevelStateToAll();
	}
	std::vector<Bytes> written;
	for (const MultiplayerTesting::SentPacket& packet : server->transport.sentTo(peer, std::uint8_t(ServerPacketType::LevelSetProperty))) {
		written.push_back(packet.Bytes);
	}
	// One packet each for the text, the music and the weather, and four for the round states: 3 +
	// 4 = 7.
	ASSERT_EQ(written.size(), 7u);
	// The server's session must end before start() creates the client's, as there is one network
	// manager at a time. The packets were copied into `written` for that reason.
	server.reset();

	PropertiesLevel& client = start();
	Testing::LogCapture log;
	for (const Bytes& payload : written) {
		feed(payload);
	}
	EXPECT_EQ(countMessages(log, Haxel::TraceLevel::Warning, "[MP] ServerPacketType::LevelSetProperty - Malformed packet"), 0u);
	EXPECT_EQ(Testing::str(client.GetLevelText(4, -1, 0)), "Hi there");
	EXPECT_EQ(Testing::str(client._musicCurrentPath), "Music/boss");
	EXPECT_EQ(Testing::str(client._musicDefaultPath), "Music/boss");
	EXPECT_EQ(client._weatherType, sentWeather);
	EXPECT_EQ(client._weatherIntensity, 7);
	EXPECT_EQ(shownCountdown(client), (std::vector<std::int32_t>{3, 2, 1, 0}));
	EXPECT_EQ(client._levelState.load(), 7);
	// 90.5 s travels as 9050 hundredths, so it comes back without a rounding loss.
	EXPECT_FLOAT_EQ(client._gameTimeLeft, 90.5f);
}
