/*
 * Converts legacy text in one forward pass that tracks colour runs and appends to a stack buffer,
 * moving on by the length the byte encoder returns.
 */
#include "Zelk2/Compatibility/LegacyText.h"

namespace Zelk2::Compatibility
{
	namespace
	{
		/** The conversion stops once it has written more than this. */
		constexpr std::size_t MaxWrittenBeforeStop = 1007;
		/** What the last step can add past that limit. */
		constexpr std::size_t MaxResultSize = MaxWrittenBeforeStop + 3;

		// Decides whether a "~" is markup or an ordinary character.
		enum class ColorState : std::uint8_t
		{
			Off,
			Run,
			RunSecondHalf,
		};
	}

	std::int32_t WriteWindows1250AsUtf8(std::uint8_t byte, char* out) noexcept
	{
		const std::uint32_t c = (byte < 0x80 ? byte : Windows1250HighHalf[byte - 0x80]);
		// A zero entry means undefined, but byte 0 itself is still written as one byte.
		if (c == 0 && byte != 0) {
			return 0;
		}
		if (c < 0x80) {
			out[0] = char(c);
			return 1;
		}
		if (c < 0x800) {
			out[0] = char(0xC0 | (c >> 6));
			out[1] = char(0x80 | (c & 0x3F));
			return 2;
		}
		out[0] = char(0xE0 | (c >> 12));
		out[1] = char(0x80 | ((c >> 6) & 0x3F));
		out[2] = char(0x80 | (c & 0x3F));
		return 3;
	}

	Haxel::Containers::String ConvertLegacyText(Haxel::Containers::StringView text)
	{
		char result[MaxResultSize];
		std::size_t written = 0;
		ColorState state = ColorState::Off;
		const std::size_t size = text.size();
		// Tested before each step, so a three-byte character starting at 1007 ends exactly at
		// 1010.
		for (std::size_t i = 0; i < size && written <= MaxWrittenBeforeStop; i++) {
			const std::uint8_t c = std::uint8_t(text[i]);
			if (c == '@') {
				result[written++] = ' ';
			} else if (c == '#') {
				state = ColorState::Run;
			} else if (c == '~' && state != ColorState::Off) {
				// "#a~b~c~" gives "abc~": the third "~" comes after the run has closed.
				state = (state == ColorState::Run ? ColorState::RunSecondHalf : ColorState::Off);
			} else if (c == '|') {
				// Colour separators carry nothing in plain text.
			} else if (c == 0xA7 && i + 1 < size && std::uint8_t(text[i + 1]) >= 0x2F && std::uint8_t(text[i + 1]) <= 0x39) {
				// Skips the second byte too; any other 0xA7 stays a character.
				i++;
			} else {
				written += std::size_t(WriteWindows1250AsUtf8(c, result + written));
			}
		}
		return Haxel::Containers::String(result, written);
	}
}
