// The gems: their score by colour, translucency and facing, the short life of flag bit 0, the
// collect delay of flag bit 2 during which a player passes through, and their state record.

#include <Zelk2/Actors/Collectibles/GemCollectible.h>

#include "../CreatureTestSupport.h"

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::EventType;

namespace
{
	const std::vector<std::string> Room = {"........", "........", "........", "........", "########"};

	using Zelk2::Actors::Collectibles::GemCollectible;

	// The colour is the raw event parameter and may be above 3; the score is the one expected
	// after masking.
	struct GemCase
	{
		std::uint8_t colour;
		std::int32_t score;
	};

	class GemScoreTest : public ::testing::TestWithParam<GemCase>
	{
	};

	TEST_P(GemScoreTest, AGemGivesOneGemOfItsColourAndItsScore)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto gem = creatures.placed<GemCollectible>({64.0f, 64.0f}, EventType::GemCollectible, {GetParam().colour});
		// Only the low two bits choose the colour, which keeps the index into the gem counts
		// within 0 to 3: parameter 6 becomes 6 & 3 = 2.
		const std::uint8_t colour = GetParam().colour & 3;
		EXPECT_EQ(gem->_gemType, colour);
		EXPECT_EQ(gem->_scoreValue, GetParam().score);
		EXPECT_FLOAT_EQ(gem->_renderer.GetColor().A, 0.7f);
		auto player = creatures.recordingPlayer();
		gem->OnHandleCollision(player.get());
		EXPECT_EQ(player->_inventory.gems[colour], 1);
		EXPECT_TRUE(gem->GetState(ActorState::Destroyed));
	}

	// Parameter 6 must score like 2, which covers the masking; colours 0 and 3 share the score of
	// 100.
	INSTANTIATE_TEST_SUITE_P(Colours, GemScoreTest,
		::testing::Values(GemCase{0, 100}, GemCase{1, 500}, GemCase{2, 1000}, GemCase{3, 100}, GemCase{6, 1000}));

	class GemCollectibleTest : public ::testing::Test
	{
	protected:
		// A failed ASSERT here makes the framework skip the test body, so the tests can rely on a
		// running level.
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Room));
		}
		CreatureRun creatures;
	};

	TEST_F(GemCollectibleTest, AGemWithACollectDelayPassesThroughAPlayerFor40Frames)
	{
		// The first parameter is the colour, the second holds the flag bits.
		auto gem = creatures.placed<GemCollectible>({64.0f, 64.0f}, EventType::GemCollectible, {0, GemCollectible::CollectDelayFlag});
		auto player = creatures.recordingPlayer();
		// 39 of the 40 frames leave a delay of 1, the last moment at which the gem must not be
		// taken.
		creatures.run.step(39);
		// The touch counts as handled even though nothing is collected, so the return value alone
		// doesn't tell whether the gem was taken.
		EXPECT_TRUE(gem->OnHandleCollision(player.get()));
		EXPECT_FALSE(gem->GetState(ActorState::Destroyed));
		EXPECT_EQ(player->_inventory.gems[0], 0);
		// The fortieth frame uses up the delay, and the same touch now takes the gem.
		creatures.run.step();
		gem->OnHandleCollision(player.get());
		EXPECT_TRUE(gem->GetState(ActorState::Destroyed));
		EXPECT_EQ(player->_inventory.gems[0], 1);
	}

	TEST_F(GemCollectibleTest, FlagBitZeroGivesAShortLifeAndBitOneTheOtherFacing)
	{
		// The empty state makes both gems dropped ones, since placed gems have no time-out to
		// compare. They share one position, so the checkerboard facing is the same for both and
		// only the flag can make them differ.
		auto plain = creatures.run.spawn<GemCollectible>({64.0f, 20.0f}, {}, EventType::GemCollectible);
		auto brief = creatures.run.spawn<GemCollectible>({64.0f, 20.0f}, {}, EventType::GemCollectible,
			{0, GemCollectible::ShortLifeFlag | GemCollectible::FlippedFlag});
		EXPECT_FLOAT_EQ(plain->_timeLeft, 5400.0f);
		EXPECT_FLOAT_EQ(brief->_timeLeft, 480.0f);
		EXPECT_NE(plain->IsFacingLeft(), brief->IsFacingLeft());
		// One frame past the short life of 480 and far below the normal 5400.
		creatures.run.step(481);
		EXPECT_TRUE(brief->GetState(ActorState::Destroyed));
		EXPECT_FALSE(plain->GetState(ActorState::Destroyed));
	}

	TEST_F(GemCollectibleTest, TheStateRecordKeepsTheCollectDelay)
	{
		auto gem = creatures.placed<GemCollectible>({64.0f, 64.0f}, EventType::GemCollectible, {0, GemCollectible::CollectDelayFlag});
		// Ten frames bring the delay from 40 to 30, a value that a new gem doesn't start with.
		creatures.run.step(10);
		std::string bytes = CreatureTesting::serialize(*gem);
		// Spawned without the flag, so a delay of 30 can only come from the record.
		auto restored = creatures.placed<GemCollectible>({96.0f, 64.0f}, EventType::GemCollectible);
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_collectDelay, 30.0f);
		const float nan = std::numeric_limits<float>::quiet_NaN();
		// The delay is the last float of the record. NaN is a case of its own, because every
		// ordering comparison with it is false and a plain check against a limit can let it
		// through.
		std::memcpy(bytes.data() + bytes.size() - 4, &nan, sizeof(nan));
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		// The bad value is dropped and the delay from the first restore stays.
		EXPECT_FLOAT_EQ(restored->_collectDelay, 30.0f);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "collect delay"));
	}
}
