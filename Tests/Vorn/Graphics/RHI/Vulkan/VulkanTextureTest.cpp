#include <Vorn/Graphics/RHI/Vulkan/VulkanTexture.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using namespace Vorn;
using Vorn::RHI::Vulkan::VulkanTexture;
using Haxel::TraceLevel;

namespace
{
	// Images are not built in this backend yet: every request for a result says so and fails.
	TEST(VulkanTextureTest, RefusesStorageAndPixelsAndSaysWhy)
	{
		Testing::LogCapture log;
		VulkanTexture texture;
		EXPECT_FALSE(VulkanTexture::IsFormatSupported(PixelFormat::RGBA8));
		EXPECT_FALSE(texture.AllocateStorage(PixelFormat::RGBA8, 4, 4, true));
		const unsigned char pixel[4] = {};
		EXPECT_FALSE(texture.UploadSubImage(PixelFormat::RGBA8, 0, 0, 1, 1, pixel));
		texture.SetMinFilter(SamplerFilter::Linear);
		texture.SetMagFilter(SamplerFilter::Linear);
		texture.SetWrap(SamplerWrapping::Repeat);
		EXPECT_EQ(log.count(TraceLevel::Error), 3u);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Vulkan textures are not built yet: pixel format 4 cannot be used"));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Vulkan textures are not built yet: no storage of 4x4 in pixel format 4"));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Vulkan textures are not built yet: 1x1 pixels not uploaded"));
	}
}
