// The bird companion with the real player: the shooting bird fires a pair of Blaster shots of its
// player at every enemy in front of it in one frame and ignores those behind; when the player turns
// it turns too and waits 40 frames; inside a wall it holds its fire. The diving bird dives at an
// enemy for a fifth of the distance in frames at speed 6, pecking a vulnerable one for 1 and stopping
// at once, and goes straight ahead at an enemy right where it is. Hurt, the player sends the bird
// away: it flies up and off, growing, and is gone 300 frames later; a bird without its player leaves
// at once.

#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Environment/Bird.h>
#include <Zelk2/Actors/Weapons/BlasterShot.h>

#include <gtest/gtest.h>

#include <cmath>

using ActorTesting::ActorRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::Bird;
using Zelk2::Actors::Weapons::BlasterShot;

using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;

namespace
{
	class BirdTest : public ::testing::Test
	{
	protected:
		/** A flat floor, or `rows`, with one player standing, by `reforged` rules. */
		void start(bool reforged = true, std::vector<std::string> rows = PlayerTesting::flatRows())
		{
			ASSERT_TRUE(extras.start(rows, reforged));
			ASSERT_TRUE(extras.settle());
		}

		Player& player()
		{
			return extras.player();
		}
		ActorRun& run()
		{
			return extras.run;
		}

		/** The player's bird of `kind`, spawned where the player stands. */
		std::shared_ptr<Bird> spawnBird(std::uint8_t kind)
		{
			EXPECT_TRUE(player().SpawnBird(kind, player()._position));
			return player()._bird;
		}

		/** Where the bird keeps itself: behind and above its player. */
		Vorn::Vector2f followPlace()
		{
			return player()._position + Vorn::Vector2f(player().IsFacingLeft() ? 55.0f : -55.0f, -50.0f);
		}

		/** Places `bird` at its follow place, ready to attack: it then does not move before its search. */
		void ready(Bird& bird)
		{
			bird.SetPosition(followPlace());
			bird._cooldown = 0.0f;
		}

		std::size_t shots()
		{
			return run().level().addedOf<BlasterShot>().size();
		}

		ExtrasTesting::ExtrasRun extras;
	};

	TEST_F(BirdTest, ItTakesItsPlayerByIndexAndLeavesNoStateBehind)
	{
		start();
		std::shared_ptr<Bird> bird = spawnBird(Bird::ShootingKind);
		ASSERT_NE(bird, nullptr);
		EXPECT_EQ(bird->_player, &player());
		EXPECT_FLOAT_EQ(bird->_cooldown, 60.0f);
		EXPECT_EQ(Testing::str(bird->_metadata->Path), "Object/BirdKibb");
		EXPECT_FALSE(bird->GetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions | ActorState::BlockedBySolids));
		EXPECT_TRUE(bird->GetState(ActorState::KeepOnCheckpointReturn)) << "not saved, and kept on a return to a checkpoint";
		EXPECT_EQ(Testing::str(spawnBird(Bird::DivingKind)->_metadata->Path), "Object/BirdPelwin");

		// It eases to its place behind and above the player, 2 % of the way a frame.
		std::shared_ptr<Bird> follower = player()._bird;
		const Vorn::Vector2f before = follower->_position;
		const Vorn::Vector2f place = followPlace();
		run().step();
		EXPECT_NEAR(follower->_position.X, before.X + (place.X - before.X) * 0.02f, 0.01f);
		EXPECT_NEAR(follower->_position.Y, before.Y + (place.Y - before.Y) * 0.02f, 0.01f);
	}

	TEST_F(BirdTest, TheShootingBirdFiresAtEveryEnemyInFrontInOneFrameAndTurnsWithItsPlayer)
	{
		start();
		ASSERT_FALSE(player().IsFacingLeft());
		// Shots that end on an enemy are counted too.
		run().level().keepAdded = true;
		std::shared_ptr<Bird> bird = spawnBird(Bird::ShootingKind);
		const Vorn::Vector2f at = followPlace();
		extras.enemy(at + Vorn::Vector2f(120.0f, 0.0f));
		extras.enemy(at + Vorn::Vector2f(200.0f, 40.0f));
		extras.enemy(at + Vorn::Vector2f(-80.0f, 0.0f));
		extras.enemy(at + Vorn::Vector2f(300.0f, 0.0f));
		ready(*bird);

		const std::size_t before = shots();
		run().step();
		// Two shots for each of the two enemies in front: the one behind and the one beyond 260 pixels are ignored.
		ASSERT_EQ(shots(), before + 4);
		EXPECT_EQ(run().level().countSounds("Fire"), 2u);
		EXPECT_FLOAT_EQ(bird->_cooldown, 32.0f);
		const std::vector<BlasterShot*> fired = run().level().addedOf<BlasterShot>();
		for (BlasterShot* shot : fired) {
			EXPECT_EQ(shot->_owner.get(), &player()) << "the player's shots: they score for it";
			EXPECT_GT(shot->_velocity.X, 0.0f);
			EXPECT_EQ(shot->_renderer.GetLayer(), bird->_renderer.GetLayer() - 2);
		}
		// The second of each pair is aimed 0.18 radians off the first.
		EXPECT_FLOAT_EQ(fired[0]->_velocity.Y, 0.0f);
		EXPECT_NEAR(fired[1]->_velocity.Y, 12.0f * std::sin(0.18f), 1e-4f);

		// The player turns: the bird turns too and waits 40 frames, then fires at the one now in front only.
		player().SetFacingLeft(true);
		run().step();
		EXPECT_TRUE(bird->IsFacingLeft());
		EXPECT_FLOAT_EQ(bird->_cooldown, 39.0f);
		const std::size_t afterVolley = shots();
		run().step(39);
		EXPECT_EQ(shots(), afterVolley) << "still waiting";
		run().step();
		EXPECT_EQ(shots(), afterVolley + 2);
		for (std::size_t i = afterVolley; i < shots(); i++) {
			EXPECT_LT(run().level().addedOf<BlasterShot>()[i]->_velocity.X, 0.0f);
		}
	}

	TEST_F(BirdTest, InsideAWallTheShootingBirdHoldsItsFire)
	{
		// A block of wall above and behind the player's start, where the bird keeps itself.
		std::vector<std::string> rows = PlayerTesting::flatRows();
		rows[5] = "####....................................";
		rows[6] = "####....................................";
		rows[7] = "####....................................";
		start(true, rows);
		std::shared_ptr<Bird> bird = spawnBird(Bird::ShootingKind);
		extras.enemy(followPlace() + Vorn::Vector2f(150.0f, 0.0f));
		ready(*bird);
		ASSERT_LT(bird->_position.X, 4 * 32.0f);
		ASSERT_GT(bird->_position.Y, 5 * 32.0f);
		const std::size_t before = shots();
		run().step(3);
		EXPECT_EQ(shots(), before);
		EXPECT_LE(bird->_cooldown, 0.0f) << "it tries again at every search";
		EXPECT_FALSE(bird->GetState(ActorState::TileCollisions));
	}

	TEST_F(BirdTest, TheDivingBirdDivesAFifthOfTheDistanceInFramesAndPecksAVulnerableEnemyOnce)
	{
		start();
		std::shared_ptr<Bird> bird = spawnBird(Bird::DivingKind);
		const Vorn::Vector2f at = followPlace();
		// 50 pixels ahead, out of the bird's reach for pecking: a dive of 10 frames at speed 6 that passes through it.
		auto shielded = extras.enemy(at + Vorn::Vector2f(50.0f, 0.0f));
		shielded->SetState(ActorState::Invulnerable, true);
		ready(*bird);
		run().step();
		EXPECT_FLOAT_EQ(bird->_velocity.X, 6.0f);
		EXPECT_FLOAT_EQ(bird->_velocity.Y, 0.0f);
		EXPECT_FLOAT_EQ(bird->_diveTime, 10.0f);
		EXPECT_FLOAT_EQ(bird->_cooldown, 140.0f);
		EXPECT_EQ(bird->_animation->State, 16u);
		EXPECT_TRUE(bird->GetState(ActorState::ActorCollisions));
		for (std::int32_t frame = 0; frame < 9; frame++) {
			run().step();
		}
		EXPECT_GT(bird->_diveTime, 0.0f);
		EXPECT_NEAR(bird->_position.X, at.X + 9.0f * 6.0f, 1e-3f);
		run().step();
		EXPECT_LE(bird->_diveTime, 0.0f);
		EXPECT_EQ(bird->_animation->State, 0u);
		EXPECT_FALSE(bird->GetState(ActorState::ActorCollisions));
		EXPECT_FLOAT_EQ(bird->GetAngle(), 0.0f);
		EXPECT_EQ(shielded->_hitPoints, 5) << "an invulnerable enemy is not pecked";

		// A vulnerable one loses 1 health when the bird reaches it, and the dive ends there.
		shielded->Perish();
		auto target = extras.enemy(followPlace() + Vorn::Vector2f(50.0f, 0.0f));
		ready(*bird);
		std::int32_t frames = 0;
		while (target->_hitPoints == 5 && frames < 12) {
			run().step();
			frames++;
		}
		EXPECT_EQ(target->_hitPoints, 4);
		EXPECT_LT(frames, 10) << "it meets the enemy before the dive would end";
		EXPECT_FLOAT_EQ(bird->_diveTime, 0.0f);
		EXPECT_FALSE(bird->GetState(ActorState::ActorCollisions));
		run().step(5);
		EXPECT_EQ(target->_hitPoints, 4) << "once";
	}

	TEST_F(BirdTest, AnEnemyRightWhereTheDivingBirdIsGetsADiveStraightAhead)
	{
		start();
		std::shared_ptr<Bird> bird = spawnBird(Bird::DivingKind);
		ready(*bird);
		auto target = extras.enemy(bird->_position);
		target->SetPosition(bird->_position);
		run().step();
		// No way to the enemy gives no direction to divide by: straight ahead at the dive's speed.
		EXPECT_TRUE(std::isfinite(bird->_position.X) && std::isfinite(bird->_position.Y));
		EXPECT_TRUE(std::isfinite(bird->GetAngle()));
		EXPECT_EQ(target->_hitPoints, 4) << "and it pecks the enemy it is on";
		EXPECT_FALSE(bird->GetState(ActorState::ActorCollisions));

		bird->SetFacingLeft(true);
		player().SetFacingLeft(true);
		ready(*bird);
		target->SetPosition(bird->_position);
		target->SetState(ActorState::Invulnerable, true);
		run().step();
		EXPECT_FLOAT_EQ(bird->_velocity.X, -6.0f);
		EXPECT_FLOAT_EQ(bird->_velocity.Y, 0.0f);
		EXPECT_GT(bird->_diveTime, 0.0f);
	}

	TEST_F(BirdTest, HurtThePlayerSendsItsBirdAwayUpAndOffAndItIsGone300FramesLater)
	{
		for (const bool reforged : {true, false}) {
			SCOPED_TRACE(reforged);
			ExtrasTesting::ExtrasRun local;
			ASSERT_TRUE(local.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(local.settle());
			Player& hurt = local.player();
			ASSERT_TRUE(hurt.SpawnBird(Bird::ShootingKind, hurt._position));
			std::weak_ptr<Bird> bird = hurt._bird;
			local.run.step(5);
			ASSERT_TRUE(hurt.TakeDamage(1, 0.0f, false));
			EXPECT_EQ(hurt._hitPoints, hurt._maxHitPoints) << "the bird took the hit";
			std::shared_ptr<Bird> leaving = bird.lock();
			ASSERT_NE(leaving, nullptr);
			EXPECT_EQ(leaving->_player, nullptr);
			const Vorn::Vector2f from = leaving->_position;
			leaving.reset();
			local.run.step(299);
			leaving = bird.lock();
			ASSERT_NE(leaving, nullptr) << "still flying off";
			EXPECT_NEAR(leaving->_position.X, from.X + 299.0f * 8.0f, 0.5f) << "to the side it faced";
			EXPECT_NEAR(leaving->_position.Y, from.Y - 299.0f, 0.5f);
			EXPECT_NEAR(leaving->_renderer.GetScale().X, 1.0f + 0.014f * 299.0f, 1e-3f);
			leaving.reset();
			local.run.step(3);
			EXPECT_TRUE(bird.expired()) << "gone 300 frames after it was sent away";
		}
	}

	TEST_F(BirdTest, ABirdWithoutItsPlayerFliesOffAtOnceAndIsGoneAfter60Frames)
	{
		start();
		auto bird = run().create<Bird>(player()._position, {}, Zelk2::EventType::Empty, {0, 7});
		std::weak_ptr<Bird> watched = bird;
		run().level().AddActor(bird);
		EXPECT_EQ(bird->_player, nullptr) << "no player has index 7";
		const float y = bird->_position.Y;
		bird.reset();
		run().step(59);
		ASSERT_FALSE(watched.expired());
		EXPECT_NEAR(watched.lock()->_position.Y, y - 59.0f, 0.5f);
		run().step(3);
		EXPECT_TRUE(watched.expired());
	}
}
