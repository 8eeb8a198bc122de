/*
 * Checks PNG decoding from chunks to final pixels, with small images whose raw rows are spelled
 * out byte by byte. Each row starts with its filter byte, and string lengths are given explicitly
 * because a literal would otherwise end at its first zero byte. Successful cases compare the RGBA
 * output byte for byte. The others check which damage makes the loader refuse a file, and which it
 * tolerates by filling in zeros.
 */
#include "Vorn/Graphics/PngTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/ITextureLoader.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;
using PngTesting::chunk;
using PngTesting::Png;

namespace
{
	// The extension in the path selects the loader, so the default name is what leads to the PNG
	// one. The stream is handed over to the loader.
	std::unique_ptr<ITextureLoader> load(const std::string& bytes, const char* path = "image.png")
	{
		auto stream = std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size()));
		return ITextureLoader::createLoader(std::move(stream), path);
	}

	std::vector<std::uint8_t> pixelsOf(const ITextureLoader& loader)
	{
		// The size is worked out from the dimensions and compared with the loader's own figure. A
		// mismatch is recorded but does not stop the copy, so call this only on a loader that has
		// loaded and holds pixels.
		const std::size_t size = std::size_t(loader.GetWidth()) * loader.GetHeight() * bytesPerPixel(loader.GetPixelFormat());
		EXPECT_EQ(loader.GetPixelsSize(), size);
		return std::vector<std::uint8_t>(loader.GetPixels(), loader.GetPixels() + size);
	}

	// Samples below 8 bits are unpacked from the high bits down. Grey 1 reads 0xA0 as 1, 0, 1 and
	// gives 255, 0, 255; grey 4 reads 0xF5 as 15 and 5, and 5 * 17 = 85. The 2-bit palette row
	// 0x18 is 00 01 10 00, which means the indices 0, 1 and 2 followed by two unused padding bits.
	TEST(TextureLoaderPngTest, EveryColourTypeAndDepth)
	{
		struct Case
		{
			const char* name;
			Png png;
			PixelFormat format;
			std::vector<std::uint8_t> pixels;
		};
		// Three colours but just two transparency entries: index 0 gets alpha 0, index 1 gets
		// 0x80, and index 2, which has no entry, stays opaque at 0xFF.
		const std::string palette = chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90", 9));
		const std::string transparency = chunk("tRNS", std::string("\x00\x80", 2));
		// Every kind decodes to four bytes a pixel; indexed images take their palette's colours.
		const Case cases[] = {
			{"RGBA 8", Png{2, 1, 8, 6, 0, std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08", 9)}, PixelFormat::RGBA8, {1, 2, 3, 4, 5, 6, 7, 8}},
			{"RGB 8 gets alpha 255", Png{2, 1, 8, 2, 0, std::string("\0\x0a\x14\x1e\x28\x32\x3c", 7)}, PixelFormat::RGBA8, {10, 20, 30, 255, 40, 50, 60, 255}},
			{"RGB 16 keeps the high bytes", Png{1, 1, 16, 2, 0, std::string("\0\xAA\x01\xBB\x02\xCC\x03", 7)}, PixelFormat::RGBA8, {0xAA, 0xBB, 0xCC, 255}},
			{"RGBA 16", Png{1, 1, 16, 6, 0, std::string("\0\xAA\x01\xBB\x02\xCC\x03\xDD\x04", 9)}, PixelFormat::RGBA8, {0xAA, 0xBB, 0xCC, 0xDD}},
			{"grey 8", Png{2, 1, 8, 0, 0, std::string("\0\x11\xEE", 3)}, PixelFormat::RGBA8, {0x11, 0x11, 0x11, 255, 0xEE, 0xEE, 0xEE, 255}},
			{"grey 1 is scaled", Png{3, 1, 1, 0, 0, std::string("\0\xA0", 2)}, PixelFormat::RGBA8, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
			{"grey 4 is scaled", Png{2, 1, 4, 0, 0, std::string("\0\xF5", 2)}, PixelFormat::RGBA8, {255, 255, 255, 255, 85, 85, 85, 255}},
			{"grey 16", Png{1, 1, 16, 0, 0, std::string("\0\x40\x01", 3)}, PixelFormat::RGBA8, {0x40, 0x40, 0x40, 255}},
			{"grey and alpha", Png{1, 1, 8, 4, 0, std::string("\0\x22\x80", 3)}, PixelFormat::RGBA8, {0x22, 0x22, 0x22, 0x80}},
			{"palette 2 with transparency", Png{3, 1, 2, 3, 0, std::string("\0\x18", 2), palette + transparency}, PixelFormat::RGBA8,
				{0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x80, 0x70, 0x80, 0x90, 0xFF}},
			{"palette 8 is expanded", Png{2, 1, 8, 3, 0, std::string("\0\x02\x00", 3), palette}, PixelFormat::RGBA8,
				{0x70, 0x80, 0x90, 0xFF, 0x10, 0x20, 0x30, 0xFF}},
			// Index 3 is past the three colours.
			{"palette index past the end", Png{1, 1, 8, 3, 0, std::string("\0\x03", 2), palette}, PixelFormat::RGBA8, {0, 0, 0, 0}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			auto loader = load(c.png.bytes());
			ASSERT_TRUE(loader->HasLoaded());
			EXPECT_EQ(loader->GetMipMapCount(), 1);
			EXPECT_EQ(loader->GetMipDataOffsets(), nullptr);
			EXPECT_FALSE(loader->GetTextureFormat().swapRedBlue);
			EXPECT_EQ(loader->GetWidth(), std::int32_t(c.png.width));
			EXPECT_EQ(loader->GetHeight(), std::int32_t(c.png.height));
			EXPECT_EQ(loader->GetPixelFormat(), c.format);
			EXPECT_EQ(pixelsOf(*loader), c.pixels);
		}
	}

	TEST(TextureLoaderPngTest, RowFiltersAreReversed)
	{
		// Two rows of two RGB pixels; the first row Sub-filtered, the second Paeth, Up and Average
		// checked through the same pixels.
		const std::vector<std::uint8_t> expected = {10, 20, 30, 255, 15, 25, 35, 255, 12, 22, 32, 255, 40, 50, 60, 255};
		// Filters work on the raw 3-byte pixels, before alpha is added: "left" is three bytes
		// back, not four. Each case encodes the same image in 2 * (1 + 2 * 3) = 14 bytes.
		struct Case
		{
			const char* name;
			std::string rows;
		};
		// First channel of the lower right pixel, which must come out as 40. Sub: 28 + left 12.
		// Up: 25 + above 15. Average: 27 + (12 + 15) / 2, where 13.5 rounds down to 13. Paeth:
		// left 12, above 15 and upper left 10 predict 12 + 15 - 10 = 17, the closest of the three
		// is 15, and 25 + 15 = 40.
		const Case cases[] = {
			{"none", std::string("\0\x0a\x14\x1e\x0f\x19\x23\0\x0c\x16\x20\x28\x32\x3c", 14)},
			{"sub", std::string("\x01\x0a\x14\x1e\x05\x05\x05\x01\x0c\x16\x20\x1c\x1c\x1c", 14)},
			{"up", std::string("\x02\x0a\x14\x1e\x0f\x19\x23\x02\x02\x02\x02\x19\x19\x19", 14)},
			// Average: first row left/2; second row (left + up)/2.
			{"average", std::string("\x03\x0a\x14\x1e\x0a\x0f\x14\x03\x07\x0c\x11\x1b\x1b\x1b", 14)},
			// Paeth: first row picks left; second row picks up for the first pixel, then up (15,25,35) again.
			{"paeth", std::string("\x04\x0a\x14\x1e\x05\x05\x05\x04\x02\x02\x02\x19\x19\x19", 14)},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			auto loader = load(Png{2, 2, 8, 2, 0, c.rows}.bytes());
			ASSERT_TRUE(loader->HasLoaded());
			EXPECT_EQ(pixelsOf(*loader), expected);
		}
	}

	TEST(TextureLoaderPngTest, DamagedAndUnsupportedFilesAreRefusedWithAReason)
	{
		const std::string good = Png{2, 1, 8, 6, 0, std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08", 9)}.bytes();
		std::string longChunk = good;
		// Skips the signature (8), the IHDR length and type (8), its data (13) and its checksum
		// (4) to reach the length of the next chunk. Lengths are big-endian, so index 3 is the
		// lowest byte, and the chunk now claims 127 bytes.
		longChunk[8 + 8 + 13 + 4 + 3] = '\x7F';
		const std::string signature("\x89PNG\r\n\x1a\n", 8);
		// The 13 bytes of an IHDR chunk: width 1, height 1, depth 8, colour type 6, then
		// compression, filter and interlace methods of 0.
		const std::string header = PngTesting::bigEndian(1) + PngTesting::bigEndian(1) + std::string("\x08\x06\0\0\0", 5);
		struct Case
		{
			const char* name;
			std::string bytes;
			TraceLevel level;
			const char* message;
		};
		// "bad depth" pairs 4 bits with colour type 2, a combination PNG does not allow. The huge
		// claim would need 16384 * 16384 * 4 bytes, 1 GiB, for a 9-byte row.
		const Case cases[] = {
			{"empty", "", TraceLevel::Error, "Invalid PNG signature"},
			{"not a PNG", "GIF89a", TraceLevel::Error, "Invalid PNG signature"},
			{"no header first", signature + chunk("IDAT", "x") + chunk("IHDR", header), TraceLevel::Error, "Invalid IHDR signature"},
			{"a second header", signature + chunk("IHDR", header) + chunk("IHDR", header), TraceLevel::Assert, "PNG file is corrupted"},
			{"truncated", good.substr(0, good.size() - 20), TraceLevel::Error, "PNG file is corrupted"},
			{"an image-data chunk longer than the file", longChunk, TraceLevel::Error, "PNG file is corrupted"},
			{"interlaced", Png{2, 1, 8, 6, 1, std::string(9, '\0')}.bytes(), TraceLevel::Error, "PNG file is not supported"},
			{"bad depth", Png{1, 1, 4, 2, 0, std::string(2, '\0')}.bytes(), TraceLevel::Error, "PNG file is not supported"},
			{"zero width", Png{0, 1, 8, 6, 0, std::string(1, '\0')}.bytes(), TraceLevel::Error, "Unsupported texture size 0x1"},
			// Width × height overflows 32 bits: refused before anything is sized by it.
			{"overflowing size", Png{0x80000000u, 0x80000000u, 8, 6, 0, std::string(1, '\0')}.bytes(), TraceLevel::Error, "Unsupported texture size"},
			// A huge image claimed by a few bytes is refused before anything that large is allocated.
			{"huge claim", Png{16384, 16384, 8, 6, 0, std::string(9, '\0')}.bytes(), TraceLevel::Error, "PNG image data is too short for 16384x16384 pixels"},
			{"palette without colours", Png{1, 1, 8, 3, 0, std::string(2, '\0')}.bytes(), TraceLevel::Error, "PNG file has no palette"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			Testing::KeepFuzzSeed("PngFuzzer", c.bytes);
			Testing::LogCapture log;
			auto loader = load(c.bytes);
			// Refusal is reported through HasLoaded: the caller still gets a loader object, but
			// one without pixels.
			ASSERT_NE(loader, nullptr);
			EXPECT_FALSE(loader->HasLoaded());
			EXPECT_EQ(loader->GetPixels(), nullptr);
			EXPECT_TRUE(log.contains(c.level, c.message));
		}
	}

	TEST(TextureLoaderPngTest, ShortImageDataAndUnknownFiltersGiveZeros)
	{
		// The data of the second row is missing: it stays zero.
		{
			Testing::LogCapture log;
			// Two rows of 1 + 2 * 4 bytes make 18, and just the first 9 are there. Unlike the huge
			// claim above, this is a warning and the image still loads.
			auto loader = load(Png{2, 2, 8, 6, 0, std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08", 9)}.bytes());
			ASSERT_TRUE(loader->HasLoaded());
			std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8};
			expected.resize(16, 0);
			EXPECT_EQ(pixelsOf(*loader), expected);
			EXPECT_TRUE(log.contains(TraceLevel::Warning, "PNG image data ends after 9 of 18 bytes"));
		}
		// A row filtered with type 5 (there is none) becomes zeros; the next row reads it so.
		auto loader = load(Png{1, 2, 8, 6, 0, std::string("\x05\x01\x02\x03\x04\x02\x01\x01\x01\x01", 10)}.bytes());
		// The second row uses filter 2, Up, and adds its ones to the zeroed row above. Had the
		// bytes 1, 2, 3, 4 been kept, it would come out as 2, 3, 4, 5.
		ASSERT_TRUE(loader->HasLoaded());
		EXPECT_EQ(pixelsOf(*loader), (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}));
	}

	TEST(TextureLoaderPngTest, RgbRowsOfThreePixelsAreTwelveBytesWithOpaqueAlpha)
	{
		auto loader = load(Png{3, 1, 8, 2, 0, std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10)}.bytes());
		ASSERT_TRUE(loader->HasLoaded());
		EXPECT_EQ(pixelsOf(*loader), (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}));
		// The pixels are decoded and are not a stretch of the file, so the sizes that the DDS
		// loader fills with 128 and 64 are both 0 here.
		EXPECT_EQ(loader->GetDataSize(), 0u);
		EXPECT_EQ(loader->GetHeaderSize(), 0u);
	}
}
