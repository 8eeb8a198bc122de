#pragma once

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/StringView.h"

namespace Vorn::Implementation
{
	/**
		The built-in gamepad mappings, one mapping line each, already restricted to this platform (no
		line carries a platform key). Further devices come from "gamecontrollerdb.txt" files and
		SDL_GAMECONTROLLERCONFIG.
	*/
	Haxel::Containers::ArrayView<const Haxel::Containers::StringView> GetBuiltInJoyMappings() noexcept;
}
