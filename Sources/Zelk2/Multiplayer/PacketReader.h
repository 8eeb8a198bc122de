#pragma once

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Zelk2::Multiplayer
{
	/**
		Reads the payload of a packet from a peer. Every read says whether the whole field was there: a
		field cut by the end of the packet fails and leaves the position where it was, so a reader can
		answer a cut packet as if the fields from the cut on were missing. Lengths read from the packet
		are checked against the bytes left before anything is allocated for them.
	*/
	class PacketReader
	{
	public:
		explicit PacketReader(Haxel::Containers::ArrayView<const std::uint8_t> data) noexcept : _data(data), _position(0) {}

		std::size_t GetPosition() const noexcept
		{
			return _position;
		}
		std::size_t GetRemaining() const noexcept
		{
			return _data.size() - _position;
		}

		/** A fixed-width little-endian value. */
		template<class T>
		[[nodiscard]] bool ReadValue(T& value) noexcept
		{
			static_assert(std::is_trivially_copyable_v<T>);
			if (GetRemaining() < sizeof(T)) {
				return false;
			}
			std::memcpy(&value, _data.data() + _position, sizeof(T));
			_position += sizeof(T);
			return true;
		}

		/** `size` bytes as a view into the packet. */
		[[nodiscard]] bool ReadBytes(std::size_t size, Haxel::Containers::ArrayView<const std::uint8_t>& bytes) noexcept
		{
			if (GetRemaining() < size) {
				return false;
			}
			bytes = Haxel::Containers::ArrayView<const std::uint8_t>(_data.data() + _position, size);
			_position += size;
			return true;
		}

		/**
			7 bits per byte, low groups first; groups beyond the value's width are read and dropped. A
			number cut by the end of the packet fails, leaving the position where it was and `value`
			holding the groups read before the end, which is what the sender's stream reads there.
		*/
		template<class T>
		[[nodiscard]] bool ReadVariable(T& value) noexcept
		{
			static_assert(std::is_unsigned_v<T>);
			T result = 0;
			std::uint32_t shift = 0;
			for (std::size_t at = _position; at < _data.size(); at++) {
				const std::uint8_t byte = _data[at];
				if (shift < sizeof(T) * 8) {
					result |= T(byte & 0x7F) << shift;
					shift += 7;
				}
				if ((byte & 0x80) == 0) {
					value = result;
					_position = at + 1;
					return true;
				}
			}
			value = result;
			return false;
		}

		/** A var-int32 or var-int64: zig-zag, then 7 bits per byte; cut, as ReadVariable(). */
		template<class T>
		[[nodiscard]] bool ReadVariableSigned(T& value) noexcept
		{
			static_assert(std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>);
			std::make_unsigned_t<T> encoded = 0;
			const bool whole = ReadVariable(encoded);
			value = Haxel::IO::Implementation::zigZagDecode(encoded);
			return whole;
		}

		/** A half in a uint16, read as HalfToFloat() does: never an infinity or a not-a-number. */
		[[nodiscard]] bool ReadHalf(float& value) noexcept
		{
			std::uint16_t bits;
			if (!ReadValue(bits)) {
				return false;
			}
			value = HalfToFloat(bits);
			return true;
		}

		/** A fixed-512 value stored as `T` (std::int32_t for positions, std::int16_t for speeds and forces). */
		template<class T>
		[[nodiscard]] bool ReadFixed512(float& value) noexcept
		{
			static_assert(std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int16_t>);
			T stored;
			if (!ReadValue(stored)) {
				return false;
			}
			value = FromFixed512(stored);
			return true;
		}

		/** Hundredths in a var-int32. */
		[[nodiscard]] bool ReadCenti(float& value) noexcept
		{
			std::int32_t stored;
			if (!ReadVariableSigned(stored)) {
				return false;
			}
			value = FromCenti(stored);
			return true;
		}

		/** A var-uint32 byte count and that many bytes, viewed in the packet; a count beyond the bytes left fails. */
		[[nodiscard]] bool ReadBlob(Haxel::Containers::ArrayView<const std::uint8_t>& bytes) noexcept
		{
			const std::size_t start = _position;
			std::uint32_t length;
			if (!ReadVariable(length)) {
				return false;
			}
			if (!ReadBytes(length, bytes)) {
				_position = start;
				return false;
			}
			return true;
		}

		/** A text of a var-uint32 (or, with `LengthType` = std::uint8_t, a one-byte) length and its bytes, viewed in the packet. */
		template<class LengthType>
		[[nodiscard]] bool ReadText(Haxel::Containers::StringView& text) noexcept
		{
			const std::size_t start = _position;
			std::uint64_t length;
			if constexpr (std::is_same_v<LengthType, std::uint8_t>) {
				std::uint8_t byte;
				if (!ReadValue(byte)) {
					return false;
				}
				length = byte;
			} else {
				LengthType value;
				if (!ReadVariable(value)) {
					return false;
				}
				length = value;
			}
			if (length > GetRemaining()) {
				_position = start;
				return false;
			}
			text = Haxel::Containers::StringView(reinterpret_cast<const char*>(_data.data() + _position), std::size_t(length));
			_position += std::size_t(length);
			return true;
		}

	private:
		Haxel::Containers::ArrayView<const std::uint8_t> _data;
		std::size_t _position;
	};
}
