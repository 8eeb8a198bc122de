// The witch and her magic bullet: the cast every 450 frames at most with the bullet and the puff at
// her hand, her steering towards a point above a player, the bullet's homing at constant speed (and
// its flight on when the player is exactly where it is), its light and its time, the player turned
// into a zivo, the witch flying off at 9 pixels per frame and gone 400 frames later with no score,
// the bullet that still works once she is dead, her score at once when killed, one dying only, and
// her state record.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Enemies/Witch.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::Enemies::Witch;

namespace
{
	const std::vector<std::string> Room = {"#..................#", "#.S................#", "#..................#", "#..................#",
		"#..................#", "#..................#", "#..................#", "####################"};

	std::uint32_t shownTransition(const Zelk2::Actors::ActorBase& actor)
	{
		return (actor._transition != nullptr ? actor._transition->State : 0u);
	}

	class WitchTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Room, true, {1}));
			// The player stands on the floor first, so that it stays where a test places it.
			creatures.run.step(20);
		}

		/** A bullet cast by `witch` at `at`, not yet in the level. */
		std::shared_ptr<Witch::MagicBullet> bulletOf(const std::shared_ptr<Witch>& witch, Vorn::Vector2f at)
		{
			auto bullet = creatures.run.create<Witch::MagicBullet>(at);
			bullet->_owner = witch;
			return bullet;
		}

		CreatureRun creatures;
	};

	TEST_F(WitchTest, ShePlacesABulletAndAPuffAtHerHandAndCastsAgainOnlyAfter450Frames)
	{
		auto witch = creatures.run.spawn<Witch>({300.0f, 60.0f});
		EXPECT_FALSE(witch->GetState(ActorState::Gravity));
		EXPECT_EQ(witch->_scoreValue, 1000u);
		EXPECT_EQ(witch->_hitPoints, 30);
		EXPECT_FALSE(witch->CanBeDeactivated());
		witch->SetFacingLeft(true);
		// The point 100 pixels above the player lies 100 pixels from her.
		Zelk2::Actors::Player& player = creatures.player();
		creatures.placePlayer({witch->_position.X - 100.0f, player._position.Y});
		witch->SetPosition({witch->_position.X, player._position.Y - 100.0f});
		witch->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(witch->_timer, 450.0f);
		EXPECT_EQ(creatures.run.level().countSounds(Witch::Content::MagicFire), 1u);
		ASSERT_EQ(shownTransition(*witch), std::uint32_t(Witch::Content::Cast));
		// She cast, and did not steer: she stands still.
		EXPECT_FLOAT_EQ(witch->_velocity.X, 0.0f);

		witch->OnAnimationFinished();
		const std::vector<Witch::MagicBullet*> bullets = creatures.run.level().addedOf<Witch::MagicBullet>();
		ASSERT_EQ(bullets.size(), 1u);
		const Witch::MagicBullet& bullet = *bullets[0];
		EXPECT_FLOAT_EQ(bullet._position.X, std::trunc(witch->_position.X - 24.0f));
		EXPECT_FLOAT_EQ(bullet._position.Y, std::trunc(witch->_position.Y));
		EXPECT_EQ(bullet._renderer.GetLayer(), witch->_renderer.GetLayer() + 1);
		EXPECT_FLOAT_EQ(bullet._timeToLive, 380.0f);
		EXPECT_EQ(bullet._owner.lock().get(), witch.get());
		EXPECT_FALSE(bullet.GetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable));
		EXPECT_TRUE(bullet.GetState(ActorState::BoxOnlyCollisions));
		EXPECT_TRUE(bullet.GetState(ActorState::Invulnerable));
		bool puff = false;
		for (Zelk2::Actors::Explosion* explosion : creatures.run.actorsOf<Zelk2::Actors::Explosion>()) {
			puff = puff || (explosion->_type == 2 && explosion->_position.X == bullet._position.X &&
							   explosion->_renderer.GetLayer() == witch->_renderer.GetLayer() + 2);
		}
		EXPECT_TRUE(puff);

		for (std::int32_t frame = 0; frame < 449; frame++) {
			witch->OnUpdate(1.0f);
		}
		EXPECT_EQ(creatures.run.level().countSounds(Witch::Content::MagicFire), 1u);
		witch->SetPosition({player._position.X + 100.0f, player._position.Y - 100.0f});
		witch->OnUpdate(1.0f);
		EXPECT_EQ(creatures.run.level().countSounds(Witch::Content::MagicFire), 2u);
	}

	TEST_F(WitchTest, SheSteersTowardsThePointAboveAPlayerBetween20And500PixelsAway)
	{
		auto witch = creatures.run.spawn<Witch>({300.0f, 60.0f});
		Zelk2::Actors::Player& player = creatures.player();
		witch->SetPosition({player._position.X - 300.0f, player._position.Y - 100.0f});
		witch->_timer = 100.0f;
		witch->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(witch->_velocity.X, 2.0f);
		EXPECT_FLOAT_EQ(witch->_velocity.Y, 0.0f);
		EXPECT_FALSE(witch->IsFacingLeft());
		// Within 20 pixels of it she stops.
		witch->SetPosition({player._position.X - 10.0f, player._position.Y - 100.0f});
		witch->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(witch->_velocity.X, 0.0f);
	}

	TEST_F(WitchTest, TheBulletHomesAtFivePixelsPerFrameAndFliesOnWhenThePlayerIsExactlyWhereItIs)
	{
		Zelk2::Actors::Player& player = creatures.player();
		auto bullet = bulletOf(nullptr, {player._position.X - 200.0f, player._position.Y - 200.0f});
		bullet->_velocity = {5.0f, 0.0f};
		bullet->OnUpdate(1.0f);
		EXPECT_NEAR(std::hypot(bullet->_velocity.X, bullet->_velocity.Y), 5.0f, 1e-5f);
		EXPECT_GT(bullet->_velocity.Y, 0.0f);
		EXPECT_FLOAT_EQ(bullet->_renderer.GetRotation(), std::atan2(bullet->_velocity.Y, bullet->_velocity.X));
		for (std::int32_t frame = 0; frame < 60; frame++) {
			bullet->OnUpdate(1.0f);
		}
		// It has turned towards the player, below and to the right.
		EXPECT_GT(bullet->_velocity.Y, 2.0f);

		bullet->SetPosition(player._position);
		const Vorn::Vector2f before = bullet->_velocity;
		bullet->_velocity = {0.0f, 0.0f};
		bullet->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(bullet->_velocity.X, 0.0f);
		EXPECT_FLOAT_EQ(bullet->_velocity.Y, 0.0f);
		bullet->_velocity = before;
		bullet->SetPosition(player._position - before);
		bullet->OnUpdate(1.0f);
		EXPECT_TRUE(std::isfinite(bullet->_velocity.X) && std::isfinite(bullet->_velocity.Y));
		EXPECT_FLOAT_EQ(bullet->_velocity.X, before.X);
		EXPECT_FLOAT_EQ(bullet->_velocity.Y, before.Y);
		EXPECT_TRUE(std::isfinite(bullet->_position.X) && std::isfinite(bullet->_position.Y));
	}

	TEST_F(WitchTest, TheBulletGlowsAndEndsAfter380Frames)
	{
		// Nobody to home at: far from the player, it has no target once the player is gone.
		creatures.player()._hitPoints = 0;
		auto bullet = creatures.run.spawn<Witch::MagicBullet>({100.0f, 60.0f});
		bullet->_velocity = {0.1f, 0.0f};
		Haxel::Containers::SmallVector<Zelk2::Actors::LightEmitter, 4> lights;
		bullet->OnEmitLights(lights);
		ASSERT_EQ(lights.size(), 1u);
		EXPECT_FLOAT_EQ(lights[0].Intensity, 0.7f);
		EXPECT_FLOAT_EQ(lights[0].Brightness, 0.4f);
		EXPECT_FLOAT_EQ(lights[0].RadiusNear, 0.0f);
		EXPECT_FLOAT_EQ(lights[0].RadiusFar, 30.0f);
		EXPECT_EQ(lights[0].Pos, bullet->_position);
		creatures.run.step(380);
		EXPECT_FALSE(bullet->GetState(ActorState::Destroyed));
		creatures.run.step();
		EXPECT_TRUE(bullet->GetState(ActorState::Destroyed));
	}

	TEST_F(WitchTest, AHitPlayerBecomesAZivoAndSheFliesOffAtNinePixelsPerFrameAndIsGone400FramesLaterWithoutScore)
	{
		auto witch = creatures.run.spawn<Witch>({300.0f, 60.0f});
		witch->SetFacingLeft(false);
		Zelk2::Actors::Player& player = creatures.player();
		auto bullet = bulletOf(witch, player._position);
		// Only a player counts.
		EXPECT_FALSE(bullet->OnHandleCollision(creatures.shot(1).get()));
		EXPECT_TRUE(bullet->OnHandleCollision(&player));
		EXPECT_TRUE(bullet->GetState(ActorState::Destroyed));
		EXPECT_EQ(player._playerType, PlayerType::Zivo);
		EXPECT_TRUE(witch->_fleeing);
		EXPECT_FLOAT_EQ(witch->_timer, 400.0f);
		EXPECT_FLOAT_EQ(witch->_velocity.X, 9.0f);
		EXPECT_FLOAT_EQ(witch->_velocity.Y, -0.8f);
		EXPECT_EQ(creatures.run.level().countSounds(Witch::Content::Laugh), 1u);

		const std::int32_t score = player._score;
		for (std::int32_t frame = 0; frame < 400; frame++) {
			const float x = witch->_position.X;
			creatures.run.step();
			ASSERT_FALSE(witch->GetState(ActorState::Destroyed)) << frame;
			ASSERT_FLOAT_EQ(witch->_position.X - x, 9.0f) << frame;
		}
		creatures.run.step();
		EXPECT_TRUE(witch->GetState(ActorState::Destroyed));
		EXPECT_EQ(player._score, score);
		EXPECT_EQ(witch->_scoreValue, 0u);
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 0u);
	}

	TEST_F(WitchTest, HerBulletStillTurnsAPlayerIntoAZivoOnceSheIsDead)
	{
		auto witch = creatures.run.spawn<Witch>({300.0f, 60.0f});
		Zelk2::Actors::Player& player = creatures.player();
		auto bullet = bulletOf(witch, player._position);
		witch->Perish(creatures.shot(1).get());
		creatures.run.step(20);
		ASSERT_TRUE(witch->GetState(ActorState::Destroyed));
		witch.reset();
		ASSERT_TRUE(bullet->_owner.expired());
		EXPECT_TRUE(bullet->OnHandleCollision(&player));
		EXPECT_EQ(player._playerType, PlayerType::Zivo);
	}

	TEST_F(WitchTest, KilledWhileHerBulletFliesSheGivesHer1000PointsAtOnceAndDiesOnce)
	{
		auto witch = creatures.run.spawn<Witch>({300.0f, 60.0f});
		auto killer = creatures.recordingPlayer();
		witch->Perish(creatures.shot(1, killer).get());
		ASSERT_EQ(killer->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(killer->callsOf("AddScore")[0].First, 1000.0f);
		EXPECT_FALSE(witch->GetState(ActorState::Destroyed));
		EXPECT_EQ(shownTransition(*witch), std::uint32_t(Witch::Content::Die));
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 1u);
		const std::size_t debris = creatures.run.level().debrisNotices.size();

		// Further hits while her dying plays neither sound nor scatter again, nor hold her back.
		witch->OnHandleCollision(creatures.shot(1, killer).get());
		witch->OnHandleCollision(creatures.shot(1, killer).get());
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 1u);
		EXPECT_EQ(creatures.run.level().debrisNotices.size(), debris);
		creatures.run.step(10);
		EXPECT_TRUE(witch->GetState(ActorState::Destroyed));
		EXPECT_EQ(killer->callsOf("AddScore").size(), 1u);
	}

	TEST_F(WitchTest, TheStateRecordKeepsTheTimerAndTheFlightAndRefusesATimerThatIsNotANumber)
	{
		auto witch = creatures.run.spawn<Witch>({300.0f, 60.0f});
		witch->_timer = 123.0f;
		witch->_fleeing = true;
		std::string bytes = CreatureTesting::serialize(*witch);
		auto restored = creatures.run.spawn<Witch>({200.0f, 60.0f});
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_timer, 123.0f);
		EXPECT_TRUE(restored->_fleeing);

		const float nan = std::numeric_limits<float>::quiet_NaN();
		std::memcpy(bytes.data() + bytes.size() - 5, &nan, sizeof(nan));
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_timer, 123.0f);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "witch"));
	}
}
