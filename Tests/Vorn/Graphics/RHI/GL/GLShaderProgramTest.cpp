#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>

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
	constexpr const char* OrangeFragment = "out vec4 fragColor;\nvoid main() { fragColor = vec4(1.0, 0.5, 0.0, 1.0); }\n";
	constexpr const char* BrokenFragment = "out vec4 fragColor;\nvoid main() { fragColor = vec4(1.0, 0.5, 0.0, 1.0) }\n";

	using Type = GLShaderProgram::ShaderType;

	class GLShaderProgramTest : public GLTesting::GLContextTest
	{
	protected:
		static GLint programValue(const GLShaderProgram& program, GLenum name)
		{
			GLint value = 0;
			glGetProgramiv(program.GetGLHandle(), name, &value);
			return value;
		}

		static bool attach(GLShaderProgram& program, Type type, const char* text)
		{
			const StringView view(text);
			return program.AttachShaderFromStrings(type, &view, 1);
		}

		/** The messages of the Warning records. */
		static std::vector<std::string> warnings(const Testing::LogCapture& log)
		{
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
			const char* texts[] = {"#version 330\n", "#line 0\n", text};
			glShaderSource(shader, 3, texts, nullptr);
			glCompileShader(shader);
			GLint length = 0;
			glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
			std::string log(std::size_t(length), '\0');
			glGetShaderInfoLog(shader, length, nullptr, log.data());
			glDeleteShader(shader);
			log.resize(std::strlen(log.c_str()));
			return log;
		}
	};

	TEST_F(GLShaderProgramTest, StagesFromPiecesLinkAndDraw)
	{
		GLShaderProgram program;
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::NotLinked);
		EXPECT_EQ(program.GetIntrospection(), GLShaderProgram::Introspection::Disabled);
		EXPECT_EQ(program.GetBatchSize(), -1);
		EXPECT_TRUE(program.ShouldLogOnErrors());
		EXPECT_EQ(glIsProgram(program.GetGLHandle()), GL_TRUE);

		// Views into one text, none of them ending in NUL: only their lengths tell where they end.
		const std::string text = std::string("#define RED 1.0\n") + "out vec4 fragColor;\nvoid main() { fragColor = vec4(RED, 0.5, 0.0, 1.0); }\n";
		const std::size_t split = std::strlen("#define RED 1.0\n");
		const StringView pieces[] = {StringView(text.data(), split - 1), StringView(text.data() + split - 1, text.size() - split + 1)};
		ASSERT_TRUE(attach(program, Type::Vertex, CoveringVertex));
		ASSERT_TRUE(program.AttachShaderFromStrings(Type::Fragment, pieces, 2));
		EXPECT_EQ(program.GetAttachedShaderCount(), 2u);
		EXPECT_EQ(programValue(program, GL_ATTACHED_SHADERS), 2);

		program.Link();
		ASSERT_TRUE(program.CheckLinking());
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::Linked);
		EXPECT_TRUE(program.IsLinked());
		// Asked again, the status answers without GL.
		EXPECT_TRUE(program.CheckLinking());
		program.DeleteAttachedShaders();
		EXPECT_EQ(program.GetAttachedShaderCount(), 0u);
		EXPECT_EQ(programValue(program, GL_ATTACHED_SHADERS), 0);

		GLuint vertexArray = 0;
		glGenVertexArrays(1, &vertexArray);
		glBindVertexArray(vertexArray);
		glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
		glClear(GL_COLOR_BUFFER_BIT);
		program.Use();
		glDrawArrays(GL_TRIANGLES, 0, 3);
		std::uint8_t pixel[4] = {};
		glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
		EXPECT_EQ(pixel[0], 255);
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
		ASSERT_NE(driverLog.find_last_not_of(" \t\f\v\r\n"), driverLog.size() - 1) << "the driver's log ends in a line break";

		GLShaderProgram program;
		ASSERT_TRUE(attach(program, Type::Vertex, CoveringVertex));
		Testing::LogCapture log;
		EXPECT_FALSE(attach(program, Type::Fragment, BrokenFragment));
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::CompilationFailed);
		EXPECT_EQ(program.GetAttachedShaderCount(), 1u);
		EXPECT_EQ(programValue(program, GL_ATTACHED_SHADERS), 1);
		const std::vector<std::string> expected = {"Shader: " + driverLog.substr(0, driverLog.find_last_not_of(" \t\f\v\r\n") + 1)};
		EXPECT_EQ(warnings(log), expected);
	}

	TEST_F(GLShaderProgramTest, AQuietProgramLogsNoFailure)
	{
		GLShaderProgram quiet;
		quiet.SetShouldLogOnErrors(false);
		Testing::LogCapture log;
		EXPECT_FALSE(attach(quiet, Type::Fragment, BrokenFragment));
		EXPECT_EQ(quiet.GetStatus(), GLShaderProgram::Status::CompilationFailed);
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
		program.Link();
		EXPECT_FALSE(program.CheckLinking());
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::LinkingFailed);
		GLint length = 0;
		glGetProgramiv(program.GetGLHandle(), GL_INFO_LOG_LENGTH, &length);
		std::string driverLog(std::size_t(length), '\0');
		glGetProgramInfoLog(program.GetGLHandle(), length, nullptr, driverLog.data());
		driverLog.resize(std::strlen(driverLog.c_str()));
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
		EXPECT_EQ(programValue(program, GL_ATTACHED_SHADERS), 0);

		ASSERT_TRUE(attach(program, Type::Vertex, CoveringVertex));
		ASSERT_TRUE(attach(program, Type::Fragment, OrangeFragment));
		EXPECT_EQ(programValue(program, GL_ATTACHED_SHADERS), 2);
		program.Link();
		EXPECT_TRUE(program.CheckLinking());
	}

	TEST_F(GLShaderProgramTest, ARetryAfterAFailedLinkStartsFromAFreshProgram)
	{
		GLShaderProgram program;
		ASSERT_TRUE(attach(program, Type::Vertex, "void helper() {}\n"));
		ASSERT_TRUE(attach(program, Type::Fragment, OrangeFragment));
		program.SetShouldLogOnErrors(false);
		program.Link();
		ASSERT_FALSE(program.CheckLinking());

		program.Reset();
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::NotLinked);
		EXPECT_EQ(program.GetAttachedShaderCount(), 0u);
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
		GLTesting::GLCallCounter calls;
		first.Use();
		first.Use();
		EXPECT_EQ(calls.useProgram(), 1);
		GLint current = 0;
		glGetIntegerv(GL_CURRENT_PROGRAM, &current);
		EXPECT_EQ(GLuint(current), first.GetGLHandle());
		EXPECT_EQ(GLShaderProgram::GetBoundProgram(), first.GetGLHandle());
		second.Use();
		first.Use();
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
			GLShaderProgram program;
			name = program.GetGLHandle();
			ASSERT_TRUE(attach(program, Type::Vertex, CoveringVertex));
			ASSERT_TRUE(attach(program, Type::Fragment, OrangeFragment));
			program.Link();
			ASSERT_TRUE(program.CheckLinking());
			program.Use();
		}
		GLint current = -1;
		glGetIntegerv(GL_CURRENT_PROGRAM, &current);
		EXPECT_EQ(current, 0);
		EXPECT_EQ(GLShaderProgram::GetBoundProgram(), 0u);
		EXPECT_EQ(glIsProgram(name), GL_FALSE);

		GLShaderProgram next;
		ASSERT_TRUE(attach(next, Type::Vertex, CoveringVertex));
		ASSERT_TRUE(attach(next, Type::Fragment, OrangeFragment));
		next.Link();
		ASSERT_TRUE(next.CheckLinking());
		GLTesting::GLCallCounter calls;
		next.Use();
		EXPECT_EQ(calls.useProgram(), 1);
		glGetIntegerv(GL_CURRENT_PROGRAM, &current);
		EXPECT_EQ(GLuint(current), next.GetGLHandle());
	}

	TEST_F(GLShaderProgramTest, AnUnknownStageIsRefused)
	{
		GLShaderProgram program;
		Testing::LogCapture log;
		EXPECT_FALSE(attach(program, Type(2), OrangeFragment));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Shader stage 2 is not known"));
		EXPECT_EQ(program.GetAttachedShaderCount(), 0u);
		EXPECT_EQ(program.GetStatus(), GLShaderProgram::Status::NotLinked);
	}
}
