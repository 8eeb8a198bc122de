#pragma once

// The boss fights of the robot and its remote, the Uterus, the turtle boss and Gorp, for their tests,
// the headless run of the four fights and the program that draws one: the bosses' content written
// from the classes' own tables (one sheet per animation, each painted with a palette index of its
// own, so that a drawn pixel tells which look or piece it is), one arena per boss (`robotArena`,
// `uterusArena`...: its rows, its events with their parameters, its texts), and a fight run through
// the real level loop (`Fight`): the player walked onto the boss-area tile by its keys, the boss-area
// event sent as the player's own handling of that tile sends it (again in every frame it stands
// there), and Blaster shots of a chosen strength fired at a point and added to the level. Each arena
// is also written as the level-running fuzz target's own description of a level, its seed
// (`levelRunSeed`). Link zlib (the fixture writers pack).

#include "../../ActorHarness.h"
#include "../../Player/Fixtures/PlayerContent.h"
#include "../../Weapons/WeaponTestSupport.h"

#include <Zelk2/Actors/Bosses/Gorp.h>
#include <Zelk2/Actors/Bosses/Robot.h>
#include <Zelk2/Actors/Bosses/TurtleBoss.h>
#include <Zelk2/Actors/Bosses/Uterus.h>
#include <Zelk2/Actors/Bosses/VeskRemote.h>
#include <Zelk2/Actors/Enemies/Crab.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Weapons/BlasterShot.h>
#include <Zelk2/Events/EventMap.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace BossFight
{
	using Writer = std::function<void(const std::string& path, const std::string& bytes)>;

	/** Every transition and special animation of the bosses plays once in this long. */
	inline constexpr float TransitionSeconds = 0.1f;
	/** Six frames at 60 frames a second. */
	inline constexpr std::int32_t TransitionFrames = 6;

	/** The palette indices Gorp's looks are painted with: the test palette makes index i (i, 2i, 3i). */
	namespace GorpIndex
	{
		inline constexpr std::uint8_t Body = 50;
		inline constexpr std::uint8_t Head = 55;
		inline constexpr std::uint8_t Plate = 60;
		inline constexpr std::uint8_t Joint = 65;
		inline constexpr std::uint8_t Link = 70;
		inline constexpr std::uint8_t Rocket = 75;
	}

	/**
		One animation: its state, the size of its one frame, its palette index, played once or looping. The
		hotspot lies in the middle of a small frame; in a taller one 16 pixels above the frame's bottom, so
		that a hitbox's bottom lies 14 pixels below it, as the creatures' do.
	*/
	struct Look
	{
		std::uint32_t state;
		std::int32_t width;
		std::int32_t height;
		std::uint8_t index;
		bool once = false;
	};

	/** One metadata file: its path, its looks and its sounds. */
	struct Entry
	{
		std::string path;
		std::vector<Look> looks;
		std::vector<std::string> sounds;
	};

	inline std::uint32_t state(Zelk2::AnimState value)
	{
		return std::uint32_t(value);
	}

	inline std::string str(Haxel::Containers::StringView view)
	{
		return std::string(view.data(), view.size());
	}

	/** The metadata of the four fights, from the classes' tables. */
	inline std::vector<Entry> entries()
	{
		using namespace Zelk2::Actors::Bosses;
		using Zelk2::Actors::Enemies::Crab;
		Entry robot{str(Robot::Content::MetadataPaths[0]),
			{{state(Robot::Content::Idle), 32, 40, 20}, {state(Robot::Content::Run), 32, 40, 21}, {state(Robot::Content::AttackStart), 32, 40, 22, true},
				{state(Robot::Content::Attack), 32, 40, 23, true}, {state(Robot::Content::AttackEnd), 32, 40, 24, true},
				{state(Robot::Content::ShotFlight), 8, 8, 25}, {state(Robot::Content::DropIn), 32, 40, 26},
				{state(Robot::Content::Landing), 32, 40, 27, true}},
			{Robot::Content::RunSound, Robot::Content::AttackStartSound, Robot::Content::AttackSound, Robot::Content::AttackShutterSound,
				Robot::Content::AttackEndSound, Robot::Content::ShrapnelSound}};
		for (std::uint32_t i = 0; i < Robot::Content::ScrapLooks; i++) {
			robot.looks.push_back({std::uint32_t(Robot::Content::FirstScrap) + i, 6, 6, 28});
		}
		return {
			robot,
			{str(VeskRemote::Content::MetadataPaths[0]), {{state(VeskRemote::Content::Idle), 32, 48, 30}, {state(VeskRemote::Content::WarpOut), 32, 48, 31, true}},
				{VeskRemote::Content::WarpOutSound}},
			{str(Uterus::Content::MetadataPaths[0]),
				{{state(Uterus::Content::Open), 40, 64, 32}, {state(Uterus::Content::Closing), 40, 64, 33, true}, {state(Uterus::Content::Closed), 40, 64, 34},
					{state(Uterus::Content::Opening), 40, 64, 35, true}, {state(Uterus::Content::ShieldLook), 8, 8, 36}},
				{Uterus::Content::ClosingSound, Uterus::Content::OpeningSound}},
			{str(Crab::Content::MetadataPaths[0]), {{state(Crab::Content::Walk), 32, 24, 37}, {state(Crab::Content::Fall), 32, 24, 38}, {state(Crab::Content::Landing), 32, 24, 39, true}},
				{Crab::Content::Noise, Crab::Content::Step}},
			{str(TurtleBoss::Content::MetadataPaths[0]),
				{{state(TurtleBoss::Content::Idle), 40, 40, 40}, {state(TurtleBoss::Content::Walk), 40, 40, 41},
					{state(TurtleBoss::Content::AttackStart), 40, 40, 42, true}, {state(TurtleBoss::Content::Throw), 40, 40, 43, true},
					{state(TurtleBoss::Content::AttackEnd), 40, 40, 44, true}, {state(TurtleBoss::Content::MaceFlight), 20, 20, 45}},
				{TurtleBoss::Content::AttackStartSound, TurtleBoss::Content::AttackEndSound, TurtleBoss::Content::MaceSound}},
			{str(TurtleBoss::Content::MetadataPaths[1]), {{0, 32, 16, 46}}, {}},
			{str(Gorp::Content::MetadataPaths[0]),
				{{state(Gorp::Content::Idle), 48, 32, GorpIndex::Body}, {state(Gorp::Content::Head), 24, 12, GorpIndex::Head}, {2, 8, 8, GorpIndex::Plate},
					{state(Gorp::Content::Joint), 10, 10, GorpIndex::Joint}, {state(Gorp::Content::Link), 6, 6, GorpIndex::Link},
					{state(Gorp::Content::Rocket), 22, 22, GorpIndex::Rocket}},
				{Gorp::Content::NoiseSound, Gorp::Content::PreAttackSound, Gorp::Content::AttackSound, Gorp::Content::PostAttackSound}},
		};
	}

	/** Writes every boss's sheets and metadata through `write`, paths relative to the content folder. */
	inline void WriteContent(const Writer& write)
	{
		for (const Entry& entry : entries()) {
			std::string stem = entry.path;
			for (char& c : stem) {
				c = (c == '/' ? '_' : c);
			}
			Fixtures::MetadataFile file;
			for (const Look& look : entry.looks) {
				const std::string sheet = "Bosses/" + stem + "_" + std::to_string(look.state) + ".aura";
				const std::uint8_t index = look.index;
				const std::int32_t hotspotY = (look.height > 16 ? look.height - 16 : look.height / 2);
				write("Animations/" + sheet, ActorTesting::sheet(std::uint32_t(look.width), std::uint32_t(look.height), 1, std::uint16_t(look.width / 2),
												   std::uint16_t(hotspotY), [index](int, int, int) { return index; })
												  .bytes());
				file.animations.push_back(ActorTesting::animation("State" + std::to_string(look.state), sheet, {std::int32_t(look.state)},
					look.once ? TransitionSeconds : 1.0f, look.once));
			}
			for (const std::string& sound : entry.sounds) {
				file.sounds.push_back({sound, "[\"Bosses/" + sound + ".wav\"]"});
			}
			write("Metadata/" + entry.path + ".res", Fixtures::MetadataWriter::Write(file));
		}
	}

	/** The boss-area tile. */
	inline constexpr char BossArea = 'A';

	/** One fight's level: its rows (the start 'S', the boss-area tile 'A'), its events and its texts. */
	struct Arena
	{
		std::vector<std::string> rows;
		std::map<char, LevelTesting::Symbol> symbols;
		std::vector<std::string> texts;
	};

	/** The texts every arena has: number 1 a start text, number 2 an end text. */
	inline std::vector<std::string> arenaTexts()
	{
		return {"", "The fight begins", "The fight is won"};
	}

	/** A floor 14 tiles down, room above; `row` (the one above the floor) holds the start, the boss-area tile and the events. */
	inline std::vector<std::string> arenaRows(const std::string& row, std::int32_t height = 14)
	{
		const std::size_t width = row.size();
		std::vector<std::string> rows;
		rows.push_back(std::string(width, '#'));
		for (std::int32_t y = 1; y < height - 2; y++) {
			rows.push_back("#" + std::string(width - 2, '.') + "#");
		}
		rows.push_back(row);
		rows.push_back(std::string(width, '#'));
		return rows;
	}

	/** The robot 'R' and its remote 'V' (start text 1, end text 2); a second robot 'r' when asked. */
	inline Arena robotArena(bool secondRobot = false)
	{
		Arena arena;
		arena.rows = arenaRows(secondRobot ? "#.S..A..........R....r..V....#" : "#.S..A..........R.......V....#");
		arena.symbols['R'] = LevelTesting::event(Zelk2::EventType::Robot);
		arena.symbols['r'] = LevelTesting::event(Zelk2::EventType::Robot);
		arena.symbols['V'] = LevelTesting::event(Zelk2::EventType::VeskRemote, {0, 1, 2});
		arena.texts = arenaTexts();
		return arena;
	}

	/** The remote 'V' alone, without a robot. */
	inline Arena remoteAloneArena()
	{
		Arena arena;
		arena.rows = arenaRows("#.S..A..................V....#");
		arena.symbols['V'] = LevelTesting::event(Zelk2::EventType::VeskRemote, {0, 1, 2});
		arena.texts = arenaTexts();
		return arena;
	}

	/** The Uterus 'U' floating high above the floor (end text 2). */
	inline Arena uterusArena()
	{
		Arena arena;
		arena.rows = arenaRows("#.S..A.......................#");
		arena.rows[4][14] = 'U';
		arena.symbols['U'] = LevelTesting::event(Zelk2::EventType::Uterus, {0, 2});
		arena.texts = arenaTexts();
		return arena;
	}

	/** The turtle boss 'T' on the floor (end text 2). */
	inline Arena turtleBossArena()
	{
		Arena arena;
		arena.rows = arenaRows("#.S..A..............T........#");
		arena.symbols['T'] = LevelTesting::event(Zelk2::EventType::TurtleBoss, {0, 2});
		arena.texts = arenaTexts();
		return arena;
	}

	/** Gorp 'G' floating above the floor (end text 2). */
	inline Arena gorpArena()
	{
		Arena arena;
		arena.rows = arenaRows("#.S..A.......................#");
		arena.rows[5][16] = 'G';
		arena.symbols['G'] = LevelTesting::event(Zelk2::EventType::Gorp, {0, 2});
		arena.texts = arenaTexts();
		return arena;
	}

	/**
		`arena` as the level-running fuzz target describes a level (an odd first byte, the size, the
		start's cell, eight bytes a cell: tile, event type, four parameter bytes, flags and generator),
		with the first player holding right in the last bytes: the arena's solid tiles are the target's
		solid tile 1, and its start lies among the first 256 cells, above the arena's own, so that the
		player falls to the floor.
	*/
	inline std::string levelRunSeed(const Arena& arena)
	{
		const std::size_t width = arena.rows.empty() ? 0 : arena.rows[0].size();
		const std::size_t height = arena.rows.size();
		std::string bytes(5 + width * height * 8 + 8, '\0');
		bytes[0] = 1;
		bytes[1] = char(width - 1);
		bytes[2] = char(height - 1);
		bytes[4] = char((8 * width + 2) % 256);
		for (std::size_t y = 0; y < height; y++) {
			for (std::size_t x = 0; x < width; x++) {
				const char symbol = arena.rows[y][x];
				char* cell = bytes.data() + 5 + (y * width + x) * 8;
				cell[0] = char(symbol == '#' ? 1 : 0);
				Zelk2::EventType type = Zelk2::EventType::Empty;
				std::array<std::uint8_t, Zelk2::EventParameterSize> params = {};
				if (symbol == BossArea) {
					type = Zelk2::EventType::ActivateBoss;
				} else if (auto found = arena.symbols.find(symbol); found != arena.symbols.end()) {
					type = found->second.Event;
					std::copy(found->second.Params.begin(), found->second.Params.end(), params.begin());
				}
				cell[1] = char(std::uint16_t(type));
				for (std::size_t p = 0; p < 4; p++) {
					cell[2 + p] = char(params[p]);
				}
			}
		}
		// The first player's right arrow, held.
		for (std::size_t i = bytes.size() - 8; i < bytes.size(); i++) {
			bytes[i] = 0x02;
		}
		return bytes;
	}

	/** The centre of tile (x, y). */
	inline Vorn::Vector2f tileCentre(std::int32_t x, std::int32_t y)
	{
		return Vorn::Vector2f(float(x * 32 + 16), float(y * 32 + 16));
	}

	/** A fight run through the real level loop with the bosses', the players' and the shots' content. */
	class Fight
	{
	public:
		Fight()
		{
			const Writer write = [this](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); };
			WriteContent(write);
			PlayerContent::Write(write);
			WeaponTesting::writeWeaponContentWith(write);
		}

		/** Starts `arena` by `reforged` rules on `difficulty` with `players`, the shared generator reseeded. */
		bool start(const Arena& arena, bool reforged = true, Zelk2::GameDifficulty difficulty = Zelk2::GameDifficulty::Normal,
			std::vector<std::uint8_t> players = {1})
		{
			ActorTesting::LevelSpec spec;
			spec.rows = arena.rows;
			spec.symbols = arena.symbols;
			spec.symbols[BossArea] = LevelTesting::event(Zelk2::EventType::ActivateBoss);
			spec.texts = arena.texts;
			spec.reforged = reforged;
			spec.difficulty = difficulty;
			spec.players = std::move(players);
			_bossArea = Vorn::Vector2f(-1.0f, -1.0f);
			for (std::size_t y = 0; y < arena.rows.size(); y++) {
				const std::size_t x = arena.rows[y].find(BossArea);
				if (x != std::string::npos) {
					_bossArea = tileCentre(std::int32_t(x), std::int32_t(y));
				}
			}
			ActorTesting::ActorRun::reseed();
			const bool started = run.start(spec);
			ActorTesting::ActorRun::reseed();
			return started;
		}

		/** Runs `count` frames; after each, a player standing on the boss-area tile sends its event. */
		void step(std::int32_t count = 1)
		{
			for (std::int32_t i = 0; i < count; i++) {
				run.step();
				for (Zelk2::Actors::Player* player : run.level().GetPlayers()) {
					if (standsOnBossArea(*player)) {
						sendBossArea(player);
					}
				}
			}
		}

		/** What the first player sends standing on the boss-area tile, wherever it is. */
		void enterBossArea()
		{
			sendBossArea(run.level().GetPlayers().empty() ? nullptr : run.level().GetPlayers()[0]);
		}

		/** Places the first player on the boss-area tile at once. */
		void placeOnBossArea()
		{
			placePlayer(Vorn::Vector2f(_bossArea.X, _bossArea.Y));
		}

		/** Places player `index` at `position` at once, its box with it. */
		Zelk2::Actors::Player& placePlayer(Vorn::Vector2f position, std::size_t index = 0)
		{
			Zelk2::Actors::Player& placed = player(index);
			placed.SetPosition(position);
			placed._framePosition = position;
			placed._velocity = {};
			placed.UpdateCollisionAABB();
			return placed;
		}

		Zelk2::Actors::Player& player(std::size_t index = 0)
		{
			return *run.level().GetPlayers()[index];
		}

		/** Keeps the first player from harm for the rest of the run. */
		void shieldPlayer(std::size_t index = 0)
		{
			player(index).SetInvulnerability(1.0e7f, 0);
		}

		/** A Blaster shot of `strength` from `from` towards `target`, owned by the first player, added to the level. */
		std::shared_ptr<Zelk2::Actors::Weapons::BlasterShot> fireAt(Vorn::Vector2f from, Vorn::Vector2f target, std::int32_t strength, float timeLeft = 60.0f)
		{
			auto shot = run.create<Zelk2::Actors::Weapons::BlasterShot>(from, {}, Zelk2::EventType::Empty, {0}, 498);
			const float angle = std::atan2(target.Y - from.Y, target.X - from.X);
			std::shared_ptr<Zelk2::Actors::ActorBase> owner;
			if (!run.level().GetPlayers().empty()) {
				owner = run.level().GetPlayers()[0]->shared_from_this();
			}
			shot->OnFire(owner, from, {}, false, angle);
			shot->_strength = strength;
			shot->_timeLeft = timeLeft;
			run.level().AddActor(shot);
			return shot;
		}

		/** The boss-area tile's centre. */
		Vorn::Vector2f bossArea() const
		{
			return _bossArea;
		}

		/** The live actors of `T` that are not destroyed. */
		template<class T>
		std::vector<T*> alive()
		{
			std::vector<T*> found;
			for (T* actor : run.actorsOf<T>()) {
				if (!actor->GetState(Zelk2::Actors::ActorState::Destroyed)) {
					found.push_back(actor);
				}
			}
			return found;
		}

		/** The actors added since the start (those alive, or all of them with `keepAdded`) that show `shown`. */
		std::size_t countAddedShowing(Zelk2::AnimState shown)
		{
			std::size_t count = 0;
			for (Zelk2::Actors::ActorBase* actor : run.level().addedOf<Zelk2::Actors::ActorBase>()) {
				if (actor->_animation != nullptr && actor->_animation->State == std::uint32_t(shown)) {
					count++;
				}
			}
			return count;
		}

		ActorTesting::ActorRun run;

	private:
		bool standsOnBossArea(Zelk2::Actors::Player& player)
		{
			Zelk2::Events::EventMap* events = run.level().GetEventMap();
			std::uint8_t* params = nullptr;
			return events != nullptr && events->GetEventByPosition(player._position.X, player._position.Y, &params) == Zelk2::EventType::ActivateBoss;
		}

		void sendBossArea(Zelk2::Actors::Player* player)
		{
			Zelk2::Events::EventMap* events = run.level().GetEventMap();
			std::uint8_t* params = nullptr;
			const Zelk2::EventType type = events->GetEventByPosition(_bossArea.X, _bossArea.Y, &params);
			run.level().BroadcastTriggeredEvent(player, type, params);
		}

		Vorn::Vector2f _bossArea;
	};
}
