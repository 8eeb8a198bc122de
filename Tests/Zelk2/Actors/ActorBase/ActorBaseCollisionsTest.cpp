// An actor's collision box for the broad phase and its narrow-phase tests: against a box by the
// frame's mask sampled every third pixel, mirrored, rotated, frame against frame, and swept.

#include "../../LevelHandler/ActorTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using LevelTesting::makeActor;
using LevelTesting::TestActor;
using LevelTesting::TestSheet;
using Vorn::AABBf;
using Zelk2::Actors::ActorState;

namespace
{
	/** An actor at `position` showing `sheet`, not box-only. */
	std::shared_ptr<TestActor> framed(TestSheet& sheet, Vorn::Vector2f position)
	{
		std::shared_ptr<TestActor> actor = makeActor(nullptr, position);
		actor->Show(sheet);
		return actor;
	}

	TEST(ActorBaseCollisionsTest, TheBroadPhaseBoxIsTheFullFrameAroundTheHotspot)
	{
		TestSheet sheet(20, 10, 5, 8, LevelTesting::solidMask());
		std::shared_ptr<TestActor> actor = framed(sheet, {100.0f, 50.0f});
		actor->UpdateCollisionAABB();
		EXPECT_EQ(actor->_frameBounds, AABBf(95.0f, 42.0f, 115.0f, 52.0f));
		actor->SetState(ActorState::FacingLeft, true);
		actor->UpdateCollisionAABB();
		EXPECT_EQ(actor->_frameBounds, AABBf(85.0f, 42.0f, 105.0f, 52.0f)) << "mirrored about the hotspot";

		// A quarter turn: 10 wide and 20 tall, the hotspot's offsets turned with the frame.
		actor->SetState(ActorState::FacingLeft, false);
		actor->_renderer.SetRotation(1.5707964f);
		actor->UpdateCollisionAABB();
		EXPECT_NEAR(actor->_frameBounds.L, 98.0f, 1e-4f);
		EXPECT_NEAR(actor->_frameBounds.R, 108.0f, 1e-4f);
		EXPECT_NEAR(actor->_frameBounds.T, 45.0f, 1e-4f);
		EXPECT_NEAR(actor->_frameBounds.B, 65.0f, 1e-4f);

		// Box-only actors are their hitbox; an actor that collides with nothing keeps its box.
		actor->SetState(ActorState::BoxOnlyCollisions, true);
		actor->UpdateCollisionAABB();
		EXPECT_EQ(actor->_frameBounds, actor->_hitbox);
		actor->_frameBounds = AABBf(1.0f, 2.0f, 3.0f, 4.0f);
		actor->SetState(ActorState::ActorCollisions, false);
		actor->UpdateCollisionAABB();
		EXPECT_EQ(actor->_frameBounds, AABBf(1.0f, 2.0f, 3.0f, 4.0f));
	}

	TEST(ActorBaseCollisionsTest, ABoxIsTestedAgainstTheMaskEveryThirdPixel)
	{
		TestSheet thinRows(16, 16, 0, 0, LevelTesting::rowsMask(1, 2));
		std::shared_ptr<TestActor> actor = framed(thinRows, {100.0f, 50.0f});
		// The frame covers 100..116 x 50..66; its solid rows are 51 and 52.
		EXPECT_FALSE(actor->IsCollidingWith(AABBf(90.0f, 40.0f, 120.0f, 70.0f))) << "samples at rows 0, 3, 6...";
		EXPECT_TRUE(actor->IsCollidingWith(AABBf(90.0f, 51.0f, 120.0f, 70.0f)));
		EXPECT_FALSE(actor->IsCollidingWith(AABBf(90.0f, 53.0f, 120.0f, 70.0f)));

		// Box-only: the hitbox, touching edges counting.
		actor->SetState(ActorState::BoxOnlyCollisions, true);
		EXPECT_TRUE(actor->IsCollidingWith(AABBf(actor->_hitbox.R, 0.0f, 200.0f, 100.0f)));
		EXPECT_FALSE(actor->IsCollidingWith(AABBf(actor->_hitbox.R + 0.5f, 0.0f, 200.0f, 100.0f)));
	}

	TEST(ActorBaseCollisionsTest, AMirroredActorIsHitOnTheSideItIsDrawn)
	{
		TestSheet leftEdge(16, 16, 8, 8, LevelTesting::columnsMask(0, 0));
		std::shared_ptr<TestActor> actor = framed(leftEdge, {100.0f, 50.0f});
		// Unmirrored the solid column is x = 92, mirrored x = 107.
		EXPECT_TRUE(actor->IsCollidingWith(AABBf(92.0f, 42.0f, 93.0f, 58.0f)));
		EXPECT_FALSE(actor->IsCollidingWith(AABBf(107.0f, 42.0f, 108.0f, 58.0f)));
		actor->SetState(ActorState::FacingLeft, true);
		EXPECT_FALSE(actor->IsCollidingWith(AABBf(92.0f, 42.0f, 93.0f, 58.0f)));
		EXPECT_TRUE(actor->IsCollidingWith(AABBf(107.0f, 42.0f, 108.0f, 58.0f)));
	}

	TEST(ActorBaseCollisionsTest, TurnedBeyondATenthOfARadianTheFrameIsTransformed)
	{
		TestSheet full(16, 4, 8, 2, LevelTesting::solidMask());
		std::shared_ptr<TestActor> actor = framed(full, {100.0f, 50.0f});
		// A flat bar 16 x 4; a box above its middle is missed until the bar stands up.
		const AABBf above(98.0f, 40.0f, 102.0f, 44.0f);
		actor->_renderer.SetRotation(0.1f);
		EXPECT_FALSE(actor->IsCollidingWith(above)) << "0.1 radians count as unrotated";
		actor->_renderer.SetRotation(1.5707964f);
		EXPECT_TRUE(actor->IsCollidingWith(above));
		EXPECT_TRUE(actor->IsCollidingWithTransformed(above));
		EXPECT_FALSE(actor->IsCollidingWithTransformed(AABBf(110.0f, 40.0f, 114.0f, 44.0f)));

		// Frame against frame at any rotation: the standing bar meets a flat one above it.
		std::shared_ptr<TestActor> other = framed(full, {100.0f, 42.0f});
		EXPECT_TRUE(actor->IsCollidingWithActor(*other));
		other->MoveTo({120.0f, 42.0f});
		EXPECT_FALSE(actor->IsCollidingWithActor(*other));
	}

	TEST(ActorBaseCollisionsTest, AFastMoverIsCaughtOverItsFramesMotion)
	{
		std::shared_ptr<TestActor> shot = makeActor(nullptr, {100.0f, 50.0f}, ActorState::BoxOnlyCollisions, {}, {2.0f, 2.0f});
		std::shared_ptr<TestActor> enemy = makeActor(nullptr, {110.0f, 50.0f}, ActorState::BoxOnlyCollisions, {}, {5.0f, 8.0f});
		shot->MoveTo({120.0f, 50.0f});
		EXPECT_FALSE(shot->_hitbox.Overlaps(enemy->_hitbox));
		EXPECT_TRUE(shot->IsSweptCollidingWith(*enemy)) << "20 pixels through an actor 10 wide";
		EXPECT_FALSE(enemy->IsSweptCollidingWith(*shot)) << "the enemy did not move";
		// Slow movers are left to the shape tests; a miss beside the path is a miss.
		shot->_framePosition = Vorn::Vector2f(112.0f, 50.0f);
		EXPECT_FALSE(shot->IsSweptCollidingWith(*enemy));
		shot->_framePosition = Vorn::Vector2f(100.0f, 80.0f);
		shot->MoveTo({120.0f, 80.0f});
		EXPECT_FALSE(shot->IsSweptCollidingWith(*enemy));
	}

	TEST(ActorBaseCollisionsTest, AnOverlapAtNegativeCoordinatesOrFarAwayReportsNoPixel)
	{
		TestSheet full(16, 16, 8, 8, LevelTesting::solidMask());
		std::shared_ptr<TestActor> actor = framed(full, {-20.0f, -20.0f});
		EXPECT_FALSE(actor->IsCollidingWith(AABBf(-30.0f, -30.0f, -10.0f, -10.0f)));
		actor->_position = Vorn::Vector2f(1.0e30f, 50.0f);
		EXPECT_FALSE(actor->IsCollidingWith(AABBf(0.0f, 0.0f, 100.0f, 100.0f)));
		actor->_position = Vorn::Vector2f(std::numeric_limits<float>::quiet_NaN(), 50.0f);
		EXPECT_FALSE(actor->IsCollidingWith(AABBf(0.0f, 0.0f, 100.0f, 100.0f)));
	}
}
