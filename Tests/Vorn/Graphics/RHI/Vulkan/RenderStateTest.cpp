// The render queue's fixed-function state in the Vulkan build: the render-state cache the pipelines
// are made from, and what the queue leaves behind.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/RenderBackend.h>

#include <gtest/gtest.h>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;

namespace
{
	TEST(RenderStateTest, TheQueuesStateGoesIntoTheRenderStateCache)
	{
		RenderStateCache& cache = GetDrawState().renderState;
		RHI::RenderState::SetBlendingEnabled(true);
		RHI::RenderState::SetBlendingFactors(RHI::BlendFactor::SrcAlpha, RHI::BlendFactor::OneMinusSrcAlpha, RHI::BlendFactor::One,
			RHI::BlendFactor::OneMinusSrcAlpha);
		EXPECT_TRUE(cache.blendingEnabled);
		EXPECT_EQ(cache.blendFactors[0], 770u);
		EXPECT_EQ(cache.blendFactors[1], 771u);
		EXPECT_EQ(cache.blendFactors[2], 1u);
		EXPECT_EQ(cache.blendFactors[3], 771u);
		cache.scissorEnabled = true;
		RHI::RenderState::DisableScissorTest();
		EXPECT_FALSE(cache.scissorEnabled);
		// No depth buffer: depth writes change nothing, and the queue's order must do the depth test's work.
		RHI::RenderState::SetDepthWritesEnabled(false);
		EXPECT_FALSE(RHI::RenderState::HasDepthTest());
		EXPECT_FALSE(RHI::RenderState::TextureRowsStartAtTheBottom());

		ResetRenderStateCache();
		EXPECT_FALSE(cache.blendingEnabled);
		EXPECT_EQ(cache.blendFactors[0], 1u);
		EXPECT_EQ(cache.blendFactors[1], 0u);
		EXPECT_EQ(cache.cullFace, 1029u);
	}

	TEST(UniformCommitsTest, MarksReachTheCachesAndTheAllocatorTheUniformBlocks)
	{
		RHI::UniformCommits::SetRangeAllocator([](std::uint32_t) { return RHI::BufferRange{}; });
		EXPECT_NE(VulkanShaderUniformBlocks::GetUniformRangeAllocator(), nullptr);
		RHI::UniformCommits::SetRangeAllocator(nullptr);
		EXPECT_EQ(VulkanShaderUniformBlocks::GetUniformRangeAllocator(), nullptr);

		VulkanUniformCache cache;
		RHI::UniformCommits::MarkDirty(cache);
		EXPECT_TRUE(cache.IsDirty());
		VulkanShaderUniforms uniforms;
		RHI::UniformCommits::MarkAllDirty(uniforms);
		EXPECT_TRUE(uniforms.IsLookedUp()) << "the next commit walks the caches";
	}
}
