// The HUD as a player meets it in the real program, in both builds: a fixture level started from the
// menu (Play Story, Custom Levels, the level) opens from black; the score, the hearts and the ammunition
// lie where a painted picture puts them; a coin shows its counter; a finger on the lower edge of the
// touch d-pad stomps; a virtual gamepad holding Y opens the weapon wheel, the stick pointing up and the
// release take the weapon of the top slot; the fourth quarter of three views is black and the dividers
// of four are the lines a painted picture draws. Input goes through SDL's own event queue; the HUD's
// frames are the same in both builds.
//
// The hearts and the weapon icons are sheets the conversion of the user's data writes: the test writes
// them into the program's cache with the fixture writer once the conversion has run. The texts are
// drawn with a font of the test's own, whose glyphs are plain blocks of one colour, so that a picture
// of rectangles shows where each character lies.

#include "../LevelHandler/LevelTestSupport.h"
#include "../Resources/ImageFileTestSupport.h"
#include "Fixtures/FontWriter.h"
#include "Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/UI/HUD.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using Testing::DriverContext;
using Zelk2::UI::HUD;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	/** The palette indices of the test's pictures; the level's tile set brings the test palette, index i being (i, 2i, 3i). */
	constexpr std::uint8_t GlyphIndex = 200;
	constexpr std::uint8_t HeartIndex = 120;
	constexpr std::uint8_t BouncerIndex = 60;
	constexpr std::int32_t GlyphWidth = 5;
	constexpr std::int32_t GlyphAdvance = 8;
	constexpr std::int32_t FontLineHeight = 16;
	/** The heart: a block with its top-left corner cut, so that a picture turned or flipped would not match. */
	constexpr std::int32_t HeartWidth = 12, HeartHeight = 10;
	constexpr std::int32_t BouncerWidth = 14, BouncerHeight = 10;
	constexpr std::int32_t Health = 3;

	std::uint32_t paletteColour(std::uint8_t index)
	{
		return Testing::rgb(index, std::uint8_t(2 * index), std::uint8_t(3 * index));
	}

	/** Digit d is a block 6 + d pixels high, 'x' one of 4 pixels that begins 4 lower; every glyph is as wide as the others. */
	std::int32_t glyphHeight(char c)
	{
		return (c == 'x' ? 4 : 6 + (c - '0'));
	}
	std::int32_t glyphTop(char c)
	{
		return (c == 'x' ? 4 : 0);
	}

	/**
		The small font of the run: the digits and 'x', blocks of one palette index on an atlas of that
		index everywhere (so that filtering at a glyph's edge meets the same colour); other characters
		take no room. The menus draw with it too, which the test does not look at.
	*/
	std::string blockFont()
	{
		Fixtures::FontFile file;
		file.width = 128;
		file.height = 16;
		file.lineHeight = FontLineHeight;
		file.firstAscii = 0;
		file.ascii.resize(128);
		std::uint16_t x = 0;
		for (char c : std::string("0123456789x")) {
			file.ascii[std::size_t(c)] = Fixtures::FontGlyph{x, 0, std::uint8_t(GlyphWidth), std::uint8_t(glyphHeight(c)), 0,
				std::int8_t(glyphTop(c)), std::uint8_t(GlyphAdvance)};
			x = std::uint16_t(x + GlyphWidth + 1);
		}
		file.pixels.assign(std::size_t(file.width) * file.height, GlyphIndex);
		return Fixtures::FontWriter::Write(file);
	}

	/** A one-frame sheet of `index`, as the conversion writes the HUD's pictures. */
	std::string blockSheet(std::int32_t width, std::int32_t height, std::uint8_t index, bool cutCorner)
	{
		ImageFileTesting::Aura aura;
		aura.frameWidth = std::uint32_t(width);
		aura.frameHeight = std::uint32_t(height);
		aura.columns = 1;
		aura.rows = 1;
		aura.frameCount = 1;
		aura.pixels.assign(std::size_t(width) * std::size_t(height), index);
		if (cutCorner) {
			for (std::int32_t y = 0; y < 3; y++) {
				for (std::int32_t x = 0; x < 3 - y; x++) {
					aura.pixels[std::size_t(y * width + x)] = 0;
				}
			}
		}
		return aura.bytes();
	}

	/** Paints the pixels whose centres lie in [x0, x1) × [y0, y1), the way a quad of those edges covers them. */
	void paint(Testing::DriverImage& image, float x0, float y0, float x1, float y1, std::uint32_t colour)
	{
		image.fill(std::int32_t(std::ceil(x0 - 0.5f)), std::int32_t(std::ceil(y0 - 0.5f)), std::int32_t(std::ceil(x1 - 0.5f)),
			std::int32_t(std::ceil(y1 - 0.5f)), colour);
	}

	/**
		A text of the block font as the HUD draws it from (x, y), top-left aligned: each glyph at its
		pen position rounded to whole pixels, `scale` times its size; the pen moves by the advance times
		the scale and the character spacing.
	*/
	void paintText(Testing::DriverImage& image, const std::string& text, float x, float y, float scale, float charSpacing)
	{
		float pen = x;
		for (char c : text) {
			const float left = std::round(pen);
			const float top = std::round(y + float(glyphTop(c)) * scale);
			paint(image, left, top, left + float(GlyphWidth) * scale, top + float(glyphHeight(c)) * scale, paletteColour(GlyphIndex));
			pen += float(GlyphAdvance) * scale * charSpacing;
		}
	}

	/** The heart sheet's picture with its top-left corner at (x, y). */
	void paintHeart(Testing::DriverImage& image, std::int32_t x, std::int32_t y)
	{
		image.fill(x, y, x + HeartWidth, y + HeartHeight, paletteColour(HeartIndex));
		for (std::int32_t row = 0; row < 3; row++) {
			image.fill(x, y + row, x + 3 - row, y + row + 1, Testing::rgb(0, 0, 0));
		}
	}
}

TEST(HUDProgramTest, TheLevelsHUDShowsCountsTakesTouchesAndOpensTheWheelFromAGamepad)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 3000;
	Testing::ProgramDriver driver(options);
	MenuProgram::WriteLegacyData(driver.workFolder() / "Source", MenuProgram::Seasons::Spring, true);
	ASSERT_TRUE(LevelTesting::writeContentLevel((driver.workFolder() / "Content").string(), "unknown/fixture", "HUD Hall"));
	// A resume file puts "Continue" first, so that Down reaches "Play Story".
	const std::filesystem::path config = driver.workFolder() / "home" / "config" / "Zelk\xc2\xb2 Solvane";
	std::filesystem::create_directories(config);
	ASSERT_TRUE(Testing::WriteFile((config / "Zelk2.resume").string(), ""));
	ASSERT_TRUE(Testing::WriteFile((driver.workFolder() / "Content" / "Animations" / "UI" / "font_small.font").string(), blockFont()));

	std::int32_t pad = -1;
	Testing::ProgramWalk walk;
	MenuProgram::IntoCustomLevel(walk, [](DriverContext& context) {
		// The conversion has filled the cache: the sheets it would have written from the user's data go beside.
		const std::filesystem::path cache = Testing::str(Zelk2::ContentResolver::Get().GetCachePath());
		std::filesystem::create_directories(cache / "Animations" / "UI");
		std::filesystem::create_directories(cache / "Animations" / "Pickup");
		const bool written =
			Testing::WriteFile((cache / "Animations" / "UI" / "heart.aura").string(), blockSheet(HeartWidth, HeartHeight, HeartIndex, true)) &&
			Testing::WriteFile((cache / "Animations" / "Pickup" / "ammo_bouncer.aura").string(),
				blockSheet(BouncerWidth, BouncerHeight, BouncerIndex, false));
		context.report(std::string("sheets written: ") + (written ? "yes" : "no"));
	}, [](DriverContext& context, Zelk2::LevelHandler& level) {
		HUD* hud = level.GetHUD();
		context.report(std::string("opens from black: ") + (hud != nullptr && hud->GetTransitionState() == HUD::TransitionState::FadeIn ? "yes" : "no"));
	});
	// A second for the level to open; the player gets a score, two weapons and a coin.
	MenuProgram::InLevelAfter(walk, "the level opened", 60, [&](DriverContext& context, Zelk2::LevelHandler& level) {
		Zelk2::Actors::Player* player = level.GetPlayers()[0];
		player->_score = 1234;
		player->_hitPoints = Health;
		player->_inventory.weaponAmmo[1] = 0x0A00;
		player->SetCurrentWeapon(Zelk2::Actors::WeaponType::Bouncer, 1);
		level.HandlePlayerCoins(player, 0, 1);
		context.report(std::string("transition: ") + (level.GetHUD()->GetTransitionState() == HUD::TransitionState::None ? "none" : "drawn"));
	});
	MenuProgram::InLevelAfter(walk, "the HUD", 70, [&](DriverContext& context, Zelk2::LevelHandler& level) {
		context.report("coins: " + std::to_string(level.GetHUD()->GetCoins()) + (level.GetHUD()->GetCoinsTime() >= 60.0f ? " shown" : " hidden"));
		context.capture("hud");
		// The lower edge of the d-pad, in the bottom-left corner of the view.
		const Vorn::Vector2i size = level.GetViewSize();
		context.touchDown(1, 73.0f / float(size.X), 1.0f - 40.0f / float(size.Y));
	});
	MenuProgram::InLevelAfter(walk, "the touch", 2, [&](DriverContext& context, Zelk2::LevelHandler& level) {
		const std::uint64_t held = level.GetPlayerInput(0).PressedActions;
		context.report(std::string("stomp held: ") + ((held & (1u << 4)) != 0 && (held & (1u << 3)) != 0 ? "yes" : "no"));
		const Vorn::Vector2i size = level.GetViewSize();
		context.touchUp(1, 73.0f / float(size.X), 1.0f - 40.0f / float(size.Y));
	});
	MenuProgram::InLevelAfter(walk, "the lifted finger", 2, [&](DriverContext& context, Zelk2::LevelHandler& level) {
		context.report(std::string("stomp after lifting: ") + ((level.GetPlayerInput(0).PressedActions & (1u << 4)) != 0 ? "held" : "released"));
		pad = context.attachGamepad();
	});
	walk.add("the wheel", [&](DriverContext& context, std::int32_t frame) {
		if (frame == 10) {
			context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_Y, true);
		}
		if (frame == 20) {
			context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -1.0f);
			return true;
		}
		return false;
	});
	MenuProgram::InLevelAfter(walk, "the pointed wheel", 25, [&](DriverContext& context, Zelk2::LevelHandler& level) {
		context.report("wheel open: " + std::to_string(std::int32_t(level.GetHUD()->GetWeaponWheelAnimation(0))));
		context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_Y, false);
	});
	MenuProgram::InLevelAfter(walk, "the released wheel", 20, [&](DriverContext& context, Zelk2::LevelHandler& level) {
		context.report("weapon after the wheel: " + std::to_string(std::int32_t(level.GetPlayers()[0]->_currentWeapon)));
		context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0.0f);
		// The same level for three players: the fourth quarter of the split screen has no view.
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = level.GetLevelName();
		for (std::int32_t i = 0; i < 3; i++) {
			levelInit.PlayerCarryOvers[i].Type = 1;
		}
		context.root().ChangeLevel(std::move(levelInit));
	});
	// A level of `views` views for 60 frames in a row, counted from the step's start.
	auto steadyViews = [](std::size_t views) {
		return [views, viewsFrom = std::int32_t(0)](DriverContext& context, std::int32_t frame) mutable {
			Zelk2::LevelHandler* level = MenuProgram::CurrentLevel(context.root());
			if (level == nullptr || level->GetViewports().size() != views) {
				viewsFrom = frame;
				return false;
			}
			return frame - viewsFrom >= 60;
		};
	};
	walk.add("three views", [&, steady = steadyViews(3)](DriverContext& context, std::int32_t frame) mutable {
		if (!steady(context, frame)) {
			return false;
		}
		context.report("views: " + std::to_string(MenuProgram::CurrentLevel(context.root())->GetViewports().size()));
		// The frame is read back as this frame is drawn: the level changes in the next one.
		context.capture("three");
		return true;
	});
	walk.add("four players", [](DriverContext& context, std::int32_t) {
		Zelk2::LevelHandler* level = MenuProgram::CurrentLevel(context.root());
		if (level == nullptr) {
			return false;
		}
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = level->GetLevelName();
		for (std::int32_t i = 0; i < 4; i++) {
			levelInit.PlayerCarryOvers[i].Type = 1;
		}
		// Zoomed out, the views and the HUD are drawn at twice the size and resampled onto the
		// window with a cubic whose lobes brighten a one-pixel line by an eighth; at their own
		// size the dividers reach the window as the HUD draws them.
		Zelk2::PreferencesCache::PreferZoomOut = false;
		context.root().ChangeLevel(std::move(levelInit));
		return true;
	});
	walk.add("four views", [steady = steadyViews(4)](DriverContext& context, std::int32_t frame) mutable {
		if (!steady(context, frame)) {
			return false;
		}
		context.report("views: " + std::to_string(MenuProgram::CurrentLevel(context.root())->GetViewports().size()));
		context.capture("four");
		context.quit();
		return true;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "sheets written: yes")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "custom level HUD Hall")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "opens from black: yes")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "transition: none")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "coins: 1 shown")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "stomp held: yes")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "stomp after lifting: released")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "wheel open: 20")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "weapon after the wheel: 0")) << result.describe();

	EXPECT_TRUE(MenuProgram::Reported(result, "views: 3")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "views: 4")) << result.describe();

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
	const Testing::DriverImage& hud = found->second;
	ASSERT_EQ(hud.width, 720);
	ASSERT_EQ(hud.height, 405);
	// The classic HUD over the black of the level beyond its floor; the texts' shadows are black on black.
	// The score, eight digits at (4, 1), 1.2 times the font's size, the characters 0.88 apart.
	Testing::DriverImage score(80, 16, Testing::rgb(0, 0, 0));
	paintText(score, "00001234", 4.0f, 1.0f, 1.2f, 0.88f);
	EXPECT_EQ(Testing::CompareFrames(hud.crop(0, 0, 80, 16), score, "HUDProgramTest.score", 1), 0u);
	// A heart for each point of health from the top-right corner, 4 pixels in, 16 pixels apart.
	Testing::DriverImage hearts(80, 20, Testing::rgb(0, 0, 0));
	for (std::int32_t i = 0; i < Health; i++) {
		paintHeart(hearts, 80 - 4 - 16 * i - HeartWidth, 4);
	}
	EXPECT_EQ(Testing::CompareFrames(hud.crop(640, 0, 80, 20), hearts, "HUDProgramTest.hearts", 1), 0u);
	// The ammunition "x10" from 40 pixels before the right edge, its line ending 2 above the bottom; the
	// Bouncer's icon ends where the text begins, raised to the middle of a 20-pixel row.
	Testing::DriverImage ammo(80, 25, Testing::rgb(0, 0, 0));
	paintText(ammo, "x10", 40.0f, 25.0f - 2.0f - float(FontLineHeight), 1.0f, 0.96f);
	const std::int32_t iconBottom = 25 - 2 - (20 - BouncerHeight) / 2;
	ammo.fill(40 - BouncerWidth, iconBottom - BouncerHeight, 40, iconBottom, paletteColour(BouncerIndex));
	EXPECT_EQ(Testing::CompareFrames(hud.crop(640, 380, 80, 25), ammo, "HUDProgramTest.ammo", 1), 0u);
	const std::string other = Testing::CompareWithOtherBuild(hud, "HUDProgramTest.hud");
	EXPECT_TRUE(other.empty()) << other;

	// Four views: a dark and a light line between the columns at x = 359 and 360, a light and a dark one
	// between the rows at y = 202 and 203; the light ones add a tenth of white, the dark ones darken black
	// no further. The views' own edges are black here. Where the lines cross, their order is left open.
	auto four = result.captures.find("four");
	ASSERT_NE(four, result.captures.end()) << result.describe();
	const Testing::DriverImage& dividers = four->second;
	ASSERT_EQ(dividers.width, 720);
	ASSERT_EQ(dividers.height, 405);
	const std::uint32_t light = Testing::rgb(26, 26, 26);
	Testing::DriverImage column(8, 199, Testing::rgb(0, 0, 0));
	column.fill(4, 0, 5, 199, light);
	EXPECT_EQ(Testing::CompareFrames(dividers.crop(356, 0, 8, 199), column, "HUDProgramTest.upperDivider", 1), 0u);
	Testing::DriverImage lowerColumn(8, 198, Testing::rgb(0, 0, 0));
	lowerColumn.fill(4, 0, 5, 198, light);
	EXPECT_EQ(Testing::CompareFrames(dividers.crop(356, 207, 8, 198), lowerColumn, "HUDProgramTest.lowerDivider", 1), 0u);
	// Between the rows, away from the texts and icons at the views' bottom and top edges.
	Testing::DriverImage row(215, 8, Testing::rgb(0, 0, 0));
	row.fill(0, 3, 215, 4, light);
	EXPECT_EQ(Testing::CompareFrames(dividers.crop(75, 199, 215, 8), row, "HUDProgramTest.leftDivider", 1), 0u);
	EXPECT_EQ(Testing::CompareFrames(dividers.crop(435, 199, 215, 8), row, "HUDProgramTest.rightDivider", 1), 0u);
	const std::string otherFour = Testing::CompareWithOtherBuild(dividers, "HUDProgramTest.four");
	EXPECT_TRUE(otherFour.empty()) << otherFour;
}
