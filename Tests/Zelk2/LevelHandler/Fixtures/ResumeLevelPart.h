#pragma once

// Writes the level's part of a resume file as each revision of it lays it out, for the tests of
// resuming and as seeds of the resume file's fuzz target. Only the standard library and the
// foundation's memory stream.

#include <Shared/IO/MemoryStream.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Fixtures
{
	/** One player's record. */
	struct ResumedPlayer
	{
		std::int32_t index = 0;
		std::uint8_t type = 1;
		float x = 80.0f, y = 40.0f;
		std::int32_t lives = 3, coins = 0, food = 0, score = 0;
		std::int32_t gems[4] = {};
		std::int32_t weaponCount = 10;
		std::int32_t currentWeapon = 0;
		std::uint16_t ammo[10] = {};
	};

	/** What a level part holds; the tile map and the event layout are all empty, of the given sizes. */
	struct ResumeLevelPart
	{
		std::uint16_t version = 6;
		std::string episode = "ep";
		std::string level = "a";
		/** The sprite layer's tiles (-1: no sprite layer) and the event layout's cells. */
		std::int32_t tileCells = 30;
		std::int32_t eventCells = 30;
		std::vector<ResumedPlayer> players = {ResumedPlayer{}};
		std::string checkpointState;
		std::string returnState;
		std::vector<std::string> visited = {"ep/bonus"};

		std::string Write() const
		{
			Haxel::IO::MemoryStream s(512);
			s.WriteValue<std::uint8_t>(0);
			for (const std::string* part : {&episode, &level}) {
				s.WriteValue<std::uint8_t>(std::uint8_t(part->size()));
				s.Write(part->data(), std::int64_t(part->size()));
			}
			s.WriteValue<std::uint8_t>(2);
			if (version >= 3) {
				s.WriteVariableUint64(90000);
			}
			s.WriteValue<float>(12.0f);
			s.WriteValue<float>(500.0f);
			s.WriteValue<std::uint8_t>(0);
			s.WriteValue<std::uint8_t>(0);
			s.WriteVariableInt32(tileCells);
			if (tileCells >= 0) {
				for (std::int32_t i = 0; i < tileCells; i++) {
					s.WriteVariableInt32(0);
				}
				const std::uint8_t triggers[4] = {};
				s.Write(triggers, 4);
			}
			s.WriteVariableInt32(eventCells);
			for (std::int32_t i = 0; i < eventCells; i++) {
				const std::uint8_t params[16] = {};
				s.WriteVariableUint32(0);
				s.WriteVariableUint32(0);
				s.Write(params, 16);
			}
			s.WriteValue<std::uint8_t>(std::uint8_t(players.size()));
			for (const ResumedPlayer& p : players) {
				s.WriteVariableInt32(p.index);
				s.WriteValue<std::uint8_t>(p.type);
				s.WriteValue<std::uint8_t>(p.type);
				s.WriteValue<float>(p.x);
				s.WriteValue<float>(p.y);
				s.WriteValue<float>(1.0f);
				for (std::int32_t value : {p.lives, p.coins, p.food, p.score, p.gems[0]}) {
					s.WriteVariableInt32(value);
				}
				if (version >= 3) {
					for (int g = 1; g < 4; g++) {
						s.WriteVariableInt32(p.gems[g]);
					}
					for (int g = 0; g < 4; g++) {
						s.WriteVariableInt32(0);
					}
				}
				s.WriteVariableInt32(p.weaponCount);
				s.WriteVariableInt32(p.currentWeapon);
				s.Write(p.ammo, sizeof(p.ammo));
				const std::uint8_t upgrades[10] = {};
				s.Write(upgrades, sizeof(upgrades));
			}
			if (version >= 5) {
				s.WriteVariableUint32(std::uint32_t(checkpointState.size()));
				s.Write(checkpointState.data(), std::int64_t(checkpointState.size()));
				s.WriteVariableUint32(std::uint32_t(returnState.size()));
				s.Write(returnState.data(), std::int64_t(returnState.size()));
			}
			if (version >= 6) {
				s.WriteVariableUint32(std::uint32_t(visited.size()));
				for (const std::string& name : visited) {
					s.WriteVariableUint32(std::uint32_t(name.size()));
					s.Write(name.data(), std::int64_t(name.size()));
				}
			}
			return std::string(reinterpret_cast<const char*>(s.GetBuffer()), std::size_t(s.GetSize()));
		}
	};
}
