#pragma once

#include <cstdint>

namespace Zelk2
{
	/** Chosen by the caller of a level load (ContentResolver::LoadLevel); the event map reads it as it places the events. */
	struct LevelLoadOptions
	{
		/** 1 easy, 3 hard, any other value normal. */
		std::uint8_t Difficulty = 0;
		/** Places the events that exist only in multiplayer games; the single-player level handler leaves it off. */
		bool MultiplayerEvents = false;
	};
}
