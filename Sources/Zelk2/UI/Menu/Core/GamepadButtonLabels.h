#pragma once

// The gamepad glyphs the remapping and the input diagnostics draw, and what a binding shows in a
// remapping row: a key's name, or a gamepad glyph with its pad tally and an axis's sign text.

#include "Shared/Containers/StringView.h"
#include "Zelk2/UI/ControlScheme.h"

#include <cstdint>

namespace Vorn
{
	class IInputManager;
}

namespace Zelk2::UI::Menu
{
	/** The style of the gamepad glyphs (the preference of the same name); any other value draws like Xbox. */
	enum class GamepadButtonLabels : std::uint8_t
	{
		Xbox = 0,
		PlayStation = 1,
		PlayStationLegacy = 2,
		SteamDeck = 3,
		Switch = 4,
		Nintendo64 = 5,
	};

	/** The animation of the menu metadata that shows mapped button `button` in `style`; 0 for none (buttons above 20 too). */
	std::int32_t GetGamepadButtonGlyph(GamepadButtonLabels style, std::int32_t button) noexcept;
	/** The same for mapped axis `axis` pushed to its negative side or not; `letter` gets the sign text's letter, or 0. */
	std::int32_t GetGamepadAxisGlyph(GamepadButtonLabels style, std::int32_t axis, bool negative, char& letter) noexcept;

	/** How one binding is drawn in a remapping row. */
	struct MappingTargetLook
	{
		enum class Kind : std::uint8_t
		{
			/** Nothing to draw: a key without name, a gamepad target without glyph. */
			None,
			Key,
			Gamepad,
		};

		Kind Type = Kind::None;
		/** Of a key: its name, valid while the input manager lives. */
		Haxel::Containers::StringView KeyName;
		/** Of a gamepad target: the glyph's animation, the pad number (0-based) and, for an axis, "+ X", "- Y", "+ " ... */
		std::int32_t Glyph = 0;
		std::int32_t Pad = 0;
		char SignText[4] = {};
	};

	/**
		What `target` shows: a key code below the engine's key count with a name from `input` (none
		without one), or a gamepad button or axis with a glyph in `style`. Bindings read from the
		preferences file may hold anything; whatever has no name or glyph draws nothing.
	*/
	MappingTargetLook DescribeMappingTarget(MappingTarget target, GamepadButtonLabels style, const Vorn::IInputManager* input) noexcept;
}
