// The Electro shot through the real level loop: it passes invulnerable and harmless enemies and ends
// on the others, flies through walls, breaks weapon-destructible blocks up to its strength of 4 and
// lights with a growing light. With its sheets made into textures (a window is open): its ring of
// debris from the third update on, growing with the phase and turning the other way for a shot
// facing left, and with "Particle Quality" off no picture at all while everything else goes on.

#include "WeaponTestSupport.h"

#include <Vorn/Graphics/RenderTestSupport.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <cmath>

using ActorTesting::ActorRun;
using WeaponTesting::EnemyWithRules;
using WeaponTesting::Firing;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Weapons::ElectroShot;
using Zelk2::Tiles::DestructibleDebris;

namespace
{
	/**
		A wall at x 320 to 352, six blocks every weapon breaks with one hit from x 448, and below them at
		x 480 a block of six damage stages.
	*/
	WeaponTesting::LevelSpec walls()
	{
		ActorTesting::LevelSpec spec = WeaponTesting::weaponLevel({
			"##########################",
			"#........................#",
			"#.........#...xxxxxx.....#",
			"#..............m.........#",
			"##########################",
		});
		// Eight frames: six stages of damage before the last, and the debris.
		Fixtures::LevelFileAnimatedTile stages;
		stages.frames.assign(8, {0, LevelTesting::Tiles::Solid});
		spec.animatedTiles = {stages};
		LevelTesting::Symbol block = LevelTesting::event(Zelk2::EventType::DestructibleByWeapon, {0xFF, 0x03});
		block.Tile = 1024;
		spec.symbols['m'] = block;
		return spec;
	}

	std::shared_ptr<ElectroShot> electro(ActorRun& run, Vorn::Vector2f position, float speed, std::shared_ptr<Zelk2::Actors::ActorBase> owner = {})
	{
		Firing firing;
		firing.position = position;
		firing.speed = {speed, 0.0f};
		firing.owner = std::move(owner);
		return WeaponTesting::fire<ElectroShot>(run, firing);
	}

	class ElectroShotTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			WeaponTesting::writeWeaponContent(run);
			ASSERT_TRUE(run.start(walls()));
			ActorRun::reseed();
		}

		ActorRun run;
	};

	TEST_F(ElectroShotTest, ItPassesInvulnerableAndHarmlessEnemiesAndEndsOnAVulnerableOneThatCanHurtPlayers)
	{
		auto invulnerable = run.spawn<EnemyWithRules>({120.0f, 48.0f});
		invulnerable->SetState(ActorState::Invulnerable, true);
		auto harmless = run.spawn<EnemyWithRules>({160.0f, 48.0f});
		harmless->_canHurtPlayer = false;
		auto target = run.spawn<EnemyWithRules>({200.0f, 48.0f});
		auto shot = electro(run, {80.0f, 48.0f}, 4.0f);
		for (std::int32_t frame = 0; frame < 40 && !shot->GetState(ActorState::Destroyed); frame++) {
			run.step();
		}
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		EXPECT_GT(shot->_position.X, 180.0f) << "it flew through the first two";
		// Every one of them met it: the enemies' own handlers run, whatever the shot does.
		EXPECT_FALSE(invulnerable->contacts.empty());
		EXPECT_FALSE(harmless->contacts.empty());
		EXPECT_FALSE(target->contacts.empty());
		EXPECT_EQ(target->_hitPoints, 10 - 4);
		EXPECT_EQ(invulnerable->_hitPoints, 10);
		EXPECT_LT(harmless->_hitPoints, 10) << "a harmless enemy is still hurt by its own handler";
	}

	TEST_F(ElectroShotTest, ItFliesThroughWallsAndSpendsUpToItsStrengthOfFourOnBlocksEachFrame)
	{
		auto owner = WeaponTesting::ownerPlayer(run);
		// Through the plain wall: on and on.
		auto through = electro(run, {250.0f, 80.0f}, 4.0f);
		run.step(40);
		EXPECT_FALSE(through->GetState(ActorState::Destroyed));
		EXPECT_GT(through->_position.X, 352.0f);
		EXPECT_TRUE(run.actorsOf<Zelk2::Actors::Explosion>().empty()) << "it ends in none";
		through->SetState(ActorState::Destroyed, true);

		// Blocks of one hit each cost it one of its four a frame: it breaks them one after another and flies on.
		const std::int32_t score = owner->_score;
		auto breaking = electro(run, {400.0f, 80.0f}, 4.0f, owner);
		run.step(50);
		EXPECT_FALSE(breaking->GetState(ActorState::Destroyed));
		Zelk2::Tiles::TileMap& tiles = *run.level().GetTileMap();
		for (std::int32_t tx = 14; tx < 20; tx++) {
			EXPECT_EQ(tiles.IsTileClear(tx, 2), breaking->_position.X - 2.0f > float(tx * 32)) << tx;
		}
		EXPECT_EQ(owner->_score - score, 5 * 50);
		breaking->SetState(ActorState::Destroyed, true);

		// A block of six stages takes all four in one step: the shot ends there, the block still stands.
		auto spent = electro(run, {400.0f, 112.0f}, 4.0f, owner);
		run.step(30);
		EXPECT_TRUE(spent->GetState(ActorState::Destroyed));
		EXPECT_LT(spent->_position.X, 490.0f);
		EXPECT_FALSE(tiles.IsTileClear(15, 3));
		EXPECT_EQ(tiles.GetTile(tiles.GetSpriteLayerIndex(), 3 * 26 + 15)->DestructFrameIndex, 4);
	}

	TEST_F(ElectroShotTest, ItStaysHiddenOnItsBoxAtTheColdSpotAndItsLightGrowsWithThePhase)
	{
		auto shot = electro(run, {100.0f, 80.0f}, 0.0f);
		// The sheet has no cold spot: the box stands 2 pixels above the frame's bottom.
		EXPECT_EQ(shot->_hitbox, Vorn::AABBf(98.0f, 78.0f, 102.0f, 82.0f));
		run.step();
		EXPECT_TRUE(WeaponTesting::lightsOf(*shot).empty());
		run.step(31);
		EXPECT_FALSE(shot->_renderer.IsVisitEnabled()) << "never shown as a sprite";
		EXPECT_EQ(shot->_phase, 30.0f);
		const std::vector<Zelk2::Actors::LightEmitter> lights = WeaponTesting::lightsOf(*shot);
		ASSERT_EQ(lights.size(), 1u);
		EXPECT_FLOAT_EQ(lights[0].Intensity, 0.4f + 0.016f * 30.0f);
		EXPECT_FLOAT_EQ(lights[0].Brightness, 0.2f + 0.02f * 30.0f);
		EXPECT_EQ(lights[0].RadiusNear, 0.0f);
		EXPECT_FLOAT_EQ(lights[0].RadiusFar, 12.0f + 0.4f * 30.0f);
		// Its light is none of its own main lights.
		Haxel::Containers::SmallVector<Zelk2::Actors::LightEmitter, 2> primary;
		shot->OnEmitPrimaryLights(primary);
		EXPECT_TRUE(primary.empty());
	}

	/** The same with textures: a window is open. */
	class ElectroShotDrawnTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			WindowTest::SetUp();
			const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
			Zelk2::ContentResolver::Get().ApplyBasePalette(palette.data());
			run = std::make_unique<ActorRun>(true);
			WeaponTesting::writeWeaponContent(*run);
			ASSERT_TRUE(run->start(walls()));
			ActorRun::reseed();
		}

		void TearDown() override
		{
			run.reset();
			WindowTest::TearDown();
		}

		const Haxel::Containers::SmallVectorImpl<DestructibleDebris>& debris() const
		{
			return run->level().GetTileMap()->GetDebrisList();
		}

		/** The ring pieces of `size` across: the burst of one phase. */
		std::vector<DestructibleDebris> ringOf(float size) const
		{
			std::vector<DestructibleDebris> ring;
			for (const DestructibleDebris& piece : debris()) {
				if (piece.CollisionAction == 0 && std::fabs(piece.SizeX - size) < 1.0e-4f) {
					ring.push_back(piece);
				}
			}
			return ring;
		}

		std::unique_ptr<ActorRun> run;
	};

	TEST_F(ElectroShotDrawnTest, TheFirstBurstComesOnTheThirdUpdateAndTheRingGrowsWithThePhase)
	{
		auto shot = electro(*run, {100.0f, 80.0f}, 0.0f);
		run->step(2);
		EXPECT_TRUE(debris().empty());
		run->step();
		// Six ring pieces and two sparks.
		ASSERT_EQ(debris().size(), 8u);
		struct Burst
		{
			std::int32_t Updates;
			float Radius;
			float Size;
		};
		for (const Burst burst : {Burst{0, 2.0f, 8.0f}, Burst{30, 2.3f, 14.0f}}) {
			SCOPED_TRACE(burst.Updates);
			run->step(burst.Updates);
			const std::vector<DestructibleDebris> ring = ringOf(burst.Size);
			ASSERT_EQ(ring.size(), 6u);
			for (const DestructibleDebris& piece : ring) {
				EXPECT_NEAR(std::hypot(piece.PosX - shot->_position.X, piece.PosY - shot->_position.Y), burst.Radius, 1.0e-4f);
				EXPECT_EQ(piece.SizeY, piece.SizeX);
				EXPECT_EQ(piece.SpeedX, 0.0f);
				EXPECT_EQ(piece.Time, 60.0f);
				EXPECT_NE(piece.DiffuseTexture, nullptr);
			}
		}
		std::size_t sparks = 0;
		for (const DestructibleDebris& piece : debris()) {
			if (piece.CollisionAction == DestructibleDebris::Additive) {
				sparks++;
				EXPECT_GE(piece.SizeX, 2.0f);
				EXPECT_LT(piece.SizeX, 3.5f);
			}
		}
		EXPECT_GE(sparks, 2u);

		// However long a frame, one burst of eight pieces at most.
		run->timeMult = 2.5f;
		for (std::int32_t frame = 0; frame < 3; frame++) {
			const std::size_t before = debris().size();
			run->step();
			EXPECT_LE(debris().size(), before + 8u);
			EXPECT_EQ(ringOf(8.0f + 0.2f * (shot->_phase - 2.5f)).size(), 6u);
		}
	}

	TEST_F(ElectroShotDrawnTest, AShotFacingLeftTurnsItsRingTheOtherWay)
	{
		Zelk2::Resources::Metadata* metadata = Zelk2::ContentResolver::Get().RequestMetadata(ElectroShot::Content::MetadataPath, false);
		ASSERT_NE(metadata, nullptr);
		std::vector<DestructibleDebris> sides[2];
		for (const bool left : {false, true}) {
			ActorRun::reseed();
			const std::size_t before = debris().size();
			ElectroShot::SpawnParticles(&run->level(), metadata, {100.0f, 80.0f}, 500, left, false, 10.0f);
			ASSERT_EQ(debris().size(), before + 8u);
			sides[left ? 1 : 0].assign(debris().begin() + std::ptrdiff_t(before), debris().begin() + std::ptrdiff_t(before) + 6);
		}
		for (std::size_t i = 0; i < 6; i++) {
			SCOPED_TRACE(i);
			EXPECT_FLOAT_EQ(sides[1][i].PosX, sides[0][i].PosX);
			EXPECT_FLOAT_EQ(sides[1][i].PosY - 80.0f, -(sides[0][i].PosY - 80.0f));
			EXPECT_FLOAT_EQ(sides[1][i].Angle, -sides[0][i].Angle);
		}
	}

	TEST_F(ElectroShotDrawnTest, WithParticlesOffTheShotIsInvisibleButStillFliesLightsDamagesAndBreaksBlocks)
	{
		Zelk2::Resources::Metadata* metadata = Zelk2::ContentResolver::Get().RequestMetadata(ElectroShot::Content::MetadataPath, false);
		ASSERT_NE(metadata, nullptr);
		// The burst draws the same numbers whether its pieces are added or not.
		std::uint32_t next[2];
		for (const std::uint8_t quality : {std::uint8_t(2), std::uint8_t(0)}) {
			Zelk2::PreferencesCache::ParticleQuality = quality;
			ActorRun::reseed();
			ElectroShot::SpawnParticles(&run->level(), metadata, {100.0f, 80.0f}, 500, false, true, 0.0f);
			next[quality == 0 ? 0 : 1] = Vorn::Random().Next();
		}
		EXPECT_EQ(next[0], next[1]);
		const std::size_t kept = debris().size();
		EXPECT_EQ(kept, 8u);

		auto target = run->spawn<EnemyWithRules>({200.0f, 48.0f});
		auto owner = WeaponTesting::ownerPlayer(*run);
		auto atTarget = electro(*run, {150.0f, 48.0f}, 4.0f);
		auto atBlocks = electro(*run, {400.0f, 80.0f}, 4.0f, owner);
		run->step(5);
		EXPECT_EQ(debris().size(), kept) << "no ring";
		EXPECT_FALSE(atBlocks->_renderer.IsVisitEnabled());
		EXPECT_EQ(WeaponTesting::lightsOf(*atBlocks).size(), 1u);
		run->step(50);
		EXPECT_TRUE(atTarget->GetState(ActorState::Destroyed));
		EXPECT_EQ(target->_hitPoints, 10 - 4);
		EXPECT_TRUE(atBlocks->GetState(ActorState::Destroyed));
		EXPECT_TRUE(run->level().GetTileMap()->IsTileClear(14, 2));
		EXPECT_GT(owner->_score, 0);
		EXPECT_LE(debris().size(), kept);
	}
}
