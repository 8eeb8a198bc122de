#pragma once

// The rich text's tags taken out, needing neither a font nor a screen: the console, the chat and the
// webhooks use it on any thread (control bytes for a log line are Haxel::EscapeControlBytes).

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

}
