#include "Shared/IO/MemoryStream.h"

#include <cstring>

namespace Haxel::IO
{
	namespace
	{
		/** Wrapped buffers belong to the caller. */
		void keepBuffer(std::uint8_t*, std::size_t) noexcept {}

		/** A view of no bytes for a null pointer or a negative size, so that nothing reads through them. */
		std::int64_t viewSize(const void* data, std::int64_t size)
		{
			return (data != nullptr && size > 0 ? size : 0);
		}
	}

	MemoryStream::MemoryStream(std::int64_t initialCapacity)
		: _size(0), _position(0), _mode(Growable)
	{
		if (initialCapacity > 0) {
			// Only a head start: the storage grows on demand anyway.
			(void)_storage.reserve(std::size_t(initialCapacity));
		}
	}

	MemoryStream::MemoryStream(const void* data, std::int64_t size)
		: _storage(static_cast<std::uint8_t*>(const_cast<void*>(data)), std::size_t(viewSize(data, size)), keepBuffer),
		  _size(viewSize(data, size)), _position(0), _mode(ReadOnly)
	{
	}

	MemoryStream::MemoryStream(void* data, std::int64_t size)
		: _storage(static_cast<std::uint8_t*>(data), std::size_t(viewSize(data, size)), keepBuffer),
		  _size(viewSize(data, size)), _position(0), _mode(Writable)
	{
	}

	MemoryStream::~MemoryStream() = default;

	bool MemoryStream::GrowTo(std::int64_t size)
	{
		// Grows by the array's growth rule rather than to the exact size, so that writing a large
		// stream piece by piece reallocates a logarithmic number of times; the length still follows
		// the bytes written exactly.
		if (_storage.growBy(std::size_t(size) - _storage.size()) == nullptr) {
			return false;
		}
		_size = size;
		return true;
	}

	void MemoryStream::Dispose()
	{
		_mode = Closed;
		_size = -1;
		_position = 0;
	}

	std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin)
	{
		std::int64_t base;
		switch (origin) {
			case SeekOrigin::Begin: base = 0; break;
			case SeekOrigin::Current: base = _position; break;
			case SeekOrigin::End: base = _size; break;
			default: return OutOfRange;
		}
		std::int64_t target;
		if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > _size) {
			return OutOfRange;
		}
		_position = target;
		return target;
	}

	bool MemoryStream::Flush()
	{
		return true;
	}

	bool MemoryStream::IsValid()
	{
		return _mode != Closed;
	}

	std::int64_t MemoryStream::SetSize(std::int64_t size)
	{
		if (_mode != Growable) {
			return Invalid;
		}
		if (size < 0) {
			return OutOfRange;
		}
		const std::size_t oldSize = _storage.size();
		if (!_storage.resize(std::size_t(size))) {
			return Invalid;
		}
		if (std::size_t(size) > oldSize) {
			// Bytes that were never written read as zero, as in a file that was extended.
			std::memset(_storage.data() + oldSize, 0, std::size_t(size) - oldSize);
		}
		_size = size;
		if (_position > _size) {
			_position = _size;
		}
		return size;
	}
}
