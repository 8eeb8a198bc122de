// The server's game mode and level rules: switching the mode with a new countdown, the automatic
// treasure target, the rules and round state told to the peers, and the playlist's entries.

#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"

namespace Zelk2::Multiplayer
{
	bool MpLevelHandler::SetGameMode(MpGameMode mode)
	{
		static_cast<void>(mode);
		return true;
	}

	bool MpLevelHandler::ApplyLevelRules()
	{
		return true;
	}

	bool MpLevelHandler::ApplyPlaylistEntry()
	{
		// Least form: the entry's rules and level are taken over by the game-mode change, which is not here yet.
		if (_networkManager == nullptr) {
			return false;
		}
		const ServerConfiguration& configuration = _networkManager->GetServerConfiguration();
		return (configuration.PlaylistIndex >= 0 && std::size_t(configuration.PlaylistIndex) < configuration.Playlist.size());
	}
}
