#pragma once

// The working folder of a dedicated server started as its owner starts the built program: one level
// in its "Content", user folders of its own, and a configuration in two files.

#include "../Zelk2/LevelHandler/LevelTestSupport.h"
#include "../Zelk2/Multiplayer/Fixtures/LoopbackPort.h"
#include "../Zelk2/Multiplayer/Fixtures/ServerConfigurationWriter.h"

#include <Support/TestSupport.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ServerTesting
{
	/**
		A working folder with the level "unknown/arena" in its "Content" and user folders of its own, and
		a server configuration in two files: "server.json" (port, password "secret", two players)
		includes "rules.json" (the server's name "Included" and its playlist of that level in `mode`,
		battle unless given).
	*/
	class ServerSetup
	{
	public:
		/** `extra` keys go last into "server.json" as they are written (each after a comma), so they win. */
		explicit ServerSetup(const std::string& extra = {}, const std::string& mode = "battle") : port(MultiplayerTesting::FreeUdpPort())
		{
			LevelTesting::writeContentLevel(content(), "unknown/arena", "Arena of Dunes");
			MultiplayerTesting::writeServerConfiguration(_folder.file("rules.json"),
				R"({"ServerName": "Included", "Playlist": [{"LevelName": "arena", "GameMode": ")" + mode + R"("}]})");
			MultiplayerTesting::writeServerConfiguration(configuration(), "{\"$include\": \"" + _folder.file("rules.json") + "\", \"ServerPort\": " +
				std::to_string(port) + ", \"ServerPassword\": \"secret\", \"MaxPlayerCount\": 2" + extra + "}");
		}

		const std::string& path() const { return _folder.path(); }
		std::string configuration() const { return _folder.file("server.json"); }
		/** The folder the server's content is read from. */
		std::string content() const { return _folder.file("Content"); }

		/** The environment of a program run in this folder, with `extra` entries. */
		std::vector<std::string> environment(const std::string& user, std::vector<std::string> extra) const
		{
			extra.push_back("HOME=" + _folder.file(user));
			extra.push_back("XDG_CONFIG_HOME=" + _folder.file(user + "/config"));
			extra.push_back("XDG_DATA_HOME=" + _folder.file(user + "/data"));
			return extra;
		}

		const std::uint16_t port;

	private:
		Testing::TempDir _folder;
	};
}
