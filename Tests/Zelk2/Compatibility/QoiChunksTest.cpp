/*
 * Compares the chunks from WriteQoiRgbaChunks byte for byte with those of the reference qoi.h
 * encoder, whose implementation is compiled into this file. Seeded pseudo-random pictures mix
 * runs, repeats and colour steps, and two hand-made cases pin the run limit and the empty picture.
 */
#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Compatibility/QoiChunks.h>

#include <gtest/gtest.h>

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

using Haxel::IO::MemoryStream;
using Zelk2::Compatibility::WriteQoiRgbaChunks;

namespace
{
	/** What the reference encoder writes between its 14-byte header and its 8-byte end marker. */
	std::string referenceChunks(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height)
	{
		const qoi_desc desc = {width, height, 4, QOI_SRGB};
		int length = 0;
		void* encoded = qoi_encode(rgba.data(), &desc, &length);
		EXPECT_NE(nullptr, encoded);
		std::string bytes(static_cast<const char*>(encoded), std::size_t(length));
		// qoi_encode returns a malloc'ed buffer that the caller owns; bytes already holds a copy.
		std::free(encoded);
		// 22 is the 14-byte header plus the 8-byte end marker, so only the chunks remain.
		return bytes.substr(14, bytes.size() - 22);
	}

	/** Pixels with runs, repeats from far back, small and large steps and alpha changes. */
	std::vector<std::uint8_t> mixedPixels(std::size_t count, std::int32_t channels, std::uint32_t seed)
	{
		std::mt19937 random(seed);
		std::vector<std::uint8_t> pixels(count * std::size_t(channels));
		std::vector<std::uint8_t> previous(std::size_t(channels), 0);
		for (std::size_t i = 0; i < count; i++) {
			const std::uint32_t kind = random() % 6;
			for (std::int32_t c = 0; c < channels; c++) {
				std::uint8_t value;
				switch (kind) {
					// Kinds 0 and 1 repeat the whole pixel, which makes runs common.
					case 0:
					case 1: value = previous[c]; break;
					// The cast keeps the step modulo 256, so a step of -1 from 0 gives 255.
					case 2: value = std::uint8_t(previous[c] + random() % 3 - 1); break;
					case 3: value = std::uint8_t(previous[c] + random() % 40 - 20); break;
					// Four values per channel allow only 4^4 = 256 RGBA pixels, so earlier colours
					// come back often.
					case 4: value = std::uint8_t(random() % 4 * 60); break;
					default: value = std::uint8_t(random()); break;
				}
				pixels[i * std::size_t(channels) + std::size_t(c)] = value;
				previous[std::size_t(c)] = value;
			}
		}
		return pixels;
	}
}

TEST(QoiChunksTest, RgbaChunksEqualTheReferenceEncoder)
{
	for (std::uint32_t seed = 1; seed <= 4; seed++) {
		const std::vector<std::uint8_t> pixels = mixedPixels(61 * 37, 4, seed);
		MemoryStream out(0);
		WriteQoiRgbaChunks(out, reinterpret_cast<const std::uint32_t*>(pixels.data()), 61, 37);
		EXPECT_EQ(referenceChunks(pixels, 61, 37), std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize())));
	}
}

TEST(QoiChunksTest, RunsAreCutAtSixtyTwo)
{
	// Every pixel equals the starting pixel (0, 0, 0, 255), so all 100 form one run.
	const std::vector<std::uint32_t> pixels(100, 0xFF000000u);
	MemoryStream out(0);
	WriteQoiRgbaChunks(out, pixels.data(), 100, 1);
	// A run chunk is 0xC0 plus the run length minus one. 100 splits into 62 and 38: 0xC0 + 61 =
	// 0xFD and 0xC0 + 37 = 0xE5.
	EXPECT_EQ(std::string("\xFD\xE5", 2), std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize())));
}

TEST(QoiChunksTest, EmptyPicturesWriteNothing)
{
	const std::uint32_t pixels[3] = {1, 2, 3};
	for (auto [width, height] : {std::pair<std::uint32_t, std::uint32_t>{0, 3}, {3, 0}}) {
		MemoryStream out(0);
		WriteQoiRgbaChunks(out, pixels, width, height);
		EXPECT_EQ(0, out.GetSize()) << width << "x" << height;
	}
}
