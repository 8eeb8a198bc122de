#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/RHI/GL/BinaryShaderCache.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	namespace
	{
		constexpr GLsizei MaxInfoLogLength = 2048;

		/** Shared by every failed link: they happen one at a time, on the main thread. */
		char infoLogBuffer[MaxInfoLogLength];

		std::uint32_t boundProgram = 0;

		/** The version and line lead every stage gets, so that compiler messages count lines from the caller's first text. */
		constexpr const char* SourcePrefix[] = {"#version 330\n", "#line 0\n"};
		constexpr std::int32_t SourcePrefixCount = 2;

		GLuint createProgram()
		{
			const GLuint program = glCreateProgram();
			const BinaryShaderCache* cache = RenderResources::GetBinaryShaderCache();
			if (cache != nullptr && cache->IsAvailable()) {
				glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
			}
			return program;
		}
	}

	GLShaderProgram::GLShaderProgram()
		: _glHandle(createProgram()), _status(Status::NotLinked), _introspection(Introspection::Disabled), _batchSize(-1), _shouldLogOnErrors(true)
	{
	}

	GLShaderProgram::~GLShaderProgram()
	{
		Unuse();
		glDeleteProgram(_glHandle);
		// The program is gone, so its stages are no longer attached anywhere and are deleted at once.
		_attachedShaders.clear();
	}

	bool GLShaderProgram::AttachShaderFromStrings(ShaderType type, const Haxel::Containers::StringView* strings, std::int32_t count)
	{
		if (type != ShaderType::Vertex && type != ShaderType::Fragment) {
			LOGE("Shader stage {} is not known", std::uint32_t(type));
			return false;
		}
		std::unique_ptr<GLShader> shader = std::make_unique<GLShader>(type == ShaderType::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
		if (count > 0 && strings != nullptr) {
			Haxel::Containers::SmallVector<const GLchar*, 8> texts;
			Haxel::Containers::SmallVector<GLint, 8> lengths;
			texts.reserve(std::size_t(count) + SourcePrefixCount);
			lengths.reserve(std::size_t(count) + SourcePrefixCount);
			for (const char* prefix : SourcePrefix) {
				texts.push_back(prefix);
				lengths.push_back(-1);
			}
			for (std::int32_t i = 0; i < count; i++) {
				texts.push_back(strings[i].data());
				lengths.push_back(GLint(strings[i].size()));
			}
			glShaderSource(shader->GetGLHandle(), GLsizei(texts.size()), texts.data(), lengths.data());
		}
		glAttachShader(_glHandle, shader->GetGLHandle());
		if (!shader->Compile(_shouldLogOnErrors)) {
			_status = Status::CompilationFailed;
			// Deleting alone would leave the stage attached to the program (GL deletes attached
			// shaders only once detached), and a retry would link it beside its replacement.
			glDetachShader(_glHandle, shader->GetGLHandle());
			return false;
		}
		_attachedShaders.push_back(std::move(shader));
		return true;
	}

	void GLShaderProgram::Link()
	{
		glLinkProgram(_glHandle);
		_status = Status::NotLinked;
	}

	bool GLShaderProgram::CheckLinking()
	{
		if (IsLinked()) {
			return true;
		}
		GLint linked = GL_FALSE;
		glGetProgramiv(_glHandle, GL_LINK_STATUS, &linked);
		if (linked != GL_FALSE) {
			_status = Status::Linked;
			return true;
		}
		if (_shouldLogOnErrors) {
			GLint length = 0;
			glGetProgramiv(_glHandle, GL_INFO_LOG_LENGTH, &length);
			if (length > 0) {
				GLsizei written = 0;
				glGetProgramInfoLog(_glHandle, MaxInfoLogLength, &written, infoLogBuffer);
				LOGW("{}", Haxel::Containers::StringView(infoLogBuffer, written > 0 ? std::size_t(written) : 0));
			}
		}
		_status = Status::LinkingFailed;
		return false;
	}

	void GLShaderProgram::DeleteAttachedShaders()
	{
		for (const std::unique_ptr<GLShader>& shader : _attachedShaders) {
			glDetachShader(_glHandle, shader->GetGLHandle());
		}
		_attachedShaders.clear();
	}

	void GLShaderProgram::Use()
	{
		if (boundProgram != _glHandle) {
			glUseProgram(_glHandle);
			boundProgram = _glHandle;
		}
	}

	void GLShaderProgram::Reset()
	{
		// A stage compiled before another failed is still attached: a retry must not link it twice.
		DeleteAttachedShaders();
		if (_status == Status::LinkingFailed || IsLinked()) {
			Unuse();
			glDeleteProgram(_glHandle);
			_glHandle = createProgram();
		}
		_status = Status::NotLinked;
		_batchSize = -1;
	}

	void GLShaderProgram::Unuse()
	{
		if (boundProgram == _glHandle) {
			glUseProgram(0);
			boundProgram = 0;
		}
	}

	std::uint32_t GLShaderProgram::GetBoundProgram() noexcept
	{
		return boundProgram;
	}

	void GLShaderProgram::ResetBoundProgram() noexcept
	{
		boundProgram = 0;
	}
}
