#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/StaticHashMap.h"
#include "Vorn/Graphics/RHI/GL/GLShader.h"
#include "Vorn/Graphics/RHI/GL/GLUniform.h"
#include "Vorn/Graphics/RHI/GL/GLVertexFormat.h"

#include <cstdint>
#include <memory>

namespace Vorn::RHI::GL
{
	/**
		The OpenGL build's shader program: one GL program object, its stages while they are compiled
		and linked, and its link status. The loaders (the shader catalogue and the binary shader
		cache) drive it: Reset(), the stages, Link(), CheckLinking(), then DeleteAttachedShaders()
		and ImportReflection() once linked. The import fills the program's interface (uniforms,
		uniform blocks, attributes and the vertex format) from the catalogue variant set with
		SetReflection(), or from GL when there is none. Owned by one Vorn::Shader, never copied.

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

		/** Plain uniforms collected from GL at most, for a program without a catalogue variant. */
		static constexpr std::uint32_t MaxUniformsWithoutBlock = 32;
		/** Attribute names the location map holds; more are reported and refused by the map. */
		static constexpr std::uint32_t AttributeHashSize = 16;

		using AttributeLocationMap = StaticHashMap<Haxel::Containers::String, std::int32_t, AttributeHashSize, xxHash32Func>;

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
		/** After a binary was handed to GL directly (the binary shader cache): CheckLinking() reads the result. */
		void MarkNotLinked() noexcept
		{
			_status = Status::NotLinked;
		}
		/** True when linked; otherwise logs the linker's log at the Warning level and the status becomes LinkingFailed. */
		bool CheckLinking();
		/** After a successful link: the stages are no longer needed. */
		void DeleteAttachedShaders();
		/** Makes the program current unless it is already. */
		void Use();
		/**
			Back to a fresh, unlinked program before a load or a retry: a program that was linked (or
			failed to) gets a new GL object and loses its interface; in every case no stage stays
			attached, so a retry links only the stages it attaches itself.
		*/
		void Reset();

		/**
			After a successful link: fills the uniforms, blocks, attributes and vertex format from the
			reflection variant (or from GL without one) and moves to LinkedWithIntrospection; nothing is
			imported when the introspection is Disabled or the program was imported already. The
			reflection variant is cleared in every case.
		*/
		void ImportReflection();
		/** The vertex-format slot of an active attribute, or null when the program has no such attribute located. */
		GLVertexFormat::Attribute* GetAttribute(const char* name);

		/** The catalogue variant the next import reads; null to ask GL. The variant must outlive the import. */
		void SetReflection(const ShaderCompiler::ProgramVariant* variant) noexcept
		{
			_reflection = variant;
		}
		const ShaderCompiler::ProgramVariant* GetReflection() const noexcept
		{
			return _reflection;
		}

		/** Bytes the plain uniforms need in a data block (elements × components × 4 each). */
		std::int32_t GetUniformsSize() const noexcept
		{
			return _uniformsSize;
		}
		/** Bytes all uniform blocks need (their aligned sizes). */
		std::int32_t GetUniformBlocksSize() const noexcept
		{
			return _uniformBlocksSize;
		}
		Haxel::Containers::SmallVector<GLUniform, 8>& GetUniforms() noexcept
		{
			return _uniforms;
		}
		const Haxel::Containers::SmallVector<GLUniform, 8>& GetUniforms() const noexcept
		{
			return _uniforms;
		}
		Haxel::Containers::SmallVector<GLUniformBlock, 4>& GetUniformBlocks() noexcept
		{
			return _uniformBlocks;
		}
		const Haxel::Containers::SmallVector<GLUniformBlock, 4>& GetUniformBlocks() const noexcept
		{
			return _uniformBlocks;
		}
		const Haxel::Containers::SmallVector<GLAttribute, 4>& GetAttributes() const noexcept
		{
			return _attributes;
		}
		const AttributeLocationMap& GetAttributeLocations() const noexcept
		{
			return _attributeLocations;
		}
		GLVertexFormat& GetVertexFormat() noexcept
		{
			return _vertexFormat;
		}
		const GLVertexFormat& GetVertexFormat() const noexcept
		{
			return _vertexFormat;
		}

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
		std::int32_t _uniformsSize;
		std::int32_t _uniformBlocksSize;
		Haxel::Containers::SmallVector<GLUniform, 8> _uniforms;
		Haxel::Containers::SmallVector<GLUniformBlock, 4> _uniformBlocks;
		Haxel::Containers::SmallVector<GLAttribute, 4> _attributes;
		const ShaderCompiler::ProgramVariant* _reflection;
		AttributeLocationMap _attributeLocations;
		GLVertexFormat _vertexFormat;

		/** Leaves GL without this program current, if it was. */
		void Unuse();
		/** Empties the interface tables. */
		void ClearInterface() noexcept;

		void ImportFromRecord(const ShaderCompiler::ProgramVariant& variant);
		void ImportUniformsFromGL();
		void ImportUniformBlocksFromGL();
		void ImportAttributesFromGL();
		/** Locates a plain uniform and adds its bytes to the uniforms size. */
		void AddUniform(GLUniform& uniform);
		void InitVertexFormat();
	};
}
