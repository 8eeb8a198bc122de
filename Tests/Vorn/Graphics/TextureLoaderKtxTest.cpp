/*
 * Checks the KTX loader on files built in memory, where a 4-byte size word precedes the data of
 * each level. The tests follow the header, the key-value data and the size words to the places
 * where pixels must start. They also check the table from internal format codes to pixel formats,
 * called directly without a file, and the messages logged for refused files.
 */
#include "Vorn/Graphics/TextureFileTestSupport.h"
#include "Vorn/Graphics/TextureLoaderTestSupport.h"

#include <Vorn/Graphics/TextureLoaderKtx.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using namespace Vorn;
using namespace TextureFileTesting;
using Haxel::TraceLevel;

namespace
{
	TEST(TextureLoaderKtxTest, OneLevelStartsAfterItsSizeWord)
	{
		const std::string pixels = pattern(64);
		auto loader = load(Ktx{0x8058, 4, 4, 1, 0x04030201, std::string(8, 'k'), Ktx::level(pixels)}.bytes(), "image.ktx");
		ASSERT_TRUE(loader->HasLoaded());
		EXPECT_EQ(loader->GetPixelFormat(), PixelFormat::RGBA8);
		EXPECT_EQ(loader->GetMipMapCount(), 1);
		EXPECT_EQ(loader->GetMipDataOffsets(), nullptr);
		// 64 bytes of fixed header, 8 of key-value data and the 4-byte size word of the first
		// level, so the pixels start at byte 76 of the file.
		EXPECT_EQ(loader->GetHeaderSize(), 64u + 8u + 4u);
		EXPECT_EQ(pixelsOf(*loader), pixels);
	}

	TEST(TextureLoaderKtxTest, FurtherLevelsSkipTheirSizeWords)
	{
		// RGBA8 4 × 4, 2 × 2 and 1 × 1.
		const std::string file = Ktx{0x8058, 4, 4, 3, 0x04030201, "", Ktx::level(pattern(64)) + Ktx::level(pattern(16, 2)) + Ktx::level(pattern(4, 3))}.bytes();
		auto loader = load(file, "levels.ktx");
		ASSERT_TRUE(loader->HasLoaded());
		// Offsets count from the first level's pixels, and the size words of later levels stay
		// inside the buffer: 64 + 4 = 68, then 68 + 16 + 4 = 88. Adding up the level sizes alone
		// would give 64 and 80 and read size words as pixels.
		EXPECT_EQ(mipOffsets(*loader), (std::vector<std::uint32_t>{0, 68, 88}));
		EXPECT_EQ(mipSizes(*loader), (std::vector<std::uint32_t>{64, 16, 4}));
		EXPECT_EQ(pixelsOf(*loader).substr(68, 16), pattern(16, 2));
		EXPECT_EQ(pixelsOf(*loader).substr(88, 4), pattern(4, 3));
	}

	TEST(TextureLoaderKtxTest, InternalFormatsMapToTheirPixelFormats)
	{
		struct Case
		{
			std::uint32_t code;
			PixelFormat format;
		};
		// The codes 1 to 4 are OpenGL's old way of naming a format by its number of components;
		// the rest are sized or compressed internal formats.
		const Case cases[] = {
			{1, PixelFormat::R8}, {2, PixelFormat::RG8}, {3, PixelFormat::RGB8}, {4, PixelFormat::RGBA8}, {0x8229, PixelFormat::R8},
			{0x822B, PixelFormat::RG8}, {0x8051, PixelFormat::RGB8}, {0x8D62, PixelFormat::RGB565}, {0x8057, PixelFormat::RGB5A1},
			{0x8056, PixelFormat::RGBA4}, {0x881A, PixelFormat::RGBA16F}, {0x8814, PixelFormat::RGBA32F}, {0x81A5, PixelFormat::Depth16},
			{0x83F0, PixelFormat::RGB_DXT1}, {0x83F3, PixelFormat::RGBA_DXT5}, {0x8D64, PixelFormat::RGB_ETC1}, {0x9270, PixelFormat::R11_EAC},
			{0x9278, PixelFormat::RGBA8_ETC2}, {0x87EE, PixelFormat::RGBA_ATC_Interpolated}, {0x8C01, PixelFormat::RGB_PVRTC_2BPP},
			{0x93B0, PixelFormat::ASTC_4x4}, {0x93BD, PixelFormat::ASTC_12x12},
		};
		for (const Case& c : cases) {
			EXPECT_EQ(TextureLoaderKtx::pixelFormatFromCode(c.code), c.format) << std::hex << c.code;
		}
		Testing::LogCapture log;
		// 0x9271 and 0x9277 lie between the mapped codes 0x9270 and 0x9278, so codes must be
		// matched one by one and not as a range.
		for (std::uint32_t code : {0x9271u, 0x9277u, 0x1234u}) {
			EXPECT_EQ(TextureLoaderKtx::pixelFormatFromCode(code), PixelFormat::Unknown);
		}
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Unknown internal format: 0x9271"));
	}

	TEST(TextureLoaderKtxTest, RefusalsSayWhy)
	{
		std::string identifier = Ktx{}.bytes();
		identifier[1] = 'X';
		struct Case
		{
			const char* name;
			std::string bytes;
			const char* message;
		};
		// 0x01020304 is the expected marker with its bytes reversed, as a machine of the other
		// byte order would write it. The 40-byte file ends inside the 64-byte header. The three
		// refusals share the Assert level, so the cases carry no level of their own.
		const Case cases[] = {
			{"identifier", identifier, "Invalid KTX signature"},
			{"other byte order", Ktx{0x8058, 4, 4, 1, 0x01020304}.bytes(), "File endianess doesn't match machine one"},
			{"short header", Ktx{}.bytes().substr(0, 40), "KTX header cannot be read"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			Testing::LogCapture log;
			EXPECT_FALSE(load(c.bytes, "bad.ktx")->HasLoaded());
			EXPECT_TRUE(log.contains(TraceLevel::Assert, c.message));
		}
	}
}
