#include "Shared/Containers/SmallVector.h"

namespace Haxel::Containers
{
	void reportOutOfMemory(std::size_t bytes)
	{
		// Fatal waits until the record is written, so the reason is on record before the abort.
		LOGF("Out of memory allocating {} bytes for Containers::SmallVector", bytes);
		std::abort();
	}

	namespace
	{
		std::size_t bytesFor(std::size_t count, std::size_t elementSize)
		{
			return count > SIZE_MAX / elementSize ? SIZE_MAX : count * elementSize;
		}

		/** malloc, or realloc of `block` when it is not null; aborts when the memory cannot be had. */
		void* allocateOrAbort(void* block, std::size_t bytes)
		{
			void* result = nullptr;
			if (bytes != SIZE_MAX) {
				result = block != nullptr ? std::realloc(block, bytes) : std::malloc(bytes);
			}
			if (result == nullptr) {
				reportOutOfMemory(bytes);
			}
			return result;
		}

		/**
			A block at the inline storage's address would make the vector look small (possible when the
			inline count is 0, as that address lies just past the header): move it elsewhere.
		*/
		void* avoidInlineAddress(void* block, void* firstElement, std::size_t bytes, std::size_t liveBytes)
		{
			if (block != firstElement) [[likely]] {
				return block;
			}
			void* other = allocateOrAbort(nullptr, bytes);
			if (liveBytes != 0) {
				std::memcpy(other, block, liveBytes);
			}
			std::free(block);
			return other;
		}
	}

	template<class Size>
	std::size_t SmallVectorBase<Size>::grownCapacity(std::size_t minimum, std::size_t capacity, std::size_t elementSize)
	{
		constexpr std::size_t maximum = max_size();
		if (minimum > maximum) {
			reportOutOfMemory(bytesFor(minimum, elementSize));
		}
		std::size_t doubled = (capacity > (maximum - 1) / 2 ? maximum : 2 * capacity + 1);
		return doubled > minimum ? doubled : minimum;
	}

	template<class Size>
	void* SmallVectorBase<Size>::allocateForGrowth(void* firstElement, std::size_t minimum, std::size_t elementSize, std::size_t& newCapacity)
	{
		newCapacity = grownCapacity(minimum, _capacity, elementSize);
		const std::size_t bytes = bytesFor(newCapacity, elementSize);
		return avoidInlineAddress(allocateOrAbort(nullptr, bytes), firstElement, bytes, 0);
	}

	template<class Size>
	void SmallVectorBase<Size>::growTrivial(void* firstElement, std::size_t minimum, std::size_t elementSize)
	{
		const std::size_t liveBytes = std::size_t(_size) * elementSize;
		std::size_t newCapacity;
		void* block;
		if (_data == firstElement) {
			block = allocateForGrowth(firstElement, minimum, elementSize, newCapacity);
			if (liveBytes != 0) {
				std::memcpy(block, _data, liveBytes);
			}
		} else {
			newCapacity = grownCapacity(minimum, _capacity, elementSize);
			const std::size_t bytes = bytesFor(newCapacity, elementSize);
			block = avoidInlineAddress(allocateOrAbort(_data, bytes), firstElement, bytes, liveBytes);
		}
		setStorage(block, newCapacity);
	}

	template class SmallVectorBase<std::uint32_t>;
	template class SmallVectorBase<std::uint64_t>;
}
