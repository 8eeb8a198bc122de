// The push box's contacts: what each weapon's shot does to it and to the shot, the freezing rules
// for everything else, its look by parameter, and (Reforged only) a box falling on an enemy below it,
// met through the collision pass by a stand-in enemy that applies the enemy side's rule.

#include "../ObjectTestSupport.h"

#include <Zelk2/Actors/Enemies/EnemyBase.h>
#include <Zelk2/Actors/Solid/PushBox.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Solid::PushBox;

namespace
{
	/** An enemy that takes 10 from a push box falling onto it in Reforged gameplay, as the enemy base does. */
	class StandInEnemy : public Zelk2::Actors::Enemies::EnemyBase
	{
	public:
		// Without gravity the enemy stays where the test puts it, so only the box moves. With 20
		// health, one hit of 10 leaves it alive and the loss easy to read.
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			SetState(ActorState::BoxOnlyCollisions, true);
			SetState(ActorState::Gravity, false);
			_hitPoints = _maxHitPoints = 20;
			return true;
		}
		bool OnHandleCollision(ActorBase* other) override
		{
			// Y grows downwards, so a positive speed means the box is falling. The enemy's
			// position must also lie below the box's bottom edge: for an enemy at y 150 with its
			// top at 140, the hit counts only while that edge is between 140 and 150. A resting
			// box, or one beside the enemy, does no harm.
			if (PushBox* box = other->As<PushBox>(); box != nullptr && _level->IsReforged() && box->_velocity.Y > 0.0f && _position.Y > box->_hitbox.B) {
				DecreaseHealth(10, box);
				return true;
			}
			return false;
		}
	};

	class PushBoxTest : public ::testing::Test
	{
	protected:
		void start(bool reforged = true)
		{
			// The object content is written before the run starts, so it is already there when the
			// level and its boxes ask for it.
			ObjectTesting::writeObjectContent(run);
			LevelSpec spec;
			spec.rows = {"..........", "..........", "..........", "..........", "##########"};
			spec.reforged = reforged;
			ASSERT_TRUE(run.start(spec));
		}

		ActorRun run;
	};

	TEST_F(PushBoxTest, EachWeaponsShotEndsFreezesThawsPassesOrBounces)
	{
		start();
		enum class Shot
		{
			Perishes,
			Passes,
			Bounces,
		};
		// The two Toaster rows together show that heat caps the remaining freeze at 1 and does not
		// simply set it: 600 drops to 1, while 0.5 is already lower and stays 0.5.
		const struct
		{
			WeaponType weapon;
			Shot shot;
			float freezeBefore, freezeAfter;
		} cases[] = {
			{WeaponType::Blaster, Shot::Perishes, 0.0f, 0.0f},
			{WeaponType::Seeker, Shot::Perishes, 0.0f, 0.0f},
			{WeaponType::RF, Shot::Perishes, 0.0f, 0.0f},
			{WeaponType::Pepper, Shot::Perishes, 0.0f, 0.0f},
			{WeaponType::Freezer, Shot::Perishes, 0.0f, 600.0f},
			{WeaponType::Toaster, Shot::Perishes, 600.0f, 1.0f},
			{WeaponType::Toaster, Shot::Perishes, 0.5f, 0.5f},
			{WeaponType::Electro, Shot::Passes, 0.0f, 0.0f},
			{WeaponType::Bouncer, Shot::Bounces, 0.0f, 0.0f},
			{WeaponType::TNT, Shot::Bounces, 0.0f, 0.0f},
			{WeaponType::Thunderbolt, Shot::Bounces, 0.0f, 0.0f},
		};
		for (const auto& c : cases) {
			PushBox* box = ObjectTesting::spawnEvent<PushBox>(run, EventType::PushBox, {100.0f, 100.0f});
			ASSERT_NE(box, nullptr);
			box->_freezeFrames = c.freezeBefore;
			std::shared_ptr<ObjectTesting::WeaponShot> shot = ObjectTesting::shotOf(run, c.weapon);
			EXPECT_TRUE(box->OnHandleCollision(shot.get())) << int(c.weapon);
			// No frame is stepped between setting the freeze and reading it, so the value is what
			// the shot alone left behind and an exact comparison works.
			EXPECT_EQ(box->_freezeFrames, c.freezeAfter) << int(c.weapon);
			EXPECT_EQ(shot->GetState(ActorState::Destroyed), c.shot == Shot::Perishes) << int(c.weapon);
			EXPECT_EQ(shot->ricochets, c.shot == Shot::Bounces ? 1 : 0) << int(c.weapon);
			EXPECT_EQ(box->_hitPoints, 1) << "no shot harms a push box";
			// Each case removes its box, because the next one spawns at the same spot and would
			// otherwise overlap it.
			box->Perish();
		}
	}

	TEST_F(PushBoxTest, ShotsMeetTheBoxInTheCollisionPass)
	{
		start();
		PushBox* box = ObjectTesting::spawnEvent<PushBox>(run, EventType::PushBox, {100.0f, 100.0f});
		ASSERT_NE(box, nullptr);
		// The box needs time to come to rest first; the centre is taken from its hitbox
		// afterwards, so shots placed there are sure to overlap it.
		run.step(20);
		const Vorn::Vector2f centre = (Vorn::Vector2f(box->_hitbox.L, box->_hitbox.T) + Vorn::Vector2f(box->_hitbox.R, box->_hitbox.B)) * 0.5f;
		auto blaster = ObjectTesting::shoot(run, centre.X, centre.Y);
		auto electro = ObjectTesting::shoot(run, centre.X, centre.Y);
		// The weapon is changed before the next step, because the collision pass in that step is
		// what reads it.
		electro->weapon = WeaponType::Electro;
		auto bouncer = ObjectTesting::shoot(run, centre.X, centre.Y);
		bouncer->weapon = WeaponType::Bouncer;
		run.step();
		EXPECT_TRUE(blaster->GetState(ActorState::Destroyed));
		EXPECT_FALSE(electro->GetState(ActorState::Destroyed));
		// The test asks for at least one bounce, leaving open how often a single step reports the
		// same overlap.
		EXPECT_GE(bouncer->ricochets, 1);
		EXPECT_FALSE(box->GetState(ActorState::Destroyed));
	}

	TEST_F(PushBoxTest, OtherActorsMeetTheFreezingRulesAndAreNotHandled)
	{
		start();
		PushBox* box = ObjectTesting::spawnEvent<PushBox>(run, EventType::PushBox, {100.0f, 100.0f});
		ASSERT_NE(box, nullptr);
		EXPECT_TRUE(box->_isPushable);
		EXPECT_TRUE(box->GetState(ActorState::Freezable | ActorState::Solid | ActorState::BlockedBySolids | ActorState::SolidsFromAboveOnly));
		EXPECT_EQ(box->GetIceShrapnelScale(), 1.4f);
		std::shared_ptr<Fixtures::FreezerShot> freezer = run.create<Fixtures::FreezerShot>({0.0f, 0.0f});
		freezer->_strength = 0;
		auto probe = run.create<ActorTesting::ProbeActor>({0.0f, 0.0f});
		// The false result tells the caller that the contact was not handled, whereas every weapon
		// shot in the table above returns true, even the Electro shot that passes through.
		EXPECT_FALSE(box->OnHandleCollision(probe.get()));
	}

	TEST_F(PushBoxTest, ParameterZeroChoosesTheCrateOrTheRock)
	{
		start();
		// The zero in the test's name is the parameter's index, not its value: 1 gives the crate,
		// while 0 and 7 both give the rock.
		for (const auto& [kind, path] : {std::pair<std::uint8_t, const char*>{1, "Object/PushBoxCrate"}, {0, "Object/PushBoxRock"}, {7, "Object/PushBoxRock"}}) {
			PushBox* box = ObjectTesting::spawnEvent<PushBox>(run, EventType::PushBox, {100.0f, 100.0f}, {kind});
			ASSERT_NE(box, nullptr);
			ASSERT_NE(box->_metadata, nullptr) << path;
			EXPECT_EQ(Testing::str(box->_metadata->Path), path);
			box->Perish();
		}
	}

	TEST_F(PushBoxTest, AFallingBoxHurtsAnEnemyBelowItInReforgedGameplayOnly)
	{
		for (bool reforged : {true, false}) {
			ActorRun local;
			ObjectTesting::writeObjectContent(local);
			LevelSpec spec;
			spec.rows = {"..........", "..........", "..........", "..........", "..........", "##########"};
			spec.reforged = reforged;
			ASSERT_TRUE(local.start(spec));
			auto enemy = local.create<StandInEnemy>({100.0f, 150.0f});
			// The hitbox is set by hand before the enemy joins the level. It spans x 85 to 115
			// around the box's x of 100, so the box falling from y 40 must meet it.
			enemy->_hitbox = Vorn::AABBf(85.0f, 140.0f, 115.0f, 160.0f);
			local.level().AddActor(enemy);
			PushBox* box = ObjectTesting::spawnEvent<PushBox>(local, EventType::PushBox, {100.0f, 40.0f});
			ASSERT_NE(box, nullptr);
			// The loop stops at the first loss of health, since a box that still overlaps could
			// hit again and take 20 past 10 down to 0. Outside Reforged gameplay all 60 frames
			// run, which gives the box time to fall and shows that the health stays at 20.
			for (std::int32_t i = 0; i < 60 && enemy->_hitPoints == 20; i++) {
				local.step();
			}
			EXPECT_EQ(enemy->_hitPoints, reforged ? 10 : 20) << reforged;
		}
	}
}
