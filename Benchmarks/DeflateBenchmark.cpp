// Inflating through DeflateStream (over a MemoryStream, through its 16 KB input buffer) beside
// zlib's inflate() on the same compressed data, and deflating through DeflateWriter beside zlib's
// deflate(). Two read patterns: large chunks (decompressing a whole item) and 4-byte values one at a
// time (how the system's formats are parsed). After the run, our time is printed as a ratio of
// zlib's for every line.

#include <Shared/IO/Compression/DeflateStream.h>
#include <Shared/IO/MemoryStream.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

using Haxel::IO::MemoryStream;
using Haxel::IO::Compression::DeflateStream;
using Haxel::IO::Compression::DeflateWriter;

namespace
{
	// 8 MiB of plain data. It has to stay a multiple of 4, because the value benchmarks read it as
	// InputSize / 4 whole integers, and at least DeflateSize, because the writers take their input
	// from its start.
	constexpr std::size_t InputSize = 8 << 20;
	// DeflateSize has to be a multiple of this: the deflate loops hand over a full chunk on every
	// pass, 1,048,576 / 65,536 = 16 passes, with no shorter last one.
	constexpr std::size_t ChunkSize = 65536;
	/** Level 9 is slow on repetitive data: the writers get the first megabyte only. */
	constexpr std::size_t DeflateSize = 1 << 20;

	/** Level-like data: runs of repeated tiles with some noise, compressing about 4:1. */
	const std::vector<std::uint8_t>& Uncompressed()
	{
		// Built on the first call and kept for the whole run, so both sides of every pair work on
		// the same bytes.
		static const std::vector<std::uint8_t> data = Benchmarks::TileLikeContent(InputSize, 42);
		return data;
	}

	/** Raw deflate of Uncompressed() at level 9, as the system writes its files. */
	const std::vector<std::uint8_t>& Compressed()
	{
		static const std::vector<std::uint8_t> data = [] {
			const std::vector<std::uint8_t>& input = Uncompressed();
			z_stream z{};
			// The negative window size selects raw deflate with a 32 KB window, without zlib's
			// header or checksum; inflateInit2() below has to be given the same -15.
			deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
			// deflateBound() gives the worst case for these settings, so the single Z_FINISH call
			// below has room to end the stream.
			std::vector<std::uint8_t> output(deflateBound(&z, uLong(input.size())));
			z.next_in = const_cast<Bytef*>(input.data());
			z.avail_in = uInt(input.size());
			z.next_out = output.data();
			z.avail_out = uInt(output.size());
			deflate(&z, Z_FINISH);
			output.resize(z.total_out);
			deflateEnd(&z);
			return output;
		}();
		return data;
	}

	void Inflate_Haxel(benchmark::State& state)
	{
		// Fetched before the loop, so building the data on first use is not timed.
		const std::vector<std::uint8_t>& compressed = Compressed();
		std::vector<std::uint8_t> chunk(ChunkSize);
		for (auto _ : state) {
			MemoryStream source(static_cast<const void*>(compressed.data()), std::int64_t(compressed.size()));
			DeflateStream stream(source, std::int32_t(compressed.size()), true);
			std::int64_t total = 0;
			while (true) {
				// Zero ends the loop at the end of the data, and a negative result ends it too; a
				// full pass takes at least 8 MiB / 64 KB = 128 reads.
				const std::int64_t n = stream.Read(chunk.data(), ChunkSize);
				if (n <= 0) {
					break;
				}
				total += n;
			}
			benchmark::DoNotOptimize(total);
			benchmark::DoNotOptimize(chunk.data());
		}
		// Counted in uncompressed bytes, as in the zlib peer, so the two throughputs compare
		// directly.
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(InputSize));
	}

	void Inflate_zlib(benchmark::State& state)
	{
		const std::vector<std::uint8_t>& compressed = Compressed();
		std::vector<std::uint8_t> chunk(ChunkSize);
		for (auto _ : state) {
			z_stream z{};
			inflateInit2(&z, -15);
			z.next_in = const_cast<Bytef*>(compressed.data());
			z.avail_in = uInt(compressed.size());
			std::int64_t total = 0;
			int result;
			// Output goes to the same chunk again and again while zlib reports Z_OK; Z_STREAM_END
			// or an error leaves the loop.
			do {
				z.next_out = chunk.data();
				z.avail_out = ChunkSize;
				result = inflate(&z, Z_SYNC_FLUSH);
				// What is left of avail_out is the unfilled part, so a short last round adds only
				// the bytes it produced.
				total += std::int64_t(ChunkSize - z.avail_out);
			} while (result == Z_OK);
			inflateEnd(&z);
			benchmark::DoNotOptimize(total);
			benchmark::DoNotOptimize(chunk.data());
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(InputSize));
	}

	void Values_Haxel(benchmark::State& state)
	{
		const std::vector<std::uint8_t>& compressed = Compressed();
		for (auto _ : state) {
			MemoryStream source(static_cast<const void*>(compressed.data()), std::int64_t(compressed.size()));
			DeflateStream stream(source, std::int32_t(compressed.size()), true);
			std::uint32_t sum = 0;
			// 8,388,608 / 4 = 2,097,152 separate reads, so the cost per call weighs far more here
			// than in the chunked benchmark.
			for (std::size_t i = 0; i < InputSize / 4; i++) {
				sum += stream.ReadValue<std::uint32_t>();
			}
			benchmark::DoNotOptimize(sum);
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(InputSize));
	}

	void Values_zlib(benchmark::State& state)
	{
		const std::vector<std::uint8_t>& compressed = Compressed();
		for (auto _ : state) {
			z_stream z{};
			inflateInit2(&z, -15);
			z.next_in = const_cast<Bytef*>(compressed.data());
			z.avail_in = uInt(compressed.size());
			std::uint32_t sum = 0;
			for (std::size_t i = 0; i < InputSize / 4; i++) {
				std::uint32_t value = 0;
				// The output window is just this one integer; zlib keeps its position between
				// calls, so each call continues where the previous one stopped.
				z.next_out = reinterpret_cast<Bytef*>(&value);
				z.avail_out = sizeof(value);
				inflate(&z, Z_SYNC_FLUSH);
				sum += value;
			}
			inflateEnd(&z);
			benchmark::DoNotOptimize(sum);
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(InputSize));
	}

	void Deflate_Haxel(benchmark::State& state)
	{
		const std::vector<std::uint8_t>& input = Uncompressed();
		for (auto _ : state) {
			MemoryStream target(std::int64_t(Compressed().size()) + 65536);
			{
				// The inner block destroys the writer before the size is read, so whatever its
				// destructor still does falls within the timed iteration.
				DeflateWriter writer(target, 9, true);
				for (std::size_t i = 0; i < DeflateSize; i += ChunkSize) {
					writer.Write(input.data() + i, std::int64_t(ChunkSize));
				}
			}
			benchmark::DoNotOptimize(target.GetSize());
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(DeflateSize));
	}

	void Deflate_zlib(benchmark::State& state)
	{
		const std::vector<std::uint8_t>& input = Uncompressed();
		// Allocated once and overwritten by each iteration. Its size comes from the compressed
		// form of all 8 MiB plus 64 KB, while only the first 1 MiB is compressed into it.
		std::vector<std::uint8_t> output(Compressed().size() + 65536);
		for (auto _ : state) {
			z_stream z{};
			deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
			z.next_out = output.data();
			z.avail_out = uInt(output.size());
			for (std::size_t i = 0; i < DeflateSize; i += ChunkSize) {
				z.next_in = const_cast<Bytef*>(input.data() + i);
				z.avail_in = ChunkSize;
				// Only the last chunk finishes the stream: at i = 983,040, i + 65,536 reaches
				// 1,048,576. The earlier ones use Z_NO_FLUSH, which lets zlib hold data back for
				// better compression.
				deflate(&z, i + ChunkSize >= DeflateSize ? Z_FINISH : Z_NO_FLUSH);
			}
			benchmark::DoNotOptimize(z.total_out);
			deflateEnd(&z);
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(DeflateSize));
	}

	BENCHMARK(Inflate_Haxel)->Unit(benchmark::kMillisecond);
	BENCHMARK(Inflate_zlib)->Unit(benchmark::kMillisecond);
	BENCHMARK(Values_Haxel)->Unit(benchmark::kMillisecond);
	BENCHMARK(Values_zlib)->Unit(benchmark::kMillisecond);
	BENCHMARK(Deflate_Haxel)->Unit(benchmark::kMillisecond);
	BENCHMARK(Deflate_zlib)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Haxel", "Haxel time / zlib time (below 1: Haxel is faster)");
}
