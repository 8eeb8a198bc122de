/*
 * Creates the root controller through GameEventHandler::Create and checks what it registers and
 * how it fills the application configuration. The first two tests look at the input handler and at
 * the hooks recorded as defaults. The other two pass command-line arguments to OnPreInitialize and
 * read back the changed configuration, running each case through IsolatedUser because that call
 * also touches process-wide state.
 */
#include <Zelk2/GameEventHandler.h>

#include <Vorn/AppConfiguration.h>
#include <Vorn/Input/IInputManager.h>
#include <Zelk2/ContentResolver.h>
#include <Zelk2/PreferencesCache.h>

#include "PreferencesTestSupport.h"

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
		// The controller has several bases, so the pointer is converted to the input base before
		// comparing; its address there may differ from that of the application base.
		EXPECT_EQ(Vorn::IInputManager::GetHandler(), static_cast<Vorn::IInputEventHandler*>(game));
		// From here on `game` dangles and must not be used.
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
		// The cast goes through GameEventHandler because the application and input interfaces are
		// unrelated types, between which a direct static_cast does not compile.
		const auto* input = static_cast<const Vorn::IInputEventHandler*>(static_cast<GameEventHandler*>(handler.get()));
		EXPECT_TRUE(Vorn::IInputEventHandler::IsDefault(input, &Vorn::IInputEventHandler::OnJoyMappedAxisMoved));
	}

	// The switch counts with "/" or "--", at any position among the arguments, and only as a whole
	// word: "/servers" and a bare "server" start no server.
	TEST(GameEventHandlerTest, ServerSwitchSelectsTheDedicatedServer)
	{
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
			// The empty list is handled separately because back() on an empty vector is undefined.
			SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
			// The content resolver and the settings are process-wide: each case in its own process.
			user.run([&]() {
				std::unique_ptr<Vorn::IAppEventHandler> handler = GameEventHandler::Create();
				Vorn::AppConfiguration config = configurationWith(c.arguments);
				handler->OnPreInitialize(config);
				// An untouched configuration gives the values a normal game must keep; a server
				// instead gets no vertical sync and a limit of 60.
				const Vorn::AppConfiguration defaults;

				EXPECT_EQ(static_cast<GameEventHandler*>(handler.get())->IsDedicatedServer(), c.server);
				// The two escaped bytes are the UTF-8 form of a superscript two.
				EXPECT_EQ(str(config.windowTitle), "Zelk\xc2\xb2 Solvane");
				// A server keeps no shader cache: it compiles no shaders.
				EXPECT_EQ(str(config.shaderCacheDirname), c.server ? "" : "Cache/Shaders");
				EXPECT_EQ(config.withGraphics, !c.server);
				EXPECT_EQ(config.withAudio, !c.server);
				EXPECT_EQ(config.withVSync, c.server ? false : defaults.withVSync);
				EXPECT_EQ(config.frameLimit, c.server ? 60u : defaults.frameLimit);
				EXPECT_EQ(Zelk2::ContentResolver::Get().IsHeadless(), c.server);
				EXPECT_EQ(str(Zelk2::PreferencesCache::ConfigPath), user.configFile()) << "the preferences were read";
			});
		}
	}

	// Asking for a frame rate turns vertical sync off, and a low one is raised: 10 becomes 24,
	// while 144 stays. Without vertical sync and without a rate the limit is 0.
	TEST(GameEventHandlerTest, TheFrameLimitOfThePreferencesPacesTheFrames)
	{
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
				// Must exist before OnPreInitialize, which logs the limit.
				Testing::LogCapture capture;
				handler->OnPreInitialize(config);
				EXPECT_EQ(config.withVSync, c.vsync);
				EXPECT_EQ(config.frameLimit, c.frameLimit);
				// Checks both directions: the message must be there when a limit applies and
				// absent when the limit is 0.
				EXPECT_EQ(capture.contains(Haxel::TraceLevel::Info, "Frame limit set to " + std::to_string(c.frameLimit) + " FPS"), c.frameLimit > 0);
			});
		}
	}
}
