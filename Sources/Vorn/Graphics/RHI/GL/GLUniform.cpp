/*
 * Builds the descriptions of a program's uniforms, uniform blocks and attributes, either from
 * catalogue entries or by querying GL, and answers questions about their types. Names are copied
 * into fixed arrays and cut, with a log, when too long. Both block constructors end in Align(),
 * which pads the block size with an alignment shared by the whole process. The capabilities
 * service must therefore be ready before the first block is made, and after a device change
 * ResetOffsetAlignment() has to run before new blocks are.
 */
#include "Vorn/Graphics/RHI/GL/GLUniform.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/SmallVector.h"
#include "Vorn/ServiceLocator.h"

#include <epoxy/gl.h>

#include <cstring>

namespace Vorn::RHI::GL
{
	namespace
	{
		using ShaderCompiler::UniformType;

		/** The GL type of each catalogue type below Struct, in the enumeration's order. */
		constexpr GLenum UniformTypeToGL[] = {
			GL_FLOAT,
			GL_INT,
			GL_UNSIGNED_INT,
			GL_BOOL,
			GL_FLOAT_VEC2,
			GL_FLOAT_VEC3,
			GL_FLOAT_VEC4,
			GL_INT_VEC2,
			GL_INT_VEC3,
			GL_INT_VEC4,
			GL_UNSIGNED_INT_VEC2,
			GL_UNSIGNED_INT_VEC3,
			GL_UNSIGNED_INT_VEC4,
			GL_BOOL_VEC2,
			GL_BOOL_VEC3,
			GL_BOOL_VEC4,
			GL_FLOAT_MAT2,
			GL_FLOAT_MAT3,
			GL_FLOAT_MAT4,
			GL_SAMPLER_2D,
			GL_SAMPLER_3D,
			GL_SAMPLER_CUBE,
		};
		// Catches a type added to the enumeration without a row here, but not two rows in the
		// wrong order: FromReflectedType() indexes the table directly, so the order has to be kept
		// by hand.
		static_assert(sizeof(UniformTypeToGL) / sizeof(UniformTypeToGL[0]) == std::size_t(UniformType::Struct));

		/** Copies `name` into `buffer` of `capacity` characters; false when it had to be cut. */
		bool copyName(char* buffer, std::uint32_t capacity, Haxel::Containers::StringView name) noexcept
		{
			const std::size_t length = (name.data() != nullptr ? name.size() : 0);
			// One character is kept back for the terminator: with a capacity of 48, a name of 47
			// characters fits, while one of 48 keeps 47 and gives false. The capacity must be at
			// least 1, or the subtraction wraps.
			const std::size_t kept = (length < capacity ? length : capacity - 1);
			if (kept > 0) {
				std::memcpy(buffer, name.data(), kept);
			}
			buffer[kept] = '\0';
			return kept == length;
		}

		// Shared by uniforms and attributes. Without `withMatricesAndSamplers`, matrices and
		// samplers leave the switch like unknown types: they are logged and returned unchanged.
		std::uint32_t basicTypeOf(std::uint32_t type, bool withMatricesAndSamplers) noexcept
		{
			switch (type) {
				case GL_FLOAT:
				case GL_INT:
				case GL_UNSIGNED_INT:
				case GL_BOOL:
					return type;
				case GL_FLOAT_VEC2:
				case GL_FLOAT_VEC3:
				case GL_FLOAT_VEC4:
					return GL_FLOAT;
				case GL_INT_VEC2:
				case GL_INT_VEC3:
				case GL_INT_VEC4:
					return GL_INT;
				case GL_UNSIGNED_INT_VEC2:
				case GL_UNSIGNED_INT_VEC3:
				case GL_UNSIGNED_INT_VEC4:
					return GL_UNSIGNED_INT;
				case GL_BOOL_VEC2:
				case GL_BOOL_VEC3:
				case GL_BOOL_VEC4:
					return GL_BOOL;
				case GL_FLOAT_MAT2:
				case GL_FLOAT_MAT3:
				case GL_FLOAT_MAT4:
					if (withMatricesAndSamplers) {
						return GL_FLOAT;
					}
					break;
				case GL_SAMPLER_1D:
				case GL_SAMPLER_2D:
				case GL_SAMPLER_3D:
				case GL_SAMPLER_CUBE:
				case GL_SAMPLER_BUFFER:
					if (withMatricesAndSamplers) {
						// A sampler uniform is set with the integer number of a texture unit,
						// hence GL_INT.
						return GL_INT;
					}
					break;
				default:
					break;
			}
			LOGW("No available case to handle type: {}", type);
			return type;
		}

		// Counts the components of one element, not of an array. The 0 for an unhandled type makes
		// GLUniform::GetMemorySize() 0 as well, so such a uniform takes no room in that sum.
		std::uint32_t componentCountOf(std::uint32_t type, bool withMatricesAndSamplers) noexcept
		{
			switch (type) {
				case GL_FLOAT:
				case GL_INT:
				case GL_UNSIGNED_INT:
				case GL_BOOL:
				case GL_BYTE:
				case GL_UNSIGNED_BYTE:
				case GL_SHORT:
				case GL_UNSIGNED_SHORT:
					return 1;
				case GL_FLOAT_VEC2:
				case GL_INT_VEC2:
				case GL_UNSIGNED_INT_VEC2:
				case GL_BOOL_VEC2:
					return 2;
				case GL_FLOAT_VEC3:
				case GL_INT_VEC3:
				case GL_UNSIGNED_INT_VEC3:
				case GL_BOOL_VEC3:
					return 3;
				case GL_FLOAT_VEC4:
				case GL_INT_VEC4:
				case GL_UNSIGNED_INT_VEC4:
				case GL_BOOL_VEC4:
					return 4;
				case GL_FLOAT_MAT2:
					if (withMatricesAndSamplers) {
						return 4;
					}
					break;
				case GL_FLOAT_MAT3:
					if (withMatricesAndSamplers) {
						return 9;
					}
					break;
				case GL_FLOAT_MAT4:
					if (withMatricesAndSamplers) {
						return 16;
					}
					break;
				case GL_SAMPLER_1D:
				case GL_SAMPLER_2D:
				case GL_SAMPLER_3D:
				case GL_SAMPLER_CUBE:
				case GL_SAMPLER_BUFFER:
					if (withMatricesAndSamplers) {
						return 1;
					}
					break;
				default:
					break;
			}
			LOGW("No available case to handle type: {}", type);
			return 0;
		}

		/** Read once: the device does not change while programs exist. */
		std::uint32_t offsetAlignment = 0;
		// A separate flag, because 0 is itself a possible result of the read and cannot mean "not
		// read yet".
		bool offsetAlignmentRead = false;
	}

	// ---- GLUniform -------------------------------------------------------------------------

	GLUniform::GLUniform() noexcept : _index(0), _blockIndex(-1), _location(-1), _size(1), _type(GL_FLOAT), _offset(0), _name{}
	{
	}

	std::uint32_t GLUniform::FromReflectedType(ShaderCompiler::UniformType type) noexcept
	{
		if (std::uint32_t(type) >= std::uint32_t(UniformType::Struct)) {
			LOGW("No available case to handle reflected type: {}", std::uint32_t(type));
			return GL_FLOAT;
		}
		return UniformTypeToGL[std::uint32_t(type)];
	}

	std::uint32_t GLUniform::GetBasicType() const noexcept
	{
		return basicTypeOf(_type, true);
	}

	std::uint32_t GLUniform::GetComponentCount() const noexcept
	{
		return componentCountOf(_type, true);
	}

	ShaderCompiler::UniformType GLUniform::GetType() const noexcept
	{
		// Each GL type stands in the table once, so the first match is the only one. Types without
		// a row, such as GL_SAMPLER_1D, end in the warning and are given as Float.
		for (std::uint32_t i = 0; i < std::uint32_t(UniformType::Struct); i++) {
			if (UniformTypeToGL[i] == _type) {
				return UniformType(i);
			}
		}
		LOGW("No available case to handle GL type: {}", _type);
		return UniformType::Float;
	}

	void GLUniform::SetName(Haxel::Containers::StringView name, const char* assertion) noexcept
	{
		if (!copyName(_name, MaxNameLength, name)) {
			HX_LOG_AT(Assert, "Assertion ({}) failed", assertion);
		}
	}

	// ---- GLUniformBlock --------------------------------------------------------------------

	GLUniformBlock::GLUniformBlock(std::uint32_t program, Haxel::Containers::StringView name, std::uint32_t index, std::int32_t size)
		: _program(program), _index(index), _size(size), _alignAmount(0), _bindingIndex(-1), _name{}
	{
		SetName(name);
		// Pads the size passed in, so `size` must be the unpadded one.
		Align();
	}

	GLUniformBlock::GLUniformBlock(std::uint32_t program, std::uint32_t index, bool discover)
		: _program(program), _index(index), _size(0), _alignAmount(0), _bindingIndex(-1), _name{}
	{
		GLint size = 0;
		glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
		_size = size;
		GLint nameLength = 0;
		glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_NAME_LENGTH, &nameLength);
		// Only reported: the name query below is limited to MaxNameLength characters, terminator
		// included, so a longer name arrives cut and construction goes on.
		if (std::uint32_t(nameLength) > MaxNameLength) {
			HX_LOG_AT(Assert, "Assertion (nameLength <= MaxNameLength) failed");
		}
		glGetActiveUniformBlockName(program, index, MaxNameLength, nullptr, _name);
		_name[MaxNameLength - 1] = '\0';

		if (discover) {
			GLint uniformCount = 0;
			glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &uniformCount);
			if (uniformCount < 0) {
				uniformCount = 0;
			}
			// GL writes every index at once: the query needs room for all of them, even when only
			// the first MaxNumBlockUniforms are imported.
			Haxel::Containers::SmallVector<GLint, MaxNumBlockUniforms> allIndices;
			allIndices.resize(std::size_t(uniformCount));
			if (uniformCount > 0) {
				glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, allIndices.data());
			}
			// Clamped only after the full index query above; from here on the count must fit the
			// fixed arrays below. A block of 20 members is described by its first 16.
			if (std::uint32_t(uniformCount) > MaxNumBlockUniforms) {
				HX_LOG_AT(Assert, "Assertion (uniformCount <= MaxNumBlockUniforms) failed");
				uniformCount = MaxNumBlockUniforms;
			}

			GLuint indices[MaxNumBlockUniforms];
			GLint types[MaxNumBlockUniforms];
			GLint sizes[MaxNumBlockUniforms];
			GLint offsets[MaxNumBlockUniforms];
			GLint nameLengths[MaxNumBlockUniforms];
			for (GLint i = 0; i < uniformCount; i++) {
				// The block query writes signed indices, while the uniform queries take unsigned
				// ones.
				indices[i] = GLuint(allIndices[std::size_t(i)]);
			}
			if (uniformCount > 0) {
				// Each call fetches one property for all the members, so entry i of every array
				// describes the uniform indices[i].
				glGetActiveUniformsiv(program, uniformCount, indices, GL_UNIFORM_TYPE, types);
				glGetActiveUniformsiv(program, uniformCount, indices, GL_UNIFORM_SIZE, sizes);
				glGetActiveUniformsiv(program, uniformCount, indices, GL_UNIFORM_OFFSET, offsets);
				glGetActiveUniformsiv(program, uniformCount, indices, GL_UNIFORM_NAME_LENGTH, nameLengths);
			}

			for (GLint i = 0; i < uniformCount; i++) {
				// GL counts the terminator in this length, so exactly MaxNameLength still fits. A
				// longer name ends the import: the members before it stay, and those after it are
				// not read either.
				if (std::uint32_t(nameLengths[i]) > GLUniform::MaxNameLength) {
					HX_LOG_AT(Assert, "Uniform {} name length is {}, which is more than {}", i, nameLengths[i], GLUniform::MaxNameLength);
					break;
				}
				char memberName[GLUniform::MaxNameLength];
				GLsizei written = 0;
				glGetActiveUniformName(program, indices[i], GLUniform::MaxNameLength, &written, memberName);
				// The map entry is created under the member's name and filled in place, which is
				// why the fields are set through a reference.
				GLUniform& member = _blockUniforms[Haxel::Containers::StringView(memberName, std::size_t(written > 0 ? written : 0))];
				member._index = indices[i];
				member._blockIndex = std::int32_t(index);
				// Members of a block have no location; they are reached through their byte offset
				// in the buffer.
				member._location = -1;
				member._size = sizes[i];
				member._type = std::uint32_t(types[i]);
				member._offset = offsets[i];
				member.SetName(Haxel::Containers::StringView(memberName, std::size_t(written > 0 ? written : 0)), "length < MaxNameLength");
			}
		}
		// The padding is added even when a member name was too long: the block's data is still bound whole.
		Align();
	}

	// Fills the same fields as the GL query, but from a catalogue entry: the type goes through
	// FromReflectedType(), and the index stays 0 because GL is not asked for one.
	void GLUniformBlock::AddMember(const ShaderCompiler::Uniform& member, std::int32_t elements)
	{
		const Haxel::Containers::StringView name(member.name != nullptr ? member.name : "");
		GLUniform& uniform = _blockUniforms[name];
		uniform._index = 0;
		uniform._blockIndex = std::int32_t(_index);
		uniform._location = -1;
		uniform._size = elements;
		uniform._type = GLUniform::FromReflectedType(member.type);
		uniform._offset = member.offset;
		uniform.SetName(name, "nameLength < GLUniform::MaxNameLength");
	}

	void GLUniformBlock::SetBlockBinding(std::uint32_t blockBinding)
	{
		HX_ASSERT(_program != 0, , "Assertion (_program != 0) failed");
		// The index starts at -1, so the first call reaches GL even for binding 0. Later calls
		// compare with this record only; a binding changed by a direct GL call would go unnoticed.
		if (_bindingIndex != std::int32_t(blockBinding)) {
			glUniformBlockBinding(_program, _index, blockBinding);
			_bindingIndex = std::int32_t(blockBinding);
		}
	}

	std::uint32_t GLUniformBlock::GetOffsetAlignment() noexcept
	{
		if (!offsetAlignmentRead) {
			const std::int32_t value = ServiceLocator::Get().GetRhiCapabilities().GetValue(RhiCapabilitiesBase::IntValues::UniformBufferOffsetAlignment);
			// A value that is not positive becomes 0, which Align() takes as no padding.
			offsetAlignment = (value > 0 ? std::uint32_t(value) : 0);
			offsetAlignmentRead = true;
		}
		return offsetAlignment;
	}

	void GLUniformBlock::ResetOffsetAlignment() noexcept
	{
		// Blocks already built keep the padding they were given; only blocks made afterwards use
		// the new value.
		offsetAlignmentRead = false;
	}

	void GLUniformBlock::SetName(Haxel::Containers::StringView name) noexcept
	{
		if (!copyName(_name, MaxNameLength, name)) {
			HX_LOG_AT(Assert, "Assertion (length < MaxNameLength) failed");
		}
	}

	// Must run once per block: a second run would find the size already aligned and set
	// _alignAmount to 0, losing the difference between padded and real size that
	// GLUniformBlockCache::GetDataSize() depends on.
	void GLUniformBlock::Align() noexcept
	{
		const std::uint32_t alignment = GetOffsetAlignment();
		if (alignment == 0 || _size < 0) {
			_alignAmount = 0;
			return;
		}
		// With an alignment of 256, a size of 300 leaves 44, so 212 bytes are added and the size
		// becomes 512. The outer modulo covers sizes that already fit: 512 leaves 0, and 256 - 0
		// is brought back to 0 instead of adding a whole step.
		const std::uint32_t amount = (alignment - std::uint32_t(_size) % alignment) % alignment;
		_alignAmount = amount;
		_size += std::int32_t(amount);
	}

	// ---- GLAttribute -----------------------------------------------------------------------

	GLAttribute::GLAttribute() noexcept : _location(-1), _size(1), _type(GL_FLOAT), _name{}
	{
	}

	std::uint32_t GLAttribute::GetBasicType() const noexcept
	{
		// Attributes pass false, so a matrix attribute is logged and gives its own type here and 0
		// components below.
		return basicTypeOf(_type, false);
	}

	std::uint32_t GLAttribute::GetComponentCount() const noexcept
	{
		return componentCountOf(_type, false);
	}

	void GLAttribute::SetName(Haxel::Containers::StringView name) noexcept
	{
		if (!copyName(_name, MaxNameLength, name)) {
			HX_LOG_AT(Assert, "Assertion (length < MaxNameLength) failed");
		}
	}
}
