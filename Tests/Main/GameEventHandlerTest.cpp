/*
 * Checks the root controller piece by piece, by calling its hooks and setters directly and reading
 * back what they leave in the configuration, the preferences, the state flags and the current
 * screen. A controller comes either from GameEventHandler::Create, as the engine would make it, or
 * from the screen test support. OnPreInitialize changes process-wide state, so the tests that call
 * it do so inside IsolatedUser::run, with a user folder of their own. The full-screen test needs a
 * real window and runs in a child process. Where a screen is involved, a recording screen writes
 * the calls it receives into a journal that the test compares.
 */
#include <Main/GameEventHandler.h>

#include <Vorn/AppConfiguration.h>
#include <Vorn/Application.h>
#include <Vorn/Graphics/Viewport.h>
#include <Vorn/Input/IInputManager.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include "../Zelk2/ContentTestSupport.h"
#include "../Zelk2/LevelHandler/LevelTestSupport.h"
#include "../Zelk2/PreferencesTestSupport.h"
#include "ScreenTestSupport.h"
#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Graphics/IGfxDevice.h>
#include <Vorn/MainApplication.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using Testing::str;

	/** A configuration whose arguments are `arguments` (kept alive by the caller). */
	Vorn::AppConfiguration configurationWith(const std::vector<std::string>& arguments)
	{
		// No program name is put in front: argv[0] is already the first real argument. The array
		// holds views, so returning the configuration copies no text.
		Vorn::AppConfiguration config;
		config.argv = Haxel::Containers::Array<Haxel::Containers::StringView>(arguments.size());
		for (std::size_t i = 0; i < arguments.size(); i++) {
			config.argv[i] = Haxel::Containers::StringView(arguments[i].c_str());
		}
		return config;
	}

	TEST(GameEventHandlerTest, CreateMakesTheRootControllerTheInputHandler)
	{
		std::unique_ptr<Vorn::IAppEventHandler> handler = GameEventHandler::Create();
		ASSERT_NE(handler, nullptr);
		auto* game = static_cast<GameEventHandler*>(handler.get());
		// The controller has two handler bases, which lie at different addresses inside the
		// object. The cast yields the input base, the one that is registered.
		EXPECT_EQ(Vorn::IInputManager::GetHandler(), static_cast<Vorn::IInputEventHandler*>(game));
		// From here on `game` dangles, so only the registered handler is looked at.
		handler.reset();
		EXPECT_EQ(Vorn::IInputManager::GetHandler(), nullptr) << "no input goes to a destroyed controller";
	}

	TEST(GameEventHandlerTest, CreateRecordsWhichHooksTheRootControllerLeavesAtTheirDefaults)
	{
		std::unique_ptr<Vorn::IAppEventHandler> handler = GameEventHandler::Create();
		ASSERT_NE(handler, nullptr);
		// The engine skips a default hook every frame; one it overrides must never be skipped.
		EXPECT_FALSE(Vorn::IAppEventHandler::IsDefault(handler.get(), &Vorn::IAppEventHandler::OnBeginFrame));
		EXPECT_FALSE(Vorn::IAppEventHandler::IsDefault(handler.get(), &Vorn::IAppEventHandler::OnEndFrame));
		EXPECT_TRUE(Vorn::IAppEventHandler::IsDefault(handler.get(), &Vorn::IAppEventHandler::OnDrawViewport));
		// The two handler interfaces are separate bases, so the way from one to the other leads
		// down to GameEventHandler and up again.
		const auto* input = static_cast<const Vorn::IInputEventHandler*>(static_cast<GameEventHandler*>(handler.get()));
		EXPECT_TRUE(Vorn::IInputEventHandler::IsDefault(input, &Vorn::IInputEventHandler::OnJoyMappedAxisMoved));
	}

	TEST(GameEventHandlerTest, ServerSwitchSelectsTheDedicatedServer)
	{
		// The switch is accepted with "/" or "--" and at any position, but only as a whole word:
		// "/servers" and a bare "server" do not count.
		const struct
		{
			std::vector<std::string> arguments;
			bool server;
		} cases[] = {
			{{}, false},
			{{"/server"}, true},
			{{"--server"}, true},
			{{"/fullscreen", "--server"}, true},
			{{"/servers"}, false},
			{{"server"}, false},
		};
		PreferencesTesting::IsolatedUser user;
		for (const auto& c : cases) {
			// The empty list has its own label because back() on an empty vector is undefined.
			SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
			// The content resolver and the settings are process-wide: each case in its own process.
			user.run([&]() {
				std::unique_ptr<Vorn::IAppEventHandler> handler = GameEventHandler::Create();
				Vorn::AppConfiguration config = configurationWith(c.arguments);
				handler->OnPreInitialize(config);
				// An untouched configuration supplies the expected values for whatever must stay
				// as the engine set it, so a changed engine default does not break the test.
				const Vorn::AppConfiguration defaults;

				EXPECT_EQ(static_cast<GameEventHandler*>(handler.get())->IsDedicatedServer(), c.server);
				// The two escaped bytes are the UTF-8 form of the superscript two. The space after
				// them matters, because a hex escape would take in any hex digit that followed it.
				EXPECT_EQ(str(config.windowTitle), "Zelk\xc2\xb2 Solvane");
				// A server keeps no shader cache: it compiles no shaders.
				EXPECT_EQ(str(config.shaderCacheDirname), c.server ? "" : "Cache/Shaders");
				EXPECT_EQ(config.withGraphics, !c.server);
				EXPECT_EQ(config.withAudio, !c.server);
				EXPECT_EQ(config.withVSync, c.server ? false : defaults.withVSync);
				// With vertical sync off nothing else in this configuration would pace a server,
				// so it gets a fixed limit of 60 frames a second.
				EXPECT_EQ(config.frameLimit, c.server ? 60u : defaults.frameLimit);
				// A server keeps the engine's resolution: it opens no window.
				EXPECT_EQ(config.resolution.width, c.server ? defaults.resolution.width : 720);
				EXPECT_EQ(config.resolution.height, c.server ? defaults.resolution.height : 405);
				EXPECT_EQ(Zelk2::ContentResolver::Get().IsHeadless(), c.server);
				EXPECT_EQ(str(Zelk2::PreferencesCache::ConfigPath), user.configFile()) << "the preferences were read";
			});
		}
	}

	TEST(GameEventHandlerTest, TheFrameLimitOfThePreferencesPacesTheFrames)
	{
		// Without a switch both values stay as they were. "/no-vsync" leaves the frames unlimited,
		// written as 0. "/max-fps:" also turns vertical sync off, and its value has a lower bound:
		// 144 is kept, 10 becomes 24.
		const struct
		{
			std::vector<std::string> arguments;
			bool vsync;
			std::uint32_t frameLimit;
		} cases[] = {
			{{}, true, Vorn::AppConfiguration().frameLimit},
			{{"/no-vsync"}, false, 0},
			{{"/max-fps:144"}, false, 144},
			{{"/max-fps:10"}, false, 24},
		};
		PreferencesTesting::IsolatedUser user;
		for (const auto& c : cases) {
			SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
			user.run([&]() {
				std::unique_ptr<Vorn::IAppEventHandler> handler = GameEventHandler::Create();
				Vorn::AppConfiguration config = configurationWith(c.arguments);
				Testing::LogCapture capture;
				handler->OnPreInitialize(config);
				EXPECT_EQ(config.withVSync, c.vsync);
				EXPECT_EQ(config.frameLimit, c.frameLimit);
				// The message must name the limit in force, so "/max-fps:10" reports 24. With a
				// limit of 0 the message must be absent, which is why the result is compared with
				// a condition instead of expected to be true.
				EXPECT_EQ(capture.contains(Haxel::TraceLevel::Info, "Frame limit set to " + std::to_string(c.frameLimit) + " FPS"), c.frameLimit > 0);
			});
		}
	}

	TEST(GameEventHandlerTest, ThePakExtractionSwitchNeedsAPakAndAFolder)
	{
		// Both the pak and the folder must follow the switch; with either missing the start goes
		// on as usual. The switch may come after others, even "/server", and further arguments do
		// not disturb it.
		const struct
		{
			std::vector<std::string> arguments;
			bool extracts;
		} cases[] = {
			{{"/extract-pak"}, false},
			{{"/extract-pak", "missing.pak"}, false},
			{{"/extract-pak", "missing.pak", "out"}, true},
			{{"/server", "/extract-pak", "missing.pak", "out"}, true},
			{{"/fullscreen", "/extract-pak", "missing.pak", "out", "more"}, true},
		};
		PreferencesTesting::IsolatedUser user;
		for (const auto& c : cases) {
			SCOPED_TRACE(c.arguments.size());
			user.run([&]() {
				std::unique_ptr<Vorn::IAppEventHandler> handler = GameEventHandler::Create();
				Vorn::AppConfiguration config = configurationWith(c.arguments);
				Testing::LogCapture capture;
				handler->OnPreInitialize(config);
				EXPECT_EQ(Vorn::GetApplication().ShouldQuit(), c.extracts);
				// The pak does not exist, so this error proves that the tool really ran. In the
				// case with a pak but no folder it must not appear, although the same name was
				// given.
				EXPECT_EQ(capture.contains(Haxel::TraceLevel::Error, "\"missing.pak\" not found"), c.extracts);
				// The tool runs before anything else: no preferences, no window set-up.
				EXPECT_EQ(str(Zelk2::PreferencesCache::ConfigPath), c.extracts ? "" : user.configFile());
				EXPECT_EQ(str(config.windowTitle), c.extracts ? "" : "Zelk\xc2\xb2 Solvane");
			});
		}
	}

	TEST(GameEventHandlerTest, TheConversionProgressShowsOnlyWhileTheCheckRuns)
	{
		// Progress is kept in thousandths and shown as a fraction: 250 becomes 0.25 and 1000
		// becomes 1. A negative value means that there is nothing to show, and once the check is
		// verified that is the answer whatever was reported last.
		const struct
		{
			std::int32_t progress;
			bool verified;
			float shown;
		} cases[] = {
			{-1, false, -1.0f},
			{0, false, 0.0f},
			{250, false, 0.25f},
			{1000, false, 1.0f},
			{250, true, -1.0f},
			{-1, true, -1.0f},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.progress);
			// A new controller for each case, because a raised flag cannot be lowered again.
			auto root = ScreenTesting::makeRootController();
			EXPECT_FLOAT_EQ(root->GetConversionProgress(), -1.0f) << "nothing reported yet";
			root->SetConversionProgress(c.progress);
			if (c.verified) {
				root->RaiseStateFlags(Zelk2::RootControllerFlags::IsVerified);
			}
			EXPECT_FLOAT_EQ(root->GetConversionProgress(), c.shown);
		}
	}

	TEST(GameEventHandlerTest, StateFlagsAreOnlyEverRaised)
	{
		auto root = ScreenTesting::makeRootController();
		EXPECT_EQ(root->GetStateFlags(), 0u);
		root->RaiseStateFlags(Zelk2::RootControllerFlags::IsVerified);
		root->RaiseStateFlags(Zelk2::RootControllerFlags::Initialized);
		EXPECT_EQ(root->GetStateFlags(), 0x03u);
		// One flag is already set and one is new: 0x03 combined with both gives 0x07, so raising a
		// flag twice does no harm and Initialized is kept.
		root->RaiseStateFlags(Zelk2::RootControllerFlags::IsVerified | Zelk2::RootControllerFlags::IsPlayable);
		EXPECT_EQ(root->GetStateFlags(), 0x07u);
	}

	TEST(GameEventHandlerTest, TheNewestVersionIsPublishedOnce)
	{
		auto root = ScreenTesting::makeRootController();
		EXPECT_TRUE(root->GetNewestVersion().empty());
		root->SetNewestVersion("3.1.0");
		// Taken before the second call on purpose: it is a view and not a copy, so it would show
		// if the stored text were overwritten or released.
		const Haxel::Containers::StringView shown = root->GetNewestVersion();
		EXPECT_EQ(str(shown), "3.1.0");
		// A reader may still hold the first text: a later answer must not change it under it.
		root->SetNewestVersion("3.2.0");
		EXPECT_EQ(str(root->GetNewestVersion()), "3.1.0");
		EXPECT_EQ(str(shown), "3.1.0");
	}

	TEST(GameEventHandlerTest, AResizeSetsUpTheScreenForTheNewSize)
	{
		ScreenTesting::Journal journal;
		auto root = ScreenTesting::makeRootController();
		Testing::LogCapture capture;
		root->OnResizeWindow(640, 360);
		// Without a screen there is no rendering size to report, hence 0x0 in the brackets; the
		// window size is logged all the same.
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Info, "Rendering resolution: 640x360 (0x0)"));

		root->SetCurrentHandler(Zelk2::IScreenHandler::Create<ScreenTesting::RecordingScreen>(journal, "menu"));
		// Drops whatever was recorded while the screen was being put in place, so the comparison
		// below sees the resize alone.
		journal.clear();
		Vorn::Viewport stale;
		// The chain is process-wide and holds plain pointers. The resize has to empty it, or it
		// would keep the address of this local after the test.
		Vorn::Viewport::GetChain().push_back(&stale);
		root->OnResizeWindow(800, 600);
		EXPECT_EQ(journal, (ScreenTesting::Journal{"menu: viewport 800x600"}));
		EXPECT_EQ(Vorn::Viewport::GetChain().size(), 0u);
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Info, "Rendering resolution: 800x600 (320x180)"));
		root.reset();
	}

	/** Opens the application's window and nothing else, so that a root controller made apart can use it. */
	class WindowOnlyHandler : public Vorn::IAppEventHandler
	{
	public:
		static std::unique_ptr<Vorn::IAppEventHandler> Create()
		{
			auto handler = std::make_unique<WindowOnlyHandler>();
			// Records which hooks this class overrides, for the engine to skip the rest. It is
			// given the finished object.
			Vorn::IAppEventHandler::RecordOverrides(*handler);
			return handler;
		}

		void OnPreInitialize(Vorn::AppConfiguration& config) override
		{
			// A small window is enough, since only its mode matters. Sound and vertical sync are
			// off because the test needs neither.
			config.resolution = Vorn::AppConfiguration::Size{320, 180};
			config.withAudio = false;
			config.withVSync = false;
		}
	};

	TEST(GameEventHandlerTest, AResizeRemembersWhetherTheWindowIsFullScreen)
	{
		// The window manager may change the mode behind the game's back; the resize that follows
		// carries the window's state into the preferences, for the next start and the cursor.
		SdlTesting::useX11();
		SdlTesting::runInChild([]() {
			std::string program = "zelk2";
			// Laid out as main() would receive it: writable text and a closing null pointer that
			// the count of 1 leaves out.
			char* argv[] = {program.data(), nullptr};
			Vorn::MainApplication& application = Vorn::GetMainApplication();
			ASSERT_TRUE(application.Init(&WindowOnlyHandler::Create, 1, argv));
			Vorn::IGfxDevice* device = application.GetGfxDevice();
			ASSERT_NE(device, nullptr);

			auto root = ScreenTesting::makeRootController();
			// Three steps cover both directions of the change, whichever mode the window opened
			// in.
			for (const bool fullScreen : {true, false, true}) {
				device->setFullScreen(fullScreen, 0, 0);
				ASSERT_EQ(device->isFullScreen(), fullScreen);
				// Set to the opposite of the window's state first, so the check after the resize
				// can only pass if OnResizeWindow wrote the preference.
				Zelk2::PreferencesCache::EnableFullscreen = !fullScreen;
				root->OnResizeWindow(device->drawableWidth(), device->drawableHeight());
				EXPECT_EQ(Zelk2::PreferencesCache::EnableFullscreen, fullScreen);
			}
			root.reset();
			// Asked to quit before Run, so that Run winds the application down and returns instead
			// of staying in its loop. The root controller is destroyed first, while the window it
			// used still exists.
			application.Quit();
			EXPECT_EQ(application.Run(), 0);
		});
	}

	TEST(GameEventHandlerTest, SuspendingOutsideALevelKeepsNoResumableState)
	{
		PreferencesTesting::IsolatedUser user;
		user.run([&]() {
			ScreenTesting::Journal journal;
			std::unique_ptr<GameEventHandler> root = ScreenTesting::makeRootController();
			Vorn::AppConfiguration config = configurationWith({});
			// Reads the preferences of the isolated user, which also settles where the files
			// checked below belong.
			root->OnPreInitialize(config);
			root->SetCurrentHandler(Zelk2::IScreenHandler::Create<ScreenTesting::RecordingScreen>(journal, "menu"));
			journal.clear();
			Zelk2::PreferencesCache::ResumeOnStart = false;
			root->OnSuspend();
			// The screen is still told about the suspension; only the saving of a state to resume
			// is left out.
			EXPECT_EQ(journal, (ScreenTesting::Journal{"menu: suspend"}));
			EXPECT_FALSE(Zelk2::PreferencesCache::ResumeOnStart);
			EXPECT_FALSE(root->HasResumableState());
			EXPECT_FALSE(Testing::PathExists(user.configFolder() + "/Zelk2.resume"));

			// Set by hand so that OnResume has something to clear; left false, the check would
			// pass without any work being done.
			Zelk2::PreferencesCache::ResumeOnStart = true;
			root->OnResume();
			EXPECT_FALSE(Zelk2::PreferencesCache::ResumeOnStart);
			EXPECT_TRUE(Testing::PathExists(user.configFile())) << "the preferences were saved";
			root.reset();
		});
	}

	TEST(GameEventHandlerTest, ShutdownDropsTheScreenAndEndsTheNetworkGame)
	{
		ContentTesting::ContentFolder content;
		const LevelTesting::WithoutTileTextures withoutTileTextures;
		LevelTesting::writeLevelResources(content);
		content.Write("Episodes/prince/01.qzl", LevelTesting::playableLevelFile());
		auto root = ScreenTesting::makeRootController();
		Zelk2::LevelInitialization record;
		record.LevelName = "prince/01";
		// The game mode makes this a network game, so the controller sets up a network manager and
		// a multiplayer screen for the shutdown to take down.
		record.GameMode = Zelk2::Multiplayer::MpGameMode::Cooperation;
		root->ChangeLevel(std::move(record));
		// ChangeLevel only takes note of the level; the screen is there after the next frame.
		root->OnBeginFrame();
		ASSERT_NE(root->GetCurrentMpHandler(), nullptr);
		ASSERT_NE(root->GetNetworkManager(), nullptr);
		// A weak pointer, so the test does not keep the level alive itself. That it has expired
		// proves the level was destroyed and not merely detached from the controller.
		std::weak_ptr<Zelk2::IScreenHandler> level = root->GetCurrentHandler();
		root->OnShutdown();
		EXPECT_TRUE(level.expired());
		EXPECT_EQ(root->GetCurrentHandler(), nullptr);
		EXPECT_EQ(root->GetCurrentMpHandler(), nullptr);
		EXPECT_EQ(root->GetNetworkManager(), nullptr);
	}

	TEST(GameEventHandlerTest, ShutdownReleasesTheCachedContentOnlyOnceInitialized)
	{
		ContentTesting::ContentFolder content;
		content.Write("Metadata/Common/Jumper.res", R"({"BoundingBox": [16, 24]})");
		Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
		// Puts one entry into the process-wide cache; its count shows below which shutdown cleared
		// it.
		ASSERT_NE(resolver.RequestMetadata("Common/Jumper", false), nullptr);

		// A run that ends before its initialisation (the pak tool) never cached anything of its own.
		auto early = ScreenTesting::makeRootController();
		early->OnShutdown();
		EXPECT_EQ(resolver.GetCachedMetadataCount(), 1u);

		auto root = ScreenTesting::makeRootController();
		// Raised by hand in place of a real initialisation: the flag alone decides whether the
		// shutdown empties the cache. The count goes from 1, left by the early controller, to 0.
		root->RaiseStateFlags(Zelk2::RootControllerFlags::Initialized);
		root->OnShutdown();
		EXPECT_EQ(resolver.GetCachedMetadataCount(), 0u);
	}
}
