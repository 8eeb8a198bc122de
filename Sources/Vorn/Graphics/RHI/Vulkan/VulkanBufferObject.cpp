#include "Vorn/Graphics/RHI/Vulkan/VulkanBufferObject.h"

#include "Shared/Base/Log.h"

#include <atomic>
#include <cstring>
#include <new>

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		std::atomic<std::uint64_t> lastObjectId{0};

		bool inside(std::int64_t offset, std::int64_t length, std::int64_t size) noexcept
		{
			return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
		}
	}

	VulkanBufferObject::VulkanBufferObject(std::uint32_t target) : _objectId(++lastObjectId), _target(target), _size(0), _mapped(false) {}

	VulkanBufferObject::~VulkanBufferObject() = default;

	void VulkanBufferObject::BufferData(std::int64_t size, const void* data, std::uint32_t usage)
	{
		(void)usage;
		if (size < 0) {
			LOGE("Buffer size {} is negative", size);
			return;
		}
		_data.reset(new (std::nothrow) std::uint8_t[std::size_t(size > 0 ? size : 1)]());
		_size = (_data != nullptr ? size : 0);
		_mapped = false;
		if (data != nullptr && _size > 0) {
			std::memcpy(_data.get(), data, std::size_t(_size));
		}
	}

	void VulkanBufferObject::BufferSubData(std::int64_t offset, std::int64_t size, const void* data)
	{
		if (data != nullptr && inside(offset, size, _size) && size > 0) {
			std::memcpy(_data.get() + offset, data, std::size_t(size));
		}
	}

	void VulkanBufferObject::BufferStorage(std::int64_t size, const void* data, std::uint32_t flags)
	{
		BufferData(size, data, flags);
	}

	void* VulkanBufferObject::MapBufferRange(std::int64_t offset, std::int64_t length, std::uint32_t access)
	{
		(void)access;
		if (_mapped || _data == nullptr || !inside(offset, length, _size) || length == 0) {
			return nullptr;
		}
		_mapped = true;
		return _data.get() + offset;
	}

	void VulkanBufferObject::FlushMappedBufferRange(std::int64_t offset, std::int64_t length) noexcept
	{
		(void)offset;
		(void)length;
	}

	bool VulkanBufferObject::Unmap() noexcept
	{
		_mapped = false;
		return true;
	}

	void VulkanBufferObject::BindBufferRange(std::uint32_t index, std::int64_t offset, std::int64_t size) noexcept
	{
		(void)index;
		(void)offset;
		(void)size;
	}
}
