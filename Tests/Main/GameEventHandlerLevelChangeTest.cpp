// Level changes and screen switching: which screen a level change ends in, the special targets,
// the network game and the resume file around them.

#include "../Zelk2/ContentTestSupport.h"
#include "../Zelk2/LevelHandler/LevelTestSupport.h"
#include "../Zelk2/EpisodeTestSupport.h"
#include "ScreenTestSupport.h"

#include <Vorn/Application.h>
#include <Vorn/Graphics/Viewport.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Cinematics.h>
#include <Zelk2/UI/InGameConsole.h>
#include <Zelk2/UI/LoadingHandler.h>
#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>
#include <Zelk2/UI/Menu/SimpleMessageSection.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

using ScreenTesting::Journal;
using ScreenTesting::RecordingScreen;
using Testing::str;
using Zelk2::IScreenHandler;
using Zelk2::LevelInitialization;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::UI::Menu::MainMenu;

namespace
{
	// Compared whole with the menu's message, so the colour marks and line breaks count as much as
	// the words.
	const std::string CannotLoadLevel =
		"\f[c:#704a4a]Cannot load specified level!\f[/c]\n\n\nMake sure all necessary files\nare accessible and try it again.";

	enum class Screen
	{
		None,
		Level,
		MpLevel,
		Menu,
		/** A screen of the base's id only (the loading screen, the cinematics player, a test's own). */
		Other,
	};

	const char* nameOf(Screen screen)
	{
		switch (screen) {
			case Screen::None: return "none";
			case Screen::Level: return "level";
			case Screen::MpLevel: return "multiplayer level";
			case Screen::Menu: return "main menu";
			case Screen::Other: return "other";
		}
		return "?";
	}

	// Fills the first carry-over slot only; tests that want a second player set the type of slot 1
	// themselves.
	LevelInitialization levelNamed(const std::string& name, const std::string& lastEpisode = "")
	{
		LevelInitialization record;
		record.LevelName = Testing::view(name);
		record.LastEpisodeName = Testing::view(lastEpisode);
		record.PlayerCarryOvers[0].Type = 1;
		return record;
	}

	/**
		A root controller over a content folder of its own, with the preferences file (and so the
		resume file) in a folder of its own. Episodes "prince" (next "rescue") and "rescue" (first
		level "01") exist, and so do the levels "prince/01", "prince/02" and "rescue/01".
	*/
	class GameEventHandlerLevelChangeTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			writeContent();
			_root = ScreenTesting::makeRootController();
		}

		// Also called in the middle of a test to restore files it has deleted, so it writes the
		// complete set each time. Only "prince" names a next episode: the chain ends at "rescue",
		// and the end-of-episode cases rely on that.
		void writeContent()
		{
			EpisodeTesting::EpisodeFile prince;
			prince.nextEpisode = "rescue";
			_content.Write("Episodes/prince.qze", prince.bytes());
			EpisodeTesting::EpisodeFile rescue;
			rescue.displayName = "The Rescue";
			rescue.previousEpisode = "prince";
			_content.Write("Episodes/rescue.qze", rescue.bytes());
			LevelTesting::writeLevelResources(_content);
			for (const char* level : {"prince/01", "prince/02", "rescue/01"}) {
				_content.Write(std::string("Episodes/") + level + ".qzl", LevelTesting::playableLevelFile());
			}
		}

		void TearDown() override
		{
			// The controller goes first, while headless mode and the folders are still as the test
			// left them. Headless mode is global, so a test that sets it would otherwise pass it
			// on to the next.
			_root.reset();
			Zelk2::ContentResolver::Get().SetHeadless(false);
		}

		/** Carries out `record` as a level change does: queued, then run at the next frame. */
		void changeLevel(LevelInitialization&& record)
		{
			_root->ChangeLevel(std::move(record));
			_root->OnBeginFrame();
		}

		Screen current() const
		{
			const std::shared_ptr<IScreenHandler>& screen = _root->GetCurrentHandler();
			if (screen == nullptr) {
				return Screen::None;
			}
			// Asked before the plain level: should a multiplayer level answer to that type as
			// well, the other order would report it as Level.
			if (screen->As<MpLevelHandler>() != nullptr) {
				return Screen::MpLevel;
			}
			if (screen->As<Zelk2::LevelHandler>() != nullptr) {
				return Screen::Level;
			}
			if (screen->As<MainMenu>() != nullptr) {
				return Screen::Menu;
			}
			return Screen::Other;
		}

		/** The level name of the current level screen; empty when it is none. */
		std::string levelName() const
		{
			return ScreenTesting::currentLevelName(*_root);
		}

		/** The text of the message on top of the current main menu; empty when there is none. */
		std::string message() const
		{
			return ScreenTesting::shownMessage(*_root);
		}

		std::string resumeFile() const
		{
			return _configFolder.file("Zelk2.resume");
		}

		/** Starts a local split-screen game on "prince/01": the root controller holds a local session. */
		void startSplitScreenGame()
		{
			LevelInitialization record = levelNamed("prince/01");
			record.GameMode = MpGameMode::Cooperation;
			record.PlayerCarryOvers[1].Type = 2;
			changeLevel(std::move(record));
			// An ASSERT that fails in a helper leaves the helper only, so the calling test still
			// goes on.
			ASSERT_EQ(current(), Screen::MpLevel);
			ASSERT_NE(_root->GetNetworkManager(), nullptr);
		}

		// Members are destroyed from last to first, so the controller goes before the folders it
		// works in.
		ScreenTesting::PreferencesFolder _configFolder;
		ContentTesting::ContentFolder _content;
		LevelTesting::WithoutTileTextures _withoutTileTextures;
		std::unique_ptr<GameEventHandler> _root;
	};

	TEST_F(GameEventHandlerLevelChangeTest, ALevelChangeIsCarriedOutAtTheNextFrameWhicheverThreadAskedForIt)
	{
		// The thread is joined before anything is checked, so the request is complete, yet the
		// screen must still be unchanged: carrying it out belongs to OnBeginFrame on the main
		// thread.
		std::thread other([&]() { _root->ChangeLevel(levelNamed("prince/02")); });
		other.join();
		EXPECT_EQ(current(), Screen::None) << "asking only queues";
		_root->OnBeginFrame();
		EXPECT_EQ(current(), Screen::Level);
		EXPECT_EQ(levelName(), "prince/02");
	}

	TEST_F(GameEventHandlerLevelChangeTest, AChangedLevelIsLoadedWithItsPlayersAtTheirStart)
	{
		LevelInitialization record = levelNamed("prince/02");
		// The type marks slot 1 as a second player, which gives the two players and two viewports
		// checked below.
		record.PlayerCarryOvers[1].Type = 2;
		record.PlayerCarryOvers[1].Score = 1200;
		changeLevel(std::move(record));
		auto* level = _root->GetCurrentHandler()->As<Zelk2::LevelHandler>();
		ASSERT_NE(level, nullptr);
		ASSERT_NE(level->GetTileMap(), nullptr);
		ASSERT_NE(level->GetEventMap(), nullptr);
		auto players = level->GetPlayers();
		ASSERT_EQ(players.size(), 2u);
		// The start of the fixture level is tile (2, 1): (64, 24), the two players 5 pixels to either side of it.
		EXPECT_EQ(players[0]->_position, Vorn::Vector2f(59.0f, 29.0f));
		EXPECT_EQ(players[1]->_position, Vorn::Vector2f(69.0f, 9.0f));
		EXPECT_EQ(players[1]->_playerType, Zelk2::Actors::PlayerType::Brix);
		EXPECT_EQ(players[1]->_score, 1200);
		// The viewport set-up that followed the change reached the level.
		EXPECT_EQ(level->GetViewports().size(), 2u);
	}

	TEST_F(GameEventHandlerLevelChangeTest, OrdinaryLevelsGetTheScreenOfTheirKindOfGame)
	{
		// A local level without a game mode gets the plain level screen; cooperation or an online
		// battle gets the multiplayer one. A level that cannot be loaded ends in the menu with a
		// message. The resume file goes only when a local level has really started: a failed load
		// or an online game must leave the saved game alone.
		const struct
		{
			const char* name;
			std::string level;
			bool isLocalSession;
			MpGameMode mode;
			Screen screen;
			bool resumeFileKept;
			std::string message;
		} cases[] = {
			{"single player", "prince/02", true, MpGameMode::None, Screen::Level, false, ""},
			{"local split screen", "prince/02", true, MpGameMode::Cooperation, Screen::MpLevel, false, ""},
			{"online", "prince/02", false, MpGameMode::Battle, Screen::MpLevel, true, ""},
			{"missing level", "prince/03", true, MpGameMode::None, Screen::Menu, true, CannotLoadLevel},
			{"missing online level", "prince/03", false, MpGameMode::None, Screen::Menu, true, CannotLoadLevel},
			{"escaping the content folder", "../Cache/Episodes/prince/02", true, MpGameMode::None, Screen::Menu, true, CannotLoadLevel},
			{"absolute", "/etc/passwd", true, MpGameMode::None, Screen::Menu, true, CannotLoadLevel},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			// Each row gets a new controller, so no screen, message or network game of the row
			// before is left.
			_root = ScreenTesting::makeRootController();
			// Written anew for each row, because a local level that starts deletes it.
			ASSERT_TRUE(Testing::WriteFile(resumeFile(), "saved"));
			LevelInitialization record = levelNamed(c.level, "prince");
			record.IsLocalSession = c.isLocalSession;
			record.GameMode = c.mode;
			Testing::LogCapture capture;
			changeLevel(std::move(record));

			EXPECT_EQ(nameOf(current()), std::string(nameOf(c.screen)));
			if (c.screen == Screen::Level || c.screen == Screen::MpLevel) {
				EXPECT_EQ(levelName(), c.level);
			}
			EXPECT_EQ(Testing::PathExists(resumeFile()), c.resumeFileKept);
			EXPECT_EQ(message(), c.message);
			// Two errors are accepted, as a name may be refused outright or its level may fail to
			// load. Which of them a row gives is not fixed here.
			if (!c.message.empty()) {
				EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Error, "Cannot load level \"" + c.level + "\"") ||
					capture.contains(Haxel::TraceLevel::Error, "Level name \"" + c.level + "\" is refused"));
			}
			// The multiplayer level is what network threads reach, and only while it is current.
			EXPECT_EQ(_root->GetCurrentMpHandler() != nullptr, c.screen == Screen::MpLevel);
		}
	}

	TEST_F(GameEventHandlerLevelChangeTest, ALocalSplitScreenGameRunsAsALocalServer)
	{
		startSplitScreenGame();
		// Borrowed from the controller. The single-player level below ends the session, so the
		// pointer is used before that change and the controller is asked again afterwards.
		Zelk2::Multiplayer::NetworkManager* manager = _root->GetNetworkManager();
		EXPECT_EQ(manager->GetState(), Zelk2::Multiplayer::NetworkState::LocalSession);
		// With a minimum of one player and no seconds before the game, a local game has nothing to
		// wait for.
		EXPECT_EQ(manager->GetServerConfiguration().MinPlayerCount, 1u);
		EXPECT_EQ(manager->GetServerConfiguration().PreGameSecs, 0u);
		EXPECT_EQ(manager->GetServerConfiguration().GameMode, MpGameMode::Cooperation);
		auto* level = _root->GetCurrentHandler()->As<MpLevelHandler>();
		EXPECT_TRUE(level->IsServer());
		EXPECT_TRUE(level->IsLocalSession());

		// A single-player level afterwards ends the local session.
		changeLevel(levelNamed("prince/02"));
		EXPECT_EQ(current(), Screen::Level);
		EXPECT_EQ(_root->GetNetworkManager(), nullptr);
		EXPECT_EQ(_root->GetCurrentMpHandler(), nullptr);
	}

	TEST_F(GameEventHandlerLevelChangeTest, NoLevelLeadsToTheMainMenuAndEndsTheNetworkGame)
	{
		// An empty level name asks for no level, so unlike a missing level it brings the menu
		// without an error message.
		changeLevel(LevelInitialization());
		EXPECT_EQ(current(), Screen::Menu);
		EXPECT_EQ(message(), "");

		startSplitScreenGame();
		// The console history is not tied to one level object, so it has to be emptied when the
		// game ends.
		Zelk2::UI::InGameConsole::AppendMessage("said in the level");
		Testing::LogCapture capture;
		changeLevel(LevelInitialization());
		EXPECT_EQ(current(), Screen::Menu);
		EXPECT_EQ(_root->GetNetworkManager(), nullptr);
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Warning, "Failed to load level \"\", disposing network manager"));
		EXPECT_EQ(Zelk2::UI::InGameConsole::GetHistorySize(), 0u) << "a new game starts without the old console lines";
	}

	TEST_F(GameEventHandlerLevelChangeTest, TheEndOfAnEpisodeGoesOnToTheNextOne)
	{
		// nextEpisodeFile names an episode file to delete before the change, and
		// nextFirstLevelExists set to false deletes "rescue/01". For ":end" after "prince", that
		// episode names "rescue" as the next one, which starts at "01", so "rescue/01" is loaded.
		// Without a usable next episode the menu opens with no message; the message belongs to a
		// level that was chosen and could not be loaded. ":ending" begins like ":end" but is
		// treated as an ordinary level name, hence the message.
		const struct
		{
			const char* name;
			std::string level;
			std::string lastEpisode;
			std::string nextEpisodeFile;
			bool nextFirstLevelExists;
			Screen screen;
			std::string levelName;
			std::string message;
		} cases[] = {
			{"end", ":end", "prince", "", true, Screen::Level, "rescue/01", ""},
			{"episode and end", "prince/:end", "prince", "", true, Screen::Level, "rescue/01", ""},
			// As the converter writes a legacy level's exit to "endepis".
			{"end of a converted level", ":end/endepis", "prince", "", true, Screen::Level, "rescue/01", ""},
			{"converted end, no next episode", ":end/end", "rescue", "", true, Screen::Menu, "", ""},
			{"no next episode", ":end", "rescue", "", true, Screen::Menu, "", ""},
			{"next episode named but missing", ":end", "prince", "rescue", true, Screen::Menu, "", ""},
			{"next episode without its first level", ":end", "prince", "", false, Screen::Menu, "", CannotLoadLevel},
			{"unknown episode", ":end", "unknown", "", true, Screen::Menu, "", ""},
			{"not a special name", ":ending", "prince", "", true, Screen::Menu, "", CannotLoadLevel},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			_root = ScreenTesting::makeRootController();
			const std::string cache = str(Zelk2::ContentResolver::Get().GetCachePath());
			if (!c.nextEpisodeFile.empty()) {
				std::remove((cache + "Episodes/" + c.nextEpisodeFile + ".qze").c_str());
			}
			if (!c.nextFirstLevelExists) {
				std::remove((cache + "Episodes/rescue/01.qzl").c_str());
			}
			changeLevel(levelNamed(c.level, c.lastEpisode));
			EXPECT_EQ(nameOf(current()), std::string(nameOf(c.screen)));
			EXPECT_EQ(levelName(), c.levelName);
			EXPECT_EQ(message(), c.message);
			// Put the content back for the next case.
			writeContent();
		}
	}

	TEST_F(GameEventHandlerLevelChangeTest, ADedicatedServerWhoseLevelCannotFollowQuits)
	{
		// Set on the global resolver before the controllers of this test are made, and undone in
		// TearDown.
		Zelk2::ContentResolver::Get().SetHeadless(true);
		for (const char* level : {":end", "prince/03", ""}) {
			SCOPED_TRACE(level);
			_root = ScreenTesting::makeRootController();
			Testing::LogCapture capture;
			// "rescue" has no next episode, so ":end" has nowhere to go; the other two names are a
			// missing level and none at all. Each of the three must end a headless run without a
			// screen.
			changeLevel(levelNamed(level, "rescue"));
			EXPECT_EQ(current(), Screen::None) << "no menu for nobody";
			EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Error, "Failed to load level \"" + std::string(level) + "\", shutting down server"));
			EXPECT_TRUE(Vorn::GetApplication().ShouldQuit());
		}
	}

	TEST_F(GameEventHandlerLevelChangeTest, TheCreditsPlayTheEndingAndThenEndTheEpisode)
	{
		// The second name is how the converter writes a legacy level's exit to "ending".
		for (const char* name : {"prince/:credits", ":credits/ending"}) {
			SCOPED_TRACE(name);
			_root = ScreenTesting::makeRootController();
			// A frame is part of this call: the queued change installs the player, then the
			// begin-frame hook of that same frame reaches it. That is its first frame, so a single
			// further one is enough to get to the menu.
			changeLevel(levelNamed(name, "prince"));
			auto* cinematics = _root->GetCurrentHandler().get();
			ASSERT_NE(cinematics, nullptr);
			// The player has no id of its own to ask for, so the other screens are ruled out
			// first; the static_cast below does no check itself.
			EXPECT_EQ(cinematics->As<MainMenu>(), nullptr);
			EXPECT_EQ(cinematics->As<Zelk2::LevelHandler>(), nullptr);
			// The only screen that takes a name is the cinematics player.
			EXPECT_EQ(str(static_cast<Zelk2::UI::Cinematics*>(cinematics)->GetName()), "ending");

			// Without a video it reports its end in its first frame; the episode ends at the frame after.
			_root->OnBeginFrame();
			// "prince" has a next episode with a first level, yet the credits lead to the menu and
			// not to "rescue/01".
			EXPECT_EQ(current(), Screen::Menu);
		}
	}

	TEST_F(GameEventHandlerLevelChangeTest, GameOverEndsTheGameAndALocalSessionButNotAnOnlineGame)
	{
		startSplitScreenGame();
		changeLevel(levelNamed("prince/:gameover", "prince"));
		EXPECT_EQ(current(), Screen::Menu);
		EXPECT_EQ(message(), "");
		EXPECT_EQ(_root->GetNetworkManager(), nullptr);

		changeLevel(levelNamed("prince/02"));
		changeLevel(levelNamed(":gameover", "prince"));
		EXPECT_EQ(current(), Screen::Menu);

		// In an online game the server decides what follows: the game goes on without this level.
		Zelk2::Multiplayer::ServerInitialization server;
		server.Configuration.ServerPort = 0;	// a free port of the machine's choosing
		server.Configuration.IsPrivate = true;
		server.InitialLevel = levelNamed("prince/01");
		ASSERT_TRUE(_root->CreateServer(std::move(server)));
		Zelk2::Multiplayer::NetworkManager* online = _root->GetNetworkManager();
		ASSERT_NE(online, nullptr);
		// Sets this game apart from the split-screen one above: the kind of session decides
		// whether game over disposes of the manager.
		ASSERT_NE(online->GetState(), Zelk2::Multiplayer::NetworkState::LocalSession);
		changeLevel(levelNamed("prince/:gameover", "prince"));
		EXPECT_EQ(current(), Screen::Menu);
		EXPECT_EQ(_root->GetNetworkManager(), online);
	}

	TEST_F(GameEventHandlerLevelChangeTest, GoingToTheMainMenuKeepsAMenuThatIsAlreadyCurrent)
	{
		Testing::LogCapture capture;
		_root->GoToMainMenu(true);
		EXPECT_EQ(current(), Screen::None) << "asking only queues";
		_root->OnBeginFrame();
		ASSERT_EQ(current(), Screen::Menu);
		auto* menu = _root->GetCurrentHandler()->As<MainMenu>();
		EXPECT_GT(menu->GetTransitionWhite(), 0.9f) << "after the intro, under the white cover";
		// Puts a second section over the first, so that the return to the first one below has
		// something to remove.
		Zelk2::UI::Menu::SimpleMessageSection::Show(menu, "covering", false);

		_root->GoToMainMenu(false);
		_root->OnBeginFrame();
		EXPECT_EQ(_root->GetCurrentHandler()->As<MainMenu>(), menu) << "the same menu";
		ASSERT_NE(menu->GetCurrentSection(), nullptr);
		EXPECT_NE(menu->GetCurrentSection()->As<Zelk2::UI::Menu::BeginSection>(), nullptr) << "back at its first section";
		// One section is left: the covering one was removed, not just put behind.
		EXPECT_EQ(menu->GetSectionCount(), 1u);
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Info, "Going to main menu"));

		// The level replaces the menu, so the pointer held in menu must not be used from here on.
		startSplitScreenGame();
		_root->GoToMainMenu(false);
		_root->OnBeginFrame();
		EXPECT_EQ(current(), Screen::Menu);
		EXPECT_EQ(_root->GetCurrentHandler()->As<MainMenu>()->GetTransitionWhite(), 0.0f);
		EXPECT_EQ(_root->GetNetworkManager(), nullptr) << "leaving for the menu ends the network game";
	}

	TEST_F(GameEventHandlerLevelChangeTest, InstallingAScreenReleasesTheOldOneThenSetsUpTheNewOne)
	{
		Journal journal;
		_root->SetCurrentHandler(IScreenHandler::Create<RecordingScreen>(journal, "old"));
		journal.clear();
		// Stands for a viewport left in the global chain by an earlier screen. It is a local
		// object, so the chain must drop its pointer before the test ends, which installing the
		// next screen does.
		Vorn::Viewport stale;
		Vorn::Viewport::GetChain().push_back(&stale);

		_root->SetCurrentHandler(IScreenHandler::Create<RecordingScreen>(journal, "new", 1));
		// Without a window the drawable size is 0 × 0.
		EXPECT_EQ(journal, (Journal{"old: destroyed", "new: viewport 0x0", "new: cursor"}));
		EXPECT_EQ(Vorn::Viewport::GetChain().size(), 0u) << "the new screen registers its own viewports";
		// The journal is a local of this test while the controller belongs to the fixture. Without
		// this reset the screen "new" would be destroyed in TearDown and write its last line into
		// a journal that no longer exists.
		_root.reset();
	}

	TEST_F(GameEventHandlerLevelChangeTest, TheVerificationWaitShowsTheLoadingScreenUntilTheCheckHasEnded)
	{
		_root->ShowVerificationWait();
		// Kept for its address: the frames before the flag is raised must leave this very screen
		// current.
		IScreenHandler* loading = _root->GetCurrentHandler().get();
		ASSERT_NE(loading, nullptr);
		EXPECT_EQ(loading->As<MainMenu>(), nullptr);
		for (int i = 0; i < 3; i++) {
			_root->OnBeginFrame();
			EXPECT_EQ(_root->GetCurrentHandler().get(), loading);
		}
		_root->RaiseStateFlags(Zelk2::RootControllerFlags::IsVerified);
		_root->OnBeginFrame();
		// The begin-frame hook runs after the queued callbacks, so a menu asked for in the first
		// frame after the flag is installed in the second.
		_root->OnBeginFrame();
		ASSERT_EQ(current(), Screen::Menu);
		EXPECT_GT(_root->GetCurrentHandler()->As<MainMenu>()->GetTransitionWhite(), 0.9f) << "after the intro, under the white cover";
	}
}
