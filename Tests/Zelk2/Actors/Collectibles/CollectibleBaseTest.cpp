// The pick-up base: the bob phase of placed pick-ups, knocking a floating one loose, the time-out of
// dropped ones, the standard pick-up a player's touch gives, the sparkles and their lights, and the
// state record. Knocking by a turtle shell is shown with the shells.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Collectibles/CoinCollectible.h>
#include <Zelk2/Actors/Collectibles/GemCollectible.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Explosion;
using Zelk2::Actors::Collectibles::CoinCollectible;
using Zelk2::Actors::Collectibles::CollectibleBase;
using Zelk2::Actors::Collectibles::GemCollectible;
using Zelk2::EventType;

namespace
{
	const std::vector<std::string> Room = {"........", "........", "........", "........", "########"};

	class CollectibleBaseTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Room));
		}

		// The default state marks the pick-up as placed by the level, which makes it float. A
		// state passed in replaces that default, so a caller that adds a flag has to repeat
		// FromEventTile.
		template<class T>
		std::shared_ptr<T> placed(Vorn::Vector2f position, EventType type, std::vector<std::uint8_t> params = {},
			ActorState extra = ActorState::FromEventTile)
		{
			return creatures.run.spawn<T>(position, extra, type, std::move(params));
		}

		// Counts the explosions of one type among the run's actors, so that explosions of another
		// type don't disturb a check.
		std::size_t explosions(std::int32_t type)
		{
			std::size_t count = 0;
			for (Explosion* explosion : creatures.run.actorsOf<Explosion>()) {
				count += (explosion->_type == type ? 1 : 0);
			}
			return count;
		}

		CreatureRun creatures;
	};

	TEST_F(CollectibleBaseTest, PlacedPickUpsFloatAndBobOutOfStep)
	{
		auto coin = placed<CoinCollectible>({64.0f, 64.0f}, EventType::CoinCollectible);
		auto next = placed<CoinCollectible>({96.0f, 64.0f}, EventType::CoinCollectible);
		// Both phases fit (X + Y) / 16: (64 + 64) / 16 = 8 and (96 + 64) / 16 = 10. Neighbours
		// therefore start at different points of the swing.
		EXPECT_FLOAT_EQ(coin->_bobPhase, 8.0f);
		EXPECT_FLOAT_EQ(next->_bobPhase, 10.0f);
		EXPECT_TRUE(coin->_floating);
		EXPECT_FALSE(coin->GetState(ActorState::Gravity));
		// Zero stands for no time-out; a dropped gem starts with 5400 here instead.
		EXPECT_FLOAT_EQ(coin->_timeLeft, 0.0f);
		EXPECT_FLOAT_EQ(coin->_restitution, 0.6f);
		// Both start far outside the swing, so the first frame replaces them.
		float lowest = 1000.0f, highest = -1000.0f;
		// The 60 frames have to bring the coin within 0.2 pixels of both ends of its swing; a
		// slower bob would need more of them.
		for (std::int32_t frame = 0; frame < 60; frame++) {
			creatures.run.step();
			lowest = std::min(lowest, coin->_position.Y);
			highest = std::max(highest, coin->_position.Y);
		}
		// Centred 0.6 pixels below where it was placed, 3.2 pixels each way.
		EXPECT_NEAR(lowest, 64.6f - 3.2f, 0.2f);
		// With the line above this bounds the swing to about 61.4 to 67.8.
		EXPECT_NEAR(highest, 64.6f + 3.2f, 0.2f);
		// The bob moves Y alone.
		EXPECT_FLOAT_EQ(coin->_position.X, 64.0f);
	}

	TEST_F(CollectibleBaseTest, AShotKnocksAFloatingPickUpLooseOnce)
	{
		auto gem = placed<GemCollectible>({64.0f, 64.0f}, EventType::GemCollectible);
		auto shot = creatures.shot(1, {}, {8.0f, 0.0f});
		EXPECT_FALSE(gem->OnHandleCollision(shot.get()));
		// The push is checked as a range, 0.45 to 0.55 times the shot's 8, and not as one exact
		// value.
		EXPECT_GE(gem->_pushForce.X, 3.6f);
		EXPECT_LE(gem->_pushForce.X, 4.4f);
		EXPECT_FALSE(gem->_floating);
		EXPECT_TRUE(gem->GetState(ActorState::Gravity));
		const float push = gem->_pushForce.X;
		// The gem is no longer floating, so a second hit by the same shot must leave the push as
		// it is. Without that rule a shot overlapping the gem for several frames would push it
		// again and again.
		gem->OnHandleCollision(shot.get());
		EXPECT_FLOAT_EQ(gem->_pushForce.X, push);
		// Knocked loose, it never times out.
		EXPECT_FLOAT_EQ(gem->_timeLeft, 0.0f);
		// After 60 frames the gem has gone right by more than 6 pixels and down by more than 36,
		// so both the push and gravity have moved it.
		creatures.run.step(60);
		EXPECT_GT(gem->_position.X, 70.0f);
		EXPECT_GT(gem->_position.Y, 100.0f);
	}

	TEST_F(CollectibleBaseTest, AChargeKnocksItLooseAndOtherActorsDoNot)
	{
		auto gem = placed<GemCollectible>({64.0f, 64.0f}, EventType::GemCollectible);
		// A collision without a partner is allowed: it reports false and leaves the gem floating.
		EXPECT_FALSE(gem->OnHandleCollision(nullptr));
		EXPECT_FALSE(gem->OnHandleCollision(creatures.run.create<ActorTesting::ProbeActor>({16.0f, 16.0f}).get()));
		EXPECT_TRUE(gem->_floating);
		auto tnt = creatures.charge();
		// The charge gets an upward speed of 4, and the push must come out near a quarter of it,
		// -1 give or take 0.1. For the shot above the share was about one half.
		tnt->_velocity = {0.0f, -4.0f};
		gem->OnHandleCollision(tnt.get());
		EXPECT_FALSE(gem->_floating);
		EXPECT_LE(gem->_pushForce.Y, -0.9f);
		EXPECT_GE(gem->_pushForce.Y, -1.1f);
	}

	struct TimeOutCase
	{
		const char* name;
		bool forbidden;
		bool vanishes;
	};

	class CollectibleTimeOutTest : public ::testing::TestWithParam<TimeOutCase>
	{
	};

	TEST_P(CollectibleTimeOutTest, ADroppedGemVanishesAfter5400FramesUnlessTheModeForbidsIt)
	{
		const TimeOutCase& c = GetParam();
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		if (c.forbidden) {
			// The type is forbidden before the gem is spawned, so the rule holds for the gem's
			// whole life.
			creatures.run.level().forbiddenEventTypes.insert(EventType::GemCollectible);
		}
		// The empty state, without FromEventTile, makes this a dropped gem: it falls at once and
		// its time runs. The test calls spawn directly because the placed helpers would make it
		// float.
		auto gem = creatures.run.spawn<GemCollectible>({64.0f, 64.0f}, {}, EventType::GemCollectible);
		EXPECT_FALSE(gem->_floating);
		EXPECT_TRUE(gem->GetState(ActorState::Gravity));
		// One frame short of the 5400, where the gem must still be there in both cases. The two
		// frames after it lead to 5401, which leaves one frame of room for the order in which the
		// time is counted down and tested.
		creatures.run.step(5399);
		EXPECT_FALSE(gem->GetState(ActorState::Destroyed)) << c.name;
		creatures.run.step(2);
		EXPECT_EQ(gem->GetState(ActorState::Destroyed), c.vanishes) << c.name;
	}

	// The lambda turns the case's name into the test's name, so it may hold only letters, digits
	// and underscores.
	INSTANTIATE_TEST_SUITE_P(Modes, CollectibleTimeOutTest,
		::testing::Values(TimeOutCase{"allowed", false, true}, TimeOutCase{"forbidden", true, false}),
		[](const ::testing::TestParamInfo<TimeOutCase>& info) { return std::string(info.param.name); });

	TEST_F(CollectibleBaseTest, AStandardPickUpGivesTheScoreAndLeavesAnExplosion)
	{
		auto coin = placed<CoinCollectible>({64.0f, 64.0f}, EventType::CoinCollectible);
		auto player = creatures.recordingPlayer();
		// True tells the caller that the collision was handled; a hit by a shot reports false.
		EXPECT_TRUE(coin->OnHandleCollision(player.get()));
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 500.0f);
		EXPECT_TRUE(coin->GetState(ActorState::Destroyed));
		// No frame is stepped between the touch and this count, so the explosion has to be among
		// the actors as soon as the touch returns.
		EXPECT_EQ(explosions(CollectibleBase::PickupExplosion), 1u);
	}

	TEST_F(CollectibleBaseTest, ASparklingPickUpEmitsTwentyLightsOrbitingWithin36Pixels)
	{
		auto plain = placed<CoinCollectible>({64.0f, 64.0f}, EventType::CoinCollectible);
		// Illuminated is what sets the two coins apart; FromEventTile is repeated because this
		// argument replaces the default.
		auto sparkling = placed<CoinCollectible>({160.0f, 64.0f}, EventType::CoinCollectible, {}, ActorState::FromEventTile | ActorState::Illuminated);
		Haxel::Containers::SmallVector<Zelk2::Actors::LightEmitter, 0> lights;
		plain->OnEmitLights(lights);
		EXPECT_TRUE(lights.empty());
		// The sparkles' lights come from OnEmitLights alone. The list must still be empty here, or
		// the count of 20 below would include other lights.
		sparkling->OnEmitPrimaryLights(lights);
		EXPECT_TRUE(lights.empty());
		sparkling->OnEmitLights(lights);
		ASSERT_EQ(lights.size(), 20u);
		for (const Zelk2::Actors::LightEmitter& light : lights) {
			// Brightness runs from 0.22 to 0.42, which gives a far radius of 18.92 to 36.12
			// pixels; the 0.01 allows for rounding.
			EXPECT_GE(light.RadiusFar, 86.0f * 0.22f - 0.01f);
			EXPECT_LE(light.RadiusFar, 86.0f * 0.42f + 0.01f);
			// Intensity and far radius both follow from the one brightness: 0.3 gives 0.21 and
			// 25.8.
			EXPECT_FLOAT_EQ(light.Intensity, 0.7f * light.Brightness);
			EXPECT_FLOAT_EQ(light.RadiusFar, 86.0f * light.Brightness);
			const float dx = light.Pos.X - sparkling->_position.X;
			const float dy = light.Pos.Y - sparkling->_position.Y;
			EXPECT_LE(std::sqrt(dx * dx + dy * dy), 36.01f);
		}
		// The sparkles orbit backwards, 0.04 to 0.12 radians a frame.
		const float angle = sparkling->_glowPoints[0].Angle;
		// Angle and speed are read before the step, so that the new angle can be compared with
		// their sum.
		const float speed = sparkling->_glowPoints[0].AngularSpeed;
		EXPECT_LE(speed, -0.04f);
		EXPECT_GE(speed, -0.12f);
		creatures.run.step();
		EXPECT_FLOAT_EQ(sparkling->_glowPoints[0].Angle, angle + speed);
	}

	TEST_F(CollectibleBaseTest, ARestoredPickUpBobsOnFromTheStoredPhaseAndHeight)
	{
		auto coin = placed<CoinCollectible>({64.0f, 64.0f}, EventType::CoinCollectible);
		// Seven frames move the phase off its starting value, so a restore that merely worked the
		// phase out again from a position would fail.
		creatures.run.step(7);
		// Set by hand, because a placed coin holds 0 here and so does the one restored into, which
		// would prove nothing.
		coin->_timeLeft = 33.0f;
		const std::string bytes = CreatureTesting::serialize(*coin);
		// Placed elsewhere on purpose: its own height of 32 has to give way to the stored 64.
		auto restored = placed<CoinCollectible>({200.0f, 32.0f}, EventType::CoinCollectible);
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_bobPhase, coin->_bobPhase);
		EXPECT_FLOAT_EQ(restored->_bobBaseY, 64.0f);
		EXPECT_FLOAT_EQ(restored->_timeLeft, 33.0f);
		EXPECT_EQ(restored->_scoreValue, 500);
		EXPECT_TRUE(restored->_floating);

		std::string hostile = bytes;
		const float infinity = std::numeric_limits<float>::infinity();
		// The last four bytes of the record hold the height the bob is centred on. They are
		// overwritten in place, so the record keeps its length and its other values.
		std::memcpy(hostile.data() + hostile.size() - 4, &infinity, sizeof(infinity));
		// The capture has to exist before the record is read, or the warning would be missed.
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, hostile);
		// The infinite height is turned down and the 64 from the first restore remains.
		EXPECT_FLOAT_EQ(restored->_bobBaseY, 64.0f);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "pick-up"));
	}
}
