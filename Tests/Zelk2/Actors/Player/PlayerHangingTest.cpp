// Hanging and poles on a character of the real level: the catch window above the head as the fall
// speed widens it, the hang pixel nearest in x, the zivo and the frozen character that never hang,
// the hang kinds' horizontal speed, letting go where the hang tile ends, the Legacy buttstomp onto a
// hook; the poles' swings and releases in both rule sets, and the waits before the same pole takes
// the character again; a jump off a swinging vine, which lets go at once and is not taken back while
// the character is still near the tip. The tile map's hang kinds are the character's: 1 a hook to move along
// (the level's event 8), 2 one to hang still from (its event 10).

#include "PlayerTestSupport.h"
#include "../EnvironmentTestSupport.h"

#include <Zelk2/Actors/Environment/SwingingVine.h>

#include <gtest/gtest.h>

#include <cmath>

using PlayerTesting::Player;
using PlayerTesting::PlayerRun;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::SpecialMoveType;
using SuspendType = Zelk2::Actors::Player::SuspendType;
using namespace Zelk2::Actors::PlayerPhysics;

namespace
{
	/** A hang tile of `kind` drawn with the fixture tile `tile`. */
	LevelTesting::Symbol hangTile(std::uint8_t kind, std::uint16_t tile)
	{
		LevelTesting::Symbol symbol = LevelTesting::event(kind == 1 ? EventType::Vine : EventType::Hook);
		symbol.Tile = tile;
		return symbol;
	}

	std::map<char, LevelTesting::Symbol> hangSymbols()
	{
		return {
			{'1', hangTile(1, LevelTesting::Tiles::Solid)},
			{'2', hangTile(2, LevelTesting::Tiles::Solid)},
			{'p', hangTile(1, LevelTesting::Tiles::ThinPost)},
			{'l', hangTile(1, LevelTesting::Tiles::LowerHalf)},
			{'V', LevelTesting::event(EventType::PoleVertical)},
			{'H', LevelTesting::event(EventType::PoleHorizontal)},
		};
	}

	/** Hang tiles of both kinds in row 3 over open air, poles in row 6, the start and the floor below. */
	std::vector<std::string> hangRows()
	{
		return {
			"........................................",
			"........................................",
			"........................................",
			"...1....2.....pl........................",
			"........................................",
			"........................................",
			"...V....H...........V...................",
			"........................................",
			"...S....................................",
			"########################################",
		};
	}

	/** The y at which the hands (one pixel above the position) lie `distance` pixels below row 3's bottom pixel row. */
	constexpr float HandsBelowRow3(float distance)
	{
		return 3.0f * 32.0f + 31.0f + distance + 1.0f;
	}

	class PlayerHangingTest : public ::testing::Test
	{
	protected:
		void start(bool reforged = true, PlayerType type = PlayerType::Zelk)
		{
			ASSERT_TRUE(run.start(hangRows(), reforged, {std::uint8_t(type)}, 32767, hangSymbols()));
			ASSERT_TRUE(run.settle());
		}

		Player& player()
		{
			return run.player();
		}

		/** The character in the air at (x, y), falling or rising at `speedY`. */
		void place(float x, float y, float speedY)
		{
			Player& p = player();
			p.SetPosition(Vorn::Vector2f(x, y));
			p._framePosition = p._position;
			p._velocity = Vorn::Vector2f(0.0f, speedY);
			p.SetState(ActorState::Grounded, false);
			p._suspendType = SuspendType::None;
			p._hangCooldown = 0.0f;
		}

		PlayerRun run;
	};

	TEST_F(PlayerHangingTest, AFallingCharacterIsCaughtByAHangPixelUpToTenAndItsFallAboveItsHead)
	{
		start();
		struct Case
		{
			float speedY;
			float timeMult;
			float distance;
			bool caught;
		};
		// The catch window reaches 10 + |speed y| × timeMult above the hands.
		for (const Case& c : {Case{2.0f, 1.0f, 12.0f, true}, Case{2.0f, 1.0f, 13.0f, false}, Case{2.0f, 1.0f, 8.0f, true}, Case{2.0f, 2.0f, 14.0f, true},
				 Case{2.0f, 2.0f, 15.0f, false}, Case{0.5f, 1.0f, 10.5f, true}, Case{0.5f, 1.0f, 11.0f, false}}) {
			SCOPED_TRACE(std::to_string(c.distance) + " above at " + std::to_string(c.speedY) + " x " + std::to_string(c.timeMult));
			place(3 * 32 + 16, HandsBelowRow3(c.distance), c.speedY);
			player().UpdateHanging(c.timeMult);
			EXPECT_EQ(player()._suspendType, c.caught ? SuspendType::Hook : SuspendType::None);
			if (c.caught) {
				// The hands end on the hook's lowest row; the fall stops there.
				EXPECT_FLOAT_EQ(player()._position.Y - 1.0f, 3.0f * 32.0f + 31.0f);
				EXPECT_EQ(player()._velocity.Y, 0.0f);
				EXPECT_FALSE(player().GetState(ActorState::Gravity));
				EXPECT_EQ(player()._animation->State, 0xCu);
			}
		}
	}

	TEST_F(PlayerHangingTest, TheHangPixelNearestInXWinsAndAnEarlierOneWinsATie)
	{
		start();
		// A thin post's columns 15 and 16 in tile 14 (pixels 463, 464) and a lower half from pixel 480 on.
		struct Case
		{
			float x;
			float expectedX;
		};
		for (const Case& c : {Case{470.0f, 464.0f}, Case{474.0f, 480.0f}, Case{472.0f, 464.0f}}) {
			SCOPED_TRACE(c.x);
			place(c.x, HandsBelowRow3(9.0f), 1.0f);
			player().UpdateHanging(1.0f);
			EXPECT_EQ(player()._suspendType, SuspendType::Hook);
			EXPECT_FLOAT_EQ(player()._position.X, c.expectedX);
		}
	}

	TEST_F(PlayerHangingTest, AZivoOrAFrozenCharacterNeverHangsAndWaitsEightFrames)
	{
		for (const bool zivo : {true, false}) {
			SCOPED_TRACE(zivo ? "zivo" : "frozen");
			PlayerRun fresh;
			ASSERT_TRUE(fresh.start(hangRows(), true, {std::uint8_t(zivo ? PlayerType::Zivo : PlayerType::Zelk)}, 32767, hangSymbols()));
			ASSERT_TRUE(fresh.settle());
			Player& p = fresh.player();
			p.SetPosition(Vorn::Vector2f(3 * 32 + 16, HandsBelowRow3(9.0f)));
			p._velocity = Vorn::Vector2f(0.0f, 1.0f);
			p.SetState(ActorState::Grounded, false);
			if (!zivo) {
				p._freezeFrames = 50.0f;
			}
			p.UpdateHanging(1.0f);
			EXPECT_EQ(p._suspendType, SuspendType::None);
			EXPECT_EQ(p._hangCooldown, HangLetGoCooldown);
			EXPECT_FLOAT_EQ(p._position.Y, HandsBelowRow3(9.0f)) << "not moved";
		}
	}

	TEST_F(PlayerHangingTest, HangingStillZeroesTheSideSpeedAHookKeepsItUnlessFiring)
	{
		start();
		struct Case
		{
			float x;
			SuspendType kind;
			bool firing;
			float speedAfter;
		};
		for (const Case& c : {Case{3 * 32 + 16, SuspendType::Hook, false, 2.0f}, Case{3 * 32 + 16, SuspendType::Hook, true, 0.0f},
				 Case{8 * 32 + 16, SuspendType::Vine, false, 0.0f}}) {
			SCOPED_TRACE(int(c.kind) * 10 + int(c.firing));
			place(c.x, HandsBelowRow3(9.0f), 1.0f);
			player()._velocity.X = 2.0f;
			player()._pushForce.X = 1.0f;
			player()._isFireHeld = c.firing;
			player().UpdateHanging(1.0f);
			EXPECT_EQ(player()._suspendType, c.kind);
			EXPECT_EQ(player()._velocity.X, c.speedAfter);
			EXPECT_EQ(player()._pushForce.X, c.speedAfter == 0.0f ? 0.0f : 1.0f);
		}
		player()._isFireHeld = false;
		// Falling onto a hook sounds; onto the other kind it does not.
		EXPECT_EQ(run.run.level().countSounds("HookAttach"), 2u);
	}

	TEST_F(PlayerHangingTest, WhereTheHangTilesEndTheCharacterLetsGoAndFallsAgain)
	{
		start();
		place(3 * 32 + 16, HandsBelowRow3(9.0f), 1.0f);
		player().UpdateHanging(1.0f);
		ASSERT_EQ(player()._suspendType, SuspendType::Hook);
		// Along the hook to its end: beyond it nothing holds the hands.
		player().SetPosition(Vorn::Vector2f(5 * 32 + 16, player()._position.Y));
		player().UpdateHanging(1.0f);
		EXPECT_EQ(player()._suspendType, SuspendType::None);
		EXPECT_EQ(player()._hangCooldown, HangLetGoCooldown);
		EXPECT_TRUE(player().GetState(ActorState::Gravity));

		// Through the real frame it falls and lands.
		EXPECT_TRUE(run.settle(120));
	}

	TEST_F(PlayerHangingTest, ALegacyButtstompEndsOnAHookAndAnyOtherMoveIsNotCaught)
	{
		for (const bool reforged : {false, true}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun fresh;
			ASSERT_TRUE(fresh.start(hangRows(), reforged, {1}, 32767, hangSymbols()));
			ASSERT_TRUE(fresh.settle());
			Player& p = fresh.player();
			for (const float x : {3.0f * 32 + 16, 8.0f * 32 + 16}) {
				p.SetPosition(Vorn::Vector2f(x, HandsBelowRow3(9.0f)));
				p._velocity = Vorn::Vector2f(0.0f, 1.0f);
				p.SetState(ActorState::Grounded, false);
				p._suspendType = SuspendType::None;
				p._currentSpecialMove = SpecialMoveType::Buttstomp;
				p.UpdateHanging(1.0f);
				const bool hook = (x < 4 * 32);
				const bool caught = !reforged && hook;
				EXPECT_EQ(p._suspendType, caught ? SuspendType::Hook : SuspendType::None) << x;
				EXPECT_EQ(p._currentSpecialMove, caught ? SpecialMoveType::None : SpecialMoveType::Buttstomp) << x;
			}
			p._currentSpecialMove = SpecialMoveType::None;
		}
	}

	/** Runs frames until the character has let go of its pole, at most `limit`; the frames it took, or -1. */
	std::int32_t untilReleased(PlayerRun& run, std::int32_t limit = 200)
	{
		for (std::int32_t frame = 0; frame < limit; frame++) {
			run.run.step();
			if (!run.player()._isOnPole) {
				return frame + 1;
			}
		}
		return -1;
	}

	TEST_F(PlayerHangingTest, AVerticalPoleThrowsByTheRulesOfEachGame)
	{
		struct Case
		{
			bool reforged;
			float entrySpeed;
			bool springJump;
		};
		for (const Case& c : {Case{false, 6.0f, false}, Case{false, 6.0f, true}, Case{false, -4.0f, false}, Case{true, 6.0f, false},
				 Case{true, -4.0f, false}}) {
			SCOPED_TRACE(std::to_string(c.reforged) + " " + std::to_string(c.entrySpeed) + " " + std::to_string(c.springJump));
			PlayerRun fresh;
			ASSERT_TRUE(fresh.start(hangRows(), c.reforged, {1}, 32767, hangSymbols()));
			ASSERT_TRUE(fresh.settle());
			Player& p = fresh.player();
			p.SetPosition(Vorn::Vector2f(3 * 32 + 10, 6 * 32 + 20));
			p._velocity = Vorn::Vector2f(0.0f, c.entrySpeed);
			p._isSpringJump = c.springJump;
			p.SetState(ActorState::Grounded, false);
			const std::size_t poleSounds = fresh.run.level().countSounds("Pole");
			ASSERT_TRUE(p.StartPole(false, Vorn::Vector2f(3 * 32 + 10, 6 * 32 + 20)));
			EXPECT_TRUE(p._isOnPole);
			EXPECT_EQ(p._position, Vorn::Vector2f(3 * 32 + 16, 6 * 32 + 16)) << "on the tile's centre";
			EXPECT_EQ(p._velocity, Vorn::Vector2f());
			EXPECT_FALSE(p._controllable);
			EXPECT_FALSE(p.GetState(ActorState::Gravity));
			ASSERT_GT(untilReleased(fresh), 0);
			EXPECT_EQ(fresh.run.level().countSounds("Pole"), poleSounds + 3) << "the first swing and two more";
			const float d = (c.entrySpeed >= 0.0f ? 1.0f : -1.0f);
			if (c.reforged) {
				EXPECT_FLOAT_EQ(p._velocity.Y, Reforged::VerticalPoleSpeed * d + Reforged::VerticalPoleEntrySpeedFactor * c.entrySpeed);
				EXPECT_FLOAT_EQ(p._pushForce.Y, Reforged::VerticalPolePush * d);
			} else {
				EXPECT_FLOAT_EQ(p._velocity.Y, (std::fabs(c.entrySpeed) + Legacy::VerticalPoleSpeed) * d);
				EXPECT_EQ(p._pushForce.Y, 0.0f);
				EXPECT_EQ(p._isJumpCut, !c.springJump) << "a spring's jump keeps its height";
			}
			EXPECT_FLOAT_EQ(p._position.Y, 6 * 32 + 16 + PoleReleaseDistance * d);
			EXPECT_TRUE(p.GetState(ActorState::Gravity));
			EXPECT_EQ(p._poleCooldown, PoleLeftCooldown);
			EXPECT_EQ(p._controllableTimeout, PoleReleaseControlFrames);
		}
	}

	TEST_F(PlayerHangingTest, AHorizontalPoleDashesTheCharacterOutTheWayItCame)
	{
		for (const bool reforged : {false, true}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun fresh;
			ASSERT_TRUE(fresh.start(hangRows(), reforged, {1}, 32767, hangSymbols()));
			ASSERT_TRUE(fresh.settle());
			Player& p = fresh.player();
			p.SetPosition(Vorn::Vector2f(8 * 32 + 4, 6 * 32 + 16));
			p._velocity = Vorn::Vector2f(-5.0f, 0.0f);
			ASSERT_TRUE(p.StartPole(true, p._position));
			ASSERT_GT(untilReleased(fresh), 0);
			if (reforged) {
				EXPECT_FLOAT_EQ(p._velocity.X, -Reforged::HorizontalPoleSpeed + Reforged::HorizontalPoleEntrySpeedFactor * -5.0f);
				EXPECT_FLOAT_EQ(p._pushForce.X, -Reforged::HorizontalPolePush);
			} else {
				EXPECT_FLOAT_EQ(p._velocity.X, -(5.0f + Legacy::HorizontalPoleSpeed));
				EXPECT_TRUE(p._isPoleDash);
			}
			EXPECT_TRUE(p.IsFacingLeft());
			EXPECT_EQ(p._dashTime, PoleReleaseDashFrames);
			EXPECT_LT(p._position.Y, 6 * 32 + 16.0f) << "lifted off the pole";
		}
	}

	TEST_F(PlayerHangingTest, TheSamePoleTakesTheCharacterAgainOnlyAfter80FramesOnItOr10AfterLeavingIt)
	{
		start();
		Player& p = player();
		const Vorn::Vector2f pole(3 * 32 + 16, 6 * 32 + 16);
		p.SetPosition(pole);
		ASSERT_TRUE(p.StartPole(false, pole));
		EXPECT_FALSE(p.StartPole(false, pole)) << "already on it";
		// Off it by other means, 40 frames later: still the same pole's 80.
		p._isOnPole = false;
		p._poleCooldown -= 40.0f;
		EXPECT_FALSE(p.StartPole(false, pole));
		EXPECT_TRUE(p.StartPole(false, Vorn::Vector2f(20 * 32 + 16, 6 * 32 + 16))) << "another pole at once";
		ASSERT_GT(untilReleased(run), 0);
		EXPECT_EQ(p._poleCooldown, PoleLeftCooldown);
		const Vorn::Vector2f second(20 * 32 + 16, 6 * 32 + 16);
		EXPECT_FALSE(p.StartPole(false, second));
		p._poleCooldown = 0.5f;
		EXPECT_FALSE(p.StartPole(false, second));
		p._poleCooldown = 0.0f;
		EXPECT_TRUE(p.StartPole(false, second));

		// Neither a zivo nor a character on the airboard takes one.
		PlayerRun zivo;
		ASSERT_TRUE(zivo.start(hangRows(), true, {std::uint8_t(PlayerType::Zivo)}, 32767, hangSymbols()));
		ASSERT_TRUE(zivo.settle());
		EXPECT_FALSE(zivo.player().StartPole(false, pole));
		zivo.player().SetPlayerType(PlayerType::Zelk);
		zivo.player()._activeModifier = Player::Modifier::Airboard;
		EXPECT_FALSE(zivo.player().StartPole(false, pole));
	}

	TEST_F(PlayerHangingTest, FallingThroughAPoleTileTakesThePoleThroughTheFrame)
	{
		start(false);
		Player& p = player();
		place(3 * 32 + 16, 4 * 32 + 16, 3.0f);
		std::int32_t frames = 0;
		while (!p._isOnPole && frames < 60) {
			run.run.step();
			frames++;
		}
		ASSERT_TRUE(p._isOnPole) << "the event tile's walk took the pole";
		EXPECT_EQ(p._lastPoleTile, Vorn::Vector2i(3, 6));
		ASSERT_GT(untilReleased(run), 0);
		EXPECT_GT(p._velocity.Y, 18.0f) << "thrown down";
	}

	TEST(PlayerSwingingVineTest, AJumpLetsGoOfASwingingVineAtOnceAndTheVineDoesNotTakeTheCharacterBack)
	{
		using Zelk2::Actors::Environment::SwingingVine;
		for (const bool reforged : {false, true}) {
			SCOPED_TRACE(reforged ? "reforged" : "legacy");
			PlayerRun run;
			EnvironmentTesting::writeEnvironmentContent(run.run);
			ASSERT_TRUE(run.start(hangRows(), reforged, {1}, 32767, hangSymbols()));
			ASSERT_TRUE(run.settle());
			SwingingVine* vine = EnvironmentTesting::spawn<SwingingVine>(run.run, EventType::SwingingVine, {30.0f * 32.0f + 16.0f, 0.0f});
			ASSERT_NE(vine, nullptr);
			run.run.step();

			Player& p = run.player();
			p.SetPosition(vine->_points[SwingingVine::PointCount - 1]);
			p._framePosition = p._position;
			p._velocity = Vorn::Vector2f(0.0f, 0.0f);
			for (std::int32_t frame = 0; frame < 5 && p._suspendType != SuspendType::SwingingVine; frame++) {
				run.run.step();
			}
			ASSERT_EQ(p._suspendType, SuspendType::SwingingVine);
			run.run.step(20);
			ASSERT_EQ(p._carryingObject, vine);

			run.key(PlayerTesting::Keys::Jump, true);
			run.run.step();
			EXPECT_EQ(p._suspendType, SuspendType::None);
			EXPECT_EQ(p._carryingObject, nullptr);
			EXPECT_TRUE(p.GetState(ActorState::Gravity));
			EXPECT_EQ(p._renderer.GetRotation(), 0.0f);
			EXPECT_LT(p._velocity.Y, 0.0f) << "the jump follows the letting go at once";
			EXPECT_GT(p._springCooldown, 28.0f);
			run.key(PlayerTesting::Keys::Jump, false);

			// Free again: the arrow key carries it away while the vine swings on without it.
			const float letGoX = p._position.X;
			run.key(PlayerTesting::Keys::Right, true);
			for (std::int32_t frame = 0; frame < 60; frame++) {
				run.run.step();
				ASSERT_NE(p._suspendType, SuspendType::SwingingVine) << frame;
			}
			EXPECT_GT(p._position.X, letGoX + 64.0f);
		}
	}
}
