// Reading a tile set of 400 tiles (20 × 20, one-byte pixels, a full mask each) into its atlas of
// 34 × 34 slots with masks, spans, opacity and flags, beside the least any reader must do: inflate
// the mask block with zlib and decode the whole image at once with the same QOI decoder. The atlas
// goes to a counting seam instead of a texture, so no device is needed. The tile set is written by
// the tests' tile-set fixture writer. After the run, our time is printed as a ratio of the peer's.

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/RHI/RhiCapabilitiesBase.h>
#include <Vorn/ServiceLocator.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Resources/QoiCodec.h>
#include <Zelk2/Tiles/TileSet.h>

#include "BenchmarkSupport.h"
#include "Tiles/Fixtures/TileSetWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
	constexpr std::int32_t Columns = 20;
	constexpr std::uint16_t TileCount = 400;

	class NoDevice final : public Vorn::RHI::RhiCapabilitiesBase
	{
	};

	const std::string& tileSetFile()
	{
		static const std::string file = [] {
			Fixtures::TileSetFile tileSet;
			tileSet.columns = Columns;
			tileSet.tileCount = TileCount;
			std::mt19937 random(7);
			for (std::int32_t i = 0; i < TileCount; i++) {
				const std::vector<std::uint8_t> content = Benchmarks::TileLikeContent(32 * 32, unsigned(i));
				tileSet.tiles.push_back(content);
				tileSet.masks.push_back(Fixtures::tileMask([&](int x, int y) { return y > int(random() % 32) || x == 0; }));
			}
			for (std::uint32_t i = 0; i < 256; i++) {
				tileSet.palette[i] = 0xFF000000u | i * 0x010203u;
			}
			return Fixtures::TileSetWriter::Write(tileSet);
		}();
		return file;
	}

	void ReadTileSet_Zelk2(benchmark::State& state)
	{
		Vorn::ServiceLocator::Get().RegisterRhiCapabilities(std::make_unique<NoDevice>());
		std::uint64_t touched = 0;
		Zelk2::ContentResolver::SetTileAtlasUpload([&touched](const std::uint8_t* pixels, std::int32_t width, std::int32_t height, bool) {
			touched += pixels[std::size_t(width) * std::size_t(height) - 1];
			return true;
		});
		const std::string& file = tileSetFile();
		for (auto _ : state) {
			Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
			std::unique_ptr<Zelk2::Tiles::TileSet> tileSet =
				Zelk2::ContentResolver::Get().RequestTileSet(stream, "Bench", 0, false, nullptr, nullptr, true);
			if (tileSet == nullptr) {
				state.SkipWithError("tile set not read");
				break;
			}
			benchmark::DoNotOptimize(tileSet->IsMaskContiguous.data());
		}
		benchmark::DoNotOptimize(touched);
		Zelk2::ContentResolver::SetTileAtlasUpload({});
		Vorn::ServiceLocator::Get().RegisterRhiCapabilities(nullptr);
	}

	/** Inflates the block and decodes the image whole: no slots, no borders, nothing derived. */
	void ReadTileSet_zlibQoi(benchmark::State& state)
	{
		const std::string& file = tileSetFile();
		const std::int32_t width = Columns * 32;
		const std::int32_t height = ((TileCount - 1) / Columns + 1) * 32;
		std::vector<std::uint8_t> block(1024 + TileCount / 8 + 4 + TileCount * 128 + 64);
		std::vector<std::uint8_t> image(std::size_t(width) * height);
		for (auto _ : state) {
			std::int32_t compressed;
			std::memcpy(&compressed, file.data() + 23, 4);
			z_stream z{};
			inflateInit2(&z, -15);
			z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + 27));
			z.avail_in = uInt(compressed);
			z.next_out = block.data();
			z.avail_out = uInt(block.size());
			inflate(&z, Z_FINISH);
			inflateEnd(&z);
			const std::uint8_t* cursor = reinterpret_cast<const std::uint8_t*>(file.data()) + 27 + compressed;
			const std::uint8_t* end = reinterpret_cast<const std::uint8_t*>(file.data()) + file.size();
			Zelk2::Resources::QoiDecoder decoder;
			decoder.Decode(cursor, end, image.data(), width * height, 1);
			benchmark::DoNotOptimize(image.data());
			benchmark::DoNotOptimize(block.data());
		}
	}

	BENCHMARK(ReadTileSet_Zelk2)->Unit(benchmark::kMicrosecond);
	BENCHMARK(ReadTileSet_zlibQoi)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / zlib and QOI time (below 1: Zelk2 is faster)");
}
