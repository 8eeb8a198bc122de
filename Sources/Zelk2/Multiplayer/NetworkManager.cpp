#include "Zelk2/Multiplayer/NetworkManager.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"

namespace Zelk2::Multiplayer
{
	void ServerDiscovery::SetStatusProvider(std::weak_ptr<IServerStatusProvider> statusProvider)
	{
		_statusProvider = std::move(statusProvider);
	}

	NetworkManager::NetworkManager() : _state(NetworkState::None), _handler(nullptr) {}

	NetworkManager::~NetworkManager()
	{
		Dispose();
	}

	bool NetworkManager::CreateServer(INetworkHandler* handler, const ServerInitialization& serverInit)
	{
		const ServerConfiguration& configuration = serverInit.Configuration;
		if (configuration.ServerPort == 0 || configuration.MaxPlayerCount == 0 || configuration.MinPlayerCount > configuration.MaxPlayerCount) {
			return false;
		}
		_handler = handler;
		_configuration = configuration;
		_state = NetworkState::Listening;
		return true;
	}

	void NetworkManager::CreateLocalSession(INetworkHandler* handler, const ServerConfiguration& configuration)
	{
		_handler = handler;
		_configuration = configuration;
		_state = NetworkState::LocalSession;
	}

	void NetworkManager::Dispose()
	{
		_discovery.reset();
		_handler = nullptr;
		_state = NetworkState::None;
	}

	ServerConfiguration NetworkManager::LoadServerConfigurationFromFile(Haxel::Containers::StringView path)
	{
		// Reading the file's keys comes with the server's own configuration; until then a file that
		// exists is only noted, so that nobody wonders why its values do not apply.
		if (Haxel::IO::FileSystem::FileExists(path)) {
			LOGW("Server configuration \"{}\" is not read yet, the defaults apply", path);
		}
		return {};
	}
}
