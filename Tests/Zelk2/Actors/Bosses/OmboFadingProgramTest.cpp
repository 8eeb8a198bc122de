// Ombo defeated and fading out, drawn by the real program under the test run's X server, in both
// builds: once the start-up has settled, a level takes the place of the main menu with Ombo standing
// in it; it is defeated at once and floats up, fading over a second. In the captured frame, most of
// the way through its fading, its body lies between its own colour and the background behind it,
// and the whole frame must be as the other build drew it.

#include "../ActorProgramSupport.h"
#include "Fixtures/OmboContent.h"
#include "../../LevelHandler/LevelTestSupport.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>

#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/Bosses/Ombo.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using Testing::rgb;
using Zelk2::Actors::Bosses::Ombo;

namespace
{
	/** The level's tile set brings the test palette, index i being (i, 2i, 3i). */
	constexpr std::uint32_t paletteColour(std::uint8_t index)
	{
		return rgb(index, std::uint8_t(2 * index), std::uint8_t(3 * index));
	}

	constexpr float FadeSeconds = 1.0f;
	/** Frames after its defeat: five sixths of the fading, its alpha a little above a half. */
	constexpr std::int32_t CaptureFrame = 50;
	constexpr Vorn::Vector2f PlacedAt = {160.0f, 208.0f};

	/** Nothing but air: defeated at once, it needs no ground, and only it and its remains are drawn. */
	std::vector<std::string> levelRows()
	{
		return std::vector<std::string>(8, std::string(12, '.'));
	}

	struct SceneInProgram
	{
		std::shared_ptr<Zelk2::LevelHandler> level;
		std::shared_ptr<Ombo> ombo;
	};

	std::uint8_t channel(std::uint32_t colour, std::int32_t shift)
	{
		return std::uint8_t((colour >> shift) & 0xFF);
	}
}

TEST(OmboFadingProgramTest, AFadingOmboIsDrawnHalfSeeThroughAndAlikeInBothBuilds)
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
	OmboContent::Timing timing;
	timing.fadeSeconds = FadeSeconds;
	OmboContent::Write(write, timing);
	write("Episodes/actors/ombo.qzl", Fixtures::LevelFileWriter::Write(LevelTesting::textLevel(levelRows(), {})));

	SceneInProgram scene;
	Testing::ProgramWalk walk;
	ActorPrograms::startScene(walk, "actors/ombo", scene.level, [&](DriverContext&, Zelk2::LevelHandler& level) {
		Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
		std::uint8_t params[Zelk2::EventParameterSize] = {};
		scene.ombo = std::make_shared<Ombo>();
		Zelk2::Actors::ActorActivationDetails details;
		details.Level = &level;
		details.Position = Vorn::Vector3i(std::int32_t(PlacedAt.X), std::int32_t(PlacedAt.Y), 500);
		details.EventType = Zelk2::EventType::Ombo;
		details.EventParams = params;
		scene.ombo->Initialize(details);
		level.AddActor(scene.ombo);
		// Defeated at once: it floats up, fading.
		scene.ombo->Perish(nullptr);
		return true;
	});
	walk.add("the fading boss", [&](DriverContext& context, std::int32_t frame) {
		if (frame == CaptureFrame) {
			context.capture("fading");
		} else if (frame == CaptureFrame + 1) {
			// What the captured frame drew with: its update ran before its drawing, this frame's has not yet.
			char line[96];
			std::snprintf(line, sizeof(line), "ombo %.2f %.2f %.4f", scene.ombo->_position.X, scene.ombo->_position.Y,
				scene.ombo->_renderer.GetColor().A);
			context.report(line);
		} else if (frame == CaptureFrame + 2) {
			ActorPrograms::endScene(context, scene);
			return true;
		}
		return false;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();

	float x = 0.0f, y = 0.0f, alpha = 0.0f;
	bool reported = false;
	for (const std::string& line : result.reports) {
		reported = reported || std::sscanf(line.c_str(), "ombo %f %f %f", &x, &y, &alpha) == 3;
	}
	ASSERT_TRUE(reported) << result.describe();
	// Most of the way through: the fourth power of the time has taken nearly half of it.
	EXPECT_GT(alpha, 0.3f);
	EXPECT_LT(alpha, 0.7f);
	// It rose 2 pixels a frame.
	EXPECT_LT(y, PlacedAt.Y - 80.0f);

	auto found = result.captures.find("fading");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const DriverImage& frame = found->second;
	ASSERT_GE(frame.width, 320);
	ASSERT_GE(frame.height, 240);
	const std::uint32_t body = frame.at(std::int32_t(x), std::int32_t(y)) & 0xFFFFFFu;
	const std::uint32_t behind = frame.at(std::int32_t(x) + 60, std::int32_t(y)) & 0xFFFFFFu;
	const std::uint32_t own = paletteColour(OmboContent::BodyIndex) & 0xFFFFFFu;
	EXPECT_NE(body, own);
	EXPECT_NE(body, behind);
	// Each channel between the background's and its own, nearer its own by about its alpha.
	for (std::int32_t shift : {0, 8, 16}) {
		const float from = float(channel(behind, shift));
		const float to = float(channel(own, shift));
		const float expected = from + (to - from) * alpha;
		EXPECT_NEAR(float(channel(body, shift)), expected, 3.0f) << shift;
	}

	const std::string other = Testing::CompareWithOtherBuild(frame, "OmboFadingProgramTest.fading");
	EXPECT_TRUE(other.empty()) << other;
}
