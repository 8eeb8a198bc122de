// Laying out tagged text with FormattedTextBlock::Recalculate in the shipped small font's glyphs:
// 8 KB of the about section's kind of text (colour, size and width tags, line breaks, long
// paragraphs) wrapped at 300 and 600 pixels, and the console's 64 lines of 127 bytes at 600 pixels.
// Two peers do the same wrapping of the same text:
// - "MeasureString": one Font::MeasureString pass over the whole text, the least a layout can do
//   (it measures but places and breaks nothing). The aim is at most 3 times that.
// - "Remeasure": a word wrap that measures the line again from its start at every space it could
//   break at, with Font::MeasureString, as a layout without per-byte widths has to.

#include "BenchmarkSupport.h"

#include "Shared/IO/FileStream.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/FormattedTextBlock.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
	using Haxel::Containers::StringView;
	using Zelk2::UI::Font;
	using Zelk2::UI::FormattedTextBlock;

	constexpr float Scale = 0.8f;

	/** The shipped small font's glyphs and metrics, without an atlas on a device. */
	Font& smallFont()
	{
		static std::unique_ptr<Font> font = []() {
			std::uint32_t palette[256] = {};
			const std::string path = std::string(ZELK2_CONTENT_DIR) + "/Animations/UI/font_small.font";
			std::unique_ptr<Haxel::IO::Stream> stream =
				std::make_unique<Haxel::IO::FileStream>(StringView(path.data(), path.size()), Haxel::IO::FileAccess::Read, 8192);
			Font::FileContent content;
			(void)Font::ReadFile(stream, "font_small.font", palette, content);
			return std::make_unique<Font>(std::move(content));
		}();
		return *font;
	}

	StringView view(const std::string& text)
	{
		return StringView(text.data(), text.size());
	}

	/** About 8 KB as the about section writes it: paragraphs of words with tags, and a line break every 40 words. */
	const std::string& aboutText()
	{
		static const std::string text = []() {
			const char* words[] = {"Episode", "\f[c:#707070]locked\f[/c]", "Zelk\xc2\xb2", "caf\xc3\xa9", "\f[w:80]narrow\f[/w]", "Solvane",
				"\f[h:80]small\f[/h]", "score", "99", "Sources/Zelk2/UI"};
			std::string result;
			std::size_t i = 0;
			while (result.size() < 8192) {
				result += words[(i * 7 + 3) % 10];
				result += ((i % 40) == 39 ? '\n' : ' ');
				i++;
			}
			return result;
		}();
		return text;
	}

	/** 64 console lines of 127 bytes: chat with a coloured name, words and a path. */
	const std::vector<std::string>& consoleLines()
	{
		static const std::vector<std::string> lines = []() {
			std::vector<std::string> result;
			for (int l = 0; l < 64; l++) {
				std::string line = "\f[c:#d0705d]Player" + std::to_string(l) + "\f[/c]: ";
				const char* words[] = {"go", "left", "there", "is", "a", "secret", "behind", "the", "wall", "Levels/Castle/1"};
				std::size_t i = std::size_t(l);
				while (line.size() < 127) {
					line += words[i++ % 10];
					line += ' ';
				}
				line.resize(127);
				result.push_back(std::move(line));
			}
			return result;
		}();
		return lines;
	}

	/** The word wrap that measures each candidate line from its start at every space: the number of lines it made. */
	std::size_t remeasuredWrap(const Font& font, StringView text, float width)
	{
		std::size_t lines = 0;
		std::size_t position = 0;
		while (position < text.size()) {
			std::size_t end = position;
			while (end < text.size() && text[end] != '\n') {
				std::size_t next = (text[end] == ' ' ? end + 1 : end);
				while (next < text.size() && text[next] != ' ' && text[next] != '\n') {
					next++;
				}
				// The first word of a line stays on it however wide it is.
				if (end > position && font.MeasureString(text.slice(position, next), Scale).X > width) {
					break;
				}
				end = next;
			}
			lines++;
			position = (end < text.size() && (text[end] == ' ' || text[end] == '\n') ? end + 1 : end);
		}
		return lines;
	}

	void prepare(FormattedTextBlock& block, StringView text, float width)
	{
		block.SetFont(&smallFont());
		block.SetDefaultScale(Scale);
		block.SetMultiLine(true);
		block.SetWrapping(true);
		block.SetProposedWidth(width);
		block.SetText(text);
	}

	bool hasFont(benchmark::State& state)
	{
		if (smallFont().GetLineHeight() <= 0) {
			state.SkipWithError("no shipped font");
			return false;
		}
		return true;
	}

	void About_Block(benchmark::State& state)
	{
		if (!hasFont(state)) {
			return;
		}
		FormattedTextBlock block;
		prepare(block, view(aboutText()), float(state.range(0)));
		for (auto _ : state) {
			block.Recalculate();
			benchmark::DoNotOptimize(block.GetParts().size());
		}
		state.counters["parts"] = double(block.GetParts().size());
	}

	void About_MeasureString(benchmark::State& state)
	{
		if (!hasFont(state)) {
			return;
		}
		for (auto _ : state) {
			benchmark::DoNotOptimize(smallFont().MeasureString(view(aboutText()), Scale));
		}
	}

	void About_Remeasure(benchmark::State& state)
	{
		if (!hasFont(state)) {
			return;
		}
		const float width = float(state.range(0));
		for (auto _ : state) {
			benchmark::DoNotOptimize(remeasuredWrap(smallFont(), view(aboutText()), width));
		}
	}

	void Console_Block(benchmark::State& state)
	{
		if (!hasFont(state)) {
			return;
		}
		std::vector<FormattedTextBlock> blocks(consoleLines().size());
		for (std::size_t i = 0; i < blocks.size(); i++) {
			prepare(blocks[i], view(consoleLines()[i]), float(state.range(0)));
		}
		for (auto _ : state) {
			for (FormattedTextBlock& block : blocks) {
				block.Recalculate();
				benchmark::DoNotOptimize(block.GetHeight());
			}
		}
	}

	void Console_MeasureString(benchmark::State& state)
	{
		if (!hasFont(state)) {
			return;
		}
		for (auto _ : state) {
			for (const std::string& line : consoleLines()) {
				benchmark::DoNotOptimize(smallFont().MeasureString(view(line), Scale));
			}
		}
	}

	void Console_Remeasure(benchmark::State& state)
	{
		if (!hasFont(state)) {
			return;
		}
		const float width = float(state.range(0));
		for (auto _ : state) {
			for (const std::string& line : consoleLines()) {
				benchmark::DoNotOptimize(remeasuredWrap(smallFont(), view(line), width));
			}
		}
	}
}

BENCHMARK(About_Block)->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(About_MeasureString)->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(About_Remeasure)->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(Console_Block)->Arg(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(Console_MeasureString)->Arg(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(Console_Remeasure)->Arg(600)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	Benchmarks::RatioReporter reporter("Block",
		"Recalculate time / one MeasureString pass (the aim is at most 3) and / a wrap that measures again at every space (below 1: faster)");
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}
