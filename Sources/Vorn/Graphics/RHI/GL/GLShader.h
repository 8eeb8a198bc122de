#pragma once

#include <cstdint>

namespace Vorn::RHI::GL
{
	/**
		One compiled stage of a GLShaderProgram, owned by the program from compilation until the
		program has linked. Main thread only.
	*/
	class GLShader
	{
	public:
		enum class Status : std::uint32_t
		{
			NotCompiled,
			CompilationFailed,
			Compiled,
		};

		/** Creates the GL shader object; `type` is GL_VERTEX_SHADER or GL_FRAGMENT_SHADER. */
		explicit GLShader(std::uint32_t type);
		/** Deletes the GL shader object (GL keeps it while a program still has it attached). */
		~GLShader();

		GLShader(const GLShader&) = delete;
		GLShader& operator=(const GLShader&) = delete;

		/** Compiles the source set on the shader; a failure goes through CheckCompilation(). */
		bool Compile(bool shouldLog);
		/**
			After a failed compilation: logs "Shader: {}" with the compiler's log at the Warning level
			when `shouldLog`, marks the shader CompilationFailed and returns false.
		*/
		bool CheckCompilation(bool shouldLog);

		std::uint32_t GetGLHandle() const noexcept
		{
			return _glHandle;
		}
		Status GetStatus() const noexcept
		{
			return _status;
		}

	private:
		std::uint32_t _glHandle;
		Status _status;
	};
}
