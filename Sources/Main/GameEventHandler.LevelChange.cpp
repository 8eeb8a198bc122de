// Level changes and screen switching: every change of screen ends in SetCurrentHandler().

#include "Main/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/Base/LogLines.h"
#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/ServerDiscovery.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Cinematics.h"
#include "Zelk2/UI/InGameConsole.h"
#include "Zelk2/UI/LoadingHandler.h"
#include "Zelk2/UI/Menu/Core/MainMenu.h"
#include "Zelk2/UI/Menu/SimpleMessageSection.h"

#include <utility>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::IScreenHandler;
using Zelk2::LevelInitialization;
using Zelk2::PreferencesCache;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::NetworkState;
using Zelk2::UI::Menu::MainMenu;

namespace
{
	constexpr const char CannotLoadLevelMessage[] =
		"\f[c:#704a4a]Cannot load specified level!\f[/c]\n\n\nMake sure all necessary files\nare accessible and try it again.";

	/**
		The part of a level name after its first '/' when that is not empty, else the part before it. A
		name whose first part is a special target (":end", ":credits"...) is that target: the converter
		writes a legacy level's exit to the end of the episode as the target followed by the legacy
		level it stood for (":end/endepis"), and that episode's end must not fail as a missing level.
	*/
	StringView levelPartOf(StringView levelName)
	{
		const auto pieces = levelName.partition('/');
		if (pieces[0].hasPrefix(":")) {
			return pieces[0];
		}
		return (!pieces[2].empty() ? pieces[2] : pieces[0]);
	}
}

void GameEventHandler::ChangeLevel(LevelInitialization&& levelInit)
{
	InvokeAsync([this, levelInit = std::move(levelInit)]() mutable { ChangeLevelImpl(levelInit); });
}

void GameEventHandler::GoToMainMenu(bool afterIntro)
{
	InvokeAsync([this, afterIntro]() { GoToMainMenuImpl(afterIntro); });
}

void GameEventHandler::ChangeLevelImpl(LevelInitialization& levelInit)
{
	StringView levelPart = levelPartOf(levelInit.LevelName);

	if (levelInit.LevelName.empty()) {
		if (QuitIfDedicatedServer(levelInit.LevelName)) {
			return;
		}
		std::shared_ptr<MainMenu> menu = CreateMainMenu();
		EndNetworkGameAfterFailedLevel(levelInit.LevelName);
		SetCurrentHandler(std::move(menu));
		return;
	}

	// Names may come from the command line or a peer: none may reach outside the content folders.
	if (!Zelk2::IsSafeContentName(levelInit.LevelName) || !Zelk2::IsSafeContentName(levelInit.LastEpisodeName)) {
		LOGE("Level name \"{}\" is refused: it must not be absolute or contain \"..\"", Haxel::EscapeControlBytes(levelInit.LevelName));
		levelPart = {};
	} else if (levelPart == ":end") {
		UpdateEpisodeEnd(levelInit);

		if (std::optional<Zelk2::Episode> episode = Zelk2::ContentResolver::Get().GetEpisode(levelInit.LastEpisodeName)) {
			if (!episode->NextEpisode.empty()) {
				if (std::optional<Zelk2::Episode> nextEpisode = Zelk2::ContentResolver::Get().GetEpisode(episode->NextEpisode)) {
					levelInit.LevelName = String::concatenate(nextEpisode->Name, StringView("/"), nextEpisode->FirstLevel);
					levelPart = levelPartOf(levelInit.LevelName);
				}
			}
		}

		if (levelPart != ":end") {
			if (SwitchToLevel(levelInit)) {
				return;
			}
		} else {
			if (QuitIfDedicatedServer(levelInit.LevelName)) {
				return;
			}
			HandleEndOfEpisode(levelInit, false);
			EndNetworkGameAfterFailedLevel(levelInit.LevelName);
			return;
		}
	} else if (levelPart == ":credits") {
		UpdateEpisodeEnd(levelInit);
		SetCurrentHandler(IScreenHandler::Create<Zelk2::UI::Cinematics>(this, StringView("ending"),
			[this, levelInit = std::move(levelInit)](Zelk2::IRootController*, bool) mutable {
				// The episode ends at the next frame, outside the cinematic's own frame.
				InvokeAsync([this, levelInit = std::move(levelInit)]() mutable { HandleEndOfEpisode(levelInit, false); });
				return true;
			}));
		return;
	} else if (levelPart == ":gameover") {
		HandleEndOfEpisode(levelInit, true);
		if (_networkManager != nullptr && _networkManager->GetState() == NetworkState::LocalSession) {
			EndNetworkGame();
		}
		return;
	} else {
		RecordEpisodeContinuation(levelInit);
		if (SwitchToLevel(levelInit)) {
			return;
		}
	}

	// The level could not be started.
	if (QuitIfDedicatedServer(levelInit.LevelName)) {
		return;
	}
	std::shared_ptr<MainMenu> menu = CreateMainMenuWithMessage(CannotLoadLevelMessage);
	EndNetworkGameAfterFailedLevel(levelInit.LevelName);
	SetCurrentHandler(std::move(menu));
}

void GameEventHandler::EndNetworkGameAfterFailedLevel(StringView levelName)
{
	if (_networkManager != nullptr) {
		LOGW("Failed to load level \"{}\", disposing network manager", Haxel::EscapeControlBytes(levelName));
		EndNetworkGame();
	}
}

std::shared_ptr<MainMenu> GameEventHandler::CreateMainMenu()
{
	Zelk2::UI::InGameConsole::ClearHistory();
	return IScreenHandler::Create<MainMenu>(this, false);
}

std::shared_ptr<MainMenu> GameEventHandler::CreateMainMenuWithMessage(StringView message)
{
	std::shared_ptr<MainMenu> menu = CreateMainMenu();
	const String messageId(message);
	Zelk2::UI::Menu::SimpleMessageSection::Show(menu.get(), Vorn::I18n::Get().GetTranslation(messageId.data()), true);
	return menu;
}

bool GameEventHandler::SwitchToLevel(LevelInitialization& levelInit)
{
	if (levelInit.IsLocalSession && levelInit.GameMode != Zelk2::Multiplayer::MpGameMode::None) {
		// A local split-screen game: a server of its own, without transport.
		Zelk2::Multiplayer::ServerConfiguration configuration = LoadLocalSessionConfiguration(levelInit.GameMode);
		configuration.ReforgedGameplay = levelInit.IsReforged;
		StartLocalSession(std::move(configuration));

		std::shared_ptr<MpLevelHandler> level = IScreenHandler::Create<MpLevelHandler>(this, _networkManager.get());
		if (!level->Initialize(levelInit)) {
			return false;
		}
		SetCurrentHandler(std::move(level));
		DeleteResumeFile();
		return true;
	}

	if (levelInit.IsLocalSession) {
		if (_networkManager != nullptr && _networkManager->GetState() == NetworkState::LocalSession) {
			_networkManager->Dispose();
			_networkManager.reset();
		}
		std::shared_ptr<Zelk2::LevelHandler> level = IScreenHandler::Create<Zelk2::LevelHandler>(this);
		if (!level->Initialize(levelInit)) {
			return false;
		}
		SetCurrentHandler(std::move(level));
		DeleteResumeFile();
		return true;
	}

	// A level of an online game, server or client: the resume file is no business of it.
	std::shared_ptr<MpLevelHandler> level = IScreenHandler::Create<MpLevelHandler>(this, _networkManager.get());
	if (!level->Initialize(levelInit)) {
		return false;
	}
	SetCurrentHandler(std::move(level));
	return true;
}

Zelk2::Multiplayer::ServerConfiguration GameEventHandler::LoadLocalSessionConfiguration(Zelk2::Multiplayer::MpGameMode gameMode)
{
	Zelk2::Multiplayer::ServerConfiguration configuration = NetworkManager::LoadServerConfigurationFromFile(ServerConfigurationFileName);
	// Everyone is at this machine already: nobody to wait for.
	configuration.MinPlayerCount = 1;
	configuration.PreGameSecs = 0;
	configuration.GameMode = gameMode;
	configuration.AllowLedgeClimb = PreferencesCache::EnableLedgeClimbing;
	return configuration;
}

void GameEventHandler::StartLocalSession(Zelk2::Multiplayer::ServerConfiguration&& configuration)
{
	_networkManager = std::make_unique<NetworkManager>();
	_networkManager->CreateLocalSession(this, std::move(configuration));
}

void GameEventHandler::SetCurrentHandler(std::shared_ptr<IScreenHandler>&& handler)
{
	// The previous screen goes here, on the main thread, unless something else still holds it.
	_currentHandler = std::move(handler);

	Vorn::Viewport::GetChain().clear();
	std::int32_t width = 0, height = 0;
	if (Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice()) {
		width = device->drawableWidth();
		height = device->drawableHeight();
	}
	_currentHandler->OnInitializeViewport(width, height);

	RefreshCursorMode();
	RefreshCurrentMpHandler();

	if (_networkManager != nullptr) {
		if (Zelk2::Multiplayer::ServerDiscovery* discovery = _networkManager->GetServerDiscovery()) {
			// Only the main thread writes the current multiplayer level, so it reads it without the lock.
			discovery->SetLevelInfoSource(std::weak_ptr<Zelk2::Multiplayer::ILevelInfoSource>(_currentMpHandler));
		}
	}
}

void GameEventHandler::RefreshCurrentMpHandler()
{
	std::shared_ptr<MpLevelHandler> mpLevel = Zelk2::RuntimeCastShared<MpLevelHandler>(_currentHandler);
	std::shared_ptr<MpLevelHandler> previous;
	{
		std::lock_guard<std::mutex> lock(_currentMpHandlerLock);
		previous = std::exchange(_currentMpHandler, std::move(mpLevel));
		if (_currentMpHandler != nullptr && _currentMpHandler != previous) {
			// Authentications held for want of a level are tried again at once.
			_mpHandlerGeneration.fetch_add(1, std::memory_order_release);
		}
	}
	// The previous level may go with this reference: outside the lock, which network threads take.
	previous.reset();
}

std::shared_ptr<MpLevelHandler> GameEventHandler::GetCurrentMpHandler()
{
	std::lock_guard<std::mutex> lock(_currentMpHandlerLock);
	return _currentMpHandler;
}

void GameEventHandler::GoToMainMenuImpl(bool afterIntro)
{
	LOGI("Going to main menu");
	EndNetworkGame();
	Zelk2::UI::InGameConsole::ClearHistory();

	if (MainMenu* menu = (_currentHandler != nullptr ? _currentHandler->As<MainMenu>() : nullptr)) {
		menu->Reset();
		return;
	}
	SetCurrentHandler(IScreenHandler::Create<MainMenu>(this, afterIntro));
}

void GameEventHandler::ShowVerificationWait()
{
	std::shared_ptr<Zelk2::UI::LoadingHandler> loading = IScreenHandler::Create<Zelk2::UI::LoadingHandler>(this, false);
	loading->SetCallback([](Zelk2::IRootController* root) {
		if ((root->GetStateFlags() & Zelk2::RootControllerFlags::IsVerified) == 0) {
			return false;
		}
		root->GoToMainMenu(true);
		return true;
	});
	SetCurrentHandler(std::move(loading));
}
