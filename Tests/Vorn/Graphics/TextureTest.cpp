// What a texture decides before it asks the backend, the same in both builds. What the OpenGL
// build's textures hold on the device is tested with GLTexture.

#include "Vorn/Backends/SdlTestSupport.h"
#include "Vorn/Graphics/PngTestSupport.h"
#include "Vorn/Graphics/TextureFileTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/ITextureLoader.h>

#include <Vorn/Graphics/Texture.h>
#include <Vorn/ServiceLocator.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Vorn;
using Caps = Vorn::RHI::RhiCapabilitiesBase;
using Haxel::TraceLevel;

namespace
{
	/** A device whose textures are at most 64 pixels wide and high. */
	class SmallDevice final : public Caps
	{
	public:
		// The other capabilities keep the defaults of the base class.
		SmallDevice() { _intValues[std::int32_t(IntValues::MaxTextureSize)] = 64; }
	};

	// Gives each test a window device and the 64-pixel limit. Textures are locals of the test
	// bodies, so they are destroyed before TearDown releases the device they live on.
	class TextureTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The backend's textures live on the window's device.
			SdlTesting::useX11();
			_device = SdlTesting::makeWindow(32, 32);
			// A fatal failure here skips the test body, but TearDown still runs.
			ASSERT_TRUE(_device->isValid());
			ServiceLocator::Get().RegisterRhiCapabilities(std::make_unique<SmallDevice>());
		}

		void TearDown() override
		{
			// Takes SmallDevice out of the shared locator, so its 64-pixel limit does not reach
			// tests that run later.
			ServiceLocator::Get().RegisterRhiCapabilities(nullptr);
			_device.reset();
		}

		// The state of a texture that was never initialized, which a refused one must show as
		// well.
		static void expectNoStorage(const Texture& texture)
		{
			EXPECT_EQ(texture.GetWidth(), 0);
			EXPECT_EQ(texture.GetHeight(), 0);
			EXPECT_EQ(texture.GetMipMapLevels(), 0);
			EXPECT_EQ(texture.GetFormat(), PixelFormat::Unknown);
			EXPECT_FALSE(texture.IsCompressed());
			EXPECT_EQ(texture.GetDataSize(), 0u);
		}

	private:
		std::unique_ptr<Backends::SdlGfxDevice> _device;
	};

	TEST_F(TextureTest, StartsWithoutStorage)
	{
		// The order of these two matters: the second id must be exactly one higher, so no other
		// engine object may be created between them.
		const Texture first;
		const Texture second;
		EXPECT_EQ(first.GetObjectType(), ObjectType::Texture);
		// Textures take their ids from the counter every engine object shares.
		EXPECT_EQ(second.GetObjectId(), first.GetObjectId() + 1);
		EXPECT_NE(first.GetGLTexture(), nullptr);
		expectNoStorage(first);
		EXPECT_EQ(first.GetMinFiltering(), SamplerFilter::Nearest);
		EXPECT_EQ(first.GetMagFiltering(), SamplerFilter::Nearest);
		EXPECT_EQ(first.GetWrap(), SamplerWrapping::ClampToEdge);
	}

	TEST_F(TextureTest, SizesTheDeviceCannotHoldAreRefused)
	{
		const struct
		{
			std::int32_t width, height;
			const char* message;
		} cases[] = {
			{65, 8, "Texture width 65 is bigger than device maximum 64"},
			{8, 100, "Texture height 100 is bigger than device maximum 64"},
			{0, 8, "Texture size 0x8 is not valid"},
			{8, -1, "Texture size 8x-1 is not valid"},
		};
		for (const auto& c : cases) {
			Testing::LogCapture log;
			Texture texture;
			// Remembered to show that a refusal leaves the backend object in place and does not
			// swap it for another.
			const RHI::Texture* backendTexture = texture.GetGLTexture();
			EXPECT_FALSE(texture.Initialize("refused", PixelFormat::RGBA8, c.width, c.height));
			EXPECT_TRUE(log.contains(c.message)) << c.message;
			expectNoStorage(texture);
			EXPECT_EQ(texture.GetGLTexture(), backendTexture);
		}
		// With both sides too large, both messages must appear: the width check does not cut the
		// height check short.
		Testing::LogCapture log;
		Texture texture;
		EXPECT_FALSE(texture.Initialize("both", PixelFormat::R8, 65, 65));
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Texture width 65 is bigger than device maximum 64"));
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Texture height 65 is bigger than device maximum 64"));
	}

	TEST_F(TextureTest, SamplingSettersTakeOnlyTheNamedValues)
	{
		Testing::LogCapture log;
		Texture texture;
		// An unknown value is not stored: a warning names its number, and the setting keeps its
		// starting value. The known values further down show that the setters do work after such a
		// refusal.
		texture.SetMinFiltering(SamplerFilter::Unknown);
		texture.SetMagFiltering(SamplerFilter(5));
		texture.SetWrap(SamplerWrapping(2));
		EXPECT_EQ(texture.GetMinFiltering(), SamplerFilter::Nearest);
		EXPECT_EQ(texture.GetMagFiltering(), SamplerFilter::Nearest);
		EXPECT_EQ(texture.GetWrap(), SamplerWrapping::ClampToEdge);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Sampler filter 0 is not known"));
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Sampler filter 5 is not known"));
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Wrapping mode 2 is not known"));

		texture.SetMinFiltering(SamplerFilter::Linear);
		texture.SetMagFiltering(SamplerFilter::Linear);
		texture.SetWrap(SamplerWrapping::Repeat);
		EXPECT_EQ(texture.GetMinFiltering(), SamplerFilter::Linear);
		EXPECT_EQ(texture.GetMagFiltering(), SamplerFilter::Linear);
		EXPECT_EQ(texture.GetWrap(), SamplerWrapping::Repeat);
	}

	std::unique_ptr<ITextureLoader> loaderOf(const std::string& file, const char* name)
	{
		// The extension in the name picks the loader, so one helper serves the four file kinds.
		return ITextureLoader::createLoader(std::make_unique<Haxel::IO::MemoryStream>(file.data(), std::int64_t(file.size())), name);
	}

	TEST_F(TextureTest, ImageFilesBecomeTexturesOfTheirFormat)
	{
		using namespace TextureFileTesting;
		// The defaults set RgbFlag without AlphaPixelsFlag; 32 bits and an alpha mask are enough
		// for RGBA8.
		Dds rgba;
		rgba.data = pattern(4 * 4 * 4);
		Dds bgr;
		// Red and blue trade masks and alpha goes away, which leaves 24-bit BGR. The texture still
		// reports RGB8, because the swap is kept apart from the format.
		bgr.bitCount = 24, bgr.red = 0xFF0000, bgr.blue = 0xFF, bgr.alpha = 0, bgr.data = pattern(4 * 4 * 3);
		Ktx ktx;
		ktx.internalFormat = 0x8229, ktx.levels = Ktx::level(pattern(16)); // GL_R8
		Pvr pvr;
		pvr.pixelFormat = Pvr::uncompressed("bgra", 8, 8, 8, 8), pvr.data = pattern(4 * 4 * 4);
		// The leading zero, filter type "none", is added as a string of its own: a literal that
		// began with it would convert to an empty string.
		const std::string png = PngTesting::Png{2, 1, 8, 2, 0, std::string(1, '\0') + "\x01\x02\x03\x04\x05\x06"}.bytes();

		const struct
		{
			std::string file;
			const char* name;
			PixelFormat format;
			std::int32_t width, height;
		} cases[] = {
			{rgba.bytes(), "rgba.dds", PixelFormat::RGBA8, 4, 4},
			{bgr.bytes(), "bgr.dds", PixelFormat::RGB8, 4, 4},
			{ktx.bytes(), "red.ktx", PixelFormat::R8, 4, 4},
			{pvr.bytes(), "bgra.pvr", PixelFormat::RGBA8, 4, 4},
			{png, "rgb.png", PixelFormat::RGBA8, 2, 1},
		};
		// Dimensions stay within the 64-pixel limit of SmallDevice, so a failure here points to
		// the format or the data.
		for (const auto& c : cases) {
			const std::unique_ptr<ITextureLoader> loader = loaderOf(c.file, c.name);
			ASSERT_TRUE(loader->HasLoaded()) << c.name;
			Texture texture;
			EXPECT_TRUE(texture.InitializeFromLoader(c.name, *loader)) << c.name;
			EXPECT_EQ(texture.GetFormat(), c.format) << c.name;
			EXPECT_EQ(texture.GetWidth(), c.width) << c.name;
			EXPECT_EQ(texture.GetHeight(), c.height) << c.name;
		}
	}

	TEST_F(TextureTest, ImagesTheTextureCannotTakeAreRefused)
	{
		using namespace TextureFileTesting;
		{
			// The file ends early: the loader keeps what there is, the texture wants the whole level.
			Dds shortFile;
			shortFile.data = pattern(10);
			Testing::LogCapture log;
			Texture texture;
			// The loader is a temporary that lives until the end of this statement, long enough
			// for the texture to read from it. The 64 bytes in the message are 4 * 4 * 4 for
			// RGBA8.
			EXPECT_FALSE(texture.InitializeFromLoader("short", *loaderOf(shortFile.bytes(), "short.dds")));
			EXPECT_TRUE(log.contains(TraceLevel::Error, "Texture \"short\" needs 64 bytes for its first level, the image holds 10"));
			expectNoStorage(texture);
		}
		{
			// The loaders take any size; the device's maximum is the texture's to check.
			Dds large;
			// The data is complete, 1024 bytes, and the height is within the limit, so the width
			// alone causes the refusal.
			large.width = 128, large.height = 2, large.data = pattern(128 * 2 * 4);
			const std::unique_ptr<ITextureLoader> loader = loaderOf(large.bytes(), "large.dds");
			ASSERT_TRUE(loader->HasLoaded());
			Testing::LogCapture log;
			Texture texture;
			EXPECT_FALSE(texture.InitializeFromLoader("large", *loader));
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Texture width 128 is bigger than device maximum 64"));
		}
		{
			Testing::LogCapture log;
			Texture texture;
			// The factory still returns a loader for bytes that are no PNG, and it is the texture
			// that must notice that nothing was loaded.
			EXPECT_FALSE(texture.InitializeFromLoader("none", *loaderOf("not a picture", "none.png")));
			EXPECT_TRUE(log.contains(TraceLevel::Error, "Texture \"none\" has no image to load"));
		}
	}
}
