// Ombo through the real level: a jump drawn below a tenth or above nine tenths goes left or right
// whatever the players do, otherwise at the nearest living player; without a living player it
// neither jumps nor turns into a tornado and stays busy where it landed; a tornado that hits a wall
// ends on the next frame and its end gives it back its gravity; a tornado whose start took all of its
// time ends without flying; it never passes the camera's limit; its sneeze throws a fireball that
// flies through walls and bursts on a player; defeated in mid-air it floats up, fading, touching
// nothing, and the points it gives at once reach nobody a second time when the fading ends, even with
// the shot gone. The whole fight, from the boss-area tile to the level change, in both rule sets,
// with the same digest twice and in a fresh process.

#include "BossArena.h"
#include "Fixtures/OmboContent.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/Bosses/Ombo.h>
#include <Zelk2/Actors/Explosion.h>

#include <gtest/gtest.h>

#include <cmath>

using BossTesting::Arena;
using BossTesting::ArenaSpec;
using Zelk2::EventType;
using Zelk2::GameDifficulty;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Bosses::Ombo;

namespace
{
	/** A floor 24 tiles wide; Ombo at tile 15 of the row above it, the boss area at tile 7. */
	const std::vector<std::string> Hall = {
		"........................",
		"........................",
		"........................",
		"........................",
		"........................",
		"........................",
		"..S....A.......B........",
		"########################",
	};

	class OmboArena : public Arena
	{
	public:
		explicit OmboArena(OmboContent::Timing timing = {}) : Arena([timing](const BossSheet::Writer& write) { OmboContent::Write(write, timing); })
		{
		}

		bool start(std::vector<std::uint8_t> players = {1}, bool reforged = true, GameDifficulty difficulty = GameDifficulty::Normal,
			std::vector<std::string> rows = Hall)
		{
			ArenaSpec spec;
			spec.rows = std::move(rows);
			spec.bossEvent = EventType::Ombo;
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

		/** Ombo made by its event where the hall has it, standing on the floor. */
		Ombo* place()
		{
			Ombo* ombo = ObjectTesting::spawnEvent<Ombo>(run(), EventType::Ombo, {15 * 32 + 16.0f, 6 * 32 + 16.0f}, {0, BossTesting::EndText});
			run().step(10);
			return ombo;
		}

		/** Runs until Ombo plays its landing, at most `limit` frames; false when it never did. */
		bool untilLanding(Ombo& ombo, std::int32_t limit = 200)
		{
			for (std::int32_t i = 0; i < limit; i++) {
				if (BossTesting::transition(ombo) == std::uint32_t(Ombo::Content::Landing)) {
					return true;
				}
				run().step();
			}
			return false;
		}

		/** The fireballs sneezed since the start, gone or not. */
		std::vector<Ombo::Fireball*> fireballs()
		{
			std::vector<Ombo::Fireball*> found;
			for (Zelk2::Actors::ActorBase* actor : BossTesting::addedShowing(run(), Ombo::Content::FireballFlight)) {
				found.push_back(static_cast<Ombo::Fireball*>(actor->As<Zelk2::Actors::Enemies::EnemyBase>()));
			}
			return found;
		}
	};

	struct JumpCase
	{
		float drawLow;
		float drawHigh;
		/** Where the only living player stands. */
		float playerX;
		bool left;
	};

	class OmboJumpTest : public ::testing::TestWithParam<JumpCase>
	{
	};

	TEST_P(OmboJumpTest, AJumpGoesWhereTheDrawOrTheNearestLivingPlayerSends)
	{
		const JumpCase c = GetParam();
		OmboArena arena;
		ASSERT_TRUE(arena.start({}));
		Ombo* ombo = arena.place();
		ASSERT_NE(ombo, nullptr);
		ASSERT_TRUE(ombo->GetState(ActorState::Grounded));
		auto living = BossTesting::bystander(arena.run(), {c.playerX, 200.0f}, 5);
		// A nearer player who is down does not count.
		auto down = BossTesting::bystander(arena.run(), {c.playerX > ombo->_position.X ? 400.0f : 600.0f, 200.0f}, 0);
		arena.run().level().crowd = {down.get(), living.get()};
		ASSERT_TRUE(BossTesting::seedNextFloat(c.drawLow, c.drawHigh));
		arena.enterBossArea();
		EXPECT_EQ(ombo->_state, std::int32_t(Ombo::State::Rising));
		EXPECT_EQ(ombo->IsFacingLeft(), c.left);
		EXPECT_FLOAT_EQ(ombo->_velocity.X, c.left ? -1.3f : 1.3f);
		EXPECT_FLOAT_EQ(ombo->_velocity.Y, -5.5f);
		EXPECT_FLOAT_EQ(ombo->_liftForce, -0.8f);
		EXPECT_EQ(BossTesting::transition(*ombo), std::uint32_t(Ombo::Content::JumpStart));
		EXPECT_EQ(BossTesting::shown(*ombo), std::uint32_t(Ombo::Content::Rising));
		EXPECT_EQ(arena.run().level().countSounds("Jump"), 1u);
		std::int32_t health = 0, maxHealth = 0;
		EXPECT_TRUE(arena.bossHealth(health, maxHealth));
		// Two players in Reforged gameplay, the one who is down counted too.
		EXPECT_EQ(maxHealth, 139);
		// Up, then falling, then the landing.
		bool fell = false;
		for (std::int32_t i = 0; i < 120 && !fell; i++) {
			arena.run().step();
			fell = (ombo->_state == std::int32_t(Ombo::State::Falling));
		}
		EXPECT_TRUE(fell);
		EXPECT_EQ(BossTesting::shown(*ombo), std::uint32_t(Ombo::Content::Falling));
		EXPECT_TRUE(arena.untilLanding(*ombo));
		EXPECT_EQ(ombo->_velocity, Vorn::Vector2f());
		arena.run().level().crowd.clear();
	}

	// Ombo stands at x 496.
	INSTANTIATE_TEST_SUITE_P(Draws, OmboJumpTest,
		::testing::Values(JumpCase{0.0f, 0.1f, 700.0f, true}, JumpCase{0.9f, 1.01f, 200.0f, false}, JumpCase{0.1f, 0.9f, 200.0f, true},
			JumpCase{0.1f, 0.9f, 700.0f, false}));

	TEST(OmboTest, OfTwoLivingPlayersAsNearAsEachOtherItJumpsAtTheEarlierOne)
	{
		for (bool leftFirst : {true, false}) {
			OmboArena arena;
			ASSERT_TRUE(arena.start({}));
			Ombo* ombo = arena.place();
			auto left = BossTesting::bystander(arena.run(), {ombo->_position.X - 150.0f, ombo->_position.Y}, 5);
			auto right = BossTesting::bystander(arena.run(), {ombo->_position.X + 150.0f, ombo->_position.Y}, 5);
			arena.run().level().crowd = (leftFirst ? std::vector<Zelk2::Actors::Player*>{left.get(), right.get()}
												   : std::vector<Zelk2::Actors::Player*>{right.get(), left.get()});
			ASSERT_TRUE(BossTesting::seedNextFloat(0.1f, 0.9f));
			arena.enterBossArea();
			EXPECT_EQ(ombo->IsFacingLeft(), leftFirst);
			EXPECT_FLOAT_EQ(ombo->_velocity.X, leftFirst ? -1.3f : 1.3f);
			arena.run().level().crowd.clear();
		}
	}

	TEST(OmboTest, WithoutALivingPlayerItNeitherJumpsNorTurnsIntoATornadoAndStaysBusyWhereItLanded)
	{
		OmboArena arena;
		ASSERT_TRUE(arena.start({}));
		Ombo* ombo = arena.place();
		auto down = BossTesting::bystander(arena.run(), {200.0f, 200.0f}, 0);
		arena.run().level().crowd = {down.get()};
		ASSERT_TRUE(BossTesting::seedNextFloat(0.1f, 0.9f));
		arena.enterBossArea();
		arena.run().step(60);
		EXPECT_EQ(ombo->_state, std::int32_t(Ombo::State::BeforeFight));
		EXPECT_EQ(arena.run().level().countSounds("Jump"), 0u);
		EXPECT_EQ(ombo->_velocity.X, 0.0f);

		// Sent up by a random draw, it lands with its tornado ready and draws the tornado: nobody to fly at.
		ASSERT_TRUE(BossTesting::seedNextFloat(0.0f, 0.1f));
		ombo->OnActivatedBoss();
		ombo->_tornadoCooldown = 0.0f;
		ASSERT_TRUE(arena.untilLanding(*ombo));
		const Vorn::Vector2f landed = ombo->_position;
		ASSERT_TRUE(BossTesting::seedNextFloat(0.35f, 0.65f));
		arena.run().step(200);
		EXPECT_EQ(ombo->_state, std::int32_t(Ombo::State::Busy));
		EXPECT_EQ(arena.run().level().countSounds("Tornado"), 0u);
		EXPECT_TRUE(ombo->GetState(ActorState::Gravity));
		EXPECT_EQ(ombo->_position, landed);
		EXPECT_EQ(arena.run().level().countSounds("Jump"), 1u);
		arena.run().level().crowd.clear();
	}

	/** Ombo at the landing of a random jump with its tornado ready, the living bystander `target` the only player. */
	Ombo* landWithTornadoReady(OmboArena& arena, Zelk2::Actors::Player& target)
	{
		Ombo* ombo = arena.place();
		arena.run().level().crowd = {&target};
		EXPECT_TRUE(BossTesting::seedNextFloat(0.0f, 0.1f));
		arena.enterBossArea();
		ombo->_tornadoCooldown = 0.0f;
		EXPECT_TRUE(arena.untilLanding(*ombo));
		EXPECT_TRUE(BossTesting::seedNextFloat(0.35f, 0.65f));
		return ombo;
	}

	TEST(OmboTest, ATornadoFliesAtWhereThePlayerStoodAndEndsOnTheNextFrameWhenItHitsAWall)
	{
		OmboArena arena;
		ASSERT_TRUE(arena.start({}, true, GameDifficulty::Normal,
			{
				"........................",
				"........................",
				"........................",
				"........................",
				"..........#.............",
				"..........#.............",
				"...A......#....B........",
				"########################",
			}));
		auto target = BossTesting::bystander(arena.run(), {200.0f, 200.0f}, 5);
		Ombo* ombo = landWithTornadoReady(arena, *target);
		std::int32_t frames = 0;
		while (ombo->_state != std::int32_t(Ombo::State::Tornado) && frames++ < 20) {
			arena.run().step();
		}
		ASSERT_EQ(ombo->_state, std::int32_t(Ombo::State::Tornado));
		EXPECT_EQ(arena.run().level().countSounds("Tornado"), 1u);
		EXPECT_FALSE(ombo->GetState(ActorState::Gravity));
		EXPECT_FALSE(ombo->GetState(ActorState::ShortTileProbe));
		// Its start took the transition's frames of the 60.
		arena.run().step(OmboContent::TransitionFrames + 1);
		ASSERT_EQ(BossTesting::shown(*ombo), std::uint32_t(Ombo::Content::Tornado));
		EXPECT_LT(ombo->_velocity.X, -4.0f);

		// It flies left into the wall long before its 60 frames are over.
		std::int32_t hit = -1;
		for (std::int32_t frame = 0; frame < 60 && hit < 0; frame++) {
			arena.run().step();
			if (ombo->_stateTime <= 0.0f && ombo->_state == std::int32_t(Ombo::State::Tornado)) {
				hit = frame;
			}
		}
		ASSERT_GE(hit, 0);
		EXPECT_LE(ombo->_hitbox.L, 352.5f);
		arena.run().step();
		EXPECT_EQ(ombo->_state, std::int32_t(Ombo::State::Busy));
		EXPECT_EQ(BossTesting::transition(*ombo), std::uint32_t(Ombo::Content::TornadoEnd));
		EXPECT_GE(ombo->_tornadoCooldown, 300.0f - 1.0f);
		EXPECT_LT(ombo->_tornadoCooldown, 600.0f);
		arena.run().step(OmboContent::TransitionFrames + 1);
		EXPECT_TRUE(ombo->GetState(ActorState::Gravity));
		EXPECT_TRUE(ombo->GetState(ActorState::ShortTileProbe));
		EXPECT_EQ(ombo->_state, std::int32_t(Ombo::State::Falling));
		EXPECT_EQ(BossTesting::shown(*ombo), std::uint32_t(Ombo::Content::TornadoFall));
		arena.run().level().crowd.clear();
	}

	TEST(OmboTest, ATornadoWhoseStartTookAllOfItsTimeEndsWithoutFlying)
	{
		OmboContent::Timing timing;
		timing.tornadoStartSeconds = 65.0f / 60.0f;
		OmboArena arena(timing);
		ASSERT_TRUE(arena.start({}));
		auto target = BossTesting::bystander(arena.run(), {200.0f, 200.0f}, 5);
		Ombo* ombo = landWithTornadoReady(arena, *target);
		std::int32_t frames = 0;
		while (BossTesting::shown(*ombo) != std::uint32_t(Ombo::Content::Tornado) && frames++ < 120) {
			arena.run().step();
		}
		ASSERT_EQ(BossTesting::shown(*ombo), std::uint32_t(Ombo::Content::Tornado));
		// No time left to fly in: no speed at all, rather than one past any bound.
		EXPECT_EQ(ombo->_velocity, Vorn::Vector2f());
		const Vorn::Vector2f at = ombo->_position;
		arena.run().step();
		EXPECT_EQ(ombo->_state, std::int32_t(Ombo::State::Busy));
		EXPECT_EQ(BossTesting::transition(*ombo), std::uint32_t(Ombo::Content::TornadoEnd));
		EXPECT_EQ(ombo->_position, at);
		arena.run().level().crowd.clear();
	}

	TEST(OmboTest, ItIsPutBackOnTheCameraLimitInTheSameFrame)
	{
		OmboArena arena;
		ASSERT_TRUE(arena.start());
		Ombo* ombo = arena.first<Ombo>();
		ASSERT_NE(ombo, nullptr);
		arena.run().level().LimitCameraView(&arena.player(), arena.player()._position, 96, 320);
		const Vorn::Recti limit = arena.run().level().GetCameraLimitX();
		ASSERT_EQ(limit.X, 96);
		const float right = float(limit.X + limit.W);
		ombo->SetPosition({right + 60.0f, ombo->_position.Y});
		arena.run().step();
		EXPECT_FLOAT_EQ(ombo->_position.X, right);
		ombo->SetPosition({40.0f, ombo->_position.Y});
		arena.run().step();
		EXPECT_FLOAT_EQ(ombo->_position.X, 96.0f);

		// Jumping at a player beyond the limit, it never passes it.
		ombo->SetPosition({right - 10.0f, ombo->_position.Y});
		auto beyond = BossTesting::bystander(arena.run(), {right + 200.0f, 200.0f}, 5);
		arena.run().level().crowd = {beyond.get()};
		ASSERT_TRUE(BossTesting::seedNextFloat(0.1f, 0.9f));
		arena.enterBossArea();
		ASSERT_EQ(ombo->_state, std::int32_t(Ombo::State::Rising));
		ASSERT_GT(ombo->_velocity.X, 0.0f);
		for (std::int32_t frame = 0; frame < 60; frame++) {
			arena.run().step();
			ASSERT_LE(ombo->_position.X, right) << frame;
		}
		arena.run().level().crowd.clear();
	}

	TEST(OmboTest, ItsSneezedFireballFliesThroughWallsForFiftyFramesAndBurstsOnAPlayer)
	{
		OmboArena arena;
		ASSERT_TRUE(arena.start({}, true, GameDifficulty::Normal,
			{
				"........................",
				"........................",
				"........................",
				"........................",
				"........................",
				"........#...............",
				"...A....#......B........",
				"########################",
			}));
		auto target = BossTesting::bystander(arena.run(), {100.0f, 200.0f}, 5);
		Ombo* ombo = arena.place();
		arena.run().level().crowd = {target.get()};
		ASSERT_TRUE(BossTesting::seedNextFloat(0.0f, 0.1f));
		arena.enterBossArea();
		ASSERT_TRUE(arena.untilLanding(*ombo));
		ASSERT_TRUE(BossTesting::seedNextFloat(0.0f, 0.35f));
		std::int32_t frames = 0;
		while (arena.fireballs().empty() && frames++ < 30) {
			arena.run().step();
		}
		ASSERT_EQ(arena.fireballs().size(), 1u);
		EXPECT_EQ(arena.run().level().countSounds("Sneeze"), 1u);
		Ombo::Fireball* fireball = arena.fireballs()[0];
		EXPECT_TRUE(fireball->IsFacingLeft());
		EXPECT_EQ(fireball->_activationPos.X, std::int32_t(ombo->_position.X - 16.0f));
		EXPECT_EQ(fireball->_activationPos.Y, std::int32_t(ombo->_position.Y - 5.0f));
		EXPECT_EQ(fireball->_renderer.GetLayer(), ombo->_renderer.GetLayer() - 2);
		EXPECT_FLOAT_EQ(fireball->_velocity.X, -4.8f);
		EXPECT_FALSE(fireball->IsWeaponTarget(nullptr));

		// Through the wall at tile 8, gone after 50 frames; Ombo jumps again meanwhile.
		const float startX = fireball->_position.X;
		bool insideTheWall = false;
		std::int32_t lived = 0;
		while (!fireball->GetState(ActorState::Destroyed) && lived < 60) {
			arena.run().step();
			lived++;
			insideTheWall = insideTheWall || (fireball->_position.X > 8 * 32.0f && fireball->_position.X < 9 * 32.0f);
			if (lived == OmboContent::TransitionFrames + 1) {
				EXPECT_EQ(ombo->_state, std::int32_t(Ombo::State::Rising));
			}
		}
		EXPECT_TRUE(insideTheWall);
		EXPECT_GE(lived, 50);
		EXPECT_LE(lived, 51);
		EXPECT_NEAR(fireball->_position.X, startX - 4.8f * float(lived - 1), 4.9f);
		arena.run().level().crowd.clear();

		// One flying at a player of the level bursts on it, and the player is hurt.
		OmboArena other;
		ASSERT_TRUE(other.start());
		other.run().step(30);
		Zelk2::Actors::Player& player = other.player();
		const std::int32_t health = player._hitPoints;
		auto shot = other.run().spawn<Ombo::Fireball>(player._position, {}, EventType::Empty, {1});
		other.run().step();
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		EXPECT_EQ(player._hitPoints, health - 1);
		std::size_t bursts = 0;
		for (Zelk2::Actors::Explosion* explosion : other.run().level().addedOf<Zelk2::Actors::Explosion>()) {
			bursts += (explosion->_type == Ombo::Fireball::PerishExplosion ? 1 : 0);
		}
		EXPECT_EQ(bursts, 1u);
	}

	TEST(OmboTest, DefeatedInMidAirItFloatsUpFadingTouchingNothingAndScoresOnce)
	{
		OmboContent::Timing timing;
		timing.fadeSeconds = 0.5f;
		OmboArena arena(timing);
		ASSERT_TRUE(arena.start());
		Ombo* ombo = arena.first<Ombo>();
		ASSERT_NE(ombo, nullptr);
		arena.run().step(10);
		Zelk2::Actors::Player& player = arena.player();
		arena.run().level().crowd = {&player};
		ASSERT_TRUE(BossTesting::seedNextFloat(0.0f, 0.1f));
		arena.enterBossArea(&player);
		arena.run().level().crowd.clear();
		arena.run().step(8);
		ASSERT_EQ(ombo->_state, std::int32_t(Ombo::State::Rising));
		ASSERT_FALSE(ombo->GetState(ActorState::Grounded));

		// A shot fired by the player, gone before the fading ends.
		auto shot = arena.run().create<Fixtures::WeaponShot>(ombo->_position);
		shot->_owner = player.shared_from_this();
		shot->_strength = 1000;
		const std::int32_t score = player._score;
		ombo->OnHandleCollision(shot.get());
		EXPECT_EQ(ombo->_hitPoints, 0);
		EXPECT_EQ(player._score - score, 4000);
		EXPECT_EQ(ombo->_state, std::int32_t(Ombo::State::Fading));
		EXPECT_FALSE(ombo->GetState(ActorState::ActorCollisions));
		EXPECT_FALSE(ombo->GetState(ActorState::TileCollisions));
		EXPECT_FALSE(ombo->GetState(ActorState::Gravity));
		EXPECT_EQ(arena.run().level().shownTexts, std::vector<std::string>{"The end of the fight"});
		EXPECT_EQ(arena.run().level().countCommonSounds("Splat"), 1u);
		shot.reset();
		// A restored state may hand it points again: they go to nobody now.
		ombo->_scoreValue = 50;

		float lastY = ombo->_position.Y;
		float lastAlpha = 1.0f;
		std::int32_t frames = 0;
		while (!ombo->GetState(ActorState::Destroyed) && frames < 60) {
			arena.run().step();
			frames++;
			if (ombo->GetState(ActorState::Destroyed)) {
				break;
			}
			EXPECT_NEAR(ombo->_position.Y, lastY - 2.0f, 1e-3f) << frames;
			lastY = ombo->_position.Y;
			EXPECT_LE(ombo->_renderer.GetColor().A, lastAlpha);
			lastAlpha = ombo->_renderer.GetColor().A;
			if (frames == 1) {
				// The level ends the fight at once; Ombo plays its fading out meanwhile.
				EXPECT_EQ(arena.bossLevelChanges(), 1u);
			}
		}
		EXPECT_TRUE(ombo->GetState(ActorState::Destroyed));
		EXPECT_NEAR(frames, BossSheet::frames(0.5f), 2);
		EXPECT_LT(lastAlpha, 0.5f);
		EXPECT_EQ(ombo->_scoreValue, 0u);
		EXPECT_EQ(player._score - score, 4000);
	}

	TEST(OmboTest, DefeatedDuringItsLandingItGoesOnToNoAttackItDrew)
	{
		// The landing's follow-up runs at the defeat and draws a sneeze or a tornado; neither goes on.
		for (const auto& [low, high] : {std::pair{0.0f, 0.35f}, std::pair{0.35f, 0.65f}}) {
			OmboArena arena;
			ASSERT_TRUE(arena.start({}));
			auto target = BossTesting::bystander(arena.run(), {200.0f, 200.0f}, 5);
			Ombo* ombo = landWithTornadoReady(arena, *target);
			ASSERT_TRUE(BossTesting::seedNextFloat(low, high));
			ombo->Perish(nullptr);
			EXPECT_EQ(ombo->_state, std::int32_t(Ombo::State::Fading)) << low;
			EXPECT_EQ(BossTesting::transition(*ombo), std::uint32_t(Ombo::Content::Defeated)) << low;
			arena.run().step(OmboContent::TransitionFrames - 1);
			EXPECT_TRUE(arena.fireballs().empty()) << low;
			EXPECT_EQ(ombo->_velocity, Vorn::Vector2f(0.0f, -2.0f)) << low;
			EXPECT_NE(BossTesting::shown(*ombo), std::uint32_t(Ombo::Content::Tornado)) << low;
			arena.run().level().crowd.clear();
		}
	}

	TEST(OmboTest, ItAndItsFireballKeepTheEnemysStateRecordWhichTheFuzzTargetReads)
	{
		OmboArena arena;
		ASSERT_TRUE(arena.start());
		Ombo* ombo = arena.first<Ombo>();
		ASSERT_NE(ombo, nullptr);
		arena.enterBossArea(&arena.player());
		arena.run().step(10);
		BossTesting::expectRecordReadBack(*ombo, ObjectTesting::classIndex(EventType::Ombo));
		auto fireball = arena.run().spawn<Ombo::Fireball>({100.0f, 100.0f}, {}, EventType::Empty, {1});
		arena.run().step(3);
		BossTesting::expectRecordReadBack(*fireball, BossTesting::madeIndex<Ombo::Fireball>());
	}

	constexpr std::int32_t FightFrames = 3000;

	/** The whole fight: the player walks onto the boss area and shoots Ombo every so often. */
	std::uint64_t fight(bool reforged)
	{
		OmboArena arena;
		EXPECT_TRUE(arena.start({1}, reforged));
		Zelk2::Actors::Player& player = arena.player();
		const std::int32_t score = player._score;
		EXPECT_TRUE(arena.walkToBossArea());
		std::int32_t health = 0, maxHealth = 0;
		EXPECT_TRUE(arena.bossHealth(health, maxHealth)) << reforged;
		EXPECT_EQ(maxHealth, 93);
		Ombo* ombo = arena.first<Ombo>();
		const std::shared_ptr<Zelk2::Actors::ActorBase> kept = ombo->shared_from_this();
		std::int32_t defeatedAt = -1, changedAt = -1;
		for (std::int32_t frame = 0; frame < FightFrames && !ombo->GetState(ActorState::Destroyed); frame++) {
			if (defeatedAt < 0 && frame % 40 == 0) {
				arena.shootAt(*ombo, 8);
			}
			arena.step();
			if (defeatedAt < 0 && ombo->_hitPoints < 1) {
				defeatedAt = frame;
			}
			if (changedAt < 0 && arena.bossLevelChanges() > 0) {
				changedAt = frame;
			}
		}
		EXPECT_GE(defeatedAt, 0) << reforged;
		EXPECT_EQ(changedAt, defeatedAt + 1) << reforged;
		EXPECT_TRUE(ombo->GetState(ActorState::Destroyed)) << reforged;
		EXPECT_GE(arena.run().level().countSounds("Jump"), 3u) << reforged;
		EXPECT_EQ(player._score - score, 4000) << reforged;
		EXPECT_EQ(arena.run().level().shownTexts, std::vector<std::string>{"The end of the fight"});
		arena.step(10);
		EXPECT_EQ(arena.bossLevelChanges(), 1u);
		std::printf("fight %d: defeated at %d, %zu jumps, %zu sneezes, %zu tornadoes\n", reforged ? 1 : 0, defeatedAt,
			arena.run().level().countSounds("Jump"), arena.run().level().countSounds("Sneeze"), arena.run().level().countSounds("Tornado"));
		return arena.run().digest();
	}

	TEST(OmboTest, DigestOfTheFight)
	{
		for (bool reforged : {true, false}) {
			Testing::PrintDigest(fight(reforged));
		}
	}

	TEST(OmboTest, TheFightIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t reforged = fight(true);
		const std::uint64_t legacy = fight(false);
		EXPECT_NE(reforged, legacy);
		EXPECT_EQ(fight(true), reforged);
		EXPECT_EQ(fight(false), legacy);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheFight", {reforged, legacy}));
	}
}
