#pragma once

#include <cstdint>

namespace Zelk2::Multiplayer
{
	/** The rules a multiplayer round is played by; 0 is no multiplayer game at all. */
	enum class MpGameMode : std::uint8_t
	{
		None = 0,
		Battle = 1,
		TeamBattle = 2,
		Race = 3,
		TeamRace = 4,
		TreasureHunt = 5,
		TeamTreasureHunt = 6,
		CaptureTheFlag = 7,
		Cooperation = 8,
	};
}
