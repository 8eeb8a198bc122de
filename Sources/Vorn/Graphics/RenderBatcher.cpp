#include "Vorn/Graphics/RenderBatcher.h"

namespace Vorn
{
	std::int64_t RenderBatcher::AcquireUniformSpace(std::uint32_t size)
	{
		if (size > _bufferSize) {
			return -1;
		}
		// The offset counts across buffers: buffer i starts at i * the buffer size.
		for (std::size_t i = 0; i < _buffers.size(); i++) {
			ManagedBuffer& buffer = _buffers[i];
			if (buffer.freeSpace >= size) {
				const std::int64_t offset = std::int64_t(i) * _bufferSize + (buffer.size - buffer.freeSpace);
				buffer.freeSpace -= size;
				return offset;
			}
		}
		_buffers.push_back(ManagedBuffer{_bufferSize, _bufferSize - size});
		return std::int64_t(_buffers.size() - 1) * _bufferSize;
	}

	void RenderBatcher::Reset() noexcept
	{
		for (ManagedBuffer& buffer : _buffers) {
			buffer.freeSpace = buffer.size;
		}
	}
}
