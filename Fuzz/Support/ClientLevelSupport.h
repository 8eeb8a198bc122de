#pragma once

// A client's running level for the fuzz targets that feed it the server's packets: the manager joined
// a server peer on the recording transport, the content resolver points at a scratch folder with the
// fuzzer's tile set and a small level of a floor and a start, and the level is initialised on it with
// one player, its first posted actions run. RunFrame() runs what was posted, then one frame as the
// engine runs it.

#include "Support/LevelContentSupport.h"
#include "Support/PacketDispatchSupport.h"

#include <Shared/Containers/String.h>
#include <Shared/Containers/StringView.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/EventType.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Multiplayer/NetworkManager.h>

#include <cstdint>
#include <memory>
#include <string>

namespace PacketFuzzing
{
	/** A small level with a floor and a start: what the client's level runs on. */
	inline std::string ClientLevelFile()
	{
		constexpr std::int32_t Width = 16;
		constexpr std::int32_t Height = 6;
		LevelFuzzing::Cell cells[Width * Height];
		for (std::int32_t x = 0; x < Width; x++) {
			cells[(Height - 1) * Width + x].Tile = 1;
		}
		LevelFuzzing::Cell& start = cells[(Height - 3) * Width + 2];
		start.Event = Zelk2::EventType::PlayerStart;
		start.Params[0] = 0x0F;
		return LevelFuzzing::writeLevel(Width, Height, cells, LevelFuzzing::Motion());
	}

	/** `TLevel`, a multiplayer level, running as a client's on ClientLevelFile(). */
	template<class TLevel>
	struct ClientLevel : LevelOnTransport
	{
		explicit ClientLevel(const char* fuzzerName)
		{
			LevelFuzzing::InstallContent(fuzzerName);
			const std::string folder = Fuzzing::ScratchFolder(fuzzerName);
			const std::string tileSet = folder + "/Tiles.qzt";
			const std::string level = folder + "/Level.qzl";
			Fuzzing::WriteFile(level, ClientLevelFile());
			Zelk2::ContentResolver::Get().SetHeadless(true);

			Manager.CreateClient(&Handler, "127.0.0.1", 7438, 0);
			ServerPeer = Transport.makeEnetPeer();
			static_cast<void>(Transport.connect(ServerPeer));
			// Once the manager runs, as before any level of a network game.
			Zelk2::ContentResolver::Get().SetContentPathOverride([tileSet, level](Haxel::Containers::StringView name) {
				if (name.hasSuffix(".qzl") || name.hasSuffix(".qzt")) {
					const std::string& path = (name.hasSuffix(".qzl") ? level : tileSet);
					return Haxel::Containers::String(Haxel::Containers::StringView(path.data(), path.size()));
				}
				return Haxel::Containers::String();
			});
			Fuzzed = Zelk2::IScreenHandler::Create<TLevel>(&Root, &Manager);
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = "fuzz/level";
			levelInit.PlayerCarryOvers[0].Type = 1;
			Fuzzing::Require(Fuzzed->Initialize(levelInit));
			Root.RunPosted();
		}

		void RunFrame()
		{
			Root.RunPosted();
			Fuzzed->OnBeginFrame();
			if (Vorn::SceneNode* node = Fuzzed->GetRootNode()) {
				node->OnUpdate(1.0f);
			}
			Fuzzed->OnEndFrame();
		}

		Zelk2::Multiplayer::Peer ServerPeer;
		std::shared_ptr<TLevel> Fuzzed;
	};
}
