// The flying and swimming enemies, the dragon and the caterpillar, the turtles and a shell, the
// lizards, a flying lizard and a copter placed as events of one level, made by the real event
// spawner as two scripted players come near: the first walks right along the floor past them, the
// second jumps about beside the pool. 1,200 frames of the real level loop, headless, seeded, by both
// rule sets; checked at its key frames, and its frame digest is the same twice and in a fresh process.

#include "../CreatureTestSupport.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/Enemies/Bat.h>
#include <Zelk2/Actors/Enemies/Bee.h>
#include <Zelk2/Actors/Enemies/Caterpillar.h>
#include <Zelk2/Actors/Enemies/Dragon.h>
#include <Zelk2/Actors/Enemies/Dragonfly.h>
#include <Zelk2/Actors/Enemies/Fish.h>
#include <Zelk2/Actors/Enemies/Lizard.h>
#include <Zelk2/Actors/Enemies/LizardFloat.h>
#include <Zelk2/Actors/Enemies/Turtle.h>
#include <Zelk2/Actors/Enemies/TurtleShell.h>
#include <Zelk2/Actors/Enemies/TurtleTough.h>
#include <Zelk2/Actors/Enemies/TurtleTube.h>
#include <Zelk2/Actors/Environment/Bomb.h>
#include <Zelk2/Actors/Environment/Copter.h>

#include <gtest/gtest.h>

#include <set>

using CreatureTesting::CreatureRun;
using Zelk2::EventType;
using namespace Zelk2::Actors;

namespace
{
	constexpr std::int32_t Frames = 1200;
	/** The surface of the pool at the right end; the floor elsewhere lies above it. */
	constexpr std::uint16_t WaterLevel = 288;

	/**
		A floor at row 8 with a pool from column 44 on; the fliers over the floor, the swimmers and the
		ring in the pool. The first player starts at the left end, the second beside the pool.
	*/
	const std::vector<std::string> Rows = {
		"#..........................................................#",
		"#..........................................................#",
		"#.........................b................................#",
		"#............................................F.............#",
		"#..................................d.......................#",
		"#..........a........................................y......#",
		"#..........................................................#",
		"#.1...g.....t....c.....u.....l....r....2...T...............#",
		"############################################...............#",
		"############################################...o...........#",
		"############################################.......f.......#",
		"############################################...............#",
		"############################################################",
	};

	std::map<char, LevelTesting::Symbol> symbols()
	{
		using LevelTesting::event;
		return {
			{'a', event(EventType::Bat)},
			{'b', event(EventType::Bee)},
			{'d', event(EventType::Dragonfly)},
			{'f', event(EventType::Fish)},
			{'g', event(EventType::Dragon)},
			{'c', event(EventType::Caterpillar)},
			{'t', event(EventType::Turtle)},
			{'u', event(EventType::TurtleTough)},
			{'o', event(EventType::TurtleTube)},
			// A shell at rest, of the normal look.
			{'T', event(EventType::TurtleShell)},
			{'l', event(EventType::Lizard)},
			{'F', event(EventType::LizardFloat, {0, 3})},
			{'y', event(EventType::Copter)},
			{'r', event(EventType::Turtle, {1})},
		};
	}

	/** The whole run by `reforged` rules, with its key frames checked; its digest. */
	std::uint64_t runFamilies(bool reforged)
	{
		CreatureRun creatures;
		ActorTesting::LevelSpec layout;
		layout.rows = Rows;
		layout.symbols = symbols();
		layout.reforged = reforged;
		layout.players = {1, 2};
		layout.waterLevel = WaterLevel;
		ActorTesting::ActorRun::reseed();
		EXPECT_TRUE(creatures.run.start(layout));
		creatures.run.level().keepAdded = true;
		creatures.run.script({
			{20, Vorn::KeySym::RIGHT, true},
			{900, Vorn::KeySym::RIGHT, false},
			{40, Vorn::KeySym::D, true},
			{300, Vorn::KeySym::D, false},
			{320, Vorn::KeySym::A, true},
			{500, Vorn::KeySym::A, false},
			{60, Vorn::KeySym::W, true},
			{70, Vorn::KeySym::W, false},
		});
		std::set<std::uint16_t> seen;
		bool batFlew = false;
		for (std::int32_t frame = 0; frame < Frames; frame++) {
			creatures.run.step();
			for (Enemies::EnemyBase* enemy : creatures.run.actorsOf<Enemies::EnemyBase>()) {
				seen.insert(std::uint16_t(enemy->_eventType));
			}
			for (Environment::Copter* copter : creatures.run.actorsOf<Environment::Copter>()) {
				seen.insert(std::uint16_t(copter->_eventType));
			}
			for (Enemies::Bat* bat : creatures.run.actorsOf<Enemies::Bat>()) {
				batFlew = batFlew || bat->_flying;
			}
			if (frame == 300) {
				// The swimmer keeps below the surface, the ring on it.
				for (Enemies::Fish* fish : creatures.run.actorsOf<Enemies::Fish>()) {
					EXPECT_GE(fish->_position.Y, float(WaterLevel) + 8.0f) << reforged;
				}
				for (Enemies::TurtleTube* tube : creatures.run.actorsOf<Enemies::TurtleTube>()) {
					EXPECT_TRUE(tube->_floating) << reforged;
					EXPECT_FLOAT_EQ(tube->_position.Y, float(WaterLevel) - Enemies::TurtleTube::AboveWater) << reforged;
				}
			}
		}
		// Every family was made by the spawner from its events as the players came near.
		for (EventType type : {EventType::Bat, EventType::Bee, EventType::Dragonfly, EventType::Fish, EventType::Dragon, EventType::Caterpillar,
				 EventType::Turtle, EventType::TurtleTough, EventType::TurtleTube, EventType::TurtleShell, EventType::Lizard, EventType::LizardFloat,
				 EventType::Copter}) {
			EXPECT_EQ(seen.count(std::uint16_t(type)), 1u) << int(type) << (reforged ? " reforged" : " legacy");
		}
		// The dragon breathed, the caterpillar puffed, the flying lizard threw, the bat woke.
		ActorTesting::SpyLevel& level = creatures.run.level();
		EXPECT_GE(level.addedOf<Enemies::Dragon::Fire>().size(), 3u) << reforged;
		EXPECT_GE(level.addedOf<Enemies::Caterpillar::Smoke>().size(), 3u) << reforged;
		EXPECT_GE(level.addedOf<Environment::Bomb>().size(), 1u) << reforged;
		EXPECT_TRUE(batFlew) << reforged;
		return creatures.run.digest();
	}

	class EnemyFamiliesRunTest : public ::testing::TestWithParam<bool>
	{
	};

	TEST_P(EnemyFamiliesRunTest, DigestOfTheRun)
	{
		Testing::PrintDigest(runFamilies(GetParam()));
	}

	TEST_P(EnemyFamiliesRunTest, TheRunIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t first = runFamilies(GetParam());
		EXPECT_EQ(runFamilies(GetParam()), first);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheRun", {first}));
	}

	TEST(EnemyFamiliesRuleSetsTest, TheRuleSetsPlayTheLevelDifferently)
	{
		EXPECT_NE(runFamilies(true), runFamilies(false));
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, EnemyFamiliesRunTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });
}
