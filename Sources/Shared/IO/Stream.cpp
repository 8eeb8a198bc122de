/*
 * Builds bulk copying, complete reads and variable-length integers on the virtual Read() and
 * Write() alone. The unsigned integer functions run the shared codec with one virtual call per
 * byte, and the signed ones wrap them in the zig-zag mapping. No state is kept here between calls.
 */
#include "Shared/IO/Stream.h"

namespace Haxel::IO
{
	namespace
	{
		constexpr std::int64_t CopyBlockSize = 16384;
	}

	std::int64_t Stream::CopyTo(Stream& target)
	{
		std::uint8_t buffer[CopyBlockSize];
		std::int64_t total = 0;
		while (true) {
			const std::int64_t read = Read(buffer, CopyBlockSize);
			// End of data and a failed read both end the copy, so the total cannot tell them
			// apart.
			if (read < 1) {
				break;
			}
			const std::int64_t written = target.Write(buffer, read);
			// A failing target (negative result) has accepted nothing; counting its code would make the
			// total smaller than what was really accepted.
			if (written > 0) {
				total += written;
			}
			// The refused rest of the block has already been consumed from this stream.
			if (written < read) {
				break;
			}
		}
		return total;
	}

	std::int64_t Stream::ReadFully(void* destination, std::int64_t size)
	{
		std::int64_t done = 0;
		while (done < size) {
			// With size 10 and a first read of 4, the next call asks for 6 bytes at offset 4.
			const std::int64_t n = Read(static_cast<std::uint8_t*>(destination) + done, size - done);
			if (n <= 0) {
				break;
			}
			done += n;
		}
		return done;
	}

	std::uint32_t Stream::ReadVariableUint32()
	{
		return Implementation::readVariable<std::uint32_t>([this](std::uint8_t& byte) { return Read(&byte, 1) >= 1; });
	}

	std::int32_t Stream::ReadVariableInt32()
	{
		return Implementation::zigZagDecode(ReadVariableUint32());
	}

	std::uint64_t Stream::ReadVariableUint64()
	{
		return Implementation::readVariable<std::uint64_t>([this](std::uint8_t& byte) { return Read(&byte, 1) >= 1; });
	}

	std::int64_t Stream::ReadVariableInt64()
	{
		return Implementation::zigZagDecode(ReadVariableUint64());
	}

	std::int64_t Stream::WriteVariableUint32(std::uint32_t value)
	{
		// 300 goes out as 0xAC, 0x02.
		return Implementation::writeVariable(value, [this](std::uint8_t byte) { Write(&byte, 1); });
	}

	std::int64_t Stream::WriteVariableInt32(std::int32_t value)
	{
		return WriteVariableUint32(Implementation::zigZagEncode(value));
	}

	std::int64_t Stream::WriteVariableUint64(std::uint64_t value)
	{
		return Implementation::writeVariable(value, [this](std::uint8_t byte) { Write(&byte, 1); });
	}

	std::int64_t Stream::WriteVariableInt64(std::int64_t value)
	{
		// Maps -1 to 1 and 1 to 2, so small negative values stay one byte long.
		return WriteVariableUint64(Implementation::zigZagEncode(value));
	}
}
