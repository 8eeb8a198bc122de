#pragma once

// A multiplayer level in one role, as the handler tests need it: a network manager over a
// RecordingTransport (a client connected to one fake server peer) and a headless level of `Level`
// made on it. The level goes before the manager.

#include "../../LevelHandler/LevelTestSupport.h"
#include "RecordingHandler.h"
#include "RecordingTransport.h"

#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace MultiplayerTesting
{
	enum class SessionRole
	{
		Server,
		LocalSession,
		Client,
	};

	template<class Level>
	struct LevelSession
	{
		LevelSession(SessionRole role, Zelk2::Multiplayer::ServerConfiguration&& configuration)
		{
			switch (role) {
				case SessionRole::Server: EXPECT_TRUE(manager.CreateServer(&handler, std::move(configuration))); break;
				case SessionRole::LocalSession: manager.CreateLocalSession(&handler, std::move(configuration)); break;
				case SessionRole::Client:
					manager.CreateClient(&handler, "127.0.0.1", 7438, 0);
					EXPECT_TRUE(transport.connect(transport.makeEnetPeer()).IsSuccessful());
					break;
			}
			run = std::make_unique<LevelTesting::HeadlessLevel<Level>>(&manager);
		}
		~LevelSession()
		{
			run.reset();
			manager.Dispose();
		}
		LevelSession(const LevelSession&) = delete;
		LevelSession& operator=(const LevelSession&) = delete;

		Level& level()
		{
			return *run->level;
		}

		RecordingHandler handler;
		Zelk2::Multiplayer::NetworkManager manager;
		RecordingTransport transport{manager};
		std::unique_ptr<LevelTesting::HeadlessLevel<Level>> run;
	};
}
