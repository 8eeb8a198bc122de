#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RenderResources.h>

#include <gtest/gtest.h>

using namespace Vorn;

namespace
{
	TEST(VulkanBinaryShaderCacheTest, IsAlwaysDisabled)
	{
		// The configured folder is ignored: the Vulkan build reads and writes no shader cache.
		const BinaryShaderCache cache("/tmp/zelk2-shaders");
		EXPECT_TRUE(cache.GetCachePath().empty());

		RenderResources::CreateMinimal("/tmp/zelk2-shaders", false, true, 1024, 256, 16);
		ASSERT_NE(RenderResources::GetBinaryShaderCache(), nullptr);
		EXPECT_TRUE(RenderResources::GetBinaryShaderCache()->GetCachePath().empty());
		RenderResources::Dispose();
	}
}
