// The bomb: its fuse burns 40 to 90 frames, then it explodes with the common "Bomb" and a light and
// hurts the players within 40 pixels, pushing them away, but spares one in a sugar rush; a frozen
// bomb's fuse does not burn; damage cannot destroy it; its looks come from parameter byte 0.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Environment/Bomb.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::Bomb;

namespace
{
	const std::vector<std::string> Yard = {
		"....................",
		"...S................",
		"....................",
		"....................",
		"####################",
	};
	// The solid row of Yard is its fifth, so its top lies at 4 × 32 = 128 pixels; adding or
	// removing a row above it means changing this value too.
	constexpr float FloorTop = 128.0f;

	class BombTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Yard, true, {1, 2}));
			// The players have come to stand on the floor, the start's invulnerability gone.
			creatures.run.step(200);
		}

		// Spawns a bomb standing on the floor at `x`, with `look` as parameter byte 0.
		std::shared_ptr<Bomb> bomb(float x, std::uint8_t look = 0)
		{
			return creatures.run.spawn<Bomb>({x, CreatureTesting::standingY(FloorTop)}, {}, Zelk2::EventType::Bomb, {look, 0});
		}

		CreatureRun creatures;
	};

	TEST_F(BombTest, ItExplodesWhenItsFuseRunsOutHurtingPlayersNearbyButSparingOneInASugarRush)
	{
		auto lit = bomb(300.0f);
		EXPECT_GE(lit->_fuseTime, 40.0f);
		EXPECT_LT(lit->_fuseTime, 90.0f);
		EXPECT_FLOAT_EQ(lit->_restitution, 0.3f);
		// The players stand 20 pixels to either side, well within the 40-pixel reach, so only the
		// sugar rush given to the right one can account for their different outcomes.
		auto& left = creatures.placePlayer({lit->_position.X - 20.0f, lit->_position.Y - 6.0f}, 0);
		auto& right = creatures.placePlayer({lit->_position.X + 20.0f, lit->_position.Y - 6.0f}, 1);
		right._sugarRushLeft = 500.0f;
		// One frame for the level to see them where they are.
		const float fuse = lit->_fuseTime;
		lit->_fuseTime = 100.0f;
		creatures.run.step();
		// Health is read after the frame above, so the later comparison counts only what the
		// explosion takes.
		const std::int32_t leftHealth = left._hitPoints, rightHealth = right._hitPoints;
		ASSERT_FALSE(left.GetState(ActorState::Invulnerable));
		// Two updates of one frame each burn this fuse: after the first, 1 is left and the bomb
		// must still exist; the second brings it to 0. Calling OnUpdate directly keeps the level
		// from moving the players in between.
		lit->_fuseTime = 2.0f;
		lit->OnUpdate(1.0f);
		EXPECT_FALSE(lit->GetState(ActorState::Destroyed));
		lit->OnUpdate(1.0f);
		EXPECT_TRUE(lit->GetState(ActorState::Destroyed));
		EXPECT_GT(fuse, 2.0f);
		EXPECT_EQ(left._hitPoints, leftHealth - 1);
		// The push is negative because this player stands to the left of the bomb.
		EXPECT_FLOAT_EQ(left._pushForce.X, -8.0f);
		EXPECT_EQ(right._hitPoints, rightHealth);
		EXPECT_EQ(creatures.run.level().countCommonSounds("Bomb"), 1u);
		bool light = false;
		for (Zelk2::Actors::Explosion* explosion : creatures.run.actorsOf<Zelk2::Actors::Explosion>()) {
			light = light || (explosion->_type == Zelk2::Actors::Explosion::SmallLight && explosion->_renderer.GetLayer() == lit->_renderer.GetLayer());
		}
		EXPECT_TRUE(light);
	}

	TEST_F(BombTest, AFrozenBombsFuseDoesNotBurnAndDamageCannotDestroyIt)
	{
		auto lit = bomb(300.0f);
		lit->_fuseTime = 5.0f;
		lit->_freezeFrames = 30.0f;
		// One update fewer than the 30 frozen frames, so the bomb is still frozen when its fuse
		// and renderer are checked.
		for (std::int32_t frame = 0; frame < 29; frame++) {
			lit->OnUpdate(1.0f);
		}
		EXPECT_FLOAT_EQ(lit->_fuseTime, 5.0f);
		EXPECT_EQ(lit->_renderer.GetRendererType(), Zelk2::Actors::RendererType::FrozenMask);
		lit->DecreaseHealth(1000, creatures.shot(1000).get());
		EXPECT_FALSE(lit->GetState(ActorState::Destroyed));
		// The first of these six updates uses up the last frozen frame, which leaves five for the
		// fuse of 5.
		for (std::int32_t frame = 0; frame < 6; frame++) {
			lit->OnUpdate(1.0f);
		}
		EXPECT_TRUE(lit->GetState(ActorState::Destroyed));
	}

	TEST_F(BombTest, ItsLooksComeFromParameterByteZeroAndItsStateRecordKeepsTheFuse)
	{
		const char* looks[] = {"Object/Bomb", "Enemy/LizardFloat", "Enemy/LizardFloatXmas"};
		for (std::uint8_t look = 0; look < 3; look++) {
			auto made = bomb(100.0f + 40.0f * look, look);
			ASSERT_NE(made->_metadata, nullptr) << int(look);
			EXPECT_EQ(Testing::str(made->_metadata->Path), looks[look]);
			ASSERT_NE(made->_animation, nullptr);
			EXPECT_EQ(made->_animation->State, std::uint32_t(Bomb::Content::Burning));
		}
		// A look beyond the three known ones loads no metadata, yet the bomb is still made.
		auto plain = bomb(400.0f, 9);
		EXPECT_EQ(plain->_metadata, nullptr);

		auto kept = bomb(450.0f);
		kept->_fuseTime = 33.0f;
		std::string bytes = CreatureTesting::serialize(*kept);
		auto restored = bomb(500.0f);
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_fuseTime, 33.0f);
		const float nan = std::numeric_limits<float>::quiet_NaN();
		// The fuse is the last float of the record, so overwriting the final four bytes turns it
		// into NaN. The bomb must refuse it with a warning and keep the 33 restored before.
		std::memcpy(bytes.data() + bytes.size() - 4, &nan, sizeof(nan));
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "bomb"));
		EXPECT_FLOAT_EQ(restored->_fuseTime, 33.0f);
	}
}
