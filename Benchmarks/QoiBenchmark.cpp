// Decoding and encoding the game's QOI chunks beside the reference QOI codec (libqoi) on the same
// pictures: a 1024 × 1024 sprite-sheet-like image (runs of a few colours, transparent gaps, some
// noise) in four and three channels. Ours reads and writes the bare chunks from memory; libqoi also
// reads and writes its 14-byte header and end marker, which is nothing beside a megapixel. After the
// run, our time is printed as a ratio of libqoi's for every line.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Resources/QoiCodec.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#define QOI_IMPLEMENTATION
#include <qoi.h>

using Zelk2::Resources::QoiDecoder;
using Zelk2::Resources::QoiEncoder;

namespace
{
	constexpr std::int32_t Side = 1024;

	/** Four-byte pixels from sprite-like palette indices: index 0 is transparent. */
	const std::vector<std::uint8_t>& Rgba()
	{
		static const std::vector<std::uint8_t> pixels = [] {
			const std::vector<std::uint8_t> indices = Benchmarks::TileLikeContent(std::size_t(Side) * Side, 7);
			std::vector<std::uint8_t> out(indices.size() * 4);
			for (std::size_t i = 0; i < indices.size(); i++) {
				const std::uint8_t v = indices[i];
				out[i * 4] = std::uint8_t(v * 37);
				out[i * 4 + 1] = std::uint8_t(v * 11 + 40);
				out[i * 4 + 2] = std::uint8_t(255 - v * 5);
				out[i * 4 + 3] = (v == 0 ? 0 : 255);
			}
			return out;
		}();
		return pixels;
	}

	std::vector<std::uint8_t> Pixels(int channels)
	{
		if (channels == 4) {
			return Rgba();
		}
		std::vector<std::uint8_t> out(std::size_t(Side) * Side * 3);
		for (std::size_t i = 0; i < std::size_t(Side) * Side; i++) {
			out[i * 3] = Rgba()[i * 4];
			out[i * 3 + 1] = Rgba()[i * 4 + 1];
			out[i * 3 + 2] = Rgba()[i * 4 + 2];
		}
		return out;
	}

	/** libqoi's file of the image, and the bare chunks inside it (which our encoder writes alike). */
	struct Encoded
	{
		std::vector<std::uint8_t> file;
		std::vector<std::uint8_t> chunks;
	};

	const Encoded& EncodedImage(int channels)
	{
		static Encoded images[5];
		Encoded& image = images[channels];
		if (image.file.empty()) {
			const std::vector<std::uint8_t> pixels = Pixels(channels);
			const qoi_desc desc = {std::uint32_t(Side), std::uint32_t(Side), std::uint8_t(channels), QOI_SRGB};
			int length = 0;
			void* data = qoi_encode(pixels.data(), &desc, &length);
			image.file.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
			std::free(data);
			image.chunks.assign(image.file.begin() + 14, image.file.end() - 8);
		}
		return image;
	}

	void Decode_Zelk2(benchmark::State& state)
	{
		const int channels = int(state.range(0));
		const std::vector<std::uint8_t>& chunks = EncodedImage(channels).chunks;
		for (auto _ : state) {
			// Allocated per image as libqoi does.
			std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[std::size_t(Side) * Side * std::size_t(channels)]);
			QoiDecoder decoder;
			const std::uint8_t* cursor = chunks.data();
			decoder.Decode(cursor, chunks.data() + chunks.size(), out.get(), Side * Side, channels);
			benchmark::DoNotOptimize(out.get());
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * Side * Side * channels);
	}

	void Decode_libqoi(benchmark::State& state)
	{
		const int channels = int(state.range(0));
		const std::vector<std::uint8_t>& file = EncodedImage(channels).file;
		for (auto _ : state) {
			qoi_desc desc;
			void* out = qoi_decode(file.data(), int(file.size()), &desc, channels);
			benchmark::DoNotOptimize(out);
			std::free(out);
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * Side * Side * channels);
	}

	void Encode_Zelk2(benchmark::State& state)
	{
		const int channels = int(state.range(0));
		const std::vector<std::uint8_t> pixels = Pixels(channels);
		const std::int64_t expected = std::int64_t(EncodedImage(channels).chunks.size());
		for (auto _ : state) {
			Haxel::IO::MemoryStream output(expected);
			QoiEncoder::Encode(output, pixels.data(), Side, Side, channels);
			benchmark::DoNotOptimize(output.GetBuffer());
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * Side * Side * channels);
	}

	void Encode_libqoi(benchmark::State& state)
	{
		const int channels = int(state.range(0));
		const std::vector<std::uint8_t> pixels = Pixels(channels);
		const qoi_desc desc = {std::uint32_t(Side), std::uint32_t(Side), std::uint8_t(channels), QOI_SRGB};
		for (auto _ : state) {
			int length = 0;
			void* data = qoi_encode(pixels.data(), &desc, &length);
			benchmark::DoNotOptimize(data);
			std::free(data);
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * Side * Side * channels);
	}

	BENCHMARK(Decode_Zelk2)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond);
	BENCHMARK(Decode_libqoi)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond);
	BENCHMARK(Encode_Zelk2)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond);
	BENCHMARK(Encode_libqoi)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / libqoi time (below 1: Zelk2 is faster)");
}
