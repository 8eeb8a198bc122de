#pragma once

// Names that become parts of content paths.

#include "Shared/Containers/StringView.h"

namespace Zelk2
{
	/**
		True when `name` (a level or episode name from outside: the command line, a peer) may become
		part of a content path: not absolute (no leading '/' or '\\', no drive letter) and without "..".
	*/
	bool IsSafeContentName(Haxel::Containers::StringView name) noexcept;
}
