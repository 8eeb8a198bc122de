// The fights of the robot and its remote, the Uterus, the turtle boss and Gorp, each on its arena
// through the real level loop, headless, seeded, by both rule sets: the player walks right by its
// keys over the boss-area tile, which starts the fight, and fires Blaster shots at the boss every few
// frames until the boss is down and the level changes. Checked at the fights' key frames (the start,
// what the boss sends at the player, the boss's end, the level change), and the frame digest is the
// same twice and in a fresh process. Mid-fight, the state record of every fighter (bosses, their
// pieces and what they send at the player) reads back as it was written, and is kept as a seed of the
// state record's fuzz target.

#include "Fixtures/BossFight.h"
#include "../Fixtures/ActorClasses.h"

#include <Shared/IO/MemoryStream.h>

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdio>

using BossFight::Fight;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using namespace Zelk2::Actors::Bosses;

namespace
{
	enum class Boss
	{
		Robot,
		Uterus,
		TurtleBoss,
		Gorp,
	};

	struct FightCase
	{
		Boss boss;
		bool reforged;
	};

	const char* nameOf(Boss boss)
	{
		switch (boss) {
			case Boss::Robot:
				return "Robot";
			case Boss::Uterus:
				return "Uterus";
			case Boss::TurtleBoss:
				return "TurtleBoss";
			case Boss::Gorp:
				return "Gorp";
		}
		return "";
	}

	BossFight::Arena arenaOf(Boss boss)
	{
		switch (boss) {
			case Boss::Robot:
				return BossFight::robotArena();
			case Boss::Uterus:
				return BossFight::uterusArena();
			case Boss::TurtleBoss:
				return BossFight::turtleBossArena();
			case Boss::Gorp:
				return BossFight::gorpArena();
		}
		return {};
	}

	constexpr std::int32_t FrameLimit = 8000;
	/** Frames after the level change that are still run. */
	constexpr std::int32_t Afterwards = 30;

	/** What a fight showed at its key frames. */
	struct FightLog
	{
		std::int32_t started = -1;
		/** The frame in which the boss (the robot for its remote) fell below 1 health. */
		std::int32_t bossDown = -1;
		std::int32_t levelChange = -1;
		/** What the boss sent at the player: shots, crabs, maces, rockets. */
		std::size_t projectiles = 0;
		std::size_t shotsFired = 0;
		std::uint64_t digest = 0;
	};

	/** The actor the shots aim at: the boss, or the robot its remote drives. */
	ActorBase* targetOf(Fight& fight, Boss boss)
	{
		if (boss == Boss::Robot) {
			const std::vector<Robot*> robots = fight.alive<Robot>();
			return (robots.empty() || robots[0]->_fightState == Robot::SwitchedOff ? nullptr : robots[0]);
		}
		for (BossBase* found : fight.alive<BossBase>()) {
			return found;
		}
		return nullptr;
	}

	/** Whether `actor`, just added, is one of what the boss sends at the player. */
	bool isProjectile(ActorBase& actor, Boss boss)
	{
		const std::uint32_t shown = (actor._animation != nullptr ? actor._animation->State : 0xFFFFFFFFu);
		switch (boss) {
			case Boss::Robot:
				return shown == std::uint32_t(Robot::Content::ShotFlight);
			case Boss::Uterus:
				return actor.As<Zelk2::Actors::Enemies::Crab>() != nullptr;
			case Boss::TurtleBoss:
				return actor.As<TurtleBoss::Mace>() != nullptr;
			case Boss::Gorp:
				return shown == std::uint32_t(Gorp::Content::Rocket);
		}
		return false;
	}

	/** The whole fight; its key frames. */
	FightLog runFight(const FightCase& c)
	{
		FightLog log;
		Fight fight;
		Testing::KeepFuzzSeed("LevelRunFuzzer", BossFight::levelRunSeed(arenaOf(c.boss)));
		EXPECT_TRUE(fight.start(arenaOf(c.boss), c.reforged));
		fight.shieldPlayer();
		// The player walks right over the boss-area tile and stops a little further on.
		fight.run.script({{10, Vorn::KeySym::RIGHT, true}, {50, Vorn::KeySym::RIGHT, false}});
		ActorTesting::SpyLevel& level = fight.run.level();
		std::size_t seen = 0;
		// The strength of the shots makes each fight last a while; the turtle boss's and the robot's are long walks.
		const std::int32_t strength = (c.boss == Boss::Gorp ? 2 : (c.boss == Boss::Uterus ? 3 : 5));
		const std::int32_t every = (c.boss == Boss::Gorp ? 30 : 16);
		for (std::int32_t frame = 0; frame < FrameLimit; frame++) {
			fight.step();
			std::int32_t health = 0, maxHealth = 0;
			if (log.started < 0 && level.GetBossHealth(health, maxHealth)) {
				log.started = frame;
			}
			for (; seen < level.added.size(); seen++) {
				if (const std::shared_ptr<ActorBase> actor = level.added[seen].lock()) {
					log.projectiles += (isProjectile(*actor, c.boss) ? 1 : 0);
				}
			}
			ActorBase* target = targetOf(fight, c.boss);
			if (log.bossDown < 0 && log.started >= 0 && (target == nullptr || target->_hitPoints < 1)) {
				log.bossDown = frame;
			}
			if (log.levelChange < 0 && !level.levelChanges.empty()) {
				log.levelChange = frame;
			}
			if (log.levelChange >= 0 && frame >= log.levelChange + Afterwards) {
				break;
			}
			if (log.started >= 0 && log.bossDown < 0 && target != nullptr && (frame - log.started) % every == 0) {
				const Zelk2::Actors::Player& player = fight.player();
				fight.fireAt(Vorn::Vector2f(player._position.X, player._position.Y - 4.0f), target->_position, strength);
				log.shotsFired++;
			}
		}
		log.digest = fight.run.digest();
		EXPECT_EQ(level.levelChanges.size(), 1u);
		if (!level.levelChanges.empty()) {
			EXPECT_EQ(level.levelChanges[0].first, Zelk2::ExitType::Boss);
		}
		EXPECT_FALSE(level.shownTexts.empty());
		if (!level.shownTexts.empty()) {
			EXPECT_EQ(level.shownTexts.back(), "The fight is won");
		}
		return log;
	}

	class BossFightsRunTest : public ::testing::TestWithParam<FightCase>
	{
	};

	TEST_P(BossFightsRunTest, DigestOfTheFight)
	{
		Testing::PrintDigest(runFight(GetParam()).digest);
	}

	TEST_P(BossFightsRunTest, FromTheBossAreaToTheLevelChangeTheSameEveryTimeAndInAFreshProcess)
	{
		const FightCase c = GetParam();
		const FightLog first = runFight(c);
		std::printf("%s: started %d, down %d, level change %d, %zu sent at the player, %zu shots\n", nameOf(c.boss), first.started, first.bossDown,
			first.levelChange, first.projectiles, first.shotsFired);
		// The player reaches the tile within its first steps.
		EXPECT_GE(first.started, 10);
		EXPECT_LT(first.started, 80);
		ASSERT_GT(first.bossDown, first.started);
		ASSERT_GE(first.levelChange, first.bossDown);
		switch (c.boss) {
			case Boss::Robot:
				// The robot's 300 pixels down take over 120 frames; its bursts flew; its remote warps out after it.
				EXPECT_GT(first.bossDown - first.started, 120);
				EXPECT_GE(first.projectiles, 1u);
				EXPECT_GE(first.levelChange - first.bossDown, BossFight::TransitionFrames - 1);
				EXPECT_LE(first.levelChange - first.bossDown, BossFight::TransitionFrames + 3);
				break;
			case Boss::Uterus:
				// Crabs come only after 500 open frames.
				EXPECT_GT(first.bossDown - first.started, 500);
				EXPECT_GE(first.projectiles, 1u);
				EXPECT_LE(first.levelChange - first.bossDown, 1);
				break;
			case Boss::TurtleBoss:
				// It walks at least 120 frames before its first throw.
				EXPECT_GT(first.bossDown - first.started, 120);
				EXPECT_GE(first.projectiles, 1u);
				EXPECT_LE(first.levelChange - first.bossDown, 1);
				break;
			case Boss::Gorp:
				EXPECT_GE(first.projectiles, 5u) << "at least one volley";
				EXPECT_LE(first.levelChange - first.bossDown, 1);
				break;
		}

		const FightLog second = runFight(c);
		EXPECT_EQ(second.digest, first.digest);
		EXPECT_EQ(second.levelChange, first.levelChange);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheFight", {first.digest}));
	}

	INSTANTIATE_TEST_SUITE_P(Fights, BossFightsRunTest,
		::testing::Values(FightCase{Boss::Robot, true}, FightCase{Boss::Robot, false}, FightCase{Boss::Uterus, true}, FightCase{Boss::Uterus, false},
			FightCase{Boss::TurtleBoss, true}, FightCase{Boss::TurtleBoss, false}, FightCase{Boss::Gorp, true}, FightCase{Boss::Gorp, false}),
		[](const ::testing::TestParamInfo<FightCase>& info) { return std::string(nameOf(info.param.boss)) + (info.param.reforged ? "Reforged" : "Legacy"); });
}

namespace
{
	std::string serialize(ActorBase& actor)
	{
		Haxel::IO::MemoryStream out(128);
		actor.OnSerialize(out);
		return std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
	}

	/** `actor`'s class among the state record's classes; their count when it is none of the fighters'. */
	std::size_t classOf(ActorBase& actor, const Fixtures::ActorClasses& classes)
	{
		if (actor.As<Robot>() != nullptr) {
			return classes.indexOf(Zelk2::EventType::Robot);
		}
		if (actor.As<VeskRemote>() != nullptr) {
			return classes.indexOf(Zelk2::EventType::VeskRemote);
		}
		if (actor.As<Uterus>() != nullptr) {
			return classes.indexOf(Zelk2::EventType::Uterus);
		}
		if (actor.As<TurtleBoss>() != nullptr) {
			return classes.indexOf(Zelk2::EventType::TurtleBoss);
		}
		if (actor.As<Gorp>() != nullptr) {
			return classes.indexOf(Zelk2::EventType::Gorp);
		}
		if (actor.As<TurtleBoss::Mace>() != nullptr) {
			return classes.indexOf<TurtleBoss::Mace>();
		}
		return classes.size();
	}

	TEST(BossRecordTest, MidFightEveryFightersRecordReadsBackAsItWasWritten)
	{
		const Fixtures::ActorClasses classes;
		std::size_t checked = 0;
		for (Boss boss : {Boss::Robot, Boss::Uterus, Boss::TurtleBoss, Boss::Gorp}) {
			Fight fight;
			ASSERT_TRUE(fight.start(arenaOf(boss)));
			fight.shieldPlayer();
			fight.step(2);
			fight.enterBossArea();
			for (std::int32_t frame = 0; frame < 600; frame++) {
				fight.step();
				if (boss == Boss::Gorp && frame == 100) {
					// A volley, so that rockets fly.
					Gorp* gorp = fight.alive<Gorp>()[0];
					gorp->_fightState = Gorp::Charging;
					gorp->_stateTime = 0.0f;
				}
			}
			// The fighters and their pieces, by what holds them or what they show.
			std::vector<std::pair<ActorBase*, std::size_t>> fighters;
			for (const std::shared_ptr<ActorBase>& actor : fight.run.level().GetActors()) {
				const std::size_t index = classOf(*actor, classes);
				if (index < classes.size()) {
					fighters.push_back({actor.get(), index});
				}
				const std::uint32_t shown = (actor->_animation != nullptr ? actor->_animation->State : 0xFFFFFFFFu);
				if (actor->As<Robot>() == nullptr && shown == std::uint32_t(Robot::Content::ShotFlight) && !fight.alive<Robot>().empty() &&
					actor->_metadata == fight.alive<Robot>()[0]->_metadata) {
					fighters.push_back({actor.get(), classes.indexOf<Robot::Shot>()});
				}
				if (actor->As<Gorp>() == nullptr && shown == std::uint32_t(Gorp::Content::Rocket)) {
					fighters.push_back({actor.get(), classes.indexOf<Gorp::Rocket>()});
				}
			}
			for (Uterus* uterus : fight.alive<Uterus>()) {
				for (const std::shared_ptr<Uterus::Shield>& shield : uterus->_shields) {
					if (shield != nullptr) {
						fighters.push_back({shield.get(), classes.indexOf<Uterus::Shield>()});
					}
				}
			}
			for (Gorp* gorp : fight.alive<Gorp>()) {
				fighters.push_back({gorp->_head.get(), classes.indexOf<Gorp::Part>()});
				for (const std::shared_ptr<Gorp::Part>& piece : gorp->_chain) {
					if (piece != nullptr) {
						fighters.push_back({piece.get(), classes.indexOf<Gorp::Part>()});
					}
				}
			}
			EXPECT_GE(fighters.size(), 1u) << nameOf(boss);
			for (const auto& [actor, index] : fighters) {
				ASSERT_LT(index, classes.size());
				const std::string bytes = serialize(*actor);
				Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(index)) + bytes);
				std::shared_ptr<ActorBase> restored = classes.make(index);
				Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
				restored->OnDeserialize(in);
				EXPECT_EQ(serialize(*restored), bytes) << nameOf(boss) << " " << index;
				// A boss is never written into the level's saved states.
				if (restored->CastTo(Zelk2::Actors::TypeIds::BossBase) != nullptr || restored->As<Robot>() != nullptr) {
					EXPECT_FALSE(restored->IsCreatedByEvent());
				}
				restored->_renderer.OnUpdate(1.0f);
				checked++;
			}
		}
		EXPECT_GE(checked, 25u);
	}
}
