// What the batcher reads of the Vulkan build's programs: the instance block's bytes, the attribute
// count, the blocks other than the instance block, and the samplers a batch takes over.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RenderBatcher.h>
#include <Vorn/Graphics/RenderCommand.h>

#include <gtest/gtest.h>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using ShaderCompiler::EngineProgram;

namespace
{
	using RenderBatcherTest = VulkanTesting::DeviceTest;

	// The last argument of CopyNonInstanceUniforms forces the copy. Without it, a sampler is
	// written only where source and target differ, and the target's dirty flag shows which of the
	// two happened.
	TEST_F(RenderBatcherTest, ABatchTakesTheSamplersOfItsFirstCommandWhenTheyDifferOrWhenForced)
	{
		auto sprite = VulkanTesting::loadProgram(EngineProgram::DefaultSprite);
		auto batched = VulkanTesting::loadProgram(EngineProgram::DefaultBatchedSprites);
		RenderCommand command;
		command.GetMaterial().SetShaderProgram(sprite.get());
		command.GetMaterial().ReserveUniformsDataMemory();
		RenderCommand batch;
		batch.GetMaterial().SetShaderProgram(batched.get());
		batch.GetMaterial().ReserveUniformsDataMemory();

		RHI::UniformBlockCache* instanceBlock = command.GetInstanceBlock();
		ASSERT_NE(instanceBlock, nullptr);
		batch.RefreshUniformLookups();
		ASSERT_NE(batch.GetInstancesBlock(), nullptr);
		// The instance data is the 112 bytes of the command's own block, given as a pointer into
		// its memory and not as a copy, so it is valid only as long as that memory is.
		EXPECT_EQ(RenderBatcher::GetInstanceData(instanceBlock).size, 112u);
		EXPECT_EQ(RenderBatcher::GetInstanceData(instanceBlock).data, instanceBlock->GetDataPointer());
		EXPECT_EQ(RenderBatcher::GetVertexAttributeCount(*sprite), 0u);
		// With the instance block left out, only the batched program's loose uniforms remain to be
		// counted.
		EXPECT_EQ(RenderBatcher::GetNonInstanceUniformsSize(batch, command, instanceBlock), std::uint32_t(batched->GetUniformsSize()))
			<< "the instance block is the batch's own array";

		VulkanUniformCache* source = command.GetMaterial().shaderUniforms.GetUniform("uTexture");
		VulkanUniformCache* target = batch.GetMaterial().shaderUniforms.GetUniform("uTexture");
		ASSERT_NE(source, nullptr);
		ASSERT_NE(target, nullptr);
		// Cleared before each unforced copy, so that a set flag afterwards can only come from that
		// copy.
		target->SetDirty(false);
		RenderBatcher::CopyNonInstanceUniforms(batch, command, instanceBlock, false);
		EXPECT_FALSE(target->IsDirty()) << "equal values are left alone";
		RenderBatcher::CopyNonInstanceUniforms(batch, command, instanceBlock, true);
		EXPECT_TRUE(target->IsDirty()) << "unless forced";

		// The value 3 makes source and target differ, so the copy now happens without being
		// forced.
		EXPECT_TRUE(source->SetIntValue(3));
		target->SetDirty(false);
		RenderBatcher::CopyNonInstanceUniforms(batch, command, instanceBlock, false);
		EXPECT_EQ(target->GetIntValue(0), 3);
		EXPECT_TRUE(target->IsDirty());
	}
}
