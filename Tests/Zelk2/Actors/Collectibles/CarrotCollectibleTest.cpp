// The carrots: a normal carrot gives one health point with a short invulnerability and stays at full
// health; a full carrot restores all health, and at full health is taken in Reforged gameplay only.

#include <Zelk2/Actors/Collectibles/CarrotCollectible.h>

#include "../CreatureTestSupport.h"

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::EventType;

namespace
{
	// The floor is the fifth row, so its top is at y = 4 * 32 = 128 and a carrot placed at y = 64
	// hangs clear of it. There is no start tile, because a recording player is handed to the
	// carrot directly.
	const std::vector<std::string> Room = {"........", "........", "........", "........", "########"};

	using Zelk2::Actors::Collectibles::CarrotCollectible;

	// Health 5 counts as full in these cases. The last two fields are read only when the carrot is
	// taken, so refused rows leave them at 0.
	struct CarrotCase
	{
		const char* name;
		bool full;
		bool reforged;
		std::int32_t health;
		bool taken;
		float invulnerability;
		float score;
	};

	class CarrotCollectibleTest : public ::testing::TestWithParam<CarrotCase>
	{
	};

	TEST_P(CarrotCollectibleTest, ACarrotHealsOrStaysAsTheRulesSay)
	{
		const CarrotCase& c = GetParam();
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room, c.reforged));
		// The first event parameter selects the kind: 1 makes a full carrot, 0 a normal one.
		auto carrot = creatures.placed<CarrotCollectible>({64.0f, 64.0f}, EventType::CarrotCollectible, {std::uint8_t(c.full ? 1 : 0)});
		EXPECT_EQ(carrot->_isFull, c.full);
		EXPECT_EQ(carrot->_scoreValue, std::int32_t(c.full ? 500 : 200));
		auto player = creatures.recordingPlayer();
		player->_hitPoints = c.health;
		const Vorn::Vector2f position = carrot->_position;
		// The handler is called directly and no frame runs, so the carrot's own motion cannot
		// disturb the exact position check below.
		carrot->OnHandleCollision(player.get());
		EXPECT_EQ(carrot->GetState(ActorState::Destroyed), c.taken) << c.name;
		// The player is asked exactly once even when the carrot ends up refused, as with the
		// normal one at health 5.
		ASSERT_EQ(player->callsOf("AddHealth").size(), 1u);
		// An amount of -1 asks for all health, whatever is missing.
		EXPECT_EQ(player->callsOf("AddHealth")[0].First, c.full ? -1.0f : 1.0f);
		if (c.taken) {
			EXPECT_FLOAT_EQ(player->_invulnerableTime, c.invulnerability) << c.name;
			ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
			EXPECT_EQ(player->callsOf("AddScore")[0].First, c.score);
		} else {
			// A refused pick-up stays exactly where it was.
			EXPECT_TRUE(carrot->_floating);
			EXPECT_EQ(carrot->_position, position);
			EXPECT_TRUE(player->callsOf("AddScore").empty());
		}
	}

	// The two full-health rows of the full carrot differ only in the rule set, which isolates that
	// rule. The names become test name suffixes, so they must be unique and without spaces.
	INSTANTIATE_TEST_SUITE_P(Rules, CarrotCollectibleTest,
		::testing::Values(CarrotCase{"NormalHurt", false, true, 4, true, 48.0f, 200.0f}, CarrotCase{"NormalAtFullHealth", false, true, 5, false, 0, 0},
			CarrotCase{"FullAtFullHealthReforged", true, true, 5, true, 300.0f, 500.0f},
			CarrotCase{"FullAtFullHealthLegacy", true, false, 5, false, 0, 0}, CarrotCase{"FullHurtLegacy", true, false, 2, true, 300.0f, 500.0f}),
		[](const ::testing::TestParamInfo<CarrotCase>& info) { return std::string(info.param.name); });
}
