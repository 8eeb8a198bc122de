// The level's environment objects through the real level loop, headless, both rule sets: a level
// whose events place a checkpoint, a bridge over a gap, a circling and a swinging platform, two
// swinging vines, a bonus warp, the airboard, a gem ring, a giant gem and the end-of-level sign, and
// two scripted players: the first walks right, reaching the checkpoint and crossing the bridge, the
// second stands by; the ring is taken, the giant gem shot. Checked at its key frames, and its frame
// digest is the same twice and in a fresh process.

#include "../EnvironmentTestSupport.h"
#include "../Player/PlayerTestSupport.h"

#include <Zelk2/Actors/Collectibles/GemCollectible.h>
#include <Zelk2/Actors/Collectibles/GemRing.h>
#include <Zelk2/Actors/Environment/Airboard.h>
#include <Zelk2/Actors/Environment/BonusWarp.h>
#include <Zelk2/Actors/Environment/Bridge.h>
#include <Zelk2/Actors/Environment/Checkpoint.h>
#include <Zelk2/Actors/Environment/GemGiant.h>
#include <Zelk2/Actors/Environment/MovingPlatform.h>
#include <Zelk2/Actors/Environment/SignEol.h>
#include <Zelk2/Actors/Environment/SwingingVine.h>

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using namespace Zelk2::Actors;

namespace
{
	constexpr std::int32_t Frames = 300;

	/** The fixture level: the bridge spans a gap in the upper floor, which ends there; beyond it the floor lies a tile lower. */
	LevelSpec environmentLevel(bool reforged)
	{
		LevelSpec spec;
		spec.rows = {
			"........................................",
			"........................................",
			"......................VV................",
			"........................................",
			"..................Q.....................",
			"..............P.........................",
			"........................................",
			"....................R...................",
			"..21..K.................................",
			"#########B.........W.A...G..E...........",
			"########################################",
		};
		spec.symbols['K'] = LevelTesting::event(EventType::Checkpoint, {0, 0});
		// 12 × 16 pixels wide, the deepest sag 192 / 8 = 24 pixels.
		spec.symbols['B'] = LevelTesting::event(EventType::Bridge, {12, 0, 0, 8});
		spec.symbols['P'] = LevelTesting::event(EventType::MovingPlatform, {0, 0, 10, 3, 0});
		spec.symbols['Q'] = LevelTesting::event(EventType::MovingPlatform, {4, 1, 20, 5, 1});
		spec.symbols['V'] = LevelTesting::event(EventType::SwingingVine);
		spec.symbols['W'] = LevelTesting::event(EventType::BonusWarp, {1, 0, 0, 15});
		spec.symbols['A'] = LevelTesting::event(EventType::Airboard, {1});
		spec.symbols['R'] = LevelTesting::event(EventType::GemRing, {0, 16});
		spec.symbols['G'] = LevelTesting::event(EventType::GemGiant);
		spec.symbols['E'] = LevelTesting::event(EventType::SignEol);
		spec.reforged = reforged;
		spec.players = {1, 2};
		return spec;
	}

	std::uint64_t runLevel(bool reforged)
	{
		PlayerTesting::PlayerRun players;
		EnvironmentTesting::writeEnvironmentContent(players.run);
		ActorRun::reseed();
		EXPECT_TRUE(players.run.start(environmentLevel(reforged)));
		ActorRun& run = players.run;
		// The giant gem's gems are counted once made, whether or not a player took them since.
		run.level().keepAdded = true;
		run.script({{10, PlayerTesting::Keys::Right, true}, {200, PlayerTesting::Keys::Right, false}});

		float deepest = 0.0f;
		bool crossedBridge = false;
		bool shot = false;
		bool taken = false;
		for (std::int32_t frame = 0; frame < Frames; frame++) {
			// Once they are there, the giant gem is shot and the ring is taken by the second player.
			if (frame >= 150 && !shot) {
				for (Environment::GemGiant* giant : run.actorsOf<Environment::GemGiant>()) {
					ObjectTesting::shoot(run, giant->_position.X - 20.0f, giant->_position.Y - 10.0f, 6.0f, 1, 10.0f);
					shot = true;
				}
			}
			if (frame >= 60 && !taken) {
				for (Collectibles::GemRing* ring : run.actorsOf<Collectibles::GemRing>()) {
					ring->OnCollect(&players.player(1));
					taken = true;
				}
			}
			run.step();
			for (Environment::Bridge* bridge : run.actorsOf<Environment::Bridge>()) {
				deepest = std::max(deepest, bridge->_leftDepth);
				crossedBridge = crossedBridge || players.player()._position.X > bridge->_position.X + float(bridge->_bridgeWidth);
			}
			if (frame == 5) {
				EXPECT_EQ(run.actorsOf<Environment::Checkpoint>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Environment::Bridge>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Environment::MovingPlatform>().size(), 2u);
				EXPECT_EQ(run.actorsOf<Environment::SwingingVine>().size(), 2u);
				EXPECT_EQ(run.actorsOf<Environment::BonusWarp>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Environment::Airboard>().size(), 1u);
				if (!run.actorsOf<Environment::BonusWarp>().empty()) {
					EXPECT_EQ(run.actorsOf<Environment::BonusWarp>()[0]->_animation->State, 0u);
				}
			}
			if (frame == 200) {
				EXPECT_EQ(run.actorsOf<Environment::SignEol>().size(), 1u) << reforged;
			}
			if (frame == 100) {
				// Every platform keeps step with the level clock.
				for (Environment::MovingPlatform* platform : run.actorsOf<Environment::MovingPlatform>()) {
					const float expected = float(platform->_eventParams[1]) * 0.5f * std::numbers::pi_v<float> -
										   platform->_speed * run.level().GetElapsedFrames();
					EXPECT_NEAR(std::remainder(platform->_phase - expected, 2.0f * std::numbers::pi_v<float>), 0.0f, 1e-3f) << reforged;
				}
			}
		}
		// The first player reached the checkpoint and sank into the bridge on its way across; the ring
		// flew apart and is gone, the giant gem broke into gems.
		EXPECT_TRUE(run.actorsOf<Environment::Checkpoint>()[0]->_activated) << reforged;
		EXPECT_EQ(players.player()._checkpointPos.X, run.actorsOf<Environment::Checkpoint>()[0]->_position.X) << reforged;
		EXPECT_GT(deepest, 5.0f) << reforged;
		EXPECT_TRUE(crossedBridge) << reforged;
		EXPECT_TRUE(taken && shot) << reforged;
		EXPECT_TRUE(run.actorsOf<Collectibles::GemRing>().empty()) << reforged;
		EXPECT_EQ(players.player(1)._inventory.gems[0], 8) << reforged;
		EXPECT_TRUE(run.actorsOf<Environment::GemGiant>().empty()) << reforged;
		EXPECT_GE(run.level().addedOf<Collectibles::GemCollectible>().size(), 5u) << reforged;
		return run.digest();
	}

	TEST(EnvironmentRunTest, DigestOfTheRun)
	{
		for (bool reforged : {true, false}) {
			Testing::PrintDigest(runLevel(reforged));
		}
	}

	TEST(EnvironmentRunTest, TheRunIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t reforged = runLevel(true);
		const std::uint64_t legacy = runLevel(false);
		EXPECT_NE(reforged, legacy);
		EXPECT_EQ(runLevel(true), reforged);
		EXPECT_EQ(runLevel(false), legacy);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheRun", {reforged, legacy}));
	}
}
