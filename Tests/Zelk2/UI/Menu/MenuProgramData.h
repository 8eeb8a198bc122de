#pragma once

// What the menus' program tests give the real program: a legacy base-game folder to convert, and the
// moment the main menu has settled; and what they read of it: the current menu's top section, the
// current level.

#include "../../Compatibility/Fixtures/AnimLibraryWriter.h"
#include "../../Compatibility/Fixtures/DataLibraryWriter.h"
#include "../../Compatibility/Fixtures/LegacyEpisodeWriter.h"
#include "../../Compatibility/Fixtures/LegacyLevelWriter.h"
#include "../../Compatibility/Fixtures/LegacyTilesetWriter.h"

#include <Support/ProgramDriver.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/CustomLevelSelectSection.h>
#include <Zelk2/UI/Menu/EpisodeSelectSection.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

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

	/** The section on top of the current main menu when it is a `T`; null otherwise. */
	template<class T>
	T* TopSection(GameEventHandler& root)
	{
		const auto& current = root.GetCurrentHandler();
		Zelk2::UI::Menu::MainMenu* menu = (current != nullptr ? current->As<Zelk2::UI::Menu::MainMenu>() : nullptr);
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
		The key that takes the menu's `section` one step toward the first custom level: Play Story,
		then Custom Levels, then the first level once the list is indexed; 0 while there is nothing to
		press yet. When the key starts the level, `chosen` is set and the level's name is reported
		("custom level <name>").
	*/
	inline std::int32_t KeyTowardCustomLevel(DriverContext& context, Zelk2::UI::Menu::MenuSection& section, bool& chosen)
	{
		using Zelk2::UI::Menu::BeginSection;
		using Zelk2::UI::Menu::CustomLevelSelectSection;
		using Zelk2::UI::Menu::EpisodeSelectSection;
		chosen = false;
		if (auto* begin = section.As<BeginSection>()) {
			const bool onStory = (begin->GetItems()[std::size_t(begin->GetSelectedIndex())].Type == BeginSection::ItemType::PlayStory);
			return (onStory ? SDLK_RETURN : SDLK_DOWN);
		}
		if (auto* episodes = section.As<EpisodeSelectSection>()) {
			const auto& item = episodes->GetItems()[std::size_t(episodes->GetSelectedIndex())];
			return ((item.Flags & EpisodeSelectSection::IsCustomLevels) != 0 ? SDLK_RETURN : SDLK_DOWN);
		}
		if (auto* custom = section.As<CustomLevelSelectSection>()) {
			if (custom->IsIndexingComplete() && custom->GetItemCount() > 0) {
				context.report("custom level " + Testing::str(custom->GetItem(std::size_t(custom->GetSelectedIndex())).DisplayName));
				chosen = true;
				return SDLK_RETURN;
			}
		}
		return 0;
	}

	/** Whether the child reported `line`. */
	inline bool Reported(const Testing::ProgramDriver::Result& result, const std::string& line)
	{
		return std::find(result.reports.begin(), result.reports.end(), line) != result.reports.end();
	}
}
