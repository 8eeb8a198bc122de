#include "Main/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/Stream.h"
#include "Vorn/AppConfiguration.h"
#include "Vorn/Application.h"
#include "Vorn/Base/Version.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/Viewport.h"
#include "Vorn/Input/IInputManager.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Zelk2::PreferencesCache;
using Zelk2::RootControllerFlags::IsVerified;

std::unique_ptr<Vorn::IAppEventHandler> GameEventHandler::Create()
{
	std::unique_ptr<GameEventHandler> handler(new GameEventHandler());
	// The engine skips the hooks left at their defaults, every frame.
	Vorn::IAppEventHandler::RecordOverrides(*handler);
	Vorn::IInputEventHandler::RecordOverrides(*handler);
	Vorn::IInputManager::SetHandler(handler.get());
	return handler;
}

GameEventHandler::GameEventHandler()
	: _stopRequested(false), _flags(0), _conversionProgress(-1), _syntheticKeyFrames(0), _hasNewestVersion(false), _isNewestVersionClaimed(false),
	  _ignorePackets(false), _isEndingNetworkGame(false), _networkGameNumber(0), _mpHandlerGeneration(0), _heldAuthenticationsGeneration(0),
	  _isDedicatedServer(false)
{
}

GameEventHandler::~GameEventHandler()
{
	// The start-up thread and the network threads report into this object; they must be done before
	// it goes. A conversion still running ends at its next file.
	RequestConversionStop();
	static_cast<void>(_startUpThread.Join());
	EndNetworkGame();
	// The input manager must not deliver to a handler that is gone.
	if (Vorn::IInputManager::GetHandler() == this) {
		Vorn::IInputManager::SetHandler(nullptr);
	}
}

void GameEventHandler::OnPreInitialize(Vorn::AppConfiguration& config)
{
	for (std::size_t i = 0; i < config.argv.size(); i++) {
		const StringView argument = config.argv[i];
		if (argument == "/extract-pak" && i + 2 < config.argv.size()) {
			const StringView pakPath = config.argv[i + 1];
			if (FileSystem::FileExists(pakPath)) {
				ExtractPakFile(pakPath, config.argv[i + 2]);
			} else {
				LOGE("\"{}\" not found", pakPath);
			}
			Vorn::GetApplication().Quit();
			return;
		}
		if (argument == "/server" || argument == "--server") {
			_isDedicatedServer = true;
		}
	}

	// The command line, the environment and the configuration file, before anything else reads a setting.
	PreferencesCache::Initialize(config);

	config.windowTitle = Vorn::ProgramTitle;

	if (_isDedicatedServer) {
		// A server draws nothing and plays nothing; without vertical sync the limiter paces it.
		config.withGraphics = false;
		config.withAudio = false;
		config.frameLimit = DedicatedServerFrameLimit;
		config.withVSync = false;
		Zelk2::ContentResolver::Get().SetHeadless(true);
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

	config.resolution.width = DefaultWidth;
	config.resolution.height = DefaultHeight;

	config.shaderCacheDirname = FileSystem::CombinePath(Zelk2::ContentResolver::Get().GetCachePath(), "Shaders");

	if (PreferencesCache::PlayStationExtendedSupport) {
		Vorn::GetApplication().SetPlayStationRumbleSupport(true);
	}
}

void GameEventHandler::OnResizeWindow(int width, int height)
{
	Vorn::Viewport::GetChain().clear();

	Vorn::Vector2i viewSize;
	if (_currentHandler != nullptr) {
		_currentHandler->OnInitializeViewport(width, height);
		viewSize = _currentHandler->GetViewSize();
	}

	// A window manager may have changed the mode: remember what the window really is.
	if (Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice()) {
		PreferencesCache::EnableFullscreen = device->isFullScreen();
	}

	LOGI("Rendering resolution: {}x{} ({}x{})", width, height, viewSize.X, viewSize.Y);
}

void GameEventHandler::RefreshCursorMode()
{
	const std::int32_t mode = (_currentHandler != nullptr ? _currentHandler->GetCursorMode() : 0);
	bool hidden;
	switch (mode) {
		case 1: hidden = false; break;
		case 2: hidden = true; break;
		default: hidden = PreferencesCache::EnableFullscreen; break;
	}
	if (Vorn::IInputManager* input = Vorn::GetApplication().GetInputManager()) {
		input->setCursorMode(hidden ? Vorn::Cursor::Hidden : Vorn::Cursor::Normal);
	}
}

void GameEventHandler::OnSuspend()
{
	if (_currentHandler != nullptr) {
		_currentHandler->OnSuspend();
	}
	if (SaveCurrentStateIfAny()) {
		PreferencesCache::ResumeOnStart = true;
		PreferencesCache::Save();
	}
}

void GameEventHandler::OnResume()
{
	PreferencesCache::ResumeOnStart = false;
	PreferencesCache::Save();
}

void GameEventHandler::OnShutdown()
{
	// Whatever the cache check still converts is not needed any more, and the program waits for it.
	RequestConversionStop();
	EndNetworkGame();
	_currentHandler.reset();
	RefreshCurrentMpHandler();
	if ((GetStateFlags() & Zelk2::RootControllerFlags::Initialized) != 0) {
		// The cached content holds graphics and audio objects, which must go while the devices still exist.
		Zelk2::ContentResolver::Get().ReleaseCachedResources();
	}
}

std::uint32_t GameEventHandler::GetStateFlags() const
{
	return _flags.load(std::memory_order_acquire);
}

StringView GameEventHandler::GetNewestVersion() const
{
	// The text is written once, before the flag; a reader that sees the flag sees the whole text.
	return (_hasNewestVersion.load(std::memory_order_acquire) ? StringView(_newestVersion) : StringView());
}

float GameEventHandler::GetConversionProgress() const
{
	const std::int32_t progress = _conversionProgress.load(std::memory_order_acquire);
	if ((GetStateFlags() & IsVerified) != 0 || progress < 0) {
		return -1.0f;
	}
	return float(progress) * 0.001f;
}

void GameEventHandler::RaiseStateFlags(std::uint32_t flags) noexcept
{
	_flags.fetch_or(flags, std::memory_order_acq_rel);
}

void GameEventHandler::SetConversionProgress(std::int32_t thousandths) noexcept
{
	_conversionProgress.store(thousandths, std::memory_order_release);
}

void GameEventHandler::SetNewestVersion(StringView version)
{
	// Only the first writer may touch the text: a reader may hold a view of it from then on.
	bool expected = false;
	if (!_isNewestVersionClaimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
		return;
	}
	_newestVersion = version;
	_hasNewestVersion.store(true, std::memory_order_release);
}

void GameEventHandler::EndNetworkGame()
{
	if (_networkManager != nullptr) {
		// The departure the transport reports while it stops was asked for here: no client message follows it.
		_isEndingNetworkGame.store(true, std::memory_order_release);
		_networkManager->Dispose();
		_isEndingNetworkGame.store(false, std::memory_order_release);
		_networkGameNumber.fetch_add(1, std::memory_order_acq_rel);
		_networkManager.reset();
		_downloadStream.reset();
		// The network thread that held them has ended: nobody waits for them any more.
		_heldAuthentications.clear();
	}
}
