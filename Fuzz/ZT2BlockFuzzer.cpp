// Reads arbitrary bytes as one legacy block, then runs a script of reads over it. Any crash,
// sanitizer report, leak or runaway allocation is a fault of the block reader.
//
// Input: int32 packed length, int32 unpacked length, uint16 script size, the script, then the
// stream the block is read from. Script bytes pick an operation (byte % 14); the sized ones take an
// int16 argument from the next two script bytes. Seeds come from the block reader's tests.

#include "Support/FuzzSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Compatibility/ZT2Block.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using Haxel::IO::MemoryStream;
using Haxel::IO::Stream;
using Zelk2::Compatibility::ZT2Block;
using Fuzzing::Require;

namespace
{
	struct Script
	{
		const std::uint8_t* data;
		std::size_t size;
		std::size_t at = 0;

		bool next(std::uint8_t& op)
		{
			if (at >= size) {
				return false;
			}
			op = data[at++];
			return true;
		}

		std::int32_t argument()
		{
			std::int16_t value = 0;
			const std::size_t n = std::min<std::size_t>(2, size - at);
			std::memcpy(&value, data + at, n);
			at += n;
			return value;
		}
	};

	void run(ZT2Block& block, Script& script)
	{
		static std::uint8_t target[32768];
		volatile std::uint64_t sink = 0;
		std::uint8_t op;
		while (script.next(op)) {
			switch (op % 14) {
				case 0: sink = sink + block.ReadBool(); break;
				case 1: sink = sink + block.ReadUInt8(); break;
				case 2: sink = sink + std::uint16_t(block.ReadInt16()); break;
				case 3: sink = sink + block.ReadUInt16(); break;
				case 4: sink = sink + std::uint32_t(block.ReadInt32()); break;
				case 5: sink = sink + block.ReadUInt32(); break;
				case 6: sink = sink + std::uint64_t(block.ReadFloat() != 0.0f); break;
				case 7: sink = sink + std::uint64_t(block.ReadFixed16() != 0.0f); break;
				case 8: {
					const std::int32_t n = script.argument();
					block.ReadBytes(target, n);
					if (n > 0) {
						sink = sink + target[n - 1];
					}
					break;
				}
				case 9:
				case 10: {
					const std::int32_t n = script.argument();
					const auto view = block.ReadString(n, op % 14 == 9);
					Require(view.size() <= std::size_t(std::max(n, 0)));
					for (char c : view) {
						sink = sink + std::uint8_t(c);
					}
					break;
				}
				case 11: block.Skip(script.argument()); break;
				case 12: block.Seek(script.argument()); break;
				default: break;
			}
			Require(block.IsExhausted() || (block.GetPosition() >= 0 && block.GetPosition() <= block.GetLength()));
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 10) {
		return 0;
	}
	std::int32_t packedLength;
	std::int32_t unpackedLength;
	std::uint16_t scriptSize;
	std::memcpy(&packedLength, data, 4);
	std::memcpy(&unpackedLength, data + 4, 4);
	std::memcpy(&scriptSize, data + 8, 2);
	Script script{data + 10, std::min<std::size_t>(scriptSize, size - 10)};
	const std::uint8_t* streamData = script.data + script.size;
	const std::int64_t streamSize = std::int64_t(size - 10 - script.size);

	std::unique_ptr<Stream> stream = std::make_unique<MemoryStream>(static_cast<const void*>(streamData), streamSize);
	{
		ZT2Block block(stream, packedLength, unpackedLength);
		const std::int64_t position = stream->GetPosition();
		Require(position >= 0 && position <= streamSize);
		Require(block.GetLength() >= 0 && block.GetPosition() == 0);
		Require(block.GetLength() <= ZT2Block::MaxUnpackedLength);
		run(block, script);

		// Moved blocks keep serving reads from the same bytes.
		ZT2Block moved(std::move(block));
		moved.Seek(0);
		moved.ReadUInt32();
	}
	// The stream stands where the next block of a file would start.
	ZT2Block rest(stream, INT32_MAX, 0);
	Require(rest.GetLength() <= streamSize);
	return 0;
}
