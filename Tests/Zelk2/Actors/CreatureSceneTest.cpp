// Every walking enemy and every pick-up kind placed as events of one level, made by the real event
// spawner, with two players walking through them by scripted keys: 1,200 frames of the real level
// loop, headless, seeded, by both rule sets. Checked at its key frames, and its digest is the same
// twice and in a fresh process.

#include "CreatureTestSupport.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/Collectibles/CollectibleBase.h>
#include <Zelk2/Actors/Enemies/EnemyBase.h>

#include <gtest/gtest.h>

#include <set>

using CreatureTesting::CreatureRun;
using Zelk2::EventType;

namespace
{
	constexpr std::int32_t Frames = 1200;

	/** The whole scene by `reforged` rules, with its key frames checked; its digest. */
	std::uint64_t runScene(bool reforged)
	{
		CreatureRun creatures;
		ActorTesting::LevelSpec layout;
		layout.rows = CreatureTesting::walkersAndPickUpsRows();
		layout.symbols = CreatureTesting::walkersAndPickUpsSymbols();
		layout.reforged = reforged;
		layout.players = {1, 2};
		ActorTesting::ActorRun::reseed();
		EXPECT_TRUE(creatures.run.start(layout));
		// The first player walks right along the floor and back; the second jumps about near the start.
		creatures.run.script({
			{20, Vorn::KeySym::RIGHT, true},
			{700, Vorn::KeySym::RIGHT, false},
			{760, Vorn::KeySym::LEFT, true},
			{1100, Vorn::KeySym::LEFT, false},
			{40, Vorn::KeySym::D, true},
			{400, Vorn::KeySym::D, false},
			{420, Vorn::KeySym::A, true},
			{600, Vorn::KeySym::A, false},
		});
		std::set<std::uint16_t> walkersSeen, pickUpsSeen;
		for (std::int32_t frame = 0; frame < Frames; frame++) {
			creatures.run.step();
			for (Zelk2::Actors::Enemies::EnemyBase* enemy : creatures.run.actorsOf<Zelk2::Actors::Enemies::EnemyBase>()) {
				walkersSeen.insert(std::uint16_t(enemy->_eventType));
			}
			for (Zelk2::Actors::Collectibles::CollectibleBase* pickUp : creatures.run.actorsOf<Zelk2::Actors::Collectibles::CollectibleBase>()) {
				pickUpsSeen.insert(std::uint16_t(pickUp->_eventType));
			}
		}
		// Every kind has been made by the spawner from its event as the players came near.
		EXPECT_EQ(walkersSeen.size(), 7u);
		EXPECT_EQ(pickUpsSeen.size(), 10u);
		// The walkers walked, barked, bit or leapt; the players met them and what floats above them.
		const ActorTesting::SpyLevel& level = creatures.run.level();
		EXPECT_GT(level.countSounds(Zelk2::Actors::Enemies::Crab::Content::Step), 10u);
		std::int32_t score = 0;
		for (Zelk2::Actors::Player* player : creatures.run.level().GetPlayers()) {
			score += player->_score;
		}
		EXPECT_GT(score, 0);
		return creatures.run.digest();
	}

	class CreatureSceneTest : public ::testing::TestWithParam<bool>
	{
	};

	TEST_P(CreatureSceneTest, DigestOfTheScene)
	{
		Testing::PrintDigest(runScene(GetParam()));
	}

	TEST_P(CreatureSceneTest, TheSceneIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t first = runScene(GetParam());
		EXPECT_EQ(runScene(GetParam()), first);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheScene", {first}));
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, CreatureSceneTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });
}

#include "Fixtures/ActorClasses.h"

namespace
{
	/**
		The walkers' and the pick-ups' ids: the classes whose own records follow the base's. The bosses
		and the projectiles and parts actors make keep the enemy's record alone, with nothing of their own
		to refuse; their own tests read theirs back.
	*/
	bool isCreature(Zelk2::Actors::ActorBase& actor)
	{
		if (actor._eventType == Zelk2::EventType::Empty || actor.CastTo(Zelk2::Actors::TypeIds::BossBase) != nullptr) {
			return false;
		}
		return actor.CastTo(Zelk2::Actors::TypeIds::EnemyBase) != nullptr || actor.CastTo(Zelk2::Actors::TypeIds::CollectibleBase) != nullptr;
	}

	/** The length of the record the actor's family base writes, before the class's own fields. */
	std::size_t familyRecordSize(Zelk2::Actors::ActorBase& actor)
	{
		Haxel::IO::MemoryStream out(128);
		if (auto* enemy = actor.As<Zelk2::Actors::Enemies::EnemyBase>()) {
			enemy->EnemyBase::OnSerialize(out);
		} else if (auto* pickUp = actor.As<Zelk2::Actors::Collectibles::CollectibleBase>()) {
			pickUp->CollectibleBase::OnSerialize(out);
		}
		return std::size_t(out.GetSize());
	}

	TEST(CreatureRecordTest, EveryEnemyAndPickUpWritesWhatItReadsAndRefusesNonNumbers)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start({"........", "........", "########"}));
		const Fixtures::ActorClasses classes;
		std::size_t checked = 0;
		for (std::size_t i = 0; i < classes.size(); i++) {
			std::shared_ptr<Zelk2::Actors::ActorBase> actor = classes.make(i);
			if (actor == nullptr || !isCreature(*actor)) {
				continue;
			}
			actor->_velocity = {1.5f, -2.0f};
			const std::string bytes = CreatureTesting::serialize(*actor);
			Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(i)) + bytes);
			std::shared_ptr<Zelk2::Actors::ActorBase> restored = classes.make(i);
			CreatureTesting::deserialize(*restored, bytes);
			EXPECT_EQ(CreatureTesting::serialize(*restored), bytes) << i;

			// Every float from the end of the actor core's record on made not a number: refused with a warning,
			// nothing crashes.
			std::string hostile = bytes;
			const float nan = std::numeric_limits<float>::quiet_NaN();
			for (std::size_t at = 60; at + 4 <= hostile.size(); at += 4) {
				std::memcpy(hostile.data() + at, &nan, sizeof(nan));
			}
			Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(i)) + hostile);
			bool warned;
			{
				Testing::LogCapture log;
				CreatureTesting::deserialize(*restored, hostile);
				warned = (log.count(Haxel::TraceLevel::Warning) > 0);
			}
			restored->_renderer.OnUpdate(1.0f);
			// Not numbers written over variable-length fields shift what follows, so that the floats of some
			// classes are missed: one number that is not one is also placed on each byte after the enemy's or
			// pick-up's record in turn, which lands on every float of the class's own fields. A class with
			// fewer than four bytes of its own has no float to spoil.
			const std::size_t ownStart = familyRecordSize(*actor);
			bool keptSpoiled = false;
			for (std::size_t at = ownStart; at + 4 <= bytes.size(); at++) {
				std::string spoiled = bytes;
				std::memcpy(spoiled.data() + at, &nan, sizeof(nan));
				bool refused;
				{
					Testing::LogCapture log;
					CreatureTesting::deserialize(*restored, spoiled);
					refused = (log.count(Haxel::TraceLevel::Warning) > 0);
				}
				if (refused && !keptSpoiled) {
					// One seed a class: the first record its own fields refuse.
					Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(i)) + spoiled);
					keptSpoiled = true;
				}
				warned = warned || refused;
				restored->_renderer.OnUpdate(1.0f);
			}
			EXPECT_TRUE(warned || ownStart + 4 > bytes.size()) << i << ", event type " << int(actor->_eventType);
			checked++;
		}
		// The seven walkers, the turtle shell and the ten pick-ups at least.
		EXPECT_GE(checked, 18u);
	}
}
