#pragma once

#include <cstdint>

namespace Vorn::RHI::GL
{
	/**
		One OpenGL buffer: vertex, index or uniform data of the streaming buffers and of static
		meshes. Two process-wide records keep GL calls that change nothing from reaching the driver:
		the buffer bound to each target, and the range bound to each uniform-buffer binding point.
		Sizing the buffer and choosing between mapped and copied updates is the caller's business.
		One context per process, main thread only; a new context starts the records afresh
		(ResetBindings()).
	*/
	class GLBufferObject
	{
	public:
		/** Uniform-buffer binding points the range record covers. */
		static constexpr std::uint32_t MaxIndexBufferRange = 128;
		/** What the record holds for a target whose binding is not known (it never equals a GL name). */
		static constexpr std::uint32_t UnknownBinding = 0xFFFFFFFFu;

		/** Generates the GL buffer; `target` is fixed for its life. */
		explicit GLBufferObject(std::uint32_t target);
		/** Unbinds it where the records say it is bound, then deletes the GL buffer. */
		~GLBufferObject();

		GLBufferObject(const GLBufferObject&) = delete;
		GLBufferObject& operator=(const GLBufferObject&) = delete;

		/** Binds the buffer to its target unless the record says it is bound there already. */
		void Bind();
		/** New storage of `size` bytes, filled from `data` when not null; `usage` as glBufferData's. */
		void BufferData(std::int64_t size, const void* data, std::uint32_t usage);
		void BufferSubData(std::int64_t offset, std::int64_t size, const void* data);
		/** Immutable storage (the device must offer buffer storage); `flags` as glBufferStorage's. */
		void BufferStorage(std::int64_t size, const void* data, std::uint32_t flags);
		/** Null when the driver refuses the mapping. Mapping a mapped buffer is reported ("FATAL_ASSERT(_mapped == false)"). */
		void* MapBufferRange(std::int64_t offset, std::int64_t length, std::uint32_t access);
		/** Only while mapped (reported otherwise). */
		void FlushMappedBufferRange(std::int64_t offset, std::int64_t length);
		/** Only while mapped (reported otherwise); false when the data store was lost while mapped. */
		bool Unmap();
		/**
			Binds `size` bytes from `offset` to uniform-buffer binding point `index`, unless the record
			says that range of this buffer is bound there already. Uniform buffers only. A binding point
			beyond the record is reported and bound without it.
		*/
		void BindBufferRange(std::uint32_t index, std::int64_t offset, std::int64_t size);

		/**
			Where the buffer keeps its bytes on the host for a caller to write in place: never in this
			build, whose buffers live in the driver (see the Vulkan build's buffer object).
		*/
		std::uint8_t* GetHostStorage() const noexcept
		{
			return nullptr;
		}
		std::uint32_t GetGLHandle() const noexcept
		{
			return _glHandle;
		}
		/** A process-wide number of this buffer (the first is 1), never reused, unlike GL names or addresses. */
		std::uint64_t GetObjectId() const noexcept
		{
			return _objectId;
		}
		std::uint32_t GetTarget() const noexcept
		{
			return _target;
		}
		/** The data store's size in bytes; 0 before BufferData() or BufferStorage(). */
		std::int64_t GetSize() const noexcept
		{
			return _size;
		}
		bool IsMapped() const noexcept
		{
			return _mapped;
		}

		struct BoundRange
		{
			std::uint32_t glHandle = 0;
			std::int64_t offset = 0;
			std::int64_t size = 0;
		};

		/** What the record says is bound to `target`: a GL name, 0, or UnknownBinding. */
		static std::uint32_t GetBoundHandle(std::uint32_t target);
		/** What the record says is bound to uniform-buffer binding point `index`; empty beyond the record. */
		static BoundRange GetBoundRange(std::uint32_t index) noexcept;
		/**
			The binding of `target` changed behind the record (switching vertex arrays changes the
			element-array binding): the next Bind() calls GL whatever the record held.
		*/
		static void ForgetBinding(std::uint32_t target);
		/** Unbinds `target` in GL and in the record, unless the record says nothing is bound. */
		static void Unbind(std::uint32_t target);
		/** A new context: nothing bound anywhere. */
		static void ResetBindings() noexcept;

	private:
		std::uint32_t _glHandle;
		std::uint64_t _objectId;
		std::uint32_t _target;
		std::int64_t _size;
		bool _mapped;
	};

	/**
		A range of a buffer handed out for one frame (the streaming buffers' ranges): the bytes
		[offset, offset + size) of `object`, written at mapBase + offset. An empty range has no object.
	*/
	struct GLBufferRange
	{
		GLBufferObject* object = nullptr;
		std::uint32_t size = 0;
		std::uint32_t offset = 0;
		/** Byte 0 of the buffer's mapping (or of its host copy); null when it has none. */
		std::uint8_t* mapBase = nullptr;
	};
}
