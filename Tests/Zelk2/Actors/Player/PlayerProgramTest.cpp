// The character in the real program under the test run's X server, in both builds, driven through
// SDL's event queue with the first player's default keys: once the start-up has settled, a fixture
// level starts with one Zelk, recoloured by the first player's custom colours. The character drops
// onto the ground where it starts and stands; then it walks right, runs, and jumps. A frame of it
// standing and one after the moves are captured; each must equal the other build's. Last, it turns
// into an Ivra whose sprites are not palette-indexed: recolouring is given up, with a warning.

#include "Fixtures/PlayerContent.h"
#include "../../LevelHandler/LevelTestSupport.h"
#include "../../UI/Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using Testing::rgb;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	constexpr const char* LevelName = "tests/player";
	/** The first player's colours: the second fur ramp from palette index 88 (indices 24 to 31 take 88 to 95). */
	constexpr std::uint32_t FurColors = 0x5800;
	/** The tile set's palette has index i as (i, 2i, 3i): the body (index 30) becomes index 94, the band (40) stays. */
	constexpr std::uint32_t PlainBody = rgb(30, 60, 90);
	constexpr std::uint32_t RecolouredBody = rgb(94, 188, 26);
	constexpr std::uint32_t Band = rgb(40, 80, 120);

	std::vector<std::string> levelRows()
	{
		return {
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"......S.................................",
			"########################################",
			"########################################",
		};
	}

	/** Pixels of `image` within 2 of `colour` in every channel. */
	std::size_t pixelsOf(const DriverImage& image, std::uint32_t colour)
	{
		std::size_t count = 0;
		for (std::uint32_t pixel : image.pixels) {
			bool near = true;
			for (int shift = 0; shift < 24; shift += 8) {
				const int a = int((pixel >> shift) & 0xFF), b = int((colour >> shift) & 0xFF);
				near = near && std::abs(a - b) <= 2;
			}
			count += (near ? 1 : 0);
		}
		return count;
	}

	std::string describePlayer(const Zelk2::Actors::Player& player)
	{
		char text[160];
		std::snprintf(text, sizeof(text), "x %.1f y %.1f grounded %d speed %.2f", double(player._position.X), double(player._position.Y),
			player.GetState(Zelk2::Actors::ActorState::Grounded) ? 1 : 0, double(player._velocity.X));
		return text;
	}
}

TEST(PlayerProgramTest, TheCharacterStandsRecolouredWalksRunsAndJumpsAlikeInBothBuilds)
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
	write(std::string("Episodes/") + LevelName + ".qzl", Fixtures::LevelFileWriter::Write(LevelTesting::textLevel(levelRows())));
	// Ivra's sprites in colour, not palette-indexed.
	ImageFileTesting::Aura colour = PlayerContent::characterSheet();
	colour.channels = 4;
	colour.flags |= Zelk2::Resources::AuraFlags::TrueColor;
	std::vector<std::uint8_t> pixels;
	for (std::uint8_t index : colour.pixels) {
		const std::uint8_t rgba[4] = {std::uint8_t(index * 2), std::uint8_t(index * 3), std::uint8_t(index), std::uint8_t(index != 0 ? 255 : 0)};
		pixels.insert(pixels.end(), std::begin(rgba), std::end(rgba));
	}
	colour.pixels = std::move(pixels);
	write("Animations/Interactive/PlayerIvra.aura", colour.bytes());

	// Kept in the child, which runs the callback; what the test checks comes back as reports.
	float lowestY = 0.0f;
	Testing::ProgramWalk walk;
	MenuProgram::OnSettledMenu(walk, MenuProgram::LevelSteadyFrame, [](DriverContext& context) {
		Zelk2::PreferencesCache::PlayerColors = FurColors;
		Zelk2::PreferencesCache::ApplyCustomColors = 1;
		Zelk2::PreferencesCache::EnableReforgedGameplay = false;
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = LevelName;
		levelInit.PlayerCarryOvers[0].Type = 1;
		levelInit.IsReforged = false;
		context.root().ChangeLevel(std::move(levelInit));
	});
	MenuProgram::OnLevel(walk, 1);
	// `since`: frames since the level came.
	MenuProgram::InLevel(walk, "the moves", [&](DriverContext& context, Zelk2::LevelHandler& level, std::int32_t since) {
		Zelk2::Actors::Player& player = *level.GetPlayers()[0];
		switch (since) {
			case 50:
				context.report("standing: " + describePlayer(player));
				context.report(player._paletteSlot >= 0 ? "recoloured" : "not recoloured");
				context.capture("standing");
				break;
			case 51: context.pressKey(SDLK_RIGHT); break;
			case 80:
				context.report("walking: " + describePlayer(player));
				context.pressKey(SDLK_c);
				break;
			case 120:
				context.report("running: " + describePlayer(player));
				context.pressKey(SDLK_v);
				lowestY = player._position.Y;
				break;
			case 160:
				context.releaseKey(SDLK_v);
				context.releaseKey(SDLK_c);
				context.releaseKey(SDLK_RIGHT);
				break;
			case 220:
				context.report("apex: y " + std::to_string(std::lround(lowestY)));
				context.report("stopped: " + describePlayer(player));
				context.capture("moved");
				break;
			case 221: {
				const std::int32_t row = player._paletteSlot / 256;
				Testing::LogCapture log;
				player.SetPlayerType(Zelk2::Actors::PlayerType::Ivra);
				context.report(std::string(log.contains("Player sprites are not indexed - recoloring disabled") ? "warned" : "silent") +
					(player._paletteSlot == -1 ? ", no slot" : ", a slot") + ", references " +
					std::to_string(Zelk2::ContentResolver::Get().GetPlayerPaletteReferences(row)));
				context.quit();
				break;
			}
			default: break;
		}
		if (since > 120 && since < 220) {
			lowestY = std::min(lowestY, player._position.Y);
		}
		return false;
	});
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	ASSERT_EQ(result.reports.size(), 7u) << result.describe();
	auto numberAfter = [&](std::size_t report, const char* key) {
		const std::string& line = result.reports[report];
		const std::size_t at = line.find(key);
		return (at == std::string::npos ? -1.0f : std::strtof(line.c_str() + at + std::strlen(key), nullptr));
	};

	// It dropped from its start (8 pixels above the start tile) onto the floor: its feet 20 pixels below
	// it, resting within the pixel and a half above the floor that the movement step leaves.
	const float standingY = numberAfter(0, " y ");
	EXPECT_FLOAT_EQ(numberAfter(0, "x "), 192.0f) << result.describe();
	EXPECT_GE(standingY, 9.0f * 32.0f - 20.0f - 1.5f) << result.describe();
	EXPECT_LE(standingY, 9.0f * 32.0f - 20.0f) << result.describe();
	EXPECT_NE(result.reports[0].find("grounded 1 speed 0.00"), std::string::npos) << result.describe();
	EXPECT_EQ(result.reports[1], "recoloured");
	// Walking right at the walking limit, then running faster; the jump rose and it stands again.
	EXPECT_GT(numberAfter(2, "x "), 192.0f + 60.0f) << result.describe();
	EXPECT_FLOAT_EQ(numberAfter(2, "speed "), 4.67f) << result.describe();
	EXPECT_GT(numberAfter(3, "speed "), 9.0f) << result.describe();
	EXPECT_NE(result.reports[3].find("grounded 1"), std::string::npos) << result.reports[3];
	EXPECT_LT(numberAfter(4, "y "), standingY - 60.0f) << "the jump: " << result.reports[4];
	EXPECT_NE(result.reports[5].find("grounded 1"), std::string::npos) << result.reports[5];
	EXPECT_EQ(result.reports[6], "warned, no slot, references 0") << "the Zelk palette given back";

	for (const char* name : {"standing", "moved"}) {
		auto found = result.captures.find(name);
		ASSERT_NE(found, result.captures.end()) << name;
		const DriverImage& frame = found->second;
		// The body drawn in the first player's colour, the band in its own; no body of the plain colour.
		EXPECT_GT(pixelsOf(frame, RecolouredBody), 100u) << name;
		EXPECT_GT(pixelsOf(frame, Band), 20u) << name;
		EXPECT_EQ(pixelsOf(frame, PlainBody), 0u) << name;
		const std::string difference = Testing::CompareWithOtherBuild(frame, std::string("PlayerProgramTest.") + name);
		EXPECT_TRUE(difference.empty()) << difference;
	}
}
