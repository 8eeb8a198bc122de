#include "Zelk2/Resources/QoiTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Resources/QoiCodec.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// The published format's reference codec, the peer the 3- and 4-channel images are checked against.
#define QOI_IMPLEMENTATION
#include <qoi.h>

using QoiTesting::bytesOf;
using QoiTesting::CountingStream;
using QoiTesting::encode;
using QoiTesting::testImage;
using Zelk2::Resources::QoiDecoder;

namespace
{
	using Bytes = std::vector<std::uint8_t>;

	Bytes decodeMemory(const Bytes& chunks, std::int32_t pixelCount, std::int32_t channels)
	{
		Bytes out(std::size_t(pixelCount) * std::size_t(channels), 0xCD);
		QoiDecoder decoder;
		const std::uint8_t* cursor = chunks.data();
		decoder.Decode(cursor, chunks.data() + chunks.size(), out.data(), pixelCount, channels);
		EXPECT_LE(cursor, chunks.data() + chunks.size());
		return out;
	}

	Bytes decodeStream(const Bytes& chunks, std::int32_t pixelCount, std::int32_t channels)
	{
		Bytes out(std::size_t(pixelCount) * std::size_t(channels), 0xCD);
		Haxel::IO::MemoryStream stream(chunks.data(), std::int64_t(chunks.size()));
		QoiDecoder decoder;
		decoder.Decode(stream, out.data(), pixelCount, channels);
		return out;
	}

	/** A chunk stream with the reference format's header and end marker around it. */
	std::string wrapForReference(const std::string& chunks, std::uint32_t width, std::uint32_t height, std::uint8_t channels)
	{
		std::string file = "qoif";
		for (std::uint32_t value : {width, height}) {
			file += char(value >> 24), file += char(value >> 16), file += char(value >> 8), file += char(value);
		}
		file += char(channels);
		file += char(0);
		file += chunks;
		file += std::string("\0\0\0\0\0\0\0\x01", 8);
		return file;
	}

	Bytes referenceDecode(const std::string& file, std::int32_t channels)
	{
		qoi_desc desc = {};
		void* pixels = qoi_decode(file.data(), int(file.size()), &desc, channels);
		if (pixels == nullptr) {
			return {};
		}
		Bytes out(static_cast<std::uint8_t*>(pixels), static_cast<std::uint8_t*>(pixels) + std::size_t(desc.width) * desc.height * std::size_t(channels));
		std::free(pixels);
		return out;
	}

	TEST(QoiCodecTest, ImagesOfOneToFourChannelsComeBackUnchanged)
	{
		for (std::int32_t channels = 1; channels <= 4; channels++) {
			for (auto [width, height] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{200, 31}, std::pair{64, 64}}) {
				SCOPED_TRACE(testing::Message() << channels << " channels, " << width << "x" << height);
				const Bytes pixels = testImage(width, height, channels, std::uint32_t(width * 7 + channels));
				const std::string chunks = encode(pixels, width, height, channels);
				Testing::KeepFuzzSeed("QoiFuzzer", std::string(1, char(channels)) + chunks);
				EXPECT_EQ(decodeMemory(bytesOf(chunks), width * height, channels), pixels);
				EXPECT_EQ(decodeStream(bytesOf(chunks), width * height, channels), pixels);
			}
		}
	}

	TEST(QoiCodecTest, ChunkBytesOfTheFormat)
	{
		struct Case
		{
			const char* name;
			Bytes pixels;
			std::int32_t channels;
			Bytes chunks;
		};
		Bytes black(130 * 4);
		for (std::size_t i = 3; i < black.size(); i += 4) {
			black[i] = 255;
		}
		const Case cases[] = {
			// One colour, the start pixel: runs only, 62 pixels a chunk and the rest in the last.
			{"one colour", black, 4, {0xFD, 0xFD, 0xC5}},
			{"one channel needs one payload byte", {100, 200}, 1, {0xFE, 0x64, 0xFE, 0xC8}},
			{"three channels carry three", {100, 0, 0, 200, 0, 0}, 3, {0xFE, 0x64, 0x00, 0x00, 0xFE, 0xC8, 0x00, 0x00}},
			{"two channels carry two", {100, 50, 200, 50}, 2, {0xFE, 0x64, 0x32, 0xFE, 0xC8, 0x32}},
			{"a small step is a luma chunk", {7, 200}, 1, {0xA0, 0xF8, 0xFE, 0xC8}},
			{"steps are luma and diff chunks", {1, 2, 3, 2, 1, 3}, 3, {0xA2, 0x79, 0x76}},
			{"transparent black is index 0", {0, 0, 0, 0, 0, 0, 0, 0}, 4, {0x00, 0xC0}},
			{"a change of alpha is an RGBA chunk", {1, 2, 3, 255, 1, 2, 3, 9}, 4, {0xA2, 0x79, 0xFF, 0x01, 0x02, 0x03, 0x09}},
			{"a colour seen before is an index chunk", {10, 250, 10}, 1, {0xFE, 0x0A, 0xFE, 0xFA, 0x00 | ((10 * 3 + 255 * 11) % 64)}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			const std::int32_t count = std::int32_t(c.pixels.size()) / c.channels;
			EXPECT_EQ(bytesOf(encode(c.pixels, count, 1, c.channels)), c.chunks);
			EXPECT_EQ(decodeMemory(c.chunks, count, c.channels), c.pixels);
			EXPECT_EQ(decodeStream(c.chunks, count, c.channels), c.pixels);
		}

		// Green is the second channel, never alpha: the stored pixel is (10, 20, 0, 255), which the
		// index chunk of its hash gives back.
		const std::uint8_t hash = (10 * 3 + 20 * 5 + 255 * 11) % 64;
		const Bytes twoChannels = {0xFE, 10, 20, hash};
		EXPECT_EQ(decodeMemory(twoChannels, 2, 2), (Bytes{10, 20, 10, 20}));
	}

	TEST(QoiCodecTest, DecodingInStripsGivesTheWholeImage)
	{
		// A run crosses the boundary between the two halves of the image.
		const std::int32_t width = 40, height = 64;
		for (std::int32_t channels = 1; channels <= 4; channels++) {
			SCOPED_TRACE(channels);
			Bytes pixels = testImage(width, height, channels, 5);
			for (std::int32_t y = 30; y < 34; y++) {
				for (std::int32_t i = 0; i < width * channels; i++) {
					pixels[std::size_t(y * width * channels + i)] = std::uint8_t(99 + i % channels);
				}
			}
			const Bytes chunks = bytesOf(encode(pixels, width, height, channels));
			const std::size_t half = std::size_t(width * 32 * channels);

			Bytes memory(pixels.size()), stream(pixels.size());
			QoiDecoder memoryDecoder, streamDecoder;
			const std::uint8_t* cursor = chunks.data();
			memoryDecoder.Decode(cursor, chunks.data() + chunks.size(), memory.data(), width * 32, channels);
			memoryDecoder.Decode(cursor, chunks.data() + chunks.size(), memory.data() + half, width * 32, channels);
			EXPECT_EQ(cursor, chunks.data() + chunks.size());
			Haxel::IO::MemoryStream input(chunks.data(), std::int64_t(chunks.size()));
			streamDecoder.Decode(input, stream.data(), width * 32, channels);
			streamDecoder.Decode(input, stream.data() + half, width * 32, channels);
			EXPECT_EQ(memory, pixels);
			EXPECT_EQ(stream, pixels);

			// Uneven strips, one pixel at a time at the start.
			Bytes pieces(pixels.size());
			QoiDecoder piecewise;
			cursor = chunks.data();
			std::int32_t done = 0;
			for (std::int32_t step = 1; done < width * height; step = step * 3 + 1) {
				const std::int32_t count = std::min(step, width * height - done);
				piecewise.Decode(cursor, chunks.data() + chunks.size(), pieces.data() + std::size_t(done * channels), count, channels);
				done += count;
			}
			EXPECT_EQ(pieces, pixels);
		}
	}

	TEST(QoiCodecTest, DataThatEndsEarlyContinuesWithTheFirstIndexEntry)
	{
		// A colour, then a run of 4 more; the data ends there and index[0] is still transparent black.
		const Bytes chunks = {0xFE, 1, 2, 3, 0xC3};
		Bytes expected;
		for (int i = 0; i < 5; i++) {
			expected.insert(expected.end(), {1, 2, 3, 255});
		}
		expected.resize(expected.size() + 5 * 4, 0);
		EXPECT_EQ(decodeMemory(chunks, 10, 4), expected);
		EXPECT_EQ(decodeStream(chunks, 10, 4), expected);

		// A payload cut short reads zeros for the missing bytes.
		EXPECT_EQ(decodeMemory({0xFF, 9, 8}, 1, 4), (Bytes{9, 8, 0, 0}));
		EXPECT_EQ(decodeStream({0xFF, 9, 8}, 1, 4), (Bytes{9, 8, 0, 0}));
		// Nothing at all: every pixel is index[0].
		EXPECT_EQ(decodeMemory({}, 3, 2), Bytes(6, 0));
	}

	TEST(QoiCodecTest, ASizeTheDataCannotHoldCostsNoMoreReadsThanTheDataHasBytes)
	{
		// A colour whose hash is 0 replaces index[0]; then the data ends, and the millions of pixels still
		// asked for are that colour. Each was a read that failed, one pixel at a time.
		const Bytes chunks = {0xFF, 64, 0, 0, 0};
		constexpr std::int32_t Claimed = 4 * 1024 * 1024;
		CountingStream input(chunks);
		QoiDecoder stream;
		Bytes out(std::size_t(Claimed) * 4, 0xCD);
		stream.Decode(input, out.data(), Claimed, 4);
		EXPECT_TRUE(stream.IsTruncated());
		EXPECT_LE(input.reads, chunks.size() + 1);
		EXPECT_EQ(Bytes(out.end() - 8, out.end()), (Bytes{64, 0, 0, 0, 64, 0, 0, 0}));
		// Asked again, the ended data is read once more, not once a pixel.
		stream.Decode(input, out.data(), Claimed, 4);
		EXPECT_LE(input.reads, chunks.size() + 2);
		EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{64, 0, 0, 0}));

		// The memory decoder fills the same.
		EXPECT_EQ(decodeMemory(chunks, Claimed, 4), out);

		// Whether bytes can hold a picture at all: a RUN, the longest chunk for its byte, gives 62 pixels.
		EXPECT_TRUE(QoiDecoder::CanHold(1, 62));
		EXPECT_FALSE(QoiDecoder::CanHold(1, 63));
		EXPECT_TRUE(QoiDecoder::CanHold(0, 0));
		EXPECT_FALSE(QoiDecoder::CanHold(0, 1));
		EXPECT_TRUE(QoiDecoder::CanHold(std::int64_t(1) << 40, std::int64_t(1) << 44));
	}

	TEST(QoiCodecTest, TheDecoderTellsWhenTheDataEndedBeforeTheImage)
	{
		const std::vector<std::uint8_t> pixels = testImage(40, 8, 4);
		const Bytes chunks = QoiTesting::bytesOf(QoiTesting::encode(pixels, 40, 8, 4));
		const std::int32_t count = 40 * 8;
		// Complete data in one call, in strips, and with bytes left over: never truncated, from memory or a stream.
		for (const std::size_t extra : {std::size_t(0), std::size_t(3)}) {
			Bytes data = chunks;
			data.resize(chunks.size() + extra, 0);
			QoiDecoder memory;
			Bytes out(std::size_t(count) * 4);
			const std::uint8_t* cursor = data.data();
			memory.Decode(cursor, data.data() + data.size(), out.data(), count / 2, 4);
			memory.Decode(cursor, data.data() + data.size(), out.data() + std::size_t(count / 2) * 4, count - count / 2, 4);
			EXPECT_FALSE(memory.IsTruncated());
			EXPECT_EQ(cursor, data.data() + chunks.size());
			EXPECT_EQ(out, pixels);
			QoiDecoder stream;
			Haxel::IO::MemoryStream input(data.data(), std::int64_t(data.size()));
			stream.Decode(input, out.data(), count, 4);
			EXPECT_FALSE(stream.IsTruncated());
		}
		// Any cut, even of the last byte, is told by both decoders, and the memory decoder stays inside its range.
		for (const std::size_t kept : {std::size_t(0), chunks.size() / 2, chunks.size() - 1}) {
			SCOPED_TRACE(kept);
			Bytes cut(chunks.begin(), chunks.begin() + std::ptrdiff_t(kept));
			QoiDecoder memory;
			Bytes out(std::size_t(count) * 4);
			const std::uint8_t* cursor = cut.data();
			memory.Decode(cursor, cut.data() + cut.size(), out.data(), count, 4);
			EXPECT_TRUE(memory.IsTruncated());
			EXPECT_EQ(cursor, cut.data() + cut.size());
			QoiDecoder stream;
			Haxel::IO::MemoryStream input(cut.data(), std::int64_t(cut.size()));
			stream.Decode(input, out.data(), count, 4);
			EXPECT_TRUE(stream.IsTruncated());
		}
		// A pending run covers pixels without reading: the decoder is only truncated once a byte is needed.
		const Bytes run = {0xFE, 1, 2, 3, 0xC3};
		QoiDecoder decoder;
		Bytes out(10 * 4);
		const std::uint8_t* cursor = run.data();
		decoder.Decode(cursor, run.data() + run.size(), out.data(), 5, 4);
		EXPECT_FALSE(decoder.IsTruncated());
		decoder.Decode(cursor, run.data() + run.size(), out.data() + 20, 1, 4);
		EXPECT_TRUE(decoder.IsTruncated());
	}

	TEST(QoiCodecTest, ThreeAndFourChannelsMatchTheReferenceCodec)
	{
		for (std::int32_t channels : {3, 4}) {
			for (std::uint32_t seed = 1; seed <= 6; seed++) {
				const std::int32_t width = std::int32_t(17 * seed), height = std::int32_t(9 + seed * 5);
				SCOPED_TRACE(testing::Message() << channels << " channels, seed " << seed);
				const Bytes pixels = testImage(width, height, channels, seed);
				const std::string chunks = encode(pixels, width, height, channels);

				// The reference decoder reads our chunks as we do.
				const Bytes reference = referenceDecode(wrapForReference(chunks, std::uint32_t(width), std::uint32_t(height), std::uint8_t(channels)), channels);
				EXPECT_EQ(reference, pixels);
				EXPECT_EQ(decodeMemory(bytesOf(chunks), width * height, channels), reference);

				// And our encoder writes the reference encoder's chunks, header and end marker aside.
				const qoi_desc desc = {std::uint32_t(width), std::uint32_t(height), std::uint8_t(channels), QOI_SRGB};
				int length = 0;
				void* encoded = qoi_encode(pixels.data(), &desc, &length);
				ASSERT_NE(encoded, nullptr);
				const std::string referenceFile(static_cast<const char*>(encoded), std::size_t(length));
				std::free(encoded);
				EXPECT_EQ(referenceFile.substr(14, referenceFile.size() - 22), chunks);
				EXPECT_EQ(decodeStream(bytesOf(referenceFile.substr(14, referenceFile.size() - 22)), width * height, channels), pixels);
			}
		}
	}

	TEST(QoiCodecTest, NothingIsWrittenForAnEmptyImage)
	{
		const Bytes pixels = {1, 2, 3, 4};
		EXPECT_TRUE(encode(pixels, 0, 1, 4).empty());
		EXPECT_TRUE(encode(pixels, 1, -1, 4).empty());
		EXPECT_TRUE(encode(pixels, 1, 1, 5).empty());
		Bytes out = {7, 7};
		QoiDecoder decoder;
		const std::uint8_t* cursor = pixels.data();
		decoder.Decode(cursor, pixels.data() + pixels.size(), out.data(), 0, 2);
		EXPECT_EQ(cursor, pixels.data());
		EXPECT_EQ(out, (Bytes{7, 7}));
	}
}
