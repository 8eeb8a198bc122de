// The HUD as a player meets it in the real program, in both builds: a fixture level started from the
// menu (Play Story, Custom Levels, the level) opens from black; a coin shows its counter; a finger
// on the lower edge of the touch d-pad stomps; a virtual gamepad holding Y opens the weapon wheel,
// the stick pointing up and the release take the weapon of the top slot. Input goes through SDL's
// own event queue; the HUD's frame is the same in both builds.

#include "../LevelHandler/LevelTestSupport.h"
#include "Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/UI/HUD.h>
#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/CustomLevelSelectSection.h>
#include <Zelk2/UI/Menu/EpisodeSelectSection.h>
#include <Zelk2/UI/Menu/MainMenu.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using Testing::DriverContext;
using Zelk2::UI::HUD;
using Zelk2::UI::Menu::BeginSection;
using Zelk2::UI::Menu::CustomLevelSelectSection;
using Zelk2::UI::Menu::EpisodeSelectSection;
using Zelk2::UI::Menu::MainMenu;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	/** The frame timer has settled by then (see the main menu's program test). */
	constexpr std::int32_t SteadyFrame = 120;

	enum class Step
	{
		Menu,
		Story,
		Custom,
		Level,
		Hud,
		Touch,
		Lifted,
		Wheel,
		Pointed,
		Released,
		Three,
		Done,
	};
}

TEST(HUDProgramTest, TheLevelsHUDShowsCountsTakesTouchesAndOpensTheWheelFromAGamepad)
{
	if (std::getenv("DISPLAY") == nullptr) {
		GTEST_SKIP() << "needs the X server of the test run";
	}
	Testing::ProgramDriver::Options options;
	options.maxFrames = 3000;
	Testing::ProgramDriver driver(options);
	MenuProgram::WriteLegacyData(driver.workFolder() / "Source", MenuProgram::Seasons::Spring, true);
	ASSERT_TRUE(LevelTesting::writeContentLevel((driver.workFolder() / "Content").string(), "unknown/fixture", "HUD Hall"));
	// A resume file puts "Continue" first, so that Down reaches "Play Story".
	const std::filesystem::path config = driver.workFolder() / "home" / "config" / "Zelk\xc2\xb2 Solvane";
	std::filesystem::create_directories(config);
	ASSERT_TRUE(Testing::WriteFile((config / "Zelk2.resume").string(), ""));

	Step step = Step::Menu;
	std::int32_t keyAt = -1;
	std::int32_t heldKey = 0;
	std::int32_t stepAt = -1;
	std::int32_t levelAt = -1;
	std::int32_t pad = -1;
	// Each key is held for two frames and followed by two frames of rest.
	auto press = [&](DriverContext& context, std::int32_t key) {
		context.pressKey(key);
		keyAt = context.frame();
		heldKey = key;
	};
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		GameEventHandler& root = context.root();
		if (heldKey != 0) {
			if (context.frame() >= keyAt + 2) {
				context.releaseKey(heldKey);
				heldKey = 0;
			}
			return;
		}
		if (context.frame() < keyAt + 4) {
			return;
		}
		const auto& current = root.GetCurrentHandler();
		switch (step) {
			case Step::Menu: {
				if (MenuProgram::SettledMenu(root) == nullptr || context.frame() < SteadyFrame) {
					return;
				}
				// The first start's question is answered in a test of its own.
				Zelk2::PreferencesCache::FirstRun = false;
				root.SetCurrentHandler(Zelk2::IScreenHandler::Create<MainMenu>(&root, true));
				step = Step::Story;
				stepAt = context.frame();
				return;
			}
			case Step::Story:
			case Step::Custom: {
				MainMenu* menu = (current != nullptr ? current->As<MainMenu>() : nullptr);
				if (menu == nullptr || context.frame() - stepAt < 55) {
					return;
				}
				Zelk2::UI::Menu::MenuSection* section = menu->GetCurrentSection();
				if (auto* begin = section->As<BeginSection>()) {
					const bool onStory = (begin->GetItems()[std::size_t(begin->GetSelectedIndex())].Type == BeginSection::ItemType::PlayStory);
					press(context, onStory ? SDLK_RETURN : SDLK_DOWN);
				} else if (auto* episodes = section->As<EpisodeSelectSection>()) {
					const auto& item = episodes->GetItems()[std::size_t(episodes->GetSelectedIndex())];
					press(context, (item.Flags & EpisodeSelectSection::IsCustomLevels) != 0 ? SDLK_RETURN : SDLK_DOWN);
				} else if (auto* custom = section->As<CustomLevelSelectSection>()) {
					if (custom->IsIndexingComplete() && custom->GetItemCount() > 0) {
						context.report("custom level " + Testing::str(custom->GetItem(std::size_t(custom->GetSelectedIndex())).DisplayName));
						step = Step::Level;
						press(context, SDLK_RETURN);
					}
				}
				return;
			}
			case Step::Level: {
				Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
				if (level == nullptr) {
					// The sections after the list (the character and the difficulty) take their first choice.
					if (current != nullptr && current->As<MainMenu>() != nullptr && context.frame() - keyAt >= 30) {
						press(context, SDLK_RETURN);
					}
					return;
				}
				if (levelAt < 0) {
					levelAt = context.frame();
					HUD* hud = level->GetHUD();
					context.report(std::string("opens from black: ") + (hud != nullptr && hud->GetTransitionState() == HUD::TransitionState::FadeIn ? "yes" : "no"));
					return;
				}
				// A second for the level to open; the player gets a score, two weapons and a coin.
				if (context.frame() - levelAt >= 60) {
					Zelk2::Actors::Player* player = level->GetPlayers()[0];
					player->_score = 1234;
					player->_inventory.weaponAmmo[1] = 0x0A00;
					player->SetCurrentWeapon(Zelk2::Actors::WeaponType::Bouncer, 1);
					level->HandlePlayerCoins(player, 0, 1);
					context.report(std::string("transition: ") + (level->GetHUD()->GetTransitionState() == HUD::TransitionState::None ? "none" : "drawn"));
					step = Step::Hud;
					stepAt = context.frame();
				}
				return;
			}
			case Step::Hud: {
				Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
				if (level == nullptr || context.frame() - stepAt < 70) {
					return;
				}
				context.report("coins: " + std::to_string(level->GetHUD()->GetCoins()) + (level->GetHUD()->GetCoinsTime() >= 60.0f ? " shown" : " hidden"));
				context.capture("hud");
				// The lower edge of the d-pad, in the bottom-left corner of the view.
				const Vorn::Vector2i size = level->GetViewSize();
				context.touchDown(1, 73.0f / float(size.X), 1.0f - 40.0f / float(size.Y));
				step = Step::Touch;
				stepAt = context.frame();
				return;
			}
			case Step::Touch: {
				Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
				if (level == nullptr || context.frame() - stepAt < 2) {
					return;
				}
				const std::uint64_t held = level->GetPlayerInput(0).PressedActions;
				context.report(std::string("stomp held: ") + ((held & (1u << 4)) != 0 && (held & (1u << 3)) != 0 ? "yes" : "no"));
				const Vorn::Vector2i size = level->GetViewSize();
				context.touchUp(1, 73.0f / float(size.X), 1.0f - 40.0f / float(size.Y));
				step = Step::Lifted;
				stepAt = context.frame();
				return;
			}
			case Step::Lifted: {
				Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
				if (level == nullptr || context.frame() - stepAt < 2) {
					return;
				}
				context.report(std::string("stomp after lifting: ") + ((level->GetPlayerInput(0).PressedActions & (1u << 4)) != 0 ? "held" : "released"));
				pad = context.attachGamepad();
				step = Step::Wheel;
				stepAt = context.frame();
				return;
			}
			case Step::Wheel: {
				if (context.frame() - stepAt == 10) {
					context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_Y, true);
				}
				if (context.frame() - stepAt == 20) {
					context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -1.0f);
					step = Step::Pointed;
					stepAt = context.frame();
				}
				return;
			}
			case Step::Pointed: {
				Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
				if (level == nullptr || context.frame() - stepAt < 25) {
					return;
				}
				context.report("wheel open: " + std::to_string(std::int32_t(level->GetHUD()->GetWeaponWheelAnimation(0))));
				context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_Y, false);
				step = Step::Released;
				stepAt = context.frame();
				return;
			}
			case Step::Released: {
				Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
				if (level == nullptr || context.frame() - stepAt < 20) {
					return;
				}
				context.report("weapon after the wheel: " + std::to_string(std::int32_t(level->GetPlayers()[0]->_currentWeapon)));
				context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0.0f);
				// The same level for three players: the fourth quarter of the split screen has no view.
				Zelk2::LevelInitialization levelInit;
				levelInit.LevelName = level->GetLevelName();
				for (std::int32_t i = 0; i < 3; i++) {
					levelInit.PlayerCarryOvers[i].Type = 1;
				}
				root.ChangeLevel(std::move(levelInit));
				step = Step::Three;
				stepAt = context.frame();
				return;
			}
			case Step::Three: {
				Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
				if (level == nullptr || level->GetViewports().size() != 3) {
					stepAt = context.frame();
					return;
				}
				if (context.frame() - stepAt < 60) {
					return;
				}
				context.report("views: " + std::to_string(level->GetViewports().size()));
				context.capture("three");
				step = Step::Done;
				context.quit();
				return;
			}
			case Step::Done: return;
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "custom level HUD Hall")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "opens from black: yes")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "transition: none")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "coins: 1 shown")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "stomp held: yes")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "stomp after lifting: released")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "wheel open: 20")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "weapon after the wheel: 0")) << result.describe();

	EXPECT_TRUE(MenuProgram::Reported(result, "views: 3")) << result.describe();

	// The fourth quarter is opaque black, away from the dividers at its edges.
	auto three = result.captures.find("three");
	ASSERT_NE(three, result.captures.end()) << result.describe();
	const Testing::DriverImage& picture = three->second;
	std::int32_t lit = 0;
	for (std::int32_t y = picture.height * 55 / 100; y < picture.height * 90 / 100; y++) {
		for (std::int32_t x = picture.width * 55 / 100; x < picture.width * 95 / 100; x++) {
			lit += ((picture.at(x, y) & 0x00FFFFFFu) != 0 ? 1 : 0);
		}
	}
	EXPECT_EQ(lit, 0) << "pixels lit in the quarter without a view";
	const std::string otherThree = Testing::CompareWithOtherBuild(picture, "HUDProgramTest.three");
	EXPECT_TRUE(otherThree.empty()) << otherThree;

	auto found = result.captures.find("hud");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const std::string other = Testing::CompareWithOtherBuild(found->second, "HUDProgramTest.hud");
	EXPECT_TRUE(other.empty()) << other;
}
