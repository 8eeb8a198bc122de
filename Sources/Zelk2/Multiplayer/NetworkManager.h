#pragma once

// The multiplayer transport as the root controller uses it. This is the local part of it: a local
// session (split screen on one machine, no transport) and the server configuration with its
// defaults. Servers, clients, peers and discovery belong to the multiplayer networking.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Multiplayer/MpGameMode.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Multiplayer
{
	class INetworkHandler;
	class IServerStatusProvider;

	/** One level of a server's playlist. */
	struct PlaylistEntry
	{
		Haxel::Containers::String LevelName;
	};

	/** What a server runs by; read from "Zelk2.Server.config" where one exists. */
	struct ServerConfiguration
	{
		Haxel::Containers::String ServerName;
		std::uint32_t MaxPlayerCount = 64;
		std::uint32_t MinPlayerCount = 1;
		std::uint16_t ServerPort = 7438;
		MpGameMode GameMode = MpGameMode::Cooperation;
		bool ReforgedGameplay = true;
		bool AllowLedgeClimb = true;
		std::uint32_t PreGameSecs = 60;
		/** Levels played in turn; empty plays the initial level only. */
		Haxel::Containers::SmallVector<PlaylistEntry, 0> Playlist;
		/** The playlist entry to start with. */
		std::int32_t PlaylistIndex = 0;
		bool RandomizePlaylist = false;
	};

	/** A server's configuration and the level it starts with, for CreateServer(). */
	struct ServerInitialization
	{
		ServerConfiguration Configuration;
		LevelInitialization InitialLevel;
	};

	/** What the transport is doing: 1 serves, 4 is a local session; every other value is a client. */
	enum class NetworkState : std::uint32_t
	{
		None = 0,
		Listening = 1,
		Connecting = 2,
		Connected = 3,
		LocalSession = 4,
	};

	/** Announces a running server; reads the current level's name through its status provider. */
	class ServerDiscovery
	{
	public:
		void SetStatusProvider(std::weak_ptr<IServerStatusProvider> statusProvider);
		const std::weak_ptr<IServerStatusProvider>& GetStatusProvider() const noexcept { return _statusProvider; }

	private:
		std::weak_ptr<IServerStatusProvider> _statusProvider;
	};

	/**
		The transport with its peers, owned by the root controller while a network game runs. Dispose()
		stops it before it is destroyed.
	*/
	class NetworkManager
	{
	public:
		NetworkManager();
		~NetworkManager();

		NetworkManager(const NetworkManager&) = delete;
		NetworkManager& operator=(const NetworkManager&) = delete;

		/**
			Starts serving with `serverInit`'s configuration. Its least form opens no port yet: it checks
			the configuration (a port and room for a player) and enters the serving state; false when
			the configuration is unusable.
		*/
		[[nodiscard]] bool CreateServer(INetworkHandler* handler, const ServerInitialization& serverInit);
		/** Starts a local session without transport: every send returns at once. */
		void CreateLocalSession(INetworkHandler* handler, const ServerConfiguration& configuration);
		/** Stops the transport and disconnects every peer. */
		void Dispose();

		NetworkState GetState() const noexcept { return _state; }
		const ServerConfiguration& GetServerConfiguration() const noexcept { return _configuration; }
		/** Null unless a server is announced. */
		ServerDiscovery* GetServerDiscovery() const noexcept { return _discovery.get(); }

		/** The defaults, overridden by the keys of the file at `path` when it exists. */
		static ServerConfiguration LoadServerConfigurationFromFile(Haxel::Containers::StringView path);

	private:
		NetworkState _state;
		INetworkHandler* _handler;
		ServerConfiguration _configuration;
		std::unique_ptr<ServerDiscovery> _discovery;
	};
}
