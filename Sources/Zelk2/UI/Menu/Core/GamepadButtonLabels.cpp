/*
 * Turns a stored binding into what a remapping row draws. DescribeMappingTarget splits the packed
 * value, asks the input manager for a key's name or the two glyph lookups for an animation, and
 * leaves the kind at None when neither yields anything. The lookups check their indices before
 * touching the tables, so arbitrary values give 0.
 */
#include "Zelk2/UI/Menu/Core/GamepadButtonLabels.h"

#include "Vorn/Input/IInputManager.h"
#include "Vorn/Input/InputEvents.h"
#include "Zelk2/UI/Menu/Core/GamepadGlyphTables.h"

namespace Zelk2::UI::Menu
{
	namespace
	{
		// The enum is unsigned, so only the upper end needs a check; unknown styles use column 0,
		// Xbox.
		std::int32_t styleColumn(GamepadButtonLabels style) noexcept
		{
			const std::int32_t column = std::int32_t(style);
			return (column < GamepadGlyphTables::StyleCount ? column : 0);
		}
	}

	std::int32_t GetGamepadButtonGlyph(GamepadButtonLabels style, std::int32_t button) noexcept
	{
		if (button < 0 || button >= GamepadGlyphTables::ButtonCount) {
			return 0;
		}
		return GamepadGlyphTables::ButtonGlyphs[button][styleColumn(style)];
	}

	std::int32_t GetGamepadAxisGlyph(GamepadButtonLabels style, std::int32_t axis, bool negative, char& letter) noexcept
	{
		// Cleared before the range check, so the caller gets a defined letter even for an unknown
		// axis.
		letter = 0;
		if (axis < 0 || axis >= GamepadGlyphTables::AxisCount) {
			return 0;
		}
		const GamepadGlyphTables::AxisGlyph& glyph = GamepadGlyphTables::AxisGlyphs[axis][styleColumn(style)];
		letter = glyph.Letter;
		return (negative ? glyph.Negative : glyph.Positive);
	}

	MappingTargetLook DescribeMappingTarget(MappingTarget target, GamepadButtonLabels style, const Vorn::IInputManager* input) noexcept
	{
		MappingTargetLook look;
		const std::uint32_t data = target.Data;
		// Bit 31 marks a gamepad target, bit 30 an axis and bit 29 its negative side; bits 16 to
		// 27 hold the pad and the low 16 the index. 0xE0010001 is thus axis 1 of pad 1, negative.
		if ((data & 0x80000000u) == 0) {
			if (data < std::uint32_t(Vorn::KeySymCount) && input != nullptr) {
				look.KeyName = input->getKeyName(Vorn::KeySym(data));
				if (!look.KeyName.empty()) {
					look.Type = MappingTargetLook::Kind::Key;
				}
			}
			return look;
		}

		look.Pad = std::int32_t((data >> 16) & 0x0FFFu);
		const std::int32_t index = std::int32_t(data & 0xFFFFu);
		if ((data & 0x40000000u) == 0) {
			look.Glyph = GetGamepadButtonGlyph(style, index);
		} else {
			const bool negative = (data & 0x20000000u) != 0;
			char letter = 0;
			look.Glyph = GetGamepadAxisGlyph(style, index, negative, letter);
			// Axes with a glyph of their own for each side need no sign text.
			const bool sidedGlyph = (GetGamepadAxisGlyph(style, index, !negative, letter) != look.Glyph);
			if (!sidedGlyph) {
				// The fourth char stays 0 and ends the text; a letter of 0 ends it after the
				// space.
				look.SignText[0] = (negative ? '-' : '+');
				look.SignText[1] = ' ';
				look.SignText[2] = letter;
			}
		}
		// Without a glyph there is no tally or sign text either.
		look.Type = (look.Glyph != 0 ? MappingTargetLook::Kind::Gamepad : MappingTargetLook::Kind::None);
		return look;
	}
}
