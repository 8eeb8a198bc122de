#pragma once

// For the tests of the enemies and the pick-ups: the actor harness with the creatures' content
// (Fixtures/CreatureContent.h, and the probe's and the characters') written, a level started from
// rows with players by either rule set and a difficulty (`CreatureRun`: `start`, with 'e' a stop
// marker), shots and charges made with a strength, an owner and a speed, pick-ups placed as an event
// tile places them, the players placed at once, a player that records what is asked of it
// (Fixtures/RecordingPlayer.h), the state record as bytes, and the fixture tile set with tile '!'
// turned into a floor with a one-pixel gap in its middle column. Link zlib (the fixture writers
// pack).

#include "ActorHarness.h"
#include "Fixtures/CreatureContent.h"
#include "Fixtures/RecordingPlayer.h"
#include "Player/Fixtures/PlayerContent.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Weapons/TNT.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace CreatureTesting
{
	/** A floor tile whose column 16 is empty: narrower than any walker's ground test. */
	inline constexpr char GapFloor = '!';
	/** The enemy-stop marker on an empty tile. */
	inline constexpr char StopMarker = 'e';

	/** The fixture tile set with the thick post turned into the gap floor. */
	inline std::string gapTileSet()
	{
		Fixtures::TileSetFile file;
		file.tileCount = LevelTesting::Tiles::Count;
		file.tiles.assign(LevelTesting::Tiles::Count, std::vector<std::uint8_t>(32 * 32, 5));
		file.masks = {
			Fixtures::tileMask([](int, int) { return false; }),
			Fixtures::tileMask([](int, int) { return true; }),
			Fixtures::tileMask([](int, int y) { return y >= 16; }),
			Fixtures::tileMask([](int x, int) { return x >= 15 && x <= 16; }),
			Fixtures::tileMask([](int x, int) { return x != 16; }),
			Fixtures::tileMask([](int x, int y) { return y >= 31 - x; }),
			Fixtures::tileMask([](int x, int y) { return y >= x; }),
			Fixtures::tileMask([](int x, int y) { return y >= (x < 16 ? 16 : 19); }),
		};
		const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
		std::copy(palette.begin(), palette.end(), file.palette.begin());
		return Fixtures::TileSetWriter::Write(file);
	}

	/** The bytes of the actor's state record. */
	inline std::string serialize(Zelk2::Actors::ActorBase& actor)
	{
		Haxel::IO::MemoryStream out(128);
		actor.OnSerialize(out);
		return std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
	}

	inline void deserialize(Zelk2::Actors::ActorBase& actor, const std::string& bytes)
	{
		Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
		actor.OnDeserialize(in);
	}

	/** The harness with the creatures' content, the probe's and the gap tile set written. */
	class CreatureRun
	{
	public:
		CreatureRun()
		{
			auto write = [this](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); };
			CreatureContent::Write(write);
			// The characters with their frames, so that the players have boxes that enemies and pick-ups meet.
			PlayerContent::Write(write);
			ActorTesting::writeProbeContent(run);
			run.content().folder().Write(std::string("Tilesets/") + LevelTesting::TileSetName + ".qzt", gapTileSet());
		}

		/** Starts `rows` ('e' a stop marker, '!' the gap floor) with `players`, reseeding the shared generator first. */
		bool start(std::vector<std::string> rows, bool reforged = true, std::vector<std::uint8_t> players = {},
			Zelk2::GameDifficulty difficulty = Zelk2::GameDifficulty::Normal)
		{
			ActorTesting::LevelSpec layout;
			layout.rows = std::move(rows);
			layout.reforged = reforged;
			layout.players = std::move(players);
			layout.difficulty = difficulty;
			layout.symbols[StopMarker] = LevelTesting::event(Zelk2::EventType::StopEnemy);
			layout.symbols[GapFloor] = LevelTesting::tile(LevelTesting::Tiles::ThickPost);
			ActorTesting::ActorRun::reseed();
			const bool started = run.start(layout);
			ActorTesting::ActorRun::reseed();
			return started;
		}

		/** A shot of class `T` (not added to the level) with `strength`, `owner` and speed `velocity`. */
		template<class T = Zelk2::Actors::Weapons::ShotBase>
		std::shared_ptr<T> shot(std::int32_t strength, std::shared_ptr<Zelk2::Actors::ActorBase> owner = {}, Vorn::Vector2f velocity = {})
		{
			std::shared_ptr<T> made = run.create<T>(Vorn::Vector2f(16.0f, 16.0f));
			made->_strength = strength;
			made->_owner = std::move(owner);
			made->_velocity = velocity;
			return made;
		}

		std::shared_ptr<Zelk2::Actors::Weapons::TNT> charge(std::shared_ptr<Zelk2::Actors::ActorBase> owner = {})
		{
			std::shared_ptr<Zelk2::Actors::Weapons::TNT> made = run.create<Zelk2::Actors::Weapons::TNT>(Vorn::Vector2f(16.0f, 16.0f));
			made->_owner = std::move(owner);
			return made;
		}

		/** A pick-up of class `T` placed in the level as an event tile places it (floating), made for `type` with `params`. */
		template<class T>
		std::shared_ptr<T> placed(Vorn::Vector2f position, Zelk2::EventType type, std::vector<std::uint8_t> params = {})
		{
			return run.spawn<T>(position, Zelk2::Actors::ActorState::FromEventTile, type, std::move(params));
		}

		/** A recording player of type 1, activated at `position` but not one of the level's players. */
		std::shared_ptr<Fixtures::RecordingPlayer> recordingPlayer(Vorn::Vector2f position = {48.0f, 48.0f})
		{
			return run.create<Fixtures::RecordingPlayer>(position, {}, Zelk2::EventType::Empty, {1, 0});
		}

		/** Places the level's player `index` at `position` at once, its box with it. */
		Zelk2::Actors::Player& placePlayer(Vorn::Vector2f position, std::size_t index = 0)
		{
			Zelk2::Actors::Player& placed = player(index);
			placed.SetPosition(position);
			placed._framePosition = position;
			placed._velocity = {};
			placed.UpdateCollisionAABB();
			return placed;
		}

		/** The level's player `index`. */
		Zelk2::Actors::Player& player(std::size_t index = 0)
		{
			return *run.level().GetPlayers()[index];
		}

		ActorTesting::ActorRun run;
	};

	/** The walkers on the floor, and the pick-ups floating just above it, where a walking player meets them. */
	inline std::vector<std::string> walkersAndPickUpsRows()
	{
		return {
			"#......................................#",
			"#......................................#",
			"#......................................#",
			"#..o.O.G.C.F.y.i.u.z.p.a.t.............#",
			"#.S..c...d...g...k...f...n...w...r.....#",
			"########################################",
		};
	}

	/** The symbols of those rows: the seven walkers (two dogs) and the ten pick-up kinds. */
	inline std::map<char, LevelTesting::Symbol> walkersAndPickUpsSymbols()
	{
		using LevelTesting::event;
		return {
			{'c', event(Zelk2::EventType::Crab)},
			{'d', event(Zelk2::EventType::Demon)},
			{'g', event(Zelk2::EventType::Doggy)},
			{'k', event(Zelk2::EventType::Doggy, {1})},
			{'f', event(Zelk2::EventType::FatChick)},
			{'n', event(Zelk2::EventType::Fencer)},
			{'w', event(Zelk2::EventType::Ferrow)},
			{'r', event(Zelk2::EventType::LabRat)},
			{'o', event(Zelk2::EventType::CoinCollectible)},
			{'O', event(Zelk2::EventType::CoinCollectible, {1})},
			{'G', event(Zelk2::EventType::GemCollectible, {2})},
			{'C', event(Zelk2::EventType::CarrotCollectible)},
			{'F', event(Zelk2::EventType::CarrotCollectible, {1})},
			{'y', event(Zelk2::EventType::CarrotFlyCollectible)},
			{'i', event(Zelk2::EventType::CarrotInvincibleCollectible)},
			{'u', event(Zelk2::EventType::OneUpCollectible)},
			{'z', event(Zelk2::EventType::FastFireCollectible)},
			{'p', event(Zelk2::EventType::FoodCollectible, {5})},
			{'a', event(Zelk2::EventType::AmmoCollectible, {3})},
			{'t', event(Zelk2::EventType::StopwatchCollectible)},
		};
	}

	/** The y of an actor whose hitbox (14 pixels below the hotspot) stands on a floor whose top is `floorTop`. */
	inline float standingY(float floorTop)
	{
		return floorTop - CreatureContent::FeetBelowHotspot;
	}
}
