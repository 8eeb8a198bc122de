#pragma once

// The project's web address, which the credits, the first start's question and the console's help
// show: a build setting (ZELK2_PROJECT_ADDRESS), empty by default, when nothing names or opens one.

#include "Shared/Containers/String.h"

namespace Zelk2
{
	/** The project's web address; empty when the build names none. Any thread. */
	Haxel::Containers::String GetProjectAddress();
	/** Test seam: `address` in place of the build's; empty restores the build's. */
	void SetProjectAddress(Haxel::Containers::StringView address);
}
