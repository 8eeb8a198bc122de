#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Graphics/RHI/GL/GLShader.h"

#include <cstdint>
#include <memory>

namespace Vorn::RHI::GL
{
	/**
		The OpenGL build's shader program: one GL program object, its stages while they are compiled
		and linked, and its link status. The loaders (the shader catalogue and the binary shader
		cache) drive it: Reset(), the stages, Link(), CheckLinking(), then DeleteAttachedShaders()
		once linked. Owned by one Vorn::Shader, never copied.

		The program made current last by Use() is remembered process-wide, so selecting it again
		costs no GL call; one context per process, main thread only.
	*/
	class GLShaderProgram
	{
	public:
		enum class Status : std::uint32_t
		{
			NotLinked,
			CompilationFailed,
			LinkingFailed,
			Linked,
			LinkedWithIntrospection,
		};

		/** How much of the program's interface is imported after linking. */
		enum class Introspection : std::uint32_t
		{
			Enabled,
			/** Blocks without their member uniforms: batched programs whose instance data is written raw. */
			NoUniformsInBlocks,
			Disabled,
		};

		enum class ShaderType : std::uint32_t
		{
			Vertex = 0,
			Fragment = 1,
		};

		/** Creates the GL program, retrievable as a binary when the binary shader cache is available. */
		GLShaderProgram();
		~GLShaderProgram();

		GLShaderProgram(const GLShaderProgram&) = delete;
		GLShaderProgram& operator=(const GLShaderProgram&) = delete;

		/**
			Compiles a stage from `count` texts, behind "#version 330\n" and "#line 0\n" (the texts need
			not end in NUL), and attaches it. False when it does not compile: the compiler's log is
			reported (see GLShader::CheckCompilation()), the stage is dropped and the program's status
			becomes CompilationFailed.
		*/
		bool AttachShaderFromStrings(ShaderType type, const Haxel::Containers::StringView* strings, std::int32_t count);
		/** Links the attached stages; the result is read by CheckLinking(). */
		void Link();
		/** True when linked; otherwise logs the linker's log at the Warning level and the status becomes LinkingFailed. */
		bool CheckLinking();
		/** After a successful link: the stages are no longer needed. */
		void DeleteAttachedShaders();
		/** Makes the program current unless it is already. */
		void Use();
		/**
			Back to a fresh, unlinked program before a load or a retry: a program that was linked (or
			failed to) gets a new GL object; in every case no stage stays attached, so a retry links
			only the stages it attaches itself.
		*/
		void Reset();

		std::uint32_t GetGLHandle() const noexcept
		{
			return _glHandle;
		}
		Status GetStatus() const noexcept
		{
			return _status;
		}
		bool IsLinked() const noexcept
		{
			return _status == Status::Linked || _status == Status::LinkedWithIntrospection;
		}
		std::uint32_t GetAttachedShaderCount() const noexcept
		{
			return std::uint32_t(_attachedShaders.size());
		}
		Introspection GetIntrospection() const noexcept
		{
			return _introspection;
		}
		void SetIntrospection(Introspection introspection) noexcept
		{
			_introspection = introspection;
		}
		/** Instances a batched program's instance block holds; -1 or 0 when not set. */
		std::int32_t GetBatchSize() const noexcept
		{
			return _batchSize;
		}
		void SetBatchSize(std::int32_t batchSize) noexcept
		{
			_batchSize = batchSize;
		}
		/** Whether compiler and linker logs are written; on by default. */
		bool ShouldLogOnErrors() const noexcept
		{
			return _shouldLogOnErrors;
		}
		void SetShouldLogOnErrors(bool shouldLogOnErrors) noexcept
		{
			_shouldLogOnErrors = shouldLogOnErrors;
		}

		/** The program Use() made current last; 0 when none (or the context is new). */
		static std::uint32_t GetBoundProgram() noexcept;
		/** A new context: no program is current. */
		static void ResetBoundProgram() noexcept;

	private:
		std::uint32_t _glHandle;
		Haxel::Containers::SmallVector<std::unique_ptr<GLShader>, 2> _attachedShaders;
		Status _status;
		Introspection _introspection;
		std::int32_t _batchSize;
		bool _shouldLogOnErrors;

		/** Leaves GL without this program current, if it was. */
		void Unuse();
	};
}
