// A client's own player when the server's copy of it warps: it leaves in place, stays hidden until the
// new position comes, and appears there with the arrival the level hears of.

#include "../Player/PlayerTestSupport.h"

#include <Zelk2/Actors/Multiplayer/MpClientPlayer.h>

#include <gtest/gtest.h>

using PlayerTesting::PlayerRun;
using Zelk2::WarpFlags;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Multiplayer::MpClientPlayer;

namespace
{
	class MpClientPlayerTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ActorTesting::LevelSpec spec;
			spec.rows = PlayerTesting::flatRows();
			spec.players = {1};
			spec.makePlayer = [] { return std::make_shared<MpClientPlayer>(); };
			ActorTesting::ActorRun::reseed();
			ASSERT_TRUE(_run.run.start(spec));
			ASSERT_TRUE(_run.settle());
			_player = static_cast<MpClientPlayer*>(_run.player().CastTo(MpClientPlayer::TypeId));
			ASSERT_NE(_player, nullptr);
		}

		ActorTesting::SpyLevel& level() { return _run.run.level(); }

		PlayerRun _run;
		MpClientPlayer* _player = nullptr;
	};
}

TEST_F(MpClientPlayerTest, AWarpInLeavesInPlaceAndTheLatePositionMakesThePlayerAppear)
{
	const Vorn::Vector2f start = _player->_position;
	_player->BeginWarpIn();
	EXPECT_TRUE(_player->_warpPending);
	EXPECT_FALSE(_player->_controllable);
	EXPECT_TRUE(_player->GetState(ActorState::Invulnerable));
	EXPECT_FALSE(_player->GetState(ActorState::Gravity));
	EXPECT_EQ(level().countSounds("WarpIn"), 1u);
	// The departure ends before the position comes: control is back, the player is not seen.
	_run.run.step(30);
	EXPECT_EQ(_player->_position, start) << "it did not move";
	EXPECT_TRUE(_player->_controllable);
	EXPECT_FALSE(_player->_renderer.IsVisitEnabled());
	EXPECT_TRUE(level().warps.empty());

	// The server moved it; the arrival shows it there and tells the level, as an animated warp.
	const Vorn::Vector2f target(600.0f, PlayerTesting::StandingY);
	_player->SetPosition(target);
	ASSERT_TRUE(_player->CompleteWarpIn(start));
	EXPECT_FALSE(_player->_warpPending);
	EXPECT_TRUE(_player->_renderer.IsVisitEnabled());
	EXPECT_EQ(level().countSounds("WarpOut"), 1u);
	ASSERT_EQ(level().warps.size(), 1u);
	EXPECT_EQ(level().warps[0].second, WarpFlags::Default);
	_run.run.step(30);
	EXPECT_FALSE(_player->GetState(ActorState::Invulnerable));
	EXPECT_TRUE(_player->GetState(ActorState::Gravity));
	EXPECT_TRUE(_player->_controllable);

	// No warp pending: nothing plays and the level hears nothing.
	EXPECT_FALSE(_player->CompleteWarpIn(target));
	EXPECT_EQ(level().countSounds("WarpOut"), 1u);
	EXPECT_EQ(level().warps.size(), 1u);
}
