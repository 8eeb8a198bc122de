#pragma once

#include <cstdint>
#include <memory>

namespace Vorn::RHI::Vulkan
{
	/**
		The Vulkan build's buffer, with the operations the streaming buffers ask of a backend buffer.
		Device buffers are not built yet: the data stays in host memory, where mappings point, so a
		frame's writing works the same in both builds; nothing is bound or drawn from it.
	*/
	class VulkanBufferObject
	{
	public:
		explicit VulkanBufferObject(std::uint32_t target);
		~VulkanBufferObject();

		VulkanBufferObject(const VulkanBufferObject&) = delete;
		VulkanBufferObject& operator=(const VulkanBufferObject&) = delete;

		void Bind() noexcept {}
		/** New host storage of `size` bytes, filled from `data` when not null (zeroed otherwise). */
		void BufferData(std::int64_t size, const void* data, std::uint32_t usage);
		void BufferSubData(std::int64_t offset, std::int64_t size, const void* data);
		void BufferStorage(std::int64_t size, const void* data, std::uint32_t flags);
		/** The host bytes of the range; null outside the storage or while mapped. */
		void* MapBufferRange(std::int64_t offset, std::int64_t length, std::uint32_t access);
		void FlushMappedBufferRange(std::int64_t offset, std::int64_t length) noexcept;
		bool Unmap() noexcept;
		void BindBufferRange(std::uint32_t index, std::int64_t offset, std::int64_t size) noexcept;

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

	private:
		std::unique_ptr<std::uint8_t[]> _data;
		std::uint64_t _objectId;
		std::uint32_t _target;
		std::int64_t _size;
		bool _mapped;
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
