#pragma once

#include <cstdint>

namespace Vorn::RHI::GL
{
	class GLBufferObject;

	/**
		How a program's vertex attributes are fed: one slot per attribute location, each with its
		buffer, stride and offset, and the index buffer. The program fills the slots when its
		attributes are imported; materials and game renderers set strides and offsets through
		GLShaderProgram::GetAttribute(), render commands the buffers; the vertex-array pool binds it.
	*/
	class GLVertexFormat
	{
	public:
		static constexpr std::uint32_t MaxAttributes = 16;

		class Attribute
		{
		public:
			Attribute() noexcept;

			/**
				The vertex stride in bytes and the attribute's offset inside a vertex. A stride above the
				device's largest (when it reports one) is logged and replaced by that largest stride.
			*/
			void SetVboParameters(std::int32_t stride, const void* pointer);
			/** The vertex buffer this attribute reads, set per draw; null for none. */
			void SetVbo(const GLBufferObject* vbo) noexcept;

			/** Resets the slot for an attribute of `location` with `size` components of `type`, enabled. */
			void Init(std::uint32_t location, std::int32_t size, std::uint32_t type) noexcept;

			const GLBufferObject* GetVbo() const noexcept { return _vbo; }
			std::uint64_t GetVboObjectId() const noexcept { return _vboObjectId; }
			const void* GetPointer() const noexcept { return _vboPointer; }
			std::uint32_t GetIndex() const noexcept { return _index; }
			/** Components; -1 while unset. */
			std::int32_t GetSize() const noexcept { return _size; }
			std::uint32_t GetType() const noexcept { return _type; }
			/** Bytes from one vertex to the next; 0 while unset. */
			std::int32_t GetStride() const noexcept { return _vboStride; }
			std::uint32_t GetOffset() const noexcept { return _offset; }
			bool IsEnabled() const noexcept { return _enabled; }
			void SetEnabled(bool enabled) noexcept { _enabled = enabled; }
			bool IsNormalized() const noexcept { return _normalized; }

			/** The largest stride the device accepts, read once from the capabilities (0: no limit known). */
			static std::int32_t GetMaxVertexAttribStride() noexcept;
			/** Forgets the limit read, so that the next stride reads the capabilities again (a new device). */
			static void ResetMaxVertexAttribStride() noexcept;

		private:
			friend class GLVertexFormat;

			const GLBufferObject* _vbo;
			std::uint64_t _vboObjectId;
			const void* _vboPointer;
			std::uint32_t _index;
			std::int32_t _size;
			std::uint32_t _type;
			std::int32_t _vboStride;
			/** Every writer sets it to 0; it takes part in the vertex-array key. */
			std::uint32_t _offset;
			bool _enabled;
			bool _normalized;
		};

		GLVertexFormat() noexcept;

		Attribute& operator[](std::uint32_t location) noexcept { return _attributes[location]; }
		const Attribute& operator[](std::uint32_t location) const noexcept { return _attributes[location]; }

		void SetIbo(const GLBufferObject* ibo) noexcept;
		const GLBufferObject* GetIbo() const noexcept { return _ibo; }
		std::uint64_t GetIboObjectId() const noexcept { return _iboObjectId; }

		/** Disables every slot and forgets the index buffer. */
		void Reset() noexcept;

	private:
		Attribute _attributes[MaxAttributes];
		const GLBufferObject* _ibo;
		std::uint64_t _iboObjectId;
	};
}
