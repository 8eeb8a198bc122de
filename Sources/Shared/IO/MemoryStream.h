#pragma once

#include "Shared/Base/Log.h"
#include "Shared/Containers/Array.h"
#include "Shared/IO/Stream.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Haxel::IO
{
	/**
		A Stream over bytes in memory: network packets, saved states, snapshots, decoded images.
		It either owns a growable buffer or wraps a caller's buffer without copying it, read-only or
		writable within its fixed size. Nothing is logged except the null-pointer assertions; a write
		that does not fit a fixed-size buffer is cut to the space left.
	*/
	class MemoryStream final : public Stream
	{
	public:
		enum Mode : std::int32_t
		{
			Closed = 0,
			ReadOnly = 1,
			Writable = 2,
			Growable = 3,
		};

		/**
			An owned, growable buffer, empty. `initialCapacity` bytes (when above 0) are reserved up front
			so that writes up to that size do not reallocate: pass the size about to be written.
		*/
		explicit MemoryStream(std::int64_t initialCapacity);
		/** A read-only view of the caller's bytes, neither copied nor freed; they must outlive the stream. */
		MemoryStream(const void* data, std::int64_t size);
		/** A writable view of the caller's bytes with that fixed size, neither copied nor freed. */
		MemoryStream(void* data, std::int64_t size);
		~MemoryStream() override;

		/** The bytes; with GetSize() they are what was written. Null for an empty growable stream. */
		std::uint8_t* GetBuffer() noexcept { return _storage.data(); }
		const std::uint8_t* GetBuffer() const noexcept { return _storage.data(); }
		Mode GetMode() const noexcept { return _mode; }

		/** Closes the stream (size -1); the storage stays until destruction. */
		void Dispose() override;
		/** -2 for an unknown origin or a target outside [0, size]; the position is then unchanged. */
		std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
		std::int64_t GetPosition() const override { return _position; }
		/** Bytes copied (cut at the end of the data); 0 when closed. */
		std::int64_t Read(void* destination, std::int64_t size) override
		{
			if (size < 1 || _mode == Closed) {
				return 0;
			}
			HX_ASSERT(destination != nullptr, 0, "destination is null");
			return ReadBytes(destination, size);
		}
		/** Bytes stored; 0 for a read-only or closed stream; cut to the space left of a fixed-size buffer; -1 when a growable buffer cannot grow. */
		std::int64_t Write(const void* source, std::int64_t size) override
		{
			HX_ASSERT(source != nullptr, 0, "source is null");
			if (size < 1) {
				return 0;
			}
			return WriteBytes(source, size);
		}
		/** Nothing to flush: always true. */
		[[nodiscard]] bool Flush() override;
		bool IsValid() override;
		/** Bytes written so far (growable), the fixed size (views), -1 after Dispose(). */
		std::int64_t GetSize() const override { return _size; }
		/** Growable streams only (-1 otherwise); -2 for a negative size. The position is kept within the new size; new bytes are zero. */
		std::int64_t SetSize(std::int64_t size) override;

		// The binary helpers, bound to this stream: they take bytes from and put bytes into the buffer
		// directly and otherwise behave as the generic ones.

		std::uint32_t ReadVariableUint32()
		{
			return Implementation::readVariable<std::uint32_t>([this](std::uint8_t& byte) { return ReadByte(byte); });
		}
		std::int32_t ReadVariableInt32()
		{
			return Implementation::zigZagDecode(ReadVariableUint32());
		}
		std::uint64_t ReadVariableUint64()
		{
			return Implementation::readVariable<std::uint64_t>([this](std::uint8_t& byte) { return ReadByte(byte); });
		}
		std::int64_t ReadVariableInt64()
		{
			return Implementation::zigZagDecode(ReadVariableUint64());
		}
		std::int64_t WriteVariableUint32(std::uint32_t value)
		{
			return WriteVariable(value);
		}
		std::int64_t WriteVariableInt32(std::int32_t value)
		{
			return WriteVariable(Implementation::zigZagEncode(value));
		}
		std::int64_t WriteVariableUint64(std::uint64_t value)
		{
			return WriteVariable(value);
		}
		std::int64_t WriteVariableInt64(std::int64_t value)
		{
			return WriteVariable(Implementation::zigZagEncode(value));
		}

		template<class T>
		T ReadValue()
		{
			static_assert(std::is_trivially_copyable_v<T>);
			T value{};
			if (_mode != Closed) {
				ReadBytes(&value, sizeof(T));
			}
			return value;
		}

		/** Returns the bytes stored, as Write() does (0 for a read-only stream). */
		template<class T>
		std::int64_t WriteValue(const T& value)
		{
			static_assert(std::is_trivially_copyable_v<T>);
			return WriteBytes(&value, sizeof(T));
		}

	private:
		/** Grows owned storage so that it holds exactly `size` bytes; false (after the allocator's message) when it cannot. */
		bool GrowTo(std::int64_t size);

		std::int64_t ReadBytes(void* destination, std::int64_t size)
		{
			// Written as a comparison with the bytes left, so that a huge count cannot overflow.
			if (size > _size - _position) {
				size = _size - _position;
				if (size < 1) {
					return size;
				}
			}
			std::memcpy(destination, _storage.data() + _position, std::size_t(size));
			_position += size;
			return size;
		}

		std::int64_t WriteBytes(const void* source, std::int64_t size)
		{
			if (_mode == Writable) {
				if (size > _size - _position) {
					size = _size - _position;
					if (size < 1) {
						return size;
					}
				}
			} else if (_mode == Growable) {
				if (size > _size - _position) {
					std::int64_t end;
					if (__builtin_add_overflow(_position, size, &end) || !GrowTo(end)) {
						return Invalid;
					}
				}
			} else {
				return 0;
			}
			std::memcpy(_storage.data() + _position, source, std::size_t(size));
			_position += size;
			return size;
		}

		bool ReadByte(std::uint8_t& byte)
		{
			if (_mode == Closed || _position >= _size) {
				return false;
			}
			byte = _storage.data()[_position++];
			return true;
		}

		/** Encodes first, then stores the bytes in one step; returns the encoded length whatever was stored. */
		template<class TValue>
		std::int64_t WriteVariable(TValue value)
		{
			std::uint8_t bytes[10];
			std::int64_t count = 0;
			const std::int64_t produced = Implementation::writeVariable(value, [&](std::uint8_t byte) { bytes[count++] = byte; });
			WriteBytes(bytes, produced);
			return produced;
		}

		Containers::Array<std::uint8_t> _storage;
		std::int64_t _size;
		std::int64_t _position;
		Mode _mode;
	};
}
