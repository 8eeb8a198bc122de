// The tough turtle: 4 of health on Normal, 500 points; pressed into a corner it alternates turning
// and rising 2 pixels until it can move; it dies with a light unless a push box crushed it; its
// state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/TurtleTough.h>
#include <Zelk2/Actors/Solid/PushBox.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::TurtleTough;

namespace
{
	const std::vector<std::string> Room = {"#........#", "#........#", "#........#", "#........#", "##########"};
	constexpr float FloorTop = 128.0f;

	std::size_t lights(CreatureRun& creatures)
	{
		std::size_t count = 0;
		for (Zelk2::Actors::Explosion* explosion : creatures.run.actorsOf<Zelk2::Actors::Explosion>()) {
			count += (explosion->_type == Zelk2::Actors::Explosion::SmallLight ? 1 : 0);
		}
		return count;
	}

	TEST(TurtleToughTest, PressedIntoACornerItAlternatesTurningAndRisingUntilItCanMove)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto turtle = creatures.run.spawn<TurtleTough>({160.0f, CreatureTesting::standingY(FloorTop)});
		EXPECT_EQ(turtle->_hitPoints, 4);
		EXPECT_EQ(turtle->_scoreValue, 500u);
		EXPECT_TRUE(turtle->GetState(ActorState::ShortTileProbe));
		for (std::int32_t frame = 0; frame < 20 && !turtle->GetState(ActorState::Grounded); frame++) {
			creatures.run.step();
		}
		// Walking into the left wall with the first refusal behind it: this refusal lifts it.
		turtle->SetPosition({48.0f, turtle->_position.Y});
		turtle->SetFacingLeft(true);
		turtle->_velocity.X = -1.0f;
		turtle->_blockedLastStep = true;
		const float before = turtle->_position.Y;
		turtle->OnUpdate(1.0f);
		EXPECT_NEAR(turtle->_position.Y, before - 2.0f, 0.5f);
		EXPECT_TRUE(turtle->IsFacingLeft());
		// Not refused before: it turns.
		turtle->_blockedLastStep = false;
		turtle->SetPosition({48.0f, before});
		turtle->OnUpdate(1.0f);
		EXPECT_FALSE(turtle->IsFacingLeft());
		EXPECT_FLOAT_EQ(turtle->_velocity.X, 1.0f);
		EXPECT_TRUE(turtle->_blockedLastStep);
	}

	TEST(TurtleToughTest, ItDiesWithALightUnlessAPushBoxCrushedItAndItsStateRecordKeepsTheRefusal)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto shot = creatures.run.spawn<TurtleTough>({100.0f, CreatureTesting::standingY(FloorTop)});
		shot->Perish(creatures.shot(1).get());
		EXPECT_EQ(lights(creatures), 1u);
		auto crushed = creatures.run.spawn<TurtleTough>({200.0f, CreatureTesting::standingY(FloorTop)});
		auto box = creatures.run.create<Zelk2::Actors::Solid::PushBox>({200.0f, 40.0f});
		crushed->Perish(box.get());
		EXPECT_EQ(lights(creatures), 1u);
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 2u);

		auto walker = creatures.run.spawn<TurtleTough>({150.0f, CreatureTesting::standingY(FloorTop)});
		walker->_blockedLastStep = true;
		const std::string bytes = CreatureTesting::serialize(*walker);
		EXPECT_EQ(bytes.back(), char(1));
		auto restored = creatures.run.spawn<TurtleTough>({250.0f, CreatureTesting::standingY(FloorTop)});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_blockedLastStep);
	}
}
