#pragma once

#include "Shared/Containers/SmallVector.h"

#include <cstdint>

namespace Zelk2
{
	/**
		The whole state of a level the players left for a special level, as the bytes the level wrote
		(the level-state stream); also the form a resume file embeds it in. Always held by a shared
		pointer made with std::make_shared.
	*/
	class LevelStateSnapshot : public Haxel::Containers::SmallVector<std::uint8_t, 0>
	{
	public:
		using SmallVector::SmallVector;
	};
}
