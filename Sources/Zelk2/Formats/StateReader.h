#pragma once

// A checked reader of the level's saved states (level states, checkpoint states, resume parts):
// every read notes when the bytes ran out, so that a damaged state stops the reader instead of
// feeding zeros and half values into what follows. Counts are compared with what can still be there.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/Stream.h"

#include <cstdint>
#include <limits>

namespace Zelk2::Formats
{
	class StateReader
	{
	public:
		explicit StateReader(Haxel::IO::Stream& stream) noexcept
			: _stream(stream), _failed(false)
		{
			const std::int64_t size = stream.GetSize();
			const std::int64_t position = stream.GetPosition();
			_end = (size >= 0 && position >= 0 ? size : -1);
		}

		/** The stream read from, for a reader of its own that reports failures itself. */
		Haxel::IO::Stream& GetStream() noexcept
		{
			return _stream;
		}
		/** False once a read came short. */
		bool IsValid() const noexcept
		{
			return !_failed;
		}
		/** Marks the state damaged; every later read gives zero. */
		void Fail() noexcept
		{
			_failed = true;
		}
		/** The bytes that can still be read; the largest value for a stream of unknown size. */
		std::int64_t Remaining() const noexcept
		{
			if (_end < 0) {
				return std::numeric_limits<std::int64_t>::max();
			}
			const std::int64_t left = _end - _stream.GetPosition();
			return (left > 0 ? left : 0);
		}
		/** Whether `count` records of at least `minimumSize` bytes each can still follow. */
		bool CanHold(std::uint64_t count, std::uint64_t minimumSize) const noexcept
		{
			return minimumSize == 0 || count <= std::uint64_t(Remaining()) / minimumSize;
		}

		bool ReadBytes(void* destination, std::int64_t size)
		{
			if (_failed || size < 0 || _stream.ReadFully(destination, size) != size) {
				_failed = true;
				return false;
			}
			return true;
		}
		template<class T>
		T Read()
		{
			T value{};
			ReadBytes(&value, sizeof(T));
			return (_failed ? T{} : value);
		}
		std::uint32_t ReadVariableUint32()
		{
			return ReadVariable<std::uint32_t>();
		}
		std::int32_t ReadVariableInt32()
		{
			return Haxel::IO::Implementation::zigZagDecode(ReadVariable<std::uint32_t>());
		}
		std::uint64_t ReadVariableUint64()
		{
			return ReadVariable<std::uint64_t>();
		}
		/** A string of a variable-length byte count; longer than `maxLength` fails. */
		bool ReadString(Haxel::Containers::String& value, std::uint32_t maxLength)
		{
			const std::uint32_t length = ReadVariableUint32();
			return ReadStringBody(value, length, maxLength);
		}
		/** A string of a one-byte count. */
		bool ReadShortString(Haxel::Containers::String& value)
		{
			const std::uint8_t length = Read<std::uint8_t>();
			return ReadStringBody(value, length, 255);
		}
		/** Bytes of a variable-length count, read in pieces so that a false count cannot claim memory that never arrives. */
		bool ReadBlock(Haxel::Containers::SmallVectorImpl<std::uint8_t>& value, std::uint32_t maxLength)
		{
			const std::uint32_t length = ReadVariableUint32();
			value.clear();
			if (_failed || length > maxLength || !CanHold(length, 1)) {
				_failed = true;
				return false;
			}
			constexpr std::uint32_t Piece = 65536;
			std::uint32_t done = 0;
			while (done < length) {
				const std::uint32_t size = (length - done < Piece ? length - done : Piece);
				value.resize(done + size);
				if (!ReadBytes(value.data() + done, size)) {
					value.clear();
					return false;
				}
				done += size;
			}
			return true;
		}

	private:
		template<class T>
		T ReadVariable()
		{
			if (_failed) {
				return 0;
			}
			bool complete = false;
			bool shortRead = false;
			const T value = Haxel::IO::Implementation::readVariable<T>([&](std::uint8_t& byte) {
				if (_stream.Read(&byte, 1) < 1) {
					shortRead = true;
					return false;
				}
				complete = (byte & 0x80) == 0;
				return true;
			});
			if (shortRead || !complete) {
				_failed = true;
				return 0;
			}
			return value;
		}

		bool ReadStringBody(Haxel::Containers::String& value, std::uint32_t length, std::uint32_t maxLength)
		{
			if (_failed || length > maxLength || !CanHold(length, 1)) {
				_failed = true;
				value = {};
				return false;
			}
			Haxel::Containers::String result(Haxel::Containers::Uninitialized, length);
			if (length > 0 && !ReadBytes(result.data(), length)) {
				value = {};
				return false;
			}
			value = std::move(result);
			return true;
		}

		Haxel::IO::Stream& _stream;
		std::int64_t _end;
		bool _failed;
	};
}
