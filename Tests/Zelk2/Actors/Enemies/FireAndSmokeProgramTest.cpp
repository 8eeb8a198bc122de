// A dragon's flames and a caterpillar's smoke rings drawn by the real program under the test run's X
// server, in both builds: once the start-up has settled, the test changes to a fixture level with one
// player and a dim ambient light, then places two flames resting above the floor and three rings
// drifting further off. The flames light the floor under them and shine brighter than the rings in
// the dim level; the whole frame must be as the other build drew it.

#include "../Fixtures/CreatureContent.h"
#include "../../Formats/Fixtures/LevelFileWriter.h"
#include "../../LevelHandler/LevelTestSupport.h"
#include "../../Tiles/Fixtures/TileSetWriter.h"
#include "../../UI/Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/Enemies/Caterpillar.h>
#include <Zelk2/Actors/Enemies/Dragon.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Rendering/PlayerViewport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using namespace Zelk2::Actors;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	constexpr const char* LevelName = "actors/fire";
	constexpr std::int32_t CaptureAfter = 40;
	/** Palette index i is (i, 2i, 3i): the floor is index 60, the flames and rings 80. */
	constexpr std::uint8_t FloorIndex = 60;
	constexpr std::uint8_t SpriteIndex = 80;
	/** The floor's top: row 10 of the level. */
	constexpr float FloorTop = 320.0f;
	/** Where the flames and the rings are placed, from the player's x. */
	const std::vector<Vorn::Vector2f> FlameOffsets = {{90.0f, -24.0f}, {170.0f, -70.0f}};
	const std::vector<Vorn::Vector2f> RingOffsets = {{-150.0f, -90.0f}, {-210.0f, -40.0f}, {-100.0f, -150.0f}};

	/** The fixture tile set with every tile painted with the floor's index. */
	std::string tileSet()
	{
		Fixtures::TileSetFile file;
		file.tileCount = LevelTesting::Tiles::Count;
		file.tiles.assign(LevelTesting::Tiles::Count, std::vector<std::uint8_t>(32 * 32, FloorIndex));
		file.masks.assign(LevelTesting::Tiles::Count, Fixtures::tileMask([](int, int) { return true; }));
		file.masks[0] = Fixtures::tileMask([](int, int) { return false; });
		const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
		std::copy(palette.begin(), palette.end(), file.palette.begin());
		return Fixtures::TileSetWriter::Write(file);
	}

	/** 40 × 12 tiles, a floor at rows 10 and 11, one start, a dim ambient light. */
	std::string levelFile()
	{
		std::vector<std::string> rows(12, std::string(40, '.'));
		rows[10] = rows[11] = std::string(40, '#');
		rows[8][20] = 'S';
		Fixtures::LevelFile level = LevelTesting::textLevel(rows);
		level.ambientColor = 0x40000000;
		return Fixtures::LevelFileWriter::Write(level);
	}

	void writeContent(const std::filesystem::path& work)
	{
		const auto write = [&](const std::string& path, const std::string& bytes) {
			const std::filesystem::path file = work / "Content" / path;
			std::filesystem::create_directories(file.parent_path());
			ASSERT_TRUE(Testing::WriteFile(file.string(), bytes));
		};
		LevelTesting::writeLevelResourcesWith(write);
		write(std::string("Tilesets/") + LevelTesting::TileSetName + ".qzt", tileSet());
		CreatureContent::Write(write);
		ImageFileTesting::Aura bright = CreatureContent::sheet();
		std::fill(bright.pixels.begin(), bright.pixels.end(), SpriteIndex);
		write(std::string("Animations/") + CreatureContent::SheetPath, bright.bytes());
		write(std::string("Episodes/") + LevelName + ".qzl", levelFile());
	}

	template<class T>
	std::shared_ptr<T> place(Zelk2::LevelHandler& level, Vorn::Vector2f at)
	{
		std::uint8_t params[Zelk2::EventParameterSize] = {};
		auto actor = std::make_shared<T>();
		ActorActivationDetails details;
		details.Level = &level;
		details.Position = Vorn::Vector3i(std::int32_t(at.X), std::int32_t(at.Y), 500);
		details.EventParams = params;
		actor->Initialize(details);
		level.AddActor(actor);
		return actor;
	}

	/** The brightness of a pixel: the sum of its channels. */
	std::int32_t brightness(std::uint32_t pixel)
	{
		return std::int32_t(pixel & 0xFF) + std::int32_t((pixel >> 8) & 0xFF) + std::int32_t((pixel >> 16) & 0xFF);
	}
}

TEST(FireAndSmokeProgramTest, FlamesLightTheFloorAndOutshineTheSmokeRingsAlikeInBothBuilds)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 900;
	Testing::ProgramDriver driver(options);
	writeContent(driver.workFolder());

	Vorn::Vector2f playerAt;
	std::vector<std::shared_ptr<ActorBase>> placed;
	Testing::ProgramWalk walk;
	MenuProgram::OnSettledMenu(walk, MenuProgram::LevelSteadyFrame, [](DriverContext& context) {
		context.root().ChangeLevel(LevelTesting::levelRecord(LevelName, {1}));
	});
	MenuProgram::OnLevel(walk, 1, [&](DriverContext&, Zelk2::LevelHandler& level) {
		Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
		playerAt = level.GetPlayers()[0]->_position;
		// Resting where they are put for the whole scene.
		for (const Vorn::Vector2f& offset : FlameOffsets) {
			auto flame = place<Enemies::Dragon::Fire>(level, {playerAt.X + offset.X, FloorTop + offset.Y});
			flame->_velocity = {};
			flame->_lifeTime = 10000.0f;
			placed.push_back(flame);
		}
		for (const Vorn::Vector2f& offset : RingOffsets) {
			auto ring = place<Enemies::Caterpillar::Smoke>(level, {playerAt.X + offset.X, FloorTop + offset.Y});
			ring->_baseSpeed = {};
			placed.push_back(ring);
		}
	});
	walk.add("the fire", [&](DriverContext& context, std::int32_t frame) {
		Zelk2::LevelHandler* level = MenuProgram::CurrentLevel(context.root());
		if (frame == CaptureAfter && level != nullptr && !level->GetViewports().empty()) {
			const Zelk2::Rendering::PlayerViewport& view = *level->GetViewports()[0];
			std::ostringstream line;
			line << "view " << view._focus.X << " " << view._focus.Y << " " << view.GetTargetSize().X << " " << view.GetTargetSize().Y;
			// Where the second flame and the first ring are now: the rings drift with their wobble.
			for (const ActorBase* actor : {placed[1].get(), placed[2].get()}) {
				line << " " << actor->_position.X << " " << actor->_position.Y;
			}
			line << " " << playerAt.X;
			context.report(line.str());
			context.capture("fire");
		} else if (frame == CaptureAfter + 1) {
			placed.clear();
			context.quit();
			return true;
		}
		return false;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	auto found = result.captures.find("fire");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const DriverImage& frame = found->second;
	ASSERT_FALSE(result.reports.empty());

	// Level pixels to the frame: the view's focus lies in its middle, its target scaled to the window.
	float focusX = 0.0f, focusY = 0.0f, targetW = 1.0f, targetH = 1.0f, startX = 0.0f;
	Vorn::Vector2f flameAt, ringAt;
	std::istringstream view(result.reports.back().substr(5));
	view >> focusX >> focusY >> targetW >> targetH >> flameAt.X >> flameAt.Y >> ringAt.X >> ringAt.Y >> startX;
	const float scale = float(frame.width) / targetW;
	const auto at = [&](float x, float y) {
		const std::int32_t sx = std::int32_t((x - focusX) * scale + float(frame.width) * 0.5f);
		const std::int32_t sy = std::int32_t((y - focusY) * scale + float(frame.height) * 0.5f);
		EXPECT_TRUE(sx >= 0 && sy >= 0 && sx < frame.width && sy < frame.height) << x << ", " << y << " falls outside the frame";
		return frame.at(std::clamp(sx, 0, frame.width - 1), std::clamp(sy, 0, frame.height - 1));
	};
	// The floor under a flame against the floor under a ring, out of every flame's reach.
	const float underFlame = startX + FlameOffsets[0].X;
	const float underRing = startX + RingOffsets[1].X;
	EXPECT_GT(brightness(at(underFlame, FloorTop + 6.0f)), brightness(at(underRing, FloorTop + 6.0f)) + 30);
	// A ring shows in the dim level; a flame, lit by its own light, shines brighter.
	const std::uint32_t ring = at(ringAt.X, ringAt.Y);
	const std::uint32_t flame = at(flameAt.X, flameAt.Y);
	const std::uint32_t sky = at(ringAt.X, ringAt.Y - 50.0f);
	EXPECT_GT(brightness(ring), brightness(sky) + 20);
	EXPECT_GT(brightness(flame), brightness(ring) + 30);

	const std::string other = Testing::CompareWithOtherBuild(frame, "FireAndSmokeProgramTest.fire");
	EXPECT_TRUE(other.empty()) << other;
}
