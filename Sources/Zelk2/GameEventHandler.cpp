#include "Zelk2/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/AppConfiguration.h"
#include "Vorn/Application.h"
#include "Vorn/Base/Version.h"
#include "Vorn/Input/IInputManager.h"
#include "Zelk2/ContentResolver.h"
#include "Zelk2/PreferencesCache.h"

using Haxel::IO::FileSystem;
using Zelk2::PreferencesCache;

std::unique_ptr<Vorn::IAppEventHandler> GameEventHandler::Create()
{
	std::unique_ptr<GameEventHandler> handler(new GameEventHandler());
	// The engine skips the hooks left at their defaults, every frame.
	Vorn::IAppEventHandler::RecordOverrides(*handler);
	Vorn::IInputEventHandler::RecordOverrides(*handler);
	Vorn::IInputManager::SetHandler(handler.get());
	return handler;
}

GameEventHandler::GameEventHandler() = default;

GameEventHandler::~GameEventHandler()
{
	// The input manager must not deliver to a handler that is gone.
	if (Vorn::IInputManager::GetHandler() == this) {
		Vorn::IInputManager::SetHandler(nullptr);
	}
}

void GameEventHandler::OnPreInitialize(Vorn::AppConfiguration& config)
{
	// The pak tool runs instead of the game: no preferences are read and no window opens.
	for (std::size_t i = 0; i + 2 < config.argv.size(); i++) {
		if (config.argv[i] == "/extract-pak") {
			const Haxel::Containers::StringView pakPath = config.argv[i + 1];
			if (!FileSystem::FileExists(pakPath)) {
				LOGE("\"{}\" not found", pakPath);
			} else {
				ExtractPakFile(pakPath, config.argv[i + 2]);
			}
			Vorn::GetApplication().Quit();
			return;
		}
	}

	_isDedicatedServer = (config.HasArgument("/server") || config.HasArgument("--server"));

	// The command line, the environment and the configuration file, before anything else reads a setting.
	PreferencesCache::Initialize(config);

	config.windowTitle = Vorn::ProgramTitle;

	if (_isDedicatedServer) {
		// A server draws nothing and plays nothing; without vertical sync the limiter paces it.
		config.withGraphics = false;
		config.withAudio = false;
		config.frameLimit = DedicatedServerFrameLimit;
		config.withVSync = false;
		Zelk2::ContentResolver::Get()._isHeadless = true;
		LOGI("Starting as a dedicated server");
		return;
	}

	if (PreferencesCache::MaxFps == -1) {
		config.withVSync = true;
	} else {
		config.withVSync = false;
		config.frameLimit = std::uint32_t(PreferencesCache::MaxFps);
		if (PreferencesCache::MaxFps > 0) {
			LOGI("Frame limit set to {} FPS", PreferencesCache::MaxFps);
		}
	}

	config.shaderCacheDirname = FileSystem::CombinePath(Zelk2::ContentResolver::Get().GetCachePath(), "Shaders");

	if (PreferencesCache::PlayStationExtendedSupport) {
		Vorn::GetApplication().SetPlayStationRumbleSupport(true);
	}
}

void GameEventHandler::OnInitialize() {}

void GameEventHandler::OnBeginFrame() {}

void GameEventHandler::OnEndFrame() {}

void GameEventHandler::OnResizeWindow(int width, int height)
{
	(void)width;
	(void)height;
}

void GameEventHandler::OnShutdown() {}

void GameEventHandler::OnSuspend() {}

void GameEventHandler::OnResume() {}
