#pragma once

// The built program running as a dedicated server in the working folder of a `ServerSetup`, for
// the tests that join it with bots. A test that includes this names the program in ZELK2_PROGRAM.

#include "../Zelk2/Multiplayer/Fixtures/JoinBot.h"
#include "../Zelk2/Multiplayer/Fixtures/LoopbackPort.h"
#include "ServerSetup.h"

#include <Support/BackgroundProgram.h>
#include <Support/TestSupport.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace ServerTesting
{
	/** The transports the server listens on: ENet always, WebSocket on a port of its own when asked. */
	enum class ServerTransports
	{
		Enet,
		EnetAndWebSocket,
	};

	/**
		A server of the setup's configuration with `extra` keys (after "WsPort" when it listens on
		WebSocket too) and its playlist in `mode`; `writeContent` fills its "Content" folder before the
		program starts, false when a file was not written.
	*/
	class RunningServer
	{
	public:
		RunningServer(ServerTransports transports, const std::string& extra, const std::string& mode,
			const std::function<bool(const std::string& content)>& writeContent)
			: wsPort(transports == ServerTransports::EnetAndWebSocket ? MultiplayerTesting::FreeTcpPort() : std::uint16_t(0)),
			  setup((wsPort != 0 ? ", \"WsPort\": " + std::to_string(wsPort) : std::string()) + extra, mode),
			  contentWritten(writeContent(setup.content())),
			  program(ZELK2_PROGRAM, {"/server", setup.configuration()}, setup.environment("server", {"DISPLAY", "SDL_VIDEODRIVER=x11"}), setup.path(), true)
		{
		}

		/** The content is written and the server is ready: listening on WebSocket too, when it does, and its level loaded. */
		bool start()
		{
			return contentWritten && (wsPort == 0 || program.waitForOutput("WebSocket transport starting on port " + std::to_string(wsPort), 60)) &&
				   program.waitForOutput("\" is ready", 60);
		}

		/** The files a client of this server holds: the server's own content, found as a client finds it. */
		MultiplayerTesting::JoinBot::AssetFiles files() const
		{
			return MultiplayerTesting::JoinBot::ContentFiles(setup.content());
		}

		/** Pumps `bots` and reads the server's output until `condition` holds; false after `timeoutMs`. */
		bool waitFor(std::initializer_list<MultiplayerTesting::JoinBot*> bots, const std::function<bool()>& condition, int timeoutMs = 30000)
		{
			return MultiplayerTesting::JoinBot::PumpUntil(bots, [&] {
				program.drain(0);
				return condition();
			}, timeoutMs);
		}

		/** Stops the server; true when it ended cleanly. */
		bool stop(Testing::ChildResult& result)
		{
			if (!program.writeInput("/quit\n")) {
				return false;
			}
			result = program.finish(60);
			return result.exited && result.exitCode == 0;
		}

		/** The WebSocket port; 0 on ENet alone. */
		const std::uint16_t wsPort;
		ServerSetup setup;
		const bool contentWritten;
		Testing::BackgroundProgram program;
	};
}
