// The resume file. For now the least: a file is recognised, nothing is saved, and resuming reports
// that the saved state cannot be resumed.

#include "Zelk2/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Zelk2/UI/Menu/MainMenu.h"

bool GameEventHandler::HasResumableState()
{
	return Haxel::IO::FileSystem::FileExists(GetResumeFilePath());
}

void GameEventHandler::ResumeSavedState()
{
	InvokeAsync([this]() {
		LOGI("Resuming saved state...");
		SetCurrentHandler(CreateMainMenuWithMessage(
			"\f[c:#704a4a]Cannot resume saved state!\f[/c]\n\n\nMake sure all necessary files\nare accessible and try it again."));
	});
}

bool GameEventHandler::SaveCurrentStateIfAny()
{
	return false;
}
