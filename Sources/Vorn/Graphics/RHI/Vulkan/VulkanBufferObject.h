#pragma once

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanMemory.h"

#include <cstdint>
#include <memory>

namespace Vorn::RHI::Vulkan
{
	class VulkanBufferObject;

	/**
		The device buffer holding `buffer`'s current bytes, made on first use and made again, larger,
		when the bytes outgrew it; only the bytes changed since the last call are copied. Null for a
		uniform buffer (its bytes reach the device through the uniform ring), without a device, for
		empty bytes, or when no host-visible coherent memory can be had (logged by the allocator).
	*/
	VkBuffer CreateMappedBuffer(VulkanBufferObject& buffer);

	/**
		The Vulkan build's buffer, with the operations the streaming buffers and meshes ask of a backend
		buffer. The content lives in host memory, where mappings point, and is written the same way in
		both builds; the bytes that changed (written through BufferSubData(), or flushed from a
		mapping) are remembered as one dirty range. Draw recording copies that range into the device
		buffer (CreateMappedBuffer()) right before a draw binds it. The device buffer and its memory go
		to deferred destruction when replaced or released. Main thread only.
	*/
	class VulkanBufferObject final : public DeviceObjectHolder
	{
	public:
		explicit VulkanBufferObject(std::uint32_t target);
		/** The device buffer and its memory go to deferred destruction. */
		~VulkanBufferObject();

		VulkanBufferObject(const VulkanBufferObject&) = delete;
		VulkanBufferObject& operator=(const VulkanBufferObject&) = delete;

		void Bind() noexcept {}
		/**
			New host storage of `size` bytes, filled from `data` (all dirty) or zeroed: without data the
			content is undefined, as after OpenGL's orphaning, so nothing is marked to be copied.
		*/
		void BufferData(std::int64_t size, const void* data, std::uint32_t usage);
		/**
			Copies into the storage and marks the bytes dirty; nothing outside the storage. Bytes written
			in place (`data` is the storage at `offset`, see GetHostStorage()) are only marked.
		*/
		void BufferSubData(std::int64_t offset, std::int64_t size, const void* data);
		void BufferStorage(std::int64_t size, const void* data, std::uint32_t flags);
		/**
			The host bytes of the range; null outside the storage or while mapped. Written bytes are
			marked dirty by FlushMappedBufferRange() when the access has the explicit-flush bit, else
			the whole range counts as written (and, for a persistent mapping, again at every copy).
		*/
		void* MapBufferRange(std::int64_t offset, std::int64_t length, std::uint32_t access);
		/** `offset` is counted from the start of the mapped range, as in OpenGL. */
		void FlushMappedBufferRange(std::int64_t offset, std::int64_t length) noexcept;
		bool Unmap() noexcept;
		void BindBufferRange(std::uint32_t index, std::int64_t offset, std::int64_t size) noexcept;

		/** Marks `size` bytes at `offset` as changed behind the buffer's back (written through a pointer into it). */
		void MarkDirty(std::int64_t offset, std::int64_t size) noexcept;

		/** A process-wide number of this buffer (the first is 1), never reused. */
		std::uint64_t GetObjectId() const noexcept
		{
			return _objectId;
		}
		std::uint32_t GetTarget() const noexcept
		{
			return _target;
		}
		std::int64_t GetSize() const noexcept
		{
			return _size;
		}
		bool IsMapped() const noexcept
		{
			return _mapped;
		}
		/**
			Where the buffer keeps its bytes on the host, for a caller that would otherwise fill a copy
			of its own and upload it with BufferSubData(): it writes here and uploads the storage itself.
			Valid until the next BufferData(). The same as GetBytes(); the OpenGL build has none.
		*/
		std::uint8_t* GetHostStorage() noexcept
		{
			return _data.get();
		}
		/** The host bytes; null before the first storage. */
		std::uint8_t* GetBytes() noexcept
		{
			return _data.get();
		}
		const std::uint8_t* GetBytes() const noexcept
		{
			return _data.get();
		}
		bool IsDirty() const noexcept
		{
			return _dirtyBegin < _dirtyEnd || (_mapped && _persistentMapping);
		}
		/** The bytes to copy at the next CreateMappedBuffer(): [begin, end); empty when clean. */
		std::int64_t GetDirtyBegin() const noexcept
		{
			return _dirtyBegin;
		}
		std::int64_t GetDirtyEnd() const noexcept
		{
			return _dirtyEnd;
		}
		VkBuffer GetDeviceBuffer() const noexcept
		{
			return _deviceBuffer;
		}
		/** The device buffer's memory as the host sees it; null without a device buffer. */
		const std::uint8_t* GetDeviceBytes() const noexcept
		{
			return _memory.mapped;
		}
		/** Bytes of the device buffer. */
		std::uint64_t GetCapacity() const noexcept
		{
			return _capacity;
		}

	private:
		friend VkBuffer CreateMappedBuffer(VulkanBufferObject& buffer);

		std::unique_ptr<std::uint8_t[]> _data;
		std::uint64_t _objectId;
		std::uint32_t _target;
		std::int64_t _size;
		bool _mapped;
		bool _persistentMapping;
		std::int64_t _mapOffset;
		std::int64_t _mapLength;
		std::int64_t _dirtyBegin;
		std::int64_t _dirtyEnd;
		VkBuffer _deviceBuffer;
		MemoryAllocation _memory;
		std::uint64_t _capacity;

		void ClearDirty() noexcept;
		/** Queues the device buffer and its memory for deferred destruction and forgets them. */
		void ReleaseDeviceBuffer();
		/** At device teardown: the device buffer goes; the next draw makes one again from the host copy. */
		void ReleaseDeviceObjects() noexcept override;
	};

	/** A range of a buffer handed out for one frame; see Vorn::RHI::BufferRange. */
	struct VulkanBufferRange
	{
		VulkanBufferObject* object = nullptr;
		std::uint32_t size = 0;
		std::uint32_t offset = 0;
		std::uint8_t* mapBase = nullptr;
	};
}
