// The Queen through the real level: she shows no boss bar and her health never runs out; a player
// whose figure lies wholly more than 60 pixels to her right goes unseen, one within 300 pixels to her
// left and 120 above or below is seen; her scream pushes the living players left; losing 1 health in
// a scream is no step back, 2 is; a step back that does not reach the right-hand edge of her ledge
// sends her waiting again, one that does makes her teeter there, and hit then she slides off, else
// she steps forward again; with every player down the brick falls on the player of the fifth draw; a
// spring launches her, shows the end text once and removes her 50 frames later, which ends the
// fight; her movement breaks the tiles weapons break and shakes the cameras; her invisible block
// rides above her and goes with her. The whole fight, from the boss-area tile to the level change,
// in both rule sets, with the same digest twice and in a fresh process.

#include "BossArena.h"
#include "Fixtures/QueenContent.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/Bosses/Queen.h>
#include <Zelk2/Actors/Environment/Spring.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using BossTesting::Arena;
using BossTesting::ArenaSpec;
using Zelk2::EventType;
using Zelk2::GameDifficulty;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Bosses::Queen;

namespace
{
	/**
		Her ledge ends at x 512, 16 pixels right of her (x 496, y 200); below it a lower floor with an
		upward spring ('Z') at tile 18.
	*/
	const std::vector<std::string> Hall = {
		"........................",
		"........................",
		"........................",
		"........................",
		"........................",
		"........................",
		"..S....A.......B........",
		"################........",
		"..................Z.....",
		"########################",
	};
	constexpr float QueenX = 496.0f;
	constexpr float QueenY = 200.0f;
	constexpr float LedgeEnd = 512.0f;

	class QueenArena : public Arena
	{
	public:
		explicit QueenArena(float stepSeconds = QueenContent::StepSeconds)
			: Arena([stepSeconds](const BossSheet::Writer& write) { QueenContent::Write(write, stepSeconds); })
		{
		}

		bool start(bool reforged = true, GameDifficulty difficulty = GameDifficulty::Normal, std::vector<std::string> rows = Hall,
			std::vector<std::uint8_t> players = {1})
		{
			ArenaSpec spec;
			spec.rows = std::move(rows);
			spec.bossEvent = EventType::Queen;
			spec.bossParams = {0, BossTesting::EndText};
			spec.reforged = reforged;
			spec.difficulty = difficulty;
			spec.players = std::move(players);
			// An upward spring that settles on the floor.
			spec.symbols['Z'] = LevelTesting::event(EventType::Spring, {0, 0, 0x01});
			if (!Arena::start(spec)) {
				return false;
			}
			run().step(2);
			return true;
		}

		Queen* queen()
		{
			return first<Queen>();
		}

		/** Places the first player with its figure's `edge` (left or right) or bottom at `at`, standing still. */
		void placePlayer(float x, float y)
		{
			Zelk2::Actors::Player& p = player();
			p.SetPosition({x, y});
			p._velocity = {};
			p.UpdateCollisionAABB();
		}

		/** Runs until `queen` is in `state`, at most `limit` frames. */
		bool until(Queen& queen, Queen::State state, std::int32_t limit = 400)
		{
			for (std::int32_t i = 0; i < limit && queen._state != std::int32_t(state); i++) {
				run().step();
			}
			return queen._state == std::int32_t(state);
		}

		/** The Queen screaming: her wait cut short. */
		Queen* screaming()
		{
			Queen* found = queen();
			if (found == nullptr) {
				return nullptr;
			}
			found->_state = std::int32_t(Queen::State::Waiting);
			found->_stateTime = 0.0f;
			run().step();
			return (found->_state == std::int32_t(Queen::State::Screaming) ? found : nullptr);
		}

		/** The bricks dropped since the start, gone or not. */
		std::vector<ActorBase*> bricks()
		{
			return BossTesting::addedShowing(run(), Queen::Content::BrickFalling);
		}
	};

	TEST(QueenTest, SheStandsAboveHerEventWithoutABossBarAndWithHealthThatNeverRunsOut)
	{
		QueenArena arena;
		ASSERT_TRUE(arena.start());
		Queen* queen = arena.queen();
		ASSERT_NE(queen, nullptr);
		EXPECT_FLOAT_EQ(queen->_originPos.X, QueenX);
		EXPECT_FLOAT_EQ(queen->_originPos.Y, QueenY);
		EXPECT_TRUE(queen->GetState(ActorState::Solid));
		EXPECT_TRUE(queen->GetState(ActorState::Invulnerable));
		EXPECT_FALSE(queen->_canHurtPlayer);
		EXPECT_EQ(queen->_scoreValue, 0u);
		EXPECT_FLOAT_EQ(queen->_stepSpeed, 0.3f);
		// Pushed off her place before the fight, the fight puts her back.
		queen->SetPosition({QueenX - 40.0f, QueenY});
		arena.enterBossArea(&arena.player());
		EXPECT_FLOAT_EQ(queen->_position.X, QueenX);
		EXPECT_EQ(queen->_state, std::int32_t(Queen::State::Watching));
		std::int32_t health = 0, maxHealth = 0;
		EXPECT_FALSE(arena.bossHealth(health, maxHealth));
		EXPECT_EQ(health, INT_MAX);
		arena.shootAt(*queen, 1000);
		arena.run().step();
		EXPECT_EQ(queen->_hitPoints, INT_MAX);

		// Her steps by difficulty.
		for (auto [difficulty, speed] : {std::pair{GameDifficulty::Easy, 0.39f}, std::pair{GameDifficulty::Hard, 0.21f}}) {
			QueenArena other;
			ASSERT_TRUE(other.start(true, difficulty));
			EXPECT_FLOAT_EQ(other.queen()->_stepSpeed, speed);
		}
	}

	TEST(QueenTest, HerInvisibleBlockRidesAboveHerAndGoesWithHer)
	{
		std::weak_ptr<ActorBase> block;
		{
			QueenArena arena;
			ASSERT_TRUE(arena.start());
			Queen* queen = arena.queen();
			ASSERT_NE(queen, nullptr);
			ASSERT_NE(queen->_block, nullptr);
			block = queen->_block;
			EXPECT_TRUE(queen->_block->GetState(ActorState::Solid));
			EXPECT_FALSE(queen->_block->_renderer.IsVisitEnabled());
			EXPECT_FALSE(queen->_block->GetState(ActorState::TileCollisions));
			queen->_velocity.X = 1.0f;
			queen->_state = std::int32_t(Queen::State::Busy);
			arena.run().step(10);
			EXPECT_FLOAT_EQ(queen->_block->_position.X, queen->_position.X);
			EXPECT_FLOAT_EQ(queen->_block->_position.Y, queen->_position.Y - 32.0f);
			EXPECT_GT(queen->_block->_position.X, QueenX + 5.0f);
		}
		EXPECT_TRUE(block.expired());
	}

	struct SightCase
	{
		const char* name;
		/** Where the player's figure lies against her position: its left, right or bottom edge, and by how much. */
		enum class Edge
		{
			Left,
			Right,
			Bottom,
			Top,
		} edge;
		float offsetX;
		float offsetY;
		bool seen;
	};

	class QueenSightTest : public ::testing::TestWithParam<SightCase>
	{
	};

	TEST_P(QueenSightTest, SheSeesAPlayerTouchingHerBoxOnly)
	{
		const SightCase c = GetParam();
		QueenArena arena;
		// She stands on a platform in the middle of the hall, the player far below her to the left.
		ASSERT_TRUE(arena.start(true, GameDifficulty::Normal,
			{
				"..............................",
				"..............................",
				"..............................",
				"..............................",
				"..............B...............",
				"...........#######............",
				"..............................",
				"..............................",
				"..............................",
				"..............................",
				"..S....A......................",
				"##############################",
			}));
		Queen* queen = arena.queen();
		ASSERT_NE(queen, nullptr);
		// Far away: unseen.
		arena.run().step(5);
		ASSERT_EQ(queen->_state, std::int32_t(Queen::State::Watching));
		Zelk2::Actors::Player& player = arena.player();
		// The character's body fills columns 8 to 23 of its frame, from row 5 (of the lower frame) down.
		Vorn::AABBf figure = player._frameBounds;
		figure.L += 8.0f;
		figure.R = figure.L + 16.0f;
		figure.T += 5.0f;
		const float x = queen->_position.X;
		const float y = queen->_position.Y;
		float px = player._position.X, py = player._position.Y;
		switch (c.edge) {
			case SightCase::Edge::Left: px += (x + c.offsetX) - figure.L; py = y; break;
			case SightCase::Edge::Right: px += (x + c.offsetX) - figure.R; py = y; break;
			case SightCase::Edge::Bottom: py += (y + c.offsetY) - figure.B; px = x - 100.0f; break;
			case SightCase::Edge::Top: py += (y + c.offsetY) - figure.T; px = x - 100.0f; break;
		}
		arena.placePlayer(px, py);
		// One frame for the level to take the player's new box, one for her to look.
		arena.run().step(2);
		EXPECT_EQ(queen->_state == std::int32_t(Queen::State::Waiting), c.seen) << c.name;
		if (c.seen) {
			EXPECT_NEAR(queen->_stateTime, 260.0f, 2.0f);
		}
	}

	INSTANTIATE_TEST_SUITE_P(Places, QueenSightTest,
		::testing::Values(SightCase{"wholly more than 60 to her right", SightCase::Edge::Left, 64.0f, 0.0f, false},
			SightCase{"reaching into 60 to her right", SightCase::Edge::Left, 56.0f, 0.0f, true},
			SightCase{"reaching into 300 to her left", SightCase::Edge::Right, -296.0f, 0.0f, true},
			SightCase{"beyond 300 to her left", SightCase::Edge::Right, -304.0f, 0.0f, false},
			SightCase{"reaching into 120 above her", SightCase::Edge::Bottom, 0.0f, -116.0f, true},
			SightCase{"beyond 120 above her", SightCase::Edge::Bottom, 0.0f, -126.0f, false},
			SightCase{"reaching into 120 below her", SightCase::Edge::Top, 0.0f, 116.0f, true},
			SightCase{"beyond 120 below her", SightCase::Edge::Top, 0.0f, 126.0f, false}));

	TEST(QueenTest, HerScreamPushesTheLivingPlayersLeftAndMakesHerVulnerable)
	{
		QueenArena arena;
		ASSERT_TRUE(arena.start());
		arena.run().step(20);
		Zelk2::Actors::Player& player = arena.player();
		const float before = player._position.X;
		Queen* queen = arena.screaming();
		ASSERT_NE(queen, nullptr);
		EXPECT_FALSE(queen->GetState(ActorState::Invulnerable));
		EXPECT_EQ(queen->_healthMark, INT_MAX);
		EXPECT_EQ(arena.run().level().countSounds("Scream"), 1u);
		arena.run().level().pushes.clear();
		arena.run().step(3);
		EXPECT_NEAR(player._position.X, before - 1.5f * 3.0f, 0.01f);
		EXPECT_EQ(arena.run().level().pushes.size(), 3u);
		// Its end: invulnerable again, then stomping or deciding for 65 to 85 frames.
		arena.run().step(QueenContent::TransitionFrames);
		EXPECT_TRUE(queen->GetState(ActorState::Invulnerable));
		EXPECT_TRUE(queen->_state == std::int32_t(Queen::State::AboutToStomp) || queen->_state == std::int32_t(Queen::State::Deciding));
		EXPECT_GE(queen->_stateTime, 65.0f - 10.0f);
		EXPECT_LT(queen->_stateTime, 85.0f);
	}

	class QueenHitsTest : public ::testing::TestWithParam<std::int32_t>
	{
	};

	TEST_P(QueenHitsTest, OnlyMoreThanOneHealthLostInAScreamMakesHerStepBack)
	{
		QueenArena arena;
		ASSERT_TRUE(arena.start());
		Queen* queen = arena.screaming();
		ASSERT_NE(queen, nullptr);
		for (std::int32_t i = 0; i < GetParam(); i++) {
			arena.shootAt(*queen, 1);
			arena.run().step();
		}
		EXPECT_EQ(queen->_hitPoints, INT_MAX - GetParam());
		ASSERT_TRUE(arena.until(*queen, Queen::State::Deciding, 200));
		EXPECT_EQ(queen->_steppedBack, GetParam() > 1 ? 1 : 0);
		queen->_stateTime = 0.0f;
		arena.run().step();
		if (GetParam() > 1) {
			EXPECT_EQ(queen->_state, std::int32_t(Queen::State::Busy));
			EXPECT_FLOAT_EQ(queen->_velocity.X, 0.3f);
			EXPECT_EQ(BossTesting::transition(*queen), std::uint32_t(Queen::Content::Step));
		} else {
			EXPECT_EQ(queen->_state, std::int32_t(Queen::State::Waiting));
			EXPECT_GE(queen->_stateTime, 150.0f - 1.0f);
			EXPECT_LT(queen->_stateTime, 180.0f);
		}
	}

	INSTANTIATE_TEST_SUITE_P(HealthLost, QueenHitsTest, ::testing::Values(1, 2));

	/** The Queen of `arena` stepping back. */
	Queen* steppingBack(QueenArena& arena)
	{
		Queen* queen = arena.queen();
		if (queen == nullptr) {
			return nullptr;
		}
		queen->_steppedBack = 1;
		queen->_state = std::int32_t(Queen::State::Deciding);
		queen->_stateTime = 0.0f;
		arena.run().step();
		return (BossTesting::transition(*queen) == std::uint32_t(Queen::Content::Step) ? queen : nullptr);
	}

	TEST(QueenTest, AStepBackShortOfHerLedgesEdgeSendsHerWaitingAgain)
	{
		// On Hard her 45-frame step is 9.45 pixels: 6.55 short of the edge's reach.
		QueenArena arena;
		ASSERT_TRUE(arena.start(true, GameDifficulty::Hard));
		Queen* queen = steppingBack(arena);
		ASSERT_NE(queen, nullptr);
		ASSERT_TRUE(arena.until(*queen, Queen::State::Waiting, 60));
		EXPECT_EQ(queen->_velocity.X, 0.0f);
		EXPECT_LT(queen->_position.X, LedgeEnd - 6.0f);
		EXPECT_GT(queen->_position.X, QueenX + 5.0f);
		EXPECT_GE(queen->_stateTime, 160.0f - 1.0f);
		EXPECT_LT(queen->_stateTime, 200.0f);
		EXPECT_TRUE(queen->GetState(ActorState::Invulnerable));
	}

	TEST(QueenTest, AtHerLedgesEdgeSheTeetersAndHitThenSlidesOffElseStepsForwardAgain)
	{
		for (bool hit : {false, true}) {
			QueenArena arena;
			ASSERT_TRUE(arena.start());
			Queen* queen = steppingBack(arena);
			ASSERT_NE(queen, nullptr);
			std::int32_t frames = 0;
			while (BossTesting::transition(*queen) != std::uint32_t(Queen::Content::Teeter) && frames++ < 60) {
				arena.run().step();
			}
			ASSERT_EQ(BossTesting::transition(*queen), std::uint32_t(Queen::Content::Teeter)) << hit;
			EXPECT_GE(queen->_position.X, LedgeEnd - 6.0f);
			EXPECT_FALSE(queen->GetState(ActorState::Invulnerable));
			EXPECT_EQ(queen->_healthMark, queen->_hitPoints);
			if (hit) {
				arena.shootAt(*queen, 1);
			}
			arena.run().step(QueenContent::TransitionFrames + 1);
			EXPECT_TRUE(queen->GetState(ActorState::Invulnerable)) << hit;
			if (hit) {
				EXPECT_FLOAT_EQ(queen->_velocity.X, 2.2f);
				EXPECT_EQ(queen->_state, std::int32_t(Queen::State::Busy));
				EXPECT_EQ(BossTesting::shown(*queen), std::uint32_t(Queen::Content::Launched));
				arena.run().step(30);
				EXPECT_GT(queen->_position.X, LedgeEnd + 20.0f);
				EXPECT_GT(queen->_position.Y, QueenY + 5.0f);
			} else {
				EXPECT_EQ(BossTesting::transition(*queen), std::uint32_t(Queen::Content::Recover));
				arena.run().step(QueenContent::TransitionFrames + 1);
				EXPECT_FLOAT_EQ(queen->_velocity.X, -1.3f * 0.3f);
				ASSERT_TRUE(arena.until(*queen, Queen::State::Waiting, 60));
				EXPECT_EQ(queen->_velocity.X, 0.0f);
				EXPECT_LT(queen->_position.X, LedgeEnd - 6.0f);
				EXPECT_GE(queen->_stateTime, 150.0f - 1.0f);
				EXPECT_LT(queen->_stateTime, 180.0f);
			}
		}
	}

	TEST(QueenTest, WithEveryPlayerDownTheBrickFallsOnThePlayerOfTheFifthDraw)
	{
		QueenArena arena;
		ASSERT_TRUE(arena.start(true, GameDifficulty::Normal, Hall, {}));
		Queen* queen = ObjectTesting::spawnEvent<Queen>(arena.run(), EventType::Queen, {QueenX, QueenY + 8.0f}, {0, BossTesting::EndText});
		ASSERT_NE(queen, nullptr);
		std::vector<std::shared_ptr<Fixtures::RecordingPlayer>> down;
		for (float x : {100.0f, 1100.0f, 2100.0f}) {
			down.push_back(BossTesting::bystander(arena.run(), {x, 100.0f}, 0));
		}
		arena.run().level().crowd = {down[0].get(), down[1].get(), down[2].get()};
		queen->_state = std::int32_t(Queen::State::AboutToStomp);
		queen->_stateTime = 0.0f;
		Vorn::RandomGenerator before = Vorn::Random();
		std::int32_t frames = 0;
		while (arena.bricks().empty() && frames++ < 60) {
			before = Vorn::Random();
			arena.run().step();
		}
		ASSERT_EQ(arena.bricks().size(), 1u);
		EXPECT_EQ(arena.run().level().countSounds("Stomp"), 1u);
		// The draws of the drop, replayed: its time, five players, the spread.
		before.NextFloatRange(70.0f, 80.0f);
		std::uint32_t index = 0;
		for (std::int32_t draw = 0; draw < 5; draw++) {
			index = before.Next(0, 3);
		}
		const float spread = before.NextFloatRange(-50.0f, 50.0f);
		EXPECT_EQ(before.GetState(), Vorn::Random().GetState());
		const ActorBase* brick = arena.bricks()[0];
		EXPECT_EQ(brick->_activationPos.X, std::int32_t(down[index]->_position.X + spread));
		EXPECT_EQ(brick->_activationPos.Y, std::int32_t(queen->_position.Y - 200.0f));
		EXPECT_EQ(brick->_renderer.GetLayer(), queen->_renderer.GetLayer() - 20);
		EXPECT_EQ(arena.run().level().countSounds("BrickFalling"), 1u);
		ASSERT_FALSE(arena.run().level().shakes.empty());
		EXPECT_FLOAT_EQ(arena.run().level().shakes.back().second, 20.0f);
		EXPECT_EQ(queen->_state, std::int32_t(Queen::State::Deciding));
		// It falls through the tiles and is gone after 50 frames.
		arena.run().step(52);
		EXPECT_TRUE(brick->GetState(ActorState::Destroyed));
		EXPECT_GT(brick->_position.Y, brick->_activationPos.Y + 50.0f);
		arena.run().level().crowd.clear();
	}

	TEST(QueenTest, ASpringLaunchesHerShowsTheEndTextOnceAndEndsTheFight50FramesLater)
	{
		QueenArena arena;
		ASSERT_TRUE(arena.start());
		Queen* queen = arena.queen();
		ASSERT_NE(queen, nullptr);
		const std::shared_ptr<ActorBase> kept = queen->shared_from_this();
		arena.enterBossArea(&arena.player());
		Zelk2::Actors::Environment::Spring* spring = arena.first<Zelk2::Actors::Environment::Spring>();
		ASSERT_NE(spring, nullptr);
		arena.run().step(20);
		// Onto the spring.
		queen->SetPosition({spring->_position.X, spring->_hitbox.T - 22.0f});
		arena.run().step();
		EXPECT_EQ(queen->_state, std::int32_t(Queen::State::Launched));
		EXPECT_LT(queen->_velocity.Y, -4.0f);
		EXPECT_FALSE(queen->GetState(ActorState::Grounded));
		EXPECT_EQ(BossTesting::shown(*queen), std::uint32_t(Queen::Content::Launched));
		EXPECT_EQ(arena.run().level().countSounds("Spring"), 1u);
		EXPECT_EQ(arena.run().level().shownTexts, std::vector<std::string>{"The end of the fight"});

		// Another spring while launched launches her again, without the text or a new countdown.
		arena.run().step(10);
		const float left = queen->_stateTime;
		auto other = arena.run().spawn<Zelk2::Actors::Environment::Spring>(queen->_position, {}, EventType::Spring, {0, 0, 0});
		other->SetPosition({queen->_position.X, queen->_hitbox.B});
		other->OnUpdateHitbox();
		ASSERT_TRUE(other->_hitbox.Overlaps(queen->_hitbox));
		queen->OnHandleCollision(other.get());
		EXPECT_EQ(arena.run().level().countSounds("Spring"), 2u);
		EXPECT_EQ(arena.run().level().shownTexts.size(), 1u);
		EXPECT_FLOAT_EQ(queen->_stateTime, left);

		std::int32_t frames = 11;
		while (!queen->GetState(ActorState::Destroyed) && frames++ < 100) {
			arena.run().step();
		}
		EXPECT_NEAR(frames, 51, 1);
		EXPECT_EQ(queen->_hitPoints, 0);
		EXPECT_EQ(arena.bossLevelChanges(), 0u);
		arena.run().step();
		EXPECT_EQ(arena.bossLevelChanges(), 1u);
	}

	TEST(QueenTest, HerMovementBreaksTheTilesWeaponsBreakAndShakesTheCameras)
	{
		QueenArena arena;
		ASSERT_TRUE(arena.start(true, GameDifficulty::Normal,
			{
				"........................",
				"........................",
				"........................",
				"........................",
				"........................",
				"................x.......",
				"..S....A.......Bx.......",
				"########################",
			}));
		Queen* queen = arena.queen();
		ASSERT_NE(queen, nullptr);
		Zelk2::Tiles::TileMap* tiles = arena.run().level().GetTileMap();
		Zelk2::Tiles::TileCollisionParams params;
		ASSERT_FALSE(tiles->IsBoxFree(Vorn::AABBf(16 * 32 + 4.0f, 6 * 32 + 4.0f, 16 * 32 + 28.0f, 6 * 32 + 28.0f), params));
		queen->_state = std::int32_t(Queen::State::Busy);
		queen->_velocity.X = 2.2f;
		arena.run().level().shakes.clear();
		arena.run().step(20);
		EXPECT_TRUE(tiles->IsBoxFree(Vorn::AABBf(16 * 32 + 4.0f, 6 * 32 + 4.0f, 16 * 32 + 28.0f, 6 * 32 + 28.0f), params));
		ASSERT_FALSE(arena.run().level().shakes.empty());
		EXPECT_FLOAT_EQ(arena.run().level().shakes[0].second, 20.0f);
		EXPECT_GT(queen->_position.X, QueenX + 20.0f);
	}

	TEST(QueenTest, SheHerBrickAndHerBlockKeepTheBaseStateRecordsWhichTheFuzzTargetReads)
	{
		QueenArena arena;
		ASSERT_TRUE(arena.start());
		Queen* queen = arena.queen();
		ASSERT_NE(queen, nullptr);
		BossTesting::expectRecordReadBack(*queen, ObjectTesting::classIndex(EventType::Queen));
		BossTesting::expectRecordReadBack(*queen->_block, BossTesting::madeIndex<Queen::InvisibleBlock>());
		auto brick = arena.run().spawn<Queen::Brick>({100.0f, 60.0f});
		arena.run().step(2);
		BossTesting::expectRecordReadBack(*brick, BossTesting::madeIndex<Queen::Brick>());
	}

	constexpr std::int32_t FightFrames = 3000;

	/**
		The whole fight: the player walks onto the boss area; whenever she screams it shoots her twice,
		whenever she teeters once; she slides off her ledge onto the spring below.
	*/
	std::uint64_t fight(bool reforged)
	{
		QueenArena arena;
		EXPECT_TRUE(arena.start(reforged));
		EXPECT_TRUE(arena.walkToBossArea());
		std::int32_t health = 0, maxHealth = 0;
		EXPECT_FALSE(arena.bossHealth(health, maxHealth)) << reforged;
		Queen* queen = arena.queen();
		const std::shared_ptr<ActorBase> kept = queen->shared_from_this();
		std::int32_t launchedAt = -1, changedAt = -1, screams = 0, teeters = 0;
		bool screaming = false, teetering = false;
		for (std::int32_t frame = 0; frame < FightFrames && changedAt < 0; frame++) {
			if (queen->_state == std::int32_t(Queen::State::Screaming) && !screaming) {
				screams++;
				arena.shootAt(*queen, 1);
				arena.shootAt(*queen, 1);
			}
			screaming = (queen->_state == std::int32_t(Queen::State::Screaming));
			const bool teeter = (BossTesting::transition(*queen) == std::uint32_t(Queen::Content::Teeter));
			if (teeter && !teetering) {
				teeters++;
				arena.shootAt(*queen, 1);
			}
			teetering = teeter;
			arena.step();
			if (launchedAt < 0 && queen->_state == std::int32_t(Queen::State::Launched)) {
				launchedAt = frame;
			}
			if (changedAt < 0 && arena.bossLevelChanges() > 0) {
				changedAt = frame;
			}
		}
		EXPECT_GE(launchedAt, 0) << reforged;
		EXPECT_GE(screams, 1) << reforged;
		EXPECT_EQ(teeters, 1) << reforged;
		// Removed 50 frames after her launch; the level ends the fight at the start of the next frame.
		EXPECT_NEAR(changedAt, launchedAt + 51, 1) << reforged;
		EXPECT_TRUE(queen->GetState(ActorState::Destroyed)) << reforged;
		EXPECT_EQ(arena.run().level().shownTexts, std::vector<std::string>{"The end of the fight"});
		arena.step(10);
		EXPECT_EQ(arena.bossLevelChanges(), 1u);
		std::printf("fight %d: launched at %d, %d screams, %zu bricks\n", reforged ? 1 : 0, launchedAt, screams, arena.bricks().size());
		return arena.run().digest();
	}

	TEST(QueenTest, DigestOfTheFight)
	{
		for (bool reforged : {true, false}) {
			Testing::PrintDigest(fight(reforged));
		}
	}

	TEST(QueenTest, TheFightIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t reforged = fight(true);
		const std::uint64_t legacy = fight(false);
		EXPECT_NE(reforged, legacy);
		EXPECT_EQ(fight(true), reforged);
		EXPECT_EQ(fight(false), legacy);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheFight", {reforged, legacy}));
	}
}
