/*
 * Checks how a material's uniform blocks travel from its own data to the draw state.
 * SetUniformsDataPointer() gives each block cache a consecutive window on that data,
 * CommitUniformBlocks() copies the used bytes into a range from the installed allocator, and
 * SetBoundUniformRanges() records where each block lies in that range. The allocator and the draw
 * state outlive a test, so the fixture installs its own allocator before each test and clears both
 * afterwards.
 */
#include <Vorn/Graphics/RHI/BufferFlags.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanShaderUniformBlocks.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Vorn::RHI::Vulkan;
using ShaderCompiler::UniformType;

namespace
{
	/** The streaming uniform buffer of the test: ranges handed out from the start, 16-byte aligned. */
	VulkanBufferObject* streamingBuffer = nullptr;
	std::uint32_t streamingOffset = 0;

	// The offset is rounded up to a multiple of 16, so 40 becomes 48 while 16 stays 16. There is
	// no check against the buffer's end: a test must not ask for more than its 1024 bytes. The
	// last field points at the start of the buffer, not of the range.
	VulkanBufferRange acquire(std::uint32_t bytes)
	{
		const std::uint32_t offset = (streamingOffset + 15) / 16 * 16;
		streamingOffset = offset + bytes;
		return VulkanBufferRange{streamingBuffer, bytes, offset, streamingBuffer->GetBytes()};
	}

	class VulkanShaderUniformBlocksTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Testing::LogCapture quiet;
			ASSERT_TRUE(program.Load(variant, VulkanShaderProgram::Introspection::Enabled, -1));
			buffer.BufferData(1024, nullptr, Vorn::RHI::BufferUsage::StreamDraw);
			streamingBuffer = &buffer;
			// Starting at 16 keeps the range's offset apart from 0, so a commit that ignored it
			// would be noticed.
			streamingOffset = 16;
			VulkanShaderUniformBlocks::SetUniformRangeAllocator(&acquire);
		}

		void TearDown() override
		{
			VulkanShaderUniformBlocks::SetUniformRangeAllocator(nullptr);
			// These entries point into the fixture's buffer, which is destroyed with it.
			for (BoundUniformRange& range : GetDrawState().boundUniformRanges) {
				range = BoundUniformRange{};
			}
		}

		const ShaderCompiler::Uniform first[1] = {{"color", UniformType::Vec4, 0, 0, 0}};
		const ShaderCompiler::Uniform second[1] = {{"offset", UniformType::Vec2, 0, 0, 0}};
		// The blocks take 16 and 32 bytes, so a material needs 48 and its second block begins at
		// byte 16.
		const ShaderCompiler::UniformBlock blocks[2] = {{"ColorBlock", 16, 0, 1, first}, {"OffsetBlock", 32, 0, 1, second}};
		const ShaderCompiler::ProgramVariant variant = {"", "", nullptr, nullptr, 0, nullptr, 2, blocks, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0};
		VulkanShaderProgram program;
		VulkanBufferObject buffer{Vorn::RHI::BufferTarget::Uniform};
	};

	TEST_F(VulkanShaderUniformBlocksTest, BlocksFollowOneAnotherInTheMaterialsData)
	{
		VulkanShaderUniformBlocks material(&program);
		ASSERT_EQ(material.GetUniformBlockCount(), 2u);
		EXPECT_EQ(material.GetUniformBlock("OffsetBlock"), &material.GetCaches()[1]);
		EXPECT_EQ(material.GetUniformBlock("Offset"), nullptr);
		std::vector<std::uint8_t> data(48);
		material.SetUniformsDataPointer(data.data());
		EXPECT_EQ(material.GetCaches()[1].GetDataPointer(), data.data() + 16);
		EXPECT_EQ(material.GetCaches()[1].GetUniform("offset")->GetDataPointer(), data.data() + 16);

		// Each name in a list ends with a null, and the literal's own terminator closes the list.
		// The second argument picks the blocks to keep and the third those to leave out.
		EXPECT_EQ(VulkanShaderUniformBlocks(&program, "OffsetBlock\0").GetUniformBlockCount(), 1u);
		EXPECT_EQ(VulkanShaderUniformBlocks(&program, nullptr, "OffsetBlock\0ColorBlock\0").GetUniformBlockCount(), 0u);
	}

	TEST_F(VulkanShaderUniformBlocksTest, ACommitCopiesTheUsedBytesAndIssuingBindsEachBlocksRange)
	{
		VulkanShaderUniformBlocks material(&program);
		std::vector<std::uint8_t> data(48);
		for (std::size_t i = 0; i < data.size(); i++) {
			data[i] = std::uint8_t(i);
		}
		material.SetUniformsDataPointer(data.data());
		material.GetCaches()[1].SetUsedSize(8);
		material.CommitUniformBlocks();
		const VulkanBufferRange& range = material.GetUniformRange();
		ASSERT_EQ(range.object, &buffer);
		EXPECT_EQ(range.size, 24u) << "16 bytes of the first block and the 8 used of the second";
		EXPECT_EQ(range.offset, 16u);
		EXPECT_EQ(std::memcmp(buffer.GetBytes() + 16, data.data(), 24), 0);
		// The source holds 24 at this place, so copying all 48 bytes would leave a value other
		// than 0 here.
		EXPECT_EQ(buffer.GetBytes()[16 + 24], 0) << "nothing past the used bytes";

		SetBoundUniformRanges(material, range);
		const VulkanDrawState& drawState = GetDrawState();
		EXPECT_EQ(drawState.boundUniformRanges[0].data, buffer.GetBytes() + 16);
		EXPECT_EQ(drawState.boundUniformRanges[0].size, 16u);
		// The address is the buffer's start, plus the range's offset of 16, plus the 16 bytes of
		// the first block.
		EXPECT_EQ(drawState.boundUniformRanges[1].data, buffer.GetBytes() + 32);
		EXPECT_EQ(drawState.boundUniformRanges[1].size, 8u);
		EXPECT_EQ(program.GetUniformBlocks()[1].GetBindingIndex(), 1);

		// A range at the end of the buffer is cut to what the buffer holds.
		SetBoundUniformRanges(material, VulkanBufferRange{&buffer, 24, 1012, buffer.GetBytes()});
		// From 1012 to 1024 there are 12 bytes for a block of 16. The second block would begin at
		// 1012 + 16 = 1028, so the 8 checked next is left from the call before.
		EXPECT_EQ(drawState.boundUniformRanges[0].size, 12u);
		EXPECT_EQ(drawState.boundUniformRanges[1].size, 8u) << "the second block begins past the end: its range stays";
	}

	TEST_F(VulkanShaderUniformBlocksTest, NothingIsCommittedWithoutAnAllocatorOrALoadedProgram)
	{
		VulkanShaderUniformBlocks material(&program);
		std::vector<std::uint8_t> data(48);
		material.SetUniformsDataPointer(data.data());
		// With the allocator taken away the commit has nowhere to copy to, and the material's
		// range keeps its null object.
		VulkanShaderUniformBlocks::SetUniformRangeAllocator(nullptr);
		material.CommitUniformBlocks();
		EXPECT_EQ(material.GetUniformRange().object, nullptr);

		VulkanShaderProgram unloaded;
		VulkanShaderUniformBlocks none(&unloaded);
		none.CommitUniformBlocks();
		EXPECT_EQ(none.GetUniformBlockCount(), 0u);
	}
	// More blocks than the caches hold in place: each gets its cache, and every member stays a window
	// on its own block's bytes.
	TEST(VulkanShaderUniformBlocksCountTest, FiveBlocksGetFiveCaches)
	{
		const ShaderCompiler::Uniform member[1] = {{"value", UniformType::Vec4, 0, 0, 0}};
		const char* const names[5] = {"Block0", "Block1", "Block2", "Block3", "Block4"};
		ShaderCompiler::UniformBlock blocks[5] = {};
		for (std::size_t i = 0; i < 5; i++) {
			blocks[i] = {names[i], 16, 0, 1, member};
		}
		const ShaderCompiler::ProgramVariant variant = {"", "", nullptr, nullptr, 0, nullptr, 5, blocks, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0};
		VulkanShaderProgram program;
		{
			Testing::LogCapture quiet;
			ASSERT_TRUE(program.Load(variant, VulkanShaderProgram::Introspection::Enabled, -1));
		}
		VulkanShaderUniformBlocks material(&program);
		ASSERT_EQ(material.GetUniformBlockCount(), 5u);
		std::vector<std::uint8_t> data(80);
		material.SetUniformsDataPointer(data.data());
		for (std::size_t i = 0; i < 5; i++) {
			SCOPED_TRACE(names[i]);
			EXPECT_EQ(material.GetUniformBlock(names[i]), &material.GetCaches()[i]);
			ASSERT_NE(material.GetCaches()[i].GetUniform("value"), nullptr);
			// Each block takes 16 bytes, so the value of Block3, for example, is expected at byte
			// 48.
			EXPECT_EQ(material.GetCaches()[i].GetUniform("value")->GetDataPointer(), data.data() + 16 * i);
		}
	}
}
