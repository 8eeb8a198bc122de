// The multiplayer level as a level: its role from the manager's state, its type query through every
// base and the view the game-mode rules read, the team names and palettes, the files a client must
// have with the peers' reset at a start, the input of a peer's player on the server, the network ids
// of sounds, the light lists, the half floats, the boss's gathering of the players, the answers that
// follow the game mode, the lobby's touch rows, its missing metadata and a dedicated server without
// overlays; and the dispatcher's limits on what one peer leaves waiting for the main thread.

#include "../LevelHandler/ActorTestSupport.h"
#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/NullRootController.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"
#include "Fixtures/ServiceTime.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/LightEmitter.h>
#include <Zelk2/Actors/Multiplayer/MpClientPlayer.h>
#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/EventType.h>
#include <Zelk2/Formats/ResumeFile.h>
#include <Zelk2/Multiplayer/IMpLevelHandlerView.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketEncoding.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/UI/InGameConsole.h>
#include <Zelk2/UI/Multiplayer/MpInGameLobby.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using MultiplayerTesting::FakeClock;
using MultiplayerTesting::payloadOf;
using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using MultiplayerTesting::viewOf;
using Zelk2::PlayerAction;
using Zelk2::Actors::Multiplayer::MpPeerPlayer;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::UI::Multiplayer::MpInGameLobby;
namespace Packets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	/** A peer's player on the server that writes down where it is warped to instead of going. */
	class RecordingPlayer : public MpPeerPlayer
	{
	public:
		// Leaves the player where it stands, so that a test decides about each position itself.
		// The target and the flags are stored under the same index.
		void WarpToPosition(const Vorn::Vector2f& pos, Zelk2::WarpFlags flags) override
		{
			warps.push_back(pos);
			warpFlags.push_back(flags);
		}

		std::vector<Vorn::Vector2f> warps;
		std::vector<Zelk2::WarpFlags> warpFlags;
	};

	/** The level with what the tests look at in their hands; its players are peers' copies. */
	class TestLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_bossHealth;
		using MpLevelHandler::_bossMaxHealth;
		using MpLevelHandler::_ctfFlagStates;
		using MpLevelHandler::_forceFullUpdate;
		using MpLevelHandler::_localActorId;

		// Opens the handler to the tests, so that an actor's id can be released without destroying
		// the actor, which the test still wants to ask about.
		void destroyed(Zelk2::Actors::ActorBase* actor)
		{
			HandleActorDestroyed(actor);
		}
		// Notes the choice first and then goes on to the real method, so that the rest of a
		// confirmation still takes place.
		void SendLevelLoadedOrCharacter(std::uint8_t playerType, std::uint8_t team) override
		{
			choices.emplace_back(playerType, team);
			MpLevelHandler::SendLevelLoadedOrCharacter(playerType, team);
		}

		// Player type and team as they were sent. The type is one more than the lobby's character
		// index, and a team of 255 stands for the automatic choice.
		std::vector<std::pair<std::uint8_t, std::uint8_t>> choices;

	protected:
		// The boss test casts the level's players to RecordingPlayer without a check, which is
		// valid only because each one is created here.
		std::shared_ptr<Zelk2::Actors::Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<RecordingPlayer>();
		}
	};

	enum class Role
	{
		Server,
		LocalSession,
		Client,
	};

	/** A network manager in `role` over the test transport, with `mode` configured. */
	class Network
	{
	public:
		// Brings the manager into the role before any level exists, because a level reads its role
		// when it is constructed. A constructor cannot use ASSERT, so failures are only recorded
		// here.
		explicit Network(Role role, MpGameMode mode = MpGameMode::Battle)
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.GameMode = mode;
			switch (role) {
				case Role::Server: EXPECT_TRUE(manager.CreateServer(&handler, std::move(configuration))); break;
				case Role::LocalSession: manager.CreateLocalSession(&handler, std::move(configuration)); break;
				case Role::Client: {
					manager.CreateClient(&handler, "127.0.0.1", 7438, 0);
					// For a client the peer that connects is the server. Without this connection
					// the manager would have been told to connect but have nobody on the other
					// side.
					const Peer server = transport.makeEnetPeer();
					EXPECT_TRUE(transport.connect(server).IsSuccessful());
					// CreateClient takes no configuration, so the mode is written into the
					// manager's own one afterwards.
					manager.GetServerConfiguration().GameMode = mode;
					break;
				}
			}
		}
		~Network()
		{
			// The body of a destructor runs before the members go, so the handler and the
			// transport are still there while the manager shuts down.
			manager.Dispose();
		}
		// Copying is ruled out because the transport refers to the manager inside this very
		// object.
		Network(const Network&) = delete;
		Network& operator=(const Network&) = delete;

		Zelk2::Multiplayer::ServerConfiguration& configuration()
		{
			return manager.GetServerConfiguration();
		}
		/** A peer connected to the server and authenticated, in `state`. */
		std::shared_ptr<PeerDescriptor> joinPeer(Peer& peer, std::uint32_t state)
		{
			// The new peer is written to the caller's variable, since the tests need it later to
			// send packets in its name.
			peer = transport.makeEnetPeer();
			EXPECT_TRUE(transport.connect(peer).IsSuccessful());
			std::shared_ptr<PeerDescriptor> descriptor = manager.GetPeerDescriptor(peer);
			EXPECT_NE(descriptor, nullptr);
			if (descriptor != nullptr) {
				// The test of the waiting actions looks for this name in the log.
				descriptor->PlayerName = "Joiner";
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = state;
			}
			return descriptor;
		}

		RecordingHandler handler;
		NetworkManager manager;
		// Declared after the manager that it refers to, so it is built later and destroyed
		// earlier.
		RecordingTransport transport{manager};
	};

	/** A peer's player of its own, not in any level, owned by `descriptor`. */
	std::shared_ptr<MpPeerPlayer> peerPlayer(std::shared_ptr<PeerDescriptor> descriptor = std::make_shared<PeerDescriptor>())
	{
		std::shared_ptr<MpPeerPlayer> player = std::make_shared<MpPeerPlayer>();
		// Called without an argument, each player gets a new descriptor, since a default argument
		// is evaluated anew at every call. Passing a null pointer gives a player that belongs to
		// nobody.
		player->_peerDescriptor = std::move(descriptor);
		return player;
	}

	/** A level of a game of `mode` on a text level, started headless unless the content says otherwise. */
	class StartedLevel
	{
	public:
		// The order matters: the content and the network are members built before the body runs,
		// then the file is written, and only then is the level created and started. The result is
		// kept in a field, because the test itself has to assert it.
		StartedLevel(Role role, MpGameMode mode, std::initializer_list<std::uint8_t> players = {1}, bool headless = true)
			: content(headless), network(role, mode)
		{
			content.writeLevel("tests/arena", LevelTesting::textLevel(Arena));
			run = std::make_unique<LevelTesting::HeadlessLevel<TestLevel>>(&network.manager);
			started = run->start(LevelTesting::levelRecord("tests/arena", players));
		}
		~StartedLevel()
		{
			// The level goes first, while the network and the content that it was started with are
			// still whole.
			run.reset();
		}

		TestLevel& level()
		{
			return *run->level;
		}

		static inline const std::vector<std::string> Arena = {
			"......................................",
			"..S...................................",
			"######################################",
		};

		LevelTesting::LevelContent content;
		LevelTesting::WithoutTileTextures noTextures;
		Network network;
		std::unique_ptr<LevelTesting::HeadlessLevel<TestLevel>> run;
		bool started = false;
	};

	// Only the position and the extent vary between the tests. The near radius of 10 leaves the
	// top bit of its field clear, so that bit is free to announce the extra value.
	Zelk2::Actors::LightEmitter light(float x, float extent = 0.0f)
	{
		return Zelk2::Actors::LightEmitter{Vorn::Vector2f(x, 0.0f), 0.5f, 1.0f, 10.0f, 20.0f, extent};
	}

	/** The x offsets of the records of a light list, and the extra value of each (-1 for none). */
	struct LightRecords
	{
		std::vector<std::int16_t> x;
		std::vector<std::int32_t> extra;
	};

	// Reads a list back: one byte for the count, then ten bytes for each record with the x offset
	// at the front. If the top bit of the field at byte 6 is set, two more bytes with the extra
	// value follow.
	LightRecords readLights(const Haxel::IO::MemoryStream& buffer)
	{
		LightRecords records;
		const std::uint8_t* bytes = buffer.GetBuffer();
		const std::size_t size = std::size_t(buffer.GetSize());
		std::size_t at = 1;
		// An empty buffer counts as no records, but it still fails the check at the end, because a
		// list without lights consists of its count byte.
		const std::uint8_t count = (size > 0 ? bytes[0] : 0);
		for (std::uint8_t i = 0; i < count && at + 10 <= size; i++) {
			// The two bytes, low one first, are joined as an unsigned pattern and then read as
			// signed, since a light may lie to the left of the origin.
			records.x.push_back(std::int16_t(bytes[at] | (bytes[at + 1] << 8)));
			const std::uint16_t nearRadius = std::uint16_t(bytes[at + 6] | (bytes[at + 7] << 8));
			at += 10;
			if ((nearRadius & 0x8000) != 0) {
				records.extra.push_back(std::int32_t(bytes[at] | (bytes[at + 1] << 8)));
				at += 2;
			} else {
				records.extra.push_back(-1);
			}
		}
		EXPECT_EQ(at, size) << "every byte of the list belongs to a record";
		return records;
	}

	// Takes a position in pixels of the view and divides it by the view's size, because touch
	// events carry fractions of the screen.
	Vorn::TouchEvent tapAt(const Zelk2::LevelHandler& level, float x, float y, Vorn::TouchEventType type = Vorn::TouchEventType::Down)
	{
		const Vorn::Vector2i size = const_cast<Zelk2::LevelHandler&>(level).GetViewSize();
		Vorn::TouchEvent event;
		event.type = type;
		// The action belongs to the finger with id 4, which is stored second. Code that took the
		// first entry would read a touch at the upper left corner instead.
		event.count = 2;
		event.actionIndex = 4;
		// The finger that went down is not the first one described.
		event.pointers[0] = {9, 0.0f, 0.0f, 1.0f};
		event.pointers[1] = {4, x / float(size.X), y / float(size.Y), 1.0f};
		return event;
	}
}

TEST(MpLevelHandlerTest, TheRoleFollowsTheManagersStateAtConstruction)
{
	const struct
	{
		const char* what;
		Role role;
		bool server, localSession;
	} cases[] = {
		{"an online server", Role::Server, true, false},
		{"a local session", Role::LocalSession, true, true},
		{"a client", Role::Client, false, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		LevelTesting::RecordingRoot root;
		// The network has to reach its role before the level is created below, since that is when
		// the level looks at the manager's state.
		Network network(c.role);
		std::shared_ptr<TestLevel> level = Zelk2::IScreenHandler::Create<TestLevel>(&root, &network.manager);
		EXPECT_EQ(level->IsServer(), c.server);
		EXPECT_EQ(level->IsLocalSession(), c.localSession);
		EXPECT_EQ(level->IsPausable(), c.localSession) << "only a local session stops for its pause menu";
		EXPECT_EQ(level->CanPlayersStack(), c.localSession);
		EXPECT_TRUE(level->_forceFullUpdate.load()) << "the first actor update is complete and reliable";
		EXPECT_EQ(level->GetLevelState(), 1);
	}
}

TEST(MpLevelHandlerTest, EveryBaseAnswersTheFiveTypeIdsForTheWholeObject)
{
	LevelTesting::RecordingRoot root;
	Network network(Role::Server);
	std::shared_ptr<MpLevelHandler> level = Zelk2::IScreenHandler::Create<MpLevelHandler>(&root, &network.manager);
	MpLevelHandler* handler = level.get();
	// Three further pointers to the same object. With several bases some of them hold another
	// address than the handler, which is what makes the answers below worth checking.
	Zelk2::ILevelHandler* asLevel = handler;
	Zelk2::IScreenHandler* asScreen = handler;
	Zelk2::Multiplayer::ILevelInfoSource* asInfo = handler;

	const struct
	{
		std::uint64_t id;
		// The expected addresses are those of the base parts, already adjusted by the conversions.
		// As the answer is an untyped pointer, the query has to do that adjustment itself;
		// returning one address for each id would give a wrong object to the caller.
		void* expected;
	} answers[] = {
		{0xC56D6FDD106CE67Dull, static_cast<void*>(handler)},
		{0x4384C30DD733BEA4ull, static_cast<void*>(static_cast<Zelk2::LevelHandler*>(handler))},
		{0x279F63D9B35ADB57ull, static_cast<void*>(asLevel)},
		{0x93983F75DC1CE2A2ull, static_cast<void*>(asScreen)},
		{0xAB1A6DBB9BAE7029ull, static_cast<void*>(asInfo)},
		{0x0123456789ABCDEFull, nullptr},
	};
	EXPECT_EQ(MpLevelHandler::TypeId, 0xC56D6FDD106CE67Dull);
	EXPECT_NE(static_cast<void*>(asScreen), static_cast<void*>(handler)) << "the screen base lies inside the object";
	EXPECT_NE(static_cast<void*>(asInfo), static_cast<void*>(handler));
	for (const auto& answer : answers) {
		SCOPED_TRACE(answer.id);
		// The same five answers must come from whichever base is asked. The sixth id belongs to no
		// type in the list and has to give null.
		EXPECT_EQ(handler->RuntimeCast(answer.id), answer.expected);
		EXPECT_EQ(asLevel->RuntimeCast(answer.id), answer.expected);
		EXPECT_EQ(asScreen->RuntimeCast(answer.id), answer.expected);
		EXPECT_EQ(asInfo->RuntimeCast(answer.id), answer.expected);
	}
	// The typed query goes through the same ids, so starting at the screen base it must find its
	// way back to the whole object.
	EXPECT_EQ(asScreen->As<MpLevelHandler>(), handler);
}

TEST(MpLevelHandlerTest, TheGameModeViewAnswersAsTheLevelDoes)
{
	LevelTesting::RecordingRoot root;
	Network network(Role::Server, MpGameMode::TeamBattle);
	std::shared_ptr<TestLevel> level = Zelk2::IScreenHandler::Create<TestLevel>(&root, &network.manager);
	Zelk2::Multiplayer::IMpLevelHandlerView& view = *level;

	EXPECT_EQ(view.GetServerConfiguration(), &network.configuration());
	const struct
	{
		// The answer is kept between 2 and 4 whatever is configured: 0 and 1 give 2, 9 and 255
		// give 4, and 3 and 4 pass unchanged.
		std::uint8_t configured, answered;
	} teamCounts[] = {{0, 2}, {1, 2}, {3, 3}, {4, 4}, {9, 4}, {255, 4}};
	for (const auto& c : teamCounts) {
		network.configuration().TeamCount = c.configured;
		EXPECT_EQ(view.GetTeamCount(), c.answered) << int(c.configured);
	}

	// Pushed by hand in place of a running round. The flag index selects the entry, so index 1
	// answers 2, and index 2 lies past the end and answers 0.
	level->_ctfFlagStates.push_back({0, 1});
	level->_ctfFlagStates.push_back({1, 2});
	EXPECT_EQ(view.GetFlagCount(), 2);
	EXPECT_EQ(view.GetFlagState(1), 2);
	EXPECT_EQ(view.GetFlagState(2), 0) << "beyond the flag count";

	std::shared_ptr<PeerDescriptor> descriptor = std::make_shared<PeerDescriptor>();
	std::shared_ptr<MpPeerPlayer> player = peerPlayer(descriptor);
	EXPECT_EQ(view.GetPeerDescriptorOf(player.get()), descriptor.get());
	EXPECT_FALSE(view.GetPeerDescriptorFlag(player.get()));
	// The flag was false while this value was 0. Setting the field on the shared descriptor is
	// enough, since the view reads it afresh at each call.
	descriptor->SpectateState = 0x10;
	EXPECT_TRUE(view.GetPeerDescriptorFlag(player.get()));
	// A null player is a valid question for both methods; it has no descriptor and its flag is
	// false.
	EXPECT_EQ(view.GetPeerDescriptorOf(nullptr), nullptr);
	EXPECT_FALSE(view.GetPeerDescriptorFlag(nullptr));
	EXPECT_EQ(view.GetPlayers().size(), 0u);
	EXPECT_EQ(view.GetElapsedFrames(), level->GetElapsedFrames());
	// The round's end comes later; until then ending it changes nothing.
	view.EndGame(player.get());
	view.EndGameWithTeam(1);
	EXPECT_EQ(level->GetLevelState(), 1);
}

TEST(MpLevelHandlerTest, TeamsAreNamedAndAnyOtherValueIsNeutral)
{
	const struct
	{
		// Team numbers run from 0 to 3, so 4 is the first value past them and 255 the largest that
		// fits into the byte.
		std::uint8_t team;
		const char* name;
	} cases[] = {{0, "Blue"}, {1, "Red"}, {2, "Green"}, {3, "Yellow"}, {4, "Neutral"}, {255, "Neutral"}};
	for (const auto& c : cases) {
		EXPECT_EQ(Testing::str(MpLevelHandler::GetTeamName(c.team)), c.name) << int(c.team);
	}
}

TEST(MpLevelHandlerTest, APlayerOfATeamTakesItsPaletteOnlyInATeamModeWithTeamColours)
{
	// Differs from the four team palettes, 32, 24, 216 and 40, so a result of 7 can only be the
	// palette that was passed in.
	constexpr std::uint32_t Given = 7;
	const struct
	{
		const char* what;
		MpGameMode mode;
		bool colorize;
		std::uint8_t team;
		bool withDescriptor;
		std::uint32_t palette;
		// Follows the mode and the colour setting, not the player: team 4 and the player without a
		// descriptor keep the given palette and are still forced.
		bool forced;
	} cases[] = {
		{"team 0", MpGameMode::TeamBattle, true, 0, true, 32, true},
		{"team 1", MpGameMode::TeamRace, true, 1, true, 24, true},
		{"team 2", MpGameMode::TeamTreasureHunt, true, 2, true, 216, true},
		{"team 3", MpGameMode::CaptureTheFlag, true, 3, true, 40, true},
		{"team 4", MpGameMode::TeamBattle, true, 4, true, Given, true},
		{"team colours off", MpGameMode::TeamBattle, false, 1, true, Given, false},
		{"Battle", MpGameMode::Battle, true, 1, true, Given, false},
		{"Cooperation", MpGameMode::Cooperation, true, 1, true, Given, false},
		{"a player of nobody's", MpGameMode::TeamBattle, true, 1, false, Given, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		LevelTesting::RecordingRoot root;
		Network network(Role::Server, c.mode);
		network.configuration().ColorizePlayersByTeam = c.colorize;
		std::shared_ptr<MpLevelHandler> level = Zelk2::IScreenHandler::Create<MpLevelHandler>(&root, &network.manager);
		// A null descriptor makes a player that belongs to nobody, which is why the team is set
		// only when there is one.
		std::shared_ptr<MpPeerPlayer> player = peerPlayer(c.withDescriptor ? std::make_shared<PeerDescriptor>() : nullptr);
		if (c.withDescriptor) {
			player->_peerDescriptor->Team = c.team;
		}
		EXPECT_EQ(level->GetPlayerPalette(player.get(), Given), c.palette);
		EXPECT_EQ(level->IsPlayerPaletteForced(player.get()), c.forced);
	}
}

TEST(MpLevelHandlerTest, AServerListsTheLevelAndTheTileSetsWithANameAndResetsItsPeers)
{
	LevelTesting::LevelContent content;
	LevelTesting::WithoutTileTextures noTextures;
	Fixtures::LevelFile file = LevelTesting::textLevel({"......", "..S...", "######"});
	// A second tile set without a name, embedded in the level file: nothing a client could look up.
	Fixtures::LevelFileTileSet unnamed;
	unnamed.flags = 4;
	unnamed.count = 2;
	// The tile set's data travels inside the level file itself, so the level loads with two tile
	// sets although only the named one is listed as required.
	unnamed.embedded = LevelTesting::tileSetFile();
	file.tileSets.push_back(unnamed);
	content.writeLevel("tests/arena", file);

	const struct
	{
		const char* what;
		Role role;
		std::size_t assets;
	} cases[] = {
		{"an online server", Role::Server, 2},
		{"a local session checks nobody's files", Role::LocalSession, 0},
		{"a client", Role::Client, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		LevelTesting::RecordingRoot root;
		Network network(c.role);
		Peer peer;
		// Both stay null for the local session and the client, so the checks on them below are
		// limited to the server.
		std::shared_ptr<PeerDescriptor> joined, watcher;
		std::shared_ptr<MpPeerPlayer> gone;
		if (c.role == Role::Server) {
			joined = network.joinPeer(peer, PeerDescriptor::PlayerSpawned);
			// This and the following fields get values other than their reset state, so that each
			// reset can be seen. The peer of the other kind, with 0x02, shows that the spectator
			// state is not simply cleared for everyone.
			joined->SpectateState = 0x11;
			joined->FinishedPosition = 2;
			joined->LastLapTime = 300.0f;
			joined->LastUpdateTime = 5;
			joined->HasLastValidPosition = true;
			joined->MoveBudgetTime = 9;
			gone = peerPlayer(joined);
			// The descriptor holds a plain pointer. The variable outside keeps the player alive
			// through the start, so the pointer stays valid until the level clears it.
			joined->Player = gone.get();
			Peer other;
			watcher = network.joinPeer(other, PeerDescriptor::PlayerSpawned);
			watcher->SpectateState = 0x02;
		}
		std::shared_ptr<TestLevel> level = Zelk2::IScreenHandler::Create<TestLevel>(&root, &network.manager);
		// The reset of the peers and the list of files are results of this call; creating the
		// level is not enough.
		ASSERT_TRUE(level->Initialize(LevelTesting::levelRecord("tests/arena")));

		const auto& assets = level->GetRequiredAssets();
		// Asserted and not just expected, because the entries are read by index right after it.
		ASSERT_EQ(assets.size(), c.assets);
		if (c.assets == 2) {
			EXPECT_EQ(assets[0].Type, Zelk2::Multiplayer::AssetType::Level);
			EXPECT_EQ(Testing::str(assets[0].Name), "tests/arena");
			EXPECT_EQ(assets[1].Type, Zelk2::Multiplayer::AssetType::TileSet);
			EXPECT_EQ(Testing::str(assets[1].Name), LevelTesting::TileSetName);
		}
		if (c.role == Role::Server) {
			EXPECT_EQ(joined->SpectateState, 0) << "a spectator of the server's plays again";
			EXPECT_EQ(watcher->SpectateState, 0x02) << "one of its own choosing stays";
			EXPECT_EQ(joined->FinishedPosition, 0u);
			EXPECT_EQ(joined->LastLapTime, 0.0f);
			// Goes back from PlayerSpawned: the peer stays authenticated but no longer counts as
			// being in game until it has been through the new level's steps.
			EXPECT_EQ(joined->LevelState.load(), std::uint32_t(PeerDescriptor::Authenticated));
			EXPECT_EQ(joined->LastUpdateTime, 0u);
			EXPECT_FALSE(joined->HasLastValidPosition);
			EXPECT_EQ(joined->MoveBudgetTime, 0u);
			EXPECT_EQ(joined->Player, nullptr) << "the players of the old level are gone";
		}
		// A client's own player has no id of its own until the server gives it one.
		EXPECT_EQ(level->GetLocalPlayerActorId(), MpLevelHandler::ServerActorId);
	}
}

TEST(MpLevelHandlerTest, APeersPlayerOnTheServerIsSteeredByItsReportedMask)
{
	LevelTesting::RecordingRoot root;
	Network network(Role::Server);
	std::shared_ptr<MpLevelHandler> level = Zelk2::IScreenHandler::Create<MpLevelHandler>(&root, &network.manager);
	std::shared_ptr<MpPeerPlayer> player = peerPlayer();
	// Left and Up held, Up from a gamepad; the client also claims the weapon-change actions.
	player->_pressedActions = (1ull << 0) | (1ull << 2) | (1ull << (32 + 2)) | (1ull << 8) | (1ull << 11) | (1ull << 20);
	// With no action held in the previous frame, each held action is at the same time a fresh hit.
	player->_previousPressedActions = 0;

	EXPECT_EQ(level->GetHorizontalAxis(player.get()), -1.0f);
	EXPECT_EQ(level->GetVerticalAxis(player.get()), -1.0f);
	// Starts as true so that the call has to write false for a key; an untouched variable would be
	// noticed.
	bool isGamepad = true;
	EXPECT_TRUE(level->IsActionPressedEx(player.get(), PlayerAction::Left, true, isGamepad));
	EXPECT_FALSE(isGamepad);
	// The gamepad bit of an action lies 32 above its own bit. Up is bit 2, so bit 34 marks it as
	// coming from a gamepad.
	EXPECT_TRUE(level->IsActionPressedEx(player.get(), PlayerAction::Up, true, isGamepad));
	EXPECT_TRUE(isGamepad);
	// These are refused although the mask claims them, both as held and as hit, so a client cannot
	// change weapons through its mask of held keys.
	for (PlayerAction never : {PlayerAction::ChangeWeapon, PlayerAction::SwitchToWeapon1, PlayerAction::SwitchToWeapon10}) {
		EXPECT_FALSE(level->IsActionPressedEx(player.get(), never, true, isGamepad)) << int(never);
		EXPECT_FALSE(level->IsActionHitEx(player.get(), never, true, isGamepad)) << int(never);
	}
	EXPECT_FALSE(level->IsActionPressed(player.get(), PlayerAction::Fire, true));

	// The same press reported in the next frame is held, no longer hit.
	EXPECT_TRUE(level->IsActionHitEx(player.get(), PlayerAction::Up, true, isGamepad));
	EXPECT_TRUE(isGamepad);
	// Copies the mask as the next frame would. The action is still held, but it is in both masks
	// now, so it no longer counts as a hit and the gamepad flag of the hit query is false as well.
	player->_previousPressedActions = player->_pressedActions;
	EXPECT_FALSE(level->IsActionHitEx(player.get(), PlayerAction::Up, true, isGamepad));
	EXPECT_FALSE(isGamepad);
	EXPECT_TRUE(level->IsActionPressed(player.get(), PlayerAction::Up, true));

	const struct
	{
		// Bits 0 to 3 are Left, Right, Up and Down. When opposite directions are held together, as
		// in 0b1111, Left and Up win, so the axes give -1 and not 0.
		std::uint64_t mask;
		float horizontal, vertical;
	} axes[] = {{0, 0.0f, 0.0f}, {0b0010, 1.0f, 0.0f}, {0b1000, 0.0f, 1.0f}, {0b1111, -1.0f, -1.0f}};
	for (const auto& c : axes) {
		player->_pressedActions = c.mask;
		EXPECT_EQ(level->GetHorizontalAxis(player.get()), c.horizontal) << c.mask;
		EXPECT_EQ(level->GetVerticalAxis(player.get()), c.vertical) << c.mask;
	}

	// On a client the same player answers from this machine's devices, which hold nothing.
	Network client(Role::Client);
	// Only the role differs from the level above. The player and its mask of Left and Up are the
	// same, and a client must not read them.
	std::shared_ptr<MpLevelHandler> clientLevel = Zelk2::IScreenHandler::Create<MpLevelHandler>(&root, &client.manager);
	player->_pressedActions = 0b0101;
	EXPECT_EQ(clientLevel->GetHorizontalAxis(player.get()), 0.0f);
	EXPECT_FALSE(clientLevel->IsActionPressed(player.get(), PlayerAction::Left, true));
}

TEST(MpLevelHandlerTest, SoundsAreSentWithThePlayersIndexOrTheActorsNetworkId)
{
	StartedLevel run(Role::Server, MpGameMode::Battle);
	ASSERT_TRUE(run.started);
	TestLevel& level = run.level();
	std::shared_ptr<MpPeerPlayer> player = peerPlayer();
	player->_playerIndex = 3;

	const struct
	{
		const char* identifier;
		bool excludeOwner;
	} sounds[] = {{"PickupGem", false}, {"EndOfLevel", false}, {"WeaponBlaster", false}, {"Jump", true}, {"Hurt", true}};
	for (const auto& c : sounds) {
		// Begins with the opposite of the expected value, so the check below passes only if the
		// call wrote to it.
		bool excludeOwner = !c.excludeOwner;
		// The index 3 serves as the id although this player was never added to the level, so the
		// answer does not come from the table of numbered actors.
		EXPECT_EQ(level.GetNetworkIdForSound(player.get(), c.identifier, excludeOwner), 3u) << c.identifier;
		EXPECT_EQ(excludeOwner, c.excludeOwner) << c.identifier;
	}

	// Actors the level made while it started are every client's own; later ones are numbered from 256.
	std::shared_ptr<LevelTesting::TestActor> first = LevelTesting::makeActor(&level, {40.0f, 40.0f});
	std::shared_ptr<LevelTesting::TestActor> second = LevelTesting::makeActor(&level, {60.0f, 40.0f});
	std::shared_ptr<LevelTesting::TestActor> unknown = LevelTesting::makeActor(&level, {80.0f, 40.0f});
	bool excludeOwner = true;
	// The actor was made but not added, so it has no number, and the answer is the value for none.
	// The owner is not excluded for such an actor either, which is why the flag was set to true
	// before.
	EXPECT_EQ(level.GetNetworkIdForSound(unknown.get(), "Hit", excludeOwner), 0xFFFFFFFFu);
	EXPECT_FALSE(excludeOwner);
	// Adding is what gives an actor its number, in the order of the calls: 256 for the first and
	// 257 for the second.
	level.AddActor(first);
	level.AddActor(second);
	EXPECT_EQ(level.GetNetworkIdForSound(first.get(), "Hit", excludeOwner), 256u);
	EXPECT_EQ(level.GetNetworkIdForSound(second.get(), "Hit", excludeOwner), 257u);
	EXPECT_FALSE(excludeOwner);
	// A destroyed actor gives its id back to the next one.
	level.destroyed(first.get());
	EXPECT_EQ(level.GetNetworkIdForSound(first.get(), "Hit", excludeOwner), 0xFFFFFFFFu);
	level.AddActor(unknown);
	// The number 256 was free again, while 257 is still taken. The next actor gets the gap and not
	// 258.
	EXPECT_EQ(level.GetNetworkIdForSound(unknown.get(), "Hit", excludeOwner), 256u);
}

TEST(MpLevelHandlerTest, ALocalSessionNumbersNoActors)
{
	StartedLevel run(Role::LocalSession, MpGameMode::Battle);
	ASSERT_TRUE(run.started);
	std::shared_ptr<LevelTesting::TestActor> actor = LevelTesting::makeActor(&run.level(), {40.0f, 40.0f});
	// The same step gives an actor the number 256 on an online server. In a local session nobody
	// would look it up, so it stays without one.
	run.level().AddActor(actor);
	bool excludeOwner = true;
	EXPECT_EQ(run.level().GetNetworkIdForSound(actor.get(), "Hit", excludeOwner), 0xFFFFFFFFu);
}

TEST(MpLevelHandlerTest, ALightListHoldsAtMost16LightsTakenEvenly)
{
	const struct
	{
		std::uint32_t count;
		// For more than 16 lights, entry i is i * count / 16, cut to a whole number. With 20
		// lights, i = 3 gives 3, i = 4 gives 5 and i = 15 gives 18, so the gaps are spread over
		// the list and the rest is not simply cut off at its end.
		std::vector<std::int16_t> taken;
	} cases[] = {
		{0, {}},
		{5, {0, 1, 2, 3, 4}},
		{16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
		{20, {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18}},
	};
	for (const auto& c : cases) {
		std::vector<Zelk2::Actors::LightEmitter> lights;
		for (std::uint32_t i = 0; i < c.count; i++) {
			// The lights begin at 100, which is also the origin passed below, so the offset that
			// is written equals the index of the light.
			lights.push_back(light(100.0f + float(i)));
		}
		Haxel::IO::MemoryStream buffer(64);
		// Bytes from an earlier use. The list has to start at the beginning of the buffer with
		// nothing left behind it, so the writer must clear them first.
		buffer.WriteValue<std::uint32_t>(0xDEADBEEF);
		MpLevelHandler::WriteLightEmitters(buffer, Vorn::Vector2f(100.0f, 0.0f), lights.data(), c.count);
		const LightRecords records = readLights(buffer);
		EXPECT_EQ(records.x, c.taken) << c.count;
	}

	// The extra value: none below 0 or at 0, truncated up to 65535, 65535 above.
	const Zelk2::Actors::LightEmitter extras[] = {light(0.0f, -5.0f), light(1.0f, 0.0f), light(2.0f, 300.7f), light(3.0f, 70000.0f), light(4.0f, 65535.0f)};
	Haxel::IO::MemoryStream buffer(64);
	MpLevelHandler::WriteLightEmitters(buffer, Vorn::Vector2f(), extras, 5);
	// The first two have no extra value, 300.7 is cut to 300, and both 70000 and 65535 give
	// 0xFFFF. A reader therefore cannot tell the largest value from one beyond it.
	EXPECT_EQ(readLights(buffer).extra, (std::vector<std::int32_t>{-1, -1, 300, 0xFFFF, 0xFFFF}));
}

TEST(MpLevelHandlerTest, HalfFloatsRoundHalfUpSaturateAndReadExponent31AsANumber)
{
	const struct
	{
		const char* what;
		// A half keeps ten bits of fraction, so just above 1 the step is 2^-10. The pattern
		// 0x3F801000 is 1 + 2^-11, exactly half a step, and goes up to 0x3C01. The pattern one
		// below it goes down to 0x3C00. The other patterns lie in the same way on the two sides of
		// an edge.
		float value;
		std::uint16_t half;
	} toHalf[] = {
		{"one", 1.0f, 0x3C00},
		{"minus two", -2.0f, 0xC000},
		{"zero", 0.0f, 0x0000},
		{"minus zero", -0.0f, 0x8000},
		{"half a step rounds up", std::bit_cast<float>(0x3F801000u), 0x3C01},
		{"just below half a step rounds down", std::bit_cast<float>(0x3F800FFFu), 0x3C00},
		{"65504", 65504.0f, 0x7BFF},
		{"65536 takes exponent 31", 65536.0f, 0x7C00},
		{"the largest that rounds below 2^17", std::bit_cast<float>(0x47FFEFFFu), 0x7FFF},
		{"2^17 saturates", 131072.0f, 0x7FFF},
		{"minus 2^17 saturates", -131072.0f, 0xFFFF},
		{"infinity", std::numeric_limits<float>::infinity(), 0x7FFF},
		{"minus infinity", -std::numeric_limits<float>::infinity(), 0xFFFF},
		{"not a number", std::bit_cast<float>(0x7FFFFFFFu), 0x7FFF},
		{"exponent 112: the largest subnormals", std::bit_cast<float>(0x38000000u), 0x0200},
		{"exponent 103: 2^-24", std::bit_cast<float>(0x33800000u), 0x0001},
		{"exponent 102: 2^-25 rounds half up", std::bit_cast<float>(0x33000000u), 0x0001},
		{"exponent 102, negative", std::bit_cast<float>(0xB3000000u), 0x8001},
		{"exponent 101: zero", std::bit_cast<float>(0x32FFFFFFu), 0x0000},
		{"exponent 101, negative: minus zero", std::bit_cast<float>(0xB2800000u), 0x8000},
		{"1.5 × 2^-24 rounds half up", 1.5f * 0x1p-24f, 0x0002},
		{"below the first normal rounds into it", std::bit_cast<float>(0x387FF000u), 0x0400},
	};
	for (const auto& c : toHalf) {
		// Exponent 31 is an ordinary number here and not infinity, so 65536 has a code of its own
		// and the largest one, 0x7FFF, has to stand for whatever is too large.
		EXPECT_EQ(Zelk2::Multiplayer::FloatToHalf(c.value), c.half) << c.what;
	}

	const struct
	{
		std::uint16_t half;
		float value;
	} toFloat[] = {
		{0x3C00, 1.0f}, {0xC000, -2.0f}, {0x0001, 0x1p-24f}, {0x83FF, -1023.0f * 0x1p-24f}, {0x0400, 0x1p-14f}, {0x7BFF, 65504.0f},
		{0x7C00, 65536.0f}, {0x7FFF, 131008.0f}, {0xFC00, -65536.0f}, {0x8000, -0.0f},
	};
	for (const auto& c : toFloat) {
		const float value = Zelk2::Multiplayer::HalfToFloat(c.half);
		// Compared as bits, because minus zero and zero are equal as floats and a lost sign would
		// go unnoticed.
		EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.value)) << std::hex << c.half;
		// The packets' reader reads a half the same way.
		const std::uint8_t bytes[2] = {std::uint8_t(c.half), std::uint8_t(c.half >> 8)};
		// The low byte comes first in a packet, which is how the two bytes above were laid out.
		Zelk2::Multiplayer::PacketReader reader(Haxel::Containers::ArrayView<const std::uint8_t>(bytes, 2));
		float read = 0.0f;
		ASSERT_TRUE(reader.ReadHalf(read));
		EXPECT_EQ(std::bit_cast<std::uint32_t>(read), std::bit_cast<std::uint32_t>(value));
	}
	// Every half comes back as itself.
	for (std::uint32_t bits = 0; bits <= 0xFFFF; bits++) {
		// This holds for all 65536 patterns because none of them is read as infinity or as not a
		// number. It stops at the first difference, so that one mistake does not report thousands
		// of failures.
		ASSERT_EQ(Zelk2::Multiplayer::FloatToHalf(Zelk2::Multiplayer::HalfToFloat(std::uint16_t(bits))), std::uint16_t(bits)) << std::hex << bits;
	}
}

TEST(MpLevelHandlerTest, ABossBringsFarPlayersToItsFightAndEndsTheirSugarRush)
{
	StartedLevel run(Role::LocalSession, MpGameMode::Cooperation, {1, 1, 1, 1});
	ASSERT_TRUE(run.started);
	TestLevel& level = run.level();
	auto players = level.GetPlayers();
	ASSERT_EQ(players.size(), 4u);
	Zelk2::Actors::Player* initiator = players[0];
	// The point to which far players are brought, and from which their distance is measured.
	initiator->_position = Vorn::Vector2f(400.0f, 40.0f);
	initiator->_sugarRushLeft = 300.0f;
	const struct
	{
		const char* what;
		Vorn::Vector2f position;
		std::int32_t health;
		Zelk2::Actors::PlayerType type;
		// Shortened to 1 at most and never lengthened: 300 becomes 1, and 0.5 stays. This also
		// happens to the dead and to spectators, who are not warped.
		float sugarRush;
		bool warped;
	} cases[] = {
		{"100 px away", {300.0f, 40.0f}, 3, Zelk2::Actors::PlayerType::Zelk, 300.0f, false},
		{"200 px away", {400.0f, 240.0f}, 3, Zelk2::Actors::PlayerType::Brix, 0.5f, true},
		{"dead", {200.0f, 40.0f}, 0, Zelk2::Actors::PlayerType::Zelk, 300.0f, false},
		{"a spectator", {200.0f, 40.0f}, 3, Zelk2::Actors::PlayerType::Spectator, 300.0f, false},
		{"just at 128 px", {400.0f - 128.0f, 40.0f}, 3, Zelk2::Actors::PlayerType::Zelk, 300.0f, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		auto* player = static_cast<RecordingPlayer*>(players[1]);
		// The same player is used for each case, so the warps of the case before have to be
		// forgotten.
		player->warps.clear();
		player->_position = c.position;
		player->_hitPoints = c.health;
		player->_playerType = c.type;
		player->_sugarRushLeft = c.sugarRush;
		// The boss may be null, because the players gather at the initiator and not at the boss.
		level.HandleBossActivated(nullptr, initiator);
		EXPECT_EQ(player->_sugarRushLeft, c.sugarRush > 1.0f ? 1.0f : c.sugarRush);
		// The limit belongs to the far side: at x = 272 the player is exactly 128 px away and is
		// warped, while at 100 px it stays.
		ASSERT_EQ(player->warps.size(), c.warped ? 1u : 0u);
		if (c.warped) {
			EXPECT_EQ(player->warps[0].X, 400.0f);
			EXPECT_EQ(player->warps[0].Y, 40.0f);
			EXPECT_EQ(player->warpFlags[0], Zelk2::WarpFlags::Default);
		}
	}
	EXPECT_EQ(initiator->_sugarRushLeft, 300.0f) << "the initiator keeps its own";
	EXPECT_TRUE(static_cast<RecordingPlayer*>(initiator)->warps.empty());
}

TEST(MpLevelHandlerTest, TheAnswersOfTheLevelFollowTheGameMode)
{
	const struct
	{
		MpGameMode mode;
		float hurtFrames;
		bool gemsAllowed;
		bool sugarRush;
	} cases[] = {
		{MpGameMode::None, 80.0f, true, false},
		{MpGameMode::Battle, 80.0f, true, false},
		{MpGameMode::TeamBattle, 80.0f, true, false},
		{MpGameMode::Race, 80.0f, true, false},
		{MpGameMode::TeamRace, 80.0f, true, false},
		{MpGameMode::TreasureHunt, 80.0f, false, false},
		{MpGameMode::TeamTreasureHunt, 80.0f, false, false},
		{MpGameMode::CaptureTheFlag, 80.0f, true, false},
		{MpGameMode::Cooperation, 180.0f, true, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(int(c.mode));
		LevelTesting::RecordingRoot root;
		Network network(Role::Server, c.mode);
		// The level is created but not started, so these answers can come only from the mode in
		// the configuration.
		std::shared_ptr<MpLevelHandler> level = Zelk2::IScreenHandler::Create<MpLevelHandler>(&root, &network.manager);
		EXPECT_EQ(level->GetHurtInvulnerableTime(), c.hurtFrames);
		EXPECT_EQ(level->IsEventTypeAllowed(Zelk2::EventType::GemCollectible), c.gemsAllowed);
		// A second event type that stays allowed in each mode, to show that the treasure modes
		// block the gems and not events as such.
		EXPECT_TRUE(level->IsEventTypeAllowed(Zelk2::EventType::Checkpoint));
		EXPECT_EQ(level->IsSugarRushAllowed(), c.sugarRush);
	}
}

TEST(MpLevelHandlerTest, OnlyALocalCooperationSessionEndsInGameOverAndIsResumable)
{
	const struct
	{
		const char* what;
		Role role;
		MpGameMode mode;
		// Both conditions are needed, so each of the other two cases breaks just one of them:
		// first the mode, then the role.
		bool gameOver;
	} cases[] = {
		{"a local Cooperation session", Role::LocalSession, MpGameMode::Cooperation, true},
		{"a local Battle session", Role::LocalSession, MpGameMode::Battle, false},
		{"an online Cooperation server", Role::Server, MpGameMode::Cooperation, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		StartedLevel run(c.role, c.mode);
		ASSERT_TRUE(run.started);
		Haxel::IO::MemoryStream state(64);
		EXPECT_EQ(run.level().SerializeResumableToStream(state), c.gameOver);
		// When the level refuses, it has to leave the stream empty, so that nobody mistakes a
		// beginning for a state that can be resumed.
		EXPECT_EQ(state.GetSize() > 0, c.gameOver);
		run.level().HandleGameOver(run.level().GetPlayers()[0]);
		// The list is compared as a whole: a single change to the game over screen, or no change
		// at all.
		EXPECT_EQ(run.run->root.changedLevels, c.gameOver ? std::vector<std::string>{":gameover"} : std::vector<std::string>{});
	}
}

TEST(MpLevelHandlerTest, AResumedLocalSessionIsTheServerWithItsOverlays)
{
	// Not headless, since the overlays are part of what is checked. The second player shows later
	// that the saved state brings back more than one.
	StartedLevel run(Role::LocalSession, MpGameMode::Cooperation, {1, 2}, false);
	ASSERT_TRUE(run.started);
	Haxel::IO::MemoryStream saved(256);
	ASSERT_TRUE(run.level().SerializeResumableToStream(saved));

	const struct
	{
		const char* what;
		bool damaged;
	} cases[] = {{"its saved part", false}, {"a damaged part", true}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		LevelTesting::RecordingRoot root;
		// The resumed level uses the manager of the session that was saved, and so takes the role
		// of the server from it.
		std::shared_ptr<TestLevel> resumed = Zelk2::IScreenHandler::Create<TestLevel>(&root, &run.network.manager);
		// Each case works on its own copy, made with an explicit length because the saved data may
		// contain zero bytes. Cutting the copy leaves the saved state whole.
		std::string bytes(reinterpret_cast<const char*>(saved.GetBuffer()), std::size_t(saved.GetSize()));
		if (c.damaged) {
			// Three bytes are too few for the saved state, so reading it has to fail.
			bytes.resize(3);
		}
		Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
		ASSERT_EQ(resumed->Initialize(stream, Zelk2::Formats::ResumeFileVersion), !c.damaged);
		// The overlays appear only after the state was read, so a level that failed to resume has
		// neither of them.
		EXPECT_EQ(resumed->GetInGameLobby() != nullptr, !c.damaged);
		EXPECT_EQ(resumed->GetPlayerNamesCanvas() != nullptr, !c.damaged);
		if (!c.damaged) {
			EXPECT_EQ(resumed->GetLocalPlayerActorId(), MpLevelHandler::ServerActorId);
			EXPECT_EQ(resumed->GetPlayers().size(), 2u);
		}
	}
}

TEST(MpLevelHandlerTest, AClientShowsTheBossBarTheServerLastSent)
{
	LevelTesting::RecordingRoot root;
	Network network(Role::Client);
	std::shared_ptr<TestLevel> level = Zelk2::IScreenHandler::Create<TestLevel>(&root, &network.manager);
	// Both start at 5, so that the zeros below show that the call writes its results even when it
	// returns false.
	std::int32_t health = 5, maximum = 5;
	EXPECT_FALSE(level->GetBossHealth(health, maximum));
	EXPECT_EQ(health, 0);
	EXPECT_EQ(maximum, 0);
	// Set directly, as a message from the server would leave them. With a value above zero the bar
	// is shown.
	level->_bossHealth = 40;
	level->_bossMaxHealth = 100;
	EXPECT_TRUE(level->GetBossHealth(health, maximum));
	EXPECT_EQ(health, 40);
	EXPECT_EQ(maximum, 100);
	// A level change goes to the root controller as one of an online game.
	Zelk2::LevelInitialization next = LevelTesting::levelRecord("tests/next");
	// Set to the wrong value on purpose: the client's level has to turn it off before it passes
	// the change on.
	next.IsLocalSession = true;
	level->HandleLevelChange(std::move(next));
	EXPECT_EQ(root.changedLevels, std::vector<std::string>{"tests/next"});
	EXPECT_FALSE(root.lastLevelInit.IsLocalSession);
}

TEST(MpLevelHandlerTest, TheShownLobbyTakesTouchesOnItsCharacterTeamAndConfirmationRows)
{
	StartedLevel run(Role::LocalSession, MpGameMode::TeamBattle, {1}, false);
	ASSERT_TRUE(run.started);
	TestLevel& level = run.level();
	run.network.configuration().TeamCount = 3;
	run.network.configuration().AllowTeamSelection = true;
	MpInGameLobby* lobby = level.GetInGameLobby();
	ASSERT_NE(lobby, nullptr);
	// The lobby does not follow the configuration by itself in this test; it is handed the
	// settings again after each change to them.
	lobby->UpdateTeamSettings(run.network.configuration());
	// One bit for each character, lowest first, so the first and the third may be chosen and the
	// second may not.
	lobby->SetAllowedPlayerTypes(0b101);
	const Vorn::Vector2i size = level.GetViewSize();
	ASSERT_GT(size.X, 0);
	// The rows are laid out around the centre of the view, so the positions below are written as
	// distances from it and hold for any view size.
	const float cx = float(size.X / 2), cy = float(size.Y / 2);

	// Hidden, under the pause menu or under the open console, the lobby takes nothing.
	level.OnTouchEvent(tapAt(level, cx + 100.0f, cy + 2.0f));
	EXPECT_EQ(lobby->GetSelectedCharacter(), 0);
	lobby->SetVisible(true);
	level.PauseGame();
	ASSERT_NE(level.GetPauseMenu(), nullptr);
	level.OnTouchEvent(tapAt(level, cx + 100.0f, cy + 2.0f));
	EXPECT_EQ(lobby->GetSelectedCharacter(), 0) << "under the pause menu";
	// The pause menu has to be gone before the console is tried, or it would be unclear which of
	// the two held the touch back.
	level.ResumeGame();
	ASSERT_NE(level.GetConsole(), nullptr);
	level.GetConsole()->Open();
	ASSERT_TRUE(level.GetConsole()->IsVisible());
	level.OnTouchEvent(tapAt(level, cx + 100.0f, cy + 2.0f));
	EXPECT_EQ(lobby->GetSelectedCharacter(), 0) << "under the console";
	// Closed again, as the taps below would otherwise be held back like the one before.
	level.GetConsole()->Close();
	ASSERT_FALSE(level.GetConsole()->IsVisible());

	const struct
	{
		const char* what;
		float x, y;
		Vorn::TouchEventType type;
		// The state after the tap, not the change made by it: the taps share one lobby, so the
		// third character stays selected until the first one is touched, and a tap without effect
		// repeats the line before it.
		std::int32_t character, team;
		MpInGameLobby::Row row;
	} taps[] = {
		{"the third character", cx + 100.0f + 49.0f, cy + 2.0f + 21.0f, Vorn::TouchEventType::Down, 2, 0, MpInGameLobby::Row::Character},
		{"the second, not allowed", cx, cy + 2.0f, Vorn::TouchEventType::Down, 2, 0, MpInGameLobby::Row::Character},
		{"the first, by a further finger", cx - 100.0f, cy, Vorn::TouchEventType::PointerDown, 0, 0, MpInGameLobby::Row::Character},
		{"a finger that moves", cx + 100.0f, cy, Vorn::TouchEventType::Move, 0, 0, MpInGameLobby::Row::Character},
		{"beside the row", cx + 100.0f, cy + 2.0f + 23.0f, Vorn::TouchEventType::Down, 0, 0, MpInGameLobby::Row::Character},
		{"the second team", cx - 3.0f * 35.0f + 70.0f, cy + 78.0f, Vorn::TouchEventType::Down, 0, 1, MpInGameLobby::Row::Teams},
		{"the Auto entry", cx - 3.0f * 35.0f + 3.0f * 70.0f + 34.0f, cy + 78.0f, Vorn::TouchEventType::Down, 0, 3, MpInGameLobby::Row::Teams},
	};
	for (const auto& tap : taps) {
		SCOPED_TRACE(tap.what);
		level.OnTouchEvent(tapAt(level, tap.x, tap.y, tap.type));
		EXPECT_EQ(lobby->GetSelectedCharacter(), tap.character);
		EXPECT_EQ(lobby->GetSelectedTeam(), tap.team);
		// A touch on a row also moves the focus to it, which keeps keys and touches working on the
		// same row.
		EXPECT_EQ(lobby->GetFocusedRow(), tap.row);
	}
	EXPECT_TRUE(level.choices.empty());

	// The confirmation below the team row: Auto is sent as 255, and the lobby hides.
	level.OnTouchEvent(tapAt(level, cx + 159.0f, cy + 122.0f));
	ASSERT_EQ(level.choices.size(), 1u);
	// The first character was the last one touched. Its index 0 is sent as 1, because the player
	// types start at 1 on this path.
	EXPECT_EQ(level.choices[0], std::make_pair(std::uint8_t(1), std::uint8_t(255)));
	EXPECT_FALSE(lobby->IsVisible());

	lobby->SetVisible(true);
	// A team chosen by index is sent as it is; only the last entry, whose index equals the team
	// count, becomes 255.
	lobby->SetSelectedTeam(2);
	level.OnTouchEvent(tapAt(level, cx, cy + 122.0f));
	ASSERT_EQ(level.choices.size(), 2u);
	EXPECT_EQ(level.choices[1], std::make_pair(std::uint8_t(1), std::uint8_t(2)));

	// A character that may not be chosen is not confirmed.
	lobby->SetVisible(true);
	lobby->SetSelectedCharacter(1);
	level.OnTouchEvent(tapAt(level, cx, cy + 122.0f));
	// Still two, so the tap on the confirmation row was ignored. The lobby stays open and the
	// player can choose again.
	EXPECT_EQ(level.choices.size(), 2u);
	EXPECT_TRUE(lobby->IsVisible());

	// Without team selection there is no team row, and the team is the automatic one.
	run.network.configuration().AllowTeamSelection = false;
	lobby->UpdateTeamSettings(run.network.configuration());
	lobby->SetSelectedCharacter(2);
	// The place where the second team was before. The selection stays at 2, so the hidden row
	// takes no touches.
	level.OnTouchEvent(tapAt(level, cx - 3.0f * 35.0f + 70.0f, cy + 78.0f));
	EXPECT_EQ(lobby->GetSelectedTeam(), 2);
	level.OnTouchEvent(tapAt(level, cx, cy + 122.0f));
	ASSERT_EQ(level.choices.size(), 3u);
	// The team selected earlier is still 2, but it no longer counts: without team selection 255 is
	// sent.
	EXPECT_EQ(level.choices[2], std::make_pair(std::uint8_t(3), std::uint8_t(255)));

	// Outside a team mode the confirmation sits higher.
	run.network.configuration().GameMode = MpGameMode::Battle;
	lobby->UpdateTeamSettings(run.network.configuration());
	lobby->SetVisible(true);
	level.OnTouchEvent(tapAt(level, cx, cy + 122.0f));
	// The former place of the confirmation now lies outside it, so this tap does nothing, and the
	// one at 56 px below the centre confirms.
	EXPECT_EQ(level.choices.size(), 3u);
	level.OnTouchEvent(tapAt(level, cx, cy + 56.0f));
	ASSERT_EQ(level.choices.size(), 4u);
	EXPECT_EQ(level.choices[3], std::make_pair(std::uint8_t(3), std::uint8_t(255)));
}

TEST(MpLevelHandlerTest, ALobbyWithoutItsMetadataSaysSoInItsConstructorAndStillExists)
{
	// Installed before the level starts, because the message is written while the lobby is being
	// constructed.
	Testing::LogCapture log;
	// Not headless, so the lobby is created even though its metadata cannot be found in the test's
	// content.
	StartedLevel run(Role::Server, MpGameMode::Battle, {1}, false);
	ASSERT_TRUE(run.started);
	MpInGameLobby* lobby = run.level().GetInGameLobby();
	ASSERT_NE(lobby, nullptr);
	EXPECT_EQ(lobby->GetMetadata(), nullptr);
	EXPECT_FALSE(lobby->IsVisible());
	EXPECT_NE(run.level().GetPlayerNamesCanvas(), nullptr);
	bool found = false;
	for (const Testing::LogRecord& record : log.records()) {
		// Level, text and function are checked together, so that the same text from another place
		// is not taken for the lobby's. The function is searched for a part, which leaves the
		// spelling of the rest open.
		if (record.level == Haxel::TraceLevel::Assert && record.message == "Cannot load required metadata" &&
			record.function.find("Zelk2::UI::Multiplayer::MpInGameLobby::MpInGameLobby(Zelk2::Multiplayer::MpLevelHandler") != std::string::npos) {
			found = true;
		}
	}
	EXPECT_TRUE(found);
	// Both hang where the level's user interface is drawn.
	EXPECT_EQ(lobby->GetParent(), run.level().GetActiveUpscalePass().GetNode());
	EXPECT_EQ(run.level().GetPlayerNamesCanvas()->GetParent(), run.level().GetActiveUpscalePass().GetNode());
}

TEST(MpLevelHandlerTest, ADedicatedServerHasNoLobbyAndNoNameTags)
{
	// Headless is the default of StartedLevel, and it is the one thing that differs from the test
	// before, where the same server had both overlays.
	StartedLevel run(Role::Server, MpGameMode::Battle);
	ASSERT_TRUE(run.started);
	EXPECT_EQ(run.level().GetInGameLobby(), nullptr);
	EXPECT_EQ(run.level().GetPlayerNamesCanvas(), nullptr);
}

namespace
{
	/** A server level over a root controller that keeps what the level posts until the test runs or drops it. */
	class MpLevelHandlerPendingTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Created but never started: receiving a packet needs the role and the peers, not a
			// loaded level.
			_level = Zelk2::IScreenHandler::Create<TestLevel>(&_root, &_network.manager);
		}
		void TearDown() override
		{
			// The waiting actions are dropped while the level and the descriptors they may refer
			// to still exist.
			_root.dropAll();
			_level.reset();
		}

		class HoldingRoot : public MultiplayerTesting::NullRootController
		{
		public:
			// Keeps the callback whatever becomes of its owner, so that only the test decides
			// whether it runs. That is what lets the actions pile up as they would behind a
			// stalled main thread.
			void InvokeAsyncWithOwner(std::weak_ptr<void>&& owner, Haxel::Containers::Function<void()>&& callback) override
			{
				static_cast<void>(owner);
				_pending.push_back(std::move(callback));
			}
			std::size_t pendingCount() const
			{
				return _pending.size();
			}
			void runAll()
			{
				// Takes the list away before running it, so that a callback that posts another one
				// adds to a fresh list and not to the one being walked.
				std::vector<Haxel::Containers::Function<void()>> pending = std::move(_pending);
				_pending.clear();
				for (auto& callback : pending) {
					callback();
				}
			}
			/** As the root controller does with the actions of a level that is gone. */
			void dropAll()
			{
				// Destroys the callbacks without calling them. The count of waiting actions has to
				// go down in this case too.
				_pending.clear();
			}

		private:
			std::vector<Haxel::Containers::Function<void()>> _pending;
		};

		bool receive(const Peer& peer, ClientPacketType type, const std::vector<std::uint8_t>& payload = {})
		{
			// Hands the packet straight to the level, not through the transport, so the return
			// value is the level's own answer.
			return _level->OnPacketReceived(peer, std::uint8_t(type), viewOf(payload));
		}

		// Declared first, so the test's time is in place before the network and the level are
		// built and lasts until they are gone.
		FakeClock _clock;
		HoldingRoot _root;
		Network _network{Role::Server};
		std::shared_ptr<TestLevel> _level;
	};

	std::uint32_t pendingOf(const PeerDescriptor& descriptor)
	{
		// One bit of the counter marks that the peer has already been named in the log. It is
		// masked out here to leave the bare number of actions.
		return descriptor.PendingActions.load() & ~PeerDescriptor::PendingActionsNamed;
	}
}

TEST_F(MpLevelHandlerPendingTest, APeerLeavesAtMost1024ActionsWaitingAndIsNamedOncePerPileUp)
{
	Peer flooder, other;
	std::shared_ptr<PeerDescriptor> flooding = _network.joinPeer(flooder, PeerDescriptor::PlayerSpawned);
	std::shared_ptr<PeerDescriptor> calm = _network.joinPeer(other, PeerDescriptor::PlayerSpawned);
	ASSERT_NE(flooding, nullptr);
	const std::vector<std::uint8_t> keyPress = payloadOf(Packets::Client::PlayerKeyPress{1, 0x11});
	Testing::LogCapture log;
	const std::string warning = "actions waiting for the level, dropping its packets until they ran";

	// Spread over windows of the rate limit, as a main thread stalled for seconds would see them.
	for (std::uint32_t i = 0; i < MpLevelHandler::MaxPendingPeerActions; i++) {
		ASSERT_TRUE(receive(flooder, ClientPacketType::PlayerKeyPress, keyPress)) << i;
		// Lets a second pass after each 250 packets, so that the rate limit never is what stops
		// one. For 1024 packets that happens four times, with 24 packets after the last.
		if (i % 250 == 249) {
			FakeClock::Advance(1000);
		}
	}
	FakeClock::Advance(1000);
	EXPECT_EQ(_root.pendingCount(), std::size_t(MpLevelHandler::MaxPendingPeerActions));
	EXPECT_EQ(pendingOf(*flooding), MpLevelHandler::MaxPendingPeerActions);
	// Reaching the limit is still allowed; the warning belongs to the first packet beyond it.
	EXPECT_FALSE(log.contains(warning));

	// Two packets over the limit. Both count as handled although they are dropped, and only the
	// first of them may write the warning.
	EXPECT_TRUE(receive(flooder, ClientPacketType::PlayerKeyPress, keyPress));
	EXPECT_TRUE(receive(flooder, ClientPacketType::PlayerKeyPress, keyPress));
	EXPECT_EQ(_root.pendingCount(), std::size_t(MpLevelHandler::MaxPendingPeerActions)) << "nothing more is posted";
	std::size_t named = 0;
	for (const Testing::LogRecord& record : log.records()) {
		// Counted, since looking for the text alone could not tell one warning from two.
		named += (record.message.find(warning) != std::string::npos ? 1 : 0);
	}
	EXPECT_EQ(named, 1u);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Peer \"Joiner\" [") && log.contains(warning));
	// Another peer is not held back by this one.
	EXPECT_TRUE(receive(other, ClientPacketType::PlayerKeyPress, keyPress));
	EXPECT_EQ(pendingOf(*calm), 1u);

	// Once they ran, the peer is heard again and may be named again.
	_root.runAll();
	// Read without the mask, so that zero also means the mark for having been named is gone and a
	// new pile-up would be reported again.
	EXPECT_EQ(flooding->PendingActions.load(), 0u);
	EXPECT_EQ(calm->PendingActions.load(), 0u);
	// Cleared so that the last check sees only what was written after the actions ran.
	log.clear();
	EXPECT_TRUE(receive(flooder, ClientPacketType::PlayerKeyPress, keyPress));
	EXPECT_EQ(_root.pendingCount(), 1u);
	// Actions that are dropped unrun count off the same way.
	_root.dropAll();
	// The action was destroyed without having run, so the count must be tied to the life of the
	// action and not to its call. Otherwise a change of level would leave the peer with a count
	// that never goes down.
	EXPECT_EQ(flooding->PendingActions.load(), 0u);
	EXPECT_FALSE(log.contains(warning));
}

TEST_F(MpLevelHandlerPendingTest, EachPeerInGameForcesACompleteUpdateAtMostOnceASecond)
{
	Peer first, second, loading;
	// Three peers in different states: PlayerSpawned and LevelSynchronized count as being in game
	// for this request, while LevelLoaded does not yet.
	ASSERT_NE(_network.joinPeer(first, PeerDescriptor::PlayerSpawned), nullptr);
	ASSERT_NE(_network.joinPeer(second, PeerDescriptor::LevelSynchronized), nullptr);
	ASSERT_NE(_network.joinPeer(loading, PeerDescriptor::LevelLoaded), nullptr);
	// Reads the flag and clears it in one step, so that each request below is judged by its own
	// effect alone.
	EXPECT_TRUE(_level->_forceFullUpdate.exchange(false)) << "the first update of a level is complete";

	const struct
	{
		const char* what;
		Peer* from;
		// Milliseconds added before the request. The first peer succeeds at 0 and the second at
		// 500, so at 1510 both are more than a second past their last success. The failed tries at
		// 500 and 510 must not have started the second again.
		std::uint64_t advance;
		bool forced;
	} requests[] = {
		{"a peer not yet in game", &loading, 0, false},
		{"the first peer in game", &first, 0, true},
		{"the first again within the second", &first, 500, false},
		{"the second peer, in the same second", &second, 0, true},
		{"the second again", &second, 10, false},
		{"the loading one, a second later", &loading, 1000, false},
		{"the first, a second after its last", &first, 0, true},
		{"the second, a second after its last", &second, 0, true},
	};
	for (const auto& request : requests) {
		SCOPED_TRACE(request.what);
		FakeClock::Advance(request.advance);
		// The packet counts as handled even when it forces nothing, so a peer that asks too often
		// or too early is not treated as having sent a bad packet.
		EXPECT_TRUE(receive(*request.from, ClientPacketType::ForceResyncActors));
		EXPECT_EQ(_level->_forceFullUpdate.exchange(false), request.forced);
	}
	// The flag is set while the packet is being received, so these requests do not add to the
	// peer's waiting actions.
	EXPECT_EQ(_root.pendingCount(), 0u) << "nothing waits for the main thread";
}
