// The whole single-player path as a user walks it, in the real program of either build, driven only by
// keys and typed text through SDL's queue: three starts of the program over one working folder that
// holds a legacy folder written by the fixture writers (the base game's animation library with a look
// of its own at every position, a data library, the shareware episode of two levels with their tile
// sets, a CineFeed intro) beside a copy of the shipped content and nothing else.
//
// 1. The first start converts the legacy folder, plays the intro and asks the play style; Play Story,
//    the episode, Hard; held keys walk the player over the silver coins to the end of level 1 and of
//    level 2; the end of the episode opens the highscores of the shareware series, where a typed name
//    and Return write the file; the graphics options change the particle quality and the remapping
//    puts Jump on J.
// 2. A restart keeps both: the graphics options, reached by the same keys, look as before; a new game's
//    player passes the checkpoint, jumps with J, and the pause menu's "Save & Exit" leaves a resume file.
// 3. A restart offers "Continue", which resumes the level at the checkpoint.
//
// At each named stop the frame is compared with the other build's, and the run reports how long it took.

#include "Compatibility/Fixtures/AnimLibraryWriter.h"
#include "Compatibility/Fixtures/DataLibraryWriter.h"
#include "Compatibility/Fixtures/EditionLibraryWriter.h"
#include "Compatibility/Fixtures/LegacyEpisodeWriter.h"
#include "Compatibility/Fixtures/LegacyLevelWriter.h"
#include "Compatibility/Fixtures/LegacyTilesetWriter.h"
#include "UI/Fixtures/CineFeedWriter.h"
#include "UI/Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Vorn/Input/InputEvents.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Cinematics.h>
#include <Zelk2/UI/ControlScheme.h>
#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/EpisodeSelectSection.h>
#include <Zelk2/UI/Menu/FirstRunSection.h>
#include <Zelk2/UI/Menu/HighscoresSection.h>
#include <Zelk2/UI/Menu/InGameBeginSection.h>
#include <Zelk2/UI/Menu/Core/InGameMenu.h>
#include <Zelk2/UI/Menu/Options/OptionsSection.h>
#include <Zelk2/UI/Menu/Options/RemapControlsSection.h>
#include <Zelk2/UI/Menu/StartGameOptionsSection.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::ProgramWalk;
using Zelk2::LevelHandler;
using Zelk2::UI::Menu::BeginSection;
using Zelk2::UI::Menu::EpisodeSelectSection;
using Zelk2::UI::Menu::HighscoresSection;
using Zelk2::UI::Menu::InGameBeginSection;
using Zelk2::UI::Menu::StartGameOptionsSection;

namespace
{
	/** The shareware episode: its name picks the second highscore series, its known levels are filed under it in playing order. */
	constexpr const char* EpisodeName = "share";
	constexpr const char* FirstLevel = "share/01_share1";
	constexpr const char* SecondLevel = "share/02_share2";

	namespace Legacy
	{
		constexpr std::uint8_t Start = 29;
		constexpr std::uint8_t SilverCoin = 45;
		constexpr std::uint8_t Checkpoint = 83;
		constexpr std::uint8_t ExitSign = 81;
		/** The area that ends the level; without a text it goes to the level's next level. */
		constexpr std::uint8_t EndOfLevel = 17;
	}

	constexpr std::int32_t TileSize = 32;

	/**
		The levels: '#' a solid tile, 'S' the start, 'o' a silver coin (1,000 points), 'K' the checkpoint,
		'E' the exit sign, 'x' the end-of-level area. Six coins in the first level and five in the second
		rank the game ninth of the shareware series, whose ninth built-in result is 10,000 and tenth 5,000.
	*/
	const std::vector<std::string> FirstRows = {
		"##################################",
		"#..............................xx#",
		"#..............................xx#",
		"#..............................xx#",
		"#.S....o.o.o.K.....o.o.o.....E.xx#",
		"##################################",
	};
	const std::vector<std::string> SecondRows = {
		"############################",
		"#........................xx#",
		"#........................xx#",
		"#........................xx#",
		"#.S....o.o.o.o.o.......E.xx#",
		"############################",
	};
	const float CheckpointX = float(FirstRows[4].find('K') * TileSize + TileSize / 2);

	Fixtures::LegacyLevel legacyLevel(const std::vector<std::string>& rows, const std::string& name, const std::string& tileset,
		const std::string& nextLevel)
	{
		Fixtures::LegacyLevel level = Fixtures::LegacyLevelWriter::Drawn(rows,
			{
				{'S', Legacy::Start},
				{'o', Legacy::SilverCoin},
				{'K', Legacy::Checkpoint},
				{'E', Legacy::ExitSign},
				{'x', Legacy::EndOfLevel},
			});
		level.name = name;
		level.tileset = tileset;
		level.nextLevel = nextLevel;
		return level;
	}

	/** The intro: 140 frames of 64 × 40 bands that move, a little under a game frame each. */
	std::string introVideo()
	{
		constexpr std::int32_t Width = 64;
		constexpr std::int32_t Height = 40;
		std::string palette(1024, '\0');
		for (std::uint32_t i = 0; i < 256; i++) {
			palette[i * 4] = char(i);
			palette[i * 4 + 1] = char(255 - i);
			palette[i * 4 + 2] = char((i * 7) & 0xFF);
		}
		Fixtures::CineFeedFile file;
		file.width = Width;
		file.height = Height;
		file.delayMilliseconds = 16;
		std::vector<std::uint8_t> previous(std::size_t(Width) * Height, 0);
		for (std::int32_t n = 0; n < 140; n++) {
			std::vector<std::uint8_t> current(previous.size());
			for (std::int32_t y = 0; y < Height; y++) {
				for (std::int32_t x = 0; x < Width; x++) {
					current[std::size_t(y) * Width + std::size_t(x)] = std::uint8_t(1 + (x / 8 + y / 8 + n) % 12);
				}
			}
			file.frames.push_back(Fixtures::CineFeedWriter::Encode(previous, current, Width, Height, n == 0 ? palette : std::string()));
			previous = current;
		}
		return Fixtures::CineFeedWriter::Write(file);
	}

	/**
		One frame of 20 × 24 opaque pixels above its anchor, as the game's figures stand on their feet:
		actors take their boxes from their frames and meet where their pixels do, so the player reaches the
		coins and the checkpoint where a player of the game would. One colour per category.
	*/
	Fixtures::SheetLook standingLook(const std::string& name)
	{
		const std::string category = name.substr(0, name.find('/'));
		return Fixtures::SheetLook{1, 10, -10, -24, std::uint8_t(16 + Fixtures::NameHash(category) % 160), 20, 24};
	}

	/** The user's legacy folder: libraries, the episode and its two levels, one tile set each, and the intro. */
	void writeLegacyFolder(const std::filesystem::path& source)
	{
		std::filesystem::create_directories(source);
		auto write = [&source](const std::string& name, const std::string& bytes) { ASSERT_TRUE(Testing::WriteFile((source / name).string(), bytes)); };
		write("Anims.qza", Fixtures::AnimLibraryWriter::Write(Fixtures::EditionLibrary(Zelk2::Compatibility::ZT2Version::BaseGame, standingLook)));
		Fixtures::DataLibrary data;
		data.items.push_back({"SoundFXList.Ending", 0, Fixtures::DataLibraryWriter::SfxList({{1, 1, 64, 32}})});
		write("Data.qzd", Fixtures::DataLibraryWriter::Write(data));

		write("Share1.qzl", Fixtures::LegacyLevelWriter::Write(legacyLevel(FirstRows, "Coin Road", "Meadow.qzt", "share2")));
		write("Share2.qzl", Fixtures::LegacyLevelWriter::Write(legacyLevel(SecondRows, "Last Stretch", "Dusk.qzt", "endepis")));
		write("Meadow.qzt", Fixtures::LegacyTilesetWriter::Write(Fixtures::LegacyTilesetWriter::WithSolidTile(2)));
		write("Dusk.qzt", Fixtures::LegacyTilesetWriter::Write(Fixtures::LegacyTilesetWriter::WithSolidTile(3)));
		Fixtures::LegacyEpisode episode;
		episode.firstLevel = "share1";
		episode.displayName = "Shareware Stretch";
		write("Share.qze", Fixtures::LegacyEpisodeWriter::Write(episode));
		write("Intro.qzv", introVideo());
	}

	// What the steps read of the program.

	using Testing::MenuProgram::CurrentLevel;
	using Testing::MenuProgram::CurrentMenu;
	using Testing::MenuProgram::SettledMenu;
	using Testing::MenuProgram::TopSection;

	Zelk2::Actors::Player* currentPlayer(GameEventHandler& root)
	{
		LevelHandler* level = CurrentLevel(root);
		return (level != nullptr && !level->GetPlayers().empty() ? level->GetPlayers()[0] : nullptr);
	}

	bool inLevel(GameEventHandler& root, const char* name)
	{
		LevelHandler* level = CurrentLevel(root);
		return level != nullptr && Testing::str(level->GetLevelName()) == name && !level->GetPlayers().empty();
	}

	/**
		The run's steps (see Support/ProgramWalk.h): a step that waits longer than this gives up and
		ends the run; the menu's ages, counted from the moment a main menu became the current screen
		so that frames captured at the same age of the menu are alike whatever the start-up took, may
		take longer.
	*/
	constexpr std::int32_t Patience = 900;
	constexpr std::int32_t AgeLimit = 3000;

	/** From the begin section toward the entry of `type`, then Return on it. */
	std::int32_t towardBeginEntry(DriverContext& context, BeginSection::ItemType type)
	{
		auto* begin = TopSection<BeginSection>(context.root());
		if (begin == nullptr) {
			return -1;
		}
		return (begin->GetItems()[std::size_t(begin->GetSelectedIndex())].Type == type ? SDLK_RETURN : SDLK_DOWN);
	}

	/** Play Story, the shareware episode, Hard and Start, as keys. */
	void startTheEpisodeOnHard(ProgramWalk& walk)
	{
		walk.waitFor("begin section", [](GameEventHandler& root) { return TopSection<BeginSection>(root) != nullptr; });
		walk.keysToward("Play Story", [](DriverContext& context) {
			if (TopSection<BeginSection>(context.root()) == nullptr) {
				return std::int32_t(0);
			}
			return towardBeginEntry(context, BeginSection::ItemType::PlayStory);
		});
		walk.waitFor("episodes", [](GameEventHandler& root) { return TopSection<EpisodeSelectSection>(root) != nullptr; });
		walk.wait(20);
		walk.keysToward("the episode", [](DriverContext& context) {
			auto* episodes = TopSection<EpisodeSelectSection>(context.root());
			if (episodes == nullptr) {
				return std::int32_t(0);
			}
			const auto& item = episodes->GetItems()[std::size_t(episodes->GetSelectedIndex())];
			return std::int32_t(Testing::str(item.Description.Name) == EpisodeName ? SDLK_RETURN : SDLK_DOWN);
		});
		walk.waitFor("start options", [](GameEventHandler& root) { return TopSection<StartGameOptionsSection>(root) != nullptr; });
		walk.wait(20);
		walk.keysToward("Hard", [](DriverContext& context) {
			auto* options = TopSection<StartGameOptionsSection>(context.root());
			if (options == nullptr) {
				return std::int32_t(0);
			}
			constexpr std::int32_t Hard = 2;
			if (options->GetChosenDifficulty() != Hard) {
				return std::int32_t(options->GetFocusedRow() < StartGameOptionsSection::DifficultyRow ? SDLK_DOWN
						: options->GetFocusedRow() > StartGameOptionsSection::DifficultyRow           ? SDLK_UP
																									  : SDLK_RIGHT);
			}
			if (options->GetFocusedRow() != StartGameOptionsSection::StartRow) {
				return std::int32_t(SDLK_DOWN);
			}
			context.report("difficulty " + std::to_string(options->GetChosenDifficulty()));
			return std::int32_t(SDLK_RETURN);
		});
	}

	/** Holds Right until `done` holds, then lets it go. */
	void walkRightUntil(ProgramWalk& walk, std::string name, std::function<bool(GameEventHandler&)> done, std::int32_t limit = 1500)
	{
		walk.add(std::move(name), [done = std::move(done)](DriverContext& context, std::int32_t frame) {
			if (frame == 1) {
				context.pressKey(SDLK_RIGHT);
			}
			if (done(context.root())) {
				context.releaseKey(SDLK_RIGHT);
				return true;
			}
			return false;
		}, limit);
	}

	/** The options' graphics page with its particle quality row in view, from the begin section; `change` lowers the quality. */
	void toTheGraphicsOptions(ProgramWalk& walk, bool change)
	{
		walk.keysToward("Options", [](DriverContext& context) {
			if (TopSection<Zelk2::UI::Menu::OptionsSection>(context.root()) != nullptr) {
				return std::int32_t(0);
			}
			return towardBeginEntry(context, BeginSection::ItemType::Options);
		});
		walk.wait(24);
		walk.tap(SDLK_DOWN);
		walk.open(SDLK_RETURN);
		// Rendering resolution, fullscreen and the rest down to the particle quality.
		walk.tap(SDLK_DOWN, 8);
		if (change) {
			walk.tap(SDLK_LEFT);
		} else {
			walk.wait(4);
		}
	}

	std::string jumpMapping()
	{
		std::string jump = "jump";
		for (const Zelk2::UI::MappingTarget& target : Zelk2::UI::ControlScheme::GetMappings(0, Zelk2::PlayerAction::Jump)) {
			jump += " " + std::to_string(target.Data);
		}
		return jump;
	}

	/** The menu's age at which the graphics options are captured in the first and the second start. */
	constexpr std::int32_t OptionsCaptureAge = 900;

	class SinglePlayerPathProgramTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ZELK2_REQUIRE_DISPLAY();
			writeLegacyFolder(_driver.workFolder() / "Source");
		}

		static Testing::ProgramDriver::Options options()
		{
			Testing::ProgramDriver::Options options;
			options.maxFrames = 9000;
			options.timeoutSeconds = 900;
			// A fixed calendar: the highscore row shows the day it was made.
			options.date = 1767225600000;
			return options;
		}

		std::filesystem::path configFolder() const
		{
			return _driver.workFolder() / "home" / "config" / "Zelk\xc2\xb2 Solvane";
		}

		Testing::ProgramDriver::Result walk(ProgramWalk& walk)
		{
			return walk.run(_driver);
		}

		/** Compares each named capture of `result` with the other build's frame. */
		static void compareWithOtherBuild(const Testing::ProgramDriver::Result& result, const std::vector<std::string>& names)
		{
			for (const std::string& name : names) {
				const auto found = result.captures.find(name);
				ASSERT_NE(found, result.captures.end()) << name << "\n" << result.describe();
				EXPECT_EQ(Testing::CompareWithOtherBuild(found->second, "SinglePlayerPathProgramTest." + name), "") << name;
			}
		}

		static void expectReports(const Testing::ProgramDriver::Result& result, const std::vector<std::string>& lines)
		{
			for (const std::string& line : lines) {
				EXPECT_TRUE(Testing::MenuProgram::Reported(result, line)) << line << "\n" << result.describe();
			}
		}

		Testing::ProgramDriver _driver{options()};
	};
}

TEST_F(SinglePlayerPathProgramTest, TheFirstStartPlaysTheEpisodeKeepsTheOptionsAndARestartContinuesAtTheCheckpoint)
{
	const auto started = std::chrono::steady_clock::now();

	// The first start: conversion, intro, the play style, the episode on Hard, the highscores, the options.
	ProgramWalk first(Patience);
	first.waitFor("the intro", [](GameEventHandler& root) {
		return root.GetCurrentHandler() != nullptr && root.GetCurrentHandler()->As<Zelk2::UI::Cinematics>() != nullptr;
	});
	first.add("the intro plays", [](DriverContext& context, std::int32_t frame) {
		const auto& current = context.root().GetCurrentHandler();
		if (current != nullptr && current->As<Zelk2::UI::Cinematics>() != nullptr) {
			return false;
		}
		// The frames before this one showed the intro.
		const std::int32_t played = frame - 1;
		context.report(played >= 100 ? "the intro played" : "the intro ended after " + std::to_string(played) + " frames");
		return true;
	});
	first.waitFor("the play style", [](GameEventHandler& root) {
		return SettledMenu(root) != nullptr && TopSection<Zelk2::UI::Menu::FirstRunSection>(root) != nullptr;
	});
	first.untilScreenAge(40, AgeLimit);
	const std::filesystem::path converted = _driver.workFolder() / "Cache" / "Episodes" / "share" / "01_share1.qzl";
	first.act([&converted](DriverContext& context) {
		context.capture("play-style");
		context.report(std::string("cache ") + (std::filesystem::exists(converted) ? "converted" : "missing"));
	});
	first.open(SDLK_RETURN);
	first.act([](DriverContext& context) { context.report(std::string("first run ") + (Zelk2::PreferencesCache::FirstRun ? "asked again" : "answered")); });
	startTheEpisodeOnHard(first);
	first.waitFor("level 1", [](GameEventHandler& root) { return inLevel(root, FirstLevel); });
	first.act([](DriverContext& context) { context.report("in " + Testing::str(CurrentLevel(context.root())->GetLevelName())); });
	walkRightUntil(first, "level 1's exit", [](GameEventHandler& root) { return inLevel(root, SecondLevel); });
	first.act([](DriverContext& context) {
		Zelk2::Actors::Player* player = currentPlayer(context.root());
		context.report("in " + Testing::str(CurrentLevel(context.root())->GetLevelName()) + ", score " + std::to_string(player->_score));
	});
	walkRightUntil(first, "the end of the episode", [](GameEventHandler& root) { return TopSection<HighscoresSection>(root) != nullptr; });
	first.untilScreenAge(60, AgeLimit);
	first.act([](DriverContext& context) {
		auto* highscores = TopSection<HighscoresSection>(context.root());
		context.capture("episode-end");
		context.report("highscores of series " + std::to_string(highscores->GetSelectedSeries()) + ", row " +
			std::to_string(highscores->GetNewEntryIndex()) + (highscores->IsEditing() ? ", editing" : ", not editing"));
	});
	// The proposed name is cleared and a new one typed.
	first.tap(SDLK_BACKSPACE, 25);
	first.act([](DriverContext& context) { context.typeText("Ana"); });
	first.untilScreenAge(260, AgeLimit);
	first.act([](DriverContext& context) { context.capture("highscore-row"); });
	first.tap(SDLK_RETURN);
	first.wait(10);
	first.act([this](DriverContext& context) {
		context.report(std::string("file ") + (std::filesystem::exists(configFolder() / "Highscores.list") ? "written" : "missing"));
		HighscoresSection reread;
		reread.Load();
		const auto& series = reread.GetSeries(1);
		std::string scores = "series 1 as read back:";
		for (const auto& entry : series) {
			scores += " " + std::to_string(entry.Score);
		}
		context.report(scores);
		if (series.size() > 8) {
			context.report("ninth " + Testing::str(series[8].Name) + ", hard " + std::to_string(series[8].Difficulty));
		}
	});
	first.open(SDLK_ESCAPE);
	toTheGraphicsOptions(first, true);
	first.untilScreenAge(OptionsCaptureAge, AgeLimit);
	first.act([](DriverContext& context) {
		context.capture("options");
		context.report("particles " + std::to_string(Zelk2::PreferencesCache::ParticleQuality));
	});
	// Back to the options, then Controls, the first player's remapping, Jump's first slot to J.
	first.open(SDLK_ESCAPE);
	first.tap(SDLK_DOWN, 2);
	first.open(SDLK_RETURN);
	first.open(SDLK_RETURN);
	first.tap(SDLK_DOWN, 6);
	first.tap(SDLK_RETURN);
	first.tap(SDLK_j);
	first.wait(10);
	first.act([](DriverContext& context) {
		auto* remap = TopSection<Zelk2::UI::Menu::RemapControlsSection>(context.root());
		context.report(remap != nullptr ? "remapping row " + std::to_string(remap->GetList()->SelectedIndex) : "no remapping");
		context.report(jumpMapping());
	});
	first.open(SDLK_ESCAPE);
	first.open(SDLK_ESCAPE);
	first.open(SDLK_ESCAPE);
	first.waitFor("the begin section again", [](GameEventHandler& root) { return TopSection<BeginSection>(root) != nullptr; });

	const Testing::ProgramDriver::Result firstRun = walk(first);
	ASSERT_TRUE(firstRun.succeeded()) << firstRun.describe();
	ASSERT_FALSE(firstRun.hitFrameLimit) << firstRun.describe();
	const std::string jumpOnJ = "jump " + std::to_string(std::int32_t(Vorn::KeySym::J));
	EXPECT_EQ(std::count_if(firstRun.reports.begin(), firstRun.reports.end(), [](const std::string& line) { return line.rfind("gave up", 0) == 0; }), 0)
		<< firstRun.describe();
	expectReports(firstRun, {"the intro played", "cache converted", "first run answered", "difficulty 2", "in share/01_share1",
								"in share/02_share2, score 6000", "highscores of series 1, row 8, editing", "file written", "particles 1",
								"remapping row 6"});
	// The game's 11,000 goes above the built-in 10,000 and pushes the last result, 5,000, out of the file.
	expectReports(firstRun, {"series 1 as read back: 50000 45000 40000 35000 30000 25000 20000 15000 11000 10000", "ninth Ana, hard 3"});
	EXPECT_TRUE(std::any_of(firstRun.reports.begin(), firstRun.reports.end(), [&jumpOnJ](const std::string& line) { return line.rfind(jumpOnJ, 0) == 0; }))
		<< firstRun.describe();
	compareWithOtherBuild(firstRun, {"play-style", "episode-end", "highscore-row", "options"});

	// The second start: the options as they were left, a new game, J jumps, Save & Exit past the checkpoint.
	ProgramWalk second(Patience);
	second.waitFor("the menu", [](GameEventHandler& root) {
		return SettledMenu(root) != nullptr && TopSection<BeginSection>(root) != nullptr;
	}, 1500);
	second.act([](DriverContext& context) {
		context.report(std::string("first run ") + (Zelk2::PreferencesCache::FirstRun ? "asked again" : "answered"));
		context.report("particles " + std::to_string(Zelk2::PreferencesCache::ParticleQuality));
		context.report(jumpMapping());
	});
	toTheGraphicsOptions(second, false);
	second.untilScreenAge(OptionsCaptureAge, AgeLimit);
	second.act([](DriverContext& context) { context.capture("options"); });
	second.open(SDLK_ESCAPE);
	second.open(SDLK_ESCAPE);
	startTheEpisodeOnHard(second);
	second.waitFor("level 1", [](GameEventHandler& root) { return inLevel(root, FirstLevel); });
	walkRightUntil(second, "past the checkpoint", [](GameEventHandler& root) {
		Zelk2::Actors::Player* player = currentPlayer(root);
		return player != nullptr && player->_position.X > CheckpointX + 2.0f * TileSize;
	});
	second.wait(40);
	float restingY = 0.0f;
	second.act([&restingY](DriverContext& context) {
		restingY = currentPlayer(context.root())->_position.Y;
		context.pressKey(SDLK_j);
	});
	second.wait(10);
	second.act([&restingY](DriverContext& context) {
		Zelk2::Actors::Player* player = currentPlayer(context.root());
		context.report(std::string("J ") + (player->_position.Y < restingY - 8.0f ? "jumps" : "does not jump"));
		context.releaseKey(SDLK_j);
	});
	second.wait(90);
	second.act([](DriverContext& context) {
		Zelk2::Actors::Player* player = currentPlayer(context.root());
		char line[96];
		std::snprintf(line, sizeof(line), "checkpoint at %.0f, score %d", double(player->_checkpointPos.X), player->_score);
		context.report(line);
		context.pressKey(SDLK_ESCAPE);
	});
	second.waitFor("the pause menu", [](GameEventHandler& root) {
		LevelHandler* level = CurrentLevel(root);
		return level != nullptr && level->GetPauseMenu() != nullptr;
	});
	second.act([](DriverContext& context) { context.releaseKey(SDLK_ESCAPE); });
	second.wait(20);
	second.keysToward("Save & Exit", [](DriverContext& context) {
		LevelHandler* level = CurrentLevel(context.root());
		auto* menu = (level != nullptr ? level->GetPauseMenu() : nullptr);
		auto* section = (menu != nullptr && menu->GetCurrentSection() != nullptr ? menu->GetCurrentSection()->As<InGameBeginSection>() : nullptr);
		if (section == nullptr) {
			return std::int32_t(0);
		}
		const bool onExit = (section->GetItems()[std::size_t(section->GetSelectedIndex())].Type == InGameBeginSection::ItemType::Exit);
		return std::int32_t(onExit ? SDLK_RETURN : SDLK_UP);
	});
	second.waitFor("the menu after Save & Exit", [](GameEventHandler& root) { return TopSection<BeginSection>(root) != nullptr; });
	second.act([](DriverContext& context) { context.report(std::string("resumable ") + (context.root().HasResumableState() ? "yes" : "no")); });

	const Testing::ProgramDriver::Result secondRun = walk(second);
	ASSERT_TRUE(secondRun.succeeded()) << secondRun.describe();
	ASSERT_FALSE(secondRun.hitFrameLimit) << secondRun.describe();
	const std::string checkpoint = "checkpoint at " + std::to_string(std::int32_t(CheckpointX));
	expectReports(secondRun, {"first run answered", "particles 1", "difficulty 2", "J jumps", "resumable yes"});
	EXPECT_TRUE(std::any_of(secondRun.reports.begin(), secondRun.reports.end(), [&jumpOnJ](const std::string& line) { return line.rfind(jumpOnJ, 0) == 0; }))
		<< secondRun.describe();
	EXPECT_TRUE(std::any_of(secondRun.reports.begin(), secondRun.reports.end(), [&checkpoint](const std::string& line) { return line.rfind(checkpoint, 0) == 0; }))
		<< secondRun.describe();
	const auto before = firstRun.captures.find("options");
	const auto after = secondRun.captures.find("options");
	ASSERT_NE(before, firstRun.captures.end());
	ASSERT_NE(after, secondRun.captures.end()) << secondRun.describe();
	EXPECT_EQ(Testing::CompareFrames(after->second, before->second, "SinglePlayerPathProgramTest.options-after-restart"), 0u);

	// The third start: Continue resumes the level at the checkpoint.
	ProgramWalk third(Patience);
	third.waitFor("the menu", [](GameEventHandler& root) {
		return SettledMenu(root) != nullptr && TopSection<BeginSection>(root) != nullptr;
	}, 1500);
	third.wait(30);
	third.keysToward("Continue", [](DriverContext& context) {
		if (CurrentMenu(context.root()) == nullptr) {
			return std::int32_t(0);
		}
		return towardBeginEntry(context, BeginSection::ItemType::Continue);
	});
	third.waitFor("the resumed level", [](GameEventHandler& root) { return inLevel(root, FirstLevel); });
	third.act([](DriverContext& context) {
		Zelk2::Actors::Player* player = currentPlayer(context.root());
		char line[96];
		std::snprintf(line, sizeof(line), "resumed at %.0f, checkpoint at %.0f", double(player->_position.X), double(player->_checkpointPos.X));
		context.report(line);
	});
	third.wait(60);
	third.act([](DriverContext& context) { context.capture("resumed"); });

	const Testing::ProgramDriver::Result thirdRun = walk(third);
	ASSERT_TRUE(thirdRun.succeeded()) << thirdRun.describe();
	ASSERT_FALSE(thirdRun.hitFrameLimit) << thirdRun.describe();
	const std::string resumed = "resumed at " + std::to_string(std::int32_t(CheckpointX)) + ", " + checkpoint;
	expectReports(thirdRun, {resumed});
	compareWithOtherBuild(thirdRun, {"resumed"});

	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
	RecordProperty("duration_seconds", std::to_string(seconds));
	std::printf("The single-player path took %.1f s (%d, %d and %d frames)\n", seconds, firstRun.frames, secondRun.frames, thirdRun.frames);
}
