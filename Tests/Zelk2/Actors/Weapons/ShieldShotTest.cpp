// The three shield shots through the real level loop, as tables over the classes: they never bounce
// off a ricochet tile but end on it with their explosion, only the water shield's runs out in the
// air without one, the fire shield's thaws what is frozen (it reports the Toaster's weapon, so a
// frozen push box takes it for a flame) while a water shield's vanishes on a push box as a Blaster's
// shot does, and the lightning shield's firing sound follows it and stops when it goes.

#include "WeaponTestSupport.h"
#include "../ObjectTestSupport.h"

#include <Vorn/Audio/AudioBufferPlayer.h>
#include <Zelk2/Actors/Solid/PushBox.h>

#include <gtest/gtest.h>

#include <functional>

using ActorTesting::ActorRun;
using WeaponTesting::EnemyWithRules;
using WeaponTesting::Firing;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Weapons::ProjectileShot;
using Zelk2::Actors::Weapons::ShieldFireShot;
using Zelk2::Actors::Weapons::ShieldLightningShot;
using Zelk2::Actors::Weapons::ShieldWaterShot;

namespace
{
	using Maker = std::function<std::shared_ptr<ProjectileShot>(ActorRun&, const Firing&)>;

	// Wraps the templated fire call in one function type, so that shots of three classes can stand
	// in one table; the lambda hands each back as a pointer to the common ProjectileShot.
	template<class T>
	Maker maker()
	{
		return [](ActorRun& run, const Firing& firing) -> std::shared_ptr<ProjectileShot> { return WeaponTesting::fire<T>(run, firing); };
	}

	struct ShieldClass
	{
		const char* Name;
		Maker Make;
		// The kind of explosion, as explosionsOf counts it. Water and lightning share 3, so a test
		// counts before it fires and looks only at the difference.
		std::int32_t Explosion;
	};

	// The order matters: tests below pick fire, water and lightning as entries 0, 1 and 2, and one
	// tells fire by the address of its entry.
	const ShieldClass classes[] = {
		{"fire", maker<ShieldFireShot>(), 7},
		{"water", maker<ShieldWaterShot>(), 3},
		{"lightning", maker<ShieldLightningShot>(), 3},
	};

	class ShieldShotTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			WeaponTesting::writeWeaponContent(run);
			ObjectTesting::writeObjectContent(run);
			// A ricochet tile at x 320 on row 2.
			ASSERT_TRUE(run.start(WeaponTesting::weaponLevel({
				"################",
				"#..............#",
				"#.........r....#",
				"#..............#",
				"#..............#",
				"################",
			})));
			// Comes after the level's start, so each test's random draws begin at the same point
			// whatever loading has drawn.
			ActorRun::reseed();
		}

		/** A shot fired to the right at 7 pixels a frame. */
		std::shared_ptr<ProjectileShot> fire(const ShieldClass& shield, Vorn::Vector2f position, float speed = 7.0f)
		{
			Firing firing;
			firing.position = position;
			firing.speed = {speed, 0.0f};
			return shield.Make(run, firing);
		}

		// Declared before the run, so that it is built first and outlives it.
		ActorTesting::FakeClock clock{100000000000ull};
		ActorRun run;
	};

	TEST_F(ShieldShotTest, NoShieldShotBouncesOffARicochetTileEachEndsThereWithItsExplosion)
	{
		for (const ShieldClass& shield : classes) {
			SCOPED_TRACE(shield.Name);
			const std::size_t before = WeaponTesting::explosionsOf(run, shield.Explosion);
			auto shot = fire(shield, {250.0f, 80.0f});
			// Unstopped, 12 frames at 7 pixels would carry the shot 84 pixels, from 250 to 334 and
			// past the tile's left edge at 320. An end between 300 and 320 therefore shows that
			// the tile stopped it.
			run.step(12);
			EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
			EXPECT_LT(shot->_position.X, 320.0f);
			EXPECT_GT(shot->_position.X, 300.0f);
			EXPECT_EQ(WeaponTesting::explosionsOf(run, shield.Explosion), before + 1);
			clock.advanceSeconds(2.0);
		}
		// Checked after the loop, so neither sound may have come from any of the three shots.
		EXPECT_EQ(run.level().countSounds("Ricochet"), 0u);
		EXPECT_EQ(run.level().countSounds("WallPoof"), 0u);
	}

	TEST_F(ShieldShotTest, OnlyTheWaterShieldsShotRunsOutInTheAirWithoutAnExplosion)
	{
		struct Case
		{
			const ShieldClass& Shield;
			// The life in frames: the shot must still be there after Time - 1 steps and gone after
			// one more.
			float Time;
			bool Explodes;
		};
		const Case cases[] = {{classes[0], 30.0f, true}, {classes[1], 35.0f, false}, {classes[2], 30.0f, true}};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Shield.Name);
			const std::size_t before = WeaponTesting::explosionsOf(run, c.Shield.Explosion);
			// Standing still in open space, the shot meets nothing, so only its running time can
			// end it.
			auto shot = fire(c.Shield, {100.0f, 112.0f}, 0.0f);
			run.step(std::int32_t(c.Time) - 1);
			EXPECT_FALSE(shot->GetState(ActorState::Destroyed));
			run.step();
			EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
			EXPECT_EQ(WeaponTesting::explosionsOf(run, c.Shield.Explosion), before + (c.Explodes ? 1 : 0));
			// No sound of its own when its time runs out.
			EXPECT_TRUE(run.level().sounds.empty());
		}
	}

	TEST_F(ShieldShotTest, OnlyTheFireShieldsShotThawsAFrozenEnemy)
	{
		for (const ShieldClass& shield : classes) {
			SCOPED_TRACE(shield.Name);
			// The loop variable refers to the table's own entry, so comparing addresses is enough.
			// This flag hides the fixture's method of the same name, which is why the call below
			// goes through this.
			const bool fire = (&shield == &classes[0]);
			auto enemy = run.spawn<EnemyWithRules>({200.0f, 112.0f});
			// Far more than the 16 frames stepped below, so the ice cannot run out by itself and a
			// thaw must come from the shot.
			enemy->_freezeFrames = 100.0f;
			enemy->_renderer._paused = true;
			auto shot = this->fire(shield, {150.0f, 112.0f});
			const std::size_t breaks = run.level().countCommonSounds("IceBreak");
			// The shot has some 50 pixels to go and 15 frames would cover 105; the limit only
			// keeps a shot that misses from looping for ever.
			for (std::int32_t frame = 0; frame < 15 && !shot->GetState(ActorState::Destroyed); frame++) {
				run.step();
			}
			ASSERT_TRUE(shot->GetState(ActorState::Destroyed)) << "it ends on the enemy";
			// The hit itself leaves at most one frame of ice. The sound and the end of the freeze
			// are looked for one step later.
			EXPECT_EQ(enemy->_freezeFrames <= 1.0f, fire);
			run.step();
			EXPECT_EQ(run.level().countCommonSounds("IceBreak"), breaks + (fire ? 1 : 0));
			EXPECT_EQ(enemy->_freezeFrames > 0.0f, !fire);
			EXPECT_LT(enemy->_hitPoints, 10) << "it deals its strength";
			// Cleared away, so that the next class's shot meets only its own enemy.
			enemy->SetState(ActorState::Destroyed, true);
			run.step();
		}
	}

	TEST_F(ShieldShotTest, APushBoxTakesTheFireShieldsShotForAFlameAndTheOthersForABlastersShot)
	{
		struct Case
		{
			const ShieldClass& Shield;
			WeaponType Weapon;
			// The upper bound after the hit. The check allows 20 frames below it, since the freeze
			// may count down during the flight: 600 may have become 585 after 15 frames.
			float FreezeAfter;
		};
		const Case cases[] = {
			{classes[0], WeaponType::Toaster, 1.0f},
			{classes[1], WeaponType::Blaster, 600.0f},
			{classes[2], WeaponType::Blaster, 600.0f},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Shield.Name);
			auto* box = ObjectTesting::spawnEvent<Zelk2::Actors::Solid::PushBox>(run, Zelk2::EventType::PushBox, {200.0f, 150.0f});
			ASSERT_NE(box, nullptr);
			// The box gets 20 frames to settle before it is frozen and measured, because the shot
			// flies level at the height read here.
			run.step(20);
			box->_freezeFrames = 600.0f;
			const float y = (box->_hitbox.T + box->_hitbox.B) * 0.5f;
			const std::size_t before = WeaponTesting::explosionsOf(run, c.Shield.Explosion);
			auto shot = fire(c.Shield, {150.0f, y});
			EXPECT_EQ(shot->GetWeaponType(), c.Weapon);
			for (std::int32_t frame = 0; frame < 15 && !shot->GetState(ActorState::Destroyed); frame++) {
				run.step();
			}
			// It vanishes on the box, with its explosion.
			EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
			// At most 8 pixels past the box's left side: the shot ended on the near side and did
			// not pass through.
			EXPECT_LT(shot->_position.X, box->_hitbox.L + 8.0f);
			EXPECT_EQ(WeaponTesting::explosionsOf(run, c.Shield.Explosion), before + 1);
			EXPECT_LE(box->_freezeFrames, c.FreezeAfter);
			EXPECT_GT(box->_freezeFrames, c.FreezeAfter - 20.0f);
			box->SetState(ActorState::Destroyed, true);
			run.step();
		}
	}

	/** A sound player that writes down being stopped. */
	class RecordingPlayer : public Vorn::AudioBufferPlayer
	{
	public:
		RecordingPlayer() : AudioBufferPlayer(nullptr) {}
		void stop() override
		{
			// Counts the call and still passes it on, so the player behaves as it would without
			// the counting.
			stops++;
			AudioBufferPlayer::stop();
		}
		std::int32_t stops = 0;
	};

	TEST_F(ShieldShotTest, TheLightningShieldsFiringSoundFollowsItsShotAndStopsWhenTheShotGoes)
	{
		Firing firing;
		firing.position = {100.0f, 112.0f};
		firing.gunspot = Vorn::Vector2f(110.0f, 110.0f);
		firing.speed = {7.0f, 0.0f};
		auto shot = WeaponTesting::fire<ShieldLightningShot>(run, firing);
		auto sound = std::make_shared<RecordingPlayer>();
		// Put in by hand before the first step, so that the shot moves and stops a player the test
		// can watch.
		shot->_sound = sound;
		run.step(3);
		EXPECT_EQ(sound->position(), Vorn::Vector3f(shot->_position.X, shot->_position.Y, 0.8f));
		EXPECT_EQ(sound->stops, 0);
		shot->SetState(ActorState::Destroyed, true);
		// The test gives up its own pointer, so that it does not keep the shot, and with it the
		// sound, alive past the next step.
		shot.reset();
		run.step();
		EXPECT_EQ(sound->stops, 1);
		EXPECT_EQ(sound.use_count(), 1) << "the shot let go of it";
	}

	TEST_F(ShieldShotTest, TheFireAndLightningShieldsShotsGlowOnceShownAndTheWaterShieldsDoesNot)
	{
		struct Case
		{
			const ShieldClass& Shield;
			// Intensity, brightness, near radius and far radius, in this order; an empty list
			// means no light at all.
			std::vector<float> Light;
		};
		const Case cases[] = {
			{classes[0], {0.8f, 0.6f, 0.0f, 50.0f}},
			{classes[1], {}},
			{classes[2], {0.2f, 0.2f, 5.0f, 40.0f}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Shield.Name);
			auto shot = fire(c.Shield, {100.0f, 112.0f}, 0.0f);
			// Two frames, because a shot is not yet shown in its first.
			run.step(2);
			const std::vector<Zelk2::Actors::LightEmitter> lights = WeaponTesting::lightsOf(*shot);
			ASSERT_EQ(lights.size(), c.Light.empty() ? 0u : 1u);
			if (!c.Light.empty()) {
				EXPECT_EQ(lights[0].Intensity, c.Light[0]);
				EXPECT_EQ(lights[0].Brightness, c.Light[1]);
				EXPECT_EQ(lights[0].RadiusNear, c.Light[2]);
				EXPECT_EQ(lights[0].RadiusFar, c.Light[3]);
			}
			// The Blaster's box.
			EXPECT_EQ(shot->_hitbox, Vorn::AABBf(97.0f, 110.0f, 103.0f, 116.0f));
			shot->SetState(ActorState::Destroyed, true);
		}
	}
}
