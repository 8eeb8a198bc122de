/*
 * Checks how draw state is turned into cached Vulkan pipelines. The plain tests cover the
 * translation of OpenGL blend and primitive values; the device tests build keys from a program, a
 * primitive type, a render pass, an attachment count and the shared draw state, then watch the
 * pipeline count to see when a key creates something new. Programs own their pipelines in the
 * sense that destroying or reloading one drops them. The last tests cover line loops, which are
 * drawn as indexed strips whose first vertex is repeated and whose index buffer belongs to the
 * frame being recorded.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/BufferFlags.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanBufferObject.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanPipelineCache.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using VulkanTesting::state;

namespace
{
	TEST(VulkanPipelineTranslationTest, BlendFactorsAndTheirKeyCodes)
	{
		struct Case
		{
			std::uint32_t gl;
			VkBlendFactor factor;
			// Small replacement for the OpenGL value that fits the four bits each factor has in a
			// pipeline key; the largest here is 14.
			std::uint32_t code;
		};
		// Codes run on without gaps: 768 to 776 become 2 to 10, and 32769 to 32772 become 11 to
		// 14. 767 and 12345 match no factor, so they fall back to one and share its code 1.
		const Case cases[] = {
			{0, VK_BLEND_FACTOR_ZERO, 0},
			{1, VK_BLEND_FACTOR_ONE, 1},
			{767, VK_BLEND_FACTOR_ONE, 1},
			{768, VK_BLEND_FACTOR_SRC_COLOR, 2},
			{770, VK_BLEND_FACTOR_SRC_ALPHA, 4},
			{771, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, 5},
			{774, VK_BLEND_FACTOR_DST_COLOR, 8},
			{776, VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, 10},
			{32769, VK_BLEND_FACTOR_CONSTANT_COLOR, 11},
			{32772, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA, 14},
			{12345, VK_BLEND_FACTOR_ONE, 1},
		};
		for (const Case& c : cases) {
			EXPECT_EQ(ToVkBlendFactor(c.gl), c.factor) << c.gl;
			EXPECT_EQ(BlendFactorCode(c.gl), c.code) << c.gl;
		}
	}

	TEST(VulkanPipelineTranslationTest, PrimitiveTypesAndTheirTopologies)
	{
		EXPECT_EQ(ToVkTopology(PrimitiveTypes::Points), VK_PRIMITIVE_TOPOLOGY_POINT_LIST);
		EXPECT_EQ(ToVkTopology(PrimitiveTypes::Lines), VK_PRIMITIVE_TOPOLOGY_LINE_LIST);
		EXPECT_EQ(ToVkTopology(PrimitiveTypes::LineStrip), VK_PRIMITIVE_TOPOLOGY_LINE_STRIP);
		EXPECT_EQ(ToVkTopology(PrimitiveTypes::Triangles), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
		EXPECT_EQ(ToVkTopology(PrimitiveTypes::TriangleStrip), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP);
		EXPECT_EQ(ToVkTopology(PrimitiveTypes::TriangleFan), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN);
		// A value without a topology of its own falls back to a triangle list instead of failing.
		EXPECT_EQ(ToVkTopology(7), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
	}

	class VulkanPipelineCacheTest : public VulkanTesting::DeviceTest
	{
	protected:
		void TearDown() override
		{
			// The render state is shared by all tests, so blending or culling left on here would
			// end up in the keys of the next one.
			ResetRenderStateCache();
			VulkanTesting::DeviceTest::TearDown();
		}
	};

	TEST_F(VulkanPipelineCacheTest, EachKeyGetsOnePipelineAndEveryPartOfTheKeyCounts)
	{
		auto program = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultSprite);
		const VkRenderPass screenPass = GetOrCreateRenderPass(&state().swapchainFormat, 1);
		const VkFormat textureFormat = VK_FORMAT_R8G8B8A8_UNORM;
		const VkRenderPass texturePass = GetOrCreateRenderPass(&textureFormat, 1);
		ASSERT_NE(screenPass, texturePass) << "the swap chain's format is not the textures'";
		// Pipelines are counted from here, so the numbers below do not depend on what the cache
		// already held.
		const std::uint32_t before = GetPipelineCount();

		const VkPipeline first = GetOrCreatePipeline(*program, PrimitiveTypes::TriangleStrip, screenPass, 1);
		ASSERT_NE(first, VK_NULL_HANDLE);
		EXPECT_EQ(GetPipelineCount(), before + 1);
		EXPECT_EQ(GetOrCreatePipeline(*program, PrimitiveTypes::TriangleStrip, screenPass, 1), first);
		EXPECT_EQ(GetPipelineCount(), before + 1) << "a second request with the same key creates nothing";

		// Only the render pass differs.
		const VkPipeline second = GetOrCreatePipeline(*program, PrimitiveTypes::TriangleStrip, texturePass, 1);
		EXPECT_NE(second, first);
		EXPECT_EQ(GetPipelineCount(), before + 2);

		// Other blend factors with blending off still make another pipeline.
		RenderStateCache& renderState = GetDrawState().renderState;
		renderState.blendFactors[0] = 770;
		const VkPipeline third = GetOrCreatePipeline(*program, PrimitiveTypes::TriangleStrip, screenPass, 1);
		EXPECT_NE(third, first);
		// Each step keeps the earlier changes and alters one more part of the state, so a new
		// handle can be put down to that part.
		renderState.blendingEnabled = true;
		const VkPipeline fourth = GetOrCreatePipeline(*program, PrimitiveTypes::TriangleStrip, screenPass, 1);
		EXPECT_NE(fourth, third);
		renderState.cullEnabled = true;
		renderState.cullFace = 1028;
		const VkPipeline fifth = GetOrCreatePipeline(*program, PrimitiveTypes::TriangleStrip, screenPass, 1);
		EXPECT_NE(fifth, fourth);
		EXPECT_NE(GetOrCreatePipeline(*program, PrimitiveTypes::Triangles, screenPass, 1), fifth);
		// The six are the first pipeline, the one for the texture pass, those for the blend
		// factor, blending and culling, and the one for the triangle list.
		EXPECT_EQ(GetPipelineCount(), before + 6);

		// A line loop is drawn as a strip that the draw closes, as every line strip is.
		EXPECT_EQ(GetOrCreatePipeline(*program, PrimitiveTypes::LineLoop, screenPass, 1),
			GetOrCreatePipeline(*program, PrimitiveTypes::LineStrip, screenPass, 1));
	}

	TEST_F(VulkanPipelineCacheTest, KeysReadTheDrawStateAndTheProgram)
	{
		auto mesh = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultMeshSprite);
		auto sprite = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultSprite);
		const VkRenderPass pass = GetOrCreateRenderPass(&state().swapchainFormat, 1);

		RenderStateCache& renderState = GetDrawState().renderState;
		renderState.blendingEnabled = true;
		renderState.blendFactors[0] = 770;
		renderState.blendFactors[1] = 771;
		renderState.blendFactors[2] = 1;
		renderState.blendFactors[3] = 12345;
		// The attachment count of 0 is passed on purpose; it is checked below.
		PipelineKey key = MakePipelineKey(*mesh, PrimitiveTypes::Triangles, pass, 0);
		EXPECT_EQ(key.programId, mesh->GetId());
		// Bit 0 tells that blending is on, and the four factor codes follow in four bits each from
		// bits 1, 5, 9 and 13. 770, 771, 1 and the unknown 12345 give 4, 5, 1 and 1, so the value
		// is 1 + 8 + 160 + 512 + 8192 = 8873.
		EXPECT_EQ(key.blendBits, 1u | (4u << 1) | (5u << 5) | (1u << 9) | (1u << 13));
		// Culling is not switched on here, yet the starting cull face 1029 still enters the key,
		// moved up by one bit: 2058, with the lowest bit clear.
		EXPECT_EQ(key.cullBits, 1029u * 2);
		EXPECT_EQ(key.topology, std::uint32_t(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST));
		EXPECT_EQ(key.colorAttachmentCount, 1u) << "0 counts as 1";
		// A count above the limit is not cut down to 8 but treated like 0 and becomes 1. Eight is
		// the largest count taken as given.
		EXPECT_EQ(MakePipelineKey(*mesh, PrimitiveTypes::Triangles, pass, 9).colorAttachmentCount, 1u);
		EXPECT_EQ(MakePipelineKey(*mesh, PrimitiveTypes::Triangles, pass, 8).colorAttachmentCount, 8u);

		// Attributes without a stride give no vertex input; the last stride set decides.
		EXPECT_EQ(key.hasVertexInput, 1u);
		// The flag above is already 1 because the mesh program has attributes; only the stride
		// waits for SetVboParameters.
		EXPECT_EQ(key.vertexStride, 0u);
		// The pointers are byte offsets into a vertex, not addresses: a position of two floats at
		// 0 and texture coordinates at 8 make up the 16-byte stride.
		mesh->GetAttribute("aPosition")->SetVboParameters(16, reinterpret_cast<const void*>(0));
		mesh->GetAttribute("aTexCoords")->SetVboParameters(16, reinterpret_cast<const void*>(8));
		EXPECT_EQ(MakePipelineKey(*mesh, PrimitiveTypes::Triangles, pass, 1).vertexStride, 16u);
		// The sprite program takes no vertex attributes, so its pipelines need no vertex input at
		// all.
		EXPECT_EQ(MakePipelineKey(*sprite, PrimitiveTypes::Triangles, pass, 1).hasVertexInput, 0u);

		EXPECT_TRUE(PipelineKey(key) == key);
		PipelineKey other = key;
		other.renderPass = VK_NULL_HANDLE;
		EXPECT_FALSE(other == key);
		// Unequal keys may share a hash in general; this pair shows that the render pass takes
		// part in it.
		EXPECT_NE(PipelineKeyHash()(other), PipelineKeyHash()(key));
	}

	TEST_F(VulkanPipelineCacheTest, DestroyingAProgramTakesExactlyItsPipelines)
	{
		auto kept = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultSprite);
		auto destroyed = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultSpriteNoTexture);
		const VkRenderPass pass = GetOrCreateRenderPass(&state().swapchainFormat, 1);
		const VkPipeline keptPipeline = GetOrCreatePipeline(*kept, PrimitiveTypes::TriangleStrip, pass, 1);
		ASSERT_NE(GetOrCreatePipeline(*destroyed, PrimitiveTypes::TriangleStrip, pass, 1), VK_NULL_HANDLE);
		ASSERT_NE(GetOrCreatePipeline(*destroyed, PrimitiveTypes::Triangles, pass, 1), VK_NULL_HANDLE);
		const std::uint32_t before = GetPipelineCount();
		// The program about to be destroyed is made the current one, to see that the draw state
		// does not keep a pointer to it.
		GetDrawState().currentProgram = destroyed.get();

		destroyed.reset();
		// Two pipelines go, one for each topology requested with this program; the kept program's
		// pipeline survives under the same handle.
		EXPECT_EQ(GetPipelineCount(), before - 2);
		EXPECT_EQ(GetDrawState().currentProgram, nullptr);
		EXPECT_EQ(GetOrCreatePipeline(*kept, PrimitiveTypes::TriangleStrip, pass, 1), keptPipeline);

		// Loading a program again drops its pipelines too: they were made from its old modules.
		ASSERT_TRUE(kept->Load(ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSprite).variants[0],
			VulkanShaderProgram::Introspection::Enabled, -1));
		// The count was taken before either removal: two pipelines went with the destroyed program
		// and the third goes with the reload.
		EXPECT_EQ(GetPipelineCount(), before - 3);
	}

	// The OpenGL build draws a line loop closed; so does this one, by repeating the first vertex.
	TEST_F(VulkanPipelineCacheTest, ALineLoopIsDrawnClosed)
	{
		auto program = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultMeshSpriteNoTexture);
		VulkanTesting::useIdentityCamera(*program);
		// A vertex is two floats, hence the stride of 8; the null pointer stands for offset 0.
		program->GetAttribute("aPosition")->SetVboParameters(8, nullptr);
		const VulkanTesting::UntexturedInstanceData instance{.modelMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, .spriteSize = {1, 1}};
		VulkanDrawState& drawState = GetDrawState();
		// The draw state stores only a pointer and a size, so the instance data has to outlive the
		// draws and the range is emptied at the end of the test.
		drawState.boundUniformRanges[0] = {reinterpret_cast<const std::uint8_t*>(&instance), sizeof(instance)};

		// A square through the centres of pixels 2 and 13 of a 16 × 16 target.
		const float a = -1.0f + 2.5f / 8.0f;
		// The centre of pixel p lies at -1 + (p + 0.5) / 8, which gives -0.6875 for pixel 2 and
		// 0.6875 for pixel 13.
		const float b = -1.0f + 13.5f / 8.0f;
		// The corners run around the square, so a strip draws three sides and leaves out the one
		// from the last corner back to the first, at pixel column 2.
		const float square[8] = {a, a, b, a, b, b, a, b};
		VulkanBufferObject vertices(RHI::BufferTarget::Array);
		vertices.BufferData(sizeof(square), square, RHI::BufferUsage::StaticDraw);

		for (const std::uint32_t primitive : {PrimitiveTypes::LineStrip, PrimitiveTypes::LineLoop}) {
			SCOPED_TRACE(primitive == PrimitiveTypes::LineLoop ? "loop" : "strip");
			VulkanTexture target;
			ASSERT_TRUE(target.AllocateStorage(PixelFormat::RGBA8, 16, 16, true));
			// Unit 0 is emptied so that the texture does not count as a sampled one while it is
			// drawn into.
			drawState.boundTextures[0] = nullptr;
			VulkanRenderTarget renderTarget;
			ASSERT_TRUE(renderTarget.SetAttachment(0, &target));
			drawState.currentRenderTarget = &renderTarget;
			// An opaque clear colour makes untouched pixels read as 0, 0, 0, 255, the black
			// expected below.
			drawState.clearColor[3] = 1.0f;
			ClearAttachments(0);

			const VkBuffer vertexBuffer = CreateMappedBuffer(vertices);
			ASSERT_NE(vertexBuffer, VK_NULL_HANDLE);
			if (primitive == PrimitiveTypes::LineLoop) {
				LoopIndices loop;
				// Without source indices the vertices are numbered in order, so four of them
				// become 0, 1, 2, 3, 0.
				ASSERT_TRUE(PrepareLineLoopIndices(nullptr, 4, loop));
				EXPECT_EQ(loop.indexCount, 5u);
				ASSERT_TRUE(VulkanTesting::recordTestDraw(*program, primitive, loop.indexCount, vertexBuffer, loop.buffer, VK_INDEX_TYPE_UINT32));
			} else {
				ASSERT_TRUE(VulkanTesting::recordTestDraw(*program, primitive, 4, vertexBuffer));
			}
			// The target lives only for this turn of the loop, so the draw state has to let go of
			// it before it is destroyed.
			drawState.currentRenderTarget = nullptr;
			VulkanDevice::PresentFrame();

			const std::vector<std::uint8_t> pixels = VulkanTesting::readImage(target.GetImage(), 16, 16, target.GetLayout());
			const std::array<int, 4> white = {255, 255, 255, 255};
			const std::array<int, 4> black = {0, 0, 0, 255};
			// Row 7 crosses the square halfway up: column 13 is the right side, column 7 the
			// interior and column 2 the side only a loop draws.
			EXPECT_EQ(VulkanTesting::pixelAt(pixels, 16, 13, 7), white) << "the strip's last edge";
			EXPECT_EQ(VulkanTesting::pixelAt(pixels, 16, 7, 7), black) << "inside";
			EXPECT_EQ(VulkanTesting::pixelAt(pixels, 16, 2, 7), primitive == PrimitiveTypes::LineLoop ? white : black) << "the closing edge";
		}
		// The instance is a local of this test, and the draw state must not keep pointing at it
		// afterwards.
		drawState.boundUniformRanges[0] = {};
		drawState.clearColor[3] = 0.0f;
	}

	TEST_F(VulkanPipelineCacheTest, LoopIndicesRepeatTheFirstIndexAndNeedAFrame)
	{
		LoopIndices loop;
		EXPECT_FALSE(PrepareLineLoopIndices(nullptr, 4, loop)) << "no frame is being recorded";
		BeginFrame();
		// A single vertex makes no loop and is refused even while a frame is being recorded.
		EXPECT_FALSE(PrepareLineLoopIndices(nullptr, 1, loop));
		const std::uint16_t indices[3] = {7, 3, 9};
		ASSERT_TRUE(PrepareLineLoopIndices(indices, 3, loop));
		// The indices 7, 3, 9 become 7, 3, 9, 7: the first index value is repeated, not the number
		// 0.
		EXPECT_EQ(loop.indexCount, 4u);
		EXPECT_NE(loop.buffer, VK_NULL_HANDLE);
		// The frame owns the index buffer, so the caller must neither destroy it nor keep it for a
		// later frame.
		EXPECT_EQ(state().frames[state().frameIndex].transientBuffers.back(), loop.buffer) << "released with the frame";
		VulkanDevice::PresentFrame();
	}
}
