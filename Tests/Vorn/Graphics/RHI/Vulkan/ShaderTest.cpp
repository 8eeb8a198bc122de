#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using namespace Vorn;
using Haxel::TraceLevel;

namespace
{
	// Programs are not built in this backend yet: loading one says so and fails.
	TEST(VulkanShaderTest, LoadingAProgramIsRefusedAndSaysWhy)
	{
		const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultBatchedSprites);
		Shader shader(entry);
		Testing::LogCapture log;
		EXPECT_FALSE(shader.LoadFromRecord(entry.name, Shader::Introspection::NoUniformsInBlocks, entry.variants[0], 64));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Vulkan shader programs are not built yet: \"DefaultBatchedSprites\" is not loaded"));
		const RHI::ShaderProgram& program = *shader.GetShaderProgram();
		EXPECT_FALSE(program.IsLinked());
		EXPECT_EQ(program.GetBatchSize(), 64);
		EXPECT_EQ(program.GetIntrospection(), RHI::ShaderProgram::Introspection::NoUniformsInBlocks);
		EXPECT_EQ(program.GetUniformsSize(), 0);

		// Materials find no uniforms in such a program.
		RHI::ShaderUniforms uniforms;
		uniforms.SetProgram(shader.GetShaderProgram());
		EXPECT_EQ(uniforms.GetUniform("uProjectionMatrix"), nullptr);
		RHI::ShaderUniformBlocks blocks;
		blocks.SetProgram(shader.GetShaderProgram());
		EXPECT_EQ(blocks.GetUniformBlock("InstancesBlock"), nullptr);
		RHI::UniformCache cache;
		EXPECT_FALSE(cache.SetFloatValue(1.0f));
	}
}
