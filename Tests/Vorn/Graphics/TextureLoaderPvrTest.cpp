/*
 * Checks the PVR version 3 loader on files built in memory, from the pixel format field to the log
 * messages. That 64-bit field has two readings: with a high word of zero it is the number of a
 * compressed format, otherwise it holds channel letters and their bit widths. The tests cover both
 * readings, one format that loads as something else after a message, and the refusals.
 */
#include "Vorn/Graphics/TextureFileTestSupport.h"
#include "Vorn/Graphics/TextureLoaderTestSupport.h"

#include <Vorn/Graphics/TextureLoaderPvr.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using namespace Vorn;
using namespace TextureFileTesting;
using Haxel::TraceLevel;

namespace
{
	TEST(TextureLoaderPvrTest, UncompressedLayoutsAndCompressedNumbers)
	{
		struct Case
		{
			const char* name;
			std::uint64_t pixelFormat;
			PixelFormat format;
			bool swap;
		};
		// The high word decides, so 0 is a valid value and means PVRTC 2 bpp RGB. "rgba" and
		// "bgra" with equal widths differ in their letters alone: both become RGBA8, and the
		// second asks for the red-blue swap.
		const Case cases[] = {
			{"a 8", Pvr::uncompressed("a", 8, 0, 0, 0), PixelFormat::R8, false},
			{"l 8", Pvr::uncompressed("l", 8, 0, 0, 0), PixelFormat::R8, false},
			{"la 8 8", Pvr::uncompressed("la", 8, 8, 0, 0), PixelFormat::RG8, false},
			{"rgb 565", Pvr::uncompressed("rgb", 5, 6, 5, 0), PixelFormat::RGB565, false},
			{"rgb 888", Pvr::uncompressed("rgb", 8, 8, 8, 0), PixelFormat::RGB8, false},
			{"rgba 5551", Pvr::uncompressed("rgba", 5, 5, 5, 1), PixelFormat::RGB5A1, false},
			{"rgba 4444", Pvr::uncompressed("rgba", 4, 4, 4, 4), PixelFormat::RGBA4, false},
			{"rgba 8888", Pvr::uncompressed("rgba", 8, 8, 8, 8), PixelFormat::RGBA8, false},
			{"bgra 8888", Pvr::uncompressed("bgra", 8, 8, 8, 8), PixelFormat::RGBA8, true},
			{"PVRTC 2bpp RGB", 0, PixelFormat::RGB_PVRTC_2BPP, false},
			{"PVRTC 4bpp RGBA", 3, PixelFormat::RGBA_PVRTC_4BPP, false},
			{"ETC1", 6, PixelFormat::RGB_ETC1, false},
			{"DXT1", 7, PixelFormat::RGB_DXT1, false},
			{"DXT3", 9, PixelFormat::RGBA_DXT3, false},
			{"DXT5", 11, PixelFormat::RGBA_DXT5, false},
			{"ETC2 RGB", 22, PixelFormat::RGB8_ETC2, false},
			{"EAC RG", 26, PixelFormat::RG11_EAC, false},
			{"ASTC 4x4", 27, PixelFormat::ASTC_4x4, false},
			{"ASTC 12x12", 40, PixelFormat::ASTC_12x12, false},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			// A level count of 0 must still be reported as one level. The header size includes the
			// metadata: 52 + 4 = 56. The 256 bytes fit 8x8 RGBA8 exactly, and smaller formats keep
			// the surplus too.
			auto loader = load(Pvr{c.pixelFormat, 8, 8, 0, "meta", pattern(256)}.bytes(), "image.pvr");
			ASSERT_TRUE(loader->HasLoaded());
			EXPECT_EQ(loader->GetPixelFormat(), c.format);
			EXPECT_EQ(loader->GetTextureFormat().swapRedBlue, c.swap);
			EXPECT_EQ(loader->GetMipMapCount(), 1);
			EXPECT_EQ(loader->GetHeaderSize(), 56u);
			EXPECT_EQ(pixelsOf(*loader), pattern(256));
		}
	}

	TEST(TextureLoaderPvrTest, PvrtcTwoIsReadAsRgbAfterAFatalMessage)
	{
		Testing::LogCapture log;
		// Number 5 gets 4 * 4 * 3 = 48 bytes, one full RGB8 level. Despite its name, the Fatal
		// level does not stop the load.
		auto loader = load(Pvr{5, 4, 4, 1, "", pattern(48)}.bytes(), "two.pvr");
		ASSERT_TRUE(loader->HasLoaded());
		EXPECT_EQ(loader->GetPixelFormat(), PixelFormat::RGB8);
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "No support for PVRTC-II compression"));
	}

	TEST(TextureLoaderPvrTest, RefusalsSayWhy)
	{
		struct Case
		{
			const char* name;
			std::string bytes;
			TraceLevel level;
			const char* message;
		};
		// 41, printed as 0x29, lies just past the last listed format, ASTC 12x12 at 40, and is an
		// Error. 8 falls in the gap between DXT1 at 7 and DXT3 at 9 and is reported as an Assert
		// instead. The wrong version differs from the right one in its highest byte, 2 instead of
		// 3.
		const Case cases[] = {
			{"version", Pvr{0, 4, 4, 1, "", "", 0x02525650}.bytes(), TraceLevel::Assert, "Invalid PVR3 signature"},
			{"uncompressed layout", Pvr{Pvr::uncompressed("rgba", 16, 16, 16, 16), 4, 4}.bytes(), TraceLevel::Error, "Unsupported PVR3 uncompressed format"},
			{"compressed number", Pvr{41, 4, 4}.bytes(), TraceLevel::Error, "Unsupported PVR3 compressed format: 0x29"},
			{"a number between", Pvr{8, 4, 4}.bytes(), TraceLevel::Assert, "PVR format cannot be parsed"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			Testing::LogCapture log;
			EXPECT_FALSE(load(c.bytes, "bad.pvr")->HasLoaded());
			EXPECT_TRUE(log.contains(c.level, c.message));
		}
	}
}
