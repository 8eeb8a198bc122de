// The giant gem: a Blaster shot breaks it at once and is used up, a shot without strength does not;
// a TNT charge or an attacking player breaks it, a player walking into it does not; broken, it plays
// "Break" and scatters 5 to 11 red gems with the time-out flag, pushed up to 16 pixels a frame
// sideways and 2 up or down, on a layer below it.

#include "../EnvironmentTestSupport.h"

#include <Zelk2/Actors/Collectibles/GemCollectible.h>
#include <Zelk2/Actors/Environment/GemGiant.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::SpecialMoveType;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Collectibles::GemCollectible;
using Zelk2::Actors::Environment::GemGiant;

namespace
{
	class GemGiantTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			EnvironmentTesting::writeEnvironmentContent(run);
			LevelSpec spec;
			spec.rows = {"..........", "..........", "..........", "..........", "##########"};
			ASSERT_TRUE(run.start(spec));
		}

		GemGiant* gem()
		{
			GemGiant* made = EnvironmentTesting::spawn<GemGiant>(run, EventType::GemGiant, {160.0f, 100.0f});
			EXPECT_NE(made, nullptr);
			return made;
		}

		/** The gems lying about that the giant gem scattered (made with the time-out flag). */
		std::vector<GemCollectible*> scattered()
		{
			std::vector<GemCollectible*> found;
			for (GemCollectible* gem : run.actorsOf<GemCollectible>()) {
				if (gem->_eventParams[1] == 1) {
					found.push_back(gem);
				}
			}
			return found;
		}

		ActorRun run;
	};

	TEST_F(GemGiantTest, ABlasterShotBreaksItAtOnceIntoTimedRedGems)
	{
		std::set<std::size_t> counts;
		for (int round = 0; round < 12; round++) {
			GemGiant* giant = gem();
			EXPECT_FALSE(giant->GetState(ActorState::Gravity));
			EXPECT_FLOAT_EQ(giant->_renderer.GetColor().A, 0.7f);
			auto shot = ObjectTesting::shotOf(run, WeaponType::Blaster, 1);
			shot->_hitPoints = 3;
			const std::size_t before = run.actorsOf<GemCollectible>().size();
			EXPECT_TRUE(giant->OnHandleCollision(shot.get()));
			EXPECT_TRUE(giant->GetState(ActorState::Destroyed));
			EXPECT_EQ(shot->_hitPoints, 2);
			const std::vector<GemCollectible*> gems = run.actorsOf<GemCollectible>();
			const std::size_t made = gems.size() - before;
			EXPECT_GE(made, 5u);
			EXPECT_LE(made, 11u);
			counts.insert(made);
			for (std::size_t i = before; i < gems.size(); i++) {
				const GemCollectible* piece = gems[i];
				EXPECT_EQ(piece->_eventType, EventType::GemCollectible);
				EXPECT_EQ(piece->_eventParams[0], 0);
				EXPECT_EQ(piece->_eventParams[1], 1);
				EXPECT_EQ(piece->_eventParams[2], 0);
				EXPECT_GE(piece->_pushForce.X, -16.0f);
				EXPECT_LE(piece->_pushForce.X, 16.0f);
				EXPECT_GE(piece->_pushForce.Y, -2.0f);
				EXPECT_LE(piece->_pushForce.Y, 2.0f);
				EXPECT_LE(std::abs(piece->_activationPos.X - 160.0f), 32.0f);
				EXPECT_EQ(piece->_renderer.GetLayer(), 490);
			}
			run.step();
		}
		EXPECT_GT(counts.size(), 2u) << "the count is drawn";
		EXPECT_EQ(run.level().countSounds("Break"), 12u);
	}

	TEST_F(GemGiantTest, WalkingIntoItOrAShotWithoutStrengthDoesNotBreakIt)
	{
		GemGiant* giant = gem();
		auto walker = EnvironmentTesting::standIn(run, giant->_position);
		EXPECT_FALSE(giant->OnHandleCollision(walker.get()));
		EXPECT_FALSE(giant->OnHandleCollision(ObjectTesting::shotOf(run, WeaponType::Blaster, 0).get()));
		EXPECT_FALSE(giant->GetState(ActorState::Destroyed));
		EXPECT_EQ(run.level().countSounds("Break"), 0u);

		// A special move breaks it; so does a TNT charge.
		walker->_currentSpecialMove = SpecialMoveType::Buttstomp;
		EXPECT_TRUE(giant->OnHandleCollision(walker.get()));
		EXPECT_TRUE(giant->GetState(ActorState::Destroyed));
		GemGiant* second = gem();
		auto tnt = run.create<ObjectTesting::TntCharge>({160.0f, 100.0f});
		EXPECT_TRUE(second->OnHandleCollision(tnt.get()));
		EXPECT_TRUE(second->GetState(ActorState::Destroyed));
	}
}
