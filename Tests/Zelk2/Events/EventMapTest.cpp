// The event map: what loading places where (difficulty and multiplayer filters, starts, warp
// targets, generators, off-grid slots), the queries actors make, tile writes, and checkpoints
// with and without actors.

#include "../LevelHandler/LevelTestSupport.h"

#include <Vorn/Base/Random.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using Fixtures::LevelFileEvent;
using Fixtures::LevelFileOffGridEvent;
using Haxel::TraceLevel;
using LevelTesting::event;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Events::BottomMode;
using Zelk2::Events::EventMap;

namespace
{
	// The tests build small levels in memory from rows of text and, where needed, from event
	// records made here, load them through the fixture and ask the resulting EventMap what it
	// holds. Records off the grid get slots in extra rows below the map, which cell queries reach
	// and position queries do not. Later tests write tiles, then save and restore checkpoints and
	// compare. Random picks are checked against a second generator with the same seed, and actors
	// spawned by a restore are read back from the level handler that the fixture attaches after
	// loading.
	LevelFileEvent record(EventType type, std::uint8_t flags, std::initializer_list<std::uint8_t> params = {})
	{
		LevelFileEvent result;
		result.type = std::uint16_t(type);
		result.flags = flags;
		std::size_t i = 0;
		for (std::uint8_t value : params) {
			result.params[i++] = value;
		}
		return result;
	}

	/** A level handler to own the maps: its spawner makes the actors, its list keeps them. */
	class LevelWithWeather : public Zelk2::LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_weatherIntensity;
		using LevelHandler::_weatherType;
	};

	// Ties each loaded map to a level handler owned by the fixture, so that a test can look at the
	// actors and weather the map produces.
	class EventMapTest : public LevelTesting::LoadedLevelTest
	{
	protected:
		// The map receives a raw pointer to the handler, so `_owner` has to stay alive while the
		// map is used. A test that wants a new handler must replace `_owner` before it calls this.
		EventMap& load(const Fixtures::LevelFile& level, Zelk2::LevelLoadOptions options = {})
		{
			EventMap& map = *loadLevel(level, options).EventMap;
			map.SetLevelHandler(_owner.get());
			return map;
		}

		// Replaceable on purpose: the checkpoint test makes a new one for each round.
		std::shared_ptr<LevelWithWeather> _owner = Zelk2::IScreenHandler::Create<LevelWithWeather>(nullptr);
	};

	// Four crabs differ only in the high bits of their flags. The record with 0x11 is expected at
	// difficulty 1 alone, 0x41 at difficulty 3 alone, 0x71 in all five cases, and 0x81 only when
	// multiplayer events are on.
	TEST_F(EventMapTest, EventsExistOnlyInTheirDifficultiesAndMultiplayerGames)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"...."});
		level.events[0] = record(EventType::Crab, 0x11);
		level.events[1] = record(EventType::Crab, 0x41);
		level.events[2] = record(EventType::Crab, 0x71);
		level.events[3] = record(EventType::Crab, 0x81);
		struct Case
		{
			std::uint8_t difficulty;
			bool multiplayer;
			bool easy, hard, every, multiplayerOnly;
		};
		// The last case repeats difficulty 2 with multiplayer on, so the fourth crab's appearance
		// can come from nothing but that option.
		for (const Case& c : {Case{0, false, false, false, true, false}, Case{1, false, true, false, true, false},
				 Case{2, false, false, false, true, false}, Case{3, false, false, true, true, false}, Case{2, true, false, false, true, true}}) {
			// Gives each case its own number: difficulty 2 shows as 20 without multiplayer and as
			// 21 with it.
			SCOPED_TRACE(int(c.difficulty) * 10 + int(c.multiplayer));
			Zelk2::LevelLoadOptions options;
			options.Difficulty = c.difficulty;
			options.MultiplayerEvents = c.multiplayer;
			EventMap& map = load(level, options);
			EXPECT_EQ(map.GetEventByTile(0, 0, nullptr) == EventType::Crab, c.easy);
			EXPECT_EQ(map.GetEventByTile(1, 0, nullptr) == EventType::Crab, c.hard);
			EXPECT_EQ(map.GetEventByTile(2, 0, nullptr) == EventType::Crab, c.every);
			EXPECT_EQ(map.GetEventByTile(3, 0, nullptr) == EventType::Crab, c.multiplayerOnly);
		}
	}

	// A start leaves no event on its tile; it moves into the list of starts. The list holds two
	// entries although the level has three start characters, because the multiplayer start is kept
	// apart from it.
	TEST_F(EventMapTest, StartsAreTakenFromTheirTileAndFallBackToMultiplayerStarts)
	{
		EventMap& map = load(LevelTesting::textLevel({"..2.", "...2", "M..."}));
		EXPECT_EQ(map.GetEventByTile(2, 0, nullptr), EventType::Empty);
		ASSERT_EQ(map.GetPlayerStarts().size(), 2u);

		// Two starts for the second kind: the shared generator picks one.
		Vorn::Random().Initialize(11, 3);
		// Seeded like the shared generator, so its first draw predicts the map's pick. This holds
		// only if GetSpawnPosition draws once over the same range, and if the shared generator is
		// seeded after the load.
		Vorn::RandomGenerator expected(11, 3);
		// A start lies at its tile's left edge and 8 pixels above its top: tile (2, 0) gives (64,
		// -8) and tile (3, 1) gives (96, 24). The order is that of loading, row by row, and the
		// drawn index depends on it.
		const Vorn::Vector2f starts[] = {{64.0f, -8.0f}, {96.0f, 24.0f}};
		EXPECT_EQ(map.GetSpawnPosition(Zelk2::Actors::PlayerType::Brix), starts[expected.Next(0, 2)]);
		// None for the first kind: the multiplayer start.
		EXPECT_EQ(map.GetSpawnPosition(Zelk2::Actors::PlayerType::Zelk), Vorn::Vector2f(0.0f, 56.0f));

		// With neither a start of the asked kind nor a multiplayer start, the answer is (-1, -1).
		// The start for the other kind is not used instead.
		EventMap& without = load(LevelTesting::textLevel({"..2."}));
		EXPECT_EQ(without.GetSpawnPosition(Zelk2::Actors::PlayerType::Zelk), Vorn::Vector2f(-1.0f, -1.0f));
		// A start whose mask is empty is no start.
		Fixtures::LevelFile empty = LevelTesting::textLevel({"S..."});
		empty.events[0] = record(EventType::PlayerStart, 0x00, {0});
		EXPECT_TRUE(load(empty).GetPlayerStarts().empty());
	}

	// Like starts, warp targets leave their tile empty. They answer with the tile's centre: column
	// 3 gives 3 * 32 + 16 = 112. An unknown id gives (-1, -1).
	TEST_F(EventMapTest, WarpTargetsArePickedAmongThoseOfTheirId)
	{
		EventMap& map = load(LevelTesting::textLevel({"ab.c"}, {{'a', event(EventType::WarpTarget, {4})}, {'b', event(EventType::WarpTarget, {4})},
																 {'c', event(EventType::WarpTarget, {7})}}));
		EXPECT_EQ(map.GetEventByTile(0, 0, nullptr), EventType::Empty);
		EXPECT_EQ(map.GetWarpTarget(7), Vorn::Vector2f(112.0f, 16.0f));
		EXPECT_EQ(map.GetWarpTarget(5), Vorn::Vector2f(-1.0f, -1.0f));
		// An id beyond 16 bits matches none, not the id it would wrap to.
		EXPECT_EQ(map.GetWarpTarget(65536 + 7), Vorn::Vector2f(-1.0f, -1.0f));
		Vorn::Random().Initialize(5, 9);
		Vorn::RandomGenerator expected(5, 9);
		const Vorn::Vector2f targets[] = {{16.0f, 16.0f}, {48.0f, 16.0f}};
		EXPECT_EQ(map.GetWarpTarget(4), targets[expected.Next(0, 2)]);
	}

	// A generator's event goes into a list of its own, and its tile holds a marker whose
	// parameters lead back to the list entry. Code that reads such a tile must look up the index
	// to learn the real event type.
	TEST_F(EventMapTest, GeneratorsKeepTheirEventAndMarkTheirTileWithTheirIndex)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"...."});
		level.events[0] = record(EventType::Bat, 0x02, {9, 8, 7, 6, 5});
		level.events[0].generatorDelay = 3;
		level.events[1] = record(EventType::Crab, 0x06);
		level.events[1].generatorFlags = 1;
		level.events[1].generatorDelay = 40;
		// A generator of nothing is nothing.
		level.events[3] = record(EventType::Empty, 0x03);
		// Tile 0 becomes generator 0 and tile 1 generator 1; the empty record takes no index and
		// leaves no tile.
		EventMap& map = load(level);
		auto& generators = map.GetGenerators();
		ASSERT_EQ(generators.size(), 2u);
		EXPECT_EQ(generators[0].EventPos, 0u);
		EXPECT_EQ(generators[0].Type, EventType::Bat);
		EXPECT_EQ(generators[0].EventParams[4], 5);
		EXPECT_EQ(generators[0].Delay, 3);
		EXPECT_EQ(generators[0].TimeLeft, 0.0f);
		// The first spawn waits: the delay value itself, in frames.
		EXPECT_EQ(generators[1].TimeLeft, 40.0f);

		std::uint8_t* params = nullptr;
		EXPECT_EQ(map.GetEventByTile(1, 0, &params), Zelk2::GeneratorEventMarker);
		// The index little-endian in bytes 0-3, the event's other bytes after them.
		EXPECT_EQ(std::vector<std::uint8_t>(params, params + 5), (std::vector<std::uint8_t>{1, 0, 0, 0, 0}));
		// Flags outlive the change into a marker: the 0x04 within 0x06 still reads back as
		// Illuminated on the tile.
		EXPECT_EQ(map.GetEventTile(1, 0)->Flags, ActorState::Illuminated);
		EXPECT_EQ(map.GetEventByTile(0, 0, &params), Zelk2::GeneratorEventMarker);
		// The index overwrites the first four parameters, 9, 8, 7 and 6, on the tile only. The
		// fifth, 5, is the first one that survives there.
		EXPECT_EQ(std::vector<std::uint8_t>(params, params + 5), (std::vector<std::uint8_t>{0, 0, 0, 0, 5}));
		EXPECT_EQ(map.GetEventTile(3, 0), nullptr);

		// Resetting reaches only a generator's own tile.
		generators[0].TimeLeft = 50.0f;
		generators[1].TimeLeft = 50.0f;
		// Tiles (2, 0) and (3, 0) hold no marker, so neither call may touch a generator.
		map.ResetGenerator(2, 0);
		map.ResetGenerator(3, 0);
		EXPECT_EQ(generators[0].TimeLeft, 50.0f);
		// A reset sets the time left to 0, not back to the delay of 40, so the generator no longer
		// waits.
		map.ResetGenerator(1, 0);
		EXPECT_EQ(generators[1].TimeLeft, 0.0f);
		EXPECT_EQ(generators[0].TimeLeft, 50.0f);
	}

	// Each off-grid record near enough to the map gets a slot, even when its event ends up
	// elsewhere or is filtered out. Slot numbers therefore follow the order of the kept records,
	// not of the events that remain.
	TEST_F(EventMapTest, EventsOffTheGridTakeSlotsBelowTheMapOrTheTileUnderThem)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"..c.", "...."}, {{'c', event(EventType::Crab)}});
		level.offGridEvents = {
			{100, 40, record(EventType::Bat, 0x01)},
			// Just inside and just outside the area the map keeps.
			{(4 + 63) * 32, 0, record(EventType::Bat, 0x01)},
			{(4 + 64) * 32, 0, record(EventType::Bat, 0x01)},
			{0, (2 + 64) * 32, record(EventType::Bat, 0x01)},
			{0xFFFFFFFFu, 0, record(EventType::Bat, 0x01)},
			// A hook over an empty map tile is put on it; over the crab's tile it has no place.
			{40, 40, record(EventType::Hook, 0x01)},
			{80, 10, record(EventType::Hook, 0x01)},
			{300, 300, record(EventType::Hook, 0x01)},
			{50, 20, record(EventType::PlayerStart, 0x00, {1})},
			{60, 70, record(EventType::WarpTarget, 0x00, {2})},
			{70, 30, record(EventType::Bat, 0x03, {1, 2, 3})},
			// Filtered by difficulty: the slot stays, empty.
			{90, 20, record(EventType::Bat, 0x41)},
		};
		Testing::LogCapture log;
		EventMap& map = load(level);

		// Three records lie too far away: nine slots, in three rows below the map; slot i is the cell (i mod 4, 2 + i / 4).
		ASSERT_EQ(map.GetOffGridCount(), 9u);
		// Nine slots in a map four cells wide need three more rows, the last holding a single
		// slot. GetRows counts them on top of the two map rows.
		EXPECT_EQ(map.GetRows(), 2 + 3);
		// The dropped records leave no gap: the hook at (40, 40) is the sixth record but has slot
		// 2.
		EXPECT_EQ(map.GetOffGridPosition(1), Vorn::Vector2i((4 + 63) * 32, 0));
		EXPECT_EQ(map.GetOffGridPosition(2), Vorn::Vector2i(40, 40));
		// Slots 2 to 4 belong to the hooks, 5 to the start, 6 to the warp target and 8 to the
		// filtered bat. All of them keep their position but hold no event.
		const EventType slots[] = {EventType::Bat, EventType::Bat, EventType::Empty, EventType::Empty, EventType::Empty, EventType::Empty,
			EventType::Empty, Zelk2::GeneratorEventMarker, EventType::Empty};
		for (std::int32_t i = 0; i < 9; i++) {
			SCOPED_TRACE(i);
			const EventMap::EventTile* tile = map.GetEventTile(i % 4, 2 + i / 4);
			EXPECT_EQ(tile != nullptr ? tile->Type : EventType::Empty, slots[i]);
		}
		// Cells past the last slot are no cells.
		map.WriteEventTile(1, 4, EventType::Bat, ActorState::None, nullptr);
		// Cell (1, 4) would be slot 2 * 4 + 1 = 9, one past the last slot, 8, although its row
		// exists.
		EXPECT_EQ(map.GetEventTile(1, 4), nullptr);
		ASSERT_EQ(map.GetGenerators().size(), 1u);
		// Event positions count cells across the map and the slot rows alike: two map rows of four
		// cells come first, then slot 7, which makes 15.
		EXPECT_EQ(map.GetGenerators()[0].EventPos, 8u + 7u);

		// Pixel (40, 40) lies in tile (1, 1), which was free, so the hook became an ordinary tile
		// event there.
		EXPECT_EQ(map.GetEventByTile(1, 1, nullptr), EventType::Hook);
		// The hook also has to reach the tile map. The 5 is the same tile as a flat index, 1 * 4 +
		// 1.
		EXPECT_EQ(_descriptor.TileMap->GetTile(0, 5)->HangType, 2);
		// One line for both, naming the first.
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Off-grid event 10 at [80, 10] has no free tile to be applied to, nor have 1 more"));
		ASSERT_EQ(map.GetPlayerStarts().size(), 1u);
		// An off-grid start is moved by (-16, -24) from its own position, just as a start on a
		// tile is from the tile's centre. An off-grid warp target stays exactly where it was put.
		EXPECT_EQ(map.GetPlayerStarts()[0].Pos, Vorn::Vector2f(34.0f, -4.0f));
		EXPECT_EQ(map.GetWarpTarget(2), Vorn::Vector2f(60.0f, 70.0f));

		// The queries see the map rows only.
		EXPECT_EQ(map.GetEventByPosition(10.0f, 70.0f, nullptr), EventType::Empty);
	}

	// An actor only knows where it was activated and its type, and GetOriginTile turns these back
	// into a cell. Both must match a slot; otherwise the tile that contains the position is
	// returned.
	TEST_F(EventMapTest, TheOriginOfAnActorIsTheSlotAtItsExactPosition)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"....", "...."});
		level.offGridEvents = {{100, 40, record(EventType::Bat, 0x01)}, {70, 30, record(EventType::Crab, 0x03)}, {90, 20, record(EventType::Bat, 0x41)}};
		EventMap& map = load(level);
		struct Case
		{
			Vorn::Vector2i pos;
			EventType type;
			Vorn::Vector2i origin;
		};
		// The three records fill cells (0, 2), (1, 2) and (2, 2). One pixel off, (101, 40) matches
		// no slot and falls back to tile (3, 1), since 101 / 32 = 3 and 40 / 32 = 1. The right
		// position with the wrong type falls back in the same way.
		const Case cases[] = {
			{{100, 40}, EventType::Bat, {0, 2}},
			{{101, 40}, EventType::Bat, {3, 1}},
			{{100, 40}, EventType::Crab, {3, 1}},
			// A generator's slot answers its generator's type.
			{{70, 30}, EventType::Crab, {1, 2}},
			// The filtered slot is empty: it answers type 0.
			{{90, 20}, EventType::Empty, {2, 2}},
			{{90, 20}, EventType::Bat, {2, 0}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(std::to_string(c.pos.X) + "," + std::to_string(c.pos.Y) + " type " + std::to_string(int(c.type)));
			EXPECT_EQ(map.GetOriginTile(c.pos, c.type), c.origin);
		}
	}

	// In a pit level the kill zone starts one full row below the map: with two rows, y = 74 is row
	// 2 and still empty, while y = 106 is row 3 and kills. Positions that are not finite, or too
	// large for a tile number, answer Empty in both modes.
	TEST_F(EventMapTest, PositionsOutsideTheMapAnswerNothingOrTheKillZoneBelowIt)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"c...", "...."}, {{'c', event(EventType::Crab, {5})}});
		const float nan = std::numeric_limits<float>::quiet_NaN();
		const float infinity = std::numeric_limits<float>::infinity();
		struct Case
		{
			float x, y;
			EventType pit, floor;
			bool paramsSet;
		};
		const Case cases[] = {
			{10.0f, 10.0f, EventType::Crab, EventType::Crab, true},
			// Division towards zero: up to 31 pixels left of or above the map still read tile 0.
			{-31.0f, -20.0f, EventType::Crab, EventType::Crab, true},
			{-32.0f, 10.0f, EventType::Empty, EventType::Empty, false},
			{10.0f, -32.0f, EventType::Empty, EventType::Empty, false},
			{200.0f, 10.0f, EventType::Empty, EventType::Empty, false},
			{10.0f, 2 * 32 + 10.0f, EventType::Empty, EventType::Empty, false},
			{10.0f, 3 * 32 + 10.0f, EventType::KillZone, EventType::Empty, false},
			{nan, 10.0f, EventType::Empty, EventType::Empty, false},
			{10.0f, infinity, EventType::Empty, EventType::Empty, false},
			{10.0f, 1e20f, EventType::Empty, EventType::Empty, false},
			{40.0f, 10.0f, EventType::Empty, EventType::Empty, true},
		};
		for (const std::uint16_t flags : {0x03, 0x00}) {
			level.levelFlags = flags;
			EventMap& map = load(level);
			EXPECT_EQ(map.GetBottomMode(), flags == 0x03 ? BottomMode::Pit : BottomMode::Floor);
			for (const Case& c : cases) {
				SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " flags " + std::to_string(flags));
				// The pointer starts at a byte of the test's own, so an untouched pointer can be
				// told from one the map has set.
				std::uint8_t sentinel = 0xAA;
				std::uint8_t* params = &sentinel;
				EXPECT_EQ(map.GetEventByPosition(c.x, c.y, &params), flags == 0x03 ? c.pit : c.floor);
				// The parameters are set for each position inside the map, even over an empty
				// cell, and left alone elsewhere. The kill zone sets none either, so a caller must
				// not read them after that answer.
				EXPECT_EQ(params != &sentinel, c.paramsSet);
			}
			EXPECT_EQ(map.GetEventByTile(0, 3, nullptr), flags == 0x03 ? EventType::KillZone : EventType::Empty);
			EXPECT_EQ(map.GetEventByTile(0, 2, nullptr), EventType::Empty);
			EXPECT_EQ(map.GetEventByTile(-1, 0, nullptr), EventType::Empty);
		}
		// The parameters of an empty cell are zeros.
		EventMap& map = load(level);
		std::uint8_t* params = nullptr;
		EXPECT_EQ(map.GetEventByPosition(40.0f, 10.0f, &params), EventType::Empty);
		ASSERT_NE(params, nullptr);
		EXPECT_EQ(params[0], 0);
	}

	// With a width of 0 there are no cells for tiles or slots, so queries and writes have to give
	// up before they work out a cell.
	TEST_F(EventMapTest, ALevelWithoutASpriteLayerHasNoEventsAnywhere)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({});
		level.layers.clear();
		// The same flags make a pit in the test of positions outside the map. There, a place far
		// below the rows is a kill zone; here y = 500 must stay empty.
		level.levelFlags = 0x03;
		level.offGridEvents = {{10, 10, record(EventType::Bat, 0x01)}};
		EventMap& map = load(level);
		EXPECT_EQ(map.GetWidth(), 0);
		EXPECT_EQ(map.GetOffGridCount(), 0u);
		EXPECT_EQ(map.GetEventByPosition(10.0f, 500.0f, nullptr), EventType::Empty);
		EXPECT_EQ(map.GetEventByTile(0, 20, nullptr), EventType::Empty);
		EXPECT_EQ(map.GetSpawnPosition(Zelk2::Actors::PlayerType::Zelk), Vorn::Vector2f(-1.0f, -1.0f));
		// A write to a map without cells is ignored and must not create a tile.
		map.WriteEventTile(0, 0, EventType::Crab, ActorState::None, nullptr);
		EXPECT_EQ(map.GetEventTileCount(), 0u);
	}

	// The width stays 5 while the height is 0, so a check of the width alone would not catch this
	// map. The off-grid record gets no slot, although a row of slots could be laid out by the
	// width.
	TEST_F(EventMapTest, ASpriteLayerWithoutRowsHasNoEventsAnywhere)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"....."});
		level.layers[0].height = 0;
		level.layers[0].cells.clear();
		level.events.clear();
		level.offGridEvents = {{10, 10, record(EventType::Bat, 0x01)}};
		EventMap& map = load(level);
		EXPECT_EQ(map.GetWidth(), 5);
		EXPECT_EQ(map.GetHeight(), 0);
		EXPECT_EQ(map.GetOffGridCount(), 0u);
		EXPECT_EQ(map.GetEventByPosition(10.0f, 500.0f, nullptr), EventType::Empty);
		EXPECT_EQ(map.GetEventByTile(0, 20, nullptr), EventType::Empty);
	}

	// The active byte says that a tile's event is already in play. Changing only flags or
	// parameters must not lose that, whereas a new type starts inactive.
	TEST_F(EventMapTest, RewritingATileKeepsItsActiveByteOnlyForTheSameType)
	{
		EventMap& map = load(LevelTesting::textLevel({"c."}, {{'c', event(EventType::Crab)}}));
		map.GetEventTile(0, 0)->IsEventActive = 1;
		const std::uint8_t params[16] = {3};
		map.WriteEventTile(0, 0, EventType::Crab, ActorState::Illuminated, params);
		EXPECT_EQ(map.GetEventTile(0, 0)->IsEventActive, 1);
		EXPECT_EQ(map.GetEventTile(0, 0)->Params[0], 3);
		EXPECT_EQ(map.GetEventTile(0, 0)->Flags, ActorState::Illuminated);
		map.WriteEventTile(0, 0, EventType::Bat, ActorState::None, nullptr);
		EXPECT_EQ(map.GetEventTile(0, 0)->IsEventActive, 0);
		// Null parameters clear the old ones: the 3 written before is now 0.
		EXPECT_EQ(map.GetEventTile(0, 0)->Params[0], 0);
		// Outside the map nothing is written.
		map.WriteEventTile(2, 0, EventType::Bat, ActorState::None, nullptr);
		map.WriteEventTile(0, 1, EventType::Bat, ActorState::None, nullptr);
		map.WriteEventTile(-1, 0, EventType::Bat, ActorState::None, nullptr);
		EXPECT_EQ(map.GetEventTileCount(), 1u);

		map.GetEventTile(0, 0)->IsEventActive = 1;
		// Deactivating clears the active byte, so the tile's event can be activated again.
		map.DeactivateEvent(0, 0);
		EXPECT_EQ(map.GetEventTile(0, 0)->IsEventActive, 0);
	}

	// The visit covers the map rows and passes over cells without an event. The bat off the grid
	// has a tile in a slot row but is not visited.
	TEST_F(EventMapTest, VisitingEventsGoesRowByRowOverTheMapAndStopsWhenAsked)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({".c", ".."}, {{'c', event(EventType::Crab)}});
		// Index 2 is cell (0, 1) of the two-cell-wide map. It is a generator, and its marker tile
		// is visited like other events.
		level.events[2] = record(EventType::Bat, 0x03);
		level.offGridEvents = {{10, 10, record(EventType::Bat, 0x01)}};
		EventMap& map = load(level);
		std::vector<std::pair<int, int>> visited;
		map.ForEachEvent([&visited](EventMap::EventTile&, std::int32_t tx, std::int32_t ty) {
			visited.emplace_back(tx, ty);
			return true;
		});
		EXPECT_EQ(visited, (std::vector<std::pair<int, int>>{{1, 0}, {0, 1}}));
		visited.clear();
		map.ForEachEvent([&visited](EventMap::EventTile&, std::int32_t tx, std::int32_t ty) {
			visited.emplace_back(tx, ty);
			return false;
		});
		EXPECT_EQ(visited.size(), 1u);
	}

	// 256 * 256 cells less the one left free make 65535 tiles, exactly the limit. One more would
	// need a number the map cannot give, so the write has to fail without harming a tile that
	// exists.
	TEST_F(EventMapTest, MoreTilesThanTheMapCanNumberAreDroppedInsteadOfReusingAnother)
	{
		std::vector<std::string> rows(256, std::string(256, 'c'));
		rows.back().back() = '.';
		EventMap& map = load(LevelTesting::textLevel(rows, {{'c', event(EventType::Crab)}}));
		ASSERT_EQ(map.GetEventTileCount(), EventMap::MaxEventTiles);
		// Capturing starts after the load, so the warning found here can only come from the write
		// below.
		Testing::LogCapture log;
		map.WriteEventTile(255, 255, EventType::Bat, ActorState::None, nullptr);
		// A write of its own, outside a load, is told at once.
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Too many event tiles: the event at [255, 255] was dropped"));
		EXPECT_EQ(map.GetEventTile(255, 255), nullptr);
		EXPECT_EQ(map.GetEventTile(254, 255)->Type, EventType::Crab);
		// A cell that has its tile is still written.
		map.WriteEventTile(254, 255, EventType::Bat, ActorState::None, nullptr);
		EXPECT_EQ(map.GetEventTile(254, 255)->Type, EventType::Bat);
	}

	// Rows of 257 cells, 256 of them, ask for 65792 tiles, which is 257 over the limit of 65535.
	TEST_F(EventMapTest, ALevelFloodedWithEventsTellsWhatItDroppedInOneLine)
	{
		// 257 events more than the map can number: each was one line of its own, written before the
		// next event was read.
		const std::vector<std::string> rows(256, std::string(257, 'c'));
		Testing::LogCapture log;
		EventMap& map = load(LevelTesting::textLevel(rows, {{'c', event(EventType::Crab)}}));
		EXPECT_EQ(map.GetEventTileCount(), EventMap::MaxEventTiles);
		std::size_t lines = 0;
		for (const Testing::LogRecord& record : log.records()) {
			lines += (record.message.find("Too many event tiles") != std::string::npos ? 1 : 0);
		}
		EXPECT_EQ(lines, 1u);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Too many event tiles: 257 events were dropped, the first at [0, 255]"));
		// Cell 65535 is the first without a number: 65535 = 255 * 257, the start of row 255. The
		// cell just before it, the last one of row 254, still has its crab.
		EXPECT_EQ(map.GetEventTile(0, 255), nullptr);
		EXPECT_EQ(map.GetEventTile(256, 254)->Type, EventType::Crab);
	}

	// A restore has to bring back both the events and their active bytes. The actors are made
	// again only when asked for, through the level handler.
	TEST_F(EventMapTest, ACheckpointBringsBackChangedEventsAndTheirActors)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"cw.b"}, {{'c', event(EventType::Crab, {4}, 0x04)},
																		{'w', event(EventType::Weather, {2, 6})}, {'b', event(EventType::Bat)}});
		for (const bool keepActors : {true, false}) {
			SCOPED_TRACE(keepActors);
			// A new handler for each round: the actor and the weather of the first round would
			// otherwise still be there in the second, which expects neither.
			_owner = Zelk2::IScreenHandler::Create<LevelWithWeather>(nullptr);
			EventMap& map = load(level);
			// Active when the checkpoint is taken: the crab and the weather; the bat is not.
			map.GetEventTile(0, 0)->IsEventActive = 1;
			map.GetEventTile(1, 0)->IsEventActive = 1;
			map.SaveCheckpoint();
			// The crab perished for good, the weather was switched off, a new event appeared, the bat became active.
			map.WriteEventTile(0, 0, EventType::Empty, ActorState::None, nullptr);
			map.GetEventTile(1, 0)->IsEventActive = 0;
			map.WriteEventTile(2, 0, EventType::Sparks, ActorState::None, nullptr);
			map.GetEventTile(3, 0)->IsEventActive = 1;
			// Only the two writes leave a backup. Active bytes changed through the tile pointer do
			// not, so the restore must get those from what SaveCheckpoint stored.
			ASSERT_EQ(map.GetTileBackups().size(), 2u);

			map.RestoreCheckpoint(keepActors);
			EXPECT_EQ(map.GetEventTile(0, 0)->Type, EventType::Crab);
			EXPECT_EQ(map.GetEventTile(0, 0)->Params[0], 4);
			// Active again in both rounds, even when no actor is spawned.
			EXPECT_EQ(map.GetEventTile(0, 0)->IsEventActive, 1);
			EXPECT_EQ(map.GetEventTile(1, 0)->IsEventActive, 1);
			EXPECT_EQ(map.GetEventTile(2, 0)->Type, EventType::Empty);
			// The bat became active after the checkpoint, so it goes back to inactive and gets no
			// actor. That is why just one actor is expected below.
			EXPECT_EQ(map.GetEventTile(3, 0)->IsEventActive, 0);
			// Restoring records no backups of its own.
			EXPECT_EQ(map.GetTileBackups().size(), 2u);

			auto actors = _owner->GetActors();
			if (keepActors) {
				// The crab spawns at once at its tile's centre, from its tile, on layer 500; the weather is set.
				ASSERT_EQ(actors.size(), 1u);
				EXPECT_EQ(actors[0]->_eventType, EventType::Crab);
				EXPECT_EQ(actors[0]->_activationPos, Vorn::Vector3i(16, 16, 500));
				EXPECT_TRUE(actors[0]->GetState(ActorState::FromEventTile));
				EXPECT_TRUE(actors[0]->GetState(ActorState::Illuminated));
				EXPECT_EQ(_owner->_weatherType, Zelk2::WeatherType::Flowers);
				EXPECT_EQ(_owner->_weatherIntensity, 6);
			} else {
				EXPECT_TRUE(actors.empty());
				EXPECT_EQ(_owner->_weatherType, Zelk2::WeatherType::None);
			}
		}
	}

	TEST_F(EventMapTest, ACheckpointOfAWideMapBringsBackEveryCellAroundLongEmptyStretches)
	{
		// Tiles on both sides of sixteen-cell boundaries, at the last cell, and changes made after the
		// checkpoint on cells that had no tile, far from any other.
		constexpr std::int32_t Width = 70;
		// Columns 15 and 16, and 47 and 48, sit on either side of a boundary. The last cell of the
		// map is flat index 70 + 69 = 139, in a final stretch that is not a full sixteen cells.
		std::vector<std::string> rows(2, std::string(Width, '.'));
		for (const std::int32_t x : {0, 15, 16, 33, 47, 48}) {
			rows[0][std::size_t(x)] = 'c';
		}
		rows[1][Width - 1] = 'c';
		EventMap& map = load(LevelTesting::textLevel(rows, {{'c', event(EventType::Crab)}}));
		map.GetEventTile(15, 0)->IsEventActive = 1;
		map.GetEventTile(48, 0)->IsEventActive = 1;
		map.GetEventTile(Width - 1, 1)->IsEventActive = 1;
		// A missing tile and a tile of type Empty count as equal, because a cell first written
		// after the checkpoint may keep an empty tile once it is restored.
		auto cellsOf = [&map] {
			std::vector<std::pair<EventType, std::uint8_t>> cells;
			for (std::int32_t ty = 0; ty < 2; ty++) {
				for (std::int32_t tx = 0; tx < Width; tx++) {
					const EventMap::EventTile* tile = map.GetEventTile(tx, ty);
					cells.emplace_back(tile != nullptr ? tile->Type : EventType::Empty, tile != nullptr ? tile->IsEventActive : 0);
				}
			}
			return cells;
		};
		const auto saved = cellsOf();
		map.SaveCheckpoint();
		// The changes go in both directions: two events appear, one is removed, one inactive tile
		// becomes active and two active ones are switched off. Column 48 stays active and
		// untouched, so a restore that clears too much shows as well.
		map.WriteEventTile(40, 0, EventType::Bat, ActorState::None, nullptr);
		map.WriteEventTile(5, 1, EventType::Bat, ActorState::None, nullptr);
		map.WriteEventTile(16, 0, EventType::Empty, ActorState::None, nullptr);
		map.GetEventTile(0, 0)->IsEventActive = 1;
		map.GetEventTile(15, 0)->IsEventActive = 0;
		map.GetEventTile(Width - 1, 1)->IsEventActive = 0;

		map.RestoreCheckpoint(false);
		EXPECT_EQ(cellsOf(), saved);
	}

	// Keeping the actors decides only whether a generator holds on to the one it spawned. The time
	// left returns to 0 either way.
	TEST_F(EventMapTest, RestoringACheckpointResetsTheGeneratorsAndReleasesTheirActorsUnlessKept)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({".."});
		level.events[0] = record(EventType::Bat, 0x03);
		for (const bool keepActors : {true, false}) {
			EventMap& map = load(level);
			map.SaveCheckpoint();
			// This reference is used again after the restore, so the test relies on the restore
			// changing the generators in place and not rebuilding their list.
			auto& generator = map.GetGenerators()[0];
			generator.TimeLeft = 30.0f;
			generator.SpawnedActor = std::make_shared<Zelk2::Actors::ActorBase>();
			map.RestoreCheckpoint(keepActors);
			EXPECT_EQ(generator.TimeLeft, 0.0f);
			EXPECT_EQ(generator.SpawnedActor != nullptr, keepActors);
		}
	}
}
