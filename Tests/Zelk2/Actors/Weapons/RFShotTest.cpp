// The RF missile through the real level loop: how its fire operation aims and places it in either
// rule set, its smoke, a wall that ends it at once in Reforged gameplay and holds it for 54/7 frames
// in Legacy gameplay, and its blast, which pushes the players near it by 4 in Reforged gameplay and
// launches a Legacy player within 32 pixels.

#include "WeaponTestSupport.h"
#include "../Player/Fixtures/PlayerContent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using ActorTesting::ActorRun;
using WeaponTesting::Firing;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Weapons::RFShot;

namespace
{
	// Fires missiles, or ends them directly, in a room started under either rule set, and reads
	// what this does to the missile, its explosions and the player. The room has an inner wall at
	// x 512 in its two lower rows and a player start to the left of it. RoomRun builds content,
	// level and optional player in that order, and a test must check its started flag before using
	// the run. Blast tests call Perish without a further update, so they see the push or launch
	// before the player's own movement changes it.
	std::vector<std::string> room()
	{
		return {
			"########################",
			"#......................#",
			"#......................#",
			"#......................#",
			"#...............#......#",
			"#.......1.......#......#",
			"########################",
		};
	}

	/** A run of `room()` in either rule set, with its player standing after half a second. */
	struct RoomRun
	{
		// Both kinds of content are written before the level starts. The start spec fixes the rule
		// set, so a test that wants both rule sets makes a new run for each.
		explicit RoomRun(bool reforged, bool withPlayer = true)
		{
			WeaponTesting::writeWeaponContent(run);
			PlayerContent::Write([this](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
			ActorTesting::LevelSpec spec = WeaponTesting::weaponLevel(room());
			if (withPlayer) {
				spec.players = {1};
			}
			spec.reforged = reforged;
			// Kept in a field because the fatal assertions of the test library return from the
			// function and cannot be used in a constructor.
			started = run.start(spec);
			ActorRun::reseed();
			if (withPlayer) {
				run.step(30);
			}
		}

		// Takes the first player without a check, so the run must have been made with its player.
		Zelk2::Actors::Player& player()
		{
			return *run.level().GetPlayers()[0];
		}

		ActorRun run;
		bool started = false;
	};

	TEST(RFShotTest, ItsFireOperationAimsItAndOnlyALegacyMissileStartsHalfItsBoxBackAndStaysOffTheGun)
	{
		struct Case
		{
			const char* Name;
			bool Reforged;
			std::uint8_t Upgrades;
			bool FacingLeft;
			float Angle;
			float ShooterSpeed;
			Vorn::Vector2f Speed;
			/** Where it is after its second update at rest. */
			Vorn::Vector2f Placed;
		};
		const float a = 0.3f;
		// In Reforged rows the shooter's speed adds to 6, or 6.4 when upgraded, along the angle:
		// running at 2 and aiming 0.3 gives about 2 + 6.11 = 8.11 across and 1.89 down. Facing
		// left turns both parts of the aim round.
		const Case cases[] = {
			{"Reforged right", true, 0, false, a, 0.0f, {6.0f * std::cos(a), 6.0f * std::sin(a)}, {300.0f, 90.0f}},
			{"Reforged right, upgraded, running", true, 1, false, a, 2.0f, {2.0f + 6.4f * std::cos(a), 6.4f * std::sin(a)}, {300.0f, 90.0f}},
			{"Reforged left", true, 0, true, a, -1.0f, {-1.0f - 6.0f * std::cos(a), -6.0f * std::sin(a)}, {300.0f, 90.0f}},
			// 6 × 0.5833333, and half of its 8-pixel box back from where it was made.
			{"Legacy right", false, 0, false, 0.0f, 0.0f, {3.5f, 0.0f}, {196.0f, 80.0f}},
			{"Legacy left", false, 0, true, 0.0f, 0.0f, {-3.5f, 0.0f}, {204.0f, 80.0f}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			RoomRun room(c.Reforged, false);
			ASSERT_TRUE(room.started);
			Firing firing;
			firing.position = {200.0f, 80.0f};
			firing.gunspot = Vorn::Vector2f(300.0f, 90.0f);
			firing.speed = {c.ShooterSpeed, 0.0f};
			firing.facingLeft = c.FacingLeft;
			firing.angle = c.Angle;
			firing.upgrades = c.Upgrades;
			auto missile = WeaponTesting::fireMissile(room.run, firing);
			EXPECT_NEAR(missile->_velocity.X, c.Speed.X, 1.0e-5f);
			EXPECT_NEAR(missile->_velocity.Y, c.Speed.Y, 1.0e-5f);
			// The angle stays as given when facing left, where the speed alone carries the
			// reversal.
			EXPECT_NEAR(missile->GetAngle(), c.Angle, 1.0e-6f);
			EXPECT_FALSE(missile->_renderer.IsVisitEnabled());
			// Stopped once its speed has been read, so its place after two updates shows just the
			// starting offset or the move to the gun.
			missile->_velocity = Vorn::Vector2f(0.0f, 0.0f);
			room.run.step(2);
			EXPECT_EQ(missile->_position, c.Placed);
			EXPECT_TRUE(missile->_renderer.IsVisitEnabled());
		}
	}

	TEST(RFShotTest, ItPuffsSmokeAfterThreeFramesAndThenEverySix)
	{
		RoomRun room(true, false);
		ASSERT_TRUE(room.started);
		Firing firing;
		firing.position = {100.0f, 64.0f};
		auto missile = WeaponTesting::fire<RFShot>(room.run, firing);
		missile->_velocity = Vorn::Vector2f(1.0f, 0.0f);
		missile->_timeLeft = 1000.0f;
		// A puff lives on over several updates and is found again by each scan. Its activation
		// frame identifies it, so it is recorded once.
		std::set<float> puffs;
		std::vector<std::int32_t> puffedAt;
		for (std::int32_t update = 1; update <= 28; update++) {
			room.run.step();
			for (Zelk2::Actors::Explosion* explosion : room.run.actorsOf<Zelk2::Actors::Explosion>()) {
				if (explosion->_type == RFShot::SmokeExplosion && puffs.insert(explosion->_activationFrame).second) {
					puffedAt.push_back(update);
					// Where the missile is, two layers above it.
					EXPECT_EQ(explosion->_activationPos.X, std::int32_t(missile->_position.X));
					EXPECT_EQ(explosion->_activationPos.Z, 500);
				}
			}
		}
		// Three updates without a puff, then one; then six without between two.
		EXPECT_EQ(puffedAt, (std::vector<std::int32_t>{4, 11, 18, 25}));
	}

	TEST(RFShotTest, AWallEndsItAtOnceInReforgedGameplayAndHoldsItFiftyFourSeventhsOfAFrameInLegacy)
	{
		for (const bool reforged : {true, false}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			RoomRun room(reforged, false);
			ASSERT_TRUE(room.started);
			// The wall at x 512.
			Firing firing;
			// 32 pixels before the wall, in the upper of the two rows it fills.
			firing.position = {480.0f, 144.0f};
			auto missile = WeaponTesting::fireMissile(room.run, firing);
			// Far beyond its normal life, so that the wall is what ends it.
			missile->_timeLeft = 1000.0f;
			std::int32_t stuckAt = -1;
			std::int32_t endedAt = -1;
			for (std::int32_t update = 1; update <= 30 && endedAt < 0; update++) {
				room.run.step();
				// Entered on the first update that finds it stuck, when the hold time has not yet
				// been counted down and must equal the full constant.
				if (stuckAt < 0 && missile->_stuckTime > 0.0f) {
					stuckAt = update;
					EXPECT_FLOAT_EQ(missile->_stuckTime, RFShot::StuckTime);
					EXPECT_EQ(missile->_velocity, Vorn::Vector2f(0.0f, 0.0f));
				}
				if (missile->GetState(ActorState::Destroyed)) {
					endedAt = update;
				}
			}
			// Also fails if 30 updates pass without an end, as the loop then leaves -1 here.
			ASSERT_GT(endedAt, 0);
			if (reforged) {
				// In Reforged gameplay no update may show a hold time, not even the one that ends
				// the missile.
				EXPECT_EQ(stuckAt, -1);
			} else {
				ASSERT_GT(stuckAt, 0);
				// 7.714286 frames: it goes off on the eighth update after it stuck.
				EXPECT_EQ(endedAt, stuckAt + 8);
			}
			EXPECT_EQ(room.run.level().countSounds("Explode"), 1u);
			EXPECT_EQ(WeaponTesting::explosionsOf(room.run, RFShot::PerishExplosion), 1u);
		}
	}

	TEST(RFShotTest, AReforgedBlastPushesTheNearPlayerByFourAwayFromIt)
	{
		struct Case
		{
			const char* Name;
			float Offset;
			bool FacingLeft;
			float Push;
		};
		// The push points away from the blast: a missile 20 to the right gives -4, to the left.
		const Case cases[] = {
			{"blast to the right", 20.0f, false, -4.0f},
			{"blast to the left", -20.0f, false, 4.0f},
			// Right over the player, it goes the way the missile does not face.
			{"over it, facing right", 2.0f, false, -4.0f},
			{"over it, facing left", 2.0f, true, 4.0f},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			RoomRun room(true);
			ASSERT_TRUE(room.started);
			Zelk2::Actors::Player& player = room.player();
			auto missile = room.run.create<RFShot>(player._position, {}, Zelk2::EventType::Empty, {0}, 498);
			room.run.level().AddActor(missile);
			missile->SetFacingLeft(c.FacingLeft);
			// Moved after it joined the level, with no update in between, so the offset to the
			// player is exact when it ends.
			missile->SetPosition(player._position + Vorn::Vector2f(c.Offset, 0.0f));
			const Vorn::Vector2f speed = player._velocity;
			missile->Perish();
			EXPECT_FLOAT_EQ(player._pushForce.X, c.Push);
			EXPECT_EQ(player._velocity, speed) << "its speed is the player's own";
			// Stops the test on an empty list before its first entry is read.
			ASSERT_EQ(room.run.level().pushes.size(), 1u);
			EXPECT_EQ(room.run.level().pushes[0], &player);
		}
	}

	TEST(RFShotTest, ALegacyBlastLaunchesAPlayerWithinThirtyTwoPixelsUpAndAway)
	{
		struct Case
		{
			const char* Name;
			float Offset;
			bool Airborne;
			bool Launched;
			float SpeedX;
			float SpeedY;
		};
		// On the ground the lift depends on the distance: 0.20206666 × 20 + 0.7536667 is about
		// 4.795 upwards. In the air it is 14 at the same distance. At 40 pixels the player is out
		// of reach and nothing may change.
		const Case cases[] = {
			{"20 to the right of a standing player", 20.0f, false, true, -9.333333f, -(0.20206666f * 20.0f + 0.7536667f)},
			{"20 to the left of a standing player", -20.0f, false, true, 9.333333f, -(0.20206666f * 20.0f + 0.7536667f)},
			{"20 to the right of a player in the air", 20.0f, true, true, -9.333333f, -14.0f},
			{"40 to the right", 40.0f, false, false, 0.0f, 0.0f},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			RoomRun room(false);
			ASSERT_TRUE(room.started);
			Zelk2::Actors::Player& player = room.player();
			ASSERT_TRUE(player.GetState(ActorState::Grounded));
			if (c.Airborne) {
				// Clearing the flag is enough to count as airborne, as no update follows that
				// could set it again.
				player.SetState(ActorState::Grounded, false);
			}
			// A value other than zero shows whether the launch clears it, and that a blast out of
			// reach leaves it alone.
			player._liftForce = -1.0f;
			const Vorn::Vector2f speed = player._velocity;
			Firing firing;
			firing.position = player._position;
			auto missile = WeaponTesting::fire<RFShot>(room.run, firing);
			missile->SetPosition(player._position + Vorn::Vector2f(c.Offset, 0.0f));
			missile->Perish();
			if (c.Launched) {
				EXPECT_FLOAT_EQ(player._velocity.X, c.SpeedX);
				EXPECT_FLOAT_EQ(player._velocity.Y, c.SpeedY);
				// Checks the same speed against plain rounded numbers, apart from the formula in
				// the table.
				EXPECT_NEAR(player._velocity.Y, c.Airborne ? -14.0f : -4.79f, 0.01f);
				EXPECT_FLOAT_EQ(player._externalPushTime, 25.714286f);
				EXPECT_EQ(player._liftForce, 0.0f);
				EXPECT_TRUE(player._isJumpCut);
				EXPECT_FALSE(player._isJumpFromButton);
				EXPECT_EQ(room.run.level().pushes.size(), 1u);
			} else {
				EXPECT_EQ(player._velocity, speed);
				EXPECT_EQ(player._externalPushTime, 0.0f);
				EXPECT_EQ(player._liftForce, -1.0f);
				EXPECT_TRUE(room.run.level().pushes.empty());
			}
			EXPECT_EQ(player._pushForce.X, 0.0f) << "no Reforged push";
		}
	}

	TEST(RFShotTest, AnUpgradedMissileEndsInTheBiggerExplosion)
	{
		RoomRun room(true, false);
		ASSERT_TRUE(room.started);
		// The upgraded missile goes last, so that the final sound in the list is its blast, with
		// the gain of 0.6.
		for (const std::uint8_t upgrades : {std::uint8_t(0), std::uint8_t(1)}) {
			Firing firing;
			firing.position = {100.0f, 64.0f};
			firing.upgrades = upgrades;
			WeaponTesting::fire<RFShot>(room.run, firing)->Perish();
		}
		EXPECT_EQ(WeaponTesting::explosionsOf(room.run, RFShot::PerishExplosion), 1u);
		EXPECT_EQ(WeaponTesting::explosionsOf(room.run, RFShot::UpgradedPerishExplosion), 1u);
		ASSERT_EQ(room.run.level().countSounds("Explode"), 2u);
		EXPECT_EQ(room.run.level().sounds.back().Gain, 0.6f);
	}
}
