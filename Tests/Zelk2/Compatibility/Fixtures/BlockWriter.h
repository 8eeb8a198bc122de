#pragma once

// Writes the bytes of legacy blocks: little-endian values, fixed-size text fields, and the zlib
// packing of the legacy files (a two-byte zlib header, raw deflate data and an Adler-32 trailer).
// Written from the file format's byte tables, independently of the reader, so that a byte the
// reader miscounts shows up as a failing test. Tests of every legacy reader use it; link zlib.

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

namespace Fixtures
{
	/** A mistake of the test itself (the builds have no exceptions): stops the test program. */
	[[noreturn]] inline void Fail(const std::string& message)
	{
		std::fprintf(stderr, "fixture error: %s\n", message.c_str());
		std::abort();
	}

	class BlockWriter
	{
	public:
		BlockWriter& U8(std::uint8_t value)
		{
			_bytes.push_back(char(value));
			return *this;
		}
		BlockWriter& I8(std::int8_t value)
		{
			return U8(std::uint8_t(value));
		}
		BlockWriter& U16(std::uint16_t value)
		{
			return Raw(&value, 2);
		}
		BlockWriter& I16(std::int16_t value)
		{
			return Raw(&value, 2);
		}
		BlockWriter& U32(std::uint32_t value)
		{
			return Raw(&value, 4);
		}
		BlockWriter& I32(std::int32_t value)
		{
			return Raw(&value, 4);
		}
		BlockWriter& F32(float value)
		{
			return Raw(&value, 4);
		}
		/** A signed 16.16 fixed-point value. */
		BlockWriter& Fixed16(double value)
		{
			return I32(std::int32_t(std::lround(value * 65536.0)));
		}
		BlockWriter& Append(const std::string& bytes)
		{
			_bytes += bytes;
			return *this;
		}
		BlockWriter& Raw(const void* data, std::size_t size)
		{
			_bytes.append(static_cast<const char*>(data), size);
			return *this;
		}
		/** `count` bytes of `value`: padding, or filler for fields a reader must skip. */
		BlockWriter& Fill(std::size_t count, std::uint8_t value)
		{
			_bytes.append(count, char(value));
			return *this;
		}
		/** `text` in a field of `size` bytes, the rest filled with `pad`; longer text is an error of the test. */
		BlockWriter& Field(const std::string& text, std::size_t size, char pad = '\0')
		{
			if (text.size() > size) {
				Fail("text longer than its field: " + text);
			}
			_bytes += text;
			_bytes.append(size - text.size(), pad);
			return *this;
		}

		std::size_t Size() const
		{
			return _bytes.size();
		}
		const std::string& Data() const
		{
			return _bytes;
		}

		/** The zlib stream of `data`: header, deflate data and checksum, as the legacy files pack blocks. */
		static std::string Pack(const std::string& data, int level = Z_BEST_COMPRESSION)
		{
			uLongf size = compressBound(uLong(data.size()));
			std::string packed(size, '\0');
			if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), level) != Z_OK) {
				Fail("compress2 failed");
			}
			packed.resize(size);
			return packed;
		}

		/** Raw deflate data of `data` without header or checksum, for hand-made zlib streams. */
		static std::string Deflate(const std::string& data, int level = Z_BEST_COMPRESSION)
		{
			z_stream z{};
			if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
				Fail("deflateInit2 failed");
			}
			std::string out(deflateBound(&z, uLong(data.size())), '\0');
			z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
			z.avail_in = uInt(data.size());
			z.next_out = reinterpret_cast<Bytef*>(out.data());
			z.avail_out = uInt(out.size());
			const int result = deflate(&z, Z_FINISH);
			deflateEnd(&z);
			if (result != Z_STREAM_END) {
				Fail("deflate failed");
			}
			out.resize(z.total_out);
			return out;
		}

		/** The two-byte zlib header the legacy files put in front of their deflate data (never checked by readers). */
		static std::string ZlibHeader()
		{
			return std::string("\x78\xDA", 2);
		}

	private:
		std::string _bytes;
	};
}
