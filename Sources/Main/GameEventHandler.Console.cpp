// The dedicated server's console: standard input read on a thread of its own, each line a server
// command or a chat line of the server in the running multiplayer level; and the end of a
// dedicated server whose level cannot be loaded.

#include "Main/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Vorn/Application.h"
#include "Vorn/Threading/Thread.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/ServerConsole.h"

#include <unistd.h>

using Haxel::Containers::String;
using Haxel::Containers::StringView;

void GameEventHandler::StartProcessingStdin(void* argument)
{
	GameEventHandler* _this = static_cast<GameEventHandler*>(argument);
	HX_ASSERT(_this != nullptr, , "_this != nullptr");
	Vorn::Thread::SetCurrentName("Server Console");
	RunConsole(*_this, STDIN_FILENO);
}

void GameEventHandler::RunConsole(GameEventHandler& handler, int fd)
{
	Zelk2::ServerConsole console(fd);
	Haxel::Containers::Function<void(String&&)> onLine = [&handler](String&& line) {
		handler.InvokeAsync([&handler, line = std::move(line)]() { handler.ProcessStdinLine(line); });
	};
	Haxel::Containers::Function<void()> onQuit = []() { Vorn::GetApplication().Quit(); };
	console.Run(onLine, onQuit);
}

void GameEventHandler::ProcessStdinLine(StringView line)
{
	std::shared_ptr<Zelk2::IScreenHandler> current = _currentHandler;
	Zelk2::Multiplayer::MpLevelHandler* level = (current != nullptr ? current->As<Zelk2::Multiplayer::MpLevelHandler>() : nullptr);
	if (level == nullptr) {
		return;
	}
	if (!level->ProcessCommand(Zelk2::Multiplayer::Peer{}, line, true) && (line.empty() || line[0] != '/')) {
		level->SendMessageToAll(line, true);
	}
}

bool GameEventHandler::QuitIfDedicatedServer(StringView levelName)
{
	if (!Zelk2::ContentResolver::Get().IsHeadless()) {
		return false;
	}
	LOGE("Failed to load level \"{}\", shutting down server", levelName);
	Vorn::GetApplication().Quit();
	return true;
}
