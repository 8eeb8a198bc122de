/*
 * Takes GLShaderProgram through its life of attaching stages, linking, checking, use and reset,
 * and holds its own account of each step against what GL says about the same handle. The first
 * half covers status, logging, retries after failures and the remembered current program, which
 * the class keeps in shared state and which must stay in step with GL. The second half covers the
 * interface of a linked program: uniforms, blocks and attributes come from a ShaderCompiler record
 * if one was given and from GL queries otherwise. Link() has to be followed by CheckLinking()
 * before the outcome counts, and a program that failed goes through Reset() before it is tried
 * again.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vorn;
using Haxel::Containers::StringView;
using Vorn::RHI::GL::GLShaderProgram;
using Haxel::TraceLevel;

namespace
{
	// A triangle that covers the screen, built from the vertex number alone.
	constexpr const char* CoveringVertex =
		"void main() {\n"
		"\tvec2 p = vec2(float(gl_VertexID % 2) * 4.0 - 1.0, float(gl_VertexID / 2) * 4.0 - 1.0);\n"
		"\tgl_Position = vec4(p, 0.0, 1.0);\n"
		"}\n";
	// Has no #version line, since the program class puts its own ahead of the text. The green of
	// 0.5 falls between two byte values, which the pixel check has to allow for.
	constexpr const char* OrangeFragment = "out vec4 fragColor;\nvoid main() { fragColor = vec4(1.0, 0.5, 0.0, 1.0); }\n";
	// Lacks the semicolon after the assignment, so that it fails in the compiler and not in the
	// linker.
	constexpr const char* BrokenFragment = "out vec4 fragColor;\nvoid main() { fragColor = vec4(1.0, 0.5, 0.0, 1.0) }\n";

	using Type = GLShaderProgram::ShaderType;

	class GLShaderProgramTest : public GLTesting::GLContextTest
	{
	protected:
		// Asks GL and not the wrapper, so a wrong count in the wrapper cannot confirm itself.
		static GLint programValue(const GLShaderProgram& program, GLenum name)
		{
			GLint value = 0;
			glGetProgramiv(program.GetGLHandle(), name, &value);
			return value;
		}

		// Passes the text as a single piece; the test with two pieces calls
		// AttachShaderFromStrings() directly.
		static bool attach(GLShaderProgram& program, Type type, const char* text)
		{
			const StringView view(text);
			return program.AttachShaderFromStrings(type, &view, 1);
		}

		/** The messages of the Warning records. */
		static std::vector<std::string> warnings(const Testing::LogCapture& log)
		{
			// Compile and link failures are logged at this level. Tests compare the full list, so
			// a second warning for the same failure is noticed too.
			std::vector<std::string> messages;
			for (const Testing::LogRecord& record : log.records()) {
				if (record.level == TraceLevel::Warning) {
					messages.push_back(record.message);
				}
			}
			return messages;
		}

		/** What the driver itself says about `text` as a fragment stage. */
		static std::string compilerLog(const char* text)
		{
			const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
			// The same two lines that the program class puts ahead of a stage. The driver's
			// messages carry line numbers, so a different prefix would give a different log and
			// the comparison in the tests would fail.
			const char* texts[] = {"#version 330\n", "#line 0\n", text};
			glShaderSource(shader, 3, texts, nullptr);
			glCompileShader(shader);
			GLint length = 0;
			glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
			// GL's length counts the terminating NUL, and it is 0 when there is no log.
			std::string log(std::size_t(length), '\0');
			glGetShaderInfoLog(shader, length, nullptr, log.data());
			glDeleteShader(shader);
			// Cuts the string at its first NUL, so that the terminator does not become part of the
			// text that is compared.
			log.resize(std::strlen(log.c_str()));
			return log;
		}
	};

	TEST_F(GLShaderProgramTest, StagesFromPiecesLinkAndDraw)
	{
		GLShaderProgram program;
		// A new program already owns a GL program, before any stage is attached. A batch size of
		// -1 means that none has been set.
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::NotLinked);
		EXPECT_EQ(program.GetIntrospection(), GLShaderProgram::Introspection::Disabled);
		EXPECT_EQ(program.GetBatchSize(), -1);
		EXPECT_TRUE(program.ShouldLogOnErrors());
		EXPECT_EQ(glIsProgram(program.GetGLHandle()), GL_TRUE);

		// Views into one text, none of them ending in NUL: only their lengths tell where they end.
		const std::string text = std::string("#define RED 1.0\n") + "out vec4 fragColor;\nvoid main() { fragColor = vec4(RED, 0.5, 0.0, 1.0); }\n";
		const std::size_t split = std::strlen("#define RED 1.0\n");
		// The cut lies before the line break: the first piece is the 15 characters of "#define RED
		// 1.0", the second begins with the break. If the first were read up to a NUL, the whole
		// text would go in twice and main() would be defined twice.
		const StringView pieces[] = {StringView(text.data(), split - 1), StringView(text.data() + split - 1, text.size() - split + 1)};
		ASSERT_TRUE(attach(program, Type::Vertex, CoveringVertex));
		ASSERT_TRUE(program.AttachShaderFromStrings(Type::Fragment, pieces, 2));
		// The wrapper's count and GL's are checked separately, here and after the stages are
		// deleted.
		EXPECT_EQ(program.GetAttachedShaderCount(), 2u);
		EXPECT_EQ(programValue(program, GL_ATTACHED_SHADERS), 2);

		program.Link();
		ASSERT_TRUE(program.CheckLinking());
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::Linked);
		EXPECT_TRUE(program.IsLinked());
		// Asked again, the status answers without GL.
		EXPECT_TRUE(program.CheckLinking());
		// A linked program keeps its executable when its stages are detached and deleted; the draw
		// below relies on that.
		program.DeleteAttachedShaders();
		EXPECT_EQ(program.GetAttachedShaderCount(), 0u);
		EXPECT_EQ(programValue(program, GL_ATTACHED_SHADERS), 0);

		GLuint vertexArray = 0;
		// The triangle reads no attributes, but a core profile still refuses to draw without a
		// vertex array bound.
		glGenVertexArrays(1, &vertexArray);
		glBindVertexArray(vertexArray);
		// Blue shares no channel value with the orange that is expected, so a pixel that was not
		// drawn fails in red and in blue.
		glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
		glClear(GL_COLOR_BUFFER_BIT);
		program.Use();
		// Vertex numbers 0, 1 and 2 become (-1, -1), (3, -1) and (-1, 3), a triangle that contains
		// the whole square from -1 to 1.
		glDrawArrays(GL_TRIANGLES, 0, 3);
		std::uint8_t pixel[4] = {};
		glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
		EXPECT_EQ(pixel[0], 255);
		// 0.5 times 255 is 127.5, which a driver may round to 127 or 128.
		EXPECT_NEAR(pixel[1], 128, 1);
		EXPECT_EQ(pixel[2], 0);
		glBindVertexArray(0);
		glDeleteVertexArrays(1, &vertexArray);
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GLShaderProgramTest, ABrokenStageIsReportedAndDropped)
	{
		const std::string driverLog = compilerLog(BrokenFragment);
		ASSERT_FALSE(driverLog.empty());
		// Makes sure that the driver's log really has trailing white space, as the trimming would
		// otherwise go untested.
		ASSERT_NE(driverLog.find_last_not_of(" \t\f\v\r\n"), driverLog.size() - 1) << "the driver's log ends in a line break";

		GLShaderProgram program;
		ASSERT_TRUE(attach(program, Type::Vertex, CoveringVertex));
		Testing::LogCapture log;
		EXPECT_FALSE(attach(program, Type::Fragment, BrokenFragment));
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::CompilationFailed);
		// The broken stage is not kept, neither by the wrapper nor in GL, while the vertex stage
		// attached before it stays.
		EXPECT_EQ(program.GetAttachedShaderCount(), 1u);
		EXPECT_EQ(programValue(program, GL_ATTACHED_SHADERS), 1);
		// The position found is that of the last visible character; adding 1 turns it into a
		// length that includes it.
		const std::vector<std::string> expected = {"Shader: " + driverLog.substr(0, driverLog.find_last_not_of(" \t\f\v\r\n") + 1)};
		EXPECT_EQ(warnings(log), expected);
	}

	TEST_F(GLShaderProgramTest, AQuietProgramLogsNoFailure)
	{
		GLShaderProgram quiet;
		// Has to come before the stages, because a compile failure is logged while attaching.
		quiet.SetShouldLogOnErrors(false);
		Testing::LogCapture log;
		EXPECT_FALSE(attach(quiet, Type::Fragment, BrokenFragment));
		EXPECT_EQ(quiet.GetStatus(), GLShaderProgram::Status::CompilationFailed);
		// A stage without main() compiles, as the missing entry point is a matter for the linker.
		// This gives a link failure after the compile failure, so both kinds are seen to stay
		// silent.
		ASSERT_TRUE(attach(quiet, Type::Vertex, "void helper() {}\n"));
		quiet.Link();
		EXPECT_FALSE(quiet.CheckLinking());
		EXPECT_TRUE(warnings(log).empty());
	}

	TEST_F(GLShaderProgramTest, ALinkFailureIsReported)
	{
		const char* noMain = "void helper() {}\n";
		GLShaderProgram program;
		ASSERT_TRUE(attach(program, Type::Vertex, noMain));
		ASSERT_TRUE(attach(program, Type::Fragment, OrangeFragment));
		Testing::LogCapture log;
		// The capture spans Link() and CheckLinking(), so it does not matter which of the two
		// writes the warning.
		program.Link();
		EXPECT_FALSE(program.CheckLinking());
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::LinkingFailed);
		GLint length = 0;
		glGetProgramiv(program.GetGLHandle(), GL_INFO_LOG_LENGTH, &length);
		// The log stays with the program after the failed link and can be read a second time here.
		std::string driverLog(std::size_t(length), '\0');
		glGetProgramInfoLog(program.GetGLHandle(), length, nullptr, driverLog.data());
		driverLog.resize(std::strlen(driverLog.c_str()));
		// Unlike a stage's log, the linker's is passed on as it is, with no "Shader: " in front
		// and no trimming.
		EXPECT_EQ(warnings(log), std::vector<std::string>{driverLog});
	}

	TEST_F(GLShaderProgramTest, ARetryAfterAFailedStageLinksOnlyItsOwnStages)
	{
		GLShaderProgram program;
		ASSERT_TRUE(attach(program, Type::Vertex, CoveringVertex));
		ASSERT_FALSE(attach(program, Type::Fragment, BrokenFragment));
		const GLuint handle = program.GetGLHandle();

		// Never linked: the GL program stays, its stages go.
		program.SetBatchSize(128);
		program.Reset();
		EXPECT_EQ(program.GetGLHandle(), handle);
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::NotLinked);
		EXPECT_EQ(program.GetBatchSize(), -1);
		EXPECT_EQ(program.GetAttachedShaderCount(), 0u);
		// The vertex stage from the first try must be gone in GL as well. If it stayed, the retry
		// would link two vertex stages that both define main().
		EXPECT_EQ(programValue(program, GL_ATTACHED_SHADERS), 0);

		ASSERT_TRUE(attach(program, Type::Vertex, CoveringVertex));
		ASSERT_TRUE(attach(program, Type::Fragment, OrangeFragment));
		// Two and not three: the stages of the retry alone.
		EXPECT_EQ(programValue(program, GL_ATTACHED_SHADERS), 2);
		program.Link();
		EXPECT_TRUE(program.CheckLinking());
	}

	TEST_F(GLShaderProgramTest, ARetryAfterAFailedLinkStartsFromAFreshProgram)
	{
		GLShaderProgram program;
		ASSERT_TRUE(attach(program, Type::Vertex, "void helper() {}\n"));
		ASSERT_TRUE(attach(program, Type::Fragment, OrangeFragment));
		// The failure is intended here, and its log is checked elsewhere.
		program.SetShouldLogOnErrors(false);
		program.Link();
		ASSERT_FALSE(program.CheckLinking());

		program.Reset();
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::NotLinked);
		EXPECT_EQ(program.GetAttachedShaderCount(), 0u);
		// The handle is not compared with the earlier one, because GL is free to give a released
		// name out again.
		EXPECT_EQ(glIsProgram(program.GetGLHandle()), GL_TRUE);
		EXPECT_EQ(programValue(program, GL_ATTACHED_SHADERS), 0);
		EXPECT_EQ(programValue(program, GL_LINK_STATUS), GL_FALSE);

		ASSERT_TRUE(attach(program, Type::Vertex, CoveringVertex));
		ASSERT_TRUE(attach(program, Type::Fragment, OrangeFragment));
		program.Link();
		EXPECT_TRUE(program.CheckLinking());
	}

	TEST_F(GLShaderProgramTest, UseSkipsTheProgramAlreadyCurrent)
	{
		GLShaderProgram first;
		GLShaderProgram second;
		for (GLShaderProgram* program : {&first, &second}) {
			ASSERT_TRUE(attach(*program, Type::Vertex, CoveringVertex));
			ASSERT_TRUE(attach(*program, Type::Fragment, OrangeFragment));
			program->Link();
			ASSERT_TRUE(program->CheckLinking());
			program->DeleteAttachedShaders();
		}
		// Counting starts after both programs are linked, so the expected numbers come from the
		// Use() calls alone.
		GLTesting::GLCallCounter calls;
		first.Use();
		first.Use();
		// The second call finds its program already current and does not reach GL.
		EXPECT_EQ(calls.useProgram(), 1);
		GLint current = 0;
		glGetIntegerv(GL_CURRENT_PROGRAM, &current);
		EXPECT_EQ(GLuint(current), first.GetGLHandle());
		// The remembered name must equal GL's own. If they drifted apart, Use() would skip a
		// switch that is needed.
		EXPECT_EQ(GLShaderProgram::GetBoundProgram(), first.GetGLHandle());
		second.Use();
		first.Use();
		// Going to the second program and back adds two calls to the first one, which makes 3.
		EXPECT_EQ(calls.useProgram(), 3);

		// A linked program that is current is let go of when it is reset.
		first.Reset();
		glGetIntegerv(GL_CURRENT_PROGRAM, &current);
		EXPECT_EQ(current, 0);
		EXPECT_EQ(GLShaderProgram::GetBoundProgram(), 0u);
		EXPECT_EQ(programValue(first, GL_LINK_STATUS), GL_FALSE);
	}

	TEST_F(GLShaderProgramTest, ANewProgramWithTheNameOfADestroyedCurrentOneIsMadeCurrent)
	{
		GLuint name = 0;
		{
			// The inner scope destroys the program while it is current, which is the case under
			// test.
			GLShaderProgram program;
			name = program.GetGLHandle();
			ASSERT_TRUE(attach(program, Type::Vertex, CoveringVertex));
			ASSERT_TRUE(attach(program, Type::Fragment, OrangeFragment));
			program.Link();
			ASSERT_TRUE(program.CheckLinking());
			program.Use();
		}
		// Starts at -1, so that the 0 expected below can only have been written by GL.
		GLint current = -1;
		glGetIntegerv(GL_CURRENT_PROGRAM, &current);
		EXPECT_EQ(current, 0);
		EXPECT_EQ(GLShaderProgram::GetBoundProgram(), 0u);
		// The name is really free. Had the program still been current, GL would merely have marked
		// it for deletion and gone on calling it a program.
		EXPECT_EQ(glIsProgram(name), GL_FALSE);

		GLShaderProgram next;
		ASSERT_TRUE(attach(next, Type::Vertex, CoveringVertex));
		ASSERT_TRUE(attach(next, Type::Fragment, OrangeFragment));
		next.Link();
		ASSERT_TRUE(next.CheckLinking());
		GLTesting::GLCallCounter calls;
		next.Use();
		// If the class still remembered the destroyed name and GL had given it out again, Use()
		// would take the new program for the current one and skip the call. Whether the name does
		// come back is up to GL; the count has to be 1 either way.
		EXPECT_EQ(calls.useProgram(), 1);
		glGetIntegerv(GL_CURRENT_PROGRAM, &current);
		EXPECT_EQ(GLuint(current), next.GetGLHandle());
	}

	TEST_F(GLShaderProgramTest, AnUnknownStageIsRefused)
	{
		GLShaderProgram program;
		Testing::LogCapture log;
		// The two stages in use here are the vertex and the fragment stage; 2 is outside the
		// enumeration.
		EXPECT_FALSE(attach(program, Type(2), OrangeFragment));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Shader stage 2 is not known"));
		EXPECT_EQ(program.GetAttachedShaderCount(), 0u);
		// The refusal comes before any compiling, so the status does not turn into
		// CompilationFailed.
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::NotLinked);
	}

	// ---- The interface of a linked program ------------------------------------------------------

	constexpr const char* ReflectedVertex =
		"uniform mat4 uProjectionMatrix;\n"
		"layout(std140) uniform InstanceBlock { mat4 modelMatrix; vec4 color; vec2 spriteSize; };\n"
		"layout(packed) uniform UnusedBlock { vec4 never; };\n"
		"in vec2 aPosition;\n"
		"in vec2 aUnused;\n"
		"out vec4 vColor;\n"
		"void main() { gl_Position = uProjectionMatrix * modelMatrix * vec4(aPosition * spriteSize, float(gl_VertexID), 1.0); vColor = color; }\n";
	// Samples the texture and uses the colour from the vertex stage, so that the linker keeps
	// uTexture and the color member as active.
	constexpr const char* ReflectedFragment = "in vec4 vColor;\nuniform sampler2D uTexture;\nout vec4 fragColor;\nvoid main() { fragColor = texture(uTexture, vec2(0.5)) * vColor; }\n";

	constexpr ShaderCompiler::Uniform ReflectedUniforms[] = {{"uProjectionMatrix", ShaderCompiler::UniformType::Mat4, 0, 0, 0}};
	constexpr ShaderCompiler::Sampler ReflectedSamplers[] = {{"uTexture", 0, 0}};
	// Samplers stand apart from the uniforms in the record, but the import puts both into one
	// list.
	constexpr ShaderCompiler::Uniform ReflectedMembers[] = {
		{"modelMatrix", ShaderCompiler::UniformType::Mat4, 0, 0, 0},
		{"color", ShaderCompiler::UniformType::Vec4, 0, 0, 64},
		{"spriteSize", ShaderCompiler::UniformType::Vec2, 0, 0, 80},
	};
	constexpr ShaderCompiler::Uniform UnusedMembers[] = {{"never", ShaderCompiler::UniformType::Vec4, 0, 0, 0}};
	// The last number of a member is its byte offset by the std140 rules: the matrix takes 64
	// bytes, so color starts at 64 and spriteSize at 80. It ends at 88, which is rounded up to a
	// multiple of 16 and gives the block size of 96.
	constexpr ShaderCompiler::UniformBlock ReflectedBlocks[] = {
		{"InstanceBlock", 96, 0, 3, ReflectedMembers},
		{"UnusedBlock", 16, 0, 1, UnusedMembers},
	};
	// The -1 stands where block members have their offset, as attributes lie in no block.
	constexpr ShaderCompiler::Uniform ReflectedAttributes[] = {
		{"aPosition", ShaderCompiler::UniformType::Vec2, 0, 0, -1},
		{"aUnused", ShaderCompiler::UniformType::Vec2, 0, 0, -1},
		{"gl_VertexID", ShaderCompiler::UniformType::Int, 0, 0, -1},
	};
	// A count goes ahead of the array it belongs to: 1 uniform, 2 blocks, 1 sampler and 3
	// attributes. The counts are written by hand and have to follow a change to the arrays.
	constexpr ShaderCompiler::ProgramVariant ReflectedVariant = {"", "", nullptr, nullptr, 1, ReflectedUniforms, 2, ReflectedBlocks, 1,
		ReflectedSamplers, 3, ReflectedAttributes, nullptr, 0, nullptr, 0};

	TEST_F(GLShaderProgramTest, TheInterfaceIsImportedFromTheRecord)
	{
		// Both modes must import the same uniforms, blocks and attributes; they differ in the
		// members of a block, which the branch below tells apart.
		for (const auto introspection : {GLShaderProgram::Introspection::Enabled, GLShaderProgram::Introspection::NoUniformsInBlocks}) {
			GLShaderProgram program;
			ASSERT_TRUE(GLTesting::linkProgram(program, ReflectedVertex, ReflectedFragment, &ReflectedVariant, introspection));
			EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::LinkedWithIntrospection);
			// The program lets go of the record once the import is done.
			EXPECT_EQ(program.GetReflection(), nullptr);

			ASSERT_EQ(program.GetUniforms().size(), 2u);
			EXPECT_STREQ(program.GetUniforms()[0].GetName(), "uProjectionMatrix");
			// The record holds no usable location, so the value has to come from the linked
			// program. It is compared with GL's answer because the linker chooses it.
			EXPECT_EQ(program.GetUniforms()[0].GetLocation(), glGetUniformLocation(program.GetGLHandle(), "uProjectionMatrix"));
			EXPECT_STREQ(program.GetUniforms()[1].GetName(), "uTexture");
			EXPECT_EQ(program.GetUniforms()[1].GetGLType(), GLenum(GL_SAMPLER_2D));
			// 64 bytes for the matrix and 4 for the sampler; block members are not part of this
			// sum.
			EXPECT_EQ(program.GetUniformsSize(), 64 + 4);

			// The block the linker dropped is not imported and its size does not count.
			ASSERT_EQ(program.GetUniformBlocks().size(), 1u);
			const RHI::GL::GLUniformBlock& block = program.GetUniformBlocks()[0];
			EXPECT_STREQ(block.GetName(), "InstanceBlock");
			EXPECT_EQ(block.GetIndex(), glGetUniformBlockIndex(program.GetGLHandle(), "InstanceBlock"));
			EXPECT_EQ(program.GetUniformBlocksSize(), block.GetSize());
			// No binding point has been given to the block yet.
			EXPECT_EQ(block.GetBindingIndex(), -1);
			if (introspection == GLShaderProgram::Introspection::Enabled) {
				ASSERT_EQ(block.GetUniforms().size(), 3u);
				const RHI::GL::GLUniform* color = block.GetUniforms().find("color");
				ASSERT_NE(color, nullptr);
				EXPECT_EQ(color->GetOffset(), 64);
				// GL gives no location to a uniform inside a block; its offset and block index are
				// what place it.
				EXPECT_EQ(color->GetLocation(), -1);
				EXPECT_EQ(color->GetBlockIndex(), std::int32_t(block.GetIndex()));
			} else {
				EXPECT_EQ(block.GetUniforms().size(), 0u);
			}

			// An attribute the linker dropped and the built-in keep no location, slot or map entry.
			ASSERT_EQ(program.GetAttributes().size(), 3u);
			// The linker picks the location, so the test asks for a valid one and not for a
			// certain number.
			EXPECT_GE(program.GetAttributes()[0].GetLocation(), 0);
			EXPECT_EQ(program.GetAttributes()[1].GetLocation(), -1);
			EXPECT_EQ(program.GetAttributes()[2].GetLocation(), -1);
			EXPECT_EQ(program.GetAttributeLocations().size(), 1u);
			EXPECT_NE(program.GetAttribute("aPosition"), nullptr);
			EXPECT_EQ(program.GetAttribute("aUnused"), nullptr);
			EXPECT_EQ(program.GetAttribute("gl_VertexID"), nullptr);
			EXPECT_EQ(program.GetAttribute("aMissing"), nullptr);
		}
	}

	TEST_F(GLShaderProgramTest, DisabledIntrospectionImportsNothingAndResetForgetsTheInterface)
	{
		GLShaderProgram program;
		// The record is handed over here too, which shows that the mode alone decides whether it
		// is read.
		ASSERT_TRUE(GLTesting::linkProgram(program, ReflectedVertex, ReflectedFragment, &ReflectedVariant, GLShaderProgram::Introspection::Disabled));
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::Linked);
		EXPECT_TRUE(program.GetUniforms().empty());
		EXPECT_EQ(program.GetReflection(), nullptr);

		// The same program object again, now with the helper's default mode, which does import.
		ASSERT_TRUE(GLTesting::linkProgram(program, ReflectedVertex, ReflectedFragment, &ReflectedVariant));
		ASSERT_FALSE(program.GetUniforms().empty());
		// A second import changes nothing.
		program.SetReflection(&ReflectedVariant);
		program.ImportReflection();
		// Still 2: an import that ran again would have added the same uniform and sampler once
		// more and made 4.
		EXPECT_EQ(program.GetUniforms().size(), 2u);

		program.SetBatchSize(12);
		program.Reset();
		EXPECT_TRUE(program.GetUniforms().empty());
		EXPECT_TRUE(program.GetUniformBlocks().empty());
		EXPECT_TRUE(program.GetAttributes().empty());
		EXPECT_EQ(program.GetAttributeLocations().size(), 0u);
		EXPECT_EQ(program.GetAttribute("aPosition"), nullptr);
		EXPECT_EQ(program.GetUniformsSize(), 0);
		EXPECT_EQ(program.GetUniformBlocksSize(), 0);
		EXPECT_EQ(program.GetBatchSize(), -1);
		// The slot that aPosition had enabled must be off again, or the next link would inherit an
		// attribute it may not have.
		for (std::uint32_t i = 0; i < RHI::GL::GLVertexFormat::MaxAttributes; i++) {
			EXPECT_FALSE(program.GetVertexFormat()[i].IsEnabled());
		}

		Testing::LogCapture log;
		// A null name is caught by an assertion that is logged, and the lookup then answers null.
		EXPECT_EQ(program.GetAttribute(nullptr), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "name"));
	}

	TEST_F(GLShaderProgramTest, WithoutARecordTheInterfaceIsAskedOfGL)
	{
		GLShaderProgram program;
		// No record is passed, so names, types and offsets come from GL's queries on the linked
		// program.
		ASSERT_TRUE(GLTesting::linkProgram(program, ReflectedVertex, ReflectedFragment));
		ASSERT_EQ(program.GetUniforms().size(), 2u);
		ASSERT_EQ(program.GetUniformBlocks().size(), 1u);
		EXPECT_EQ(program.GetUniformBlocks()[0].GetUniforms().size(), 3u);
		const RHI::GL::GLUniform* size = program.GetUniformBlocks()[0].GetUniforms().find("spriteSize");
		ASSERT_NE(size, nullptr);
		// The same 80 as in the hand-written record, since std140 fixes the layout for every
		// driver.
		EXPECT_EQ(size->GetOffset(), 80);
		EXPECT_EQ(size->GetGLType(), GLenum(GL_FLOAT_VEC2));
		// The built-in is listed by GL, without a location or a slot.
		bool builtIn = false;
		// Searched by name, because GL does not promise an order for its attributes.
		for (const RHI::GL::GLAttribute& attribute : program.GetAttributes()) {
			if (std::string(attribute.GetName()) == "gl_VertexID") {
				builtIn = true;
				EXPECT_EQ(attribute.GetLocation(), -1);
			}
		}
		EXPECT_TRUE(builtIn);
		EXPECT_NE(program.GetAttribute("aPosition"), nullptr);
	}

	TEST_F(GLShaderProgramTest, NamesAndCountsBeyondTheTablesAreCutNotWrittenPast)
	{
		// 50 characters: more than a uniform's 47 and an attribute's 31.
		const std::string longName(50, 'u');
		// The attribute gets an "a" in place of the first "u". It stays 50 characters long, yet
		// differs from the uniform, as both live in one shader.
		const std::string vertex = "uniform float " + longName + ";\nin vec2 a" + longName.substr(1) + ";\n"
			"void main() { gl_Position = vec4(a" + longName.substr(1) + ", " + longName + ", 1.0); }\n";
		// The record points into the strings and does not own them, so longName and attributeName
		// have to outlive the link.
		const ShaderCompiler::Uniform uniforms[] = {{longName.c_str(), ShaderCompiler::UniformType::Float, 0, 0, 0}};
		const std::string attributeName = "a" + longName.substr(1);
		const ShaderCompiler::Uniform attributes[] = {{attributeName.c_str(), ShaderCompiler::UniformType::Vec2, 0, 0, -1}};
		const ShaderCompiler::ProgramVariant variant = {"", "", nullptr, nullptr, 1, uniforms, 0, nullptr, 0, nullptr, 1, attributes, nullptr, 0, nullptr, 0};
		GLShaderProgram program;
		Testing::LogCapture log;
		ASSERT_TRUE(GLTesting::linkProgram(program, vertex.c_str(), OrangeFragment, &variant));
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "length < MaxNameLength"));
		// 47 characters and the terminator fill the uniform's 48 bytes; in the same way an
		// attribute keeps 31 of 32.
		EXPECT_EQ(std::string(program.GetUniforms()[0].GetName()), longName.substr(0, 47));
		EXPECT_EQ(std::string(program.GetAttributes()[0].GetName()), attributeName.substr(0, 31));

		// Seventeen attributes: the vertex format has 16 slots, the map 16 names.
		std::string many;
		std::string sum;
		// All 17 attributes go into the sum, because the linker would drop one that is not read
		// and the count would fall back to the limit.
		for (int i = 0; i < 17; i++) {
			many += "in float a" + std::to_string(i) + ";\n";
			sum += (i == 0 ? "" : " + ") + std::string("a") + std::to_string(i);
		}
		many += "void main() { gl_Position = vec4(" + sum + "); }\n";
		GLShaderProgram crowded;
		// GL guarantees just 16 attributes, so a driver may refuse to link this program. There is
		// then nothing to cut and the checks are passed over.
		if (GLTesting::linkProgram(crowded, many.c_str(), OrangeFragment)) {
			EXPECT_TRUE(log.contains(TraceLevel::Warning, "More active attributes (17) than supported by the vertex format class (16)"));
			EXPECT_LE(crowded.GetAttributeLocations().size(), 16u);
		}
	}
}
