// The boss base through the real level: a test boss made by its event tile starts when the boss-area
// event is broadcast, its health grows with the number of players in Reforged gameplay only, a
// level without a boss skips to the next one, repeated broadcasts neither restart it nor start a
// second boss, and after a player dies the boss leaves and its tile makes a fresh one at full health.
// The broadcast is the one the player's event-tile handling sends standing on the tile; that
// handling is the player's own work, so the tests send it as it will.

#include "../ObjectTestSupport.h"

#include <Zelk2/Actors/Bosses/BossBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Events/EventMap.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;

namespace
{
	/** A boss whose fight starts a state and sets its health from 120. */
	class TestBoss : public Zelk2::Actors::Bosses::BossBase
	{
	public:
		static void Preload(const Zelk2::Actors::ActorActivationDetails&) {}

		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			SetState(ActorState::Gravity, false);
			return true;
		}
		bool OnActivatedBoss() override
		{
			activations++;
			state = 1;
			SetHealthByDifficulty(120);
			return true;
		}
		void OnDeactivatedBoss() override
		{
			deactivations++;
		}

		std::int32_t activations = 0;
		std::int32_t deactivations = 0;
		std::int32_t state = 0;
	};

	/** The boss's event is Tharn's, made a test boss in this level's spawner. */
	constexpr EventType BossEvent = EventType::Tharn;

	class BossBaseTest : public ::testing::Test
	{
	protected:
		void start(bool reforged = true, bool withBoss = true)
		{
			LevelSpec spec;
			spec.rows = {
				"..............",
				"..............",
				".S.A.....B....",
				"##############",
			};
			spec.symbols['A'] = LevelTesting::event(EventType::ActivateBoss);
			spec.symbols['B'] = (withBoss ? LevelTesting::event(BossEvent) : LevelTesting::tile(LevelTesting::Tiles::Empty));
			spec.reforged = reforged;
			spec.players = {1};
			ASSERT_TRUE(run.start(spec));
			run.level().GetEventSpawner()->RegisterSpawnable(BossEvent, &Zelk2::Events::EventSpawner::Create<TestBoss>, &TestBoss::Preload);
			run.step(2);
		}

		/** What the player standing on the boss-area tile sends. */
		void enterBossArea()
		{
			Player* player = run.level().GetPlayers()[0];
			std::uint8_t* params = nullptr;
			Zelk2::Events::EventMap* events = run.level().GetEventMap();
			const EventType type = events->GetEventByPosition(3 * 32 + 16.0f, 2 * 32 + 16.0f, &params);
			ASSERT_EQ(type, EventType::ActivateBoss);
			run.level().BroadcastTriggeredEvent(player, type, params);
		}

		std::vector<TestBoss*> bosses()
		{
			std::vector<TestBoss*> found;
			for (TestBoss* boss : run.actorsOf<TestBoss>()) {
				if (!boss->GetState(ActorState::Destroyed)) {
					found.push_back(boss);
				}
			}
			return found;
		}

		ActorRun run;
	};

	TEST_F(BossBaseTest, ABossMadeByItsTileStartsWhenTheBossAreaIsEntered)
	{
		start();
		ASSERT_EQ(bosses().size(), 1u);
		TestBoss* boss = bosses()[0];
		EXPECT_TRUE(boss->GetState(ActorState::FromEventTile));
		EXPECT_FALSE(boss->CanBeDeactivated());
		EXPECT_FALSE(boss->IsCreatedByEvent());
		enterBossArea();
		EXPECT_EQ(boss->activations, 1);
		std::int32_t health = 0, maxHealth = 0;
		EXPECT_TRUE(run.level().GetBossHealth(health, maxHealth));
		EXPECT_EQ(health, 120);
		EXPECT_EQ(maxHealth, 120);

		// Standing on the tile broadcasts again every frame: nothing restarts.
		boss->_hitPoints = 100;
		for (int i = 0; i < 5; i++) {
			enterBossArea();
		}
		EXPECT_EQ(boss->activations, 1);
		EXPECT_EQ(boss->_hitPoints, 100);
	}

	TEST_F(BossBaseTest, HealthGrowsByHalfForEachPlayerInReforgedGameplayUpToElevenTimes)
	{
		const struct
		{
			bool reforged;
			std::size_t players;
			Zelk2::GameDifficulty difficulty;
			std::int32_t health;
		} cases[] = {
			{true, 1, Zelk2::GameDifficulty::Normal, 120},
			{true, 2, Zelk2::GameDifficulty::Normal, 180},
			{true, 2, Zelk2::GameDifficulty::Hard, 252},
			{true, 21, Zelk2::GameDifficulty::Normal, 1320},
			{true, 25, Zelk2::GameDifficulty::Normal, 1320},
			{false, 25, Zelk2::GameDifficulty::Normal, 120},
			{false, 2, Zelk2::GameDifficulty::Normal, 120},
		};
		for (const auto& c : cases) {
			ActorRun local;
			LevelSpec spec;
			spec.rows = {"......", ".S....", "######"};
			spec.reforged = c.reforged;
			spec.difficulty = c.difficulty;
			spec.players = {1};
			ASSERT_TRUE(local.start(spec));
			local.level().crowd.assign(c.players, local.level().GetPlayers()[0]);
			auto boss = local.spawn<TestBoss>({100.0f, 40.0f});
			EXPECT_TRUE(boss->OnActivatedBoss());
			EXPECT_EQ(boss->_hitPoints, c.health) << c.reforged << " " << c.players;
			EXPECT_EQ(boss->_maxHitPoints, c.health);
			local.level().crowd.clear();
		}
	}

	TEST_F(BossBaseTest, ALevelWithoutABossSkipsToTheNextLevel)
	{
		start(true, false);
		ASSERT_TRUE(bosses().empty());
		Testing::LogCapture log;
		enterBossArea();
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "No boss was found, skipping to the next level"));
		ASSERT_EQ(run.level().levelChanges.size(), 1u);
		EXPECT_EQ(run.level().levelChanges[0].first, Zelk2::ExitType::Boss);
		EXPECT_EQ(run.level().levelChanges[0].second, "");
	}

	TEST_F(BossBaseTest, ASecondBossIsNeverStartedWhileTheFirstFights)
	{
		start();
		auto second = run.spawn<TestBoss>({300.0f, 40.0f});
		enterBossArea();
		enterBossArea();
		ASSERT_EQ(bosses().size(), 2u);
		EXPECT_EQ(bosses()[0]->activations, 1);
		EXPECT_EQ(second->activations, 0);
	}

	TEST_F(BossBaseTest, AfterAPlayerDiesTheBossLeavesAndItsTileMakesAFreshOne)
	{
		start();
		TestBoss* boss = bosses()[0];
		const std::shared_ptr<Zelk2::Actors::ActorBase> kept = boss->shared_from_this();
		enterBossArea();
		boss->_hitPoints = 30;
		boss->state = 4;
		EXPECT_TRUE(run.level().HandlePlayerDied(run.level().GetPlayers()[0], nullptr));
		EXPECT_TRUE(boss->GetState(ActorState::Destroyed));
		std::int32_t health = 0, maxHealth = 0;
		EXPECT_FALSE(run.level().GetBossHealth(health, maxHealth)) << "the level forgot the boss";
		run.step(2);
		// Gone at once, its tile free again: the players near it get a fresh boss, waiting for its fight.
		std::vector<TestBoss*> now = bosses();
		ASSERT_EQ(now.size(), 1u);
		EXPECT_NE(now[0], boss);
		EXPECT_EQ(now[0]->state, 0);
		EXPECT_EQ(now[0]->activations, 0);
		EXPECT_EQ(boss->deactivations, 1);
		enterBossArea();
		EXPECT_EQ(now[0]->_hitPoints, 120);
	}

	TEST_F(BossBaseTest, ABossNotMadeByATileStaysWhenAPlayerDies)
	{
		start(true, false);
		auto boss = run.spawn<TestBoss>({300.0f, 40.0f});
		enterBossArea();
		boss->_hitPoints = 30;
		EXPECT_FALSE(boss->OnPlayerDied(run.level().GetPlayers()[0]));
		EXPECT_FALSE(boss->GetState(ActorState::Destroyed));
		EXPECT_EQ(boss->deactivations, 0);
		EXPECT_EQ(boss->_hitPoints, 30);
	}
}
