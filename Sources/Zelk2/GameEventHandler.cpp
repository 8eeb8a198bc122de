#include "Zelk2/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/AppConfiguration.h"
#include "Vorn/Base/Version.h"
#include "Vorn/Input/IInputManager.h"
#include "Zelk2/ContentResolver.h"

using Haxel::IO::FileSystem;

std::unique_ptr<Vorn::IAppEventHandler> GameEventHandler::Create()
{
	std::unique_ptr<GameEventHandler> handler(new GameEventHandler());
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
	_isDedicatedServer = (config.HasArgument("/server") || config.HasArgument("--server"));

	config.windowTitle = Vorn::ProgramTitle;
	config.shaderCacheDirname = FileSystem::CombinePath({FileSystem::GetLocalStorage(), "Zelk2", "Cache", "Shaders"});

	if (_isDedicatedServer) {
		// A server draws nothing and plays nothing; without vertical sync the limiter paces it.
		config.withGraphics = false;
		config.withAudio = false;
		config.frameLimit = DedicatedServerFrameLimit;
		config.withVSync = false;
		Zelk2::ContentResolver::Get()._isHeadless = true;
		LOGI("Starting as a dedicated server");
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
