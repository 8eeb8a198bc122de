/*
 * Turns draw requests into Vulkan commands and checks the result, first the viewport and scissor
 * arithmetic on plain values, then whole draws on a real device. The device tests put a program, a
 * uniform range, textures and a render target into the shared GetDrawState(), call RecordDraw(),
 * and compare the calls gathered in VulkanTesting::recordedCalls. That draw state is global and
 * holds bare pointers, so the fixture clears it after each test. Draws begin a frame themselves,
 * and the device tests end it with PresentFrame() while their programs and buffers still exist.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/BufferFlags.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanBufferObject.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanDrawRecording.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using VulkanTesting::state;

namespace
{
	TEST(VulkanDrawRecordingRulesTest, TheViewportIsFlippedAndTheScissorCutToTheTarget)
	{
		const std::int32_t rect[4] = {0, 0, 320, 200};
		const VkViewport viewport = MakeFlippedViewport(rect);
		EXPECT_EQ(viewport.x, 0.0f);
		// The viewport starts at the bottom edge, 0 + 200, and its height is negative: the far end
		// lands at 200 - 200 = 0, so y points up as in OpenGL.
		EXPECT_EQ(viewport.y, 200.0f);
		EXPECT_EQ(viewport.width, 320.0f);
		EXPECT_EQ(viewport.height, -200.0f);
		EXPECT_EQ(viewport.maxDepth, 1.0f);

		// Both rectangles are x, y, width and height; the target is 100 by 100 in every case.
		struct Case
		{
			bool enabled;
			std::int32_t rect[4];
			std::int32_t expected[4];
		};
		// A disabled scissor or one without width gives the whole target. An origin of -10 moves
		// to 0 and the size stays 50. At 90 only 100 - 90 = 10 of the 50 fit. An origin of 150 is
		// held at the edge, 100, where a width of 0 remains while the height of 10 is kept.
		const Case cases[] = {
			{false, {10, 10, 5, 5}, {0, 0, 100, 100}},
			{true, {10, 10, 0, 5}, {0, 0, 100, 100}},
			{true, {-10, -10, 50, 50}, {0, 0, 50, 50}},
			{true, {90, 90, 50, 50}, {90, 90, 10, 10}},
			{true, {150, 20, 10, 10}, {100, 20, 0, 10}},
			{true, {20, 30, 10, 10}, {20, 30, 10, 10}},
		};
		for (const Case& c : cases) {
			RenderStateCache renderState;
			renderState.scissorEnabled = c.enabled;
			std::copy(c.rect, c.rect + 4, renderState.scissorRect);
			const VkRect2D scissor = MakeScissor(renderState, VkExtent2D{100, 100});
			// Compared as one vector, so that a failure prints all four numbers; the unsigned
			// extents are cast to match the signed offsets.
			EXPECT_EQ((std::vector<std::int32_t>{scissor.offset.x, scissor.offset.y, std::int32_t(scissor.extent.width), std::int32_t(scissor.extent.height)}),
				(std::vector<std::int32_t>(c.expected, c.expected + 4)))
				<< c.rect[0] << ", " << c.rect[1] << ", " << c.rect[2] << ", " << c.rect[3];
		}
	}

	class VulkanDrawRecordingTest : public VulkanTesting::DeviceTest
	{
	protected:
		void SetUp() override
		{
			VulkanTesting::DeviceTest::SetUp();
			// Made after the base set-up and released before the base teardown, so the recorder
			// exists only while the device does.
			recorder = std::make_unique<VulkanTesting::CallRecorder>();
		}

		void TearDown() override
		{
			recorder.reset();
			// The test body's programs, textures and targets are already destroyed here, while the
			// draw state lives on: a pointer left in it would dangle into the next test.
			VulkanDrawState& drawState = GetDrawState();
			drawState.currentProgram = nullptr;
			drawState.currentRenderTarget = nullptr;
			for (VulkanTexture*& texture : drawState.boundTextures) {
				texture = nullptr;
			}
			for (BoundUniformRange& range : drawState.boundUniformRanges) {
				range = {};
			}
			// Blending and scissor settings that a test switched on would otherwise change the
			// next test's pipelines.
			ResetRenderStateCache();
			VulkanTesting::DeviceTest::TearDown();
		}

		/** An untextured program (the sprite's unless named), current, with one instance over the whole target. */
		std::unique_ptr<VulkanShaderProgram> useUntextured(ShaderCompiler::EngineProgram which = ShaderCompiler::EngineProgram::DefaultSpriteNoTexture)
		{
			auto program = VulkanTesting::loadProgram(which);
			VulkanTesting::useIdentityCamera(*program);
			// Only a bare pointer is stored, so the caller must hold on to the returned program
			// for as long as it draws.
			GetDrawState().currentProgram = program.get();
			GetDrawState().boundUniformRanges[0] = {reinterpret_cast<const std::uint8_t*>(&instance), sizeof(instance)};
			return program;
		}

		std::unique_ptr<VulkanTesting::CallRecorder> recorder;
		VulkanTesting::RecordedCalls& calls = VulkanTesting::recordedCalls;

		// An identity matrix and opaque red. It is a member because boundUniformRanges[0] points
		// at it during the draws, after useUntextured() has returned.
		VulkanTesting::UntexturedInstanceData instance{.modelMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, .color = {1, 0, 0, 1}};
	};

	TEST_F(VulkanDrawRecordingTest, EqualStateIsRecordedOnceAndTheBlendingMakesAnotherPipeline)
	{
		auto program = useUntextured();
		// The third argument is the vertex count; with 0 the call returns false before it touches
		// the frame.
		EXPECT_FALSE(RecordDraw(PrimitiveTypes::TriangleStrip, 0, 0, false, 0, 1, 0)) << "nothing to draw";
		EXPECT_FALSE(state().frameBegun) << "not even the frame is begun for nothing";

		ASSERT_TRUE(RecordDraw(PrimitiveTypes::TriangleStrip, 0, 4, false, 0, 0, 0));
		ASSERT_TRUE(RecordDraw(PrimitiveTypes::TriangleStrip, 2, 4, false, 0, 3, 0));
		// The two draws differ only in first vertex and instance count. Those are arguments of the
		// draw command itself, so pipeline, viewport and scissor need no second call.
		EXPECT_EQ(calls.pipelineBinds, 1u);
		EXPECT_EQ(calls.viewports, 1u);
		EXPECT_EQ(calls.scissors, 1u);
		EXPECT_EQ(calls.vertexBufferBinds, 0u) << "a program without attributes binds no vertex buffer";
		ASSERT_EQ(calls.draws.size(), 2u);
		// Each entry holds vertex count, instance count, first vertex and first instance.
		EXPECT_EQ(calls.draws[0], (std::array<std::int64_t, 4>{4, 1, 0, 0})) << "instance count 0 draws one";
		EXPECT_EQ(calls.draws[1], (std::array<std::int64_t, 4>{4, 3, 2, 0}));

		// A transparent command after an opaque one: blending on, other factors, another pipeline.
		RenderStateCache& renderState = GetDrawState().renderState;
		// This writes through a reference into the shared draw state, which the next RecordDraw()
		// reads.
		renderState.blendingEnabled = true;
		const std::uint32_t factors[4] = {770, 771, 1, 771};
		std::copy(factors, factors + 4, renderState.blendFactors);
		ASSERT_TRUE(RecordDraw(PrimitiveTypes::TriangleStrip, 0, 4, false, 0, 1, 0));
		EXPECT_EQ(calls.pipelineBinds, 2u);
		// A scissor changes the dynamic scissor only.
		renderState.scissorEnabled = true;
		const std::int32_t rect[4] = {10, 10, 20, 20};
		std::copy(rect, rect + 4, renderState.scissorRect);
		ASSERT_TRUE(RecordDraw(PrimitiveTypes::TriangleStrip, 0, 4, false, 0, 1, 0));
		EXPECT_EQ(calls.pipelineBinds, 2u);
		EXPECT_EQ(calls.scissors, 2u);
		EXPECT_EQ(calls.viewports, 1u);
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanDrawRecordingTest, IndexedDrawsStartAtTheirIndexAndLineLoopsAreClosed)
	{
		auto program = useUntextured(ShaderCompiler::EngineProgram::DefaultMeshSpriteNoTexture);
		ASSERT_NE(program->GetAttribute("aPosition"), nullptr);
		// A stride of 8 bytes is one pair of floats, and the null offset starts at the first pair.
		program->GetAttribute("aPosition")->SetVboParameters(8, nullptr);

		VulkanBufferObject vertices(RHI::BufferTarget::Array);
		// Six vertices of two floats each. The last loop below reaches vertex 5, so a shorter
		// array would be read past its end.
		const float positions[12] = {-1, -1, 1, -1, 1, 1, -1, 1, 0, 0, 0.5f, 0.5f};
		vertices.BufferData(sizeof(positions), positions, RHI::BufferUsage::StaticDraw);
		VulkanBufferObject indices(RHI::BufferTarget::ElementArray);
		// The six leading nines are filler that no correct draw reads: the buffer has no vertex 9.
		// The real indices begin at byte 6 * 2 = 12.
		const std::uint16_t indexData[10] = {9, 9, 9, 9, 9, 9, 0, 1, 2, 3};
		indices.BufferData(sizeof(indexData), indexData, RHI::BufferUsage::StaticDraw);
		program->SetBufferObjects(&vertices, &indices);

		ASSERT_TRUE(RecordDraw(PrimitiveTypes::Triangles, 0, 3, true, 12, 1, 0));
		ASSERT_EQ(calls.indexedDraws.size(), 1u);
		// The entries are index count, instance count, first index and vertex offset.
		EXPECT_EQ(calls.indexedDraws[0], (std::array<std::int64_t, 4>{3, 1, 6, 0})) << "an index byte offset of 12 starts at index 6";
		EXPECT_EQ(calls.indexBinds, std::vector<VkIndexType>{VK_INDEX_TYPE_UINT16});
		EXPECT_EQ(calls.vertexBufferBinds, 1u);

		// A loop of four vertices from vertex 1 draws five: the first again at the end.
		EXPECT_TRUE(state().bresenhamLinesEnabled) << "lavapipe draws lines as OpenGL does";
		ASSERT_TRUE(RecordDraw(PrimitiveTypes::LineLoop, 1, 4, false, 0, 1, 0));
		// Indexed, its indices are read from the index buffer and closed the same way.
		ASSERT_TRUE(RecordDraw(PrimitiveTypes::LineLoop, 0, 4, true, 12, 1, 2));
		ASSERT_EQ(calls.indexedDraws.size(), 3u);
		// The loop was not indexed but is recorded as an indexed draw: with vertex offset 1, the
		// indices 0, 1, 2, 3, 0 name vertices 1, 2, 3, 4, 1.
		EXPECT_EQ(calls.indexedDraws[1], (std::array<std::int64_t, 4>{5, 1, 0, 1}));
		// The indices 0 to 3 at byte 12, closed with 0 and moved by the base vertex 2, name
		// vertices 2, 3, 4, 5, 2. First index 0 shows that the closed list is drawn, not the
		// original buffer at index 6.
		EXPECT_EQ(calls.indexedDraws[2], (std::array<std::int64_t, 4>{5, 1, 0, 2}));
		// Both loops use 32-bit indices, even the one whose source buffer holds 16-bit ones.
		EXPECT_EQ(calls.indexBinds, (std::vector<VkIndexType>{VK_INDEX_TYPE_UINT16, VK_INDEX_TYPE_UINT32, VK_INDEX_TYPE_UINT32}));
		EXPECT_EQ(calls.vertexBufferBinds, 1u) << "the same vertex buffer stays bound";
		// The plain index buffer is bound again after a loop's.
		ASSERT_TRUE(RecordDraw(PrimitiveTypes::Triangles, 0, 3, true, 12, 1, 0));
		EXPECT_EQ(calls.indexBinds.back(), VK_INDEX_TYPE_UINT16);
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanDrawRecordingTest, ATextureDrawnIntoIsMadeReadableInANewPass)
	{
		auto target = std::make_unique<VulkanTexture>();
		ASSERT_TRUE(target->AllocateStorage(PixelFormat::RGBA8, 8, 8, true));
		GetDrawState().boundTextures[0] = nullptr;
		// Declared after the texture it refers to, so it is destroyed before it.
		VulkanRenderTarget renderTarget;
		ASSERT_TRUE(renderTarget.SetAttachment(0, target.get()));

		auto untextured = useUntextured();
		GetDrawState().currentRenderTarget = &renderTarget;
		ASSERT_TRUE(RecordDraw(PrimitiveTypes::TriangleStrip, 0, 4, false, 0, 1, 0));
		// The first draw opened a pass on the target, which leaves the image writable as an
		// attachment but not yet readable by a shader.
		EXPECT_EQ(target->GetLayout(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		EXPECT_EQ(GetDrawState().openRenderTarget, &renderTarget);

		// The screen's draw samples the target: its pass ends, the image is made readable, the screen's pass begins.
		auto textured = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultSprite);
		VulkanTesting::useIdentityCamera(*textured);
		// Must outlive the draw below, since the uniform range only points at it.
		VulkanTesting::InstanceData texturedInstance;
		GetDrawState().currentProgram = textured.get();
		GetDrawState().boundUniformRanges[0] = {reinterpret_cast<const std::uint8_t*>(&texturedInstance), sizeof(texturedInstance)};
		GetDrawState().boundTextures[0] = target.get();
		// A null render target means the screen.
		GetDrawState().currentRenderTarget = nullptr;
		ASSERT_TRUE(RecordDraw(PrimitiveTypes::TriangleStrip, 0, 4, false, 0, 1, 0));
		// Vulkan does not allow an image to change layout by a barrier inside a render pass, so
		// the target's pass has to end before this change and the screen's pass can only begin
		// after it.
		EXPECT_EQ(target->GetLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		EXPECT_EQ(GetDrawState().openRenderTarget, nullptr);
		EXPECT_TRUE(state().renderPassOpen);
		EXPECT_EQ(calls.draws.size(), 2u);
		VulkanDevice::PresentFrame();
		// Unbound while the texture still exists; it is destroyed at the end of this body, before
		// TearDown() runs.
		GetDrawState().boundTextures[0] = nullptr;
	}
}
