// The bonus warp and the end-of-level sign: the warp shows the sign of its price (10, 20, 50, 100,
// else the plain one) and holds the target, price and flags the player's contact reads; both stand
// behind the actors on their 28- and 24-pixel boxes.

#include "../EnvironmentTestSupport.h"

#include <Zelk2/Actors/Environment/BonusWarp.h>
#include <Zelk2/Actors/Environment/SignEol.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::BonusWarp;
using Zelk2::Actors::Environment::SignEol;

namespace
{
	class BonusWarpTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The content is written before the level starts, because the objects' animations and
			// metadata, which the tests read, come from it.
			EnvironmentTesting::writeEnvironmentContent(run);
			LevelSpec spec;
			// The floor's top lies at 3 × 32 = 96 pixels, so objects spawned at height 80 sit in
			// the middle of the tile above it.
			spec.rows = {"........", "........", "........", "########"};
			ASSERT_TRUE(run.start(spec));
		}

		ActorRun run;
	};

	TEST_F(BonusWarpTest, ItShowsTheSignOfItsPriceAndHoldsTheWarpsFields)
	{
		const struct
		{
			std::uint8_t cost;
			std::uint32_t state;
		} cases[] = {{10, 10}, {20, 20}, {50, 50}, {100, 100}, {15, 0}, {0, 0}, {255, 0}};
		// Prices without a sign of their own, such as 15, show state 0 but must still be kept
		// unchanged in `_cost`. Of the parameters, byte 0 is the target, byte 1 the flags and byte
		// 3 the price.
		for (const auto& c : cases) {
			BonusWarp* warp = EnvironmentTesting::spawn<BonusWarp>(run, EventType::BonusWarp, {100.0f, 80.0f}, {7, 2, 0, c.cost});
			ASSERT_NE(warp, nullptr);
			EXPECT_EQ(warp->_animation->State, c.state) << int(c.cost);
			EXPECT_EQ(warp->_cost, c.cost);
			EXPECT_EQ(warp->_warpTarget, 7);
			// Byte 1 is 2 here, so a value other than 1 must count as set too; the spawn after the
			// loop covers 0.
			EXPECT_TRUE(warp->_warpFlags);
			EXPECT_FALSE(warp->GetState(ActorState::Freezable));
			EXPECT_EQ(warp->_renderer.GetLayer(), 480);
		}
		EXPECT_FALSE(EnvironmentTesting::spawn<BonusWarp>(run, EventType::BonusWarp, {100.0f, 80.0f}, {7, 0, 0, 10})->_warpFlags);
	}

	TEST_F(BonusWarpTest, TheWarpAndTheSignStandOnTheirBoxes)
	{
		BonusWarp* warp = EnvironmentTesting::spawn<BonusWarp>(run, EventType::BonusWarp, {100.0f, 80.0f});
		SignEol* sign = EnvironmentTesting::spawn<SignEol>(run, EventType::SignEol, {160.0f, 80.0f});
		ASSERT_NE(sign, nullptr);
		// The boxes are measured after one frame of the level loop, as they stand during play.
		run.step();
		EXPECT_EQ(warp->_hitbox.R - warp->_hitbox.L, 28.0f);
		EXPECT_EQ(warp->_hitbox.B - warp->_hitbox.T, 28.0f);
		EXPECT_EQ(sign->_hitbox.R - sign->_hitbox.L, 24.0f);
		EXPECT_EQ(sign->_renderer.GetLayer(), 460);
		EXPECT_FALSE(sign->GetState(ActorState::Freezable));
		EXPECT_EQ(Testing::str(sign->_metadata->Path), "Object/SignEol");
	}
}
