#pragma once

// The in-game console's message history, shared by every level. Only the history lives here yet;
// the console's drawing and input come with the game's user interface.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstddef>

namespace Zelk2::UI
{
	class InGameConsole
	{
	public:
		InGameConsole() = delete;

		/** Appends a line to the global history. Main thread. */
		static void WriteLine(Haxel::Containers::StringView line);
		/** Empties the global history; a new game starts with none. Main thread. */
		static void ClearHistory();
		static std::size_t GetHistorySize();
	};

	/**
		`text` without the inline formatting tags of rich text: a form feed followed by "[" opens a tag
		that ends with the next "]" (a tag left open drops the rest); a form feed not followed by "[" is
		kept; zero bytes are dropped. Any thread.
	*/
	Haxel::Containers::String StripFormatting(Haxel::Containers::StringView text);
}
