// Gorp through the real level: its chain has 18 pieces (6 joints) on Hard and 15 otherwise, the
// first 30 pixels below it, each joint adding 14 pixels and each link 7; only the last joint can be
// shot, and shooting it off takes the two links above it, the next joint becoming shootable at the
// update after. Its fight drifts at the player through walls, charges and fires volleys of five
// rockets (none without a player, the volley still counting down), each rocket starting at rest,
// speeding up 0.14 a frame along its launch direction and bursting on a tile, on a player or after
// 300 frames. An aim of no length keeps the last direction (the drift) or Gorp's facing (a rocket).

#include "Fixtures/BossFight.h"

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>

using BossFight::Fight;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Bosses::Gorp;

namespace
{
	// Drives a Gorp inside a real level and checks its chain, drift, volleys, rockets, noise and
	// end against exact frame counts. The fixture has to be started first, as that finds the one
	// Gorp the tests then read and change through a raw pointer; beginning the fight comes second,
	// where a test needs a fight. Tests then set states, timers and velocities by hand to get to
	// the moment they want, step the level, and read the results from the actors and from the
	// sounds, explosions and added actors the level has recorded. Shared pointers are taken to
	// actors that must be read after they are destroyed.
	class GorpFight
	{
	public:
		bool start(Zelk2::GameDifficulty difficulty = Zelk2::GameDifficulty::Normal, bool reforged = true)
		{
			if (!fight.start(BossFight::gorpArena(), reforged, difficulty)) {
				return false;
			}
			fight.step(2);
			const std::vector<Gorp*> found = fight.alive<Gorp>();
			// Exactly one living Gorp is accepted: with none or with two the pointer stays null
			// and start() fails, so the caller's ASSERT_TRUE stops the test before anything
			// dereferences it.
			gorp = (found.size() == 1 ? found[0] : nullptr);
			return gorp != nullptr;
		}

		void begin()
		{
			fight.enterBossArea();
		}

		// Counts the filled slots wherever they lie, while lastSlot() finds the end. On an
		// unbroken chain the count is lastSlot() + 1, as with 15 and 14, so checking both shows a
		// gap.
		std::int32_t chainLength() const
		{
			std::int32_t count = 0;
			for (const std::shared_ptr<Gorp::Part>& piece : gorp->_chain) {
				count += (piece != nullptr ? 1 : 0);
			}
			return count;
		}

		/** The highest slot holding a piece; -1 for none. */
		std::int32_t lastSlot() const
		{
			for (std::int32_t i = Gorp::MaxChainLength - 1; i >= 0; i--) {
				if (gorp->_chain[i] != nullptr) {
					return i;
				}
			}
			return -1;
		}

		/** A Blaster shot of `strength` at rest where nothing meets it, for handlers called by hand. */
		std::shared_ptr<Zelk2::Actors::Weapons::BlasterShot> restingShot(std::int32_t strength = 1)
		{
			auto shot = fight.fireAt(Vorn::Vector2f(40.0f, 60.0f), Vorn::Vector2f(41.0f, 60.0f), strength);
			// The shot was aimed one pixel to the right to have a direction; without this it would
			// fly off during later steps and could hit something by itself.
			shot->_velocity = {};
			return shot;
		}

		Fight fight;
		// Null until start() succeeds. It owns nothing and points at an actor of the level in
		// `fight`, so it must not be used once that actor is gone.
		Gorp* gorp = nullptr;
	};

	// What a difficulty should give. The pieces come in threes, two links and then a joint, so
	// `pieces` is three times `joints`: 15 and 5, or 18 and 6.
	struct ChainCase
	{
		Zelk2::GameDifficulty difficulty;
		std::int32_t pieces;
		std::int32_t joints;
	};

	class GorpChainTest : public ::testing::TestWithParam<ChainCase>
	{
	};

	TEST_P(GorpChainTest, TheChainHangsThirtyPixelsBelowWithFourteenPixelsAfterEachJointAndSevenAfterEachLink)
	{
		const ChainCase c = GetParam();
		GorpFight f;
		ASSERT_TRUE(f.start(c.difficulty));
		Gorp& gorp = *f.gorp;
		ASSERT_EQ(f.chainLength(), c.pieces);
		std::int32_t joints = 0;
		const std::int32_t layer = std::int32_t(gorp._renderer.GetLayer());
		for (std::int32_t i = 0; i < c.pieces; i++) {
			Gorp::Part& piece = *gorp._chain[i];
			// Slots 2, 5, 8, 11 and 14 are joints, and on Hard slot 17 as well.
			const bool joint = (i % 3 == 2);
			joints += (joint ? 1 : 0);
			EXPECT_EQ(piece._spacing, joint ? 14.0f : 7.0f) << i;
			EXPECT_EQ(piece._activationPos.Z, layer + (joint ? -2 : -4)) << i;
			// A joint falls to a single point of damage; a link has the largest std::int32_t.
			EXPECT_EQ(piece._hitPoints, joint ? 1 : 2147483647) << i;
			if (i != c.pieces - 1) {
				EXPECT_FALSE(piece.IsWeaponTarget(nullptr)) << "every piece but the last is out of reach";
			}
		}
		EXPECT_EQ(joints, c.joints);
		EXPECT_EQ(gorp._chain[c.pieces - 1]->_spacing, 14.0f) << "the chain ends with a joint";

		// Laid out from Gorp's place, swaying from the moment it is made.
		float distance = 30.0f;
		for (std::int32_t i = 0; i < c.pieces; i++) {
			const Gorp::Part& piece = *gorp._chain[i];
			// The distance is measured straight from Gorp and not from the piece before, so the
			// sway may turn the chain without changing the result. The pieces are expected at 30,
			// 37, 44, 58, 65, 72, 86 and so on, the wider step following each joint.
			const Vorn::Vector2f d = piece._position - gorp._position;
			EXPECT_NEAR(std::sqrt(d.X * d.X + d.Y * d.Y), distance, 0.01f) << i;
			EXPECT_GT(d.Y, 0.0f) << "it hangs below";
			distance += piece._spacing;
		}
		EXPECT_TRUE(gorp._chain[c.pieces - 1]->IsWeaponTarget(nullptr)) << "the last piece can be shot";

		ASSERT_NE(gorp._head, nullptr);
		EXPECT_TRUE(gorp._head->GetState(ActorState::Solid));
		EXPECT_FALSE(gorp._head->GetState(ActorState::ActorCollisions));
		EXPECT_EQ(gorp._head->_activationPos.Z, layer + 2);
	}

	// Easy and Normal both have 15 pieces, so the difficulty's number goes into the name too:
	// gtest needs the names within a suite to be unique.
	INSTANTIATE_TEST_SUITE_P(Difficulties, GorpChainTest,
		::testing::Values(ChainCase{Zelk2::GameDifficulty::Easy, 15, 5}, ChainCase{Zelk2::GameDifficulty::Normal, 15, 5},
			ChainCase{Zelk2::GameDifficulty::Hard, 18, 6}),
		[](const ::testing::TestParamInfo<ChainCase>& info) { return std::to_string(info.param.pieces) + "Pieces" + std::to_string(int(info.param.difficulty)); });

	TEST(GorpTest, ShootingTheLastJointTakesTheTwoLinksAboveAndTheNextJointBecomesShootableAfter)
	{
		GorpFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		Gorp& gorp = *f.gorp;
		ASSERT_EQ(f.lastSlot(), 14);
		// These hold the three lowest pieces beyond their removal from the chain, so that their
		// state can still be read afterwards.
		std::shared_ptr<Gorp::Part> joint = gorp._chain[14];
		std::shared_ptr<Gorp::Part> link1 = gorp._chain[13];
		std::shared_ptr<Gorp::Part> link2 = gorp._chain[12];
		auto shot = f.restingShot();
		// The handler is called directly, so the joint goes at once, with one explosion. The links
		// above it follow in Gorp's next update, which is why the chain is measured after a step.
		joint->OnHandleCollision(shot.get());
		EXPECT_TRUE(joint->GetState(ActorState::Destroyed));
		EXPECT_EQ(WeaponTesting::explosionsOf(f.fight.run, 3), 1u);

		f.fight.step();
		// Three slots are emptied together: 15 - 3 = 12 pieces remain, ending at slot 11, again a
		// joint. The two links add their explosions to the joint's, making 3.
		EXPECT_EQ(f.lastSlot(), 11);
		EXPECT_EQ(f.chainLength(), 12);
		EXPECT_TRUE(link1->GetState(ActorState::Destroyed));
		EXPECT_TRUE(link2->GetState(ActorState::Destroyed));
		EXPECT_EQ(WeaponTesting::explosionsOf(f.fight.run, 3), 3u);
		EXPECT_TRUE(gorp._chain[11]->GetState(ActorState::Invulnerable)) << "shootable only from the next update on";
		f.fight.step();
		EXPECT_FALSE(gorp._chain[11]->GetState(ActorState::Invulnerable));
		EXPECT_TRUE(gorp._chain[10]->GetState(ActorState::Invulnerable));

		// A hit on a piece above the last does nothing.
		auto other = f.restingShot();
		// Slot 8 is a joint with one hit point, so this shot of strength 1 would finish it if the
		// hit counted.
		gorp._chain[8]->OnHandleCollision(other.get());
		EXPECT_FALSE(gorp._chain[8]->GetState(ActorState::Destroyed));
		EXPECT_EQ(gorp._chain[8]->_hitPoints, 1);
	}

	TEST(GorpTest, TheFightDriftsAtThePlayerThroughWallsAtItsDifficultysSpeed)
	{
		for (const auto& [difficulty, speed] : {std::pair{Zelk2::GameDifficulty::Normal, 0.6f}, std::pair{Zelk2::GameDifficulty::Hard, 0.8f}}) {
			GorpFight f;
			ASSERT_TRUE(f.start(difficulty));
			Gorp& gorp = *f.gorp;
			EXPECT_EQ(gorp._fightState, Gorp::BeforeFight);
			const Vorn::Vector2f origin = gorp._originPos;
			// Moved 40 pixels aside first, so that the check of X below proves that the start of
			// the fight puts it back at its origin.
			gorp.SetPosition(Vorn::Vector2f(origin.X + 40.0f, origin.Y));
			f.begin();
			EXPECT_EQ(gorp._position.X, origin.X);
			EXPECT_EQ(gorp._hitPoints, difficulty == Zelk2::GameDifficulty::Hard ? 59 : 42);
			EXPECT_EQ(gorp._fightState, Gorp::Drifting);
			EXPECT_EQ(gorp._stateTime, 100.0f);
			// The direction depends on where the aim falls, so the length of the velocity is
			// compared and not its parts.
			EXPECT_NEAR(std::sqrt(gorp._velocity.X * gorp._velocity.X + gorp._velocity.Y * gorp._velocity.Y), speed, 1.0e-5f);
			EXPECT_TRUE(gorp.IsFacingLeft()) << "the player is to its left";
			EXPECT_LT(gorp._velocity.X, 0.0f);
		}

		// Nothing stops it: a wall in its way is passed through, its head and chain with it.
		GorpFight f;
		ASSERT_TRUE(f.start());
		f.begin();
		Gorp& gorp = *f.gorp;
		gorp.SetPosition(Vorn::Vector2f(40.0f, 200.0f));
		gorp._velocity = Vorn::Vector2f(-2.0f, 0.0f);
		// At 2 pixels a frame, 20 frames take it from 40 to about 0, well past the 16 asked for,
		// and they fit within the 100 frames of the drift.
		f.fight.step(20);
		EXPECT_LT(gorp._position.X, 16.0f);
		// The head is expected one frame's movement ahead of the body, hence the added velocity.
		EXPECT_NEAR(gorp._head->_position.X, gorp._position.X + gorp._velocity.X, 0.01f);
	}

	TEST(GorpTest, AVolleyFiresFiveRocketsTwentyFramesApartAtThePlayer)
	{
		GorpFight f;
		ASSERT_TRUE(f.start());
		f.fight.shieldPlayer();
		// Set before the volley, as the rockets are counted and read at its end, some 80 frames
		// after the first was fired.
		f.fight.run.level().keepAdded = true;
		f.begin();
		Gorp& gorp = *f.gorp;
		// A charge with no time left turns into a volley at the next update, which saves waiting
		// through the drift. The velocity is cleared so that Gorp stays where it is and the launch
		// places can be worked out from `at` later.
		gorp._fightState = Gorp::Charging;
		gorp._stateTime = 0.0f;
		gorp._velocity = {};
		f.fight.step();
		EXPECT_EQ(gorp._fightState, Gorp::Volley);
		EXPECT_EQ(gorp._rocketsLeft, 5);
		EXPECT_EQ(f.fight.run.level().countSounds(Gorp::Content::PreAttackSound), 1u);
		const Vorn::Vector2f at = gorp._position;
		for (std::int32_t rocket = 1; rocket <= 5; rocket++) {
			f.fight.step(20);
			// The count is exact at each step, 1 after 20 frames up to 5 after 100, so a rocket
			// fired early or late fails here.
			EXPECT_EQ(f.fight.countAddedShowing(Gorp::Content::Rocket), std::size_t(rocket));
		}
		EXPECT_EQ(f.fight.run.level().countSounds(Gorp::Content::AttackSound), 5u);
		for (Zelk2::Actors::ActorBase* rocket : f.fight.run.level().addedOf<Zelk2::Actors::ActorBase>()) {
			// The level also records other added actors, some perhaps without an animation, so the
			// null check has to come first.
			if (rocket->_animation == nullptr || rocket->_animation->State != std::uint32_t(Gorp::Content::Rocket)) {
				continue;
			}
			// Beside and below it, on the side it turns its back to; aimed at the player.
			EXPECT_EQ(rocket->_activationPos.X, std::int32_t(at.X) + (gorp.IsFacingLeft() ? 10 : -10));
			EXPECT_EQ(rocket->_activationPos.Y, std::int32_t(at.Y) + 10);
			EXPECT_EQ(rocket->_activationPos.Z, std::int32_t(gorp._renderer.GetLayer()) - 4);
		}
		// A sixth wait of 20 frames follows the fifth rocket before the volley ends; no further
		// rocket may come of it.
		f.fight.step(20);
		EXPECT_EQ(gorp._fightState, Gorp::DriftingOn);
		EXPECT_EQ(f.fight.run.level().countSounds(Gorp::Content::PostAttackSound), 1u);
		EXPECT_EQ(f.fight.countAddedShowing(Gorp::Content::Rocket), 5u);
	}

	TEST(GorpTest, WithoutALivingPlayerAVolleyFiresNothingButCountsDownAndEnds)
	{
		GorpFight f;
		ASSERT_TRUE(f.start());
		f.fight.run.level().keepAdded = true;
		f.begin();
		Gorp& gorp = *f.gorp;
		// The player stays in the level but no longer counts as living.
		f.fight.player()._hitPoints = 0;
		gorp._fightState = Gorp::Charging;
		gorp._stateTime = 0.0f;
		std::int32_t frames = 0;
		// This step turns the charge into the volley; without it the loop below would end before
		// its first pass.
		f.fight.step();
		while (gorp._fightState == Gorp::Volley && frames < 200) {
			f.fight.step();
			frames++;
		}
		EXPECT_EQ(gorp._fightState, Gorp::DriftingOn);
		EXPECT_EQ(gorp._stateTime, 99.0f);
		// Five waits lead to the shots and a sixth to the end, so about 120 frames are expected;
		// the limit of 200 in the loop keeps a volley that never ends from hanging the test.
		EXPECT_GE(frames, 5 * 20);
		EXPECT_LE(frames, 6 * 20 + 1);
		// The attack sound is played for each shot even when no rocket is made, so it can't stand
		// in for a count of rockets.
		EXPECT_EQ(f.fight.run.level().countSounds(Gorp::Content::AttackSound), 5u);
		EXPECT_EQ(f.fight.countAddedShowing(Gorp::Content::Rocket), 0u);
		// It drifts on in place, trying for a new aim every frame.
		f.fight.step(120);
		EXPECT_EQ(gorp._fightState, Gorp::DriftingOn);
	}

	TEST(GorpTest, ARocketStartsAtRestAndSpeedsUpByPointOneFourAFrameAlongItsLaunchDirection)
	{
		GorpFight f;
		ASSERT_TRUE(f.start());
		auto rocket = f.fight.run.create<Gorp::Rocket>(Vorn::Vector2f(200.0f, 150.0f), {}, Zelk2::EventType::Empty, {}, 496);
		const float angle = 0.6f;
		// The rotation is the launch direction, so it has to be set before the level gives the
		// rocket its first update.
		rocket->_renderer.SetRotation(angle);
		f.fight.run.level().AddActor(rocket);
		EXPECT_EQ(rocket->_velocity.X, 0.0f);
		EXPECT_EQ(rocket->_timeLeft, 300.0f);
		EXPECT_FALSE(rocket->IsWeaponTarget(nullptr));
		EXPECT_FALSE(rocket->GetState(ActorState::Gravity | ActorState::Freezable));
		const std::vector<Zelk2::Actors::LightEmitter> lights = WeaponTesting::lightsOf(*rocket);
		ASSERT_EQ(lights.size(), 1u);
		EXPECT_EQ(lights[0].Intensity, 0.8f);
		EXPECT_EQ(lights[0].Brightness, 0.8f);
		EXPECT_EQ(lights[0].RadiusNear, 3.0f);
		EXPECT_EQ(lights[0].RadiusFar, 12.0f);
		for (std::int32_t frame = 1; frame <= 10; frame++) {
			f.fight.step();
			ASSERT_FALSE(rocket->GetState(ActorState::Destroyed));
			// The speed grows evenly from zero: after 10 frames it is 1.4, which at an angle of
			// 0.6 gives about 1.16 across and 0.79 down.
			EXPECT_NEAR(rocket->_velocity.X, 0.14f * float(frame) * std::cos(angle), 1.0e-4f);
			EXPECT_NEAR(rocket->_velocity.Y, 0.14f * float(frame) * std::sin(angle), 1.0e-4f);
		}
		EXPECT_EQ(rocket->_timeLeft, 290.0f);
	}

	TEST(GorpTest, ARocketBurstsOnATileOnAPlayerOrWhenItsTimeIsUp)
	{
		GorpFight f;
		ASSERT_TRUE(f.start());
		// Returns a shared pointer, so that the rocket can still be read after it has burst.
		auto launch = [&](Vorn::Vector2f at, float angle) {
			auto rocket = f.fight.run.create<Gorp::Rocket>(at, {}, Zelk2::EventType::Empty, {}, 496);
			rocket->_renderer.SetRotation(angle);
			f.fight.run.level().AddActor(rocket);
			return rocket;
		};
		// Straight down onto the floor.
		auto down = launch(Vorn::Vector2f(300.0f, 330.0f), 1.5707964f);
		std::int32_t frames = 0;
		while (!down->GetState(ActorState::Destroyed) && frames < 100) {
			f.fight.step();
			frames++;
		}
		EXPECT_TRUE(down->GetState(ActorState::Destroyed));
		// Speeding up by 0.14 a frame, it covers the 40 pixels from 330 to 370 in about 24 frames,
		// so 40 leave room to reach the floor but not to hang in the air.
		EXPECT_LT(frames, 40);
		EXPECT_GT(down->_position.Y, 370.0f);
		EXPECT_EQ(WeaponTesting::explosionsOf(f.fight.run, 12), 1u);

		// Into a player, who is hurt by it.
		Zelk2::Actors::Player& player = f.fight.placePlayer(BossFight::tileCentre(10, 12));
		const std::int32_t health = player._hitPoints;
		auto at = launch(Vorn::Vector2f(player._position.X - 50.0f, player._position.Y), 0.0f);
		frames = 0;
		while (!at->GetState(ActorState::Destroyed) && frames < 100) {
			f.fight.step();
			frames++;
		}
		EXPECT_TRUE(at->GetState(ActorState::Destroyed));
		// Bursting no more than 20 pixels beyond the player's centre shows that the player stopped
		// it and not something further on.
		EXPECT_LT(at->_position.X, player._position.X + 20.0f);
		EXPECT_EQ(player._hitPoints, health - 1);

		// Its time up, in the open.
		auto late = launch(Vorn::Vector2f(400.0f, 150.0f), -1.5707964f);
		// The time goes from 2 to 1 to 0 in two updates with the rocket still flying; the third
		// finds none left and bursts it.
		late->_timeLeft = 2.0f;
		f.fight.step(2);
		EXPECT_FALSE(late->GetState(ActorState::Destroyed));
		f.fight.step();
		EXPECT_TRUE(late->GetState(ActorState::Destroyed));
	}

	TEST(GorpTest, AnAimOfNoLengthKeepsTheLastDriftAndARocketTakesGorpsFacing)
	{
		GorpFight f;
		ASSERT_TRUE(f.start());
		f.fight.shieldPlayer();
		f.fight.run.level().keepAdded = true;
		f.begin();
		Gorp& gorp = *f.gorp;
		// Copied before the new aim, and required to have a length, as comparing against a
		// velocity of zero would prove nothing.
		const Vorn::Vector2f last = gorp._velocity;
		ASSERT_GT(std::fabs(last.X) + std::fabs(last.Y), 0.0f);

		// The player stands exactly where the next aim points: Gorp's place, less the spread about to be drawn.
		Vorn::RandomGenerator next = Vorn::Random();
		// `next` is a copy of the global generator, so drawing from it leaves the real one
		// untouched and TargetNearestPlayer() draws this same number. Nothing may draw in between,
		// so no step is taken here, and the range must match the one used there.
		const float spread = next.FastFloatRange(-100.0f, 20.0f);
		Zelk2::Actors::Player& player = f.fight.player();
		// The aim adds the spread to the player's Y. With a spread of -40 the player stands 40
		// pixels below Gorp, and the aim falls back onto Gorp's own place.
		player._position = Vorn::Vector2f(gorp._position.X, gorp._position.Y - spread);
		gorp.TargetNearestPlayer(1.0f);
		// Dividing a vector of no length by its length would give NaN, which would then spread
		// into the position.
		EXPECT_TRUE(std::isfinite(gorp._velocity.X) && std::isfinite(gorp._velocity.Y));
		EXPECT_NEAR(gorp._velocity.X, last.X, 1.0e-5f);
		EXPECT_NEAR(gorp._velocity.Y, last.Y, 1.0e-5f);

		// A player right at Gorp's place gets a rocket fired the way Gorp faces.
		player._position = gorp._position;
		gorp._fightState = Gorp::Volley;
		gorp._stateTime = 0.0f;
		gorp._rocketsLeft = 1;
		gorp.FireRocket();
		Zelk2::Actors::ActorBase* rocket = nullptr;
		for (Zelk2::Actors::ActorBase* actor : f.fight.run.level().addedOf<Zelk2::Actors::ActorBase>()) {
			if (actor->_animation != nullptr && actor->_animation->State == std::uint32_t(Gorp::Content::Rocket)) {
				rocket = actor;
			}
		}
		ASSERT_NE(rocket, nullptr);
		// Cosine and sine are compared and not the angle, as a half turn either way points left
		// alike.
		EXPECT_NEAR(std::cos(rocket->GetAngle()), gorp.IsFacingLeft() ? -1.0f : 1.0f, 1.0e-6f);
		EXPECT_NEAR(std::sin(rocket->GetAngle()), 0.0f, 1.0e-6f);
	}

	class GorpEndTest : public ::testing::TestWithParam<bool>
	{
	};

	TEST_P(GorpEndTest, ShotDownItGivesItsScoreTakesItsPiecesAlongAndChangesTheLevel)
	{
		GorpFight f;
		ASSERT_TRUE(f.start(Zelk2::GameDifficulty::Normal, GetParam()));
		f.begin();
		Gorp& gorp = *f.gorp;
		std::shared_ptr<Gorp::Part> head = gorp._head;
		std::shared_ptr<Gorp::Part> top = gorp._chain[0];
		auto shot = f.restingShot(10);
		shot->_owner = f.fight.player().shared_from_this();
		const std::int32_t score = f.fight.player()._score;
		// The 42 hit points of Normal fall by 10 a hit to 32, 22, 12 and 2, so Gorp outlasts four
		// hits and the fifth defeats it.
		for (std::int32_t hit = 0; hit < 4; hit++) {
			EXPECT_FALSE(gorp.OnHandleCollision(shot.get()));
		}
		EXPECT_EQ(gorp._hitPoints, 2);
		EXPECT_EQ(gorp._renderer.GetRendererType(), Zelk2::Actors::RendererType::WhiteMask);
		gorp.OnHandleCollision(shot.get());
		EXPECT_TRUE(gorp.GetState(ActorState::Destroyed));
		EXPECT_EQ(f.fight.player()._score, score + 3000);
		EXPECT_EQ(WeaponTesting::explosionsOf(f.fight.run, 5), 1u);
		EXPECT_EQ(f.fight.run.level().countCommonSounds("Splat"), 1u);
		ASSERT_FALSE(f.fight.run.level().shownTexts.empty());
		EXPECT_EQ(f.fight.run.level().shownTexts.back(), "The fight is won");
		// The score, explosion and text come with the hit itself; the level change and the loss of
		// the head and chain are checked after these steps.
		f.fight.step(2);
		ASSERT_EQ(f.fight.run.level().levelChanges.size(), 1u);
		EXPECT_EQ(f.fight.run.level().levelChanges[0].first, Zelk2::ExitType::Boss);
		// Gone from the level, it takes its head and chain along.
		EXPECT_TRUE(f.fight.alive<Gorp>().empty());
		EXPECT_TRUE(head->GetState(ActorState::Destroyed));
		EXPECT_TRUE(top->GetState(ActorState::Destroyed));
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, GorpEndTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });

	TEST(GorpTest, ItMakesItsNoiseFromTheMomentItIsMadeThenOnceTheHundredAndTwentyFramesAreCountedDown)
	{
		GorpFight f;
		ASSERT_TRUE(f.start());
		ActorTesting::SpyLevel& level = f.fight.run.level();
		EXPECT_EQ(level.countSounds(Gorp::Content::NoiseSound), 1u) << "before any fight";
		std::int32_t frames = 0;
		while (level.countSounds(Gorp::Content::NoiseSound) < 2 && frames < 300) {
			f.fight.step();
			frames++;
		}
		// The frame the count reaches 0 passes, the next one sounds it again.
		EXPECT_GE(frames, 119);
		EXPECT_LE(frames, 121);
		EXPECT_EQ(level.sounds.back().Identifier, Gorp::Content::NoiseSound);
		EXPECT_EQ(level.sounds.back().Gain, 0.2f);
		frames = 0;
		while (level.countSounds(Gorp::Content::NoiseSound) < 3 && frames < 300) {
			f.fight.step();
			frames++;
		}
		// Measured from one noise to the next, the wait is exact: 120 frames to count down to 0
		// and one more to sound.
		EXPECT_EQ(frames, 121);
	}
}
