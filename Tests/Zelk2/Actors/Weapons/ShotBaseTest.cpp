// The shot base through the real level loop: contacts with enemies, bouncing off objects and walls
// on the fake clock, the sub-stepped movement with its step counts, and the score of broken tiles.

#include "WeaponTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ActorTesting::ActorRun;
using WeaponTesting::TestEnemy;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Weapons::ShotBase;

namespace
{
	/** A shot of the base's rules alone: it moves by the sub-stepped movement and counts its wall hits and bounces. */
	class SteppedShot : public ShotBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails& details) override
		{
			// The base's activation runs first, so that the settings below have the last word: no
			// fall, and a life too long to end in any of these tests.
			ShotBase::OnActivated(details);
			SetState(ActorState::Gravity, false);
			SetState(ActorState::BoxOnlyCollisions, true);
			_timeLeft = 1000.0f;
			_strength = 1;
			return true;
		}
		void OnUpdateHitbox() override
		{
			// A box of 4 by 4 pixels around the position, worked out from the position alone.
			_hitbox = Vorn::AABBf(_position.X - 2.0f, _position.Y - 2.0f, _position.X + 2.0f, _position.Y + 2.0f);
		}
		void OnUpdate(float timeMult) override
		{
			Zelk2::Tiles::TileCollisionParams params;
			params.DestructType = Zelk2::Tiles::TileDestructType::Weapon;
			// Passed in afresh each frame, so what one frame's tile uses up is not missing in the
			// next: at strength 2 a shot can break one tile a frame and fly on.
			params.WeaponStrength = _strength;
			// The base's own update runs only when the movement returns true.
			if (MoveSubStepped(params, timeMult, SubStepMode::Destroying)) {
				ShotBase::OnUpdate(timeMult);
			}
		}
		void OnHitWall(float timeMult) override
		{
			static_cast<void>(timeMult);
			// The base's handler is deliberately not called: a wall hit is only counted and does
			// not end the shot here.
			wallHits++;
		}
		void OnRicochet() override
		{
			// Counts the bounce, then lets the base do the real rebound. A bounce that
			// TriggerRicochet turns down never gets here, so the count tells the two apart.
			ricochets++;
			ShotBase::OnRicochet();
		}

		std::int32_t wallHits = 0;
		std::int32_t ricochets = 0;
	};

	class ShotBaseTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Rows 0-7 of 16 columns: a room with a column of shot-destructible tiles at x 320 to 352.
			ASSERT_TRUE(run.start(WeaponTesting::weaponLevel({
				"################",
				"#..............#",
				"#.........x....#",
				"#.........x....#",
				"#..............#",
				"#..............#",
				"#..............#",
				"################",
			})));
		}

		std::shared_ptr<SteppedShot> shot(Vorn::Vector2f position, Vorn::Vector2f speed)
		{
			auto made = run.spawn<SteppedShot>(position);
			made->_velocity = speed;
			return made;
		}

		ActorTesting::FakeClock clock{100000000000ull};
		ActorRun run;
	};

	TEST_F(ShotBaseTest, AShotFliesThroughAnEnemyThatCannotHurtPlayersAndEndsOnOneThatCan)
	{
		for (const bool hurts : {false, true}) {
			SCOPED_TRACE(hurts ? "hurting enemy" : "harmless enemy");
			auto enemy = run.spawn<TestEnemy>({160.0f, 160.0f});
			enemy->_canHurtPlayer = hurts;
			auto flying = shot({120.0f, 160.0f}, {4.0f, 0.0f});
			// 16 frames at 4 pixels make 64, from 120 to 184. That is beyond the 176 asked for
			// below, so a shot that was not stopped has room to show it.
			run.step(16);
			// The enemy's own handler saw the shot either way: that is where the damage is dealt.
			EXPECT_NE(std::find(enemy->contacts.begin(), enemy->contacts.end(), flying.get()), enemy->contacts.end());
			EXPECT_EQ(flying->GetState(ActorState::Destroyed), hurts);
			if (!hurts) {
				EXPECT_GT(flying->_position.X, 176.0f) << "it flew on past the enemy";
			}
			// False in both cases, whether or not the contact ended the shot.
			EXPECT_FALSE(flying->OnHandleCollision(enemy.get()));
			enemy->SetState(ActorState::Destroyed, true);
			flying->SetState(ActorState::Destroyed, true);
			run.step();
		}
	}

	TEST_F(ShotBaseTest, TwoBouncesOffOneObjectWithinASecondEndTheShotAndLaterOnesDoNothing)
	{
		struct Case
		{
			const char* Name;
			double Seconds;
			bool Destroyed;
		};
		const Case cases[] = {{"0.5 s apart", 0.5, true}, {"1.5 s apart", 1.5, false}};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			auto crate = run.create<ActorTesting::ProbeActor>({200.0f, 100.0f});
			auto bouncing = shot({100.0f, 100.0f}, {6.0f, 0.0f});
			// Called directly, with no step of the level in between, so position and speed can
			// change only through the bounce itself.
			bouncing->TriggerRicochet(crate.get());
			EXPECT_EQ(bouncing->ricochets, 1);
			EXPECT_EQ(bouncing->_lastRicochet, crate.get());
			const Vorn::TimeStamp first = bouncing->_lastRicochetTime;
			const Vorn::Vector2f position = bouncing->_position;
			const Vorn::Vector2f speed = bouncing->_velocity;

			clock.advanceSeconds(c.Seconds);
			// The same object again: inside the second it ends the shot, after it the call does
			// nothing. That is why the position, speed and time saved above must still hold in
			// both cases.
			bouncing->TriggerRicochet(crate.get());
			EXPECT_EQ(bouncing->GetState(ActorState::Destroyed), c.Destroyed);
			// Neither case bounces again nor keeps a new time.
			EXPECT_EQ(bouncing->ricochets, 1);
			EXPECT_EQ(bouncing->_lastRicochetTime, first);
			EXPECT_EQ(bouncing->_position.X, position.X);
			EXPECT_EQ(bouncing->_velocity.X, speed.X);
			bouncing->SetState(ActorState::Destroyed, true);
		}
	}

	TEST_F(ShotBaseTest, AWallBounceWithinASecondOfTheLastBounceIsIgnored)
	{
		auto crate = run.create<ActorTesting::ProbeActor>({200.0f, 100.0f});
		auto bouncing = shot({100.0f, 100.0f}, {6.0f, 0.0f});
		// Null stands for a wall. Unlike a second bounce off one object, a second wall bounce
		// within the second is dropped without ending the shot.
		bouncing->TriggerRicochet(nullptr);
		EXPECT_EQ(bouncing->ricochets, 1);
		clock.advanceSeconds(0.5);
		bouncing->TriggerRicochet(nullptr);
		EXPECT_EQ(bouncing->ricochets, 1);
		EXPECT_FALSE(bouncing->GetState(ActorState::Destroyed));
		// An object bounces it whatever the time; a wall again only after a second.
		bouncing->TriggerRicochet(crate.get());
		EXPECT_EQ(bouncing->ricochets, 2);
		// Now 1.1 s after the crate's bounce and 1.6 s after the first wall bounce, so the wall
		// counts again. It also replaces the crate as the last thing bounced off, by null.
		clock.advanceSeconds(1.1);
		bouncing->TriggerRicochet(nullptr);
		EXPECT_EQ(bouncing->ricochets, 3);
		EXPECT_EQ(bouncing->_lastRicochet, nullptr);
	}

	TEST_F(ShotBaseTest, TheReboundGoesBackAlongTheSpeedAndReflectsItWithARandomSpread)
	{
		auto bouncing = shot({100.0f, 100.0f}, {10.0f, -5.0f});
		ActorRun::reseed();
		// Drawn in the order the rebound uses them: the first number spreads the vertical speed,
		// the second the horizontal. Seeding again afterwards lets the rebound draw the same two.
		const float u = Vorn::Random().NextFloat();
		const float v = Vorn::Random().NextFloat();
		ActorRun::reseed();
		// The qualified call goes straight to the base's rebound and leaves the counting override
		// out.
		bouncing->ShotBase::OnRicochet();
		// The shot goes back by 0.4 of its speed: 100 - 4 = 96 and 100 + 2 = 102. Each speed is
		// then turned round at 0.9 of its size, -9 and 4.5, with a spread of up to 2 either way.
		EXPECT_FLOAT_EQ(bouncing->_position.X, 96.0f);
		EXPECT_FLOAT_EQ(bouncing->_position.Y, 102.0f);
		EXPECT_FLOAT_EQ(bouncing->_velocity.Y, u * 4.0f - 2.0f + 4.5f);
		EXPECT_FLOAT_EQ(bouncing->_velocity.X, v * 4.0f - 2.0f - 9.0f);
	}

	TEST_F(ShotBaseTest, TheFramesMotionIsSplitIntoStepsOfAboutEightPixels)
	{
		struct Case
		{
			const char* Name;
			Vorn::Vector2f Speed;
			float TimeMult;
			// The position tests expected in the one frame. The limit of 24 cuts the number of
			// steps and not the way: 320 pixels are then done in steps of about 13.3.
			std::int32_t Steps;
			float Distance;
		};
		constexpr float nan = std::numeric_limits<float>::quiet_NaN();
		constexpr float inf = std::numeric_limits<float>::infinity();
		const Case cases[] = {
			// Limited to 16 in the first step: 3 steps of a third of 16.
			{"(20, 0)", {20.0f, 0.0f}, 1.0f, 3, 16.0f},
			{"(8, 0)", {8.0f, 0.0f}, 1.0f, 1, 8.0f},
			{"(9, 0)", {9.0f, 0.0f}, 1.0f, 2, 9.0f},
			{"(16, 0) at 2.5", {16.0f, 0.0f}, 2.5f, 6, 40.0f},
			{"(16, 0) at 20, at most 24 steps", {16.0f, 0.0f}, 20.0f, 24, 320.0f},
			{"(0, 0)", {0.0f, 0.0f}, 1.0f, 0, 0.0f},
			{"not a number", {nan, 0.0f}, 1.0f, 0, 0.0f},
			{"infinite", {inf, 0.0f}, 1.0f, 0, 0.0f},
			// Finite but far beyond an integer: the count is limited before it is converted.
			{"far beyond an integer", {3.0e30f, 0.0f}, 1.0f, 24, 16.0f},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			// Stays set on the run, which is harmless to other tests because each gets a fixture
			// of its own.
			run.timeMult = c.TimeMult;
			// Row 1 is open from x 32 to 480, so even the longest flight, 40 to 360, meets no wall
			// and the distance is the movement's alone.
			auto moving = shot({40.0f, 48.0f}, c.Speed);
			run.level().watched = moving.get();
			// Set back for each case, as the count would otherwise go on from the case before.
			run.level().positionTests = 0;
			run.step();
			EXPECT_EQ(run.level().positionTests, c.Steps);
			EXPECT_NEAR(moving->_position.X - 40.0f, c.Distance, 0.001f);
			EXPECT_EQ(moving->wallHits, 0);
			moving->SetState(ActorState::Destroyed, true);
			run.step();
		}
	}

	TEST_F(ShotBaseTest, AShotStandingStillInAWallNeverHitsIt)
	{
		// The middle of the corner tile, which is solid. Without speed there are no steps, so no
		// position is tested and the wall goes unnoticed.
		auto stuck = shot({16.0f, 16.0f}, {0.0f, 0.0f});
		run.level().watched = stuck.get();
		run.step(3);
		EXPECT_EQ(stuck->wallHits, 0);
		EXPECT_EQ(run.level().positionTests, 0);
		// Moving, it hits it at once.
		stuck->_velocity = Vorn::Vector2f(1.0f, 0.0f);
		run.step();
		EXPECT_EQ(stuck->wallHits, 1);
	}

	TEST_F(ShotBaseTest, ATileBrokenWithTheLastStrengthEndsTheShotInTheSameFrameAndScoresFiftyAPieceForAPlayer)
	{
		struct Case
		{
			const char* Name;
			std::int32_t Strength;
			bool PlayerOwner;
			std::int32_t Score;
			bool Destroyed;
		};
		const Case cases[] = {
			{"strength 1, a player's", 1, true, 50, true},
			// The strength is the shot's for each frame: one tile a frame leaves it flying.
			{"strength 2, a tile a frame", 2, true, 100, false},
			{"not a player's", 1, false, 0, true},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			// A fresh level for each case, since the one before has broken tiles in it.
			ASSERT_TRUE(run.start(WeaponTesting::weaponLevel({
				"################",
				"#..............#",
				"#.........x....#",
				"#.........x....#",
				"#..............#",
				"################",
			})));
			auto player = WeaponTesting::ownerPlayer(run);
			auto other = run.create<ActorTesting::ProbeActor>({0.0f, 0.0f});
			// Falling through the column of two tiles at x 320 to 352, y 64 to 128.
			auto breaking = shot({336.0f, 40.0f}, {0.0f, 0.0f});
			// Set after the spawn, because activation has put it to 1.
			breaking->_strength = c.Strength;
			breaking->_owner = (c.PlayerOwner ? std::shared_ptr<ActorBase>(player) : std::shared_ptr<ActorBase>(other));
			breaking->_velocity = Vorn::Vector2f(0.0f, 16.0f);
			std::int32_t frames = 0;
			// From y 40 at 16 pixels a frame, a shot that survives passes 150 in its seventh
			// frame; the 20 frames are only a stop for one that hangs.
			while (!breaking->GetState(ActorState::Destroyed) && breaking->_position.Y < 150.0f && frames < 20) {
				const std::int32_t before = player->_score;
				run.step();
				frames++;
				// The score changes in the step that breaks the tile, so at strength 1 the shot
				// must already be destroyed when that step returns.
				if (player->_score != before && c.Destroyed && c.Strength == 1) {
					EXPECT_TRUE(breaking->GetState(ActorState::Destroyed)) << "the strength ran out in this frame";
				}
			}
			// At strength 1 the first tile ends the shot and the second stays, giving 50; at
			// strength 2 both break for 100. The probe's shot ends just the same but brings the
			// player nothing.
			EXPECT_EQ(player->_score, c.Score);
			EXPECT_EQ(breaking->GetState(ActorState::Destroyed), c.Destroyed);
		}
	}

	TEST_F(ShotBaseTest, AShotOfNoWeaponAnswersMinusOne)
	{
		auto plain = run.create<ShotBase>({0.0f, 0.0f});
		// The cast turns the weapon type into a signed number that can be compared with -1.
		EXPECT_EQ(std::int8_t(plain->GetWeaponType()), -1);
		EXPECT_FALSE(plain->GetState(ActorState::Freezable));
		EXPECT_NE(plain->CastTo(Zelk2::Actors::TypeIds::ShotBase), nullptr);
		EXPECT_NE(plain->CastTo(Zelk2::Actors::TypeIds::ActorBase), nullptr);
	}
}
