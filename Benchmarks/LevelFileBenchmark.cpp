// Reading a corpus of the game's level files with LevelReader, section by section as level loading
// does (every cell through the chunk callback, every event record), beside the least any reader
// must do: inflate each body whole with zlib's inflate(). The corpus is 50 synthetic levels of
// 256 x 64 tiles with eight layers and a full event layer, written into memory by the tests' level
// file writer. After the run, our time is printed as a ratio of zlib's.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/LevelReader.h>

#include "BenchmarkSupport.h"
#include "Fixtures/LevelFileWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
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
				body.resize(std::size_t(Width) * Height * 3 * 9 + 65536);
				z_stream z{};
				inflateInit2(&z, -15);
				z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + LevelFilePrefixSize));
				z.avail_in = uInt(file.size() - LevelFilePrefixSize);
				z.next_out = body.data();
				z.avail_out = uInt(body.size());
				inflate(&z, Z_FINISH);
				const std::size_t produced = z.total_out;
				inflateEnd(&z);
				std::uint64_t sum = 0;
				for (std::size_t i = 0; i < produced; i++) {
					sum += body[i];
				}
				benchmark::DoNotOptimize(sum);
			}
		}
		state.SetItemsProcessed(state.iterations() * LevelCount);
	}

	BENCHMARK(ReadLevels_Zelk2)->Unit(benchmark::kMillisecond);
	BENCHMARK(ReadLevels_zlib)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / zlib time (below 1: Zelk2 is faster)");
}
