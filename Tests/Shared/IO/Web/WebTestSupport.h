#pragma once

// Conversions between the library's string views and std::string for the web tests' expectations.

#include <Support/TestSupport.h>

#include <Shared/Containers/StringView.h>

#include <string>

namespace WebTesting
{
	using Testing::str;
	using Testing::view;
}
