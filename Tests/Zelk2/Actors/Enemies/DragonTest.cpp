// The dragon and its flames: a player in front within 220 pixels gets three flames a burst (on the
// burst's frames 0, 11 and 22), then a pause of 60 frames after the mouth closes; a player behind
// makes it turn first; a frozen dragon does nothing; the flames fly at 1.6 to 1.8 pixels per frame
// for 60 frames with their two lights, cannot be hurt or frozen, and are weapon targets only in
// Reforged gameplay; the dragon dies with an explosion behind it.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Dragon.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::Dragon;

namespace
{
	const std::vector<std::string> Lair = {
		"........................................",
		"........................................",
		"........................................",
		"........................................",
		"########################################",
	};
	constexpr float FloorTop = 128.0f;
	constexpr float DragonX = 300.0f;

	class DragonTest : public ::testing::TestWithParam<bool>
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Lair, GetParam()));
			creatures.run.level().keepAdded = true;
			dragon = creatures.run.spawn<Dragon>({DragonX, CreatureTesting::standingY(FloorTop) - 8.0f});
			dragon->SetFacingLeft(false);
			prey = creatures.recordingPlayer({DragonX + 200.0f, dragon->_position.Y});
			creatures.run.level().crowd = {prey.get()};
		}

		std::size_t flames()
		{
			return creatures.run.level().addedOf<Dragon::Fire>().size();
		}

		CreatureRun creatures;
		std::shared_ptr<Dragon> dragon;
		std::shared_ptr<Fixtures::RecordingPlayer> prey;
	};

	TEST_P(DragonTest, APlayerInFrontGetsThreeFlamesABurstThenAPauseOf60Frames)
	{
		EXPECT_EQ(dragon->_scoreValue, 200u);
		std::vector<std::int32_t> flameFrames;
		std::int32_t closedAt = -1, reopenedAt = -1;
		bool wasAttacking = false;
		for (std::int32_t frame = 0; frame < 300 && reopenedAt < 0; frame++) {
			const std::size_t before = flames();
			creatures.run.step();
			if (flames() > before) {
				flameFrames.push_back(frame);
			}
			if (wasAttacking && !dragon->_attacking) {
				closedAt = frame;
				EXPECT_FLOAT_EQ(dragon->_timer, Dragon::PauseFrames);
			}
			if (closedAt >= 0 && reopenedAt < 0 && dragon->_transition != nullptr && dragon->_transition->State == std::uint32_t(Dragon::Content::Open)) {
				reopenedAt = frame;
			}
			wasAttacking = dragon->_attacking;
		}
		ASSERT_GE(flameFrames.size(), 3u);
		const std::int32_t burst = flameFrames[0];
		EXPECT_EQ(flameFrames[1] - burst, 11);
		EXPECT_EQ(flameFrames[2] - burst, 22);
		// Three of them, and then the mouth closes; it opens again when the pause of 60 frames is over.
		ASSERT_GE(closedAt, 0);
		EXPECT_EQ(std::count_if(flameFrames.begin(), flameFrames.end(), [&](std::int32_t f) { return f < closedAt; }), 3);
		ASSERT_GE(reopenedAt, 0);
		EXPECT_EQ(reopenedAt - closedAt, 61);

		// Each flame starts 14 pixels before the snout, 6 above, two layers up, and flies forward.
		Dragon::Fire* fire = creatures.run.level().addedOf<Dragon::Fire>()[0];
		EXPECT_EQ(fire->_activationPos.X, std::int32_t(dragon->_position.X) + 14);
		EXPECT_EQ(fire->_activationPos.Y, std::int32_t(dragon->_position.Y) - 6);
		EXPECT_EQ(fire->_renderer.GetLayer(), dragon->_renderer.GetLayer() + 2);
		EXPECT_FALSE(fire->IsFacingLeft());
	}

	TEST_P(DragonTest, APlayerBehindAWaitingDragonMakesItTurnFirst)
	{
		prey->SetPosition({DragonX - 150.0f, dragon->_position.Y});
		creatures.run.step();
		ASSERT_NE(dragon->_transition, nullptr);
		EXPECT_EQ(dragon->_transition->State, std::uint32_t(Dragon::Content::Turn));
		EXPECT_FALSE(dragon->IsFacingLeft());
		creatures.run.step(7);
		EXPECT_TRUE(dragon->IsFacingLeft());
		ASSERT_NE(dragon->_transition, nullptr);
		EXPECT_EQ(dragon->_transition->State, std::uint32_t(Dragon::Content::Open));
		creatures.run.step(8);
		ASSERT_GE(flames(), 1u);
		EXPECT_TRUE(creatures.run.level().addedOf<Dragon::Fire>()[0]->IsFacingLeft());
	}

	TEST_P(DragonTest, AFrozenDragonDoesNothing)
	{
		dragon->_freezeFrames = 200.0f;
		creatures.run.step(100);
		EXPECT_EQ(flames(), 0u);
		EXPECT_EQ(dragon->_transition, nullptr);
	}

	TEST_P(DragonTest, FlamesFlyFor60FramesWithTwoLightsAndAreWeaponTargetsOnlyInReforgedGameplay)
	{
		creatures.run.step(40);
		ASSERT_GE(flames(), 1u);
		Dragon::Fire* fire = creatures.run.level().addedOf<Dragon::Fire>()[0];
		EXPECT_GE(fire->_velocity.X, 1.6f);
		EXPECT_LT(fire->_velocity.X, 1.8f);
		EXPECT_TRUE(fire->GetState(ActorState::Invulnerable));
		EXPECT_FALSE(fire->GetState(ActorState::Freezable));
		EXPECT_FALSE(fire->GetState(ActorState::Gravity));
		EXPECT_TRUE(fire->_canHurtPlayer);
		EXPECT_EQ(fire->_isWeaponTarget, GetParam());
		// Not hurt by a shot; homing weapons never aim at it in either rule set.
		const std::int32_t health = fire->_hitPoints;
		fire->OnHandleCollision(creatures.shot(3).get());
		EXPECT_EQ(fire->_hitPoints, health);
		EXPECT_FALSE(fire->IsWeaponTarget(nullptr));

		Haxel::Containers::SmallVector<Zelk2::Actors::LightEmitter, 4> lights;
		fire->OnEmitLights(lights);
		ASSERT_EQ(lights.size(), 2u);
		EXPECT_EQ(lights[0].Pos, fire->_position);
		EXPECT_FLOAT_EQ(lights[0].Intensity, 0.85f);
		EXPECT_FLOAT_EQ(lights[0].Brightness, 0.6f);
		EXPECT_FLOAT_EQ(lights[0].RadiusFar, 30.0f);
		EXPECT_FLOAT_EQ(lights[1].Intensity, 0.2f);
		EXPECT_FLOAT_EQ(lights[1].Brightness, 0.0f);
		EXPECT_FLOAT_EQ(lights[1].RadiusFar, 140.0f);

		// A flame made now lives 60 frames.
		auto fresh = creatures.run.spawn<Dragon::Fire>({100.0f, 40.0f});
		creatures.run.step(60);
		EXPECT_FALSE(fresh->GetState(ActorState::Destroyed));
		creatures.run.step();
		EXPECT_TRUE(fresh->GetState(ActorState::Destroyed));
	}

	TEST_P(DragonTest, ItDiesWithAnExplosionBehindItAndTheStateRecordKeepsItsBurst)
	{
		auto player = creatures.recordingPlayer();
		dragon->Perish(creatures.shot(1, player).get());
		bool exploded = false;
		for (Zelk2::Actors::Explosion* explosion : creatures.run.level().addedOf<Zelk2::Actors::Explosion>()) {
			exploded = exploded || (explosion->_type == 0 && explosion->_renderer.GetLayer() == dragon->_renderer.GetLayer() - 2);
		}
		EXPECT_TRUE(exploded);
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 200.0f);

		auto other = creatures.run.spawn<Dragon>({100.0f, 40.0f});
		other->_attacking = true;
		other->_timer = 12.0f;
		other->_fireTime = 3.0f;
		std::string bytes = CreatureTesting::serialize(*other);
		auto restored = creatures.run.spawn<Dragon>({150.0f, 40.0f});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_attacking);
		EXPECT_FLOAT_EQ(restored->_timer, 12.0f);
		EXPECT_FLOAT_EQ(restored->_fireTime, 3.0f);
		bytes[bytes.size() - 9] = char(2);
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "dragon"));
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, DragonTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });
}
