/*
 * Moves a level change's data from owner to owner and answers which local player slots are taken.
 * Names and snapshots leave the source, while the plain values and the player slots are copied, so
 * a moved-from object still counts its players. Assignment reuses the move constructor, so a new
 * member has to be added there only.
 */
#include "Zelk2/LevelInitialization.h"

#include <new>
#include <utility>

namespace Zelk2
{
	LevelInitialization::LevelInitialization(LevelInitialization&& other) noexcept
		: LevelName(std::move(other.LevelName)), LastEpisodeName(std::move(other.LastEpisodeName)), IsLocalSession(other.IsLocalSession),
		  GameMode(other.GameMode), Difficulty(other.Difficulty), IsReforged(other.IsReforged), CheatsUsed(other.CheatsUsed),
		  LastExitType(other.LastExitType), ElapsedMilliseconds(other.ElapsedMilliseconds),
		  PreviousLevelState(std::move(other.PreviousLevelState)), LevelState(std::move(other.LevelState))
	{
		for (std::int32_t i = 0; i < MaxPlayerCount; i++) {
			PlayerCarryOvers[i] = other.PlayerCarryOvers[i];
		}
		// A moved String keeps no promise about its source: leave the source's names empty for sure.
		other.LevelName = {};
		other.LastEpisodeName = {};
	}

	LevelInitialization& LevelInitialization::operator=(LevelInitialization&& other) noexcept
	{
		// Without this test, self-assignment would destroy the object and then read its dead
		// members.
		if (this != &other) {
			// The old names and snapshot references are released first; the constructor is
			// noexcept, so the storage cannot be left without an object.
			this->~LevelInitialization();
			new (this) LevelInitialization(std::move(other));
		}
		return *this;
	}

	std::int32_t LevelInitialization::GetPlayerCount() const noexcept
	{
		std::int32_t count = 0;
		for (const PlayerCarryOver& carryOver : PlayerCarryOvers) {
			// Gaps are allowed: types 0, 2, 0, 1 give a count of 2 but a first index of 1, so the
			// count is no bound for slot indices.
			if (carryOver.Type != 0) {
				count++;
			}
		}
		return count;
	}

	std::int32_t LevelInitialization::GetFirstPlayerIndex() const noexcept
	{
		for (std::int32_t i = 0; i < MaxPlayerCount; i++) {
			if (PlayerCarryOvers[i].Type != 0) {
				return i;
			}
		}
		return -1;
	}
}
