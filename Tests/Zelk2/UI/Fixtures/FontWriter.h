#pragma once

// Writes the game's font files from a plain description, field by field: the 11-byte content header
// (magic, type 9, version 2), the u32 length of a raw deflate body, and the body: atlas width and
// height, line height, spacing, the ASCII block after its first code and count, the Unicode block
// after its count, then the atlas as one-channel QOI chunks of palette indices. Every field can be
// forged; every file is also kept as a seed of the font fuzz target. Written apart from the game's
// reader; the converter's tests reuse it. Link zlib.

#include "../../Compatibility/Fixtures/BlockWriter.h"
#include "Zelk2/Resources/QoiTestSupport.h"

#include <Support/TestSupport.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Fixtures
{
	struct FontGlyph
	{
		std::uint16_t x = 0, y = 0;
		std::uint8_t width = 0, height = 0;
		std::int8_t offsetX = 0, offsetY = 0;
		std::uint8_t advance = 0;
	};

	struct FontFile
	{
		std::uint64_t magic = 0x2095A59FF0BFBBEF;
		std::uint8_t contentType = 9;
		std::uint16_t version = 2;
		/** Written instead of the body's length. */
		std::optional<std::uint32_t> compressedSize;
		std::uint16_t width = 8;
		std::uint16_t height = 4;
		std::uint16_t lineHeight = 12;
		std::int16_t spacing = 0;
		std::uint8_t firstAscii = 32;
		/** Codes firstAscii, firstAscii + 1, ... */
		std::vector<FontGlyph> ascii;
		/** Written instead of ascii.size() (the records are still written as they are). */
		std::optional<std::uint8_t> asciiCount;
		std::vector<std::pair<std::uint32_t, FontGlyph>> unicode;
		/** Width × height palette indices; missing ones are 0. */
		std::vector<std::uint8_t> pixels;
		/** Keeps only this many bytes of the uncompressed body. */
		std::optional<std::size_t> cutBodyAt;
	};

	class FontWriter
	{
	public:
		static void Glyph(BlockWriter& w, const FontGlyph& glyph)
		{
			w.U16(glyph.x).U16(glyph.y).U8(glyph.width).U8(glyph.height).I8(glyph.offsetX).I8(glyph.offsetY).U8(glyph.advance);
		}

		static std::string Body(const FontFile& font)
		{
			BlockWriter w;
			w.U16(font.width).U16(font.height).U16(font.lineHeight).I16(font.spacing);
			w.U8(font.firstAscii).U8(font.asciiCount.value_or(std::uint8_t(font.ascii.size()))).U16(std::uint16_t(font.unicode.size()));
			for (const FontGlyph& glyph : font.ascii) {
				Glyph(w, glyph);
			}
			for (const auto& [codePoint, glyph] : font.unicode) {
				w.U32(codePoint);
				Glyph(w, glyph);
			}
			// A forged size too large to paint is written without its pixels.
			const std::size_t count = std::size_t(font.width) * font.height;
			if (count > 0 && count <= (std::size_t(1) << 24)) {
				std::vector<std::uint8_t> pixels = font.pixels;
				pixels.resize(count);
				w.Append(QoiTesting::encode(pixels, font.width, font.height, 1));
			}
			std::string body = w.Data();
			if (font.cutBodyAt && *font.cutBodyAt < body.size()) {
				body.resize(*font.cutBodyAt);
			}
			return body;
		}

		static std::string Write(const FontFile& font)
		{
			const std::string packed = BlockWriter::Deflate(Body(font));
			BlockWriter w;
			w.Raw(&font.magic, 8).U8(font.contentType).U16(font.version);
			w.U32(font.compressedSize.value_or(std::uint32_t(packed.size())));
			w.Append(packed);
			Testing::KeepFuzzSeed("FontFuzzer", w.Data());
			return w.Data();
		}
	};
}
