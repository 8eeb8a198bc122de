// Measuring text: Font::MeasureString over 8 KB of tagged UTF-8 in the shipped small font's glyphs,
// beside summing the same characters' advances from an array decoded beforehand (the least work a
// measure can do: no decoding, no tags, no glyph lookup). The aim is at most 1.5 times the sum.

#include "BenchmarkSupport.h"

#include "Shared/IO/FileStream.h"
#include "Zelk2/UI/Font.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
	using Zelk2::UI::Font;

	/** The shipped small font's glyphs and metrics, without an atlas on a device. */
	Font& smallFont()
	{
		static std::unique_ptr<Font> font = []() {
			std::uint32_t palette[256] = {};
			const std::string path = std::string(ZELK2_CONTENT_DIR) + "/Animations/UI/font_small.font";
			std::unique_ptr<Haxel::IO::Stream> stream =
				std::make_unique<Haxel::IO::FileStream>(Haxel::Containers::StringView(path.data(), path.size()), Haxel::IO::FileAccess::Read, 8192);
			Font::FileContent content;
			(void)Font::ReadFile(stream, "font_small.font", palette, content);
			return std::make_unique<Font>(std::move(content));
		}();
		return *font;
	}

	/** About 8 KB of text as the menus and the console write it: words, accented letters, colour and width tags, line breaks. */
	const std::string& taggedText()
	{
		static const std::string text = []() {
			const char* words[] = {"Episode", "\f[c:#707070]locked\f[/c]", "Zelk\xc2\xb2", "caf\xc3\xa9", "\f[w:80]narrow\f[/w]", "Solvane", "\xc5\x81\xc3\xb3" "d\xc5\xba",
				"score", "99", "\xe2\x84\xa2"};
			std::string result;
			std::size_t i = 0;
			while (result.size() < 8192) {
				result += words[(i * 7 + 3) % 10];
				result += ((i % 12) == 11 ? '\n' : ' ');
				i++;
			}
			return result;
		}();
		return text;
	}

	/** What the measure adds up: the advance of every drawn character, and -1 for each line break. */
	const std::vector<float>& decodedAdvances()
	{
		static const std::vector<float> advances = []() {
			std::vector<float> result;
			const std::string& text = taggedText();
			Font& font = smallFont();
			std::size_t position = 0;
			while (position < text.size()) {
				if (text[position] == '\f') {
					position = text.find(']', position) + 1;
					continue;
				}
				if (text[position] == '\n') {
					result.push_back(-1.0f);
					position++;
					continue;
				}
				std::uint32_t codePoint = std::uint8_t(text[position]);
				std::size_t length = 1;
				if (codePoint >= 0xF0) {
					codePoint &= 0x07, length = 4;
				} else if (codePoint >= 0xE0) {
					codePoint &= 0x0F, length = 3;
				} else if (codePoint >= 0xC0) {
					codePoint &= 0x1F, length = 2;
				}
				for (std::size_t k = 1; k < length; k++) {
					codePoint = codePoint << 6 | (std::uint8_t(text[position + k]) & 0x3F);
				}
				position += length;
				const Font::Glyph& glyph = font.GetGlyph(codePoint);
				if (glyph.Advance != 0) {
					result.push_back(float(std::int32_t(glyph.Advance) + font.GetSpacing()));
				}
			}
			return result;
		}();
		return advances;
	}

	void Measure_Font(benchmark::State& state)
	{
		Font& font = smallFont();
		const std::string& text = taggedText();
		if (font.GetLineHeight() <= 0) {
			state.SkipWithError("no shipped font");
			return;
		}
		for (auto _ : state) {
			benchmark::DoNotOptimize(font.MeasureString(Haxel::Containers::StringView(text.data(), text.size()), 0.9f, 1.0f, 1.0f));
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
	}

	void Measure_AdvanceSum(benchmark::State& state)
	{
		const std::vector<float>& advances = decodedAdvances();
		const float lineStep = float(smallFont().GetLineHeight()) * 0.9f;
		for (auto _ : state) {
			float width = 0.0f, line = 0.0f, height = lineStep;
			for (float advance : advances) {
				if (advance < 0.0f) {
					width = std::max(width, line);
					line = 0.0f;
					height += lineStep;
				} else {
					line += advance * 0.9f;
				}
			}
			width = std::max(width, line);
			benchmark::DoNotOptimize(std::ceil(width) + std::ceil(height));
		}
		state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(taggedText().size()));
	}
}

BENCHMARK(Measure_Font);
BENCHMARK(Measure_AdvanceSum);

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	Benchmarks::RatioReporter reporter("Font", "MeasureString time / summing the decoded advances (the aim is at most 1.5)");
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}
