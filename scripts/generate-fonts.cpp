// Makes the game's two bitmap fonts, "font_small.font" and "font_medium.font", from a TrueType face
// (Debian's DejaVu Sans Bold) through FreeType, at build time. Each glyph is rendered hinted and
// one bit deep, then becomes palette indices: a light body (index 255, near white in every palette
// the game ships) inside a dark edge one pixel wide (index 1, black). The glyphs are packed into
// one atlas per font and written with the game's own header and pixel coding (the same code the
// game reads them with is linked in), so a change to the format shows up here first.
//
// Usage: generate-fonts <face.ttf> <output folder>

#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/MemoryStream.h"
#include "Zelk2/ContentFileHeader.h"
#include "Zelk2/Resources/QoiCodec.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
	/** Palette indices of the glyphs: transparent, the dark edge and the light body. */
	constexpr std::uint8_t Transparent = 0;
	constexpr std::uint8_t Edge = 1;
	constexpr std::uint8_t Body = 255;
	/** The private-use character the game's texts show as the chat client's icon. */
	constexpr std::uint32_t ChatIcon = 0xE000;

	struct FontDescription
	{
		const char* fileName;
		/** Em size in pixels. */
		std::int32_t pixelSize;
		/** The atlas is this wide; its height follows from the glyphs. */
		std::int32_t atlasWidth;
		/** Added to every advance. */
		std::int16_t spacing;
	};

	constexpr FontDescription Fonts[] = {
		{"font_small.font", 13, 256, 1},
		{"font_medium.font", 22, 512, 1},
	};

	/** Every code point the fonts hold beyond ASCII: Latin-1, Latin Extended-A and the symbols of the game's texts. */
	std::vector<std::uint32_t> unicodeCodePoints()
	{
		std::vector<std::uint32_t> codePoints;
		for (std::uint32_t c = 0xA0; c <= 0x17F; c++) {
			codePoints.push_back(c);
		}
		// ∞ › ⁺ │ ™, typographic quotes and dashes, the ellipsis, the bullet and the euro sign.
		for (std::uint32_t c : {0x221Eu, 0x203Au, 0x2039u, 0x207Au, 0x2502u, 0x2122u, 0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x201Eu,
				 0x2026u, 0x2022u, 0x20ACu}) {
			codePoints.push_back(c);
		}
		codePoints.push_back(ChatIcon);
		return codePoints;
	}

	/** One glyph: its one-bit shape before the edge is added, and where the pen puts it. */
	struct Shape
	{
		std::int32_t width = 0;
		std::int32_t height = 0;
		std::vector<std::uint8_t> set;
		std::int32_t left = 0;
		/** Rows from the line's top to the shape's top. */
		std::int32_t top = 0;
		std::int32_t advance = 0;
	};

	struct Glyph
	{
		std::uint32_t codePoint = 0;
		Shape shape;
		std::int32_t x = 0;
		std::int32_t y = 0;
	};

	/** The icon: a speech bubble with a tail at its lower left, drawn for the font's size. */
	Shape chatIconShape(std::int32_t pixelSize, std::int32_t ascender)
	{
		Shape shape;
		shape.width = std::max(6, std::int32_t(std::lround(pixelSize * 0.95)));
		shape.height = std::max(5, std::int32_t(std::lround(pixelSize * 0.8)));
		shape.set.assign(std::size_t(shape.width) * std::size_t(shape.height), 0);
		const float bubbleHeight = float(shape.height) * 0.72f;
		const float radius = bubbleHeight * 0.38f;
		for (std::int32_t y = 0; y < shape.height; y++) {
			for (std::int32_t x = 0; x < shape.width; x++) {
				const float px = float(x) + 0.5f;
				const float py = float(y) + 0.5f;
				bool inside = false;
				if (py < bubbleHeight) {
					// A rectangle with rounded corners.
					const float cx = std::clamp(px, radius, float(shape.width) - radius);
					const float cy = std::clamp(py, radius, bubbleHeight - radius);
					inside = (px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius;
				} else {
					// The tail narrows from the bubble down to a point.
					const float t = (py - bubbleHeight) / (float(shape.height) - bubbleHeight);
					inside = px >= float(shape.width) * 0.2f && px <= float(shape.width) * (0.2f + 0.3f * (1.0f - t));
				}
				shape.set[std::size_t(y) * std::size_t(shape.width) + std::size_t(x)] = (inside ? 1 : 0);
			}
		}
		shape.left = 0;
		shape.top = ascender - shape.height + std::max(1, pixelSize / 8);
		shape.advance = shape.width + 1;
		return shape;
	}

	/** False when the face has no glyph for `codePoint`. */
	bool renderShape(FT_Face face, std::uint32_t codePoint, std::int32_t ascender, Shape& shape)
	{
		const FT_UInt index = FT_Get_Char_Index(face, codePoint);
		if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
			return false;
		}
		const FT_GlyphSlot slot = face->glyph;
		const FT_Bitmap& bitmap = slot->bitmap;
		shape.width = std::int32_t(bitmap.width);
		shape.height = std::int32_t(bitmap.rows);
		shape.set.assign(std::size_t(shape.width) * std::size_t(shape.height), 0);
		for (std::int32_t y = 0; y < shape.height; y++) {
			const unsigned char* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
			for (std::int32_t x = 0; x < shape.width; x++) {
				const bool on = (bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 : row[x] >= 128);
				shape.set[std::size_t(y) * std::size_t(shape.width) + std::size_t(x)] = (on ? 1 : 0);
			}
		}
		shape.left = slot->bitmap_left;
		shape.top = ascender - slot->bitmap_top;
		shape.advance = std::int32_t((slot->advance.x + 32) >> 6);
		return true;
	}

	/** Width and height of the glyph's cell: the shape with its one-pixel edge around it; 0 × 0 for a blank shape. */
	void cellSize(const Shape& shape, std::int32_t& width, std::int32_t& height)
	{
		const bool blank = std::find(shape.set.begin(), shape.set.end(), 1) == shape.set.end();
		width = (blank ? 0 : shape.width + 2);
		height = (blank ? 0 : shape.height + 2);
	}

	/** The edge: every pixel outside the shape that touches it, also diagonally. */
	void paintCell(const Shape& shape, std::vector<std::uint8_t>& atlas, std::int32_t atlasWidth, std::int32_t x0, std::int32_t y0)
	{
		auto isSet = [&shape](std::int32_t x, std::int32_t y) {
			return x >= 0 && y >= 0 && x < shape.width && y < shape.height && shape.set[std::size_t(y) * std::size_t(shape.width) + std::size_t(x)] != 0;
		};
		for (std::int32_t y = -1; y <= shape.height; y++) {
			for (std::int32_t x = -1; x <= shape.width; x++) {
				std::uint8_t value = Transparent;
				if (isSet(x, y)) {
					value = Body;
				} else {
					for (std::int32_t dy = -1; dy <= 1 && value == Transparent; dy++) {
						for (std::int32_t dx = -1; dx <= 1; dx++) {
							if (isSet(x + dx, y + dy)) {
								value = Edge;
								break;
							}
						}
					}
				}
				atlas[std::size_t(y0 + y + 1) * std::size_t(atlasWidth) + std::size_t(x0 + x + 1)] = value;
			}
		}
	}

	template<class T>
	void put(std::vector<std::uint8_t>& out, T value)
	{
		for (std::size_t i = 0; i < sizeof(T); i++) {
			out.push_back(std::uint8_t(std::uint64_t(value) >> (8 * i)));
		}
	}

	void putGlyph(std::vector<std::uint8_t>& out, const Glyph& glyph)
	{
		std::int32_t width, height;
		cellSize(glyph.shape, width, height);
		put<std::uint16_t>(out, std::uint16_t(glyph.x));
		put<std::uint16_t>(out, std::uint16_t(glyph.y));
		put<std::uint8_t>(out, std::uint8_t(width));
		put<std::uint8_t>(out, std::uint8_t(height));
		// The cell starts one pixel before the shape, for its edge.
		put<std::int8_t>(out, std::int8_t(width != 0 ? glyph.shape.left - 1 : 0));
		put<std::int8_t>(out, std::int8_t(height != 0 ? glyph.shape.top - 1 : 0));
		put<std::uint8_t>(out, std::uint8_t(std::clamp(glyph.shape.advance, 1, 255)));
	}

	bool writeFont(FT_Library library, const char* facePath, const FontDescription& description, const std::string& outputFolder)
	{
		FT_Face face = nullptr;
		if (FT_New_Face(library, facePath, 0, &face) != 0) {
			std::fprintf(stderr, "Cannot read the face \"%s\"\n", facePath);
			return false;
		}
		FT_Set_Pixel_Sizes(face, 0, FT_UInt(description.pixelSize));
		// One pixel above the tallest glyph for its edge.
		const std::int32_t ascender = std::int32_t((face->size->metrics.ascender + 63) >> 6) + 1;
		const std::int32_t descender = std::int32_t(-(face->size->metrics.descender >> 6));
		const std::int32_t lineHeight = ascender + descender + 2;

		std::vector<Glyph> ascii;
		for (std::uint32_t c = 32; c < 127; c++) {
			Glyph& glyph = ascii.emplace_back();
			glyph.codePoint = c;
			if (!renderShape(face, c, ascender, glyph.shape)) {
				std::fprintf(stderr, "The face has no glyph U+%04X\n", c);
				FT_Done_Face(face);
				return false;
			}
		}
		std::vector<Glyph> unicode;
		for (std::uint32_t c : unicodeCodePoints()) {
			Glyph glyph;
			glyph.codePoint = c;
			if (c == ChatIcon) {
				glyph.shape = chatIconShape(description.pixelSize, ascender);
			} else if (!renderShape(face, c, ascender, glyph.shape)) {
				continue;
			}
			unicode.push_back(std::move(glyph));
		}
		FT_Done_Face(face);

		// Shelves from the top; a transparent pixel between cells keeps the linear filter from bleeding.
		std::int32_t x = 1, y = 1, shelf = 0;
		auto place = [&](Glyph& glyph) {
			std::int32_t width, height;
			cellSize(glyph.shape, width, height);
			if (width == 0) {
				return;
			}
			if (x + width + 1 > description.atlasWidth) {
				x = 1;
				y += shelf + 1;
				shelf = 0;
			}
			glyph.x = x;
			glyph.y = y;
			x += width + 1;
			shelf = std::max(shelf, height);
		};
		for (Glyph& glyph : ascii) {
			place(glyph);
		}
		for (Glyph& glyph : unicode) {
			place(glyph);
		}
		const std::int32_t atlasHeight = ((y + shelf + 1) + 3) & ~3;
		std::vector<std::uint8_t> atlas(std::size_t(description.atlasWidth) * std::size_t(atlasHeight), Transparent);
		for (const std::vector<Glyph>* list : {&ascii, &unicode}) {
			for (const Glyph& glyph : *list) {
				std::int32_t width, height;
				cellSize(glyph.shape, width, height);
				if (width != 0) {
					paintCell(glyph.shape, atlas, description.atlasWidth, glyph.x, glyph.y);
				}
			}
		}

		std::vector<std::uint8_t> fields;
		put<std::uint16_t>(fields, std::uint16_t(description.atlasWidth));
		put<std::uint16_t>(fields, std::uint16_t(atlasHeight));
		put<std::uint16_t>(fields, std::uint16_t(lineHeight));
		put<std::int16_t>(fields, description.spacing);
		put<std::uint8_t>(fields, 32);
		put<std::uint8_t>(fields, std::uint8_t(ascii.size()));
		put<std::uint16_t>(fields, std::uint16_t(unicode.size()));
		for (const Glyph& glyph : ascii) {
			putGlyph(fields, glyph);
		}
		for (const Glyph& glyph : unicode) {
			put<std::uint32_t>(fields, glyph.codePoint);
			putGlyph(fields, glyph);
		}

		Haxel::IO::MemoryStream body(std::int64_t(64 * 1024));
		{
			Haxel::IO::Compression::DeflateWriter deflater(body, 9, true);
			deflater.Write(fields.data(), std::int64_t(fields.size()));
			Zelk2::Resources::QoiEncoder::Encode(deflater, atlas.data(), description.atlasWidth, atlasHeight, 1);
			deflater.Dispose();
			if (!deflater.IsValid()) {
				std::fprintf(stderr, "Cannot compress \"%s\"\n", description.fileName);
				return false;
			}
		}

		const std::string path = outputFolder + "/" + description.fileName;
		Haxel::IO::FileStream out(Haxel::Containers::StringView(path.data(), path.size()), Haxel::IO::FileAccess::Write, 8192);
		const std::uint32_t bodySize = std::uint32_t(body.GetSize());
		if (!out.IsValid() || !Zelk2::ContentFileHeader::Write(out, Zelk2::ContentType::Font, Zelk2::ContentFileHeader::GetWrittenVersion(Zelk2::ContentType::Font)) ||
			out.Write(&bodySize, sizeof(bodySize)) != std::int64_t(sizeof(bodySize)) || out.Write(body.GetBuffer(), std::int64_t(bodySize)) != std::int64_t(bodySize) ||
			!out.Flush()) {
			std::fprintf(stderr, "Cannot write \"%s\"\n", path.c_str());
			return false;
		}
		return true;
	}
}

int main(int argc, char** argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "Usage: %s <face.ttf> <output folder>\n", argc > 0 ? argv[0] : "generate-fonts");
		return 2;
	}
	FT_Library library = nullptr;
	if (FT_Init_FreeType(&library) != 0) {
		std::fprintf(stderr, "FreeType cannot start\n");
		return 1;
	}
	bool written = true;
	for (const FontDescription& description : Fonts) {
		written = writeFont(library, argv[1], description, argv[2]) && written;
	}
	FT_Done_FreeType(library);
	return (written ? 0 : 1);
}
