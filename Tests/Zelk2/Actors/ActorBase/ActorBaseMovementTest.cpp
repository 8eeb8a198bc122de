// Actor movement through the real level: free fall by the rule set's gravity, halved in water,
// the sub-step counts of fast movers, a walker following a ledge down, walls with and without
// restitution and slides, ceilings, bounces, the unstuck search, the move operations, the hitbox at
// the feet, and the repair of an invalid position. Steps counts and a frame without time never
// reach an undefined conversion or a division.

#include "../ActorHarness.h"

#include <Support/TestSupport.h>
#include <Zelk2/Tiles/TileCollisionParams.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using ActorTesting::ProbeActor;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;

namespace
{
	/** An open level: a floor at y 224, a wall column at x 128 to 159 in the row above the floor. */
	LevelSpec openLevel(bool reforged = true, std::uint16_t waterLevel = 32767)
	{
		LevelSpec spec;
		spec.rows = {"................", "................", "................", "................", "................", "................",
			"....#...........", "################"};
		spec.reforged = reforged;
		spec.waterLevel = waterLevel;
		return spec;
	}

	/** A probe showing its animation (hitbox 16 × 16, its bottom 14 pixels below the position). */
	std::shared_ptr<ProbeActor> probe(ActorRun& run, Vorn::Vector2f position)
	{
		return run.spawn<ProbeActor>(position, {}, EventType::Empty, ActorTesting::showing());
	}

	TEST(ActorBaseMovementTest, AFreeFallMovesBySpeedAndHalfTheGravityEachFrameHalvedInWater)
	{
		struct Case
		{
			bool Reforged;
			std::uint16_t Water;
			float Gravity;
		};
		// Water from y 0 down: the whole fall is under the surface.
		for (const Case& c : {Case{true, 32767, 0.3f}, Case{false, 32767, 0.24f}, Case{true, 0, 0.15f}}) {
			ActorRun run;
			ActorTesting::writeProbeContent(run);
			ASSERT_TRUE(run.start(openLevel(c.Reforged, c.Water)));
			EXPECT_EQ(run.level().GetGravity(), c.Reforged ? 0.3f : 0.24f);
			auto actor = probe(run, {40.0f, 20.0f});
			float v = 0.0f;
			float y = 20.0f;
			for (int frame = 0; frame < 6; frame++) {
				run.step();
				y += v + c.Gravity * 0.5f;
				v += c.Gravity;
				EXPECT_NEAR(actor->_position.Y, y, 1e-4f) << "frame " << frame << " gravity " << c.Gravity;
				EXPECT_NEAR(actor->_velocity.Y, v, 1e-5f);
			}
			EXPECT_FALSE(actor->GetState(ActorState::Grounded));
		}
	}

	TEST(ActorBaseMovementTest, AFastMoverTakesItsSubStepsByTheTimeStepAndItsDistance)
	{
		// 12 pixels at a step of 2.5: 3 steps of at most 8; 100 pixels: 13; 300 pixels: never more than 24.
		for (const auto& [distance, steps] : {std::pair{12.0f, 3}, std::pair{100.0f, 13}, std::pair{300.0f, 24}}) {
			ActorRun run;
			ActorTesting::writeProbeContent(run);
			ASSERT_TRUE(run.start(openLevel()));
			run.timeMult = 2.5f;
			auto actor = probe(run, {20.0f, 100.0f});
			actor->SetState(ActorState::Gravity | ActorState::TileCollisions, false);
			actor->_maxVelocityX = 1000.0f;
			actor->_velocity.X = distance / 2.5f;
			run.level().watched = actor.get();
			run.step();
			EXPECT_EQ(run.level().positionTests, steps) << distance;
			EXPECT_NEAR(actor->_position.X, 20.0f + distance, 1e-3f);
		}
	}

	TEST(ActorBaseMovementTest, AStepWithoutTimeOrWithoutAFiniteDistanceNeitherDividesNorConvertsOutOfRange)
	{
		ActorRun run;
		ActorTesting::writeProbeContent(run);
		ASSERT_TRUE(run.start(openLevel()));
		auto bouncer = probe(run, {40.0f, 150.0f});
		bouncer->_restitution = 0.5f;
		run.step(40);
		ASSERT_LT(bouncer->_hitbox.B, 224.0f);
		bouncer->_velocity.Y = 0.0f;
		run.timeMult = 0.0f;
		run.step(3);
		EXPECT_TRUE(std::isfinite(bouncer->_velocity.Y));

		run.timeMult = 1.0f;
		auto pushed = probe(run, {300.0f, 100.0f});
		pushed->_pushForce.X = std::numeric_limits<float>::infinity();
		pushed->_maxVelocityY = std::numeric_limits<float>::infinity();
		pushed->_liftForce = -std::numeric_limits<float>::infinity();
		run.step();
		// Nothing moved by an infinite distance.
		EXPECT_EQ(pushed->_position.X, 300.0f);

		// A finite force too large for a half-pixel search to step through (a record can hold one): the
		// walking and the free step both end their frames, blocked by the map's edge.
		auto walker = probe(run, {100.0f, 150.0f});
		auto flyer = probe(run, {200.0f, 100.0f});
		flyer->SetState(ActorState::Gravity, false);
		run.step(30);
		ASSERT_TRUE(walker->GetState(ActorState::Grounded));
		walker->_pushForce.X = 3.0e38f;
		flyer->_pushForce = Vorn::Vector2f(-3.0e38f, 0.0f);
		flyer->_liftForce = -1.0e20f;
		run.step(2);
		EXPECT_EQ(walker->_position.X, 100.0f);
		EXPECT_TRUE(std::isfinite(flyer->_position.Y));
	}

	TEST(ActorBaseMovementTest, AWalkerFollowsAGroundThatDropsThreePixelsInsteadOfFalling)
	{
		ActorRun run;
		ActorTesting::writeProbeContent(run);
		LevelSpec spec;
		spec.rows = {"......", "......", "......", ".L....", "######"};
		ASSERT_TRUE(run.start(spec));
		// Above the left half of the ledge tile (x 32 to 47), whose top is at y 112.
		auto walker = probe(run, {34.0f, 90.0f});
		run.step(30);
		ASSERT_TRUE(walker->GetState(ActorState::Grounded));
		const float before = walker->_hitbox.B;
		EXPECT_NEAR(before, 111.0f, 1.0f);
		walker->_velocity.X = 1.0f;
		for (int frame = 0; frame < 26; frame++) {
			run.step();
			EXPECT_TRUE(walker->GetState(ActorState::Grounded)) << frame;
			EXPECT_EQ(walker->_velocity.Y, 0.0f) << frame;
		}
		// Past x 48 + 8 the whole hitbox stands on the lower half.
		EXPECT_GT(walker->_hitbox.L, 48.0f);
		EXPECT_EQ(walker->_hitbox.B, before + 3.0f);
	}

	TEST(ActorBaseMovementTest, WallsStopWalkersAndFreeMoversByTheirRestitution)
	{
		struct Case
		{
			const char* Name;
			float StartX;
			bool Walking;
			float Restitution;
			float VelocityAfter;
		};
		// The wall starts at x 128: a hitbox's right edge of 127 still touches nothing.
		const Case cases[] = {
			{"walker that slides 2 pixels", 117.0f, true, 0.0f, 0.0f},
			{"walker against the wall", 119.0f, true, 0.0f, 3.0f},
			{"free mover against the wall", 119.0f, false, 0.0f, 3.0f},
			{"free mover with restitution that reached part of its step", 126.5f - 8.0f - 0.5f, false, 0.5f, -1.5f},
		};
		for (const Case& c : cases) {
			ActorRun run;
			ActorTesting::writeProbeContent(run);
			ASSERT_TRUE(run.start(openLevel()));
			auto actor = probe(run, {c.StartX, 170.0f});
			run.step(40);
			ASSERT_TRUE(actor->GetState(ActorState::Grounded)) << c.Name;
			if (!c.Walking) {
				actor->SetState(ActorState::Gravity | ActorState::Grounded, false);
			}
			actor->_restitution = c.Restitution;
			actor->_velocity.X = 3.0f;
			actor->_pushForce.X = 0.25f;
			actor->wallHits = 0;
			run.step();
			EXPECT_EQ(actor->wallHits, 1) << c.Name;
			EXPECT_EQ(actor->_velocity.X, c.VelocityAfter) << c.Name;
			EXPECT_LE(actor->_hitbox.R, 127.0f) << c.Name;
		}
	}

	TEST(ActorBaseMovementTest, ARiserHittingACeilingLosesItsUpwardSpeedAndLiftAndIsToldOnce)
	{
		ActorRun run;
		ActorTesting::writeProbeContent(run);
		LevelSpec spec;
		spec.rows = {"######", "......", "......", "......", "######"};
		ASSERT_TRUE(run.start(spec));
		auto actor = probe(run, {80.0f, 60.0f});
		actor->_velocity = Vorn::Vector2f(2.0f, -12.0f);
		actor->_liftForce = -0.5f;
		for (int frame = 0; frame < 10 && actor->ceilingHits == 0; frame++) {
			run.step();
		}
		EXPECT_EQ(actor->ceilingHits, 1);
		EXPECT_EQ(actor->wallHits, 0);
		EXPECT_GE(actor->_velocity.Y, 0.0f);
		EXPECT_EQ(actor->_liftForce, 0.0f);
		EXPECT_GE(actor->_hitbox.T, 32.0f);
	}

	TEST(ActorBaseMovementTest, ForcesFadeAndABouncerLeavesTheFloorByItsRestitution)
	{
		ActorRun run;
		ActorTesting::writeProbeContent(run);
		ASSERT_TRUE(run.start(openLevel()));
		auto ball = probe(run, {300.0f, 100.0f});
		ball->_restitution = 0.5f;
		ball->_pushForce = Vorn::Vector2f(2.0f, 0.4f);
		run.step();
		// A downward push is dropped at once; the push's x fades by its damping.
		EXPECT_EQ(ball->_pushForce.Y, 0.0f);
		EXPECT_EQ(ball->_pushForce.X, 0.5f);
		ball->_pushForce.Y = -1.0f;
		run.step();
		EXPECT_NEAR(ball->_pushForce.Y, -1.0f + 0.3f * 0.33f, 1e-6f);
		ball->_pushForce.Y = 0.0f;
		bool bounced = false;
		for (int frame = 0; frame < 60 && !bounced; frame++) {
			const float speed = ball->_velocity.Y;
			run.step();
			if (ball->floorHits > 0) {
				bounced = true;
				EXPECT_LT(ball->_velocity.Y, 0.0f);
				EXPECT_LT(-ball->_velocity.Y, speed + 0.3f);
				EXPECT_FALSE(ball->GetState(ActorState::Grounded));
			}
		}
		EXPECT_TRUE(bounced);
	}

	TEST(ActorBaseMovementTest, AStuckActorFindsTheNearestFreePlaceAndWaitsBeforeSearchingAgain)
	{
		ActorRun run;
		ActorTesting::writeProbeContent(run);
		ASSERT_TRUE(run.start(openLevel()));
		// Inside the floor, 6 pixels below its top: the first free offset straight up is 8 pixels.
		auto stuck = probe(run, {300.0f, 216.0f});
		run.step();
		EXPECT_EQ(stuck->_position, Vorn::Vector2f(300.0f, 208.0f));
		EXPECT_EQ(stuck->_unstuckCooldown, 60.0f);
		EXPECT_EQ(stuck->_framePosition, stuck->_position);

		// Deep in the floor nothing within 24 pixels is free: the search waits 20 frames.
		auto buried = probe(run, {200.0f, 10000.0f});
		buried->SetPosition({200.0f, 240.0f});
		buried->OnUpdateHitbox();
		run.step();
		EXPECT_EQ(buried->_position, Vorn::Vector2f(200.0f, 240.0f));
		EXPECT_EQ(buried->_unstuckCooldown, 20.0f);

		// Without gravity an actor that stands still tests nothing at all.
		auto still = probe(run, {100.0f, 60.0f});
		still->SetState(ActorState::Gravity, false);
		run.level().watched = still.get();
		run.level().positionTests = 0;
		run.step(3);
		EXPECT_EQ(run.level().positionTests, 0);
	}

	TEST(ActorBaseMovementTest, MoveOperationsTestWhatTheyMustAndMarkTheActorMoved)
	{
		ActorRun run;
		ActorTesting::writeProbeContent(run);
		ASSERT_TRUE(run.start(openLevel()));
		auto actor = probe(run, {40.0f, 100.0f});
		run.step();
		const Vorn::AABBf box = actor->_hitbox;
		const Vorn::Vector2f at = actor->_position;
		actor->SetState(ActorState::Moved, false);

		Zelk2::Tiles::TileCollisionParams params;
		EXPECT_TRUE(actor->TryMoveByWithParams(params, 0.0f, 0.0f));
		EXPECT_FALSE(actor->GetState(ActorState::Moved));
		// Into the floor: refused, nothing moves.
		EXPECT_FALSE(actor->TryMoveBy({0.0f, 200.0f}));
		EXPECT_EQ(actor->_position, at);
		EXPECT_TRUE(actor->TryMoveBy({5.0f, -3.0f}));
		EXPECT_EQ(actor->_hitbox.L, box.L + 5.0f);
		EXPECT_TRUE(actor->GetState(ActorState::Moved));

		EXPECT_FALSE(actor->TryMoveTo({40.0f, 230.0f}, 0, params));
		EXPECT_TRUE(actor->TryMoveTo({40.0f, 230.0f}, 0x02, params));
		EXPECT_EQ(actor->_framePosition, Vorn::Vector2f(40.0f, 230.0f));
		EXPECT_TRUE(actor->TryMoveTo({1.0f, -40.0f}, 0x01, params));
		EXPECT_EQ(actor->_position, Vorn::Vector2f(41.0f, 190.0f));
		EXPECT_EQ(actor->_framePosition, Vorn::Vector2f(40.0f, 230.0f));
		EXPECT_TRUE(actor->MoveBy({0.0f, 1000.0f}));
		EXPECT_TRUE(actor->SetPosition({70.0f, 50.0f}));
		EXPECT_EQ(actor->_hitbox, Vorn::AABBf(62.0f, 48.0f, 78.0f, 64.0f));

		// An actor without a tree leaf is never marked moved.
		actor->SetState(ActorState::NoTreeProxy, true);
		actor->SetState(ActorState::Moved, false);
		EXPECT_TRUE(actor->MoveBy({1.0f, 0.0f}));
		EXPECT_FALSE(actor->GetState(ActorState::Moved));
	}

	TEST(ActorBaseMovementTest, TheHitboxSitsAtTheFeetByTheColdspotOrTheFrame)
	{
		ActorRun run;
		ActorTesting::writeProbeContent(run);
		ImageFileTesting::Aura cold = ActorTesting::sheet(20, 30, 1, 10, 12);
		cold.coldspot[0] = 14;
		cold.coldspot[1] = 28;
		run.writeSheet("Test/Cold.aura", cold);
		Fixtures::MetadataFile unboxed;
		unboxed.animations = {ActorTesting::animation("Cold", "Test/Cold.aura", {1}), ActorTesting::animation("Plain", "Test/Probe.aura", {2})};
		run.writeMetadata("Test/Unboxed", unboxed);
		ASSERT_TRUE(run.start(openLevel()));

		auto actor = run.create<ProbeActor>({100.0f, 50.0f});
		actor->UpdateHitbox(10, 10);
		EXPECT_EQ(actor->_hitbox, Vorn::AABBf());
		actor->RequestMetadata("Test/Unboxed");
		ASSERT_TRUE(actor->SetAnimation(Zelk2::AnimState(1)));
		// Without a bounding box: the frame's size less (2, 4), at the coldspot.
		actor->OnUpdateHitbox();
		EXPECT_EQ(actor->_hitbox, Vorn::AABBf(104.0f - 9.0f, 66.0f - 26.0f, 104.0f + 9.0f, 66.0f));
		ASSERT_TRUE(actor->SetAnimation(Zelk2::AnimState(2)));
		actor->UpdateHitbox(7, 4);
		// Without a coldspot: centred on the position, the bottom 2 pixels above the frame's.
		EXPECT_EQ(actor->_hitbox, Vorn::AABBf(97.0f, 60.0f, 103.0f, 64.0f));
		actor->SetFacingLeft(true);
		actor->UpdateHitbox(7, 4);
		EXPECT_EQ(actor->_hitbox, Vorn::AABBf(97.0f, 60.0f, 103.0f, 64.0f));
	}

	TEST(ActorBaseMovementTest, AnInfinitePositionIsRepairedWithOneErrorLine)
	{
		ActorRun run;
		ActorTesting::writeProbeContent(run);
		ASSERT_TRUE(run.start(openLevel()));
		auto actor = probe(run, {64.5f, 40.0f});
		run.step();
		const Vorn::Vector2f drawn = actor->_renderer.GetPosition();
		Testing::LogCapture log;
		actor->_position.X = std::numeric_limits<float>::infinity();
		actor->_velocity = Vorn::Vector2f(3.0f, 1.0f);
		run.step();
		EXPECT_EQ(actor->_position, drawn);
		EXPECT_EQ(actor->_velocity, Vorn::Vector2f());
		EXPECT_EQ(actor->_pushForce, Vorn::Vector2f());
		EXPECT_EQ(log.count(Haxel::TraceLevel::Error), 1u);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Actor \"Test/Probe\" moved to an invalid position (bits 2139095040,"));
		run.step(3);
		EXPECT_EQ(log.count(Haxel::TraceLevel::Error), 1u);
		EXPECT_TRUE(std::isfinite(actor->_position.X));
	}

	TEST(ActorBaseMovementTest, TheRenderPositionIsInWholePixelsUnlessTheViewportIsUnalignedForAMover)
	{
		ActorRun run;
		ActorTesting::writeProbeContent(run);
		ASSERT_TRUE(run.start(openLevel()));
		auto actor = run.create<ProbeActor>({10.0f, 10.0f});
		EXPECT_EQ(actor->_renderer.GetPosition(), Vorn::Vector2f(10.0f, 10.0f));
		actor->_position = Vorn::Vector2f(10.75f, -3.25f);
		actor->UpdateRenderPosition();
		EXPECT_EQ(actor->_renderer.GetPosition(), Vorn::Vector2f(10.0f, -4.0f));
		const bool unaligned = Zelk2::PreferencesCache::UnalignedViewport;
		Zelk2::PreferencesCache::UnalignedViewport = true;
		actor->SetState(ActorState::Moved, true);
		actor->UpdateRenderPosition();
		EXPECT_EQ(actor->_renderer.GetPosition(), Vorn::Vector2f(10.75f, -3.25f));
		Zelk2::PreferencesCache::UnalignedViewport = unaligned;
	}
}
