/*
 * Checks how a material's loose uniforms reach the shader program. VulkanShaderUniforms picks
 * caches by name from the program's table, values are written through those caches into the
 * material's own memory, and a commit makes the program current and hands it the address of each
 * changed value instead of a copy. Since the program keeps those addresses, the memory has to
 * outlive their use, and the last material to commit a change to a uniform decides where its value
 * is read.
 */
#include <Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanShaderUniforms.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorn::RHI::Vulkan;
using ShaderCompiler::UniformType;

namespace
{
	class VulkanShaderUniformsTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Testing::LogCapture quiet;
			ASSERT_TRUE(program.Load(variant, VulkanShaderProgram::Introspection::Enabled, -1));
		}

		void TearDown() override
		{
			// The draw state is shared between tests, and without this it would keep pointing at a
			// program destroyed with the fixture.
			GetDrawState().currentProgram = nullptr;
		}

		std::vector<std::string> names(const VulkanShaderUniforms& uniforms)
		{
			std::vector<std::string> result;
			// The callers pass temporaries, which bind to a const reference but not to a plain
			// one; the cast gives access to the caches, and nothing is changed through it.
			for (VulkanUniformCache& cache : const_cast<VulkanShaderUniforms&>(uniforms).GetCaches()) {
				result.push_back(cache.GetUniform()->GetName());
			}
			return result;
		}

		const ShaderCompiler::Uniform uniforms[3] = {{"uProjectionMatrix", UniformType::Mat4, 0, 0, 0}, {"uViewMatrix", UniformType::Mat4, 0, 0, 0},
			{"uTint", UniformType::Vec4, 0, 0, 0}};
		const ShaderCompiler::Sampler samplers[1] = {{"uTexture", 0, 0}};
		const ShaderCompiler::ProgramVariant variant = {"", "", nullptr, nullptr, 3, uniforms, 0, nullptr, 1, samplers, 0, nullptr, nullptr, 0, nullptr, 0};
		VulkanShaderProgram program;
	};

	TEST_F(VulkanShaderUniformsTest, NameListsChooseTheCachesInTheProgramsOrder)
	{
		EXPECT_EQ(names(VulkanShaderUniforms(&program)), (std::vector<std::string>{"uProjectionMatrix", "uViewMatrix", "uTint", "uTexture"}));
		EXPECT_EQ(names(VulkanShaderUniforms(&program, nullptr, "uProjectionMatrix\0uViewMatrix\0")), (std::vector<std::string>{"uTint", "uTexture"}));
		// The order of the list has no effect, and a name the program lacks is skipped.
		EXPECT_EQ(names(VulkanShaderUniforms(&program, "uViewMatrix\0uProjectionMatrix\0uNone\0")),
			(std::vector<std::string>{"uProjectionMatrix", "uViewMatrix"}));
		EXPECT_EQ(names(VulkanShaderUniforms(&program, nullptr, "")).size(), 4u) << "an empty exclude list excludes nothing";

		VulkanShaderProgram unloaded;
		VulkanShaderUniforms none(&unloaded);
		EXPECT_EQ(none.GetUniformCount(), 0u);
		EXPECT_EQ(none.GetUniform("uTint"), nullptr);
		EXPECT_EQ(none.GetProgram(), &unloaded);
	}

	TEST_F(VulkanShaderUniformsTest, CachesAreConsecutiveSlicesAndACommitTellsTheProgramWhereTheChangedValuesAre)
	{
		VulkanShaderUniforms material(&program, nullptr, "uProjectionMatrix\0uViewMatrix\0");
		// This is room for all of the program's uniforms, 64 + 64 + 16 + 4 = 148 bytes. The
		// material uses only the first 20, as its slices leave no gaps for the excluded matrices.
		std::vector<std::uint8_t> data(std::size_t(program.GetUniformsSize()));
		material.SetUniformsDataPointer(data.data());
		VulkanUniformCache* tint = material.GetUniform("uTint");
		ASSERT_NE(tint, nullptr);
		EXPECT_EQ(tint->GetDataPointer(), data.data());
		EXPECT_EQ(material.GetUniform("uTexture")->GetDataPointer(), data.data() + 16);
		EXPECT_EQ(material.GetUniform("uTin"), nullptr);

		ASSERT_TRUE(tint->SetFloatValue(1.0f, 0.5f, 0.25f, 1.0f));
		ASSERT_TRUE(material.GetUniform("uTexture")->SetIntValue(0));
		material.CommitUniforms();
		EXPECT_EQ(GetDrawState().currentProgram, &program);
		auto& bound = program.GetBoundUniformData();
		ASSERT_EQ(bound.size(), 2u);
		EXPECT_EQ(Testing::str(bound[0].name), "uTint");
		EXPECT_EQ(bound[0].data, data.data());
		EXPECT_EQ(Testing::str(bound[1].name), "uTexture");
		EXPECT_FALSE(tint->IsDirty());

		// Another material's commit points the program at its own values; nothing is looked up or
		// dirty in the first one, so committing it again changes nothing.
		VulkanShaderUniforms other(&program, "uTint\0");
		std::vector<std::uint8_t> otherData(16);
		other.SetUniformsDataPointer(otherData.data());
		ASSERT_TRUE(other.GetUniform("uTint")->SetFloatValue(0.0f, 0.0f, 0.0f, 1.0f));
		other.CommitUniforms();
		EXPECT_EQ(bound[0].data, otherData.data());
		// Cleared so that the check after the commit can tell that a commit with nothing dirty
		// does not even make the program current.
		GetDrawState().currentProgram = nullptr;
		material.CommitUniforms();
		EXPECT_EQ(bound[0].data, otherData.data());
		EXPECT_EQ(GetDrawState().currentProgram, nullptr);

		// Marking everything dirty lets a material take its entries back after another has
		// committed, without any value changing.
		material.SetDirty(true);
		material.CommitUniforms();
		EXPECT_EQ(bound[0].data, data.data());
		EXPECT_EQ(bound.size(), 2u) << "entries are found by name, never added twice";
	}
}
