/*
 * Keeps a buffer's bytes in a host array and copies them to a Vulkan buffer only when
 * CreateMappedBuffer() is asked for one. Writes, whether through the data setters or a mapping,
 * change the array and widen a single dirty range; CreateMappedBuffer() copies that range, or the
 * whole array into a new device buffer when there is none large enough. Uniform buffers get no
 * device buffer here.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanBufferObject.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/BufferFlags.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		// Atomic, so objects made on different threads still get different ids; the first one gets
		// 1.
		std::atomic<std::uint64_t> lastObjectId{0};

		// Whether the range lies within `size` bytes. Subtracting avoids the overflow that `offset
		// + length` could have: of 100 bytes, offset 60 takes a length of 40 but not 41.
		bool inside(std::int64_t offset, std::int64_t length, std::int64_t size) noexcept
		{
			return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
		}
	}

	VulkanBufferObject::VulkanBufferObject(std::uint32_t target)
		: _objectId(++lastObjectId), _target(target), _size(0), _mapped(false), _persistentMapping(false), _mapOffset(0), _mapLength(0),
			_dirtyBegin(0), _dirtyEnd(0), _deviceBuffer(VK_NULL_HANDLE), _capacity(0)
	{
	}

	VulkanBufferObject::~VulkanBufferObject()
	{
		ReleaseDeviceBuffer();
	}

	void VulkanBufferObject::ReleaseDeviceBuffer()
	{
		// Without a device nothing is queued: its teardown released them before it went
		// (ReleaseDeviceObjects()).
		QueueDeferredDestruction(DeferredKind::Buffer, HandleValue(_deviceBuffer));
		QueueMemoryRelease(_memory);
		_deviceBuffer = VK_NULL_HANDLE;
		_memory = MemoryAllocation{};
		_capacity = 0;
	}

	// The host array is kept, so the next CreateMappedBuffer() with a device can rebuild the
	// buffer in full.
	void VulkanBufferObject::ReleaseDeviceObjects() noexcept
	{
		ReleaseDeviceBuffer();
	}

	void VulkanBufferObject::ClearDirty() noexcept
	{
		_dirtyBegin = 0;
		_dirtyEnd = 0;
	}

	void VulkanBufferObject::MarkDirty(std::int64_t offset, std::int64_t size) noexcept
	{
		if (size <= 0 || !inside(offset, size, _size)) {
			return;
		}
		// One range covers all writes: 0 to 16 and then 64 to 80 give 0 to 80. The bytes between
		// are copied too, from the same host array.
		if (_dirtyBegin >= _dirtyEnd) {
			_dirtyBegin = offset;
			_dirtyEnd = offset + size;
		} else {
			_dirtyBegin = std::min(_dirtyBegin, offset);
			_dirtyEnd = std::max(_dirtyEnd, offset + size);
		}
	}

	void VulkanBufferObject::BufferData(std::int64_t size, const void* data, std::uint32_t usage)
	{
		(void)usage;
		if (size < 0) {
			LOGE("Buffer size {} is negative", size);
			return;
		}
		if (_data != nullptr && size == _size && size > 0) {
			// The streaming buffers are emptied this way every frame: the same bytes, zeroed, spare
			// the fresh pages (and their faults) a new array would bring.
			std::memset(_data.get(), 0, std::size_t(size));
		} else {
			// Size 0 still gets one byte, so a null array means only that none was allocated;
			// after a failed allocation the size becomes 0 and later writes and mappings are
			// refused.
			_data.reset(new (std::nothrow) std::uint8_t[std::size_t(size > 0 ? size : 1)]());
		}
		_size = (_data != nullptr ? size : 0);
		_mapped = false;
		_persistentMapping = false;
		ClearDirty();
		if (data != nullptr && _size > 0) {
			std::memcpy(_data.get(), data, std::size_t(_size));
			MarkDirty(0, _size);
		}
	}

	void VulkanBufferObject::BufferSubData(std::int64_t offset, std::int64_t size, const void* data)
	{
		if (data != nullptr && inside(offset, size, _size) && size > 0) {
			// Data already in place, as when a mapped pointer is passed back, needs no copy, and
			// memcpy() must not be given overlapping ranges.
			if (data != _data.get() + offset) {
				std::memcpy(_data.get() + offset, data, std::size_t(size));
			}
			MarkDirty(offset, size);
		}
	}

	void VulkanBufferObject::BufferStorage(std::int64_t size, const void* data, std::uint32_t flags)
	{
		BufferData(size, data, flags);
	}

	void* VulkanBufferObject::MapBufferRange(std::int64_t offset, std::int64_t length, std::uint32_t access)
	{
		if (_mapped || _data == nullptr || !inside(offset, length, _size) || length == 0) {
			return nullptr;
		}
		_mapped = true;
		_mapOffset = offset;
		_mapLength = length;
		const bool writes = (access & MapFlags::Write) != 0;
		_persistentMapping = writes && (access & MapFlags::Persistent) != 0;
		// Marked when mapped, because Unmap() marks nothing; with FlushExplicit only the flushed
		// parts are marked.
		if (writes && (access & MapFlags::FlushExplicit) == 0) {
			MarkDirty(offset, length);
		}
		return _data.get() + offset;
	}

	void VulkanBufferObject::FlushMappedBufferRange(std::int64_t offset, std::int64_t length) noexcept
	{
		if (_mapped && inside(offset, length, _mapLength)) {
			// The offset counts from the start of the mapping: 16 in a mapping at 256 marks byte
			// 272 on.
			MarkDirty(_mapOffset + offset, length);
		}
	}

	bool VulkanBufferObject::Unmap() noexcept
	{
		_mapped = false;
		_persistentMapping = false;
		return true;
	}

	void VulkanBufferObject::BindBufferRange(std::uint32_t index, std::int64_t offset, std::int64_t size) noexcept
	{
		(void)index;
		(void)offset;
		(void)size;
	}

	VkBuffer CreateMappedBuffer(VulkanBufferObject& buffer)
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (buffer._target == BufferTarget::Uniform || state.device == VK_NULL_HANDLE || buffer._size <= 0 || buffer._data == nullptr) {
			return VK_NULL_HANDLE;
		}
		if (buffer._persistentMapping && buffer._mapped) {
			// Whatever the mapping's holder wrote since the last copy is unknown: all of it is copied.
			buffer.MarkDirty(buffer._mapOffset, buffer._mapLength);
		}

		// A buffer that shrank keeps its device buffer: a capacity of 4096 serves 1024 bytes,
		// while 5000 need a new one.
		if (buffer._deviceBuffer != VK_NULL_HANDLE && buffer._capacity >= std::uint64_t(buffer._size)) {
			if (buffer._dirtyBegin < buffer._dirtyEnd) {
				std::memcpy(buffer._memory.mapped + buffer._dirtyBegin, buffer._data.get() + buffer._dirtyBegin,
					std::size_t(buffer._dirtyEnd - buffer._dirtyBegin));
				buffer.ClearDirty();
			}
			return buffer._deviceBuffer;
		}

		// A buffer that grew gets a new device buffer; a frame still on the device may read the old one.
		buffer.ReleaseDeviceBuffer();
		VkBufferCreateInfo bufferInfo = {};
		bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		bufferInfo.size = VkDeviceSize(buffer._size);
		bufferInfo.usage = (buffer._target == BufferTarget::ElementArray ? VK_BUFFER_USAGE_INDEX_BUFFER_BIT : VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
		bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		VkBuffer deviceBuffer = VK_NULL_HANDLE;
		if (!CheckVk(state.vkCreateBuffer(state.device, &bufferInfo, nullptr, &deviceBuffer), "vkCreateBuffer(vertex)")) {
			return VK_NULL_HANDLE;
		}
		VkMemoryRequirements requirements = {};
		state.vkGetBufferMemoryRequirements(state.device, deviceBuffer, &requirements);
		// Coherent memory lets the plain memcpy() calls reach the device without an explicit
		// flush.
		const MemoryAllocation memory = AllocateMemory(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, true);
		// On failure the members stay as ReleaseDeviceBuffer() left them, so the next call tries
		// again.
		if (!memory || memory.mapped == nullptr) {
			FreeMemory(memory.id);
			state.vkDestroyBuffer(state.device, deviceBuffer, nullptr);
			return VK_NULL_HANDLE;
		}
		state.vkBindBufferMemory(state.device, deviceBuffer, memory.memory, memory.offset);
		buffer._deviceBuffer = deviceBuffer;
		buffer._memory = memory;
		buffer._capacity = std::uint64_t(buffer._size);
		// The whole array is copied, whatever was dirty, since the new memory holds none of it
		// yet.
		std::memcpy(memory.mapped, buffer._data.get(), std::size_t(buffer._size));
		buffer.ClearDirty();
		return deviceBuffer;
	}
}
