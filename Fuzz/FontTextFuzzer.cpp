// Measures and draws arbitrary UTF-8 with inline tags (texts come from translation catalogs and
// from peers: chat, player names) through Font::MeasureString and Font::DrawString, in every colour
// mode, alignment and wave, on a canvas without a device: the layout, the tags, culling, clipping
// and the glyph batches run, and the draws end where a program would be needed. Any crash,
// sanitizer report, hang or runaway allocation is a fault.
//
// Input: 8 bytes of drawing parameters (colour mode, alignment, wave, scale, spacings, clip), then
// the text. Seeds: the font drawing tests' texts with their parameters.

#include "Support/FuzzSupport.h"

#include <Vorn/Graphics/RenderQueue.h>
#include <Zelk2/UI/Canvas.h>
#include <Zelk2/UI/Font.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
	/** Glyphs of every ASCII code and a few others, of varied sizes; some take no room, some have no picture. */
	Zelk2::UI::Font& fuzzFont()
	{
		static Zelk2::UI::Font font = []() {
			Zelk2::UI::Font::FileContent content;
			content.Width = 256;
			content.Height = 128;
			content.LineHeight = 14;
			content.Spacing = -1;
			for (std::uint32_t c = 0; c < 128; c++) {
				Zelk2::UI::Font::Glyph& glyph = content.AsciiGlyphs[c];
				glyph.X = std::uint16_t((c % 16) * 16);
				glyph.Y = std::uint16_t((c / 16) * 16);
				glyph.Width = std::uint8_t(c % 7 == 0 ? 0 : 4 + c % 11);
				glyph.Height = std::uint8_t(c % 5 == 0 ? 0 : 6 + c % 9);
				glyph.OffsetX = std::int8_t(int(c % 5) - 2);
				glyph.OffsetY = std::int8_t(int(c % 3) - 1);
				glyph.Advance = std::uint8_t(c % 13 == 0 ? 0 : 3 + c % 17);
			}
			for (std::uint32_t c : {0xB2u, 0xE9u, 0x221Eu, 0x2122u, 0xE000u, 0x1F600u}) {
				content.UnicodeGlyphs.insertOrAssign(c, Zelk2::UI::Font::Glyph{0, 0, 12, 12, 0, 0, 12});
			}
			return Zelk2::UI::Font(std::move(content));
		}();
		return font;
	}

	class FuzzCanvas final : public Zelk2::UI::Canvas
	{
	public:
		bool OnDraw(Vorn::RenderQueue& queue) override
		{
			return Canvas::OnDraw(queue);
		}
	};

	float unit(std::uint8_t byte)
	{
		return float(byte) / 255.0f;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 8) {
		return 0;
	}
	Zelk2::UI::Font& font = fuzzFont();
	static FuzzCanvas canvas;
	static Vorn::RenderQueue queue;
	canvas.OnDraw(queue);

	const std::uint8_t mode = data[0] & 3;
	const Vorn::Colorf colors[] = {Zelk2::UI::Font::DefaultColor, Zelk2::UI::Font::RandomColor, Vorn::Colorf(0, 0, 0, unit(data[1])),
		Vorn::Colorf(unit(data[1]), 0.5f, 0.25f, unit(data[2]))};
	const Zelk2::UI::Alignment alignment = Zelk2::UI::Alignment((data[0] >> 2) & 0x0F);
	const float scale = 0.25f + 2.0f * unit(data[3]);
	const float angleOffset = ((data[4] & 1) != 0 ? 2.0f * unit(data[4]) : 0.0f);
	const float variance = 8.0f * unit(data[5]) - 4.0f;
	const float speed = 2.0f * unit(data[6]) - 1.0f;
	const float charSpacing = 0.5f + unit(data[7]);
	canvas.ViewSize = ((data[2] & 1) != 0 ? Vorn::Vector2i(320, 200) : Vorn::Vector2i(0, 0));
	canvas.ClipRect = ((data[3] & 1) != 0 ? Vorn::Rectf(10, 10, 100, 50) : Vorn::Rectf());
	canvas.DrawScale = ((data[5] & 1) != 0 ? 2.0f : 1.0f);
	canvas.AnimTime += 0.014f;

	const Haxel::Containers::StringView text(reinterpret_cast<const char*>(data + 8), size - 8);
	const Vorn::Vector2f measured = font.MeasureString(text, scale, charSpacing, 1.0f);
	Fuzzing::Require(measured.X >= 0.0f && measured.Y >= 0.0f && std::isfinite(measured.X) && std::isfinite(measured.Y));

	std::int32_t charOffset = std::int32_t(data[1]);
	const std::int32_t start = charOffset;
	font.DrawString(&canvas, text, charOffset, 160.0f, 100.0f, std::uint16_t(data[2]), alignment, colors[mode], scale, angleOffset, variance,
		-variance, speed, charSpacing, 1.0f);
	// Every drawn character counts once, and the call once more unless the text is empty: the counter
	// never runs past the text.
	Fuzzing::Require(text.empty() ? charOffset == start : (charOffset > start && std::size_t(charOffset - start) <= text.size() + 1));
	Fuzzing::Require(canvas.GetGlyphBatches().size() <= 4);
	return 0;
}
