// The bird, the level's lights and the ambient bubbles drawn by the real program under the test run's
// X server, in both builds: once the start-up has settled, a dim level with one player takes the place
// of the main menu; a frame is captured, then the player's bird, a steady, a pulsating and a
// flickering light and a source of bubbles join it and a second frame is captured. The lights make
// the second frame brighter where they shine, and each frame must be as the other build drew it.

#include "../Fixtures/ExtrasContent.h"
#include "../Player/Fixtures/PlayerContent.h"
#include "../../LevelHandler/LevelTestSupport.h"
#include "../../UI/Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestRequirements.h>

#include <Main/GameEventHandler.h>
#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/Environment/AmbientBubbles.h>
#include <Zelk2/Actors/Environment/Bird.h>
#include <Zelk2/Actors/Lighting/FlickeringLight.h>
#include <Zelk2/Actors/Lighting/PulsatingLight.h>
#include <Zelk2/Actors/Lighting/StaticLight.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using namespace Zelk2::Actors;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	constexpr const char* LevelName = "actors/extras";
	constexpr std::int32_t CaptureAfter = 30;

	std::string levelFile()
	{
		std::vector<std::string> rows(12, std::string(24, '.'));
		rows[10][10] = 'S';
		rows[11] = std::string(24, '#');
		Fixtures::LevelFile level = LevelTesting::textLevel(rows, {});
		// Dim, so that the lights show.
		level.ambientColor = 0x30000000;
		return Fixtures::LevelFileWriter::Write(level);
	}

	template<class T>
	void place(Zelk2::ILevelHandler& level, Zelk2::EventType type, Vorn::Vector2f at, std::vector<std::uint8_t> params)
	{
		params.resize(Zelk2::EventParameterSize, 0);
		std::shared_ptr<T> actor = std::make_shared<T>();
		ActorActivationDetails details;
		details.Level = &level;
		details.Position = Vorn::Vector3i(std::int32_t(at.X), std::int32_t(at.Y), 520);
		details.EventType = type;
		details.EventParams = params.data();
		actor->Initialize(details);
		level.AddActor(actor);
	}

	/** The sum of every pixel's channels. */
	std::uint64_t brightness(const DriverImage& image)
	{
		std::uint64_t sum = 0;
		for (std::uint32_t pixel : image.pixels) {
			sum += (pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF);
		}
		return sum;
	}
}

TEST(ExtrasSceneProgramTest, TheBirdLightsAndBubblesAreDrawnAndAlikeInBothBuilds)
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
	PlayerContent::Write(write, false);
	ExtrasContent::Write(write);
	write(std::string("Episodes/") + LevelName + ".qzl", levelFile());

	Testing::ProgramWalk walk;
	MenuProgram::OnSettledMenu(walk, MenuProgram::LevelSteadyFrame, [](DriverContext& context) {
		context.root().ChangeLevel(LevelTesting::levelRecord(LevelName, {1}));
	});
	MenuProgram::OnLevel(walk, 1, [](DriverContext&, Zelk2::LevelHandler&) {
		Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
	});
	// The capture reads the frame at its end: the newcomers come a frame later.
	walk.add("the level alone", [](DriverContext& context, std::int32_t frame) {
		if (frame == CaptureAfter) {
			context.capture("before");
			return false;
		}
		if (frame < CaptureAfter + 1) {
			return false;
		}
		Zelk2::LevelHandler& level = *MenuProgram::CurrentLevel(context.root());
		Player& player = *level.GetPlayers()[0];
		Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
		context.report(player.SpawnBird(Environment::Bird::ShootingKind, player._position) ? "bird" : "no bird");
		const Vorn::Vector2f at = player._position;
		place<Lighting::StaticLight>(level, Zelk2::EventType::StaticLight, at + Vorn::Vector2f(-90.0f, -50.0f), {100, 200, 10, 0, 60, 0});
		place<Lighting::PulsatingLight>(level, Zelk2::EventType::PulsatingLight, at + Vorn::Vector2f(90.0f, -50.0f),
			{80, 220, 20, 0, 8, 0, 30, 0, 12, 0});
		place<Lighting::FlickeringLight>(level, Zelk2::EventType::FlickeringLight, at + Vorn::Vector2f(0.0f, -100.0f), {255, 200, 12, 0, 50, 0});
		place<Environment::AmbientBubbles>(level, Zelk2::EventType::AmbientBubbles, at + Vorn::Vector2f(40.0f, 10.0f), {4});
		return true;
	});
	walk.add("the level with the newcomers", [](DriverContext& context, std::int32_t frame) {
		if (frame < CaptureAfter) {
			return false;
		}
		context.capture("with");
		return true;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_EQ(result.reports, std::vector<std::string>{"bird"}) << result.describe();

	const auto before = result.captures.find("before");
	const auto with = result.captures.find("with");
	ASSERT_NE(before, result.captures.end()) << result.describe();
	ASSERT_NE(with, result.captures.end()) << result.describe();
	ASSERT_EQ(before->second.pixels.size(), with->second.pixels.size());
	EXPECT_GT(brightness(with->second), brightness(before->second)) << "the lights shine";
	std::size_t changed = 0;
	for (std::size_t i = 0; i < with->second.pixels.size(); i++) {
		changed += ((with->second.pixels[i] & 0xFFFFFF) != (before->second.pixels[i] & 0xFFFFFF) ? 1 : 0);
	}
	EXPECT_GT(changed, 2000u) << "the lights' glow, the bird and the bubbles";
	for (const auto& [name, frame] : {std::pair{"before", &before->second}, std::pair{"with", &with->second}}) {
		const std::string other = Testing::CompareWithOtherBuild(*frame, std::string("ExtrasSceneProgramTest.") + name);
		EXPECT_TRUE(other.empty()) << other;
	}
}
