// The character's special moves and rev-up through the real level loop with the first player's keys:
// the buttstomp that breaks a gem stomp tile into red gems (not in a spring jump or while hanging),
// the Legacy Brix sidekick's distance and the Reforged one's end, what counts as an attack, the
// rev-up from tapped and held Run to the launch and what resets it, and the dust it throws.

#include "PlayerTestSupport.h"

#include <Zelk2/Actors/Collectibles/GemCollectible.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <cmath>

using PlayerTesting::Keys::Down;
using PlayerTesting::Keys::Jump;
using PlayerTesting::Keys::Right;
constexpr Vorn::KeySym RunKey = PlayerTesting::Keys::Run;
using PlayerTesting::Player;
using PlayerTesting::PlayerRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::SpecialMoveType;
using namespace Zelk2::Actors::PlayerPhysics;

namespace
{
	/** flatRows() whose floor tile under the start is a gem stomp tile ('G'). */
	std::vector<std::string> stompTileRows()
	{
		// The last row is the floor, and its column 3 must stay the tile that eventUnderStart()
		// reads at (3, 9). Moving the start or adding rows to flatRows() means changing both.
		std::vector<std::string> rows = PlayerTesting::flatRows();
		rows.back()[3] = 'G';
		return rows;
	}

	// Gives the 'G' of stompTileRows() its meaning. The event alone would leave nothing to land
	// on, so the symbol also gets the solid tile: the character stands on it and a stomp comes
	// down on it.
	std::map<char, LevelTesting::Symbol> stompTileSymbol()
	{
		LevelTesting::Symbol symbol = LevelTesting::event(Zelk2::EventType::GemStomp);
		symbol.Tile = LevelTesting::Tiles::Solid;
		return {{'G', symbol}};
	}

	Zelk2::EventType eventUnderStart(PlayerRun& run)
	{
		// The lookup hands the event's parameters back through this pointer. Only the event type
		// matters here, so they are ignored.
		std::uint8_t* params = nullptr;
		return run.run.level().GetEventMap()->GetEventByTile(3, 9, &params);
	}

	/** Jumps, then stomps from the top of the jump; true once the stomp has started. */
	bool startStomp(PlayerRun& run)
	{
		// The character must be settled on the ground first, or the press starts no jump. Jump is
		// let go before Down is pressed, and Down is still held when this returns, so callers that
		// step on do so with Down pressed.
		run.key(Jump, true);
		run.run.step(8);
		run.key(Jump, false);
		run.key(Down, true);
		run.run.step();
		return run.player()._currentSpecialMove == SpecialMoveType::Buttstomp;
	}

	TEST(PlayerSpecialMovesTest, ALegacyButtstompOnAGemStompTileClearsItAndThrowsEightRedGems)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(stompTileRows(), false, {1}, 32767, stompTileSymbol()));
		ASSERT_TRUE(run.settle());
		// The tile must hold the event beforehand, or finding it Empty after the landing would
		// prove nothing.
		ASSERT_EQ(eventUnderStart(run), Zelk2::EventType::GemStomp);
		ASSERT_TRUE(startStomp(run));
		std::int32_t frames = 0;
		// The bound of 120 frames turns a stomp that never lands into a failed assertion below
		// instead of an endless loop.
		while (run.player()._currentSpecialMove == SpecialMoveType::Buttstomp && frames < 120) {
			run.run.step();
			frames++;
		}
		ASSERT_EQ(run.player()._currentSpecialMove, SpecialMoveType::None) << "the stomp landed";
		EXPECT_EQ(run.run.level().countSounds("Buttstomp"), 1u);
		EXPECT_EQ(run.run.level().countSounds("Buttstomp2"), 1u);
		EXPECT_EQ(eventUnderStart(run), Zelk2::EventType::Empty);

		const std::vector<Zelk2::Actors::Collectibles::GemCollectible*> gems = run.run.actorsOf<Zelk2::Actors::Collectibles::GemCollectible>();
		ASSERT_EQ(gems.size(), 8u);
		for (const Zelk2::Actors::Collectibles::GemCollectible* gem : gems) {
			EXPECT_EQ(gem->_eventType, Zelk2::EventType::GemCollectible);
			EXPECT_EQ(gem->_eventParams[0], 0) << "red";
			EXPECT_EQ(gem->_eventParams[1], 5) << "thrown: the time-out and collect delay of thrown gems";
			// 4 × 12 is 48 pixels, with one more allowed. The activation position is compared
			// because it is where the gem was created, however far it has flown since.
			EXPECT_LE(std::fabs(gem->_activationPos.X - run.player()._position.X), 49.0f) << "within 4 × 12 pixels of the stomp";
			EXPECT_EQ(gem->_activationPos.Z, std::int32_t(run.player()._renderer.GetLayer()) - 10);
		}
	}

	TEST(PlayerSpecialMovesTest, AStompLandingInASpringJumpOrOnAHangLeavesTheTileAndGivesControlBack)
	{
		struct Case
		{
			const char* name;
			bool springJump;
			Player::SuspendType suspend;
		};
		// Each case sets just one of the two conditions, so each is shown to be enough by itself
		// to spare the tile.
		for (const Case& c : {Case{"spring jump", true, Player::SuspendType::None}, Case{"hanging", false, Player::SuspendType::Hook}}) {
			SCOPED_TRACE(c.name);
			PlayerRun run;
			ASSERT_TRUE(run.start(stompTileRows(), false, {1}, 32767, stompTileSymbol()));
			ASSERT_TRUE(run.settle());
			Player& player = run.player();
			// The landing is staged: the character already stands on the floor, so a stomp set by
			// hand ends in the single update below. Control is taken away first, so that finding
			// it back is the update's doing.
			player._currentSpecialMove = SpecialMoveType::Buttstomp;
			player._isSpringJump = c.springJump;
			player._suspendType = c.suspend;
			player._controllable = false;
			player.UpdateSpecialMove(1.0f);
			EXPECT_EQ(player._currentSpecialMove, SpecialMoveType::None);
			EXPECT_TRUE(player._controllable);
			EXPECT_EQ(eventUnderStart(run), Zelk2::EventType::GemStomp);
			EXPECT_TRUE(run.run.actorsOf<Zelk2::Actors::Collectibles::GemCollectible>().empty());
		}
	}

	TEST(PlayerSpecialMovesTest, ALegacyBrixSidekickEndsAfter440PixelsOrSoonerWhilePushing)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), false, {std::uint8_t(PlayerType::Brix)}));
		ASSERT_TRUE(run.settle());
		Player& player = run.player();
		run.key(Down, true);
		// Down needs to have made the character crouch before Jump is pressed, since the same key
		// from standing is an ordinary jump.
		run.run.step(2);
		ASSERT_TRUE(player._isCrouching);
		// Taken before Jump is pressed, so the distance covered in the sidekick's first frame
		// counts too.
		const float start = player._position.X;
		run.key(Jump, true);
		run.run.step();
		ASSERT_EQ(player._currentSpecialMove, SpecialMoveType::Sidekick);
		EXPECT_EQ(run.run.level().countSounds("Sidekick"), 1u);
		// Jump held at the end would jump on at once.
		run.key(Jump, false);
		std::int32_t frames = 0;
		while (player._currentSpecialMove == SpecialMoveType::Sidekick && frames < 200) {
			run.run.step();
			frames++;
		}
		ASSERT_EQ(player._currentSpecialMove, SpecialMoveType::None);
		EXPECT_NEAR(player._position.X - start, Legacy::SidekickDistance, 1.0f) << "after " << frames << " frames";
		EXPECT_TRUE(player._controllable);
		EXPECT_LE(std::fabs(player._velocity.X), Legacy::WalkSpeed) << "clamped to walking when it ends";

		// Against a block every frame counts 9.333333 pixels of the distance (an Ivra's dash 19.906248).
		struct Pushing
		{
			PlayerType type;
			float step;
		};
		// In Legacy _sidekickTime holds the pixels still to go, not frames. One pushed update
		// takes a Brix from 440 to about 430.67 and an Ivra from 440 to about 420.09, although
		// neither has moved that far.
		for (const Pushing& c : {Pushing{PlayerType::Brix, Legacy::PushedSidekickStep}, Pushing{PlayerType::Ivra, Legacy::PushedIvraDashStep}}) {
			player._playerType = c.type;
			player._currentSpecialMove = SpecialMoveType::Sidekick;
			player._sidekickTime = Legacy::SidekickDistance;
			player._sidekickPushed = true;
			// Called directly rather than through the level loop, so exactly one frame's step is
			// taken off and no movement or collision interferes.
			player.UpdateSpecialMove(1.0f);
			EXPECT_FLOAT_EQ(player._sidekickTime, Legacy::SidekickDistance - c.step) << int(c.type);
		}
	}

	TEST(PlayerSpecialMovesTest, AReforgedSidekickEndsWhenControlReturnsOrTheCharacterStops)
	{
		for (const bool wall : {false, true}) {
			SCOPED_TRACE(wall ? "into a wall" : "on open ground");
			PlayerRun run;
			std::vector<std::string> rows = PlayerTesting::flatRows();
			if (wall) {
				// A wall two tiles high standing on the floor row, three columns to the right of
				// the start and so in the sidekick's way.
				rows[8][6] = '#';
				rows[7][6] = '#';
			}
			ASSERT_TRUE(run.start(rows, true, {std::uint8_t(PlayerType::Brix)}));
			ASSERT_TRUE(run.settle());
			Player& player = run.player();
			run.key(Down, true);
			run.run.step(2);
			run.key(Jump, true);
			run.run.step();
			ASSERT_EQ(player._currentSpecialMove, SpecialMoveType::Sidekick);
			// Starts at 1 because the step that began the sidekick was already a frame of it.
			std::int32_t frames = 1;
			while (player._currentSpecialMove == SpecialMoveType::Sidekick && frames < 200) {
				run.run.step();
				frames++;
			}
			ASSERT_EQ(player._currentSpecialMove, SpecialMoveType::None);
			if (wall) {
				// Well under the 60 frames without control, so the end can only come from the
				// character having stopped, not from control returning.
				EXPECT_LT(frames, 30) << "stopped by the wall";
			} else {
				EXPECT_GE(frames, 59) << "the 60 frames without control";
				EXPECT_LE(frames, 62);
			}
		}
	}

	TEST(PlayerSpecialMovesTest, NoTouchIsAnAttackDuringTheStompWindUpButEveryOneIsInASugarRush)
	{
		for (const bool reforged : {false, true}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun run;
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(run.settle());
			Player& player = run.player();
			EXPECT_FALSE(player.IsInDamagingState());
			ASSERT_TRUE(startStomp(run));
			// A running transition marks the wind-up. The same move with no transition, as checked
			// seven frames later, is the fall.
			ASSERT_NE(player._transition, nullptr);
			EXPECT_FALSE(player.IsInDamagingState()) << "the wind-up";
			player._sugarRushLeft = 100.0f;
			EXPECT_TRUE(player.IsInDamagingState()) << "the wind-up in a sugar rush";
			// Cleared before stepping on, or the fall would count as an attack because of the rush
			// and not because of the stomp.
			player._sugarRushLeft = 0.0f;
			run.run.step(7);
			ASSERT_EQ(player._currentSpecialMove, SpecialMoveType::Buttstomp);
			ASSERT_EQ(player._transition, nullptr);
			EXPECT_TRUE(player.IsInDamagingState()) << "the fall";
			run.run.step(60);
			ASSERT_EQ(player._currentSpecialMove, SpecialMoveType::None);
			EXPECT_FALSE(player.IsInDamagingState());
			player._sugarRushLeft = 300.0f;
			// Checks at frames 0, 10 and so on up to 280. The last step ends at frame 290, still
			// inside the 300 frames of the rush.
			for (std::int32_t frame = 0; frame < 290; frame += 10) {
				EXPECT_TRUE(player.IsInDamagingState()) << frame;
				run.run.step(10);
			}

			// A Legacy uppercut hurts only while it rises, a Reforged one all along.
			player._sugarRushLeft = 0.0f;
			// The move and its time are set by hand with no step in between, so only the answer
			// for these values is tested. At time 0 the uppercut no longer rises; at 10 it still
			// does.
			player._currentSpecialMove = SpecialMoveType::Uppercut;
			player._uppercutTime = 0.0f;
			EXPECT_EQ(player.IsInDamagingState(), reforged);
			player._uppercutTime = 10.0f;
			EXPECT_TRUE(player.IsInDamagingState());
		}
	}

	/** Holds Run for `frames` frames without a tap, then lets it go. */
	void holdRun(PlayerRun& run, std::int32_t frames)
	{
		run.key(RunKey, true);
		run.run.step(frames);
		// No step follows the release, so the game first sees it in the caller's next step. Frame
		// counts taken after this call therefore begin with the release.
		run.key(RunKey, false);
	}

	TEST(PlayerSpecialMovesTest, ThreeTapsRevUpHoldingAddsAtMostFourAndAFullRevUpLaunchesAt18Point6667)
	{
		for (const bool reforged : {false, true}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun run;
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(run.settle());
			Player& player = run.player();
			run.tap(RunKey);
			run.tap(RunKey);
			EXPECT_FALSE(player._isRevving) << "two taps";
			// The third tap counts when the key goes down, so it can be kept held to test the hold
			// charge that follows.
			run.key(RunKey, true);
			run.run.step();
			ASSERT_TRUE(player._isRevving) << "three taps: " << player._revUpCharge;
			EXPECT_EQ(player._revUpTaps, 3);
			const float afterTaps = player._revUpCharge;

			// Holding the third tap adds 4 at most, short of a full rev-up.
			run.run.step(90);
			EXPECT_FLOAT_EQ(player._revUpHoldCharge, RevUpMostHeldCharge);
			// The charge from holding is added on top of the charge from tapping. Since the total
			// was read one frame after the press, this also requires that frame to have added no
			// hold charge yet.
			EXPECT_NEAR(player._revUpCharge, afterTaps + RevUpMostHeldCharge, 1e-4f);
			EXPECT_FALSE(player._isRevUpFull);
			run.key(RunKey, false);
			// One frame with the key up, so that the next tap is a new press and not more of the
			// same hold.
			run.run.step();
			run.tap(RunKey);
			ASSERT_TRUE(player._isRevUpFull) << "a fourth tap";

			// Held full for 77 frames and more, then left alone: 18 frames later the launch.
			holdRun(run, 80);
			ASSERT_GE(player._revUpFullTime, RevUpFullFrames);
			std::int32_t frames = 0;
			while (!player._revUpDashActive && frames < 40) {
				run.run.step();
				frames++;
			}
			ASSERT_TRUE(player._revUpDashActive);
			EXPECT_EQ(frames, 18);
			// A full rev-up gets the whole speed range on top of the least speed, 18.6667
			// together. The next test gets the least speed alone.
			EXPECT_NEAR(player._velocity.X, RevUpLeastLaunchSpeed + RevUpLaunchSpeedRange, 1e-4f);
			EXPECT_FLOAT_EQ(player._dashTime, RevUpDashFrames);
			EXPECT_FALSE(player._isRevving);
			EXPECT_EQ(player._revUpTaps, 0);
			EXPECT_EQ(run.run.level().countSounds("RevUpLaunch"), 1u);
			EXPECT_GE(run.run.level().countSounds("RevUp"), 1u);
		}
	}

	TEST(PlayerSpecialMovesTest, ARevvingRevUpThatNeverFilledLaunchesLateAtTheLeastSpeed)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), false));
		ASSERT_TRUE(run.settle());
		Player& player = run.player();
		// Taps only, with no long hold, so the rev-up begins but stays short of full.
		for (std::int32_t i = 0; i < 3; i++) {
			run.tap(RunKey);
		}
		ASSERT_TRUE(player._isRevving);
		ASSERT_FALSE(player._isRevUpFull);
		std::int32_t frames = 0;
		while (!player._revUpDashActive && frames < 60) {
			run.run.step();
			frames++;
		}
		ASSERT_TRUE(player._revUpDashActive);
		// 18 frames of hold time, then the 19.2-frame delay.
		EXPECT_GE(frames, 36);
		// 18 and 19.2 make 37.2 frames, so the launch is accepted from frame 36 to 38.
		EXPECT_LE(frames, 38);
		EXPECT_NEAR(player._velocity.X, RevUpLeastLaunchSpeed, 1e-4f);
	}

	TEST(PlayerSpecialMovesTest, ARevUpResetsAboveAxis04OrSpeed1)
	{
		struct Case
		{
			const char* name;
			bool pushRight;
			float speed;
			bool resets;
		};
		// 0.9 lies just under the speed limit of 1 and must leave the rev-up alone. The axis case
		// keeps the speed at 0, so the push itself has to cause the reset.
		for (const Case& c : {Case{"still", false, 0.0f, false}, Case{"speed 0.9", false, 0.9f, false}, Case{"speed 3", false, 3.0f, true},
				 Case{"axis", true, 0.0f, true}}) {
			SCOPED_TRACE(c.name);
			PlayerRun run;
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), false));
			ASSERT_TRUE(run.settle());
			Player& player = run.player();
			run.tap(RunKey);
			run.tap(RunKey);
			run.key(RunKey, true);
			run.run.step();
			// There must be a charge and taps to lose, or the check for a reset would pass on a
			// rev-up that never began.
			ASSERT_GT(player._revUpCharge, 0.0f);
			ASSERT_EQ(player._revUpTaps, 3);
			if (c.pushRight) {
				run.key(Right, true);
			}
			// Written right before the step, so that the step judges this speed and not one left
			// over from the taps.
			player._velocity.X = c.speed;
			run.run.step();
			// A reset means all three at once: no charge, no taps and no longer revving.
			EXPECT_EQ(player._revUpCharge == 0.0f && player._revUpTaps == 0 && !player._isRevving, c.resets)
				<< player._revUpCharge << " " << player._revUpTaps;
		}
	}

	TEST(PlayerSpecialMovesTest, TheRevUpDustFliesBackwardsMoreOfItTheFullerTheRevUp)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), false));
		ASSERT_TRUE(run.settle());
		Player& player = run.player();
		Zelk2::Tiles::TileMap& tiles = *run.run.level().GetTileMap();
		struct Case
		{
			bool facingLeft;
			float intensity;
			std::size_t most;
		};
		for (const Case& c : {Case{false, 0.0f, 2u}, Case{true, 0.0f, 2u}, Case{false, 1.0f, 4u}}) {
			// The number of pieces may differ from call to call, so the bounds are checked over
			// twenty calls for each case.
			for (std::int32_t repeat = 0; repeat < 20; repeat++) {
				// New pieces are appended to the list and no frame runs in between, so everything
				// from this index on belongs to the call below.
				const std::size_t before = tiles.GetDebrisList().size();
				Player::CreateRevUpParticles(&run.run.level(), player._metadata, Vorn::Vector2f(200.0f, 100.0f), 500, c.facingLeft, c.intensity);
				const std::size_t added = tiles.GetDebrisList().size() - before;
				ASSERT_GE(added, 1u);
				ASSERT_LE(added, c.most);
				for (std::size_t i = before; i < tiles.GetDebrisList().size(); i++) {
					const Zelk2::Tiles::DestructibleDebris& piece = tiles.GetDebrisList()[i];
					// Facing left the dust must fly right, and facing right it must not. From the
					// given position (200, 100) and layer 500, the pieces start 18 pixels lower
					// and two layers behind.
					EXPECT_EQ(piece.SpeedX > 0.0f, c.facingLeft) << "backwards";
					EXPECT_FLOAT_EQ(piece.PosY, 118.0f);
					EXPECT_EQ(piece.Depth, 498);
					EXPECT_EQ(piece.CollisionAction, 6u);
				}
			}
		}
		// Without the dust's animation nothing is thrown.
		const std::size_t before = tiles.GetDebrisList().size();
		Player::CreateRevUpParticles(&run.run.level(), nullptr, Vorn::Vector2f(200.0f, 100.0f), 500, false, 1.0f);
		EXPECT_EQ(tiles.GetDebrisList().size(), before);
	}
}
