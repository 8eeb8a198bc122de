#pragma once

// The one abstract byte stream of the system. Files, memory buffers, inflating and deflating
// streams and pak items implement it; every reader and writer of the system's binary formats works
// against it. Streams have no locks: each one is used by one thread at a time.

#include <cstdint>
#include <type_traits>

namespace Haxel::IO
{
	/** Where a seek offset counts from. Stored as 32 bits. */
	enum class SeekOrigin : std::int32_t
	{
		Begin = 0,
		Current = 1,
		End = 2,
	};

	namespace Implementation
	{
		// The variable-length integer codec, shared by the generic helpers of Stream and by the
		// variants bound to concrete streams (which pass their own byte reader and writer, so the
		// virtual table is bypassed). `readByte(std::uint8_t&)` returns true when a byte arrived;
		// `writeByte(std::uint8_t)`'s result is not examined.

		/**
			Reads 7-bit groups, low group first, until a byte with bit 7 clear. Groups past the width
			of TValue are consumed and ignored; a missing byte ends the value with the bits gathered.
		*/
		template<class TValue, class TReadByte>
		TValue readVariable(TReadByte&& readByte)
		{
			static_assert(std::is_unsigned_v<TValue>);
			constexpr std::uint32_t MaxShift = sizeof(TValue) * 8 - 1;
			TValue value = 0;
			std::uint32_t shift = 0;
			while (true) {
				std::uint8_t byte;
				if (!readByte(byte)) {
					break;
				}
				if (shift <= MaxShift) {
					value |= TValue(byte & 0x7F) << shift;
					shift += 7;
				}
				if ((byte & 0x80) == 0) {
					break;
				}
			}
			return value;
		}

		/** Writes the value in 7-bit groups, low group first; returns the bytes produced. */
		template<class TValue, class TWriteByte>
		std::int64_t writeVariable(TValue value, TWriteByte&& writeByte)
		{
			static_assert(std::is_unsigned_v<TValue>);
			std::int64_t produced = 1;
			while (value > 0x7F) {
				writeByte(std::uint8_t(value | 0x80));
				value >>= 7;
				produced++;
			}
			writeByte(std::uint8_t(value));
			return produced;
		}

		constexpr std::uint32_t zigZagEncode(std::int32_t value) noexcept
		{
			return (std::uint32_t(value) << 1) ^ std::uint32_t(value >> 31);
		}
		constexpr std::uint64_t zigZagEncode(std::int64_t value) noexcept
		{
			return (std::uint64_t(value) << 1) ^ std::uint64_t(value >> 63);
		}
		constexpr std::int32_t zigZagDecode(std::uint32_t value) noexcept
		{
			return std::int32_t((value >> 1) ^ (0u - (value & 1u)));
		}
		constexpr std::int64_t zigZagDecode(std::uint64_t value) noexcept
		{
			return std::int64_t((value >> 1) ^ (std::uint64_t{0} - (value & 1u)));
		}
	}

	/**
		Abstract byte stream. Results of 64 bits are byte counts or positions; negative results are
		the codes below, shared by every stream. Each concrete stream documents which code it returns
		where. Values of the binary helpers are in host byte order, which is little-endian on the only
		platform of the system, as every format of the system is.

		Streams that are handed around live on the heap and are passed as `std::unique_ptr<Stream>` or
		borrowed as `Stream&`; short-lived ones are often locals.
	*/
	class Stream
	{
	public:
		/** The stream is not usable, the operation does not exist for it, or the system call failed. */
		static constexpr std::int64_t Invalid = -1;
		/** The origin or the target position is refused, or moving the descriptor failed. */
		static constexpr std::int64_t OutOfRange = -2;
		/** The stream cannot tell its position or size. */
		static constexpr std::int64_t NotSeekable = -3;

		Stream() = default;
		virtual ~Stream() = default;

		Stream(const Stream&) = delete;
		Stream& operator=(const Stream&) = delete;

		/** Releases what the stream holds; afterwards IsValid() is false and reads and writes fail or do nothing. */
		virtual void Dispose() = 0;
		/** Returns the new position, or a negative code. */
		virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
		/** Returns the current position, or a negative code. */
		virtual std::int64_t GetPosition() const = 0;
		/** Returns the bytes delivered: 0 at the end of the data, negative on failure. */
		virtual std::int64_t Read(void* destination, std::int64_t size) = 0;
		/** Returns the bytes taken, negative on failure. */
		virtual std::int64_t Write(const void* source, std::int64_t size) = 0;
		[[nodiscard]] virtual bool Flush() = 0;
		/**
			The stream is open, initialised and not disposed. Not const: a stream may finish a deferred
			initialisation to answer.
		*/
		virtual bool IsValid() = 0;
		/** Returns the total size, or a negative code. */
		virtual std::int64_t GetSize() const = 0;
		/** Returns the new size, or a negative code. */
		virtual std::int64_t SetSize(std::int64_t size) = 0;

		/**
			Copies the rest of this stream into `target` in blocks of 16384 bytes until this stream
			delivers nothing or `target` takes less than a block. Returns the bytes `target` accepted.
		*/
		std::int64_t CopyTo(Stream& target);

		/**
			Reads until `size` bytes are in `destination`, repeating after short reads (pipes, inflaters);
			stops early at the end of the data or at the first failure, which is not counted. Returns
			the bytes read.
		*/
		std::int64_t ReadFully(void* destination, std::int64_t size);

		/** One Read() of sizeof(T) bytes into a zero-initialised value; bytes not delivered stay zero. */
		template<class T>
		T ReadValue()
		{
			static_assert(std::is_trivially_copyable_v<T>);
			T value{};
			Read(&value, sizeof(T));
			return value;
		}

		/** One Write() of the value's bytes; returns its result. */
		template<class T>
		std::int64_t WriteValue(const T& value)
		{
			static_assert(std::is_trivially_copyable_v<T>);
			return Write(&value, sizeof(T));
		}

		// Variable-length integers: 7 bits per byte, low group first, bit 7 set on every byte but the
		// last. Signed values are zig-zag encoded. Readers stop at the end of the data with the bits
		// gathered so far; writers return the encoded length even when the target refused bytes, so a
		// caller that must know checks the stream itself.

		std::uint32_t ReadVariableUint32();
		std::int32_t ReadVariableInt32();
		std::uint64_t ReadVariableUint64();
		std::int64_t ReadVariableInt64();
		/** Returns the bytes produced (1 to 5). */
		std::int64_t WriteVariableUint32(std::uint32_t value);
		std::int64_t WriteVariableInt32(std::int32_t value);
		/** Returns the bytes produced (1 to 10). */
		std::int64_t WriteVariableUint64(std::uint64_t value);
		std::int64_t WriteVariableInt64(std::int64_t value);
	};
}
