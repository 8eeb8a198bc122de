// Starting a level: the retry under "unknown/", what the level takes over from its file, where the
// players spawn, what is preloaded, and a start without graphics.

#include "LevelTestSupport.h"

#include <Support/FreshProcessDigest.h>

#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Tiles/TileMap.h>
#include <Zelk2/UI/HUD.h>
#include <Zelk2/UI/InGameConsole.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using Haxel::TraceLevel;
using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using LevelTesting::levelRecord;
using LevelTesting::textLevel;
using Zelk2::EventType;
using Zelk2::LevelHandler;
using Zelk2::Actors::Player;

namespace
{
	/** The level's state as a derived handler sees it. */
	class InspectedLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_ambientColor;
		using LevelHandler::_defaultNextLevel;
		using LevelHandler::_defaultSecretLevel;
		using LevelHandler::_levelTexts;
		using LevelHandler::_music;
		using LevelHandler::_musicCurrentPath;
		using LevelHandler::_musicDefaultPath;
		using LevelHandler::_noiseTexture;
		using LevelHandler::_returnLevelState;
		using LevelHandler::_viewBounds;
		using LevelHandler::_weatherIntensity;
		using LevelHandler::_weatherType;
		using LevelHandler::GetWindowTitle;
	};

	/** A start above a floor: a single player stands at (128, 56). */
	const std::vector<std::string> OneStart = {
		"..........",
		"..........",
		"....S.....",
		"##########",
	};

	/** Every level file name the level asks the resolver for while `body` runs. */
	template<class Body>
	std::vector<std::string> askedLevelFiles(Body&& body)
	{
		// The names are kept in the order of the questions and with repeats, so a second look at
		// the same path would show up as an extra entry in the comparison.
		std::vector<std::string> asked;
		Zelk2::ContentResolver::Get().SetContentPathOverride([&asked](Haxel::Containers::StringView name) {
			if (name.hasSuffix(".qzl")) {
				asked.push_back(Testing::str(name));
			}
			// An empty answer replaces nothing: levels still start from the written content while
			// this override is installed, so it observes the lookups without steering them.
			return Haxel::Containers::String();
		});
		body();
		// The override holds a reference to the local `asked`, so it has to be taken out before
		// this function returns. Otherwise the next lookup would write into a dead vector.
		Zelk2::ContentResolver::Get().SetContentPathOverride({});
		return asked;
	}

	TEST(LevelHandlerStartTest, ALevelMissingFromItsEpisodeIsLookedForOnceUnderUnknown)
	{
		LevelContent content;
		// The one level on disk lies under "unknown/". "episode/found" can therefore start only
		// through the retry, while "unknown/found" starts at the first look.
		content.writeLevel("unknown/found", textLevel(OneStart));
		struct Case
		{
			const char* name;
			bool started;
			std::vector<std::string> asked;
		};
		// The retry puts "unknown/" before what follows the "/". "episode/found" becomes
		// "unknown/found.qzl", and "found" has nothing after a slash, which leaves "unknown/.qzl".
		// An empty list means that the resolver was not asked for a level file at all.
		const Case cases[] = {
			{"episode/found", true, {"episode/found.qzl", "unknown/found.qzl"}},
			{"unknown/found", true, {"unknown/found.qzl"}},
			// Under "unknown" already: no second look.
			{"unknown/missing", false, {"unknown/missing.qzl"}},
			{"episode/missing", false, {"episode/missing.qzl", "unknown/missing.qzl"}},
			// Without a "/", the part after it is empty.
			{"found", false, {"found.qzl", "unknown/.qzl"}},
			// Names that could leave the content folders build no path at all, the retry's included.
			{"../found", false, {}},
			{"episode/../../found", false, {}},
			{"episode/..", false, {}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			HeadlessLevel<> level;
			Testing::LogCapture log;
			bool started = false;
			// The helper drops what its body returns, so the result of the start leaves the lambda
			// through the captured `started`.
			const std::vector<std::string> asked = askedLevelFiles([&] { started = level.start(levelRecord(c.name)); });
			EXPECT_EQ(started, c.started);
			EXPECT_EQ(asked, c.asked);
			// The error has to appear exactly when the start fails, and it quotes the name that
			// was requested. For "episode/missing" that is not "unknown/missing", although the
			// retry was the last lookup.
			EXPECT_EQ(log.contains(TraceLevel::Error, "Cannot load level \"" + std::string(c.name) + "\""), !c.started);
			// A failed start leaves the handler without maps and players, so a caller may not
			// reach through these pointers until the start has returned true.
			EXPECT_EQ(level.level->GetTileMap() != nullptr, c.started);
			EXPECT_EQ(level.level->GetEventMap() != nullptr, c.started);
			EXPECT_EQ(level.level->GetPlayers().size(), c.started ? 1u : 0u);
		}
	}

	TEST(LevelHandlerStartTest, TheLevelTakesOverWhatItsFileHolds)
	{
		LevelContent content;
		Fixtures::LevelFile file = textLevel(OneStart);
		file.displayName = "Dune Tower";
		file.nextLevel = "dunes/02";
		file.secretLevel = "dunes/secret";
		file.musicPath = "dunes.qzb";
		// The color is split by bytes. The lowest, 0x33, becomes the X component, 51 / 255 = 0.2,
		// and the highest, 0x80, becomes the default ambient light, 128 / 255, about 0.502. The
		// two differ, so swapped bytes would fail the checks below.
		file.ambientColor = 0x80FF0033;
		file.weatherType = 3;
		file.weatherIntensity = 5;
		file.waterLevel = 200;
		file.texts = {"Welcome", "Bye"};
		content.writeLevel("dunes/01", file);

		// The console history is static and outlives a level. Lines left by an earlier test would
		// break the check below that the start wrote exactly one.
		Zelk2::UI::InGameConsole::ClearHistory();
		HeadlessLevel<InspectedLevel> level;
		Zelk2::LevelInitialization record = levelRecord("dunes/01");
		// An empty snapshot is enough here: comparing shared pointers compares addresses, so the
		// check further down asks whether the handler keeps this very object and not an equal
		// copy.
		record.PreviousLevelState = std::make_shared<Zelk2::LevelStateSnapshot>();
		Testing::LogCapture log;
		ASSERT_TRUE(level.start(record));
		InspectedLevel& handler = *level.level;

		EXPECT_TRUE(log.contains(TraceLevel::Info, "Level \"Dune Tower\" (from \"dunes/01.qzl\") loaded"));
		EXPECT_EQ(handler.GetLevelName(), "dunes/01");
		EXPECT_EQ(handler._defaultNextLevel, "dunes/02");
		EXPECT_EQ(handler._defaultSecretLevel, "dunes/secret");
		// A tile is 32 pixels wide and high, so the ten columns and four rows of OneStart give 320
		// by 128.
		EXPECT_EQ(handler._viewBounds, Vorn::Recti(0, 0, 320, 128));
		EXPECT_EQ(handler.GetWaterLevel(), 200.0f);
		EXPECT_FLOAT_EQ(handler._ambientColor.X, 0x33 / 255.0f);
		EXPECT_FLOAT_EQ(handler.GetDefaultAmbientLight(), 0x80 / 255.0f);
		EXPECT_EQ(handler._weatherType, Zelk2::WeatherType::Rain);
		EXPECT_EQ(handler._weatherIntensity, 5);
		ASSERT_EQ(handler._levelTexts.size(), 2u);
		EXPECT_EQ(handler._levelTexts[1], "Bye");
		EXPECT_EQ(handler._musicCurrentPath, "dunes.qzb");
		EXPECT_EQ(handler._musicDefaultPath, "dunes.qzb");
		EXPECT_EQ(handler._returnLevelState, record.PreviousLevelState);

		// The maps are attached: the tile map under the level's root node, both reporting to this level.
		ASSERT_NE(handler.GetTileMap(), nullptr);
		EXPECT_EQ(handler.GetTileMap()->GetParent(), handler.GetRootNode());
		// The handler has several bases, which may lie at different addresses within it. The casts
		// name the base whose pointer each map is expected to hold.
		EXPECT_EQ(handler.GetTileMap()->GetOwner(), static_cast<Zelk2::Tiles::ITileMapOwner*>(&handler));
		EXPECT_EQ(handler.GetEventMap()->GetLevelHandler(), static_cast<Zelk2::ILevelHandler*>(&handler));

		// The console's first line, the HUD fading in.
		ASSERT_EQ(Zelk2::UI::InGameConsole::GetHistorySize(), 1u);
		EXPECT_EQ(Zelk2::UI::InGameConsole::GetHistory()[0].Text.GetText(), "Level \"Dune Tower\" initialized");
		EXPECT_EQ(Zelk2::UI::InGameConsole::GetHistory()[0].Level, Zelk2::UI::MessageLevel::Debug);
		ASSERT_NE(handler.GetHUD(), nullptr);
		EXPECT_EQ(handler.GetHUD()->GetTransitionState(), Zelk2::UI::HUD::TransitionState::FadeIn);
		// The test has run no frame since the start, so the fade has been set up but has not
		// advanced.
		EXPECT_EQ(handler.GetHUD()->GetTransitionTime(), 0.0f);
		Zelk2::UI::InGameConsole::ClearHistory();
	}

	TEST(LevelHandlerStartTest, WithoutGraphicsThereIsNoTextureFontOrMusicYetTheLevelStarts)
	{
		LevelContent content;
		Fixtures::LevelFile file = textLevel(OneStart);
		// The file names a track, so the missing music below cannot be put down to an empty path.
		file.musicPath = "dunes.qzb";
		content.writeLevel("dunes/01", file);
		HeadlessLevel<InspectedLevel> level;
		Testing::LogCapture log;
		ASSERT_TRUE(level.start(levelRecord("dunes/01")));
		EXPECT_EQ(level.level->_noiseTexture, nullptr);
		EXPECT_EQ(level.level->_music, nullptr);
		ASSERT_NE(level.level->GetConsole(), nullptr);
		EXPECT_EQ(level.level->GetConsole()->GetFont(), nullptr);
		EXPECT_EQ(level.level->GetPlayers().size(), 1u);
		// Trace levels are ordered by severity, so this lets warnings pass and fails on anything
		// from Error upwards, with the logged message in the test output.
		for (const auto& record : log.records()) {
			EXPECT_LT(record.level, TraceLevel::Error) << record.message;
		}
	}

	TEST(LevelHandlerStartTest, TheWindowTitleNamesTheLevel)
	{
		// The two escaped bytes are the UTF-8 form of a superscript two. The space after them also
		// ends the hex escape, which would otherwise swallow any hex digits that followed. Without
		// a level name the " - " is left out too.
		EXPECT_EQ(InspectedLevel::GetWindowTitle("Dune Tower"), "Zelk\xc2\xb2 Solvane - Dune Tower");
		EXPECT_EQ(InspectedLevel::GetWindowTitle(""), "Zelk\xc2\xb2 Solvane");
	}

	/** Where each player of a start stands and at which depth. */
	struct Spawned
	{
		std::int32_t index;
		Vorn::Vector2f position;
		std::int32_t depth;

		// The comparison goes member by member and takes the floats exactly, so an expected
		// position has to be the very value that the spawn code computes.
		bool operator==(const Spawned&) const = default;
	};

	std::vector<Spawned> spawned(LevelHandler& level)
	{
		std::vector<Spawned> result;
		for (Player* player : level.GetPlayers()) {
			// The depth is read from the Z part of the activation position, while X and Y come
			// from the current position.
			result.push_back(Spawned{player->_playerIndex, player->_position, player->_activationPos.Z});
		}
		return result;
	}

	// GoogleTest finds this function through the namespace of its argument, so it has to stay in
	// the same namespace as Spawned. Without it a failed comparison would print raw bytes.
	void PrintTo(const Spawned& s, std::ostream* os)
	{
		*os << "{player " << s.index << " at (" << s.position.X << ", " << s.position.Y << ") depth " << s.depth << "}";
	}

	TEST(LevelHandlerStartTest, PlayersStandApartAroundTheStartAndArePulledBackWhereTheirBoxIsBlocked)
	{
		// The start in column 4 of row 2 puts a lone player at x = 4 * 32 = 128 and y = 2 * 32 - 8
		// = 56. The offsets in the cases below are taken from that point.
		LevelContent content;
		content.writeLevel("tests/open", textLevel(OneStart));
		// A post above the start, in reach of the second player's box only at its full offset, or also at half of it.
		content.writeLevel("tests/thin", textLevel({"..........", "....|.....", "....S.....", "##########"}));
		content.writeLevel("tests/thick", textLevel({"..........", "....!.....", "....S.....", "##########"}));
		struct Case
		{
			const char* level;
			std::initializer_list<std::uint8_t> types;
			std::vector<Spawned> expected;
		};
		// Unblocked positions fit x = 128 - 5 * (players - 1) + 10 * slot and y = 56 + 5 *
		// (players - 1) - 20 * slot, with depth 520 - slot. Slot 3 of four gives 143, 11 and 517.
		// On "tests/thin" half of the second player's offset (5, -15) leads to (130.5, 48.5),
		// expected as (130, 48). On "tests/thick" the player falls back to the start itself.
		const Case cases[] = {
			{"tests/open", {1}, {{0, {128.0f, 56.0f}, 520}}},
			{"tests/open", {1, 2}, {{0, {123.0f, 61.0f}, 520}, {1, {133.0f, 41.0f}, 519}}},
			{"tests/thin", {1, 2}, {{0, {123.0f, 61.0f}, 520}, {1, {130.0f, 48.0f}, 519}}},
			{"tests/thick", {1, 2}, {{0, {123.0f, 61.0f}, 520}, {1, {128.0f, 56.0f}, 519}}},
			// An empty slot between two players keeps the indexes: offsets and depths go by the slot.
			{"tests/open", {1, 0, 2}, {{0, {123.0f, 61.0f}, 520}, {2, {143.0f, 21.0f}, 518}}},
			{"tests/open", {1, 2, 3, 4}, {{0, {113.0f, 71.0f}, 520}, {1, {123.0f, 51.0f}, 519}, {2, {133.0f, 31.0f}, 518}, {3, {143.0f, 11.0f}, 517}}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(std::string(c.level) + " with " + std::to_string(c.types.size()) + " slots");
			HeadlessLevel<> level;
			ASSERT_TRUE(level.start(levelRecord(c.level, c.types)));
			EXPECT_EQ(spawned(*level.level), c.expected);
			// Each player has its view, in spawn order.
			EXPECT_EQ(level.level->GetViewports().size(), c.expected.size());
			// These levels hold no events besides the starts, so the players are the whole actor
			// list. An empty slot adds neither a view nor an actor.
			EXPECT_EQ(level.level->GetActors().size(), c.expected.size());
		}
	}

	TEST(LevelHandlerStartTest, APlayerWithoutAStartOfItsOwnTakesAnotherOrIsNotSpawned)
	{
		LevelContent content;
		content.writeLevel("tests/first", textLevel({"....1.", "######"}));
		content.writeLevel("tests/second", textLevel({"....2.", "######"}));
		content.writeLevel("tests/team", textLevel({"..M...", "######"}));
		struct Case
		{
			const char* level;
			std::uint8_t type;
			bool spawned;
			Vorn::Vector2f position;
		};
		// All starts lie in row 0, which gives y = 0 * 32 - 8 = -8, just above the top edge of the
		// level. The fallback to the first player's start does not work in reverse: type 1 finds
		// nothing on "tests/second", where only a start for type 2 exists.
		const Case cases[] = {
			// No start of the brix's own: the first player's start.
			{"tests/first", 2, true, {128.0f, -8.0f}},
			{"tests/second", 2, true, {128.0f, -8.0f}},
			{"tests/second", 1, false, {}},
			// No start for the kind at all: a multiplayer start.
			{"tests/team", 1, true, {64.0f, -8.0f}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(std::string(c.level) + " type " + std::to_string(c.type));
			HeadlessLevel<> level;
			Testing::LogCapture log;
			// The start succeeds even when its player finds no place. The missing player shows in
			// the warning and in the empty player list.
			ASSERT_TRUE(level.start(levelRecord(c.level, {c.type})));
			ASSERT_EQ(level.level->GetPlayers().size(), c.spawned ? 1u : 0u);
			EXPECT_EQ(log.contains(TraceLevel::Warning, "Level has no start position for player 0, the player cannot be spawned"), !c.spawned);
			if (c.spawned) {
				EXPECT_EQ(level.level->GetPlayers()[0]->_position, c.position);
				EXPECT_EQ(level.level->GetPlayers()[0]->_playerType, Zelk2::Actors::PlayerType(c.type));
			}
			// The HUD comes all the same.
			EXPECT_NE(level.level->GetHUD(), nullptr);
		}
	}

	TEST(LevelHandlerStartTest, ZeroAndControlBytesOfTheLevelsNameAreWrittenOutInItsLogLine)
	{
		// A zero byte cut the line where it stood, and a line break in the name began a forged line.
		LevelContent content;
		Fixtures::LevelFile file = textLevel(OneStart);
		// The length is passed because a string built from the bare literal would end at the zero
		// byte: 4 + 1 + 5 + 1 + 10 = 21 bytes. In the log each control byte is expected as a
		// backslash, an x and two uppercase hex digits.
		file.displayName = std::string("Dune\0Tower\n[F] forged", 21);
		content.writeLevel("dunes/01", file);
		HeadlessLevel<> level;
		Testing::LogCapture log;
		ASSERT_TRUE(level.start(levelRecord("dunes/01")));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Level \"Dune\\x00Tower\\x0A[F] forged\" (from \"dunes/01.qzl\") loaded"));
	}

	/** How often each event type's preload ran. */
	std::map<EventType, std::int32_t> preloads;

	// Each event type gets its own instance of this function, so a plain callback without captured
	// state still knows which counter to raise.
	template<EventType Type>
	void countPreload(const Zelk2::Actors::ActorActivationDetails&)
	{
		preloads[Type]++;
	}

	TEST(LevelHandlerStartTest, EveryEventIsPreloadedButWeatherAndGeneratorsThroughTheirTile)
	{
		LevelContent content;
		// This generator carries a Bat. The checks below expect the preload of the Bat to run, and
		// not one registered for the generator marker.
		LevelTesting::Symbol generator = LevelTesting::event(EventType::Bat, {6}, 0x02);
		content.writeLevel("tests/events",
			textLevel({"w.cb.", "..g..", "S....", "#####"},
				{{'w', LevelTesting::event(EventType::Weather, {1, 3})}, {'c', LevelTesting::event(EventType::Crab)},
					{'b', LevelTesting::event(EventType::Crab, {1})}, {'g', generator}}));
		HeadlessLevel<> level;
		// A handler has its spawner from construction on. The counters must be registered before
		// the start, because preloading happens within it.
		Zelk2::Events::EventSpawner& spawner = *level.level->GetEventSpawner();
		spawner.RegisterSpawnable(EventType::Weather, nullptr, countPreload<EventType::Weather>);
		spawner.RegisterSpawnable(Zelk2::GeneratorEventMarker, nullptr, countPreload<Zelk2::GeneratorEventMarker>);
		spawner.RegisterSpawnable(EventType::Bat, nullptr, countPreload<EventType::Bat>);
		spawner.RegisterSpawnable(EventType::Crab, nullptr, countPreload<EventType::Crab>);
		// The counters live at namespace scope and keep their values between runs, so they are
		// emptied right before the start that is measured.
		preloads.clear();
		ASSERT_TRUE(level.start(levelRecord("tests/events")));
		EXPECT_EQ(preloads[EventType::Weather], 0);
		EXPECT_EQ(preloads[Zelk2::GeneratorEventMarker], 0);
		EXPECT_EQ(preloads[EventType::Bat], 1);
		// Two Crab tiles give two calls: preloading goes tile by tile and does not merge events of
		// the same type, here with different parameters.
		EXPECT_EQ(preloads[EventType::Crab], 2);
	}

	TEST(LevelHandlerStartTest, ALevelWithAScriptIsWarnedAboutOnlyWhenScriptsAreAllowed)
	{
		LevelContent content;
		content.writeLevel("tests/scripted", textLevel(OneStart));
		// The script counts as the level's own through its place and name: it shares the path
		// "tests/scripted" and differs in the extension.
		content.folder().Write("Episodes/tests/scripted.qzas", "script");
		// The setting is static and shared with the other tests, so the value found here is put
		// back on the last line.
		const bool allowed = Zelk2::PreferencesCache::AllowLevelScripts;
		for (const bool allow : {true, false}) {
			SCOPED_TRACE(allow);
			Zelk2::PreferencesCache::AllowLevelScripts = allow;
			HeadlessLevel<> level;
			Testing::LogCapture log;
			ASSERT_TRUE(level.start(levelRecord("tests/scripted")));
			EXPECT_EQ(log.contains(TraceLevel::Warning, "Level requires scripting, but scripting support is disabled in this build"), allow);
		}
		// Scripts are allowed again for the plain level, so the silence checked below comes from
		// the missing script and not from the setting.
		Zelk2::PreferencesCache::AllowLevelScripts = true;
		HeadlessLevel<> plain;
		content.writeLevel("tests/plain", textLevel(OneStart));
		Testing::LogCapture log;
		ASSERT_TRUE(plain.start(levelRecord("tests/plain")));
		EXPECT_FALSE(log.contains("scripting"));
		Zelk2::PreferencesCache::AllowLevelScripts = allowed;
	}

	/** The digest of a four-player start on a level whose starts the shared generator chooses among, after a second of frames. */
	std::uint64_t startDigest()
	{
		LevelContent content;
		// Two starts of the same kind give each of the four players a choice, which brings the
		// shared random generator into the result.
		content.writeLevel("tests/choice", textLevel({"...........", ".S.......S.", "###########"}));
		HeadlessLevel<> level;
		// ASSERT_TRUE returns without a value and does not compile in a function that returns one,
		// so a failed start is reported here and the function goes on.
		EXPECT_TRUE(level.start(levelRecord("tests/choice", {1, 2, 3, 4})));
		level.runFrames(60);
		return level.digest();
	}

	// This test checks nothing itself. It prints the digest for the fresh process that the next
	// test starts by this name, so the name and the string there have to change together.
	TEST(LevelHandlerStartTest, DigestOfAStart)
	{
		Testing::PrintDigest(startDigest());
	}

	TEST(LevelHandlerStartTest, AStartIsTheSameEveryTimeAndInAFreshProcess)
	{
		// The second start in this process comes after the first has already drawn from the shared
		// generator. Equal digests show that nothing from the earlier run leaks into the later
		// one.
		const std::uint64_t first = startDigest();
		EXPECT_EQ(startDigest(), first);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfAStart", {first}));
	}
}
