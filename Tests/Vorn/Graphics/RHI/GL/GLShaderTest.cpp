/*
 * Checks a single GL shader object from creation through compiling to deletion, with the focus on
 * how a failed compilation is logged. Sources go straight to GL through the shader's handle, then
 * Compile() sets the status and, if asked to, writes one warning made from the compiler's log. For
 * log texts that Mesa does not produce, the GL entry point that returns the log is replaced for a
 * while, with the shader still failing for real.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLShader.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Vorn;
using Vorn::RHI::GL::GLShader;
using Haxel::TraceLevel;

namespace
{
	// Goes to GL as it is, with nothing put ahead of it, and therefore carries its own #version
	// line.
	constexpr const char* GoodFragment = "#version 330\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0); }\n";
	constexpr const char* BrokenFragment = "#version 330\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0) }\n";

	/** What the compiler's log looks like to the shader, made up for the cases Mesa never writes. */
	struct MadeUpCompilerLog
	{
		// Static because a GL function pointer has no room for an object. Two instances at the
		// same time would share the text and the saved pointer.
		static inline std::string text;
		static inline PFNGLGETSHADERINFOLOGPROC original = nullptr;

		explicit MadeUpCompilerLog(std::string log)
		{
			text = std::move(log);
			// Resolve the entry point before replacing it (see GLTestSupport.h).
			epoxy_glGetShaderInfoLog(0, 0, nullptr, nullptr);
			// The call on shader 0 is an error on purpose; it is cleared here so that the test
			// does not trip over it later.
			while (glGetError() != GL_NO_ERROR) {
			}
			// Epoxy's pointer first leads to a resolver and is replaced by the driver's function
			// on the first call. Saved after that call, it is the real function that gets
			// restored.
			original = epoxy_glGetShaderInfoLog;
			epoxy_glGetShaderInfoLog = &get;
		}
		~MadeUpCompilerLog() { epoxy_glGetShaderInfoLog = original; }

		static void get(GLuint, GLsizei bufSize, GLsizei* length, GLchar* log)
		{
			// Leaves room for the terminator, as GL does: a buffer of 2048 takes 2047 characters.
			// The buffer size has to be at least 1.
			const std::size_t written = std::min(text.size(), std::size_t(bufSize - 1));
			std::memcpy(log, text.data(), written);
			log[written] = '\0';
			// GL allows a null pointer here for callers that do not want the length.
			if (length != nullptr) {
				*length = GLsizei(written);
			}
		}
	};

	class GLShaderTest : public GLTesting::GLContextTest
	{
	protected:
		// Null lengths tell GL that the text ends at its NUL.
		static void setSource(const GLShader& shader, const char* text) { glShaderSource(shader.GetGLHandle(), 1, &text, nullptr); }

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
	};

	TEST_F(GLShaderTest, CompilesAndKeepsItsStatus)
	{
		GLShader shader(GL_FRAGMENT_SHADER);
		const GLuint handle = shader.GetGLHandle();
		EXPECT_EQ(glIsShader(handle), GL_TRUE);
		EXPECT_EQ(shader.GetStatus(), GLShader::Status::NotCompiled);
		setSource(shader, GoodFragment);
		EXPECT_TRUE(shader.Compile(true));
		EXPECT_EQ(shader.GetStatus(), GLShader::Status::Compiled);
		GLint type = 0;
		glGetShaderiv(handle, GL_SHADER_TYPE, &type);
		EXPECT_EQ(type, GL_FRAGMENT_SHADER);
	}

	TEST_F(GLShaderTest, DestroyingItDeletesTheGLShader)
	{
		GLuint handle = 0;
		{
			GLShader shader(GL_VERTEX_SHADER);
			handle = shader.GetGLHandle();
		}
		// The shader was attached to no program, so GL deletes it at once and does not merely mark
		// it.
		EXPECT_EQ(glIsShader(handle), GL_FALSE);
	}

	TEST_F(GLShaderTest, AFailedCompilationLogsTheCompilersLogCutAfterItsLastVisibleCharacter)
	{
		const struct
		{
			std::string log;
			std::string message;
		} cases[] = {
			// Leading white space stays; trailing blanks, tabs, line breaks, form and line feeds go.
			{"\t  0:1(2): error: here\n  more\n\r\n \f\v\n", "Shader: \t  0:1(2): error: here\n  more"},
			{"no line break", "Shader: no line break"},
			// Nothing visible at all: the log as it is.
			{"\n\n", "Shader: \n\n"},
			// The buffer holds 2047 characters and the terminator.
			{std::string(3000, 'x'), "Shader: " + std::string(2047, 'x')},
		};
		for (const auto& c : cases) {
			// Made anew in each pass, so the real function is back in place before the next
			// instance saves it.
			MadeUpCompilerLog made(c.log);
			GLShader shader(GL_FRAGMENT_SHADER);
			// The source must really fail: the compile status is the driver's own, and the log is
			// the one thing made up.
			setSource(shader, BrokenFragment);
			Testing::LogCapture log;
			EXPECT_FALSE(shader.Compile(true));
			EXPECT_EQ(shader.GetStatus(), GLShader::Status::CompilationFailed);
			EXPECT_EQ(warnings(log), std::vector<std::string>{c.message});
		}
	}

	TEST_F(GLShaderTest, TheDriversOwnLogLosesItsLineBreak)
	{
		GLShader shader(GL_FRAGMENT_SHADER);
		setSource(shader, BrokenFragment);
		Testing::LogCapture log;
		EXPECT_FALSE(shader.Compile(true));
		GLint length = 0;
		glGetShaderiv(shader.GetGLHandle(), GL_INFO_LOG_LENGTH, &length);
		std::string driverLog(std::size_t(length), '\0');
		glGetShaderInfoLog(shader.GetGLHandle(), length, nullptr, driverLog.data());
		driverLog.resize(std::strlen(driverLog.c_str()));
		// If the driver's log had no line break at its end, the trimming would have nothing to do
		// and the test would show nothing.
		ASSERT_EQ(driverLog.back(), '\n');
		const std::vector<std::string> messages = warnings(log);
		// Fatal, because the next line reads the first message.
		ASSERT_EQ(messages.size(), 1u);
		EXPECT_EQ(messages[0], "Shader: " + driverLog.substr(0, driverLog.find_last_not_of(" \t\f\v\r\n") + 1));
	}

	TEST_F(GLShaderTest, WithoutLoggingAFailureIsOnlyItsStatus)
	{
		GLShader shader(GL_FRAGMENT_SHADER);
		setSource(shader, BrokenFragment);
		Testing::LogCapture log;
		// With false, the failure shows in the return value and the status and nowhere in the log.
		EXPECT_FALSE(shader.Compile(false));
		EXPECT_EQ(shader.GetStatus(), GLShader::Status::CompilationFailed);
		EXPECT_TRUE(warnings(log).empty());
	}
}
