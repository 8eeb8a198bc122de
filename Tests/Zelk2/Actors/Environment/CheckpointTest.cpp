// The checkpoint: the first player to touch it reaches it (its sound once, the players' checkpoint
// moved to it, its own event tile rewritten as reached), touching it again is silent, one placed
// reached stays so and records nothing, the holiday look, settling onto the ground, and its state
// record.

#include "../EnvironmentTestSupport.h"
#include "../Player/PlayerTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Environment/Checkpoint.h>
#include <Zelk2/Events/EventMap.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::Environment::Checkpoint;

namespace
{
	constexpr float FloorTop = 9 * 32.0f;

	class CheckpointTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			EnvironmentTesting::writeEnvironmentContent(players.run);
			ASSERT_TRUE(players.start(PlayerTesting::flatRows(), true));
		}

		/** A checkpoint placed at tile (tx, 8) with `params`. */
		Checkpoint* place(std::int32_t tx, std::vector<std::uint8_t> params = {})
		{
			Checkpoint* made = EnvironmentTesting::spawn<Checkpoint>(players.run, EventType::Checkpoint, {float(tx * 32 + 16), FloorTop - 16.0f},
				std::move(params));
			EXPECT_NE(made, nullptr);
			return made;
		}

		PlayerTesting::PlayerRun players;
	};

	TEST_F(CheckpointTest, TheFirstTouchReachesItAndTheNextAreSilent)
	{
		Checkpoint* pole = place(10);
		Player& toucher = players.player();
		EXPECT_FALSE(pole->_activated);
		EXPECT_EQ(pole->_animation->State, 0u);
		EXPECT_FALSE(pole->GetState(ActorState::Freezable));

		EXPECT_TRUE(pole->OnHandleCollision(&toucher));
		EXPECT_TRUE(pole->_activated);
		EXPECT_EQ(pole->_animation->State, 1u);
		ASSERT_NE(pole->_transition, nullptr);
		EXPECT_EQ(pole->_transition->State, std::uint32_t(EnvironmentContent::CheckpointTransition));
		EXPECT_EQ(players.run.level().countSounds("TransitionActivate"), 1u);
		EXPECT_EQ(toucher._checkpointPos, pole->_position - Vorn::Vector2f(0.0f, 20.0f));

		// Its tile spawns it reached from now on.
		std::uint8_t* params = nullptr;
		EXPECT_EQ(players.run.level().GetEventMap()->GetEventByTile(pole->_eventTile.X, pole->_eventTile.Y, &params), EventType::Checkpoint);
		ASSERT_NE(params, nullptr);
		EXPECT_EQ(params[0], 0);
		EXPECT_EQ(params[1], 1);

		// Touched again: handled, nothing happens, no sound.
		toucher._checkpointPos = Vorn::Vector2f(1.0f, 1.0f);
		players.run.step(30);
		EXPECT_TRUE(pole->OnHandleCollision(&toucher));
		EXPECT_EQ(players.run.level().countSounds("TransitionActivate"), 1u);
		EXPECT_EQ(toucher._checkpointPos, Vorn::Vector2f(1.0f, 1.0f));

		// Before it is reached, other actors than players are not handled.
		auto probe = players.run.create<ActorTesting::ProbeActor>({0.0f, 0.0f});
		EXPECT_FALSE(place(14)->OnHandleCollision(probe.get()));
	}

	TEST_F(CheckpointTest, OnePlacedReachedStaysReachedAndRecordsNothing)
	{
		Checkpoint* pole = place(10, {0, 1});
		Player& toucher = players.player();
		const Vorn::Vector2f before = toucher._checkpointPos;
		EXPECT_TRUE(pole->_activated);
		EXPECT_EQ(pole->_animation->State, 1u);
		EXPECT_TRUE(pole->OnHandleCollision(&toucher));
		EXPECT_EQ(toucher._checkpointPos, before);
		EXPECT_EQ(players.run.level().countSounds("TransitionActivate"), 0u);
	}

	TEST_F(CheckpointTest, ItsLookFollowsParameterZeroAndItSettlesOntoTheGround)
	{
		EXPECT_EQ(Testing::str(place(4, {1})->_metadata->Path), "Object/CheckpointXmas");
		EXPECT_EQ(Testing::str(place(5, {2})->_metadata->Path), "Object/Checkpoint");
		// Placed 30 pixels up, it comes down onto the floor at once: its 20-pixel box stands on it.
		Checkpoint* high = EnvironmentTesting::spawn<Checkpoint>(players.run, EventType::Checkpoint, {200.0f, FloorTop - 46.0f});
		EXPECT_NEAR(high->_hitbox.B, FloorTop, 1.0f);
		EXPECT_EQ(high->_hitbox.R - high->_hitbox.L, 20.0f);
		EXPECT_EQ(high->_renderer.GetLayer(), 460);
	}

	TEST_F(CheckpointTest, TheStateRecordCarriesWhetherItWasReached)
	{
		Checkpoint* reached = place(10);
		reached->OnHandleCollision(&players.player());
		Haxel::IO::MemoryStream record(128);
		reached->OnSerialize(record);
		const std::string bytes(reinterpret_cast<const char*>(record.GetBuffer()), std::size_t(record.GetSize()));
		Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(ObjectTesting::classIndex(EventType::Checkpoint))) + bytes);

		Checkpoint* copy = place(12);
		Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
		copy->OnDeserialize(in);
		EXPECT_TRUE(copy->_activated);
		EXPECT_EQ(copy->_animation->State, 1u);

		// A record of a checkpoint not reached takes nothing back.
		std::string waiting = bytes;
		waiting.back() = 0;
		Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(ObjectTesting::classIndex(EventType::Checkpoint))) + waiting);
		Haxel::IO::MemoryStream again(waiting.data(), std::int64_t(waiting.size()));
		copy->OnDeserialize(again);
		EXPECT_TRUE(copy->_activated);
	}
}
