/*
 * Checks the text put in front of a shader stage, which needs no device, and then shader objects
 * on a real window: their ids, the backend program each one owns, and their removal from the
 * batched-shader registry on destruction.
 */
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>

using namespace Vorn;
using Haxel::Containers::StringView;

namespace
{
	std::string text(StringView view)
	{
		return Testing::str(view);
	}

	TEST(ShaderPrefixTest, TheStageTextsBeginWithTheBatchSizeAndTheLineNumbering)
	{
		StringView strings[Shader::MaxPrefixStrings];
		char buffer[Shader::DefinesBufferSize];
		// A batch size of 0 or less adds no define, and a null source adds no last string; the
		// return value counts the strings filled in.
		for (const std::int32_t none : {0, -1}) {
			ASSERT_EQ(Shader::BuildDefinesPrefix(strings, buffer, nullptr, none), 1);
			EXPECT_EQ(text(strings[0]), "#line 0\n");
		}
		const char* source = "#line 1\nvoid main() {}\n";
		ASSERT_EQ(Shader::BuildDefinesPrefix(strings, buffer, source, 585), 3);
		EXPECT_EQ(text(strings[0]), "#define BATCH_SIZE (585)\n");
		EXPECT_EQ(text(strings[1]), "#line 0\n");
		EXPECT_EQ(text(strings[2]), source);
		// The same address, not just the same text: the source is not copied, so it has to outlive
		// the views.
		EXPECT_EQ(strings[2].data(), source);
		ASSERT_EQ(Shader::BuildDefinesPrefix(strings, buffer, source, 0), 2);
		EXPECT_EQ(text(strings[1]), source);
		// The longest text a positive 32-bit batch size can give still fits the buffer.
		ASSERT_EQ(Shader::BuildDefinesPrefix(strings, buffer, nullptr, 2147483647), 2);
		EXPECT_EQ(text(strings[0]), "#define BATCH_SIZE (2147483647)\n");
	}

	// Shaders own backend programs, which live on the device.
	class ShaderTest : public RenderTesting::WindowTest
	{
	};

	TEST_F(ShaderTest, ShadersAreEngineObjectsWithConsecutiveIds)
	{
		const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSprite);
		Shader first(entry);
		Shader second(entry);
		EXPECT_EQ(first.GetObjectType(), ObjectType::Shader);
		EXPECT_EQ(second.GetObjectId(), first.GetObjectId() + 1);
		EXPECT_EQ(first.GetRenderMode(), 0u);
		ASSERT_NE(first.GetShaderProgram(), nullptr);
		// The catalogue entry is shared, the backend program is not.
		EXPECT_NE(first.GetShaderProgram(), second.GetShaderProgram());
	}

	TEST_F(ShaderTest, ADestroyedShaderLeavesTheBatchedRegistry)
	{
		const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSprite);
		auto sprite = std::make_unique<Shader>(entry);
		Shader batched(ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultBatchedSprites));
		// Taken while the shader lives; after the reset the pointer serves only as a lookup key
		// and must not be followed.
		const RHI::ShaderProgram* key = sprite->GetShaderProgram();
		ASSERT_TRUE(RenderResources::RegisterBatchedShader(key, batched.GetShaderProgram()));
		EXPECT_EQ(RenderResources::FindBatchedShader(key), batched.GetShaderProgram());
		sprite.reset();
		EXPECT_EQ(RenderResources::FindBatchedShader(key), nullptr);
	}
}
