// The spike ball's chain drawn by the real program under the test run's X server, in both builds:
// once the start-up has settled, a level takes the place of the main menu with a shaded spike ball
// turned part of the way behind the plane, its five links drawn from their own render commands, each
// in its own layer and shade. A few pixels must show each piece's palette colour darkened by its
// depth, and the chain's part of the frame must be as the other build drew it.

#include "../ActorProgramSupport.h"
#include "../Fixtures/EnvironmentContent.h"
#include "../../LevelHandler/LevelTestSupport.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>

#include <Zelk2/Actors/Environment/SpikeBall.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using namespace Zelk2::Actors;

namespace
{
	constexpr std::int32_t CaptureFrame = 20;
	constexpr Vorn::Vector2f AnchorAt = {160.0f, 60.0f};
	constexpr std::int32_t Links = 5;
	/** Part of the way behind the plane, below the anchor: sin 0.675, cos -0.737. */
	constexpr float Phase = 2.4f;
	/** The ball's sheet is palette index 64; the links' frames 72 and 80. */
	constexpr std::uint8_t BallIndex = 64;
	constexpr std::uint8_t LinkIndex = 72;

	std::vector<std::string> levelRows()
	{
		std::vector<std::string> rows(8, std::string(12, '.'));
		rows.back() = std::string(12, '#');
		return rows;
	}

	/** The colour of palette index `index` of the test palette, (i, 2i, 3i), darkened to `shade`. */
	void expectShaded(const DriverImage& frame, float x, float y, std::uint8_t index, float shade, const char* what)
	{
		const std::uint32_t pixel = frame.at(std::int32_t(x), std::int32_t(y));
		const float expected[3] = {float(index) * shade, float(index) * 2.0f * shade, float(index) * 3.0f * shade};
		for (std::int32_t c = 0; c < 3; c++) {
			EXPECT_NEAR(float((pixel >> (8 * c)) & 0xFF), expected[c], 2.0f) << what << " channel " << c;
		}
	}

	struct SceneInProgram
	{
		std::shared_ptr<Zelk2::LevelHandler> level;
		std::shared_ptr<Environment::SpikeBall> ball;
	};
}

TEST(SpikeBallProgramTest, AShadedChainIsDrawnLinkByLinkDarkenedByDepthAndAlikeInBothBuilds)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 900;
	Testing::ProgramDriver driver(options);
	const std::filesystem::path content = driver.workFolder() / "Content";
	const EnvironmentContent::Writer write = [&](const std::string& path, const std::string& bytes) {
		std::filesystem::create_directories((content / path).parent_path());
		ASSERT_TRUE(Testing::WriteFile((content / path).string(), bytes));
	};
	LevelTesting::writeLevelResourcesWith(write);
	write("Animations/Test/SpikeBall.aura", EnvironmentContent::bandedSheet(32, 32, 1, 16, 16, BallIndex).bytes());
	write("Animations/Test/SpikeChain.aura", EnvironmentContent::bandedSheet(8, 8, 2, 4, 4, LinkIndex).bytes());
	EnvironmentContent::writeFile(write, "MovingPlatform/SpikeBall",
		{EnvironmentContent::animation("Test/SpikeBall.aura", std::int32_t(Environment::SpikeBall::Content::Ball)),
			EnvironmentContent::animation("Test/SpikeChain.aura", std::int32_t(Environment::SpikeBall::Content::Link))});
	write("Episodes/actors/spikes.qzl", Fixtures::LevelFileWriter::Write(LevelTesting::textLevel(levelRows(), {})));

	SceneInProgram scene;
	Testing::ProgramWalk walk;
	ActorPrograms::startScene(walk, "actors/spikes", scene.level, [&](DriverContext&, Zelk2::LevelHandler& level) {
		// Still (speed 0), shaded, five links; then held part of the way behind the plane.
		std::uint8_t params[Zelk2::EventParameterSize] = {0, 0, std::uint8_t(Links), 0, 1};
		scene.ball = std::make_shared<Environment::SpikeBall>();
		ActorActivationDetails details;
		details.Level = &level;
		details.Position = Vorn::Vector3i(std::int32_t(AnchorAt.X), std::int32_t(AnchorAt.Y), 500);
		details.EventType = Zelk2::EventType::SpikeBall;
		details.EventParams = params;
		scene.ball->Initialize(details);
		scene.ball->_phase = Phase;
		level.AddActor(scene.ball);
		return true;
	});
	walk.add("the chain", [&](DriverContext& context, std::int32_t frame) {
		if (frame == CaptureFrame) {
			context.capture("chain");
		} else if (frame == CaptureFrame + 2) {
			ActorPrograms::endScene(context, scene);
			return true;
		}
		return false;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();

	auto found = result.captures.find("chain");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const DriverImage& frame = found->second;
	ASSERT_GE(frame.width, 320);
	ASSERT_GE(frame.height, 240);

	// Link i hangs 12 i sin(2.4) pixels below the anchor at depth 1 + 0.4 cos(2.4) i / 5; its frame alternates.
	for (std::int32_t i = 0; i < Links - 1; i++) {
		const float y = std::round(AnchorAt.Y + 12.0f * float(i) * std::sin(Phase));
		const float depth = 1.0f + 0.4f * std::cos(Phase) * float(i) / float(Links);
		const std::uint8_t index = std::uint8_t(LinkIndex + 8 * (i % 2));
		expectShaded(frame, AnchorAt.X, y, index, depth, ("link " + std::to_string(i)).c_str());
	}
	// The ball, scaled down and darkened to its depth, just below the last link.
	const float ballY = std::round(AnchorAt.Y + 12.0f * float(Links) * std::sin(Phase));
	const float ballDepth = 1.0f + 0.4f * std::cos(Phase);
	expectShaded(frame, AnchorAt.X, ballY + 3.0f, BallIndex, ballDepth, "ball");
	// Scaled to 0.7 of its 32 pixels, it ends about 11 pixels out from its centre.
	EXPECT_NE(frame.at(std::int32_t(AnchorAt.X) + 14, std::int32_t(ballY) + 3) & 0xFFFFFFu,
		frame.at(std::int32_t(AnchorAt.X), std::int32_t(ballY) + 3) & 0xFFFFFFu);

	// The chain's part of the frame, above the floor, which the two builds tile differently today (as
	// the environment objects' program test shows): the pieces must be alike.
	const std::string other = Testing::CompareWithOtherBuild(frame.crop(96, 24, 128, 120), "SpikeBallProgramTest.chain");
	EXPECT_TRUE(other.empty()) << other;
}
