// Pushing solid objects through the real level loop: a push against a wall ends at once, a step or
// slope is climbed 2 × timeMult pixels at a time, a box beside another blocks its push but not its
// fall, a player standing on a pushed box rides along until the push stops, a frozen box still moves
// and keeps its push time, and a player walking into a box pushes it.

#include "../ObjectTestSupport.h"
#include "../Player/PlayerTestSupport.h"

#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Solid/PushBox.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::Solid::PushBox;

namespace
{
	/** The floor's top; a box resting on it stands at y 146 (its hitbox is 30 × 30, its bottom 14 below). */
	constexpr float FloorTop = 160.0f;
	constexpr float RestingY = FloorTop - 14.0f;

	class SolidObjectBaseTest : public ::testing::Test
	{
	protected:
		void start(std::vector<std::string> rows, std::vector<std::uint8_t> players = {})
		{
			ObjectTesting::writeObjectContent(run);
			LevelSpec spec;
			spec.rows = std::move(rows);
			spec.players = std::move(players);
			ASSERT_TRUE(run.start(spec));
		}

		/** A rock at (x, y), settled onto what is below it. */
		PushBox* box(float x, float y = RestingY)
		{
			PushBox* placed = ObjectTesting::spawnEvent<PushBox>(run, EventType::PushBox, {x, y});
			EXPECT_NE(placed, nullptr);
			return placed;
		}

		/** Keeps `target` pushed at `speed` for `frames` frames, as a pushing player does. */
		void pushFor(PushBox& target, float speed, std::int32_t frames)
		{
			for (std::int32_t i = 0; i < frames; i++) {
				target._pushSpeed = speed;
				target._pushTime = 6.0f;
				run.step();
			}
		}

		ActorRun run;
	};

	std::vector<std::string> room()
	{
		return {
			"................",
			"................",
			"................",
			"................",
			"..........#.....",
			"################",
		};
	}

	TEST_F(SolidObjectBaseTest, ABoxPushedAgainstAWallStaysAndItsPushEndsInTheSameFrame)
	{
		start(room());
		// The wall tile starts at x 320: pushed towards it, the box stops with its right edge at it.
		PushBox* rock = box(300.0f);
		run.step(2);
		for (std::int32_t i = 0; i < 40 && rock->Push(1.0f, 0.5f); i++) {
		}
		ASSERT_NEAR(rock->_hitbox.R, 320.0f, 2.0f);
		const Vorn::Vector2f before = rock->_position;
		EXPECT_FALSE(rock->Push(1.0f, 0.5f));
		rock->_pushSpeed = 0.5f;
		rock->_pushTime = 6.0f;
		run.step();
		EXPECT_EQ(rock->_position.X, before.X);
		EXPECT_EQ(rock->_pushTime, 0.0f);

		// The other way is open.
		EXPECT_TRUE(rock->Push(1.0f, -0.5f));
		EXPECT_EQ(rock->_position.X, before.X - 0.5f);
	}

	TEST_F(SolidObjectBaseTest, APushClimbsASlopeOrStepTwiceTimeMultPixelsAtATime)
	{
		start({
			"................",
			"................",
			"................",
			"................",
			"......./........",
			"################",
		});
		// Flat ground: the box only moves sideways.
		PushBox* flat = box(100.0f);
		run.step(2);
		const Vorn::Vector2f start = flat->_position;
		EXPECT_TRUE(flat->Push(1.0f, 0.5f));
		EXPECT_EQ(flat->_position, start + Vorn::Vector2f(0.5f, 0.0f));

		// At the foot of the slope (x 224) the sideways move is blocked: the box rises 2 × timeMult.
		for (float timeMult : {1.0f, 2.0f}) {
			PushBox* climber = box(209.0f);
			run.step(2);
			ASSERT_EQ(climber->_hitbox.R, 224.0f) << timeMult;
			const Vorn::Vector2f foot = climber->_position;
			EXPECT_TRUE(climber->Push(timeMult, 0.5f)) << timeMult;
			EXPECT_EQ(climber->_position, foot + Vorn::Vector2f(0.5f * timeMult, -2.0f * timeMult)) << timeMult;
			climber->Perish();
			run.step();
		}
	}

	TEST_F(SolidObjectBaseTest, ABoxBesideAnotherBlocksItsPushButNotItsFall)
	{
		start(room());
		PushBox* left = box(100.0f);
		PushBox* right = box(130.0f);
		run.step(2);
		ASSERT_EQ(left->_hitbox.R, right->_hitbox.L);
		EXPECT_FALSE(left->Push(1.0f, 0.5f));
		EXPECT_FALSE(right->Push(1.0f, -0.5f));

		// A box dropped overlapping the side of a standing one falls past it to the floor.
		PushBox* dropped = box(158.0f, RestingY - 12.0f);
		run.step(30);
		EXPECT_NEAR(dropped->_hitbox.B, right->_hitbox.B, 0.5f);
		EXPECT_LT(dropped->_hitbox.L, right->_hitbox.R);
	}

	TEST_F(SolidObjectBaseTest, APlayerOnAPushedBoxRidesAlongAndIsReleasedWhenThePushStops)
	{
		PlayerTesting::PinnedPreferences preferences;
		PlayerContent::Write([&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
		start(
			{
				"................",
				"................",
				"................",
				"..S.............",
				"................",
				"################",
			},
			{1});
		Player& rider = *run.level().GetPlayers()[0];
		PushBox* rock = box(100.0f);
		run.step(2);
		// The player lands on the box.
		rider.SetPosition(Vorn::Vector2f(rock->_position.X, rock->_hitbox.T - 40.0f));
		run.step(40);
		ASSERT_NEAR(rider._hitbox.B, rock->_hitbox.T, 1.0f);
		EXPECT_EQ(rider._carryingObject, nullptr) << "a box that is not pushed carries nobody";

		const float riderX = rider._position.X;
		const float boxX = rock->_position.X;
		pushFor(*rock, 0.5f, 20);
		EXPECT_EQ(rider._carryingObject, rock);
		EXPECT_FLOAT_EQ(rock->_position.X - boxX, 10.0f);
		EXPECT_NEAR(rider._position.X - riderX, 10.0f, 0.5f);

		// The push coasts for its 6 frames, then the rider is let go.
		for (std::int32_t i = 0; i < 6 && rock->_pushTime > 0.0f; i++) {
			run.step();
		}
		EXPECT_LE(rock->_pushTime, 0.0f);
		EXPECT_EQ(rider._carryingObject, nullptr);
	}

	TEST_F(SolidObjectBaseTest, AFrozenBoxIsStillPushedAndItsPushDoesNotWearOff)
	{
		start(room());
		PushBox* rock = box(100.0f);
		run.step(2);
		rock->_freezeFrames = 600.0f;
		rock->_pushSpeed = -0.5f;
		rock->_pushTime = 6.0f;
		const float x = rock->_position.X;
		run.step(10);
		EXPECT_FLOAT_EQ(rock->_position.X, x - 5.0f);
		EXPECT_EQ(rock->_pushTime, 6.0f);

		// Thawed, it coasts for what is left of its push.
		rock->_freezeFrames = 0.0f;
		run.step(6);
		EXPECT_LE(rock->_pushTime, 0.0f);
		EXPECT_FLOAT_EQ(rock->_position.X, x - 8.0f);
	}

	TEST_F(SolidObjectBaseTest, APlayerWalkingIntoABoxPushesIt)
	{
		for (bool reforged : {true, false}) {
			PlayerTesting::PlayerRun players;
			ObjectTesting::writeObjectContent(players.run);
			ASSERT_TRUE(players.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(players.settle());
			PushBox* rock = ObjectTesting::spawnEvent<PushBox>(players.run, EventType::PushBox,
				{players.player()._hitbox.R + 40.0f, PlayerTesting::FloorTop - 14.0f});
			ASSERT_NE(rock, nullptr);
			players.run.step(2);
			const float x = rock->_position.X;
			players.key(PlayerTesting::Keys::Right, true);
			float pushTime = 0.0f;
			for (std::int32_t i = 0; i < 90; i++) {
				players.run.step();
				pushTime = std::max(pushTime, rock->_pushTime);
			}
			// The player refreshes it to 6 each frame; the box's own step counts the frame off.
			EXPECT_GE(pushTime, 5.0f) << reforged;
			EXPECT_GT(rock->_position.X, x + 10.0f) << reforged;
			EXPECT_EQ(rock->_pushSpeed, reforged ? 0.5f : 0.4375f);
		}
	}

	TEST_F(SolidObjectBaseTest, ABoxGoneReleasesItsRiders)
	{
		PlayerTesting::PinnedPreferences preferences;
		PlayerContent::Write([&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
		start({"................", "..S.............", "################"}, {1});
		Player& rider = *run.level().GetPlayers()[0];
		{
			std::shared_ptr<PushBox> rock = run.create<PushBox>({100.0f, RestingY}, {}, EventType::PushBox);
			rider._carryingObject = rock.get();
		}
		EXPECT_EQ(rider._carryingObject, nullptr);
	}
}
