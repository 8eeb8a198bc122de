// Tharn through the real level: its health by players, rule set and difficulty; without a living
// player on Easy or Medium it only vanishes and appears again, harmless in between; on Hard it
// throws at every appearance and always hurts; a teleport whose twenty targets are all blocked
// leaves it where it was, still dropping to the ground and appearing there; frozen, it keeps its
// state; its fireball flies through walls, homes on the nearest living player (keeping its way when
// that player stands exactly on it), bursts on a player and ends after 90 frames. The whole fight,
// from the boss-area tile to the level change, in both rule sets, with the same digest twice and in
// a fresh process.

#include "BossArena.h"
#include "Fixtures/TharnContent.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/Bosses/Tharn.h>
#include <Zelk2/Actors/Explosion.h>

#include <gtest/gtest.h>

#include <cmath>

using BossTesting::Arena;
using BossTesting::ArenaSpec;
using Zelk2::EventType;
using Zelk2::GameDifficulty;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Bosses::Tharn;

namespace
{
	/** A floor 20 tiles wide; Tharn at tile 13 of the row above it, the boss area at tile 7. */
	const std::vector<std::string> Hall = {
		"....................",
		"....................",
		"....................",
		"....................",
		"....................",
		"....................",
		"..S....A.....B......",
		"####################",
	};

	class TharnArena : public Arena
	{
	public:
		TharnArena() : Arena([](const BossSheet::Writer& write) { TharnContent::Write(write); }) {}

		bool start(std::vector<std::string> rows = Hall, bool reforged = true, GameDifficulty difficulty = GameDifficulty::Normal,
			std::vector<std::uint8_t> players = {1}, std::vector<std::uint8_t> params = {0, BossTesting::EndText})
		{
			ArenaSpec spec;
			spec.rows = std::move(rows);
			spec.bossEvent = EventType::Tharn;
			spec.bossParams = std::move(params);
			spec.reforged = reforged;
			spec.difficulty = difficulty;
			spec.players = std::move(players);
			if (!Arena::start(spec)) {
				return false;
			}
			run().step(2);
			return true;
		}

		Tharn* tharn()
		{
			return first<Tharn>();
		}

		/** The fireballs thrown since the start, gone or not (the arena keeps what is added). */
		std::size_t fireballs()
		{
			return run().level().addedOf<Tharn::Fireball>().size();
		}
	};

	struct HealthCase
	{
		bool reforged;
		std::size_t players;
		GameDifficulty difficulty;
		std::int32_t health;
	};

	TEST(TharnTest, ItsHealthGrowsWithTheSecondPlayerOnlyInReforgedGameplay)
	{
		const HealthCase cases[] = {
			{true, 2, GameDifficulty::Hard, 252},
			{false, 2, GameDifficulty::Hard, 168},
			{true, 2, GameDifficulty::Normal, 180},
			{true, 1, GameDifficulty::Easy, 72},
			{false, 1, GameDifficulty::Normal, 120},
		};
		for (const HealthCase& c : cases) {
			TharnArena arena;
			ASSERT_TRUE(arena.start(Hall, c.reforged, c.difficulty, std::vector<std::uint8_t>(c.players, 1)));
			ASSERT_NE(arena.tharn(), nullptr);
			arena.enterBossArea(&arena.player());
			std::int32_t health = 0, maxHealth = 0;
			EXPECT_TRUE(arena.bossHealth(health, maxHealth));
			EXPECT_EQ(health, c.health) << c.reforged << " " << c.players;
			EXPECT_EQ(maxHealth, c.health);
		}
	}

	TEST(TharnTest, BeforeItsFightItIsHiddenAndInert)
	{
		TharnArena arena;
		ASSERT_TRUE(arena.start());
		Tharn* tharn = arena.tharn();
		ASSERT_NE(tharn, nullptr);
		const Vorn::Vector2f placed = tharn->_position;
		arena.run().step(120);
		EXPECT_EQ(tharn->_state, std::int32_t(Tharn::State::Busy));
		EXPECT_FALSE(tharn->_renderer.IsVisitEnabled());
		EXPECT_FALSE(tharn->GetState(ActorState::Gravity));
		EXPECT_EQ(tharn->_position, placed);
		EXPECT_EQ(tharn->_scoreValue, 3000u);
		EXPECT_EQ(arena.fireballs(), 0u);
		// The holiday look is only another path.
		Tharn* holiday = ObjectTesting::spawnEvent<Tharn>(arena.run(), EventType::Tharn, {300.0f, 100.0f}, {1, BossTesting::EndText});
		ASSERT_NE(holiday, nullptr);
		EXPECT_EQ(holiday->_isXmas, 1);
		EXPECT_EQ(holiday->_metadata, Zelk2::Actors::ActorBase::PreloadMetadata("Boss/TharnXmas"));
		EXPECT_NE(holiday->_metadata, tharn->_metadata);
		EXPECT_EQ(BossTesting::shown(*holiday), BossTesting::shown(*tharn));
	}

	/** The frames at which "Appear" was played, counted from `since`. */
	std::vector<std::int32_t> appearances(TharnArena& arena, std::int32_t frames, std::function<void(Tharn&)> everyFrame)
	{
		std::vector<std::int32_t> found;
		std::size_t heard = arena.run().level().countSounds("Appear");
		for (std::int32_t frame = 0; frame < frames; frame++) {
			arena.run().step();
			Tharn* tharn = arena.tharn();
			if (tharn == nullptr) {
				break;
			}
			everyFrame(*tharn);
			const std::size_t now = arena.run().level().countSounds("Appear");
			if (now != heard) {
				found.push_back(frame);
				heard = now;
			}
		}
		return found;
	}

	class TharnWithoutPlayersTest : public ::testing::TestWithParam<GameDifficulty>
	{
	};

	TEST_P(TharnWithoutPlayersTest, WithoutALivingPlayerItOnlyVanishesAndReappearsHarmlessInBetween)
	{
		TharnArena arena;
		ASSERT_TRUE(arena.start(Hall, true, GetParam()));
		// The only player the level answers is down.
		auto down = BossTesting::bystander(arena.run(), {100.0f, 180.0f}, 0);
		arena.run().level().crowd = {down.get()};
		arena.enterBossArea();
		Tharn* tharn = arena.tharn();
		ASSERT_NE(tharn, nullptr);
		EXPECT_EQ(tharn->_state, std::int32_t(Tharn::State::Busy));

		std::int32_t harmlessFrames = 0;
		const std::vector<std::int32_t> found = appearances(arena, 400, [&](Tharn& t) {
			// Harmless exactly while it vanishes, moves and appears (the first appearance, from hiding, aside).
			if (arena.run().level().countSounds("Disappear") == 0) {
				return;
			}
			if (t._state == std::int32_t(Tharn::State::Busy)) {
				harmlessFrames++;
				EXPECT_FALSE(t._canHurtPlayer);
				EXPECT_FALSE(t.GetState(ActorState::Freezable));
			} else {
				EXPECT_TRUE(t._canHurtPlayer);
				EXPECT_TRUE(t.GetState(ActorState::Freezable));
			}
		});
		EXPECT_EQ(arena.fireballs(), 0u);
		// 30 frames ready, 30 waiting, and the two transitions: every 72 frames.
		ASSERT_GE(found.size(), 5u);
		for (std::size_t i = 1; i < found.size(); i++) {
			EXPECT_EQ(found[i] - found[i - 1], 60 + 2 * TharnContent::TransitionFrames) << i;
		}
		EXPECT_GT(harmlessFrames, 0);
		EXPECT_EQ(arena.run().level().countSounds("Disappear"), found.size());
		arena.run().level().crowd.clear();
	}

	INSTANTIATE_TEST_SUITE_P(EasyAndMedium, TharnWithoutPlayersTest, ::testing::Values(GameDifficulty::Easy, GameDifficulty::Normal));

	TEST(TharnTest, OnHardItThrowsAtEveryAppearanceAndAlwaysHurts)
	{
		TharnArena arena;
		ASSERT_TRUE(arena.start(Hall, true, GameDifficulty::Hard));
		auto down = BossTesting::bystander(arena.run(), {100.0f, 180.0f}, 0);
		arena.run().level().crowd = {down.get()};
		arena.enterBossArea();
		const std::vector<std::int32_t> found = appearances(arena, 500, [&](Tharn& t) { EXPECT_TRUE(t._canHurtPlayer); });
		// Each cycle: appear, 30 frames, throw, its end, 30 frames, vanish.
		ASSERT_GE(found.size(), 5u);
		for (std::size_t i = 1; i < found.size(); i++) {
			EXPECT_EQ(found[i] - found[i - 1], 60 + 4 * TharnContent::TransitionFrames) << i;
		}
		// The throw of the last appearance may still be ahead.
		EXPECT_GE(arena.fireballs(), found.size());
		EXPECT_LE(arena.fireballs(), found.size() + 1);
		EXPECT_EQ(arena.run().level().countSounds("ThrowFireball"), arena.fireballs());
		arena.run().level().crowd.clear();
	}

	TEST(TharnTest, OnMediumItThrowsOnlyAtAPlayerInFront)
	{
		TharnArena arena;
		ASSERT_TRUE(arena.start());
		Tharn* tharn = arena.tharn();
		ASSERT_NE(tharn, nullptr);
		arena.enterBossArea(&arena.player());
		// It appears facing the player: ready, it throws.
		arena.run().step(2 * TharnContent::TransitionFrames + 33);
		EXPECT_EQ(arena.fireballs(), 1u);
		Tharn::Fireball* fireball = arena.run().level().addedOf<Tharn::Fireball>()[0];
		EXPECT_EQ(fireball->IsFacingLeft(), tharn->_position.X > arena.player()._position.X);
		EXPECT_EQ(fireball->_renderer.GetLayer(), tharn->_renderer.GetLayer() + 2);

		// Ready again with the player behind it: no throw, 30 frames of waiting.
		while (tharn->_state != std::int32_t(Tharn::State::Ready)) {
			arena.run().step();
		}
		tharn->SetFacingLeft(tharn->_position.X < arena.player()._position.X);
		tharn->_stateTime = 0.0f;
		const std::size_t before = arena.fireballs();
		arena.run().step();
		EXPECT_EQ(tharn->_state, std::int32_t(Tharn::State::WaitingToVanish));
		EXPECT_FLOAT_EQ(tharn->_stateTime, Tharn::StateFrames - 1.0f);
		EXPECT_EQ(arena.fireballs(), before);
	}

	TEST(TharnTest, ATeleportWhoseTwentyTargetsAreBlockedLeavesItWhereItWasDroppingToTheGround)
	{
		TharnArena arena;
		// A pocket one tile wide and three tall; the boss-area tile apart, too small for Tharn.
		ASSERT_TRUE(arena.start(
			{
				"#######",
				"##.####",
				"##B##A#",
				"##.####",
				"#######",
				"#######",
			},
			true, GameDifficulty::Normal, {}));
		Tharn* tharn = ObjectTesting::spawnEvent<Tharn>(arena.run(), EventType::Tharn, {80.0f, 80.0f}, {0, BossTesting::EndText});
		ASSERT_NE(tharn, nullptr);
		const float x = tharn->_position.X;
		const float y = tharn->_position.Y;
		Vorn::RandomGenerator expected = Vorn::Random();
		for (std::int32_t draw = 0; draw < 2 * Tharn::TeleportTries; draw++) {
			expected.NextFloat();
		}
		ASSERT_TRUE(tharn->OnActivatedBoss());
		// Every one of the twenty targets was drawn and refused.
		EXPECT_EQ(Vorn::Random().GetState(), expected.GetState());
		EXPECT_FLOAT_EQ(tharn->_position.X, x);
		// Down onto the floor of the pocket (its top at 128; the hitbox reaches 30 below the position).
		EXPECT_GT(tharn->_position.Y, y + 12.0f);
		EXPECT_LE(tharn->_hitbox.B, 128.0f);
		EXPECT_GE(tharn->_hitbox.B, 126.0f);
		EXPECT_TRUE(tharn->_renderer.IsVisitEnabled());
		EXPECT_EQ(BossTesting::transition(*tharn), std::uint32_t(Tharn::Content::Appear));
		EXPECT_EQ(arena.run().level().countSounds("Appear"), 1u);
		arena.run().step(TharnContent::TransitionFrames + 1);
		EXPECT_EQ(tharn->_state, std::int32_t(Tharn::State::Ready));
	}

	TEST(TharnTest, FrozenItKeepsItsStateAndItsTimeUntilItThaws)
	{
		TharnArena arena;
		ASSERT_TRUE(arena.start());
		Tharn* tharn = arena.tharn();
		arena.enterBossArea(&arena.player());
		while (tharn->_state != std::int32_t(Tharn::State::Ready)) {
			arena.run().step();
		}
		arena.run().step(5);
		const float time = tharn->_stateTime;
		tharn->_freezeFrames = 40.0f;
		arena.run().step(39);
		EXPECT_EQ(tharn->_state, std::int32_t(Tharn::State::Ready));
		EXPECT_FLOAT_EQ(tharn->_stateTime, time);
		EXPECT_EQ(arena.fireballs(), 0u);
		arena.run().step(40);
		EXPECT_EQ(arena.fireballs(), 1u);
	}

	/** A fireball of Tharn made as its throw makes it. */
	std::shared_ptr<Tharn::Fireball> fireball(Arena& arena, Vorn::Vector2f at, bool left)
	{
		return arena.run().spawn<Tharn::Fireball>(at, {}, EventType::Empty, {0, std::uint8_t(left ? 1 : 0)});
	}

	TEST(TharnTest, ItsFireballFliesThroughWallsAndEndsAfterNinetyFrames)
	{
		TharnArena arena;
		ASSERT_TRUE(arena.start(
			{
				"................",
				".....#..........",
				".....#..........",
				".....#..........",
				".....#..........",
				".....#..........",
				".....#..........",
				".....#..........",
				".....#..........",
				"################",
			},
			true, GameDifficulty::Normal, {}));
		auto shot = fireball(arena, {40.0f, 40.0f}, false);
		EXPECT_EQ(arena.run().level().countSounds("FireStart"), 1u);
		EXPECT_FALSE(shot->GetState(ActorState::Freezable));
		EXPECT_TRUE(shot->GetState(ActorState::Invulnerable));
		EXPECT_FALSE(shot->IsWeaponTarget(nullptr));
		bool insideTheWall = false;
		for (std::int32_t frame = 1; frame <= 90; frame++) {
			arena.run().step();
			ASSERT_FALSE(shot->GetState(ActorState::Destroyed)) << frame;
			insideTheWall = insideTheWall || (shot->_position.X > 160.0f && shot->_position.X < 192.0f);
		}
		EXPECT_TRUE(insideTheWall);
		// Nobody to home on: straight at (4, 2) a frame.
		EXPECT_FLOAT_EQ(shot->_position.X, 40.0f + 4.0f * 90.0f);
		EXPECT_FLOAT_EQ(shot->_position.Y, 40.0f + 2.0f * 90.0f);
		arena.run().level().keepAdded = true;
		arena.run().step();
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		std::size_t bursts = 0;
		for (Zelk2::Actors::Explosion* explosion : arena.run().level().addedOf<Zelk2::Actors::Explosion>()) {
			if (explosion->_type == Tharn::Fireball::PerishExplosion) {
				bursts++;
				EXPECT_EQ(explosion->_activationPos.X, std::int32_t(shot->_position.X + shot->_velocity.X));
				EXPECT_EQ(explosion->_renderer.GetLayer(), shot->_renderer.GetLayer() + 2);
			}
		}
		EXPECT_EQ(bursts, 1u);
	}

	TEST(TharnTest, ItsFireballHomesOnTheNearestLivingPlayerAndKeepsItsWayOnAPlayerRightOnIt)
	{
		TharnArena arena;
		ASSERT_TRUE(arena.start(Hall, true, GameDifficulty::Normal, {}));
		auto near = BossTesting::bystander(arena.run(), {100.0f, 200.0f}, 5);
		auto nearerButDown = BossTesting::bystander(arena.run(), {60.0f, 60.0f}, 0);
		auto far = BossTesting::bystander(arena.run(), {600.0f, 40.0f}, 5);
		arena.run().level().crowd = {far.get(), nearerButDown.get(), near.get()};
		auto shot = fireball(arena, {40.0f, 40.0f}, false);
		for (std::int32_t frame = 0; frame < 20; frame++) {
			arena.run().step();
			const float speed = std::sqrt(shot->_velocity.X * shot->_velocity.X + shot->_velocity.Y * shot->_velocity.Y);
			EXPECT_NEAR(speed, 4.0f, 1e-4f);
		}
		// Turned downwards, towards the living player below it.
		EXPECT_GT(shot->_velocity.Y, 2.0f);
		EXPECT_NEAR(shot->GetAngle(), std::atan2(shot->_velocity.Y, shot->_velocity.X), 1e-5f);

		// Flying left, its picture is mirrored and turned the other way.
		near->SetPosition({-400.0f, shot->_position.Y});
		arena.run().step(30);
		EXPECT_LT(shot->_velocity.X, 0.0f);
		EXPECT_TRUE(shot->IsFacingLeft());
		EXPECT_NEAR(shot->GetAngle(), std::atan2(-shot->_velocity.Y, -shot->_velocity.X), 1e-5f);

		// The only living player exactly where the fireball arrives: no way to turn, it keeps its own.
		const Vorn::Vector2f way = shot->_velocity;
		near->SetPosition(shot->_position + shot->_velocity);
		arena.run().level().crowd = {near.get()};
		arena.run().step();
		EXPECT_FLOAT_EQ(shot->_velocity.X, way.X);
		EXPECT_FLOAT_EQ(shot->_velocity.Y, way.Y);
		arena.run().level().crowd.clear();
	}

	TEST(TharnTest, ItsFireballBurstsOnAPlayerWhoIsHurt)
	{
		TharnArena arena;
		ASSERT_TRUE(arena.start());
		Zelk2::Actors::Player& player = arena.player();
		ASSERT_TRUE(arena.run().level().GetPlayers().size() == 1);
		arena.run().step(30);
		const std::int32_t health = player._hitPoints;
		auto shot = fireball(arena, player._position, true);
		arena.run().step();
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		EXPECT_EQ(player._hitPoints, health - 1);
	}

	TEST(TharnTest, ItAndItsFireballKeepTheEnemysStateRecordWhichTheFuzzTargetReads)
	{
		TharnArena arena;
		ASSERT_TRUE(arena.start());
		Tharn* tharn = arena.tharn();
		ASSERT_NE(tharn, nullptr);
		arena.enterBossArea(&arena.player());
		arena.run().step(20);
		BossTesting::expectRecordReadBack(*tharn, ObjectTesting::classIndex(EventType::Tharn));
		auto shot = fireball(arena, {100.0f, 100.0f}, true);
		arena.run().step(3);
		BossTesting::expectRecordReadBack(*shot, BossTesting::madeIndex<Tharn::Fireball>());
	}

	constexpr std::int32_t FightFrames = 2400;

	/** The whole fight: the player walks onto the boss area and shoots Tharn whenever it shows. */
	std::uint64_t fight(bool reforged)
	{
		TharnArena arena;
		EXPECT_TRUE(arena.start(Hall, reforged));
		Zelk2::Actors::Player& player = arena.player();
		const std::int32_t score = player._score;
		EXPECT_TRUE(arena.walkToBossArea());
		std::int32_t health = 0, maxHealth = 0;
		EXPECT_TRUE(arena.bossHealth(health, maxHealth)) << reforged;
		EXPECT_EQ(maxHealth, 120);
		Tharn* tharn = arena.tharn();
		const std::shared_ptr<Zelk2::Actors::ActorBase> kept = tharn->shared_from_this();
		std::int32_t defeatedAt = -1, changedAt = -1;
		for (std::int32_t frame = 0; frame < FightFrames && changedAt < 0; frame++) {
			if (defeatedAt < 0 && frame % 15 == 0 && tharn->_state != std::int32_t(Tharn::State::Busy)) {
				arena.shootAt(*tharn, 12);
			}
			arena.step();
			if (defeatedAt < 0 && tharn->_hitPoints < 1) {
				defeatedAt = frame;
				EXPECT_EQ(arena.bossLevelChanges(), 0u);
			}
			if (changedAt < 0 && arena.bossLevelChanges() > 0) {
				changedAt = frame;
			}
		}
		// Defeated in a frame's contacts, the level ends the fight at the start of the next.
		EXPECT_GE(defeatedAt, 0) << reforged;
		EXPECT_EQ(changedAt, defeatedAt + 1) << reforged;
		EXPECT_TRUE(tharn->GetState(ActorState::Destroyed));
		EXPECT_GE(arena.fireballs(), 2u) << reforged;
		EXPECT_EQ(player._score - score, 3000) << reforged;
		EXPECT_EQ(arena.run().level().shownTexts, std::vector<std::string>{"The end of the fight"});
		EXPECT_EQ(arena.run().level().countCommonSounds("Splat"), 1u);
		arena.step(10);
		EXPECT_EQ(arena.bossLevelChanges(), 1u);
		return arena.run().digest();
	}

	TEST(TharnTest, DigestOfTheFight)
	{
		for (bool reforged : {true, false}) {
			Testing::PrintDigest(fight(reforged));
		}
	}

	TEST(TharnTest, TheFightIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t reforged = fight(true);
		const std::uint64_t legacy = fight(false);
		EXPECT_NE(reforged, legacy);
		EXPECT_EQ(fight(true), reforged);
		EXPECT_EQ(fight(false), legacy);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheFight", {reforged, legacy}));
	}
}
