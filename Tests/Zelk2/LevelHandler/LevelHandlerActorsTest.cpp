// Actors in the level: joining it, the box, radius and player queries, the free-space test of
// tiles and solid objects, events broadcast to all (water level, boss activation with its music),
// the boss's end, the player hooks (death in a boss fight, warps, coins and gems) and ice blocks.

#include "ActorTestSupport.h"
#include "LevelTestSupport.h"

#include <Zelk2/Actors/Bosses/BossBase.h>
#include <Zelk2/Actors/Environment/IceBlock.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Solid/SolidObjectBase.h>
#include <Zelk2/Tiles/TileCollisionParams.h>
#include <Zelk2/UI/HUD.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using LevelTesting::levelRecord;
using LevelTesting::makeActor;
using LevelTesting::TestActor;
using Zelk2::EventType;
using Zelk2::ExitType;
using Zelk2::LevelHandler;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Tiles::TileCollisionParams;

namespace
{
	/** The level's state as a derived handler sees it, with its camera snaps and music requests written down. */
	class ActorsLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_activeBoss;
		using LevelHandler::_nextLevelType;

		// Writes the request down and moves no camera, as the base method is not called. The warp
		// test can then count the snaps and read their target and flag.
		void SnapCameraToPlayer(ActorBase* target, bool fast) override
		{
			snaps.push_back({target, fast});
		}
		// Answers true without opening a file, so a test needs no music content. The path is kept
		// as a string of its own because a view need not outlive the call. The two expectations
		// make a test fail when music is requested as the default or with a forced reload.
		bool BeginPlayMusic(Haxel::Containers::StringView path, bool setDefault, bool forceReload) override
		{
			music.push_back(Testing::str(path));
			EXPECT_FALSE(setDefault);
			EXPECT_FALSE(forceReload);
			return true;
		}

		std::vector<std::pair<ActorBase*, bool>> snaps;
		std::vector<std::string> music;
	};

	/** A boss whose answers the test chooses. */
	class TestBoss : public Zelk2::Actors::Bosses::BossBase
	{
	public:
		// Replaces the usual activation with a bare success, so the boss needs no graphics or
		// metadata to join the level.
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			return true;
		}
		// Counts each request, a refused one too, so a test can tell a boss that was never asked
		// from one that declined.
		bool OnActivatedBoss() override
		{
			activations++;
			return accepts;
		}
		bool OnPlayerDied(Player*) override
		{
			return leavesOnDeath;
		}
		// Notes the type alone and never reads the parameters, which may be null.
		void OnTriggeredEvent(EventType eventType, const std::uint8_t*) override
		{
			events.push_back(eventType);
		}

		bool accepts = true;
		bool leavesOnDeath = true;
		std::int32_t activations = 0;
		std::vector<EventType> events;
	};

	/** A solid object whose one-way flag the test sets. */
	class TestSolid : public Zelk2::Actors::Solid::SolidObjectBase
	{
	public:
		// The box is worked out once from the position, which must be set by then. At (200, 80) it
		// covers 184..216 x 64..96.
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			SetState(ActorState::Solid | ActorState::BoxOnlyCollisions, true);
			_hitbox = Vorn::AABBf(_position.X - 16.0f, _position.Y - 16.0f, _position.X + 16.0f, _position.Y + 16.0f);
			return true;
		}
	};

	/** Three players in a room with a ceiling; the first row is solid. */
	class LevelHandlerActorsTest : public ::testing::Test
	{
	protected:
		// A tile is 32 pixels, so the room is 512 x 160 with solid rows at the top and bottom and
		// free space from y = 32 to 127. A failed ASSERT here keeps the test body from running, so
		// the tests may index players 0 to 2 unchecked.
		void SetUp() override
		{
			_content.writeLevel("tests/room", LevelTesting::textLevel({
												  "################",
												  "................",
												  "................",
												  "....S...........",
												  "################",
											  }));
			ASSERT_TRUE(_level.start(levelRecord("tests/room", {1, 2, 3})));
			ASSERT_EQ(_level.level->GetPlayers().size(), 3u);
		}

		// `extra` names states to set and `clear` states to take away from the actor before it
		// joins the level. The caller shares ownership, so it can inspect the actor whatever the
		// level does with it.
		std::shared_ptr<TestActor> add(Vorn::Vector2f position, ActorState extra = ActorState::BoxOnlyCollisions, ActorState clear = {})
		{
			std::shared_ptr<TestActor> actor = makeActor(_level.level.get(), position, extra, clear);
			_level.level->AddActor(actor);
			return actor;
		}

		// Builds any default-constructible actor type and initializes it before it joins, for the
		// types that `makeActor` does not make.
		template<class T>
		std::shared_ptr<T> addOf(Vorn::Vector2f position)
		{
			std::shared_ptr<T> actor = std::make_shared<T>();
			Zelk2::Actors::ActorActivationDetails details;
			details.Level = _level.level.get();
			// The activation position is in whole pixels, so a fraction would be cut off here; the
			// third number is the layer.
			details.Position = Vorn::Vector3i(std::int32_t(position.X), std::int32_t(position.Y), 500);
			actor->Initialize(details);
			_level.level->AddActor(actor);
			return actor;
		}

		// The callback answers true to keep the walk going, so the result holds every match in the
		// order of the visit. A null `self` leaves nobody out.
		std::vector<ActorBase*> inBox(ActorBase* self, const Vorn::AABBf& box)
		{
			std::vector<ActorBase*> found;
			_level.level->ForEachActorInBox(self, box, [&found](ActorBase* actor) {
				found.push_back(actor);
				return true;
			});
			return found;
		}

		std::vector<ActorBase*> inRadius(float x, float y, float radius)
		{
			std::vector<ActorBase*> found;
			_level.level->ForEachActorInRadius(x, y, radius, [&found](ActorBase* actor) {
				found.push_back(actor);
				return true;
			});
			return found;
		}

		// Does no range check: the index must be below 3. The pointer is borrowed and must not
		// outlive the level.
		Player* player(std::size_t index)
		{
			return _level.level->GetPlayers()[index];
		}

		LevelContent _content;
		// Declared after the content so that it is destroyed first: members go in reverse order,
		// and the level's files stay in place until the level is gone.
		HeadlessLevel<ActorsLevel> _level;
	};

	using Found = std::vector<ActorBase*>;

	TEST_F(LevelHandlerActorsTest, TheBoxQueryFindsActorsTouchingTheBoxButNotItsAsker)
	{
		std::shared_ptr<TestActor> a = add({100.0f, 80.0f});
		std::shared_ptr<TestActor> b = add({300.0f, 80.0f});
		std::shared_ptr<TestActor> quiet = add({100.0f, 80.0f}, ActorState::BoxOnlyCollisions, ActorState::ActorCollisions);
		std::shared_ptr<TestActor> hidden = add({100.0f, 80.0f}, ActorState::BoxOnlyCollisions | ActorState::NoTreeProxy);
		std::shared_ptr<TestActor> gone = add({100.0f, 80.0f});
		// Destroyed after joining, with no frame run afterwards, so the query itself has to pass
		// over it.
		gone->SetState(ActorState::Destroyed, true);

		// a's box is 92..108 x 72..88: a box touching its right edge finds it.
		EXPECT_EQ(inBox(nullptr, {108.0f, 80.0f, 120.0f, 90.0f}), Found{a.get()});
		// Half a pixel past the right edge at 108 is already a miss.
		EXPECT_EQ(inBox(nullptr, {108.5f, 80.0f, 120.0f, 90.0f}), Found{});
		// Four actors lie in this box, but a is the asker and the other three are left out by
		// their states, so nothing remains.
		EXPECT_EQ(inBox(a.get(), {90.0f, 70.0f, 110.0f, 90.0f}), Found{});
		EXPECT_EQ(inBox(nullptr, {0.0f, 0.0f, 512.0f, 160.0f}).size(), 2u) << "neither the quiet, the hidden nor the destroyed one";

		// A callback answering false ends the walk.
		std::int32_t visits = 0;
		// Both a and b would match in this box, so a single visit shows that the walk stopped at
		// the first answer of false.
		_level.level->ForEachActorInBox(nullptr, {0.0f, 0.0f, 512.0f, 160.0f}, [&visits](ActorBase*) {
			visits++;
			return false;
		});
		EXPECT_EQ(visits, 1);
		// The casts mark handles that no expectation names as used.
		static_cast<void>(b);
		static_cast<void>(quiet);
		static_cast<void>(hidden);
	}

	TEST_F(LevelHandlerActorsTest, TheRadiusQueryMeasuresToTheNearestPointOfTheBoxStrictly)
	{
		std::shared_ptr<TestActor> a = add({100.0f, 80.0f});
		// Stands on the same spot as a but without a tree proxy; the results below hold a alone,
		// so the radius query passes over it as well.
		add({100.0f, 80.0f}, ActorState::BoxOnlyCollisions | ActorState::NoTreeProxy);
		// The nearest point of 92..108 to (120, 80) is 12 pixels away.
		EXPECT_EQ(inRadius(120.0f, 80.0f, 12.0f), Found{});
		EXPECT_EQ(inRadius(120.0f, 80.0f, 12.01f), Found{a.get()});
		// The distance from a point inside the box is 0, and 0 is not less than 0.
		EXPECT_EQ(inRadius(100.0f, 80.0f, 0.0f), Found{}) << "radius 0 finds nothing, even inside";
		EXPECT_EQ(inRadius(100.0f, 80.0f, 0.5f), Found{a.get()});
	}

	TEST_F(LevelHandlerActorsTest, ThePlayerQueryGoesThroughThePlayersInOrder)
	{
		// The bounds become 0..20, 100..120 and 200..220 across, each 0..20 high.
		for (std::size_t i = 0; i < 3; i++) {
			player(i)->_frameBounds = Vorn::AABBf(100.0f * float(i), 0.0f, 100.0f * float(i) + 20.0f, 20.0f);
		}
		std::vector<ActorBase*> found;
		// The box starts at x = 20, exactly the right edge of the first player's bounds, so
		// touching counts here too.
		_level.level->ForEachPlayerInBox({20.0f, 10.0f, 250.0f, 12.0f}, [&found](ActorBase* actor) {
			found.push_back(actor);
			return true;
		});
		EXPECT_EQ(found, (Found{player(0), player(1), player(2)}));
		found.clear();
		// All three players lie in this box; the answer false ends the walk after the first.
		_level.level->ForEachPlayerInBox({0.0f, 0.0f, 500.0f, 20.0f}, [&found](ActorBase* actor) {
			found.push_back(actor);
			return false;
		});
		EXPECT_EQ(found, Found{player(0)});
	}

	TEST_F(LevelHandlerActorsTest, AShortTileProbeTestsTheFeetAndTheHeadOfABoxOfTwentyPixelsOrMore)
	{
		std::shared_ptr<TestActor> probe = add({100.0f, 80.0f}, ActorState::ShortTileProbe);
		std::shared_ptr<TestActor> plain = add({100.0f, 80.0f});
		// The ceiling fills rows 0 to 31.
		struct Case
		{
			const char* name;
			TestActor* self;
			Vorn::AABBf box;
			bool downwards;
			bool empty;
		};
		// With the ceiling down to y = 32, the 14 pixels of feet decide the close cases: a box
		// from 26 to 46 has its feet at 32..46, which is clear, while one from 25 to 45 has them
		// at 31..45, which still hits the ceiling. Moving up adds the head strip, so the box from
		// 26 is blocked again.
		const Case cases[] = {
			{"19 pixels are tested whole", probe.get(), {90.0f, 27.0f, 110.0f, 46.0f}, true, false},
			{"20 pixels moving down: the feet alone", probe.get(), {90.0f, 26.0f, 110.0f, 46.0f}, true, true},
			{"20 pixels moving up: the head strip too", probe.get(), {90.0f, 26.0f, 110.0f, 46.0f}, false, false},
			{"below the ceiling", probe.get(), {90.0f, 32.0f, 110.0f, 60.0f}, false, true},
			{"the feet are at least 14 pixels", probe.get(), {90.0f, 25.0f, 110.0f, 45.0f}, true, false},
			{"without the probe the whole box", plain.get(), {90.0f, 26.0f, 110.0f, 46.0f}, true, false},
		};
		for (const Case& c : cases) {
			TileCollisionParams params;
			params.Downwards = c.downwards;
			EXPECT_EQ(_level.level->IsPositionEmpty(c.self, c.box, params, nullptr), c.empty) << c.name;
		}

		// An actor without tile collisions passes through the tiles.
		plain->SetState(ActorState::TileCollisions, false);
		TileCollisionParams params;
		// The box reaches from the top of the room through the whole ceiling, so it can be free
		// only because the tiles are not tested.
		EXPECT_TRUE(_level.level->IsPositionEmpty(plain.get(), {90.0f, 0.0f, 110.0f, 46.0f}, params, nullptr));
	}

	TEST_F(LevelHandlerActorsTest, SolidObjectsBlockByTheirRules)
	{
		// Tile collisions are off, so the answers below depend on solid objects alone. The mover
		// stays at (100, 80); the queries ask about a place it might go to.
		std::shared_ptr<TestActor> mover = add({100.0f, 80.0f}, ActorState::BoxOnlyCollisions | ActorState::BlockedBySolids, ActorState::TileCollisions);
		std::shared_ptr<TestActor> wall = add({200.0f, 80.0f}, ActorState::BoxOnlyCollisions | ActorState::Solid);
		// The wall covers 192..208 x 72..88, so this box reaches 3 pixels into it.
		const Vorn::AABBf intoWall(185.0f, 72.0f, 195.0f, 88.0f);

		TileCollisionParams params;
		// Starts as something other than the wall or null, so the checks prove that the query
		// wrote the result.
		ActorBase* collider = mover.get();
		EXPECT_FALSE(_level.level->IsPositionEmpty(mover.get(), intoWall, params, &collider));
		EXPECT_EQ(collider, wall.get());

		// Kindred actors pass through each other.
		mover->SetState(ActorState::PassThroughKindred, true);
		wall->SetState(ActorState::PassThroughKindred, true);
		EXPECT_TRUE(_level.level->IsPositionEmpty(mover.get(), intoWall, params, &collider));
		// The pointer still held the wall from the query before, so a free position must reset it
		// to null.
		EXPECT_EQ(collider, nullptr);
		// Both sides need the state. The mover keeps it from here on, yet the wall blocks it again
		// below.
		wall->SetState(ActorState::PassThroughKindred, false);

		// Standing on top only: a mover whose feet are below the wall's middle is not held.
		mover->SetState(ActorState::SolidsFromAboveOnly, true);
		EXPECT_TRUE(_level.level->IsPositionEmpty(mover.get(), intoWall, params, nullptr)) << "feet at 88, the wall's middle at 80";
		// Changes the mover's own box and not the box asked about, whose bottom stays at 88. The
		// answer turns, so the rule looks at where the mover's feet are now; feet exactly at the
		// middle count as above it.
		mover->_hitbox.B = 80.0f;
		EXPECT_FALSE(_level.level->IsPositionEmpty(mover.get(), intoWall, params, nullptr));
		mover->SetState(ActorState::SolidsFromAboveOnly, false);

		// A handler that takes the contact lets the mover through.
		wall->contacts.clear();
		wall->handles = true;
		EXPECT_TRUE(_level.level->IsPositionEmpty(mover.get(), intoWall, params, nullptr));
		// One query reports the contact to the wall once.
		EXPECT_EQ(wall->contacts.size(), 1u);
		wall->handles = false;
		mover->handles = true;
		// It is enough that either side takes the contact: here the wall declines and the mover
		// accepts.
		EXPECT_TRUE(_level.level->IsPositionEmpty(mover.get(), intoWall, params, nullptr));
		mover->handles = false;

		// Without BlockedBySolids nothing but tiles counts.
		mover->SetState(ActorState::BlockedBySolids, false);
		// Both handlers decline by now and the box still overlaps the wall, so the missing state
		// alone frees the way.
		EXPECT_TRUE(_level.level->IsPositionEmpty(mover.get(), intoWall, params, nullptr));
	}

	TEST_F(LevelHandlerActorsTest, AOneWaySolidObjectHoldsOnlyWhatMovesDown)
	{
		std::shared_ptr<TestActor> mover = add({100.0f, 80.0f}, ActorState::BoxOnlyCollisions | ActorState::BlockedBySolids, ActorState::TileCollisions);
		std::shared_ptr<TestSolid> platform = addOf<TestSolid>({200.0f, 80.0f});
		platform->_isOneWay = true;
		// The platform covers 184..216 x 64..96, so this box dips 6 pixels into its top.
		const Vorn::AABBf onto(185.0f, 60.0f, 195.0f, 70.0f);
		TileCollisionParams up;
		EXPECT_TRUE(_level.level->IsPositionEmpty(mover.get(), onto, up, nullptr));
		TileCollisionParams down;
		down.Downwards = true;
		EXPECT_FALSE(_level.level->IsPositionEmpty(mover.get(), onto, down, nullptr));
		platform->_isOneWay = false;
		// The same upward query that passed before is blocked once the flag is off, so the flag
		// alone let it through.
		EXPECT_FALSE(_level.level->IsPositionEmpty(mover.get(), onto, up, nullptr));
	}

	TEST_F(LevelHandlerActorsTest, TriggeredEventsReachEveryActorAndTheWaterLevelIsSet)
	{
		std::shared_ptr<TestActor> a = add({100.0f, 80.0f});
		// Has no tree proxy, so box queries miss it, but a broadcast must still reach it.
		std::shared_ptr<TestActor> b = add({300.0f, 80.0f}, ActorState::NoTreeProxy);
		// The level is read from the first two bytes, low byte first: 0x34 and 0x12 give 0x1234,
		// or 4660.
		const std::uint8_t params[16] = {0x34, 0x12};
		_level.level->BroadcastTriggeredEvent(a.get(), EventType::WaterLevel, params);
		EXPECT_EQ(_level.level->GetWaterLevel(), float(0x1234));
		_level.level->BroadcastTriggeredEvent(a.get(), EventType::RollingRockTrigger, nullptr);
		// The actor that sends an event hears it as well.
		EXPECT_EQ(a->events, (std::vector<EventType>{EventType::WaterLevel, EventType::RollingRockTrigger}));
		EXPECT_EQ(b->events, a->events);
	}

	TEST_F(LevelHandlerActorsTest, ActivatingABossThatIsNotThereSkipsToTheNextLevel)
	{
		std::shared_ptr<TestActor> a = add({100.0f, 80.0f});
		// Must exist before the broadcast to catch its warning.
		Testing::LogCapture log;
		_level.level->BroadcastTriggeredEvent(a.get(), EventType::ActivateBoss, nullptr);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "No boss was found, skipping to the next level"));
		EXPECT_EQ(_level.level->_nextLevelType, ExitType::Boss);
		EXPECT_TRUE(a->events.empty()) << "no actor hears of it";
	}

	TEST_F(LevelHandlerActorsTest, TheFirstBossBecomesActiveAndStartsTheMusicItsEventNames)
	{
		std::shared_ptr<TestActor> a = add({100.0f, 80.0f});
		std::shared_ptr<TestBoss> boss = addOf<TestBoss>({300.0f, 80.0f});
		// Joins after the first boss, and the search takes the first one that it meets.
		std::shared_ptr<TestBoss> second = addOf<TestBoss>({350.0f, 80.0f});

		// Sixteen bytes without a terminating zero are the whole name.
		std::uint8_t params[16];
		// The name has exactly 16 characters, so the copy leaves out the literal's terminating
		// zero. Reading the name must stop at the end of the parameters.
		std::memcpy(params, "boss/fight01.qzm", 16);
		_level.level->BroadcastTriggeredEvent(a.get(), EventType::ActivateBoss, params);
		ASSERT_EQ(_level.level->_activeBoss.get(), boss.get());
		EXPECT_EQ(boss->activations, 1);
		EXPECT_EQ(second->activations, 0);
		EXPECT_EQ(_level.level->music, std::vector<std::string>{"boss/fight01.qzm"});
		EXPECT_EQ(boss->events, std::vector<EventType>{EventType::ActivateBoss});
		EXPECT_EQ(a->events, std::vector<EventType>{EventType::ActivateBoss});

		// While a boss is active, the event only reaches the actors.
		_level.level->BroadcastTriggeredEvent(a.get(), EventType::ActivateBoss, params);
		EXPECT_EQ(boss->activations, 1);
		EXPECT_EQ(_level.level->music.size(), 1u);
		EXPECT_EQ(a->events.size(), 2u);

		// The boss's end is the level's: its health below 1 leads to the next level.
		boss->_hitPoints = 0;
		// The boss's health is looked at during a frame, so setting it to 0 has no effect on the
		// level until one has run.
		_level.runFrames(1);
		EXPECT_EQ(_level.level->_activeBoss, nullptr);
		EXPECT_EQ(_level.level->_nextLevelType, ExitType::Boss);

		// With a level change pending, no boss is activated.
		_level.level->BroadcastTriggeredEvent(a.get(), EventType::ActivateBoss, params);
		// No boss is active and the second one is still unused, so what holds the activation back
		// is the pending level change.
		EXPECT_EQ(_level.level->_activeBoss, nullptr);
		EXPECT_EQ(second->activations, 0);
	}

	TEST_F(LevelHandlerActorsTest, ABossMusicNameIsCheckedAsTheLevelsOwnMusicName)
	{
		std::shared_ptr<TestActor> a = add({100.0f, 80.0f});
		std::shared_ptr<TestBoss> boss = addOf<TestBoss>({300.0f, 80.0f});
		const struct
		{
			const char* name;
			bool played;
		} cases[] = {{"../../secret", false}, {"/etc/music", false}, {"dark/boss.ogg", true}, {"", true}};
		for (const auto& c : cases) {
			// An active boss would keep the next case from activating one, and music left over
			// would spoil its count.
			_level.level->_activeBoss.reset();
			_level.level->music.clear();
			// Zero-filled, so the shorter names end with a zero. A name in the table must fit into
			// 16 bytes; the longest has 13.
			std::uint8_t params[16] = {};
			std::memcpy(params, c.name, std::strlen(c.name));
			// A new capture for each case, so that a warning from an earlier name is not found
			// again.
			Testing::LogCapture log;
			_level.level->BroadcastTriggeredEvent(a.get(), EventType::ActivateBoss, params);
			// A rejected name costs the music but not the fight: the boss becomes active in each
			// case.
			EXPECT_EQ(_level.level->_activeBoss.get(), boss.get()) << c.name;
			EXPECT_EQ(_level.level->music.size(), c.played ? 1u : 0u) << c.name;
			EXPECT_EQ(log.contains(Haxel::TraceLevel::Warning, "lies outside the content folders"), !c.played) << c.name;
		}
		// A boss that refuses the fight plays nothing.
		_level.level->_activeBoss.reset();
		_level.level->music.clear();
		boss->accepts = false;
		const std::uint8_t params[16] = {'x'};
		_level.level->BroadcastTriggeredEvent(a.get(), EventType::ActivateBoss, params);
		EXPECT_TRUE(_level.level->music.empty());
	}

	TEST_F(LevelHandlerActorsTest, APlayerDyingInABossFightSendsTheOthersBackToTheirCheckpoints)
	{
		std::shared_ptr<TestBoss> boss = addOf<TestBoss>({300.0f, 80.0f});
		// Set directly, without the event, so no activation or music takes part in this test.
		_level.level->_activeBoss = boss;
		// The checkpoints lie at x = 40, 50 and 60 while all three players stand at 400, so a
		// player sent back is easy to tell from one left alone.
		for (std::size_t i = 0; i < 3; i++) {
			player(i)->_checkpointPos = Vorn::Vector2f(40.0f + 10.0f * float(i), 100.0f);
			player(i)->_position = Vorn::Vector2f(400.0f, 100.0f);
		}
		EXPECT_TRUE(_level.level->HandlePlayerDied(player(1), nullptr));
		EXPECT_EQ(_level.level->_activeBoss, nullptr);
		EXPECT_EQ(player(0)->_position, Vorn::Vector2f(40.0f, 100.0f));
		EXPECT_EQ(player(2)->_position, Vorn::Vector2f(60.0f, 100.0f));
		EXPECT_EQ(player(1)->_position, Vorn::Vector2f(400.0f, 100.0f)) << "the dying player's return is its own";

		// Without a boss fight nobody else moves.
		player(0)->_position = Vorn::Vector2f(400.0f, 100.0f);
		// The first death has ended the fight, so the same call now leaves player 0 where it was
		// put.
		EXPECT_TRUE(_level.level->HandlePlayerDied(player(1), nullptr));
		EXPECT_EQ(player(0)->_position, Vorn::Vector2f(400.0f, 100.0f));
	}

	TEST_F(LevelHandlerActorsTest, AWarpMovesTheCameraAtOnceWhenFastOrFarther)
	{
		Player* p = player(0);
		p->_position = Vorn::Vector2f(400.0f, 100.0f);
		// The player already stands at the destination (400, 100) and `from` is where it came
		// from. A distance of 250 does not snap the camera and 251 does. From (250, 300) the way
		// is 150 across and 200 down, a straight line of exactly 250, so the two are not simply
		// added up. The fast warp snaps even at distance 0.
		const struct
		{
			Vorn::Vector2f from;
			Zelk2::WarpFlags flags;
			std::size_t snaps;
			bool fast;
		} cases[] = {
			{{150.0f, 100.0f}, Zelk2::WarpFlags::Default, 0, false},
			{{149.0f, 100.0f}, Zelk2::WarpFlags::Default, 1, false},
			{{400.0f, 100.0f}, Zelk2::WarpFlags::Fast, 1, true},
			{{250.0f, 300.0f}, Zelk2::WarpFlags::Default, 0, false},
		};
		for (const auto& c : cases) {
			_level.level->snaps.clear();
			_level.level->HandlePlayerWarped(p, c.from, c.flags);
			// Fatal on a mismatch, because the first snap is read next.
			ASSERT_EQ(_level.level->snaps.size(), c.snaps) << c.from.X << ", " << c.from.Y;
			if (c.snaps > 0) {
				EXPECT_EQ(_level.level->snaps[0].first, p);
				EXPECT_EQ(_level.level->snaps[0].second, c.fast);
			}
		}
	}

	TEST_F(LevelHandlerActorsTest, CoinsAreSharedAndGemsAreNot)
	{
		for (std::size_t i = 0; i < 3; i++) {
			player(i)->_inventory.coins = 10 * std::int32_t(i);
		}
		// The player's own count is already the new one when the level is told; the hook passes
		// the gain on to the others.
		player(0)->_inventory.coins = 3;
		// Going from 0 to 3 is a gain of 3, which turns the others' 10 and 20 into 13 and 23.
		_level.level->HandlePlayerCoins(player(0), 0, 3);
		EXPECT_EQ(player(1)->_inventory.coins, 13);
		EXPECT_EQ(player(2)->_inventory.coins, 23);
		_level.level->HandlePlayerCoins(player(1), 13, 5);
		EXPECT_EQ(player(0)->_inventory.coins, 3) << "a loss is not shared";
		EXPECT_EQ(player(2)->_inventory.coins, 23);

		Zelk2::UI::HUD* hud = _level.level->GetHUD();
		ASSERT_NE(hud, nullptr);
		// The counter follows the last reported count, though that was a loss.
		EXPECT_EQ(hud->GetCoins(), 5);
		EXPECT_EQ(hud->GetCoinsTime(), 0.0f);
		_level.level->HandlePlayerGems(player(2), 1, 0, 7);
		EXPECT_EQ(hud->GetGems(), 7);
		EXPECT_EQ(hud->GetGemType(), 1);
		EXPECT_EQ(hud->GetCoinsTime(), 180.0f) << "the shown coin counter starts to hide";
		EXPECT_EQ(player(0)->_inventory.coins, 3);
	}

	TEST_F(LevelHandlerActorsTest, FreezingATileTwiceRefreshesItsIceBlock)
	{
		// Searches the level's actors anew at each call, since freezing a tile may add one. `As`
		// yields null for actors of other types.
		auto iceBlocks = [this]() {
			std::vector<Zelk2::Actors::Environment::IceBlock*> blocks;
			for (const auto& actor : _level.level->GetActors()) {
				if (auto* ice = actor->As<Zelk2::Actors::Environment::IceBlock>()) {
					blocks.push_back(ice);
				}
			}
			return blocks;
		};
		_level.level->OnTileFrozen(80, 48);
		ASSERT_EQ(iceBlocks().size(), 1u);
		Zelk2::Actors::Environment::IceBlock* ice = iceBlocks()[0];
		EXPECT_EQ(ice->_timeLeft, 200.0f);
		// The block sits 1 pixel left of and 2 pixels above the given point (80, 48).
		EXPECT_EQ(ice->_position, Vorn::Vector2f(79.0f, 46.0f));
		EXPECT_EQ(ice->_renderer.GetLayer(), 500);

		// Lowered by hand so that the refresh back to 200 can be seen without running frames.
		ice->_timeLeft = 30.0f;
		_level.level->OnTileFrozen(80, 48);
		ASSERT_EQ(iceBlocks().size(), 1u);
		// Read through the first pointer: with the count still 1, the old block was renewed and
		// not replaced by another.
		EXPECT_EQ(ice->_timeLeft, 200.0f);

		// Another tile gets a block of its own.
		_level.level->OnTileFrozen(144, 48);
		EXPECT_EQ(iceBlocks().size(), 2u);
	}
}
