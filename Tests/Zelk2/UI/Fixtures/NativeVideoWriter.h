#pragma once

// Writes the game's own cinematics (".qzv", content type 8), which the cinematics player reads: the
// 11-byte common header (magic, type 8, u16 version 0 or 1), u16 width, height and frame delay in
// milliseconds, the int32 frame count, the pixel format and codec bytes (both 0), a u16 extension
// length and the extension, then frame records: a u32 size and the record (a flag byte, bit 0 a
// palette of 1024 bytes following, then operations: 0x00-0x7F a literal of op + 1 bytes, 0x80-0xBF a
// fill of op − 125 copies of the next byte, 0xC0-0xDF a skip of op − 191, 0xE0 + u16 a skip, 0xE1 +
// u16 a literal, 0xE2 + u16 + byte a fill, 0xFF the end). Every field can be forged, and `Encode`
// turns one picture into the next. Written from the format alone, for the player's tests, its fuzz
// target (whose seeds it keeps) and its benchmark.

#include "../../Compatibility/Fixtures/BlockWriter.h"

#include <Support/TestSupport.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Fixtures
{
	/** One frame record's bytes, built operation by operation. */
	struct NativeRecord
	{
		std::string bytes;
		/** Written instead of bytes.size(). */
		std::optional<std::uint32_t> size;

		/** The flag byte; bit 0 with `palette` (1024 bytes) following. */
		NativeRecord& Flags(std::uint8_t flags, const std::string& palette = {})
		{
			bytes.push_back(char(flags));
			bytes += palette;
			return *this;
		}
		/** Literal runs: 0x00-0x7F for up to 128 bytes at a time, 0xE1 for longer ones. */
		NativeRecord& Literal(const std::string& pixels)
		{
			if (pixels.size() > 128) {
				bytes.push_back(char(0xE1));
				U16(std::uint16_t(pixels.size()));
			} else {
				bytes.push_back(char(pixels.size() - 1));
			}
			bytes += pixels;
			return *this;
		}
		/** 0x80-0xBF for 3 to 66 copies, 0xE2 for any other count. */
		NativeRecord& Fill(std::uint32_t count, std::uint8_t value)
		{
			if (count >= 3 && count <= 66) {
				bytes.push_back(char(count + 125));
			} else {
				bytes.push_back(char(0xE2));
				U16(std::uint16_t(count));
			}
			bytes.push_back(char(value));
			return *this;
		}
		/** 0xC0-0xDF for 1 to 32 pixels, 0xE0 for more. */
		NativeRecord& Skip(std::uint32_t count)
		{
			if (count >= 1 && count <= 32) {
				bytes.push_back(char(count + 191));
			} else {
				bytes.push_back(char(0xE0));
				U16(std::uint16_t(count));
			}
			return *this;
		}
		NativeRecord& End()
		{
			bytes.push_back(char(0xFF));
			return *this;
		}
		NativeRecord& Raw(const std::string& raw)
		{
			bytes += raw;
			return *this;
		}

	private:
		void U16(std::uint16_t value)
		{
			bytes.push_back(char(value & 0xFF));
			bytes.push_back(char(value >> 8));
		}
	};

	struct NativeVideoFile
	{
		std::uint64_t magic = 0x2095A59FF0BFBBEF;
		std::uint8_t contentType = 8;
		std::uint16_t version = 1;
		std::uint16_t width = 8;
		std::uint16_t height = 4;
		std::uint16_t delayMilliseconds = 17;
		/** Written instead of records.size(). */
		std::optional<std::int32_t> frameCount;
		std::uint8_t pixelFormat = 0;
		std::uint8_t codec = 0;
		std::string extension;
		std::vector<NativeRecord> records;
		/** Appended after the records. */
		std::string trailer;
	};

	class NativeVideoWriter
	{
	public:
		static std::string Write(const NativeVideoFile& file)
		{
			BlockWriter w;
			w.Raw(&file.magic, 8).U8(file.contentType).U16(file.version);
			w.U16(file.width).U16(file.height).U16(file.delayMilliseconds);
			w.I32(file.frameCount.value_or(std::int32_t(file.records.size())));
			w.U8(file.pixelFormat).U8(file.codec).U16(std::uint16_t(file.extension.size())).Append(file.extension);
			for (const NativeRecord& record : file.records) {
				w.U32(record.size.value_or(std::uint32_t(record.bytes.size()))).Append(record.bytes);
			}
			w.Append(file.trailer);
			Testing::KeepFuzzSeed("NativeVideoFuzzer", w.Data());
			return w.Data();
		}

		/**
			A record that turns `previous` into `current` (pixel count equal): unchanged runs are skips,
			runs of three or more equal pixels fills, the rest literals, then the end. `palette` (1024
			bytes or empty) comes with flag bit 0.
		*/
		static NativeRecord Encode(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& current, const std::string& palette = {})
		{
			NativeRecord record;
			record.Flags(palette.empty() ? 0 : 1, palette);
			const std::size_t total = current.size();
			std::size_t p = 0;
			std::size_t literalStart = 0;
			auto flushLiteral = [&](std::size_t end) {
				while (literalStart < end) {
					const std::size_t n = std::min<std::size_t>(end - literalStart, 65535);
					record.Literal(std::string(reinterpret_cast<const char*>(current.data() + literalStart), n));
					literalStart += n;
				}
			};
			while (p < total) {
				std::size_t same = 0;
				while (p + same < total && same < 65535 && current[p + same] == previous[p + same]) {
					same++;
				}
				if (same >= 2) {
					flushLiteral(p);
					record.Skip(std::uint32_t(same));
					p += same;
					literalStart = p;
					continue;
				}
				std::size_t run = 1;
				while (p + run < total && run < 65535 && current[p + run] == current[p]) {
					run++;
				}
				if (run >= 3) {
					flushLiteral(p);
					record.Fill(std::uint32_t(run), current[p]);
					p += run;
					literalStart = p;
					continue;
				}
				p += 1;
			}
			flushLiteral(total);
			record.End();
			return record;
		}
	};
}
