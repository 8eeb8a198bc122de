// Reading pak items beside plain read() calls on the same bytes, all warm in the page cache:
//   Stored:   one 16 MB stored item             vs open() + lseek() + read() + close() of the item's bytes
//   Deflated: the same bytes as a deflated item vs the same, feeding zlib's inflate()
//   Small:    1000 stored items of 4 KB         vs open() + read() + close() of 1000 loose files of 4 KB
// The peers of the large items read the item's own bytes from the archive file: how a file was
// written shapes its pages in the page cache (a copy written elsewhere reads up to 1.5 times faster
// or slower), and that is no part of the reader. Items are read in 64 KB chunks through an 8 KB
// FileStream buffer, as the content resolver does. After the run, the pak's time is printed as a
// ratio of the plain calls' for every line.

#include <Shared/IO/FileStream.h>
#include <Shared/IO/MemoryStream.h>
#include <Shared/IO/PakFile.h>
#include <Shared/IO/PakWriter.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using Haxel::Containers::StringView;
using Haxel::IO::FileAccess;
using Haxel::IO::FileStream;
using Haxel::IO::MemoryStream;
using Haxel::IO::PakFile;
using Haxel::IO::PakPreferredCompression;
using Haxel::IO::PakWriter;

namespace
{
	constexpr std::size_t LargeSize = 16 << 20;
	constexpr std::size_t SmallSize = 4096;
	constexpr int SmallCount = 1000;
	constexpr std::size_t ChunkSize = 65536;
	constexpr std::int32_t ItemBufferSize = 8192;

	StringView view(const std::string& text)
	{
		return StringView(text.data(), text.size());
	}

	/** Written the way the pak writer writes: 16 KB blocks through a FileStream. */
	void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
	{
		FileStream file(view(path), FileAccess::Write, 8192);
		MemoryStream source(bytes.data(), std::int64_t(bytes.size()));
		source.CopyTo(file);
	}

	/** The files of the run, made once in a temporary folder and removed at exit. */
	struct Fixture
	{
		std::string folder;
		std::string pakPath;
		std::unique_ptr<PakFile> pak;
		std::vector<std::string> smallNames;
		/** Where the large items' bytes lie in the archive; they live as long as `pak`. */
		const PakFile::Item* storedItem = nullptr;
		const PakFile::Item* deflatedItem = nullptr;

		Fixture()
		{
			char pattern[] = "/tmp/PakBenchmark.XXXXXX";
			folder = ::mkdtemp(pattern);
			pakPath = folder + "/content.pak";

			const std::vector<std::uint8_t> large = Benchmarks::TileLikeContent(LargeSize, 1);

			PakWriter writer(view(pakPath), true, false, false);
			MemoryStream stored(large.data(), std::int64_t(large.size()));
			writer.AddFile(stored, "large/stored.bin", PakPreferredCompression::None);
			MemoryStream deflated(large.data(), std::int64_t(large.size()));
			writer.AddFile(deflated, "large/deflated.bin", PakPreferredCompression::Deflate);
			for (int i = 0; i < SmallCount; i++) {
				const std::vector<std::uint8_t> small = Benchmarks::TileLikeContent(SmallSize, 100 + unsigned(i));
				const std::string name = "small/" + std::to_string(i) + ".bin";
				smallNames.push_back(name);
				writeFile(folder + "/" + std::to_string(i) + ".small", small);
				MemoryStream source(small.data(), std::int64_t(small.size()));
				writer.AddFile(source, view(name), PakPreferredCompression::None);
			}
			writer.Finalize();
			pak = std::make_unique<PakFile>(view(pakPath));
			storedItem = pak->FindItem("large/stored.bin");
			deflatedItem = pak->FindItem("large/deflated.bin");
		}

		~Fixture()
		{
			pak.reset();
			std::system(("rm -rf '" + folder + "'").c_str());
		}
	};

	Fixture& Files()
	{
		static Fixture fixture;
		return fixture;
	}

	std::int64_t readItem(const PakFile& pak, const std::string& name, std::vector<std::uint8_t>& chunk)
	{
		auto stream = pak.OpenFile(view(name), ItemBufferSize);
		std::int64_t total = 0;
		while (true) {
			const std::int64_t n = stream->Read(chunk.data(), std::int64_t(chunk.size()));
			if (n <= 0) {
				break;
			}
			total += n;
		}
		return total;
	}

	/** open() + read() to the end (or `size` bytes from `offset`) + close(). */
	std::int64_t readPlain(const std::string& path, std::vector<std::uint8_t>& chunk, std::int64_t offset = 0,
		std::int64_t size = INT64_MAX)
	{
		const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
		::lseek(fd, offset, SEEK_SET);
		std::int64_t total = 0;
		while (total < size) {
			const ssize_t n = ::read(fd, chunk.data(), std::size_t(std::min<std::int64_t>(std::int64_t(chunk.size()), size - total)));
			if (n <= 0) {
				break;
			}
			total += n;
		}
		::close(fd);
		return total;
	}

	void Stored_Pak(benchmark::State& state)
	{
		Fixture& files = Files();
		std::vector<std::uint8_t> chunk(ChunkSize);
		for (auto _ : state) {
			benchmark::DoNotOptimize(readItem(*files.pak, "large/stored.bin", chunk));
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(LargeSize));
	}

	void Stored_Plain(benchmark::State& state)
	{
		Fixture& files = Files();
		std::vector<std::uint8_t> chunk(ChunkSize);
		for (auto _ : state) {
			benchmark::DoNotOptimize(readPlain(files.pakPath, chunk, files.storedItem->offset, files.storedItem->size));
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(LargeSize));
	}

	void Deflated_Pak(benchmark::State& state)
	{
		Fixture& files = Files();
		std::vector<std::uint8_t> chunk(ChunkSize);
		for (auto _ : state) {
			benchmark::DoNotOptimize(readItem(*files.pak, "large/deflated.bin", chunk));
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(LargeSize));
	}

	/** read() of the item's deflate data in 16 KB pieces fed to inflate(), output taken in 64 KB chunks. */
	void Deflated_Plain(benchmark::State& state)
	{
		Fixture& files = Files();
		std::vector<std::uint8_t> chunk(ChunkSize);
		std::vector<std::uint8_t> input(16384);
		for (auto _ : state) {
			const int fd = ::open(files.pakPath.c_str(), O_RDONLY | O_CLOEXEC);
			::lseek(fd, files.deflatedItem->offset, SEEK_SET);
			std::int64_t left = files.deflatedItem->packedSize;
			z_stream z{};
			inflateInit2(&z, -15);
			std::int64_t total = 0;
			int result = Z_OK;
			while (result != Z_STREAM_END) {
				if (z.avail_in == 0) {
					const ssize_t n = ::read(fd, input.data(), std::size_t(std::min<std::int64_t>(std::int64_t(input.size()), left)));
					if (n <= 0) {
						break;
					}
					left -= n;
					z.next_in = input.data();
					z.avail_in = uInt(n);
				}
				z.next_out = chunk.data();
				z.avail_out = uInt(chunk.size());
				result = inflate(&z, Z_NO_FLUSH);
				if (result != Z_OK && result != Z_STREAM_END) {
					break;
				}
				total += std::int64_t(chunk.size() - z.avail_out);
			}
			inflateEnd(&z);
			::close(fd);
			benchmark::DoNotOptimize(total);
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(LargeSize));
	}

	void Small_Pak(benchmark::State& state)
	{
		Fixture& files = Files();
		std::vector<std::uint8_t> chunk(ChunkSize);
		for (auto _ : state) {
			for (const std::string& name : files.smallNames) {
				benchmark::DoNotOptimize(readItem(*files.pak, name, chunk));
			}
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * SmallCount * std::int64_t(SmallSize));
	}

	void Small_Plain(benchmark::State& state)
	{
		Fixture& files = Files();
		std::vector<std::uint8_t> chunk(ChunkSize);
		std::vector<std::string> paths;
		for (int i = 0; i < SmallCount; i++) {
			paths.push_back(files.folder + "/" + std::to_string(i) + ".small");
		}
		for (auto _ : state) {
			for (const std::string& path : paths) {
				benchmark::DoNotOptimize(readPlain(path, chunk));
			}
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * SmallCount * std::int64_t(SmallSize));
	}

	BENCHMARK(Stored_Pak)->Unit(benchmark::kMillisecond);
	BENCHMARK(Stored_Plain)->Unit(benchmark::kMillisecond);
	BENCHMARK(Deflated_Pak)->Unit(benchmark::kMillisecond);
	BENCHMARK(Deflated_Plain)->Unit(benchmark::kMillisecond);
	BENCHMARK(Small_Pak)->Unit(benchmark::kMillisecond);
	BENCHMARK(Small_Plain)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Pak", "Pak time / plain read() time (below 1: the pak is faster)");
}
