// The raven: it dives at the nearest living player within 300 pixels of its anchor, at a point 30
// pixels above the player, or 50 above the water surface for a player less than 20 pixels above it
// or in the water; it comes home after 80 frames and waits 120; its bob; and its state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Raven.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Raven;

namespace
{
	// Drives the raven by calling OnUpdate directly, so each call counts as one frame and no level
	// step comes between the checks. A dive is read from the attack flag, the target point, the
	// timer, the animation and the logged sound. The flight test then carries one raven through
	// refusal, dive and return, and the record test copies its flight into a second raven and
	// feeds that one an altered record.
	const std::vector<std::string> Room = {"#..................#", "#.S................#", "#..................#", "#..................#",
		"#..................#", "#..................#", "#..................#", "#..................#", "####################"};
	constexpr std::uint16_t WaterLevel = 200;

	// The height of the player and the height the raven must aim for. The expected value is the
	// higher point of playerY - 30 and the surface at 200 less 50, so 100 gives 70, while 181
	// would give 151 and is held at 150.
	struct DiveCase
	{
		float playerY;
		float targetY;
	};

	class RavenDiveTest : public ::testing::TestWithParam<DiveCase>
	{
	};

	TEST_P(RavenDiveTest, ARavenDivesAboveThePlayerButNeverLowerThan50PixelsAboveTheWater)
	{
		CreatureRun creatures;
		ActorTesting::LevelSpec layout;
		layout.rows = Room;
		layout.players = {1};
		layout.waterLevel = WaterLevel;
		ASSERT_TRUE(creatures.run.start(layout));
		// The player stands 80 pixels to the right. Even at height 230 the distance is about 188
		// pixels, so range does not decide a case.
		auto raven = creatures.run.spawn<Raven>({320.0f, 60.0f});
		EXPECT_FALSE(raven->GetState(ActorState::Gravity | ActorState::TileCollisions));
		creatures.placePlayer({400.0f, GetParam().playerY});
		raven->OnUpdate(1.0f);
		ASSERT_TRUE(raven->_attacking);
		EXPECT_EQ(raven->_animation->State, std::uint32_t(Raven::Content::Dive));
		EXPECT_FLOAT_EQ(raven->_attackTime, 80.0f);
		EXPECT_FLOAT_EQ(raven->_target.X, 400.0f);
		EXPECT_FLOAT_EQ(raven->_target.Y, GetParam().targetY);
		ASSERT_EQ(creatures.run.level().countSounds(Raven::Content::Attack), 1u);
		const ActorTesting::SoundCall& sound = creatures.run.level().sounds.back();
		EXPECT_FLOAT_EQ(sound.Gain, 0.7f);
		EXPECT_GE(sound.Pitch, 1.4f);
		EXPECT_LT(sound.Pitch, 1.8f);
	}

	// 180 is the height where both rules give 150. 181 and 190 are above the surface but close to
	// it, and 230 is below it.
	INSTANTIATE_TEST_SUITE_P(Heights, RavenDiveTest,
		::testing::Values(DiveCase{100.0f, 70.0f}, DiveCase{180.0f, 150.0f}, DiveCase{181.0f, 150.0f}, DiveCase{190.0f, 150.0f},
			DiveCase{230.0f, 150.0f}));

	TEST(RavenTest, ARavenIgnoresPlayers300PixelsAwayAndComesHomeAfterItsDive)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, true, {1}));
		creatures.run.step(20);
		auto raven = creatures.run.spawn<Raven>({100.0f, 60.0f});
		EXPECT_EQ(raven->_scoreValue, 300u);
		// The anchor is at x 100, so this is exactly 300 pixels away and counts as out of range.
		creatures.placePlayer({400.0f, 60.0f});
		raven->OnUpdate(1.0f);
		EXPECT_FALSE(raven->_attacking);

		creatures.placePlayer({300.0f, 60.0f});
		raven->OnUpdate(1.0f);
		ASSERT_TRUE(raven->_attacking);
		// A copy, because the end of the dive points _target back at _home.
		const Vorn::Vector2f target = raven->_target;
		// These 80 frames use up the dive timer, and the return comes with the update after the
		// loop. The point is about 202 pixels away, and 80 frames at 4 pixels allow 320.
		for (std::int32_t frame = 0; frame < 80; frame++) {
			raven->OnUpdate(1.0f);
			if (raven->_transition != nullptr) {
				raven->OnAnimationFinished();
			}
			// It bobs 6 pixels about its anchor.
			ASSERT_LE(std::fabs(raven->_position.Y - raven->_anchor.Y), 6.0f + 1e-3f);
			ASSERT_FLOAT_EQ(raven->_position.X, raven->_anchor.X);
		}
		// Gliding at up to 4 pixels per frame it came within reach of the point.
		EXPECT_LT(std::hypot(raven->_anchor.X - target.X, raven->_anchor.Y - target.Y), 8.0f);
		EXPECT_FALSE(raven->IsFacingLeft());
		raven->OnUpdate(1.0f);
		EXPECT_FALSE(raven->_attacking);
		EXPECT_EQ(raven->_target, raven->_home);
		EXPECT_FLOAT_EQ(raven->_attackTime, 120.0f);
		EXPECT_EQ(raven->_animation->State, std::uint32_t(Raven::Content::Idle));
	}

	TEST(RavenTest, TheStateRecordKeepsItsFlightAndRefusesAPlaceBeyondTheLevel)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto raven = creatures.run.spawn<Raven>({100.0f, 60.0f});
		raven->_anchor = {120.0f, 65.0f};
		raven->_target = {300.0f, 150.0f};
		raven->_glide = {3.0f, 2.5f};
		raven->_phase = 1.0f;
		raven->_attackTime = 12.0f;
		raven->_attacking = true;
		std::string bytes = CreatureTesting::serialize(*raven);
		auto restored = creatures.run.spawn<Raven>({50.0f, 50.0f});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(CreatureTesting::serialize(*restored), bytes);
		EXPECT_TRUE(restored->_attacking);

		const float far = 1.0e30f;
		// The last 33 bytes have room for eight four-byte floats and one closing byte. This
		// overwrites the first of those floats, and the anchor must keep its earlier value.
		std::memcpy(bytes.data() + bytes.size() - 33, &far, sizeof(far));
		bytes.back() = char(7);
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_EQ(restored->_anchor, raven->_anchor);
		EXPECT_TRUE(restored->_attacking);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "raven"));
	}
}
