// How a tagged text is laid out: cut with an ellipsis, wrapped at spaces and slashes, split inside a
// word, pushed to the right edge, lines of mixed sizes, empty lines, skipped rest of a line, tab
// stops, the two line ends that finish their line like every other, and a run measured as a plain
// walk of its characters would measure it.

#include "Fixtures/MeasuringFont.h"

#include <Shared/Base/Utf8.h>
#include <Zelk2/UI/FormattedTextBlock.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using Zelk2::UI::Alignment;
using Zelk2::UI::FormattedTextBlock;

namespace
{
	class FormattedTextBlockTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			_font = Fixtures::measuringFont();
			block.SetFont(_font.get());
		}

		/** Lays `text` out `width` pixels wide. */
		void layOut(const std::string& text, float width, bool multiLine, bool wrapping = false)
		{
			block.SetText(Testing::view(text));
			block.SetProposedWidth(width);
			block.SetMultiLine(multiLine);
			block.SetWrapping(wrapping);
			block.Recalculate();

			// The text with its layout, as the formatted text's fuzz target reads them (the line height 20 is font 2 there).
			const std::int16_t proposed = std::int16_t(std::isfinite(width) ? std::clamp(width, -32767.0f, 32766.0f) : 32767.0f);
			std::string seed = {char((multiLine ? 1 : 0) | (wrapping ? 2 : 0) | 1 << 2), char(proposed & 0xFF), char((proposed >> 8) & 0xFF),
				char(std::min(block.GetDefaultScale() * 64.0f, 254.0f)), char(64), char(64), char(0), char(2)};
			seed += text;
			Testing::KeepFuzzSeed("FormattedTextFuzzer", seed);
		}

		std::vector<std::string> texts() const
		{
			std::vector<std::string> result;
			for (const FormattedTextBlock::Part& part : block.GetParts()) {
				result.push_back(Testing::str(block.GetPartText(part)));
			}
			return result;
		}

		const FormattedTextBlock::Part& part(std::size_t i) const
		{
			return block.GetParts()[i];
		}

		FormattedTextBlock block;

	private:
		std::unique_ptr<Zelk2::UI::Font> _font;
	};
}

TEST_F(FormattedTextBlockTest, ASingleLineTooWideIsCutTwoBytesBeforeTheOverflowWithAnEllipsis)
{
	// 12 letters of 10 pixels in 75: 7 fit, 5 are kept, then "..." (15) fits in the 25 left.
	layOut("abcdefghijkl", 75.0f, false);
	ASSERT_EQ(texts(), (std::vector<std::string>{"abcde", "..."}));
	EXPECT_EQ(part(1).Offset, FormattedTextBlock::EllipsisOffset);
	EXPECT_EQ(part(1).Location.X, 50.0f);
	EXPECT_NE(block.GetFlags() & FormattedTextBlock::Ellipsized, 0);

	// A text that fits clears the flag again.
	layOut("abc", 75.0f, false);
	EXPECT_EQ(texts(), (std::vector<std::string>{"abc"}));
	EXPECT_EQ(block.GetFlags() & FormattedTextBlock::Ellipsized, 0);
}

TEST_F(FormattedTextBlockTest, ACutNeverSplitsACharacter)
{
	// "é" is two bytes: cutting two bytes before the overflow would land inside it.
	layOut("abcd\xC3\xA9" "efghij", 65.0f, false);
	ASSERT_FALSE(block.GetParts().empty());
	EXPECT_EQ(Testing::str(block.GetPartText(part(0))), "abcd");

	// Only the dots that fit: 14 pixels left after "abcd" hold two.
	layOut("abcd\xC3\xA9" "fghij", 54.0f, false);
	ASSERT_EQ(texts(), (std::vector<std::string>{"abcd", ".."}));
}

TEST_F(FormattedTextBlockTest, APathWrapsAfterASlashWhichStaysAtTheEndOfTheLine)
{
	layOut("/usr/share/games/zelk", 100.0f, true, true);
	ASSERT_EQ(texts(), (std::vector<std::string>{"/usr/", "share/", "games/zelk"}));
	EXPECT_EQ(part(1).Location.Y, 20.0f);
	EXPECT_EQ(part(2).Location.Y, 40.0f);
	EXPECT_EQ(block.GetHeight(), 60);
}

TEST_F(FormattedTextBlockTest, WordsWrapAtSpacesWhichAreDropped)
{
	layOut("one two three four", 100.0f, true, true);
	EXPECT_EQ(texts(), (std::vector<std::string>{"one two", "three four"}));
	EXPECT_EQ(part(1).Location.X, 0.0f);
}

TEST_F(FormattedTextBlockTest, AWordWithoutBreakIsSplitWhenMoreThan40PixelsAreFreeElseMoved)
{
	const struct
	{
		std::string text;
		std::vector<std::string> parts;
	} cases[] = {
		// 80 pixels free after "ab": the word is split there.
		{"ab\f[]abcdefghijklmnop", {"ab", "abcdefgh", "ijklmnop"}},
		// 30 pixels free: the whole word starts the next line.
		{"abcdefg\f[]abcdefghijklmnop", {"abcdefg", "abcdefghij", "klmnop"}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		layOut(c.text, 100.0f, true, true);
		EXPECT_EQ(texts(), c.parts);
	}
}

TEST_F(FormattedTextBlockTest, TheRestOfALineAfterADashTagIsFlushWithTheRightEdge)
{
	layOut("Name\f[-]Value\nNext", 300.0f, true);
	ASSERT_EQ(texts(), (std::vector<std::string>{"Name", "Value", "Next"}));
	EXPECT_EQ(part(0).Location.X, 0.0f);
	EXPECT_EQ(part(1).Location.X + 50.0f, 300.0f);
	EXPECT_EQ(part(2).Location.X, 0.0f) << "the marker holds for its line only";
}

TEST_F(FormattedTextBlockTest, SmallerPartsOfALineMoveDownByAFifthOfTheDifference)
{
	layOut("ab\f[h:50]cd\f[/h]ef", 300.0f, true);
	ASSERT_EQ(block.GetParts().size(), 3u);
	EXPECT_EQ(part(1).Scale, 0.5f);
	// Line height 20, the half-size part 10: moved down by floor(10 * 0.2) = 2, as high as the rest of the line.
	EXPECT_EQ(part(1).Location.Y, 2.0f);
	EXPECT_EQ(part(1).Height, 18.0f);
	EXPECT_EQ(part(0).Location.Y, 0.0f);
	EXPECT_EQ(part(0).Height, 20.0f);
}

TEST_F(FormattedTextBlockTest, AnEmptyLineIsAsHighAsTheFontWithoutTheLineSpacing)
{
	block.SetDefaultLineSpacing(1.5f);
	layOut("ab\n\ncd", 300.0f, true);
	ASSERT_EQ(texts(), (std::vector<std::string>{"ab", "cd"}));
	// 30 for the first line (20 × 1.5), 20 for the empty one.
	EXPECT_EQ(part(1).Location.Y, 50.0f);

	// A carriage return before the line feed is not part of the text.
	layOut("ab\r\ncd", 300.0f, true);
	EXPECT_EQ(texts(), (std::vector<std::string>{"ab", "cd"}));
}

TEST_F(FormattedTextBlockTest, TextAfterACaretTagIsSkippedToTheEndOfTheLine)
{
	layOut("ab\f[^]cd\nef", 300.0f, true);
	EXPECT_EQ(texts(), (std::vector<std::string>{"ab", "ef"}));
	EXPECT_EQ(part(1).Location.Y, 20.0f);

	// A single-line block does not know the tag.
	layOut("ab\f[^]cd", 300.0f, false);
	EXPECT_EQ(texts(), (std::vector<std::string>{"ab", "cd"}));
}

TEST_F(FormattedTextBlockTest, TagsSetColourScaleSpacingAnimationAndUnderline)
{
	layOut("\f[c:#ff8000]a\f[c:#80102030]b\f[/c]\f[w:50]c\f[/w]\f[j]d\f[/j]\f[a]e\f[/a]", 300.0f, false);
	ASSERT_EQ(block.GetParts().size(), 5u);
	EXPECT_EQ(part(0).Color.R, 1.0f);
	EXPECT_NEAR(part(0).Color.G, 128.0f / 255.0f, 1e-6f);
	EXPECT_EQ(part(0).Color.A, 1.0f);
	EXPECT_NEAR(part(1).Color.A, 128.0f / 255.0f, 1e-6f);
	EXPECT_EQ(part(2).CharSpacing, 0.5f);
	EXPECT_EQ(part(2).Color.R, block.GetDefaultColor().R);
	EXPECT_TRUE(part(3).Animated);
	EXPECT_FALSE(part(4).Animated);
	ASSERT_EQ(block.GetDecorations().size(), 1u);
	const Vorn::Rectf& underline = block.GetDecorations()[0].Bounds;
	// Thickness floor(20 / 20) = 1, at y (floor(80 / 5) + 20 + 1) / 2 - 1.
	EXPECT_EQ(underline.X, part(4).Location.X);
	EXPECT_EQ(underline.W, 10.0f);
	EXPECT_EQ(underline.H, 1.0f);
	EXPECT_EQ(underline.Y, 17.5f);
}

TEST_F(FormattedTextBlockTest, ABackgroundBoxSpansItsTextAndAnEmptyOneGoes)
{
	layOut("x\f[r:#102030]abc\f[/r]y\f[r:#102030]\f[/r]", 300.0f, false);
	ASSERT_EQ(block.GetDecorations().size(), 1u);
	const Vorn::Rectf& box = block.GetDecorations()[0].Bounds;
	EXPECT_EQ(box.X, 7.0f);
	EXPECT_EQ(box.W, 36.0f);
	EXPECT_EQ(box.H, 21.0f);
}

TEST_F(FormattedTextBlockTest, TabsMoveToTheNextStopAndATinyStepStillMoves)
{
	// Step trunc(20 × 13 / 7) = 37.
	layOut("ab\tcd", 300.0f, false);
	ASSERT_EQ(block.GetParts().size(), 2u);
	EXPECT_EQ(part(1).Location.X, 37.0f);

	// At a scale of 0.01 the step would be 0: it counts as one pixel.
	block.SetDefaultScale(0.01f);
	layOut("\t\tab", 300.0f, false);
	ASSERT_EQ(block.GetParts().size(), 1u);
	EXPECT_TRUE(std::isfinite(part(0).Location.X));
	EXPECT_EQ(part(0).Location.X, 2.0f);
}

TEST_F(FormattedTextBlockTest, ALineEndingInAnEllipsisBeforeALineFeedIsFinishedLikeTheOthers)
{
	// Aligned right, with its box closed where the line ends.
	block.SetAlignment(Alignment::Right);
	layOut("\f[r:#102030]abcdefghijkl\nab", 75.0f, true);
	ASSERT_EQ(texts(), (std::vector<std::string>{"abcde", "...", "ab"}));
	// "abcde..." is 65 wide: the line moves right by 10, its box with it.
	EXPECT_EQ(part(0).Location.X, 10.0f);
	EXPECT_EQ(part(2).Location.X, 55.0f);
	EXPECT_EQ(part(2).Location.Y, 20.0f);
	ASSERT_EQ(block.GetDecorations().size(), 1u);
	EXPECT_EQ(block.GetDecorations()[0].Bounds.X, 7.0f);
	EXPECT_EQ(block.GetDecorations()[0].Bounds.W, 71.0f);
}

TEST_F(FormattedTextBlockTest, ALineEndedByATabReachingTheWidthIsFinishedLikeTheOthers)
{
	layOut("\f[r:#102030]ab\t\t\t\t\tcd", 100.0f, true, true);
	ASSERT_EQ(texts(), (std::vector<std::string>{"ab", "cd"}));
	EXPECT_EQ(part(1).Location.Y, 20.0f);
	// The box ends with the line: from -3 to the width + 3, one pixel below the text.
	ASSERT_EQ(block.GetDecorations().size(), 1u);
	EXPECT_EQ(block.GetDecorations()[0].Bounds.W, 106.0f);
	EXPECT_EQ(block.GetDecorations()[0].Bounds.H, 21.0f);
}

TEST_F(FormattedTextBlockTest, AMissingBracketEndsTheLayoutAndNoFontLaysNothingOut)
{
	layOut("ab\f[c:#ff0000 cd", 300.0f, false);
	EXPECT_EQ(texts(), (std::vector<std::string>{"ab"}));

	// A size far beyond any screen still gives a height (found by the fuzz target).
	block.SetDefaultScale(1.0e6f);
	layOut("\f[h:99999999]ab", std::numeric_limits<float>::infinity(), false);
	ASSERT_FALSE(block.GetParts().empty());
	EXPECT_EQ(block.GetHeight(), 2147483520);

	block.SetFont(nullptr);
	layOut("ab", 300.0f, false);
	EXPECT_TRUE(block.GetParts().empty());
	EXPECT_EQ(block.GetHeight(), 0);
}

TEST_F(FormattedTextBlockTest, APropertyChangeEmptiesTheLayoutOnlyWhenTheValueDiffers)
{
	layOut("ab", 300.0f, false);
	ASSERT_FALSE(block.GetParts().empty());
	block.SetProposedWidth(300.0f);
	EXPECT_FALSE(block.GetParts().empty());
	block.SetProposedWidth(200.0f);
	EXPECT_TRUE(block.GetParts().empty());
}

namespace
{
	/** ASCII advances from 0 to 12 in turn, "\xE2\x82\xAC" (U+20AC) advancing 7, and `spacing` added to each. */
	std::unique_ptr<Zelk2::UI::Font> unevenFont(std::int32_t spacing)
	{
		Zelk2::UI::Font::FileContent content;
		content.Width = 256;
		content.Height = 64;
		content.LineHeight = 20;
		content.Spacing = spacing;
		for (std::uint32_t c = 0; c < 128; c++) {
			content.AsciiGlyphs[c] = Zelk2::UI::Font::Glyph{0, 0, 8, 12, 0, 0, std::uint8_t(c % 13)};
		}
		content.UnicodeGlyphs.emplace(0x20ACu, Zelk2::UI::Font::Glyph{0, 0, 8, 12, 0, 0, 7});
		return std::make_unique<Zelk2::UI::Font>(std::move(content));
	}

	struct PlainMeasure
	{
		Vorn::Vector2f Size;
		std::size_t FitCount = 0;
		std::vector<std::int32_t> Widths;
	};

	/** The measure of a run one character at a time, each width compared as it is added. */
	PlainMeasure measurePlainly(const Zelk2::UI::Font& font, const std::string& text, float scale, float charSpacing, float maxWidth)
	{
		PlainMeasure result;
		const float factor = charSpacing * scale;
		const float height = std::ceil(float(font.GetLineHeight()) * scale);
		std::int64_t units = 0;
		std::size_t position = 0;
		while (position < text.size()) {
			const auto decoded = Haxel::Utf8::NextChar(text.data(), text.size(), position);
			const std::int64_t sum = units + font.AdvanceOf(decoded.first == Haxel::Utf8::InvalidCodePoint ? 0 : std::uint32_t(decoded.first));
			if (float(sum) * factor > maxWidth) {
				result.Size = Vorn::Vector2f(std::ceil(float(units) * factor), height);
				result.FitCount = position;
				return result;
			}
			result.Widths.resize(decoded.second, std::int32_t(sum));
			units = sum;
			position = decoded.second;
		}
		result.Size = Vorn::Vector2f(std::ceil(float(units) * factor), height);
		result.FitCount = text.size();
		return result;
	}
}

TEST(FormattedTextBlockMeasureTest, ARunMeasuresAsAPlainWalkOfItsCharacters)
{
	// Runs longer than the stretches measured at once, with multi-byte characters across every
	// boundary of 32 bytes, a stray byte, advances of 0, and a spacing that makes some negative.
	std::string ascii;
	for (std::int32_t i = 0; i < 150; i++) {
		ascii += char('!' + (i * 7) % 90);
	}
	std::string mixed;
	while (mixed.size() < 150) {
		mixed += "abcdefghijklmnopqrstuvwxyz01234";
		mixed += (mixed.size() % 3 == 0 ? "\xE2\x82\xAC" : (mixed.size() % 3 == 1 ? "\xC3\xA9" : "\xFF"));
	}
	const float inf = std::numeric_limits<float>::infinity();
	const float widths[] = {-1.0f, 0.0f, 3.0f, 37.0f, 100.0f, 317.5f, 640.0f, 1000.0f, 5000.0f, inf, -inf, std::nanf("")};
	const float spacings[] = {1.0f, 0.8f, 1.3f, 0.0f, -1.0f};
	for (const std::int32_t fontSpacing : {0, 2, -3}) {
		const std::unique_ptr<Zelk2::UI::Font> font = unevenFont(fontSpacing);
		for (const std::string* text : {&ascii, &mixed}) {
			for (const float charSpacing : spacings) {
				for (const float maxWidth : widths) {
					// Every prefix length, so that the run ends at every place in a stretch.
					for (std::size_t length = 1; length <= text->size(); length += 7) {
						SCOPED_TRACE(testing::Message() << "font spacing " << fontSpacing << ", char spacing " << charSpacing << ", width " << maxWidth
															<< ", length " << length << (text == &ascii ? " ascii" : " mixed"));
						const std::string run = text->substr(0, length);
						const PlainMeasure expected = measurePlainly(*font, run, 0.8f, charSpacing, maxWidth);
						Haxel::Containers::SmallVector<std::int32_t, 16> table;
						std::size_t fitCount = 99999;
						const Vorn::Vector2f size = FormattedTextBlock::MeasureRun(font.get(), run.data(), run.size(), fitCount, &table, 0.8f, charSpacing, maxWidth);
						ASSERT_EQ(fitCount, expected.FitCount);
						ASSERT_EQ(size.X, expected.Size.X);
						ASSERT_EQ(size.Y, expected.Size.Y);
						ASSERT_GE(table.size(), fitCount);
						ASSERT_EQ(std::vector<std::int32_t>(table.begin(), table.begin() + std::ptrdiff_t(fitCount)),
							std::vector<std::int32_t>(expected.Widths.begin(), expected.Widths.begin() + std::ptrdiff_t(fitCount)));
					}
				}
			}
		}
	}
}
