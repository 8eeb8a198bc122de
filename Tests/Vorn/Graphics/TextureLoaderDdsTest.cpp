/*
 * Feeds DDS files built in memory to the loader chosen by the .dds extension and checks what it
 * reports. The first test walks through the FourCC codes and channel masks and compares format,
 * red-blue swap, sizes and pixel bytes. The second damages a header or asks for a format the
 * loader does not take, and expects an unloaded loader together with a particular log message.
 * Each case builds its own file and loader, so nothing carries over from one to the next.
 */
#include "Vorn/Graphics/TextureFileTestSupport.h"
#include "Vorn/Graphics/TextureLoaderTestSupport.h"

#include <Vorn/Graphics/TextureLoaderDds.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using namespace Vorn;
using namespace TextureFileTesting;
using Haxel::TraceLevel;

namespace
{
	TEST(TextureLoaderDdsTest, FormatsFromFourCCAndMasks)
	{
		struct Case
		{
			const char* name;
			Dds dds;
			PixelFormat format;
			bool swap;
		};
		// The masks are read as little-endian words: red in 0xFF is the first byte in memory and
		// needs no swap, while red in 0xFF0000 is the third byte, so the image is BGR and
		// swapRedBlue is expected. The FourCC cases leave the masks at their defaults, which must
		// not influence the result.
		const Case cases[] = {
			{"DXT1", Dds{4, 4, 1, Dds::FourCCFlag, fourCC("DXT1")}, PixelFormat::RGB_DXT1, false},
			{"DXT3", Dds{4, 4, 1, Dds::FourCCFlag, fourCC("DXT3")}, PixelFormat::RGBA_DXT3, false},
			{"DXT5", Dds{4, 4, 1, Dds::FourCCFlag, fourCC("DXT5")}, PixelFormat::RGBA_DXT5, false},
			{"ETC1", Dds{4, 4, 1, Dds::FourCCFlag, fourCC("ETC1")}, PixelFormat::RGB_ETC1, false},
			{"ATC", Dds{4, 4, 1, Dds::FourCCFlag, fourCC("ATC ")}, PixelFormat::RGB_ATC, false},
			{"ATCA", Dds{4, 4, 1, Dds::FourCCFlag, fourCC("ATCA")}, PixelFormat::RGBA_ATC_Explicit, false},
			{"ATCI", Dds{4, 4, 1, Dds::FourCCFlag, fourCC("ATCI")}, PixelFormat::RGBA_ATC_Interpolated, false},
			{"RGB in memory order", Dds{4, 4, 0, Dds::RgbFlag, 0, 24, 0xFF, 0xFF00, 0xFF0000, 0}, PixelFormat::RGB8, false},
			{"BGR, 24 bits", Dds{4, 4, 0, Dds::RgbFlag, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, PixelFormat::RGB8, true},
			{"BGRA", Dds{4, 4, 0, Dds::RgbFlag | Dds::AlphaPixelsFlag, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, PixelFormat::RGBA8, true},
			{"RGBA", Dds{4, 4, 0, Dds::RgbFlag | Dds::AlphaPixelsFlag, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, PixelFormat::RGBA8, false},
			{"luminance", Dds{4, 4, 0, Dds::LuminanceFlag, 0, 16, 0xFF, 0, 0, 0xFF00}, PixelFormat::RG8, false},
			{"alpha only", Dds{4, 4, 0, Dds::AlphaFlag, 0, 8, 0, 0, 0, 0xFF}, PixelFormat::R8, false},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			Dds dds = c.dds;
			// All cases carry 64 bytes, the size of 4x4 RGBA8, although DXT1 needs 8 and RGB8
			// needs 48. The data size is thus whatever follows the 128-byte header, not a size
			// worked out from the format.
			dds.data = pattern(64);
			auto loader = load(dds.bytes(), "texture.dds");
			ASSERT_TRUE(loader->HasLoaded());
			EXPECT_EQ(loader->GetPixelFormat(), c.format);
			EXPECT_EQ(loader->GetTextureFormat().swapRedBlue, c.swap);
			EXPECT_EQ(loader->GetWidth(), 4);
			EXPECT_EQ(loader->GetHeight(), 4);
			// A header without levels has one, and no level arrays.
			EXPECT_EQ(loader->GetMipMapCount(), 1);
			EXPECT_EQ(loader->GetMipDataOffsets(), nullptr);
			EXPECT_EQ(loader->GetHeaderSize(), 128u);
			EXPECT_EQ(loader->GetDataSize(), 64u);
			EXPECT_EQ(pixelsOf(*loader), pattern(64));
		}
	}

	TEST(TextureLoaderDdsTest, RefusalsSayWhy)
	{
		struct Case
		{
			const char* name;
			std::string bytes;
			TraceLevel level;
			const char* message;
		};
		// Damaged after bytes() has returned, so the signature is the sole difference from a
		// default file.
		std::string badMagic = Dds{}.bytes();
		badMagic[0] = 'X';
		// A broken file structure is logged as Assert, a well-formed header with an unsupported
		// format as Error. The last message prints the flags in decimal: 0x200 is 512.
		const Case cases[] = {
			{"magic", badMagic, TraceLevel::Assert, "Invalid DDS signature"},
			{"short header", Dds{}.bytes().substr(0, 100), TraceLevel::Assert, "DDS header cannot be read"},
			{"FourCC", Dds{4, 4, 1, Dds::FourCCFlag, fourCC("BC7X")}.bytes(), TraceLevel::Error, "Unsupported FourCC compression code"},
			{"masks", Dds{4, 4, 1, Dds::RgbFlag, 0, 16, 0xF800, 0x7E0, 0x1F, 0}.bytes(), TraceLevel::Error, "Unsupported DDPF_RGB pixel format"},
			{"flags", Dds{4, 4, 1, 0x200}.bytes(), TraceLevel::Error, "Unsupported DDS uncompressed pixel format: 512"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			Testing::LogCapture log;
			auto loader = load(c.bytes, "bad.dds");
			EXPECT_FALSE(loader->HasLoaded());
			EXPECT_TRUE(log.contains(c.level, c.message));
		}
	}
}
