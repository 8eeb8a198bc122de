// The character's timers through the real level loop: the speed trail's lights, capped per frame,
// following fast moves and gone when trails are off.

#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

using PlayerTesting::Player;
using PlayerTesting::PlayerRun;

namespace
{
	TEST(PlayerTimersTest, TrailLightsFollowFastMovesAreCappedPerFrameAndVanishWhenTrailsAreOff)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), true));
		ASSERT_TRUE(run.settle());
		Player& player = run.player();
		Haxel::Containers::SmallVector<Zelk2::Actors::LightEmitter, 8> lights;
		player.OnEmitLights(lights);
		ASSERT_EQ(lights.size(), 1u) << "the primary light only";
		EXPECT_FLOAT_EQ(lights[0].RadiusFar, 110.0f);

		// A dash after a jump of the position far away: at most the cap, then the trail starts where the character is.
		player._dashTime = 30.0f;
		player._velocity.X = 12.0f;
		player._lastTrailPosition = Vorn::Vector2f(player._position.X - 5000.0f, player._position.Y);
		run.run.step();
		EXPECT_EQ(player._trail.size(), std::size_t(Player::MaxTrailLightsPerFrame));
		EXPECT_EQ(player._lastTrailPosition, player._position);
		lights.clear();
		player.OnEmitLights(lights);
		EXPECT_EQ(lights.size(), std::size_t(Player::MaxTrailLightsPerFrame) + 1);

		Zelk2::PreferencesCache::ShowPlayerTrails = false;
		player._dashTime = 30.0f;
		player._velocity.X = 12.0f;
		run.run.step(3);
		EXPECT_TRUE(player._trail.empty());
		lights.clear();
		player.OnEmitLights(lights);
		EXPECT_EQ(lights.size(), 1u);
	}
}
