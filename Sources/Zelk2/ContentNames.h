#pragma once

// Names that become parts of content paths.

#include "Shared/Containers/StringView.h"

namespace Zelk2
{
	/**
		True when `name`, a name or relative path that comes from outside (a content file, a legacy
		file, the command line, a peer), may become part of a content path without leaving the
		content folders: relative (no leading '/' or '\\', no drive letter), without a ".." component
		(either separator counts, paths are combined with both) and without a zero byte, which would
		end the path early. The empty name passes: it names nothing. Every reader that joins such a
		name to a folder checks it with this one routine.
	*/
	bool IsSafeContentName(Haxel::Containers::StringView name) noexcept;
}
