// A frame of Gorp's fight as a player sees it in the real program, in both builds: once the
// start-up has settled, the test changes to a dark arena with one player and Gorp, starts the fight
// as the boss-area tile does and has Gorp fire a volley at once; a few frames later its swaying chain
// and two rockets with their lights are in the air. The frame is captured before it is presented
// and the Vulkan build's must be as the OpenGL build drew it.

#include "Fixtures/BossFight.h"
#include "../../UI/Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestRequirements.h>

#include <Main/GameEventHandler.h>
#include <Vorn/Base/Random.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using Zelk2::Actors::Bosses::Gorp;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	constexpr const char* LevelName = "actors/gorp";
	/** Frames after the volley began: the first rocket has flown a while, the second has just left. */
	constexpr std::int32_t CaptureFrame = 50;

	/** A dark arena: the player a few tiles left of Gorp, in one view. */
	std::string levelFile()
	{
		std::vector<std::string> rows = BossFight::arenaRows("#.......S.............#");
		rows[5][14] = 'G';
		Fixtures::LevelFile level = LevelTesting::textLevel(rows, {{'G', LevelTesting::event(Zelk2::EventType::Gorp, {0, 2})}});
		level.ambientColor = 0x90000000;
		level.texts = BossFight::arenaTexts();
		return Fixtures::LevelFileWriter::Write(level);
	}

	/** The current level when it is the arena with its one player; null otherwise. */
	Zelk2::LevelHandler* arenaOf(DriverContext& context)
	{
		Zelk2::LevelHandler* level = MenuProgram::CurrentLevel(context.root());
		return (level != nullptr && level->GetPlayers().size() == 1 ? level : nullptr);
	}

	Gorp* gorpOf(Zelk2::LevelHandler& level)
	{
		for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : level.GetActors()) {
			if (Gorp* gorp = actor->As<Gorp>()) {
				return gorp;
			}
		}
		return nullptr;
	}

	std::size_t rocketsIn(Zelk2::LevelHandler& level)
	{
		std::size_t count = 0;
		for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : level.GetActors()) {
			const bool rocket = actor->_animation != nullptr && actor->_animation->State == std::uint32_t(Gorp::Content::Rocket);
			count += (rocket && !actor->GetState(Zelk2::Actors::ActorState::Destroyed) ? 1 : 0);
		}
		return count;
	}

	/** Where `world` lies in the captured frame: the view's focus is its centre. */
	std::string onScreen(Zelk2::LevelHandler& level, const Vorn::Vector2f& world, std::int32_t width, std::int32_t height)
	{
		const Vorn::Vector2f focus = level.GetCameraPos(level.GetPlayers()[0]);
		const std::int32_t x = std::int32_t(std::lround(world.X - focus.X + float(width) * 0.5f));
		const std::int32_t y = std::int32_t(std::lround(world.Y - focus.Y + float(height) * 0.5f));
		return std::to_string(x) + " " + std::to_string(y);
	}

	/** The brightest pixel (sum of its channels) within `reach` of (x, y). */
	std::int32_t brightestNear(const DriverImage& image, std::int32_t x, std::int32_t y, std::int32_t reach)
	{
		std::int32_t best = 0;
		for (std::int32_t dy = -reach; dy <= reach; dy++) {
			for (std::int32_t dx = -reach; dx <= reach; dx++) {
				const std::int32_t px = x + dx, py = y + dy;
				if (px < 0 || py < 0 || px >= image.width || py >= image.height) {
					continue;
				}
				const std::uint32_t c = image.at(px, py);
				best = std::max(best, std::int32_t(c & 0xFF) + std::int32_t((c >> 8) & 0xFF) + std::int32_t((c >> 16) & 0xFF));
			}
		}
		return best;
	}

	/** Distinct colours of a frame: a picture, not a cleared screen. */
	std::size_t colourCount(const DriverImage& image)
	{
		std::vector<std::uint32_t> colours;
		for (std::size_t i = 0; i < image.pixels.size(); i += 7) {
			const std::uint32_t pixel = image.pixels[i] & 0xFFFFFF;
			if (std::find(colours.begin(), colours.end(), pixel) == colours.end()) {
				colours.push_back(pixel);
			}
		}
		return colours.size();
	}
}

TEST(GorpProgramTest, TheChainAndTwoLitRocketsAreDrawnAlikeInBothBuilds)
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
	PlayerContent::Write(write);
	BossFight::WriteContent(write);
	write("Metadata/Common/Explosions.res", Fixtures::MetadataWriter::Write(ActorTesting::explosionsMetadata()));
	write("Animations/Common/Explosion.aura", ActorTesting::sheet(4, 4, 2, 2, 2).bytes());
	write(std::string("Episodes/") + LevelName + ".qzl", levelFile());

	Testing::ProgramWalk walk;
	MenuProgram::OnSettledMenu(walk, MenuProgram::LevelSteadyFrame, [](DriverContext& context) {
		context.root().ChangeLevel(LevelTesting::levelRecord(LevelName, {1}));
	});
	walk.add("the arena", [](DriverContext& context, std::int32_t) {
		Zelk2::LevelHandler* level = arenaOf(context);
		Gorp* gorp = (level != nullptr ? gorpOf(*level) : nullptr);
		if (gorp == nullptr) {
			return false;
		}
		// The same draws from here on in both builds, whatever the start-up drew.
		Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
		Zelk2::Actors::Player* player = level->GetPlayers()[0];
		player->SetInvulnerability(1.0e7f, 0);
		level->BroadcastTriggeredEvent(player, Zelk2::EventType::ActivateBoss, nullptr);
		// It stops where it is and charges: the volley begins at its next update.
		gorp->_velocity = {};
		gorp->_fightState = Gorp::Charging;
		gorp->_stateTime = 0.0f;
		context.report(std::string("fight ") + (gorp->_fightState == Gorp::Charging ? "started" : "not started"));
		return true;
	});
	walk.add("the volley", [](DriverContext& context, std::int32_t frame) {
		Zelk2::LevelHandler* level = arenaOf(context);
		Gorp* gorp = (level != nullptr ? gorpOf(*level) : nullptr);
		if (gorp == nullptr) {
			return false;
		}
		if (frame == CaptureFrame) {
			std::int32_t chain = 0;
			for (const std::shared_ptr<Gorp::Part>& piece : gorp->_chain) {
				chain += (piece != nullptr ? 1 : 0);
			}
			context.report("chain " + std::to_string(chain) + ", rockets " + std::to_string(rocketsIn(*level)));
			// The window is the one view: where the chain's top link and the rockets are drawn.
			const std::int32_t width = 720, height = 405;
			context.report("at " + onScreen(*level, gorp->_chain[0]->_position, width, height));
			for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : level->GetActors()) {
				if (actor->_animation != nullptr && actor->_animation->State == std::uint32_t(Gorp::Content::Rocket)) {
					context.report("at " + onScreen(*level, actor->_position, width, height));
				}
			}
			context.capture("fight");
			return true;
		}
		return false;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	ASSERT_EQ(result.reports.size(), 5u) << result.describe();
	EXPECT_EQ(result.reports[0], "fight started");
	EXPECT_EQ(result.reports[1], "chain 15, rockets 2");

	auto found = result.captures.find("fight");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const DriverImage& frame = found->second;
	ASSERT_EQ(frame.width, 720);
	ASSERT_EQ(frame.height, 405);
	EXPECT_GT(colourCount(frame), 8u) << "the arena is drawn";
	// The dark room's empty air, the chain's top link against it, and the rockets shining brighter still.
	const std::int32_t air = brightestNear(frame, 120, 60, 3);
	EXPECT_LT(air, 60);
	std::int32_t x = 0, y = 0;
	ASSERT_EQ(std::sscanf(result.reports[2].c_str(), "at %d %d", &x, &y), 2);
	EXPECT_GT(brightestNear(frame, x, y, 2), air + 100) << "the top link at " << x << ", " << y;
	for (std::size_t i = 3; i < 5; i++) {
		ASSERT_EQ(std::sscanf(result.reports[i].c_str(), "at %d %d", &x, &y), 2);
		EXPECT_GT(brightestNear(frame, x, y, 2), 400) << "a rocket at " << x << ", " << y;
	}
	const std::string other = Testing::CompareWithOtherBuild(frame, "GorpProgramTest.fight");
	EXPECT_TRUE(other.empty()) << other;
}
