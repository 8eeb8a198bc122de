#pragma once

// The game's root controller. Each concern has its own source file:
// - creation, pre-initialisation, resize, suspend, shutdown, cursor, state flags: GameEventHandler.cpp
// - the main-thread callback queue, the frame hooks and input routing: GameEventHandler.Callbacks.cpp
// - level changes and screen switching: GameEventHandler.LevelChange.cpp
// - episode records and highscores at level changes: GameEventHandler.EpisodeEnd.cpp
// - initialisation and the first screen, the start-up thread, the update check: GameEventHandler.StartUp.cpp
// - the content cache check and rebuild: GameEventHandler.Cache.cpp
// - the game's shader programs compiled at start-up: GameEventHandler.Shaders.cpp
// - the dedicated server's console and quit: GameEventHandler.Console.cpp
// - the pak extraction tool: GameEventHandler.PakExtraction.cpp
// - the resume file: GameEventHandler.Resume.cpp
// - connecting, serving and the network handler: GameEventHandler.Network.cpp

#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TimeStamp.h"
#include "Vorn/IAppEventHandler.h"
#include "Vorn/Input/IInputEventHandler.h"
#include "Vorn/Threading/Thread.h"
#include "Zelk2/Compatibility/AssetConverter.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/Multiplayer/INetworkHandler.h"
#include "Zelk2/Multiplayer/ProtocolTables.h"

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
		struct ServerConfiguration;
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
	/** Tries the held authentications again that are due, or all of them once a new level is current. */
	void OnNetworkPass() override;

	/**
		The server's first level, queued by CreateServer(): made current when it initialises; otherwise
		the server shuts down. Main thread.
	*/
	void StartServerLevel(Zelk2::LevelInitialization& levelInit);
	/**
		A client's end of the network game, queued by OnPeerDisconnected(): the main menu with the Reason's
		message. Nothing when `networkGame` is no longer the running one (NetworkGameNumber). Main thread.
	*/
	void HandleClientDisconnect(Zelk2::Multiplayer::Reason reason, std::uint32_t networkGame);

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
	/**
		The current multiplayer level, shared; empty when the current screen is none. Any thread: a
		thread other than the main thread hands its copy back through ReleaseOnMainThread() rather than
		letting it go, since the copy may have become the level's last reference.
	*/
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
	/**
		The highscore series an episode enters when it ends (or, with `isGameOver`, when the game is
		over in it): 0 "monk" and the game over in "prince", "rescue" and "flash"; 1 "share"; 2
		"quieta"; -1 for every other episode and case.
	*/
	static std::int32_t GetHighscoreSeries(Haxel::Containers::StringView episodeName, bool isGameOver);
	/**
		`name` cut to fewer than `maxBytes` bytes when it is longer than that, at the start of the
		UTF-8 character that holds byte `maxBytes` - 1, so that no character is cut in half; a name
		whose bytes there are no character is cut to `maxBytes` - 1 bytes.
	*/
	static Haxel::Containers::String ShortenPlayerName(Haxel::Containers::StringView name, std::size_t maxBytes);

	// ---- Content cache: the start-up thread, or the main thread when a game is resumed ----------

	/** Writes the cache index (Zelk2/Formats/CacheIndex.h) for this build to `path`; write errors are ignored (the next start rebuilds). */
	static void WriteCacheIndex(Haxel::Containers::StringView path, std::int64_t sourceTime);
	/**
		The cache check: loads the translation, then finds the converted cache up to date, rewrites
		its index, or rebuilds it from the legacy data. Every way out raises IsVerified; IsPlayable
		only when there is content to play.
	*/
	void RefreshCache();
	/** The converter's progress report: `value` (0 to 1) in thousandths. Any thread. */
	void OnConversionProgress(float value);
	/** Asks a conversion of the cache check to end at its next file; the check then ends without a new index. Any thread. */
	void RequestConversionStop() noexcept;

	/** The library conversion as the cache rebuild calls it. */
	using LibraryConverterFunc = Zelk2::Compatibility::LibraryConversionResult (*)(Haxel::Containers::StringView libraryPath,
		Haxel::Containers::StringView sourcePath, Haxel::Containers::StringView cachePath, Zelk2::Compatibility::ConversionProgress progress);
	/** Test seam: replaces the library conversion of the cache rebuild; null restores the converter. */
	static void SetLibraryConverter(LibraryConverterFunc converter) noexcept;
	/** Test seam: replaces the sleep between attempts to write the pak; null restores sleeping. */
	static void SetRetryDelay(void (*delay)(std::int32_t milliseconds)) noexcept;
	/** Sleeps `milliseconds` before an attempt is made again, or calls the seam's delay instead. */
	static void WaitBeforeRetry(std::int32_t milliseconds);

	// ---- Start-up (main thread unless said otherwise) -------------------------------------------

	/**
		OnInitialize() with the command-line arguments given: finishes the set-up, starts the
		start-up thread and shows the first screen: a level file's level, a connection ("/connect",
		"--connect", "-c"), the dedicated server ("/server", "--server"), or else the intro.
	*/
	void InitializeWithArguments(Haxel::Containers::ArrayView<const Haxel::Containers::StringView> arguments);
	/** Blocks until the cache check has raised IsVerified, which it always does in the end. */
	void WaitForVerify();
	/**
		Compiles the game's shader programs into the content resolver's slots (the player viewports'
		slots stay empty), pairs each batched program with its single-instance one for the batcher,
		and lays out the mesh programs' vertex attributes. A program that fails still takes its slot.
		Needs the graphics device. Returns how many programs linked.
	*/
	static std::uint32_t CompilePrecompiledShaders();
	/** Starts the dedicated server from the configuration file `configPath` ("Zelk2.Server.config" when empty) and its console. */
	void RunDedicatedServer(Haxel::Containers::StringView configPath);
	/** The intro's completion step: the main menu once the cache is verified, else a loading screen until it is. */
	static bool OnIntroEnded(Zelk2::IRootController* root, bool played);
	/** The start-up thread: the cache check, then the update check. `argument` is the root controller. */
	static void StartUpThreadBody(void* argument);
	/** Asks the update service for a newer version and publishes it. Start-up thread. */
	void CheckUpdates();

	// ---- Dedicated-server console -------------------------------------------------------------

	/** The console thread: standard input until its end or "/exit" or "/quit". `argument` is the root controller. */
	static void StartProcessingStdin(void* argument);
	/** The console's loop on the descriptor `fd`, each line posted to the main thread. Console thread. */
	static void RunConsole(GameEventHandler& handler, int fd);
	/** A console line on the main thread: a server command, or else a chat line of the server; ignored without a multiplayer level. */
	void ProcessStdinLine(Haxel::Containers::StringView line);

	// ---- Start-up tools -----------------------------------------------------------------------

	/** Unpacks every file of the pak at `pakPath` into `targetPath`; logs its outcome. */
	static void ExtractPakFile(Haxel::Containers::StringView pakPath, Haxel::Containers::StringView targetPath);

	// ---- Resume file (main thread) -------------------------------------------------------------

	/** The path of the resume file, beside the preferences file. */
	static Haxel::Containers::String GetResumeFilePath();

	/** Writes the current local level to the resume file, replacing it only when the whole save succeeded. */
	bool WriteResumeFile();
	/** Writes the header (Zelk2/Formats/ResumeFile.h) and the compressed body of the current local level to `stream`; false, with nothing written, without one. */
	bool SaveCurrentStateToStream(Haxel::IO::Stream& stream);
	/**
		The queued step of ResumeSavedState(): the level of the resume file in `stream` becomes the
		current screen, or the main menu tells why it cannot. A file of another kind or of a newer
		revision is skipped with a warning (and leads to the main menu when no screen is shown yet).
	*/
	void ResumeStateFromStream(std::shared_ptr<Haxel::IO::Stream> stream);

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

	/** Runs the callbacks taken from the queue, in order, each while its owner lives; dropped with a warning when it is gone. */
	static void runCallbacks(Haxel::Containers::SmallVector<PendingCallback, 1>& callbacks);

	/** An authentication that passed the checks while no running level took it: held for another attempt. */
	struct HeldAuthentication
	{
		Zelk2::Multiplayer::Peer HeldPeer;
		std::uint8_t Channel = 0;
		Haxel::Containers::SmallVector<std::uint8_t, 0> Data;
		/** Attempts made so far, the first one included. */
		std::int32_t Attempts = 0;
		Vorn::TimeStamp LastAttempt;
	};

	GameEventHandler();

	/** Stops and destroys the network manager and the download stream. */
	void EndNetworkGame();
	/** A client's authentication packet to its server `peer`. Network thread. */
	void SendAuthentication(const Zelk2::Multiplayer::Peer& peer);
	/**
		The server's checks of a peer's authentication packet, in order; a failed one kicks the peer with
		its Reason and gives false. On success fills the peer's descriptor, restores a kept progression and
		answers. Network thread.
	*/
	bool AuthenticatePeer(const Zelk2::Multiplayer::Peer& peer, Haxel::Containers::ArrayView<const std::uint8_t> data);
	/** A client's reading of the server's answer to its authentication. Network thread. */
	void HandleAuthResponse(const Zelk2::Multiplayer::Peer& peer, Haxel::Containers::ArrayView<const std::uint8_t> data);
	/** Hands a packet once to the running multiplayer level; true when the level took it. Network thread. */
	bool ForwardPacket(const Zelk2::Multiplayer::Peer& peer, std::uint8_t channel, std::uint8_t packetType,
		Haxel::Containers::ArrayView<const std::uint8_t> data);
	/**
		Hands an accepted authentication to the running level; when none takes it, it is held and tried
		again from the network thread's passes (OnNetworkPass()), AuthForwardAttempts times in all, and
		then the peer is kicked as not ready. Network thread.
	*/
	void ForwardAuthentication(const Zelk2::Multiplayer::Peer& peer, std::uint8_t channel, Haxel::Containers::ArrayView<const std::uint8_t> data);
	/** Kicks a peer no level took in, with its line. Network thread. */
	void KickAsNotReady(const Zelk2::Multiplayer::Peer& peer);
	/** EndNetworkGame() with a warning naming `levelName`, when a network game runs: no level of it can follow. */
	void EndNetworkGameAfterFailedLevel(Haxel::Containers::StringView levelName);
	/**
		The server configuration of a local split-screen game of `gameMode`: "Zelk2.Server.config" (or
		its defaults) without waiting for players, climbing ledges as the preferences say.
	*/
	static Zelk2::Multiplayer::ServerConfiguration LoadLocalSessionConfiguration(Zelk2::Multiplayer::MpGameMode gameMode);
	/** Replaces the network manager with a local session (no transport) of `configuration`. */
	void StartLocalSession(Zelk2::Multiplayer::ServerConfiguration&& configuration);
	/** Empties the console history and makes a main menu: whatever follows a game starts without its console lines. */
	std::shared_ptr<Zelk2::UI::Menu::MainMenu> CreateMainMenu();
	/** CreateMainMenu() showing `message` (a message id, translated). */
	std::shared_ptr<Zelk2::UI::Menu::MainMenu> CreateMainMenuWithMessage(Haxel::Containers::StringView message);
	/** Deletes the resume file when it exists. */
	static void DeleteResumeFile();
	/** Converts the legacy data into a new cache; raises IsVerified, and IsPlayable when it succeeded. */
	void RebuildCache(const Zelk2::Compatibility::ConversionProgress::Callback& progressCallback);
	/** After a conversion step: when a stop was requested, ends the cache check (IsVerified only, no index) and returns true. */
	bool EndIfConversionStopped();

	/**
		The start-up thread. Joined when the root controller goes, so that a check still running at
		exit never writes into a destroyed object.
	*/
	Vorn::Thread _startUpThread;
	/**
		Raised when the program shuts down: a conversion of the cache check ends at its next file
		instead of holding the shutdown, which waits for the start-up thread.
	*/
	std::atomic<bool> _stopRequested;
	std::atomic<std::uint32_t> _flags;
	std::atomic<std::int32_t> _conversionProgress;
	std::int32_t _syntheticKeyFrames;
	std::shared_ptr<Zelk2::IScreenHandler> _currentHandler;
	Haxel::Containers::SmallVector<PendingCallback, 1> _pendingCallbacks;
	/** The storage of the callbacks being run, handed back and forth with `_pendingCallbacks` so that neither grows again each frame. */
	Haxel::Containers::SmallVector<PendingCallback, 1> _runningCallbacks;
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
	/** Set while EndNetworkGame() stops the transport, whose departure report then leads nowhere. */
	std::atomic<bool> _isEndingNetworkGame;
	/** Counts the network games ended, so that a step queued for one never ends the next. */
	std::atomic<std::uint32_t> _networkGameNumber;
	/**
		The server's held authentications. Only the network thread touches them while it runs; they are
		let go of once it has ended (EndNetworkGame()).
	*/
	Haxel::Containers::SmallVector<HeldAuthentication, 0> _heldAuthentications;
	/** Counts the multiplayer levels made current, so that the network thread tries the held authentications when one comes. */
	std::atomic<std::uint32_t> _mpHandlerGeneration;
	/** The count the network thread last tried the held authentications at. Network thread. */
	std::uint32_t _heldAuthenticationsGeneration;
	bool _isDedicatedServer;
};
