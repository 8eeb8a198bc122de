#pragma once

// The input layout of the level file's fuzz targets: a mode byte, then with bit 0 clear a whole level
// file; with bit 0 set two bytes of level flags and the uncompressed body, packed here behind a valid
// prefix so that mutations reach the sections rather than only the inflater.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace LevelFileInput
{
	inline std::string DeflateRaw(const std::uint8_t* data, std::size_t size)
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

	/** The level file the input stands for; false when the input is too short for its mode. */
	inline bool MakeLevelFile(const std::uint8_t* data, std::size_t size, std::string& file)
	{
		if (size < 1) {
			return false;
		}
		if ((data[0] & 1) == 0) {
			file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
			return true;
		}
		if (size < 3) {
			return false;
		}
		const std::string body = DeflateRaw(data + 3, size - 3);
		static constexpr std::uint8_t Header[11] = {0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0xA5, 0x95, 0x20, 1, 1, 0};
		file.assign(reinterpret_cast<const char*>(Header), sizeof(Header));
		file.append(reinterpret_cast<const char*>(data + 1), 2);
		const std::int32_t length = std::int32_t(body.size());
		file.append(reinterpret_cast<const char*>(&length), 4);
		file += body;
		return true;
	}
}
