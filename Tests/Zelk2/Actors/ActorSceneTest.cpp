// The actor core's scene through the real level loop, headless: an actor falls and lands, one
// bounces off the floor and the wall, one is frozen by a Freezer shot in the collision pass and
// thawed by fire into shards, one perishes into debris and explosions; checked at its key frames,
// and its digest is the same twice and in a fresh process.

#include "ActorHarness.h"
#include "Fixtures/ActorScene.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Explosion;
using Zelk2::Actors::ParticleDebrisEffect;
using Zelk2::Actors::RendererType;

namespace
{
	std::size_t explosionsOf(ActorRun& run, std::int32_t type)
	{
		std::size_t count = 0;
		for (Explosion* explosion : run.actorsOf<Explosion>()) {
			count += (explosion->_type == type ? 1 : 0);
		}
		return count;
	}

	/** The whole scene, with its key frames checked; its digest. */
	std::uint64_t runScene()
	{
		ActorRun run;
		ActorScene::WriteContent([&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
		ActorTesting::LevelSpec spec;
		spec.rows = ActorScene::levelRows();
		EXPECT_TRUE(run.start(spec));
		ActorScene::Actors actors = ActorScene::Start(run.level());
		float lowestBounce = 0.0f;
		float farthest = 0.0f;
		for (std::int32_t frame = 0; frame < ActorScene::Frames; frame++) {
			ActorScene::Step(run.level(), actors, frame);
			run.step();
			if (actors.Bouncer->_velocity.Y < lowestBounce && frame > 10) {
				lowestBounce = actors.Bouncer->_velocity.Y;
			}
			farthest = std::max(farthest, actors.Bouncer->_hitbox.R);
			switch (frame) {
				case 22:
					EXPECT_GT(actors.Frozen->_freezeFrames, 170.0f);
					EXPECT_EQ(actors.Frozen->_renderer.GetRendererType(), RendererType::FrozenMask);
					EXPECT_TRUE(actors.Frozen->_renderer._paused);
					break;
				case 51:
					EXPECT_EQ(actors.Perisher->_hitPoints, 2);
					break;
				case 71:
					EXPECT_EQ(actors.Frozen->_renderer.GetRendererType(), RendererType::Default);
					EXPECT_EQ(explosionsOf(run, Explosion::IceShard), 10u);
					EXPECT_EQ(explosionsOf(run, Explosion::IceFlash), 1u);
					EXPECT_EQ(run.level().countCommonSounds("IceBreak"), 1u);
					break;
				case 90:
					EXPECT_TRUE(actors.Perisher->GetState(ActorState::Destroyed));
					EXPECT_EQ(explosionsOf(run, 1), 1u);
					EXPECT_EQ(explosionsOf(run, Explosion::PulseLight), 1u);
					EXPECT_EQ(run.level().debrisNotices.size(), 1u);
					EXPECT_EQ(run.level().debrisNotices[0].Effect, ParticleDebrisEffect::Standard);
					break;
				default: break;
			}
		}
		// The faller and the frozen one stand on the floor; the bouncer came back up from it, climbed the
		// slope and was stopped by the wall at x 416.
		EXPECT_TRUE(actors.Faller->GetState(ActorState::Grounded));
		EXPECT_GT(actors.Faller->_hitbox.B, 222.5f);
		EXPECT_LT(actors.Faller->_hitbox.B, 224.0f);
		EXPECT_TRUE(actors.Frozen->GetState(ActorState::Grounded));
		EXPECT_LT(lowestBounce, -2.0f);
		EXPECT_GT(farthest, 384.0f);
		EXPECT_LE(farthest, 416.0f);
		// Every explosion has ended.
		EXPECT_TRUE(run.actorsOf<Explosion>().empty());
		return run.digest();
	}

	TEST(ActorSceneTest, DigestOfTheScene)
	{
		Testing::PrintDigest(runScene());
	}

	TEST(ActorSceneTest, TheSceneIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t first = runScene();
		EXPECT_EQ(runScene(), first);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheScene", {first}));
	}
}
