#pragma once

// Conversions between the library's string views and std::string for the web tests' expectations.

#include <Shared/Containers/StringView.h>

#include <string>

namespace WebTesting
{
	inline std::string str(Haxel::Containers::StringView view)
	{
		return std::string(view.data(), view.size());
	}

	/** A view of `text`, which must outlive it. */
	inline Haxel::Containers::StringView view(const std::string& text)
	{
		return Haxel::Containers::StringView(text.data(), text.size());
	}
}
