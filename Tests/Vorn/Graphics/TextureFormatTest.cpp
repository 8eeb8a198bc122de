/*
 * Checks how pixel formats translate into channel counts, a compressed flag and the byte sizes of
 * mip levels. The tests feed tables of inputs and expected values to the TextureFormat functions
 * and share no state, so they can run in any order. calculateMipSizes gets the closest look: block
 * rounding, running offsets, formats it has no size for, sums beyond 32 bits and a missing output
 * array.
 */
#include <Vorn/Graphics/TextureFormat.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;

namespace
{
	// Unknown, the depth formats and the raw values 46 and 0xFFFFFFFF expect the same fallback: 4
	// channels, not compressed.
	TEST(TextureFormatTest, ChannelsAndCompression)
	{
		const struct
		{
			PixelFormat format;
			std::int32_t channels;
			bool compressed;
		} cases[] = {
			{PixelFormat::Unknown, 4, false},
			{PixelFormat::R8, 1, false},
			{PixelFormat::RG8, 2, false},
			{PixelFormat::RGB8, 3, false},
			{PixelFormat::RGBA8, 4, false},
			{PixelFormat::RGB565, 3, false},
			{PixelFormat::RGB5A1, 4, false},
			{PixelFormat::RGBA4, 4, false},
			{PixelFormat::RGB16F, 3, false},
			{PixelFormat::RGBA16F, 4, false},
			{PixelFormat::RGB32F, 3, false},
			{PixelFormat::RGBA32F, 4, false},
			{PixelFormat::Depth16, 4, false},
			{PixelFormat::Depth32F, 4, false},
			{PixelFormat::RGB_DXT1, 3, true},
			{PixelFormat::RGBA_DXT1, 4, true},
			{PixelFormat::RGBA_DXT5, 4, true},
			{PixelFormat::RGB_ETC1, 3, true},
			{PixelFormat::RGBA8_ETC2, 4, true},
			{PixelFormat::R11_EAC, 1, true},
			{PixelFormat::RG11_EAC, 2, true},
			{PixelFormat::RGB_ATC, 3, true},
			{PixelFormat::RGBA_ATC_Interpolated, 4, true},
			{PixelFormat::RGB_PVRTC_2BPP, 3, true},
			{PixelFormat::RGBA_PVRTC_4BPP, 4, true},
			{PixelFormat::ASTC_4x4, 4, true},
			{PixelFormat::ASTC_12x12, 4, true},
			{PixelFormat(46), 4, false},
			{PixelFormat(0xFFFFFFFFu), 4, false},
		};
		for (const auto& c : cases) {
			EXPECT_EQ(TextureFormat::numChannels(c.format), c.channels) << std::uint32_t(c.format);
			EXPECT_EQ(TextureFormat::isCompressed(c.format), c.compressed) << std::uint32_t(c.format);
		}
	}

	struct MipCase
	{
		const char* name;
		PixelFormat format;
		std::int32_t width, height;
		// One entry per level, largest first; the number of entries is also the level count passed
		// to the function.
		std::vector<std::uint32_t> sizes;
	};

	TEST(TextureFormatTest, MipSizesAndOffsets)
	{
		// Sides halve and round down per level, so DXT5 6x6 goes on with 3x3, which one 16-byte
		// block covers. An uncompressed level whose shorter side has shifted down to 0 is expected
		// to count 1 byte: RGBA8 4x2 is 1x0 at level 2 and gives 1, not 4.
		const MipCase cases[] = {
			{"DXT5 16x16", PixelFormat::RGBA_DXT5, 16, 16, {256, 64, 16, 16, 16}},
			{"PVRTC 2 bpp: 8x4 blocks of 8 bytes, at least 32", PixelFormat::RGB_PVRTC_2BPP, 16, 16, {64, 32, 32}},
			{"PVRTC 4 bpp", PixelFormat::RGBA_PVRTC_4BPP, 16, 8, {64, 32, 32}},
			{"ASTC 6x5", PixelFormat::ASTC_6x5, 30, 25, {400}},
			// A partly covered block is stored whole: 2 x 2 blocks, not 1.
			{"DXT5 6x6", PixelFormat::RGBA_DXT5, 6, 6, {64, 16, 16}},
			{"DXT1 5x3", PixelFormat::RGB_DXT1, 5, 3, {16, 8}},
			{"ASTC 12x12 13x13", PixelFormat::ASTC_12x12, 13, 13, {64, 16}},
			{"RGBA8", PixelFormat::RGBA8, 4, 2, {32, 8, 1}},
			{"RGB8 odd", PixelFormat::RGB8, 5, 3, {45, 6, 1}},
			{"RGB565", PixelFormat::RGB565, 3, 3, {18, 2}},
			{"R8", PixelFormat::R8, 1, 1, {1, 1}},
		};
		for (const MipCase& c : cases) {
			const std::size_t count = c.sizes.size();
			// The filler equals none of the expected values, so an entry left unwritten fails the
			// comparison.
			std::vector<std::uint32_t> offsets(count, 0xDEADBEEF), sizes(count, 0xDEADBEEF);
			const std::uint32_t total = TextureFormat::calculateMipSizes(c.format, c.width, c.height, std::int32_t(count), offsets.data(), sizes.data());
			EXPECT_EQ(sizes, c.sizes) << c.name;
			// Levels lie back to back: DXT5 16x16 gives the offsets 0, 256, 320, 336 and 352, and
			// the total is the end of the last level, 368.
			std::uint32_t offset = 0;
			for (std::size_t level = 0; level < count; level++) {
				EXPECT_EQ(offsets[level], offset) << c.name << " level " << level;
				offset += c.sizes[level];
			}
			EXPECT_EQ(total, offset) << c.name;
		}

		std::uint32_t offsets[5], sizes[5];
		EXPECT_EQ(TextureFormat::calculateMipSizes(PixelFormat::RGBA_DXT5, 16, 16, 5, offsets, sizes), 368u);
		EXPECT_EQ(offsets[4], 352u);
		EXPECT_EQ(TextureFormat::calculateMipSizes(PixelFormat::RGBA_DXT5, 16, 16, 0, offsets, sizes), 0u);
	}

	TEST(TextureFormatTest, FormatsWithoutMipSizesCountOneBytePerLevel)
	{
		// RGBA16F is a named format and still gets no real sizes here. With one byte a level,
		// three levels start at 0, 1 and 2 and end at 3.
		for (PixelFormat format : {PixelFormat::Unknown, PixelFormat::RGBA16F, PixelFormat::Depth24, PixelFormat(46)}) {
			Testing::LogCapture log;
			std::uint32_t offsets[3], sizes[3];
			EXPECT_EQ(TextureFormat::calculateMipSizes(format, 64, 64, 3, offsets, sizes), 3u);
			EXPECT_EQ(sizes[0], 1u);
			EXPECT_EQ(offsets[2], 2u);
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "MIP maps not supported for pixel format: " + std::to_string(std::uint32_t(format))));
		}
	}

	TEST(TextureFormatTest, SizesTooLargeForThirtyTwoBitsStayAtTheLargest)
	{
		std::uint32_t offsets[2], sizes[2];
		// Four bytes for each of (2^31 - 1)^2 pixels come to just under 2^64, and level 1 still
		// needs about 2^62. Both sizes, the second offset and the total must therefore stop at
		// 2^32 - 1 instead of wrapping to a small number.
		const std::int32_t side = std::numeric_limits<std::int32_t>::max();
		EXPECT_EQ(TextureFormat::calculateMipSizes(PixelFormat::RGBA8, side, side, 2, offsets, sizes), std::numeric_limits<std::uint32_t>::max());
		EXPECT_EQ(sizes[0], std::numeric_limits<std::uint32_t>::max());
		EXPECT_EQ(sizes[1], std::numeric_limits<std::uint32_t>::max());
		EXPECT_EQ(offsets[1], std::numeric_limits<std::uint32_t>::max());
	}

	TEST(TextureFormatTest, BothArraysAreNeeded)
	{
		Testing::LogCapture log;
		// The 7 must survive, which shows that the call gives up before writing to the one array
		// it did get.
		std::uint32_t sizes[1] = {7};
		EXPECT_EQ(TextureFormat::calculateMipSizes(PixelFormat::RGBA8, 4, 4, 1, nullptr, sizes), 0u);
		EXPECT_EQ(sizes[0], 7u);
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "MIP map offsets and sizes need both arrays"));
	}
}
