// Loading catalogue programs in the Vulkan build (Shader.Vulkan.cpp): from the SPIR-V that the build
// compiled from the same texts as the OpenGL build's.

#include "Vorn/Graphics/RHI/Vulkan/CatalogueCheck.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using Haxel::TraceLevel;

namespace
{
	using VulkanShaderTest = VulkanTesting::DeviceTest;

	TEST_F(VulkanShaderTest, EveryProgramOfTheCatalogueLoadsFromItsSpirvWithTheBindingsItsModulesDeclare)
	{
		// The table goes in with `Count` as its length, so an entry outside the enumeration's
		// range would not be checked.
		VulkanTesting::checkCatalogueTable("engine", ShaderCompiler::EnginePrograms, std::uint32_t(ShaderCompiler::EngineProgram::Count));
	}

	TEST_F(VulkanShaderTest, AShaderKeepsItsProgramAndLoadingAgainStartsAfresh)
	{
		// Both shaders are made from one catalogue entry, yet each gets a program of its own. The
		// ids are consecutive only because nothing creates another program between the two
		// constructions.
		const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSprite);
		Shader first(entry);
		Shader second(entry);
		RHI::ShaderProgram& program = *first.GetShaderProgram();
		EXPECT_EQ(second.GetShaderProgram()->GetId(), program.GetId() + 1);
		EXPECT_EQ(program.GetStatus(), VulkanShaderProgram::Status::NotLinked);
		EXPECT_EQ(program.GetIntrospection(), VulkanShaderProgram::Introspection::Disabled);

		ASSERT_TRUE(first.LoadFromRecord(entry.name, Shader::Introspection::Enabled, entry.variants[0], 0));
		const VkPipelineLayout layout = program.GetPipelineLayout();
		ASSERT_NE(layout, VK_NULL_HANDLE);
		// A 4 × 4 float matrix takes 64 bytes and the sampler's value 4, so 2 * 64 + 4 = 132.
		EXPECT_EQ(program.GetUniformsSize(), 2 * 64 + 4) << "two matrices and a sampler";
		EXPECT_EQ(program.GetUniformBlocksSize(), 112);
		// `program` still refers to the object from before the first load: loading again refills
		// it in place. The block count of 1 below also shows that blocks of the first load were
		// not kept beside the new ones, and the block stays listed although its members are left
		// out.
		ASSERT_TRUE(first.LoadFromRecord(entry.name, Shader::Introspection::NoUniformsInBlocks, entry.variants[0], 0));
		EXPECT_EQ(program.GetUniformBlocks().size(), 1u);
		EXPECT_TRUE(program.GetUniformBlocks()[0].GetMembers().empty());
		EXPECT_EQ(program.GetIntrospection(), VulkanShaderProgram::Introspection::NoUniformsInBlocks);
		EXPECT_TRUE(program.IsDrawable());
	}

	// Without a device a program still loads its tables; its draws are skipped.
	TEST(VulkanShaderWithoutDeviceTest, LoadsTheTablesAndSaysThePipelineStateWaits)
	{
		// A plain TEST without the device fixture, because the missing device is the case under
		// test. The load returns true although it logs an error, which leaves the program linked
		// but not drawable.
		const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultBatchedSprites);
		Shader shader(entry);
		Testing::LogCapture log;
		EXPECT_TRUE(shader.LoadFromRecord(entry.name, Shader::Introspection::NoUniformsInBlocks, entry.variants[0], 64));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot build Vulkan pipeline state: device is not created yet"));
		const RHI::ShaderProgram& program = *shader.GetShaderProgram();
		EXPECT_TRUE(program.IsLinked());
		EXPECT_FALSE(program.IsDrawable());
		EXPECT_EQ(program.GetBatchSize(), 64);
		ASSERT_EQ(program.GetUniformBlocks().size(), 1u);
		// The batch size given to the load scales the block: 64 instances of 112 bytes make 7168.
		EXPECT_EQ(program.GetUniformBlocks()[0].GetSize(), 112 * 64);
	}
}
