// Initialisation and the first screen: the start-up thread with its cache check and update check,
// the command line's level, connection and server, and otherwise the intro and the main menu.

#include "Main/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Application.h"
#include "Vorn/Base/Random.h"
#include "Vorn/FrameStatistics.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Input/JoyMapping.h"
#include "Vorn/ServiceLocator.h"
#include "Vorn/Threading/Thread.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Cinematics.h"
#include "Zelk2/UI/LoadingHandler.h"
#include "Zelk2/UpdateCheck.h"

#include <chrono>
#include <thread>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
namespace StringUtils = Haxel::Containers::StringUtils;
using Haxel::IO::FileSystem;
using Zelk2::ContentResolver;
using Zelk2::IScreenHandler;
using Zelk2::LevelInitialization;
using Zelk2::PreferencesCache;
using Zelk2::RootControllerFlags::IsVerified;

namespace
{
	/** The port a connection from the command line uses. */
	constexpr std::uint16_t DefaultServerPort = 7438;

	/** The name of a level file given on the command line: "unknown/" and the file name without its extension, lowercased. */
	String levelNameOfFile(StringView path)
	{
		return StringUtils::lowercase(String::concatenate("unknown/", FileSystem::GetFileNameWithoutExtension(path)));
	}

	// The length test keeps suffix(4) from asking for more characters than there are and turns
	// away a bare ".qzl", which names no level. Case does not matter: "Castle.QZL" passes.
	bool hasLevelFileExtension(StringView argument)
	{
		return argument.size() > 4 && StringUtils::equalsIgnoreCase(argument.suffix(4), ".qzl");
	}

	// Looks in the content folder, the user content folder and the preferences file's folder, in
	// that order, and loads every database found there, not just the first.
	void loadGamepadMappings()
	{
		const ContentResolver& resolver = ContentResolver::Get();
		constexpr StringView FileName = "gamecontrollerdb.txt";
		const StringView configFolder = FileSystem::GetDirectoryName(PreferencesCache::ConfigPath);
		// A folder that is not set leaves an empty entry, which the loop passes over.
		const String places[] = {
			FileSystem::CombinePath(resolver.GetContentPath(), FileName),
			(resolver.GetUserContentPath().empty() ? String() : FileSystem::CombinePath(resolver.GetUserContentPath(), FileName)),
			(configFolder.empty() ? String() : FileSystem::CombinePath(configFolder, FileName)),
		};
		for (const String& path : places) {
			if (!path.empty() && FileSystem::IsReadableFile(path)) {
				Vorn::JoyMapping::AddMappingsFromFile(path);
			}
		}
	}
}

void GameEventHandler::OnInitialize()
{
	const auto& argv = Vorn::GetApplication().GetAppConfiguration().argv;
	InitializeWithArguments(Haxel::Containers::ArrayView<const StringView>(argv.data(), argv.size()));
}

void GameEventHandler::InitializeWithArguments(Haxel::Containers::ArrayView<const StringView> argv)
{
	// OnShutdown() releases the cached resources only when this flag is up, so it comes before the
	// rest of the set-up.
	RaiseStateFlags(Zelk2::RootControllerFlags::Initialized);

	// Zero or a negative value leaves the audio device at its own frequency.
	if (PreferencesCache::OutputFrequency > 0) {
		Vorn::ServiceLocator::Get().GetAudioDevice().setOutputFrequency(PreferencesCache::OutputFrequency);
	}

	// The performance overlay's detailed mode needs the frame statistics; the other modes do without them.
	const bool detailedMetrics = (PreferencesCache::ShowPerformanceMetrics == 2);
	// Switches only on a difference, so statistics that already run are not restarted.
	if (detailedMetrics && !Vorn::FrameStatistics::IsEnabled()) {
		Vorn::FrameStatistics::SetEnabled(true);
		Vorn::FrameStatistics::Restart();
	} else if (!detailedMetrics && Vorn::FrameStatistics::IsEnabled()) {
		Vorn::FrameStatistics::SetEnabled(false);
	}

	loadGamepadMappings();

	Vorn::Application& application = Vorn::GetApplication();
	if (PreferencesCache::EnableFullscreen) {
		if (Vorn::IGfxDevice* gfxDevice = application.GetGfxDevice(); gfxDevice != nullptr) {
			gfxDevice->setFullScreen(true, 0, 0);
		}
	}

	// While no screen is current, the cursor follows EnableFullscreen: hidden in full screen,
	// normal in a window.
	RefreshCursorMode();

	ContentResolver& resolver = ContentResolver::Get();
	// Without a graphics device (the dedicated server) there is nothing to compile for.
	if (!resolver.IsHeadless() && application.GetGfxDevice() != nullptr) {
		CompilePrecompiledShaders();
	}

	// This path never starts the start-up thread. The cache check runs here on the main thread and
	// ends before the saved state is opened, and no update check follows.
	if (PreferencesCache::ResumeOnStart && !resolver.IsHeadless()) {
		LOGI("Resuming last state due to suspended termination");
		// Cleared and saved before the attempt, so that a resume that fails is not tried again at
		// the next start.
		PreferencesCache::ResumeOnStart = false;
		PreferencesCache::Save();
		if (HasResumableState()) {
			RefreshCache();
			ResumeSavedState();
			return;
		}
	}

	// From here the cache check runs beside the main thread. It must be under way, or done, before
	// the branches below call WaitForVerify(), which would otherwise never return.
	if (!_startUpThread.Run(StartUpThreadBody, this)) {
		// Without the thread nothing would ever raise the flags: check here instead.
		RefreshCache();
	}

	// The first argument that leads to a level, a connection or a server decides; those after it
	// are not looked at, and the intro is left out.
	for (std::size_t i = 0; i < argv.size(); i++) {
		const StringView argument = argv[i];
		if (hasLevelFileExtension(argument)) {
			String levelName = levelNameOfFile(argument);
			// The cache check may still be converting content, so the level is looked up only once
			// it has ended.
			WaitForVerify();
			if (Zelk2::LevelHandler::LevelFileExists(levelName)) {
				LevelInitialization levelInit;
				levelInit.LevelName = std::move(levelName);
				levelInit.IsLocalSession = true;
				levelInit.GameMode = Zelk2::Multiplayer::MpGameMode::None;
				levelInit.Difficulty = Zelk2::GameDifficulty::Normal;
				levelInit.IsReforged = PreferencesCache::EnableReforgedGameplay;
				// Only the first slot is filled: a game for one player, with three lives.
				levelInit.PlayerCarryOvers[0].Type = 1;
				levelInit.PlayerCarryOvers[0].Lives = 3;
				// This only queues the change; the level becomes the current screen when the main
				// thread runs its callbacks.
				ChangeLevel(std::move(levelInit));
				return;
			}
			// A level file that is not found is passed over, and later arguments still get their
			// turn.
			continue;
		}
		// As the last argument, with no address behind it, the switch is ignored. An empty address
		// is skipped together with its switch.
		if ((argument == "/connect" || argument == "--connect" || argument == "-c") && i + 1 < argv.size()) {
			if (argv[i + 1].empty()) {
				i++;
				continue;
			}
			WaitForVerify();
			// Dark, without a callback: the connection's own screens take over.
			SetCurrentHandler(IScreenHandler::Create<Zelk2::UI::LoadingHandler>(this, true));
			// With "/connect host word", "host" is the address and "word" the password; without a
			// third argument the password is empty.
			ConnectToServer(argv[i + 1], DefaultServerPort, (i + 2 < argv.size() ? argv[i + 2] : StringView()));
			return;
		}
		if (argument == "/server" || argument == "--server") {
			RunDedicatedServer(i + 1 < argv.size() ? argv[i + 1] : StringView());
			return;
		}
	}

	SetCurrentHandler(IScreenHandler::Create<Zelk2::UI::Cinematics>(this, "intro", [](Zelk2::IRootController* root, bool played) {
		return OnIntroEnded(root, played);
	}));
	const Vorn::IGfxDevice* gfxDevice = application.GetGfxDevice();
	const Vorn::Vector2i viewSize = (_currentHandler != nullptr ? _currentHandler->GetViewSize() : Vorn::Vector2i(0, 0));
	LOGI("Rendering resolution: {}x{} ({}x{})", gfxDevice != nullptr ? gfxDevice->drawableWidth() : 0,
		gfxDevice != nullptr ? gfxDevice->drawableHeight() : 0, viewSize.X, viewSize.Y);
}

// True means the intro is done with; false leaves it current, to be asked again.
bool GameEventHandler::OnIntroEnded(Zelk2::IRootController* root, bool played)
{
	if ((root->GetStateFlags() & IsVerified) != 0) {
		root->GoToMainMenu(played);
		return true;
	}
	if (!played) {
		// No video was shown: wait here, frame by frame, rather than flash a loading screen.
		return false;
	}
	GameEventHandler* handler = static_cast<GameEventHandler*>(root);
	// Queued rather than called, because showing the loading screen replaces the very screen that
	// is running this callback. The raw pointer holds, since the queue belongs to the handler
	// itself.
	handler->InvokeAsync([handler]() { handler->ShowVerificationWait(); });
	return true;
}

// Polls about thirty times a second and holds up the main thread, so no frame runs meanwhile. It
// relies on RefreshCache() raising IsVerified on every way out, after a failure too.
void GameEventHandler::WaitForVerify()
{
	if ((GetStateFlags() & IsVerified) != 0) {
		return;
	}
	LOGI("Waiting for content verification...");
	while ((GetStateFlags() & IsVerified) == 0) {
		std::this_thread::sleep_for(std::chrono::milliseconds(33));
	}
}

// The cache check goes first, so that whoever waits for IsVerified does not also wait for the
// update service. The handler outlives this thread because its destructor joins it.
void GameEventHandler::StartUpThreadBody(void* argument)
{
	GameEventHandler* handler = static_cast<GameEventHandler*>(argument);
	Vorn::Thread::SetCurrentName("Parallel Initialization");
	handler->RefreshCache();
	handler->CheckUpdates();
}

void GameEventHandler::CheckUpdates()
{
	const String newestVersion = Zelk2::UpdateCheck::Run();
	// An empty result publishes nothing, and GetNewestVersion() stays empty.
	if (!newestVersion.empty()) {
		SetNewestVersion(newestVersion);
	}
}

void GameEventHandler::RunDedicatedServer(StringView configPath)
{
	if (PreferencesCache::FirstRun) {
		// No menu will save the first start's settings in this mode.
		PreferencesCache::Save();
	}

	Zelk2::Multiplayer::ServerInitialization serverInit;
	serverInit.Configuration =
		Zelk2::Multiplayer::NetworkManager::LoadServerConfigurationFromFile(configPath.empty() ? StringView(ServerConfigurationFileName) : configPath);
	serverInit.InitialLevel.IsLocalSession = false;
	serverInit.InitialLevel.IsReforged = PreferencesCache::EnableReforgedGameplay;
	// Set after the file is read, so it replaces any mode the file gave.
	serverInit.Configuration.GameMode = Zelk2::Multiplayer::MpGameMode::Cooperation;

	auto& playlist = serverInit.Configuration.Playlist;
	if (playlist.size() > 0) {
		// With three entries, 0 to 2 are kept, while -1 or 3 becomes 0.
		if (serverInit.Configuration.PlaylistIndex < 0 || std::size_t(serverInit.Configuration.PlaylistIndex) >= playlist.size()) {
			serverInit.Configuration.PlaylistIndex = 0;
		}
		if (serverInit.Configuration.RandomizePlaylist) {
			// The index stays while the entries move, so the server starts on a random one.
			Vorn::Random().Shuffle(Haxel::Containers::ArrayView<Zelk2::Multiplayer::PlaylistEntry>(playlist.data(), playlist.size()));
		}
	}

	WaitForVerify();

	if (CreateServer(std::move(serverInit))) {
		Vorn::Thread consoleThread;
		if (!consoleThread.Run(StartProcessingStdin, this)) {
			LOGW("The server runs without a console");
		}
	} else {
		LOGE("Server cannot be started because of invalid configuration");
		// Without a game there is nothing to serve, so the program ends instead of idling without
		// a screen.
		Vorn::GetApplication().Quit();
	}
}
