/*
 * Checks the state that draws share through GetDrawState(): the render state and its defaults, the
 * hash used for keys, and what a new frame forgets. The first two tests run without the device
 * fixture; the last plants made-up bindings and expects BeginFrame() to drop them. Render state
 * must survive that call.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h>

#include <gtest/gtest.h>

using namespace Vorn::RHI::Vulkan;
using VulkanTesting::state;

namespace
{
	TEST(VulkanDrawStateTest, TheRenderStateStartsAsOpenGLsAndTheSurfaceSetUpResetsIt)
	{
		RenderStateCache& renderState = GetDrawState().renderState;
		// Each value written here differs from its default, so a field the reset missed would
		// show.
		renderState.blendingEnabled = true;
		renderState.blendFactors[1] = 771;
		renderState.cullEnabled = true;
		renderState.scissorEnabled = true;
		renderState.scissorRect[2] = 5;
		Vorn::RHI::WindowSurface::SetupRenderState();
		EXPECT_FALSE(renderState.blendingEnabled);
		EXPECT_EQ(renderState.blendFactors[0], 1u);
		EXPECT_EQ(renderState.blendFactors[1], 0u);
		EXPECT_EQ(renderState.blendFactors[2], 1u);
		EXPECT_EQ(renderState.blendFactors[3], 0u);
		EXPECT_FALSE(renderState.cullEnabled);
		EXPECT_EQ(renderState.cullFace, 1029u);
		EXPECT_FALSE(renderState.scissorEnabled);
		EXPECT_EQ(renderState.scissorRect[2], 0);
	}

	TEST(VulkanDrawStateTest, KeysHashAs64BitFnv1a)
	{
		EXPECT_EQ(HashFnv1a(FnvOffsetBasis, "", 0), 0xCBF29CE484222325ull);
		EXPECT_EQ(HashFnv1a(FnvOffsetBasis, "a", 1), 0xAF63DC4C8601EC8Cull);
		EXPECT_EQ(HashFnv1a(FnvOffsetBasis, "foobar", 6), 0x85944171F73967E8ull);
		const std::uint8_t littleEndian[8] = {0x34, 0x12, 0, 0, 0, 0, 0, 0};
		// The integer overload must hash the same eight bytes, lowest first: 0x1234 becomes 0x34,
		// 0x12 and six zeros.
		EXPECT_EQ(HashFnv1a(FnvOffsetBasis, std::uint64_t(0x1234)), HashFnv1a(FnvOffsetBasis, littleEndian, 8));
	}

	using VulkanDrawStateDeviceTest = VulkanTesting::DeviceTest;

	TEST_F(VulkanDrawStateDeviceTest, AFrameForgetsWhatTheLastCommandBufferHadBound)
	{
		VulkanDrawState& drawState = GetDrawState();
		// The handles are made up and only need to be non-null; BeginFrame() must drop them before
		// anything is bound with them.
		drawState.lastPipeline = reinterpret_cast<VkPipeline>(std::uintptr_t(8));
		drawState.lastIndexOffset = 12;
		drawState.viewportSet = true;
		drawState.scissorSet = true;
		drawState.uniformContentCache.insertOrAssign(1, 2);
		drawState.descriptorSetCache.insertOrAssign(3, reinterpret_cast<VkDescriptorSet>(std::uintptr_t(4)));
		drawState.renderState.blendingEnabled = true;
		BeginFrame();
		EXPECT_EQ(drawState.lastPipeline, VK_NULL_HANDLE);
		// The reset value is not 0, so a first bind at offset 0 still counts as a change.
		EXPECT_EQ(drawState.lastIndexOffset, 0x7FFFFFFFu);
		EXPECT_FALSE(drawState.viewportSet);
		EXPECT_FALSE(drawState.scissorSet);
		EXPECT_TRUE(drawState.uniformContentCache.empty());
		EXPECT_TRUE(drawState.descriptorSetCache.empty());
		EXPECT_TRUE(drawState.renderState.blendingEnabled) << "render state belongs to the render core, not the frame";
		// Put back by hand, because the draw state is global and the frame does not reset this.
		drawState.renderState.blendingEnabled = false;
		VulkanDevice::PresentFrame();
	}
}
