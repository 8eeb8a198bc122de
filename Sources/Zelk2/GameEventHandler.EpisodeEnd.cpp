// Episode records and highscores at level changes. For now the least that keeps level changes
// going: the end of an episode or of a game returns to the main menu, and no record is kept.

#include "Zelk2/GameEventHandler.h"

#include "Zelk2/IScreenHandler.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/UI/InGameConsole.h"
#include "Zelk2/UI/Menu/MainMenu.h"

void GameEventHandler::RecordEpisodeContinuation(const Zelk2::LevelInitialization& levelInit)
{
	(void)levelInit;
}

void GameEventHandler::UpdateEpisodeEnd(const Zelk2::LevelInitialization& levelInit)
{
	(void)levelInit;
}

void GameEventHandler::HandleEndOfEpisode(const Zelk2::LevelInitialization& levelInit, bool isGameOver)
{
	(void)levelInit;
	(void)isGameOver;
	Zelk2::UI::InGameConsole::ClearHistory();
	SetCurrentHandler(Zelk2::IScreenHandler::Create<Zelk2::UI::Menu::MainMenu>(this, false));
}
