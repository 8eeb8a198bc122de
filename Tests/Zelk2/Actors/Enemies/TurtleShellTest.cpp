// The turtle shell: two shells at 6 and 2 both go on at 4, the faster one reversed, the slower one
// hurt; a resting shell is kicked to 2.4 by a slow shot and to 0.6 times a fast one's speed; eight
// hits destroy it on every difficulty; it knocks a floating pick-up loose and breaks blocks as it
// slides; it bounces off enemies, hurting only those that can be hurt, and off a dragon's flame only
// in Reforged gameplay; fire burns it; a starting speed or push that is not a number starts it still.

#include "../CreatureTestSupport.h"
#include "../ObjectTestSupport.h"

#include <Zelk2/Actors/Collectibles/CoinCollectible.h>
#include <Zelk2/Actors/Enemies/Caterpillar.h>
#include <Zelk2/Actors/Enemies/Crab.h>
#include <Zelk2/Actors/Enemies/Dragon.h>
#include <Zelk2/Actors/Enemies/TurtleShell.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <cmath>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Enemies::TurtleShell;

namespace
{
	/** A block every weapon breaks standing on the floor at column 30. */
	const std::vector<std::string> Track = {
		"........................................",
		"........................................",
		"........................................",
		"..............................x.........",
		"########################################",
	};
	// Has to agree with Track: the floor is its fifth row, and 128 is four rows of 32 pixels, so
	// adding or removing a row above the floor means changing this too.
	constexpr float FloorTop = 128.0f;

	std::vector<std::uint8_t> shellParams(float speedX, float pushY = 0.0f, std::uint8_t theme = 0)
	{
		// Filled with zeros at the full size, so any byte WriteParams leaves alone is zero and not
		// left to chance.
		std::vector<std::uint8_t> params(Zelk2::EventParameterSize, 0);
		TurtleShell::WriteParams(params.data(), speedX, pushY, theme);
		return params;
	}

	class TurtleShellTest : public ::testing::Test
	{
	protected:
		// Returns void because ASSERT_TRUE can only stand in a function that does. Call it before
		// shell() or any other spawn, since those need the running level.
		void start(bool reforged = true, Zelk2::GameDifficulty difficulty = Zelk2::GameDifficulty::Normal)
		{
			ASSERT_TRUE(creatures.start(Track, reforged, {}, difficulty));
		}

		// Speed and push travel through the event parameters, as they would for a shell placed by
		// an event, so each call also exercises how the shell reads them.
		std::shared_ptr<TurtleShell> shell(float x, float speedX = 0.0f, float pushY = 0.0f)
		{
			return creatures.run.spawn<TurtleShell>({x, CreatureTesting::standingY(FloorTop)}, {}, Zelk2::EventType::TurtleShell, shellParams(speedX, pushY));
		}

		CreatureRun creatures;
	};

	TEST_F(TurtleShellTest, ShellsAtSixAndTwoBothGoOnAtFourTheFasterOneReversedTheSlowerOneHurt)
	{
		start();
		// The two approach each other, 6 to the right and 2 to the left. The handlers are called
		// by hand with no frame stepped, so the speeds are still exactly these when they meet.
		auto fast = shell(200.0f, 6.0f);
		auto slow = shell(230.0f, -2.0f);
		EXPECT_FALSE(fast->_canHurtPlayer);
		EXPECT_EQ(fast->_hitPoints, TurtleShell::Hits);
		// The slower one's handler leaves the exchange to the faster one's.
		EXPECT_FALSE(slow->OnHandleCollision(fast.get()));
		// An unchanged speed shows that this call did nothing. If both handlers acted, one meeting
		// would be settled twice and the checks below would see the wrong speeds and health.
		EXPECT_FLOAT_EQ(slow->_velocity.X, -2.0f);
		EXPECT_TRUE(fast->OnHandleCollision(slow.get()));
		// Each leaves against its former direction: 6 becomes -4 and -2 becomes 4.
		EXPECT_FLOAT_EQ(fast->_velocity.X, -4.0f);
		EXPECT_FLOAT_EQ(slow->_velocity.X, 4.0f);
		EXPECT_EQ(slow->_hitPoints, TurtleShell::Hits - 1);
		EXPECT_EQ(fast->_hitPoints, TurtleShell::Hits);
		EXPECT_EQ(creatures.run.level().countSounds(TurtleShell::Content::ImpactShell), 1u);

		// One falling onto another costs the lower one 10.
		auto resting = shell(400.0f);
		// Both stand at the same place, so only the downward speed set next tells the falling
		// shell from the lower one.
		auto falling = shell(400.0f);
		falling->_velocity.Y = 3.0f;
		EXPECT_FALSE(resting->OnHandleCollision(falling.get()));
		// A fresh shell stands 8 hits, so a loss of 10 ends it in one landing.
		EXPECT_TRUE(resting->GetState(ActorState::Destroyed));
	}

	struct KickCase
	{
		float shotSpeed;
		// The expected horizontal speed after the hit, with the sign of the shot's own direction.
		float kicked;
	};

	// Takes only the parameter interface from GoogleTest, because TurtleShellTest already derives
	// from Test. TestWithParam would bring in a second Test base.
	class TurtleShellKickTest : public TurtleShellTest, public ::testing::WithParamInterface<KickCase>
	{
	};

	TEST_P(TurtleShellKickTest, ARestingShellIsKickedAtLeastTo2Point4And0Point6TimesAFastShotsSpeed)
	{
		start();
		auto resting = shell(200.0f);
		// A shell spawned at rest makes no flying sound, so the one counted after the hit must
		// come from the kick.
		EXPECT_EQ(creatures.run.level().countSounds(TurtleShell::Content::Fly), 0u);
		auto shot = creatures.shot(1, {}, {GetParam().shotSpeed, 0.0f});
		EXPECT_FALSE(resting->OnHandleCollision(shot.get()));
		EXPECT_FLOAT_EQ(resting->_velocity.X, GetParam().kicked);
		EXPECT_EQ(creatures.run.level().countSounds(TurtleShell::Content::Fly), 1u);
		// The shot's damage came first.
		EXPECT_EQ(resting->_hitPoints, TurtleShell::Hits - 1);
	}

	// A shot at 2 would give 0.6 * 2 = 1.2, below the minimum, so 2.4 is expected. At 10 it gives
	// 6, and at -8 it gives -4.8. The two rules meet at a speed of 4. Both directions are tried
	// under each rule.
	INSTANTIATE_TEST_SUITE_P(Shots, TurtleShellKickTest,
		::testing::Values(KickCase{2.0f, 2.4f}, KickCase{-1.0f, -2.4f}, KickCase{10.0f, 6.0f}, KickCase{-8.0f, -4.8f}));

	class TurtleShellHitsTest : public TurtleShellTest, public ::testing::WithParamInterface<Zelk2::GameDifficulty>
	{
	};

	TEST_P(TurtleShellHitsTest, SevenShotsOnlyKickAShellTheEighthDestroysItOnEveryDifficulty)
	{
		start(true, GetParam());
		auto target = shell(200.0f);
		auto player = creatures.recordingPlayer();
		// One shot serves for all eight hits. It belongs to the recording player, which is how the
		// score can be checked afterwards.
		auto shot = creatures.shot(1, player, {5.0f, 0.0f});
		// Counts from 1 to Hits - 1, which is seven hits. The number printed on failure is the hit
		// that destroyed the shell too early.
		for (std::int32_t i = 1; i < TurtleShell::Hits; i++) {
			target->OnHandleCollision(shot.get());
			ASSERT_FALSE(target->GetState(ActorState::Destroyed)) << i;
		}
		target->OnHandleCollision(shot.get());
		EXPECT_TRUE(target->GetState(ActorState::Destroyed));
		// Asserted, not just expected, because the next line reads element 0.
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 100.0f);
		EXPECT_EQ(creatures.run.level().countCommonSounds("Splat"), 1u);
	}

	INSTANTIATE_TEST_SUITE_P(Difficulties, TurtleShellHitsTest,
		::testing::Values(Zelk2::GameDifficulty::Easy, Zelk2::GameDifficulty::Normal, Zelk2::GameDifficulty::Hard));

	TEST_F(TurtleShellTest, ASlidingShellKnocksAFloatingPickUpLooseAndBreaksABlockInItsWay)
	{
		start();
		// The coin lies between the shell's start at 520 and the block, whose column begins at 30
		// * 32 = 960, so a single slide meets both.
		auto coin = creatures.placed<Zelk2::Actors::Collectibles::CoinCollectible>({600.0f, FloorTop - 10.0f}, Zelk2::EventType::CoinCollectible);
		ASSERT_TRUE(coin->_floating);
		auto sliding = shell(520.0f, 6.0f);
		EXPECT_EQ(creatures.run.level().countSounds(TurtleShell::Content::Fly), 1u);
		EXPECT_EQ(sliding->_renderer.GetRendererType(), Zelk2::Actors::RendererType::WhiteMask);
		Zelk2::Tiles::TileMap& tiles = *creatures.run.level().GetTileMap();
		// Makes sure the block is there to begin with, or finding the tile clear at the end would
		// prove nothing.
		ASSERT_FALSE(tiles.IsTileClear(30, 3));
		bool knocked = false;
		// The block is 440 pixels away, about 73 frames at a steady 6, and friction makes it
		// longer. The flag remembers the knock from whichever frame it happened in.
		for (std::int32_t frame = 0; frame < 300; frame++) {
			creatures.run.step();
			knocked = knocked || !coin->_floating;
		}
		EXPECT_TRUE(knocked);
		EXPECT_TRUE(coin->GetState(ActorState::Gravity));
		// The block at column 30 broke as a Blaster shot of strength 1 breaks it.
		EXPECT_TRUE(tiles.IsTileClear(30, 3));
		// Friction: 0.04 of the gravity per frame.
		EXPECT_FLOAT_EQ(sliding->_pushDamping, creatures.run.level().GetGravity() * 0.04f);
	}

	TEST_F(TurtleShellTest, ItBouncesOffEnemiesHurtingOnlyThoseThatCanBeHurtAndKnocksNothingWhenSlow)
	{
		start();
		auto crab = creatures.run.spawn<Zelk2::Actors::Enemies::Crab>({300.0f, CreatureTesting::standingY(FloorTop)});
		// Read from the crab itself, so the test holds whatever health a crab starts with.
		const std::int32_t crabHealth = crab->_hitPoints;
		auto knocker = shell(270.0f, 3.0f);
		EXPECT_TRUE(knocker->OnHandleCollision(crab.get()));
		EXPECT_FLOAT_EQ(knocker->_velocity.X, -3.0f);
		EXPECT_EQ(crab->_hitPoints, crabHealth - 1);

		auto caterpillar = creatures.run.spawn<Zelk2::Actors::Enemies::Caterpillar>({500.0f, CreatureTesting::standingY(FloorTop)});
		// The same shell is used again with its speed reset by hand, since the last bounce left it
		// at -3.
		knocker->_velocity.X = 5.0f;
		EXPECT_FALSE(knocker->OnHandleCollision(caterpillar.get()));
		EXPECT_FLOAT_EQ(knocker->_velocity.X, -5.0f);
		EXPECT_FALSE(caterpillar->GetState(ActorState::Destroyed));

		// At 3 the shell bounced and hurt the crab, while at 2 it does neither: the speed stays as
		// it was and the crab has lost only the one point from before.
		knocker->_velocity.X = 2.0f;
		EXPECT_FALSE(knocker->OnHandleCollision(crab.get()));
		EXPECT_FLOAT_EQ(knocker->_velocity.X, 2.0f);
		EXPECT_EQ(crab->_hitPoints, crabHealth - 1);
	}

	class TurtleShellFlameTest : public TurtleShellTest, public ::testing::WithParamInterface<bool>
	{
	};

	TEST_P(TurtleShellFlameTest, ItBouncesOffADragonsFlameOnlyInReforgedGameplay)
	{
		start(GetParam());
		auto flame = creatures.run.spawn<Zelk2::Actors::Enemies::Dragon::Fire>({300.0f, 100.0f});
		auto knocker = shell(270.0f, 4.0f);
		knocker->OnHandleCollision(flame.get());
		// Under the legacy rules the shell passes on with its speed untouched. The flame survives
		// under both.
		EXPECT_FLOAT_EQ(knocker->_velocity.X, GetParam() ? -4.0f : 4.0f);
		EXPECT_FALSE(flame->GetState(ActorState::Destroyed));
	}

	// Names the two cases in the test report, where they would otherwise appear as 0 and 1.
	INSTANTIATE_TEST_SUITE_P(RuleSets, TurtleShellFlameTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });

	TEST_F(TurtleShellTest, FireBurnsItALightningBeamKicksItAwayAFreezerShotOnlyFreezesIt)
	{
		start();
		auto burnt = shell(200.0f);
		// The temporary shot lives until the end of this whole expression, so the raw pointer
		// stays valid while the handler runs.
		EXPECT_TRUE(burnt->OnHandleCollision(creatures.shot<ActorTesting::ToasterShot>(1).get()));
		EXPECT_TRUE(burnt->GetState(ActorState::Destroyed));

		auto kicked = shell(300.0f);
		auto beam = creatures.shot<ActorTesting::ThunderboltShot>(1);
		// The beam is put to the right of the shell at 300, so being kicked away means going left,
		// hence the negative speed.
		beam->_position = {340.0f, 100.0f};
		EXPECT_FALSE(kicked->OnHandleCollision(beam.get()));
		EXPECT_FLOAT_EQ(kicked->_velocity.X, -4.8f);

		auto frozen = shell(400.0f);
		// An ordinary shot at 9 would kick the shell to 0.6 * 9 = 5.4, so a speed still at 0 shows
		// that the kick was left out.
		auto freezer = creatures.shot<ActorTesting::FreezerShot>(1, {}, {9.0f, 0.0f});
		EXPECT_FALSE(frozen->OnHandleCollision(freezer.get()));
		EXPECT_FLOAT_EQ(frozen->_velocity.X, 0.0f);
		EXPECT_GT(frozen->_freezeFrames, 0.0f);
	}

	TEST_F(TurtleShellTest, AStartingSpeedOrPushThatIsNotANumberStartsTheShellStill)
	{
		start();
		// Set up before the spawn, because the warning is expected while the shell reads its
		// parameters.
		Testing::LogCapture log;
		auto odd = creatures.run.spawn<TurtleShell>({200.0f, CreatureTesting::standingY(FloorTop)}, {}, Zelk2::EventType::TurtleShell,
			shellParams(std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()));
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "turtle shell"));
		EXPECT_EQ(odd->_velocity.X, 0.0f);
		EXPECT_EQ(odd->_pushForce.Y, 0.0f);
		EXPECT_EQ(creatures.run.level().countSounds(TurtleShell::Content::Fly), 0u);
		// A bad value that had slipped into the speed or push would reach the position within
		// these frames.
		creatures.run.step(30);
		EXPECT_TRUE(std::isfinite(odd->_position.X) && std::isfinite(odd->_position.Y));
		EXPECT_NEAR(odd->_position.X, 200.0f, 0.01f);

		// One good value of the two is kept.
		auto half = creatures.run.spawn<TurtleShell>({300.0f, CreatureTesting::standingY(FloorTop)}, {}, Zelk2::EventType::TurtleShell,
			shellParams(3.0f, std::numeric_limits<float>::quiet_NaN()));
		EXPECT_FLOAT_EQ(half->_velocity.X, 3.0f);
		EXPECT_EQ(half->_pushForce.Y, 0.0f);
	}

	TEST_F(TurtleShellTest, AReforgedShellLeansWithItsSpeedAndTheStateRecordKeepsTheLean)
	{
		start();
		auto leaning = shell(200.0f, 5.0f);
		creatures.run.step(30);
		EXPECT_GT(leaning->_leanAngle, 0.05f);
		EXPECT_FLOAT_EQ(leaning->_renderer.GetRotation(), leaning->_leanAngle);
		std::string bytes = CreatureTesting::serialize(*leaning);
		// Spawned at rest, so the lean it shows after loading can only have come from the record.
		auto restored = shell(500.0f);
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_FLOAT_EQ(restored->_leanAngle, leaning->_leanAngle);
		const float nan = std::numeric_limits<float>::quiet_NaN();
		// The lean is the last four bytes of the record. A field written after it would move it,
		// and this offset would have to follow.
		std::memcpy(bytes.data() + bytes.size() - 4, &nan, sizeof(nan));
		Testing::LogCapture log;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "turtle shell"));
		// The refused value leaves the lean from the first load in place and does not reset it to
		// zero.
		EXPECT_FLOAT_EQ(restored->_leanAngle, leaning->_leanAngle);
	}
}
