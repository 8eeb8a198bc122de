// Every shipped actor file shown by the real program, in both builds, over an edition's legacy data
// that the program converts at its first start: each character is started in turn, then one player
// walks (the arrow key) along a corridor past rooms that each hold one actor of every kind an event
// asks for, the bosses last, each behind the tile that starts its fight. A frame is captured
// view by view; in each, every actor wholly in view must show, inside its box, the pattern the
// edition's fixture library gives one of its file's sheets (every pixel the palette colour of the
// sheet's own index), and every frame must equal the other build's.

#include "ShippedFileRequests.h"
#include "../LevelHandler/LevelTestSupport.h"
#include "../UI/Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Events/EventType.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/PreferencesCache.h>
#include <Zelk2/Resources/Metadata.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	struct Edition
	{
		const char* name;
		ZT2Version version;
	};

	/** See LevelViewProgramTest: the frame timer has settled by then. */
	constexpr std::int32_t SteadyFrame = 120;
	/** Frames a started level is given before its picture is looked at. */
	constexpr std::int32_t SettleFrames = 60;

	/** A room: four tiles of air, three high, walled off from the corridor and from its neighbours. */
	constexpr std::int32_t RoomWidth = 4;
	constexpr std::int32_t RoomPitch = RoomWidth + 1;
	/** Rows: ceiling, upper rooms (1 to 3), their floor, the corridor (5 and 6), its floor, lower rooms (8 to 10), the bottom. */
	constexpr std::int32_t UpperRoomFloorRow = 3;
	constexpr std::int32_t CorridorRow = 6;
	constexpr std::int32_t LowerRoomFloorRow = 10;
	constexpr std::int32_t LevelHeight = 12;
	constexpr std::int32_t FirstRoomColumn = 8;

	/** View pixels around an actor's box that are looked at too; less than the wall between two rooms. */
	constexpr std::int32_t BoxMargin = 16;
	/** The length or count a kind drawn in pieces is given. */
	constexpr std::uint8_t PieceCount = 3;
	/** How far a drawn pixel may lie from the sheet's colour scaled by the actor's tint and opacity. */
	constexpr std::int32_t ColourTolerance = 3;

	/** At least this many pixels of a sheet's colour inside an actor's box count as its look being shown. */
	constexpr std::size_t ShownPixels = 4;

	std::uint32_t paletteColour(std::uint8_t index)
	{
		return Testing::rgb(index, std::uint8_t(2 * index), std::uint8_t(3 * index));
	}

	/** A kind to place: its event and parameters, and whether it is a boss (its file lies in the bosses' folder). */
	struct Kind
	{
		ShippedFiles::Request request;
		bool boss = false;
	};

	/** The kinds placed, one per distinct event and parameters, the bosses last. */
	std::vector<Kind> placedKinds(const std::map<std::string, ShippedFiles::Request>& requests)
	{
		std::vector<Kind> kinds, bosses;
		std::set<std::pair<std::uint16_t, ShippedFiles::Parameters>> seen;
		for (const auto& [file, found] : requests) {
			if (!seen.insert({std::uint16_t(found.type), found.params}).second) {
				continue;
			}
			ShippedFiles::Request request = found;
			// A kind drawn in pieces by a length or a count draws nothing of none: it gets a few.
			if (const Zelk2::Events::EventTypeInfo* info = Zelk2::Events::GetEventTypeInfo(request.type)) {
				for (const Zelk2::Events::EventParameterField& field : info->Parameters) {
					const std::string name = field.Name;
					if ((name == "length" || name == "chainLength" || name == "count") && field.Offset < ShippedFiles::ParameterCount &&
						request.params[field.Offset] == 0 &&
						(field.Kind == Zelk2::Events::EventParameterKind::UInt8 || field.Kind == Zelk2::Events::EventParameterKind::UInt16)) {
						request.params[field.Offset] = PieceCount;
					}
				}
			}
			const bool boss = (file.rfind("Boss/", 0) == 0);
			(boss ? bosses : kinds).push_back(Kind{request, boss});
		}
		kinds.insert(kinds.end(), bosses.begin(), bosses.end());
		return kinds;
	}

	/** The corridor level with a room for each kind, above and below by turns, and an event 27 in the corridor before each boss. */
	Fixtures::LevelFile corridorLevel(const std::vector<Kind>& kinds)
	{
		const std::int32_t rooms = std::int32_t(kinds.size() + 1) / 2;
		const std::int32_t width = FirstRoomColumn + rooms * RoomPitch + 12;
		std::vector<Fixtures::LevelFileCell> cells(std::size_t(width * LevelHeight), Fixtures::LevelFileCell{0, LevelTesting::Tiles::Empty});
		auto solid = [&](std::int32_t x, std::int32_t y) { cells[std::size_t(y * width + x)].tile = LevelTesting::Tiles::Solid; };
		for (std::int32_t x = 0; x < width; x++) {
			for (std::int32_t y : {0, 4, 7, 11}) {
				solid(x, y);
			}
			const bool wall = (x < FirstRoomColumn || (x - FirstRoomColumn) % RoomPitch == RoomWidth || x >= FirstRoomColumn + rooms * RoomPitch);
			for (std::int32_t y : {1, 2, 3, 8, 9, 10}) {
				if (wall) {
					solid(x, y);
				}
			}
		}
		for (std::int32_t y = 5; y <= 6; y++) {
			solid(0, y);
			solid(width - 1, y);
		}

		Fixtures::LevelFile level;
		level.tileSetName = LevelTesting::TileSetName;
		level.displayName = "Every Kind";
		level.animatedTilesOffset = 1024;
		level.events.resize(cells.size());
		auto place = [&](std::int32_t x, std::int32_t y, Zelk2::EventType type, const ShippedFiles::Parameters& params) {
			Fixtures::LevelFileEvent& record = level.events[std::size_t(y * width + x)];
			record.type = std::uint16_t(type);
			record.params = params;
			bool any = false;
			for (std::uint8_t value : params) {
				any = any || value != 0;
			}
			record.flags = (any ? 0x00 : 0x01);
		};
		place(2, CorridorRow, Zelk2::EventType::PlayerStart, ShippedFiles::Parameters{0x0F});
		for (std::size_t i = 0; i < kinds.size(); i++) {
			const std::int32_t room = std::int32_t(i / 2);
			const std::int32_t x = FirstRoomColumn + room * RoomPitch + 1;
			place(x, (i % 2 == 0 ? UpperRoomFloorRow : LowerRoomFloorRow), kinds[i].request.type, kinds[i].request.params);
			if (kinds[i].boss) {
				// The fight starts where the corridor passes under or over the boss's room.
				place(x - 1, CorridorRow, Zelk2::EventType::ActivateBoss, ShippedFiles::Parameters{});
			}
		}
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(width, LevelHeight, std::move(cells)));
		return level;
	}

	/** A small floor with one start, where each character is started alone. */
	Fixtures::LevelFile characterLevel()
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"#..........#", "#..........#", "#.....S....#", "############"});
		level.displayName = "Characters";
		return level;
	}

	Zelk2::LevelHandler* currentLevel(GameEventHandler& root)
	{
		const auto& current = root.GetCurrentHandler();
		return (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
	}

	void changeLevel(GameEventHandler& root, const std::string& name, std::uint8_t playerType)
	{
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = Testing::view(name);
		levelInit.PlayerCarryOvers[0].Type = playerType;
		root.ChangeLevel(std::move(levelInit));
	}

	/**
		Reports the view of a capture and the box, in view pixels, of every actor wholly in it with a
		shipped file: "view <name> <width> <height>", then "box <name> <file> <left> <top> <right> <bottom>".
	*/
	void reportBoxes(DriverContext& context, Zelk2::LevelHandler& level, const std::string& name)
	{
		Zelk2::Actors::Player* player = level.GetPlayers()[0];
		const Vorn::Vector2i size = level.GetViewSize();
		const Vorn::Vector2f focus = level.GetCameraPos(player);
		const float left = focus.X - float(size.X) * 0.5f, top = focus.Y - float(size.Y) * 0.5f;
		context.report("view " + name + " " + std::to_string(size.X) + " " + std::to_string(size.Y));
		for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : level.GetActors()) {
			if (actor->_metadata == nullptr) {
				continue;
			}
			const Vorn::AABBf& box = actor->_frameBounds;
			const float l = box.L - left, t = box.T - top, r = box.R - left, b = box.B - top;
			if (l < 0.0f || t < 0.0f || r > float(size.X) || b > float(size.Y) || r <= l || b <= t) {
				continue;
			}
			// A translucent or tinted actor shows its sheet's colour scaled by its tint and opacity over the black rooms.
			const Vorn::Colorf& tint = actor->_renderer.GetAbsColor();
			std::ostringstream line;
			line << "box " << name << " " << Testing::str(actor->_metadata->Path) << " " << std::int32_t(l) << " " << std::int32_t(t) << " "
				 << std::int32_t(r) << " " << std::int32_t(b) << " " << tint.R * tint.A << " " << tint.G * tint.A << " " << tint.B * tint.A;
			context.report(line.str());
		}
	}

	class ShippedKindsProgramTest : public ::testing::TestWithParam<Edition>
	{};
}

TEST_P(ShippedKindsProgramTest, EveryShippedFileShowsItsSheetsPatternViewByViewAlikeInBothBuilds)
{
	if (std::getenv("DISPLAY") == nullptr) {
		GTEST_SKIP() << "needs the X server of the test run";
	}
	const ZT2Version edition = GetParam().version;

	Testing::ProgramDriver::Options options;
	options.maxFrames = 12000;
	options.timeoutSeconds = 900;
	Testing::ProgramDriver driver(options);
	const std::filesystem::path source = driver.workFolder() / "Source";
	std::filesystem::create_directories(source);
	Testing::MenuProgram::WriteLegacyData(source, Testing::MenuProgram::Seasons::None);
	ASSERT_TRUE(Testing::WriteFile((source / "Anims.qza").string(), Fixtures::AnimLibraryWriter::Write(Fixtures::EditionLibrary(edition))));
	const std::filesystem::path content = driver.workFolder() / "Content";
	auto write = [&](const std::string& path, const std::string& bytes) {
		std::filesystem::create_directories((content / path).parent_path());
		ASSERT_TRUE(Testing::WriteFile((content / path).string(), bytes));
	};
	write(std::string("Tilesets/") + LevelTesting::TileSetName + ".qzt", LevelTesting::tileSetFile());
	write("Episodes/kinds/characters.qzl", Fixtures::LevelFileWriter::Write(characterLevel()));

	enum class Phase
	{
		Menu,
		Character,
		Corridor,
		Walking,
		Done
	};
	Phase phase = Phase::Menu;
	float corridorEnd = 0.0f;
	std::uint8_t character = 1;
	std::int32_t since = 0;
	float lastCapture = -1.0e9f;
	std::int32_t views = 0;
	std::int32_t captured = -1;
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		GameEventHandler& root = context.root();
		since++;
		Zelk2::LevelHandler* level = currentLevel(root);
		switch (phase) {
			case Phase::Menu:
				if (Testing::MenuProgram::SettledMenu(root) != nullptr && context.frame() >= SteadyFrame) {
					// Which event asks for which file, found by the program's own resolver over the shipped
					// files; the corridor is written with a room for each.
					const std::map<std::string, ShippedFiles::Request> requests = ShippedFiles::FindRequests();
					const std::vector<Kind> kinds = placedKinds(requests);
					for (const auto& [file, request] : requests) {
						context.report("asked " + file + " " + ShippedFiles::Describe(request));
					}
					context.report("placed " + std::to_string(kinds.size()));
					const std::string corridor = Fixtures::LevelFileWriter::Write(corridorLevel(kinds));
					if (!Testing::WriteFile((content / "Episodes" / "kinds" / "corridor.qzl").string(), corridor)) {
						context.report("the corridor was not written");
					}
					corridorEnd = float((FirstRoomColumn + std::int32_t(kinds.size() + 1) / 2 * RoomPitch + 4) * 32);
					Zelk2::PreferencesCache::FirstRun = false;
					changeLevel(root, "kinds/characters", character);
					phase = Phase::Character;
					since = 0;
				}
				return;
			case Phase::Character:
				if (level == nullptr || level->GetPlayers().empty()) {
					since = 0;
					return;
				}
				if (since == SettleFrames) {
					context.capture("character" + std::to_string(character));
				} else if (since == SettleFrames + 1) {
					reportBoxes(context, *level, "character" + std::to_string(character));
					character++;
					if (character <= 4) {
						changeLevel(root, "kinds/characters", character);
					} else {
						changeLevel(root, "kinds/corridor", 1);
						phase = Phase::Corridor;
					}
					since = 0;
				}
				return;
			case Phase::Corridor:
				if (level == nullptr || level->GetPlayers().empty() || level->GetActors().size() < 4) {
					since = 0;
					return;
				}
				if (since == SettleFrames) {
					context.pressKey(SDLK_RIGHT);
					phase = Phase::Walking;
				}
				return;
			case Phase::Walking: {
				if (level == nullptr || level->GetPlayers().empty()) {
					context.report("the corridor's level ended");
					context.quit();
					phase = Phase::Done;
					return;
				}
				Zelk2::Actors::Player* player = level->GetPlayers()[0];
				const float focus = level->GetCameraPos(player).X;
				// The frame captured is drawn after that frame's update: the boxes it drew are read at the start of the next.
				if (captured >= 0) {
					reportBoxes(context, *level, "view" + std::to_string(captured));
					captured = -1;
				}
				// A view further on each time the camera has moved by most of a view's width.
				if (focus - lastCapture >= float(level->GetViewSize().X) * 0.75f) {
					lastCapture = focus;
					captured = views++;
					context.capture("view" + std::to_string(captured));
					return;
				}
				if (player->_position.X >= corridorEnd) {
					context.releaseKey(SDLK_RIGHT);
					context.report("walked the corridor");
					context.quit();
					phase = Phase::Done;
				}
				return;
			}
			case Phase::Done:
				return;
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	EXPECT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_TRUE(Testing::MenuProgram::Reported(result, "walked the corridor")) << result.describe();

	std::map<std::string, std::string> requests;
	std::size_t placed = 0;
	for (const std::string& line : result.reports) {
		if (line.rfind("asked ", 0) == 0) {
			const std::size_t space = line.find(' ', 6);
			requests[line.substr(6, space - 6)] = line.substr(space + 1);
		} else if (line.rfind("placed ", 0) == 0) {
			placed = std::size_t(std::stoul(line.substr(7)));
		}
	}
	EXPECT_GT(placed, 0u) << result.describe();

	// Each box must hold the colour of one of its file's sheets the edition has.
	const std::set<std::string> editionSheets = ShippedFiles::EditionSheets(edition);
	std::map<std::string, std::int32_t> viewWidths;
	std::set<std::string> shown, seen;
	std::map<std::string, std::string> notShown;
	for (const std::string& line : result.reports) {
		std::istringstream words(line);
		std::string kind, name, file;
		words >> kind >> name;
		if (kind == "view") {
			std::int32_t width = 0;
			words >> width;
			viewWidths[name] = width;
			continue;
		}
		if (kind != "box") {
			continue;
		}
		std::int32_t l, t, r, b;
		float tint[3] = {1.0f, 1.0f, 1.0f};
		words >> file >> l >> t >> r >> b >> tint[0] >> tint[1] >> tint[2];
		const auto capture = result.captures.find(name);
		ASSERT_NE(capture, result.captures.end()) << name;
		const DriverImage& image = capture->second;
		const float scale = float(image.width) / float(std::max(viewWidths[name], 1));
		std::vector<std::array<std::int32_t, 3>> colours;
		for (const std::string& sheet : ShippedFiles::SheetsOf(file)) {
			if (editionSheets.contains(sheet)) {
				const std::uint32_t colour = paletteColour(Fixtures::LookOf(sheet).index);
				std::array<std::int32_t, 3> expected{};
				for (std::int32_t c = 0; c < 3; c++) {
					expected[std::size_t(c)] = std::int32_t(std::lround(float((colour >> (8 * c)) & 0xFF) * std::clamp(tint[c], 0.0f, 1.0f)));
				}
				colours.push_back(expected);
			}
		}
		auto matches = [&](std::uint32_t pixel) {
			return std::any_of(colours.begin(), colours.end(), [&](const std::array<std::int32_t, 3>& expected) {
				for (std::int32_t c = 0; c < 3; c++) {
					if (std::abs(std::int32_t((pixel >> (8 * c)) & 0xFF) - expected[std::size_t(c)]) > ColourTolerance) {
						return false;
					}
				}
				return true;
			});
		};
		if (colours.empty()) {
			continue;
		}
		seen.insert(file);
		// Some kinds keep as their box the solid part they stand for (a platform's top) rather than the frame
		// drawn: a margin, smaller than a wall between rooms, takes in the frame around it.
		std::size_t matching = 0;
		const std::int32_t top = std::max(0, std::int32_t(float(t - BoxMargin) * scale)), left = std::max(0, std::int32_t(float(l - BoxMargin) * scale));
		const std::int32_t bottom = std::min(image.height, std::int32_t(float(b + BoxMargin) * scale));
		const std::int32_t right = std::min(image.width, std::int32_t(float(r + BoxMargin) * scale));
		for (std::int32_t y = top; y < bottom; y++) {
			for (std::int32_t x = left; x < right; x++) {
				matching += (matches(image.at(x, y)) ? 1 : 0);
			}
		}
		if (matching >= ShownPixels) {
			shown.insert(file);
		} else {
			notShown[file] = name + " " + std::to_string(l) + "," + std::to_string(t) + "-" + std::to_string(r) + "," + std::to_string(b);
		}
	}
	std::printf("%s: %zu kinds placed for %zu files asked for by events; %zu files seen in view, %zu showing their pattern\n", GetParam().name,
		placed, requests.size(), seen.size(), shown.size());
	for (const auto& [file, where] : notShown) {
		if (!shown.contains(file)) {
			ADD_FAILURE() << file << " does not show its sheet's pattern (" << where << ")";
		}
	}
	for (const char* character : {"Interactive/PlayerZelk", "Interactive/PlayerBrix", "Interactive/PlayerIvra", "Interactive/PlayerZivo"}) {
		if (!ShippedFiles::LackingSheets(character, editionSheets).empty() && !seen.contains(character)) {
			continue;
		}
		EXPECT_TRUE(shown.contains(character)) << character;
	}
	for (const auto& [file, request] : requests) {
		if (!seen.contains(file)) {
			std::printf("  never wholly in view: %s (%s)\n", file.c_str(), request.c_str());
		}
	}

	for (const auto& [name, image] : result.captures) {
		const std::string difference = Testing::CompareWithOtherBuild(image, std::string("ShippedKindsProgramTest.") + GetParam().name + "." + name);
		EXPECT_TRUE(difference.empty()) << difference;
	}
}

INSTANTIATE_TEST_SUITE_P(Editions, ShippedKindsProgramTest,
	::testing::Values(Edition{"BaseGame", ZT2Version::BaseGame}, Edition{"QuietArchive", ZT2Version::QuietArchive}),
	[](const ::testing::TestParamInfo<Edition>& info) { return std::string(info.param.name); });
