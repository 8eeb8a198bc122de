#pragma once

// How the multiplayer level's benchmarks start and run their levels: an open level of a floor and
// the players' start, a root controller that keeps what the level posts until the frame runs it, a
// client joined to a server peer that is never there or a private server on a test transport, the
// level made on that manager and started on one of the scratch content's levels, and one frame as
// the engine runs it. Every step aborts with a line on stderr when it fails: a benchmark of a level
// that did not start measures nothing.

#include "ScratchLevelContent.h"

#include <Shared/Containers/Function.h>
#include <Shared/Containers/String.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Zelk2/EventType.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>

#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/Multiplayer/Fixtures/NullRootController.h"
#include "Zelk2/Multiplayer/Fixtures/RecordingHandler.h"
#include "Zelk2/Multiplayer/Fixtures/RecordingTransport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Benchmarks
{
	/** An open level of `width` x `height` tiles, solid along `floorRow`, with the players' start at tile (`startX`, `startY`). */
	inline Fixtures::LevelFile FloorLevel(std::int32_t width, std::int32_t height, std::int32_t floorRow, std::int32_t startX, std::int32_t startY)
	{
		Fixtures::LevelFile level;
		level.tileSetName = "Tiles";
		level.animatedTilesOffset = 1024;
		std::vector<Fixtures::LevelFileCell> cells(std::size_t(width) * std::size_t(height));
		for (std::int32_t x = 0; x < width; x++) {
			cells[std::size_t(floorRow) * std::size_t(width) + std::size_t(x)].tile = 1;
		}
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(width, height, std::move(cells)));
		level.events.resize(std::size_t(width) * std::size_t(height));
		level.events[std::size_t(startY) * std::size_t(width) + std::size_t(startX)] = {std::uint16_t(Zelk2::EventType::PlayerStart), 0x00, 0, 0, {0x0F}};
		return level;
	}

	/** 64 x 16 tiles, the floor on the bottom row and the start above it near the left. */
	inline Fixtures::LevelFile SmallLevel()
	{
		return FloorLevel(64, 16, 15, 4, 12);
	}

	/** Keeps what the level posts until the frame runs it. */
	class PostingRoot final : public MultiplayerTesting::NullRootController
	{
	public:
		void InvokeAsyncWithOwner(std::weak_ptr<void>&& owner, Haxel::Containers::Function<void()>&& callback) override
		{
			static_cast<void>(owner);
			_posted.push_back(std::move(callback));
		}
		void RunPosted()
		{
			for (auto& callback : _posted) {
				callback();
			}
			_posted.clear();
		}

	private:
		std::vector<Haxel::Containers::Function<void()>> _posted;
	};

	/** One frame as the engine runs it: begin frame, the scene's update, end frame. */
	inline void RunFrame(Zelk2::LevelHandler& level)
	{
		level.OnBeginFrame();
		if (Vorn::SceneNode* node = level.GetRootNode()) {
			node->OnUpdate(1.0f);
		}
		level.OnEndFrame();
	}

	[[noreturn]] inline void Fail(const char* what)
	{
		std::fprintf(stderr, "%s\n", what);
		std::abort();
	}

	/** `manager` joined as a client to a server peer of `transport`, which is never there; the peer is returned. */
	inline Zelk2::Multiplayer::Peer JoinAbsentServer(ScratchLevelContent& content, Zelk2::Multiplayer::NetworkManager& manager,
		Zelk2::Multiplayer::INetworkHandler& handler, MultiplayerTesting::RecordingTransport& transport)
	{
		content.Redirect();
		manager.CreateClient(&handler, "127.0.0.1", 7438, 0);
		const Zelk2::Multiplayer::Peer server = transport.makeEnetPeer();
		if (!transport.connect(server).IsSuccessful()) {
			Fail("The client did not connect");
		}
		return server;
	}

	/** A private Battle server's configuration, the defaults otherwise. */
	inline Zelk2::Multiplayer::ServerConfiguration PrivateBattle()
	{
		Zelk2::Multiplayer::ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = true;
		configuration.GameMode = Zelk2::Multiplayer::MpGameMode::Battle;
		return configuration;
	}

	/** `manager` serving `configuration` on `transport` instead of a socket. */
	inline void StartServer(ScratchLevelContent& content, Zelk2::Multiplayer::NetworkManager& manager, Zelk2::Multiplayer::INetworkHandler& handler,
		Zelk2::Multiplayer::NetworkManagerBase::ITestTransport& transport, Zelk2::Multiplayer::ServerConfiguration&& configuration)
	{
		content.Redirect();
		manager.SetTestTransport(&transport);
		if (!manager.CreateServer(&handler, std::move(configuration))) {
			Fail("The server did not start");
		}
	}

	/** A `TLevel` on `manager`, started on the content's level `levelName` with one player. */
	template<class TLevel>
	std::shared_ptr<TLevel> StartLevel(ScratchLevelContent& content, Zelk2::IRootController& root, Zelk2::Multiplayer::NetworkManager& manager, const char* levelName)
	{
		// A manager sets a content override of its own as it starts.
		content.Redirect();
		std::shared_ptr<TLevel> level = Zelk2::IScreenHandler::Create<TLevel>(&root, &manager);
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = Haxel::Containers::String(("bench/" + std::string(levelName)).c_str());
		levelInit.PlayerCarryOvers[0].Type = 1;
		if (!level->Initialize(levelInit) || level->GetTileMap() == nullptr) {
			Fail("The level did not start");
		}
		return level;
	}

	/** A client's `TLevel` on the content's level `levelName`, joined to a server peer that is never there, its first posted changes run. */
	template<class TLevel>
	struct ClientLevel
	{
		PostingRoot root;
		MultiplayerTesting::RecordingHandler handler;
		Zelk2::Multiplayer::NetworkManager manager;
		MultiplayerTesting::RecordingTransport transport{manager};
		Zelk2::Multiplayer::Peer server;
		std::shared_ptr<TLevel> level;

		ClientLevel(ScratchLevelContent& content, const char* levelName)
		{
			server = JoinAbsentServer(content, manager, handler, transport);
			level = StartLevel<TLevel>(content, root, manager, levelName);
			root.RunPosted();
		}
		~ClientLevel()
		{
			level.reset();
			manager.Dispose();
		}
		ClientLevel(const ClientLevel&) = delete;
		ClientLevel& operator=(const ClientLevel&) = delete;
	};
}
