// The first section of the pause menu over headless levels: its entries in a single-player level, a
// local split-screen game and an online game (spectating allowed or not, spectating already); Up,
// Down and Back; taps and swipes; a client's spectate request travelling to a server on loopback;
// the lobby shown by "Change Character"; and "Save & Exit".

#include "MenuTestSupport.h"

#include "../../LevelHandler/LevelTestSupport.h"
#include "../../Multiplayer/Fixtures/ControllablePlayerBytes.h"
#include "../../Multiplayer/Fixtures/LoopbackPort.h"
#include "../../Multiplayer/Fixtures/RecordingHandler.h"

#include <Support/TestSupport.h>

#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ProtocolTables.h>
#include <Zelk2/UI/Menu/InGameBeginSection.h>
#include <Zelk2/UI/Menu/Multiplayer/InGameScoreboardSection.h>
#include <Zelk2/UI/Menu/Options/OptionsSection.h>
#include <Zelk2/UI/Multiplayer/MpInGameLobby.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using LevelTesting::HeadlessLevel;
using MultiplayerTesting::HandlerEvent;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::UI::Menu::InGameBeginSection;

namespace
{
	const std::vector<std::string> Floor = {
		"..........",
		"..S.......",
		"##########",
	};

	/** The multiplayer level with the actor id the server would have given its player. */
	class OnlineLevel : public Zelk2::Multiplayer::MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		/** The server gives the client its player under `id`; it is made with the next frame. */
		void givePlayer(std::uint32_t id)
		{
			// Hands the level the bytes of a packet directly, with no connection and an empty
			// peer. The view passed on refers to `payload`, which lives just for this call. The
			// level makes the player later, so callers run the root's callbacks before they use
			// `GetPlayers()`.
			const std::vector<std::uint8_t> payload = MultiplayerTesting::controllablePlayerPayload(id, 1, 5, 0x03, 0, 80, 48);
			static_cast<void>(OnPacketReceived(Zelk2::Multiplayer::Peer(), std::uint8_t(Zelk2::Multiplayer::ServerPacketType::CreateControllablePlayer),
				Haxel::Containers::ArrayView<const std::uint8_t>(payload.data(), payload.size())));
		}
	};

	// Gives the captions in display order, so that a test can compare the whole menu at once and
	// find an entry's index by its place.
	std::vector<std::string> captions(const InGameBeginSection& section)
	{
		std::vector<std::string> result;
		for (const InGameBeginSection::Item& item : section.GetItems()) {
			result.push_back(Testing::str(item.Caption));
		}
		return result;
	}

	/** A pause menu of the test's over `level`, showing the section. */
	struct Menu
	{
		explicit Menu(Zelk2::LevelHandler* level) : container(level)
		{
			// Removes the sections the container came with, which makes the section added next the
			// only one. Tests rely on this when they count the sections or look at the current
			// one.
			container.clearSections();
			section = static_cast<InGameBeginSection*>(container.SwitchToSection(std::make_unique<InGameBeginSection>()));
			// Runs one frame, so that tests begin with a section that has been through an update.
			container.frame();
		}
		// Clears the sections while the level is still there. A `Menu` must therefore be declared
		// after its level, so that it is destroyed first.
		~Menu()
		{
			container.clearSections();
		}

		MenuTesting::TestInGameMenu container;
		// Owned by `container`; it must not be used once the section has been left.
		InGameBeginSection* section;
	};

	/** The section's rows where OnDraw put them, for touches. */
	void layOut(Menu& menu)
	{
		// The order matters: the UI view size follows from the view size, and `OnDraw` places the
		// rows by it. Touches are matched against those rows, so a touch test calls this first.
		menu.container.viewSize = Vorn::Vector2i(480, 270);
		menu.container.ComputeUiViewSize(menu.container.viewSize);
		menu.section->OnDraw(nullptr);
	}

	Vorn::TouchEvent touch(Vorn::TouchEventType type, float x, float y)
	{
		Vorn::TouchEvent event;
		event.type = type;
		event.count = (type == Vorn::TouchEventType::Up ? 0 : 1);
		// The same id, 7, names the finger here and in its pointer. Down, Move and Up made by this
		// helper thus belong to one finger and form one gesture.
		event.actionIndex = 7;
		event.pointers[0] = {7, x, y, 1.0f};
		if (type == Vorn::TouchEventType::Up) {
			// The finger that left is still described by the event that tells of it.
			event.count = 1;
		}
		return event;
	}

	class InGameBeginSectionTest : public ::testing::Test
	{
	protected:
		InGameBeginSectionTest()
		{
			// Each test has its own fixture, so the level file is there before any test starts a
			// level from it.
			content.writeLevel("tests/floor", LevelTesting::textLevel(Floor));
		}

		LevelTesting::LevelContent content;
	};
}

TEST_F(InGameBeginSectionTest, TheEntriesFollowTheKindOfGame)
{
	// The name is more than a label for messages: the loop compares it to decide how the game is
	// set up, so renaming a case changes what it tests.
	struct Case
	{
		const char* name;
		std::vector<std::string> expected;
	};
	const std::vector<std::string> local = {"Resume", "Options", "Save & Exit"};
	const Case cases[] = {
		{"single player", local},
		{"split screen", local},
		{"online", {"Resume", "Change Character", "Options", "Disconnect & Exit"}},
		{"online with spectating", {"Resume", "Spectate", "Options", "Disconnect & Exit"}},
		{"spectating", {"Resume", "Join Game", "Options", "Disconnect & Exit"}},
		{"playing with the free camera allowed", {"Resume", "Spectate", "Options", "Disconnect & Exit"}},
	};
	for (const Case& c : cases) {
		const std::string name = c.name;
		NetworkManager network;
		MultiplayerTesting::RecordingHandler handler;
		// One of the two is made for each case, and `level` points into it. They are declared
		// after `network` and `handler`, which the online level uses, and so are destroyed before
		// them.
		std::unique_ptr<HeadlessLevel<>> single;
		std::unique_ptr<HeadlessLevel<OnlineLevel>> online;
		Zelk2::LevelHandler* level;
		if (name == "single player") {
			single = std::make_unique<HeadlessLevel<>>();
			ASSERT_TRUE(single->start(LevelTesting::levelRecord("tests/floor")));
			level = single->level.get();
		} else {
			if (name == "split screen") {
				// A local session makes the split-screen game use the multiplayer level handler,
				// and still the entries must be those of a local game.
				network.CreateLocalSession(&handler, Zelk2::Multiplayer::ServerConfiguration());
			}
			// Also true for split screen, which shows that allowing spectators adds no entry to a
			// local game.
			network.GetServerConfiguration().EnableSpectate = (name != "online");
			online = std::make_unique<HeadlessLevel<OnlineLevel>>(&network);
			ASSERT_TRUE(online->start(LevelTesting::levelRecord("tests/floor")));
			level = online->level.get();
			if (name != "split screen") {
				online->level->givePlayer(0);
				// Lets the player announced by the packet come into being; `GetPlayers()[0]` below
				// depends on it.
				online->root.runCallbacks();
			}
			if (name == "spectating" || name == "playing with the free camera allowed") {
				std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> descriptor = network.GetOrCreateLocalPeerDescriptor(0);
				descriptor->Player = level->GetPlayers()[0];
				// The two values differ in the lowest bit alone: with it set (0x11) the entry is
				// "Join Game", without it (0x10) "Spectate".
				descriptor->SpectateState = (name == "spectating" ? 0x11 : 0x10);
			}
		}
		// Made after the descriptor is filled in, because the section chooses its entries when it
		// is shown.
		Menu menu(level);
		EXPECT_EQ(captions(*menu.section), c.expected) << name;
		EXPECT_EQ(menu.section->GetSelectedIndex(), 0) << name;
	}

	// Outside a level's pause menu the section takes the game for a local one.
	MenuTesting::TestContainer container;
	auto* section = static_cast<InGameBeginSection*>(container.SwitchToSection(std::make_unique<InGameBeginSection>()));
	EXPECT_EQ(captions(*section), local);
	container.clearSections();
}

TEST_F(InGameBeginSectionTest, UpOnResumeOpensTheScoreboardOnlineAndWrapsElsewhere)
{
	HeadlessLevel<> single;
	ASSERT_TRUE(single.start(LevelTesting::levelRecord("tests/floor")));
	{
		Menu menu(single.level.get());
		// With three entries, Up from 0 goes round to 2. Down then returns to 0 and the next Down
		// reaches 1, which makes three moves and three sounds.
		menu.container.tap(Vorn::KeySym::UP);
		EXPECT_EQ(menu.section->GetSelectedIndex(), 2) << "the last entry";
		menu.container.tap(Vorn::KeySym::DOWN);
		EXPECT_EQ(menu.section->GetSelectedIndex(), 0) << "from the last to the first";
		menu.container.tap(Vorn::KeySym::DOWN);
		EXPECT_EQ(menu.section->GetSelectedIndex(), 1);
		EXPECT_EQ(menu.container.sounds, (std::vector<MenuTesting::PlayedSound>(3, {"MenuSelect", 0.5f})));
		EXPECT_EQ(menu.container.GetSectionCount(), 1u);
	}

	NetworkManager network;
	HeadlessLevel<OnlineLevel> online(&network);
	ASSERT_TRUE(online.start(LevelTesting::levelRecord("tests/floor")));
	Menu menu(online.level.get());
	// The same key in the same place, but in an online level: the scoreboard opens instead of the
	// selection going round, with one sound as for a move.
	menu.container.tap(Vorn::KeySym::UP);
	ASSERT_NE(menu.container.GetCurrentSection(), nullptr);
	EXPECT_NE(menu.container.GetCurrentSection()->As<Zelk2::UI::Menu::InGameScoreboardSection>(), nullptr);
	EXPECT_EQ(menu.container.sounds, (std::vector<MenuTesting::PlayedSound>{{"MenuSelect", 0.5f}}));
}

TEST_F(InGameBeginSectionTest, BackAndResumeLetTheLevelGoOn)
{
	for (const bool byEntry : {false, true}) {
		HeadlessLevel<> level;
		ASSERT_TRUE(level.start(LevelTesting::levelRecord("tests/floor")));
		// Gives the level its own pause menu and stops its updates. The menu made below is a
		// second one over the same level, so what Back or Resume does can be seen on the level
		// itself.
		level.level->PauseGame();
		// Confirms that the level really stands still; without this, the check after the key could
		// pass on a level that was never paused.
		ASSERT_FALSE(level.level->GetRootNode()->IsUpdateEnabled());
		Menu menu(level.level.get());
		// Resume is the first entry and already selected, so Return alone performs it.
		menu.container.tap(byEntry ? Vorn::KeySym::RETURN : Vorn::KeySym::ESCAPE);
		EXPECT_EQ(level.level->GetPauseMenu(), nullptr) << (byEntry ? "Resume" : "Back");
		EXPECT_TRUE(level.level->GetRootNode()->IsUpdateEnabled());
		// Resume is an entry that is performed and plays a sound, while Back closes the menu
		// silently.
		EXPECT_EQ(menu.container.sounds.size(), byEntry ? 1u : 0u);
	}
}

TEST_F(InGameBeginSectionTest, OptionsOpensTheOptionsAndSaveAndExitSavesBeforeTheMainMenu)
{
	HeadlessLevel<> level;
	ASSERT_TRUE(level.start(LevelTesting::levelRecord("tests/floor")));
	Menu menu(level.level.get());
	menu.container.tap(Vorn::KeySym::DOWN);
	menu.container.tap(Vorn::KeySym::RETURN);
	ASSERT_NE(menu.container.GetCurrentSection()->As<Zelk2::UI::Menu::OptionsSection>(), nullptr);
	// Leaving takes effect over a frame, so one is run before the section below is looked at.
	menu.container.LeaveSection();
	menu.container.frame();
	ASSERT_EQ(menu.container.GetCurrentSection(), menu.section);
	EXPECT_EQ(menu.section->GetSelectedIndex(), 0) << "shown again, from the first entry";

	// Relies on the selection being back at 0: from there Up goes round to "Save & Exit" at index
	// 2. From Options it would have gone to Resume.
	menu.container.tap(Vorn::KeySym::UP);
	menu.container.tap(Vorn::KeySym::RETURN);
	// The order is part of the check: the save has to be requested before the main menu replaces
	// the level.
	EXPECT_EQ(level.root.requests, (std::vector<std::string>{"save", "main menu"}));
}

TEST_F(InGameBeginSectionTest, TapsSelectAndPerformSwipesOpenTheScoreboardOnline)
{
	struct Case
	{
		const char* name;
		bool online;
		float fromY;
		float toY;
		float toX;
		/** The selection after the touch; -1: the scoreboard is shown; -2: the level resumed. */
		std::int32_t result;
	};
	// Three rows in a view of 480 × 270 (content bounds 0, 38, 480, 248): at 38 + 0.36 × 248 × 0.7 ≈ 100.5 and every 42.56 pixels below.
	const Case cases[] = {
		{"a tap on the second row", false, 143.0f, 143.0f, 0.5f, 1},
		{"a tap that moves 15 pixels", false, 143.0f, 158.0f, 0.5f, 1},
		{"a tap that moves 16 pixels", false, 143.0f, 159.0f, 0.5f, 0},
		{"a tap above the rows", false, 70.0f, 70.0f, 0.5f, 0},
		{"a tap on the selected row", false, 100.0f, 100.0f, 0.5f, -2},
		{"a swipe down in a local game", false, 100.0f, 160.0f, 0.5f, 0},
		{"a swipe down online", true, 100.0f, 160.0f, 0.5f, -1},
		{"a sideways swipe online", true, 100.0f, 160.0f, 0.85f, 0},
	};
	for (const Case& c : cases) {
		// Both kinds of level are constructed, but just the one the case asks for is started.
		NetworkManager network;
		HeadlessLevel<> single;
		HeadlessLevel<OnlineLevel> online(&network);
		Zelk2::LevelHandler* level;
		if (c.online) {
			ASSERT_TRUE(online.start(LevelTesting::levelRecord("tests/floor")));
			level = online.level.get();
		} else {
			ASSERT_TRUE(single.start(LevelTesting::levelRecord("tests/floor")));
			level = single.level.get();
		}
		// A level that is not paused has no pause menu, and the result -2 is recognised by that
		// menu having gone.
		level->PauseGame();
		Menu menu(level);
		layOut(menu);
		const Vorn::Vector2i view = menu.container.viewSize;
		// Down, Move and Up are sent for plain taps too, with a Move that goes nowhere. The
		// heights are divided by the view's because touches carry fractions of it.
		menu.section->OnTouchEvent(touch(Vorn::TouchEventType::Down, 0.5f, c.fromY / float(view.Y)), view);
		menu.section->OnTouchEvent(touch(Vorn::TouchEventType::Move, c.toX, c.toY / float(view.Y)), view);
		menu.section->OnTouchEvent(touch(Vorn::TouchEventType::Up, c.toX, c.toY / float(view.Y)), view);
		if (c.result == -1) {
			EXPECT_NE(menu.container.GetCurrentSection()->As<Zelk2::UI::Menu::InGameScoreboardSection>(), nullptr) << c.name;
		} else if (c.result == -2) {
			EXPECT_EQ(level->GetPauseMenu(), nullptr) << c.name;
		} else {
			EXPECT_EQ(menu.container.GetCurrentSection(), menu.section) << c.name;
			EXPECT_EQ(menu.section->GetSelectedIndex(), c.result) << c.name;
			EXPECT_NE(level->GetPauseMenu(), nullptr) << c.name;
		}
	}
}

TEST_F(InGameBeginSectionTest, AClientsSpectateSendsOneRequestToTheServerAndResumes)
{
	MultiplayerTesting::RecordingHandler serverHandler;
	MultiplayerTesting::RecordingHandler clientHandler;
	Zelk2::Multiplayer::NetworkManagerBase server;
	NetworkManager client;
	// Port 0 lets the system choose a free one, and `GetBoundPort` tells the client which it was.
	// The server therefore has to be up before the client is made.
	ASSERT_TRUE(server.CreateServer(&serverHandler, 0));
	client.CreateClient(&clientHandler, Testing::view("127.0.0.1:" + std::to_string(server.GetBoundPort())), 0, 1);
	// Both ends must have seen the connection, since a request sent earlier could be lost or have
	// no peer to go to.
	ASSERT_TRUE(clientHandler.WaitFor(HandlerEvent::Connected));
	ASSERT_TRUE(serverHandler.WaitFor(HandlerEvent::Connected));
	// Set in the client's own configuration, from which the menu decides whether to offer
	// "Spectate".
	client.GetServerConfiguration().EnableSpectate = true;

	{
		// The level uses `client`, so this block ends it before the client is disposed of below.
		HeadlessLevel<OnlineLevel> level(&client);
		ASSERT_TRUE(level.start(LevelTesting::levelRecord("tests/floor")));
		ASSERT_FALSE(level.level->IsServer());
		// An id above 127 does not fit in one seven-bit group, so the request has to carry it in
		// two bytes.
		level.level->givePlayer(300);
		level.root.runCallbacks();
		level.level->PauseGame();
		Menu menu(level.level.get());
		ASSERT_EQ(captions(*menu.section)[1], "Spectate");
		menu.container.tap(Vorn::KeySym::DOWN);
		menu.container.tap(Vorn::KeySym::RETURN);
		EXPECT_EQ(level.level->GetPauseMenu(), nullptr) << "the level goes on at once";

		ASSERT_TRUE(serverHandler.WaitFor(HandlerEvent::Packet));
		const std::vector<HandlerEvent> packets = serverHandler.Events(HandlerEvent::Packet);
		// Checks that choosing the entry sends one request and nothing beside it.
		ASSERT_EQ(packets.size(), 1u);
		EXPECT_EQ(packets[0].Type, std::uint8_t(Zelk2::Multiplayer::ClientPacketType::PlayerSpectateRequest));
		// The number is checked as well as the name: both ends must agree on it, and a reordered
		// enumeration would pass the line above.
		EXPECT_EQ(packets[0].Type, 34);
		EXPECT_EQ(packets[0].Channel, 0);
		// 300 in seven-bit groups, low first, then "start spectating".
		EXPECT_EQ(packets[0].Payload, (std::vector<std::uint8_t>{0xAC, 0x02, 0x01}));
	}
	client.Dispose();
	server.Dispose();
}

TEST_F(InGameBeginSectionTest, ChangeCharacterShowsTheLobbyWithTheTeamOfThePlayer)
{
	struct Case
	{
		const char* name;
		bool descriptor;
		std::uint8_t team;
		std::int32_t selected;
	};
	// With three teams the lobby offers 0 to 2 and, at index 3, Auto. Team 1 is taken over as it
	// is; team 7, or a player without a descriptor, ends up at Auto.
	const Case cases[] = {
		{"team 1", true, 1, 1},
		{"a team the lobby does not offer", true, 7, 3},
		{"no descriptor", false, 0, 3},
	};
	// The lobby is the player's, which a dedicated server (a resolver without graphics) has not.
	LevelTesting::WithoutTileTextures noTextures;
	// Without this the level would have no lobby, and `GetInGameLobby` below would give null.
	Zelk2::ContentResolver::Get().SetHeadless(false);
	for (const Case& c : cases) {
		NetworkManager network;
		// A reference, so the settings reach the network manager directly. They are made before
		// the level starts and come back from the lobby at the end of the loop.
		Zelk2::Multiplayer::ServerConfiguration& configuration = network.GetServerConfiguration();
		configuration.GameMode = Zelk2::Multiplayer::MpGameMode::TeamBattle;
		configuration.TeamCount = 3;
		configuration.AllowTeamSelection = true;
		configuration.AllowedPlayerTypes = 0x05;
		if (c.descriptor) {
			network.GetOrCreateLocalPeerDescriptor(0)->Team = c.team;
		}
		HeadlessLevel<OnlineLevel> level(&network);
		ASSERT_TRUE(level.start(LevelTesting::levelRecord("tests/floor")));
		level.level->PauseGame();
		Zelk2::UI::Multiplayer::MpInGameLobby* lobby = level.level->GetInGameLobby();
		ASSERT_NE(lobby, nullptr);
		// Moves the focus away from the Character row, so the check below proves that opening the
		// lobby puts it back there.
		lobby->SetFocusedRow(Zelk2::UI::Multiplayer::MpInGameLobby::Row::Teams);
		Menu menu(level.level.get());
		ASSERT_EQ(captions(*menu.section)[1], "Change Character");
		menu.container.tap(Vorn::KeySym::DOWN);
		menu.container.tap(Vorn::KeySym::RETURN);
		EXPECT_TRUE(lobby->IsVisible()) << c.name;
		EXPECT_EQ(lobby->GetAllowedPlayerTypes(), 0x05) << c.name;
		EXPECT_TRUE(lobby->UsesTeams()) << c.name;
		EXPECT_EQ(lobby->GetTeamCount(), 3) << c.name;
		EXPECT_TRUE(lobby->IsTeamSelectionAllowed()) << c.name;
		EXPECT_EQ(lobby->GetFocusedRow(), Zelk2::UI::Multiplayer::MpInGameLobby::Row::Character) << c.name;
		EXPECT_EQ(lobby->GetSelectedTeam(), c.selected) << c.name;
		// Index 3 is a place in the lobby's list and not a team, so it is turned into 255 for the
		// request; 0 to 2 go out unchanged.
		EXPECT_EQ(lobby->GetRequestedTeam(), c.selected == 3 ? 255 : c.selected) << "the Auto entry is sent as 255";
		EXPECT_EQ(level.level->GetPauseMenu(), nullptr) << "the lobby is seen without the pause menu";
	}
}

TEST_F(InGameBeginSectionTest, TheServersSpectateMakesItsLocalPlayersSpectators)
{
	MultiplayerTesting::RecordingHandler handler;
	NetworkManager server;
	Zelk2::Multiplayer::ServerConfiguration configuration;
	// A private server: nothing is announced on the network.
	configuration.IsPrivate = true;
	configuration.EnableSpectate = true;
	configuration.EnableFreeCamera = true;
	// Takes a port found free at this moment, so that the test does not depend on a fixed one
	// being unused.
	configuration.ServerPort = MultiplayerTesting::FreeUdpPort();
	ASSERT_TRUE(server.CreateServer(&handler, std::move(configuration)));
	{
		HeadlessLevel<OnlineLevel> level(&server);
		ASSERT_TRUE(level.start(LevelTesting::levelRecord("tests/floor")));
		ASSERT_TRUE(level.level->IsServer());
		std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> local = server.GetOrCreateLocalPeerDescriptor(0);
		// Ties the descriptor to the level's first player, which is how the server finds whose
		// state the menu entry changes.
		local->Player = level.level->GetPlayers()[0];
		// Not spectating yet, so the entry reads "Spectate". Performing it turns 0x10 into 0x12:
		// the bit already set is kept and another is added.
		local->SpectateState = 0x10;
		level.level->PauseGame();
		Menu menu(level.level.get());
		ASSERT_EQ(captions(*menu.section)[1], "Spectate");
		menu.container.tap(Vorn::KeySym::DOWN);
		menu.container.tap(Vorn::KeySym::RETURN);
		EXPECT_EQ(local->SpectateState, 0x12) << "spectating at its own request, with the free camera the server allows";
		EXPECT_EQ(level.level->GetPauseMenu(), nullptr);
		// The descriptor is shared with the server and outlives the level, so its pointer to the
		// player is cleared before the level takes the player with it.
		local->Player = nullptr;
	}
	// Comes after the block, when the level that uses the server has gone.
	server.Dispose();
}
