#pragma once

// A multiplayer level on a network without sockets, for the fuzz targets that feed its dispatcher:
// the manager stands on the tests' recording transport, the level posts its actions to a root
// controller that keeps them, and RunPosted() runs them as the next frame would.

#include "Zelk2/Multiplayer/Fixtures/NullRootController.h"
#include "Zelk2/Multiplayer/Fixtures/RecordingHandler.h"
#include "Zelk2/Multiplayer/Fixtures/RecordingTransport.h"

#include <Zelk2/IScreenHandler.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>

#include <memory>
#include <utility>
#include <vector>

namespace PacketFuzzing
{
	class PostingRoot final : public MultiplayerTesting::NullRootController
	{
	public:
		void InvokeAsyncWithOwner(std::weak_ptr<void>&& owner, Haxel::Containers::Function<void()>&& callback) override
		{
			_posted.push_back(Posted{std::move(owner), std::move(callback)});
		}
		void RunPosted()
		{
			std::vector<Posted> posted = std::move(_posted);
			_posted.clear();
			for (Posted& entry : posted) {
				if (std::shared_ptr<void> owner = entry.Owner.lock()) {
					entry.Callback();
				}
			}
		}

	private:
		struct Posted
		{
			std::weak_ptr<void> Owner;
			Haxel::Containers::Function<void()> Callback;
		};
		std::vector<Posted> _posted;
	};

	/** Opens a level's packets to the level: `Level` is made once the manager serves or has joined. */
	struct LevelOnTransport
	{
		void MakeLevel()
		{
			Level = Zelk2::IScreenHandler::Create<Zelk2::Multiplayer::MpLevelHandler>(&Root, &Manager);
		}

		PostingRoot Root;
		MultiplayerTesting::RecordingHandler Handler;
		Zelk2::Multiplayer::NetworkManager Manager;
		MultiplayerTesting::RecordingTransport Transport{Manager};
		std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> Level;
	};
}
