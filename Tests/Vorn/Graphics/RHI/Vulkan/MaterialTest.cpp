/*
 * Checks what a material does with a shader program it is given and what it writes into its sort
 * record. SetShaderProgram writes the engine's strides and offsets into the program's own
 * attributes, not into the material, so the tests read them back from the program. The same call
 * fills the material's uniform caches, which the second test inspects next to the program and
 * texture ids.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/Material.h>
#include <Vorn/Graphics/Texture.h>

#include <gtest/gtest.h>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using ShaderCompiler::EngineProgram;

namespace
{
	using MaterialTest = VulkanTesting::DeviceWithCapabilitiesTest;

	TEST_F(MaterialTest, TheEngineVertexLayoutGoesToTheAttributesAProgramHas)
	{
		// An offset of -1 means that the program lacks the attribute. The others are packed
		// without gaps: position at 0 and texture coordinates at 8 take 8 bytes each, the mesh
		// index at 16 takes 4, which gives the stride of 20. Without texture coordinates the mesh
		// index moves up to 8 and the stride shrinks to 12.
		const struct
		{
			EngineProgram program;
			std::uint32_t stride;
			std::int64_t positionOffset, texCoordsOffset, meshIndexOffset;
		} cases[] = {
			{EngineProgram::DefaultBatchedMeshSprites, 20, 0, 8, 16},
			{EngineProgram::DefaultMeshSprite, 16, 0, 8, -1},
			{EngineProgram::DefaultBatchedMeshSpritesNoTexture, 12, 0, -1, 8},
			{EngineProgram::DefaultMeshSpriteNoTexture, 8, 0, -1, -1},
		};
		for (const auto& c : cases) {
			auto program = VulkanTesting::loadProgram(c.program);
			SCOPED_TRACE(ShaderCompiler::GetEngineProgram(c.program).name);
			Material material;
			material.SetShaderProgram(program.get());
			const std::pair<const char*, std::int64_t> expected[] = {{"aPosition", c.positionOffset}, {"aTexCoords", c.texCoordsOffset},
				{"aMeshIndex", c.meshIndexOffset}};
			for (const auto& [name, offset] : expected) {
				VulkanVertexFormat::Attribute* attribute = program->GetAttribute(name);
				// Presence has to match the table in both directions: a missing attribute fails,
				// and so does an unexpected one.
				ASSERT_EQ(attribute != nullptr, offset >= 0) << name;
				if (attribute != nullptr) {
					EXPECT_EQ(attribute->stride, c.stride) << name;
					EXPECT_EQ(attribute->offset, std::uint32_t(offset)) << name;
				}
			}
		}

		// Only strides still 0 are set: a program given its own layout keeps it.
		auto mesh = VulkanTesting::loadProgram(EngineProgram::DefaultMeshSprite);
		// 24 and 4 differ from the engine's 16 and 0, so an overwrite would show. The choice is
		// made per attribute: aTexCoords, still at stride 0, gets the engine's 16.
		mesh->GetAttribute("aPosition")->SetVboParameters(24, reinterpret_cast<const void*>(4));
		Material material;
		material.SetShaderProgram(mesh.get());
		EXPECT_EQ(mesh->GetAttribute("aPosition")->stride, 24u);
		EXPECT_EQ(mesh->GetAttribute("aPosition")->offset, 4u);
		EXPECT_EQ(mesh->GetAttribute("aTexCoords")->stride, 16u);

		// A program without attributes has no vertex format to set.
		auto sprite = VulkanTesting::loadProgram(EngineProgram::DefaultSprite);
		material.SetShaderProgram(sprite.get());
		EXPECT_TRUE(sprite->GetVertexFormat().empty());
	}

	TEST_F(MaterialTest, TheSortRecordHoldsTheProgramAndTextureIds)
	{
		auto program = VulkanTesting::loadProgram(EngineProgram::DefaultSprite);
		Texture texture;
		ASSERT_TRUE(texture.Initialize("sheet", PixelFormat::RGBA8, 2, 2));
		Material material;
		material.SetShaderProgram(program.get());
		material.SetTexture(2, &texture);
		// Texture ids lie four bytes apart by unit, so unit 2 is at 8 and the unused unit 0 at 0.
		// The program's id is at 32.
		EXPECT_EQ(RenderTesting::sortRecordWord(material, 32), program->GetId());
		EXPECT_EQ(RenderTesting::sortRecordWord(material, 8), texture.GetGLTexture()->GetId());
		EXPECT_EQ(RenderTesting::sortRecordWord(material, 0), 0u) << "an empty unit";

		// The camera uniforms are the render resources': the material's caches leave them out.
		EXPECT_EQ(material.shaderUniforms.GetUniform("uProjectionMatrix"), nullptr);
		EXPECT_NE(material.shaderUniforms.GetUniform("uTexture"), nullptr);
		EXPECT_EQ(material.shaderUniformBlocks.GetUniformBlockCount(), 1u);
	}
}
