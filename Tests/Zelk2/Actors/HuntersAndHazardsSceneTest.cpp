// The throwers, the hunters of the air, the skeleton, the suckers, the spike ball and the rolling
// rock placed as events of one level, made by the real event spawner, with two players moved by
// scripted keys: the first walks right past them and back, the second jumps about near the start;
// the rock's trigger arrives at frame 300. 900 frames of the real level loop, headless, seeded, by
// both rule sets. Checked at its key frames, and its digest is the same twice and in a fresh process.

#include "CreatureTestSupport.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/Enemies/EnemyBase.h>
#include <Zelk2/Actors/Enemies/MadderHatter.h>
#include <Zelk2/Actors/Enemies/Monkey.h>
#include <Zelk2/Actors/Enemies/Witch.h>
#include <Zelk2/Actors/Environment/RollingRock.h>
#include <Zelk2/Actors/Environment/SpikeBall.h>

#include <gtest/gtest.h>

#include <set>

using CreatureTesting::CreatureRun;
using Zelk2::EventType;
using namespace Zelk2::Actors;

namespace
{
	constexpr std::int32_t Frames = 900;
	constexpr std::int32_t TriggerFrame = 300;
	constexpr std::uint8_t RockId = 3;

	/** Walkers on the floor, the flyers above them, the spike ball hanging from row 3, the rock a little above the floor. */
	const std::vector<std::string> Rows = {
		"#..............................................#",
		"#.............W..........................F.....#",
		"#.......................R.....V................#",
		"#.............................K................#",
		"#.S........................p...................#",
		"#.......................................O......#",
		"#.........m...h....k....n.u....................#",
		"################################################",
	};

	std::map<char, LevelTesting::Symbol> symbols()
	{
		using LevelTesting::event;
		return {
			{'m', event(EventType::Monkey)},
			{'n', event(EventType::Monkey, {1})},
			{'h', event(EventType::MadderHatter)},
			{'W', event(EventType::Witch)},
			{'R', event(EventType::Rapier)},
			{'V', event(EventType::Raven)},
			{'p', event(EventType::Sparks)},
			{'k', event(EventType::Skeleton)},
			{'u', event(EventType::Sucker)},
			{'F', event(EventType::SuckerFloat)},
			// Turning slowly on four links, shaded behind the plane.
			{'K', event(EventType::SpikeBall, {0, 6, 4, 0, 1})},
			{'O', event(EventType::RollingRock, {RockId, std::uint8_t(-3), 0})},
		};
	}

	/** The whole scene by `reforged` rules, with its key frames checked; its digest. */
	std::uint64_t runScene(bool reforged)
	{
		CreatureRun creatures;
		ActorTesting::LevelSpec layout;
		layout.rows = Rows;
		layout.symbols = symbols();
		layout.reforged = reforged;
		layout.players = {1, 2};
		ActorTesting::ActorRun::reseed();
		EXPECT_TRUE(creatures.run.start(layout));
		creatures.run.script({
			{20, Vorn::KeySym::RIGHT, true},
			{600, Vorn::KeySym::RIGHT, false},
			{640, Vorn::KeySym::LEFT, true},
			{880, Vorn::KeySym::LEFT, false},
			{40, Vorn::KeySym::D, true},
			{300, Vorn::KeySym::D, false},
			{320, Vorn::KeySym::A, true},
			{500, Vorn::KeySym::A, false},
		});
		std::set<std::uint16_t> seen;
		float rockStart = 0.0f;
		bool rockRolled = false;
		float ballPhase = 0.0f;
		bool ballTurned = false;
		for (std::int32_t frame = 0; frame < Frames; frame++) {
			if (frame == TriggerFrame) {
				const std::uint8_t params[Zelk2::EventParameterSize] = {RockId};
				creatures.run.level().BroadcastTriggeredEvent(nullptr, EventType::RollingRockTrigger, params);
				for (Environment::RollingRock* rock : creatures.run.actorsOf<Environment::RollingRock>()) {
					rockStart = rock->_position.X;
				}
			}
			creatures.run.step();
			for (Enemies::EnemyBase* enemy : creatures.run.actorsOf<Enemies::EnemyBase>()) {
				seen.insert(std::uint16_t(enemy->_eventType));
			}
			for (Environment::RollingRock* rock : creatures.run.actorsOf<Environment::RollingRock>()) {
				rockRolled = rockRolled || (frame > TriggerFrame && std::fabs(rock->_position.X - rockStart) > 20.0f);
			}
			for (Environment::SpikeBall* ball : creatures.run.actorsOf<Environment::SpikeBall>()) {
				ballTurned = ballTurned || (ballPhase != 0.0f && ball->_phase != ballPhase);
				ballPhase = ball->_phase;
			}
		}
		// Every family has been made by the spawner from its event as the players came near; the
		// projectiles were thrown, spat and cast; the rock rolled; the ball turned.
		EXPECT_EQ(seen.count(std::uint16_t(EventType::Empty)), 1u) << reforged;
		for (EventType type : {EventType::Monkey, EventType::MadderHatter, EventType::Witch, EventType::Rapier, EventType::Raven, EventType::Sparks,
				 EventType::Skeleton, EventType::Sucker, EventType::SuckerFloat, EventType::SpikeBall, EventType::RollingRock}) {
			EXPECT_EQ(seen.count(std::uint16_t(type)), 1u) << int(type) << " " << reforged;
		}
		const ActorTesting::SpyLevel& level = creatures.run.level();
		EXPECT_GT(level.countSounds(Enemies::Monkey::Content::ThrowSound), 0u) << reforged;
		EXPECT_GT(level.countSounds(Enemies::MadderHatter::Content::SpitSound), 0u) << reforged;
		EXPECT_GT(level.countSounds(Enemies::Witch::Content::MagicFire), 0u) << reforged;
		EXPECT_GT(level.countSounds(Environment::RollingRock::Content::Hit), 0u) << reforged;
		EXPECT_EQ(level.shakes.size(), 1u) << reforged;
		EXPECT_TRUE(rockRolled) << reforged;
		EXPECT_TRUE(ballTurned) << reforged;
		return creatures.run.digest();
	}

	class HuntersAndHazardsSceneTest : public ::testing::TestWithParam<bool>
	{
	};

	TEST_P(HuntersAndHazardsSceneTest, DigestOfTheScene)
	{
		Testing::PrintDigest(runScene(GetParam()));
	}

	TEST_P(HuntersAndHazardsSceneTest, TheSceneIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t first = runScene(GetParam());
		EXPECT_EQ(runScene(GetParam()), first);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheScene", {first}));
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, HuntersAndHazardsSceneTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });

	TEST(HuntersAndHazardsSceneTest, TheRuleSetsPlayDifferently)
	{
		EXPECT_NE(runScene(true), runScene(false));
	}
}
