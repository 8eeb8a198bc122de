#pragma once

// Writes legacy cinematics (".qzv", "CineFeed"), which the cinematics player reads: a 52-byte header
// (the signature, 8 unread bytes, int32 width and height, 2 unread bytes, the u16 frame delay in
// milliseconds, the int32 frame count, 20 unread bytes), then blocks of an int32 length and that
// many bytes, belonging in turn to sub-streams 0, 1, 2 and 3; the blocks of one sub-stream make one
// raw deflate stream. Sub-stream 0 carries each frame's flag byte (1: a palette follows in
// sub-stream 3) and the row operations (0x80 ends a row, 0x00 + u16 and 0x01-0x7F are literal runs
// from sub-stream 3, 0x81 + u16 and 0x82-0xFF copies from the previous frame with a u16 column from
// sub-stream 1 and a row offset biased by 127 from sub-stream 2). Every field can be forged, and
// `Encode` turns one picture into the next. Written from the format alone, for the player's tests,
// its fuzz target (whose seeds it keeps) and its benchmark.

#include "../../Compatibility/Fixtures/BlockWriter.h"

#include <Support/TestSupport.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Fixtures
{
	/** One frame's bytes in each of the four sub-streams. */
	struct CineFeedFrame
	{
		std::string streams[4];

		/** A flag byte: 1 brings `palette` (1024 bytes), any other value none. */
		CineFeedFrame& Flag(std::uint8_t flag, const std::string& palette = {})
		{
			streams[0].push_back(char(flag));
			streams[3] += palette;
			return *this;
		}
		/** A literal run of `pixels`: 0x01-0x7F for 1 to 127 bytes, else 0x00 and the count. */
		CineFeedFrame& Literal(const std::string& pixels)
		{
			if (!pixels.empty() && pixels.size() < 0x80) {
				streams[0].push_back(char(pixels.size()));
			} else {
				streams[0].push_back('\0');
				U16(0, std::uint16_t(pixels.size()));
			}
			streams[3] += pixels;
			return *this;
		}
		/** A literal run that announces `count` bytes; `pixels` holds them (a forged count may differ). */
		CineFeedFrame& LiteralOp(std::uint8_t op, const std::string& pixels)
		{
			streams[0].push_back(char(op));
			streams[3] += pixels;
			return *this;
		}
		/** A copy of `count` pixels from (column, row of this frame + rowOffset − 127) of the previous frame. */
		CineFeedFrame& Copy(std::uint32_t count, std::uint16_t column, std::uint8_t rowOffset)
		{
			if (count >= 24 && count <= 149) {
				streams[0].push_back(char(count + 106));
			} else {
				streams[0].push_back(char(0x81));
				U16(0, std::uint16_t(count));
			}
			U16(1, column);
			streams[2].push_back(char(rowOffset));
			return *this;
		}
		CineFeedFrame& EndRow()
		{
			streams[0].push_back(char(0x80));
			return *this;
		}

	private:
		void U16(int stream, std::uint16_t value)
		{
			streams[stream].push_back(char(value & 0xFF));
			streams[stream].push_back(char(value >> 8));
		}
	};

	struct CineFeedFile
	{
		std::string signature = "CineFeed";
		std::int32_t width = 8;
		std::int32_t height = 4;
		std::uint16_t delayMilliseconds = 17;
		/** Written instead of frames.size(). */
		std::optional<std::int32_t> frameCount;
		std::vector<CineFeedFrame> frames;
		/** Each sub-stream's deflate data is cut into blocks of at most this many bytes (0: one block each). */
		std::size_t blockSize = 0;
		/** Written after the header instead of the blocks. */
		std::optional<std::string> body;
		/** Appended after the blocks. */
		std::string trailer;
	};

	class CineFeedWriter
	{
	public:
		static std::string Write(const CineFeedFile& file)
		{
			BlockWriter w;
			w.Field(file.signature, 8).Fill(8, 0);
			w.I32(file.width).I32(file.height).U16(0).U16(file.delayMilliseconds);
			w.I32(file.frameCount.value_or(std::int32_t(file.frames.size())));
			w.Fill(20, 0);
			if (file.body.has_value()) {
				w.Append(*file.body);
			} else {
				w.Append(Body(file));
			}
			w.Append(file.trailer);
			Testing::KeepFuzzSeed("LegacyVideoFuzzer", w.Data());
			return w.Data();
		}

		/** The four sub-streams as they inflate: every frame's bytes, concatenated. */
		static std::string SubStream(const CineFeedFile& file, int index)
		{
			std::string data;
			for (const CineFeedFrame& frame : file.frames) {
				data += frame.streams[index];
			}
			return data;
		}

		/**
			A frame that turns `previous` into `current` (width × height indices): a row equal to the
			previous one is a lone 0x80, runs of 24 or more unchanged pixels are copies from the same
			place, everything else literal runs. `palette` (1024 bytes or empty) comes with flag 1.
		*/
		static CineFeedFrame Encode(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& current, std::int32_t width,
			std::int32_t height, const std::string& palette = {})
		{
			CineFeedFrame frame;
			frame.Flag(palette.empty() ? 0 : 1, palette);
			for (std::int32_t y = 0; y < height; y++) {
				const std::size_t row = std::size_t(y) * std::size_t(width);
				std::int32_t x = 0;
				std::int32_t literalStart = 0;
				auto flushLiteral = [&](std::int32_t end) {
					while (literalStart < end) {
						const std::int32_t n = std::min(end - literalStart, 0x7F);
						frame.Literal(std::string(reinterpret_cast<const char*>(current.data() + row + std::size_t(literalStart)), std::size_t(n)));
						literalStart += n;
					}
				};
				while (x < width) {
					std::int32_t same = 0;
					while (x + same < width && current[row + std::size_t(x + same)] == previous[row + std::size_t(x + same)]) {
						same++;
					}
					if (x + same == width) {
						// The rest of the row is unchanged: the row's end copies it.
						flushLiteral(x);
						literalStart = width;
						break;
					}
					if (same >= 24) {
						flushLiteral(x);
						frame.Copy(std::uint32_t(same), std::uint16_t(x), 127);
						x += same;
						literalStart = x;
					} else {
						x += std::max(same, 1);
					}
				}
				flushLiteral(width);
				frame.EndRow();
			}
			return frame;
		}

	private:
		static std::string Body(const CineFeedFile& file)
		{
			std::vector<std::string> blocks[4];
			std::size_t groups = 0;
			for (int i = 0; i < 4; i++) {
				const std::string data = SubStream(file, i);
				const std::string packed = (data.empty() ? std::string() : BlockWriter::Deflate(data));
				const std::size_t size = (file.blockSize != 0 ? file.blockSize : std::max<std::size_t>(packed.size(), 1));
				for (std::size_t at = 0; at < packed.size(); at += size) {
					blocks[i].push_back(packed.substr(at, size));
				}
				groups = std::max(groups, blocks[i].size());
			}
			BlockWriter w;
			for (std::size_t g = 0; g < groups; g++) {
				for (int i = 0; i < 4; i++) {
					const std::string block = (g < blocks[i].size() ? blocks[i][g] : std::string());
					w.I32(std::int32_t(block.size())).Append(block);
				}
			}
			return w.Data();
		}
	};
}
