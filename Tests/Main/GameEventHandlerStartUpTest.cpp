// Start-up and the first screen: the intro, the loading screen and the main menu around the cache
// check; a level file, a connection and the dedicated server from the command line.

#include "../Vorn/Audio/AudioTestSupport.h"
#include "../Zelk2/ContentTestSupport.h"
#include "../Zelk2/LevelHandler/LevelTestSupport.h"
#include "../Zelk2/Multiplayer/Fixtures/LoopbackPort.h"
#include "ScreenTestSupport.h"

#include <Shared/IO/FileSystem.h>
#include <Vorn/Application.h>
#include <Vorn/FrameStatistics.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Cinematics.h>
#include <Zelk2/UI/LoadingHandler.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using Haxel::Containers::StringView;
using Testing::str;
using Zelk2::Compatibility::ConversionProgress;
using Zelk2::Compatibility::LibraryConversionResult;
using Zelk2::RootControllerFlags::IsPlayable;
using Zelk2::RootControllerFlags::IsVerified;

namespace
{
	// The stand-in library conversion holds the cache check until the test lets it go.
	std::atomic<bool> conversionReleased{true};

	// Ignores its arguments, converts nothing and reports success once the flag is true. The flag
	// starts out true, so a test that never clears it gets an immediate success.
	LibraryConversionResult heldConverter(StringView, StringView, StringView, ConversionProgress)
	{
		while (!conversionReleased.load()) {
			std::this_thread::yield();
		}
		return LibraryConversionResult::Success;
	}

	/** Remembers the mixing rates asked of it. */
	class FrequencyRecordingDevice : public AudioTesting::FakeAudioDevice
	{
	public:
		void setOutputFrequency(std::int32_t frequency) override { requested.push_back(frequency); }
		std::vector<std::int32_t> requested;
	};

	class GameEventHandlerStartUpTest : public ::testing::Test
	{
	protected:
		// Runs after the fixture's members are built, so the temporary folders already stand when
		// the library is written. The settings touched here are process-wide and are set again for
		// each test.
		void SetUp() override
		{
			Zelk2::PreferencesCache::ResumeOnStart = false;
			Zelk2::ContentResolver::Get().SetPrebaked(false);
			Testing::WriteFile(Testing::str(Zelk2::ContentResolver::Get().GetSourcePath()) + "Anims.qza", "library");
			// Installed before the root controller exists, so no cache check can begin with
			// another converter. The text "library" is no real library, which does not matter
			// because heldConverter never opens it.
			GameEventHandler::SetLibraryConverter(&heldConverter);
			_root = ScreenTesting::makeRootController();
		}

		void TearDown() override
		{
			// Released first: a test that fails an assertion while holding the converter would
			// otherwise leave it spinning, and whatever waits for it to return would hang. The
			// converter is taken out only after the root controller is gone.
			conversionReleased = true;
			_root.reset();
			GameEventHandler::SetLibraryConverter(nullptr);
		}

		// The views point into the strings, so both are kept in members and stay valid after the
		// call. All strings are copied before the first view is taken, since a vector that grew
		// later could move them. Clearing the views lets one test start more than once.
		void start(const std::vector<std::string>& arguments)
		{
			_arguments = arguments;
			_views.clear();
			for (const std::string& argument : _arguments) {
				_views.push_back(Testing::view(argument));
			}
			_root->InitializeWithArguments(Haxel::Containers::ArrayView<const StringView>(_views.data(), _views.size()));
		}

		/** A server configuration `name` in the preferences folder: one level on a free port, and the level in the content. */
		void writeServerConfiguration(const std::string& name)
		{
			LevelTesting::writeLevelResources(_content, true);
			_content.WriteContent("Episodes/unknown/arena.qzl", LevelTesting::playableLevelFile());
			// The playlist names the level without its folder, while the running level reports
			// itself as "unknown/arena". The port is picked anew on each call rather than fixed,
			// so a busy port does not spoil the test.
			const std::string text = "{\"ServerPort\": " + std::to_string(MultiplayerTesting::FreeUdpPort()) +
				", \"Playlist\": [{\"LevelName\": \"arena\", \"GameMode\": \"coop\"}]}";
			// A failed assertion here leaves only this helper: the calling test is marked as
			// failed but still runs on.
			ASSERT_TRUE(Testing::WriteFile(_configFolder.file(name), text));
		}

		// Polls without a deadline. Call it only after a start and with conversionReleased true,
		// otherwise the loop never ends.
		void waitForVerification()
		{
			while ((_root->GetStateFlags() & IsVerified) == 0) {
				std::this_thread::yield();
			}
		}

		// Null both when there is no screen and when the screen is of another type, so one check
		// covers both. The pointer is only borrowed: a later frame may replace the screen, which
		// is why tests ask again after OnBeginFrame.
		template<class T>
		T* current() const
		{
			const auto& screen = _root->GetCurrentHandler();
			return (screen != nullptr ? screen->As<T>() : nullptr);
		}

		ScreenTesting::PreferencesFolder _configFolder;
		ContentTesting::ContentFolder _content;
		LevelTesting::WithoutTileTextures _withoutTileTextures;
		// Reset in TearDown rather than left to the destructor, which would destroy the later
		// members _views and _arguments before it.
		std::unique_ptr<GameEventHandler> _root;
		std::vector<std::string> _arguments;
		std::vector<StringView> _views;
	};
}

TEST_F(GameEventHandlerStartUpTest, AnIntroEndingBeforeTheCheckShowsTheLoadingScreenThenTheMenu)
{
	// Cleared before the start, otherwise the check could finish before the intro ends and no
	// loading screen would be needed.
	conversionReleased = false;
	Testing::LogCapture log;
	start({});
	auto* intro = current<Zelk2::UI::Cinematics>();
	ASSERT_NE(intro, nullptr);
	EXPECT_EQ(str(intro->GetName()), "intro");
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Rendering resolution: "));

	// The video has played and the check still runs: a loading screen waits for it.
	EXPECT_TRUE(GameEventHandler::OnIntroEnded(_root.get(), true));
	_root->OnBeginFrame();
	auto* loading = current<Zelk2::UI::LoadingHandler>();
	ASSERT_NE(loading, nullptr);
	EXPECT_EQ(loading->GetDarkness(), 0.0f) << "light after the intro";
	EXPECT_TRUE(loading->HasCallback());
	// A second frame with the converter still held shows that the loading screen stays and does
	// not give way after one frame.
	_root->OnBeginFrame();
	EXPECT_NE(current<Zelk2::UI::LoadingHandler>(), nullptr);

	conversionReleased = true;
	waitForVerification();
	// The menu is looked for only after two frames; nothing is claimed about the screen in
	// between.
	_root->OnBeginFrame();
	_root->OnBeginFrame();
	auto* menu = current<Zelk2::UI::Menu::MainMenu>();
	ASSERT_NE(menu, nullptr);
	EXPECT_GT(menu->GetTransitionWhite(), 0.9f) << "after the intro, under the white cover";
	// Masking with both flags and comparing with both demands that each is set, where a test for
	// non-zero would pass with just one. Other flags are ignored.
	EXPECT_EQ(_root->GetStateFlags() & (IsVerified | IsPlayable), IsVerified | IsPlayable);
}

TEST_F(GameEventHandlerStartUpTest, AnIntroThatCannotPlayWaitsForTheCheckWithoutALoadingScreen)
{
	conversionReleased = false;
	start({"-c"});
	ASSERT_NE(current<Zelk2::UI::Cinematics>(), nullptr);
	// "-c" as the last argument connects nowhere: the intro plays.
	EXPECT_FALSE(GameEventHandler::OnIntroEnded(_root.get(), false));
	_root->OnBeginFrame();
	EXPECT_NE(current<Zelk2::UI::Cinematics>(), nullptr);

	conversionReleased = true;
	waitForVerification();
	// The same call that was refused while the check ran is now accepted, so the answer depends on
	// the check and not on the video.
	EXPECT_TRUE(GameEventHandler::OnIntroEnded(_root.get(), false));
	_root->OnBeginFrame();
	auto* menu = current<Zelk2::UI::Menu::MainMenu>();
	ASSERT_NE(menu, nullptr);
	// Exactly zero here, against more than 0.9 after a video that played: the white cover belongs
	// only to a played intro.
	EXPECT_EQ(menu->GetTransitionWhite(), 0.0f);
}

TEST_F(GameEventHandlerStartUpTest, ALevelFileOnTheCommandLineStartsItsLevel)
{
	// In the content folder: the first start rebuilds the cache and empties its "Episodes".
	LevelTesting::writeLevelResources(_content, true);
	_content.WriteContent("Episodes/unknown/castle.qzl", LevelTesting::playableLevelFile());
	// The unknown switch is passed over. From the path only the file name counts, in lower case
	// and without its extension: "/home/player/Levels/Castle.QZL" becomes "unknown/castle".
	start({"--no-such-switch", "/home/player/Levels/Castle.QZL"});
	_root->OnBeginFrame();
	auto* level = current<Zelk2::LevelHandler>();
	ASSERT_NE(level, nullptr);
	EXPECT_EQ(str(level->GetLevelName()), "unknown/castle");
	EXPECT_EQ(_root->GetStateFlags() & IsVerified, IsVerified);
}

TEST_F(GameEventHandlerStartUpTest, AMissingLevelFileIsIgnored)
{
	// No such level was written to the content, so the start falls back to the intro as if no
	// argument had been given.
	start({"Missing.qzl"});
	EXPECT_NE(current<Zelk2::UI::Cinematics>(), nullptr);
}

TEST_F(GameEventHandlerStartUpTest, AConnectionWaitsForTheCheckBehindALoadingScreen)
{
	Testing::LogCapture log;
	start({"/connect", "127.0.0.1", "secret"});
	// Read straight after start() without polling, so this kind of start must not return before
	// the check is done. Holding the converter in this test would therefore block it.
	EXPECT_EQ(_root->GetStateFlags() & IsVerified, IsVerified);
	auto* loading = current<Zelk2::UI::LoadingHandler>();
	ASSERT_NE(loading, nullptr);
	EXPECT_EQ(loading->GetDarkness(), 1.0f) << "dark for a connection";
	EXPECT_FALSE(loading->HasCallback()) << "the connection's own screens take over";
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Preparing connection to \"127.0.0.1\"..."));
	// The client thread tries the address with the default port.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	// The message comes from another thread, so it is polled for, at most ten seconds. The loop
	// also ends at the deadline, and the check after it tells the two endings apart.
	while (!log.contains("Connecting to 127.0.0.1:7438 (1/1)") && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::yield();
	}
	EXPECT_TRUE(log.contains("Connecting to 127.0.0.1:7438 (1/1)"));
}

TEST_F(GameEventHandlerStartUpTest, AnEmptyConnectionIsSkippedAndTheServerStarts)
{
	writeServerConfiguration("Zelk2.Server.config");
	Testing::LogCapture log;
	// The empty address still counts as the argument of "--connect", and the switch after it is
	// still read.
	start({"--connect", "", "/server"});

	// Without a further argument the server reads its configuration from "Zelk2.Server.config".
	EXPECT_TRUE(log.contains("Zelk2.Server.config\""));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Creating public server"));
	// The level starts at the next frame.
	_root->OnBeginFrame();
	auto* level = current<Zelk2::Multiplayer::MpLevelHandler>();
	ASSERT_NE(level, nullptr);
	EXPECT_TRUE(level->IsServer());
	EXPECT_EQ(str(level->GetLevelName()), "unknown/arena");
}

TEST_F(GameEventHandlerStartUpTest, ConsoleLinesReachTheRunningServer)
{
	writeServerConfiguration("server.json");
	start({"/server", "server.json"});
	_root->OnBeginFrame();
	ASSERT_NE(current<Zelk2::Multiplayer::MpLevelHandler>(), nullptr);

	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	// The first line must lose its outer blanks and the carriage return. "/quit" ends the reading,
	// so "never" must not arrive. The 41 bytes fit into the pipe's buffer, so the write does not
	// block although nobody reads yet.
	const std::string input = "  hello all \r\n/nosuchcommand\n/quit\nnever\n";
	ASSERT_EQ(write(fds[1], input.data(), input.size()), ssize_t(input.size()));
	// Closed before the console runs, so that reading past the last line would meet the end of the
	// input instead of waiting forever.
	close(fds[1]);
	GameEventHandler::RunConsole(*_root, fds[0]);
	close(fds[0]);
	EXPECT_TRUE(Vorn::GetApplication().ShouldQuit());

	// Capturing starts after RunConsole has returned, so the chat line found below was handled by
	// the next frame and not while the input was read.
	Testing::LogCapture log;
	_root->OnBeginFrame();
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Server: hello all"));
	EXPECT_FALSE(log.contains("nosuchcommand"));
	EXPECT_FALSE(log.contains("never"));
}

TEST_F(GameEventHandlerStartUpTest, ConsoleLinesWithoutAMultiplayerLevelAreDropped)
{
	Testing::LogCapture log;
	// No start has been made, so there is no screen at all: the line must be dropped without
	// creating one.
	_root->ProcessStdinLine("hello");
	EXPECT_EQ(_root->GetCurrentHandler(), nullptr);

	// A single-player level is a level too, but no server: nobody is there to hear the line.
	_root->SetCurrentHandler(Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(_root.get()));
	_root->ProcessStdinLine("hello");
	EXPECT_NE(_root->GetCurrentHandler()->As<Zelk2::LevelHandler>(), nullptr);
	EXPECT_FALSE(log.contains("hello"));
}

TEST_F(GameEventHandlerStartUpTest, TheOutputFrequencyAndTheDetailedFrameStatisticsFollowThePreferences)
{
	const std::int32_t savedFrequency = Zelk2::PreferencesCache::OutputFrequency;
	const std::uint8_t savedMetrics = Zelk2::PreferencesCache::ShowPerformanceMetrics;
	const struct
	{
		std::int32_t frequency;
		std::uint8_t metrics;
		bool statisticsOn;
		std::vector<std::int32_t> requested;
		bool statisticsOnAfter;
		bool restarted;
	} cases[] = {
		// 0 leaves the device's own rate.
		{0, 0, false, {}, false, false},
		// The detailed overlay switches the statistics on, into a fresh window.
		{22050, 2, false, {22050}, true, true},
		// Statistics already on are left running.
		{48000, 2, true, {48000}, true, false},
		// Any other overlay mode switches them off.
		{8000, 1, true, {8000}, false, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.frequency);
		AudioTesting::RegisteredDevice<FrequencyRecordingDevice> device;
		Zelk2::PreferencesCache::OutputFrequency = c.frequency;
		Zelk2::PreferencesCache::ShowPerformanceMetrics = c.metrics;
		// Set before the publication number is read, so that a change made by this call is not
		// counted as one made by the start.
		Vorn::FrameStatistics::SetEnabled(c.statisticsOn);
		const std::uint32_t publication = Vorn::FrameStatistics::GetPublished().publicationNumber;

		_root = ScreenTesting::makeRootController();
		start({});
		EXPECT_EQ(device->requested, c.requested);
		EXPECT_EQ(Vorn::FrameStatistics::IsEnabled(), c.statisticsOnAfter);
		// Switching on from off adds one publication, as in the 22050 case; staying on or being
		// switched off leaves the number as it was.
		EXPECT_EQ(Vorn::FrameStatistics::GetPublished().publicationNumber, publication + (c.restarted ? 1u : 0u));
		// The check is finished and the root controller destroyed before the device registered for
		// this case goes out of scope.
		waitForVerification();
		_root.reset();
	}
	// The loop uses only non-fatal checks, so this clean-up of process-wide state is reached even
	// when a case fails.
	Vorn::FrameStatistics::SetEnabled(false);
	Zelk2::PreferencesCache::OutputFrequency = savedFrequency;
	Zelk2::PreferencesCache::ShowPerformanceMetrics = savedMetrics;
}

TEST_F(GameEventHandlerStartUpTest, WithoutAGraphicsDeviceNoShaderIsCompiled)
{
	// A root controller started without a window, as these tests do, has nothing to compile for.
	start({});
	// Bounded by Count, so a shader added to the enumeration before it is covered without a change
	// here.
	for (std::uint32_t i = 0; i < std::uint32_t(Zelk2::Rendering::PrecompiledShader::Count); i++) {
		EXPECT_EQ(Zelk2::ContentResolver::Get().GetPrecompiledShader(Zelk2::Rendering::PrecompiledShader(i)), nullptr) << i;
	}
	EXPECT_NE(current<Zelk2::UI::Cinematics>(), nullptr);
}
