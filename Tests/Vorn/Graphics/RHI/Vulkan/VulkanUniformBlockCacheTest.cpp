/*
 * Checks a view over the bytes of one uniform block, using a program loaded from a hand-written
 * description of a 96-byte block. The fixture loads the program before each test, and each cache
 * is built from the program's first block and has no data until a test hands it a buffer with
 * SetDataPointer(). From there the tests follow writes by member name and copies between blocks
 * down to the raw bytes.
 */
#include <Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanUniformBlockCache.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Vorn::RHI::Vulkan;
using ShaderCompiler::UniformType;

namespace
{
	class VulkanUniformBlockCacheTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Testing::LogCapture quiet;
			ASSERT_TRUE(program.Load(variant, VulkanShaderProgram::Introspection::Enabled, -1));
		}

		// The last number of each entry is the member's byte offset: the Mat4 fills bytes 0 to 63
		// and the Vec4 64 to 79, so the Vec2 starts at 80 and ends before 88, inside a block of
		// 96.
		const ShaderCompiler::Uniform members[3] = {{"modelMatrix", UniformType::Mat4, 0, 0, 0}, {"color", UniformType::Vec4, 0, 0, 64},
			{"spriteSize", UniformType::Vec2, 0, 0, 80}};
		const ShaderCompiler::UniformBlock blocks[1] = {{"InstanceBlock", 96, 0, 3, members}};
		const ShaderCompiler::ProgramVariant variant = {"", "", nullptr, nullptr, 0, nullptr, 1, blocks, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0};
		VulkanShaderProgram program;
	};

	TEST_F(VulkanUniformBlockCacheTest, MembersAreWindowsAtTheirOffsets)
	{
		VulkanUniformBlockCache cache(&program.GetUniformBlocks()[0]);
		EXPECT_EQ(cache.GetUsedSize(), 96);
		EXPECT_EQ(cache.GetDataSize(), 96);
		EXPECT_EQ(cache.GetIndex(), 0u);
		ASSERT_EQ(cache.GetMembers().size(), 3u);
		std::vector<std::uint8_t> data(96);
		cache.SetDataPointer(data.data());
		VulkanUniformCache* color = cache.GetUniform("color");
		ASSERT_NE(color, nullptr);
		EXPECT_EQ(color->GetDataPointer(), data.data() + 64);
		EXPECT_EQ(cache.GetUniform("colo"), nullptr) << "the whole name";
		EXPECT_EQ(cache.GetUniform("colors"), nullptr);
		ASSERT_TRUE(color->SetFloatValue(0.25f, 0.5f, 0.75f, 1.0f));
		float written[4];
		std::memcpy(written, data.data() + 64, sizeof(written));
		EXPECT_EQ(written[2], 0.75f);

		cache.SetUsedSize(-5);
		EXPECT_EQ(cache.GetUsedSize(), 96) << "negative sizes are ignored";
	}

	TEST_F(VulkanUniformBlockCacheTest, CopiesStayWithinBothBlocks)
	{
		VulkanUniformBlockCache source(&program.GetUniformBlocks()[0]);
		VulkanUniformBlockCache target(&program.GetUniformBlocks()[0]);
		std::vector<std::uint8_t> from(96, 7);
		std::vector<std::uint8_t> to(96, 0);
		EXPECT_FALSE(target.CopyData(source)) << "no data yet";
		source.SetDataPointer(from.data());
		target.SetDataPointer(to.data());
		// The target's used size limits a whole-block copy: bytes 0 to 31 arrive and byte 32 keeps
		// its 0, although both buffers hold 96 bytes.
		target.SetUsedSize(32);
		EXPECT_TRUE(target.CopyData(source));
		EXPECT_EQ(to[31], 7);
		EXPECT_EQ(to[32], 0) << "only the used bytes";

		const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
		// A copy to an offset is limited by the 96 bytes of data, not by the used size of 32: 88 +
		// 8 = 96 just fits, while 89 + 8 = 97 is refused.
		EXPECT_TRUE(target.CopyData(88, bytes, 8));
		EXPECT_EQ(to[95], 8);
		EXPECT_FALSE(target.CopyData(89, bytes, 8));
		EXPECT_FALSE(target.CopyData(0, nullptr, 8));
	}
}
