#pragma once

// Conversions between the library's string views and std::string for the web tests' expectations.

#include <Support/TestSupport.h>

#include <Shared/Containers/StringView.h>

#include <string>

namespace WebTesting
{
	inline std::string str(Haxel::Containers::StringView view)
	{
		return std::string(view.data(), view.size());
	}

	using Testing::view;
}
