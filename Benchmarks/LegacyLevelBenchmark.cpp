// Reading a corpus of legacy levels with ZT2Level::Open beside the least any reader must do: read
// each file and inflate its four blocks with zlib's inflate(). The corpus is 100 synthetic levels of
// 256 x 64 tiles with all eight layers used, written once into a temporary folder by the tests'
// legacy level writer. After the run, our time is printed as a ratio of zlib's.

#include <Zelk2/Compatibility/ZT2Level.h>

#include "BenchmarkSupport.h"
#include "Fixtures/LegacyLevelWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using Fixtures::LegacyLevel;
using Fixtures::LegacyLevelWriter;
using Zelk2::Compatibility::ZT2Level;

namespace
{
	constexpr std::int32_t LevelCount = 100;
	constexpr std::int32_t Width = 256;
	constexpr std::int32_t Height = 64;

	/** A level whose layers look like real ones: runs of a few tiles from a small set, some empty space, events here and there. */
	LegacyLevel syntheticLevel(unsigned seed)
	{
		std::mt19937 random(seed);
		LegacyLevel level;
		level.version = 515;
		level.name = "Benchmark " + std::to_string(seed);
		level.tileset = "Bench.qzt";
		level.nextLevel = "next";
		for (std::int32_t i = 0; i < 8; i++) {
			Fixtures::LegacyLayer& layer = level.layers[i];
			layer.used = true;
			layer.width = layer.stride = Width;
			layer.height = Height;
			layer.depth = (i - 3) * 100;
			layer.tiles.resize(std::size_t(Width) * Height);
			Benchmarks::FillTileRuns(layer.tiles, random, [](std::uint16_t tile) { return tile; });
		}
		level.events.assign(std::size_t(Width) * Height, 0);
		for (std::int32_t i = 0; i < 600; i++) {
			level.events[random() % level.events.size()] = std::uint32_t(1 + random() % 255) | (std::uint32_t(random() % 0xFFFFF) << 12);
		}
		level.tileWords.assign(4096, 0);
		level.tileTypes.assign(4096, 0);
		for (std::int32_t i = 0; i < 200; i++) {
			level.tileTypes[random() % 4096] = std::uint8_t(1 + random() % 4);
		}
		level.animatedTiles.resize(12);
		for (Fixtures::LegacyAnimatedTile& tile : level.animatedTiles) {
			tile.frameCount = 8;
			for (std::size_t f = 0; f < 8; f++) {
				tile.frames[f] = std::uint16_t(random() % 4000);
			}
		}
		return level;
	}

	struct Corpus
	{
		std::string folder;
		std::vector<std::string> paths;

		Corpus()
		{
			char pattern[] = "/tmp/zelk2-legacy-levels-XXXXXX";
			folder = ::mkdtemp(pattern);
			for (std::int32_t i = 0; i < LevelCount; i++) {
				paths.push_back(folder + "/level" + std::to_string(i) + ".qzl");
				LegacyLevelWriter::WriteFile(paths.back(), syntheticLevel(unsigned(i)));
			}
		}

		~Corpus()
		{
			for (const std::string& path : paths) {
				::unlink(path.c_str());
			}
			::rmdir(folder.c_str());
		}
	};

	const Corpus& corpus()
	{
		static const Corpus levels;
		return levels;
	}

	void ReadLevels_Zelk2(benchmark::State& state)
	{
		const Corpus& levels = corpus();
		for (auto _ : state) {
			for (const std::string& path : levels.paths) {
				ZT2Level level;
				const bool opened = level.Open(Haxel::Containers::StringView(path.data(), path.size()), false);
				benchmark::DoNotOptimize(opened);
				benchmark::DoNotOptimize(level._layers[7].Tiles.get());
			}
		}
		state.SetItemsProcessed(state.iterations() * LevelCount);
	}

	/** Reads the file, then inflates each block (raw deflate after the two-byte header, as ours does, so neither checks the checksum). */
	void ReadLevels_zlib(benchmark::State& state)
	{
		const Corpus& levels = corpus();
		std::vector<std::uint8_t> file;
		std::vector<std::uint8_t> unpacked;
		for (auto _ : state) {
			for (const std::string& path : levels.paths) {
				const int fd = ::open(path.c_str(), O_RDONLY);
				struct stat info;
				::fstat(fd, &info);
				file.resize(std::size_t(info.st_size));
				const ssize_t got = ::read(fd, file.data(), file.size());
				::close(fd);
				benchmark::DoNotOptimize(got);

				std::int32_t lengths[8];
				std::memcpy(lengths, file.data() + 180 + 50, sizeof(lengths));
				std::size_t at = 180 + 82;
				for (std::size_t b = 0; b < 4; b++) {
					const std::int32_t packed = lengths[2 * b];
					const std::int32_t size = lengths[2 * b + 1];
					unpacked.resize(std::size_t(size));
					z_stream z{};
					inflateInit2(&z, -15);
					z.next_in = file.data() + at + 2;
					z.avail_in = uInt(packed - 2);
					z.next_out = unpacked.data();
					z.avail_out = uInt(size);
					inflate(&z, Z_FINISH);
					inflateEnd(&z);
					benchmark::DoNotOptimize(unpacked.data());
					at += std::size_t(packed);
				}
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
