#pragma once

#include "Shared/Containers/Array.h"
#include "Shared/Containers/String.h"

namespace Vorn::Implementation
{
	/**
		The built-in gamepad mappings, one mapping line each, restricted to this platform (no line
		carries a platform key), in the order the database takes them: the device lines of the
		game-controller database that SDL carries for this platform, then device lines of our own
		that SDL lacks, then the generic "xinput" entry and, last, SDL's "hidapi" entry (name "*").
		Further devices come from "gamecontrollerdb.txt" files and SDL_GAMECONTROLLERCONFIG, which
		the caller adds afterwards so that they take precedence.

		Brings SDL's game-controller subsystem up for the read and lets it go again; SDL's own copies
		of SDL_GAMECONTROLLERCONFIG and SDL_GAMECONTROLLERCONFIG_FILE are kept out of the list. Main
		thread only. Empty when SDL's game-controller subsystem cannot start.
	*/
	Haxel::Containers::Array<Haxel::Containers::String> GetBuiltInJoyMappings();
}
