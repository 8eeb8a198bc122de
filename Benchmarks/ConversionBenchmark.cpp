// The conversion of a legacy folder, beside zlib doing only the unavoidable part of the same work.
//
// Whole: a synthetic corpus of 100 levels, 10 tile sets of 1024 tiles and an animation library of
// the base game's 109 sets with 20 animations of 4 frames each, converted as on a first start
// (the libraries into the pak, then the levels, episodes and tile sets), beside zlib inflating every
// packed block of the inputs and deflating at level 9 what the conversion deflates (the pak's
// files, the level bodies, the tile sets' packed sections).
//
// Incremental: a start over 2,000 legacy levels that are all converted already, beside a bare loop
// of readdir() over the legacy folder and stat() of each converted file.
//
// After the run, our time is printed as a ratio of zlib's and of the loop's.

#include <Shared/IO/FileSystem.h>
#include <Shared/IO/PakFile.h>
#include <Zelk2/Formats/LevelFile.h>
#include <Zelk2/Compatibility/AssetConverter.h>

#include "BenchmarkSupport.h"
#include "Fixtures/AnimLibraryWriter.h"
#include "Fixtures/ConvertedFileReader.h"
#include "Fixtures/LegacyLevelWriter.h"
#include "Fixtures/LegacyTilesetWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace Fixtures;
using Zelk2::Compatibility::AssetConverter;
using Zelk2::Compatibility::ConversionProgress;
using Zelk2::Compatibility::LibraryConversionResult;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	constexpr std::int32_t LevelCount = 100;
	constexpr std::int32_t TilesetCount = 10;
	constexpr std::int32_t TilesPerSet = 1024;
	constexpr std::int32_t IncrementalLevels = 2000;

	Haxel::Containers::StringView sv(const std::string& text)
	{
		return Haxel::Containers::StringView(text.data(), text.size());
	}

	void writeFile(const std::string& path, const std::string& bytes)
	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out.write(bytes.data(), std::streamsize(bytes.size()));
	}

	std::string bytesOf(const std::vector<std::uint8_t>& bytes)
	{
		return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
	}

	LegacyTileset tileset(unsigned seed)
	{
		LegacyTileset legacy = LegacyTilesetWriter::Indexed(TilesPerSet);
		for (std::int32_t i = 0; i < TilesPerSet; i++) {
			legacy.tiles[std::size_t(i)].image = bytesOf(Benchmarks::TileLikeContent(1024, seed * 4096 + unsigned(i)));
			legacy.tiles[std::size_t(i)].mask = bytesOf(Benchmarks::TileLikeContent(128, seed * 8192 + unsigned(i)));
		}
		return legacy;
	}

	AnimLibrary animationLibrary()
	{
		AnimLibrary library = AnimLibraryWriter::Empty(109);
		std::mt19937 random(5);
		for (LibrarySet& set : library.sets) {
			for (std::int32_t a = 0; a < 20; a++) {
				LibraryAnimation animation;
				for (std::int32_t f = 0; f < 4; f++) {
					LibraryFrame frame;
					frame.sizeX = std::int16_t(16 + random() % 24);
					frame.sizeY = std::int16_t(16 + random() % 24);
					frame.hotspotX = std::int16_t(-frame.sizeX / 2);
					frame.hotspotY = std::int16_t(-frame.sizeY);
					for (std::int32_t y = 0; y < frame.sizeY; y++) {
						frame.codes += char(0x80 + frame.sizeX);
						frame.codes += bytesOf(Benchmarks::TileLikeContent(std::size_t(frame.sizeX), random()));
						frame.codes += char(0x80);
					}
					animation.frames.push_back(frame);
				}
				set.animations.push_back(animation);
			}
		}
		return library;
	}

	/** The legacy folder of the whole conversion and every packed block it holds. */
	struct Corpus
	{
		std::string root;
		std::string source;
		std::vector<std::string> packedBlocks;

		Corpus()
		{
			root = (std::filesystem::temp_directory_path() / ("ConversionBenchmark." + std::to_string(::getpid()))).string();
			source = root + "/Source";
			std::filesystem::create_directories(source);

			auto keep = [this](const std::string& block) {
				if (!block.empty()) {
					packedBlocks.push_back(BlockWriter::Pack(block));
				}
			};
			for (std::int32_t i = 0; i < LevelCount; i++) {
				LegacyLevel level = LegacyLevelWriter::Simple(128, 48, 4);
				level.tileset = "tiles" + std::to_string(i % TilesetCount) + ".qzt";
				LegacyLevelWriter::WriteFile(source + "/level" + std::to_string(i) + ".qzl", level);
				for (const std::string& block : LegacyLevelWriter::Parts(level).blocks) {
					keep(block);
				}
			}
			for (std::int32_t t = 0; t < TilesetCount; t++) {
				const LegacyTileset legacy = tileset(unsigned(t));
				writeFile(source + "/tiles" + std::to_string(t) + ".qzt", LegacyTilesetWriter::Write(legacy));
				for (const std::string& block : LegacyTilesetWriter::Blocks(legacy)) {
					keep(block);
				}
			}
			const AnimLibrary library = animationLibrary();
			writeFile(source + "/Anims.qza", AnimLibraryWriter::Write(library));
			for (const LibrarySet& set : library.sets) {
				for (const std::string& block : AnimLibraryWriter::Blocks(set)) {
					keep(block);
				}
			}
		}
		~Corpus()
		{
			std::error_code error;
			std::filesystem::remove_all(root, error);
		}
	};

	Corpus& corpus()
	{
		static Corpus instance;
		return instance;
	}

	void convertAll(const Corpus& c, const std::string& cache)
	{
		ZT2Version version;
		const std::string library = c.source + "/Anims.qza";
		if (AssetConverter::ConvertLibraries(sv(library), sv(c.source), sv(cache), version, {}) != LibraryConversionResult::Success) {
			std::abort();
		}
		AssetConverter::ConvertLevels(sv(c.source), sv(cache), true, {}, {});
	}

	void Convert_Zelk2(benchmark::State& state)
	{
		Corpus& c = corpus();
		const std::string cache = c.root + "/Cache";
		std::filesystem::create_directories(cache);
		for (auto _ : state) {
			convertAll(c, cache);
		}
	}

	void collectPak(Haxel::IO::PakFile& pak, const std::string& prefix, Haxel::Containers::ArrayView<const Haxel::IO::PakFile::Item> items,
		std::vector<std::string>& out)
	{
		for (const Haxel::IO::PakFile::Item& item : items) {
			const std::string path = prefix + std::string(item.name.data(), item.name.size());
			if (item.IsDirectory()) {
				collectPak(pak, path + "/", {item.children.data(), item.children.size()}, out);
				continue;
			}
			std::unique_ptr<Haxel::IO::Stream> stream = pak.OpenFile(sv(path), 65536);
			std::string bytes(item.size, '\0');
			stream->ReadFully(bytes.data(), std::int64_t(bytes.size()));
			out.push_back(std::move(bytes));
		}
	}

	/**
		What a conversion deflates, before deflating: the pak's files, the bodies of the level files
		and the packed sections of the tile set files; the QOI chunks of the atlases are not deflated,
		and neither are the episode files. Taken from a conversion made before timing.
	*/
	std::vector<std::string> deflatedContent()
	{
		Corpus& c = corpus();
		const std::string cache = c.root + "/PeerCache";
		std::filesystem::create_directories(cache);
		convertAll(c, cache);
		std::vector<std::string> files;
		Haxel::IO::PakFile pak(sv(cache + "/Source.pak"));
		collectPak(pak, "", pak.GetRootItems(), files);
		for (const auto& entry : std::filesystem::recursive_directory_iterator(cache)) {
			const std::string extension = entry.path().extension().string();
			if (!entry.is_regular_file() || (extension != ".qzl" && extension != ".qzt")) {
				continue;
			}
			std::ifstream in(entry.path(), std::ios::binary);
			const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			std::string inflated;
			if (extension == ".qzl") {
				static_cast<void>(InflateRaw(bytes.substr(Zelk2::Formats::LevelFilePrefixSize), inflated));
			} else {
				std::uint32_t packedLength;
				std::memcpy(&packedLength, bytes.data() + 23, 4);
				static_cast<void>(InflateRaw(bytes.substr(27, packedLength), inflated));
			}
			files.push_back(std::move(inflated));
		}
		return files;
	}

	void Convert_zlib(benchmark::State& state)
	{
		Corpus& c = corpus();
		const std::vector<std::string> outputs = deflatedContent();
		std::vector<std::uint8_t> buffer(64 * 1024 * 1024);
		for (auto _ : state) {
			for (const std::string& packed : c.packedBlocks) {
				uLongf size = uLongf(buffer.size());
				uncompress(buffer.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size()));
				benchmark::DoNotOptimize(buffer.data());
			}
			for (const std::string& output : outputs) {
				uLongf size = uLongf(buffer.size());
				compress2(buffer.data(), &size, reinterpret_cast<const Bytef*>(output.data()), uLong(output.size()), 9);
				benchmark::DoNotOptimize(buffer.data());
			}
		}
	}

	/** 2,000 legacy levels whose converted files all exist: nothing is left to convert. */
	struct ConvertedFolder
	{
		std::string root;
		std::string source;
		std::string cache;

		ConvertedFolder()
		{
			root = (std::filesystem::temp_directory_path() / ("IncrementalBenchmark." + std::to_string(::getpid()))).string();
			source = root + "/Source";
			cache = root + "/Cache";
			std::filesystem::create_directories(source);
			std::filesystem::create_directories(cache + "/Episodes/unknown");
			for (std::int32_t i = 0; i < IncrementalLevels; i++) {
				const std::string name = "user" + std::to_string(i);
				writeFile(source + "/" + name + ".qzl", "a level");
				writeFile(cache + "/Episodes/unknown/" + name + ".qzl", "converted");
			}
		}
		~ConvertedFolder()
		{
			std::error_code error;
			std::filesystem::remove_all(root, error);
		}
	};

	ConvertedFolder& convertedFolder()
	{
		static ConvertedFolder instance;
		return instance;
	}

	void Incremental_Zelk2(benchmark::State& state)
	{
		ConvertedFolder& f = convertedFolder();
		for (auto _ : state) {
			AssetConverter::ConvertLevels(sv(f.source), sv(f.cache), false, {}, {});
		}
		state.SetItemsProcessed(state.iterations() * IncrementalLevels);
	}

	void Incremental_readdir(benchmark::State& state)
	{
		ConvertedFolder& f = convertedFolder();
		const std::string episodes = f.cache + "/Episodes/unknown/";
		for (auto _ : state) {
			DIR* dir = ::opendir(f.source.c_str());
			std::int32_t found = 0;
			while (dirent* entry = ::readdir(dir)) {
				struct stat info;
				found += (::stat((episodes + entry->d_name).c_str(), &info) == 0 ? 1 : 0);
			}
			::closedir(dir);
			benchmark::DoNotOptimize(found);
		}
		state.SetItemsProcessed(state.iterations() * IncrementalLevels);
	}

	BENCHMARK(Convert_Zelk2)->Unit(benchmark::kMillisecond)->Iterations(3);
	BENCHMARK(Convert_zlib)->Unit(benchmark::kMillisecond)->Iterations(3);
	BENCHMARK(Incremental_Zelk2)->Unit(benchmark::kMillisecond);
	BENCHMARK(Incremental_readdir)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / peer time (below 1: Zelk2 is faster)");
}
