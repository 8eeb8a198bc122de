// The Vulkan build's issue of render commands, through the render queue as the viewports draw it:
// what each command puts into the draw state and what one draw records.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Application.h>
#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/RenderBatcher.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderCommandPool.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/Texture.h>
#include <Vorn/ServiceLocator.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using VulkanTesting::recordedCalls;

namespace
{
	// Loads the first variant of an engine program. The check is an EXPECT because an ASSERT
	// cannot be used in a function that returns a value, so a failed load still returns the
	// shader. The caller owns it and has to keep it alive while materials point to it.
	std::unique_ptr<Shader> loadShader(ShaderCompiler::EngineProgram which, Shader::Introspection introspection)
	{
		const ShaderCompiler::Program& program = ShaderCompiler::GetEngineProgram(which);
		auto shader = std::make_unique<Shader>(program);
		EXPECT_TRUE(shader->LoadFromRecord(program.name, introspection, program.variants[0], 0));
		return shader;
	}

	// Sets up the render resources, two shaders and a call recorder around a device. Tests build
	// commands with spriteCommand, issue them through drawFrame or directly, and then compare the
	// recorded calls and the draw state.
	class RenderCommandTest : public VulkanTesting::DeviceWithCapabilitiesTest
	{
	protected:
		void SetUp() override
		{
			VulkanTesting::DeviceWithCapabilitiesTest::SetUp();
			// The application's settings outlive the test, so they are saved here and put back in
			// TearDown. Batching is off because it could merge commands that the tests count as
			// separate draws.
			_settings = GetApplication().GetRenderingSettings();
			GetApplication().GetRenderingSettings().batchingEnabled = false;
			RenderResources::CreateMinimal("", false, false, 64 * 1024, 16 * 1024, 4);
			RenderResources::Create(8, ServiceLocator::Get().GetRhiCapabilities());
			// The projection spans the 320 × 200 screen, so one unit is one pixel.
			RenderResources::GetDefaultCamera()->SetOrthoProjection(0.0f, 320.0f, 0.0f, 200.0f);
			sprite = loadShader(ShaderCompiler::EngineProgram::DefaultSpriteNoTexture, Shader::Introspection::Enabled);
			lines = loadShader(ShaderCompiler::EngineProgram::DefaultMeshSpriteNoTexture, Shader::Introspection::Enabled);
			// Created last, after the set-up work, and released first in TearDown.
			_recorder = std::make_unique<VulkanTesting::CallRecorder>();
		}

		void TearDown() override
		{
			// The order matters: commands hold plain pointers to the shaders and go before them,
			// and the shaders go before the render resources. The device is torn down last.
			_recorder.reset();
			_commands.clear();
			sprite.reset();
			lines.reset();
			RenderResources::Dispose();
			GetApplication().GetRenderingSettings() = _settings;
			ResetRenderStateCache();
			VulkanTesting::DeviceWithCapabilitiesTest::TearDown();
		}

		// Builds a four-vertex sprite command that the fixture owns. A null shader gives a command
		// without a program, which has no uniforms to fill, so that step is skipped.
		RenderCommand& spriteCommand(Shader* shader)
		{
			RenderCommand& command = *_commands.emplace_back(std::make_unique<RenderCommand>());
			command.GetMaterial().SetShader(shader);
			if (shader != nullptr) {
				command.GetMaterial().ReserveUniformsDataMemory();
				EXPECT_NE(command.GetInstanceBlock(), nullptr);
				command.GetSpriteSizeUniform()->SetFloatValue(10.0f, 10.0f);
				command.GetColorUniform()->SetFloatValue(1.0f, 1.0f, 1.0f, 1.0f);
			}
			command.GetGeometry().SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, 4);
			return command;
		}

		/** One frame of `queue` into the screen target, submitted. */
		static void drawFrame(RenderQueue& queue)
		{
			// Committing writes into the mapped buffers, so they are flushed and unmapped after it
			// and before the draw, and mapped again for the next frame. Clearing the queue leaves
			// the commands alive, as the fixture owns them.
			queue.SortAndCommit();
			RenderResources::GetBuffersManager()->FlushUnmap();
			RenderResources::UpdateCameraUniforms();
			queue.Draw();
			RenderResources::GetBuffersManager()->Remap();
			queue.Clear();
			VulkanDevice::PresentFrame();
		}

		std::unique_ptr<Shader> sprite;
		std::unique_ptr<Shader> lines;

	private:
		RenderingSettings _settings;
		std::unique_ptr<VulkanTesting::CallRecorder> _recorder;
		// Held by pointer so that the references spriteCommand returns stay valid when the vector
		// grows.
		std::vector<std::unique_ptr<RenderCommand>> _commands;
	};

	TEST_F(RenderCommandTest, TheInstanceCountDecidesTheDrawAndAScissorLastsOneCommand)
	{
		RenderQueue queue;
		RenderCommand& once = spriteCommand(sprite.get());
		RenderCommand& thrice = spriteCommand(sprite.get());
		RenderCommand& never = spriteCommand(sprite.get());
		RenderCommand& clipped = spriteCommand(sprite.get());
		thrice.SetInstanceCount(3);
		never.SetInstanceCount(-1);
		// The rectangle would reach to 350 and 240. The screen ends at 320 and 200, which leaves
		// 320 - 300 = 20 by 200 - 190 = 10.
		clipped.SetScissorRect(Recti(300, 190, 50, 50));
		// The visit orders fix the sequence of otherwise similar commands, so draws[0] belongs to
		// once and draws[1] to thrice.
		once.SetVisitOrder(1);
		thrice.SetVisitOrder(2);
		never.SetVisitOrder(3);
		clipped.SetVisitOrder(4);
		for (RenderCommand* command : {&once, &thrice, &never, &clipped}) {
			queue.AddCommand(command);
		}
		drawFrame(queue);

		ASSERT_EQ(recordedCalls.draws.size(), 3u) << "a negative count draws nothing";
		EXPECT_EQ(recordedCalls.draws[0][1], 1) << "instance count 0 draws one";
		EXPECT_EQ(recordedCalls.draws[1][1], 3);
		EXPECT_EQ(recordedCalls.scissors, 2u) << "the whole target, then the clipped command's";
		EXPECT_EQ(recordedCalls.lastScissor.offset.x, 300);
		EXPECT_EQ(recordedCalls.lastScissor.offset.y, 190);
		EXPECT_EQ(recordedCalls.lastScissor.extent.width, 20u) << "cut to the 320 × 200 screen";
		EXPECT_EQ(recordedCalls.lastScissor.extent.height, 10u);
		EXPECT_FALSE(GetDrawState().renderState.scissorEnabled) << "the scissor is the command's alone";
		EXPECT_FALSE(GetDrawState().renderState.blendingEnabled);
	}

	TEST_F(RenderCommandTest, ACommandWithoutAProgramDrawsNothingAndKeepsTheLastOne)
	{
		RenderCommand& drawn = spriteCommand(sprite.get());
		drawn.Commit();
		drawn.Issue();
		VulkanShaderProgram* program = GetDrawState().currentProgram;
		EXPECT_EQ(program, sprite->GetShaderProgram());

		RenderCommand& empty = spriteCommand(nullptr);
		// Issued straight after a drawn command, while that command's program is still current.
		// The draw count has to stay at 1.
		empty.Issue();
		EXPECT_EQ(GetDrawState().currentProgram, program);
		EXPECT_EQ(recordedCalls.draws.size(), 1u) << "not drawn with the last command's program";
		VulkanDevice::PresentFrame();
	}

	TEST_F(RenderCommandTest, TheFirstVertexCountsTheSharedRangeInVertices)
	{
		// 16 floats of room before the line's four vertices of two floats: the draw starts at vertex 8.
		RenderCommand& command = spriteCommand(lines.get());
		Geometry& geometry = command.GetGeometry();
		// 96 bytes are 64 to skip plus 32 for four vertices of 8 bytes. The offset and size are
		// then narrowed to the second part.
		RenderBuffersManager::Parameters shared = RenderResources::GetBuffersManager()->AcquireMemory(RenderBuffersManager::BufferTypes::Array, 96, 4);
		ASSERT_NE(shared.mapBase, nullptr);
		shared.offset += 64;
		shared.size = 32;
		geometry.SetSharedVboParams(&shared);
		geometry.SetNumElementsPerVertex(2);
		geometry.SetDrawParameters(RHI::PrimitiveType::LineStrip, 1, 3);
		command.Commit();
		// The queue is bypassed here, so the test does the flush before the draw and the remap
		// after it itself.
		RenderResources::GetBuffersManager()->FlushUnmap();
		command.Issue();
		ASSERT_EQ(recordedCalls.draws.size(), 1u);
		// The expected first vertex is the range's start in vertices plus the 1 from
		// SetDrawParameters. If the acquired memory starts at 0, the offset is 64 and the result
		// 64 / 8 + 1 = 9.
		EXPECT_EQ(recordedCalls.draws[0][2], std::int64_t(shared.offset / 8 + 1));
		EXPECT_EQ(recordedCalls.vertexBufferBinds, 1u);
		RenderResources::GetBuffersManager()->Remap();
		VulkanDevice::PresentFrame();
	}
}
