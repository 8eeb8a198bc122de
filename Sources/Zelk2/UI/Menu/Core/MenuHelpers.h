#pragma once

// Small helpers that menu code everywhere uses: translated formats, the entry lists of the simple
// sections, and the four drawing helpers for panels, entry captions, value arrows and scroll shades.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Input/InputEvents.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>

namespace Zelk2::UI
{
	/** The translation of `format` (the text itself without one) with its "{}" filled by `value`. */
	Haxel::Containers::String FormatTranslated(const char* format, std::int32_t value);
	/** The same with two text arguments. */
	Haxel::Containers::String FormatTranslated2(const char* format, const Haxel::Containers::String& a, const Haxel::Containers::String& b);
}

namespace Zelk2::UI
{
	class Canvas;
}

namespace Zelk2::UI::Menu
{
	class IMenuContainer;

	/** One entry of a simple section's list: its id, caption and where it was last drawn. */
	struct MenuEntry
	{
		std::int32_t Id = 0;
		Haxel::Containers::String Caption;
		/** Filled when the section draws. */
		float Y = 0.0f;
	};

	/** Appends {id, caption, y 0} to `entries`. */
	void AddMenuEntry(Haxel::Containers::SmallVectorImpl<MenuEntry>& entries, std::int32_t id, Haxel::Containers::StringView caption);

	/** The black panel between `top` and `bottom` with its two edge ornaments, centred on `centerX`. */
	void DrawMenuPanel(IMenuContainer* root, float centerX, float top, float bottom);
	/** An entry's caption: plain (dimmed when `disabled`), or glowing and growing with `animation` when `selected`. */
	void DrawMenuItemText(IMenuContainer* root, Haxel::Containers::StringView text, std::int32_t& charOffset, bool selected, bool disabled, float x,
		float y, float animation);
	/** "<" and ">" either side of a value at (x, y), opening with `animation`, `spread` pixels further apart. */
	void DrawValueArrows(IMenuContainer* root, std::int32_t& charOffset, float x, float y, float animation, float spread);
	/** The shade at a scrolled list's edge. */
	void DrawScrollShade(IMenuContainer* root, float x, float y);

	/**
		The circular wipe over the whole of `canvas` (its ViewSize), drawn through the "Transition"
		program at layer 999: black outside a circle whose size is `progress` (clamped to 0..1), so
		that the view closes as it falls to 0 and opens as it grows to 1. Nothing without the program.
	*/
	void DrawTransitionOverlay(Canvas* canvas, float progress);
	/** The position in view pixels of the finger that caused `event`; false when the event does not list it. */
	bool GetChangedTouchPosition(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, Vorn::Vector2f& position);
}

namespace Vorn
{
	class IInputManager;
}

namespace Zelk2::UI::Menu
{
	/** "{}% ({}x{})": a resolution in percent with the size it gives. */
	Haxel::Containers::String FormatResolutionText(std::uint8_t percent, std::int32_t width, std::int32_t height);

	/** Text of at most 127 bytes that AppendWord() fills. */
	inline constexpr std::size_t WordBufferSize = 128;
	/**
		Appends `word` to the zero-terminated text in `buffer`, with one blank before it when the text
		is not empty; a word that would make the text longer than WordBufferSize - 1 bytes is left out.
	*/
	void AppendWord(char (&buffer)[WordBufferSize], Haxel::Containers::StringView word);

	/** The input manager whose gamepads the menus read: the application's, or the one a test set. */
	Vorn::IInputManager* GetMenuInputManager() noexcept;
	/** Test seam: null gives the application's back. */
	void SetMenuInputManager(Vorn::IInputManager* inputManager) noexcept;
}
