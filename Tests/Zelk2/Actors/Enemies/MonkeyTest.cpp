// The monkey: whom it throws at (not straight above or below, not 280 pixels or farther), the
// banana's start aimed at the player's distance, the throws of a sitting and of a walking monkey
// with their hand positions, the banana's splat at a wall, and the state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Monkey.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Monkey;

namespace
{
	/** A wide room on a floor whose top is y 160. */
	const std::vector<std::string> Room = {"#..................#", "#.S................#", "#..................#", "#..................#",
		"#..................#", "####################"};
	// Five rows of 32 pixels lie above the floor; this has to follow any change to Room's rows.
	constexpr float FloorTop = 160.0f;

	// Gives 0 when no transition is running, which the tests take to mean that no throw was
	// started.
	std::uint32_t shownTransition(const Zelk2::Actors::ActorBase& actor)
	{
		return (actor._transition != nullptr ? actor._transition->State : 0u);
	}

	struct AimCase
	{
		// Offsets of the player from the monkey: a negative dx is to its left, a negative dy above
		// it.
		float dx;
		float dy;
		bool attacks;
	};

	class MonkeyAimTest : public ::testing::TestWithParam<AimCase>
	{
	};

	TEST_P(MonkeyAimTest, AMonkeyThrowsOnlyAtAPlayerMoreThan16PixelsAsideAndLessThan280Away)
	{
		const AimCase& c = GetParam();
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		auto monkey = creatures.run.spawn<Monkey>({300.0f, CreatureTesting::standingY(FloorTop)});
		creatures.placePlayer({monkey->_position.X + c.dx, monkey->_position.Y + c.dy});
		// The monkey looks for a target when an animation ends, so this one call makes the
		// decision without stepping a frame that could change the distance.
		monkey->OnAnimationFinished();
		EXPECT_EQ(shownTransition(*monkey), c.attacks ? std::uint32_t(Monkey::Content::Throw) : 0u) << c.dx << ", " << c.dy;
		// A sitting monkey turns to its target at once.
		if (c.attacks) {
			EXPECT_EQ(monkey->IsFacingLeft(), c.dx < 0.0f);
		}
	}

	// 16.9 is refused and 17 accepted, so a part of a pixel beyond 16 does not count. The reach is
	// measured in a straight line: 150 aside and 150 up is about 212 and in reach, 200 and 200 is
	// about 283 and out of it, though neither offset alone reaches 280.
	INSTANTIATE_TEST_SUITE_P(Distances, MonkeyAimTest,
		::testing::Values(AimCase{16.0f, 0.0f, false}, AimCase{16.9f, 0.0f, false}, AimCase{-16.0f, -60.0f, false}, AimCase{0.0f, -100.0f, false},
			AimCase{17.0f, 0.0f, true}, AimCase{-17.0f, 0.0f, true}, AimCase{279.0f, 0.0f, true}, AimCase{280.0f, 0.0f, false},
			AimCase{-150.0f, -150.0f, true}, AimCase{200.0f, -200.0f, false}));

	TEST(MonkeyTest, ASittingMonkeyThrowsFromItsOutstretchedHandAndABananaAt160PixelsStartsAtFiveAndMinusThree)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		auto monkey = creatures.run.spawn<Monkey>({300.0f, CreatureTesting::standingY(FloorTop)});
		EXPECT_FALSE(monkey->_walking);
		EXPECT_EQ(monkey->_scoreValue, 200u);
		EXPECT_EQ(monkey->_animation->State, std::uint32_t(Monkey::Content::Stand));
		creatures.placePlayer({monkey->_position.X + 160.0f, monkey->_position.Y});
		monkey->OnAnimationFinished();
		ASSERT_EQ(shownTransition(*monkey), std::uint32_t(Monkey::Content::Throw));
		// The start of the throw makes no banana yet; it leaves the hand when the throw's
		// animation ends.
		ASSERT_TRUE(creatures.run.level().addedOf<Monkey::Banana>().empty());

		// The throw's end: the banana leaves 42 pixels in front and 8 above, two layers nearer.
		monkey->OnAnimationFinished();
		const std::vector<Monkey::Banana*> bananas = creatures.run.level().addedOf<Monkey::Banana>();
		ASSERT_EQ(bananas.size(), 1u);
		const Monkey::Banana& banana = *bananas[0];
		// The start is cut to whole pixels, so the expected value is cut the same way.
		EXPECT_FLOAT_EQ(banana._position.X, std::trunc(monkey->_position.X + 42.0f));
		EXPECT_FLOAT_EQ(banana._position.Y, std::trunc(monkey->_position.Y - 8.0f));
		EXPECT_EQ(banana._renderer.GetLayer(), monkey->_renderer.GetLayer() + 2);
		EXPECT_EQ(banana._eventType, Zelk2::EventType::Empty);
		// The sideways speed is the distance times 0.03125, one thirty-second: 160 pixels give 5.
		EXPECT_FLOAT_EQ(banana._velocity.X, 5.0f);
		EXPECT_FLOAT_EQ(banana._velocity.Y, -3.0f);
		// Two hit points mean that a banana takes two shots of strength 1, as the shot test below
		// plays through.
		EXPECT_EQ(banana._hitPoints, 2);
		EXPECT_TRUE(banana._canHurtPlayer);
		EXPECT_EQ(creatures.run.level().countSounds(Monkey::Content::ThrowSound), 1u);
		EXPECT_EQ(shownTransition(*monkey), std::uint32_t(Monkey::Content::AfterThrow));

		// After the throw it sits and looks again when that ends.
		monkey->OnAnimationFinished();
		// The player still stands 160 pixels away, so the next look leads straight into another
		// throw.
		EXPECT_EQ(shownTransition(*monkey), std::uint32_t(Monkey::Content::Throw));
	}

	// Each call of OnAnimationFinished moves the walking monkey on by one stage: Stop, Throw,
	// AfterThrow, Recover, then walking again. The sitting monkey goes through neither Stop nor
	// Recover.
	TEST(MonkeyTest, AWalkingMonkeyStopsTurnsToWhereThePlayerWasThrowsAndWalksOnWithANewFacing)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		auto monkey = creatures.run.spawn<Monkey>({300.0f, CreatureTesting::standingY(FloorTop)}, {}, Zelk2::EventType::Monkey, {1});
		ASSERT_TRUE(monkey->_walking);
		// The test does not set the facing at the spawn, so the size of the speed is checked
		// without its sign.
		EXPECT_FLOAT_EQ(std::fabs(monkey->_velocity.X), 1.5f);
		// Faced away from where the player will stand, so that the later turn to the left can be
		// seen.
		monkey->SetFacingLeft(false);
		creatures.placePlayer({monkey->_position.X - 100.0f, monkey->_position.Y});
		monkey->OnAnimationFinished();
		EXPECT_EQ(shownTransition(*monkey), std::uint32_t(Monkey::Content::Stop));
		EXPECT_FLOAT_EQ(monkey->_velocity.X, 0.0f);
		// The player moves away meanwhile: the monkey faces where it was.
		creatures.placePlayer({monkey->_position.X + 100.0f, monkey->_position.Y});
		// The player is now 100 pixels to the right, but the monkey must use the offset of -100 it
		// took when it stopped.
		monkey->OnAnimationFinished();
		EXPECT_TRUE(monkey->IsFacingLeft());
		EXPECT_EQ(shownTransition(*monkey), std::uint32_t(Monkey::Content::Throw));
		monkey->OnAnimationFinished();
		const std::vector<Monkey::Banana*> bananas = creatures.run.level().addedOf<Monkey::Banana>();
		ASSERT_EQ(bananas.size(), 1u);
		// A walking monkey's hand is 8 pixels in front, not the 42 of a sitting one; facing left,
		// that is 8 less in X.
		EXPECT_FLOAT_EQ(bananas[0]->_position.X, std::trunc(monkey->_position.X - 8.0f));
		EXPECT_TRUE(bananas[0]->IsFacingLeft());
		// Aimed at the distance of the moment it decided.
		EXPECT_FLOAT_EQ(bananas[0]->_velocity.X, -100.0f * 0.03125f);
		EXPECT_EQ(shownTransition(*monkey), std::uint32_t(Monkey::Content::AfterThrow));
		monkey->OnAnimationFinished();
		// Recover still holds the monkey in place; its speed comes back when this stage ends.
		EXPECT_EQ(shownTransition(*monkey), std::uint32_t(Monkey::Content::Recover));
		EXPECT_FLOAT_EQ(monkey->_velocity.X, 0.0f);

		// With nobody left in reach it walks on, facing a new way.
		creatures.placePlayer({monkey->_position.X + 300.0f, monkey->_position.Y});
		// At 300 pixels the player is beyond the reach of 280, so this look ends in walking
		// instead of a new Stop.
		monkey->OnAnimationFinished();
		// The new facing is not known to the test, so the expected sign is taken from the monkey
		// itself.
		EXPECT_FLOAT_EQ(monkey->_velocity.X, monkey->IsFacingLeft() ? -1.5f : 1.5f);
		EXPECT_EQ(creatures.run.level().addedOf<Monkey::Banana>().size(), 1u);
	}

	TEST(MonkeyTest, ABananaSplatsAtAWallAndGoesWhenTheSplatHasPlayed)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		// Flying right at 5 pixels per frame, 40 pixels short of the right wall.
		auto banana = creatures.run.spawn<Monkey::Banana>({568.0f, 80.0f}, {}, Zelk2::EventType::Empty, {0, 160, 0});
		std::int32_t frames = 0;
		// The splat switches off tile collisions, which marks the frame of the hit. The banana
		// needs about 8 frames for 40 pixels at 5 each, so the limit of 30 is reached only if it
		// never splats.
		while (banana->GetState(ActorState::TileCollisions) && frames < 30) {
			creatures.run.step();
			frames++;
		}
		ASSERT_LT(frames, 30);
		// The right edge must have come close to the wall, which rules out a splat in mid-air.
		EXPECT_GE(banana->_hitbox.R, 600.0f - 6.0f);
		EXPECT_FALSE(banana->GetState(ActorState::ActorCollisions | ActorState::Gravity | ActorState::BlockedBySolids));
		// It stops where it hit; what the rest of that frame's fall added is its own.
		EXPECT_FLOAT_EQ(banana->_velocity.X, 0.0f);
		EXPECT_EQ(banana->_throwSound, nullptr);
		const float splatX = banana->_position.X;
		// This must stop the test on failure, since the next line reads the last sound and needs
		// the list not to be empty.
		ASSERT_EQ(creatures.run.level().countSounds(Monkey::Content::SplatSound), 1u);
		EXPECT_FLOAT_EQ(creatures.run.level().sounds.back().Gain, 0.6f);
		// The banana outlives its hit so that the splat can be shown, and is destroyed once that
		// animation has ended.
		EXPECT_FALSE(banana->GetState(ActorState::Destroyed));
		EXPECT_EQ(shownTransition(*banana), std::uint32_t(Monkey::Content::BananaSplat));
		creatures.run.step(10);
		EXPECT_TRUE(banana->GetState(ActorState::Destroyed));
		// An unchanged X shows that it stuck where it hit while the splat played, and the sound
		// count below that the splat did not start again.
		EXPECT_FLOAT_EQ(banana->_position.X, splatX);
		EXPECT_EQ(creatures.run.level().countSounds(Monkey::Content::SplatSound), 1u);
	}

	TEST(MonkeyTest, AWallAndAFloorInOneMovementStepSplatTheBananaOnce)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto banana = creatures.run.spawn<Monkey::Banana>({300.0f, 80.0f}, {}, Zelk2::EventType::Empty, {0, 100, 0});
		// Both hits are reported by hand, as a corner would within one step. The second must find
		// the banana already splatting, or the sound would be counted twice.
		banana->OnHitWall(1.0f);
		banana->OnHitFloor(1.0f);
		EXPECT_EQ(creatures.run.level().countSounds(Monkey::Content::SplatSound), 1u);
		EXPECT_EQ(shownTransition(*banana), std::uint32_t(Monkey::Content::BananaSplat));
	}

	TEST(MonkeyTest, AShotBananaSplatsToo)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto banana = creatures.run.spawn<Monkey::Banana>({300.0f, 80.0f}, {}, Zelk2::EventType::Empty, {1, 100, 0});
		// The first parameter 1 sends it to the left and the second is the distance aimed at: 100
		// * 0.03125 = 3.125, negative for the left.
		EXPECT_FLOAT_EQ(banana->_velocity.X, -3.125f);
		banana->OnHandleCollision(creatures.shot(1).get());
		EXPECT_EQ(banana->_hitPoints, 1);
		// The second shot uses up the last hit point, and the banana splats as it does at a wall
		// instead of vanishing at once.
		banana->OnHandleCollision(creatures.shot(1).get());
		EXPECT_EQ(shownTransition(*banana), std::uint32_t(Monkey::Content::BananaSplat));
		EXPECT_FALSE(banana->GetState(ActorState::ActorCollisions));
	}

	TEST(MonkeyTest, TheStateRecordAbandonsAWalkingMonkeysInterruptedThrowAndRefusesUnknownBits)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		auto monkey = creatures.run.spawn<Monkey>({300.0f, CreatureTesting::standingY(FloorTop)}, {}, Zelk2::EventType::Monkey, {1});
		creatures.placePlayer({monkey->_position.X + 100.0f, monkey->_position.Y});
		monkey->_blockedLastStep = true;
		// With a target in reach the walking monkey stops, so the record is written while its
		// speed is 0.
		monkey->OnAnimationFinished();
		ASSERT_FLOAT_EQ(monkey->_velocity.X, 0.0f);
		std::string bytes = CreatureTesting::serialize(*monkey);
		// Two flags are set in the last byte: the blocked step and the interrupted throw.
		EXPECT_EQ(std::uint8_t(bytes.back()), 0x03);

		auto restored = creatures.run.spawn<Monkey>({200.0f, CreatureTesting::standingY(FloorTop)}, {}, Zelk2::EventType::Monkey, {1});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_blockedLastStep);
		// The stop at speed 0 is not carried over. Otherwise the restored monkey would stand still
		// with no throw left to finish.
		EXPECT_FLOAT_EQ(restored->_velocity.X, restored->IsFacingLeft() ? -1.5f : 1.5f);

		// A flag byte with a bit the monkey does not know, and neither of the two used above.
		bytes.back() = char(0x04);
		// The first reading left this true; cleared, it shows that the refused byte did not set
		// it.
		restored->_blockedLastStep = false;
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FALSE(restored->_blockedLastStep);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "monkey"));
	}
}
