#pragma once

// What the menus' program tests give the real program: a legacy base-game folder to convert, and the
// moment the main menu has settled; and what they read of it: the current menu's top section, the
// current level. The steps of a ProgramWalk (Support/ProgramWalk.h) from the start-up into a level
// are here too, for every program test that plays one:
//
//   Testing::ProgramWalk walk;
//   MenuProgram::OnSettledMenu(walk, MenuProgram::LevelSteadyFrame, [](DriverContext& context) {
//       context.root().ChangeLevel(LevelTesting::levelRecord("tests/view", {1}));
//   });
//   MenuProgram::OnLevel(walk, 1, [](DriverContext&, Zelk2::LevelHandler& level) { ... });
//
// or, as a player goes, by keys from a fresh main menu to the first custom level
// (MenuProgram::IntoCustomLevel).

#include "../../Compatibility/Fixtures/AnimLibraryWriter.h"
#include "../../Compatibility/Fixtures/DataLibraryWriter.h"
#include "../../Compatibility/Fixtures/LegacyEpisodeWriter.h"
#include "../../Compatibility/Fixtures/LegacyLevelWriter.h"
#include "../../Compatibility/Fixtures/LegacyTilesetWriter.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/CustomLevelSelectSection.h>
#include <Zelk2/UI/Menu/EpisodeSelectSection.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace Testing::MenuProgram
{
	/** The seasons' tile sets a legacy folder brings, beside the episode's own. */
	enum class Seasons
	{
		None,
		/** The spring set, used by a level of no episode. */
		Spring,
		/** The spring and winter sets. */
		SpringAndWinter,
	};

	/**
		A legacy base-game folder: the animation library, a data library, the episode "Formerly a Prince" of
		one level, the seasons' tile sets and, with `homeEpisode`, a second episode "Home Cooked Levels"
		that starts on the spring level.
	*/
	inline void WriteLegacyData(const std::filesystem::path& source, Seasons seasons, bool homeEpisode = false)
	{
		Fixtures::AnimLibrary library = Fixtures::AnimLibraryWriter::Empty(109);
		library.sets[0].samples.resize(1);
		library.sets[0].samples[0].data = "sound";
		Fixtures::AddCarrot(library);
		ASSERT_TRUE(Testing::WriteFile((source / "Anims.qza").string(), Fixtures::AnimLibraryWriter::Write(library)));
		Fixtures::DataLibrary data;
		data.items.push_back({"SoundFXList.Ending", 0, Fixtures::DataLibraryWriter::SfxList({{1, 1, 64, 32}})});
		ASSERT_TRUE(Testing::WriteFile((source / "Data.qzd").string(), Fixtures::DataLibraryWriter::Write(data)));

		Fixtures::LegacyLevel level = Fixtures::LegacyLevelWriter::Simple(4, 3);
		level.tileset = "castle1.qzt";
		Fixtures::LegacyLevelWriter::WriteFile((source / "castle1.qzl").string(), level);
		ASSERT_TRUE(Testing::WriteFile((source / "castle1.qzt").string(), Fixtures::LegacyTilesetWriter::Write(Fixtures::LegacyTilesetWriter::Indexed(5))));
		// The conversion takes the tile sets that levels use: a level of no episode uses each season's set. The menu's
		// block of tiles lies at 360 and beyond.
		auto writeSeason = [&source](const std::string& levelName, const std::string& tileset, std::int32_t tiles) {
			Fixtures::LegacyLevel seasonal = Fixtures::LegacyLevelWriter::Simple(4, 3);
			seasonal.tileset = tileset + ".qzt";
			Fixtures::LegacyLevelWriter::WriteFile((source / (levelName + ".qzl")).string(), seasonal);
			ASSERT_TRUE(Testing::WriteFile((source / (tileset + ".qzt")).string(),
				Fixtures::LegacyTilesetWriter::Write(Fixtures::LegacyTilesetWriter::Indexed(tiles))));
		};
		if (seasons != Seasons::None) {
			writeSeason("meadow", "easter99", 440);
		}
		if (seasons == Seasons::SpringAndWinter) {
			writeSeason("frost", "xmas2", 500);
		}

		Fixtures::LegacyEpisode episode;
		episode.firstLevel = "castle1";
		episode.displayName = "Formerly a Prince";
		ASSERT_TRUE(Testing::WriteFile((source / "Prince.qze").string(), Fixtures::LegacyEpisodeWriter::Write(episode)));
		if (homeEpisode) {
			Fixtures::LegacyEpisode home;
			home.firstLevel = "meadow";
			home.displayName = "Home Cooked Levels";
			ASSERT_TRUE(Testing::WriteFile((source / "Home.qze").string(), Fixtures::LegacyEpisodeWriter::Write(home)));
		}
	}

	/** The current screen as the main menu once the start-up check has ended; null before. */
	inline Zelk2::UI::Menu::MainMenu* SettledMenu(GameEventHandler& root)
	{
		const auto& current = root.GetCurrentHandler();
		if ((root.GetStateFlags() & Zelk2::RootControllerFlags::IsVerified) == 0 || current == nullptr) {
			return nullptr;
		}
		return current->As<Zelk2::UI::Menu::MainMenu>();
	}

	/** The current screen when it is a main menu; null otherwise. */
	inline Zelk2::UI::Menu::MainMenu* CurrentMenu(GameEventHandler& root)
	{
		const auto& current = root.GetCurrentHandler();
		return (current != nullptr ? current->As<Zelk2::UI::Menu::MainMenu>() : nullptr);
	}

	/** The section on top of the current main menu when it is a `T`; null otherwise. */
	template<class T>
	T* TopSection(GameEventHandler& root)
	{
		Zelk2::UI::Menu::MainMenu* menu = CurrentMenu(root);
		Zelk2::UI::Menu::MenuSection* section = (menu != nullptr ? menu->GetCurrentSection() : nullptr);
		return (section != nullptr ? section->As<T>() : nullptr);
	}

	/** The current screen when it is a level; null otherwise. */
	inline Zelk2::LevelHandler* CurrentLevel(GameEventHandler& root)
	{
		const auto& current = root.GetCurrentHandler();
		return (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
	}

	/**
		The frame timer's factor averages the last frames and starts off the nominal rate; from these
		frames of a run on it has settled, however many frames the start-up's checks and the first
		start's conversion took. A level started from `LevelSteadyFrame` on has the same time (which
		its lighting's noise follows) at every capture in every run and both builds; a menu of the
		test's own opened from `MenuSteadyFrame` on scrolls and moves alike.
	*/
	constexpr std::int32_t LevelSteadyFrame = 60;
	constexpr std::int32_t MenuSteadyFrame = 120;

	/** Waits until the start-up has settled on the main menu, not before frame `from` of the run, and does `then` in that frame. */
	inline void OnSettledMenu(ProgramWalk& walk, std::int32_t from, std::function<void(DriverContext&)> then)
	{
		walk.add("the settled main menu", [from, then = std::move(then)](DriverContext& context, std::int32_t) {
			if (SettledMenu(context.root()) == nullptr || context.frame() < from) {
				return false;
			}
			then(context);
			return true;
		});
	}

	/** Waits until the current screen is a level with `players` players, and does `then` with it in that frame. */
	inline void OnLevel(ProgramWalk& walk, std::size_t players, std::function<void(DriverContext&, Zelk2::LevelHandler&)> then = {})
	{
		walk.add("a level of " + std::to_string(players) + " players", [players, then = std::move(then)](DriverContext& context, std::int32_t) {
			Zelk2::LevelHandler* level = CurrentLevel(context.root());
			if (level == nullptr || level->GetPlayers().size() != players) {
				return false;
			}
			if (then) {
				then(context, *level);
			}
			return true;
		});
	}

	/**
		A step in the current level: `step` is tried with it every frame (`frame` as in
		ProgramWalk::Step) until it returns true. When the level has gone (another screen, or a level
		without players) "the level went away" is reported and the run ends.
	*/
	inline void InLevel(ProgramWalk& walk, std::string name, std::function<bool(DriverContext&, Zelk2::LevelHandler&, std::int32_t frame)> step)
	{
		walk.add(std::move(name), [step = std::move(step)](DriverContext& context, std::int32_t frame) {
			Zelk2::LevelHandler* level = CurrentLevel(context.root());
			if (level == nullptr || level->GetPlayers().empty()) {
				context.report("the level went away");
				context.quit();
				return true;
			}
			return step(context, *level, frame);
		});
	}

	/** Waits `frames` frames and then for a level as the current screen, and does `then` with it in that frame. */
	inline void InLevelAfter(ProgramWalk& walk, std::string name, std::int32_t frames, std::function<void(DriverContext&, Zelk2::LevelHandler&)> then)
	{
		walk.add(std::move(name), [frames, then = std::move(then)](DriverContext& context, std::int32_t frame) {
			Zelk2::LevelHandler* level = (frame < frames ? nullptr : CurrentLevel(context.root()));
			if (level == nullptr) {
				return false;
			}
			then(context, *level);
			return true;
		});
	}

	/**
		Once the start-up has settled on the main menu, from `MenuSteadyFrame` on: `then`, and a fresh
		main menu in the settled one's place, the first start's question answered (a test of its own
		asks it).
	*/
	inline void FreshMenu(ProgramWalk& walk, std::function<void(DriverContext&)> then = {})
	{
		OnSettledMenu(walk, MenuSteadyFrame, [then = std::move(then)](DriverContext& context) {
			if (then) {
				then(context);
			}
			Zelk2::PreferencesCache::FirstRun = false;
			context.root().SetCurrentHandler(Zelk2::IScreenHandler::Create<Zelk2::UI::Menu::MainMenu>(&context.root(), true));
		});
	}

	/**
		The keys of the walk into a custom level, as a player taps them: each held for two frames and
		followed by two frames of rest. `frame` is the step's own count (ProgramWalk::Step).
	*/
	struct KeyTaps
	{
		std::int32_t held = 0;
		std::int32_t pressedAt = -4;

		/** Whether the last key is still held or resting; it is let go in the second frame after it went down. */
		bool busy(DriverContext& context, std::int32_t frame)
		{
			if (held != 0) {
				if (frame >= pressedAt + 2) {
					context.releaseKey(held);
					held = 0;
				}
				return true;
			}
			return frame < pressedAt + 4;
		}
		void press(DriverContext& context, std::int32_t key, std::int32_t frame)
		{
			context.pressKey(key);
			held = key;
			pressedAt = frame;
		}
	};

	/**
		From a fresh main menu, once it has been open for 55 frames: Down to "Play Story" and Return,
		Down to the custom levels among the episodes and Return ("custom levels chosen" reported).
		The step after comes with the custom levels' section, four frames after that last Return.
	*/
	inline void KeysToCustomLevels(ProgramWalk& walk)
	{
		using Zelk2::UI::Menu::BeginSection;
		using Zelk2::UI::Menu::EpisodeSelectSection;
		walk.add("the custom levels", [keys = KeyTaps(), onStory = false](DriverContext& context, std::int32_t frame) mutable {
			Zelk2::UI::Menu::MainMenu* menu = CurrentMenu(context.root());
			if (keys.busy(context, frame) || menu == nullptr || frame < 55) {
				return false;
			}
			if (auto* begin = menu->GetCurrentSection()->As<BeginSection>()) {
				// "Play Story" is chosen in the frame after the one that finds it selected.
				if (onStory) {
					keys.press(context, SDLK_RETURN, frame);
				} else if (begin->GetItems()[std::size_t(begin->GetSelectedIndex())].Type == BeginSection::ItemType::PlayStory) {
					onStory = true;
				} else {
					keys.press(context, SDLK_DOWN, frame);
				}
			} else if (auto* episodes = menu->GetCurrentSection()->As<EpisodeSelectSection>()) {
				if ((episodes->GetItems()[std::size_t(episodes->GetSelectedIndex())].Flags & EpisodeSelectSection::IsCustomLevels) != 0) {
					context.pressKey(SDLK_RETURN);
					context.report("custom levels chosen");
					return true;
				}
				keys.press(context, SDLK_DOWN, frame);
			}
			return false;
		});
		walk.release(SDLK_RETURN);
	}

	/**
		The whole way from the start-up into the first custom level by keys, as a player goes: a fresh
		main menu (`onMenu` first), the keys to the custom levels, Return on the first level of the list
		once it is indexed ("custom level <name>" reported), and Return on each section after it (the
		character, the difficulty) every 30 frames, until the level is the current screen; `inLevel`
		runs in that frame.
	*/
	inline void IntoCustomLevel(ProgramWalk& walk, std::function<void(DriverContext&)> onMenu = {},
		std::function<void(DriverContext&, Zelk2::LevelHandler&)> inLevel = {})
	{
		using Zelk2::UI::Menu::CustomLevelSelectSection;
		FreshMenu(walk, std::move(onMenu));
		KeysToCustomLevels(walk);
		walk.add("the first custom level", [inLevel = std::move(inLevel), keys = KeyTaps(), chosen = false](DriverContext& context, std::int32_t frame) mutable {
			if (keys.busy(context, frame)) {
				return false;
			}
			if (Zelk2::LevelHandler* level = CurrentLevel(context.root()); level != nullptr && chosen) {
				if (inLevel) {
					inLevel(context, *level);
				}
				return true;
			}
			Zelk2::UI::Menu::MainMenu* menu = CurrentMenu(context.root());
			if (menu == nullptr) {
				return false;
			}
			if (chosen) {
				// The sections after the list take their first choice.
				if (frame - keys.pressedAt < 30) {
					return false;
				}
			} else {
				auto* custom = menu->GetCurrentSection()->As<CustomLevelSelectSection>();
				if (custom == nullptr || !custom->IsIndexingComplete() || custom->GetItemCount() == 0) {
					return false;
				}
				context.report("custom level " + Testing::str(custom->GetItem(std::size_t(custom->GetSelectedIndex())).DisplayName));
				chosen = true;
			}
			keys.press(context, SDLK_RETURN, frame);
			return false;
		});
	}

	/** Whether the child reported `line`. */
	inline bool Reported(const Testing::ProgramDriver::Result& result, const std::string& line)
	{
		return std::find(result.reports.begin(), result.reports.end(), line) != result.reports.end();
	}
}
