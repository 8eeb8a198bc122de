// The airboard pickup: taken, it puts the player on the airboard, vanishes with a puff and returns
// after its delay (the next frame for a delay of 0); a player who refuses leaves it in place; of two
// players touching it in one frame only the first gets it; its state record.

#include "../EnvironmentTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Environment/Airboard.h>
#include <Zelk2/Actors/Explosion.h>

#include <gtest/gtest.h>

#include <cmath>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using EnvironmentTesting::RecordingPlayer;
using Zelk2::EventType;
using Zelk2::Actors::Explosion;
using Zelk2::Actors::Player;
using Zelk2::Actors::Environment::Airboard;

namespace
{
	class AirboardTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			EnvironmentTesting::writeEnvironmentContent(run);
			LevelSpec spec;
			spec.rows = {"........", "........", "........", "########"};
			ASSERT_TRUE(run.start(spec));
		}

		// The delay is the spawn's first parameter byte. EXPECT_NE stands here because the fatal
		// ASSERT macros need a function returning void.
		Airboard* pickup(std::uint8_t delay)
		{
			Airboard* made = EnvironmentTesting::spawn<Airboard>(run, EventType::Airboard, {100.0f, 60.0f}, {delay});
			EXPECT_NE(made, nullptr);
			return made;
		}

		ActorRun run;
	};

	TEST_F(AirboardTest, TakenItVanishesWithAPuffAndReturnsAfterItsDelay)
	{
		const struct
		{
			std::uint8_t delay;
			// The delay counts in units of 60 frames plus one frame for the return itself: 2 gives
			// 2 * 60 + 1 = 121.
			std::int32_t framesAway;
		} cases[] = {{0, 1}, {1, 61}, {2, 121}};
		for (const auto& c : cases) {
			Airboard* board = pickup(c.delay);
			run.step();
			// Read after the first step, so the later check compares against where the board rests
			// once it has been updated.
			const Vorn::Vector2f position = board->_position;
			auto rider = EnvironmentTesting::standIn(run, position);
			EXPECT_TRUE(board->OnHandleCollision(rider.get()));
			EXPECT_EQ(rider->modifiers, std::vector<Player::Modifier>{Player::Modifier::Airboard});
			EXPECT_EQ(rider->_activeModifier, Player::Modifier::Airboard);
			EXPECT_FALSE(board->_isAvailable);
			EXPECT_FALSE(board->_renderer.IsVisitEnabled());
			bool puffed = false;
			for (Explosion* explosion : run.actorsOf<Explosion>()) {
				// The puff sits on whole pixels, hence the truncated coordinates.
				puffed = puffed || (explosion->_type == 14 && explosion->_position == Vorn::Vector2f(std::trunc(position.X), std::trunc(position.Y)));
			}
			EXPECT_TRUE(puffed) << int(c.delay);
			std::int32_t away = 0;
			// The cap of 1000 frames turns a board that never returns into a failed count, not an
			// endless loop.
			while (!board->_isAvailable && away < 1000) {
				run.step();
				away++;
			}
			EXPECT_EQ(away, c.framesAway) << int(c.delay);
			EXPECT_TRUE(board->_renderer.IsVisitEnabled());
			EXPECT_EQ(board->_position, position);
			board->Perish();
			run.step();
		}
	}

	TEST_F(AirboardTest, APlayerWhoRefusesLeavesItInPlace)
	{
		Airboard* board = pickup(3);
		auto refuser = EnvironmentTesting::standIn(run, board->_position);
		refuser->refuseModifier = true;
		EXPECT_TRUE(board->OnHandleCollision(refuser.get()));
		// The refused request is still recorded: the board did ask the player once.
		EXPECT_EQ(refuser->modifiers.size(), 1u);
		EXPECT_TRUE(board->_isAvailable);
		EXPECT_TRUE(board->_renderer.IsVisitEnabled());
		EXPECT_TRUE(run.actorsOf<Explosion>().empty());
		// Other actors are not handled.
		auto probe = run.create<ActorTesting::ProbeActor>({0.0f, 0.0f});
		EXPECT_FALSE(board->OnHandleCollision(probe.get()));
	}

	TEST_F(AirboardTest, OfTwoPlayersInOneFrameOnlyTheFirstGetsIt)
	{
		Airboard* board = pickup(5);
		auto first = EnvironmentTesting::standIn(run, board->_position);
		auto second = EnvironmentTesting::standIn(run, board->_position);
		EXPECT_TRUE(board->OnHandleCollision(first.get()));
		// The handler reports the touch as handled, yet the second player is not even asked.
		EXPECT_TRUE(board->OnHandleCollision(second.get()));
		EXPECT_EQ(first->_activeModifier, Player::Modifier::Airboard);
		EXPECT_TRUE(second->modifiers.empty());
		EXPECT_EQ(second->_activeModifier, Player::Modifier::None);
	}

	TEST_F(AirboardTest, TheStateRecordCarriesWhetherItIsThereAndWhenItReturns)
	{
		Airboard* taken = pickup(4);
		auto rider = EnvironmentTesting::standIn(run, taken->_position);
		taken->OnHandleCollision(rider.get());
		// A delay of 4 keeps the board away for about 240 frames, so after 30 it is still gone
		// when the record is written.
		run.step(30);
		Haxel::IO::MemoryStream record(128);
		taken->OnSerialize(record);
		const std::string bytes(reinterpret_cast<const char*>(record.GetBuffer()), std::size_t(record.GetSize()));
		const std::string index(1, char(ObjectTesting::classIndex(EventType::Airboard)));
		Testing::KeepFuzzSeed("ActorStateFuzzer", index + bytes);

		// A fresh board starts out available and visible, so the flags checked below can only come
		// from the record.
		Airboard* copy = pickup(4);
		Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
		copy->OnDeserialize(in);
		EXPECT_FALSE(copy->_isAvailable);
		EXPECT_FALSE(copy->_renderer.IsVisitEnabled());
		EXPECT_EQ(copy->_respawnTime, taken->_respawnTime);

		// A return time that is not a number, or longer than any delay, is brought back.
		for (float hostile : {std::nanf(""), 1.0e30f}) {
			// The return time is the record's last float: its four bytes are cut off and replaced.
			std::string bad = bytes.substr(0, bytes.size() - 4);
			bad.append(reinterpret_cast<const char*>(&hostile), sizeof(float));
			Testing::KeepFuzzSeed("ActorStateFuzzer", index + bad);
			Haxel::IO::MemoryStream badIn(bad.data(), std::int64_t(bad.size()));
			copy->OnDeserialize(badIn);
			// The longest delay a byte can hold is 255, giving 255 * 60 = 15300 frames.
			EXPECT_LE(copy->_respawnTime, 255.0f * 60.0f);
			EXPECT_FALSE(std::isnan(copy->_respawnTime));
		}
	}
}
