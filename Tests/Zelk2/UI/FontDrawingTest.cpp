// Measuring and drawing text in both builds: alignment, the width and colour tags, the colour
// modes, the layers of neighbouring characters, skipped characters, the end of a broken tag and
// the rounding of a glyph's place.
// With batching off every glyph is a command of its own, whose place and colour are read back.

#include "CanvasTestSupport.h"

#include <gtest/gtest.h>

using namespace CanvasTesting;
using Vorn::Colorf;
using Vorn::RenderCommand;
using Vorn::RenderQueue;
using Vorn::Vector2f;
using Zelk2::UI::Alignment;
using Zelk2::UI::Canvas;
using Zelk2::UI::Font;

namespace
{
	/** A glyph as queued: where, on which layer, in which colour and through which program. */
	struct DrawnGlyph
	{
		Vector2f position;
		std::uint16_t layer = 0;
		std::vector<float> color;
		bool tinted = false;
	};

	class FontDrawingTest : public CanvasTest
	{
	protected:
		void SetUp() override
		{
			CanvasTest::SetUp();
			setBatching(false);
			font = testFont();
			ASSERT_NE(font->GetTexture(), nullptr);
		}

		void TearDown() override
		{
			font.reset();
			CanvasTest::TearDown();
		}

		/** What `draw` queued, glyph by glyph in drawing order. */
		std::vector<DrawnGlyph> glyphsOf(const std::function<void(Canvas&)>& draw)
		{
			canvas.draw = draw;
			drawInto(canvas, queue);
			std::vector<DrawnGlyph> glyphs;
			for (RenderCommand* command : queued(queue)) {
				glyphs.push_back({positionOf(*command), command->GetLayer(), uniformOf(*command, "color", 4),
					command->GetMaterial().GetShaderProgram() == program(Zelk2::Rendering::PrecompiledShader::Colorized)->GetShaderProgram()});
			}
			return glyphs;
		}

		std::vector<DrawnGlyph> draw(Haxel::Containers::StringView text, float x, float y, Alignment alignment, Colorf color = Font::DefaultColor,
			std::uint16_t z = 100)
		{
			keepSeed(text, alignment, color, z);
			return glyphsOf([&](Canvas& c) {
				std::int32_t charOffset = 0;
				font->DrawString(&c, text, charOffset, x, y, z, alignment, color);
			});
		}

		/** The text with its drawing parameters, as the text fuzz target reads them. */
		static void keepSeed(Haxel::Containers::StringView text, Alignment alignment, Colorf color, std::uint16_t z)
		{
			const std::uint8_t mode = (color == Font::DefaultColor ? 0 : color == Font::RandomColor ? 1 : color.R == 0.0f ? 2 : 3);
			std::string seed = {char(mode | std::uint8_t(alignment) << 2), char(std::uint8_t(color.A * 255.0f)), char(z), '\x80', '\x00', '\x80', '\xcc', '\x80'};
			seed.append(text.data(), text.size());
			Testing::KeepFuzzSeed("FontTextFuzzer", seed);
		}

		static std::vector<float> xs(const std::vector<DrawnGlyph>& glyphs)
		{
			std::vector<float> result;
			for (const DrawnGlyph& glyph : glyphs) {
				result.push_back(glyph.position.X);
			}
			return result;
		}

		std::unique_ptr<Font> font;
		TestCanvas canvas;
		RenderQueue queue;
	};
}

TEST_F(FontDrawingTest, AWidthTagNarrowsItsCharactersAndTheLineStaysCentred)
{
	// A and B at half spacing (5 px each), C and D at 10: 30 px centred on 100. Cells start 1 px after the pen.
	const std::vector<DrawnGlyph> glyphs = draw("\f[w:50]AB\f[/w]CD", 100, 50, Alignment::Center);
	EXPECT_EQ(xs(glyphs), (std::vector<float>{86, 91, 96, 106}));
	EXPECT_EQ(glyphs[0].position.Y, 44.0f) << "a line of 12 centred on 50";
	EXPECT_EQ(font->MeasureString("\f[w:50]AB\f[/w]CD"), Vector2f(40, 12)) << "measuring skips every tag";
}

TEST_F(FontDrawingTest, SeventeenRightAlignedLinesShareTheWidthOfLineZeroWithLineSixteen)
{
	std::string text;
	for (int line = 0; line < 16; line++) {
		text += "A\n";
	}
	text += "AAAAA";
	const std::vector<DrawnGlyph> glyphs = draw(Haxel::Containers::StringView(text.data(), text.size()), 200, 0, Alignment::TopRight);
	ASSERT_EQ(glyphs.size(), 21u);
	// Line 0 is placed by the width of line 16 (50 px), the lines between by their own (10 px).
	EXPECT_EQ(glyphs[0].position, Vector2f(151, 0));
	EXPECT_EQ(glyphs[1].position, Vector2f(191, 12));
	EXPECT_EQ(glyphs[16].position, Vector2f(151, 192));
}

TEST_F(FontDrawingTest, TheRainbowRunsOnAcrossCallsAndColourTagsOnlyActInTheTextPass)
{
	const std::vector<DrawnGlyph> rainbow = glyphsOf([&](Canvas& c) {
		std::int32_t charOffset = 0;
		font->DrawString(&c, "AB", charOffset, 0, 0, 100, Alignment::TopLeft, Font::RandomColor);
		font->DrawString(&c, "\f[c:#ff0000]C", charOffset, 0, 20, 100, Alignment::TopLeft, Font::RandomColor);
	});
	ASSERT_EQ(rainbow.size(), 3u);
	// Characters 0 and 1, then 3 (each call counts one more at its end); alpha is the argument's.
	EXPECT_EQ(rainbow[0].color, (std::vector<float>{0.40f, 0.55f, 0.85f, 0.5f}));
	EXPECT_EQ(rainbow[1].color, (std::vector<float>{0.70f, 0.45f, 0.42f, 0.5f}));
	EXPECT_EQ(rainbow[2].color, (std::vector<float>{0.25f, 0.45f, 0.30f, 0.5f}));
	EXPECT_TRUE(rainbow[2].tinted);

	// A shadow pass and then the text: the tag colours the text only.
	const std::vector<DrawnGlyph> passes = glyphsOf([&](Canvas& c) {
		std::int32_t shadowOffset = 0;
		font->DrawString(&c, "\f[c:#ff0000]A\f[/c]B", shadowOffset, 0, 2, 620, Alignment::TopLeft, Colorf(0, 0, 0, 0.32f));
		std::int32_t charOffset = 0;
		font->DrawString(&c, "\f[c:#ff0000]A\f[/c]B", charOffset, 0, 0, 700, Alignment::TopLeft, Font::DefaultColor);
	});
	ASSERT_EQ(passes.size(), 4u);
	EXPECT_EQ(passes[0].color, (std::vector<float>{0, 0, 0, 0.32f}));
	EXPECT_EQ(passes[1].color, (std::vector<float>{0, 0, 0, 0.32f}));
	EXPECT_TRUE(passes[0].tinted && passes[1].tinted);
	EXPECT_EQ(passes[2].color, (std::vector<float>{1, 0, 0, 0.5f})) << "alpha 0.5 keeps the glyph's own opacity";
	EXPECT_TRUE(passes[2].tinted);
	EXPECT_EQ(passes[3].color, (std::vector<float>{1, 1, 1, 1}));
	EXPECT_FALSE(passes[3].tinted);
}

TEST_F(FontDrawingTest, ACharacterWithoutAdvanceTakesNoRoomAndIsNotCounted)
{
	std::int32_t charOffset = 0;
	const std::vector<DrawnGlyph> glyphs = glyphsOf([&](Canvas& c) {
		font->DrawString(&c, "A\xd0\x80\xff" "B", charOffset, 0, 0, 100, Alignment::TopLeft, Font::DefaultColor);
	});
	ASSERT_EQ(glyphs.size(), 2u);
	EXPECT_EQ(xs(glyphs), (std::vector<float>{1, 11}));
	EXPECT_EQ(glyphs[1].layer, 99) << "B is the second character";
	EXPECT_EQ(charOffset, 3);
	// A space has a width but no picture: it moves the pen and counts.
	EXPECT_EQ(xs(draw("A B", 0, 0, Alignment::TopLeft)), (std::vector<float>{1, 21}));
}

TEST_F(FontDrawingTest, MeasuringTakesTheLongestLineAndEveryLineStep)
{
	EXPECT_EQ(font->MeasureString("AB\nABC"), Vector2f(30, 24));
	EXPECT_EQ(font->MeasureString("ABC\nA\f[w:200]B"), Vector2f(30, 24)) << "width tags are not read";
	EXPECT_EQ(font->MeasureString("AB", 1.5f, 0.5f, 2.0f), Vector2f(15, 36));
	EXPECT_EQ(font->MeasureString(""), Vector2f(0, 0));
	EXPECT_EQ(font->MeasureString("\fAB"), Vector2f(10, 12)) << "a lone tag start hides the next character";
}

TEST_F(FontDrawingTest, ATagWithoutItsEndEndsTheText)
{
	EXPECT_EQ(draw("AB\f[c:#ff0000CD", 0, 0, Alignment::TopLeft).size(), 2u);
	EXPECT_EQ(font->MeasureString("AB\f[c:#ff0000CD"), Vector2f(20, 12));
	EXPECT_EQ(draw("AB\f[c:#ff0000CD", 100, 0, Alignment::Center).size(), 2u);
	// A lone tag start hides everything up to the next "]" when drawing.
	EXPECT_EQ(draw("A\fBC]D", 0, 0, Alignment::TopLeft).size(), 2u);
}

TEST_F(FontDrawingTest, NeighbouringCharactersAlternateLayersWithoutGoingBelowZero)
{
	const std::vector<DrawnGlyph> glyphs = draw("ABC", 0, 0, Alignment::TopLeft, Font::DefaultColor, 0);
	ASSERT_EQ(glyphs.size(), 3u);
	for (const DrawnGlyph& glyph : glyphs) {
		EXPECT_EQ(glyph.layer, 0);
	}
	const std::vector<DrawnGlyph> higher = draw("ABC", 0, 0, Alignment::TopLeft, Font::DefaultColor, 10);
	EXPECT_EQ(higher[0].layer, 10);
	EXPECT_EQ(higher[1].layer, 9);
	EXPECT_EQ(higher[2].layer, 10);
}

TEST_F(FontDrawingTest, GlyphsOutsideTheViewAreCulledButStillAdvance)
{
	canvas.viewSize = Vorn::Vector2i(25, 100);
	// A at 1 and B at 11 are in view; C at 21 starts inside too; D at 31 lies beyond the right edge.
	EXPECT_EQ(xs(draw("ABCD", 0, 0, Alignment::TopLeft)), (std::vector<float>{1, 11, 21}));
	EXPECT_EQ(xs(draw("ABCD", -20, 0, Alignment::TopLeft)), (std::vector<float>{-9, 1, 11}));
}

TEST_F(FontDrawingTest, AGlyphLandsOnTheNearestWholePixelWithHalvesAwayFromZero)
{
	// Cells start 1 px after the pen and advance 10: the places are x + 1 and x + 11, each rounded.
	struct Case
	{
		float x;
		float first;
		float second;
	};
	const Case cases[] = {{0.5f, 2.0f, 12.0f}, {-0.5f, 1.0f, 11.0f}, {-1.5f, -1.0f, 10.0f}, {-2.5f, -2.0f, 9.0f}, {-1.3f, 0.0f, 10.0f},
		{-1.7f, -1.0f, 9.0f}, {-0.50000006f, 0.0f, 11.0f}, {2.25f, 3.0f, 13.0f}, {10.5f, 12.0f, 22.0f}, {-3.5f, -3.0f, 8.0f}};
	for (const Case& c : cases) {
		const std::vector<DrawnGlyph> glyphs = draw("AB", c.x, 0.0f, Alignment::TopLeft);
		ASSERT_EQ(glyphs.size(), 2u) << c.x;
		EXPECT_EQ(xs(glyphs), (std::vector<float>{c.first, c.second})) << c.x;
	}
}
