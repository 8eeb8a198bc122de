// Lays arbitrary tagged UTF-8 out through FormattedTextBlock::Recalculate (texts come from
// translation catalogs and from peers: chat lines, player and server names) with any flags,
// alignment, width, scale and spacings, and removes its tags with StripFormatting, as the console
// does for every line it logs. Then the in-game console takes the text: typed piece by piece with
// editing keys among it (control bytes stand for keys), pasted, written as a line of any level and
// drawn. Any crash, sanitizer report, hang or runaway allocation is a fault, and so is a part
// outside the text, an ellipsis of no or more than three dots, a tag left in a stripped text, a
// control byte left in an escaped one, or an input line beyond its 127 bytes.
//
// Input: 8 bytes of parameters (flags and alignment, the width as a signed 16-bit number or
// infinity or NaN, default scale, character spacing, line spacing, the console's message level,
// line height of the font), then the text. Seeds: the formatted text tests' texts with their
// parameters.

#include "Support/FuzzSupport.h"

#include "Zelk2/UI/Fixtures/MeasuringFont.h"

#include <Shared/Base/LogLines.h>
#include <Zelk2/UI/FormattedTextBlock.h>
#include <Zelk2/UI/InGameConsole.h>
#include <Zelk2/UI/TextFormatting.h>

#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Input/InputEvents.h>

#include <cmath>
#include <string>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace
{
	float widthOf(std::uint8_t low, std::uint8_t high)
	{
		const std::uint16_t bits = std::uint16_t(low | high << 8);
		if (bits == 0x7FFF) {
			return std::numeric_limits<float>::infinity();
		}
		if (bits == 0x8000) {
			return std::numeric_limits<float>::quiet_NaN();
		}
		return float(std::int16_t(bits));
	}

	std::string pasted;

	Haxel::Containers::String readPasted()
	{
		return Haxel::Containers::String(Haxel::Containers::StringView(pasted.data(), pasted.size()));
	}

	/** The console's keys, chosen by the low bits of a control byte; bit 4 holds Ctrl down. */
	Vorn::KeyboardEvent keyOf(std::uint8_t byte)
	{
		static constexpr Vorn::KeySym Keys[] = {Vorn::KeySym::BACKSPACE, Vorn::KeySym::DELETE, Vorn::KeySym::LEFT, Vorn::KeySym::RIGHT,
			Vorn::KeySym::UP, Vorn::KeySym::DOWN, Vorn::KeySym::PAGEUP, Vorn::KeySym::PAGEDOWN, Vorn::KeySym::RETURN, Vorn::KeySym::K,
			Vorn::KeySym::L, Vorn::KeySym::V, Vorn::KeySym::TAB, Vorn::KeySym::HOME, Vorn::KeySym::KP_ENTER, Vorn::KeySym::DELETE};
		Vorn::KeyboardEvent event;
		event.sym = Keys[byte & 0x0F];
		event.mod = ((byte & 0x10) != 0 ? Vorn::KeyMod::LCTRL : Vorn::KeyMod::NONE);
		return event;
	}

	/** 0 to 4 in steps of 1/64; 255 stands for a scale far beyond any use. */
	float factorOf(std::uint8_t byte)
	{
		return (byte == 255 ? 1.0e6f : float(byte) / 64.0f);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 8) {
		return 0;
	}
	// One font per line height the input asks for: 0 (a font that could not be read), 1, 20 and 120.
	static const std::unique_ptr<Zelk2::UI::Font> fonts[] = {Fixtures::measuringFont(0), Fixtures::measuringFont(1), Fixtures::measuringFont(20),
		Fixtures::measuringFont(120)};

	const Haxel::Containers::StringView text(reinterpret_cast<const char*>(data + 8), size - 8);
	Zelk2::UI::FormattedTextBlock block;
	block.SetFont(fonts[data[7] & 3].get());
	block.SetMultiLine((data[0] & 1) != 0);
	block.SetWrapping((data[0] & 2) != 0);
	block.SetAlignment(Zelk2::UI::Alignment((data[0] >> 2) & 3));
	block.SetProposedWidth(widthOf(data[1], data[2]));
	block.SetDefaultScale(factorOf(data[3]));
	block.SetDefaultCharSpacing(factorOf(data[4]));
	block.SetDefaultLineSpacing(factorOf(data[5]));
	block.SetText(text);
	block.Recalculate();

	for (const Zelk2::UI::FormattedTextBlock::Part& part : block.GetParts()) {
		if (part.Offset == Zelk2::UI::FormattedTextBlock::EllipsisOffset) {
			Fuzzing::Require(part.Length >= 1 && part.Length <= 3);
		} else {
			Fuzzing::Require(std::size_t(part.Offset) + part.Length <= text.size());
		}
		Fuzzing::Require(block.GetPartText(part).size() == part.Length);
	}
	static_cast<void>(block.GetHeight());

	const Haxel::Containers::String stripped = Zelk2::UI::StripFormatting(text);
	const Haxel::Containers::StringView result = stripped;
	Fuzzing::Require(result.size() <= text.size());
	for (std::size_t i = 0; i < result.size(); i++) {
		Fuzzing::Require(result[i] != '\0');
		Fuzzing::Require(!(result[i] == '\f' && i + 1 < result.size() && result[i + 1] == '['));
	}
	const Haxel::Containers::String escaped = Haxel::EscapeControlBytes(text);
	for (char c : Haxel::Containers::StringView(escaped)) {
		Fuzzing::Require(std::uint8_t(c) >= 0x20 && std::uint8_t(c) != 0x7F);
	}

	// The console: one for the whole run, as the history is the whole program's.
	static Zelk2::UI::InGameConsole console(nullptr);
	static bool prepared = false;
	if (!prepared) {
		prepared = true;
		Zelk2::UI::InGameConsole::SetClipboardReader(readPasted);
		console.SetFont(fonts[2].get());
	}
	pasted.assign(text.data(), text.size());
	console.Open();
	for (std::size_t i = 0; i < text.size();) {
		const std::uint8_t byte = std::uint8_t(text[i]);
		if (byte < 0x20) {
			console.OnKeyPressed(keyOf(byte));
			i++;
			continue;
		}
		const std::size_t length = (byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1);
		const std::size_t piece = std::min(length, text.size() - i);
		console.OnTextInput(text.slice(i, i + piece));
		i += piece;
	}
	Fuzzing::Require(console.GetCurrentLine().size() <= Zelk2::UI::InGameConsole::MaxLineLength);
	Fuzzing::Require(console.GetTextCursor() <= console.GetCurrentLine().size());
	Zelk2::UI::InGameConsole::WriteLine(Zelk2::UI::MessageLevel(data[6] % 11), text);
	Zelk2::UI::InGameConsole::AppendMessage(text);
	Fuzzing::Require(Zelk2::UI::InGameConsole::GetHistorySize() <= Zelk2::UI::InGameConsole::HistoryLimit);

	static Vorn::RenderQueue queue;
	console.ViewSize = Vorn::Vector2i(std::int32_t(data[1]) * 4, std::int32_t(data[2]) * 4);
	if ((data[0] & 0x10) != 0) {
		console.Close();
	}
	console.Update(float(data[5]));
	console.OnDraw(queue);
	queue.Clear();
	// What an input allocated goes with it, so that the leak check does not run after every input.
	Zelk2::UI::InGameConsole::ClearHistory();
	return 0;
}
