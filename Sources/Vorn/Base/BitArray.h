#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorn
{
	/**
		A resizable run of bits, one per tile or event. Bit i lives in byte i / 8 at bit i % 8, least
		significant bit first, so the bytes can be stored and read back as they are.
		Out-of-range reads give false and out-of-range writes do nothing.
	*/
	class BitArray
	{
	public:
		BitArray() noexcept : _data(nullptr), _size(0) {}
		/** `size` bits, all clear; empty when the bytes cannot be allocated. */
		explicit BitArray(std::uint64_t size) noexcept;
		~BitArray();

		BitArray(const BitArray&) = delete;
		BitArray& operator=(const BitArray&) = delete;
		BitArray(BitArray&& other) noexcept;
		BitArray& operator=(BitArray&& other) noexcept;

		/**
			Changes the size in bits; kept bits keep their values, new bits are clear.
			Returns false and leaves the array as it was when the bytes cannot be allocated.
		*/
		[[nodiscard]] bool resize(std::uint64_t size) noexcept;
		/** Bit `index`, or false when `index` is not below size(). */
		bool test(std::uint64_t index) const noexcept
		{
			return index < _size && ((_data[index >> 3] >> (index & 7)) & 1u) != 0;
		}
		/** Sets bit `index` to `value`; nothing when `index` is not below size(). */
		void set(std::uint64_t index, bool value) noexcept
		{
			if (index < _size) {
				std::uint8_t mask = std::uint8_t(1u << (index & 7));
				_data[index >> 3] = std::uint8_t(value ? (_data[index >> 3] | mask) : (_data[index >> 3] & ~mask));
			}
		}

		/** Size in bits. */
		std::uint64_t size() const noexcept { return _size; }
		bool empty() const noexcept { return _size == 0; }
		/** The bytes, null when empty. */
		std::uint8_t* data() noexcept { return _data; }
		const std::uint8_t* data() const noexcept { return _data; }
		/** Number of bytes behind data(): (size - 1) / 8 + 1, or 0 when empty. */
		std::size_t byteCount() const noexcept { return ByteCount(_size); }

		static constexpr std::size_t ByteCount(std::uint64_t bits) noexcept { return bits == 0 ? 0 : std::size_t((bits - 1) / 8 + 1); }

	private:
		std::uint8_t* _data;
		std::uint64_t _size;
	};
}
