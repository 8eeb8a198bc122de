// Reads arbitrary bytes as a peer's remote call to an actor, as the multiplayer level hands one to
// OnRpcReceived(): the first byte picks the receiving class among every class an event makes (in the
// order of the list of actor kinds), the second which level receives it (even: a server's, odd: a
// client's), the rest is the call. The actor is made for its event inside a headless multiplayer
// level on a network without sockets, beside the level's own player (the server's level also has a
// peer in its lobby), added to the level, handed the call, and the level runs three frames, so that
// whatever the call started reaches its update, the collision pass and the server's replication to
// the peer. Then every actor but the players is removed: each level is made once per process, and
// an input costs one actor's life. Any crash, sanitizer report, leak, hang or runaway allocation is
// a fault of the class's handling of its peers. Seeds: the calls the actor tests hand to the
// classes, and an empty and a short call to every class.

#include "Support/LevelContentSupport.h"
#include "Support/PacketDispatchSupport.h"
#include "Zelk2/Actors/Fixtures/SpawnedClasses.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Base/Random.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/UI/InGameConsole.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
	constexpr const char* FuzzerName = "ActorRpcFuzzer";
	constexpr std::int32_t Width = 24;
	constexpr std::int32_t Height = 10;
	/** The level's start, in tiles: the actor is made beside the player who starts there. */
	constexpr std::int32_t StartX = 4;
	constexpr std::int32_t StartY = Height - 2;
	constexpr std::int32_t Frames = 3;

	/** The fuzzer's level: open air over a floor, the players' start near its left end. */
	std::string levelFile()
	{
		std::vector<LevelFuzzing::Cell> cells(std::size_t(Width) * std::size_t(Height));
		for (std::int32_t x = 0; x < Width; x++) {
			cells[std::size_t((Height - 1) * Width + x)].Tile = 1;
		}
		LevelFuzzing::Cell& start = cells[std::size_t(StartY * Width + StartX)];
		start.Event = Zelk2::EventType::PlayerStart;
		start.Params[0] = 0x0F;
		return LevelFuzzing::writeLevel(Width, Height, cells.data(), 0);
	}

	/** The resolver answers every level name with the fuzzer's level and every tile set with its own. */
	void redirectContent(const std::string& level)
	{
		const std::string tileSet = Fuzzing::ScratchFolder(FuzzerName) + "/Tiles.qzt";
		Zelk2::ContentResolver::Get().SetContentPathOverride([tileSet, level](Haxel::Containers::StringView name) {
			const bool isLevel = name.hasSuffix(".qzl");
			if (!isLevel && !name.hasSuffix(".qzt")) {
				return Haxel::Containers::String();
			}
			const std::string& path = (isLevel ? level : tileSet);
			return Haxel::Containers::String(Haxel::Containers::StringView(path.data(), path.size()));
		});
	}

	/** A multiplayer level serving, or joined to, a network without sockets, started once on the fuzzer's level. */
	struct Session : PacketFuzzing::LevelOnTransport
	{
		Session(bool server, const std::string& levelPath)
		{
			if (server) {
				Zelk2::Multiplayer::ServerConfiguration configuration;
				configuration.SetDefaults();
				configuration.IsPrivate = true;
				Fuzzing::Require(Manager.CreateServer(&Handler, std::move(configuration)));
			} else {
				Manager.CreateClient(&Handler, "127.0.0.1", 7438, 0);
				Fuzzing::Require(Transport.connect(Transport.makeEnetPeer()).IsSuccessful());
			}
			// Set once the manager serves or has joined: its start lets go of a redirect made before.
			redirectContent(levelPath);
			MakeLevel();
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = "fuzz/level";
			levelInit.PlayerCarryOvers[0].Type = 1;
			Fuzzing::Require(Level->Initialize(levelInit));
			Level->OnInitializeViewport(320, 200);
			if (server) {
				// A peer in the lobby of the level: the server tells it of every actor it makes, moves and removes.
				const Zelk2::Multiplayer::Peer peer = Transport.makeEnetPeer();
				Fuzzing::Require(Transport.connect(peer).IsSuccessful());
				std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> descriptor = Manager.GetPeerDescriptor(peer);
				Fuzzing::Require(descriptor != nullptr);
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = Zelk2::Multiplayer::PeerDescriptor::LevelSynchronized;
			}
			Transport.clear();
		}
		~Session()
		{
			Level.reset();
			Root.RunPosted();
			Manager.Dispose();
		}

		/** One frame as the engine runs it, the root controller's deferred work first. */
		void runFrame()
		{
			Root.RunPosted();
			Level->OnBeginFrame();
			if (Vorn::SceneNode* node = Level->GetRootNode()) {
				node->OnUpdate(1.0f);
			}
			Level->OnEndFrame();
		}

		/** Every actor but the players leaves the level, as one retired from an event tile does, by the next frame. */
		void clearActors()
		{
			for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : Level->GetActors()) {
				if (actor->CastTo(Zelk2::Actors::Player::TypeId) == nullptr) {
					actor->SetState(Zelk2::Actors::ActorState::Destroyed, true);
				}
			}
			runFrame();
			Transport.clear();
		}
	};

	/** The server's level and the client's, made on the first input. */
	struct Sessions
	{
		Sessions()
		{
			LevelFuzzing::InstallContent(FuzzerName);
			Zelk2::ContentResolver::Get().SetHeadless(true);
			const std::string path = Fuzzing::ScratchFolder(FuzzerName) + "/Level.qzl";
			Fuzzing::WriteFile(path, levelFile());
			// The two levels share the one content cache, which a level's start empties of what that level
			// does not ask for: the client's level, which holds no player, starts first, so that the
			// server's start keeps what both hold.
			for (bool server : {false, true}) {
				(server ? Server : Client) = std::make_unique<Session>(server, path);
			}
			// Both levels hold what they loaded; every level start writes a line into the console's history.
			std::remove(path.c_str());
			Zelk2::UI::InGameConsole::ClearHistory();
		}

		std::unique_ptr<Session> Server;
		std::unique_ptr<Session> Client;
	};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 2) {
		return 0;
	}
	const Fixtures::SpawnedClass& spawned = Fixtures::SpawnedClasses[data[0] % Fixtures::SpawnedClasses.size()];
	static Sessions sessions;
	Session& level = *((data[1] & 1) == 0 ? sessions.Server : sessions.Client);
	Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);

	static const std::uint8_t params[Zelk2::EventParameterSize] = {};
	Zelk2::Actors::ActorActivationDetails details;
	details.Level = level.Level.get();
	// Two tiles right of the start, in the row above the floor.
	details.Position = Vorn::Vector3i((StartX + 2) * 32 + 16, StartY * 32 + 16, 500);
	details.EventType = spawned.Event;
	details.EventParams = params;
	std::shared_ptr<Zelk2::Actors::ActorBase> actor = spawned.Make(details);
	if (actor != nullptr) {
		level.Level->AddActor(actor);
		Haxel::IO::MemoryStream call(data + 2, std::int64_t(size - 2));
		actor->OnRpcReceived(call);
		for (std::int32_t frame = 0; frame < Frames; frame++) {
			level.runFrame();
		}
	}
	level.clearActors();
	return 0;
}
