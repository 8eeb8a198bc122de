// The actor collision pass: destroyed actors leave, moved ones re-fit their leaves (stretched once
// along their motion), each pair is found once and tested by the masks of the frames shown, the
// rotated tests, or the swept test, and its handlers run in order.

#include "ActorTestSupport.h"
#include "LevelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using LevelTesting::levelRecord;
using LevelTesting::makeActor;
using LevelTesting::TestActor;
using LevelTesting::TestSheet;
using Zelk2::LevelHandler;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;

namespace
{
	/** The level's broad phase as a derived handler sees it. */
	class CollisionLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_collisionMoveBuffer;
		using LevelHandler::_collisions;
		using LevelHandler::ArePixelsColliding;

		std::vector<ActorBase*> destroyed;

	protected:
		void HandleActorDestroyed(ActorBase* actor) override
		{
			destroyed.push_back(actor);
			LevelHandler::HandleActorDestroyed(actor);
		}
	};

	/** An empty level without players, where the tests place their actors. */
	class LevelHandlerCollisionsTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			_content.writeLevel("tests/empty", LevelTesting::textLevel({"..........", "..........", ".........."}));
			ASSERT_TRUE(_level.start(levelRecord("tests/empty", {})));
		}

		std::shared_ptr<TestActor> add(Vorn::Vector2f position, ActorState extra = ActorState::BoxOnlyCollisions, ActorState clear = {})
		{
			std::shared_ptr<TestActor> actor = makeActor(_level.level.get(), position, extra, clear);
			_level.level->AddActor(actor);
			return actor;
		}

		static std::size_t count(const std::vector<ActorBase*>& contacts, const ActorBase* other)
		{
			return std::size_t(std::count(contacts.begin(), contacts.end(), other));
		}

		LevelContent _content;
		HeadlessLevel<CollisionLevel> _level;
	};

	TEST_F(LevelHandlerCollisionsTest, OverlappingBoxesCollideOnceAFrameAndTheSecondHandlerRunsOnlyWhenTheFirstDeclines)
	{
		std::shared_ptr<TestActor> a = add({100.0f, 50.0f});
		std::shared_ptr<TestActor> b = add({110.0f, 50.0f});
		std::shared_ptr<TestActor> far = add({200.0f, 50.0f});
		_level.runFrames(1);
		// The pair's first actor is the one with the smaller leaf: a.
		EXPECT_EQ(count(a->contacts, b.get()), 1u);
		EXPECT_EQ(count(b->contacts, a.get()), 1u);
		EXPECT_TRUE(far->contacts.empty());

		// Both keep moving a little, so both search the tree each frame and find the pair from both sides.
		a->_velocity = {0.05f, 0.0f};
		b->_velocity = {-0.05f, 0.0f};
		_level.runFrames(3);
		EXPECT_EQ(count(a->contacts, b.get()), 4u);
		EXPECT_EQ(count(b->contacts, a.get()), 4u);

		// A's handler takes the contact: B's is not asked.
		a->handles = true;
		_level.runFrames(2);
		EXPECT_EQ(count(a->contacts, b.get()), 6u);
		EXPECT_EQ(count(b->contacts, a.get()), 4u);

		// Resting actors are not searched again.
		a->_velocity = b->_velocity = {};
		_level.runFrames(1);
		const std::size_t before = a->contacts.size();
		_level.runFrames(2);
		EXPECT_EQ(a->contacts.size(), before);
		EXPECT_TRUE(_level.level->_collisionMoveBuffer.empty());
	}

	TEST_F(LevelHandlerCollisionsTest, APairIsTestedOnlyWhenOneCollidesWithActorsAndNeitherIsDestroyed)
	{
		std::shared_ptr<TestActor> a = add({100.0f, 50.0f}, ActorState::BoxOnlyCollisions, ActorState::ActorCollisions);
		std::shared_ptr<TestActor> b = add({105.0f, 50.0f}, ActorState::BoxOnlyCollisions | ActorState::Solid, ActorState::ActorCollisions);
		_level.runFrames(1);
		EXPECT_TRUE(a->contacts.empty());
		EXPECT_TRUE(b->contacts.empty());

		// One of them is enough.
		b->SetState(ActorState::ActorCollisions, true);
		b->MoveTo(b->_position);
		_level.runFrames(1);
		EXPECT_EQ(a->contacts.size(), 1u);

		// A destroyed one leaves the level before the pairs are handled.
		b->SetState(ActorState::Destroyed, true);
		a->MoveTo(a->_position);
		_level.runFrames(1);
		EXPECT_EQ(a->contacts.size(), 1u);
		EXPECT_EQ(b->_treeProxy, -1);
		EXPECT_EQ(b->_renderer.GetParent(), nullptr);
		ASSERT_EQ(_level.level->destroyed.size(), 1u);
		EXPECT_EQ(_level.level->destroyed[0], b.get());
		for (const auto& actor : _level.level->GetActors()) {
			EXPECT_NE(actor.get(), b.get());
		}
	}

	TEST_F(LevelHandlerCollisionsTest, AnActorDestroyedInTheFrameItWasAddedNeverMeetsAnother)
	{
		std::shared_ptr<TestActor> resting = add({100.0f, 50.0f});
		_level.runFrames(1);
		std::shared_ptr<TestActor> shortLived = add({100.0f, 50.0f});
		ASSERT_EQ(_level.level->_collisionMoveBuffer.size(), 1u);
		shortLived->SetState(ActorState::Destroyed, true);
		_level.runFrames(1);
		EXPECT_TRUE(resting->contacts.empty());
		EXPECT_TRUE(shortLived->contacts.empty());
		EXPECT_EQ(shortLived->_treeProxy, -1);
		EXPECT_TRUE(_level.level->_collisions.Validate());

		// Its node serves the next actor, which does meet the resting one.
		std::shared_ptr<TestActor> next = add({100.0f, 50.0f});
		_level.runFrames(1);
		EXPECT_EQ(count(resting->contacts, next.get()), 1u);
		EXPECT_EQ(count(next->contacts, resting.get()), 1u);
	}

	TEST_F(LevelHandlerCollisionsTest, AnActorWithoutATreeLeafIsListedButNeverCollides)
	{
		std::shared_ptr<TestActor> hidden = add({100.0f, 50.0f}, ActorState::BoxOnlyCollisions | ActorState::NoTreeProxy);
		std::shared_ptr<TestActor> other = add({100.0f, 50.0f});
		EXPECT_EQ(hidden->_treeProxy, -1);
		EXPECT_EQ(hidden->_renderer.GetParent(), _level.level->GetRootNode());
		_level.runFrames(2);
		EXPECT_TRUE(hidden->contacts.empty());
		EXPECT_TRUE(other->contacts.empty());
		EXPECT_EQ(hidden->updates, 2) << "it is still updated by the scene";
	}

	TEST_F(LevelHandlerCollisionsTest, TheMotionStretchIsAppliedOnceWhenALeafIsRefitted)
	{
		std::shared_ptr<TestActor> mover = add({100.0f, 50.0f});
		_level.runFrames(1);
		mover->_velocity = {3.0f, -2.0f};
		_level.runFrames(1);
		// The box of this frame reaches back to where the actor came from, grows by the fat margin and
		// stretches four frames of motion ahead.
		const Vorn::AABBf fat = _level.level->_collisions.GetFatAABB(mover->_treeProxy);
		EXPECT_NEAR(fat.L, 95.0f - 3.0f - 0.1f, 1e-4f);
		EXPECT_NEAR(fat.R, 111.0f + 0.1f + 12.0f, 1e-4f);
		EXPECT_NEAR(fat.T, 40.0f - 0.1f - 8.0f, 1e-4f);
		EXPECT_NEAR(fat.B, 56.0f + 2.0f + 0.1f, 1e-4f);
	}

	TEST_F(LevelHandlerCollisionsTest, FramesTouchWhereTheirSampledMasksShareAPoint)
	{
		// Rows 1 and 2 only: the samples of rows 0, 3, 6, ... from the overlap's top miss them.
		TestSheet thinRows(16, 16, 8, 8, LevelTesting::rowsMask(1, 2));
		TestSheet full(16, 16, 8, 8, LevelTesting::solidMask());
		TestSheet leftEdge(16, 16, 8, 8, LevelTesting::columnsMask(0, 2));
		TestSheet noMask(16, 16, 8, 8, nullptr);

		struct Case
		{
			const char* name;
			TestSheet* sheetA;
			Vorn::Vector2f a;
			bool aFacesLeft;
			TestSheet* sheetB;
			Vorn::Vector2f b;
			bool touching;
		};
		const Case cases[] = {
			{"full frames overlapping", &full, {100, 50}, false, &full, {110, 50}, true},
			{"full frames apart", &full, {100, 50}, false, &full, {117, 50}, false},
			{"thin rows under a frame whose samples miss them", &thinRows, {100, 50}, false, &full, {100, 50}, false},
			{"thin rows met one row down", &thinRows, {100, 50}, false, &full, {100, 51}, true},
			{"the left edge is hit from the left", &leftEdge, {100, 50}, false, &full, {86, 50}, true},
			{"the right side of an unmirrored left edge is empty", &leftEdge, {100, 50}, false, &full, {113, 50}, false},
			{"a mirrored left edge lies on the right", &leftEdge, {100, 50}, true, &full, {113, 50}, true},
			{"a sheet without mask falls back to the hitboxes", &noMask, {100, 50}, false, &full, {110, 50}, true},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			std::shared_ptr<TestActor> a = makeActor(_level.level.get(), c.a);
			std::shared_ptr<TestActor> b = makeActor(_level.level.get(), c.b);
			a->SetState(ActorState::FacingLeft, c.aFacesLeft);
			a->Show(*c.sheetA);
			b->Show(*c.sheetB);
			EXPECT_EQ(CollisionLevel::ArePixelsColliding(*a, *b), c.touching);
			EXPECT_EQ(CollisionLevel::ArePixelsColliding(*b, *a), c.touching);
		}
	}

	TEST_F(LevelHandlerCollisionsTest, ABoxOnlyActorIsTestedAgainstTheOthersMask)
	{
		TestSheet thinRows(16, 16, 8, 8, LevelTesting::rowsMask(1, 2));
		std::shared_ptr<TestActor> framed = makeActor(_level.level.get(), {100.0f, 50.0f});
		framed->Show(thinRows);
		// The frame spans 42..58; a box from its top samples rows 0 and 3 only.
		std::shared_ptr<TestActor> box = makeActor(_level.level.get(), {100.0f, 46.0f}, ActorState::BoxOnlyCollisions, {}, {8.0f, 4.0f});
		EXPECT_FALSE(CollisionLevel::ArePixelsColliding(*framed, *box));
		box->MoveTo({100.0f, 47.0f});
		EXPECT_TRUE(CollisionLevel::ArePixelsColliding(*framed, *box));

		// Two box-only actors touch where their boxes do, edges included.
		std::shared_ptr<TestActor> other = makeActor(_level.level.get(), {116.0f, 47.0f}, ActorState::BoxOnlyCollisions, {}, {8.0f, 4.0f});
		EXPECT_TRUE(CollisionLevel::ArePixelsColliding(*box, *other));
		other->MoveTo({116.5f, 47.0f});
		EXPECT_FALSE(CollisionLevel::ArePixelsColliding(*box, *other));
	}

	TEST_F(LevelHandlerCollisionsTest, TheLevelPairsFramedActorsByTheirMasks)
	{
		TestSheet thinRows(16, 16, 8, 8, LevelTesting::rowsMask(1, 2));
		TestSheet full(16, 16, 8, 8, LevelTesting::solidMask());
		std::shared_ptr<TestActor> a = makeActor(_level.level.get(), {100.0f, 50.0f}, {}, ActorState::BoxOnlyCollisions);
		std::shared_ptr<TestActor> b = makeActor(_level.level.get(), {100.0f, 50.0f}, {}, ActorState::BoxOnlyCollisions);
		a->Show(thinRows);
		b->Show(full);
		_level.level->AddActor(a);
		_level.level->AddActor(b);
		_level.runFrames(1);
		EXPECT_TRUE(a->contacts.empty()) << "frames overlapping whole, samples missing the rows";
		b->MoveTo({100.0f, 51.0f});
		_level.runFrames(1);
		EXPECT_EQ(a->contacts.size(), 1u);
	}

	TEST_F(LevelHandlerCollisionsTest, RotatedActorsAreTestedThroughTheirTransformedFrames)
	{
		TestSheet full(16, 16, 8, 8, LevelTesting::solidMask());
		std::shared_ptr<TestActor> a = makeActor(_level.level.get(), {100.0f, 50.0f}, {}, ActorState::BoxOnlyCollisions);
		std::shared_ptr<TestActor> b = makeActor(_level.level.get(), {113.0f, 50.0f}, {}, ActorState::BoxOnlyCollisions);
		a->Show(full);
		b->Show(full);
		// Turned by 45 degrees, a's corner reaches 11.3 pixels to its right, into b's frame at 105.
		a->_renderer.SetRotation(0.785398f);
		_level.level->AddActor(a);
		_level.level->AddActor(b);
		_level.runFrames(1);
		EXPECT_EQ(a->contacts.size(), 1u);

		// 0.1 radians count as unrotated: the frames 3 pixels apart stay apart.
		a->_renderer.SetRotation(0.1f);
		b->MoveTo({119.0f, 50.0f});
		a->MoveTo(a->_position);
		_level.runFrames(1);
		EXPECT_EQ(a->contacts.size(), 1u);
	}

	TEST_F(LevelHandlerCollisionsTest, AFastMoverIsCaughtByTheSweptTest)
	{
		// 20 pixels a frame through an actor 10 pixels wide: neither frame overlaps it.
		std::shared_ptr<TestActor> wall = add({130.0f, 50.0f}, ActorState::BoxOnlyCollisions);
		wall->halfSize = {5.0f, 8.0f};
		wall->UpdateHitbox();
		std::shared_ptr<TestActor> shot = add({112.0f, 50.0f}, ActorState::BoxOnlyCollisions);
		shot->halfSize = {2.0f, 2.0f};
		shot->UpdateHitbox();
		_level.runFrames(1);
		ASSERT_TRUE(shot->contacts.empty());
		shot->_velocity = {26.0f, 0.0f};
		_level.runFrames(1);
		EXPECT_EQ(count(wall->contacts, shot.get()), 1u);
		EXPECT_EQ(count(shot->contacts, wall.get()), 1u);
	}
}
