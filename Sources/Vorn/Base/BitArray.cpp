#include "Vorn/Base/BitArray.h"

#include "Shared/Base/Log.h"

#include <cstring>
#include <new>
#include <utility>

namespace Vorn
{
	BitArray::BitArray(std::uint64_t size) noexcept : _data(nullptr), _size(0)
	{
		// Without memory the array stays empty; callers see it in size().
		(void)resize(size);
	}

	BitArray::~BitArray()
	{
		delete[] _data;
	}

	BitArray::BitArray(BitArray&& other) noexcept : _data(std::exchange(other._data, nullptr)), _size(std::exchange(other._size, 0))
	{
	}

	BitArray& BitArray::operator=(BitArray&& other) noexcept
	{
		if (this != &other) {
			delete[] _data;
			_data = std::exchange(other._data, nullptr);
			_size = std::exchange(other._size, 0);
		}
		return *this;
	}

	bool BitArray::resize(std::uint64_t size) noexcept
	{
		if (size == _size) {
			return true;
		}
		if (size == 0) {
			delete[] _data;
			_data = nullptr;
			_size = 0;
			return true;
		}

		// Sizes often come from file headers: a huge one must fail here, not stop the process.
		const std::size_t newBytes = ByteCount(size);
		std::uint8_t* data = new (std::nothrow) std::uint8_t[newBytes];
		if (data == nullptr) {
			LOGE("Cannot allocate {} bytes for {} bits", newBytes, size);
			return false;
		}
		std::memset(data, 0, newBytes);
		if (_data != nullptr) {
			const std::size_t oldBytes = ByteCount(_size);
			std::memcpy(data, _data, newBytes < oldBytes ? newBytes : oldBytes);
			delete[] _data;
		}
		// Bits cut off by a shrink must not come back as set when the array grows again.
		if ((size & 7) != 0) {
			data[newBytes - 1] &= std::uint8_t((1u << (size & 7)) - 1);
		}
		_data = data;
		_size = size;
		return true;
	}
}
