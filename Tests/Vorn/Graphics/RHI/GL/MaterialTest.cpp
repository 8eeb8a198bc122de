/*
 * Checks what a material does when its program, texture or uniform memory changes. Assigning a
 * program gives its attributes the engine's vertex layout, and reserving memory places plain
 * uniforms and blocks in one host buffer. That memory can also be borrowed, or split between two
 * places, and the uniform caches and block pointer must follow each move. The last test covers the
 * sort hash, which is kept between calls but has to change when GL names do.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Base/HashFunctions.h>
#include <Vorn/Graphics/Material.h>
#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>
#include <Vorn/Graphics/Texture.h>

#include <gtest/gtest.h>

#include <string>

using namespace Vorn;
using Vorn::RHI::GL::GLShaderProgram;

namespace
{
	// Uses no uniforms, so the sizes the tests expect come from the vertex shaders alone.
	constexpr const char* Fragment = "out vec4 fragColor;\nvoid main() { fragColor = vec4(1.0); }\n";

	class MaterialTest : public GLTesting::GLContextTest
	{
	protected:
		/** The hash the material's current state gives. */
		static std::uint32_t expectedHash(const Material& material)
		{
			// The array is not initialised, so equal hashes depend on BuildSortRecord writing
			// every byte of it. The hash function and seed must match those behind GetSortHash.
			std::uint8_t record[Material::SortRecordSize];
			material.BuildSortRecord(record);
			return std::uint32_t(XXH3_64bits_withSeed(record, sizeof(record), Material::SortHashSeed));
		}
	};

	TEST_F(MaterialTest, TheEngineVertexLayoutGoesToTheAttributesAProgramHas)
	{
		const struct
		{
			const char* declarations;
			const char* uses;
			std::int32_t stride;
			// Byte offsets of the attributes; -1 stands for one that gets no place in the layout.
			// Position and texture coordinates take 8 bytes each and the mesh index 4, so all
			// three together give a stride of 20 with the index at 16.
			std::intptr_t positionOffset, texCoordsOffset, meshIndexOffset;
		} cases[] = {
			{"in vec2 aPosition; in vec2 aTexCoords; in uint aMeshIndex;", "aPosition + aTexCoords, float(aMeshIndex)", 20, 0, 8, 16},
			{"in vec2 aPosition; in vec2 aTexCoords;", "aPosition + aTexCoords, 0.0", 16, 0, 8, -1},
			{"in vec2 aPosition; in uint aMeshIndex;", "aPosition, float(aMeshIndex)", 12, 0, -1, 8},
			{"in vec2 aPosition;", "aPosition, 0.0", 8, 0, -1, -1},
			{"in vec2 aTexCoords;", "aTexCoords, 0.0", 0, -1, -1, -1},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.declarations);
			// The uses fill the first three components of the vec4, which keeps each declared
			// attribute active.
			const std::string vertex = std::string(c.declarations) + "\nvoid main() { gl_Position = vec4(" + c.uses + ", 1.0); }\n";
			GLShaderProgram program;
			ASSERT_TRUE(GLTesting::linkProgram(program, vertex.c_str(), Fragment));
			Material material;
			material.SetShaderProgram(&program);
			for (const auto& [name, offset] : {std::pair{"aPosition", c.positionOffset}, std::pair{"aTexCoords", c.texCoordsOffset},
					 std::pair{"aMeshIndex", c.meshIndexOffset}}) {
				SCOPED_TRACE(name);
				const RHI::GL::GLVertexFormat::Attribute* attribute = program.GetAttribute(name);
				// An attribute the program does not declare has no slot, and the table must agree
				// by giving it a negative offset.
				if (attribute == nullptr) {
					EXPECT_LT(offset, 0) << "an attribute the program reads has a vertex-format slot";
					continue;
				}
				// With aTexCoords alone the attribute exists but gets no layout, because there is
				// no position. Its stride and pointer then stay at zero.
				EXPECT_EQ(attribute->GetStride(), offset >= 0 ? c.stride : 0);
				EXPECT_EQ(reinterpret_cast<std::intptr_t>(attribute->GetPointer()), offset >= 0 ? offset : 0);
			}
		}

		// A stride set before is kept.
		GLShaderProgram program;
		ASSERT_TRUE(GLTesting::linkProgram(program, "in vec2 aPosition;\nvoid main() { gl_Position = vec4(aPosition, 0.0, 1.0); }\n", Fragment));
		// The engine layout would give this program a stride of 8, so finding 24 afterwards shows
		// that the material left the attribute alone.
		program.GetAttribute("aPosition")->SetVboParameters(24, reinterpret_cast<const void*>(4));
		Material material;
		material.SetShaderProgram(&program);
		EXPECT_EQ(program.GetAttribute("aPosition")->GetStride(), 24);
	}

	TEST_F(MaterialTest, TheUniformMemoryOnlyGrows)
	{
		GLShaderProgram large, small;
		ASSERT_TRUE(GLTesting::linkProgram(large, "uniform mat4 m[3];\nuniform vec2 v;\nvoid main() { gl_Position = m[0] * m[1] * m[2] * vec4(v, 0.0, 1.0); }\n",
			Fragment));
		ASSERT_TRUE(GLTesting::linkProgram(small, "uniform vec4 c[5];\nvoid main() { gl_Position = c[0] + c[1] + c[2] + c[3] + c[4]; }\n", Fragment));
		// Three mat4 of 64 bytes and a vec2 of 8 make 200 bytes; the five vec4 of the other
		// program make 80.
		ASSERT_EQ(large.GetUniformsSize() + large.GetUniformBlocksSize(), 200);
		ASSERT_EQ(small.GetUniformsSize() + small.GetUniformBlocksSize(), 80);

		Material material;
		material.SetShaderProgram(&large);
		material.ReserveUniformsDataMemory();
		EXPECT_EQ(material.GetUniformsHostBufferSize(), 200u);
		// Kept to show below that the smaller program reuses the same allocation, not just one of
		// equal size.
		const std::uint8_t* memory = material.GetUniformsHostBuffer();
		material.SetShaderProgram(&small);
		material.ReserveUniformsDataMemory();
		EXPECT_EQ(material.GetUniformsHostBufferSize(), 200u);
		EXPECT_EQ(material.GetUniformsHostBuffer(), memory);
		// The caches of the new program write into it.
		RHI::GL::GLUniformCache* uniform = material.shaderUniforms.GetUniform("c[0]");
		// GL lists an array uniform under the name of its first element, hence "c[0]".
		ASSERT_NE(uniform, nullptr);
		EXPECT_TRUE(uniform->SetFloatValue(1.0f, 2.0f, 3.0f, 4.0f));
		// This program has no blocks, so its first uniform lies at the very start of the buffer.
		EXPECT_EQ(uniform->GetDataPointer(), memory);

		// Memory of someone else replaces the material's own.
		std::uint8_t borrowed[80] = {};
		// The borrowed array has exactly the 80 bytes this program needs. The material gives up
		// its own buffer, so the earlier pointer must not be read any more.
		material.SetUniformsDataPointer(borrowed);
		EXPECT_EQ(material.GetUniformsHostBufferSize(), 0u);
		EXPECT_EQ(material.GetUniformsHostBuffer(), nullptr);
		EXPECT_EQ(material.shaderUniforms.GetUniform("c[0]")->GetDataPointer(), borrowed);
	}

	TEST_F(MaterialTest, TheBlocksStartOnACacheLineAndTheMaterialKnowsWhereTheyAre)
	{
		GLShaderProgram program;
		ASSERT_TRUE(GLTesting::linkProgram(program,
			"uniform float scale;\nlayout(std140) uniform InstanceBlock { mat4 modelMatrix; vec4 color; };\n"
			"void main() { gl_Position = modelMatrix * color * scale; }\n",
			Fragment));
		ASSERT_EQ(program.GetUniformsSize(), 4);
		// Under std140 the mat4 takes 64 bytes and the vec4 16, with no gap between them.
		ASSERT_EQ(program.GetUniformBlocksSize(), 80);

		Material material;
		material.SetShaderProgram(&program);
		EXPECT_EQ(material.GetUniformBlocksData(), nullptr) << "no memory yet";

		// Its own memory: the plain uniforms right before the blocks, which start on a line.
		material.ReserveUniformsDataMemory();
		EXPECT_EQ(material.GetUniformsHostBufferSize(), 84u);
		std::uint8_t* blocks = material.GetUniformBlocksData();
		ASSERT_NE(blocks, nullptr);
		EXPECT_EQ(blocks, material.shaderUniformBlocks.GetDataPointer());
		// The start of the blocks is aligned, not the start of the buffer: the 4 bytes of the
		// plain uniform sit directly before the aligned address.
		EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks) % Material::BlocksAlignment, 0u);
		EXPECT_EQ(material.shaderUniforms.GetUniform("scale")->GetDataPointer() + 4, blocks);
		const std::uint8_t* own = material.GetUniformsHostBuffer();
		// The alignment may cost up to BlocksAlignment - 1 bytes in front, which the reported size
		// of 84 leaves out.
		EXPECT_TRUE(blocks >= own && blocks + 80 <= own + Material::BlocksAlignment - 1 + 84) << "inside the material's memory";

		// Every way the blocks move is followed.
		std::uint8_t borrowed[84] = {};
		material.SetUniformsDataPointer(borrowed);
		// Borrowed memory is used as it is given: the blocks follow the 4 bytes of plain uniforms,
		// with no alignment added.
		EXPECT_EQ(material.GetUniformBlocksData(), borrowed + 4);
		EXPECT_EQ(material.GetUniformBlocksData(), material.shaderUniformBlocks.GetDataPointer());

		std::uint8_t streamed[256] = {};
		std::uint8_t uniforms[4] = {};
		// Plain uniforms and blocks may also live apart. The blocks go to the range's host pointer
		// plus its offset of 64, and the uniforms to an array of their own.
		ASSERT_TRUE(material.PlaceUniformsData(uniforms, RHI::GL::GLBufferRange{nullptr, 128, 64, streamed}));
		EXPECT_EQ(material.GetUniformBlocksData(), streamed + 64);
		EXPECT_EQ(material.GetUniformBlocksData(), material.shaderUniformBlocks.GetDataPointer());

		material.SetShaderProgram(nullptr);
		// Without a program there are no blocks, so the pointer must not keep its old target.
		EXPECT_EQ(material.GetUniformBlocksData(), nullptr);
	}

	TEST_F(MaterialTest, ANewGLNameUnderTheSameObjectGivesAFreshHash)
	{
		GLShaderProgram program;
		ASSERT_TRUE(GLTesting::linkProgram(program, "void main() { gl_Position = vec4(0.0); }\n", Fragment));
		Texture texture;
		ASSERT_TRUE(texture.Initialize("sheet", PixelFormat::RGBA8, 8, 8));
		RHI::GL::GLTexture* backendTexture = texture.GetGLTexture();

		Material material;
		material.SetShaderProgram(&program);
		material.SetTexture(0, &texture);
		// Computing the hash also clears the dirty mark, as checked below.
		const std::uint32_t before = material.GetSortHash();
		// The record holds GL names, not object pointers: the first texture's at position 0 and
		// the program's at position 32.
		EXPECT_EQ(RenderTesting::sortRecordWord(material, 0), backendTexture->GetGLHandle());
		EXPECT_EQ(RenderTesting::sortRecordWord(material, 32), program.GetGLHandle());
		EXPECT_FALSE(material.IsDirty());

		// Immutable storage of another size: the texture gets a new GL texture in the same object.
		const std::uint32_t oldTextureName = backendTexture->GetGLHandle();
		ASSERT_TRUE(texture.Initialize("sheet", PixelFormat::RGBA8, 16, 16));
		ASSERT_EQ(texture.GetGLTexture(), backendTexture) << "the material's pointer stays valid";
		// If GL had given the same name again, the checks that follow would prove nothing.
		ASSERT_NE(backendTexture->GetGLHandle(), oldTextureName);
		EXPECT_EQ(material.GetTexture(0), backendTexture);
		// Nothing has been called on the material since the last hash, so it has to notice the new
		// GL name by itself.
		const std::uint32_t afterTexture = material.GetSortHash();
		EXPECT_EQ(afterTexture, expectedHash(material));
		EXPECT_EQ(RenderTesting::sortRecordWord(material, 0), backendTexture->GetGLHandle());

		EXPECT_NE(afterTexture, before);

		// A program linked again has a new GL object; the hash follows its name.
		ASSERT_TRUE(GLTesting::linkProgram(program, "void main() { gl_Position = vec4(1.0); }\n", Fragment));
		// Linking again does not touch the material either; the program's new name alone must lead
		// to the right hash.
		EXPECT_EQ(material.GetSortHash(), expectedHash(material));
		EXPECT_EQ(RenderTesting::sortRecordWord(material, 32), program.GetGLHandle());

		// A field changed without marking the material dirty keeps the old hash.
		const std::uint32_t kept = material.GetSortHash();
		material.SetTexture(1, &texture);
		// Clearing the mark by hand hides the new texture in unit 1. Code that changes a material
		// has to leave it dirty, or sorting goes on with the old hash.
		material.SetDirty(false);
		EXPECT_EQ(material.GetSortHash(), kept);
	}
}
