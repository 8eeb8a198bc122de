// The Freezer's shot through the real level loop: it freezes what it meets in the collision pass,
// breaks no tile, covers a destructible tile it cannot break with ice, and puffs out on walls and
// bounces.

#include "WeaponTestSupport.h"

#include <Zelk2/Actors/Environment/IceBlock.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using WeaponTesting::Firing;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Weapons::FreezerShot;

namespace
{
	// Fires shots along the row of a small room that holds two special tiles, steps the level and
	// reads back the shot, the tile map, the actors and the sounds. The shots start at y 80,
	// inside the 32-pixel row from 64 to 96 where both tiles stand. Sounds and actors belong to
	// the one level of a test, so later counts include what earlier shots in the same test left
	// behind.
	class FreezerShotTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			WeaponTesting::writeWeaponContent(run);
			ActorTesting::writeProbeContent(run);
			// A tile every weapon breaks at x 320, one only TNT breaks at x 448, a wall at x 576.
			ASSERT_TRUE(run.start(WeaponTesting::weaponLevel({
				"####################",
				"#..................#",
				"#.........x...t...##",
				"#..................#",
				"####################",
			})));
			ActorRun::reseed();
		}

		std::shared_ptr<FreezerShot> shot(float x, std::uint8_t upgrades = 0)
		{
			Firing firing;
			firing.position = {x, 80.0f};
			firing.speed = {6.0f, 0.0f};
			firing.upgrades = upgrades;
			return WeaponTesting::fire<FreezerShot>(run, firing);
		}

		ActorRun run;
	};

	TEST_F(FreezerShotTest, ItFreezesWhatItMeetsAndEndsThere)
	{
		auto target = run.spawn<ActorTesting::ProbeActor>({140.0f, 90.0f}, {}, Zelk2::EventType::Empty, ActorTesting::showing());
		// Without gravity it stays at the shot's height. The gap is 40 pixels and ten updates at
		// speed 6 cover up to 60, so the two meet in time.
		target->SetState(ActorState::Gravity, false);
		auto freezer = shot(100.0f);
		run.step(10);
		EXPECT_EQ(target->_freezeFrames > 150.0f, true);
		EXPECT_TRUE(freezer->GetState(ActorState::Destroyed));
		EXPECT_TRUE(target->perishes.empty()) << "strength 0: no damage";
	}

	TEST_F(FreezerShotTest, ItBreaksNoTileAndCoversOneItCannotBreakWithIce)
	{
		// 40 pixels short of the tile. Ten updates are far fewer than the 44 frames it lives, so
		// its end here comes from the tile and not from its time.
		auto first = shot(280.0f);
		run.step(10);
		EXPECT_TRUE(first->GetState(ActorState::Destroyed));
		EXPECT_EQ(run.level().countSounds("WallPoof"), 1u);
		Zelk2::Tiles::TileMap& tiles = *run.level().GetTileMap();
		EXPECT_FALSE(tiles.IsTileClear(10, 2)) << "the tile every weapon breaks still stands";
		EXPECT_TRUE(run.actorsOf<Zelk2::Actors::Environment::IceBlock>().empty());

		// Starts beyond the first tile, which spans 320 to 352 and still stands, and 38 pixels
		// before the one at 448.
		auto second = shot(410.0f);
		run.step(10);
		EXPECT_TRUE(second->GetState(ActorState::Destroyed));
		EXPECT_FALSE(tiles.IsTileClear(14, 2));
		EXPECT_EQ(run.actorsOf<Zelk2::Actors::Environment::IceBlock>().size(), 1u);
	}

	TEST_F(FreezerShotTest, ABouncePuffsItOutAndItsTimeRunsOutWithAPuff)
	{
		auto bounced = shot(100.0f);
		// Called directly, before any update, so the puff comes from the bounce alone.
		bounced->OnRicochet();
		EXPECT_TRUE(bounced->GetState(ActorState::Destroyed));
		EXPECT_EQ(run.level().countSounds("WallPoof"), 1u);
		EXPECT_EQ(WeaponTesting::explosionsOf(run, FreezerShot::PerishExplosion), 1u);

		for (const std::uint8_t upgrades : {std::uint8_t(0), std::uint8_t(1)}) {
			SCOPED_TRACE(upgrades);
			auto resting = shot(100.0f, upgrades);
			// At rest it meets no wall, which leaves its time as what ends it.
			resting->_velocity = Vorn::Vector2f(0.0f, 0.0f);
			const std::int32_t life = (upgrades != 0 ? 38 : 44);
			// Both sides of the limit are checked: a normal shot is alive after 43 updates and
			// gone after the 44th.
			run.step(life - 1);
			EXPECT_FALSE(resting->GetState(ActorState::Destroyed));
			run.step();
			EXPECT_TRUE(resting->GetState(ActorState::Destroyed));
		}
		// One from the bounce and one from each of the two shots that ran out.
		EXPECT_EQ(run.level().countSounds("WallPoof"), 3u);
	}
}
