#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Base/StaticHashMap.h"
#include "Vorn/Graphics/ShaderCatalogue.h"

#include <cstdint>

namespace Vorn::RHI::GL
{
	/**
		One uniform of a linked program: a plain uniform or sampler (with a location) or a member of a
		uniform block (with its byte offset). Filled by GLShaderProgram::ImportReflection() from the
		program's catalogue record, or from GL for a program without one.
	*/
	class GLUniform
	{
	public:
		/** Characters of a name, the terminator included. */
		static constexpr std::uint32_t MaxNameLength = 48;

		GLUniform() noexcept;

		/** The GL type of a catalogue type; types beyond the table log and give GL_FLOAT. */
		static std::uint32_t FromReflectedType(ShaderCompiler::UniformType type) noexcept;

		/** GL_FLOAT, GL_INT, GL_UNSIGNED_INT or GL_BOOL for the type's components; samplers are GL_INT. */
		std::uint32_t GetBasicType() const noexcept;
		/** Components of one element: 1 to 4 for scalars and vectors, 4, 9 or 16 for matrices, 1 for samplers; 0 for other types. */
		std::uint32_t GetComponentCount() const noexcept;
		/** The catalogue type of the GL type, the inverse of FromReflectedType(). */
		ShaderCompiler::UniformType GetType() const noexcept;

		std::uint32_t GetIndex() const noexcept { return _index; }
		std::int32_t GetBlockIndex() const noexcept { return _blockIndex; }
		std::int32_t GetLocation() const noexcept { return _location; }
		/** Elements (1 for a single value). */
		std::int32_t GetSize() const noexcept { return _size; }
		std::uint32_t GetGLType() const noexcept { return _type; }
		/** Byte offset inside the block; 0 outside blocks. */
		std::int32_t GetOffset() const noexcept { return _offset; }
		const char* GetName() const noexcept { return _name; }
		/** Bytes of the whole uniform in a data block: elements × components × 4. */
		std::uint32_t GetMemorySize() const noexcept { return std::uint32_t(_size) * GetComponentCount() * 4u; }

	private:
		friend class GLShaderProgram;
		friend class GLUniformBlock;

		std::uint32_t _index;
		std::int32_t _blockIndex;
		std::int32_t _location;
		std::int32_t _size;
		std::uint32_t _type;
		std::int32_t _offset;
		char _name[MaxNameLength];

		/** Copies a name, cutting it (with the assertion text given) when it does not fit. */
		void SetName(Haxel::Containers::StringView name, const char* assertion) noexcept;
	};

	/** One uniform block of a linked program and its member uniforms (without them for batched programs). */
	class GLUniformBlock
	{
	public:
		static constexpr std::uint32_t MaxNameLength = 48;
		/** Members read from GL at most; more are reported and left out. */
		static constexpr std::uint32_t MaxNumBlockUniforms = 16;
		/** Member names the map holds; more are reported and refused by the map. */
		static constexpr std::uint32_t BlockUniformHashSize = 8;

		using UniformMap = StaticHashMap<Haxel::Containers::String, GLUniform, BlockUniformHashSize, xxHash32Func>;

		/** From a catalogue entry: `size` bytes (before alignment), no members yet. */
		GLUniformBlock(std::uint32_t program, Haxel::Containers::StringView name, std::uint32_t index, std::int32_t size);
		/** Queried from GL: the block `index` of `program`, with its members when `discover`. */
		GLUniformBlock(std::uint32_t program, std::uint32_t index, bool discover);

		GLUniformBlock(GLUniformBlock&&) = default;
		GLUniformBlock(const GLUniformBlock&) = delete;
		GLUniformBlock& operator=(const GLUniformBlock&) = delete;

		/** Sets the binding point the block reads from, unless it is set to that already. */
		void SetBlockBinding(std::uint32_t blockBinding);

		std::uint32_t GetProgram() const noexcept { return _program; }
		std::uint32_t GetIndex() const noexcept { return _index; }
		/** Bytes after padding to the uniform-buffer offset alignment. */
		std::int32_t GetSize() const noexcept { return _size; }
		/** The padding that GetSize() includes. */
		std::uint32_t GetAlignAmount() const noexcept { return _alignAmount; }
		std::int32_t GetBindingIndex() const noexcept { return _bindingIndex; }
		const char* GetName() const noexcept { return _name; }

		UniformMap& GetUniforms() noexcept { return _blockUniforms; }
		const UniformMap& GetUniforms() const noexcept { return _blockUniforms; }
		GLUniform* GetUniform(Haxel::Containers::StringView name) noexcept { return _blockUniforms.find(name); }

		/** Adds a member from a catalogue entry: `elements` already resolved from the batch size. */
		void AddMember(const ShaderCompiler::Uniform& member, std::int32_t elements);

		/** The uniform-buffer offset alignment the sizes are padded to; read once from the capabilities. */
		static std::uint32_t GetOffsetAlignment() noexcept;
		/** Forgets the alignment read, so that the next block reads the capabilities again (a new device). */
		static void ResetOffsetAlignment() noexcept;

	private:
		UniformMap _blockUniforms;
		std::uint32_t _program;
		std::uint32_t _index;
		std::int32_t _size;
		std::uint32_t _alignAmount;
		std::int32_t _bindingIndex;
		char _name[MaxNameLength];

		void SetName(Haxel::Containers::StringView name) noexcept;
		void Align() noexcept;
	};

	/** One vertex attribute of a linked program. */
	class GLAttribute
	{
	public:
		static constexpr std::uint32_t MaxNameLength = 32;

		GLAttribute() noexcept;

		/** GL_FLOAT, GL_INT, GL_UNSIGNED_INT or GL_BOOL; other types log and give themselves. */
		std::uint32_t GetBasicType() const noexcept;
		/** 1 to 4 for scalars and vectors; other types log and give 0. */
		std::uint32_t GetComponentCount() const noexcept;

		std::int32_t GetLocation() const noexcept { return _location; }
		std::int32_t GetSize() const noexcept { return _size; }
		std::uint32_t GetGLType() const noexcept { return _type; }
		const char* GetName() const noexcept { return _name; }

	private:
		friend class GLShaderProgram;

		std::int32_t _location;
		std::int32_t _size;
		std::uint32_t _type;
		char _name[MaxNameLength];

		void SetName(Haxel::Containers::StringView name) noexcept;
	};
}
