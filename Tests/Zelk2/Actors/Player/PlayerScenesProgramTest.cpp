// The player's weapons and the objects it meets, drawn by the real program under the test run's X
// server, in both builds. First a level with one Zelk in a sugar rush (its sparkles) holding Fire
// through the real input path: the Blaster's additive shots fly at an enemy that blinks white where
// they hit it, past a frozen one, with the muzzle flash of a seeded generator. Then a level without
// players drawn by the window's camera: a pole in the middle of its fall, the debris of a crate just
// broken, and a spring placed frozen. Each frame must be as the other build drew it.

#include "PlayerTestSupport.h"
#include "../ActorProgramSupport.h"
#include "../CreatureTestSupport.h"
#include "../ObjectTestSupport.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestRequirements.h>

#include <Main/GameEventHandler.h>
#include <Vorn/Base/Random.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Zelk2/Actors/Enemies/Crab.h>
#include <Zelk2/Actors/Environment/Pole.h>
#include <Zelk2/Actors/Environment/Spring.h>
#include <Zelk2/Actors/Solid/SolidObjectBase.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/Tiles/TileMap.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using Testing::DriverContext;
using Testing::DriverImage;
using namespace Zelk2::Actors;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	/** The level's tile set brings the test palette; the shots are painted with index 60. */
	constexpr std::uint8_t ShotIndex = 60;

	/** The program's content folder of `driver`, written through `write`. */
	struct ContentFolder
	{
		explicit ContentFolder(Testing::ProgramDriver& driver) : path(driver.workFolder() / "Content") {}
		void operator()(const std::string& file, const std::string& bytes) const
		{
			std::filesystem::create_directories((path / file).parent_path());
			ASSERT_TRUE(Testing::WriteFile((path / file).string(), bytes));
		}
		std::filesystem::path path;
	};

	/** The actor of event `type` made by the level's spawner at `at` and added to the level. */
	std::shared_ptr<ActorBase> spawn(Zelk2::ILevelHandler& level, Zelk2::EventType type, Vorn::Vector2f at, std::vector<std::uint8_t> params = {})
	{
		params.resize(Zelk2::EventParameterSize, 0);
		std::shared_ptr<ActorBase> actor =
			level.GetEventSpawner()->SpawnEvent(type, params.data(), Vorn::Vector3i(std::int32_t(at.X), std::int32_t(at.Y), 500));
		if (actor != nullptr) {
			level.AddActor(actor);
		}
		return actor;
	}

	/** Pixels of `image` that are not the colour of its corner. */
	std::size_t drawnPixels(const DriverImage& image)
	{
		std::size_t count = 0;
		const std::uint32_t background = image.pixels.empty() ? 0 : image.pixels[0];
		for (std::uint32_t pixel : image.pixels) {
			count += ((pixel & 0xFFFFFFu) != (background & 0xFFFFFFu) ? 1 : 0);
		}
		return count;
	}
}

TEST(PlayerScenesProgramTest, AdditiveShotsAFrozenAndABlinkingEnemyAndSparklesAreDrawnAlikeInBothBuilds)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 900;
	Testing::ProgramDriver driver(options);
	const ContentFolder write(driver);
	LevelTesting::writeLevelResourcesWith(write);
	PlayerContent::Write(write, false);
	CreatureContent::Write(write);
	PlayerTesting::writeAllWeaponContentWith(write, ShotIndex);
	std::vector<std::string> rows(9, std::string(30, '.'));
	rows[6][8] = 'S';
	rows[7] = std::string(30, '#');
	rows[8] = std::string(30, '#');
	write("Episodes/tests/weapons.qzl", Fixtures::LevelFileWriter::Write(LevelTesting::textLevel(rows)));

	std::shared_ptr<ActorBase> frozen, target;
	Testing::ProgramWalk walk;
	MenuProgram::OnSettledMenu(walk, MenuProgram::LevelSteadyFrame, [](DriverContext& context) {
		// The muzzle flash's own generator, seeded alike in both builds.
		Player::SetWeaponFlashSeed(12345);
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = "tests/weapons";
		levelInit.PlayerCarryOvers[0].Type = 1;
		levelInit.IsReforged = true;
		context.root().ChangeLevel(std::move(levelInit));
	});
	MenuProgram::OnLevel(walk, 1);
	// `since`: frames since the level came.
	MenuProgram::InLevel(walk, "the weapons", [&](DriverContext& context, Zelk2::LevelHandler& level, std::int32_t since) {
		Player& player = *level.GetPlayers()[0];
		if (since == 40) {
			Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
			const float floorY = 7 * 32 - CreatureContent::FeetBelowHotspot;
			frozen = spawn(level, Zelk2::EventType::Crab, {player._position.X - 90.0f, floorY});
			target = spawn(level, Zelk2::EventType::Crab, {player._position.X + 110.0f, floorY});
			if (frozen == nullptr || target == nullptr) {
				context.report("no enemies");
				context.quit();
				return true;
			}
			// Frozen by a Freezer shot that touched it; the other lives through every hit.
			std::shared_ptr<Weapons::FreezerShot> ice = std::make_shared<Weapons::FreezerShot>();
			ActorActivationDetails details;
			details.Level = &level;
			details.Position = Vorn::Vector3i(std::int32_t(frozen->_position.X), std::int32_t(frozen->_position.Y), 500);
			ice->Initialize(details);
			frozen->HandleFreezeCollision(ice.get());
			target->_hitPoints = 1000;
			target->_maxHitPoints = 1000;
			// Fast fire: shots close behind each other; a sugar rush throws sparkles.
			player._inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)] = 20;
			player._sugarRushLeft = 300.0f;
			player._sugarRushSparkleTime = 0.0f;
		} else if (since == 41) {
			context.pressKey(SDLK_SPACE);
		} else if (since == 62) {
			context.report(frozen->_freezeFrames > 0.0f && frozen->_renderer.GetRendererType() == RendererType::FrozenMask ? "frozen" : "not frozen");
			context.report(target->_renderer.GetRendererType() == RendererType::WhiteMask ? "blinking" : "not blinking");
			std::size_t shots = 0;
			for (const std::shared_ptr<ActorBase>& actor : level.GetActors()) {
				shots += (actor->As<Weapons::BlasterShot>() != nullptr && actor->_renderer.IsVisitEnabled() ? 1 : 0);
			}
			context.report(shots >= 2 ? "shots" : "no shots");
			const Zelk2::Tiles::TileMap* tiles = level.GetTileMap();
			context.report(tiles != nullptr && !tiles->GetDebrisList().empty() ? "sparkles" : "no sparkles");
			context.report(player.IsWeaponFlashShown() ? "flash" : "no flash");
			context.capture("weapons");
		} else if (since == 64) {
			context.releaseKey(SDLK_SPACE);
			frozen = nullptr;
			target = nullptr;
			Player::SetWeaponFlashSeed(0);
			context.quit();
			return true;
		}
		return false;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_EQ(result.reports, std::vector<std::string>({"frozen", "blinking", "shots", "sparkles", "flash"})) << result.describe();
	auto found = result.captures.find("weapons");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	EXPECT_GT(drawnPixels(found->second), 1000u);
	const std::string other = Testing::CompareWithOtherBuild(found->second, "PlayerScenesProgramTest.weapons");
	EXPECT_TRUE(other.empty()) << other;
}

TEST(PlayerScenesProgramTest, AFallingPoleCrateDebrisAndAFrozenSpringAreDrawnAlikeInBothBuilds)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.maxFrames = 900;
	Testing::ProgramDriver driver(options);
	const ContentFolder write(driver);
	LevelTesting::writeLevelResourcesWith(write);
	ObjectContent::Write(write);
	CreatureContent::Write(write);
	std::vector<std::string> rows(8, std::string(22, '.'));
	rows.back() = std::string(22, '#');
	write("Episodes/tests/objects.qzl", Fixtures::LevelFileWriter::Write(LevelTesting::textLevel(rows)));

	std::shared_ptr<Zelk2::LevelHandler> scene;
	std::shared_ptr<ActorBase> pole, crate, spring;
	Testing::ProgramWalk walk;
	ActorPrograms::startScene(walk, "tests/objects", scene, [&](DriverContext& context, Zelk2::LevelHandler& level) {
		Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
		const float floorY = 7 * 32;
		pole = spawn(level, Zelk2::EventType::Pole, {330.0f, floorY - 2.0f}, {0, 0, 0, 15, 0});
		crate = spawn(level, Zelk2::EventType::CrateContainer, {230.0f, floorY - 16.0f}, {std::uint8_t(Zelk2::EventType::GemCollectible), 0, 3});
		spring = spawn(level, Zelk2::EventType::Spring, {420.0f, floorY - 16.0f}, {0, 0, 0x02});
		if (pole == nullptr || crate == nullptr || spring == nullptr) {
			context.report("no objects");
			return false;
		}
		return true;
	}, MenuProgram::LevelSteadyFrame);
	walk.add("the objects", [&](DriverContext& context, std::int32_t frame) {
		if (frame == 10) {
			// A shot from the right starts the pole's fall to the left; a hit breaks the crate.
			std::shared_ptr<Fixtures::WeaponShot> shot = std::make_shared<Fixtures::WeaponShot>();
			ActorActivationDetails details;
			details.Level = scene.get();
			details.Position = Vorn::Vector3i(350, 150, 500);
			shot->Initialize(details);
			shot->_strength = 1;
			shot->_velocity = Vorn::Vector2f(-6.0f, 0.0f);
			pole->OnHandleCollision(shot.get());
			crate->DecreaseHealth(crate->_hitPoints, shot.get());
		} else if (frame == 22) {
			const auto* falling = pole->As<Environment::Pole>();
			context.report(falling != nullptr && (falling->_fallState == std::int32_t(Environment::Pole::FallState::FallingLeft) ||
													 falling->_fallState == std::int32_t(Environment::Pole::FallState::FallingRight))
							   ? "falling"
							   : "not falling");
			const Zelk2::Tiles::TileMap* tiles = scene->GetTileMap();
			context.report(tiles != nullptr && !tiles->GetDebrisList().empty() ? "debris" : "no debris");
			context.report(spring->_renderer.GetRendererType() == RendererType::FrozenMask ? "frozen" : "not frozen");
			context.capture("objects");
		} else if (frame == 24) {
			scene->GetRootNode()->RemoveFromParent();
			pole = crate = spring = nullptr;
			scene = nullptr;
			context.quit();
			return true;
		}
		return false;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_EQ(result.reports, std::vector<std::string>({"falling", "debris", "frozen"})) << result.describe();
	auto found = result.captures.find("objects");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	EXPECT_GT(drawnPixels(found->second), 500u);
	const std::string other = Testing::CompareWithOtherBuild(found->second, "PlayerScenesProgramTest.objects");
	EXPECT_TRUE(other.empty()) << other;
}
