#pragma once

// Server configuration files as a server's owner writes them: JSON text put into the preferences
// folder (or anywhere). What is written is kept as a seed of ServerConfigurationFuzzer.

#include <Support/TestSupport.h>

#include <string>

namespace MultiplayerTesting
{
	/** Writes `json` to `path` and keeps it as a fuzz seed; false when the file cannot be written. */
	inline bool writeServerConfiguration(const std::string& path, const std::string& json)
	{
		Testing::KeepFuzzSeed("ServerConfigurationFuzzer", json);
		return Testing::WriteFile(path, json);
	}

	/** A configuration that plays `level` ("episode/level", or a level of "unknown") in `mode` on `port`. */
	inline std::string playlistConfiguration(std::uint16_t port, const std::string& level, const std::string& mode = "coop")
	{
		return "{\"ServerPort\": " + std::to_string(port) + ", \"Playlist\": [{\"LevelName\": \"" + level + "\", \"GameMode\": \"" + mode + "\"}]}";
	}
}
