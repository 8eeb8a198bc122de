/*
 * Loads the engine's catalogued shader programs into a live OpenGL context and checks what the
 * loader makes of them. Interfaces imported from the catalogue's records are flattened into text
 * maps and compared with those of the same sources linked without a record, where GL is asked
 * instead. Further tests cover the size and padding of the instance block under changed device
 * limits. The last two give the loader broken fragment sources, to check the failed state, the
 * reload after it and the line numbers in compiler messages.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace Vorn;
using Haxel::Containers::StringView;
using Haxel::TraceLevel;
using RHI::GL::GLShaderProgram;
using ShaderCompiler::EngineProgram;

namespace
{
	bool isBatched(const ShaderCompiler::Program& program)
	{
		// The kind of a program is read from its name alone: "Batched" anywhere in it is enough,
		// so a batched program named otherwise would be imported and compared as a plain one.
		return std::strstr(program.name, "Batched") != nullptr;
	}

	Shader::Introspection introspectionOf(const ShaderCompiler::Program& program)
	{
		// A batched program's block is imported without members, so its load ends with the same
		// LinkedWithIntrospection status but with no member list to look at.
		return (isBatched(program) ? Shader::Introspection::NoUniformsInBlocks : Shader::Introspection::Enabled);
	}

	/** What a program's interface holds, keyed by name, for comparing two imports. */
	struct Interface
	{
		// Type, array size and location in one string, such as "35666 x1 at 4" for a vec4 at
		// location 4. The tests search for the " at " part, so its spelling has to stay the same
		// here and in the attributes.
		std::map<std::string, std::string> uniforms;
		std::map<std::string, std::int32_t> blockSizes;
		// Keyed "Block.member", so that members of the same name in two blocks don't overwrite
		// each other.
		std::map<std::string, std::string> members;
		std::map<std::string, std::string> attributes;
	};

	// Flattens the reflection of a linked program into sorted maps, which makes the comparison
	// independent of the order in which GL or the record lists things. Without members the member
	// map stays empty, and comparing two such results says nothing about members.
	Interface interfaceOf(const GLShaderProgram& program, bool withMembers)
	{
		Interface result;
		for (const RHI::GL::GLUniform& uniform : program.GetUniforms()) {
			result.uniforms[uniform.GetName()] = std::to_string(uniform.GetGLType()) + " x" + std::to_string(uniform.GetSize()) + " at "
				+ std::to_string(uniform.GetLocation());
		}
		for (const RHI::GL::GLUniformBlock& block : program.GetUniformBlocks()) {
			result.blockSizes[block.GetName()] = block.GetSize();
			if (withMembers) {
				for (const auto& member : block.GetUniforms()) {
					result.members[std::string(block.GetName()) + "." + member.value.GetName()] = std::to_string(member.value.GetGLType()) + " x"
						+ std::to_string(member.value.GetSize()) + " +" + std::to_string(member.value.GetOffset());
				}
			}
		}
		for (const RHI::GL::GLAttribute& attribute : program.GetAttributes()) {
			result.attributes[attribute.GetName()] = std::to_string(attribute.GetGLType()) + " at " + std::to_string(attribute.GetLocation());
		}
		return result;
	}

	class ShaderGLTest : public GLTesting::GLContextTest
	{
	protected:
		/** The same texts linked as a program without a catalogue variant, so that its interface is asked of GL. */
		static void linkWithoutRecord(GLShaderProgram& program, const ShaderCompiler::ProgramVariant& variant, GLShaderProgram::Introspection introspection)
		{
			// Returns void because the ASSERT macros need it. A failed assertion leaves just this
			// helper, and the calling test goes on with a program that is not ready.
			const StringView vertex(variant.vertexSource);
			const StringView fragment(variant.fragmentSource);
			ASSERT_TRUE(program.AttachShaderFromStrings(GLShaderProgram::ShaderType::Vertex, &vertex, 1));
			ASSERT_TRUE(program.AttachShaderFromStrings(GLShaderProgram::ShaderType::Fragment, &fragment, 1));
			program.Link();
			program.SetIntrospection(introspection);
			// The import reads the interface of a linked program, so the link result is checked
			// first and the reflection is imported last.
			ASSERT_TRUE(program.CheckLinking());
			program.DeleteAttachedShaders();
			program.ImportReflection();
		}
	};

	TEST_F(ShaderGLTest, TheEngineProgramsLinkWithAndWithoutABatchSize)
	{
		Testing::LogCapture log;
		for (const ShaderCompiler::Program& entry : ShaderCompiler::EnginePrograms) {
			// -1 and 0 stand for no batch size of the caller's own, 64 for an explicit one. The
			// program has to report the value as it was passed, not one worked out from it.
			for (const std::int32_t batchSize : {-1, 0, 64}) {
				SCOPED_TRACE(std::string(entry.name) + " with batch size " + std::to_string(batchSize));
				Shader shader(entry);
				EXPECT_EQ(shader.GetRenderMode(), 0u);
				ASSERT_TRUE(shader.LoadFromRecord(entry.name, introspectionOf(entry), entry.variants[0], batchSize));
				const GLShaderProgram& program = *shader.GetShaderProgram();
				EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::LinkedWithIntrospection);
				EXPECT_EQ(program.GetBatchSize(), batchSize);
				EXPECT_EQ(program.GetAttachedShaderCount(), 0u);
				EXPECT_EQ(program.GetReflection(), nullptr);
				GLint linked = GL_FALSE;
				// GL is asked directly as well, since the status checked above is the wrapper's
				// own record.
				glGetProgramiv(program.GetGLHandle(), GL_LINK_STATUS, &linked);
				EXPECT_EQ(linked, GL_TRUE);
			}
		}
		// Counted once over all programs and batch sizes: the capture was opened before the loops.
		EXPECT_EQ(log.count(TraceLevel::Warning), 0u);
		EXPECT_TRUE(noGLError());
	}

	TEST_F(ShaderGLTest, TheRecordsDescribeWhatGLReports)
	{
		for (const ShaderCompiler::Program& entry : ShaderCompiler::EnginePrograms) {
			SCOPED_TRACE(entry.name);
			Shader shader(entry);
			ASSERT_TRUE(shader.LoadFromRecord(entry.name, Shader::Introspection::Enabled, entry.variants[0], -1));
			GLShaderProgram asked;
			linkWithoutRecord(asked, entry.variants[0], GLShaderProgram::Introspection::Enabled);

			// A batched block's one member is the instance array, which the record leaves out and GL
			// lists element by element: the members are compared for the other programs.
			const Interface fromRecord = interfaceOf(*shader.GetShaderProgram(), !isBatched(entry));
			// Not const, unlike the record's side: the built-in attribute is taken out before the
			// comparison.
			Interface fromGL = interfaceOf(asked, !isBatched(entry));
			// GL lists the vertex number of the sprites as an attribute of their own: a built-in, kept
			// without a location and given no slot, which the records leave out.
			const auto builtIn = fromGL.attributes.find("gl_VertexID");
			// The block is skipped for programs without the built-in, which is why the iterator is
			// tested before it is read.
			if (builtIn != fromGL.attributes.end()) {
				EXPECT_NE(builtIn->second.find(" at -1"), std::string::npos);
				EXPECT_EQ(asked.GetAttribute("gl_VertexID"), nullptr);
				fromGL.attributes.erase(builtIn);
			}
			// The locations are the linker's, so the two programs may differ in them; both have them.
			auto withoutLocations = [](std::map<std::string, std::string> values) {
				// Works on a copy, so the caller's maps keep their locations. "35666 x1 at 4" is
				// first checked for having a location and then cut to "35666 x1".
				for (auto& [name, value] : values) {
					EXPECT_EQ(value.find(" at -1"), std::string::npos) << name << " is not located";
					value = value.substr(0, value.find(" at "));
				}
				return values;
			};
			EXPECT_EQ(withoutLocations(fromRecord.uniforms), withoutLocations(fromGL.uniforms));
			EXPECT_EQ(fromRecord.blockSizes, fromGL.blockSizes);
			// For batched programs both maps are empty here, and the block sizes above carry the
			// comparison.
			EXPECT_EQ(fromRecord.members, fromGL.members);
			EXPECT_EQ(withoutLocations(fromRecord.attributes), withoutLocations(fromGL.attributes));
			EXPECT_EQ(shader.GetShaderProgram()->GetUniformsSize(), asked.GetUniformsSize());
			EXPECT_EQ(shader.GetShaderProgram()->GetUniformBlocksSize(), asked.GetUniformBlocksSize());

			// Every attribute has a slot of the vertex format at its location.
			for (const RHI::GL::GLAttribute& attribute : shader.GetShaderProgram()->GetAttributes()) {
				const RHI::GL::GLVertexFormat::Attribute* slot = shader.GetShaderProgram()->GetAttribute(attribute.GetName());
				ASSERT_NE(slot, nullptr) << attribute.GetName();
				EXPECT_EQ(slot->GetIndex(), std::uint32_t(attribute.GetLocation()));
				// The mesh index is a single unsigned integer; the other attributes of these
				// programs are pairs of floats. A new attribute of another shape needs its own
				// case here and in the type check.
				EXPECT_EQ(slot->GetSize(), std::string(attribute.GetName()) == "aMeshIndex" ? 1 : 2);
				EXPECT_EQ(slot->GetType(), std::string(attribute.GetName()) == "aMeshIndex" ? GLenum(GL_UNSIGNED_INT) : GLenum(GL_FLOAT));
				EXPECT_TRUE(slot->IsEnabled());
			}
		}
	}

	TEST_F(ShaderGLTest, TheInstanceBlockOfABatchedProgramHoldsTheBatch)
	{
		struct Case
		{
			EngineProgram program;
			// -1 and 0 both lead to the full block, 585 instances of 112 bytes. An explicit size
			// sets the count itself: 64 × 112 = 7168 is already a multiple of 256, while 100 × 96
			// = 9600 needs 128 more bytes to reach 9728.
			std::int32_t batchSize;
			std::int32_t alignment;
			std::int32_t size;
			std::uint32_t padding;
		};
		// Read before the loop starts to edit the device. The outer remainder in the formulas
		// below matters when the size already fits: with an alignment of 16, 65520 % 16 is 0 and
		// the padding becomes 0 instead of 16. With 256 it is 256 - 240 = 16.
		const std::int32_t own = ServiceLocator::Get().GetRhiCapabilities().GetValue(RHI::RhiCapabilitiesBase::IntValues::UniformBufferOffsetAlignment);
		ASSERT_GT(own, 0);
		const Case cases[] = {
			// 585 × 112 = 65520 and 682 × 96 = 65472, padded to the offset alignment.
			{EngineProgram::DefaultBatchedSprites, -1, 256, 65536, 16},
			{EngineProgram::DefaultBatchedSprites, 0, 256, 65536, 16},
			{EngineProgram::DefaultBatchedSpritesNoTexture, -1, 256, 65536, 64},
			{EngineProgram::DefaultBatchedMeshSprites, -1, own, 65520 + (own - 65520 % own) % own, std::uint32_t((own - 65520 % own) % own)},
			// A device with 16 KiB of uniforms and an alignment of 256 gets 16384 / 256 = 64 instances.
			{EngineProgram::DefaultBatchedSprites, 64, 256, 7168, 0},
			{EngineProgram::DefaultBatchedMeshSpritesNoTexture, 100, 256, 9728, 128},
		};
		for (const Case& test : cases) {
			const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(test.program);
			SCOPED_TRACE(std::string(entry.name) + " with batch size " + std::to_string(test.batchSize));
			// Comes before the load, so that the import already sees the alignment of this case.
			changeDevice([&](GLTesting::EditedDevice& device) { device.with(RHI::RhiCapabilitiesBase::IntValues::UniformBufferOffsetAlignment, test.alignment); });
			Shader shader(entry);
			ASSERT_TRUE(shader.LoadFromRecord(entry.name, Shader::Introspection::NoUniformsInBlocks, entry.variants[0], test.batchSize));
			const GLShaderProgram& program = *shader.GetShaderProgram();
			ASSERT_EQ(program.GetUniformBlocks().size(), 1u);
			const RHI::GL::GLUniformBlock& block = program.GetUniformBlocks()[0];
			EXPECT_STREQ(block.GetName(), "InstancesBlock");
			EXPECT_EQ(block.GetSize(), test.size);
			EXPECT_EQ(block.GetAlignAmount(), test.padding);
			EXPECT_EQ(program.GetUniformBlocksSize(), test.size);
			// Imported without members: the batcher writes the instances raw.
			EXPECT_EQ(block.GetUniforms().size(), 0u);

			// GL agrees on the unpadded size: the batch size line decided the array's length.
			GLint glSize = 0;
			// GL knows nothing of the padding, so it is subtracted: 65536 - 16 = 65520 in the
			// first case.
			glGetActiveUniformBlockiv(program.GetGLHandle(), block.GetIndex(), GL_UNIFORM_BLOCK_DATA_SIZE, &glSize);
			EXPECT_EQ(glSize, test.size - std::int32_t(test.padding));
		}
	}

	TEST_F(ShaderGLTest, AStageThatDoesNotCompileFailsTheLoad)
	{
		const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(EngineProgram::DefaultSprite);
		// A copy of the variant: replacing its source text leaves the catalogue's entry as it was
		// for the reload below.
		ShaderCompiler::ProgramVariant broken = entry.variants[0];
		// The missing semicolon after vec4(1.0) is what stops the compiler; the vertex stage stays
		// good.
		broken.fragmentSource = "#line 1\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0) }\n";
		Shader shader(entry);
		Testing::LogCapture log;
		EXPECT_FALSE(shader.LoadFromRecord(entry.name, Shader::Introspection::Enabled, broken, 0));
		EXPECT_EQ(shader.GetShaderProgram()->GetStatus(), GLShaderProgram::Status::CompilationFailed);
		EXPECT_TRUE(shader.GetShaderProgram()->GetUniforms().empty());
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Shader: "));

		// The same shader loads again from a good record: nothing of the failed attempt remains.
		EXPECT_TRUE(shader.LoadFromRecord(entry.name, Shader::Introspection::Enabled, entry.variants[0], 0));
		EXPECT_EQ(shader.GetShaderProgram()->GetUniforms().size(), 3u);
	}

	TEST_F(ShaderGLTest, CompilerMessagesCountLinesFromTheFileItself)
	{
		// "#line 1" of the text follows the prefix lines, so an error on the file's third line says 3.
		const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(EngineProgram::DefaultSpriteNoTexture);
		ShaderCompiler::ProgramVariant broken = entry.variants[0];
		broken.fragmentSource = "#line 1\nout vec4 fragColor;\n\nvoid main() { fragColor = undefinedName; }\n";
		Shader shader(entry);
		Testing::LogCapture log;
		EXPECT_FALSE(shader.LoadFromRecord(entry.name, Shader::Introspection::Enabled, broken, 585));
		bool found = false;
		for (const Testing::LogRecord& record : log.records()) {
			if (record.message.rfind("Shader: ", 0) == 0) {
				found = true;
				EXPECT_NE(record.message.find("0:3("), std::string::npos) << record.message;
			}
		}
		// Without this the test would pass when no compiler message was logged at all.
		EXPECT_TRUE(found);
	}
}
