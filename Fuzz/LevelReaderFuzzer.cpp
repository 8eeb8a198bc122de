// Reads arbitrary bytes as a level file of the game, section by section as level loading does,
// and checks what the reader hands out. Any crash, sanitizer report, leak, hang or runaway
// allocation is a fault of the level reader.
//
// Input: a mode byte. With bit 0 clear the rest is a whole level file. With bit 0 set, the next two
// bytes are the level flags and the rest is the uncompressed body, which is packed here behind a
// valid prefix, so that mutations reach the sections rather than only the inflater. Seeds come
// from the level file reader's tests (the fixture writer's files).

#include "Support/LevelFileChecks.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/LevelReader.h>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
	std::string deflateRaw(const std::uint8_t* data, std::size_t size)
	{
		z_stream z{};
		if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
			return {};
		}
		std::string out(deflateBound(&z, uLong(size)), '\0');
		z.next_in = const_cast<Bytef*>(data);
		z.avail_in = uInt(size);
		z.next_out = reinterpret_cast<Bytef*>(out.data());
		z.avail_out = uInt(out.size());
		const int result = deflate(&z, Z_FINISH);
		deflateEnd(&z);
		out.resize(result == Z_STREAM_END ? z.total_out : 0);
		return out;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	std::string file;
	if ((data[0] & 1) != 0) {
		if (size < 3) {
			return 0;
		}
		const std::string body = deflateRaw(data + 3, size - 3);
		static constexpr std::uint8_t Header[11] = {0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0xA5, 0x95, 0x20, 1, 1, 0};
		file.assign(reinterpret_cast<const char*>(Header), sizeof(Header));
		file.append(reinterpret_cast<const char*>(data + 1), 2);
		const std::int32_t length = std::int32_t(body.size());
		file.append(reinterpret_cast<const char*>(&length), 4);
		file += body;
	} else {
		file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
	}

	Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
	LevelFileChecks::ReadLevel(stream, nullptr);
	return 0;
}
