// The two shipped fonts, made from DejaVu Sans Bold by their generator, read back by the game's own
// reader: every character of the game's texts has a glyph, drawn light inside a dark edge, and the
// two sizes keep their order.

#include <Shared/IO/FileStream.h>
#include <Zelk2/UI/Font.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Zelk2::UI::Font;

namespace
{
	/** Colours that tell the palette indices apart: index i has red i. */
	std::vector<std::uint32_t> indexPalette()
	{
		std::vector<std::uint32_t> palette(256);
		for (std::uint32_t i = 0; i < 256; i++) {
			palette[i] = i | 0xFF000000u;
		}
		return palette;
	}

	bool readShippedFont(const char* name, Font::FileContent& content)
	{
		const std::string path = std::string(ZELK2_CONTENT_DIR) + "/Animations/UI/" + name;
		std::unique_ptr<Haxel::IO::Stream> stream =
			std::make_unique<Haxel::IO::FileStream>(Haxel::Containers::StringView(path.data(), path.size()), Haxel::IO::FileAccess::Read, 8192);
		const std::vector<std::uint32_t> palette = indexPalette();
		return Font::ReadFile(stream, Haxel::Containers::StringView(path.data(), path.size()), palette.data(), content);
	}

	const Font::Glyph* glyphOf(const Font::FileContent& content, std::uint32_t codePoint)
	{
		if (codePoint < 128) {
			return &content.AsciiGlyphs[codePoint];
		}
		auto found = content.UnicodeGlyphs.find(codePoint);
		return (found != content.UnicodeGlyphs.end() ? &found->second : nullptr);
	}
}

TEST(ShippedFontsTest, EveryCharacterOfTheTextsHasALightGlyphInADarkEdge)
{
	std::vector<std::uint32_t> codePoints;
	for (std::uint32_t c = 0x21; c < 0x7F; c++) {
		codePoints.push_back(c);
	}
	for (std::uint32_t c = 0xA1; c <= 0x17F; c++) {
		if (c != 0xAD) {
			codePoints.push_back(c);
		}
	}
	// ², ∞, ›, ·, ⁺, │, ×, ™ and the icon of the private-use area.
	for (std::uint32_t c : {0xB2u, 0x221Eu, 0x203Au, 0xB7u, 0x207Au, 0x2502u, 0xD7u, 0x2122u, 0xE000u}) {
		codePoints.push_back(c);
	}

	std::int32_t lineHeights[2] = {};
	const char* names[] = {"font_small.font", "font_medium.font"};
	for (std::int32_t f = 0; f < 2; f++) {
		SCOPED_TRACE(names[f]);
		Font::FileContent content;
		ASSERT_TRUE(readShippedFont(names[f], content));
		lineHeights[f] = content.LineHeight;
		EXPECT_EQ(content.AsciiGlyphs[0].Advance, 0) << "unknown characters take no room";
		EXPECT_GT(content.AsciiGlyphs[std::size_t(' ')].Advance, 0);
		for (std::uint32_t c : codePoints) {
			SCOPED_TRACE(c);
			const Font::Glyph* glyph = glyphOf(content, c);
			ASSERT_NE(glyph, nullptr);
			EXPECT_GT(glyph->Advance, 0);
			ASSERT_GT(glyph->Width, 2);
			ASSERT_GT(glyph->Height, 2);
			ASSERT_LE(glyph->X + glyph->Width, content.Width);
			ASSERT_LE(glyph->Y + glyph->Height, content.Height);
			EXPECT_GE(glyph->OffsetY, 0) << "nothing above the line";
			EXPECT_LE(glyph->OffsetY + glyph->Height, content.LineHeight);
			// Red is the palette index: the body is 255, the edge 1, the rest transparent; the cell's border row is edge or nothing.
			bool body = false, edge = false;
			for (std::int32_t y = glyph->Y; y < glyph->Y + glyph->Height; y++) {
				for (std::int32_t x = glyph->X; x < glyph->X + glyph->Width; x++) {
					const std::uint8_t* pixel = content.Pixels.get() + (std::size_t(y) * std::size_t(content.Width) + std::size_t(x)) * 4;
					ASSERT_TRUE(pixel[0] == 0 || pixel[0] == 1 || pixel[0] == 255) << int(pixel[0]);
					body = body || pixel[0] == 255;
					edge = edge || pixel[0] == 1;
					if (y == glyph->Y || x == glyph->X) {
						EXPECT_NE(pixel[0], 255) << "the body lies inside its edge";
					}
				}
			}
			EXPECT_TRUE(body && edge);
		}
	}
	EXPECT_LT(lineHeights[0], lineHeights[1]);
}
