#pragma once

// A running server's LAN answers and public listing, as the network manager and the root controller
// reach it. Its least form announces nothing: it only keeps the level that it would describe. The LAN
// discovery and the public server list replace the body.

#include <memory>

namespace Zelk2::Multiplayer
{
	class IServerStatusProvider;
	class NetworkManager;

	class ServerDiscovery
	{
	public:
		/** The server role, for `server`'s manager. */
		explicit ServerDiscovery(NetworkManager* server);
		~ServerDiscovery();

		ServerDiscovery(const ServerDiscovery&) = delete;
		ServerDiscovery& operator=(const ServerDiscovery&) = delete;

		/** The level whose name and state a server describes; empty between levels. Main thread. */
		void SetStatusProvider(std::weak_ptr<IServerStatusProvider> statusProvider);
		const std::weak_ptr<IServerStatusProvider>& GetStatusProvider() const noexcept
		{
			return _statusProvider;
		}
		/** The server it announces; null once stopped. */
		NetworkManager* GetServer() const noexcept
		{
			return _server;
		}
		/** Stops announcing; the manager calls it before it lets the discovery go. */
		void Stop();

	private:
		NetworkManager* _server;
		std::weak_ptr<IServerStatusProvider> _statusProvider;
	};
}
