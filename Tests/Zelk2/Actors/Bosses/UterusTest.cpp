// The Uterus through the real level: hidden until the fight, then shown with six shields on a ring;
// it opens and closes in a fixed rhythm, lets out real crabs only while open (each pushed sideways
// by -15 to 15), drifts towards a point above the player while circling it. A shot knocks a shield
// loose for 400 frames (it falls and bounces, restitution 0.3) and costs it health, 3 destroy it, and
// the shot is spent on it whichever of the two the collision pass meets first; the last shield falling
// while it is open makes it vulnerable at once, while it is closed only once it opens; its end.

#include "Fixtures/BossFight.h"

#include <Support/TestSupport.h>
#include <Zelk2/Actors/Enemies/Crab.h>

#include <gtest/gtest.h>

#include <cmath>

using BossFight::Fight;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Bosses::Uterus;
using Zelk2::Actors::Enemies::Crab;

namespace
{
	/** The Uterus arena started, the boss spawned; begin() starts the fight. */
	class UterusFight
	{
	public:
		bool start(bool reforged = true)
		{
			if (!fight.start(BossFight::uterusArena(), reforged)) {
				return false;
			}
			fight.shieldPlayer();
			fight.step(2);
			const std::vector<Uterus*> found = fight.alive<Uterus>();
			uterus = (found.size() == 1 ? found[0] : nullptr);
			return uterus != nullptr;
		}

		void begin()
		{
			fight.enterBossArea();
		}

		/** A Blaster shot of `strength` at rest where nothing meets it, for handlers called by hand. */
		std::shared_ptr<Zelk2::Actors::Weapons::BlasterShot> restingShot(std::int32_t strength = 1)
		{
			auto shot = fight.fireAt(Vorn::Vector2f(40.0f, 60.0f), Vorn::Vector2f(41.0f, 60.0f), strength);
			shot->_velocity = {};
			return shot;
		}

		std::size_t livingShields() const
		{
			std::size_t count = 0;
			for (const std::shared_ptr<Uterus::Shield>& shield : uterus->_shields) {
				count += (shield != nullptr && shield->_hitPoints > 0 ? 1 : 0);
			}
			return count;
		}

		Fight fight;
		Uterus* uterus = nullptr;
	};

	TEST(UterusTest, HiddenUntilTheFightItThenShowsItselfOpenWithSixShieldsOnARing)
	{
		UterusFight f;
		ASSERT_TRUE(f.start());
		Uterus& uterus = *f.uterus;
		EXPECT_FALSE(uterus._renderer.IsVisitEnabled());
		EXPECT_TRUE(uterus.GetState(ActorState::Invulnerable | ActorState::BoxOnlyCollisions));
		EXPECT_FALSE(uterus.GetState(ActorState::Gravity | ActorState::Freezable));
		const Vorn::Vector2f origin = uterus._originPos;
		f.fight.step(30);
		EXPECT_EQ(uterus._position.X, origin.X) << "motionless before the fight";
		EXPECT_EQ(uterus._position.Y, origin.Y);

		f.begin();
		EXPECT_TRUE(uterus._renderer.IsVisitEnabled());
		EXPECT_EQ(uterus._hitPoints, 50);
		EXPECT_EQ(uterus._fightState, Uterus::IsOpen);
		EXPECT_EQ(uterus._stateTime, 240.0f);
		EXPECT_EQ(uterus._crabTime, 500.0f);
		EXPECT_TRUE(uterus.GetState(ActorState::Invulnerable)) << "shielded, it cannot be hurt even open";
		for (std::int32_t i = 0; i < Uterus::ShieldCount; i++) {
			ASSERT_NE(uterus._shields[i], nullptr);
			Uterus::Shield& shield = *uterus._shields[i];
			EXPECT_FLOAT_EQ(shield._orbitOffset, float(i) * 6.2831855f / 6.0f);
			EXPECT_EQ(shield._activationPos.X, std::int32_t(origin.X));
			EXPECT_EQ(shield._activationPos.Z, std::int32_t(uterus._renderer.GetLayer()) + 2);
			EXPECT_EQ(shield._hitPoints, 3);
			EXPECT_FALSE(shield.IsWeaponTarget(nullptr));
			EXPECT_TRUE(shield.GetState(ActorState::Freezable));
		}

		f.fight.step();
		// On the ring, 50 pixels from the boss, which circles its anchor at 60.
		for (const std::shared_ptr<Uterus::Shield>& shield : uterus._shields) {
			const Vorn::Vector2f d = shield->_position - uterus._position;
			EXPECT_NEAR(std::sqrt(d.X * d.X + d.Y * d.Y), 50.0f, 0.01f);
		}
		const Vorn::Vector2f r = uterus._position - uterus._anchorPos;
		EXPECT_NEAR(std::sqrt(r.X * r.X + r.Y * r.Y), 60.0f, 0.01f);
	}

	TEST(UterusTest, AShotKnocksAShieldLooseForFourHundredFramesToFallAndBounceAndThreeHitsDestroyIt)
	{
		UterusFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		f.fight.step();
		Uterus& uterus = *f.uterus;
		Uterus::Shield& shield = *uterus._shields[1];
		const std::shared_ptr<Zelk2::Actors::ActorBase> kept = shield.shared_from_this();

		auto shot = f.restingShot();
		EXPECT_TRUE(shield.OnHandleCollision(shot.get()));
		EXPECT_EQ(shield._hitPoints, 2);
		EXPECT_EQ(shield._fallTime, 400.0f);
		EXPECT_TRUE(shield.GetState(ActorState::Gravity));
		EXPECT_TRUE(shield.GetState(ActorState::TileCollisions));
		EXPECT_TRUE(shield.GetState(ActorState::BlockedBySolids));
		EXPECT_EQ(shield._restitution, 0.3f);
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed)) << "the shot is spent on the shield";

		// Loose, it falls to the floor and bounces there, off the ring.
		bool bounced = false;
		float lastSpeed = 0.0f;
		std::int32_t frames = 0;
		while (shield._fallTime > 0.0f && frames < 500) {
			f.fight.step();
			frames++;
			bounced = bounced || (lastSpeed > 1.0f && shield._velocity.Y < 0.0f);
			lastSpeed = shield._velocity.Y;
		}
		EXPECT_EQ(frames, 400);
		EXPECT_TRUE(bounced);
		EXPECT_GT(shield._position.Y, 12.0f * 32.0f) << "it lies on the floor";
		// Its time is up: back on the ring at the boss's next update.
		f.fight.step();
		const Vorn::Vector2f d = shield._position - uterus._position;
		EXPECT_NEAR(std::sqrt(d.X * d.X + d.Y * d.Y), 50.0f, 0.01f);
		EXPECT_FALSE(shield.GetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::BlockedBySolids));

		auto second = f.restingShot();
		shield.OnHandleCollision(second.get());
		auto third = f.restingShot();
		shield.OnHandleCollision(third.get());
		EXPECT_TRUE(shield.GetState(ActorState::Destroyed));
		EXPECT_EQ(f.fight.run.level().countCommonSounds("Splat"), 1u);
		f.fight.step();
		EXPECT_EQ(uterus._shields[1], nullptr) << "its slot is let go";
		EXPECT_EQ(f.livingShields(), 5u);
		EXPECT_TRUE(uterus._hasShields);
	}

	TEST(UterusTest, AShotIsSpentOnAShieldWhicheverTheCollisionPassMeetsFirst)
	{
		UterusFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		f.fight.step();
		Uterus::Shield& first = *f.uterus->_shields[0];
		Uterus::Shield& second = *f.uterus->_shields[3];

		// The shield first: its handler takes the hit and spends the shot.
		auto shot = f.restingShot();
		EXPECT_TRUE(first.OnHandleCollision(shot.get()));
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		EXPECT_EQ(first._hitPoints, 2);

		// The shot first: it ends on the shield, which then takes the one hit.
		auto other = f.restingShot();
		EXPECT_FALSE(other->OnHandleCollision(&second));
		EXPECT_TRUE(other->GetState(ActorState::Destroyed));
		second.OnHandleCollision(other.get());
		EXPECT_EQ(second._hitPoints, 2);

		// Through the level: a shot flying at a shield costs it one health point, once.
		f.fight.run.level().keepAdded = true;
		Uterus::Shield& target = *f.uterus->_shields[5];
		const std::int32_t health = target._hitPoints;
		const Vorn::Vector2f at = target._position;
		// From outside the ring, so that nothing else is met on the way.
		const Vorn::Vector2f out = (at - f.uterus->_position) * (30.0f / 50.0f);
		auto flying = f.fight.fireAt(at + out, at, 1);
		for (std::int32_t frame = 0; frame < 8; frame++) {
			f.fight.step();
		}
		EXPECT_TRUE(flying->GetState(ActorState::Destroyed));
		EXPECT_EQ(target._hitPoints, health - 1);
	}

	TEST(UterusTest, TheLastShieldFallingWhileOpenMakesItVulnerableAtOnce)
	{
		UterusFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		f.fight.step();
		Uterus& uterus = *f.uterus;
		ASSERT_EQ(uterus._fightState, Uterus::IsOpen);
		for (const std::shared_ptr<Uterus::Shield>& shield : uterus._shields) {
			shield->DecreaseHealth(3);
		}
		EXPECT_TRUE(uterus.GetState(ActorState::Invulnerable));
		f.fight.step();
		EXPECT_FALSE(uterus._hasShields);
		EXPECT_FALSE(uterus.GetState(ActorState::Invulnerable));

		// Hurt now; closing makes it invulnerable, opening again vulnerable.
		auto shot = f.restingShot(5);
		uterus.OnHandleCollision(shot.get());
		EXPECT_EQ(uterus._hitPoints, 45);
		for (std::int32_t frame = 0; frame < 400 && uterus._fightState != Uterus::IsClosed; frame++) {
			f.fight.step();
		}
		EXPECT_TRUE(uterus.GetState(ActorState::Invulnerable));
		for (std::int32_t frame = 0; frame < 400 && uterus._fightState != Uterus::IsOpen; frame++) {
			f.fight.step();
		}
		EXPECT_FALSE(uterus.GetState(ActorState::Invulnerable));
	}

	TEST(UterusTest, TheLastShieldFallingWhileClosedLeavesItInvulnerableUntilItOpens)
	{
		UterusFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		Uterus& uterus = *f.uterus;
		ASSERT_EQ(uterus._fightState, Uterus::IsOpen);
		std::int32_t frames = 0;
		while (uterus._fightState != Uterus::IsClosed && frames < 400) {
			f.fight.step();
			frames++;
		}
		// 240 frames open, then the closing transition.
		EXPECT_GE(frames, 240);
		EXPECT_LE(frames, 240 + BossFight::TransitionFrames + 2);
		EXPECT_EQ(f.fight.run.level().countSounds(Uterus::Content::ClosingSound), 1u);
		for (const std::shared_ptr<Uterus::Shield>& shield : uterus._shields) {
			if (shield != nullptr) {
				shield->DecreaseHealth(3);
			}
		}
		f.fight.step();
		EXPECT_FALSE(uterus._hasShields);
		EXPECT_TRUE(uterus.GetState(ActorState::Invulnerable));
		frames = 0;
		while (uterus._fightState != Uterus::IsOpen && frames < 400) {
			EXPECT_TRUE(uterus.GetState(ActorState::Invulnerable));
			f.fight.step();
			frames++;
		}
		// 280 frames closed, then the opening transition.
		EXPECT_GE(frames, 279);
		EXPECT_LE(frames, 280 + BossFight::TransitionFrames + 2);
		EXPECT_EQ(f.fight.run.level().countSounds(Uterus::Content::OpeningSound), 1u);
		EXPECT_FALSE(uterus.GetState(ActorState::Invulnerable));
	}

	TEST(UterusTest, CrabsComeOutOnlyWhileItIsOpen)
	{
		UterusFight f;
		ASSERT_TRUE(f.start());
		f.fight.run.level().keepAdded = true;
		f.begin();
		Uterus& uterus = *f.uterus;
		std::size_t crabs = 0;
		std::int32_t firstCrab = -1;
		for (std::int32_t frame = 0; frame < 2400; frame++) {
			const bool open = (uterus._fightState == Uterus::IsOpen);
			f.fight.step();
			const std::size_t now = f.fight.run.level().addedOf<Crab>().size();
			if (now > crabs) {
				EXPECT_TRUE(open) << "a crab at frame " << frame;
				EXPECT_EQ(now, crabs + 1);
				if (firstCrab < 0) {
					firstCrab = frame;
				}
				const Crab& crab = *f.fight.run.level().addedOf<Crab>().back();
				EXPECT_EQ(crab._activationPos.Z, std::int32_t(uterus._renderer.GetLayer()) - 4);
				EXPECT_EQ(crab._eventType, Zelk2::EventType::Empty);
				crabs = now;
			}
		}
		// 500 open frames before the first: the first open phase has 240, the second the rest.
		EXPECT_GT(firstCrab, 240 + 280);
		EXPECT_GE(crabs, 3u);
	}

	TEST(UterusTest, EachCrabStartsWhereItFloatsWithASidewaysPushFromMinusFifteenToFifteen)
	{
		UterusFight f;
		ASSERT_TRUE(f.start());
		f.fight.run.level().keepAdded = true;
		f.begin();
		Uterus& uterus = *f.uterus;
		bool left = false, right = false;
		for (std::int32_t i = 0; i < 24; i++) {
			uterus._crabTime = 0.0f;
			uterus._fightState = Uterus::IsOpen;
			uterus._stateTime = 100.0f;
			const Vorn::Vector2f at = uterus._position;
			uterus.OnUpdate(1.0f);
			const std::vector<Crab*> crabs = f.fight.run.level().addedOf<Crab>();
			ASSERT_EQ(crabs.size(), std::size_t(i + 1));
			const Crab& crab = *crabs.back();
			EXPECT_EQ(crab._activationPos.X, std::int32_t(at.X));
			EXPECT_EQ(crab._activationPos.Y, std::int32_t(at.Y));
			EXPECT_GE(crab._pushForce.X, -15.0f);
			EXPECT_LT(crab._pushForce.X, 15.0f);
			left = left || crab._pushForce.X < -1.0f;
			right = right || crab._pushForce.X > 1.0f;
			// While shielded the next comes 160 to 220 frames later.
			EXPECT_GE(uterus._crabTime, 160.0f);
			EXPECT_LT(uterus._crabTime, 220.0f);
		}
		EXPECT_TRUE(left);
		EXPECT_TRUE(right);
	}

	TEST(UterusTest, WithoutALivingPlayerItCirclesItsAnchorInPlaceAndKeepsItsRhythm)
	{
		UterusFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		Uterus& uterus = *f.uterus;
		f.fight.player()._hitPoints = 0;
		const Vorn::Vector2f anchor = uterus._anchorPos;
		for (std::int32_t frame = 0; frame < 260; frame++) {
			f.fight.step();
		}
		EXPECT_EQ(uterus._anchorPos.X, anchor.X);
		EXPECT_EQ(uterus._anchorPos.Y, anchor.Y);
		EXPECT_NE(uterus._fightState, Uterus::IsOpen) << "it closed after its 240 frames";
	}

	class UterusEndTest : public ::testing::TestWithParam<bool>
	{
	};

	TEST_P(UterusEndTest, ItsEndGivesItsScoreAndChangesTheLevel)
	{
		UterusFight f;
		ASSERT_TRUE(f.start(GetParam()));
		f.begin();
		f.fight.step();
		Uterus& uterus = *f.uterus;
		for (const std::shared_ptr<Uterus::Shield>& shield : uterus._shields) {
			shield->DecreaseHealth(3);
		}
		f.fight.step();
		auto shot = f.restingShot(50);
		shot->_owner = f.fight.player().shared_from_this();
		const std::int32_t score = f.fight.player()._score;
		uterus.OnHandleCollision(shot.get());
		EXPECT_TRUE(uterus.GetState(ActorState::Destroyed));
		EXPECT_EQ(f.fight.player()._score, score + 3000);
		ASSERT_FALSE(f.fight.run.level().shownTexts.empty());
		EXPECT_EQ(f.fight.run.level().shownTexts.back(), "The fight is won");
		EXPECT_EQ(WeaponTesting::explosionsOf(f.fight.run, 9) + WeaponTesting::explosionsOf(f.fight.run, 12), 2u);
		f.fight.step();
		ASSERT_EQ(f.fight.run.level().levelChanges.size(), 1u);
		EXPECT_EQ(f.fight.run.level().levelChanges[0].first, Zelk2::ExitType::Boss);
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, UterusEndTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });
}
