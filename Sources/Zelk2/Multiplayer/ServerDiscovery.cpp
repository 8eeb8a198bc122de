#include "Zelk2/Multiplayer/ServerDiscovery.h"

namespace Zelk2::Multiplayer
{
	ServerDiscovery::ServerDiscovery(NetworkManager* server) : _server(server) {}

	ServerDiscovery::~ServerDiscovery()
	{
		Stop();
	}

	void ServerDiscovery::SetStatusProvider(std::weak_ptr<IServerStatusProvider> statusProvider)
	{
		_statusProvider = std::move(statusProvider);
	}

	void ServerDiscovery::Stop()
	{
		_server = nullptr;
	}
}
