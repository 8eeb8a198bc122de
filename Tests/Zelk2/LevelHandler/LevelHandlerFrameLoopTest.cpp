// The level's frame: the active region spawns event tiles near the players and retires event
// actors far from them, generators spawn again after their delay, the first region update is the
// first checkpoint, weather tiles set the weather, rumble plays on the gamepads, the level's time
// runs; and a whole level run headless for ten seconds of scripted input repeats exactly.

#include "ActorTestSupport.h"
#include "Fixtures/HeadlessRun.h"
#include "InputTestSupport.h"
#include "LevelTestSupport.h"

#include <Support/FreshProcessDigest.h>

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Rendering/PlayerViewport.h>
#include <Zelk2/Tiles/TileCollisionParams.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <map>
#include <memory>
#include <string>
#include <vector>

using LevelTesting::event;
using LevelTesting::HeadlessLevel;
using LevelTesting::key;
using LevelTesting::LevelContent;
using LevelTesting::levelRecord;
using LevelTesting::TestActor;
using LevelTesting::TestInputManager;
using Vorn::KeySym;
using AxisName = Vorn::JoyMapping::AxisName;
using Zelk2::EventType;
using Zelk2::LevelHandler;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;

namespace
{
	/** The event type the tests' actors stand for: no actor class of the game has it. */
	constexpr EventType TestEvent = EventType::Quorbit;

	/** The level's frame state as a derived handler sees it. */
	class FrameLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_activeRumbles;
		using LevelHandler::_commonResources;
		using LevelHandler::_weatherIntensity;
		using LevelHandler::_weatherType;

		/** Makes the event tiles and generators of TestEvent spawn test actors. */
		void RegisterTestActors()
		{
			GetEventSpawner()->RegisterSpawnable(TestEvent, &Zelk2::Events::EventSpawner::Create<TestActor>, nullptr);
		}

		/** The test actors in the level, by the tile they spawned from. */
		std::map<std::int32_t, TestActor*> SpawnedByColumn()
		{
			std::map<std::int32_t, TestActor*> found;
			for (const auto& actor : GetActors()) {
				if (actor->_eventType == TestEvent) {
					found[actor->_activationPos.X / 32] = static_cast<TestActor*>(actor.get());
				}
			}
			return found;
		}
	};

	/** A row of 70 tiles with a floor; `row2` is the row of the start, at column 2. */
	Fixtures::LevelFile wideLevel(const std::string& row2, const std::map<char, LevelTesting::Symbol>& symbols = {})
	{
		std::string padded = row2;
		padded.resize(70, '.');
		return LevelTesting::textLevel({std::string(70, '.'), std::string(70, '.'), padded, std::string(70, '#')}, symbols);
	}

	std::int32_t eventActive(LevelHandler& level, std::int32_t tx, std::int32_t ty)
	{
		const Zelk2::Events::EventMap::EventTile* tile = level.GetEventMap()->GetEventTile(tx, ty);
		return (tile != nullptr ? tile->IsEventActive : -1);
	}

	class LevelHandlerFrameLoopTest : public ::testing::Test
	{
	protected:
		/** Starts `level` with one player at tile (2, 1) and the test actors registered. */
		void start(const Fixtures::LevelFile& level)
		{
			_content.writeLevel("tests/wide", level);
			ASSERT_TRUE(_level.start(levelRecord("tests/wide")));
			ASSERT_EQ(_level.level->GetPlayers().size(), 1u);
			player = _level.level->GetPlayers()[0];
			ASSERT_EQ(std::int32_t(player->_position.X) / 32, 2);
			ASSERT_EQ(std::int32_t(player->_position.Y) / 32, 1);
			_level.level->RegisterTestActors();
		}

		LevelContent _content;
		HeadlessLevel<FrameLevel> _level;
		Player* player = nullptr;
	};

	TEST_F(LevelHandlerFrameLoopTest, EventTilesUpToTwentySixTilesFromAPlayerBecomeActors)
	{
		std::string row(70, '.');
		row[2] = 'S';
		row[28] = 'q';
		row[29] = 'q';
		start(wideLevel(row, {{'q', event(TestEvent)}}));
		_level.runFrames(1);
		auto spawned = _level.level->SpawnedByColumn();
		ASSERT_EQ(spawned.size(), 1u);
		ASSERT_EQ(spawned.count(28), 1u);
		TestActor* actor = spawned[28];
		EXPECT_EQ(actor->_renderer.GetLayer(), 510);
		EXPECT_TRUE(actor->GetState(ActorState::FromEventTile));
		EXPECT_TRUE(actor->GetState(ActorState::FromActiveRegion));
		EXPECT_EQ(eventActive(*_level.level, 28, 2), 1);
		EXPECT_EQ(eventActive(*_level.level, 29, 2), 0);

		// A tile becomes an actor once.
		_level.runFrames(3);
		EXPECT_EQ(_level.level->SpawnedByColumn().size(), 1u);
		EXPECT_EQ(actor->updates, 4);
	}

	TEST_F(LevelHandlerFrameLoopTest, EventsOffTheGridBecomeActorsAtTheirOwnPlaceWhenItIsInASpawnBox)
	{
		std::string row(70, '.');
		row[2] = 'S';
		Fixtures::LevelFile level = wideLevel(row);
		// Off-grid events keep the slots below the map's rows (cells (0, 4) and (1, 4) here), but are
		// near or far by their own pixel position.
		Fixtures::LevelFileEvent record;
		record.type = std::uint16_t(TestEvent);
		level.offGridEvents = {{28 * 32 + 5, 40, record}, {29 * 32 + 5, 40, record}};
		start(level);
		ASSERT_EQ(_level.level->GetEventMap()->GetOffGridCount(), 2u);
		_level.runFrames(1);
		auto spawned = _level.level->SpawnedByColumn();
		ASSERT_EQ(spawned.size(), 1u);
		ASSERT_EQ(spawned.count(28), 1u);
		EXPECT_EQ(spawned[28]->_position, Vorn::Vector2f(28.0f * 32.0f + 5.0f, 40.0f));
		EXPECT_EQ(eventActive(*_level.level, 0, 4), 1);
		EXPECT_EQ(eventActive(*_level.level, 1, 4), 0);

		// A tile's step toward it brings the second one into the box.
		player->_position.X += 32.0f;
		_level.runFrames(1);
		EXPECT_EQ(_level.level->SpawnedByColumn().size(), 2u);
		EXPECT_EQ(eventActive(*_level.level, 1, 4), 1);
	}

	TEST_F(LevelHandlerFrameLoopTest, EventActorsThirtyOneTilesAwayAreRetiredAndTheirTilesSpawnAgain)
	{
		std::string row(70, '.');
		row[2] = 'S';
		for (const std::int32_t column : {9, 10, 11}) {
			row[std::size_t(column)] = 'q';
		}
		start(wideLevel(row, {{'q', event(TestEvent)}}));
		_level.runFrames(1);
		auto spawned = _level.level->SpawnedByColumn();
		ASSERT_EQ(spawned.size(), 3u);
		spawned[9]->deactivatable = false;

		// From tile 41, tile 9 lies 32 tiles away, tile 10 31 and tile 11 30; no view keeps them (the level runs headless).
		player->_position.X = 41.0f * 32.0f + 5.0f;
		_level.runFrames(1);
		spawned = _level.level->SpawnedByColumn();
		EXPECT_EQ(spawned.count(9), 1u) << "it refuses to be retired";
		EXPECT_EQ(spawned.count(10), 0u);
		EXPECT_EQ(spawned.count(11), 1u);
		EXPECT_EQ(eventActive(*_level.level, 10, 2), 0);
		EXPECT_EQ(eventActive(*_level.level, 11, 2), 1);

		// Back near, the retired tile spawns again.
		player->_position.X = 70.0f;
		_level.runFrames(1);
		EXPECT_EQ(_level.level->SpawnedByColumn().count(10), 1u);
	}

	TEST_F(LevelHandlerFrameLoopTest, AGeneratorSpawnsAgainItsDelayAfterItsActorDied)
	{
		std::string row(70, '.');
		row[2] = 'S';
		row[6] = 'g';
		Fixtures::LevelFile level = wideLevel(row, {{'g', event(TestEvent, {}, 0x02)}});
		level.events[2 * 70 + 6].generatorDelay = 2;
		start(level);
		_level.runFrames(1);
		auto spawned = _level.level->SpawnedByColumn();
		ASSERT_EQ(spawned.size(), 1u);
		TestActor* first = spawned.begin()->second;
		EXPECT_TRUE(first->GetState(ActorState::FromGenerator));
		EXPECT_EQ(first->_position, Vorn::Vector2f(6.0f * 32.0f + 16.0f, 2.0f * 32.0f + 16.0f));
		auto& generator = _level.level->GetEventMap()->GetGenerators()[0];
		EXPECT_EQ(generator.TimeLeft, 120.0f);

		// Frozen while its actor lives.
		_level.runFrames(200);
		EXPECT_EQ(generator.TimeLeft, 120.0f);
		EXPECT_EQ(_level.level->SpawnedByColumn().size(), 1u);

		first->_hitPoints = 0;
		first->SetState(ActorState::Destroyed, true);
		_level.runFrames(120);
		EXPECT_EQ(_level.level->SpawnedByColumn().size(), 0u);
		EXPECT_EQ(generator.TimeLeft, 0.0f);
		_level.runFrames(1);
		ASSERT_EQ(_level.level->SpawnedByColumn().size(), 1u);
		EXPECT_EQ(generator.TimeLeft, 120.0f);

		// A generator's actor retired far away resets the generator: it spawns as soon as a player is near.
		player->_position.X = 60.0f * 32.0f;
		_level.runFrames(1);
		EXPECT_EQ(_level.level->SpawnedByColumn().size(), 0u);
		EXPECT_EQ(generator.SpawnedActor, nullptr);
		EXPECT_LE(generator.TimeLeft, 0.0f);
		player->_position.X = 70.0f;
		_level.runFrames(1);
		EXPECT_EQ(_level.level->SpawnedByColumn().size(), 1u);
	}

	TEST_F(LevelHandlerFrameLoopTest, TheFirstRegionUpdateIsTheFirstCheckpoint)
	{
		std::string row(70, '.');
		row[2] = 'S';
		start(wideLevel(row));
		Zelk2::Tiles::TileMap& tileMap = *_level.level->GetTileMap();
		auto savedState = [&tileMap](bool fromCheckpoint) {
			Haxel::IO::MemoryStream stream(64);
			tileMap.SerializeResumableToStream(stream, fromCheckpoint);
			return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), std::size_t(stream.GetSize()));
		};
		tileMap.SetTrigger(3, true);
		EXPECT_EQ(savedState(true), savedState(false)) << "no checkpoint yet";
		_level.runFrames(1);
		tileMap.SetTrigger(3, false);
		tileMap.SetTrigger(5, true);
		EXPECT_NE(savedState(true), savedState(false));
		EXPECT_EQ(savedState(true).back(), 0);
		EXPECT_EQ(std::uint8_t(savedState(true)[savedState(true).size() - 4]), 0x08) << "trigger 3 as the checkpoint saw it";

		// The event map keeps backups of what changes from now on.
		_level.level->GetEventMap()->WriteEventTile(5, 1, TestEvent, ActorState::None, nullptr);
		EXPECT_EQ(_level.level->GetEventMap()->GetTileBackups().size(), 1u);
	}

	TEST_F(LevelHandlerFrameLoopTest, AWeatherTileSetsTheWeatherAndTheLevelsTimeRuns)
	{
		std::string row(70, '.');
		row[2] = 'S';
		row[20] = 'w';
		start(wideLevel(row, {{'w', event(EventType::Weather, {3, 40})}}));
		_level.runFrames(10);
		EXPECT_EQ(_level.level->_weatherType, Zelk2::WeatherType::Rain);
		EXPECT_EQ(_level.level->_weatherIntensity, 40);
		EXPECT_EQ(eventActive(*_level.level, 20, 2), 1);
		EXPECT_EQ(_level.level->GetElapsedFrames(), 10.0f);
	}

	/** A level that draws (without textures): views keep actors alive, rumble plays. */
	class LevelHandlerFrameLoopWithViewsTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			std::string row(70, '.');
			row[2] = 'S';
			row[10] = 'q';
			_content.writeLevel("tests/views", wideLevel(row, {{'q', event(TestEvent)}}));
			ASSERT_TRUE(_level.start(levelRecord("tests/views")));
			_level.level->RegisterTestActors();
			player = _level.level->GetPlayers()[0];
		}

		void TearDown() override
		{
			Zelk2::PreferencesCache::GamepadRumble = _rumblePreference;
			Zelk2::PreferencesCache::ParticleQuality = _particlePreference;
		}

		LevelTesting::WithoutTileTextures _withoutTextures;
		LevelContent _content{false};
		TestInputManager _input;
		HeadlessLevel<FrameLevel> _level;
		Player* player = nullptr;
		std::uint8_t _rumblePreference = Zelk2::PreferencesCache::GamepadRumble;
		std::uint8_t _particlePreference = Zelk2::PreferencesCache::ParticleQuality;
	};

	TEST_F(LevelHandlerFrameLoopWithViewsTest, WeatherFallsInEveryViewAtItsIntensity)
	{
		// The common scenery's weather particles: two frames of 8 x 8 pixels, state 0 for snow, 1 for rain.
		LevelTesting::TestSheet flakes(8, 8, 4, 4, nullptr);
		flakes.graphics.FrameConfiguration = {2, 1};
		flakes.graphics.FrameCount = 2;
		flakes.animation.FrameCount = 2;
		Zelk2::Resources::Metadata scenery;
		scenery.Animations.push_back(flakes.animation);
		_level.level->_commonResources = &scenery;

		Zelk2::PreferencesCache::ParticleQuality = 1;
		_level.level->SetWeather(Zelk2::WeatherType::Snow, 10);
		_level.runFrames(1);
		const auto& debris = _level.level->GetTileMap()->GetDebrisList();
		ASSERT_EQ(debris.size(), 5u) << "intensity 10, halved at low detail";
		for (const auto& particle : debris) {
			EXPECT_GE(particle.Depth, 480);
			EXPECT_EQ(particle.Time, 179.0f) << "180 frames, one flown already";
			EXPECT_EQ(particle.SizeX, 8.0f);
		}
		Zelk2::PreferencesCache::ParticleQuality = 2;
		_level.runFrames(1);
		EXPECT_EQ(debris.size(), 15u);
		// Rain has an animation of its own: without it nothing falls.
		_level.level->SetWeather(Zelk2::WeatherType::Rain, 10);
		_level.runFrames(1);
		EXPECT_EQ(debris.size(), 15u);
		// The outdoors bit without a kind is no weather.
		_level.level->SetWeather(Zelk2::WeatherType::OutdoorsOnly, 10);
		_level.runFrames(1);
		EXPECT_EQ(debris.size(), 15u);
		_level.level->_commonResources = nullptr;
	}

	TEST_F(LevelHandlerFrameLoopWithViewsTest, AnActorInAViewIsKeptWhereverItCameFrom)
	{
		_level.runFrames(1);
		TestActor* actor = _level.level->SpawnedByColumn()[10];
		ASSERT_NE(actor, nullptr);
		ASSERT_EQ(_level.level->GetViewports().size(), 1u);
		// The player walks off, 35 tiles from the actor's tile; the camera follows at the end of the frame.
		player->_position.X = 45.0f * 32.0f;
		actor->MoveTo({150.0f, player->_position.Y});
		actor->_frameBounds = actor->_hitbox;
		_level.runFrames(1);
		ASSERT_EQ(_level.level->SpawnedByColumn().count(10), 1u) << "the view that was kept it";
		const Zelk2::Rendering::PlayerViewport& view = *_level.level->GetViewports()[0];
		EXPECT_LE(std::fabs(view._focus.X - player->_position.X), 160.0f) << "the camera follows its player";
		// Beside the camera, the view keeps it while the camera settles.
		actor->MoveTo({view._focus.X, player->_position.Y});
		actor->_frameBounds = actor->_hitbox;
		_level.runFrames(30);
		EXPECT_EQ(_level.level->SpawnedByColumn().count(10), 1u);
		// Out of the view (320 pixels wide, 32 pixels of margin) it goes.
		actor->MoveTo({view._focus.X + 240.0f, player->_position.Y});
		actor->_frameBounds = actor->_hitbox;
		_level.runFrames(1);
		EXPECT_EQ(_level.level->SpawnedByColumn().count(10), 0u);
	}

	TEST_F(LevelHandlerFrameLoopWithViewsTest, RumblePlaysItsStrongestKeyframeForTheTimeLeft)
	{
		auto rumble = [](std::initializer_list<LevelHandler::RumbleKeyframe> keyframes, std::int32_t slot) {
			auto description = std::make_shared<LevelHandler::RumbleDescription>();
			for (const auto& keyframe : keyframes) {
				description->Keyframes.push_back(keyframe);
			}
			LevelHandler::ActiveRumble active;
			active.Description = description;
			active.GamepadSlot = slot;
			return active;
		};
		_input.plug(0);
		Zelk2::PreferencesCache::GamepadRumble = 1;
		// The keyframe playing is the first one still ahead; the time left runs to the last one.
		_level.level->_activeRumbles.push_back(rumble({{4.0f, 1.0f, 0.5f, 0.0f, 0.25f}, {10.0f, 0.0f, 0.0f, 0.0f, 0.0f}}, 0));
		_level.runFrames(1);
		ASSERT_EQ(_input.rumbles.size(), 2u);
		EXPECT_FALSE(_input.rumbles[0].triggers);
		EXPECT_FLOAT_EQ(_input.rumbles[0].low, 0.666f) << "reduced by the preference";
		EXPECT_FLOAT_EQ(_input.rumbles[0].high, 0.333f);
		EXPECT_EQ(_input.rumbles[0].durationMs, 166u);
		EXPECT_TRUE(_input.rumbles[1].triggers);
		EXPECT_FLOAT_EQ(_input.rumbles[1].high, 0.25f * 0.666f);

		// Half a frame left is 8 milliseconds: not worth starting.
		_input.rumbles.clear();
		_level.level->_activeRumbles.clear();
		_level.level->_activeRumbles.push_back(rumble({{0.5f, 1.0f, 1.0f, 0.0f, 0.0f}}, 0));
		_level.runFrames(1);
		EXPECT_TRUE(_input.rumbles.empty());
		_level.runFrames(1);
		EXPECT_TRUE(_level.level->_activeRumbles.empty()) << "played out";

		// A pad that is not there loses its rumble; with the preference off every rumble goes.
		_level.level->_activeRumbles.push_back(rumble({{30.0f, 1.0f, 1.0f, 0.0f, 0.0f}}, 4));
		_level.level->_activeRumbles.push_back(rumble({{30.0f, 1.0f, 1.0f, 0.0f, 0.0f}}, 0));
		_level.runFrames(1);
		ASSERT_EQ(_level.level->_activeRumbles.size(), 1u);
		EXPECT_EQ(_level.level->_activeRumbles[0].GamepadSlot, 0);
		Zelk2::PreferencesCache::GamepadRumble = 0;
		_level.runFrames(1);
		EXPECT_TRUE(_level.level->_activeRumbles.empty());
	}

	// ---- A level run headless -------------------------------------------------------------------

	class RunLevel : public FrameLevel
	{
	public:
		using FrameLevel::FrameLevel;

	protected:
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<Fixtures::WalkingPlayer>();
		}
	};

	/** Ten seconds of two players walking a level of breakable walls, pick-ups and generators; its digest. */
	std::uint64_t runDigest()
	{
		LevelContent content;
		TestInputManager input;
		input.plug(0);
		input.plug(1);
		Fixtures::LevelFile level = LevelTesting::textLevel(
			{
				"########################################",
				"#......................................#",
				"#.......s...q.........g........q.......#",
				"#..S....s.....x....q......s.....g......#",
				"#.......s.....x...........s............#",
				"#......................................#",
				"#.........q..........x..........q......#",
				"########################################",
			},
			{
				{'q', event(TestEvent)},
				{'g', event(TestEvent, {}, 0x02)},
				{'s', LevelTesting::Symbol{LevelTesting::Tiles::Solid, EventType::DestructibleBySpeed, {2}}},
				{'x', LevelTesting::Symbol{LevelTesting::Tiles::Solid, EventType::DestructibleByStomp, {1}}},
			});
		for (auto& record : level.events) {
			if ((record.flags & 0x02) != 0) {
				record.generatorDelay = 1;
			}
		}
		content.writeLevel("tests/run", level);

		HeadlessLevel<RunLevel> run;
		EXPECT_TRUE(run.start(levelRecord("tests/run", {1, 2})));
		run.level->RegisterTestActors();
		EXPECT_EQ(run.level->GetPlayers().size(), 2u);

		// The first player walks by the keyboard, the second by the second pad's stick.
		const struct
		{
			std::int32_t from;
			std::vector<KeySym> keys;
			float stickX, stickY;
		} script[] = {
			{0, {KeySym::RIGHT}, 0.9f, 0.0f},
			{120, {KeySym::RIGHT, KeySym::DOWN}, 0.6f, 0.95f},
			{200, {KeySym::DOWN}, -0.3f, 0.5f},
			{260, {KeySym::LEFT}, 0.95f, -0.95f},
			{380, {KeySym::UP, KeySym::RIGHT}, -0.95f, 0.0f},
			{470, {KeySym::RIGHT}, 0.0f, 0.2f},
			{540, {}, 0.95f, 0.95f},
		};
		const Vorn::Vector2f secondStart = run.level->GetPlayers()[1]->_position;
		std::vector<KeySym> held;
		std::size_t next = 0;
		for (std::int32_t frame = 0; frame < 600; frame++) {
			if (next < std::size(script) && script[next].from == frame) {
				for (KeySym sym : held) {
					run.level->OnKeyReleased(key(sym));
				}
				held = script[next].keys;
				for (KeySym sym : held) {
					run.level->OnKeyPressed(key(sym));
				}
				input.axis(1, AxisName::LeftX, script[next].stickX);
				input.axis(1, AxisName::LeftY, script[next].stickY);
				next++;
			}
			run.runFrames(1);
		}

		// The run did what it is there for: the first player broke the wall in its way and walked on.
		EXPECT_TRUE(run.level->GetTileMap()->IsTileClear(8, 2));
		EXPECT_GT(run.level->GetPlayers()[0]->_position.X, 9.0f * 32.0f);
		EXPECT_NE(run.level->GetPlayers()[1]->_position, secondStart) << "the second player walked by its pad";
		return run.digest();
	}

	TEST(LevelHandlerRunTest, DigestOfARun)
	{
		Testing::PrintDigest(runDigest());
	}

	TEST(LevelHandlerRunTest, ARunIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t first = runDigest();
		std::printf("first digest %llu\n", static_cast<unsigned long long>(first));
		EXPECT_EQ(runDigest(), first);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfARun", {first}));
	}
}
