#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RenderResources.h>

#include <gtest/gtest.h>

using namespace Vorn;

namespace
{
	TEST(VulkanBinaryShaderCacheTest, IsAlwaysDisabled)
	{
		// The configured folder is ignored: the Vulkan build reads and writes no shader cache.
		BinaryShaderCache cache("/tmp/zelk2-shaders");
		EXPECT_TRUE(cache.GetCachePath().empty());
		EXPECT_FALSE(cache.IsAvailable());
		EXPECT_EQ(cache.GetDeviceHash(), 0u);
		RHI::ShaderProgram program;
		EXPECT_FALSE(cache.LoadFromCache("DefaultSprite", 13, &program, RHI::ShaderProgram::Introspection::Enabled));
		cache.SaveToCache("DefaultSprite", 13, &program);
		EXPECT_EQ(cache.Prune(), 0u);
	}
}
