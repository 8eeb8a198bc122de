// The animation the character chooses through the real level loop: an idle character's bored
// animations, as often as each rule set has them.

#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

using PlayerTesting::PlayerRun;

namespace
{
	TEST(PlayerAnimationTest, AnIdleZelkIsBoredEvery120FramesInLegacyGameplayAnd600InReforged)
	{
		for (const bool reforged : {false, true}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun run;
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(run.settle());
			run.run.step(20);
			const std::size_t before = run.run.level().sounds.size();
			run.run.step(650);
			std::size_t bored = 0;
			for (std::size_t i = before; i < run.run.level().sounds.size(); i++) {
				bored += (run.run.level().sounds[i].Identifier.rfind("IdleBored", 0) == 0 ? 1 : 0);
			}
			// Legacy: 120 frames and the bored animation's 6, about five times; Reforged once.
			if (reforged) {
				EXPECT_EQ(bored, 1u);
			} else {
				EXPECT_GE(bored, 4u);
				EXPECT_LE(bored, 5u);
			}
		}
	}
}
