// Reading a corpus of the game's level files with LevelReader, section by section as level loading
// does (every cell through the chunk callback, every event record), beside the least any reader
// must do: inflate each body whole with zlib's inflate(). The corpus is 50 synthetic levels of
// 256 x 64 tiles with eight layers and a full event layer, written into memory by the tests' level
// file writer.
//
// Then loading one large level into its tile map and event map as a level start does (eight layers
// of 1024 x 256 tiles, 2,000 events on the sprite layer and 500 off the grid, a headless resolver
// and a tile set of a few tiles), beside inflating its body whole and copying every layer's cells
// into arrays of their own; and beside a second peer that does what the tile map's form asks for
// beyond that in the plainest way: the body inflated whole and each cell turned into the 12-byte tile
// the map keeps, in pages of 4,096 tiles as the map allocates them. After the run, our times are
// printed as ratios of each peer's.

#include <Shared/IO/FileSystem.h>
#include <Shared/IO/MemoryStream.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Formats/LevelReader.h>
#include <Zelk2/LevelDescriptor.h>
#include <Zelk2/Tiles/TileMap.h>

#include "BenchmarkSupport.h"
#include "Fixtures/LevelFileWriter.h"
#include "Zelk2/Tiles/Fixtures/OneTileSetForAll.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unistd.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using Fixtures::LevelFile;
using Fixtures::LevelFileWriter;
using namespace Zelk2::Formats;

namespace
{
	constexpr std::int32_t LevelCount = 50;
	constexpr std::int32_t Width = 256;
	constexpr std::int32_t Height = 64;

	/** Layers of runs of a few tiles with some empty space, events here and there. */
	LevelFile syntheticLevel(unsigned seed)
	{
		std::mt19937 random(seed);
		LevelFile level;
		level.texts.assign(16, "A level text of some length, as the legacy levels have them.");
		for (std::int32_t i = 0; i < 8; i++) {
			Fixtures::LevelFileLayer layer = (i == 3 ? LevelFileWriter::SpriteLayer(Width, Height) : Fixtures::LevelFileLayer{});
			layer.width = Width;
			layer.height = Height;
			layer.depth = std::uint16_t(i * 100);
			layer.cells.resize(std::size_t(Width) * Height);
			Benchmarks::FillTileRuns(layer.cells, random, [&random](std::uint16_t tile) {
				return Fixtures::LevelFileCell{std::uint8_t(random() % 8 == 0 ? 1 : 0), tile};
			});
			level.layers.push_back(layer);
		}
		level.events.resize(std::size_t(Width) * Height);
		for (std::int32_t i = 0; i < 600; i++) {
			Fixtures::LevelFileEvent& event = level.events[random() % level.events.size()];
			event.type = std::uint16_t(1 + random() % 128);
			event.flags = 0x70;
			event.params[0] = std::uint8_t(random());
		}
		return level;
	}

	const std::vector<std::string>& corpus()
	{
		static const std::vector<std::string> files = [] {
			std::vector<std::string> levels;
			for (std::int32_t i = 0; i < LevelCount; i++) {
				levels.push_back(LevelFileWriter::Write(syntheticLevel(unsigned(i))));
			}
			return levels;
		}();
		return files;
	}

	/** Inflates the body of the level file `file` whole into `body` (grown to `capacity`); the bytes produced. */
	std::size_t inflateBody(const std::string& file, std::vector<std::uint8_t>& body, std::size_t capacity)
	{
		body.resize(capacity);
		z_stream z{};
		inflateInit2(&z, -15);
		z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + LevelFilePrefixSize));
		z.avail_in = uInt(file.size() - LevelFilePrefixSize);
		z.next_out = body.data();
		z.avail_out = uInt(body.size());
		inflate(&z, Z_FINISH);
		const std::size_t produced = z.total_out;
		inflateEnd(&z);
		return produced;
	}

	void ReadLevels_Zelk2(benchmark::State& state)
	{
		const std::vector<std::string>& files = corpus();
		for (auto _ : state) {
			for (const std::string& file : files) {
				Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
				LevelFileHeader header;
				LevelReader::ReadHeader(stream, header);
				LevelReader reader(stream, header);
				LevelProperties properties;
				reader.ReadLevelProperties(properties);
				std::uint32_t palette[256];
				reader.ReadPalette(palette);
				Haxel::Containers::SmallVector<TileSetRecord, 0> tileSets;
				reader.ReadTileSetList(tileSets);
				reader.ReadTileOverrides(nullptr);
				reader.ReadTileOverrides(nullptr);
				Haxel::Containers::SmallVector<Haxel::Containers::String, 0> texts;
				reader.ReadTextEntries(texts);
				std::uint16_t offset;
				Haxel::Containers::SmallVector<AnimatedTileDefinition, 0> animated;
				reader.ReadAnimatedTiles(offset, animated);
				const std::int32_t layerCount = reader.ReadUInt8();
				std::uint64_t sum = 0;
				std::int64_t events = 0;
				const LevelReader::TileCallback callback = [&sum](std::int64_t, const std::uint8_t* cells, std::int32_t count) {
					for (std::int32_t c = 0; c < count; c++) {
						sum += cells[c * 3 + 1];
					}
				};
				for (std::int32_t i = 0; i < layerCount; i++) {
					LayerDescription layer;
					reader.ReadLayerDescription(layer);
					reader.ReadLayerTiles(layer.Width, layer.Height, callback);
					if (layer.Type == SpriteLayerType) {
						events = std::int64_t(layer.Width) * layer.Height;
					}
				}
				EventRecord event;
				for (std::int64_t i = 0; i < events; i++) {
					reader.ReadEvent(event);
					sum += std::uint16_t(event.Type);
				}
				Haxel::Containers::SmallVector<OffGridEvent, 0> offGrid;
				reader.ReadOffGridEvents(offGrid);
				benchmark::DoNotOptimize(sum);
				if (reader.IsFailed()) {
					state.SkipWithError("level not read");
				}
			}
		}
		state.SetItemsProcessed(state.iterations() * LevelCount);
	}

	/** Inflates each body whole into memory and touches every byte, the least a reader does. */
	void ReadLevels_zlib(benchmark::State& state)
	{
		const std::vector<std::string>& files = corpus();
		std::vector<std::uint8_t> body;
		for (auto _ : state) {
			for (const std::string& file : files) {
				const std::size_t produced = inflateBody(file, body, std::size_t(Width) * Height * 3 * 9 + 65536);
				std::uint64_t sum = 0;
				for (std::size_t i = 0; i < produced; i++) {
					sum += body[i];
				}
				benchmark::DoNotOptimize(sum);
			}
		}
		state.SetItemsProcessed(state.iterations() * LevelCount);
	}

	constexpr std::int32_t LargeWidth = 1024;
	constexpr std::int32_t LargeHeight = 256;
	constexpr std::int32_t LargeLayers = 8;

	/** One large level: eight layers of tile runs, 2,000 events on the sprite layer and 500 off the grid. */
	const std::string& largeLevel()
	{
		static const std::string file = [] {
			std::mt19937 random(7);
			LevelFile level;
			level.tileSetName = "Tiles";
			level.animatedTilesOffset = 1024;
			for (std::int32_t i = 0; i < LargeLayers; i++) {
				Fixtures::LevelFileLayer layer = (i == 3 ? LevelFileWriter::SpriteLayer(LargeWidth, LargeHeight) : Fixtures::LevelFileLayer{});
				layer.width = LargeWidth;
				layer.height = LargeHeight;
				layer.depth = std::uint16_t(i * 100);
				layer.cells.resize(std::size_t(LargeWidth) * LargeHeight);
				Benchmarks::FillTileRuns(layer.cells, random, [&random](std::uint16_t tile) {
					return Fixtures::LevelFileCell{std::uint8_t(random() % 8 == 0 ? 1 : 0), std::uint16_t(tile % 4)};
				});
				level.layers.push_back(layer);
			}
			level.events.resize(std::size_t(LargeWidth) * LargeHeight);
			for (std::int32_t i = 0; i < 2000; i++) {
				Fixtures::LevelFileEvent& event = level.events[random() % level.events.size()];
				event.type = std::uint16_t(42 + random() % 80);
				event.flags = 0x00;
				event.params[0] = std::uint8_t(random());
			}
			for (std::int32_t i = 0; i < 500; i++) {
				Fixtures::LevelFileOffGridEvent event;
				event.x = std::uint32_t(random() % (LargeWidth * 32));
				event.y = std::uint32_t(random() % (LargeHeight * 32));
				event.event.type = std::uint16_t(42 + random() % 80);
				event.event.flags = 0x01;
				level.offGridEvents.push_back(event);
			}
			return LevelFileWriter::Write(level);
		}();
		return file;
	}

	/** A headless resolver whose every tile set is a small one in a file of the benchmark's own. */
	void installTileSet()
	{
		Zelk2::ContentResolver::Get().SetHeadless(true);
		Fixtures::InstallOneTileSetForAll("/tmp/LevelFileBenchmark." + std::to_string(::getpid()) + ".qzt", 4);
	}

	void LoadLevel_Zelk2(benchmark::State& state)
	{
		installTileSet();
		const std::string& file = largeLevel();
		for (auto _ : state) {
			Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
			Zelk2::LevelDescriptor descriptor;
			if (!Zelk2::ContentResolver::Get().TryLoadLevel(stream, "Large.qzl", {}, descriptor)) {
				state.SkipWithError("level not loaded");
			}
			benchmark::DoNotOptimize(descriptor.TileMap.get());
		}
	}

	/** Inflates the body whole, then copies each layer's cells into an array of its own: the least a loader does. */
	void LoadLevel_zlib(benchmark::State& state)
	{
		const std::string& file = largeLevel();
		std::vector<std::uint8_t> body;
		const std::size_t layerBytes = std::size_t(LargeWidth) * LargeHeight * 3;
		for (auto _ : state) {
			const std::size_t produced = inflateBody(file, body, layerBytes * LargeLayers * 2 + 65536);
			std::vector<std::unique_ptr<std::uint8_t[]>> layers;
			for (std::int32_t i = 0; i < LargeLayers && layerBytes * std::size_t(i + 1) <= produced; i++) {
				layers.emplace_back(new std::uint8_t[layerBytes]);
				std::memcpy(layers.back().get(), body.data() + layerBytes * std::size_t(i), layerBytes);
			}
			benchmark::DoNotOptimize(layers.data());
		}
	}

	/** Inflates the body whole, then turns each layer's cells into 12-byte tiles in pages of their own. */
	void LoadLevel_tiles(benchmark::State& state)
	{
		const std::string& file = largeLevel();
		std::vector<std::uint8_t> body;
		const std::size_t layerCells = std::size_t(LargeWidth) * LargeHeight;
		constexpr std::size_t PageTiles = Zelk2::Tiles::TileMapLayer::TilesPerPage;
		for (auto _ : state) {
			const std::size_t produced = inflateBody(file, body, layerCells * 3 * LargeLayers * 2 + 65536);
			std::vector<std::unique_ptr<Zelk2::Tiles::LayerTile[]>> pages;
			for (std::int32_t i = 0; i < LargeLayers && layerCells * 3 * std::size_t(i + 1) <= produced; i++) {
				const std::uint8_t* cell = body.data() + layerCells * 3 * std::size_t(i);
				Zelk2::Tiles::LayerTile* tiles = nullptr;
				for (std::size_t k = 0; k < layerCells; k++, cell += 3) {
					if (k % PageTiles == 0) {
						pages.emplace_back(new Zelk2::Tiles::LayerTile[std::min(PageTiles, layerCells - k)]);
						tiles = pages.back().get();
					}
					Zelk2::Tiles::LayerTile tile = Zelk2::Tiles::EmptyLayerTile;
					tile.TileId = std::uint16_t(cell[1] | cell[2] << 8);
					tile.Flags = std::uint8_t(cell[0] & 0x0F);
					const std::uint8_t mode = std::uint8_t(cell[0] >> 4);
					tile.Alpha = (mode == 1 ? 192 : (mode == 2 ? 0 : 255));
					tiles[k % PageTiles] = tile;
				}
			}
			benchmark::DoNotOptimize(pages.data());
		}
	}

	BENCHMARK(ReadLevels_Zelk2)->Unit(benchmark::kMillisecond);
	BENCHMARK(ReadLevels_zlib)->Unit(benchmark::kMillisecond);
	BENCHMARK(LoadLevel_Zelk2)->Unit(benchmark::kMillisecond);
	BENCHMARK(LoadLevel_zlib)->Unit(benchmark::kMillisecond);
	BENCHMARK(LoadLevel_tiles)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	// Every side runs on an allocator that has handed out and taken back a block of the size the large
	// level's tiles take, as a program that has loaded content has. Without it the side that runs
	// first pays for glibc giving its freed pages back and the kernel faulting them in again on the
	// next load (the allocator's history, not the loader's work), and the peers hardly do, because
	// their own body buffer raises glibc's trimming threshold the first time it is freed.
	{
		const std::size_t bytes = std::size_t(LargeWidth) * LargeHeight * LargeLayers * sizeof(Zelk2::Tiles::LayerTile);
		std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes]);
		benchmark::DoNotOptimize(block.get());
	}
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / zlib time (below 1: Zelk2 is faster)");
}
