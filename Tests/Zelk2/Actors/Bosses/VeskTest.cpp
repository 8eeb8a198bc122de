// Vesk through the real level: hidden he already takes shots; only a shot coming at him within 64
// pixels of his frame makes him duck, and only with his dodge cooldown run out; he turns at a wall
// by the test of his step itself; his bursts fire as many bullets as drawn, which fly level, hurt a
// player they pass through and puff out against a wall; the second phase begins at the first running
// frame below half his health (393 halves to 196), never in the middle of a burst or a duck; he throws
// off his piece, which falls through everything; flying he cannot be frozen and passes through walls;
// defeated in the air he stays until his hit plays out, falls, and plays his last animations on the
// ground; a second perishing does nothing, and a burst he was in does not go on. The whole fight, from
// the boss-area tile to the level change, in both rule sets, with the same digest twice and in a fresh
// process.

#include "BossArena.h"
#include "Fixtures/VeskContent.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/Bosses/Vesk.h>
#include <Zelk2/Actors/Explosion.h>

#include <gtest/gtest.h>

#include <cmath>

using BossTesting::Arena;
using BossTesting::ArenaSpec;
using Zelk2::EventType;
using Zelk2::GameDifficulty;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Bosses::Vesk;

namespace
{
	/** A floor 30 tiles wide; Vesk at tile 19 of the row above it, the boss area at tile 7. */
	const std::vector<std::string> Hall = {
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"..S....A...........B..........",
		"##############################",
	};
	constexpr float FloorTop = 7 * 32.0f;

	class VeskArena : public Arena
	{
	public:
		VeskArena() : Arena([](const BossSheet::Writer& write) { VeskContent::Write(write); }) {}

		bool start(bool reforged = true, GameDifficulty difficulty = GameDifficulty::Normal, std::vector<std::string> rows = Hall,
			std::vector<std::uint8_t> players = {1})
		{
			ArenaSpec spec;
			spec.rows = std::move(rows);
			spec.bossEvent = EventType::Vesk;
			spec.bossParams = {0, BossTesting::EndText};
			spec.reforged = reforged;
			spec.difficulty = difficulty;
			spec.players = std::move(players);
			if (!Arena::start(spec)) {
				return false;
			}
			run().step(2);
			return true;
		}

		Vesk* vesk()
		{
			return first<Vesk>();
		}

		/** Runs until Vesk is in `state`, at most `limit` frames. */
		bool until(Vesk& vesk, Vesk::State state, std::int32_t limit = 400)
		{
			for (std::int32_t i = 0; i < limit; i++) {
				if (vesk._state == std::int32_t(state)) {
					return true;
				}
				run().step();
			}
			return vesk._state == std::int32_t(state);
		}

		/** The fight started and Vesk running. */
		Vesk* running()
		{
			Vesk* found = vesk();
			if (found == nullptr) {
				return nullptr;
			}
			enterBossArea(&player());
			return (until(*found, Vesk::State::Running) ? found : nullptr);
		}

		/** The actors added since the start that show `state`, gone or not. */
		std::size_t countShowing(Zelk2::AnimState state)
		{
			return BossTesting::addedShowing(run(), state).size();
		}
	};

	TEST(VeskTest, HiddenBeforeHeAppearsHeAlreadyTakesShots)
	{
		VeskArena arena;
		ASSERT_TRUE(arena.start());
		Vesk* vesk = arena.vesk();
		ASSERT_NE(vesk, nullptr);
		EXPECT_FALSE(vesk->GetState(ActorState::ActorCollisions));
		EXPECT_FALSE(vesk->_renderer.IsVisitEnabled());
		arena.enterBossArea(&arena.player());
		std::int32_t health = 0, maxHealth = 0;
		ASSERT_TRUE(arena.bossHealth(health, maxHealth));
		EXPECT_EQ(maxHealth, 280);
		EXPECT_EQ(vesk->_state, std::int32_t(Vesk::State::Hidden));
		EXPECT_TRUE(vesk->GetState(ActorState::ActorCollisions));
		arena.shootAt(*vesk, 5);
		arena.run().step();
		EXPECT_EQ(vesk->_hitPoints, 275);
		EXPECT_FALSE(vesk->_renderer.IsVisitEnabled());
		// 120 frames hidden, his appearance, 80 standing, then he runs at the player.
		ASSERT_TRUE(arena.until(*vesk, Vesk::State::Standing));
		EXPECT_TRUE(vesk->_renderer.IsVisitEnabled());
		EXPECT_TRUE(vesk->_canHurtPlayer);
		ASSERT_TRUE(arena.until(*vesk, Vesk::State::Running, 90));
		EXPECT_TRUE(vesk->IsFacingLeft());
		EXPECT_FLOAT_EQ(vesk->_velocity.X, -4.0f);
		EXPECT_EQ(BossTesting::shown(*vesk), std::uint32_t(Vesk::Content::Run));
	}

	struct DodgeCase
	{
		const char* name;
		/** The shot's distance from his frame's edge on that side; right when positive. */
		float gap;
		float speed;
		float cooldown;
		bool ducks;
	};

	class VeskDodgeTest : public ::testing::TestWithParam<DodgeCase>
	{
	};

	TEST_P(VeskDodgeTest, OnlyAShotComingAtHimWithin64PixelsMakesHimDuckAndOnlyWithHisCooldownOver)
	{
		const DodgeCase c = GetParam();
		VeskArena arena;
		ASSERT_TRUE(arena.start());
		Vesk* vesk = arena.running();
		ASSERT_NE(vesk, nullptr);
		vesk->_dodgeCooldown = c.cooldown;
		// The shot's near edge lies `gap` from his frame (the shot is 8 wide).
		const float x = (c.gap > 0.0f ? vesk->_frameBounds.R + c.gap + 4.0f : vesk->_frameBounds.L + c.gap - 4.0f);
		ObjectTesting::shoot(arena.run(), x, vesk->_position.Y - 10.0f, c.speed, 1, 5.0f);
		arena.run().step();
		EXPECT_EQ(vesk->_state == std::int32_t(Vesk::State::Ducking), c.ducks) << c.name;
		if (c.ducks) {
			EXPECT_EQ(vesk->_velocity.X, 0.0f);
			EXPECT_TRUE(vesk->GetState(ActorState::BoxOnlyCollisions));
			EXPECT_EQ(BossTesting::shown(*vesk), std::uint32_t(Vesk::Content::Ducked));
			EXPECT_EQ(BossTesting::transition(*vesk), std::uint32_t(Vesk::Content::DuckDown));
			EXPECT_GE(vesk->_stateTime, 60.0f - 1.0f);
			EXPECT_LT(vesk->_stateTime, 120.0f);
			arena.run().step();
			EXPECT_FLOAT_EQ(vesk->_hitbox.B - vesk->_hitbox.T, 16.0f);
			// Up again, he runs on with a cooldown of 180 to 360 frames and his full box.
			ASSERT_TRUE(arena.until(*vesk, Vesk::State::Running, 200));
			EXPECT_GE(vesk->_dodgeCooldown, 180.0f - 10.0f);
			EXPECT_FALSE(vesk->GetState(ActorState::BoxOnlyCollisions));
			arena.run().step();
			EXPECT_FLOAT_EQ(vesk->_hitbox.B - vesk->_hitbox.T, 44.0f);
		}
	}

	// He runs left, towards the player.
	INSTANTIATE_TEST_SUITE_P(Shots, VeskDodgeTest,
		::testing::Values(DodgeCase{"from the right, coming", 40.0f, -6.0f, 0.0f, true}, DodgeCase{"from the left, coming", -40.0f, 6.0f, 0.0f, true},
			DodgeCase{"from the right, going away", 40.0f, 6.0f, 0.0f, false}, DodgeCase{"from the left, going away", -40.0f, -6.0f, 0.0f, false},
			DodgeCase{"just within reach", 62.0f, -6.0f, 0.0f, true}, DodgeCase{"out of reach", 66.0f, -6.0f, 0.0f, false},
			DodgeCase{"standing still", 20.0f, 0.0f, 0.0f, false}, DodgeCase{"cooldown running", 40.0f, -6.0f, 5.0f, false}));

	TEST(VeskTest, HeTurnsAtAWallByTheTestOfHisStepItself)
	{
		VeskArena arena;
		ASSERT_TRUE(arena.start(true, GameDifficulty::Normal,
			{
				"..............................",
				"..............................",
				"..............................",
				"..............................",
				"..............................",
				"........#.....................",
				"..S....A#..........B..........",
				"##############################",
			}));
		Vesk* vesk = arena.running();
		ASSERT_NE(vesk, nullptr);
		vesk->_stateTime = 1000.0f;
		// Running left at 4 pixels a frame towards the wall, whose right side is at 288.
		float lastGap = 1000.0f;
		bool turned = false;
		for (std::int32_t frame = 0; frame < 200 && !turned; frame++) {
			lastGap = vesk->_hitbox.L - 288.0f;
			arena.run().step();
			turned = !vesk->IsFacingLeft();
		}
		ASSERT_TRUE(turned);
		// Refused by a box 8 pixels and one step ahead: he comes within 12 pixels, far nearer than four steps.
		EXPECT_LE(lastGap, 12.0f);
		EXPECT_GE(lastGap, 0.0f);
		EXPECT_FLOAT_EQ(vesk->_velocity.X, 4.0f);
	}

	TEST(VeskTest, ABurstFiresAsManyBulletsAsDrawnThatFlyLevelHurtAPlayerAndPuffOutAtAWall)
	{
		VeskArena arena;
		ASSERT_TRUE(arena.start());
		Vesk* vesk = arena.running();
		ASSERT_NE(vesk, nullptr);
		vesk->_state = std::int32_t(Vesk::State::RunningToShoot);
		vesk->_stateTime = 0.0f;
		arena.run().step();
		EXPECT_EQ(vesk->_state, std::int32_t(Vesk::State::Busy));
		EXPECT_EQ(vesk->_velocity.X, 0.0f);
		std::int32_t drawn = 0;
		for (std::int32_t frame = 0; frame < 200 && vesk->_state == std::int32_t(Vesk::State::Busy); frame++) {
			drawn = std::max(drawn, vesk->_shotsLeft + static_cast<std::int32_t>(arena.countShowing(Vesk::Content::BulletFlight)));
			arena.run().step();
		}
		EXPECT_EQ(vesk->_state, std::int32_t(Vesk::State::Running));
		const std::vector<ActorBase*> bullets = BossTesting::addedShowing(arena.run(), Vesk::Content::BulletFlight);
		ASSERT_GE(bullets.size(), 1u);
		ASSERT_LE(bullets.size(), 7u);
		EXPECT_EQ(std::int32_t(bullets.size()), drawn);
		EXPECT_EQ(arena.run().level().countSounds("Shoot"), bullets.size());
		for (ActorBase* bullet : bullets) {
			EXPECT_FLOAT_EQ(bullet->_velocity.X, bullet->IsFacingLeft() ? -8.0f : 8.0f);
			EXPECT_EQ(bullet->_velocity.Y, 0.0f);
			EXPECT_FALSE(bullet->IsWeaponTarget(nullptr));
		}

		// One through the player: it hurts and flies on; against a wall it puffs out.
		VeskArena other;
		ASSERT_TRUE(other.start(true, GameDifficulty::Normal,
			{
				"..............................",
				"..............................",
				"..............................",
				"..............................",
				"..............................",
				"#.............................",
				"#.S....A...........B..........",
				"##############################",
			}));
		other.run().step(20);
		Zelk2::Actors::Player& player = other.player();
		const std::int32_t health = player._hitPoints;
		auto bullet = other.run().spawn<Vesk::Bullet>({player._position.X + 20.0f, player._position.Y}, {}, EventType::Empty, {1});
		other.run().step(4);
		EXPECT_EQ(player._hitPoints, health - 1);
		EXPECT_FALSE(bullet->GetState(ActorState::Destroyed));
		other.run().step(20);
		EXPECT_TRUE(bullet->GetState(ActorState::Destroyed));
		EXPECT_EQ(other.run().level().countSounds("WallPoof"), 1u);
		std::size_t bursts = 0;
		for (Zelk2::Actors::Explosion* explosion : other.run().level().addedOf<Zelk2::Actors::Explosion>()) {
			bursts += (explosion->_type == Vesk::Bullet::PerishExplosion ? 1 : 0);
		}
		EXPECT_EQ(bursts, 1u);
	}

	TEST(VeskTest, TheSecondPhaseBeginsAtTheFirstRunningFrameBelowHalfHisHealth)
	{
		VeskArena arena;
		ASSERT_TRUE(arena.start());
		Vesk* vesk = arena.running();
		ASSERT_NE(vesk, nullptr);
		vesk->_maxHitPoints = 393;
		vesk->_hitPoints = 196;
		vesk->_stateTime = 1000.0f;
		arena.run().step(3);
		EXPECT_EQ(vesk->_isFlying, 0);
		EXPECT_EQ(vesk->_state, std::int32_t(Vesk::State::Running));

		vesk->_hitPoints = 195;
		const bool left = vesk->IsFacingLeft();
		const Vorn::Vector2f at = vesk->_position;
		arena.run().step();
		EXPECT_EQ(vesk->_isFlying, 1);
		EXPECT_EQ(vesk->_state, std::int32_t(Vesk::State::Busy));
		EXPECT_TRUE(vesk->GetState(ActorState::Invulnerable));
		EXPECT_FALSE(vesk->GetState(ActorState::Freezable));
		EXPECT_EQ(vesk->_velocity, Vorn::Vector2f());
		EXPECT_EQ(BossTesting::transition(*vesk), std::uint32_t(Vesk::Content::ThrowOff));
		// The piece flies off behind him.
		const std::vector<ActorBase*> pieces = BossTesting::addedShowing(arena.run(), Vesk::Content::DebrisLook);
		ASSERT_EQ(pieces.size(), 1u);
		ActorBase* piece = pieces[0];
		// He moved a step before his state's turn came.
		EXPECT_NEAR(float(piece->_activationPos.X), std::trunc(at.X) + (left ? 12.0f : -12.0f), 4.5f);
		EXPECT_EQ(piece->_renderer.GetLayer(), vesk->_renderer.GetLayer() + 40);
		EXPECT_FLOAT_EQ(piece->_velocity.X, left ? 3.5f : -3.5f);
		EXPECT_FALSE(piece->GetState(ActorState::ActorCollisions));
		EXPECT_FALSE(piece->GetState(ActorState::TileCollisions));

		ASSERT_TRUE(arena.until(*vesk, Vesk::State::Flying, 3 * VeskContent::TransitionFrames));
		EXPECT_FALSE(vesk->GetState(ActorState::Gravity));
		EXPECT_FALSE(vesk->GetState(ActorState::Invulnerable));
		// The piece falls through the floor and is gone after 600 frames.
		arena.run().step(60);
		EXPECT_GT(piece->_position.Y, FloorTop + 32.0f);
		arena.run().step(600);
		EXPECT_TRUE(piece->GetState(ActorState::Destroyed));
	}

	TEST(VeskTest, TheSecondPhaseNeverBeginsInTheMiddleOfADuckOrABurst)
	{
		VeskArena arena;
		ASSERT_TRUE(arena.start());
		Vesk* vesk = arena.running();
		ASSERT_NE(vesk, nullptr);
		// Ducking below half his health: he flies only once he runs again.
		ObjectTesting::shoot(arena.run(), vesk->_frameBounds.R + 20.0f, vesk->_position.Y - 10.0f, -6.0f, 1, 5.0f);
		arena.run().step();
		ASSERT_EQ(vesk->_state, std::int32_t(Vesk::State::Ducking));
		vesk->_hitPoints = vesk->_maxHitPoints / 2 - 1;
		while (vesk->_state != std::int32_t(Vesk::State::Running)) {
			ASSERT_EQ(vesk->_isFlying, 0);
			arena.run().step();
		}
		arena.run().step();
		EXPECT_EQ(vesk->_isFlying, 1);

		// In a burst likewise.
		VeskArena other;
		ASSERT_TRUE(other.start());
		vesk = other.running();
		ASSERT_NE(vesk, nullptr);
		vesk->_state = std::int32_t(Vesk::State::RunningToShoot);
		vesk->_stateTime = 2.0f;
		vesk->_hitPoints = vesk->_maxHitPoints / 2 - 1;
		while (vesk->_state != std::int32_t(Vesk::State::Running)) {
			ASSERT_EQ(vesk->_isFlying, 0);
			other.run().step();
		}
		EXPECT_GE(other.countShowing(Vesk::Content::BulletFlight), 1u);
		other.run().step();
		EXPECT_EQ(vesk->_isFlying, 1);
	}

	/** Vesk of a started fight, in his second phase and hovering. */
	Vesk* flying(VeskArena& arena)
	{
		Vesk* vesk = arena.running();
		if (vesk == nullptr) {
			return nullptr;
		}
		vesk->_hitPoints = vesk->_maxHitPoints / 2 - 1;
		return (arena.until(*vesk, Vesk::State::Flying, 60) ? vesk : nullptr);
	}

	TEST(VeskTest, FlyingHeCannotBeFrozenHoversBesideThePlayerAndPassesThroughWalls)
	{
		VeskArena arena;
		// A wall from the ceiling to the floor at tile 24.
		std::vector<std::string> rows = Hall;
		for (std::size_t y = 0; y + 1 < rows.size(); y++) {
			rows[y][24] = '#';
		}
		ASSERT_TRUE(arena.start(true, GameDifficulty::Normal, rows));
		Vesk* vesk = flying(arena);
		ASSERT_NE(vesk, nullptr);
		auto freezer = arena.run().create<ActorTesting::FreezerShot>(vesk->_position);
		vesk->OnHandleCollision(freezer.get());
		EXPECT_EQ(vesk->_freezeFrames, 0.0f);

		// The only player beyond the wall: he keeps 70 pixels to his side of it, 30 above, bobbing.
		auto target = BossTesting::bystander(arena.run(), {28 * 32.0f, 6 * 32.0f}, 5);
		arena.run().level().crowd = {target.get()};
		vesk->_flyTime = 2000.0f;
		bool inWall = false;
		for (std::int32_t frame = 0; frame < 1500 && vesk->_position.X < 25 * 32.0f; frame++) {
			arena.run().step();
			inWall = inWall || (vesk->_hitbox.R > 24 * 32.0f && vesk->_hitbox.L < 25 * 32.0f);
		}
		EXPECT_TRUE(inWall);
		EXPECT_GE(vesk->_position.X, 25 * 32.0f);
		EXPECT_FALSE(vesk->IsFacingLeft());
		arena.run().level().crowd.clear();
	}

	TEST(VeskTest, HisHoverEndsInAFireballThatBurstsOnTheFloor)
	{
		VeskArena arena;
		ASSERT_TRUE(arena.start());
		Vesk* vesk = flying(arena);
		ASSERT_NE(vesk, nullptr);
		vesk->_flyTime = 0.0f;
		arena.run().step(2 * VeskContent::TransitionFrames + 2);
		EXPECT_EQ(arena.run().level().countSounds("SpitFireball"), 1u);
		const std::vector<ActorBase*> fireballs = BossTesting::addedShowing(arena.run(), Vesk::Content::FireballFlight);
		ASSERT_EQ(fireballs.size(), 1u);
		EXPECT_FLOAT_EQ(fireballs[0]->_velocity.Y, 3.5f);
		EXPECT_FLOAT_EQ(std::fabs(fireballs[0]->_velocity.X), 5.0f);
		EXPECT_EQ(vesk->_state, std::int32_t(Vesk::State::Flying));
		EXPECT_GE(vesk->_flyTime, 100.0f - 10.0f);
		arena.run().step(60);
		EXPECT_TRUE(fireballs[0]->GetState(ActorState::Destroyed));
		EXPECT_EQ(arena.run().level().countSounds("Flap"), 1u);
	}

	TEST(VeskTest, DefeatedInTheAirHeStaysUntilHisHitPlaysOutThenFallsAndEndsOnTheGround)
	{
		VeskArena arena;
		ASSERT_TRUE(arena.start());
		Vesk* vesk = flying(arena);
		ASSERT_NE(vesk, nullptr);
		arena.run().step(20);
		// High above the floor.
		vesk->_anchorPos.Y -= 100.0f;
		vesk->SetPosition({vesk->_position.X, vesk->_position.Y - 100.0f});
		Zelk2::Actors::Player& player = arena.player();
		const std::int32_t score = player._score;
		auto shot = arena.run().create<Fixtures::WeaponShot>(vesk->_position);
		shot->_owner = player.shared_from_this();
		shot->_strength = 1000;
		vesk->OnHandleCollision(shot.get());
		EXPECT_EQ(vesk->_hitPoints, 0);
		EXPECT_EQ(vesk->_isDefeated, 1);
		// His points go to whoever defeated him.
		EXPECT_EQ(player._score - score, 10000);
		EXPECT_EQ(arena.run().level().shownTexts, std::vector<std::string>{"The end of the fight"});

		// A second perishing does nothing.
		const std::uint32_t playing = BossTesting::transition(*vesk);
		EXPECT_FALSE(vesk->Perish(shot.get()));
		EXPECT_EQ(arena.run().level().shownTexts.size(), 1u);
		EXPECT_EQ(BossTesting::transition(*vesk), playing);
		EXPECT_EQ(player._score - score, 10000);

		const Vorn::Vector2f at = vesk->_position;
		for (std::int32_t frame = 0; frame < VeskContent::TransitionFrames - 1; frame++) {
			arena.run().step();
			EXPECT_EQ(vesk->_position, at) << frame;
		}
		EXPECT_EQ(arena.bossLevelChanges(), 1u);
		ASSERT_TRUE(arena.until(*vesk, Vesk::State::Defeated, 3));
		EXPECT_TRUE(vesk->GetState(ActorState::Gravity));
		EXPECT_EQ(BossTesting::shown(*vesk), std::uint32_t(Vesk::Content::Falling));
		// His ground bit still tells of his running: the movement step, which flying skipped, renews it.
		std::int32_t frames = 0;
		do {
			EXPECT_EQ(vesk->_state, std::int32_t(Vesk::State::Defeated));
			arena.run().step();
		} while (!vesk->GetState(ActorState::Grounded) && frames++ < 200);
		ASSERT_TRUE(vesk->GetState(ActorState::Grounded));
		EXPECT_EQ(BossTesting::transition(*vesk), std::uint32_t(Vesk::Content::FallenDown));
		EXPECT_GT(vesk->_position.Y, at.Y);
		frames = 0;
		while (!vesk->GetState(ActorState::Destroyed) && frames++ < 100) {
			arena.run().step();
		}
		// Down, shaken twice and still: four transitions.
		EXPECT_TRUE(vesk->GetState(ActorState::Destroyed));
		EXPECT_NEAR(frames, 4 * VeskContent::TransitionFrames + 1, 3);
	}

	TEST(VeskTest, DefeatedInABurstHeFiresNoMoreAndNeverRunsAgain)
	{
		// Defeated while he aims (the bullet would follow) or while the burst ends (the run would).
		for (Zelk2::AnimState playing : {Vesk::Content::Shoot, Vesk::Content::BurstEnd}) {
			VeskArena arena;
			ASSERT_TRUE(arena.start());
			Vesk* vesk = arena.running();
			ASSERT_NE(vesk, nullptr);
			vesk->_state = std::int32_t(Vesk::State::RunningToShoot);
			vesk->_stateTime = 0.0f;
			std::int32_t frames = 0;
			while (BossTesting::transition(*vesk) != std::uint32_t(playing) && frames++ < 200) {
				arena.run().step();
			}
			ASSERT_EQ(BossTesting::transition(*vesk), std::uint32_t(playing));
			const std::size_t bullets = arena.countShowing(Vesk::Content::BulletFlight);
			vesk->Perish(nullptr);
			for (std::int32_t frame = 0; frame < 200 && !vesk->GetState(ActorState::Destroyed); frame++) {
				ASSERT_NE(vesk->_state, std::int32_t(Vesk::State::Running)) << frame;
				ASSERT_EQ(vesk->_velocity.X, 0.0f) << frame;
				arena.run().step();
			}
			EXPECT_TRUE(vesk->GetState(ActorState::Destroyed));
			EXPECT_EQ(arena.countShowing(Vesk::Content::BulletFlight), bullets);
		}
	}

	TEST(VeskTest, HeAndHisProjectilesAndPieceKeepTheBaseStateRecordsWhichTheFuzzTargetReads)
	{
		VeskArena arena;
		ASSERT_TRUE(arena.start());
		Vesk* vesk = arena.running();
		ASSERT_NE(vesk, nullptr);
		BossTesting::expectRecordReadBack(*vesk, ObjectTesting::classIndex(EventType::Vesk));
		auto bullet = arena.run().spawn<Vesk::Bullet>({100.0f, 100.0f}, {}, EventType::Empty, {1});
		auto fireball = arena.run().spawn<Vesk::Fireball>({100.0f, 60.0f}, {}, EventType::Empty, {0});
		auto piece = arena.run().spawn<Vesk::Debris>({100.0f, 60.0f}, {}, EventType::Empty, {0});
		arena.run().step(2);
		BossTesting::expectRecordReadBack(*bullet, BossTesting::madeIndex<Vesk::Bullet>());
		BossTesting::expectRecordReadBack(*fireball, BossTesting::madeIndex<Vesk::Fireball>());
		BossTesting::expectRecordReadBack(*piece, BossTesting::madeIndex<Vesk::Debris>());
	}

	constexpr std::int32_t FightFrames = 4000;

	/** The whole fight: the player walks onto the boss area and shoots Vesk every so often. */
	std::uint64_t fight(bool reforged)
	{
		VeskArena arena;
		EXPECT_TRUE(arena.start(reforged));
		Zelk2::Actors::Player& player = arena.player();
		const std::int32_t score = player._score;
		EXPECT_TRUE(arena.walkToBossArea());
		std::int32_t health = 0, maxHealth = 0;
		EXPECT_TRUE(arena.bossHealth(health, maxHealth)) << reforged;
		EXPECT_EQ(maxHealth, 280);
		Vesk* vesk = arena.vesk();
		const std::shared_ptr<ActorBase> kept = vesk->shared_from_this();
		std::int32_t defeatedAt = -1, changedAt = -1, flewAt = -1;
		for (std::int32_t frame = 0; frame < FightFrames && !vesk->GetState(ActorState::Destroyed); frame++) {
			if (defeatedAt < 0 && frame % 30 == 0) {
				arena.shootAt(*vesk, 14);
			}
			arena.step();
			if (flewAt < 0 && vesk->_isFlying != 0) {
				flewAt = frame;
				EXPECT_LT(vesk->_hitPoints, 140);
			}
			if (defeatedAt < 0 && vesk->_hitPoints < 1) {
				defeatedAt = frame;
			}
			if (changedAt < 0 && arena.bossLevelChanges() > 0) {
				changedAt = frame;
			}
		}
		EXPECT_GE(flewAt, 0) << reforged;
		EXPECT_GE(defeatedAt, 0) << reforged;
		EXPECT_EQ(changedAt, defeatedAt + 1) << reforged;
		EXPECT_TRUE(vesk->GetState(ActorState::Destroyed)) << reforged;
		EXPECT_EQ(player._score - score, 10000) << reforged;
		EXPECT_EQ(arena.run().level().shownTexts, std::vector<std::string>{"The end of the fight"});
		arena.step(10);
		EXPECT_EQ(arena.bossLevelChanges(), 1u);
		std::printf("fight %d: flew at %d, defeated at %d, %zu bullets, %zu fireballs, %d deaths\n", reforged ? 1 : 0, flewAt, defeatedAt,
			arena.countShowing(Vesk::Content::BulletFlight), arena.countShowing(Vesk::Content::FireballFlight),
			std::int32_t(arena.run().level().deaths.size()));
		return arena.run().digest();
	}

	TEST(VeskTest, DigestOfTheFight)
	{
		for (bool reforged : {true, false}) {
			Testing::PrintDigest(fight(reforged));
		}
	}

	TEST(VeskTest, TheFightIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t reforged = fight(true);
		const std::uint64_t legacy = fight(false);
		EXPECT_NE(reforged, legacy);
		EXPECT_EQ(fight(true), reforged);
		EXPECT_EQ(fight(false), legacy);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheFight", {reforged, legacy}));
	}
}
