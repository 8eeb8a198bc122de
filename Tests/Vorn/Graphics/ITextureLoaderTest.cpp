/*
 * Feeds small texture files, built in memory, to the loader factory and checks what comes back.
 * The extension of the name picks the PNG, DDS, KTX or PVR loader, which then parses the stream
 * and reports problems to the log. Failure is not an exception or a null pointer but a loader that
 * says it has not loaded, so the tests check that state together with the captured messages.
 */
#include "Vorn/Graphics/PngTestSupport.h"
#include "Vorn/Graphics/TextureFileTestSupport.h"
#include "Vorn/Graphics/TextureLoaderTestSupport.h"

#include <Shared/IO/FileStream.h>
#include <Shared/IO/FileSystem.h>
#include <Vorn/Graphics/ITextureLoader.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using namespace Vorn;
using namespace TextureFileTesting;
using Haxel::TraceLevel;

namespace
{
	TEST(ITextureLoaderTest, TheExtensionInAnyCaseChoosesTheLoader)
	{
		// The length is given because the data starts with a zero byte, which would end a plain C
		// string at once. That byte is the row's filter type; the other four are the single RGBA
		// pixel.
		const std::string png = PngTesting::Png{1, 1, 8, 6, 0, std::string("\0\x01\x02\x03\x04", 5)}.bytes();
		const std::string dds = Dds{1, 1}.bytes() + std::string(4, '\x09');
		const std::string ktx = Ktx{0x8058, 1, 1, 1, 0x04030201, "", Ktx::level(std::string(4, '\x08'))}.bytes();
		const std::string pvr = Pvr{Pvr::uncompressed("rgba", 8, 8, 8, 8), 1, 1}.bytes() + std::string(4, '\x07');
		struct Case
		{
			const char* name;
			const std::string& bytes;
		};
		for (const Case& c : {Case{"Icons/Window.PNG", png}, Case{"a.dds", dds}, Case{"b.Ktx", ktx}, Case{"c.pvr", pvr}}) {
			SCOPED_TRACE(c.name);
			auto loader = load(c.bytes, c.name);
			ASSERT_TRUE(loader->HasLoaded());
			EXPECT_EQ(loader->GetPixelFormat(), PixelFormat::RGBA8);
			EXPECT_EQ(loader->GetWidth(), 1);
			EXPECT_NE(loader->GetFileHandle(), nullptr);
		}

		// The right bytes under another loader's extension are refused by that loader.
		Testing::LogCapture log;
		// The name alone decides: the PNG bytes go to the DDS loader, and no other loader is tried
		// after it fails.
		EXPECT_FALSE(load(png, "image.dds")->HasLoaded());
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Invalid DDS signature"));
	}

	TEST(ITextureLoaderTest, UnknownExtensionsAndStreamsThatDidNotOpenGiveEmptyLoaders)
	{
		Testing::LogCapture log;
		auto unknown = load("whatever", "photo.jpg");
		// Even an unknown extension gives an object, so callers can ask HasLoaded() without a null
		// check first.
		ASSERT_NE(unknown, nullptr);
		EXPECT_FALSE(unknown->HasLoaded());
		EXPECT_EQ(unknown->GetFileHandle(), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Unknown extension: jpg"));

		log.clear();
		for (const char* name : {"missing.png", "missing.dds", "missing.ktx", "missing.pvr"}) {
			SCOPED_TRACE(name);
			// A stream that failed to open and no stream at all must both end in an empty loader.
			auto loader = ITextureLoader::createLoader(Haxel::IO::FileSystem::OpenRead("/nonexistent/folder/file", 64), name);
			ASSERT_NE(loader, nullptr);
			EXPECT_FALSE(loader->HasLoaded());
			EXPECT_FALSE(ITextureLoader::createLoader(nullptr, name)->HasLoaded());
		}
		// The file stream reports the missing file; the loaders add nothing.
		EXPECT_EQ(log.count(TraceLevel::Assert) + log.count(TraceLevel::Fatal), 0u);
		EXPECT_FALSE(log.contains("PNG"));
	}

	TEST(ITextureLoaderTest, SizesAreCheckedBeforeAnythingIsAllocated)
	{
		struct Case
		{
			const char* name;
			std::string bytes;
			const char* file;
			const char* message;
		};
		// Sizes in a header are checked against the real file. The KTX case has a 64-byte header,
		// 8 bytes of key/value data and a 4-byte level size to come, 76 in all, but the file stops
		// at 72.
		const Case cases[] = {
			// 0x80000000 × 0x80000000 does not fit 32 bits, nor 64 bits of four-byte pixels.
			{"overflowing DDS size", Dds{0x80000000u, 0x80000000u}.bytes(), "a.dds", "Unsupported texture size 2147483648x2147483648"},
			{"zero KTX size", Ktx{0x8058, 0, 4}.bytes(), "a.ktx", "Unsupported texture size 0x4"},
			{"huge PVR size", Pvr{Pvr::uncompressed("rgba", 8, 8, 8, 8), 65536, 65536}.bytes(), "a.pvr", "Unsupported texture size 65536x65536"},
			{"KTX key/value data past the end", Ktx{0x8058, 1, 1, 1, 0x04030201, std::string(8, 'k')}.bytes(), "a.ktx",
				"Texture header of 76 bytes is larger than the file of 72 bytes"},
			{"PVR metadata past the end", [] {
				 std::string file = Pvr{Pvr::uncompressed("rgba", 8, 8, 8, 8), 1, 1}.bytes();
				 // Overwrites the metadata size, the last field of the 52-byte header. 52 +
				 // 4294967280 is 4294967332, which in 32 bits would wrap to 36 and pass as a valid
				 // size, so the sum has to be made in 64 bits.
				 put32(file, 48, 0xFFFFFFF0u);
				 return file;
			 }(), "a.pvr", "Texture header of 4294967332 bytes is larger than the file of 52 bytes"},
			{"too many DDS levels", Dds{4, 4, 40}.bytes(), "a.dds", "Unsupported MIP map count: 40"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			// A fresh capture for each case, so a message from one case cannot satisfy the next.
			Testing::LogCapture log;
			auto loader = load(c.bytes, c.file);
			EXPECT_FALSE(loader->HasLoaded());
			EXPECT_EQ(loader->GetPixels(), nullptr);
			EXPECT_TRUE(log.contains(TraceLevel::Error, c.message));
		}
	}

	TEST(ITextureLoaderTest, MipLevelsHaveTheirOffsetsAndSizes)
	{
		// DXT5 16 × 16 with five levels: 256, 64, 16, 16, 16 bytes.
		Testing::LogCapture log;
		// DXT5 stores 16 bytes per 4 × 4 block, and a level never takes less than one block. 16 ×
		// 16 is 16 blocks or 256 bytes, 8 × 8 is 4 blocks or 64, and the 4, 2 and 1 pixel levels
		// take 16 each, 368 in all.
		auto loader = load(Dds{16, 16, 5, Dds::FourCCFlag, fourCC("DXT5"), 0, 0, 0, 0, 0, pattern(368)}.bytes(), "levels.dds");
		ASSERT_TRUE(loader->HasLoaded());
		EXPECT_EQ(loader->GetMipMapCount(), 5);
		// Each offset is the sum of the sizes before it: 256, then 256 + 64 = 320, then 16 more
		// each time.
		EXPECT_EQ(mipOffsets(*loader), (std::vector<std::uint32_t>{0, 256, 320, 336, 352}));
		EXPECT_EQ(mipSizes(*loader), (std::vector<std::uint32_t>{256, 64, 16, 16, 16}));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "MIP Maps: 5"));
		EXPECT_FALSE(log.contains("The sum of MIP maps size"));

		// A file whose data does not add up is kept, with a warning.
		log.clear();
		auto short_ = load(Dds{16, 16, 5, Dds::FourCCFlag, fourCC("DXT5"), 0, 0, 0, 0, 0, pattern(300)}.bytes(), "short.dds");
		ASSERT_TRUE(short_->HasLoaded());
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "The sum of MIP maps size (368) is different than texture total data (300)"));
	}
}
