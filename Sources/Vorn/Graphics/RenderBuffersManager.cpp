#include "Vorn/Graphics/RenderBuffersManager.h"

#include "Shared/Base/Log.h"

namespace Vorn
{
	RenderBuffersManager::RenderBuffersManager(bool /*useBufferMapping*/, bool usePersistentMapping, std::uint32_t vboMaxSize, std::uint32_t iboMaxSize)
		: _usePersistentMapping(usePersistentMapping)
	{
		_specs[std::int32_t(BufferType::Array)] = BufferSpecs{BufferType::Array, vboMaxSize};
		_specs[std::int32_t(BufferType::ElementArray)] = BufferSpecs{BufferType::ElementArray, iboMaxSize};

		const std::uint32_t sections = (_usePersistentMapping ? SectionCount : 1);
		for (std::int32_t i = 0; i < std::int32_t(BufferType::Count); i++) {
			ManagedBuffer& buffer = _buffers[i];
			buffer.type = _specs[i].type;
			const std::uint32_t size = _specs[i].maxSize * sections;
			buffer.memory.reset(new std::uint8_t[size != 0 ? size : 1]);
			buffer.mapBase = buffer.memory.get();
			buffer.offset = 0;
			buffer.freeSpace = _specs[i].maxSize;
		}
	}

	RenderBuffersManager::~RenderBuffersManager() = default;

	RenderBuffersManager::Allocation RenderBuffersManager::AcquireMemory(BufferType type, std::uint32_t size)
	{
		const std::int32_t i = std::int32_t(type);
		if (i < 0 || i >= std::int32_t(BufferType::Count)) {
			return {};
		}
		ManagedBuffer& buffer = _buffers[i];
		const std::uint32_t aligned = (size + 3u) & ~3u;
		if (buffer.mapBase == nullptr || aligned < size || aligned > buffer.freeSpace) {
			return {};
		}
		const std::uint32_t used = _specs[i].maxSize - buffer.freeSpace;
		const std::uint32_t offset = buffer.offset + used;
		buffer.freeSpace -= aligned;
		buffer.usedSize = used + aligned;
		return Allocation{buffer.mapBase + offset, offset};
	}

	void RenderBuffersManager::FlushUnmap()
	{
		for (ManagedBuffer& buffer : _buffers) {
			const std::uint32_t usedSize = buffer.usedSize;
			HX_FATAL_ASSERT(usedSize <= _specs[std::int32_t(buffer.type)].maxSize);
			if (!_usePersistentMapping) {
				buffer.mapBase = nullptr;
			}
			buffer.usedSize = 0;
		}
	}

	void RenderBuffersManager::Remap()
	{
		if (_usePersistentMapping) {
			_currentSection = (_currentSection + 1) % SectionCount;
		}
		for (ManagedBuffer& buffer : _buffers) {
			buffer.mapBase = buffer.memory.get();
			HX_FATAL_ASSERT(buffer.mapBase != nullptr);
			buffer.offset = (_usePersistentMapping ? _currentSection * _specs[std::int32_t(buffer.type)].maxSize : 0);
			buffer.freeSpace = _specs[std::int32_t(buffer.type)].maxSize;
		}
	}

	void RenderBuffersManager::WaitForCurrentSection()
	{
		// Nothing reads the sections yet, so no section has a fence to wait for.
	}

	std::uint32_t RenderBuffersManager::GetUsedSize(BufferType type) const noexcept
	{
		const std::int32_t i = std::int32_t(type);
		return (i >= 0 && i < std::int32_t(BufferType::Count) ? _buffers[i].usedSize : 0);
	}
}
