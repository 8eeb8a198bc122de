// The real program's level frame and its render passes, in the configured renderer (llvmpipe or
// lavapipe under the benchmark session), beside the same frame drawing the level's tiles and sprites
// in one plain pass. The program runs in this process as a user starts it: the engine's start-up
// and run loop around the game's root controller, a 720 x 405 window, the shipped content with the
// tests' fixture content written over it, and a frame clock of fixed 1/60 s steps (no frame waits).
// The run loop keeps the main thread; the benchmarks run on a thread of their own and ask for each
// frame, which the main thread times from the start of one frame to the start of the next.
// - MiniEpisode: the first level of the tests' mini-episode (Tests/Zelk2/MiniEpisodeRunTest.cpp),
//   written as the user's legacy data by the legacy fixture writers and turned into the game's files
//   by the real converter: the player stands at the start with the crate, the gem, the ammunition,
//   the coin and the checkpoint in view.
// - Arena: a level of 40 x 16 tiles with four floors and 1,000 creatures of the creature benchmark's
//   kinds made by the event spawner (walkers and floating pick-ups in turn) around one player.
// "<Level>_Frame" is the real frame: every pass of the level (scene, light map, blurs, combine and
// the output pass with the HUD). "<Level>_PlainPass" is the same frame with the level's viewports
// taken out of the chain and the window's viewport drawing the level's scene through the player's
// camera: the same update, tiles and sprites in one pass, no light, blur, combine, HUD or upscaling.
// "<Level>_TwoPlainPasses" is the second peer, the plainest form of the frame's own rule that a level
// is drawn into a picture of the render size which is then brought to the window: the scene drawn
// into a texture of the view's size, and that texture drawn as one quad into the window.
// After its timed frames, "_Frame" runs 60 more frames with timestamps written between its passes
// (PassTiming.h) and reports each pass's device time per frame ("<pass>_ms"), their sum
// ("passes_ms"), the program's resident memory in the level ("rss_MB"), what it read from files
// while the level started ("read_MB"), all it read since it started, the shipped content and the
// fixtures' included ("all_read_MB"), and the resident memory at the main menu before it
// ("menu_rss_MB").

#include "BenchmarkSupport.h"
#include "PassTiming.h"

#include "Support/TestSupport.h"

#include "Zelk2/Actors/ActorHarness.h"
#include "Zelk2/Actors/Bosses/Fixtures/BossFight.h"
#include "Zelk2/Actors/Fixtures/CreatureContent.h"
#include "Zelk2/Actors/Fixtures/EnvironmentContent.h"
#include "Zelk2/Actors/Fixtures/ObjectContent.h"
#include "Zelk2/Actors/Player/Fixtures/PlayerContent.h"
#include "Zelk2/Actors/Player/Fixtures/WeaponShotsContent.h"
#include "Zelk2/Compatibility/Fixtures/AnimLibraryWriter.h"
#include "Zelk2/Compatibility/Fixtures/DataLibraryWriter.h"
#include "Zelk2/Compatibility/Fixtures/LegacyEpisodeWriter.h"
#include "Zelk2/Compatibility/Fixtures/LegacyLevelWriter.h"
#include "Zelk2/Compatibility/Fixtures/LegacyTilesetWriter.h"
#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"

#include <Main/GameEventHandler.h>
#include <Vorn/Application.h>
#include <Vorn/Base/Clock.h>
#include <Vorn/Base/Random.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/Texture.h>
#include <Vorn/Graphics/Viewport.h>
#include <Vorn/IAppEventHandler.h>
#include <Vorn/MainApplication.h>
#include <Zelk2/Actors/Collectibles/CollectibleBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Compatibility/AssetConverter.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Rendering/PlayerViewport.h>
#include <Zelk2/Rendering/RenderPass.h>
#include <Zelk2/Rendering/UpscaleRenderPass.h>
#include <Zelk2/Tiles/TileMap.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
	using Zelk2::EventType;
	using Zelk2::LevelHandler;
	using Zelk2::Actors::ActorBase;
	using Zelk2::Actors::ActorState;

	constexpr const char* MiniEpisodeLevel = "prince/01_castle1";
	constexpr const char* ArenaLevel = "bench/arena";
	/** Frames of a level before its frames are timed: the start-up's easing and the first spawns are over. */
	constexpr std::int32_t SettlingFrames = 60;
	/** Frames measured pass by pass after the timed ones. */
	constexpr std::int32_t PassTimingFrames = 60;
	constexpr std::int32_t ArenaCreatures = 1000;
	constexpr std::int32_t ArenaWidth = 40;
	constexpr std::int32_t ArenaHeight = 16;
	constexpr std::int32_t ArenaFloorSpacing = 4;

	// ---- The frame server: the run loop on the main thread, the benchmarks on their own ----------

	using SteadyClock = std::chrono::steady_clock;

	/**
		Hands the main thread's frames to the benchmark thread: at the start of every frame the main
		thread waits for a request (a frame to run, a task to run between frames, the end), and a frame
		it was asked for is timed until the start of the next one.
	*/
	class FrameServer
	{
	public:
		/** Benchmark thread: runs one frame of the program; its duration in seconds. */
		double Frame()
		{
			std::unique_lock lock(_mutex);
			_request = Request::Frame;
			_condition.notify_all();
			_condition.wait(lock, [this] { return _request == Request::None; });
			return _frameSeconds;
		}
		/** Benchmark thread: runs `task` on the main thread between two frames. */
		void Run(std::function<void()> task)
		{
			std::unique_lock lock(_mutex);
			_task = std::move(task);
			_request = Request::Task;
			_condition.notify_all();
			_condition.wait(lock, [this] { return _request == Request::None; });
		}
		/** Benchmark thread: the program shuts down after the current frame. */
		void Quit()
		{
			std::unique_lock lock(_mutex);
			_request = Request::Quit;
			_condition.notify_all();
		}

		/** Main thread, at the start of every frame: ends the timing of the frame before, then serves requests until the next frame. */
		void Serve()
		{
			std::unique_lock lock(_mutex);
			if (_frameRunning) {
				_frameSeconds = std::chrono::duration<double>(SteadyClock::now() - _frameStart).count();
				_frameRunning = false;
				_request = Request::None;
				_condition.notify_all();
			}
			for (;;) {
				_condition.wait(lock, [this] { return _request == Request::Frame || _request == Request::Task || _request == Request::Quit; });
				if (_request == Request::Task) {
					std::function<void()> task = std::move(_task);
					lock.unlock();
					task();
					lock.lock();
					_request = Request::None;
					_condition.notify_all();
					continue;
				}
				if (_request == Request::Quit) {
					Vorn::GetApplication().Quit();
					return;
				}
				_frameRunning = true;
				_frameStart = SteadyClock::now();
				return;
			}
		}

	private:
		enum class Request
		{
			None,
			Frame,
			Task,
			Quit,
		};

		std::mutex _mutex;
		std::condition_variable _condition;
		Request _request = Request::None;
		std::function<void()> _task;
		bool _frameRunning = false;
		SteadyClock::time_point _frameStart;
		double _frameSeconds = 0.0;
	};

	FrameServer& server()
	{
		static FrameServer instance;
		return instance;
	}

	// ---- The fixed frame clock -------------------------------------------------------------------

	std::uint64_t counter = 0;
	std::uint64_t frameCount = 0;

	/** Every frame lasts exactly 1/60 s of the program's clock. */
	std::uint64_t fixedCounter()
	{
		return counter;
	}

	void advanceClock()
	{
		const std::uint64_t frequency = Vorn::Clock::Get().GetFrequency();
		frameCount++;
		counter = frequency + (frameCount + 1) * frequency / 60;
	}

	// ---- The passes of a frame -------------------------------------------------------------------

	/** What each viewport of the chain draws, by name; filled by a task while a level is current. */
	struct PassNames
	{
		std::map<const Vorn::Viewport*, std::string> names;

		std::string Of(const Vorn::Viewport* viewport) const
		{
			const auto found = names.find(viewport);
			return (found != names.end() ? found->second : std::string("other"));
		}
	};

	/** The marks of the frame being drawn and the device time of each pass, summed over the timed frames. */
	struct PassClock
	{
		bool enabled = false;
		PassNames passes;
		/** The passes in the order the current frame drew them. */
		std::vector<std::string> order;
		std::map<std::string, double> milliseconds;
		double totalMilliseconds = 0.0;
		std::int32_t frames = 0;

		void Reset()
		{
			order.clear();
			milliseconds.clear();
			totalMilliseconds = 0.0;
			frames = 0;
		}
	};

	PassClock& passClock()
	{
		static PassClock clock;
		return clock;
	}

	/** The game's root controller with the benchmark's work around each frame, as the program's entry creates it. */
	class BenchHandler final : public Vorn::IAppEventHandler
	{
	public:
		explicit BenchHandler(std::unique_ptr<Vorn::IAppEventHandler> game) : _game(std::move(game)) {}

		void OnPreInitialize(Vorn::AppConfiguration& config) override
		{
			_game->OnPreInitialize(config);
		}
		void OnInitialize() override
		{
			_game->OnInitialize();
			advanceClock();
		}
		void OnBeginFrame() override
		{
			readPassMarks();
			server().Serve();
			_game->OnBeginFrame();
		}
		void OnEndFrame() override
		{
			_game->OnEndFrame();
		}
		void OnDrawViewport(Vorn::Viewport& viewport) override
		{
			PassClock& clock = passClock();
			if (clock.enabled) {
				Benchmarks::PassTiming::Mark();
				clock.order.push_back(clock.passes.Of(&viewport));
			}
			_game->OnDrawViewport(viewport);
		}
		void OnPostRender() override
		{
			_game->OnPostRender();
			if (passClock().enabled && !passClock().order.empty()) {
				Benchmarks::PassTiming::Mark();
			}
			advanceClock();
		}
		void OnResizeWindow(int width, int height) override
		{
			_game->OnResizeWindow(width, height);
		}
		void OnShutdown() override
		{
			Benchmarks::PassTiming::Dispose();
			_game->OnShutdown();
		}
		void OnSuspend() override
		{
			_game->OnSuspend();
		}
		void OnResume() override
		{
			_game->OnResume();
		}

		GameEventHandler& game() const
		{
			return static_cast<GameEventHandler&>(*_game);
		}

	private:
		/** After a frame with marks was presented: each pass's share of it. */
		static void readPassMarks()
		{
			PassClock& clock = passClock();
			if (clock.order.empty()) {
				return;
			}
			std::vector<double> nanoseconds;
			if (Benchmarks::PassTiming::Read(nanoseconds) && nanoseconds.size() == clock.order.size() + 1) {
				for (std::size_t i = 0; i < clock.order.size(); i++) {
					clock.milliseconds[clock.order[i]] += (nanoseconds[i + 1] - nanoseconds[i]) * 1e-6;
				}
				clock.totalMilliseconds += nanoseconds.back() * 1e-6;
				clock.frames++;
			}
			clock.order.clear();
		}

		std::unique_ptr<Vorn::IAppEventHandler> _game;
	};

	BenchHandler* handler = nullptr;

	std::unique_ptr<Vorn::IAppEventHandler> createHandler()
	{
		auto created = std::make_unique<BenchHandler>(GameEventHandler::Create());
		Vorn::IAppEventHandler::RecordOverrides(*created);
		handler = created.get();
		return created;
	}

	// ---- The content ---------------------------------------------------------------------------

	void writeFile(const std::filesystem::path& file, const std::string& bytes)
	{
		std::error_code error;
		std::filesystem::create_directories(file.parent_path(), error);
		std::ofstream out(file, std::ios::binary | std::ios::trunc);
		out.write(bytes.data(), std::streamsize(bytes.size()));
	}

	/** Legacy event numbers of the mini-episode and what the converter makes of them. */
	namespace Legacy
	{
		constexpr std::uint8_t Start = 29;
		constexpr std::uint8_t AmmoBouncer = 34;
		constexpr std::uint8_t Coin = 44;
		constexpr std::uint8_t RedGem = 63;
		constexpr std::uint8_t GemCrate = 70;
		constexpr std::uint8_t Checkpoint = 83;
		constexpr std::uint8_t BossArea = 28;
		constexpr std::uint8_t TurtleBoss = 101;
		constexpr std::uint8_t PitKills = 255;
	}

	constexpr std::uint32_t eventWord(std::uint8_t number, std::uint32_t params = 0)
	{
		return std::uint32_t(number) | (params << 12);
	}

	/** The mini-episode's first level, as MiniEpisodeRunTest draws it. */
	const std::vector<std::string> FirstRows = {
		"################################################################",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#.S.....C..gac...K................A................T...........#",
		"####################....########################################",
	};
	const std::vector<std::string> SecondRows = {
		"####################",
		"#..................#",
		"#..................#",
		"#.S................#",
		"####################",
	};

	Fixtures::LegacyLevel legacyLevel(const std::vector<std::string>& rows, const std::string& nextLevel)
	{
		Fixtures::LegacyLevel level = Fixtures::LegacyLevelWriter::Drawn(rows,
			{
				{'S', eventWord(Legacy::Start)},
				{'C', eventWord(Legacy::GemCrate, 3)},
				{'g', eventWord(Legacy::RedGem)},
				{'a', eventWord(Legacy::AmmoBouncer)},
				{'c', eventWord(Legacy::Coin)},
				{'K', eventWord(Legacy::Checkpoint)},
				{'A', eventWord(Legacy::BossArea)},
				{'T', eventWord(Legacy::TurtleBoss, 2)},
			});
		level.name = "Mini Episode";
		level.tileset = "Mini.qzt";
		level.nextLevel = nextLevel;
		level.helpTexts[2] = "The turtle is beaten";
		level.events.back() = eventWord(Legacy::PitKills);
		return level;
	}

	/**
		Converts the mini-episode's legacy folder with the real converter and puts its episode and tile
		set folders into `content`; returns the tile set's name as the converted levels give it.
	*/
	std::string convertMiniEpisode(const std::filesystem::path& scratch, const std::filesystem::path& content)
	{
		const std::filesystem::path source = scratch / "legacy";
		const std::filesystem::path cache = scratch / "converted";
		std::filesystem::create_directories(source);
		std::filesystem::create_directories(cache);
		Fixtures::AnimLibrary library = Fixtures::AnimLibraryWriter::Empty(109);
		library.sets[0].samples.resize(1);
		library.sets[0].samples[0].data = "sound";
		Fixtures::AddCarrot(library);
		writeFile(source / "Anims.qza", Fixtures::AnimLibraryWriter::Write(library));
		Fixtures::DataLibrary data;
		data.items.push_back({"SoundFXList.Ending", 0, Fixtures::DataLibraryWriter::SfxList({{1, 1, 64, 32}})});
		writeFile(source / "Data.qzd", Fixtures::DataLibraryWriter::Write(data));
		Fixtures::LegacyLevelWriter::WriteFile((source / "castle1.qzl").string(), legacyLevel(FirstRows, "castle1n"));
		Fixtures::LegacyLevelWriter::WriteFile((source / "castle1n.qzl").string(), legacyLevel(SecondRows, "carrot1"));
		writeFile(source / "Mini.qzt", Fixtures::LegacyTilesetWriter::Write(Fixtures::LegacyTilesetWriter::WithSolidTile(2)));
		Fixtures::LegacyEpisode episode;
		episode.firstLevel = "castle1";
		episode.displayName = "Formerly a Prince";
		writeFile(source / "Prince.qze", Fixtures::LegacyEpisodeWriter::Write(episode));

		const std::string sourcePath = source.string(), cachePath = cache.string(), libraryPath = (source / "Anims.qza").string();
		Zelk2::Compatibility::ZT2Version version;
		(void)Zelk2::Compatibility::AssetConverter::ConvertLibraries(Testing::view(libraryPath), Testing::view(sourcePath), Testing::view(cachePath), version, {});
		Zelk2::Compatibility::AssetConverter::ConvertLevels(Testing::view(sourcePath), Testing::view(cachePath), true, {}, {});
		std::string tileSet;
		for (const char* folder : {"Episodes", "Tilesets"}) {
			std::error_code error;
			for (auto it = std::filesystem::recursive_directory_iterator(cache / folder, error); it != std::filesystem::recursive_directory_iterator(); ++it) {
				if (!it->is_regular_file()) {
					continue;
				}
				const std::filesystem::path relative = std::filesystem::relative(it->path(), cache);
				std::filesystem::create_directories((content / relative).parent_path());
				std::filesystem::copy_file(it->path(), content / relative, std::filesystem::copy_options::overwrite_existing);
				if (std::string(folder) == "Tilesets") {
					tileSet = std::filesystem::relative(it->path(), cache / folder).replace_extension().string();
				}
			}
		}
		return tileSet;
	}

	/** The arena: walls round 40 x 16 tiles of `tileSet`, a floor every four rows and a start in the middle. */
	std::string arenaLevel(const std::string& tileSet)
	{
		Fixtures::LevelFile level;
		level.tileSetName = tileSet;
		level.displayName = "Arena";
		level.animatedTilesOffset = 1024;
		std::vector<Fixtures::LevelFileCell> cells(std::size_t(ArenaWidth) * ArenaHeight);
		for (std::int32_t y = 0; y < ArenaHeight; y++) {
			for (std::int32_t x = 0; x < ArenaWidth; x++) {
				const bool wall = (x == 0 || x == ArenaWidth - 1 || y == 0 || (y + 1) % ArenaFloorSpacing == 0);
				cells[std::size_t(y) * ArenaWidth + std::size_t(x)].tile = (wall ? 1 : 0);
			}
		}
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(ArenaWidth, ArenaHeight, cells));
		level.events.resize(cells.size());
		level.events[std::size_t(2 * ArenaFloorSpacing - 2) * ArenaWidth + ArenaWidth / 2] = {std::uint16_t(EventType::PlayerStart), 0x00, 0, 0, {0x0F}};
		return Fixtures::LevelFileWriter::Write(level);
	}

	/** The program's working folder: the shipped content with the fixtures' over it, the user's folders, nothing to convert. */
	class WorkFolder
	{
	public:
		WorkFolder()
		{
			char pattern[] = "/tmp/zelk2-level-passes-XXXXXX";
			if (::mkdtemp(pattern) == nullptr) {
				std::abort();
			}
			_path = pattern;
			for (const char* name : {"Cache", "Source", "home/config", "home/data"}) {
				std::filesystem::create_directories(_path / name);
			}
			std::filesystem::copy(ZELK2_CONTENT_DIR, _path / "Content", std::filesystem::copy_options::recursive);
			const std::filesystem::path content = _path / "Content";
			const auto write = [&content](const std::string& path, const std::string& bytes) { writeFile(content / path, bytes); };
			write("Metadata/Common/Explosions.res", Fixtures::MetadataWriter::Write(ActorTesting::explosionsMetadata()));
			write("Animations/Common/Explosion.aura", ActorTesting::sheet(4, 4, 2, 2, 2).bytes());
			BossFight::WriteContent(write);
			CreatureContent::Write(write);
			ObjectContent::Write(write);
			EnvironmentContent::Write(write);
			PlayerContent::Write(write);
			WeaponShotsContent::Write(write);
			const std::string tileSet = convertMiniEpisode(_path / "scratch", content);
			write(std::string("Episodes/") + ArenaLevel + ".qzl", arenaLevel(tileSet));
			std::error_code error;
			std::filesystem::remove_all(_path / "scratch", error);
		}
		~WorkFolder()
		{
			std::error_code error;
			std::filesystem::remove_all(_path, error);
		}
		WorkFolder(const WorkFolder&) = delete;
		WorkFolder& operator=(const WorkFolder&) = delete;

		const std::filesystem::path& path() const noexcept
		{
			return _path;
		}

	private:
		std::filesystem::path _path;
	};

	// ---- The process's figures -------------------------------------------------------------------

	/** A "<key>: <value> kB" line of /proc/self/status in bytes, or a "<key>: <value>" line of /proc/self/io. */
	double procValue(const char* file, const std::string& key)
	{
		std::ifstream in(file);
		std::string line;
		while (std::getline(in, line)) {
			if (line.compare(0, key.size() + 1, key + ":") == 0) {
				const double value = std::strtod(line.c_str() + key.size() + 1, nullptr);
				return (line.find("kB") != std::string::npos ? value * 1024.0 : value);
			}
		}
		return 0.0;
	}

	double residentBytes()
	{
		return procValue("/proc/self/status", "VmRSS");
	}

	double readBytes()
	{
		return procValue("/proc/self/io", "rchar");
	}

	/** What the benchmark had read itself (the work folder's content) when the program started. */
	double readAtProgramStart = 0.0;

	// ---- The session: levels entered on demand -----------------------------------------------------

	enum class Scene
	{
		MiniEpisode,
		Arena,
	};

	/** The kinds of the arena's creatures, made in turn: the creature benchmark's walkers and pick-ups. */
	struct Kind
	{
		EventType type;
		std::uint8_t param;
		bool pickUp;
	};
	constexpr Kind ArenaKinds[] = {{EventType::Crab, 0, false}, {EventType::StopwatchCollectible, 0, true}, {EventType::Demon, 0, false},
		{EventType::CoinCollectible, 1, true}, {EventType::Doggy, 1, false}, {EventType::GemCollectible, 2, true}, {EventType::FatChick, 0, false},
		{EventType::CarrotCollectible, 0, true}, {EventType::Fencer, 0, false}, {EventType::CarrotFlyCollectible, 0, true},
		{EventType::Ferrow, 0, false}, {EventType::CarrotInvincibleCollectible, 0, true}, {EventType::LabRat, 0, false},
		{EventType::OneUpCollectible, 0, true}, {EventType::Doggy, 0, false}, {EventType::FastFireCollectible, 0, true},
		{EventType::Crab, 0, false}, {EventType::FoodCollectible, 7, true}, {EventType::Demon, 0, false}, {EventType::AmmoCollectible, 3, true}};

	/** The current screen when it is a level with players; null otherwise. Main thread. */
	LevelHandler* currentLevel()
	{
		const auto& current = handler->game().GetCurrentHandler();
		LevelHandler* level = (current != nullptr ? current->As<LevelHandler>() : nullptr);
		return (level != nullptr && !level->GetPlayers().empty() && !level->GetViewports().empty() ? level : nullptr);
	}

	/** Runs frames until `done` holds on the main thread between two of them; false after `limit` frames. */
	bool framesUntil(const std::function<bool()>& done, std::int32_t limit)
	{
		for (std::int32_t i = 0; i < limit; i++) {
			bool holds = false;
			server().Run([&] { holds = done(); });
			if (holds) {
				return true;
			}
			server().Frame();
		}
		return false;
	}

	/** The viewports of the level's frame by what they draw. Main thread. */
	PassNames passNamesOf(LevelHandler& level)
	{
		PassNames passes;
		Zelk2::Rendering::UpscaleRenderPassWithLayers& output = level.GetUpscalePass();
		passes.names[output.GetAntialiasViewport()] = "antialias";
		passes.names[output.GetOverlayViewport()] = "menu_layers";
		passes.names[output.GetClippedViewport()] = "menu_layers";
		passes.names[output.GetViewport()] = "combine_hud";
		if (Zelk2::Tiles::TileMap* tileMap = level.GetTileMap()) {
			passes.names[tileMap->GetTexturedBackgroundPass().GetViewport()] = "background";
		}
		for (const std::unique_ptr<Zelk2::Rendering::PlayerViewport>& view : level.GetViewports()) {
			for (std::int32_t i = 0; i < 5; i++) {
				passes.names[view->GetBlurPass(i).GetViewport()] = "blur";
			}
			passes.names[view->GetSceneCopyPass().GetViewport()] = "layer_copies";
			for (std::int32_t i = 0; i < 3; i++) {
				passes.names[view->GetLayerBlurPass(i).GetViewport()] = "layer_copies";
			}
			passes.names[view->GetLightingViewport()] = "lighting";
			passes.names[view->GetMainViewport()] = "scene";
			passes.names[view->GetSpriteViewport()] = "silhouettes";
		}
		passes.names[Vorn::GetApplication().GetScreenViewport()] = "window";
		passes.names.erase(nullptr);
		return passes;
	}

	/** The level's frame with its viewports in the chain, or drawn in one plain pass into the window. */
	/** Draws a texture as one quad over the whole window with the engine's sprite program. */
	class WindowQuad final : public Vorn::SceneNode
	{
	public:
		void Initialize(Vorn::Texture* texture, Vorn::Vector2f size)
		{
			_texture = texture;
			_size = size;
			_lastTexture = nullptr;
			(void)Zelk2::Rendering::UsePassProgram(_command, nullptr);
		}
		bool OnDraw(Vorn::RenderQueue& queue) override
		{
			if (_texture == nullptr || _command.GetMaterial().GetShaderProgram() == nullptr) {
				return false;
			}
			Zelk2::Rendering::PassQuad quad;
			quad.Texture = _texture;
			quad.Size = _size;
			Zelk2::Rendering::QueuePassQuad(_command, quad, _lastTexture, queue);
			return true;
		}

	private:
		Vorn::Texture* _texture = nullptr;
		Vorn::Texture* _lastTexture = nullptr;
		Vorn::Vector2f _size;
		Vorn::RenderCommand _command;
	};

	class PlainPass
	{
	public:
		/** Main thread. With `twoPasses`, the scene goes through a texture of the view's size on its way to the window. */
		void Enter(LevelHandler& level, bool twoPasses)
		{
			auto& chain = Vorn::Viewport::GetChain();
			_chain.assign(chain.begin(), chain.end());
			chain.clear();
			Vorn::Viewport& screen = *Vorn::GetApplication().GetScreenViewport();
			_root = screen.GetRootNode();
			_camera = screen.GetCamera();
			Zelk2::Rendering::PlayerViewport& view = *level.GetViewports()[0];
			if (twoPasses) {
				const Vorn::Vector2i size = view.GetTargetSize();
				if (_target == nullptr) {
					_target = std::make_unique<Vorn::Texture>();
				}
				if (_target->GetWidth() != size.X || _target->GetHeight() != size.Y) {
					_view.reset();
					(void)_target->Initialize("Plain", Vorn::PixelFormat::RGB8, size.X, size.Y);
					_target->SetMinFiltering(Vorn::SamplerFilter::Nearest);
					_target->SetMagFiltering(Vorn::SamplerFilter::Nearest);
				}
				if (_view == nullptr) {
					_view = std::make_unique<Vorn::Viewport>(_target.get());
				}
				_view->SetRootNode(level.GetRootNode());
				_view->SetCamera(view.GetCamera());
				chain.push_back(_view.get());
				_quad.Initialize(_target.get(), Vorn::Vector2f(float(screen.GetWidth()), float(screen.GetHeight())));
				screen.SetRootNode(&_quad);
			} else {
				screen.SetRootNode(level.GetRootNode());
				screen.SetCamera(view.GetCamera());
			}
			_entered = true;
		}
		/** Main thread. */
		void Leave()
		{
			if (!_entered) {
				return;
			}
			Vorn::Viewport& screen = *Vorn::GetApplication().GetScreenViewport();
			screen.SetRootNode(_root);
			screen.SetCamera(_camera);
			auto& chain = Vorn::Viewport::GetChain();
			chain.clear();
			for (Vorn::Viewport* viewport : _chain) {
				chain.push_back(viewport);
			}
			_entered = false;
		}

	private:
		std::vector<Vorn::Viewport*> _chain;
		std::unique_ptr<Vorn::Texture> _target;
		std::unique_ptr<Vorn::Viewport> _view;
		WindowQuad _quad;
		Vorn::SceneNode* _root = nullptr;
		Vorn::Camera* _camera = nullptr;
		bool _entered = false;
	};

	class Session
	{
	public:
		/** Benchmark thread: makes `scene` the current level, settled; false when the program did not get there. */
		bool Enter(Scene scene)
		{
			if (_scene == scene && _ready) {
				return true;
			}
			if (!_menuSettled) {
				_menuSettled = framesUntil(
					[] {
						const auto& current = handler->game().GetCurrentHandler();
						return (handler->game().GetStateFlags() & Zelk2::RootControllerFlags::IsVerified) != 0 && current != nullptr &&
							current->As<LevelHandler>() == nullptr;
					},
					600);
				if (!_menuSettled) {
					return false;
				}
				for (std::int32_t i = 0; i < SettlingFrames; i++) {
					server().Frame();
				}
				server().Run([this] { _menuResident = residentBytes(); });
			}
			_scene = scene;
			_ready = false;
			const std::string name = (scene == Scene::MiniEpisode ? MiniEpisodeLevel : ArenaLevel);
			server().Run([this, &name] {
				Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
				_readBefore = readBytes();
				Zelk2::LevelInitialization levelInit;
				levelInit.LevelName = Testing::view(name);
				levelInit.PlayerCarryOvers[0].Type = 1;
				levelInit.PlayerCarryOvers[0].Lives = 3;
				levelInit.Difficulty = Zelk2::GameDifficulty::Easy;
				handler->game().ChangeLevel(std::move(levelInit));
			});
			if (!framesUntil([] { return currentLevel() != nullptr; }, 600)) {
				return false;
			}
			bool populated = true;
			server().Run([this, scene, &populated] {
				LevelHandler& level = *currentLevel();
				if (scene == Scene::Arena) {
					populated = populateArena(level);
				}
				_readDuringStart = readBytes() - _readBefore;
			});
			if (!populated) {
				return false;
			}
			for (std::int32_t i = 0; i < SettlingFrames; i++) {
				server().Frame();
			}
			server().Run([this] {
				_levelResident = residentBytes();
				_readSinceStart = readBytes() - readAtProgramStart;
				passClock().passes = passNamesOf(*currentLevel());
			});
			_ready = true;
			return true;
		}

		PlainPass plainPass;
		double _menuResident = 0.0;
		double _levelResident = 0.0;
		double _readDuringStart = 0.0;
		double _readSinceStart = 0.0;

	private:
		/** The arena's creatures, spread over its floors, the pick-ups floating in place. Main thread. */
		static bool populateArena(LevelHandler& level)
		{
			const std::int32_t floors = ArenaHeight / ArenaFloorSpacing;
			const std::int32_t perFloor = (ArenaCreatures + floors - 1) / floors;
			const float spacing = float((ArenaWidth - 2) * 32 - 32) / float(perFloor);
			for (std::int32_t i = 0; i < ArenaCreatures; i++) {
				const Kind& kind = ArenaKinds[std::size_t(i) % std::size(ArenaKinds)];
				const std::int32_t floor = i / perFloor;
				const float x = 48.0f + spacing * float(i % perFloor);
				const float floorTop = float((floor + 1) * ArenaFloorSpacing - 1) * 32.0f;
				const float y = floorTop - 14.0f - (kind.pickUp ? 16.0f : 0.0f);
				std::uint8_t params[Zelk2::EventParameterSize] = {kind.param};
				std::shared_ptr<ActorBase> actor = level.GetEventSpawner()->SpawnEvent(kind.type, params, Vorn::Vector3i(std::int32_t(x), std::int32_t(y), 500));
				if (actor == nullptr) {
					std::fprintf(stderr, "The arena's creature of event type %u was not made\n", unsigned(kind.type));
					return false;
				}
				if (kind.pickUp) {
					auto* pickUp = actor->As<Zelk2::Actors::Collectibles::CollectibleBase>();
					pickUp->_floating = true;
					pickUp->_bobBaseY = y;
					pickUp->_timeLeft = 0.0f;
					pickUp->SetState(ActorState::Gravity, false);
				}
				level.AddActor(std::move(actor));
			}
			return true;
		}

		Scene _scene = Scene::MiniEpisode;
		bool _ready = false;
		bool _menuSettled = false;
		double _readBefore = 0.0;
	};

	Session& session()
	{
		static Session instance;
		return instance;
	}

	enum class Drawing
	{
		Frame,
		PlainPass,
		TwoPlainPasses,
	};

	void Frames(benchmark::State& state, Scene scene, Drawing drawing)
	{
		const bool plain = (drawing != Drawing::Frame);
		Session& s = session();
		if (!s.Enter(scene)) {
			state.SkipWithError("the program did not reach the level");
			return;
		}
		if (plain) {
			server().Run([&s, drawing] { s.plainPass.Enter(*currentLevel(), drawing == Drawing::TwoPlainPasses); });
		}
		for (std::int32_t i = 0; i < 10; i++) {
			server().Frame();
		}
		for (auto _ : state) {
			state.SetIterationTime(server().Frame());
		}
		if (plain) {
			server().Run([&s] { s.plainPass.Leave(); });
			return;
		}

		PassClock& clock = passClock();
		server().Run([&clock] {
			clock.Reset();
			clock.enabled = true;
		});
		for (std::int32_t i = 0; i < PassTimingFrames; i++) {
			server().Frame();
		}
		server().Run([&clock] { clock.enabled = false; });
		// The last frame's marks are read at the start of the next.
		server().Frame();
		if (clock.frames > 0) {
			for (const auto& [name, milliseconds] : clock.milliseconds) {
				state.counters[name + "_ms"] = milliseconds / double(clock.frames);
			}
			state.counters["passes_ms"] = clock.totalMilliseconds / double(clock.frames);
		}
		state.counters["rss_MB"] = s._levelResident / 1048576.0;
		state.counters["menu_rss_MB"] = s._menuResident / 1048576.0;
		state.counters["read_MB"] = s._readDuringStart / 1048576.0;
		state.counters["all_read_MB"] = s._readSinceStart / 1048576.0;
	}

	void MiniEpisode_Frame(benchmark::State& state)
	{
		Frames(state, Scene::MiniEpisode, Drawing::Frame);
	}
	void MiniEpisode_PlainPass(benchmark::State& state)
	{
		Frames(state, Scene::MiniEpisode, Drawing::PlainPass);
	}
	void MiniEpisode_TwoPlainPasses(benchmark::State& state)
	{
		Frames(state, Scene::MiniEpisode, Drawing::TwoPlainPasses);
	}
	void Arena_Frame(benchmark::State& state)
	{
		Frames(state, Scene::Arena, Drawing::Frame);
	}
	void Arena_PlainPass(benchmark::State& state)
	{
		Frames(state, Scene::Arena, Drawing::PlainPass);
	}
	void Arena_TwoPlainPasses(benchmark::State& state)
	{
		Frames(state, Scene::Arena, Drawing::TwoPlainPasses);
	}

	// A fixed count of frames: each run of a benchmark moves the level on and measures its passes afterwards.
	constexpr std::int32_t TimedFrames = 240;
	BENCHMARK(MiniEpisode_Frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(TimedFrames);
	BENCHMARK(MiniEpisode_PlainPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(TimedFrames);
	BENCHMARK(MiniEpisode_TwoPlainPasses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(TimedFrames);
	BENCHMARK(Arena_Frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(TimedFrames);
	BENCHMARK(Arena_PlainPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(TimedFrames);
	BENCHMARK(Arena_TwoPlainPasses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(TimedFrames);
}

int main(int argc, char** argv)
{
	const bool color = Benchmarks::WantsColor(argc, argv);
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
		return 1;
	}
	if (std::getenv("DISPLAY") == nullptr) {
		std::fprintf(stderr, "The level's frame needs an X display (run it through scripts/run-benchmarks.sh)\n");
		return 1;
	}

	WorkFolder work;
	if (::chdir(work.path().c_str()) != 0) {
		return 1;
	}
	const std::string home = (work.path() / "home").string();
	::setenv("HOME", home.c_str(), 1);
	::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
	::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
	::setenv("SDL_VIDEODRIVER", "x11", 1);
	counter = Vorn::Clock::Get().GetFrequency();
	Vorn::Clock::SetCounterSource(&fixedCounter);

	std::vector<std::string> arguments = {"zelk2", "/no-vsync"};
	std::vector<char*> programArguments;
	for (std::string& argument : arguments) {
		programArguments.push_back(argument.data());
	}
	programArguments.push_back(nullptr);
	readAtProgramStart = readBytes();
	Vorn::MainApplication& application = Vorn::GetMainApplication();
	if (!application.Init(&createHandler, int(arguments.size()), programArguments.data())) {
		std::fprintf(stderr, "The program did not start\n");
		return 1;
	}

	const std::string heading = std::string("Level frame time / the same frame's tiles and sprites in one plain pass, ") + ZELK2_BENCH_RENDERER +
		" build (aim: at most 2)";
	std::thread benchmarks([&] {
		Benchmarks::RatioReporter reporter("Frame", heading, {},
			color ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
		benchmark::RunSpecifiedBenchmarks(&reporter);
		server().Quit();
	});
	const int status = application.Run();
	benchmarks.join();
	benchmark::Shutdown();
	Vorn::Clock::SetCounterSource(nullptr);
	return status;
}
