// The main menu in the real program, in both builds, over legacy data written by the fixture
// writers with the tile set "easter99" (and "xmas2" in December): the first start converts the data
// and opens the menu; after the intro the menu starts white and is clear 50 frames later over the
// season's horizon; Down and Return on "Play Story" slide the episodes in from the right; Return on
// the episode, then Hard and Start, start the fixture level. Frames are compared between the builds.

#include "Zelk2/UI/Menu/MenuProgramData.h"
#include "Zelk2/Compatibility/Fixtures/AnimLibraryWriter.h"
#include "Zelk2/Compatibility/Fixtures/DataLibraryWriter.h"
#include "Zelk2/Compatibility/Fixtures/LegacyEpisodeWriter.h"
#include "Zelk2/Compatibility/Fixtures/LegacyLevelWriter.h"
#include "Zelk2/Compatibility/Fixtures/LegacyTilesetWriter.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Vorn/Graphics/Viewport.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Canvas.h>
#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/EpisodeSelectSection.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>
#include <Zelk2/UI/Menu/StartGameOptionsSection.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using Zelk2::UI::Menu::BeginSection;
using Zelk2::UI::Menu::EpisodeSelectSection;
using Zelk2::UI::Menu::MainMenu;
using Zelk2::UI::Menu::StartGameOptionsSection;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	/** 20 December 2024, noon UTC: the Christmas season. */
	constexpr std::int64_t December = 1734696000000;

	/**
		The frame from which a menu of the test's own is opened. The frame timer's factor averages the
		last frames and starts off the nominal rate; by this frame it has settled, so that the menu
		scrolls and moves alike in every run and in both builds, however many frames the first start's
		conversion took.
	*/
	constexpr std::int32_t SteadyFrame = 120;

	std::uint8_t red(std::uint32_t pixel)
	{
		return std::uint8_t(pixel);
	}
	std::uint8_t green(std::uint32_t pixel)
	{
		return std::uint8_t(pixel >> 8);
	}
	std::uint8_t blue(std::uint32_t pixel)
	{
		return std::uint8_t(pixel >> 16);
	}

	bool near(std::uint32_t pixel, int r, int g, int b, int tolerance)
	{
		return std::abs(int(red(pixel)) - r) <= tolerance && std::abs(int(green(pixel)) - g) <= tolerance && std::abs(int(blue(pixel)) - b) <= tolerance;
	}

	/** The horizon's pixels: the middle row of the frame, left of every text. */
	std::vector<std::uint32_t> horizon(const DriverImage& frame)
	{
		std::vector<std::uint32_t> pixels;
		for (std::int32_t y = frame.height / 2 - 2; y <= frame.height / 2 + 2; y++) {
			for (std::int32_t x = 0; x < frame.width / 6; x++) {
				pixels.push_back(frame.at(x, y));
			}
		}
		return pixels;
	}

	/** The ceiling above the horizon at column `x`: where the scrolling tile image shows. */
	std::vector<std::uint32_t> ceiling(const DriverImage& frame, std::int32_t x)
	{
		std::vector<std::uint32_t> pixels;
		for (std::int32_t y = 0; y < frame.height / 4; y++) {
			pixels.push_back(frame.at(x, y));
		}
		return pixels;
	}

	const DriverImage* capture(const Testing::ProgramDriver::Result& result, const std::string& name)
	{
		auto found = result.captures.find(name);
		return (found != result.captures.end() ? &found->second : nullptr);
	}

}

TEST(MainMenuScreenTest, TheMenuOpensOverTheEasterHorizonAndAStoryGameStartsFromIt)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 3000;
	Testing::ProgramDriver driver(options);
	MenuProgram::WriteLegacyData(driver.workFolder() / "Source", MenuProgram::Seasons::Spring);
	// A resume file puts "Continue" first, so that Down reaches "Play Story".
	const std::filesystem::path config = driver.workFolder() / "home" / "config" / "Zelk\xc2\xb2 Solvane";
	std::filesystem::create_directories(config);
	ASSERT_TRUE(Testing::WriteFile((config / "Zelk2.resume").string(), ""));

	std::int32_t opened = -1;
	std::int32_t episodesAt = -1;
	std::int32_t startAt = -1;
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		GameEventHandler& root = context.root();
		if (opened < 0) {
			if (MenuProgram::SettledMenu(root) != nullptr && context.frame() >= SteadyFrame) {
				// The first start's question is answered in a test of its own.
				Zelk2::PreferencesCache::FirstRun = false;
				// As the root controller opens it when the intro has played.
				root.SetCurrentHandler(Zelk2::IScreenHandler::Create<MainMenu>(&root, true));
				opened = context.frame();
			}
			return;
		}
		const std::int32_t frame = context.frame() - opened;
		MainMenu* menu = root.GetCurrentHandler()->As<MainMenu>();
		if (frame == 1) {
			context.capture("white");
			context.report("theme " + std::to_string(std::int32_t(menu->GetTheme())));
		} else if (frame == 52) {
			context.capture("clear");
		} else if (frame == 55) {
			auto* begin = menu->GetCurrentSection()->As<BeginSection>();
			context.report("selected " + std::to_string(begin != nullptr ? begin->GetSelectedIndex() : -1));
			context.pressKey(SDLK_DOWN);
		} else if (frame == 57) {
			context.releaseKey(SDLK_DOWN);
		} else if (frame == 60) {
			auto* begin = menu->GetCurrentSection()->As<BeginSection>();
			const bool onStory = begin != nullptr && begin->GetItems()[std::size_t(begin->GetSelectedIndex())].Type == BeginSection::ItemType::PlayStory;
			context.report(onStory ? "on Play Story" : "elsewhere");
			context.pressKey(SDLK_RETURN);
		} else if (frame == 62) {
			context.releaseKey(SDLK_RETURN);
		} else if (episodesAt < 0 && frame > 62 && menu != nullptr && menu->GetCurrentSection()->As<EpisodeSelectSection>() != nullptr) {
			episodesAt = frame;
			const Zelk2::UI::Menu::SectionTransition& transition = menu->GetTransition();
			Zelk2::UI::Canvas scratch;
			transition.Apply(scratch, true, menu->GetTransitionInfo(), menu->GetViewSize());
			context.report(std::string("episodes ") + (transition.State == Zelk2::UI::Menu::SectionTransition::Forward ? "pushed" : "shown") +
				(scratch.DrawOffset.X > 0.0f && scratch.DrawOffset.Y == 0.0f ? " from the right" : " from elsewhere"));
			auto* episodes = menu->GetCurrentSection()->As<EpisodeSelectSection>();
			for (const auto& item : episodes->GetItems()) {
				context.report("episode " + std::string(item.Description.Name.data(), item.Description.Name.size()) + " " + std::to_string(item.Flags));
			}
		} else if (episodesAt > 0 && frame == episodesAt + 20) {
			context.capture("episodes");
			context.pressKey(SDLK_RETURN);
		} else if (episodesAt > 0 && frame == episodesAt + 22) {
			context.releaseKey(SDLK_RETURN);
		} else if (episodesAt > 0 && startAt < 0 && frame > episodesAt + 22 && menu != nullptr &&
			menu->GetCurrentSection()->As<Zelk2::UI::Menu::MenuSection>() != nullptr && menu->GetSectionCount() == 3) {
			startAt = frame + 20;
		} else if (startAt > 0 && menu != nullptr) {
			const std::int32_t step = frame - startAt;
			static constexpr std::int32_t Keys[] = {SDLK_UP, SDLK_RIGHT, SDLK_DOWN};
			if (step >= 0 && step < 6) {
				if (step % 2 == 0) {
					context.pressKey(Keys[step / 2]);
				} else {
					context.releaseKey(Keys[step / 2]);
				}
			} else if (step == 8) {
				context.capture("start");
				context.pressKey(SDLK_RETURN);
			} else if (step == 10) {
				context.releaseKey(SDLK_RETURN);
			}
		} else if (startAt > 0 && menu == nullptr) {
			auto* level = root.GetCurrentHandler()->As<Zelk2::LevelHandler>();
			const Haxel::Containers::StringView name = (level != nullptr ? level->GetLevelName() : Haxel::Containers::StringView());
			context.report("level " + std::string(name.data(), name.size()));
			context.quit();
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();

	EXPECT_TRUE(MenuProgram::Reported(result, "theme 1")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "selected 0")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "on Play Story")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "episodes pushed from the right")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "episode prince 1")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "level prince/01_castle1")) << result.describe();

	const DriverImage* white = capture(result, "white");
	const DriverImage* clear = capture(result, "clear");
	ASSERT_TRUE(white != nullptr && clear != nullptr) << result.describe();
	EXPECT_TRUE(near(white->at(white->width / 2, white->height / 2), 250, 250, 250, 8)) << "white after the intro";
	for (std::uint32_t pixel : horizon(*clear)) {
		ASSERT_TRUE(near(pixel, 25, 89, 255, 3)) << "light blue, without stars: " << std::hex << pixel;
	}
	const DriverImage* start = capture(result, "start");
	ASSERT_NE(start, nullptr) << result.describe();
	EXPECT_TRUE(ceiling(*clear, 4) != ceiling(*start, 4)) << "the background scrolls between the frames";
	for (const char* name : {"clear", "episodes", "start"}) {
		const DriverImage* frame = capture(result, name);
		ASSERT_NE(frame, nullptr) << name;
		const std::string other = Testing::CompareWithOtherBuild(*frame, std::string("MainMenuScreenTest.") + name);
		EXPECT_TRUE(other.empty()) << other;
	}
}

TEST(MainMenuScreenTest, InDecemberTheChristmasTileSetGivesANightHorizonWithStars)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.date = December;
	// The frames go on while the first start converts the data, which a loaded machine makes slow.
	options.maxFrames = 3000;
	Testing::ProgramDriver driver(options);
	MenuProgram::WriteLegacyData(driver.workFolder() / "Source", MenuProgram::Seasons::SpringAndWinter);

	std::int32_t opened = -1;
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		GameEventHandler& root = context.root();
		if (opened < 0) {
			if (MenuProgram::SettledMenu(root) != nullptr && context.frame() >= SteadyFrame) {
				// A menu of its own, so that its age at each frame (its scroll, its texts' motion) is the same in both
				// builds however long the first start took. The first start's question is answered in a test of its own.
				Zelk2::PreferencesCache::FirstRun = false;
				root.SetCurrentHandler(Zelk2::IScreenHandler::Create<MainMenu>(&root, false));
				opened = context.frame();
				context.report("theme " + std::to_string(std::int32_t(root.GetCurrentHandler()->As<MainMenu>()->GetTheme())));
			}
			return;
		}
		MainMenu* menu = root.GetCurrentHandler()->As<MainMenu>();
		Vorn::Viewport* background = menu->GetTexturedBackgroundPass().GetViewport();
		const auto& chain = Vorn::Viewport::GetChain();
		const bool inChain = std::find(chain.begin(), chain.end(), background) != chain.end();
		switch (context.frame() - opened) {
			case 20: context.report(std::string("background ") + (inChain ? "drawn again" : "kept")); break;
			case 40: context.capture("christmas"); break;
			case 41:
				menu->ApplyPreferencesChanged(Zelk2::UI::Menu::ChangedPreferencesType::Graphics);
				context.report(std::string("after graphics ") + (std::find(chain.begin(), chain.end(), background) != chain.end() ? "drawn again" : "kept"));
				break;
			case 42: context.report(std::string("then ") + (inChain ? "drawn again" : "kept")); break;
			case 43: context.quit(); break;
			default: break;
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "theme 4")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "background kept")) << "the tile image is drawn on the first two frames, then kept";
	EXPECT_TRUE(MenuProgram::Reported(result, "after graphics drawn again")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "then kept")) << "drawn once more, then it leaves the chain" << result.describe();
	const DriverImage* frame = capture(result, "christmas");
	ASSERT_NE(frame, nullptr) << result.describe();
	std::size_t night = 0, stars = 0;
	const std::vector<std::uint32_t> pixels = horizon(*frame);
	for (std::uint32_t pixel : pixels) {
		night += (near(pixel, 0, 0, 15, 3) ? 1 : 0);
		stars += (red(pixel) > 200 && green(pixel) > 200 && blue(pixel) > 200 ? 1 : 0);
	}
	EXPECT_EQ(night + stars, pixels.size()) << "near black, or a star";
	EXPECT_GT(stars, 0u);
	const std::string other = Testing::CompareWithOtherBuild(*frame, "MainMenuScreenTest.christmas");
	EXPECT_TRUE(other.empty()) << other;
}

TEST(MainMenuScreenTest, WithoutDataTheMenuOpensTheDataFolderAndQuitEndsTheProgram)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver driver;
	std::int32_t opened = -1;
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		MainMenu* menu = MenuProgram::SettledMenu(context.root());
		if (opened < 0) {
			if (menu != nullptr) {
				opened = context.frame();
				auto* begin = menu->GetCurrentSection()->As<BeginSection>();
				context.report(std::string("playable ") + (begin != nullptr && begin->IsPlayable() ? "yes" : "no"));
			}
			return;
		}
		// Return on the notice's entry, then Menu jumps to Quit and Return quits: the program ends by itself.
		static constexpr std::int32_t Keys[] = {SDLK_RETURN, SDLK_ESCAPE, SDLK_RETURN};
		const std::int32_t step = context.frame() - opened - 5;
		if (step >= 0 && step < 12 && step % 4 == 0) {
			context.pressKey(Keys[step / 4]);
		} else if (step >= 0 && step < 12 && step % 4 == 2) {
			context.releaseKey(Keys[step / 4]);
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	EXPECT_FALSE(result.hitFrameLimit) << "Quit ended the program";
	EXPECT_TRUE(MenuProgram::Reported(result, "playable no")) << result.describe();
	ASSERT_EQ(result.opened.size(), 1u) << result.describe();
	EXPECT_NE(result.opened[0].find("Source"), std::string::npos) << result.opened[0];
}
