// Decoding cinematics beside the least work the bytes ask for: native 640 × 480 frames (records
// taken from the ring buffer and decoded) beside a memcpy of the same records, and legacy 320 × 200
// frames (four inflated sub-streams through the shared read cache, then the row operations) beside
// zlib's raw inflate of the same sub-streams. The videos are written by the tests' fixture writers:
// bands that move every frame over a still part, as a cinematic looks.
//
// Each side's counter "per_3_frames" is the time of three frames, the most the player decodes in one
// game frame: it must stay under 16.7 ms.

#include "Zelk2/UI/Fixtures/CineFeedWriter.h"
#include "Zelk2/UI/Fixtures/NativeVideoWriter.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/CinematicsVideo.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Zelk2::Formats;

namespace
{
	constexpr std::int32_t Frames = 30;

	/** Picture n: diagonal bands moving by one band per frame in the upper two thirds, a still lower third with a little noise that changes. */
	std::vector<std::uint8_t> picture(std::int32_t width, std::int32_t height, std::int32_t n)
	{
		std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height));
		std::mt19937 random{std::uint32_t(n)};
		for (std::int32_t y = 0; y < height; y++) {
			for (std::int32_t x = 0; x < width; x++) {
				std::uint8_t value;
				if (y < height * 2 / 3) {
					value = std::uint8_t(1 + (x / 6 + y / 6 + n) % 40);
				} else {
					value = std::uint8_t(100 + x / 40 + (random() % 64 == 0 ? random() % 8 : 0));
				}
				pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = value;
			}
		}
		return pixels;
	}

	std::string palette()
	{
		std::string bytes(VideoPaletteSize, '\0');
		for (int i = 0; i < VideoPaletteSize; i++) {
			bytes[std::size_t(i)] = char(i * 7);
		}
		return bytes;
	}

	/** The native video and where each record lies in it. */
	struct NativeVideo
	{
		std::string file;
		std::vector<std::pair<std::size_t, std::size_t>> records;
	};

	const NativeVideo& nativeVideo()
	{
		static const NativeVideo video = [] {
			Fixtures::NativeVideoFile file;
			file.width = 640;
			file.height = 480;
			std::vector<std::uint8_t> previous(640 * 480, 0);
			for (std::int32_t n = 0; n < Frames; n++) {
				const std::vector<std::uint8_t> current = picture(640, 480, n);
				file.records.push_back(Fixtures::NativeVideoWriter::Encode(previous, current, n == 0 ? palette() : std::string()));
				previous = current;
			}
			NativeVideo result;
			result.file = Fixtures::NativeVideoWriter::Write(file);
			std::size_t at = NativeVideoHeaderSize;
			for (const Fixtures::NativeRecord& record : file.records) {
				result.records.emplace_back(at + 4, record.bytes.size());
				at += 4 + record.bytes.size();
			}
			return result;
		}();
		return video;
	}

	/** The legacy video, and each sub-stream's deflate data as its blocks concatenate. */
	struct LegacyVideo
	{
		std::string file;
		std::string subStreams[4];
		std::size_t inflatedSize[4] = {};
	};

	const LegacyVideo& legacyVideo()
	{
		static const LegacyVideo video = [] {
			Fixtures::CineFeedFile file;
			file.width = 320;
			file.height = 200;
			file.blockSize = 8192;
			std::vector<std::uint8_t> previous(320 * 200, 0);
			for (std::int32_t n = 0; n < Frames; n++) {
				const std::vector<std::uint8_t> current = picture(320, 200, n);
				file.frames.push_back(Fixtures::CineFeedWriter::Encode(previous, current, 320, 200, n == 0 ? palette() : std::string()));
				previous = current;
			}
			LegacyVideo result;
			result.file = Fixtures::CineFeedWriter::Write(file);
			for (int i = 0; i < 4; i++) {
				const std::string data = Fixtures::CineFeedWriter::SubStream(file, i);
				result.subStreams[i] = Fixtures::BlockWriter::Deflate(data);
				result.inflatedSize[i] = data.size();
			}
			return result;
		}();
		return video;
	}

	void setThreeFrameCounter(benchmark::State& state, double framesPerIteration)
	{
		state.counters["per_3_frames"] =
			benchmark::Counter(framesPerIteration / 3.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}

	void Native_Zelk2(benchmark::State& state)
	{
		const NativeVideo& video = nativeVideo();
		std::vector<std::uint8_t> frame(640 * 480);
		std::uint8_t palette[VideoPaletteSize];
		std::unique_ptr<std::uint8_t[]> scratch;
		std::uint32_t scratchCapacity = 0;
		RingBuffer ring;
		for (auto _ : state) {
			Haxel::IO::MemoryStream stream(video.file.data(), std::int64_t(video.file.size()));
			if (!ring.Reset(&stream, NativeVideoHeaderSize) || !ring.Prime()) {
				state.SkipWithError("the ring cannot be primed");
				return;
			}
			bool changed = false;
			for (std::int32_t n = 0; n < Frames; n++) {
				RingBuffer::Record record;
				if (!ring.TakeRecord(scratch, scratchCapacity, record)) {
					state.SkipWithError("a record is missing");
					return;
				}
				DecodeNativeFrame(record.Data, record.Size, frame.data(), 640, 480, palette, changed);
				ring.ReleaseRecord(record);
			}
			benchmark::DoNotOptimize(frame.data());
			benchmark::ClobberMemory();
		}
		setThreeFrameCounter(state, Frames);
	}

	void Native_memcpy(benchmark::State& state)
	{
		const NativeVideo& video = nativeVideo();
		std::vector<std::uint8_t> buffer(MaxNativeRecordSize);
		for (auto _ : state) {
			for (const auto& [offset, size] : video.records) {
				std::memcpy(buffer.data(), video.file.data() + offset, size);
				benchmark::DoNotOptimize(buffer.data());
				benchmark::ClobberMemory();
			}
		}
		setThreeFrameCounter(state, Frames);
	}

	void Legacy_Zelk2(benchmark::State& state)
	{
		const LegacyVideo& video = legacyVideo();
		std::vector<std::uint8_t> current(320 * 200), previous(320 * 200);
		std::uint8_t palette[VideoPaletteSize];
		LegacyVideoStreams streams;
		for (auto _ : state) {
			auto stream = std::make_unique<Haxel::IO::MemoryStream>(video.file.data(), std::int64_t(video.file.size()));
			if (!streams.Open(std::move(stream), std::int64_t(video.file.size()), LegacyVideoHeaderSize, "benchmark")) {
				state.SkipWithError("the video cannot be opened");
				return;
			}
			bool changed = false;
			for (std::int32_t n = 0; n < Frames; n++) {
				std::swap(current, previous);
				if (!DecodeLegacyFrame(streams, n, current.data(), previous.data(), 320, 200, palette, changed)) {
					state.SkipWithError("a frame cannot be decoded");
					return;
				}
			}
			benchmark::DoNotOptimize(current.data());
			benchmark::ClobberMemory();
		}
		setThreeFrameCounter(state, Frames);
	}

	void Legacy_inflate(benchmark::State& state)
	{
		const LegacyVideo& video = legacyVideo();
		std::vector<std::uint8_t> output(8192);
		for (auto _ : state) {
			for (int i = 0; i < 4; i++) {
				z_stream z{};
				inflateInit2(&z, -15);
				z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(video.subStreams[i].data()));
				z.avail_in = uInt(video.subStreams[i].size());
				int result = Z_OK;
				while (result == Z_OK) {
					z.next_out = output.data();
					z.avail_out = uInt(output.size());
					result = inflate(&z, Z_NO_FLUSH);
					benchmark::DoNotOptimize(output.data());
				}
				inflateEnd(&z);
			}
			benchmark::ClobberMemory();
		}
		setThreeFrameCounter(state, Frames);
	}

	BENCHMARK(Native_Zelk2)->Unit(benchmark::kMillisecond);
	BENCHMARK(Native_memcpy)->Unit(benchmark::kMillisecond);
	BENCHMARK(Legacy_Zelk2)->Unit(benchmark::kMillisecond);
	BENCHMARK(Legacy_inflate)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / peer time (memcpy of the records, raw inflate of the sub-streams)");
}
