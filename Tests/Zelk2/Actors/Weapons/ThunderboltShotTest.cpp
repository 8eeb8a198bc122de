// The Thunderbolt's beam through the real level loop: it ends at once when its player turns or looks
// another way, follows the gun of a player aiming straight ahead (shortened by how far the gun ran,
// its tip swinging after it) and stays where it was fired when aimed upwards, hurts the enemies of
// its first contact frame by 2 and no later one, stops hurting once tiles used its strength up, sinks
// and fades with its age and ends with its animation. A beam without an animation ends when its light
// is gone. With its sheets made into textures (a window is open): its sparks, none inside a wall.

#include "WeaponTestSupport.h"
#include "../Player/Fixtures/PlayerContent.h"

#include <Vorn/Graphics/RenderTestSupport.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using ActorTesting::ActorRun;
using WeaponTesting::BeamFiring;
using WeaponTesting::EnemyWithRules;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::Weapons::ThunderboltShot;
using Zelk2::Tiles::DestructibleDebris;

namespace
{
	constexpr float Pi = std::numbers::pi_v<float>;

	/** A room, and a block of six damage stages at x 448 on row 4. */
	ActorTesting::LevelSpec room()
	{
		ActorTesting::LevelSpec spec = WeaponTesting::weaponLevel({
			"########################",
			"#......................#",
			"#......................#",
			"#......................#",
			"#.............m........#",
			"#......................#",
			"########################",
		});
		Fixtures::LevelFileAnimatedTile stages;
		stages.frames.assign(8, {0, LevelTesting::Tiles::Solid});
		spec.animatedTiles = {stages};
		LevelTesting::Symbol block = LevelTesting::event(Zelk2::EventType::DestructibleByWeapon, {0xFF, 0x03});
		block.Tile = 1024;
		spec.symbols['m'] = block;
		return spec;
	}

	/** The characters' content and, with `weapons`, the weapons' into `run`. */
	void writeContent(const ActorRun& run, bool weapons = true)
	{
		if (weapons) {
			WeaponTesting::writeWeaponContent(run);
		}
		PlayerContent::Write([&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
	}

	class ThunderboltShotTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			writeContent(run);
			ASSERT_TRUE(run.start(room()));
			ActorRun::reseed();
			owner = WeaponTesting::ownerPlayer(run);
			owner->SetPosition({200.0f, 100.0f});
		}

		/** The gun of the owner's pose: the sheet's gun spot lies 12 pixels before its hotspot and 6 above. */
		Vorn::Vector2f gun() const
		{
			return owner->_position + Vorn::Vector2f(owner->IsFacingLeft() ? -12.0f : 12.0f, -6.0f);
		}

		/** A beam the owner fires as it stands. */
		std::shared_ptr<ThunderboltShot> beam(float angle = 0.0f, bool firstBeam = false)
		{
			BeamFiring firing;
			firing.owner = owner;
			firing.gunspot = gun();
			firing.angle = angle;
			firing.facingLeft = owner->IsFacingLeft();
			firing.lookingUp = owner->_isLookingUp;
			firing.firstBeam = firstBeam;
			return WeaponTesting::fireBeam(run, firing);
		}

		ActorRun run;
		std::shared_ptr<Player> owner;
	};

	TEST_F(ThunderboltShotTest, TurningAroundOrLookingAnotherWayEndsTheBeamInTheNextUpdate)
	{
		struct Case
		{
			const char* Name;
			std::function<void(Player&)> Change;
		};
		const Case cases[] = {
			{"turning around", [](Player& p) { p.SetFacingLeft(!p.IsFacingLeft()); }},
			{"looking up", [](Player& p) { p._isLookingUp = true; }},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			owner->SetFacingLeft(false);
			owner->_isLookingUp = false;
			auto shot = beam();
			run.step(3);
			EXPECT_FALSE(shot->GetState(ActorState::Destroyed));
			c.Change(*owner);
			run.step();
			EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
			EXPECT_TRUE(shot->_hit);
			EXPECT_EQ(shot->_strength, 0);
		}
	}

	TEST_F(ThunderboltShotTest, ABeamFiredLookingUpStaysWhereItWasFired)
	{
		owner->_isLookingUp = true;
		auto shot = beam(3.0f * Pi / 2.0f);
		const Vorn::Vector2f fired = shot->_position;
		const Vorn::Vector2f end = shot->_endPoint;
		owner->SetPosition({230.0f, 90.0f});
		run.step(3);
		EXPECT_FALSE(shot->GetState(ActorState::Destroyed));
		EXPECT_EQ(shot->_position, fired);
		EXPECT_EQ(shot->_endPoint, end);
		EXPECT_EQ(shot->_renderer.GetScale(), Vorn::Vector2f(1.0f, 1.0f));
	}

	TEST_F(ThunderboltShotTest, ABeamFiredStraightAheadFollowsTheGunItsTipSwingingAfterIt)
	{
		auto shot = beam();
		EXPECT_EQ(shot->_endPoint, gun() + Vorn::Vector2f(140.0f, 0.0f));
		// The player runs 30 pixels on and rises 20.
		const Vorn::Vector2f oldEnd = shot->_endPoint;
		owner->SetPosition({230.0f, 80.0f});
		run.step();
		EXPECT_EQ(shot->_position, gun());
		// Shortened by the 30 pixels the gun ran within the frame, of a frame 140 wide.
		EXPECT_FLOAT_EQ(shot->_renderer.GetScale().X, 1.0f - 30.0f / 140.0f);
		// The tip swings after the gun, 0.4 of the way to where the beam pointed before.
		const float towardsOldEnd = std::atan2(oldEnd.Y - gun().Y, oldEnd.X - gun().X);
		EXPECT_NEAR(shot->GetAngle(), 0.4f * towardsOldEnd, 1.0e-5f);
		EXPECT_NEAR(shot->_endPoint.X, gun().X + 140.0f * std::cos(shot->GetAngle()), 1.0e-3f);
		EXPECT_NEAR(shot->_endPoint.Y, gun().Y + 140.0f * std::sin(shot->GetAngle()), 1.0e-3f);
		// A gun that ran farther than the frame is wide leaves nothing of the beam's length, never less.
		owner->SetPosition({500.0f, 80.0f});
		run.step();
		EXPECT_EQ(shot->_renderer.GetScale().X, 0.0f);
		// A gun standing still leaves it whole again.
		run.step();
		EXPECT_EQ(shot->_renderer.GetScale().X, 1.0f);
	}

	TEST_F(ThunderboltShotTest, TheEnemiesOfTheFirstContactFrameTakeTwoAndALaterOneNone)
	{
		auto first = run.spawn<EnemyWithRules>({300.0f, 94.0f});
		auto second = run.spawn<EnemyWithRules>({320.0f, 94.0f});
		auto shot = beam();
		run.step();
		EXPECT_EQ(first->_hitPoints, 10 - 2);
		EXPECT_EQ(second->_hitPoints, 10 - 2);
		EXPECT_TRUE(shot->_hit);
		run.step(2);
		EXPECT_EQ(first->_hitPoints, 10 - 2) << "once";
		auto later = run.spawn<EnemyWithRules>({280.0f, 94.0f});
		run.step(3);
		EXPECT_FALSE(later->contacts.empty());
		EXPECT_EQ(later->_hitPoints, 10);
		EXPECT_EQ(shot->_strength, 0);
	}

	TEST_F(ThunderboltShotTest, ABeamWhoseStrengthTilesUsedUpHurtsNoEnemy)
	{
		// Its box reaches the block of six stages at x 448: the block takes both of its strength.
		owner->SetPosition({330.0f, 150.0f});
		const std::int32_t score = owner->_score;
		auto enemy = run.spawn<EnemyWithRules>({420.0f, 144.0f});
		auto shot = beam();
		run.step();
		EXPECT_TRUE(shot->_hit);
		EXPECT_EQ(shot->_strength, 0);
		EXPECT_EQ(owner->_score - score, 50);
		Zelk2::Tiles::TileMap& tiles = *run.level().GetTileMap();
		EXPECT_EQ(tiles.GetTile(tiles.GetSpriteLayerIndex(), 4 * 24 + 14)->DestructFrameIndex, 2);
		EXPECT_FALSE(enemy->contacts.empty());
		EXPECT_EQ(enemy->_hitPoints, 10);
	}

	TEST_F(ThunderboltShotTest, ItsLightFollowsTheSineOfItsAgeAndIsGoneAfterAboutTwentyFiveAndAHalfFrames)
	{
		auto shot = beam(0.0f, true);
		ASSERT_NE(shot->_animation, nullptr);
		EXPECT_GE(shot->_animation->State, std::uint32_t(ThunderboltShot::Content::Opening)) << "a first beam opens";
		struct Moment
		{
			std::int32_t Updates;
			std::size_t Lights;
		};
		// The muzzle's two lights last while the age is below 0.5 (4 frames), the beam's six below pi.
		const Moment moments[] = {{1, 8}, {4, 8}, {5, 6}, {25, 6}, {26, 0}};
		std::int32_t updates = 0;
		for (const Moment& m : moments) {
			SCOPED_TRACE(m.Updates);
			run.step(m.Updates - updates);
			updates = m.Updates;
			const float age = 0.123f * float(m.Updates);
			EXPECT_NEAR(shot->_age, age, 1.0e-4f);
			const std::vector<Zelk2::Actors::LightEmitter> lights = WeaponTesting::lightsOf(*shot);
			ASSERT_EQ(lights.size(), m.Lights);
			if (m.Lights >= 6) {
				EXPECT_NEAR(lights[0].Intensity, 0.2f * std::sin(age), 1.0e-4f);
				// The first a quarter of the length behind the gun, the last at the tip.
				EXPECT_NEAR(lights[0].Pos.X, shot->_position.X - 35.0f, 1.0e-3f);
				EXPECT_NEAR(lights[5].Pos.X, shot->_endPoint.X, 1.0e-3f);
				EXPECT_NEAR(lights[5].Brightness, 0.1f * 0.2f * std::sin(age), 1.0e-4f);
			}
			if (m.Lights == 8) {
				EXPECT_NEAR(lights[6].Intensity, 0.9f * (1.0f - 2.0f * age), 1.0e-4f);
				EXPECT_EQ(lights[7].RadiusFar, 1200.0f);
			}
			// It sinks behind other sprites as it fades.
			EXPECT_EQ(shot->_renderer.GetLayer(), std::uint16_t(std::int32_t(498.0f - 10.0f * shot->_age)));
			EXPECT_FALSE(shot->GetState(ActorState::Destroyed));
		}
		Haxel::Containers::SmallVector<Zelk2::Actors::LightEmitter, 2> primary;
		shot->OnEmitPrimaryLights(primary);
		EXPECT_TRUE(primary.empty());
		// It ends with its animation of half a second.
		run.step(6);
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
	}

	TEST(ThunderboltWithoutContentTest, ABeamWithoutAnAnimationEndsWhenItsLightIsGoneAndKeepsItsLength)
	{
		ActorRun run;
		writeContent(run, false);
		ASSERT_TRUE(run.start(room()));
		auto owner = WeaponTesting::ownerPlayer(run);
		owner->SetPosition({200.0f, 100.0f});
		BeamFiring firing;
		firing.owner = owner;
		firing.gunspot = owner->_position + Vorn::Vector2f(12.0f, -6.0f);
		auto shot = WeaponTesting::fireBeam(run, firing);
		ASSERT_EQ(shot->_animation, nullptr);
		for (std::int32_t update = 1; update <= 25; update++) {
			// A gun that runs with no frame to measure it by leaves the beam whole.
			owner->SetPosition(owner->_position + Vorn::Vector2f(3.0f, 0.0f));
			run.step();
			ASSERT_FALSE(shot->GetState(ActorState::Destroyed)) << update;
			EXPECT_EQ(shot->_renderer.GetScale().X, 1.0f);
		}
		// The 26th update takes its age past pi.
		run.step();
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		run.step();
		EXPECT_TRUE(run.actorsOf<ThunderboltShot>().empty()) << "the level let go of it";
	}

	/** The same with textures: a window is open. */
	class ThunderboltSparksTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			WindowTest::SetUp();
			const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
			Zelk2::ContentResolver::Get().ApplyBasePalette(palette.data());
			run = std::make_unique<ActorRun>(true);
			writeContent(*run);
			ASSERT_TRUE(run->start(room()));
			metadata = Zelk2::ContentResolver::Get().RequestMetadata(ThunderboltShot::Content::MetadataPath, false);
			ASSERT_NE(metadata, nullptr);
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

		std::unique_ptr<ActorRun> run;
		Zelk2::Resources::Metadata* metadata = nullptr;
	};

	TEST_F(ThunderboltSparksTest, SparksFlyFromTheBeamBouncingAndAdditiveAboutOneInSixFramesAndNoneInsideAWall)
	{
		const Vorn::Vector2f start(100.0f, 100.0f);
		const Vorn::Vector2f end(240.0f, 100.0f);
		ActorRun::reseed();
		std::int32_t sparks = 0;
		for (std::int32_t frame = 0; frame < 600; frame++) {
			const std::size_t before = debris().size();
			ThunderboltShot::SpawnSparkDebris(&run->level(), metadata, start, end, 490, 1.0f);
			sparks += std::int32_t(debris().size() - before);
		}
		// 0.16 a frame.
		EXPECT_GT(sparks, 70);
		EXPECT_LT(sparks, 125);
		ASSERT_FALSE(debris().empty());
		const DestructibleDebris& spark = debris().back();
		EXPECT_EQ(spark.CollisionAction, DestructibleDebris::BounceOnTiles | DestructibleDebris::Additive);
		EXPECT_GE(spark.SizeX, 1.5f);
		EXPECT_LT(spark.SizeX, 3.0f);
		EXPECT_EQ(spark.Depth, 490);
		EXPECT_EQ(spark.Elasticity, 0.4f);
		EXPECT_FLOAT_EQ(spark.AccelerationY, 0.2f);
		EXPECT_NE(spark.DiffuseTexture, nullptr);

		// A beam lying inside the floor throws none: every point it could start from is solid.
		const std::size_t before = debris().size();
		for (std::int32_t frame = 0; frame < 200; frame++) {
			ThunderboltShot::SpawnSparkDebris(&run->level(), metadata, {100.0f, 208.0f}, {240.0f, 208.0f}, 490, 1000.0f);
		}
		EXPECT_EQ(debris().size(), before);
	}

	TEST_F(ThunderboltSparksTest, WithParticlesOffNoSparkIsThrownButTheSameNumbersAreDrawn)
	{
		std::uint32_t next[2];
		for (const std::uint8_t quality : {std::uint8_t(2), std::uint8_t(0)}) {
			Zelk2::PreferencesCache::ParticleQuality = quality;
			ActorRun::reseed();
			const std::size_t before = debris().size();
			ThunderboltShot::SpawnSparkDebris(&run->level(), metadata, {100.0f, 100.0f}, {240.0f, 100.0f}, 490, 1000.0f);
			EXPECT_EQ(debris().size(), before + (quality != 0 ? 1u : 0u));
			next[quality == 0 ? 0 : 1] = Vorn::Random().Next();
		}
		EXPECT_EQ(next[0], next[1]);
	}
}
