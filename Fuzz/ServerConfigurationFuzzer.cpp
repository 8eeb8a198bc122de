// Reads arbitrary bytes as a server configuration file named "fuzz.json" in the preferences folder,
// so that an input may include itself (or a file that is not there). Any crash, sanitizer report,
// leak, hang or runaway allocation is a fault of the reader; so is a record outside its ranges.

#include "Support/FuzzSupport.h"

#include <Shared/Base/TraceLogger.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <cstddef>
#include <cstdint>
#include <string>

using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::ServerConfiguration;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string& folder = Fuzzing::ScratchFolder("ServerConfigurationFuzzer");
	static const bool configured = [&folder] {
		Zelk2::PreferencesCache::ConfigPath = Haxel::Containers::String(Haxel::Containers::StringView(folder.data(), folder.size())) + "/Zelk2.config";
		return true;
	}();
	static_cast<void>(configured);
	const std::string path = folder + "/fuzz.json";
	Fuzzing::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));

	const ServerConfiguration record = NetworkManager::LoadServerConfigurationFromFile("fuzz.json");
	Fuzzing::Require(record.ServerPort != 0 && record.MaxPlayerCount != 0);
	Fuzzing::Require(record.TeamCount >= 2 && record.TeamCount <= 4);
	Fuzzing::Require(record.TotalLaps >= 1 && record.TotalLaps <= ServerConfiguration::MaxTotalLaps);
	Fuzzing::Require(record.PlaylistIndex >= -1 && record.PlaylistIndex < std::int32_t(record.Playlist.size()));
	for (const auto& entry : record.Playlist) {
		Fuzzing::Require(!entry.LevelName.empty() && entry.GameMode != Zelk2::Multiplayer::MpGameMode::None);
		Fuzzing::Require(entry.TotalLaps >= 1 && entry.TotalLaps <= ServerConfiguration::MaxTotalLaps);
	}
	::unlink(path.c_str());
	return 0;
}
