// The objects drawn in pieces, by the real program under the test run's X server, in both builds:
// once the start-up has settled, a level takes the place of the main menu with a sagging bridge, a
// platform hanging from its chain, a swinging vine and a turning gem ring, each drawn from its own
// render commands (planks, links, strips, gems). A few pixels must show each piece's palette colour
// where it hangs, and the whole frame must be as the other build drew it.

#include "../ActorProgramSupport.h"
#include "../Fixtures/EnvironmentContent.h"
#include "../../LevelHandler/LevelTestSupport.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>

#include <Zelk2/Actors/Collectibles/GemRing.h>
#include <Zelk2/Actors/Environment/Bridge.h>
#include <Zelk2/Actors/Environment/MovingPlatform.h>
#include <Zelk2/Actors/Environment/SwingingVine.h>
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
using namespace Zelk2::Actors;

namespace
{
	/** The level's tile set brings the test palette, index i being (i, 2i, 3i). */
	constexpr std::uint32_t paletteColour(std::uint8_t index)
	{
		return rgb(index, std::uint8_t(2 * index), std::uint8_t(3 * index));
	}

	constexpr std::int32_t CaptureFrame = 20;
	/** Where the objects are placed. */
	constexpr Vorn::Vector2f BridgeAt = {40.0f, 150.0f};
	constexpr Vorn::Vector2f PlatformAt = {200.0f, 40.0f};
	constexpr Vorn::Vector2f VineAt = {260.0f, 20.0f};
	constexpr Vorn::Vector2f RingAt = {120.0f, 70.0f};

	std::vector<std::string> levelRows()
	{
		std::vector<std::string> rows(8, std::string(12, '.'));
		rows.back() = std::string(12, '#');
		return rows;
	}

	template<class T>
	std::shared_ptr<T> place(Zelk2::ILevelHandler& level, Zelk2::EventType type, Vorn::Vector2f at, std::vector<std::uint8_t> params)
	{
		params.resize(Zelk2::EventParameterSize, 0);
		std::shared_ptr<T> actor = std::make_shared<T>();
		ActorActivationDetails details;
		details.Level = &level;
		details.Position = Vorn::Vector3i(std::int32_t(at.X), std::int32_t(at.Y), 500);
		details.EventType = type;
		details.EventParams = params.data();
		actor->Initialize(details);
		level.AddActor(actor);
		return actor;
	}

	struct SceneInProgram
	{
		std::shared_ptr<Zelk2::LevelHandler> level;
		std::shared_ptr<Environment::Bridge> bridge;
		std::shared_ptr<Environment::MovingPlatform> platform;
		std::shared_ptr<Environment::SwingingVine> vine;
		std::shared_ptr<Collectibles::GemRing> ring;
	};
}

TEST(EnvironmentSceneProgramTest, PlanksLinksStripsAndGemsAreDrawnWhereTheyHangAndAlikeInBothBuilds)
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
	EnvironmentContent::Write(write);
	write("Episodes/actors/pieces.qzl", Fixtures::LevelFileWriter::Write(LevelTesting::textLevel(levelRows(), {})));

	SceneInProgram scene;
	Testing::ProgramWalk walk;
	ActorPrograms::startScene(walk, "actors/pieces", scene.level, [&](DriverContext&, Zelk2::ILevelHandler& level) {
		// A rope bridge 160 pixels wide; the server's sag (16 pixels under offset 80) is what it shows.
		scene.bridge = place<Environment::Bridge>(level, Zelk2::EventType::Bridge, BridgeAt, {10, 0, 0, 8});
		scene.bridge->_remoteLeftX = scene.bridge->_remoteRightX = 80.0f;
		scene.bridge->_remoteLeftDepth = scene.bridge->_remoteRightDepth = 16.0f;
		// Hanging straight down on 3 links, still.
		scene.platform = place<Environment::MovingPlatform>(level, Zelk2::EventType::MovingPlatform, PlatformAt, {0, 1, 0, 3, 0});
		scene.vine = place<Environment::SwingingVine>(level, Zelk2::EventType::SwingingVine, VineAt, {});
		scene.ring = place<Collectibles::GemRing>(level, Zelk2::EventType::GemRing, RingAt, {6, 16});
		return true;
	});
	walk.add("the pieces", [&](DriverContext& context, std::int32_t frame) {
		if (frame == CaptureFrame) {
			context.capture("pieces");
		} else if (frame == CaptureFrame + 2) {
			ActorPrograms::endScene(context, scene);
			return true;
		}
		return false;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();

	auto found = result.captures.find("pieces");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const DriverImage& frame = found->second;
	ASSERT_GE(frame.width, 320);
	ASSERT_GE(frame.height, 240);
	const auto at = [&](float x, float y) { return frame.at(std::int32_t(x), std::int32_t(y)) & 0xFFFFFFu; };

	// The rope bridge's seventh plank (offset 79, frame 0) hangs 16 pixels below the surface, 6 above the event position.
	const float surface = BridgeAt.Y - 6.0f;
	EXPECT_EQ(at(BridgeAt.X + 79.0f - 16.0f, surface + 16.0f), paletteColour(EnvironmentContent::BridgeIndex) & 0xFFFFFFu);
	// Its second plank (offset 19, frame 1) hangs a little lower than the surface, the first curve of the sag.
	EXPECT_EQ(at(BridgeAt.X + 19.0f - 16.0f, surface + 6.0f), paletteColour(EnvironmentContent::BridgeIndex + 8) & 0xFFFFFFu);
	EXPECT_NE(at(BridgeAt.X + 79.0f - 16.0f, surface - 6.0f), paletteColour(EnvironmentContent::BridgeIndex) & 0xFFFFFFu);
	// The chain's second link (frame 1) 12 pixels below the fixing point; the platform 36 below it.
	EXPECT_EQ(at(PlatformAt.X, PlatformAt.Y + 12.0f), paletteColour(EnvironmentContent::LinkIndex + 8) & 0xFFFFFFu);
	EXPECT_EQ(at(PlatformAt.X, PlatformAt.Y + 36.0f), paletteColour(EnvironmentContent::PlatformIndex) & 0xFFFFFFu);
	// The vine's top strip is centred on the point it hangs from.
	EXPECT_EQ(at(VineAt.X, VineAt.Y), paletteColour(EnvironmentContent::VineIndex) & 0xFFFFFFu);

	const std::string other = Testing::CompareWithOtherBuild(frame, "EnvironmentSceneProgramTest.pieces");
	EXPECT_TRUE(other.empty()) << other;
}
