#pragma once

// Levels for the tests of the level world: a level drawn as rows of text (`textLevel`, with
// `standardSymbols` and symbols of a test's own), the fixture tile set its symbols use, the resources
// a level start requests (`writeLevelResources`), a content folder holding them with the resolver
// headless (`LevelContent`, which also loads a level as the loader does; `LoadedLevelTest` is a test
// fixture around it that keeps the last level's maps), tile sets without textures for tests that
// must not run headless (`WithoutTileTextures`), a root controller that records what a level asks of
// it (`RecordingRoot`, with the saves and trips to the main menu in order in `requests`), and a level
// started from a record and run frame by frame with a fixed time step and a seeded generator
// (`HeadlessLevel`, whose `digest` covers its actors, event cells, generators, tile state and the
// generator's next value). Every later test of the level world builds on these.
//
// A level started with the resolver not headless and without a rendering device lays its views out
// and moves their cameras but makes no targets (Rendering::HasRenderingDevice), so the camera is
// tested without a window; with a window (`SceneTest`) the same level makes every target and pass.
// Beside this header: InputTestSupport.h (gamepads), ActorTestSupport.h (actors of a test's
// choosing) and Fixtures/HeadlessRun.h (what a run without the test framework needs). Link zlib
// (the fixture writers pack).

#include "../ContentTestSupport.h"
#include "../Formats/Fixtures/LevelFileWriter.h"
#include "../Multiplayer/Fixtures/NullRootController.h"
#include "../Resources/Fixtures/MetadataWriter.h"
#include "../Tiles/Fixtures/TileSetWriter.h"
#include "Fixtures/HeadlessRun.h"

#include <Shared/Containers/Function.h>
#include <Shared/IO/MemoryStream.h>
#include <Vorn/Base/Random.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelDescriptor.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Tiles/TileMap.h>
#include <Zelk2/UI/ControlScheme.h>

#include <gtest/gtest.h>

#include <Vorn/Base/HashFunctions.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace LevelTesting
{
	/** The tiles of the fixture tile set "Fixture". */
	namespace Tiles
	{
		inline constexpr std::uint16_t Empty = 0;
		inline constexpr std::uint16_t Solid = 1;
		/** Solid in its lower half (rows 16 to 31). */
		inline constexpr std::uint16_t LowerHalf = 2;
		/** A post of columns 15 and 16. */
		inline constexpr std::uint16_t ThinPost = 3;
		/** A post of columns 12 to 16. */
		inline constexpr std::uint16_t ThickPost = 4;
		/** Solid below the diagonal from its bottom left to its top right corner, and the mirrored one. */
		inline constexpr std::uint16_t SlopeUp = 5;
		inline constexpr std::uint16_t SlopeDown = 6;
		/** Solid from row 16 in its left half and from row 19 in its right half: a step 3 pixels down. */
		inline constexpr std::uint16_t Ledge = 7;
		inline constexpr std::uint16_t Count = 8;
	}

	/** The name of the fixture tile set. */
	inline constexpr const char* TileSetName = "Fixture";

	/** The preferences the player views and the level's passes read, as they were before it lived. */
	class ViewPreferences
	{
	public:
		ViewPreferences() = default;
		ViewPreferences(const ViewPreferences&) = delete;
		ViewPreferences& operator=(const ViewPreferences&) = delete;
		~ViewPreferences()
		{
			using Zelk2::PreferencesCache;
			PreferencesCache::RenderingResolution = _rendering;
			PreferencesCache::LightingResolution = _lighting;
			PreferencesCache::RescaleMode = _rescale;
			PreferencesCache::BlurEffects = _blur;
			PreferencesCache::LowWaterQuality = _lowWater;
			PreferencesCache::BackgroundDithering = _dithering;
			PreferencesCache::PreferVerticalSplitscreen = _vertical;
			PreferencesCache::PreferZoomOut = _zoomOut;
			PreferencesCache::EnableReforgedCamera = _reforged;
			PreferencesCache::UnalignedViewport = _unaligned;
		}

	private:
		std::uint8_t _rendering = Zelk2::PreferencesCache::RenderingResolution;
		std::uint8_t _lighting = Zelk2::PreferencesCache::LightingResolution;
		std::int32_t _rescale = Zelk2::PreferencesCache::RescaleMode;
		bool _blur = Zelk2::PreferencesCache::BlurEffects;
		bool _lowWater = Zelk2::PreferencesCache::LowWaterQuality;
		bool _dithering = Zelk2::PreferencesCache::BackgroundDithering;
		bool _vertical = Zelk2::PreferencesCache::PreferVerticalSplitscreen;
		bool _zoomOut = Zelk2::PreferencesCache::PreferZoomOut;
		bool _reforged = Zelk2::PreferencesCache::EnableReforgedCamera;
		bool _unaligned = Zelk2::PreferencesCache::UnalignedViewport;
	};

	/** The fixture tile set: the tiles above, each drawn with palette index 5. */
	inline std::string tileSetFile()
	{
		Fixtures::TileSetFile file;
		file.tileCount = Tiles::Count;
		file.tiles.assign(Tiles::Count, std::vector<std::uint8_t>(32 * 32, 5));
		file.masks = {
			Fixtures::tileMask([](int, int) { return false; }),
			Fixtures::tileMask([](int, int) { return true; }),
			Fixtures::tileMask([](int, int y) { return y >= 16; }),
			Fixtures::tileMask([](int x, int) { return x >= 15 && x <= 16; }),
			Fixtures::tileMask([](int x, int) { return x >= 12 && x <= 16; }),
			Fixtures::tileMask([](int x, int y) { return y >= 31 - x; }),
			Fixtures::tileMask([](int x, int y) { return y >= x; }),
			Fixtures::tileMask([](int x, int y) { return y >= (x < 16 ? 16 : 19); }),
		};
		const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
		std::copy(palette.begin(), palette.end(), file.palette.begin());
		return Fixtures::TileSetWriter::Write(file);
	}

	/** What a symbol of a text level puts into its cell: a tile of the sprite layer and an event. */
	struct Symbol
	{
		std::uint16_t Tile = Tiles::Empty;
		Zelk2::EventType Event = Zelk2::EventType::Empty;
		std::array<std::uint8_t, 16> Params{};
		/** The event's flags byte; bit 0 (no parameters) is added when every parameter is zero. */
		std::uint8_t Flags = 0;
	};

	/** An event with its first parameter bytes. */
	inline Symbol event(Zelk2::EventType type, std::initializer_list<std::uint8_t> params = {}, std::uint8_t flags = 0)
	{
		Symbol symbol;
		symbol.Event = type;
		std::size_t i = 0;
		for (std::uint8_t value : params) {
			symbol.Params[i++] = value;
		}
		symbol.Flags = flags;
		return symbol;
	}

	/** A tile without an event. */
	inline Symbol tile(std::uint16_t id)
	{
		Symbol symbol;
		symbol.Tile = id;
		return symbol;
	}

	/**
		The symbols every text level knows: '.' empty, '#' solid, '_' lower half, '|' thin post, '!'
		thick post, 'S' a start of every player type, '1' to '4' a start of that player type only,
		'M' a multiplayer start. A test adds its own or replaces these.
	*/
	inline std::map<char, Symbol> standardSymbols()
	{
		return {
			{'.', tile(Tiles::Empty)},
			{'#', tile(Tiles::Solid)},
			{'_', tile(Tiles::LowerHalf)},
			{'|', tile(Tiles::ThinPost)},
			{'!', tile(Tiles::ThickPost)},
			{'S', event(Zelk2::EventType::PlayerStart, {0x0F})},
			{'1', event(Zelk2::EventType::PlayerStart, {0x01})},
			{'2', event(Zelk2::EventType::PlayerStart, {0x02})},
			{'3', event(Zelk2::EventType::PlayerStart, {0x04})},
			{'4', event(Zelk2::EventType::PlayerStart, {0x08})},
			{'M', event(Zelk2::EventType::MultiplayerStart)},
		};
	}

	/** The event record of a symbol's cell: bit 0 of its flags (no parameters) is set when every parameter is zero. */
	inline Fixtures::LevelFileEvent eventRecord(const Symbol& symbol)
	{
		Fixtures::LevelFileEvent record;
		record.type = std::uint16_t(symbol.Event);
		record.params = symbol.Params;
		bool anyParameter = false;
		for (std::uint8_t value : symbol.Params) {
			anyParameter = anyParameter || value != 0;
		}
		record.flags = std::uint8_t(symbol.Flags | (anyParameter ? 0x00 : 0x01));
		return record;
	}

	/**
		A level whose sprite layer is drawn by `rows` (one character per tile, every row as wide as
		the first), with the fixture tile set. `extra` adds symbols or replaces standard ones.
	*/
	inline Fixtures::LevelFile textLevel(const std::vector<std::string>& rows, const std::map<char, Symbol>& extra = {})
	{
		std::map<char, Symbol> symbols = standardSymbols();
		for (const auto& [character, symbol] : extra) {
			symbols[character] = symbol;
		}
		Fixtures::LevelFile level;
		level.tileSetName = TileSetName;
		// Tile ids from here on name animated tiles: none of the fixture tile set's.
		level.animatedTilesOffset = 1024;
		const std::int32_t height = std::int32_t(rows.size());
		const std::int32_t width = (rows.empty() ? 0 : std::int32_t(rows[0].size()));
		std::vector<Fixtures::LevelFileCell> cells;
		for (const std::string& row : rows) {
			if (std::int32_t(row.size()) != width) {
				ADD_FAILURE() << "every row of a text level is as wide as the first: \"" << row << "\"";
				return level;
			}
			for (char character : row) {
				auto found = symbols.find(character);
				if (found == symbols.end()) {
					ADD_FAILURE() << "unknown symbol in a text level: " << character;
					return level;
				}
				const Symbol& symbol = found->second;
				cells.push_back(Fixtures::LevelFileCell{0, symbol.Tile});
				level.events.push_back(eventRecord(symbol));
			}
		}
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(width, height, std::move(cells)));
		return level;
	}

	/**
		Hands `write` (relative path, bytes) the fixture tile set, the common metadata every level and the
		characters' metadata every player requests (without animations): what a folder of content needs
		beside its levels.
	*/
	template<class Write>
	void writeLevelResourcesWith(Write&& write)
	{
		write(std::string("Tilesets/") + TileSetName + ".qzt", tileSetFile());
		// The characters' metadata the level's players request, without animations, and the Blaster's shots',
		// which every player holds and loads ahead.
		for (const char* path : {"Metadata/Common/Scenery.res", "Metadata/Common/Explosions.res", "Metadata/Interactive/PlayerZelk.res",
				 "Metadata/Interactive/PlayerBrix.res", "Metadata/Interactive/PlayerIvra.res", "Metadata/Interactive/PlayerZivo.res",
				 "Metadata/Weapon/Blaster.res"}) {
			Fixtures::MetadataFile metadata;
			metadata.boundingBox = "[16, 16]";
			write(path, Fixtures::MetadataWriter::Write(metadata));
		}
	}

	/** The same into `folder`'s cache folder, or, with `intoContent`, into its content folder. */
	inline void writeLevelResources(const ContentTesting::ContentFolder& folder, bool intoContent = false)
	{
		writeLevelResourcesWith([&](const std::string& path, const std::string& bytes) {
			if (intoContent) {
				folder.WriteContent(path, bytes);
			} else {
				folder.Write(path, bytes);
			}
		});
	}

	/**
		While it lives, tile sets hand their atlases to nobody instead of making textures: levels load
		without a graphics device and without running headless (which is the dedicated server's mode).
	*/
	class WithoutTileTextures
	{
	public:
		WithoutTileTextures()
		{
			Zelk2::ContentResolver::SetTileAtlasUpload([](const std::uint8_t*, std::int32_t, std::int32_t, bool) { return true; });
		}
		~WithoutTileTextures()
		{
			Zelk2::ContentResolver::SetTileAtlasUpload({});
		}
		WithoutTileTextures(const WithoutTileTextures&) = delete;
		WithoutTileTextures& operator=(const WithoutTileTextures&) = delete;
	};

	/** The bytes of a level with one start of every player type on a floor, displayed as `displayName`. */
	inline std::string playableLevelFile(const std::string& displayName = "Fixture Level")
	{
		Fixtures::LevelFile level = textLevel({"......", "..S...", "######"});
		level.displayName = displayName;
		return Fixtures::LevelFileWriter::Write(level);
	}

	/**
		Writes the level `name` ("episode/level", shown as `displayName`) with the resources it needs
		into `contentFolder`, the "Content" folder a started program reads beside its cache; false
		when a file could not be written.
	*/
	inline bool writeContentLevel(const std::string& contentFolder, const std::string& name, const std::string& displayName = "Fixture Level")
	{
		bool written = true;
		auto write = [&](const std::string& path, const std::string& bytes) {
			const std::string file = contentFolder + "/" + path;
			std::error_code error;
			std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
			written = Testing::WriteFile(file, bytes) && written;
		};
		writeLevelResourcesWith(write);
		write("Episodes/" + name + ".qzl", playableLevelFile(displayName));
		return written;
	}

	/**
		A content folder with the level resources, where tests put their levels; the resolver runs
		headless (no textures, fonts or music) unless told otherwise.
	*/
	class LevelContent
	{
	public:
		explicit LevelContent(bool headless = true)
		{
			Zelk2::ContentResolver::Get().SetHeadless(headless);
			writeLevelResources(_folder);
		}
		~LevelContent()
		{
			Zelk2::ContentResolver::Get().SetHeadless(false);
		}

		LevelContent(const LevelContent&) = delete;
		LevelContent& operator=(const LevelContent&) = delete;

		/** Writes `level` as the level `name` ("episode/level") and keeps it as a seed of the level loading and level run fuzz targets. */
		void writeLevel(const std::string& name, const Fixtures::LevelFile& level) const
		{
			const std::string bytes = Fixtures::LevelFileWriter::Write(level);
			Testing::KeepFuzzSeed("LevelLoadingFuzzer", bytes);
			Testing::KeepFuzzSeed("LevelRunFuzzer", bytes);
			_folder.Write("Episodes/" + name + ".qzl", bytes);
		}

		/** Loads `level` as the level loader does, without writing it anywhere. */
		static bool load(const Fixtures::LevelFile& level, Zelk2::LevelDescriptor& descriptor, const Zelk2::LevelLoadOptions& options = {})
		{
			const std::string bytes = Fixtures::LevelFileWriter::Write(level);
			Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
			return Zelk2::ContentResolver::Get().TryLoadLevel(stream, "Fixture.qzl", options, descriptor);
		}

		const ContentTesting::ContentFolder& folder() const
		{
			return _folder;
		}

	private:
		ContentTesting::ContentFolder _folder;
	};

	/** A test whose levels are loaded as the loader does; `_descriptor` keeps the maps of the last one. */
	class LoadedLevelTest : public ::testing::Test
	{
	protected:
		Zelk2::LevelDescriptor& loadLevel(const Fixtures::LevelFile& level, const Zelk2::LevelLoadOptions& options = {})
		{
			_descriptor = Zelk2::LevelDescriptor();
			EXPECT_TRUE(LevelContent::load(level, _descriptor, options));
			return _descriptor;
		}

		LevelContent _content;
		Zelk2::LevelDescriptor _descriptor;
	};

	/** A root controller that runs nothing and records the requests of the screens. */
	class RecordingRoot final : public MultiplayerTesting::NullRootController
	{
	public:
		void InvokeAsync(Haxel::Containers::Function<void()>&& callback) override
		{
			_callbacks.push_back(std::move(callback));
		}
		void InvokeAsyncWithOwner(std::weak_ptr<void>&& owner, Haxel::Containers::Function<void()>&& callback) override
		{
			static_cast<void>(owner);
			_callbacks.push_back(std::move(callback));
		}
		void GoToMainMenu(bool afterIntro) override
		{
			mainMenuRequests++;
			requests.push_back(afterIntro ? "main menu after the intro" : "main menu");
		}
		bool SaveCurrentStateIfAny() override
		{
			requests.push_back("save");
			return false;
		}
		void ChangeLevel(Zelk2::LevelInitialization&& levelInit) override
		{
			changedLevels.push_back(Testing::str(levelInit.LevelName));
			lastLevelInit = std::move(levelInit);
		}

		/** Runs the callbacks queued so far, as the next frame would. */
		void runCallbacks()
		{
			std::vector<Haxel::Containers::Function<void()>> callbacks = std::move(_callbacks);
			_callbacks.clear();
			for (auto& callback : callbacks) {
				callback();
			}
		}

		std::int32_t mainMenuRequests = 0;
		/** The saves and the trips to the main menu asked for, in order ("save", "main menu"). */
		std::vector<std::string> requests;
		std::vector<std::string> changedLevels;
		/** The record of the last level change. */
		Zelk2::LevelInitialization lastLevelInit;

	private:
		std::vector<Haxel::Containers::Function<void()>> _callbacks;
	};

	/** A record that starts `name` with one player of each of `playerTypes` (0 leaves a slot empty), in slot order. */
	inline Zelk2::LevelInitialization levelRecord(const std::string& name, std::initializer_list<std::uint8_t> playerTypes = {1})
	{
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = Testing::view(name);
		std::int32_t slot = 0;
		for (std::uint8_t type : playerTypes) {
			levelInit.PlayerCarryOvers[slot++].Type = type;
		}
		return levelInit;
	}

	/**
		A level screen of class `T` (the level handler or one derived from it) over a recording root
		controller, started headless and driven with a fixed time step. The shared generator is
		seeded the same way for every run, so a run repeats exactly.
	*/
	template<class T = Zelk2::LevelHandler>
	class HeadlessLevel
	{
	public:
		/** The frame step: one frame of 1/60 s. */
		static constexpr float TimeMult = 1.0f;

		template<class... Args>
		explicit HeadlessLevel(Args&&... args)
		{
			Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
			// Every player has the default bindings: Escape is the first player's Menu action.
			Zelk2::UI::ControlScheme::Reset();
			level = Zelk2::IScreenHandler::Create<T>(&root, std::forward<Args>(args)...);
		}

		bool start(const Zelk2::LevelInitialization& levelInit)
		{
			const bool started = level->Initialize(levelInit);
			level->OnInitializeViewport(320, 200);
			return started;
		}

		/** Runs `count` frames as the engine does: begin frame, the scene's update, end frame. */
		void runFrames(std::int32_t count)
		{
			for (std::int32_t i = 0; i < count; i++) {
				root.runCallbacks();
				level->OnBeginFrame();
				if (Vorn::SceneNode* node = level->GetRootNode()) {
					node->OnUpdate(TimeMult);
				}
				level->OnEndFrame();
			}
		}

		/**
			A digest of what the level holds: each actor's event, position, speed, health and state in
			list order, the active byte of every event cell, the generators' timers, the tile map's saved
			state with its debris and collapsing tiles, and the shared generator's next value.
		*/
		std::uint64_t digest()
		{
			XXH3_state_t* state = XXH3_createState();
			XXH3_64bits_reset(state);
			for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : level->GetActors()) {
				// Field by field: a record would carry padding bytes of no fixed value.
				const std::uint16_t type = std::uint16_t(actor->_eventType);
				const float values[] = {actor->_position.X, actor->_position.Y, actor->_velocity.X, actor->_velocity.Y};
				const std::int32_t health = actor->_hitPoints;
				const std::uint32_t bits = std::uint32_t(actor->_state);
				XXH3_64bits_update(state, &type, sizeof(type));
				XXH3_64bits_update(state, values, sizeof(values));
				XXH3_64bits_update(state, &health, sizeof(health));
				XXH3_64bits_update(state, &bits, sizeof(bits));
			}
			if (Zelk2::Events::EventMap* eventMap = level->GetEventMap()) {
				for (std::int32_t ty = 0; ty < eventMap->GetRows(); ty++) {
					for (std::int32_t tx = 0; tx < eventMap->GetWidth(); tx++) {
						if (const Zelk2::Events::EventMap::EventTile* tile = eventMap->GetEventTile(tx, ty)) {
							const std::uint8_t cell[] = {std::uint8_t(tx), std::uint8_t(ty), tile->IsEventActive};
							XXH3_64bits_update(state, cell, sizeof(cell));
						}
					}
				}
				for (const Zelk2::Events::EventMap::GeneratorInfo& generator : eventMap->GetGenerators()) {
					XXH3_64bits_update(state, &generator.TimeLeft, sizeof(generator.TimeLeft));
				}
			}
			if (Zelk2::Tiles::TileMap* tileMap = level->GetTileMap()) {
				Haxel::IO::MemoryStream tiles(256);
				tileMap->SerializeResumableToStream(tiles, false);
				XXH3_64bits_update(state, tiles.GetBuffer(), std::size_t(tiles.GetSize()));
				const std::uint64_t counts[] = {tileMap->GetDebrisList().size(), tileMap->GetCollapsingTiles().size()};
				XXH3_64bits_update(state, counts, sizeof(counts));
				for (const Zelk2::Tiles::DestructibleDebris& debris : tileMap->GetDebrisList()) {
					const float motion[] = {debris.PosX, debris.PosY, debris.SpeedX, debris.SpeedY, debris.Alpha};
					XXH3_64bits_update(state, motion, sizeof(motion));
				}
			}
			// A copy: the level's own draws are left as they are.
			Vorn::RandomGenerator random = Vorn::Random();
			const std::uint32_t next = random.Next();
			XXH3_64bits_update(state, &next, sizeof(next));
			const std::uint64_t result = XXH3_64bits_digest(state);
			XXH3_freeState(state);
			return result;
		}

		RecordingRoot root;
		std::shared_ptr<T> level;
	};
}
