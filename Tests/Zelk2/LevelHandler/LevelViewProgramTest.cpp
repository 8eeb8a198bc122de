// A level as a player sees it in the real program, in both builds: once the start-up has settled,
// the test changes to a fixture level with a parallax layer, an animated tile, translucent tiles, a
// textured background, water and lights (an actor of the test's that shines), first with one player,
// then with two side by side, and last with one player again at a lower rendering resolution,
// scaled up by the HQ2x-style program and brought to the window by the antialias stage. Each frame is captured before
// it is presented; the Vulkan build's must equal the OpenGL build's.

#include "../Formats/Fixtures/LevelFileWriter.h"
#include "../Resources/Fixtures/MetadataWriter.h"
#include "../Tiles/Fixtures/TileSetWriter.h"
#include "../UI/Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Vorn/Graphics/Texture.h>
#include <Vorn/Graphics/Viewport.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;

namespace MenuProgram = Testing::MenuProgram;

namespace
{
	constexpr const char* LevelName = "tests/view";
	constexpr std::int32_t TileCount = 6;

	/** Palette index i is (i, 2i, 3i); the tiles draw with a few of them in patterns. */
	std::array<std::uint32_t, 256> viewPalette()
	{
		std::array<std::uint32_t, 256> colors{};
		for (std::uint32_t i = 1; i < 256; i++) {
			colors[i] = (i & 0xFF) | ((2 * i) & 0xFF) << 8 | ((3 * i) & 0xFF) << 16 | 0xFF000000u;
		}
		return colors;
	}

	/** Tile 1 solid ground, 2 and 3 the frames of an animated tile, 4 a translucent pane, 5 a background brick. */
	std::string tileSet()
	{
		Fixtures::TileSetFile file;
		file.tileCount = TileCount;
		file.palette = viewPalette();
		const auto pattern = [](std::uint8_t a, std::uint8_t b, int cell) {
			std::vector<std::uint8_t> pixels(32 * 32);
			for (int y = 0; y < 32; y++) {
				for (int x = 0; x < 32; x++) {
					pixels[std::size_t(y * 32 + x)] = (((x / cell) + (y / cell)) % 2 == 0 ? a : b);
				}
			}
			return pixels;
		};
		file.tiles = {std::vector<std::uint8_t>(32 * 32, 0), pattern(40, 60, 8), pattern(90, 120, 4), pattern(120, 90, 4), pattern(70, 70, 32),
			pattern(20, 30, 16)};
		file.masks = {Fixtures::tileMask([](int, int) { return false; }), Fixtures::tileMask([](int, int) { return true; }),
			Fixtures::tileMask([](int, int) { return false; }), Fixtures::tileMask([](int, int) { return false; }),
			Fixtures::tileMask([](int, int) { return false; }), Fixtures::tileMask([](int, int) { return false; })};
		return Fixtures::TileSetWriter::Write(file);
	}

	Fixtures::LevelFileLayer layer(std::int32_t width, std::int32_t height, std::uint16_t storedDepth, float speed, std::uint8_t mode,
		std::uint16_t tile)
	{
		Fixtures::LevelFileLayer result = Fixtures::LevelFileWriter::TileLayer(width, height, storedDepth, mode);
		result.flags |= 0x01 | 0x02;
		result.values[2] = result.values[3] = speed;
		result.color = {180, 200, 255, 255};
		for (std::int32_t i = 0; i < width * height; i++) {
			result.cells[std::size_t(i)].tile = std::uint16_t((i % width + i / width) % 3 == 0 ? tile : 0);
		}
		return result;
	}

	/** A level 40 x 16 tiles: a floor, a start, an animated tile and translucent panes, behind it parallax and a textured background, water low. */
	std::string levelFile()
	{
		Fixtures::LevelFile level;
		level.tileSetName = "ViewTiles";
		level.displayName = "View Fixture";
		level.animatedTilesOffset = 1024;
		level.ambientColor = 0xD0605040;
		level.waterLevel = 420;
		Fixtures::LevelFileAnimatedTile animated;
		animated.frameDuration = 8 * 16;
		animated.frames = {{0, 2}, {0, 3}};
		level.animatedTiles = {animated};

		constexpr std::int32_t Width = 40, Height = 16;
		std::vector<Fixtures::LevelFileCell> cells(std::size_t(Width * Height));
		for (std::int32_t x = 0; x < Width; x++) {
			cells[std::size_t(14 * Width + x)].tile = 1;
			cells[std::size_t(15 * Width + x)].tile = 1;
		}
		for (std::int32_t x = 6; x < 34; x += 7) {
			cells[std::size_t(12 * Width + x)].tile = 1024;
			// High nibble 1: translucent.
			cells[std::size_t(10 * Width + x + 2)] = Fixtures::LevelFileCell{0x10, 4};
		}
		Fixtures::LevelFileLayer background = layer(8, 8, 400, 0.0f, 10, 5);
		background.color = {40, 60, 120, 0};
		level.layers.push_back(background);
		level.layers.push_back(layer(20, 10, 100, 0.5f, 0, 5));
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(Width, Height, std::move(cells)));
		// One start in the middle for every player.
		level.events.resize(std::size_t(Width * Height));
		Fixtures::LevelFileEvent& start = level.events[std::size_t(13 * Width + 20)];
		start.type = std::uint16_t(Zelk2::EventType::PlayerStart);
		start.params[0] = 0x0F;
		start.flags = 0;
		return Fixtures::LevelFileWriter::Write(level);
	}

	void writeContent(const std::filesystem::path& work)
	{
		const auto write = [&](const std::string& path, const std::string& bytes) {
			const std::filesystem::path file = work / "Content" / path;
			std::filesystem::create_directories(file.parent_path());
			ASSERT_TRUE(Testing::WriteFile(file.string(), bytes));
		};
		write("Tilesets/ViewTiles.qzt", tileSet());
		for (const char* path : {"Metadata/Common/Scenery.res", "Metadata/Common/Explosions.res"}) {
			Fixtures::MetadataFile metadata;
			metadata.boundingBox = "[16, 16]";
			write(path, Fixtures::MetadataWriter::Write(metadata));
		}
		write(std::string("Episodes/") + LevelName + ".qzl", levelFile());
	}

	/** An actor of the test that shines: a point light and a ring of light. */
	class Lamp final : public Zelk2::Actors::ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			return true;
		}
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<Zelk2::Actors::LightEmitter>& lights) override
		{
			lights.push_back(Zelk2::Actors::LightEmitter{{_position.X, _position.Y}, 1.0f, 0.4f, 24.0f, 96.0f, 0.0f});
			lights.push_back(Zelk2::Actors::LightEmitter{{_position.X + 200.0f, _position.Y - 40.0f}, 0.8f, 0.0f, 8.0f, 40.0f, 60.0f});
		}
	};

	/** Starts the fixture level with `players` players of the types given. */
	void changeLevel(GameEventHandler& root, std::initializer_list<std::uint8_t> players)
	{
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = LevelName;
		std::int32_t slot = 0;
		for (std::uint8_t type : players) {
			levelInit.PlayerCarryOvers[slot++].Type = type;
		}
		root.ChangeLevel(std::move(levelInit));
	}

	/** Distinct colours of a frame: a picture, not a cleared screen. */
	std::size_t colourCount(const DriverImage& image)
	{
		std::vector<std::uint32_t> colours;
		for (std::size_t i = 0; i < image.pixels.size(); i += 97) {
			const std::uint32_t pixel = image.pixels[i] & 0xFFFFFF;
			if (std::find(colours.begin(), colours.end(), pixel) == colours.end()) {
				colours.push_back(pixel);
			}
		}
		return colours.size();
	}
}

TEST(LevelViewProgramTest, OneAndTwoPlayersSeeTheLevelAlikeInBothBuilds)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver driver;
	writeContent(driver.workFolder());
	// The lamp stands beside the first player of each level.
	auto lampBeside = [](DriverContext& context, Zelk2::LevelHandler& level) {
		auto lamp = std::make_shared<Lamp>();
		Zelk2::Actors::ActorActivationDetails details;
		details.Level = &level;
		const Vorn::Vector2f at = level.GetPlayers()[0]->_position;
		details.Position = Vorn::Vector3i(std::int32_t(at.X) - 60, std::int32_t(at.Y) - 40, 500);
		lamp->Initialize(details);
		level.AddActor(lamp);
		context.report("level with " + std::to_string(level.GetPlayers().size()) + " players");
	};
	// The capture reads the frame at its end: the level changes (at once) a frame later.
	auto captureThen = [](const char* name, std::function<void(DriverContext&)> then) {
		return [name, then = std::move(then)](DriverContext& context, std::int32_t frame) {
			if (frame == 40) {
				context.capture(name);
			} else if (frame == 41) {
				then(context);
				return true;
			}
			return false;
		};
	};
	Testing::ProgramWalk walk;
	MenuProgram::OnSettledMenu(walk, MenuProgram::LevelSteadyFrame, [](DriverContext& context) {
		Zelk2::PreferencesCache::PreferVerticalSplitscreen = true;
		changeLevel(context.root(), {1});
	});
	MenuProgram::OnLevel(walk, 1, lampBeside);
	walk.add("one player", captureThen("one", [](DriverContext& context) { changeLevel(context.root(), {1, 2}); }));
	MenuProgram::OnLevel(walk, 2, lampBeside);
	walk.add("two players", captureThen("two", [](DriverContext& context) {
		// 612 x 344 pixels (their halves and quarters whole, so that the light map and the
		// blurs sample alike in both builds), doubled by the HQ2x-style program into the
		// antialias stage's target, which that stage brings down to the 720 x 405 window. An
		// ordered dither of the background would put a whole row of this size on the edge of
		// a threshold, where the builds' last bits decide: the background fades smoothly.
		Zelk2::PreferencesCache::RenderingResolution = 85;
		Zelk2::PreferencesCache::BackgroundDithering = false;
		Zelk2::PreferencesCache::RescaleMode = 1 | Zelk2::PreferencesCache::RescaleModeUseAntialiasing;
		changeLevel(context.root(), {1});
	}));
	MenuProgram::OnLevel(walk, 1, [&](DriverContext& context, Zelk2::LevelHandler& level) {
		lampBeside(context, level);
		// Drawn first of all: the antialias stage's target, which the level's picture is scaled into.
		const auto& chain = Vorn::Viewport::GetChain();
		const Vorn::Texture* target = (chain.empty() || chain[0] == nullptr ? nullptr : chain[0]->GetTexture());
		context.report(target != nullptr ? "scaled through " + std::to_string(target->GetWidth()) + "x" + std::to_string(target->GetHeight())
										 : "scaled through nothing");
	});
	walk.add("the scaled level", captureThen("scaled", [](DriverContext& context) { context.quit(); }));
	const Testing::ProgramDriver::Result result = walk.run(driver);
	ASSERT_TRUE(result.succeeded()) << result.describe();
	EXPECT_EQ(result.reports, (std::vector<std::string>{"level with 1 players", "level with 2 players", "level with 1 players", "scaled through 1224x688"}))
		<< result.describe();
	for (const char* name : {"one", "two", "scaled"}) {
		auto found = result.captures.find(name);
		ASSERT_NE(found, result.captures.end()) << name;
		const DriverImage& frame = found->second;
		EXPECT_GT(colourCount(frame), 8u) << name << ": the level is drawn";
		const std::string difference = Testing::CompareWithOtherBuild(frame, std::string("level-") + name);
		EXPECT_TRUE(difference.empty()) << difference;
	}
	// Two views side by side: the left and the right half each show the level around their player.
	const DriverImage& two = result.captures.at("two");
	EXPECT_GT(colourCount(two.crop(0, 0, two.width / 2, two.height)), 4u);
	EXPECT_GT(colourCount(two.crop(two.width / 2, 0, two.width / 2, two.height)), 4u);
	// The cubic resampling blends neighbouring pixels: colours that no tile has.
	const DriverImage& one = result.captures.at("one");
	const DriverImage& scaled = result.captures.at("scaled");
	EXPECT_EQ(scaled.width, one.width);
	EXPECT_GT(colourCount(scaled), 2 * colourCount(one));
}
