#pragma once

// What each engine key code stands for on the platform side, and its display text. The SDL input
// manager translates key events and answers held-key queries through these; every input manager
// that has a keyboard gives these display texts.

#include "Shared/Containers/StringView.h"
#include "Vorn/Input/InputEvents.h"

#include <cstdint>

namespace Vorn
{
	struct KeySymInfo
	{
		/** The SDL keycode the engine code stands for. */
		std::int32_t sdlKeycode;
		/**
			The SDL scancode used to ask whether the key is held: the key that produces it on a US
			keyboard, so shifted symbols use their base key.
		*/
		std::int32_t sdlScancode;
		/** Static, null-terminated; empty for keys without a display text. */
		Haxel::Containers::StringView displayName;
	};

	/** The entry of a key code 0-130; null for UNKNOWN and any other value. */
	const KeySymInfo* getKeySymInfo(KeySym key) noexcept;

	/** Display text of a key code ("Enter", "Keypad 5", "R. Shift"); an empty static view for keys without one, UNKNOWN and any other value. */
	Haxel::Containers::StringView getKeySymDisplayName(KeySym key) noexcept;

	/** The engine code whose SDL keycode is `sdlKeycode`; UNKNOWN when no code stands for it. */
	KeySym keySymFromSdlKeycode(std::int32_t sdlKeycode) noexcept;

	/** The SDL scancode that tells whether a key is held; 0 for UNKNOWN and any value above 130. */
	std::int32_t sdlScancodeFromKeySym(KeySym key) noexcept;
}
