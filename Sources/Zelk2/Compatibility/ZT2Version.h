#pragma once

#include "Shared/Base/Flags.h"

#include <cstdint>

namespace Zelk2::Compatibility
{
	/**
		The edition of the legacy game whose data the user supplied, detected from its animation
		library. The editions are single values; two bits are flags. It selects the animation and
		sample names (AnimSetMapping) and what the data library conversion writes.
	*/
	enum class ZT2Version : std::uint16_t
	{
		/** Not recognised, or recognised and refused. */
		Unknown = 0,
		/** The base game, versions 1.20 and 1.23. */
		BaseGame = 0x01,
		QuietArchive = 0x02,
		WinterLark = 0x04,
		YuleAnnals = 0x08,
		/** Flag of the plus extension: the mapping tables test it, detection never returns it. */
		PlusExtension = 0x100,
		/** Flag of the shareware demo: detection returns it only together with BaseGame. */
		SharewareDemo = 0x200,
	};

	HX_ENUM_FLAGS(ZT2Version)
}
