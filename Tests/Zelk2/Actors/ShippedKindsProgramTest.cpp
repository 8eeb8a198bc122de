// Every shipped actor file shown by the real program, in both builds, over an edition's legacy data
// that the program converts at its first start, in three runs of the program: each character started
// in turn, then every weapon fired (the number keys, then the fire key); a run (the arrow and run keys)
// along a corridor past rooms that each hold one actor of every kind an event asks for; each boss in
// an arena of its own behind the tile that starts its fight, since a level runs one fight at a time.
// A frame is captured view by view; in each, every actor wholly in view must show, inside its box, the
// pattern the edition's fixture library gives one of its file's sheets (every pixel the palette colour
// of the sheet's own index), every kind with a look in the edition must show one of its files, and
// every frame must equal the other build's.

#include "ShippedFileRequests.h"
#include "../LevelHandler/LevelTestSupport.h"
#include "../UI/Menu/MenuProgramData.h"

#include <Support/ProgramDriver.h>
#include <Support/ProgramWalk.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Main/GameEventHandler.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Bosses/BossBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/EventType.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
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
#include <string_view>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using ShippedMetadataReading::Edition;
using Zelk2::Compatibility::ZT2Version;

namespace
{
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
	/**
		The length or count a kind drawn in pieces is given: one piece, so that what hangs from an upper
		room (a vine) stays out of reach of the player running along the corridor below.
	*/
	constexpr std::uint8_t PieceCount = 1;
	/** How far a drawn pixel may lie from the sheet's colour scaled by the actor's tint and opacity. */
	constexpr std::int32_t ColourTolerance = 3;

	/** At least this many pixels of a sheet's colour inside an actor's box count as its look being shown. */
	constexpr std::size_t ShownPixels = 4;

	/** The weapons, fired in turn by the number keys 1 to 9 and 0. */
	constexpr std::int32_t WeaponCount = std::int32_t(Zelk2::Actors::WeaponType::Count);
	/** Frames given each weapon: its key, the switch, the fire key held, its shots' flight and end. */
	constexpr std::int32_t WeaponPeriod = 90;
	/** Frames from the weapon's key to the fire key, and from that to the capture of its shot. */
	constexpr std::int32_t WeaponSwitchFrames = 20;
	constexpr std::int32_t ShotFrames = 6;

	/** Frames the run may stand still before the player jumps, and how long the jump key is held. */
	constexpr std::int32_t HeldFrames = 90;
	constexpr std::int32_t JumpFrames = 10;

	/** Frames after a fight starts at which the arena is captured. */
	constexpr std::array<std::int32_t, 3> FightCaptures = {30, 120, 240};

	/** The brightest a light makes the scene under it: the light map's brightness reaches 1 at most. */
	constexpr float MostLitScale = 2.0f;
	constexpr float AddedLightFrom = 1.7f;

	/** `colour` as the picture shows it where a light brightens the scene by `scale` (1 where none does). */
	std::int32_t litChannel(std::int32_t colour, float scale)
	{
		return std::min(255, std::int32_t(std::lround(float(colour) * scale + std::max(scale - AddedLightFrom, 0.0f) * 255.0f)));
	}

	/**
		Whether `pixel` shows the colour `expected`, as it is or brightened by a light (a shot lights
		its own surroundings): some one brightness must give every channel.
	*/
	bool showsColour(std::uint32_t pixel, const std::array<std::int32_t, 3>& expected)
	{
		std::array<std::int32_t, 3> shown{};
		for (std::size_t c = 0; c < 3; c++) {
			shown[c] = std::int32_t((pixel >> (8 * c)) & 0xFF);
		}
		auto fits = [&](float scale) {
			for (std::size_t c = 0; c < 3; c++) {
				if (std::abs(litChannel(expected[c], scale) - shown[c]) > ColourTolerance) {
					return false;
				}
			}
			return true;
		};
		if (fits(1.0f) || fits(MostLitScale)) {
			return true;
		}
		// The brightness each channel short of white tells, with and without the light's added part.
		for (std::size_t c = 0; c < 3; c++) {
			if (shown[c] >= 255 || expected[c] <= 0) {
				continue;
			}
			const float plain = float(shown[c]) / float(expected[c]);
			const float added = (float(shown[c]) + AddedLightFrom * 255.0f) / (float(expected[c]) + 255.0f);
			for (float scale : {plain, added}) {
				if (scale >= 1.0f && scale <= MostLitScale && fits(scale)) {
					return true;
				}
			}
		}
		return false;
	}

	std::uint32_t paletteColour(std::uint8_t index)
	{
		return Testing::rgb(index, std::uint8_t(2 * index), std::uint8_t(3 * index));
	}

	/** A kind to place: its event and parameters, and the files its preload asks for. */
	using Kind = ShippedFiles::Request;

	/** The kinds placed, one per distinct event and parameters: the corridor's, and the bosses' (their file lies in the bosses' folder). */
	struct PlacedKinds
	{
		std::vector<Kind> corridor;
		std::vector<Kind> bosses;
	};

	PlacedKinds placedKinds(const std::map<std::string, ShippedFiles::Request>& requests)
	{
		PlacedKinds placed;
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
			(boss ? placed.bosses : placed.corridor).push_back(request);
		}
		return placed;
	}

	/** The symbol of a kind's cell. */
	LevelTesting::Symbol symbolOf(const Kind& kind)
	{
		LevelTesting::Symbol symbol;
		symbol.Event = kind.type;
		symbol.Params = kind.params;
		return symbol;
	}

	/** The corridor's rooms, two to a column of rooms: above and below. */
	std::int32_t roomColumns(const std::vector<Kind>& kinds)
	{
		return std::int32_t(kinds.size() + 1) / 2;
	}

	/** Where a run along the corridor has passed every room. */
	float corridorEndOf(const std::vector<Kind>& kinds)
	{
		return float((FirstRoomColumn + roomColumns(kinds) * RoomPitch + 4) * 32);
	}

	/** The corridor level with a room for each kind, above and below by turns. */
	Fixtures::LevelFile corridorLevel(const std::vector<Kind>& kinds)
	{
		const std::int32_t rooms = roomColumns(kinds);
		const std::int32_t width = FirstRoomColumn + rooms * RoomPitch + 12;
		std::vector<std::string> rows(std::size_t(LevelHeight), std::string(std::size_t(width), '.'));
		for (std::int32_t x = 0; x < width; x++) {
			for (std::int32_t y : {0, 4, 7, 11}) {
				rows[std::size_t(y)][std::size_t(x)] = '#';
			}
			const bool wall = (x < FirstRoomColumn || (x - FirstRoomColumn) % RoomPitch == RoomWidth || x >= FirstRoomColumn + rooms * RoomPitch);
			for (std::int32_t y : {1, 2, 3, 8, 9, 10}) {
				if (wall) {
					rows[std::size_t(y)][std::size_t(x)] = '#';
				}
			}
		}
		for (std::int32_t y = 5; y <= 6; y++) {
			rows[std::size_t(y)].front() = rows[std::size_t(y)].back() = '#';
		}
		rows[std::size_t(CorridorRow)][2] = 'S';

		Fixtures::LevelFile level = LevelTesting::textLevel(rows);
		level.displayName = "Every Kind";
		for (std::size_t i = 0; i < kinds.size(); i++) {
			const std::int32_t x = FirstRoomColumn + std::int32_t(i / 2) * RoomPitch + 1;
			const std::int32_t y = (i % 2 == 0 ? UpperRoomFloorRow : LowerRoomFloorRow);
			level.events[std::size_t(y * width + x)] = LevelTesting::eventRecord(symbolOf(kinds[i]));
		}
		return level;
	}

	/** A small floor with one start, where each character is started alone. */
	Fixtures::LevelFile characterLevel()
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"#..........#", "#..........#", "#.....S....#", "############"});
		level.displayName = "Characters";
		return level;
	}

	/** A long floor with a start at its left end, where every weapon is fired to the right. */
	Fixtures::LevelFile weaponsLevel()
	{
		Fixtures::LevelFile level = LevelTesting::textLevel(
			{"#....................#", "#....................#", "#....................#", "#.S..................#", "######################"});
		level.displayName = "Weapons";
		return level;
	}

	/** The row of a boss's arena the player, the tile that starts the fight and the kinds stand on. */
	const char* arenaFloorRow(std::size_t kinds)
	{
		return (kinds > 1 ? "#.S...A....C....B.....#" : "#.S...A.........B.....#");
	}

	/** The column of the tile that starts the fight. */
	const std::int32_t ArenaFightColumn = std::int32_t(std::string_view(arenaFloorRow(1)).find('A'));

	/**
		A boss's arena, as tall as a view: the player starts left of the tile that starts the fight, the
		boss waits further on, and a kind its fight drives (see FightCompanions) between them.
	*/
	Fixtures::LevelFile bossArena(const std::vector<Kind>& kinds)
	{
		std::map<char, LevelTesting::Symbol> symbols = {{'A', LevelTesting::event(Zelk2::EventType::ActivateBoss)}};
		const char places[] = {'B', 'C'};
		for (std::size_t i = 0; i < kinds.size() && i < std::size(places); i++) {
			symbols[places[i]] = symbolOf(kinds[i]);
		}
		std::vector<std::string> rows(12, "#.....................#");
		rows.front() = rows.back() = std::string(23, '#');
		rows[10] = arenaFloorRow(kinds.size());
		Fixtures::LevelFile level = LevelTesting::textLevel(rows, symbols);
		level.displayName = "Boss";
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
			Vorn::AABBf box = actor->_frameBounds;
			// An actor outside the broad phase (a charge lying still, a boss nothing touches) keeps no box
			// while it draws a frame: its place is looked around; one hidden for now shows nothing.
			if (box.R <= box.L || box.B <= box.T) {
				if (actor->_renderer._graphics == nullptr || !actor->_renderer.IsVisitEnabled()) {
					continue;
				}
				box = Vorn::AABBf(actor->_position.X, actor->_position.Y, actor->_position.X, actor->_position.Y);
			}
			const float l = box.L - left, t = box.T - top, r = box.R - left, b = box.B - top;
			if (l < 0.0f || t < 0.0f || r > float(size.X) || b > float(size.Y) || r < l || b < t) {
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

	/** What a run shows: the three parts of the whole are run apart, each in a program of its own. */
	enum class Part
	{
		/** Each character in turn, then every weapon fired. */
		CharactersAndWeapons,
		/** The run along the corridor of rooms. */
		Corridor,
		/** Each boss in its own arena. */
		Bosses,
	};

	/** A kind placed by a run, as its reports tell: where, the files its preload asks for, and its event. */
	struct PlacedKind
	{
		std::string where;
		std::vector<std::string> asks;
		std::string event;
	};

	/** A program run over an edition's data, and the kinds it placed ("corridor", or "boss<arena>"). */
	struct PartRun
	{
		Testing::ProgramDriver::Result result;
		std::vector<PlacedKind> kinds;
	};

	/** The report of a kind placed at `where`: "kind <where> <file>,<file>... <event and parameters>". */
	std::string kindReport(const std::string& where, const Kind& kind)
	{
		std::string files;
		for (const std::string& file : kind.asks) {
			files += (files.empty() ? "" : ",") + file;
		}
		return "kind " + where + " " + files + " " + ShippedFiles::Describe(kind);
	}

	std::vector<PlacedKind> placedFromReports(const Testing::ProgramDriver::Result& result)
	{
		std::vector<PlacedKind> kinds;
		for (const std::string& line : result.reports) {
			if (line.rfind("kind ", 0) != 0) {
				continue;
			}
			std::istringstream words(line.substr(5));
			PlacedKind kind;
			std::string files;
			words >> kind.where >> files;
			std::getline(words, kind.event);
			std::istringstream names(files);
			for (std::string file; std::getline(names, file, ',');) {
				kind.asks.push_back(file);
			}
			kinds.push_back(std::move(kind));
		}
		return kinds;
	}

	/**
		A kind a boss's fight drives though it is no boss itself: it goes into that boss's arena, since
		alone it never shows (the remote switches on the robot placed elsewhere in its arena).
	*/
	struct FightCompanion
	{
		Zelk2::EventType boss;
		Zelk2::EventType companion;
	};
	constexpr FightCompanion FightCompanions[] = {{Zelk2::EventType::VeskRemote, Zelk2::EventType::Robot}};

	/** The arenas' bosses: every boss kind but a companion, each with the companions its fight drives. */
	std::vector<std::vector<Kind>> arenas(const std::vector<Kind>& bosses)
	{
		std::vector<std::vector<Kind>> found;
		for (const Kind& boss : bosses) {
			const bool companion = std::any_of(std::begin(FightCompanions), std::end(FightCompanions),
				[&](const FightCompanion& pair) { return pair.companion == boss.type; });
			if (companion) {
				continue;
			}
			std::vector<Kind>& arena = found.emplace_back(1, boss);
			for (const FightCompanion& pair : FightCompanions) {
				for (const Kind& other : bosses) {
					if (pair.boss == boss.type && pair.companion == other.type) {
						arena.push_back(other);
					}
				}
			}
		}
		return found;
	}

	/** Runs the program over `edition`'s legacy data through `part`. */
	PartRun runPart(ZT2Version edition, Part part)
	{
		PartRun run;

		Testing::ProgramDriver::Options options;
		options.maxFrames = 9000;
		options.timeoutSeconds = 280;
		Testing::ProgramDriver driver(options);
		const std::filesystem::path source = driver.workFolder() / "Source";
		std::filesystem::create_directories(source);
		Testing::MenuProgram::WriteLegacyData(source, Testing::MenuProgram::Seasons::None);
		EXPECT_TRUE(Testing::WriteFile((source / "Anims.qza").string(), Fixtures::AnimLibraryWriter::Write(Fixtures::EditionLibrary(edition))));
		const std::filesystem::path content = driver.workFolder() / "Content";
		auto write = [&](const std::string& path, const std::string& bytes) {
			std::filesystem::create_directories((content / path).parent_path());
			EXPECT_TRUE(Testing::WriteFile((content / path).string(), bytes)) << path;
		};
		write(std::string("Tilesets/") + LevelTesting::TileSetName + ".qzt", LevelTesting::tileSetFile());
		write("Episodes/kinds/characters.qzl", Fixtures::LevelFileWriter::Write(characterLevel()));
		write("Episodes/kinds/weapons.qzl", Fixtures::LevelFileWriter::Write(weaponsLevel()));
		float corridorEnd = 0.0f;
		std::vector<std::vector<Kind>> bossArenas;

		enum class Phase
		{
			Character,
			Weapons,
			Corridor,
			Running,
			Boss,
			Done
		};
		// The settled menu sets the part's first phase.
		Phase phase = Phase::Done;
		std::uint8_t character = 1;
		std::int32_t since = 0;
		float lastCapture = -1.0e9f;
		std::int32_t views = 0;
		std::string captured;
		// Where the run last moved on, to see it held (a vine caught, a block in the way).
		float lastProgress = 0.0f;
		std::int32_t progressFrame = 0;
		std::size_t boss = 0;
		std::int32_t fightFrame = -1;
		auto startBoss = [&](DriverContext& context) {
			if (boss < bossArenas.size()) {
				changeLevel(context.root(), "kinds/boss" + std::to_string(boss), 1);
				phase = Phase::Boss;
			} else {
				context.quit();
				phase = Phase::Done;
			}
			since = 0;
			fightFrame = -1;
		};
		Testing::ProgramWalk walk;
		Testing::MenuProgram::OnSettledMenu(walk, SteadyFrame, [&](DriverContext& context) {
			// Which event asks for which file, found by the program's own resolver over the shipped
			// files: the corridor is written with a room for each kind, and an arena for each boss.
			if (part != Part::CharactersAndWeapons) {
				const PlacedKinds kinds = placedKinds(ShippedFiles::FindRequests());
				bossArenas = arenas(kinds.bosses);
				bool written = Testing::WriteFile((content / "Episodes" / "kinds" / "corridor.qzl").string(),
					Fixtures::LevelFileWriter::Write(corridorLevel(kinds.corridor)));
				for (std::size_t i = 0; i < bossArenas.size(); i++) {
					written = written && Testing::WriteFile((content / "Episodes" / "kinds" / ("boss" + std::to_string(i) + ".qzl")).string(),
											 Fixtures::LevelFileWriter::Write(bossArena(bossArenas[i])));
					for (const Kind& kind : bossArenas[i]) {
						context.report(kindReport("boss" + std::to_string(i), kind));
					}
				}
				for (const Kind& kind : kinds.corridor) {
					context.report(kindReport("corridor", kind));
				}
				if (!written) {
					context.report("the levels were not written");
				}
				corridorEnd = corridorEndOf(kinds.corridor);
			}
			Zelk2::PreferencesCache::FirstRun = false;
			if (part == Part::CharactersAndWeapons) {
				changeLevel(context.root(), "kinds/characters", character);
				phase = Phase::Character;
			} else if (part == Part::Corridor) {
				changeLevel(context.root(), "kinds/corridor", 1);
				phase = Phase::Corridor;
			} else {
				startBoss(context);
			}
			since = 0;
		});
		walk.add("the kinds", [&](DriverContext& context, std::int32_t) {
			GameEventHandler& root = context.root();
			since++;
			Zelk2::LevelHandler* level = currentLevel(root);
			// The frame captured is drawn after that frame's update: the boxes it drew are read at the start of the next.
			if (!captured.empty()) {
				if (level != nullptr && !level->GetPlayers().empty()) {
					reportBoxes(context, *level, captured);
				}
				captured.clear();
			}
			auto capture = [&](const std::string& name) {
				context.capture(name);
				captured = name;
			};
			auto ready = [&](std::size_t actors) {
				if (level == nullptr || level->GetPlayers().empty() || level->GetActors().size() < actors) {
					since = 0;
					return false;
				}
				return true;
			};
			auto cheat = [&](const char* code) {
				if (!level->ExecuteCheat(code, level->GetPlayers().data(), level->GetPlayers().size())) {
					context.report(std::string("the cheat ") + code + " was refused");
				}
			};
			switch (phase) {
				case Phase::Character:
					if (!ready(1)) {
						return false;
					}
					if (since == SettleFrames) {
						capture("character" + std::to_string(character));
					} else if (since == SettleFrames + 1) {
						character++;
						if (character <= 4) {
							changeLevel(root, "kinds/characters", character);
						} else {
							changeLevel(root, "kinds/weapons", 1);
							phase = Phase::Weapons;
						}
						since = 0;
					}
					return false;
				case Phase::Weapons: {
					if (!ready(1)) {
						return false;
					}
					if (since == SettleFrames) {
						cheat("ztguns");
					}
					// Each weapon in turn: its number key, then the fire key held until its shot is captured.
					const std::int32_t step = since - SettleFrames - WeaponPeriod;
					const std::int32_t weapon = (step >= 0 ? step / WeaponPeriod : -1);
					const std::int32_t at = (step >= 0 ? step % WeaponPeriod : -1);
					if (weapon >= WeaponCount) {
						context.quit();
						phase = Phase::Done;
						return false;
					}
					const std::int32_t key = (weapon == WeaponCount - 1 ? SDLK_0 : SDLK_1 + weapon);
					if (at == 0) {
						context.pressKey(key);
					} else if (at == 2) {
						context.releaseKey(key);
					} else if (at == WeaponSwitchFrames) {
						context.pressKey(SDLK_SPACE);
					} else if (at == WeaponSwitchFrames + ShotFrames) {
						capture("weapon" + std::to_string(weapon + 1));
					} else if (at == WeaponSwitchFrames + ShotFrames + 2) {
						// A charge is placed where the player stands, under it: a jump uncovers it.
						context.releaseKey(SDLK_SPACE);
						context.pressKey(SDLK_v);
					} else if (at == WeaponSwitchFrames + ShotFrames + 2 + JumpFrames) {
						context.releaseKey(SDLK_v);
						capture("weapon" + std::to_string(weapon + 1) + "_jump");
					}
					return false;
				}
				case Phase::Corridor:
					if (!ready(4)) {
						return false;
					}
					if (since == SettleFrames) {
						// Running: the views are the same, in half the frames.
						context.pressKey(SDLK_RIGHT);
						context.pressKey(SDLK_c);
						phase = Phase::Running;
					}
					return false;
				case Phase::Running: {
					if (level == nullptr || level->GetPlayers().empty()) {
						context.report("the corridor's level ended");
						context.quit();
						phase = Phase::Done;
						return false;
					}
					Zelk2::Actors::Player* player = level->GetPlayers()[0];
					const float focus = level->GetCameraPos(player).X;
					// A view further on each time the camera has moved by most of a view's width.
					if (focus - lastCapture >= float(level->GetViewSize().X) * 0.75f) {
						lastCapture = focus;
						capture("view" + std::to_string(views++));
						return false;
					}
					// Held in place (a vine caught on the way): a jump lets go, as a player would.
					if (player->_position.X > lastProgress + 8.0f) {
						lastProgress = player->_position.X;
						progressFrame = context.frame();
					} else if (context.frame() - progressFrame == HeldFrames) {
						context.pressKey(SDLK_v);
					} else if (context.frame() - progressFrame == HeldFrames + JumpFrames) {
						context.releaseKey(SDLK_v);
						progressFrame = context.frame();
					}
					if (player->_position.X >= corridorEnd) {
						context.releaseKey(SDLK_RIGHT);
						context.releaseKey(SDLK_c);
						context.report("ran the corridor");
						context.quit();
						phase = Phase::Done;
					}
					return false;
				}
				case Phase::Boss: {
					if (!ready(2)) {
						return false;
					}
					Zelk2::Actors::Player* player = level->GetPlayers()[0];
					if (since == SettleFrames) {
						// The fight is watched, not fought: the player outlives it.
						cheat("ztgod");
						context.pressKey(SDLK_RIGHT);
					} else if (since > SettleFrames && fightFrame < 0 && player->_position.X >= float((ArenaFightColumn + 1) * 32)) {
						context.releaseKey(SDLK_RIGHT);
						fightFrame = since;
					}
					if (fightFrame >= 0) {
						for (std::size_t i = 0; i < FightCaptures.size(); i++) {
							if (since == fightFrame + FightCaptures[i]) {
								capture("boss" + std::to_string(boss) + "_" + std::to_string(i));
							}
						}
						if (since == fightFrame + FightCaptures.back() + 1) {
							boss++;
							startBoss(context);
						}
					}
					return false;
				}
				case Phase::Done:
					return false;
			}
			return false;
		});
		run.result = walk.run(driver);
		run.kinds = placedFromReports(run.result);
		return run;
	}

	/** What the captures of a run showed: per capture, the files whose box showed a sheet's pattern. */
	struct Shown
	{
		std::map<std::string, std::set<std::string>> byCapture;
		std::set<std::string> files;
		/** Files wholly in view at least once, with a look in the edition. */
		std::set<std::string> seen;
		/** Where a file's box did not show its pattern, for files never showing it. */
		std::map<std::string, std::string> notShown;

		/** The files shown in `capture`. */
		const std::set<std::string>& in(const std::string& capture) const
		{
			static const std::set<std::string> none;
			const auto found = byCapture.find(capture);
			return (found != byCapture.end() ? found->second : none);
		}
	};

	/** Each box of the run's reports looked at in its capture: it must hold the colour of one of its file's sheets the edition has. */
	Shown lookAtBoxes(const Testing::ProgramDriver::Result& result, ZT2Version edition)
	{
		const std::set<std::string> editionSheets = ShippedFiles::EditionSheets(edition);
		std::map<std::string, std::int32_t> viewWidths;
		Shown shown;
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
			if (capture == result.captures.end()) {
				ADD_FAILURE() << "no capture " << name;
				continue;
			}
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
			if (colours.empty()) {
				continue;
			}
			auto matches = [&](std::uint32_t pixel) {
				return std::any_of(colours.begin(), colours.end(), [&](const std::array<std::int32_t, 3>& expected) { return showsColour(pixel, expected); });
			};
			shown.seen.insert(file);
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
				shown.files.insert(file);
				shown.byCapture[name].insert(file);
			} else {
				shown.notShown[file] = name + " " + std::to_string(l) + "," + std::to_string(t) + "-" + std::to_string(r) + "," + std::to_string(b);
			}
		}
		for (const auto& [file, where] : shown.notShown) {
			if (!shown.files.contains(file)) {
				ADD_FAILURE() << file << " does not show its sheet's pattern (" << where << ")";
			}
		}
		return shown;
	}

	/** Every frame of the run equals the other build's. */
	void compareWithOtherBuild(const Testing::ProgramDriver::Result& result, const std::string& prefix)
	{
		for (const auto& [name, image] : result.captures) {
			const std::string difference = Testing::CompareWithOtherBuild(image, prefix + "." + name);
			EXPECT_TRUE(difference.empty()) << difference;
		}
	}

	/**
		Corridor kinds a run past their room need not catch showing: what they show comes and goes, or
		only through another's doing, each with why. -1 stands for any first parameter byte.
	*/
	struct Unseen
	{
		Zelk2::EventType type;
		std::int32_t firstParameter;
		const char* why;
	};
	constexpr Unseen UnseenAtRest[] = {
		{Zelk2::EventType::Bomb, -1, "its fuse burns out and it may be gone before the run comes by"},
		{Zelk2::EventType::SteamNote, -1, "it shows between spells away, which a view passing its room may fall in"},
		{Zelk2::EventType::AmbientBubbles, -1, "its bubbles come in bursts that rise out of sight"},
		{Zelk2::EventType::AmmoCrate, std::int32_t(Zelk2::Actors::WeaponType::Pepper), "the crate has no look of its own; what it holds shows once broken"},
		{Zelk2::EventType::AmmoCrate, std::int32_t(Zelk2::Actors::WeaponType::Electro), "the crate has no look of its own; what it holds shows once broken"},
	};

	/** Why a kind, told by its event and parameters ("<type> [<bytes>]"), need not be seen showing; null when it must. */
	const char* unseenWhy(const std::string& event)
	{
		std::istringstream words(event);
		std::int32_t type = -1, first = -1;
		char bracket = 0;
		words >> type >> bracket >> first;
		for (const Unseen& unseen : UnseenAtRest) {
			if (std::int32_t(unseen.type) == type && (unseen.firstParameter < 0 || unseen.firstParameter == first)) {
				return unseen.why;
			}
		}
		return nullptr;
	}

	/** Whether the edition has some sheet of `file`. */
	bool fileHasLook(const std::string& file, const std::set<std::string>& editionSheets)
	{
		const std::set<std::string> sheets = ShippedFiles::SheetsOf(file);
		return std::any_of(sheets.begin(), sheets.end(), [&](const std::string& sheet) { return editionSheets.contains(sheet); });
	}

	/** Whether some file a kind's preload asks for has a look in the edition. */
	bool hasLook(const PlacedKind& kind, const std::set<std::string>& editionSheets)
	{
		return std::any_of(kind.asks.begin(), kind.asks.end(), [&](const std::string& file) { return fileHasLook(file, editionSheets); });
	}

	/** Whether some file a kind's preload asks for showed its pattern in `files`. */
	bool showsSome(const PlacedKind& kind, const std::set<std::string>& files)
	{
		return std::any_of(kind.asks.begin(), kind.asks.end(), [&](const std::string& file) { return files.contains(file); });
	}

	/** The name the other build's frames of an edition's part are kept under. */
	std::string framesName(const Edition& edition, const char* part)
	{
		return std::string("ShippedKindsProgramTest.") + edition.name + "." + part;
	}

	class ShippedKindsProgramTest : public ::testing::TestWithParam<Edition>
	{
	protected:
		void SetUp() override
		{
			ZELK2_REQUIRE_DISPLAY();
			editionSheets = ShippedFiles::EditionSheets(GetParam().version);
		}

		/** Runs `part` over the edition's data: the run ends by itself, and what it showed is looked at. */
		PartRun runAndLook(Part part)
		{
			PartRun run = runPart(GetParam().version, part);
			EXPECT_TRUE(run.result.succeeded()) << run.result.describe();
			EXPECT_FALSE(run.result.hitFrameLimit) << run.result.describe();
			shown = lookAtBoxes(run.result, GetParam().version);
			return run;
		}

		std::set<std::string> editionSheets;
		Shown shown;
	};
}

TEST_P(ShippedKindsProgramTest, EachCharacterAndEachWeaponsShotShowTheirSheetsPattern)
{
	const PartRun run = runAndLook(Part::CharactersAndWeapons);

	// Character i + 1 is started for capture i + 1, and weapon i fired for capture i + 1: each shows its
	// file, unless the edition has no look for it.
	for (std::size_t i = 0; i < std::size(Zelk2::Actors::Player::MetadataPaths); i++) {
		const std::string file = Testing::str(Zelk2::Actors::Player::MetadataPaths[i]);
		// A character the edition lacks some sheets of may lack its resting look: it is shown when it has all.
		if (ShippedFiles::LackingSheets(file, editionSheets).empty()) {
			EXPECT_TRUE(shown.in("character" + std::to_string(i + 1)).contains(file)) << file;
		}
	}
	for (std::int32_t weapon = 0; weapon < WeaponCount; weapon++) {
		const std::string file = Testing::str(Zelk2::Actors::Player::WeaponMetadataPaths[std::size_t(weapon)]);
		if (fileHasLook(file, editionSheets)) {
			const std::string name = "weapon" + std::to_string(weapon + 1);
			EXPECT_TRUE(shown.in(name).contains(file) || shown.in(name + "_jump").contains(file)) << file;
		} else {
			std::printf("  no look for %s in this edition\n", file.c_str());
		}
	}
	compareWithOtherBuild(run.result, framesName(GetParam(), "weapons"));
}

TEST_P(ShippedKindsProgramTest, EveryKindInTheCorridorShowsItsSheetsPatternAsThePlayerRunsPast)
{
	const PartRun run = runAndLook(Part::Corridor);
	EXPECT_TRUE(Testing::MenuProgram::Reported(run.result, "ran the corridor")) << run.result.describe();
	std::size_t placed = 0, looks = 0;
	for (const PlacedKind& kind : run.kinds) {
		if (kind.where != "corridor") {
			continue;
		}
		placed++;
		if (!hasLook(kind, editionSheets)) {
			continue;
		}
		looks++;
		if (const char* why = unseenWhy(kind.event)) {
			if (!showsSome(kind, shown.files)) {
				std::printf("  not seen showing: event%s (%s): %s\n", kind.event.c_str(), kind.asks.front().c_str(), why);
			}
			continue;
		}
		EXPECT_TRUE(showsSome(kind, shown.files)) << "event" << kind.event << " asks for " << kind.asks.front() << " and shows none of its files";
	}
	EXPECT_GT(placed, 0u) << run.result.describe();
	std::printf("%s: %zu kinds in the corridor, %zu with a look in the edition; %zu files seen, %zu showing their pattern\n", GetParam().name,
		placed, looks, shown.seen.size(), shown.files.size());
	compareWithOtherBuild(run.result, framesName(GetParam(), "corridor"));
}

TEST_P(ShippedKindsProgramTest, EveryBossShowsItsSheetsPatternInItsOwnArenaOnceItsFightStarts)
{
	const PartRun run = runAndLook(Part::Bosses);
	std::size_t placed = 0;
	for (const PlacedKind& kind : run.kinds) {
		if (kind.where.rfind("boss", 0) != 0) {
			continue;
		}
		placed++;
		std::set<std::string> files;
		for (std::size_t k = 0; k < FightCaptures.size(); k++) {
			const std::set<std::string>& in = shown.in(kind.where + "_" + std::to_string(k));
			files.insert(in.begin(), in.end());
		}
		if (hasLook(kind, editionSheets)) {
			EXPECT_TRUE(showsSome(kind, files)) << "event" << kind.event << " asks for " << kind.asks.front() << " and shows none of its files";
		}
	}
	EXPECT_GT(placed, 0u) << run.result.describe();
	compareWithOtherBuild(run.result, framesName(GetParam(), "bosses"));
}

INSTANTIATE_TEST_SUITE_P(Editions, ShippedKindsProgramTest,
	::testing::Values(Edition{"BaseGame", ZT2Version::BaseGame}, Edition{"QuietArchive", ZT2Version::QuietArchive}),
	ShippedMetadataReading::EditionName);
