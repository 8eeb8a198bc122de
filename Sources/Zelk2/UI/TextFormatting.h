#pragma once

// The text helpers that need neither a font nor a screen: the rich text's tags taken out, and control
// bytes written out for a log line. The console, the chat and the webhooks use them, on any thread.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

namespace Zelk2::UI
{
	/**
		`text` without the inline formatting tags of rich text: a form feed followed by "[" opens a tag
		that ends with the next "]" (a tag left open drops the rest); a form feed not followed by "[" is
		kept unless what follows it in the result would make it a tag; zero bytes are dropped. Any
		thread.
	*/
	Haxel::Containers::String StripFormatting(Haxel::Containers::StringView text);

	/**
		`text` with every control byte (below 0x20, 0x7F and the C1 controls U+0080 to U+009F) written
		as "\xNN": what a log line may carry of text from outside without driving the terminal or
		starting a line of its own. Any thread.
	*/
	Haxel::Containers::String EscapeControlBytes(Haxel::Containers::StringView text);
}
