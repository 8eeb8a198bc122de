// Shots drawn by the real program under the test run's X server, in both builds: once the start-up
// has settled, a level takes the place of the main menu with three of the actor scene's standing
// bodies, a Blaster shot and a Freezer shot resting over two of them and a Blaster shot fired over
// the third in the captured frame itself. The Blaster's light adds to what lies behind it, the
// Freezer's covers it, and the shot just fired is not drawn until its second frame; the whole frame
// must look as the other build drew it. In a second level, of open space only, the three shield
// shots rest over the bodies and add to them, an Electro shot shows only as its ring of debris, and a
// Thunderbolt beam lies across empty space; that frame too must look as the other build drew it.

#include "../ActorProgramSupport.h"
#include "WeaponTestSupport.h"
#include "../Fixtures/ActorScene.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>

#include <Vorn/Base/Random.h>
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
using Testing::rgb;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Weapons::BlasterShot;
using Zelk2::Actors::Weapons::ElectroShot;
using Zelk2::Actors::Weapons::FreezerShot;
using Zelk2::Actors::Weapons::ProjectileShot;
using Zelk2::Actors::Weapons::ShieldFireShot;
using Zelk2::Actors::Weapons::ShieldLightningShot;
using Zelk2::Actors::Weapons::ShieldWaterShot;
using Zelk2::Actors::Weapons::ThunderboltShot;

namespace
{
	// The level's tile set brings the test palette, index i being (i, 2i, 3i): the bodies are index 30,
	// the shots are painted with index 60.
	constexpr std::uint8_t ShotIndex = 60;
	constexpr std::uint32_t Body = rgb(30, 60, 90);
	constexpr std::uint32_t Shot = rgb(60, 120, 180);
	/** Added, each channel at most 255. */
	constexpr std::uint32_t Added = rgb(90, 180, 255);
	constexpr std::int32_t CaptureFrame = 30;
	constexpr float Row = 60.0f;
	constexpr float Columns[] = {40.0f, 100.0f, 160.0f};

	/** A standing body of the actor scene, still, and not freezable: the Freezer's shot rests on it. */
	std::shared_ptr<ActorScene::SceneActor> body(Zelk2::ILevelHandler& level, float x)
	{
		auto actor = ActorScene::place<ActorScene::SceneActor>(level, x, Row, {1});
		actor->SetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::Freezable, false);
		actor->_renderer._paused = true;
		return actor;
	}

	/** A shot of class `T` created as a fire function creates it, hidden at `x` with the gun spot there, standing still above the bodies. */
	template<class T>
	std::shared_ptr<T> fireStill(Zelk2::ILevelHandler& level, float x)
	{
		std::uint8_t params[Zelk2::EventParameterSize] = {};
		auto shot = std::make_shared<T>();
		Zelk2::Actors::ActorActivationDetails details;
		details.Level = &level;
		details.Position = Vorn::Vector3i(std::int32_t(x), std::int32_t(Row), 510);
		details.EventParams = params;
		shot->Initialize(details);
		shot->_gunspotPos = Vorn::Vector2f(x, Row);
		shot->_renderer.SetVisitEnabled(false);
		shot->_velocity = Vorn::Vector2f(0.0f, 0.0f);
		// Resting for the whole scene.
		shot->_timeLeft = 1000.0f;
		level.AddActor(shot);
		return shot;
	}

	/** A beam across empty space from (x, y) along `angle`, without an owner: it stays where it lies until its animation ends. */
	std::shared_ptr<ThunderboltShot> beamAt(Zelk2::ILevelHandler& level, float x, float y, float angle)
	{
		std::uint8_t params[Zelk2::EventParameterSize] = {};
		auto beam = std::make_shared<ThunderboltShot>();
		Zelk2::Actors::ActorActivationDetails details;
		details.Level = &level;
		details.Position = Vorn::Vector3i(std::int32_t(x), std::int32_t(y), 510);
		details.EventParams = params;
		beam->Initialize(details);
		beam->_endPoint = Vorn::Vector2f(x + ThunderboltShot::Length * std::cos(angle), y + ThunderboltShot::Length * std::sin(angle));
		beam->OnUpdateHitbox();
		beam->_renderer.SetRotation(angle);
		level.AddActor(beam);
		return beam;
	}

	/** Whether `pixel` is not the level's black background. */
	bool isLit(std::uint32_t pixel)
	{
		return (pixel & 0xFFFFFFu) != 0;
	}

	struct SceneInProgram
	{
		std::shared_ptr<Zelk2::LevelHandler> level;
		std::vector<std::shared_ptr<Zelk2::Actors::ActorBase>> actors;
	};

	/** The shared generator seeded alike in both builds, and a body in each column for the shots to lie over. */
	void placeBodies(SceneInProgram& scene, Zelk2::LevelHandler& level)
	{
		Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
		for (float x : Columns) {
			scene.actors.push_back(body(level, x));
		}
	}
}

TEST(ShotsProgramTest, AdditiveAndPlainShotsAreDrawnOverWhatLiesBehindAndAFreshShotIsNotAlikeInBothBuilds)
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
	WeaponTesting::writeWeaponContentWith(write, 0.25f, ShotIndex);
	Fixtures::LevelFile level = LevelTesting::textLevel(ActorScene::levelRows(), {{'/', LevelTesting::tile(LevelTesting::Tiles::SlopeUp)}});
	write("Episodes/actors/shots.qzl", Fixtures::LevelFileWriter::Write(level));

	SceneInProgram scene;
	Testing::ProgramWalk walk;
	ActorPrograms::startScene(walk, "actors/shots", scene.level, [&](DriverContext&, Zelk2::LevelHandler& level) {
		placeBodies(scene, level);
		scene.actors.push_back(fireStill<BlasterShot>(level, Columns[0]));
		scene.actors.push_back(fireStill<FreezerShot>(level, Columns[1]));
		return true;
	});
	walk.add("the shots", [&](DriverContext& context, std::int32_t frame) {
		if (frame == CaptureFrame) {
			// Its first update runs in this frame, at the player's place, unseen.
			scene.actors.push_back(fireStill<BlasterShot>(*scene.level, Columns[2]));
			context.capture("shots");
		} else if (frame == CaptureFrame + 2) {
			context.capture("later");
		} else if (frame == CaptureFrame + 4) {
			ActorPrograms::endScene(context, scene);
			return true;
		}
		return false;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();

	auto found = result.captures.find("shots");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const DriverImage& frame = found->second;
	ASSERT_GE(frame.width, 320);
	ASSERT_GE(frame.height, 240);

	auto at = [&](std::size_t column, std::int32_t dx, std::int32_t dy) {
		return frame.at(std::int32_t(Columns[column]) + dx, std::int32_t(Row) + dy) & 0xFFFFFFu;
	};
	// The Blaster's shot adds to the body behind it; beside the shot the body is as it is.
	EXPECT_EQ(at(0, 0, 0), Added & 0xFFFFFFu);
	EXPECT_EQ(at(0, 0, 8), Body & 0xFFFFFFu);
	// The Freezer's covers it.
	EXPECT_EQ(at(1, 0, 0), Shot & 0xFFFFFFu);
	// The shot fired in this very frame is not drawn; two frames on it is, at the gun.
	EXPECT_EQ(at(2, 0, 0), Body & 0xFFFFFFu);
	auto later = result.captures.find("later");
	ASSERT_NE(later, result.captures.end()) << result.describe();
	EXPECT_EQ(later->second.at(std::int32_t(Columns[2]), std::int32_t(Row)) & 0xFFFFFFu, Added & 0xFFFFFFu);

	const std::string other = Testing::CompareWithOtherBuild(frame, "ShotsProgramTest.shots");
	EXPECT_TRUE(other.empty()) << other;
}

TEST(ShotsProgramTest, ShieldShotsAddToWhatLiesBehindTheElectroShotIsItsRingAndTheBeamLiesAcrossAlikeInBothBuilds)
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
	WeaponTesting::writeWeaponContentWith(write, 0.25f, ShotIndex);
	// Open space only: the shots draw everything there is to compare.
	const std::vector<std::string> rows(8, std::string(18, '.'));
	write("Episodes/actors/shots.qzl", Fixtures::LevelFileWriter::Write(LevelTesting::textLevel(rows)));

	// The Electro shot well away from everything, the beam below the bodies.
	constexpr float ElectroX = 250.0f;
	constexpr float BeamX = 30.0f;
	constexpr float BeamY = 130.0f;
	constexpr float BeamAngle = 0.15f;
	SceneInProgram scene;
	Testing::ProgramWalk walk;
	ActorPrograms::startScene(walk, "actors/shots", scene.level, [&](DriverContext&, Zelk2::LevelHandler& level) {
		placeBodies(scene, level);
		scene.actors.push_back(fireStill<ShieldFireShot>(level, Columns[0]));
		scene.actors.push_back(fireStill<ShieldWaterShot>(level, Columns[1]));
		scene.actors.push_back(fireStill<ShieldLightningShot>(level, Columns[2]));
		scene.actors.push_back(fireStill<ElectroShot>(level, ElectroX));
		return true;
	});
	walk.add("the ring", [&](DriverContext& context, std::int32_t frame) {
		if (frame == CaptureFrame - 10) {
			// A beam lives as long as its animation, half a second.
			scene.actors.push_back(beamAt(*scene.level, BeamX, BeamY, BeamAngle));
		} else if (frame == CaptureFrame) {
			context.capture("ring");
		} else if (frame == CaptureFrame + 2) {
			ActorPrograms::endScene(context, scene);
			return true;
		}
		return false;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();

	auto found = result.captures.find("ring");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const DriverImage& frame = found->second;
	ASSERT_GE(frame.width, 320);
	ASSERT_GE(frame.height, 240);

	// Each shield shot adds to the body behind it.
	for (float x : Columns) {
		SCOPED_TRACE(x);
		EXPECT_EQ(frame.at(std::int32_t(x), std::int32_t(Row)) & 0xFFFFFFu, Added & 0xFFFFFFu);
		EXPECT_EQ(frame.at(std::int32_t(x), std::int32_t(Row) + 8) & 0xFFFFFFu, Body & 0xFFFFFFu);
	}
	// The beam covers the empty space along its length, and only there.
	for (const float along : {20.0f, 70.0f, 120.0f}) {
		SCOPED_TRACE(along);
		EXPECT_EQ(frame.at(std::int32_t(BeamX + along * std::cos(BeamAngle)), std::int32_t(BeamY + along * std::sin(BeamAngle))) & 0xFFFFFFu,
			Shot & 0xFFFFFFu);
	}
	EXPECT_FALSE(isLit(frame.at(std::int32_t(BeamX + 70.0f), std::int32_t(BeamY) - 20)));
	// The Electro shot is nothing but its ring: lit pixels close around it, none at its heart's edge far out.
	std::int32_t ring = 0;
	for (std::int32_t dy = -24; dy <= 24; dy++) {
		for (std::int32_t dx = -24; dx <= 24; dx++) {
			ring += (isLit(frame.at(std::int32_t(ElectroX) + dx, std::int32_t(Row) + dy)) ? 1 : 0);
		}
	}
	EXPECT_GT(ring, 40);
	EXPECT_FALSE(isLit(frame.at(std::int32_t(ElectroX) + 60, std::int32_t(Row))));

	const std::string other = Testing::CompareWithOtherBuild(frame, "ShotsProgramTest.ring");
	EXPECT_TRUE(other.empty()) << other;
}
