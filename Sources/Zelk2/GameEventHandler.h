#pragma once

// The game's root controller. Each concern has its own source file:
// - creation, pre-initialisation, resize, suspend, shutdown, cursor, state flags: GameEventHandler.cpp
// - the main-thread callback queue, the frame hooks and input routing: GameEventHandler.Callbacks.cpp
// - level changes and screen switching: GameEventHandler.LevelChange.cpp
// - episode records and highscores at level changes: GameEventHandler.EpisodeEnd.cpp
// - initialisation and the first screen, the cache refresh, pak extraction, the server's quit: GameEventHandler.StartUp.cpp
// - the resume file: GameEventHandler.Resume.cpp
// - connecting, serving and the network handler: GameEventHandler.Network.cpp

#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/IAppEventHandler.h"
#include "Vorn/Input/IInputEventHandler.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/Multiplayer/INetworkHandler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Haxel::IO
{
	class Stream;
}

namespace Zelk2
{
	class IScreenHandler;
	class LevelInitialization;

	namespace Multiplayer
	{
		class MpLevelHandler;
		class NetworkManager;
	}

	namespace UI::Menu
	{
		class MainMenu;
	}
}

/**
	The game's single root object. The engine creates it through Create() and drives it through the
	application and input hooks; screens and menus reach it as Zelk2::IRootController; the network
	transport reports to it as Zelk2::Multiplayer::INetworkHandler. It owns the one current screen,
	the queue of work other threads post to the main thread, the state flags the start-up thread
	raises, and the network manager while a network game runs.

	Lives on the main thread. Other threads may only post work (InvokeAsync(), InvokeAsyncWithOwner(),
	ChangeLevel(), GoToMainMenu()), call the network handler's operations, and write the start-up
	results (RaiseStateFlags(), SetConversionProgress(), SetNewestVersion()), which are atomic.
*/
class GameEventHandler : public Vorn::IAppEventHandler,
						 public Vorn::IInputEventHandler,
						 public Zelk2::IRootController,
						 public Zelk2::Multiplayer::INetworkHandler
{
public:
	/** The frame limit of the dedicated server, which has no vertical sync to pace it. */
	static constexpr std::uint32_t DedicatedServerFrameLimit = 60;
	/** The window's size at start-up. */
	static constexpr std::int32_t DefaultWidth = 720;
	static constexpr std::int32_t DefaultHeight = 405;
	/** The engine key code of the synthetic key that SendSyntheticKey() presses. */
	static constexpr std::int32_t SyntheticKeyCode = 135;
	/** End-frames from a synthetic press to its release. */
	static constexpr std::int32_t SyntheticKeyFrames = 2;
	/** The server configuration file of local split-screen games and servers. */
	static constexpr const char ServerConfigurationFileName[] = "Zelk2.Server.config";
	/** The resume file, in the folder of the preferences file. */
	static constexpr const char ResumeFileName[] = "Zelk2.resume";

	/** Makes the root controller and makes it the input handler; the application's CreateAppEventHandlerDelegate. */
	static std::unique_ptr<Vorn::IAppEventHandler> Create();

	~GameEventHandler() override;

	GameEventHandler(const GameEventHandler&) = delete;
	GameEventHandler& operator=(const GameEventHandler&) = delete;

	// ---- Application hooks ------------------------------------------------------------------

	/**
		"/extract-pak <pak> <folder>" unpacks and quits before any window opens; otherwise reads the
		preferences and sets the title, the resolution, the shader cache and the frame pacing; no
		graphics and no audio for the dedicated server ("/server" or "--server").
	*/
	void OnPreInitialize(Vorn::AppConfiguration& config) override;
	/** Raises Initialized and shows the first screen. */
	void OnInitialize() override;
	/** Runs the queued callbacks, then the current screen's begin-frame. */
	void OnBeginFrame() override;
	/** The current screen's end-frame, then the synthetic key's countdown. */
	void OnEndFrame() override;
	/** Lets the current screen set up its viewports for the new drawable size. */
	void OnResizeWindow(int width, int height) override;
	/** Ends the network game, drops the current screen and lets the content go. */
	void OnShutdown() override;
	/** Tells the screen and saves a local game to the resume file. */
	void OnSuspend() override;
	void OnResume() override;

	/** Presses the synthetic key on the current screen; released two end-frames later. Main thread. */
	void SendSyntheticKey();

	// ---- Input hooks: forwarded to the current screen ------------------------------------------

	/** F11 and left Alt+Return toggle full screen instead of reaching the screen. */
	void OnKeyPressed(const Vorn::KeyboardEvent& event) override;
	void OnKeyReleased(const Vorn::KeyboardEvent& event) override;
	void OnTextInput(const Vorn::TextInputEvent& event) override;
	void OnTouchEvent(const Vorn::TouchEvent& event) override;
	void OnMouseButtonPressed(const Vorn::MouseEvent& event) override;
	void OnMouseButtonReleased(const Vorn::MouseEvent& event) override;
	void OnMouseMoved(const Vorn::MouseState& state) override;
	void OnMouseWheel(const Vorn::ScrollEvent& event) override;

	// ---- Root controller ----------------------------------------------------------------------

	void InvokeAsync(Haxel::Containers::Function<void()>&& callback) override;
	void InvokeAsyncWithOwner(std::weak_ptr<void>&& owner, Haxel::Containers::Function<void()>&& callback) override;
	void GoToMainMenu(bool afterIntro) override;
	void ChangeLevel(Zelk2::LevelInitialization&& levelInit) override;
	/** True when the resume file exists. */
	bool HasResumableState() override;
	void ResumeSavedState() override;
	bool SaveCurrentStateIfAny() override;
	void RefreshCursorMode() override;
	void ConnectToServer(Haxel::Containers::StringView address, std::uint16_t port, Haxel::Containers::StringView password) override;
	bool CreateServer(Zelk2::Multiplayer::ServerInitialization&& serverInit) override;

	// ---- Network handler: called on network threads -----------------------------------------

	Zelk2::Multiplayer::ConnectionResult OnPeerConnected(const Zelk2::Multiplayer::Peer& peer, std::uint32_t connectData) override;
	void OnPeerDisconnected(const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::Reason reason) override;
	void OnPacketReceived(const Zelk2::Multiplayer::Peer& peer, std::uint8_t channel, std::uint8_t packetType,
		Haxel::Containers::ArrayView<const std::uint8_t> data) override;

	// ---- State the start-up thread reports ---------------------------------------------------

	std::uint32_t GetStateFlags() const override;
	/** Empty until SetNewestVersion() published a version. */
	Haxel::Containers::StringView GetNewestVersion() const override;
	/** -1 when IsVerified is raised or no progress was reported, else the progress 0 to 1. */
	float GetConversionProgress() const override;
	void RefreshCacheLevels(bool recreate, Zelk2::Compatibility::ConversionProgress progress) override;

	/** Raises `flags` (RootControllerFlags); none is ever cleared. Any thread. */
	void RaiseStateFlags(std::uint32_t flags) noexcept;
	/** The conversion's progress in thousandths; negative while none runs. Any thread. */
	void SetConversionProgress(std::int32_t thousandths) noexcept;
	/** Publishes the newer version the update check found; only the first call counts. Any thread. */
	void SetNewestVersion(Haxel::Containers::StringView version);

	// ---- Screens and level changes (main thread) ----------------------------------------------

	/** The level change itself: a queued step of ChangeLevel(). */
	void ChangeLevelImpl(Zelk2::LevelInitialization& levelInit);
	/** Builds and installs the level screen that fits `levelInit`; false, with the current screen kept, when the level does not initialise. */
	bool SwitchToLevel(Zelk2::LevelInitialization& levelInit);
	/** Installs `handler` (never empty) as the current screen. */
	void SetCurrentHandler(std::shared_ptr<Zelk2::IScreenHandler>&& handler);
	/** The main menu, or a reset of the one that is current: a queued step of GoToMainMenu(). */
	void GoToMainMenuImpl(bool afterIntro);
	/** The loading screen until the cache check has ended, then the main menu. */
	void ShowVerificationWait();
	/** In dedicated-server mode: logs that `levelName` failed, quits and returns true. */
	bool QuitIfDedicatedServer(Haxel::Containers::StringView levelName);
	/** Makes `_currentMpHandler` the current screen when it is a multiplayer level, else empty. */
	void RefreshCurrentMpHandler();

	/** The current screen; empty before the first one. */
	const std::shared_ptr<Zelk2::IScreenHandler>& GetCurrentHandler() const noexcept
	{
		return _currentHandler;
	}
	/** The current multiplayer level, shared; empty when the current screen is none. Any thread. */
	std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> GetCurrentMpHandler();
	/** The network manager of the running network game; null outside one. Main thread. */
	Zelk2::Multiplayer::NetworkManager* GetNetworkManager() const noexcept
	{
		return _networkManager.get();
	}
	/**
		Lets go of a screen reference on the main thread at the next frame, so that a reference taken
		by another thread (a network thread's copy of the current multiplayer level) never destroys the
		screen, and its graphics with it, off the main thread. Any thread.
	*/
	void ReleaseOnMainThread(std::shared_ptr<Zelk2::IScreenHandler>&& screen);

	// ---- Episode records and highscores (main thread) -----------------------------------------

	/** Before an ordinary level starts: keeps where a local game stands in its episode. */
	void RecordEpisodeContinuation(const Zelk2::LevelInitialization& levelInit);
	/** At ":end" and ":credits": the completion record of the episode left. */
	void UpdateEpisodeEnd(const Zelk2::LevelInitialization& levelInit);
	/** The main menu and, when due, the highscore entry; at the end of an episode or of a game. */
	void HandleEndOfEpisode(const Zelk2::LevelInitialization& levelInit, bool isGameOver);

	// ---- Start-up tools -----------------------------------------------------------------------

	/** Unpacks every file of the pak at `pakPath` into `targetPath`; logs its outcome. */
	static void ExtractPakFile(Haxel::Containers::StringView pakPath, Haxel::Containers::StringView targetPath);

	/** The path of the resume file, beside the preferences file. */
	static Haxel::Containers::String GetResumeFilePath();

	/** True after OnPreInitialize() found "/server" or "--server". */
	bool IsDedicatedServer() const noexcept
	{
		return _isDedicatedServer;
	}

private:
	/** One queued callback; an empty owner binds it to nothing. */
	struct PendingCallback
	{
		std::weak_ptr<void> Owner;
		Haxel::Containers::Function<void()> Callback;
	};

	GameEventHandler();

	/** Stops and destroys the network manager and the download stream. */
	void EndNetworkGame();
	/** Empties the console history and makes a main menu that shows `message` (a message id, translated). */
	std::shared_ptr<Zelk2::UI::Menu::MainMenu> CreateMainMenuWithMessage(Haxel::Containers::StringView message);
	/** Deletes the resume file when it exists. */
	static void DeleteResumeFile();

	std::atomic<std::uint32_t> _flags;
	std::atomic<std::int32_t> _conversionProgress;
	std::int32_t _syntheticKeyFrames;
	std::shared_ptr<Zelk2::IScreenHandler> _currentHandler;
	Haxel::Containers::SmallVector<PendingCallback, 1> _pendingCallbacks;
	std::mutex _pendingCallbacksLock;
	/** Written once by SetNewestVersion(), then published through _hasNewestVersion. */
	Haxel::Containers::String _newestVersion;
	std::atomic<bool> _hasNewestVersion;
	std::atomic<bool> _isNewestVersionClaimed;
	std::unique_ptr<Zelk2::Multiplayer::NetworkManager> _networkManager;
	std::unique_ptr<Haxel::IO::Stream> _downloadStream;
	std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> _currentMpHandler;
	std::mutex _currentMpHandlerLock;
	/** While set, the client side drops every packet. */
	std::atomic<bool> _ignorePackets;
	bool _isDedicatedServer;
};
