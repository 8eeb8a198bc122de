// The gem ring: its gem count and spacing, its turning speed, the pulsing radius, a touch giving
// every gem and exactly 800 points once, the ring flying apart and gone after 100 frames, a ring
// saved while flying apart restored with its gems enlarged, and a ring without graphics (a dedicated
// server) giving as many gems as its clients show.

#include "../EnvironmentTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Collectibles/GemRing.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Collectibles::GemRing;

namespace
{
	constexpr float Pi = std::numbers::pi_v<float>;

	class GemRingTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The content is written before the level starts, so that it is there for whatever the
			// start and the spawns look up.
			EnvironmentTesting::writeEnvironmentContent(run);
			LevelSpec spec;
			spec.rows = {"..........", "..........", "..........", "..........", "##########"};
			ASSERT_TRUE(run.start(spec));
		}

		// Spawns a ring at a fixed place and returns a plain pointer that doesn't keep it alive: a
		// test that reads the ring after the level may have removed it must hold a shared pointer
		// of its own. The null check is not fatal, because ASSERT can't be used in a function that
		// returns a value.
		GemRing* ring(std::uint8_t count, std::uint8_t speed = 0)
		{
			GemRing* made = EnvironmentTesting::spawn<GemRing>(run, EventType::GemRing, {160.0f, 64.0f}, {count, speed});
			EXPECT_NE(made, nullptr);
			return made;
		}

		ActorRun run;
	};

	TEST_F(GemRingTest, ItHasItsParameterCountOfGemsEvenlySpacedEightForZero)
	{
		const struct
		{
			std::uint8_t parameter;
			std::size_t gems;
		} cases[] = {{0, 8}, {12, 12}, {1, 1}, {3, 3}};
		for (const auto& c : cases) {
			GemRing* made = ring(c.parameter);
			// One frame has to run before the gems' positions are compared.
			run.step();
			// Headless, as on a dedicated server: the gems are there all the same.
			ASSERT_EQ(made->_gems.size(), c.gems) << int(c.parameter);
			for (std::size_t i = 0; i < c.gems; i++) {
				const Vorn::Vector2f d = made->_gems[i].Position - made->_position;
				const Vorn::Vector2f first = made->_gems[0].Position - made->_position;
				// Angles are measured from the first gem, so the ring's own turn drops out. The
				// remainder brings differences that are a full turn apart to the same value: gem 9
				// of 12 is due at 270 degrees, while atan2 may give -90.
				const float apart = std::remainder(std::atan2(d.Y, d.X) - std::atan2(first.Y, first.X), 2.0f * Pi);
				EXPECT_NEAR(std::remainder(apart - float(i) * 2.0f * Pi / float(c.gems), 2.0f * Pi), 0.0f, 1e-4f) << i;
				// A gem is turned a quarter turn ahead of the direction from the centre to it, so
				// it lies along the circle.
				EXPECT_NEAR(std::remainder(made->_gems[i].Rotation - std::atan2(d.Y, d.X) - 0.5f * Pi, 2.0f * Pi), 0.0f, 1e-3f);
				EXPECT_EQ(made->_gems[i].Scale, 0.8f);
			}
		}
	}

	TEST_F(GemRingTest, ItTurnsBySpeedByteTimes0Point00625Or0Point05AndItsRadiusPulsesFrom24To40)
	{
		// The byte is multiplied by 0.00625, so 16 gives 0.1 and 1 gives 0.00625. Zero is not a
		// standstill but selects the default of 0.05.
		const struct
		{
			std::uint8_t speed;
			float perFrame;
		} cases[] = {{16, 0.1f}, {0, 0.05f}, {1, 0.00625f}};
		for (const auto& c : cases) {
			GemRing* made = ring(0, c.speed);
			EXPECT_FLOAT_EQ(made->_rotationSpeed, c.perFrame);
			run.step(10);
			// The angle starts at 0 and grows by the speed once a frame: byte 16 reaches 1.0 after
			// ten frames.
			EXPECT_NEAR(made->_angle, 10.0f * c.perFrame, 1e-5f);
			// Ends this ring before the next case spawns one at the same place.
			made->Perish();
		}
		GemRing* made = ring(0, 16);
		float smallest = 100.0f, largest = 0.0f;
		// The 200 frames must be enough for the radius to come within 0.1 of both its ends.
		for (int frame = 0; frame < 200; frame++) {
			run.step();
			// Turning doesn't change the distance from the centre, so one gem is enough to measure
			// the pulse.
			const Vorn::Vector2f d = made->_gems[3].Position - made->_position;
			const float r = std::sqrt(d.X * d.X + d.Y * d.Y);
			smallest = std::min(smallest, r);
			largest = std::max(largest, r);
		}
		EXPECT_NEAR(smallest, 24.0f, 0.1f);
		EXPECT_NEAR(largest, 40.0f, 0.1f);
		// The hitbox stays 40 pixels wide, although the circle of gems is 48 to 80 pixels across
		// as it pulses.
		EXPECT_EQ(made->_hitbox.R - made->_hitbox.L, 40.0f);
		EXPECT_TRUE(made->GetState(ActorState::BoxOnlyCollisions));
	}

	TEST_F(GemRingTest, ATouchGivesEveryGemAndExactly800PointsOnceThenTheRingFliesApart)
	{
		for (std::uint8_t count : {0, 3, 20}) {
			GemRing* made = ring(count);
			// Held beyond the level's removal of it.
			const std::shared_ptr<Zelk2::Actors::ActorBase> keep = made->shared_from_this();
			run.step(5);
			auto player = EnvironmentTesting::standIn(run, made->_position);
			// Starting from 5 shows that the gems are added to those the player has: a ring of 3
			// leaves 8.
			player->_inventory.gems[0] = 5;
			made->OnCollect(player.get());
			EXPECT_EQ(player->_inventory.gems[0], 5 + (count == 0 ? 8 : count));
			// The score is 800 for any number of gems and arrives as one call. Three gems can't
			// share 800 evenly, so adding up a rounded score per gem would miss it.
			EXPECT_EQ(player->scores, std::vector<std::int32_t>{800});
			EXPECT_TRUE(made->_collected);
			// The ring has to outlive the touch in order to fly apart, so it is marked as
			// collected and stops colliding instead of being destroyed.
			EXPECT_FALSE(made->GetState(ActorState::ActorCollisions));
			EXPECT_FALSE(made->GetState(ActorState::Destroyed));

			// Touched again while it flies apart: nothing.
			made->OnCollect(player.get());
			EXPECT_EQ(player->_inventory.gems[0], 5 + (count == 0 ? 8 : count));
			EXPECT_EQ(player->scores.size(), 1u);

			std::int32_t frames = 0;
			// The limit of 200 makes a ring that doesn't end fail the frame count below instead of
			// hanging the test.
			while (!made->GetState(ActorState::Destroyed) && frames < 200) {
				run.step();
				frames++;
				if (frames == 50) {
					// The gems grow by 0.02 a frame, from 0.8 to 1.8 at frame 50.
					EXPECT_NEAR(made->_gems[0].Scale, 0.8f + 0.02f * 50.0f, 1e-4f);
					const Vorn::Vector2f d = made->_gems[0].Position - made->_position;
					// The flight starts at 32, the middle of the pulse, and adds 3.6 a frame. The
					// distance counts 49 frames where the scale counts 50, which gives 32 + 176.4
					// = 208.4.
					EXPECT_NEAR(std::sqrt(d.X * d.X + d.Y * d.Y), 32.0f + 3.6f * 49.0f, 1e-2f);
				}
			}
			// The frame whose start finds more than 100 frames flown ends it.
			EXPECT_EQ(frames, 102) << int(count);
		}
	}

	TEST_F(GemRingTest, ARingSavedWhileFlyingApartComesBackWithItsGemsEnlarged)
	{
		GemRing* made = ring(6);
		auto player = EnvironmentTesting::standIn(run, made->_position);
		made->OnCollect(player.get());
		run.step(40);
		Haxel::IO::MemoryStream record(128);
		made->OnSerialize(record);
		const std::string bytes(reinterpret_cast<const char*>(record.GetBuffer()), std::size_t(record.GetSize()));
		// The seed is the one-byte class index followed by the record, so the index tells which
		// class the record belongs to.
		const std::string index(1, char(ObjectTesting::classIndex(EventType::GemRing)));
		Testing::KeepFuzzSeed("ActorStateFuzzer", index + bytes);

		// Made with the same count as the saved ring and not stepped after the restore, so its
		// enlarged gems must come from reading the record itself.
		GemRing* copy = ring(6);
		Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
		copy->OnDeserialize(in);
		EXPECT_TRUE(copy->_collected);
		EXPECT_EQ(copy->_collectedTime, made->_collectedTime);
		EXPECT_EQ(copy->_angle, made->_angle);
		for (const GemRing::GemEntry& gem : copy->_gems) {
			// 40 frames of flight give 0.8 + 0.8 = 1.6.
			EXPECT_NEAR(gem.Scale, 0.8f + 0.02f * 40.0f, 1e-4f);
		}
		// Without this a ring restored in mid-flight could be touched again.
		EXPECT_FALSE(copy->GetState(ActorState::ActorCollisions));

		// Times that are not numbers, or past the flight, are brought back.
		std::string hostile = bytes.substr(0, bytes.size() - 9);
		const float nan = std::nanf("");
		const float huge = 1.0e30f;
		hostile.append(reinterpret_cast<const char*>(&nan), sizeof(float));
		hostile += char(1);
		hostile.append(reinterpret_cast<const char*>(&huge), sizeof(float));
		Testing::KeepFuzzSeed("ActorStateFuzzer", index + hostile);
		Haxel::IO::MemoryStream bad(hostile.data(), std::int64_t(hostile.size()));
		GemRing* third = ring(6);
		// The ring is destroyed within the steps below and its state is read afterwards, so the
		// test has to hold it.
		const std::shared_ptr<Zelk2::Actors::ActorBase> keep = third->shared_from_this();
		third->OnDeserialize(bad);
		EXPECT_EQ(third->_angle, 0.0f);
		// A time of 1e30 is brought down to 101 at most, so the flight ends normally within the
		// next three frames.
		EXPECT_LE(third->_collectedTime, 101.0f);
		run.step(3);
		EXPECT_TRUE(third->GetState(ActorState::Destroyed));
	}
}
