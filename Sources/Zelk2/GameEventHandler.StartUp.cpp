// Initialisation and the first screen, the cache refresh, the pak extraction tool and the end of a
// dedicated server whose level fails. For now the least that starts the game: the content counts as
// verified and playable, and the first screen is the main menu.

#include "Zelk2/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Vorn/Application.h"
#include "Zelk2/ContentResolver.h"

void GameEventHandler::OnInitialize()
{
	RaiseStateFlags(Zelk2::RootControllerFlags::Initialized);
	// No cache check runs yet: what is there is taken as it is.
	RaiseStateFlags(Zelk2::RootControllerFlags::IsVerified | Zelk2::RootControllerFlags::IsPlayable);
	GoToMainMenuImpl(false);
}

void GameEventHandler::RefreshCacheLevels(bool recreate, Zelk2::Compatibility::ConversionProgress progress)
{
	(void)recreate;
	progress.Report(1.0f);
}

bool GameEventHandler::QuitIfDedicatedServer(Haxel::Containers::StringView levelName)
{
	if (!Zelk2::ContentResolver::Get()._isHeadless) {
		return false;
	}
	LOGE("Failed to load level \"{}\", shutting down server", levelName);
	Vorn::GetApplication().Quit();
	return true;
}
