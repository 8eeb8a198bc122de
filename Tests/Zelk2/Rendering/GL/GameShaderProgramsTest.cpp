// The game's and the player viewports' programs on a real driver: every variant compiles and links,
// with and without a batch size, and what its record says of its interface is what GL reports.

#include "Zelk2/Rendering/GL/ShaderDrawing.h"

#include <Support/TestSupport.h>

#include <map>
#include <string>
#include <vector>

using namespace GameShaderTesting;
using Haxel::TraceLevel;
using ShaderCompiler::GameProgram;
using ShaderCompiler::PlayerViewportProgram;
using ShaderCompiler::Program;
using ShaderCompiler::ProgramVariant;
using ShaderCompiler::UniformType;

namespace
{
	// The pairs point into the static program tables and copy nothing, so comparing or printing an
	// entry reads the table itself. Game programs come first, then the player viewports' programs,
	// each with its variants in table order.
	std::vector<std::pair<const Program*, const ProgramVariant*>> allVariants()
	{
		std::vector<std::pair<const Program*, const ProgramVariant*>> result;
		for (const Program& program : ShaderCompiler::GamePrograms) {
			for (std::uint64_t v = 0; v < program.variantCount; v++) {
				result.emplace_back(&program, &program.variants[v]);
			}
		}
		for (const Program& program : ShaderCompiler::PlayerViewportPrograms) {
			for (std::uint64_t v = 0; v < program.variantCount; v++) {
				result.emplace_back(&program, &program.variants[v]);
			}
		}
		return result;
	}

	// Goes by the name alone, case-sensitively. A program with an instance array but without
	// "Batched" in its name would be loaded with batch size -1 and skip the checks on its
	// instances.
	bool isBatched(const Program& program)
	{
		return std::strstr(program.name, "Batched") != nullptr;
	}

	// Reads the first character of the define, so a variant without one needs an empty string, not
	// a null pointer. It is then traced by the program name alone.
	std::string traceOf(const Program& program, const ProgramVariant& variant)
	{
		return std::string(program.name) + (variant.define[0] != '\0' ? std::string(" + ") + variant.define : std::string());
	}

	/** The GL type of the record types the game's programs use. */
	GLenum glTypeOf(UniformType type)
	{
		// An unlisted type fails the test but does not stop it: GL_NONE goes into the comparison,
		// which then differs as well. A program that starts using another type needs a case here.
		switch (type) {
			case UniformType::Float: return GL_FLOAT;
			case UniformType::Vec2: return GL_FLOAT_VEC2;
			case UniformType::Vec4: return GL_FLOAT_VEC4;
			case UniformType::Mat4: return GL_FLOAT_MAT4;
			default: ADD_FAILURE() << "A type the game's programs do not use: " << int(type); return GL_NONE;
		}
	}

	/** What GL reports of a linked program, by name. */
	struct GLInterface
	{
		/** Uniforms outside blocks: "type x size". */
		std::map<std::string, std::string> uniforms;
		/** Blocks: their data size. */
		std::map<std::string, GLint> blocks;
		/** Uniforms inside blocks: "type +offset". */
		std::map<std::string, std::string> members;
		/** Attributes other than built-ins: their type. */
		std::map<std::string, GLenum> attributes;
	};

	// Text instead of a pair lets a failed map comparison print readable values. The type is the
	// decimal GL enum: one vec4 (0x8B52) gives "35666 x1".
	std::string uniformText(GLenum type, GLint size)
	{
		return std::to_string(type) + " x" + std::to_string(size);
	}

	// A float at byte 104 gives "5126 +104". Both sides of the comparison must be built with this
	// function to match.
	std::string memberText(GLenum type, GLint offset)
	{
		return std::to_string(type) + " +" + std::to_string(offset);
	}

	// Needs a linked program and a current context. Names longer than 255 characters would be cut
	// off by GL and no longer match the record.
	GLInterface askGL(GLuint program)
	{
		GLInterface result;
		GLint count = 0;
		char name[256];
		glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
		for (GLint i = 0; i < count; i++) {
			GLint size = 0;
			GLenum type = GL_NONE;
			glGetActiveUniform(program, GLuint(i), sizeof(name), nullptr, &size, &type, name);
			const GLuint index = GLuint(i);
			GLint block = -1;
			GLint offset = -1;
			glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
			glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
			// GL reports block index -1 for uniforms in the default block, samplers included; they
			// have no offset, so their array size is kept instead.
			if (block < 0) {
				result.uniforms[name] = uniformText(type, size);
			} else {
				result.members[name] = memberText(type, offset);
			}
		}
		glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &count);
		for (GLint i = 0; i < count; i++) {
			GLint size = 0;
			glGetActiveUniformBlockName(program, GLuint(i), sizeof(name), nullptr, name);
			glGetActiveUniformBlockiv(program, GLuint(i), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
			result.blocks[name] = size;
		}
		glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
		for (GLint i = 0; i < count; i++) {
			GLint size = 0;
			GLenum type = GL_NONE;
			glGetActiveAttrib(program, GLuint(i), sizeof(name), nullptr, &size, &type, name);
			// rfind from position 0 is a prefix test. Drivers may list built-in inputs such as
			// gl_VertexID as active, and those would be extra entries against the record.
			if (std::string(name).rfind("gl_", 0) != 0) {
				result.attributes[name] = type;
			}
		}
		return result;
	}

	class GameShaderGLTest : public GLTesting::GLContextTest
	{
	};

	TEST_F(GameShaderGLTest, EveryVariantLinksWithAndWithoutABatchSize)
	{
		// Must exist before the first load so that the count at the end covers the warnings of all
		// variants.
		Testing::LogCapture log;
		for (const auto& [entry, variant] : allVariants()) {
			const bool batched = isBatched(*entry);
			// Both -1 and 0 must leave the default batch in place, while 64 must replace it.
			// Programs without batches are loaded once.
			for (const std::int32_t batchSize : batched ? std::vector<std::int32_t>{-1, 0, 64} : std::vector<std::int32_t>{-1}) {
				SCOPED_TRACE(traceOf(*entry, *variant) + " with batch size " + std::to_string(batchSize));
				Vorn::Shader shader(*entry);
				// ASSERT leaves the whole test, since the program is dereferenced next; the
				// variants after a failed one are not tried.
				ASSERT_TRUE(shader.LoadFromRecord(entry->name, batched ? Vorn::Shader::Introspection::NoUniformsInBlocks : Vorn::Shader::Introspection::Enabled,
					*variant, batchSize));
				const Vorn::RHI::GL::GLShaderProgram& program = *shader.GetShaderProgram();
				EXPECT_EQ(program.GetStatus(), Vorn::RHI::GL::GLShaderProgram::Status::LinkedWithIntrospection);
				EXPECT_EQ(program.GetAttachedShaderCount(), 0u);
				if (batched) {
					// The default batch of the text, or the one the loader wrote in front of it.
					GLint size = 0;
					const GLuint index = glGetUniformBlockIndex(program.GetGLHandle(), "InstancesBlock");
					ASSERT_NE(index, GL_INVALID_INDEX);
					glGetActiveUniformBlockiv(program.GetGLHandle(), index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
					// One instance takes 112 bytes: 64 of them make 7168, and the default 585 make
					// 65520, just under 64 KiB, where one more would not fit.
					EXPECT_EQ(size, 112 * (batchSize > 0 ? batchSize : 585));
				}
			}
		}
		EXPECT_EQ(log.count(TraceLevel::Warning), 0u);
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GameShaderGLTest, TheRecordsDescribeWhatGLReports)
	{
		// The checks below index up to instances[15], so a smaller batch would make that lookup
		// throw.
		constexpr std::int32_t BatchSize = 16;
		for (const auto& [entry, variant] : allVariants()) {
			SCOPED_TRACE(traceOf(*entry, *variant));
			const bool batched = isBatched(*entry);
			Vorn::Shader shader(*entry);
			ASSERT_TRUE(shader.LoadFromRecord(entry->name, Vorn::Shader::Introspection::Enabled, *variant, batched ? BatchSize : -1));
			Vorn::RHI::GL::GLShaderProgram& program = *shader.GetShaderProgram();
			const GLInterface reported = askGL(program.GetGLHandle());

			GLInterface recorded;
			for (std::uint64_t i = 0; i < variant->uniformCount; i++) {
				// The size is fixed at 1, so an array uniform outside a block would not match what
				// GL reports.
				recorded.uniforms[variant->uniforms[i].name] = uniformText(glTypeOf(variant->uniforms[i].type), 1);
			}
			for (std::uint64_t i = 0; i < variant->samplerCount; i++) {
				recorded.uniforms[variant->samplers[i].name] = uniformText(GL_SAMPLER_2D, 1);
			}
			for (std::uint64_t b = 0; b < variant->blockCount; b++) {
				const ShaderCompiler::UniformBlock& block = variant->blocks[b];
				// The record's size leaves out the instance array, whose length is only known at
				// load time. A stride of 112 adds 16 * 112 = 1792 bytes.
				recorded.blocks[block.name] = GLint(block.size + block.arrayStride * (block.arrayStride != 0 ? BatchSize : 0));
				for (std::uint64_t m = 0; m < block.memberCount; m++) {
					// GL lists only the fields of a struct, never the struct itself, so its entry
					// would have no counterpart.
					if (block.members[m].type != UniformType::Struct) {
						recorded.members[block.members[m].name] = memberText(glTypeOf(block.members[m].type), block.members[m].offset);
					}
				}
			}
			for (std::uint64_t a = 0; a < variant->attributeCount; a++) {
				recorded.attributes[variant->attributes[a].name] = glTypeOf(variant->attributes[a].type);
			}

			// Whole maps are compared, so a name missing on either side fails just like a wrong
			// type or size.
			EXPECT_EQ(recorded.uniforms, reported.uniforms);
			EXPECT_EQ(recorded.blocks, reported.blocks);
			EXPECT_EQ(recorded.attributes, reported.attributes);
			if (batched) {
				// GL lists the instance array element by element: every instance is one stride further on.
				EXPECT_EQ(reported.members.at("instances[0].palOffset"), memberText(GL_FLOAT, 104));
				// Element 1 starts at byte 112 and the colour lies 64 bytes into it, at 176.
				EXPECT_EQ(reported.members.at("instances[1].color"), memberText(GL_FLOAT_VEC4, 112 + 64));
				EXPECT_EQ(reported.members.at("instances[15].spriteSize"), memberText(GL_FLOAT_VEC2, 15 * 112 + 96));
			} else {
				EXPECT_EQ(recorded.members, reported.members);
			}

			// The import gave every attribute a slot of the vertex format at its location, as wide as its type.
			for (std::uint64_t a = 0; a < variant->attributeCount; a++) {
				const char* name = variant->attributes[a].name;
				const Vorn::RHI::GL::GLVertexFormat::Attribute* slot = program.GetAttribute(name);
				// A missing slot ends the test here because the next lines dereference it.
				ASSERT_NE(slot, nullptr) << name;
				EXPECT_EQ(GLint(slot->GetIndex()), glGetAttribLocation(program.GetGLHandle(), name));
				const UniformType type = variant->attributes[a].type;
				EXPECT_EQ(slot->GetSize(), type == UniformType::Vec4 ? 4 : type == UniformType::Vec2 ? 2 : 1) << name;
				EXPECT_EQ(slot->GetType(), GLenum(GL_FLOAT));
			}
			// Counts plain uniforms and samplers only: members of blocks must not appear in this
			// list, even with introspection enabled.
			EXPECT_EQ(program.GetUniforms().size(), variant->uniformCount + variant->samplerCount);
			for (const Vorn::RHI::GL::GLUniform& uniform : program.GetUniforms()) {
				// GL gives location -1 to names that are inactive or live in a block.
				EXPECT_GE(uniform.GetLocation(), 0) << uniform.GetName();
			}
		}
		EXPECT_TRUE(noGLError());
	}
}
