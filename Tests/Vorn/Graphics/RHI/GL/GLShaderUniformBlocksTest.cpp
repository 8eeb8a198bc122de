/*
 * Checks how the uniform blocks of a linked program get from CPU memory into a GL buffer range.
 * Each block's cache points into one array owned by the caller, where the blocks lie packed; a
 * commit asks the installed allocator for a range and copies the blocks to their aligned places in
 * it. Two tests install an allocator over plain memory and compare the copied bytes, while the
 * last one streams through real buffers and reads the drawn pixels back. The data pointer and the
 * allocator must be set before a commit. The allocator is static, so the fixture removes it after
 * each test.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>
#include <Vorn/Graphics/RHI/GL/GLShaderUniformBlocks.h>
#include <Vorn/Graphics/RHI/GL/GLShaderUniforms.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;
using RHI::GL::GLBufferRange;
using RHI::GL::GLShaderProgram;
using RHI::GL::GLShaderUniformBlocks;
using RHI::GL::GLUniformBlockCache;

namespace
{
	// The std140 layout fixes the offsets the tests rely on: modelMatrix at 0, color at 64,
	// texRect at 80, spriteSize at 96 and palOffset at 104. The data ends at 108 and rounds up to
	// 112 bytes; the three vec4 of LightBlock take 48.
	constexpr const char* TwoBlocksVertex =
		"layout(std140) uniform InstanceBlock { mat4 modelMatrix; vec4 color; vec4 texRect; vec2 spriteSize; float palOffset; };\n"
		"layout(std140) uniform LightBlock { vec4 ambient; vec4 direction; vec4 tint; };\n"
		"void main() { gl_Position = modelMatrix * vec4(spriteSize * palOffset, 0.0, 1.0) + ambient + direction; }\n";
	// The blocks repeat the declarations of the vertex text, because a program whose stages
	// disagree about a shared uniform block does not link.
	constexpr const char* TwoBlocksFragment =
		"layout(std140) uniform InstanceBlock { mat4 modelMatrix; vec4 color; vec4 texRect; vec2 spriteSize; float palOffset; };\n"
		"layout(std140) uniform LightBlock { vec4 ambient; vec4 direction; vec4 tint; };\n"
		"out vec4 fragColor;\n"
		"void main() { fragColor = color * texRect * tint; }\n";

	/** What the uniform-range allocator was asked, and the memory it hands out. */
	struct AllocatorLog
	{
		// One entry per call, so a test also sees how many ranges a commit asked for.
		std::vector<std::uint32_t> requests;
		// The fill byte 0xEE is 238, a value that neither test pattern contains, so a place the
		// commit left unwritten fails the comparison.
		std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(4096, 0xEE);
	};
	AllocatorLog allocations;

	// The range starts at offset 256 rather than 0, so a commit that ignored the offset would
	// write to the wrong place. No buffer object stands behind it.
	GLBufferRange recordingAllocator(std::uint32_t bytes)
	{
		allocations.requests.push_back(bytes);
		return GLBufferRange{nullptr, bytes, 256, allocations.memory.data()};
	}

	// The allocator is a plain function pointer and cannot carry the manager with it, so the last
	// test passes it through here.
	RenderBuffersManager* streaming = nullptr;

	GLBufferRange streamingAllocator(std::uint32_t bytes)
	{
		return streaming->AcquireMemory(RenderBuffersManager::BufferTypes::Uniform, bytes, 0);
	}

	class GLShaderUniformBlocksTest : public GLTesting::GLContextTest
	{
	protected:
		// Both are shared by the whole process: the misuse test needs to find no allocator
		// installed, and a fresh log brings back the fill bytes as well as an empty request list.
		void TearDown() override
		{
			GLShaderUniformBlocks::SetUniformRangeAllocator(nullptr);
			allocations = AllocatorLog{};
			GLTesting::GLContextTest::TearDown();
		}
	};

	TEST_F(GLShaderUniformBlocksTest, BlocksArePackedButCommittedAtTheirAlignedPlaces)
	{
		// The alignment is set by hand so that the expected sizes do not depend on the driver.
		changeDevice([](GLTesting::EditedDevice& device) { device.with(RHI::RhiCapabilitiesBase::IntValues::UniformBufferOffsetAlignment, 256); });
		GLShaderProgram program;
		ASSERT_TRUE(GLTesting::linkProgram(program, TwoBlocksVertex, TwoBlocksFragment));
		ASSERT_EQ(program.GetUniformBlocks().size(), 2u);
		// 112 and 48 bytes each round up to one unit of 256, so the program needs 2 * 256 = 512.
		EXPECT_EQ(program.GetUniformBlocksSize(), 512);

		GLShaderUniformBlocks blocks(&program);
		ASSERT_EQ(blocks.GetUniformBlockCount(), 2u);
		// Exactly the bytes of both blocks, unpadded: anything read past them is caught.
		auto data = std::make_unique<std::uint8_t[]>(112 + 48);
		blocks.SetUniformsDataPointer(data.get());

		std::vector<GLUniformBlockCache*> caches;
		// The checks on these two hold whichever block comes first in the map.
		for (auto& entry : blocks.GetCaches()) {
			caches.push_back(&entry.value);
		}
		ASSERT_EQ(caches.size(), 2u);
		EXPECT_EQ(caches[0]->GetDataPointer(), data.get());
		EXPECT_EQ(caches[1]->GetDataPointer(), data.get() + caches[0]->GetDataSize());
		EXPECT_EQ(caches[0]->GetDataSize() + caches[1]->GetDataSize(), 160);
		// The used size counts the padding up to the alignment, which the data size leaves out.
		EXPECT_EQ(caches[0]->GetUsedSize(), 256);
		EXPECT_EQ(caches[1]->GetUsedSize(), 256);
		// All 160 bytes get different values, so a shifted or swapped copy cannot compare equal.
		for (std::size_t i = 0; i < 160; i++) {
			data[i] = std::uint8_t(i);
		}

		// Members point into their block's slice at their offsets.
		GLUniformBlockCache* instance = blocks.GetUniformBlock("InstanceBlock");
		ASSERT_NE(instance, nullptr);
		ASSERT_NE(instance->GetUniform("palOffset"), nullptr);
		// 64 + 16 + 16 + 8 = 104: the matrix, two vec4 and one vec2 come before it.
		EXPECT_EQ(instance->GetUniform("palOffset")->GetDataPointer(), instance->GetDataPointer() + 104);
		EXPECT_TRUE(instance->GetUniform("palOffset")->SetFloatValue(2.0f));

		GLShaderUniformBlocks::SetUniformRangeAllocator(&recordingAllocator);
		blocks.CommitUniformBlocks();
		// Both blocks share a single request of 256 + 256 bytes.
		ASSERT_EQ(allocations.requests, std::vector<std::uint32_t>{512});
		EXPECT_EQ(blocks.GetUniformRange().size, 512u);
		// The blocks are copied apart (their slices are not 256 bytes apart): the second lands at 256.
		const std::uint8_t* range = allocations.memory.data() + 256;
		EXPECT_EQ(std::memcmp(range, caches[0]->GetDataPointer(), std::size_t(caches[0]->GetDataSize())), 0);
		EXPECT_EQ(std::memcmp(range + 256, caches[1]->GetDataPointer(), std::size_t(caches[1]->GetDataSize())), 0);
		float palOffset = 0.0f;
		// The value sits 104 bytes into its block, and the block starts at 0 or 256 depending on
		// its place in the map.
		std::memcpy(&palOffset, range + (caches[0] == instance ? 0 : 256) + 104, sizeof(palOffset));
		EXPECT_EQ(palOffset, 2.0f);

		// A batch uses less of a block: only that is copied, and the range shrinks with it.
		caches[0]->SetUsedSize(64);
		// A negative size is ignored, so the 64 set before it stays.
		caches[0]->SetUsedSize(-1);
		EXPECT_EQ(caches[0]->GetUsedSize(), 64);
		blocks.CommitUniformBlocks();
		// 64 bytes of the first block and the unchanged 256 of the second make 320.
		EXPECT_EQ(allocations.requests.back(), 320u);
	}

	TEST_F(GLShaderUniformBlocksTest, ContiguousBlocksAreCopiedAtOnce)
	{
		// Without padding between them, the blocks' data is one run of bytes.
		changeDevice([](GLTesting::EditedDevice& device) { device.with(RHI::RhiCapabilitiesBase::IntValues::UniformBufferOffsetAlignment, 16); });
		GLShaderProgram program;
		ASSERT_TRUE(GLTesting::linkProgram(program, TwoBlocksVertex, TwoBlocksFragment));
		GLShaderUniformBlocks blocks(&program);
		auto data = std::make_unique<std::uint8_t[]>(160);
		for (std::size_t i = 0; i < 160; i++) {
			// The values run from 200 down to 41, all different and none equal to the fill byte.
			data[i] = std::uint8_t(200 - i);
		}
		blocks.SetUniformsDataPointer(data.get());
		GLShaderUniformBlocks::SetUniformRangeAllocator(&recordingAllocator);
		blocks.CommitUniformBlocks();
		// 112 and 48 are already multiples of 16, so nothing is added: 112 + 48 = 160.
		ASSERT_EQ(allocations.requests, std::vector<std::uint32_t>{160});
		EXPECT_EQ(std::memcmp(allocations.memory.data() + 256, data.get(), 160), 0);
	}

	TEST_F(GLShaderUniformBlocksTest, MisuseIsReportedAndRefused)
	{
		Testing::LogCapture log;
		GLShaderUniformBlocks withoutProgram;
		EXPECT_EQ(withoutProgram.GetUniformBlock("InstanceBlock"), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot find uniform block \"InstanceBlock\", no shader program associated"));
		withoutProgram.CommitUniformBlocks();
		EXPECT_TRUE(log.contains(TraceLevel::Error, "No shader program associated"));

		GLShaderProgram program;
		ASSERT_TRUE(GLTesting::linkProgram(program, TwoBlocksVertex, TwoBlocksFragment));
		GLShaderUniformBlocks blocks(&program);
		EXPECT_EQ(blocks.GetUniformBlock("Missing"), nullptr);
		std::vector<std::uint8_t> data(std::size_t(program.GetUniformBlocksSize()));
		blocks.SetUniformsDataPointer(data.data());
		// No allocator installed: nothing is committed.
		blocks.CommitUniformBlocks();
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "_uniformRangeAllocator != nullptr"));
		EXPECT_EQ(blocks.GetUniformRange().object, nullptr);

		// The batcher's copy between caches of one block refuses what does not fit.
		GLShaderUniformBlocks other(&program);
		std::vector<std::uint8_t> otherData(std::size_t(program.GetUniformBlocksSize()), 7);
		GLUniformBlockCache* source = other.GetUniformBlock("LightBlock");
		GLUniformBlockCache* target = blocks.GetUniformBlock("LightBlock");
		ASSERT_NE(source, nullptr);
		ASSERT_NE(target, nullptr);
		// The source has no data pointer yet, so there is nothing to copy from.
		EXPECT_FALSE(target->CopyData(*source));
		other.SetUniformsDataPointer(otherData.data());
		EXPECT_TRUE(target->CopyData(*source));
		EXPECT_EQ(target->GetDataPointer()[0], 7);
		// A used size of 0 leaves no room for the source's bytes, although the same copy has just
		// succeeded.
		target->SetUsedSize(0);
		EXPECT_FALSE(target->CopyData(*source));
	}

	TEST_F(GLShaderUniformBlocksTest, TheEngineSpriteDrawsItsInstanceFromTheStreamingBuffer)
	{
		for (const ShaderCompiler::EngineProgram kind : {ShaderCompiler::EngineProgram::DefaultSpriteNoTexture, ShaderCompiler::EngineProgram::DefaultBatchedSpritesNoTexture}) {
			const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(kind);
			SCOPED_TRACE(entry.name);
			const bool batched = (kind == ShaderCompiler::EngineProgram::DefaultBatchedSpritesNoTexture);
			RenderBuffersManager buffers(false, false, 1024, 1024);
			streaming = &buffers;
			GLShaderUniformBlocks::SetUniformRangeAllocator(&streamingAllocator);

			Shader shader(entry);
			// With Enabled introspection the batched block is imported with its size but no members.
			ASSERT_TRUE(shader.LoadFromRecord(entry.name, Shader::Introspection::Enabled, entry.variants[0], batched ? 2 : 0));
			GLShaderProgram& program = *shader.GetShaderProgram();
			RHI::GL::GLShaderUniforms uniforms(&program);
			GLShaderUniformBlocks blocks(&program);
			// One array serves both: the loose uniforms come first and the blocks start right
			// behind them.
			std::vector<std::uint8_t> data(std::size_t(program.GetUniformsSize() + program.GetUniformBlocksSize()));
			uniforms.SetUniformsDataPointer(data.data());
			blocks.SetUniformsDataPointer(data.data() + program.GetUniformsSize());

			const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
			// With identity matrices the sprite's coordinates are clip coordinates, so the covered
			// pixels are known.
			ASSERT_TRUE(uniforms.GetUniform("uProjectionMatrix")->SetFloatVector(identity));
			ASSERT_TRUE(uniforms.GetUniform("uViewMatrix")->SetFloatVector(identity));
			// One instance: a sprite covering the left half (its corner at (-1, -1)), in green.
			const float instance[24] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1.0f, -1.0f, 0, 1, 0, 1, 0, 1, 1.0f, 2.0f, 0, 0};
			const char* blockName = (batched ? "InstancesBlock" : "InstanceBlock");
			GLUniformBlockCache* block = blocks.GetUniformBlock(blockName);
			ASSERT_NE(block, nullptr);
			ASSERT_TRUE(block->CopyData(0, instance, sizeof(instance)));
			if (batched) {
				// One instance is 24 floats, or 96 bytes. The block has room for 2, and only the
				// first is filled.
				block->SetUsedSize(96);
			}
			uniforms.CommitUniforms();
			blocks.CommitUniformBlocks();
			// The written bytes must be flushed and the buffers unmapped before the draw: GL
			// refuses to draw from a buffer that is mapped without persistence.
			buffers.FlushUnmap();

			const GLBufferRange& range = blocks.GetUniformRange();
			ASSERT_NE(range.object, nullptr);
			// The shader's block and the buffer range meet at the same binding index; both calls
			// are needed for the draw to see the data.
			block->GetUniformBlock()->SetBlockBinding(block->GetIndex());
			range.object->BindBufferRange(block->GetIndex(), range.offset, block->GetUsedSize());
			// A core profile does not draw without a vertex array object, even though no
			// attributes are set up here.
			GLuint vao = 0;
			glGenVertexArrays(1, &vao);
			glBindVertexArray(vao);
			glClearColor(0, 0, 0, 1);
			glClear(GL_COLOR_BUFFER_BIT);
			// The batched program draws its sprite as two separate triangles, 6 vertices, the
			// single one as a strip of 4.
			if (batched) {
				glDrawArrays(GL_TRIANGLES, 0, 6);
			} else {
				glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
			}
			glFinish();
			std::array<std::uint8_t, 4> left{};
			std::array<std::uint8_t, 4> right{};
			// The window is 64 pixels wide, so x = 16 lies inside the sprite's half and x = 48 in
			// the cleared one.
			glReadPixels(16, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left.data());
			glReadPixels(48, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right.data());
			EXPECT_EQ(left, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
			EXPECT_EQ(right, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
			glBindVertexArray(0);
			glDeleteVertexArrays(1, &vao);
			EXPECT_TRUE(noGLError());
			// The manager dies at the end of this pass, so the pointer to it is cleared after its
			// buffers are mapped again.
			buffers.Remap();
			streaming = nullptr;
		}
	}
}
