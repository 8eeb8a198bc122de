#pragma once

// A font without an atlas, for laying text out where no device exists (the formatted text's and the
// console's tests, their fuzz target and benchmarks): every ASCII character from the space on
// advances 10 pixels but the dot, which advances 5, and code 0 (every other character) advances 10;
// line height 20, spacing 0. Widths are then easy to tell: "abc" is 30, "..." is 15.

#include <Zelk2/UI/Font.h>

#include <cstdint>
#include <memory>

namespace Fixtures
{
	inline std::unique_ptr<Zelk2::UI::Font> measuringFont(std::int32_t lineHeight = 20)
	{
		Zelk2::UI::Font::FileContent content;
		content.Width = 256;
		content.Height = 64;
		content.LineHeight = lineHeight;
		content.Spacing = 0;
		for (std::uint32_t c = 0; c < 128; c++) {
			Zelk2::UI::Font::Glyph& glyph = content.AsciiGlyphs[c];
			const bool printable = (c >= 32 && c < 127) || c == 0;
			glyph = Zelk2::UI::Font::Glyph{std::uint16_t((c % 32) * 8), std::uint16_t((c / 32) * 16), 8, 12, 1, 0,
				std::uint8_t(printable ? (c == '.' ? 5 : 10) : 0)};
		}
		return std::make_unique<Zelk2::UI::Font>(std::move(content));
	}
}
