// The stopwatch: 600 frames more shield time; without a shield it stays in Reforged gameplay and is
// taken for nothing in Legacy gameplay.

#include <Zelk2/Actors/Collectibles/StopwatchCollectible.h>

#include "../CreatureTestSupport.h"

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::EventType;

namespace
{
	const std::vector<std::string> Room = {"........", "........", "........", "........", "########"};

	// `reforged` and `shield` set the scene, `taken` is what should become of the stopwatch.
	struct ShieldCase
	{
		const char* name;
		bool reforged;
		bool shield;
		bool taken;
	};

	class StopwatchCollectibleTest : public ::testing::TestWithParam<ShieldCase>
	{
	};

	TEST_P(StopwatchCollectibleTest, TheStopwatchAddsShieldTimeOrIsTakenAsTheRulesSay)
	{
		const ShieldCase& c = GetParam();
		CreatureRun creatures;
		// The second argument chooses Reforged or Legacy gameplay and has to be set before the
		// stopwatch is placed.
		ASSERT_TRUE(creatures.start(Room, c.reforged));
		auto watch = creatures.placed<Zelk2::Actors::Collectibles::StopwatchCollectible>({64.0f, 64.0f}, EventType::StopwatchCollectible);
		auto player = creatures.recordingPlayer();
		if (c.shield) {
			// With 100 frames left, the added 600 must make 700; a stopwatch that set the time
			// would leave 600.
			player->SetShield(Zelk2::Actors::ShieldType::Fire, 100.0f);
		}
		watch->OnHandleCollision(player.get());
		// The player is asked in all four cases, even without a shield; the rules only decide what
		// a refusal means for the stopwatch.
		ASSERT_EQ(player->callsOf("IncreaseShieldTime").size(), 1u) << c.name;
		EXPECT_FLOAT_EQ(player->callsOf("IncreaseShieldTime")[0].First, 600.0f);
		EXPECT_EQ(watch->GetState(ActorState::Destroyed), c.taken) << c.name;
		EXPECT_FLOAT_EQ(player->_shieldTime, c.shield ? 700.0f : 0.0f) << c.name;
		// Its score is 0.
		for (const auto& call : player->callsOf("AddScore")) {
			EXPECT_EQ(call.First, 0.0f);
		}
	}

	// Only Reforged without a shield keeps the stopwatch. Legacy without one destroys it, while
	// the shield time stays 0.
	INSTANTIATE_TEST_SUITE_P(Rules, StopwatchCollectibleTest,
		::testing::Values(ShieldCase{"ReforgedWithShield", true, true, true}, ShieldCase{"ReforgedWithout", true, false, false},
			ShieldCase{"LegacyWithShield", false, true, true}, ShieldCase{"LegacyWithout", false, false, true}),
		[](const ::testing::TestParamInfo<ShieldCase>& info) { return std::string(info.param.name); });
}
