#pragma once

#include <cstdint>

namespace Zelk2::Compatibility
{
	/**
		The fixed palette of the legacy menus, which the episode pictures, the menu pictures of the
		data library and the true-colour sprite sheets are drawn with: R, G, B, A bytes in memory
		order. Entry 0 is transparent black, every other entry is opaque.
	*/
	extern const std::uint32_t LegacyMenuPalette[256];
}
