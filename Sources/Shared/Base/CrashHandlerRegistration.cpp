#include "CrashHandler.h"

namespace
{
	// Constructed before the other static objects of the program, so that crashes in their
	// constructors are reported too. Its constructor depends only on constant-initialised state.
	[[gnu::init_priority(101)]] Haxel::CrashHandler crashHandler;
}
