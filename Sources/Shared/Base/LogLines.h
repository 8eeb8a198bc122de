#pragma once

// What log lines carry from outside: text from files, peers and the command line escaped so that it
// can neither drive the terminal nor cut the line short, and refusals that a loop meets again and
// again folded into one line with their count.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Haxel
{
	/**
		`text` with every control byte (below 0x20, 0x7F and the C1 controls U+0080 to U+009F) written
		as "\xNN": what a log line may carry of a name or a text from outside without driving the
		terminal, starting a line of its own or ending where a zero byte stands. Any thread.
	*/
	Containers::String EscapeControlBytes(Containers::StringView text);

	/**
		The refusals of one cause in one loop (a reader's records, a walk's entries), told in one line
		after the loop instead of one line each: how many there were and what the first one was. A file
		that holds a flood of bad records then costs one line, whatever its size.
	*/
	struct RefusalTally
	{
		std::uint64_t Count = 0;
		/** What the first refusal concerned (a path, a position), as the caller words it. */
		Containers::String First;

		/** Counts one refusal; true for the first, whose subject the caller then keeps in First. */
		bool Add() noexcept
		{
			return Count++ == 0;
		}
		/** Forgets what was counted, for the next loop. */
		void Clear() noexcept
		{
			Count = 0;
			First = Containers::String();
		}
	};
}
