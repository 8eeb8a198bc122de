// The actor core's scene drawn by the real program under the test run's X server, in both builds:
// once the start-up has settled, a level with the scene's actors takes the place of the main menu
// and its scene hangs under the window's root. Five standing actors show the five renderer effects
// (plain, outline, white mask, partial white mask, frozen) through the palette; their pixels must
// look as each effect makes them, and the whole frame as the other build drew it.

#include "ActorProgramSupport.h"
#include "Fixtures/ActorScene.h"
#include "../LevelHandler/LevelTestSupport.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>

#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using Testing::rgb;

namespace
{
	// The level's tile set brings the test palette, index i being (i, 2i, 3i): the body is index 30, its band index 40.
	constexpr std::uint32_t Body = rgb(30, 60, 90);
	constexpr std::uint32_t Band = rgb(40, 80, 120);

	std::uint8_t red(std::uint32_t c)
	{
		return std::uint8_t(c & 0xFF);
	}
	std::uint8_t green(std::uint32_t c)
	{
		return std::uint8_t((c >> 8) & 0xFF);
	}
	std::uint8_t blue(std::uint32_t c)
	{
		return std::uint8_t((c >> 16) & 0xFF);
	}

	/** The level of the scene with its actors, hung under the window's scene. */
	struct SceneInProgram
	{
		std::shared_ptr<Zelk2::LevelHandler> level;
		ActorScene::Actors actors;
	};
}

TEST(ActorSceneProgramTest, TheFiveRendererEffectsAreDrawnAsTheyMustAndAlikeInBothBuilds)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 900;
	Testing::ProgramDriver driver(options);
	const std::filesystem::path content = driver.workFolder() / "Content";
	auto write = [&](const std::string& path, const std::string& bytes) {
		std::filesystem::create_directories((content / path).parent_path());
		ASSERT_TRUE(Testing::WriteFile((content / path).string(), bytes));
	};
	LevelTesting::writeLevelResourcesWith(write);
	ActorScene::WriteContent(write);
	Fixtures::LevelFile level = LevelTesting::textLevel(ActorScene::levelRows(), {{'/', LevelTesting::tile(LevelTesting::Tiles::SlopeUp)}});
	write("Episodes/actors/scene.qzl", Fixtures::LevelFileWriter::Write(level));

	SceneInProgram scene;
	Testing::ProgramWalk walk;
	ActorPrograms::startScene(walk, "actors/scene", scene.level, [&](DriverContext&, Zelk2::LevelHandler& level) {
		scene.actors = ActorScene::Start(level);
		return true;
	});
	walk.add("the scene", [&](DriverContext& context, std::int32_t frame) {
		ActorScene::Step(*scene.level, scene.actors, frame);
		if (frame == ActorScene::CaptureFrame) {
			context.capture("actors");
		} else if (frame == ActorScene::CaptureFrame + 2) {
			ActorPrograms::endScene(context, scene);
			return true;
		}
		return false;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();

	auto found = result.captures.find("actors");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const DriverImage& frame = found->second;
	ASSERT_GE(frame.width, 320);
	ASSERT_GE(frame.height, 240);

	// The standing actors' hotspots lie at (40 + 48 i, 60); their bodies span 20 × 24 from (-10, -12),
	// with the band at rows -4 to -1.
	auto at = [&](std::int32_t index, std::int32_t dx, std::int32_t dy) { return frame.at(40 + 48 * index + dx, 60 + dy); };
	const std::uint32_t plain = at(0, 0, 4);
	EXPECT_EQ(plain & 0xFFFFFFu, Body & 0xFFFFFFu);
	EXPECT_EQ(at(0, 0, -2) & 0xFFFFFFu, Band & 0xFFFFFFu);
	// The outline lies in the margin around the body, white at its strength of 0.8.
	const std::uint32_t outline = at(1, -11, 4);
	EXPECT_GT(red(outline), 180);
	EXPECT_EQ(red(outline), green(outline));
	EXPECT_EQ(at(1, 0, 4) & 0xFFFFFFu, Body & 0xFFFFFFu);
	EXPECT_LT(red(at(0, -11, 4)), 60);
	// The white mask is white (the body's grey 0.214 six times over); the partial one its grey 2.5 times over.
	EXPECT_EQ(at(2, 0, 4) & 0xFFFFFFu, 0xFFFFFFu);
	const std::uint32_t partial = at(3, 0, 4);
	EXPECT_NEAR(red(partial), 136, 3);
	EXPECT_EQ(red(partial), blue(partial));
	// The frozen look is neither the plain body nor white.
	const std::uint32_t frozen = at(4, 0, 4);
	EXPECT_NE(frozen & 0xFFFFFFu, Body & 0xFFFFFFu);
	EXPECT_NE(frozen & 0xFFFFFFu, 0xFFFFFFu);

	const std::string other = Testing::CompareWithOtherBuild(frame, "ActorSceneProgramTest.actors");
	EXPECT_TRUE(other.empty()) << other;
}
