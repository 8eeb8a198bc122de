#include "Vorn/Graphics/RHI/GL/GLShader.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/StringView.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	namespace
	{
		constexpr GLsizei MaxInfoLogLength = 2048;

		/** Shared by every failed compilation: they happen one at a time, on the main thread. */
		char infoLogBuffer[MaxInfoLogLength];

		bool isBlank(char c) noexcept
		{
			return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
		}
	}

	GLShader::GLShader(std::uint32_t type) : _glHandle(glCreateShader(type)), _status(Status::NotCompiled) {}

	GLShader::~GLShader()
	{
		glDeleteShader(_glHandle);
	}

	bool GLShader::Compile(bool shouldLog)
	{
		glCompileShader(_glHandle);
		if (_status != Status::Compiled) {
			GLint compiled = GL_FALSE;
			glGetShaderiv(_glHandle, GL_COMPILE_STATUS, &compiled);
			if (compiled == GL_FALSE) {
				return CheckCompilation(shouldLog);
			}
			_status = Status::Compiled;
		}
		return true;
	}

	bool GLShader::CheckCompilation(bool shouldLog)
	{
		if (shouldLog) {
			GLint length = 0;
			glGetShaderiv(_glHandle, GL_INFO_LOG_LENGTH, &length);
			if (length > 0) {
				GLsizei written = 0;
				glGetShaderInfoLog(_glHandle, MaxInfoLogLength, &written, infoLogBuffer);
				std::size_t end = (written > 0 ? std::size_t(written) : 0);
				// Compilers end their logs with line breaks; a log of nothing else stays as it is.
				std::size_t trimmed = end;
				while (trimmed > 0 && isBlank(infoLogBuffer[trimmed - 1])) {
					trimmed--;
				}
				if (trimmed > 0) {
					end = trimmed;
				}
				LOGW("Shader: {}", Haxel::Containers::StringView(infoLogBuffer, end));
			}
		}
		_status = Status::CompilationFailed;
		return false;
	}
}
