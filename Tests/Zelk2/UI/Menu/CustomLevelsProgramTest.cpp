// The custom level list in the real program, in both builds: over legacy data with a "home" episode
// (which becomes the entry of the levels of no episode) the user goes Down to "Play Story", picks the
// custom levels from the episodes and waits; the list finds a level file of the content folder that
// carries a 96 × 48 picture, selects it and, once the selection has rested, shows the picture beside
// its row pixel for pixel as the test paints it. The frame is compared between the builds.

#include "MenuProgramData.h"
#include "../../Compatibility/Fixtures/AnimLibraryWriter.h"
#include "../../Compatibility/Fixtures/DataLibraryWriter.h"
#include "../../Compatibility/Fixtures/LegacyEpisodeWriter.h"
#include "../../Compatibility/Fixtures/LegacyLevelWriter.h"
#include "../../Compatibility/Fixtures/LegacyTilesetWriter.h"
#include "../../Formats/Fixtures/LevelFileWriter.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Zelk2/UI/Menu/CustomLevelSelectSection.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using Zelk2::UI::Menu::CustomLevelSelectSection;
using Zelk2::UI::Menu::MainMenu;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	constexpr std::int32_t PictureWidth = 96;
	constexpr std::int32_t PictureHeight = 48;

	/** The picture's texel (x, y) as 0xRRGGBB: bands that show a shift or a flip at once. */
	std::uint32_t texel(std::int32_t x, std::int32_t y)
	{
		const std::uint32_t r = std::uint32_t(20 + 2 * x);
		const std::uint32_t g = std::uint32_t(30 + 4 * y);
		const std::uint32_t b = std::uint32_t((x / 8 + y / 8) % 2 == 0 ? 220 : 60);
		return r << 16 | g << 8 | b;
	}

	/** A custom level in the content folder with the test's picture. */
	void writePicturedLevel(const std::filesystem::path& content)
	{
		Fixtures::LevelFile level;
		level.displayName = "Pictured";
		level.secondaryText = "The Test";
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(8, 4));
		std::vector<std::uint32_t> colours;
		for (std::int32_t y = 0; y < PictureHeight; y++) {
			for (std::int32_t x = 0; x < PictureWidth; x++) {
				colours.push_back(texel(x, y));
			}
		}
		level.chunks.push_back(Fixtures::LevelFileWriter::PreviewChunk(PictureWidth, PictureHeight, colours));
		std::filesystem::create_directories(content / "Episodes" / "unknown");
		ASSERT_TRUE(Testing::WriteFile((content / "Episodes" / "unknown" / "0-pictured.qzl").string(), Fixtures::LevelFileWriter::Write(level)));
	}

	std::string text(Haxel::Containers::StringView view)
	{
		return std::string(view.data(), view.size());
	}
}

TEST(CustomLevelsProgramTest, TheCustomListShowsTheSelectedLevelsPicture)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 3000;
	Testing::ProgramDriver driver(options);
	MenuProgram::WriteLegacyData(driver.workFolder() / "Source", MenuProgram::Seasons::Spring, true);
	writePicturedLevel(driver.workFolder() / "Content");
	// A resume file puts "Continue" first, so that Down reaches "Play Story".
	const std::filesystem::path config = driver.workFolder() / "home" / "config" / "Zelk\xc2\xb2 Solvane";
	std::filesystem::create_directories(config);
	ASSERT_TRUE(Testing::WriteFile((config / "Zelk2.resume").string(), ""));

	Testing::ProgramWalk walk;
	MenuProgram::FreshMenu(walk);
	MenuProgram::KeysToCustomLevels(walk);
	walk.add("the listed levels", [listedAt = std::int32_t(-1)](DriverContext& context, std::int32_t frame) mutable {
		MainMenu* menu = MenuProgram::CurrentMenu(context.root());
		if (menu == nullptr) {
			context.report("left the menu");
			context.quit();
			return true;
		}
		auto* custom = menu->GetCurrentSection()->As<CustomLevelSelectSection>();
		if (custom == nullptr) {
			return false;
		}
		if (listedAt < 0) {
			if (custom->IsIndexingComplete()) {
				listedAt = frame;
				for (std::size_t i = 0; i < custom->GetItemCount(); i++) {
					const CustomLevelSelectSection::ItemData item = custom->GetItem(i);
					context.report("level " + text(item.LevelName) + " " + text(item.DisplayName));
				}
				context.report("selected " + std::to_string(custom->GetSelectedIndex()));
			}
			return false;
		}
		if (frame < listedAt + 40) {
			return false;
		}
		const Vorn::Recti bounds = menu->GetContentBounds();
		const Vorn::Vector2i view = menu->GetViewSize();
		const float nameColumn = float(bounds.X) + 0.25f * float(bounds.W);
		const float rowY = custom->GetItem(std::size_t(custom->GetSelectedIndex())).Y;
		const std::int32_t left = std::int32_t(std::round(nameColumn - 8.0f - float(PictureWidth)));
		const std::int32_t top = std::int32_t(std::round(rowY - float(PictureHeight) / 2.0f));
		context.report("view " + std::to_string(view.X) + "x" + std::to_string(view.Y));
		context.report("picture at " + std::to_string(left) + "," + std::to_string(top));
		context.report("clipped above " + std::to_string(bounds.Y + 30));
		context.report(custom->GetPreviewTexture() != nullptr ? "picture loaded" : "no picture");
		context.capture("custom");
		return true;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "custom levels chosen")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "level 0-pictured Pictured by The Test")) << result.describe();
	EXPECT_TRUE(MenuProgram::Reported(result, "selected 0")) << result.describe();
	ASSERT_TRUE(MenuProgram::Reported(result, "picture loaded")) << result.describe();

	auto found = result.captures.find("custom");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const DriverImage& frame = found->second;
	std::int32_t left = 0, top = 0, viewWidth = 0, viewHeight = 0, clipTop = 0;
	for (const std::string& line : result.reports) {
		std::sscanf(line.c_str(), "picture at %d,%d", &left, &top);
		std::sscanf(line.c_str(), "clipped above %d", &clipTop);
		std::sscanf(line.c_str(), "view %dx%d", &viewWidth, &viewHeight);
	}
	ASSERT_EQ(frame.width, viewWidth) << "the menu is drawn at the window's size";
	ASSERT_EQ(frame.height, viewHeight);
	DriverImage expected(PictureWidth, PictureHeight, 0);
	for (std::int32_t y = 0; y < PictureHeight; y++) {
		for (std::int32_t x = 0; x < PictureWidth; x++) {
			const std::uint32_t c = texel(x, y);
			expected.fill(x, y, x + 1, y + 1, Testing::rgb(std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)));
		}
	}
	// The first row's picture reaches above the list, where the clipped layer is cut off.
	const std::int32_t hidden = std::max(clipTop - top, 0);
	ASSERT_LT(hidden, PictureHeight / 2);
	EXPECT_EQ(Testing::CompareFrames(frame.crop(left, top + hidden, PictureWidth, PictureHeight - hidden),
				  expected.crop(0, hidden, PictureWidth, PictureHeight - hidden), "CustomLevelsProgramTest.picture", 2),
		0u);
	const std::string other = Testing::CompareWithOtherBuild(frame, "CustomLevelsProgramTest.custom");
	EXPECT_TRUE(other.empty()) << other;
}
