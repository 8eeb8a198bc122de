// A client's level takes what the server sets about players (packet 130) on its own player, its
// descriptor, or another player's mirror and entry; starts a round's progress again (131); takes or
// keeps a weapon the server changed (137); warps its player in place or leaves (141); and writes the
// notices about players into the console (71). Values out of their range and names that would carry
// markup of their own change nothing.

#include "../Actors/Player/Fixtures/PlayerContent.h"
#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/ControllablePlayerBytes.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/LevelPacketSeeds.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/MirrorRecord.h"

#include <Support/TestSupport.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Multiplayer/MpClientPlayer.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/WeaponType.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ProtocolTables.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Resources/Metadata.h>
#include <Zelk2/UI/InGameConsole.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using MultiplayerTesting::payloadOf;
using MultiplayerTesting::viewOf;
using Zelk2::PreferencesCache;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::Player;
using Zelk2::Actors::RendererType;
using Zelk2::Actors::ShieldType;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Multiplayer::MpClientPlayer;
using Zelk2::Actors::Multiplayer::RemoteActor;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::PacketWriter;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::PlayerPropertyType;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
namespace Server = Zelk2::Multiplayer::LevelPackets::Server;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	// Feeds a client's level hand-built server packets and checks what they change. A payload goes
	// through the level's packet entry point, which may only post the change; running the root's
	// callbacks then applies it, so the helpers that expect a result do both steps. The actor id
	// in a payload decides the target: the own id reaches the local player and its descriptor,
	// another id that player's mirror and entry. Packets the client sends back are read from the
	// recording transport, and warnings from a log capture. Preferences and console history
	// outlive a session, so the fixture restores or clears them around each test.
	constexpr std::uint32_t OwnId = 2;
	constexpr std::uint32_t OtherId = 3;

	class ClientLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_localActorId;
		using MpLevelHandler::_players;
		using MpLevelHandler::_remoteActors;
		using MpLevelHandler::_remotePlayers;
		using MpLevelHandler::_roundResults;
		using MpLevelHandler::_spectatedPlayerIndex;
		using MpLevelHandler::OnPacketReceived;

		/** The rush's music starts here. */
		void ActivateSugarRush(Player* player) override
		{
			// Counts the call and then lets the real handler run, so a test can tell a rush that
			// starts from one that only gets a new time.
			sugarRushes++;
			MpLevelHandler::ActivateSugarRush(player);
		}
		std::shared_ptr<Vorn::AudioBufferPlayer> PlaySfx(ActorBase* self, Haxel::Containers::StringView identifier, Vorn::AudioBuffer* buffer,
			const Vorn::Vector3f& pos, bool sourceRelative, std::uint32_t flags, float gain, float pitch) override
		{
			// Kept in the order played, before the real call, so a sound is recorded whatever that
			// call returns.
			sounds.push_back(Testing::str(identifier));
			return MpLevelHandler::PlaySfx(self, identifier, buffer, pos, sourceRelative, flags, gain, pitch);
		}

		std::int32_t sugarRushes = 0;
		std::vector<std::string> sounds;
	};

	/** The packet's payload handed to the level as the server's; kept as a seed of the fuzzer of a client's packets. */
	void receive(ClientLevel& level, ServerPacketType type, const Bytes& payload)
	{
		MultiplayerTesting::KeepLevelPacketSeed(MultiplayerTesting::PacketDirection::FromServer, std::uint8_t(type), payload);
		// The result is dropped because malformed payloads come through here too; the tests judge
		// by the log and by the state left behind.
		static_cast<void>(level.OnPacketReceived(Peer(), std::uint8_t(type), viewOf(payload)));
	}

	/** A PlayerSetProperty payload: the sub-type, the actor, then what `fields` writes. */
	Bytes property(PlayerPropertyType type, std::uint32_t actorId, const std::function<void(PacketWriter&)>& fields = {})
	{
		// The id has a variable length: 2 and 3 take one byte, 300 takes two. Without `fields` the
		// payload ends after the id.
		PacketWriter writer;
		writer.WriteValue<std::uint8_t>(std::uint8_t(type));
		writer.WriteVariableUint32(actorId);
		if (fields) {
			fields(writer);
		}
		const auto payload = writer.GetPayload();
		return Bytes(payload.begin(), payload.end());
	}

	Bytes signedProperty(PlayerPropertyType type, std::uint32_t actorId, std::int32_t value)
	{
		// For the sub-types whose single value is a signed number of variable length, such as
		// lives, health, score, coins and the sugar rush's time.
		return property(type, actorId, [value](PacketWriter& w) { w.WriteVariableInt32(value); });
	}

	Bytes byteProperty(PlayerPropertyType type, std::uint32_t actorId, std::uint8_t value)
	{
		return property(type, actorId, [value](PacketWriter& w) { w.WriteValue<std::uint8_t>(value); });
	}

	Bytes ambientLight(std::uint8_t flags, float value)
	{
		return property(PlayerPropertyType::AmbientLight, OwnId, [flags, value](PacketWriter& w) {
			w.WriteValue<std::uint8_t>(flags);
			// The float travels as its raw 32 bits, so 0.25 goes out as 0x3E800000. This also lets
			// a test send a NaN or an infinity unchanged.
			w.WriteValue<std::uint32_t>(std::bit_cast<std::uint32_t>(value));
		});
	}

	/** A PlayerNotice payload of `kind` with the names it carries. */
	Bytes notice(std::uint8_t kind, const std::vector<std::string>& names)
	{
		PacketWriter writer;
		writer.WriteValue<std::uint8_t>(kind);
		writer.WriteVariableUint64(77);
		for (std::size_t i = 0; i < names.size(); i++) {
			if (i > 0) {
				// Each name follows a number of its own: for Ann and Bo the order is kind, 77,
				// Ann, 78, Bo. The numbers do not show up in the expected console lines.
				writer.WriteVariableUint64(78);
			}
			writer.WriteShortText(Testing::view(names[i]));
		}
		const auto payload = writer.GetPayload();
		return Bytes(payload.begin(), payload.end());
	}

	Server::CreateRemoteActor mirrorRecord(std::uint32_t actorId, std::int32_t x, std::int32_t y)
	{
		// Static, so the byte outlives this call and a view of it in the returned record stays
		// valid until the record is written.
		static const std::uint8_t noLights[] = {0};
		return MultiplayerTesting::visibleMirrorRecord(actorId, x, y, "Interactive/PlayerZelk", Haxel::Containers::ArrayView<const std::uint8_t>(noLights, 1));
	}

	// The start of the warning for a refused property. Its absence matters as much: a value that
	// is merely ignored must not log it.
	const std::string Malformed = "[MP] ServerPacketType::PlayerSetProperty - Malformed packet";

	class MpLevelHandlerPlayerPropertiesTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The preference is global to the process. It is saved here and put back in TearDown,
			// or one test's choice would leak into the next.
			_switchToNewWeapon = PreferencesCache::SwitchToNewWeapon;
			Zelk2::UI::InGameConsole::ClearHistory();
		}
		void TearDown() override
		{
			// The session goes first, so no level is running any more when the preference changes
			// back and the history is cleared.
			_session.reset();
			PreferencesCache::SwitchToNewWeapon = _switchToNewWeapon;
			Zelk2::UI::InGameConsole::ClearHistory();
		}

		/** A client's level; with `withPlayer` the server gave it its own player (id 2) already. */
		ClientLevel& start(bool withPlayer = true, bool colorizeByTeam = false, MpGameMode mode = MpGameMode::Battle)
		{
			ServerConfiguration configuration;
			configuration.SetDefaults();
			// Ends the level of an earlier call before the next session is made; tests that loop
			// over cases call this once per case.
			_session.reset();
			_session = std::make_unique<MultiplayerTesting::LevelSession<ClientLevel>>(MultiplayerTesting::SessionRole::Client, std::move(configuration));
			// Set on the manager's own configuration after the session exists and before the level
			// starts, as values a client would have received.
			ServerConfiguration& received = _session->manager.GetServerConfiguration();
			received.ColorizePlayersByTeam = colorizeByTeam;
			received.GameMode = mode;
			// The characters' animations and sounds: a warp's transitions run their frames.
			PlayerContent::Write([this](const std::string& path, const std::string& bytes) { _content.folder().Write(path, bytes); });
			_content.writeLevel("tests/properties", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/properties")));
			if (withPlayer) {
				// The own player comes by packet as in a real game. The level creates it in a
				// posted callback, so the list of players is still empty until the callbacks have
				// run.
				receive(level(), ServerPacketType::CreateControllablePlayer, MultiplayerTesting::controllablePlayerPayload(OwnId, 1, 5, 0x03, 1, 64, 32));
				runPosted();
				EXPECT_EQ(level()._players.size(), 1u);
			}
			// Forgets what was sent while starting, so a test sees only the packets its own
			// messages caused.
			_session->transport.clear();
			return level();
		}
		ClientLevel& level()
		{
			return *_session->run->level;
		}
		Player& player()
		{
			// Needs a player: after start(false) the list is empty and this must not be called.
			return *level()._players[0];
		}
		PeerDescriptor& descriptor()
		{
			return *_session->manager.GetLocalPeerDescriptor();
		}
		/** The posted changes run, as the next frame's start does. */
		void runPosted()
		{
			_session->run->root.runCallbacks();
		}
		void send(ServerPacketType type, const Bytes& payload)
		{
			// Handling and applying in one step. A test that has to look at the state between the
			// two calls receive and runPosted itself.
			receive(level(), type, payload);
			runPosted();
		}
		void sendProperty(const Bytes& payload)
		{
			send(ServerPacketType::PlayerSetProperty, payload);
		}
		RemoteActor* mirror(std::uint32_t actorId)
		{
			const auto found = level()._remoteActors.find(actorId);
			// Null when the level has no actor under this id, so callers assert on the result
			// before they use it.
			return (found != level()._remoteActors.end() ? RemoteActor::FromActor(found->second.get()) : nullptr);
		}
		RemoteActor* createMirror(std::uint32_t actorId, std::int32_t x = 96, std::int32_t y = 48)
		{
			send(ServerPacketType::CreateRemoteActor, payloadOf(mirrorRecord(actorId, x, y)));
			return mirror(actorId);
		}
		std::vector<MultiplayerTesting::SentPacket> sentOf(ClientPacketType type) const
		{
			// The packets of one type in the order they were sent; others the level sends on its
			// own account do not disturb the check.
			std::vector<MultiplayerTesting::SentPacket> result;
			for (const MultiplayerTesting::SentPacket& packet : _session->transport.sent()) {
				if (packet.Type == std::uint8_t(type)) {
					result.push_back(packet);
				}
			}
			return result;
		}
		std::vector<std::string> consoleLines() const
		{
			std::vector<std::string> lines;
			for (const Zelk2::UI::ConsoleMessage& message : Zelk2::UI::InGameConsole::GetHistory()) {
				// Reading the lines also checks their level: a notice written as anything but Info
				// fails the test that reads it.
				EXPECT_EQ(message.Level, Zelk2::UI::MessageLevel::Info);
				lines.push_back(Testing::str(message.Text.GetText()));
			}
			return lines;
		}

		LevelTesting::LevelContent _content;
		std::unique_ptr<MultiplayerTesting::LevelSession<ClientLevel>> _session;
		bool _switchToNewWeapon = true;
	};
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, TheOwnPlayersValuesAreTheServersAndAnotherIdChangesNone)
{
	struct Case
	{
		const char* name;
		Bytes payload;
		std::function<void(Player&, PeerDescriptor&, ServerConfiguration&)> check;
	};
	const std::vector<Case> cases = {
		{"lives", signedProperty(PlayerPropertyType::Lives, OwnId, 7), [](Player& p, PeerDescriptor&, ServerConfiguration&) { EXPECT_EQ(p._lives, 7); }},
		{"health", signedProperty(PlayerPropertyType::Health, OwnId, 2), [](Player& p, PeerDescriptor&, ServerConfiguration&) { EXPECT_EQ(p._hitPoints, 2); }},
		{"score", signedProperty(PlayerPropertyType::Score, OwnId, 12345),
			[](Player& p, PeerDescriptor&, ServerConfiguration&) { EXPECT_EQ(p._score, 12345); }},
		{"coins", signedProperty(PlayerPropertyType::Coins, OwnId, 40),
			[](Player& p, PeerDescriptor&, ServerConfiguration&) { EXPECT_EQ(p._inventory.coins, 40); }},
		{"second control flag", byteProperty(PlayerPropertyType::CanMove, OwnId, 0),
			[](Player& p, PeerDescriptor&, ServerConfiguration&) { EXPECT_FALSE(p._controllableExternal); }},
		{"another player stands on it", byteProperty(PlayerPropertyType::CarriesPlayer, OwnId, 1),
			[](Player& p, PeerDescriptor&, ServerConfiguration&) { EXPECT_TRUE(p._isCarryingPlayer); }},
		{"gems of type 3", property(PlayerPropertyType::Gems, OwnId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(3); w.WriteVariableInt32(9); }),
			[](Player& p, PeerDescriptor&, ServerConfiguration&) { EXPECT_EQ(p._inventory.gems[3], 9); }},
		{"gem type 4 ignored", property(PlayerPropertyType::Gems, OwnId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(4); w.WriteVariableInt32(9); }),
			[](Player& p, PeerDescriptor&, ServerConfiguration&) {
				// The gem types are 0 to 3. Type 4 has no slot, so the packet must leave each of
				// the four at zero and not spill into another field.
				for (std::int32_t gems : p._inventory.gems) {
					EXPECT_EQ(gems, 0);
				}
			}},
		{"ammunition of weapon 9",
			property(PlayerPropertyType::WeaponAmmo, OwnId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(9); w.WriteValue<std::uint16_t>(0x0300); }),
			[](Player& p, PeerDescriptor&, ServerConfiguration&) { EXPECT_EQ(p._inventory.weaponAmmo[9], 0x0300); }},
		{"weapon 10 ignored",
			property(PlayerPropertyType::WeaponAmmo, OwnId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(10); w.WriteValue<std::uint16_t>(0x0300); }),
			[](Player& p, PeerDescriptor&, ServerConfiguration&) {
				// Slot 0 is left out because it does not hold zero: a reset of the progress sets
				// it to 0xFFFF.
				for (std::size_t i = 1; i < std::size(p._inventory.weaponAmmo); i++) {
					EXPECT_EQ(p._inventory.weaponAmmo[i], 0);
				}
			}},
		{"upgrades of weapon 4",
			property(PlayerPropertyType::WeaponUpgrades, OwnId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(4); w.WriteValue<std::uint8_t>(1); }),
			[](Player& p, PeerDescriptor&, ServerConfiguration&) { EXPECT_EQ(p._inventory.weaponUpgrades[4], 1); }},
		{"points and their total",
			property(PlayerPropertyType::Points, OwnId, [](PacketWriter& w) { w.WriteVariableUint32(14); w.WriteVariableUint32(60); }),
			[](Player&, PeerDescriptor& d, ServerConfiguration& c) {
				// One packet fills two places: the points belong to the player's descriptor, the
				// total to the session's configuration.
				EXPECT_EQ(d.Points, 14u);
				EXPECT_EQ(c.TotalPlayerPoints, 60);
			}},
		{"deaths", property(PlayerPropertyType::TimesKilled, OwnId, [](PacketWriter& w) { w.WriteVariableUint32(4); }),
			[](Player&, PeerDescriptor& d, ServerConfiguration&) { EXPECT_EQ(d.TimesKilled, 4u); }},
		{"kills", property(PlayerPropertyType::Kills, OwnId, [](PacketWriter& w) { w.WriteVariableUint32(6); }),
			[](Player&, PeerDescriptor& d, ServerConfiguration&) { EXPECT_EQ(d.Kills, 6u); }},
		{"laps", property(PlayerPropertyType::Laps, OwnId, [](PacketWriter& w) { w.WriteVariableUint32(2); }),
			[](Player&, PeerDescriptor& d, ServerConfiguration&) { EXPECT_EQ(d.Laps, 2u); }},
		{"treasure", property(PlayerPropertyType::TreasureCollected, OwnId, [](PacketWriter& w) { w.WriteVariableUint32(31); }),
			[](Player&, PeerDescriptor& d, ServerConfiguration&) { EXPECT_EQ(d.TreasureCollected, 31u); }},
		{"lives of another player", signedProperty(PlayerPropertyType::Lives, OtherId, 7),
			[](Player& p, PeerDescriptor&, ServerConfiguration&) { EXPECT_NE(p._lives, 7); }},
		{"an unknown sub-type", signedProperty(PlayerPropertyType(19), OwnId, 7),
			[](Player& p, PeerDescriptor&, ServerConfiguration&) { EXPECT_NE(p._lives, 7); }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// Each case gets a fresh level, so a value set by one cannot make a later one pass.
		start();
		Testing::LogCapture log;
		const std::int32_t health = player()._hitPoints;
		sendProperty(c.payload);
		c.check(player(), descriptor(), _session->manager.GetServerConfiguration());
		// Health serves as the witness for the other cases: a value written to the wrong field, or
		// a payload read under the wrong sub-type, could show up here.
		if (std::string(c.name) != "health") {
			EXPECT_EQ(player()._hitPoints, health);
		}
		// Holds for the ignored cases as well. Gem type 4, weapon 10 and sub-type 19 are skipped
		// silently, while a player type of 4 in the next test is malformed.
		EXPECT_FALSE(log.contains(Haxel::TraceLevel::Warning, Malformed));
	}
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, ValuesOutOfTheirRangeAreMalformedAndChangeNothing)
{
	struct Case
	{
		const char* name;
		Bytes payload;
	};
	const std::vector<Case> cases = {
		{"player type 0", byteProperty(PlayerPropertyType::PlayerType, OwnId, 0)},
		{"player type 4", byteProperty(PlayerPropertyType::PlayerType, OwnId, 4)},
		{"modifier 4", property(PlayerPropertyType::Modifier, OwnId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(4); w.WriteVariableUint32(0); })},
		{"shield 4", property(PlayerPropertyType::Shield, OwnId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(4); w.WriteVariableInt32(600); })},
		{"another's shield 4", property(PlayerPropertyType::Shield, OtherId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(4); w.WriteVariableInt32(600); })},
		{"a light that is not a number", ambientLight(0x03, std::numeric_limits<float>::quiet_NaN())},
		{"an infinite light", ambientLight(0x03, std::numeric_limits<float>::infinity())},
		{"a cut value", property(PlayerPropertyType::Lives, OwnId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(0x80); })},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		start();
		// The case with another's shield needs a mirror that could take it; without one, an
		// unchanged shield would prove nothing.
		RemoteActor* other = createMirror(OtherId);
		ASSERT_NE(other, nullptr);
		Testing::LogCapture log;
		// One value stands for both lights, which are equal after the start. The bad lights carry
		// flags 0x03, which would set the target and the checkpoint, so both are compared with it
		// below.
		const float light = player()._ambientLightTarget;
		const std::int32_t lives = player()._lives;
		sendProperty(c.payload);
		// The cut value is the single byte 0x80: it announces a further byte of the number and
		// none follows, so the read fails before the lives are touched.
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, Malformed));
		EXPECT_EQ(player()._playerType, Zelk2::Actors::PlayerType::Zelk);
		EXPECT_EQ(player()._activeModifier, Player::Modifier::None);
		EXPECT_EQ(player()._activeShield, ShieldType::None);
		EXPECT_EQ(other->_shieldType, ShieldType::None);
		EXPECT_EQ(player()._ambientLightTarget, light);
		EXPECT_EQ(player()._checkpointAmbientLight, light);
		EXPECT_EQ(player()._lives, lives);
	}
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, AnotherPlayersTeamRecoloursItsMirrorAndOnlyPlayersIdsHaveEntries)
{
	ClientLevel& client = start(true, true, MpGameMode::TeamBattle);
	// The player is announced before its mirror exists. The level keeps name, colours and team in
	// the player's entry, and the mirror takes its colour from there when it is created.
	Server::MarkRemoteActorAsPlayer mark;
	mark.ActorId = OtherId;
	mark.Flags = Server::MarkRemoteActorAsPlayer::HasFurColors | Server::MarkRemoteActorAsPlayer::HasTeam;
	mark.PlayerName = "Ann";
	mark.FurColors = 0x1234567Fu;
	// 255 means no team, so the mirror shows the player's own colours although the level colours
	// players by team.
	mark.Team = 255;
	send(ServerPacketType::MarkRemoteActorAsPlayer, payloadOf(mark));
	RemoteActor* other = createMirror(OtherId);
	ASSERT_NE(other, nullptr);
	EXPECT_EQ(other->GetFurColor(), 0x1234567Fu) << "no team yet";

	sendProperty(byteProperty(PlayerPropertyType::Team, OtherId, 2));
	EXPECT_EQ(client._remotePlayers[OtherId].Team, 2);
	// Only the lowest byte differs from the player's own colour, 0x7F becoming 0xD8; the upper
	// three bytes stay.
	EXPECT_EQ(other->GetFurColor(), 0x123456D8u);
	EXPECT_EQ(descriptor().Team, 1) << "the own team stays";

	// The own id sets the local descriptor's team.
	sendProperty(byteProperty(PlayerPropertyType::Team, OwnId, 3));
	EXPECT_EQ(descriptor().Team, 3);
	// The own player lives in the descriptor alone. An entry here would list it among the others.
	EXPECT_FALSE(client._remotePlayers.contains(OwnId));

	// A player's id is below 256: a larger one would grow the table without bound.
	sendProperty(byteProperty(PlayerPropertyType::Team, 256, 1));
	sendProperty(byteProperty(PlayerPropertyType::SpectateState, 300, 1));
	EXPECT_FALSE(client._remotePlayers.contains(256u));
	EXPECT_FALSE(client._remotePlayers.contains(300u));

	// An unknown player gets an entry.
	sendProperty(byteProperty(PlayerPropertyType::SpectateState, 5, 0x11));
	ASSERT_TRUE(client._remotePlayers.contains(5u));
	// The value is a set of bits, not a plain yes or no: 0x11 spectates and 0x10 does not, because
	// only the low bits count.
	EXPECT_TRUE(client._remotePlayers[5u].IsSpectating);
	sendProperty(byteProperty(PlayerPropertyType::SpectateState, 5, 0x10));
	EXPECT_FALSE(client._remotePlayers[5u].IsSpectating);
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, SpectatingStopsFollowingOnlyWhenTheLowBitsAreZero)
{
	struct Case
	{
		std::uint8_t value;
		std::int32_t followed;
	};
	for (const Case& c : {Case{0x01, 4}, Case{0x11, 4}, Case{0x00, -1}, Case{0x10, -1}}) {
		SCOPED_TRACE(int(c.value));
		ClientLevel& client = start();
		// Following someone beforehand is what makes the difference visible: the free camera, -1,
		// would look the same in all four cases.
		client._spectatedPlayerIndex = 4;
		sendProperty(byteProperty(PlayerPropertyType::SpectateState, OwnId, c.value));
		// The descriptor keeps the whole byte, so 0x10 is stored as 0x10 even though it counts as
		// not spectating.
		EXPECT_EQ(descriptor().SpectateState, c.value);
		EXPECT_EQ(client._spectatedPlayerIndex, c.followed);
	}
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, ASugarRushStartsOnceGoesOnAndEnds)
{
	ClientLevel& client = start();
	// From no rush to 300 is a start: the time is set, the player is drawn with the white mask and
	// the level's handler is called once.
	sendProperty(signedProperty(PlayerPropertyType::SugarRush, OwnId, 300));
	EXPECT_EQ(player()._sugarRushLeft, 300.0f);
	EXPECT_EQ(player()._renderer.GetRendererType(), RendererType::PartialWhiteMask);
	EXPECT_EQ(client.sugarRushes, 1);

	// A rush is already running, so 200 replaces the 300 and is not added to it, and the start is
	// not repeated.
	sendProperty(signedProperty(PlayerPropertyType::SugarRush, OwnId, 200));
	EXPECT_EQ(player()._sugarRushLeft, 200.0f);
	EXPECT_EQ(client.sugarRushes, 1) << "the music is started once";

	sendProperty(signedProperty(PlayerPropertyType::SugarRush, OwnId, 0));
	EXPECT_EQ(player()._sugarRushLeft, 0.0f);
	EXPECT_EQ(player()._renderer.GetRendererType(), RendererType::Default);

	// Another player's mirror only takes the time, never below zero.
	RemoteActor* other = createMirror(OtherId);
	ASSERT_NE(other, nullptr);
	sendProperty(signedProperty(PlayerPropertyType::SugarRush, OtherId, 250));
	EXPECT_EQ(other->_sugarRushLeft, 250.0f);
	// A negative time is not malformed here; it is raised to zero and ends the mirror's rush.
	sendProperty(signedProperty(PlayerPropertyType::SugarRush, OtherId, -5));
	EXPECT_EQ(other->_sugarRushLeft, 0.0f);
	EXPECT_EQ(client.sugarRushes, 1);
	EXPECT_EQ(player()._sugarRushLeft, 0.0f);
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, AnotherPlayersShieldAndDecorationReachItsMirror)
{
	start();
	RemoteActor* other = createMirror(OtherId, 96, 48);
	// Placed away from the mirror at 96, 48, so that equal positions further down prove the
	// decoration was moved. Its id may exceed 255: that limit is for players' entries, not for
	// actors.
	RemoteActor* decoration = createMirror(300, 10, 10);
	ASSERT_NE(other, nullptr);
	ASSERT_NE(decoration, nullptr);

	sendProperty(property(PlayerPropertyType::Shield, OtherId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(2); w.WriteVariableInt32(600); }));
	EXPECT_EQ(other->_shieldType, ShieldType::Water);
	EXPECT_EQ(other->_shieldTime, 600.0f);
	// The packet still carries 600, but without a shield there is no time to keep, so both end at
	// zero.
	sendProperty(property(PlayerPropertyType::Shield, OtherId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(0); w.WriteVariableInt32(600); }));
	EXPECT_EQ(other->_shieldType, ShieldType::None);
	EXPECT_EQ(other->_shieldTime, 0.0f);

	// The decorated modifier carries the decoration along, placed on the mirror at once.
	sendProperty(property(PlayerPropertyType::Modifier, OtherId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(3); w.WriteVariableUint32(300); }));
	EXPECT_EQ(other->_child.get(), decoration);
	EXPECT_TRUE(decoration->_attached);
	EXPECT_EQ(decoration->_position, other->_position);
	// Another modifier has no decoration: the old one is let go.
	sendProperty(property(PlayerPropertyType::Modifier, OtherId, [](PacketWriter& w) { w.WriteValue<std::uint8_t>(1); w.WriteVariableUint32(300); }));
	EXPECT_EQ(other->_child, nullptr);
	EXPECT_FALSE(decoration->_attached);
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, TheAmbientLightSetsTheTargetTheCheckpointOrBoth)
{
	struct Case
	{
		std::uint8_t flags;
		bool target;
		bool checkpoint;
	};
	// Bit 0x01 is the target and bit 0x02 the checkpoint. With 0x02 the target keeps the value
	// read before the packet, and only the checkpoint becomes 0.25.
	for (const Case& c : {Case{0x01, true, false}, Case{0x02, false, true}, Case{0x03, true, true}}) {
		SCOPED_TRACE(int(c.flags));
		start();
		const float before = player()._ambientLightTarget;
		const float checkpoint = player()._checkpointAmbientLight;
		sendProperty(ambientLight(c.flags, 0.25f));
		EXPECT_EQ(player()._ambientLightTarget, c.target ? 0.25f : before);
		EXPECT_EQ(player()._checkpointAmbientLight, c.checkpoint ? 0.25f : checkpoint);
		EXPECT_TRUE(_session->transport.sent().empty()) << "the server's light is not sent back";
	}
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, ARoundStartResetsTheProgressAndItsCheckpointCopies)
{
	ClientLevel& client = start();
	Player& own = player();
	PeerDescriptor& d = descriptor();
	// Each field gets a value other than the one it is reset to, so a field the reset forgets
	// keeps it and fails below.
	d.PositionInRound = 2;
	d.TimesKilled = 3;
	d.Kills = 4;
	d.Laps = 5;
	d.TreasureCollected = 6;
	d.FinishedPosition = 1;
	d.FinishTime = 100.0f;
	d.LapProgress = 0.5f;
	d.EliminatedTime = 900.0f;
	d.Points = 12;
	client._roundResults.emplace_back();
	// Both copies are filled alike, so clearing only the live inventory would be noticed in the
	// checkpoint's.
	for (Zelk2::Actors::PlayerInventory* inventory : {&own._inventory, &own._checkpointInventory}) {
		inventory->coins = 20;
		inventory->gems[1] = 3;
		for (std::uint16_t& ammo : inventory->weaponAmmo) {
			ammo = 0x0500;
		}
		for (std::uint8_t& upgrades : inventory->weaponUpgrades) {
			upgrades = 1;
		}
	}
	own._currentWeapon = WeaponType(4);

	send(ServerPacketType::ResetPlayerProgress, payloadOf(Server::ActorOnly{OwnId}));
	EXPECT_EQ(d.PositionInRound, 0u);
	EXPECT_EQ(d.TimesKilled, 0u);
	EXPECT_EQ(d.Kills, 0u);
	EXPECT_EQ(d.Laps, 0u);
	EXPECT_EQ(d.TreasureCollected, 0u);
	EXPECT_EQ(d.FinishedPosition, 0u);
	EXPECT_EQ(d.FinishTime, 0.0f);
	EXPECT_EQ(d.LapProgress, 0.0f);
	// The largest float, not zero: unlike the finish time, this field starts a round at its upper
	// end.
	EXPECT_EQ(d.EliminatedTime, 3.4028235e38f);
	EXPECT_EQ(d.Points, 12u) << "points add up over rounds";
	EXPECT_TRUE(client._roundResults.empty());
	for (const Zelk2::Actors::PlayerInventory* inventory : {&own._inventory, &own._checkpointInventory}) {
		EXPECT_EQ(inventory->coins, 0);
		EXPECT_EQ(inventory->gems[1], 0);
		// Weapon 0 has its full value after a reset, while the other weapons have nothing left.
		EXPECT_EQ(inventory->weaponAmmo[0], 0xFFFF);
		for (std::size_t i = 1; i < std::size(inventory->weaponAmmo); i++) {
			EXPECT_EQ(inventory->weaponAmmo[i], 0) << i;
		}
		for (std::uint8_t upgrades : inventory->weaponUpgrades) {
			EXPECT_EQ(upgrades, 0);
		}
	}
	EXPECT_EQ(own._currentWeapon, WeaponType(0));
	// The weapon went from 4 back to 0 on the server's word, so the client has nothing to report.
	EXPECT_TRUE(sentOf(ClientPacketType::PlayerChangeWeapon).empty());
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, APickedUpWeaponIsKeptOrTakenAsThePreferenceSays)
{
	struct Case
	{
		const char* name;
		std::uint8_t reason;
		bool switchToNew;
		WeaponType expected;
		bool reported;
	};
	const Case cases[] = {
		{"picked up, preference off", 3, false, WeaponType(0), true},
		{"picked up, preference on", 3, true, WeaponType(3), false},
		{"another reason, preference off", 0, false, WeaponType(3), false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		start();
		// Read when the packet is handled, so it has to be set before the send; TearDown restores
		// it.
		PreferencesCache::SwitchToNewWeapon = c.switchToNew;
		send(ServerPacketType::PlayerChangeWeapon, payloadOf(Server::PlayerChangeWeapon{OwnId, 3, c.reason}));
		EXPECT_EQ(player()._currentWeapon, c.expected);
		const auto reports = sentOf(ClientPacketType::PlayerChangeWeapon);
		// Reason 3 is a pickup. With the preference off the client stays on weapon 0 and has to
		// say so, since the server has already switched to 3. In the other cases both sides agree
		// on 3 and nothing is sent.
		if (c.reported) {
			ASSERT_EQ(reports.size(), 1u);
			EXPECT_EQ(reports[0].Bytes, payloadOf(Zelk2::Multiplayer::LevelPackets::Client::PlayerChangeWeapon{OwnId, 0})) << "the kept weapon";
		} else {
			EXPECT_TRUE(reports.empty());
		}
	}
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, AWarpInStaysPutAndGivesControlBackWhenItEnds)
{
	ClientLevel& client = start();
	// Lets the player settle after its creation. Otherwise its own movement could be taken for a
	// move by the warp.
	_session->run->runFrames(60);
	const Vorn::Vector2f position = player()._position;
	// Drops the sounds made while settling, so the list below holds the warp's alone.
	client.sounds.clear();

	send(ServerPacketType::PlayerLevelChanging, payloadOf(Server::PlayerLevelChanging{OwnId, Server::PlayerLevelChanging::WarpIn}));
	EXPECT_EQ(client.sounds, std::vector<std::string>{"WarpIn"});
	EXPECT_FALSE(player()._controllable);
	EXPECT_EQ(player()._velocity, Vorn::Vector2f());
	EXPECT_EQ(player()._position, position);

	// Long enough for the transition to end. Control must come back without another packet.
	_session->run->runFrames(60);
	EXPECT_EQ(player()._position, position);
	EXPECT_TRUE(player()._controllable);
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, OwnPlayerChangesWaitForThePlayer)
{
	ClientLevel& client = start(false);
	// No packet has created the player, so the id is set by hand. Without it the level would take
	// these packets as being about someone else.
	client._localActorId = OwnId;
	for (const Bytes& payload : {signedProperty(PlayerPropertyType::Lives, OwnId, 3), signedProperty(PlayerPropertyType::SugarRush, OwnId, 300),
			 byteProperty(PlayerPropertyType::SpectateState, OwnId, 1)}) {
		sendProperty(payload);
	}
	send(ServerPacketType::ResetPlayerProgress, payloadOf(Server::ActorOnly{OwnId}));
	send(ServerPacketType::PlayerChangeWeapon, payloadOf(Server::PlayerChangeWeapon{OwnId, 3, 3}));
	send(ServerPacketType::PlayerLevelChanging, payloadOf(Server::PlayerLevelChanging{OwnId, 255}));
	// Each message found no player to act on: none was made up, no rush began and no weapon was
	// reported, although reason 3 can cause a report when a player exists.
	EXPECT_TRUE(client._players.empty());
	EXPECT_EQ(client.sugarRushes, 0);
	EXPECT_TRUE(_session->transport.sent().empty());

	// Playing again: the camera follows nobody even before the player comes.
	client._spectatedPlayerIndex = 4;
	// The low bits of 0x10 are zero, which frees the camera. The followed id belongs to the level,
	// so this part needs no player.
	sendProperty(byteProperty(PlayerPropertyType::SpectateState, OwnId, 0x10));
	EXPECT_EQ(client._spectatedPlayerIndex, -1);
}

TEST_F(MpLevelHandlerPlayerPropertiesTest, NoticesAboutPlayersAreConsoleLinesWithoutTheNamesFormFeeds)
{
	start();
	struct Case
	{
		const char* name;
		Bytes payload;
		std::vector<std::string> lines;
	};
	const std::vector<Case> cases = {
		{"connected", notice(1, {"Ann"}), {"\f[c:#d0705d]Ann\f[/c] connected"}},
		{"disconnected", notice(2, {"Ann"}), {"\f[c:#d0705d]Ann\f[/c] disconnected"}},
		{"killed", notice(3, {"Ann", "Bo"}), {"\f[c:#d0705d]Ann\f[/c] was roasted by \f[c:#d0705d]Bo\f[/c]"}},
		{"killed by the level", notice(3, {"Ann", ""}), {"\f[c:#d0705d]Ann\f[/c] was roasted by environment"}},
		{"names with markup", notice(3, {"\f[c:#ffffff]Ann\f[/c]", "B\fo"}),
			{"\f[c:#d0705d][c:#ffffff]Ann[/c]\f[/c] was roasted by \f[c:#d0705d]Bo\f[/c]"}},
		{"another kind", notice(4, {"Ann"}), {}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Zelk2::UI::InGameConsole::ClearHistory();
		// Handled without running the posted callbacks, so the check that follows can see that no
		// line is written from within the packet handler.
		receive(level(), ServerPacketType::PlayerNotice, c.payload);
		EXPECT_TRUE(consoleLines().empty()) << "the line waits for the main thread";
		runPosted();
		// Only the level's own form feeds may remain, because they introduce markup. The name
		// "B\fo" loses its form feed and becomes "Bo"; a coloured name keeps its brackets as plain
		// text. An empty second name reads "environment", and kind 4 writes no line.
		EXPECT_EQ(consoleLines(), c.lines);
	}

	// A name cut short is malformed and writes nothing.
	Testing::LogCapture log;
	Zelk2::UI::InGameConsole::ClearHistory();
	Bytes cut = notice(3, {"Ann", "Bo"});
	// Takes the last byte of "Bo" away. The first name is still complete, but no half notice may
	// come of it.
	cut.pop_back();
	send(ServerPacketType::PlayerNotice, cut);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "[MP] ServerPacketType::PlayerNotice - Malformed packet"));
	EXPECT_TRUE(consoleLines().empty());
}
