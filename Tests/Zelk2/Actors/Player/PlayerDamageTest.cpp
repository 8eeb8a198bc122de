// The character's damage, dying and travelling on a character of the real level: the bird that takes
// a hit, invulnerability that refuses a second hurt and only ever extends, the game over of a last
// life and the lives that never run out, the inventory a death gives back, the zivo that dies as its
// character, the waiting state Respawn() expects, freezing and thawing, the level exit's kinds, warps
// that hand every flag on, and a scripted stomp, hurt, death and return to the checkpoint whose
// digest is the same twice and in a fresh process.

#include "PlayerTestSupport.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/Environment/Bird.h>
#include <Zelk2/Actors/Environment/PlayerCorpse.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

using PlayerTesting::Keys::Down;
using PlayerTesting::Keys::Jump;
using PlayerTesting::Player;
using PlayerTesting::PlayerRun;
using Zelk2::ExitType;
using Zelk2::WarpFlags;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Environment::PlayerCorpse;
using namespace Zelk2::Actors::PlayerPhysics;

namespace
{
	// Puts a player into a small flat level, drives it into a hurt, death, freeze, exit or warp,
	// and checks both its own fields and what the spy level wrote down about it. Tests call
	// start() before player() or level(), since both reach into the run it sets up. Tests that go
	// through several cases build a PlayerRun per case instead, so that sounds, deaths and warps
	// counted for one case do not leak into the next. The last part plays a fixed key script
	// through scriptedDeath() and boils the run down to a ScriptedDeath with a digest, which is
	// compared between runs and between processes.
	class PlayerDamageTest : public ::testing::Test
	{
	protected:
		// `players` holds one byte per player naming its character, with 255 for a spectator. The
		// helper returns void because the ASSERT macros need that; a failed one leaves this
		// helper, not the test that called it.
		void start(bool reforged = true, std::vector<std::uint8_t> players = {1})
		{
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), reforged, std::move(players)));
			ASSERT_TRUE(run.settle());
		}

		Player& player()
		{
			return run.player();
		}

		ActorTesting::SpyLevel& level()
		{
			return run.run.level();
		}

		/** Runs frames until the player's dying has ended, at most `limit`. */
		bool untilDeathEnds(std::int32_t limit = 120)
		{
			// A dying ends in either a recorded death or a game over, so both lists are summed.
			// Comparing with the sum from before the loop keeps earlier deaths of the same run
			// from counting.
			const std::size_t before = level().deaths.size() + level().gameOvers.size();
			for (std::int32_t i = 0; i < limit && level().deaths.size() + level().gameOvers.size() == before; i++) {
				run.run.step();
			}
			return level().deaths.size() + level().gameOvers.size() > before;
		}

		PlayerRun run;
	};

	TEST_F(PlayerDamageTest, ABirdTakesTheHitOfAPlayerWithOneHealthAndFliesAway)
	{
		start();
		ASSERT_TRUE(player().SpawnBird(0, player()._position));
		// This copy of the pointer keeps the bird alive after the player has let go of it, so that
		// its fields can still be read below.
		std::shared_ptr<Zelk2::Actors::Environment::Bird> bird = player()._bird;
		// The link back to the player and a running dive are set by hand, so that the checks below
		// prove the hit undoes both and not that they were never set.
		bird->_player = &player();
		bird->_diveTime = 10.0f;
		// With one health left a hit of 1 would kill. TakeDamage() still answers true, yet the
		// health stays at 1 and no death is recorded, because the bird is what gets spent.
		player()._hitPoints = 1;
		EXPECT_TRUE(player().TakeDamage(1, 0.0f, false));
		EXPECT_EQ(player()._hitPoints, 1);
		EXPECT_EQ(player()._bird, nullptr);
		EXPECT_EQ(bird->_player, nullptr);
		EXPECT_FLOAT_EQ(bird->_cooldown, 300.0f);
		EXPECT_FLOAT_EQ(bird->_diveTime, 0.0f) << "the dive ends";
		EXPECT_FALSE(bird->GetState(ActorState::ActorCollisions));
		EXPECT_TRUE(level().deaths.empty());
	}

	TEST_F(PlayerDamageTest, ASecondHurtInTheSameFrameIsRefusedAndHurtInvulnerabilityOnlyExtends)
	{
		start();
		// The second argument ends up as the sideways push (4 here), the third forces the damage
		// through invulnerability. The first call brings the health from 5 to 4 and starts 180
		// frames of invulnerability, on which the second call fails.
		EXPECT_TRUE(player().TakeDamage(1, 4.0f, false));
		EXPECT_FALSE(player().TakeDamage(1, 4.0f, false)) << "invulnerable since the first";
		EXPECT_EQ(player()._hitPoints, 4);
		EXPECT_FLOAT_EQ(player()._invulnerableTime, 180.0f);
		EXPECT_FLOAT_EQ(player()._pushForce.X, 4.0f);
		EXPECT_FLOAT_EQ(player()._velocity.Y, -HurtJumpSpeed);
		EXPECT_FALSE(player()._controllable);
		EXPECT_EQ(level().countSounds("Hurt"), 1u);
		// Forcing gets past invulnerability but not past an amount of zero, which is refused
		// before it can count as a hurt.
		EXPECT_FALSE(player().TakeDamage(0, 0.0f, true)) << "no amount";

		// `left` is the invulnerability still running when the forced hurt arrives, `after` what
		// must remain: the larger of `left` and the hurt's 180 frames. So 200 stays 200, while 100
		// and 0 both become 180.
		struct Case
		{
			float left;
			float after;
		};
		for (const Case& c : {Case{200.0f, 200.0f}, Case{100.0f, 180.0f}, Case{0.0f, 180.0f}}) {
			SCOPED_TRACE(c.left);
			// Clears the time left by the previous case first. Otherwise the 200 of the first case
			// would still be running in the second and hide its rise from 100 to 180.
			player().SetInvulnerability(0.0f, 0);
			if (c.left > 0.0f) {
				player().SetInvulnerability(c.left, 1);
			}
			player()._transition = nullptr;
			ASSERT_TRUE(player().TakeDamage(1, 0.0f, true)) << "forced through";
			EXPECT_FLOAT_EQ(player()._invulnerableTime, c.after);
			// Refills the health so that the hurts of the cases do not add up.
			player()._hitPoints = 5;
		}
		// The running effect stays: an afterimage trail is not turned into blinking.
		player().SetInvulnerability(0.0f, 0);
		player().SetInvulnerability(50.0f, 2);
		// Asks for kind 1, the blinking, while kind 2, the trail, has 50 frames left. The time
		// grows from 50 to 180, but the kind that runs is kept, which the trail's own timer shows.
		player().ExtendInvulnerability(180.0f, 1);
		EXPECT_GT(player()._invulnerableTrailTime, -1.0e12f);
		EXPECT_FLOAT_EQ(player()._invulnerableTime, 180.0f);
	}

	TEST_F(PlayerDamageTest, DyingWithOneLifeEndsTheGameWithoutACorpseAndUnlimitedLivesNeverChange)
	{
		// Lives before the death, whether it ends the game, and lives after it. Zero lives also
		// end the game and stay at 0 rather than going negative. From 255 up the count means
		// unlimited: neither 255 nor 300 is reduced.
		struct Case
		{
			std::int32_t lives;
			bool gameOver;
			std::int32_t livesAfter;
		};
		for (const Case& c : {Case{1, true, 0}, Case{0, true, 0}, Case{2, false, 1}, Case{3, false, 2}, Case{255, false, 255}, Case{300, false, 300}}) {
			SCOPED_TRACE(c.lives);
			PlayerRun local;
			ASSERT_TRUE(local.start(PlayerTesting::flatRows(), true));
			ASSERT_TRUE(local.settle());
			Player& p = local.player();
			ActorTesting::SpyLevel& spy = local.run.level();
			// The corpse is looked at after the return to the checkpoint, which may clear the level's actors.
			spy.keepAdded = true;
			p._lives = c.lives;
			const Vorn::Vector2f checkpoint(300.0f, 100.0f);
			// The return puts the player 20 pixels above the checkpoint's point, so a checkpoint
			// at y 100 gives the y 80 expected further down.
			spy.ActivateCheckpoint(&p, checkpoint);
			// Far more damage than the player has health: the health must stop at 0 and not go
			// below it.
			ASSERT_TRUE(p.TakeDamage(100, 0.0f, false));
			EXPECT_EQ(p._hitPoints, 0);
			ASSERT_NE(p._transition, nullptr);
			EXPECT_EQ(p._transition->State, 0x4000000Fu) << "dying";
			EXPECT_EQ(spy.countSounds("Die"), 2u) << "the hit's and the dying sequence's";
			for (std::int32_t i = 0; i < 40 && spy.deaths.empty() && spy.gameOvers.empty(); i++) {
				local.run.step();
			}
			EXPECT_EQ(p._lives, c.livesAfter);
			if (c.gameOver) {
				ASSERT_EQ(spy.gameOvers.size(), 1u);
				EXPECT_TRUE(spy.deaths.empty());
				EXPECT_TRUE(spy.addedOf<PlayerCorpse>().empty());
				EXPECT_FALSE(p._renderer.IsVisitEnabled());
				// A game over refills nothing and leaves the player hidden, unlike the return
				// below, which restores full health and control.
				EXPECT_EQ(p._hitPoints, 0);
			} else {
				EXPECT_TRUE(spy.gameOvers.empty());
				ASSERT_EQ(spy.deaths.size(), 1u);
				ASSERT_EQ(spy.addedOf<PlayerCorpse>().size(), 1u);
				const PlayerCorpse* corpse = spy.addedOf<PlayerCorpse>()[0];
				// The corpse is placed 40 layers below the player's own, and its activation
				// position holds whole numbers, hence the cast.
				EXPECT_EQ(corpse->_activationPos.Z, std::int32_t(p._renderer.GetLayer()) - 40);
				EXPECT_EQ(p._hitPoints, 5);
				EXPECT_EQ(p._position, Vorn::Vector2f(300.0f, 80.0f)) << "back at the checkpoint";
				EXPECT_TRUE(p._controllable);
				EXPECT_FALSE(p.GetState(ActorState::Invulnerable));
			}
		}
	}

	TEST_F(PlayerDamageTest, DyingGivesBackTheCheckpointsAmmunitionButNeitherTheBlastersPowerUpNorFastFire)
	{
		for (const bool reforged : {false, true}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun local;
			ASSERT_TRUE(local.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(local.settle());
			Player& p = local.player();
			p._lives = 3;
			p._inventory.weaponAmmo[std::size_t(WeaponType::Bouncer)] = 0x0500;
			p._inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)] = 0x07;
			p._inventory.weaponUpgrades[std::size_t(WeaponType::Bouncer)] = 0x01;
			p._inventory.foodEaten = 10;
			local.run.level().ActivateCheckpoint(&p, p._position);
			// Changes made after the checkpoint, each in a direction the return has to undo: the
			// Bouncer's ammunition is used up, the Seeker's is gained, and the Seeker is in hand
			// when the player dies.
			p._inventory.weaponAmmo[std::size_t(WeaponType::Bouncer)] = 0;
			p._inventory.weaponAmmo[std::size_t(WeaponType::Seeker)] = 0x0300;
			p._inventory.foodEaten = 40;
			p._currentWeapon = WeaponType::Seeker;
			ASSERT_TRUE(p.TakeDamage(100, 0.0f, false));
			for (std::int32_t i = 0; i < 40 && local.run.level().deaths.empty(); i++) {
				local.run.step();
			}
			ASSERT_EQ(local.run.level().deaths.size(), 1u);
			EXPECT_EQ(p._inventory.weaponAmmo[std::size_t(WeaponType::Bouncer)], 0x0500) << "the checkpoint's";
			EXPECT_EQ(p._inventory.weaponAmmo[std::size_t(WeaponType::Seeker)], 0) << "picked up since";
			// The upgrade was already there when the checkpoint was taken and is still lost,
			// whereas the Bouncer's upgrade from the same moment is kept. The rollback is
			// therefore not a plain copy of the saved inventory.
			EXPECT_EQ(p._inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)], 0);
			EXPECT_EQ(p._inventory.weaponUpgrades[std::size_t(WeaponType::Bouncer)], 1);
			EXPECT_EQ(p._currentWeapon, WeaponType::Blaster) << "the Seeker is empty again";
			EXPECT_EQ(p._inventory.foodEaten, reforged ? 10 : 40) << "Legacy keeps the food counter";
		}
	}

	TEST_F(PlayerDamageTest, AZivoDiesAsItsCharacterAndComesBackAsTheOneItWasActivatedWith)
	{
		start(true, {std::uint8_t(PlayerType::Brix)});
		player()._lives = 3;
		// Going through Zelk on the way to Zivo tells two possible answers apart: the death must
		// lead back to Brix, the character of the start, and not to Zelk, the one worn just
		// before.
		ASSERT_TRUE(player().MorphTo(PlayerType::Zelk));
		// Gives the first morph time to finish before the next is asked for; the same wait after
		// the second one lets control return, which the assertion below checks before the hit.
		run.run.step(30);
		ASSERT_TRUE(player().MorphTo(PlayerType::Zivo));
		run.run.step(30);
		ASSERT_TRUE(player()._controllable);
		ASSERT_TRUE(player().TakeDamage(100, 0.0f, false));
		EXPECT_EQ(player()._playerType, PlayerType::Brix) << "first back to the character it turns back into";
		ASSERT_NE(player()._transition, nullptr);
		EXPECT_EQ(player()._transition->State, 0x40000040u);
		// A direct death plays this sound twice at once, for the hit and for the dying sequence.
		// Here only the hit's has played, as the turn back to Brix has to run first.
		EXPECT_EQ(level().countSounds("Die"), 1u) << "the dying sequence waits for the turn back";
		run.run.step(13);
		ASSERT_NE(player()._transition, nullptr);
		EXPECT_EQ(player()._transition->State, 0x4000000Fu) << "then dies";
		ASSERT_TRUE(untilDeathEnds());
		EXPECT_EQ(player()._playerType, PlayerType::Brix);
		EXPECT_EQ(player()._hitPoints, 5);
		// The type alone could be right while the Zivo's graphics stayed loaded, so the metadata
		// is compared as well.
		EXPECT_EQ(player()._metadata, Zelk2::ContentResolver::Get().RequestMetadata("Interactive/PlayerBrix", false));
	}

	TEST_F(PlayerDamageTest, APlayerLeftWaitingRespawnsOnlyFromThatState)
	{
		start();
		player()._lives = 3;
		EXPECT_FALSE(player().Respawn(Vorn::Vector2f(200.0f, 100.0f))) << "alive";
		// Makes the spy level leave a dead player waiting instead of bringing it back to the
		// checkpoint, which is the state Respawn() needs.
		level().playersWait = true;
		ASSERT_TRUE(player().TakeDamage(100, 0.0f, false));
		ASSERT_TRUE(untilDeathEnds());
		EXPECT_FALSE(player()._renderer.IsVisitEnabled());
		EXPECT_FALSE(player()._controllable);
		// Four state bits are looked at together. While waiting, 0x200 is set and the three in
		// 0x430000 are clear; after a successful Respawn() it is exactly the other way round.
		EXPECT_EQ(std::uint32_t(player()._state) & 0x430200u, 0x200u);
		run.run.step(10);
		EXPECT_FALSE(player()._renderer.IsVisitEnabled()) << "waits hidden";

		// Turning on this one bit is enough for Respawn() to refuse, even though the player is
		// still hidden and dead. It is cleared again so that the next call meets the unchanged
		// waiting state.
		player().SetState(ActorState::Gravity, true);
		EXPECT_FALSE(player().Respawn(Vorn::Vector2f(200.0f, 100.0f))) << "not the waiting state";
		player().SetState(ActorState::Gravity, false);
		player()._isSpringDash = true;
		ASSERT_TRUE(player().Respawn(Vorn::Vector2f(200.0f, 100.0f)));
		EXPECT_EQ(player()._position, Vorn::Vector2f(200.0f, 100.0f));
		// The frame's start has to move along with the position. Event tiles are sampled on the
		// path between the two, so a stale start would draw a path from the place of death to the
		// new place.
		EXPECT_EQ(player()._framePosition, Vorn::Vector2f(200.0f, 100.0f));
		EXPECT_EQ(player()._hitPoints, 5);
		EXPECT_TRUE(player()._controllable);
		EXPECT_TRUE(player()._renderer.IsVisitEnabled());
		EXPECT_EQ(std::uint32_t(player()._state) & 0x430200u, 0x430000u);
		EXPECT_FALSE(player()._isSpringDash);
	}

	TEST_F(PlayerDamageTest, AFrozenPlayerThawsThroughTheIceAndNothingFreezesTheDying)
	{
		start();
		ASSERT_TRUE(player().Freeze(100.0f));
		EXPECT_FALSE(player()._controllable);
		EXPECT_TRUE(player()._renderer._paused);
		run.run.step(10);
		// Zero frames asks for a thaw, and the call still answers true. Control returns within the
		// call itself; the counter, the paused animation and the ice renderer are checked after
		// one more frame.
		ASSERT_TRUE(player().Freeze(0.0f));
		EXPECT_TRUE(player()._controllable);
		run.run.step();
		EXPECT_EQ(player()._freezeFrames, 0.0f);
		EXPECT_FALSE(player()._renderer._paused) << "the animation goes on";
		EXPECT_EQ(player()._renderer.GetRendererType(), Zelk2::Actors::RendererType::Default);
		EXPECT_EQ(level().countCommonSounds("IceBreak"), 1u) << "the ice breaks as in any thaw";

		player()._lives = 3;
		ASSERT_TRUE(player().TakeDamage(100, 0.0f, false));
		EXPECT_FALSE(player().Freeze(100.0f)) << "dying";
	}

	TEST_F(PlayerDamageTest, AFastWalkingExitIsReadyAtOnceAndTheOthersPlayTheirWay)
	{
		// `state` is the exit's stage right after the first call: 1 for walking out, 2 for the
		// warp and bonus exits, 4 for finished, where every case ends. The fast flag skips the way
		// out for the walking exit only; a fast warp still plays its animation.
		struct Case
		{
			const char* name;
			ExitType exit;
			bool readyAtOnce;
			std::int32_t state;
		};
		for (const Case& c : {Case{"fast walking", ExitType::Normal | ExitType::FastTransition, true, 4},
				 Case{"fast warp", ExitType::Warp | ExitType::FastTransition, false, 2}, Case{"walking", ExitType::Normal, false, 1},
				 Case{"bonus", ExitType::Bonus, false, 2}}) {
			SCOPED_TRACE(c.name);
			PlayerRun local;
			ASSERT_TRUE(local.start(PlayerTesting::flatRows(), true));
			ASSERT_TRUE(local.settle());
			Player& p = local.player();
			// Set above the limit on purpose, so that leaving has to cut it down to
			// LevelExitMostShieldFrames.
			p._shieldTime = 500.0f;
			EXPECT_EQ(p.OnLevelChanging(&p, c.exit), c.readyAtOnce);
			EXPECT_EQ(p._levelExiting, c.state);
			EXPECT_FLOAT_EQ(p._shieldTime, LevelExitMostShieldFrames);
			EXPECT_FALSE(p._controllable);
			EXPECT_TRUE(p.GetState(ActorState::Invulnerable));
			EXPECT_FALSE(p.TakeDamage(1, 0.0f, true)) << "no damage while leaving";
			std::int32_t frames = 0;
			// Without an initiator and with no exit kind the call just asks whether the player is
			// ready. The fast walking exit answers true on the first question, so its loop runs no
			// frame; 400 frames bound the others.
			while (!p.OnLevelChanging(nullptr, ExitType::None) && frames < 400) {
				local.run.step();
				frames++;
			}
			EXPECT_EQ(p._levelExiting, 4);
			EXPECT_EQ(p._renderer.IsVisitEnabled(), c.readyAtOnce) << "hidden by its exit animation, unless there was none";
		}

		PlayerRun spectator;
		// A spectator has nothing to play on leaving, so it is ready at once even for the walking
		// exit that makes a character wait.
		ASSERT_TRUE(spectator.start(PlayerTesting::flatRows(), true, {255}));
		EXPECT_TRUE(spectator.player().OnLevelChanging(nullptr, ExitType::Normal));
	}

	TEST_F(PlayerDamageTest, WarpsHandEveryFlagOnAndTheLapBitChangesNothing)
	{
		start();
		const Vorn::Vector2f target(600.0f, 100.0f);
		// The plain fast warp supplies the reference velocity and state. The player is then set
		// back by hand, so that the second warp, which adds the lap mark, really has a way to go
		// and can be compared with the first.
		player().WarpToPosition(target, WarpFlags::Fast);
		const Vorn::Vector2f velocity = player()._velocity;
		const ActorState state = player()._state;
		player().SetPosition(Vorn::Vector2f(112.0f, PlayerTesting::StandingY));
		player().WarpToPosition(target, WarpFlags::Fast | WarpFlags::CountsLap);
		EXPECT_EQ(player()._position, target);
		EXPECT_EQ(player()._velocity, velocity);
		EXPECT_EQ(player()._state, state);
		ASSERT_EQ(level().warps.size(), 2u);
		EXPECT_EQ(std::uint32_t(level().warps[1].second), 0x11u) << "the lap mark reaches the level";

		// Animated: departure, arrival, invulnerable throughout; with 0x2 the player ends frozen.
		for (const WarpFlags flags : {WarpFlags::Default, WarpFlags::Freeze}) {
			PlayerRun local;
			ASSERT_TRUE(local.start(PlayerTesting::flatRows(), true));
			ASSERT_TRUE(local.settle());
			Player& p = local.player();
			p.WarpToPosition(Vorn::Vector2f(300.0f, PlayerTesting::StandingY), flags);
			EXPECT_TRUE(p.GetState(ActorState::Invulnerable));
			EXPECT_FALSE(p._controllable);
			EXPECT_EQ(local.run.level().countSounds("WarpIn"), 1u);
			// The position changes when the departure ends, not when the warp is asked for, so 13
			// frames are run before looking. The arrival takes up to 14 more, and invulnerability
			// may end only after it.
			local.run.step(13);
			EXPECT_EQ(p._position.X, 300.0f) << "arrived";
			EXPECT_EQ(local.run.level().countSounds("WarpOut"), 1u);
			EXPECT_TRUE(p.GetState(ActorState::Invulnerable));
			local.run.step(14);
			EXPECT_FALSE(p.GetState(ActorState::Invulnerable));
			if (flags == WarpFlags::Freeze) {
				EXPECT_GT(p._freezeFrames, 80.0f);
				EXPECT_FALSE(p._controllable);
			} else {
				EXPECT_TRUE(p._controllable);
			}
		}
	}

	TEST_F(PlayerDamageTest, DyingDropsWhatPlayedUnfinishedAWarpDoesNotArrive)
	{
		start();
		player()._lives = 3;
		// Keeps the player where it died instead of returning it, while the next line keeps the
		// corpse available for the checks at the end.
		level().playersWait = true;
		level().keepAdded = true;
		const Vorn::Vector2f departure = player()._position;
		player().WarpToPosition(Vorn::Vector2f(900.0f, 100.0f), WarpFlags::Default);
		// Three frames are well inside the departure, which the test above gives 13 frames, so the
		// death falls before the player has moved.
		run.run.step(3);
		ASSERT_NE(player()._transition, nullptr);
		ASSERT_EQ(player()._transition->State, 0x40000013u) << "leaving";
		// The damage is forced because a warping player is invulnerable and would refuse it
		// otherwise.
		ASSERT_TRUE(player().TakeDamage(100, 0.0f, true));
		ASSERT_TRUE(untilDeathEnds());
		EXPECT_TRUE(level().warps.empty()) << "never arrived";
		ASSERT_EQ(level().addedOf<PlayerCorpse>().size(), 1u);
		EXPECT_EQ(level().addedOf<PlayerCorpse>()[0]->_activationPos.X, std::int32_t(departure.X)) << "where it died";
		EXPECT_EQ(level().countSounds("WarpOut"), 0u);
	}

	/** An actor whose perishing answers "remove me" without marking itself destroyed. */
	class AnsweringActor : public Zelk2::Actors::ActorBase
	{
	public:
		bool OnPerish(ActorBase* collider) override
		{
			static_cast<void>(collider);
			return true;
		}
	};

	TEST_F(PlayerDamageTest, OnlyTheDestroyedBitRemovesAnActorWhateverItsPerishingAnswers)
	{
		start();
		player()._lives = 3;
		ASSERT_TRUE(player().TakeDamage(100, 0.0f, false));
		ASSERT_TRUE(untilDeathEnds());
		// Some frames more, in which the level would have dropped the player if its perishing had
		// marked it for removal.
		run.run.step(5);
		auto inLevel = [this](const Zelk2::Actors::ActorBase* wanted) {
			for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : level().GetActors()) {
				if (actor.get() == wanted) {
					return true;
				}
			}
			return false;
		};
		EXPECT_TRUE(inLevel(&player())) << "the player's perishing answers false: it stays";
		ASSERT_EQ(level().GetPlayers().size(), 1u);

		// Holding this pointer keeps the actor's memory in use after the level has removed it, so
		// that comparing addresses in inLevel() cannot match a new actor at the same place.
		std::shared_ptr<AnsweringActor> answering = run.run.spawn<AnsweringActor>(Vorn::Vector2f(300.0f, 100.0f));
		EXPECT_TRUE(answering->Perish());
		run.run.step();
		EXPECT_TRUE(inLevel(answering.get())) << "true, but not destroyed: it stays";
		answering->SetState(ActorState::Destroyed, true);
		run.run.step();
		EXPECT_FALSE(inLevel(answering.get()));
	}

	// ---- A stomp, a hurt, a death and the return, scripted -------------------------------------------

	/** Stomp tiles ('X') in the floor under the start (whose hitbox spans columns 2 and 3), a hurting floor ('H') below them. */
	std::vector<std::string> stompRows()
	{
		// Counted from 0, the stomp tiles are at (2, 9) and (3, 9), the two that scriptedDeath()
		// watches, with the hurting tiles in row 10 right below them.
		return {
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"...S....................................",
			"##XX####################################",
			"##HH####################################",
		};
	}

	struct ScriptedDeath
	{
		std::uint64_t digest = 0;
		// Whether both tiles were seen broken at the same time in some frame up to the death;
		// `tileBack` is read once after the return.
		bool tileBroken = false;
		bool tileBack = false;
		std::int32_t score = 0;
		std::int32_t lives = 0;
		std::int32_t health = 0;
		Vorn::Vector2f position;
		std::size_t deaths = 0;
	};

	/** The run: a checkpoint, a stomp through the tile onto the hurting floor, hurt twice, dying, back. */
	ScriptedDeath scriptedDeath(bool reforged)
	{
		ScriptedDeath result;
		PlayerRun run;
		LevelTesting::Symbol hurting = LevelTesting::event(Zelk2::EventType::Hurt, {0x1});
		// The event alone would let the player fall through; a solid tile gives it a floor to
		// stand on while it is hurt.
		hurting.Tile = LevelTesting::Tiles::Solid;
		// EXPECT instead of ASSERT, because the function returns a value.
		EXPECT_TRUE(run.start(stompRows(), reforged, {1}, 32767, {{'H', hurting}}));
		EXPECT_TRUE(run.settle());
		Player& player = run.player();
		player._lives = 3;
		// Two health make the second hurt the deadly one. The first starts 180 frames of
		// invulnerability, so the two lie at least that far apart, well within the 700 frames of
		// the loop.
		player._hitPoints = 2;
		// Set 20 pixels lower than the player stands, to cancel out the 20 pixels by which the
		// return lifts it.
		run.run.level().ActivateCheckpoint(&player, Vorn::Vector2f(player._position.X, player._position.Y + 20.0f));
		const std::int32_t at = run.run.frame();
		// Script frames are absolute, so they are counted from the current one and do not depend
		// on how long settling took. Jump is held from 5 to 14, and Down follows at 15, while the
		// player is in the air, to start the stomp.
		run.run.script({{at + 5, Jump, true}, {at + 14, Jump, false}, {at + 15, Down, true}, {at + 40, Down, false}});
		Zelk2::Tiles::TileMap& tiles = *run.run.level().GetTileMap();
		for (std::int32_t frame = 0; frame < 700 && run.run.level().deaths.empty(); frame++) {
			run.run.step();
			// Once true it stays true: the return to the checkpoint restores the tiles, and a look
			// after the loop alone would miss that they were broken.
			result.tileBroken = result.tileBroken || (tiles.IsTileClear(2, 9) && tiles.IsTileClear(3, 9));
		}
		run.run.step(30);
		result.tileBack = !tiles.IsTileClear(2, 9) && !tiles.IsTileClear(3, 9);
		result.score = player._score;
		result.lives = player._lives;
		result.health = player._hitPoints;
		result.position = player._position;
		result.deaths = run.run.level().deaths.size();
		result.digest = run.run.digest();
		return result;
	}

	// The test below runs this one by its name in a new process and compares what it prints, so
	// the name and the order, Legacy first, have to match there.
	TEST(PlayerDamageScriptTest, DigestOfTheScriptedDeaths)
	{
		Testing::PrintDigest(scriptedDeath(false).digest);
		Testing::PrintDigest(scriptedDeath(true).digest);
	}

	TEST(PlayerDamageScriptTest, AStompedHurtAndDeadPlayerReturnsToTheRolledBackLevelTheSameEveryTime)
	{
		for (const bool reforged : {false, true}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			const ScriptedDeath first = scriptedDeath(reforged);
			EXPECT_TRUE(first.tileBroken) << "the stomp broke the floor";
			EXPECT_TRUE(first.tileBack) << "the checkpoint brought it back";
			EXPECT_EQ(first.deaths, 1u);
			EXPECT_EQ(first.lives, 2);
			EXPECT_EQ(first.health, 5);
			EXPECT_EQ(first.score, 100) << "the two stomped tiles";
			// Column 3 begins at pixel 96, the seam between columns 2 and 3. Standing on it is why
			// one stomp breaks both tiles.
			EXPECT_NEAR(first.position.X, 3 * 32, 1.0f) << "at the checkpoint";
			EXPECT_NEAR(first.position.Y, PlayerTesting::StandingY, 2.0f) << "standing there";
			// A second run in the same process shows that nothing left over from the first one,
			// such as shared random state, changes the outcome.
			EXPECT_EQ(scriptedDeath(reforged).digest, first.digest);
		}

		const std::uint64_t legacy = scriptedDeath(false).digest;
		const std::uint64_t reforged = scriptedDeath(true).digest;
		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheScriptedDeaths", {legacy, reforged}));
	}
}
