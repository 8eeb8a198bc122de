// The render-pass cache (VulkanRenderPassCache.cpp): one pass per set of attachment formats.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/Vulkan/VulkanRenderPassCache.h>

#include <gtest/gtest.h>

using namespace Vorn::RHI::Vulkan;
using VulkanTesting::state;

namespace
{
	using VulkanRenderPassCacheTest = VulkanTesting::DeviceTest;

	TEST_F(VulkanRenderPassCacheTest, TargetsOfTheSameFormatsShareOnePass)
	{
		// The screen target's pass exists already.
		ASSERT_EQ(GetRenderPassCount(), 1u);
		const VkFormat screen = state().swapchainFormat;
		// Asking with the swap chain's own format must find the existing pass, which is why the
		// count stays at 1.
		const VkRenderPass screenPass = GetOrCreateRenderPass(&screen, 1);
		EXPECT_NE(screenPass, VK_NULL_HANDLE);
		EXPECT_EQ(GetRenderPassCount(), 1u);

		const VkFormat one[] = {VK_FORMAT_R8G8B8A8_UNORM};
		const VkFormat two[] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT};
		const VkRenderPass onePass = GetOrCreateRenderPass(one, 1);
		const VkRenderPass twoPass = GetOrCreateRenderPass(two, 2);
		EXPECT_NE(onePass, VK_NULL_HANDLE);
		EXPECT_NE(twoPass, VK_NULL_HANDLE);
		EXPECT_NE(onePass, twoPass);
		EXPECT_NE(onePass, screenPass);
		EXPECT_EQ(GetOrCreateRenderPass(two, 2), twoPass);
		EXPECT_EQ(GetOrCreateRenderPass(two, 1), onePass) << "only the formats in use count";
		// The three passes are the screen's, the one with a single format and the one with two.
		EXPECT_EQ(GetRenderPassCount(), 3u);

		// A count of 0 and one above the limit are both refused, and neither leaves a null entry
		// in the cache.
		const VkFormat nine[9] = {};
		EXPECT_EQ(GetOrCreateRenderPass(nine, 0), VK_NULL_HANDLE);
		EXPECT_EQ(GetOrCreateRenderPass(nine, 9), VK_NULL_HANDLE);
		EXPECT_EQ(GetRenderPassCount(), 3u);

		// The device's destruction empties the cache (the layer would report any pass left over).
		window.reset();
		EXPECT_EQ(GetRenderPassCount(), 0u);
	}

	TEST(VulkanRenderPassKeyTest, KeysCompareAndHashByTheFormatsInUse)
	{
		RenderPassKey a;
		a.count = 2;
		a.formats[0] = VK_FORMAT_B8G8R8A8_UNORM;
		a.formats[1] = VK_FORMAT_R8G8B8A8_UNORM;
		RenderPassKey b = a;
		// Slot 5 lies beyond the count of 2. If it mattered, leftover values there would split
		// equal targets over several passes.
		b.formats[5] = 77;
		EXPECT_TRUE(a == b);
		EXPECT_EQ(RenderPassKeyHash()(a), RenderPassKeyHash()(b));

		RenderPassKey swapped = a;
		// Order matters because a format belongs to the attachment at its index.
		std::swap(swapped.formats[0], swapped.formats[1]);
		EXPECT_FALSE(a == swapped);
		EXPECT_NE(RenderPassKeyHash()(a), RenderPassKeyHash()(swapped));

		RenderPassKey shorter = a;
		// Both formats are still stored, so only the count can tell these keys apart.
		shorter.count = 1;
		EXPECT_FALSE(a == shorter);

		// FNV-1a over the values: the offset basis XOR the count, times the prime, and so on.
		RenderPassKey empty;
		// With a count of 0 the XOR leaves the basis as it is and no format follows, so a single
		// multiplication, wrapping at 64 bits, is the whole hash.
		EXPECT_EQ(RenderPassKeyHash()(empty), 0xCBF29CE484222325ull * 0x100000001B3ull);
	}

	TEST(VulkanRenderPassWithoutDeviceTest, NoPassIsMade)
	{
		const VkFormat format = VK_FORMAT_B8G8R8A8_UNORM;
		EXPECT_EQ(GetOrCreateRenderPass(&format, 1), VK_NULL_HANDLE);
		EXPECT_EQ(GetRenderPassCount(), 0u);
		// Emptying a cache that holds nothing must work without a device.
		DestroyRenderPasses();
	}
}
