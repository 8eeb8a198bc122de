// The tile map's box test, the hottest query of the game, beside the plain way to answer it: a box
// of 16 to 48 pixels somewhere on a 1024 x 256 map of designed tile masks (empty and full tiles,
// halves, slopes, posts, platforms and noise, some flipped), asked whether it is free of solid
// pixels. The peer walks every pixel of the box, finds its tile and reads the mask bit, over a copy
// of the same masks. Both count the free boxes, which must agree.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelDescriptor.h>
#include <Zelk2/Tiles/TileMap.h>

#include "BenchmarkSupport.h"
#include "DesignedTiles.h"
#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/Tiles/Fixtures/MinimalTileSet.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using Zelk2::Tiles::TileCollisionParams;
using Zelk2::Tiles::TileMap;

namespace
{
	constexpr std::int32_t Width = 1024;
	constexpr std::int32_t Height = 256;
	constexpr std::int32_t BoxCount = 4096;

	using Benchmarks::Mask;

	struct Fixture
	{
		Zelk2::LevelDescriptor descriptor;
		std::vector<Mask> masks;
		std::vector<Fixtures::LevelFileCell> cells;
		std::vector<Vorn::AABBf> boxes;

		Fixture()
		{
			masks = Benchmarks::DesignedMasks();
			cells = Benchmarks::DesignedCells(Width, Height, masks.size());
			char folder[] = "/tmp/zelk2-tile-collision-XXXXXX";
			if (::mkdtemp(folder) == nullptr) {
				std::abort();
			}
			const std::string tileSetPath = std::string(folder) + "/Designed.qzt";
			if (FILE* out = std::fopen(tileSetPath.c_str(), "wb")) {
				const std::string bytes = Fixtures::MaskedTileSet(masks);
				std::fwrite(bytes.data(), 1, bytes.size(), out);
				std::fclose(out);
			}
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			resolver.SetHeadless(true);
			resolver.SetContentPathOverride([tileSetPath](Haxel::Containers::StringView name) {
				return name.hasSuffix(".qzt") ? Haxel::Containers::String(Haxel::Containers::StringView(tileSetPath.data(), tileSetPath.size()))
											  : Haxel::Containers::String();
			});

			Fixtures::LevelFile level;
			level.tileSetName = "Designed";
			level.animatedTilesOffset = 1024;
			level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(Width, Height, cells));
			level.events.resize(cells.size());
			const std::string bytes = Fixtures::LevelFileWriter::Write(level);
			Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
			if (!resolver.TryLoadLevel(stream, "Designed.qzl", {}, descriptor) || descriptor.TileMap == nullptr) {
				std::fprintf(stderr, "The designed level did not load\n");
				std::abort();
			}
			resolver.SetContentPathOverride({});
			std::remove(tileSetPath.c_str());
			::rmdir(folder);

			std::uniform_real_distribution<float> x(0.0f, float(Width * 32 - 64));
			std::uniform_real_distribution<float> y(0.0f, float(Height * 32 - 64));
			std::uniform_real_distribution<float> extent(16.0f, 48.0f);
			std::mt19937 random(13);
			for (std::int32_t i = 0; i < BoxCount; i++) {
				const float left = x(random);
				const float top = y(random);
				boxes.push_back({left, top, left + extent(random), top + extent(random)});
			}
		}

		/** The peer: every pixel of the box, its tile, its flips and its mask bit. */
		bool IsBoxFreePerPixel(const Vorn::AABBf& box) const
		{
			const std::int32_t x0 = std::int32_t(box.L);
			const std::int32_t x1 = std::int32_t(std::ceil(box.R));
			const std::int32_t y0 = std::int32_t(box.T);
			const std::int32_t y1 = std::int32_t(std::ceil(box.B));
			for (std::int32_t y = y0; y <= y1; y++) {
				for (std::int32_t x = x0; x <= x1; x++) {
					const Fixtures::LevelFileCell& cell = cells[std::size_t(y / 32) * Width + std::size_t(x / 32)];
					const std::int32_t column = ((cell.flags & 1) != 0 ? 31 - x % 32 : x % 32);
					const std::int32_t row = ((cell.flags & 2) != 0 ? 31 - y % 32 : y % 32);
					if ((masks[cell.tile][std::size_t(row * 4 + column / 8)] >> (column % 8) & 1) != 0) {
						return false;
					}
				}
			}
			return true;
		}
	};

	Fixture& fixture()
	{
		static Fixture f;
		return f;
	}

	void BoxFree_TileMap(benchmark::State& state)
	{
		Fixture& f = fixture();
		TileMap& map = *f.descriptor.TileMap;
		std::int64_t free = 0;
		std::size_t i = 0;
		for (auto _ : state) {
			TileCollisionParams params;
			params.Downwards = true;
			free += map.IsBoxFree(f.boxes[i], params);
			i = (i + 1) % f.boxes.size();
		}
		state.counters["free"] = double(free) / double(state.iterations());
	}

	void BoxFree_PerPixel(benchmark::State& state)
	{
		Fixture& f = fixture();
		std::int64_t free = 0;
		std::size_t i = 0;
		for (auto _ : state) {
			free += f.IsBoxFreePerPixel(f.boxes[i]);
			i = (i + 1) % f.boxes.size();
		}
		state.counters["free"] = double(free) / double(state.iterations());
	}

	BENCHMARK(BoxFree_TileMap)->Unit(benchmark::kNanosecond);
	BENCHMARK(BoxFree_PerPixel)->Unit(benchmark::kNanosecond);
}

int main(int argc, char** argv)
{
	// Both sides must find the same boxes free.
	Fixture& f = fixture();
	std::int32_t disagreements = 0;
	for (const Vorn::AABBf& box : f.boxes) {
		TileCollisionParams params;
		disagreements += (f.descriptor.TileMap->IsBoxFree(box, params) != f.IsBoxFreePerPixel(box));
	}
	if (disagreements != 0) {
		std::fprintf(stderr, "The tile map and the per-pixel walk disagree on %d boxes\n", disagreements);
		return 1;
	}
	return Benchmarks::RunWithRatios(argc, argv, "TileMap", "Tile map time / per-pixel time (below 1: the tile map is faster)", {"free"});
}
