// Starts a level in a level handler, headless, with two players that walk by their axes, break what
// their walk may break and pick up what they meet (the tests' walking player), or, when bit 1 of the
// input's first byte is set, a walking first player and the real character second, holding Fire
// with a weapon the input chooses (its hanging, poles, event tiles and shots); and runs 120 frames
// of input through the real begin frame, scene update and end frame. Hostile event and tile data
// thus reach the active region, the generators, the spawner's actors, the collision pass, tile
// destruction, triggers, debris and the bosses' fights, started where a player stands on the
// boss-area tile. The same level then runs as a local split-screen game in the game mode (1 to 8)
// that the input's size chooses (size mod 8, plus 1): a multiplayer level serving a network
// manager without transport, as the root controller makes it, with its own two players and its
// round states, for 120 frames of the same keys. The level is the input itself as a level file
// (".qzl") when its first byte is even; else the input describes a sprite layer whose tiles,
// events, parameters, flags and generators the game's level writer puts into a file, so that
// mutations reach the level rather than its compression. The input's last bytes choose the keys
// held. Any crash, sanitizer report, leak, hang or runaway allocation is a fault of the level world
// or of the multiplayer level. Seeds: the level tests' fixture levels.

#include "Support/LevelContentSupport.h"
#include "Support/PacketDispatchSupport.h"
#include "Zelk2/LevelHandler/Fixtures/HeadlessRun.h"

#include <Vorn/Base/Random.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Vorn/Input/InputEvents.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/UI/ControlScheme.h>
#include <Zelk2/UI/InGameConsole.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
	constexpr const char* FuzzerName = "LevelRunFuzzer";
	constexpr std::int32_t Frames = 120;

	class FuzzedLevel final : public Zelk2::LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;

		/** The second player is the real character, its frame whole: it hangs, takes poles, meets event tiles and fires. */
		static inline bool realSecondPlayer = false;

	protected:
		std::shared_ptr<Zelk2::Actors::Player> CreatePlayer(std::int32_t index) override
		{
			if (index == 1 && realSecondPlayer) {
				return std::make_shared<Zelk2::Actors::Player>();
			}
			return std::make_shared<Fixtures::WalkingPlayer>();
		}
	};

	/** The fuzzer's own content, installed once; the level file's path. */
	const std::string& installContent()
	{
		static const std::string levelPath = [] {
			LevelFuzzing::InstallContent(FuzzerName);
			Zelk2::UI::ControlScheme::Reset();
			return Fuzzing::ScratchFolder(FuzzerName) + "/Level.qzl";
		}();
		return levelPath;
	}

	/**
		The resolver answers the level's name with the fuzzed file and every tile set with the fuzzer's
		own. Set before each level: a network manager lets go of the resolver's redirect when it goes.
	*/
	void redirectContent()
	{
		const std::string folder = Fuzzing::ScratchFolder(FuzzerName);
		const std::string tileSet = folder + "/Tiles.qzt";
		const std::string level = folder + "/Level.qzl";
		Zelk2::ContentResolver::Get().SetContentPathOverride([tileSet, level](Haxel::Containers::StringView name) {
			const std::string& path = (name.hasSuffix(".qzl") ? level : tileSet);
			return (name.hasSuffix(".qzl") || name.hasSuffix(".qzt")) ? Haxel::Containers::String(Haxel::Containers::StringView(path.data(), path.size()))
																	  : Haxel::Containers::String();
		});
	}

	/**
		A level of up to 48 x 16 tiles described by `data`: its size and animated frames in bytes 1 to 3,
		a start for every player at the cell byte 4 names, then 8 bytes a cell (tile, event type, four
		parameter bytes, also given as parameters 4 to 7, flags, generator delay); cells past the input are empty. The animation's timing
		and a background layer that scrolls by itself (speeds, repeats, speed models and render mode)
		come from the input's last eight bytes but one, those the key script reads too.
	*/
	std::string describedLevel(const std::uint8_t* data, std::size_t size)
	{
		const auto at = [data, size](std::size_t i) -> std::uint8_t { return (i < size ? data[i] : 0); };
		const std::int32_t width = 1 + at(1) % 48;
		const std::int32_t height = 1 + at(2) % 16;
		std::vector<LevelFuzzing::Cell> cells(std::size_t(width) * std::size_t(height));
		for (std::size_t c = 0; c < cells.size(); c++) {
			const std::size_t b = 5 + c * 8;
			LevelFuzzing::Cell& cell = cells[c];
			// Tiles of the fuzzer's tile set, the animated tile, and ids past both.
			cell.Tile = std::uint16_t((at(b) & 0x80) != 0 ? 1024 + (at(b) & 0x03) : at(b) % 6);
			cell.Event = Zelk2::EventType(at(b + 1) % 130);
			// The four bytes again in 4 to 7, where some classes read a second number (a turtle shell's push
			// beside its speed): both are hostile at once.
			for (std::size_t p = 0; p < 4; p++) {
				cell.Params[p] = at(b + 2 + p);
				cell.Params[4 + p] = at(b + 2 + p);
			}
			cell.Flags = std::uint8_t(at(b + 6) & 0x06);
			cell.GeneratorDelay = std::uint8_t(at(b + 7) % 4);
		}
		LevelFuzzing::Cell& start = cells[at(4) % cells.size()];
		start = LevelFuzzing::Cell();
		start.Event = Zelk2::EventType::PlayerStart;
		start.Params[0] = 0x0F;
		const auto tail = [&](std::size_t i) -> std::uint8_t { return (size > i ? data[size - 1 - i] : 0); };
		LevelFuzzing::Motion motion;
		motion.AnimatedFrames = std::uint8_t(at(3) % 6);
		motion.FrameDuration = std::uint16_t(1 + tail(1) % 64);
		motion.Delay = std::uint16_t(tail(2) % 4 == 0 ? 0xFFFF : tail(2) % 8);
		motion.DelayJitter = std::uint16_t(tail(3) % 4);
		motion.PingPong = (tail(4) & 1) != 0;
		motion.PingPongDelay = std::uint16_t(tail(4) >> 5);
		motion.Background = (tail(5) & 1) != 0;
		motion.BackgroundFlags = std::uint16_t(0x08 | (tail(5) & 0x06) >> 1);
		motion.SpeedModels = std::uint8_t(tail(6) & 0x33);
		const float speeds[] = {0.0f, 2.0f, -3.5f, 1.0e30f};
		motion.AutoSpeedX = speeds[tail(7) & 3];
		motion.AutoSpeedY = speeds[(tail(7) >> 2) & 3];
		motion.RenderMode = std::uint8_t((tail(5) >> 4) % 5);
		return LevelFuzzing::writeLevel(width, height, cells.data(), motion);
	}

	/**
		What a player standing on the boss-area tile sends, as the bosses' tests send it: the fights,
		their projectiles and their end run with the level's hostile data. Repeated broadcasts do nothing
		more, so it may meet the player's own.
	*/
	void enterBossAreas(Zelk2::LevelHandler& level)
	{
		Zelk2::Events::EventMap* events = level.GetEventMap();
		if (events == nullptr) {
			return;
		}
		for (Zelk2::Actors::Player* player : level.GetPlayers()) {
			std::uint8_t* params = nullptr;
			if (events->GetEventByPosition(player->_position.X, player->_position.Y, &params) == Zelk2::EventType::ActivateBoss) {
				level.BroadcastTriggeredEvent(player, Zelk2::EventType::ActivateBoss, params);
			}
		}
	}

	Vorn::KeyboardEvent key(Vorn::KeySym sym)
	{
		Vorn::KeyboardEvent event{};
		event.sym = sym;
		return event;
	}

	/**
		Runs the input's 120 frames on a started level: the keys its last bytes hold, the real second
		player's weapons, the boss areas, and `beginFrame` (the root controller's deferred work) before
		each frame.
	*/
	template<class TLevel, class TBeginFrame>
	void runFrames(TLevel& level, const std::uint8_t* data, std::size_t size, bool realSecondPlayer, TBeginFrame&& beginFrame)
	{
		level.OnInitializeViewport(320, 200);
		// Each of the input's last bytes holds the keys of a stretch of frames: the first player's
		// arrows and the second's.
		constexpr Vorn::KeySym keys[] = {Vorn::KeySym::LEFT, Vorn::KeySym::RIGHT, Vorn::KeySym::UP, Vorn::KeySym::DOWN, Vorn::KeySym::A,
			Vorn::KeySym::D, Vorn::KeySym::W, Vorn::KeySym::S};
		const std::size_t scriptBytes = std::min<std::size_t>(size, 8);
		for (std::int32_t frame = 0; frame < Frames; frame++) {
			const std::uint8_t held = (scriptBytes > 0 ? data[size - 1 - std::size_t(frame) * scriptBytes / Frames] : 0x12);
			for (std::int32_t k = 0; k < 8; k++) {
				if ((held & (1u << k)) != 0) {
					level.OnKeyPressed(key(keys[k]));
				} else {
					level.OnKeyReleased(key(keys[k]));
				}
			}
			// The real character holds Fire throughout, with a weapon of the input's choosing and ammunition for it.
			if (realSecondPlayer) {
				level.OnKeyPressed(key(Vorn::KeySym::R));
				if (frame % 30 == 0 && level.GetPlayers().size() > 1) {
					Zelk2::Actors::Player* player = level.GetPlayers()[1];
					const auto weapon = Zelk2::Actors::WeaponType((size > 1 ? data[1] + frame / 30 : frame / 30) % std::int32_t(Zelk2::Actors::WeaponType::Count));
					player->_inventory.weaponAmmo[std::size_t(weapon)] = 0x0500;
					player->SetCurrentWeapon(weapon, 1);
				}
			}
			beginFrame();
			enterBossAreas(level);
			level.OnBeginFrame();
			if (Vorn::SceneNode* node = level.GetRootNode()) {
				node->OnUpdate(1.0f);
			}
			level.OnEndFrame();
		}
	}

	/**
		The level as a local split-screen game in `mode`, as the root controller starts one: a network
		manager in the local-session state whose configuration waits for nobody, a multiplayer level
		serving it with two players of its own kind, and the root controller's deferred work run at
		the start of every frame.
	*/
	void runLocalSession(Zelk2::Multiplayer::MpGameMode mode, const std::uint8_t* data, std::size_t size)
	{
		Zelk2::Multiplayer::ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.MinPlayerCount = 1;
		configuration.PreGameSecs = 0;
		configuration.GameMode = mode;
		// Stacking unset leaves it to the mode; the input may switch it on or off for every mode.
		const std::uint8_t stacking = (size > 2 ? data[2] >> 6 : 0);
		if (stacking != 0) {
			configuration.PlayerStacking.Set(stacking == 1);
		}

		PacketFuzzing::PostingRoot root;
		MultiplayerTesting::RecordingHandler handler;
		Zelk2::Multiplayer::NetworkManager manager;
		manager.CreateLocalSession(&handler, std::move(configuration));
		{
			std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> level = Zelk2::IScreenHandler::Create<Zelk2::Multiplayer::MpLevelHandler>(&root, &manager);
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = "fuzz/level";
			levelInit.GameMode = mode;
			levelInit.PlayerCarryOvers[0].Type = 1;
			levelInit.PlayerCarryOvers[1].Type = 2;
			if (level->Initialize(levelInit)) {
				runFrames(*level, data, size, false, [&root] { root.RunPosted(); });
			}
		}
		// What the level posted and never ran goes before the manager.
		root.RunPosted();
		manager.Dispose();
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string& levelPath = installContent();
	const bool described = (size > 0 && (data[0] & 1) != 0);
	FuzzedLevel::realSecondPlayer = (size > 0 && (data[0] & 2) != 0);
	Fuzzing::WriteFile(levelPath, described ? describedLevel(data, size) : std::string(reinterpret_cast<const char*>(data), size));
	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	resolver.SetHeadless(true);
	Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);

	{
		redirectContent();
		MultiplayerTesting::NullRootController root;
		std::shared_ptr<FuzzedLevel> level = Zelk2::IScreenHandler::Create<FuzzedLevel>(&root);
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = "fuzz/level";
		levelInit.PlayerCarryOvers[0].Type = 1;
		levelInit.PlayerCarryOvers[1].Type = 2;
		if (level->Initialize(levelInit)) {
			runFrames(*level, data, size, FuzzedLevel::realSecondPlayer, [] {});
		}
	}
	// One game mode a run, by the input's size: the level files' last bytes are alike, their sizes
	// spread the seeds over every mode, and a run stays two levels long.
	const auto mode = Zelk2::Multiplayer::MpGameMode(1 + size % 8);
	Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
	redirectContent();
	runLocalSession(mode, data, size);
	std::remove(levelPath.c_str());
	// Every level start writes a line into the console's history, which a game empties when it begins.
	Zelk2::UI::InGameConsole::ClearHistory();
	return 0;
}
