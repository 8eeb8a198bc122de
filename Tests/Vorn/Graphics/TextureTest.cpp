// What a texture decides before it asks the backend, the same in both builds. What the OpenGL
// build's textures hold on the device is tested with GLTexture.

#include "Vorn/Backends/SdlTestSupport.h"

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
		SmallDevice() { _intValues[std::int32_t(IntValues::MaxTextureSize)] = 64; }
	};

	class TextureTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The backend's textures live on the window's device.
			SdlTesting::useX11();
			_device = SdlTesting::makeWindow(32, 32);
			ASSERT_TRUE(_device->isValid());
			ServiceLocator::Get().RegisterRhiCapabilities(std::make_unique<SmallDevice>());
		}

		void TearDown() override
		{
			ServiceLocator::Get().RegisterRhiCapabilities(nullptr);
			_device.reset();
		}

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
			const RHI::Texture* backendTexture = texture.GetGLTexture();
			EXPECT_FALSE(texture.Initialize("refused", PixelFormat::RGBA8, c.width, c.height));
			EXPECT_TRUE(log.contains(c.message)) << c.message;
			expectNoStorage(texture);
			EXPECT_EQ(texture.GetGLTexture(), backendTexture);
		}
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
}
