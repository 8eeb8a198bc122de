#include <Zelk2/GameEventHandler.h>

#include <Vorn/AppConfiguration.h>
#include <Vorn/Input/IInputManager.h>
#include <Zelk2/ContentResolver.h>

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
		EXPECT_EQ(Vorn::IInputManager::GetHandler(), static_cast<Vorn::IInputEventHandler*>(game));
		handler.reset();
		EXPECT_EQ(Vorn::IInputManager::GetHandler(), nullptr) << "no input goes to a destroyed controller";
	}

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
		for (const auto& c : cases) {
			SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
			// The content resolver is process-wide: each case in its own process.
			const Testing::ChildResult result = Testing::RunInChild([&]() {
				std::unique_ptr<Vorn::IAppEventHandler> handler = GameEventHandler::Create();
				Vorn::AppConfiguration config = configurationWith(c.arguments);
				handler->OnPreInitialize(config);
				const Vorn::AppConfiguration defaults;

				EXPECT_EQ(static_cast<GameEventHandler*>(handler.get())->IsDedicatedServer(), c.server);
				EXPECT_EQ(str(config.windowTitle), "Zelk\xc2\xb2 Solvane");
				EXPECT_FALSE(config.shaderCacheDirname.empty());
				EXPECT_EQ(config.withGraphics, !c.server);
				EXPECT_EQ(config.withAudio, !c.server);
				EXPECT_EQ(config.withVSync, c.server ? false : defaults.withVSync);
				EXPECT_EQ(config.frameLimit, c.server ? 60u : defaults.frameLimit);
				EXPECT_EQ(Zelk2::ContentResolver::Get().IsHeadless(), c.server);
				return ::testing::Test::HasFailure() ? 1 : 0;
			});
			EXPECT_TRUE(result.exited && result.exitCode == 0) << result.out << result.err;
		}
	}
}
