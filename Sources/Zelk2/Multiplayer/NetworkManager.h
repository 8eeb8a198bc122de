#pragma once

// The transport plus what the game keeps per connection. Its concerns have files of their own:
// - creation, descriptors, departures, bans, kept progressions, refresh: NetworkManager.cpp
// - the server configuration file, its keywords and the content-path redirect: NetworkManager.Configuration.cpp

#include "Shared/Base/SpinLock.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/HashMap.h"
#include "Zelk2/Multiplayer/LogBudget.h"
#include "Zelk2/Multiplayer/NetworkManagerBase.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace Zelk2::Multiplayer
{
	class ServerDiscovery;
	class WebhookClient;

	/**
		The transport of NetworkManagerBase plus the server configuration, one PeerDescriptor per player,
		IP bans, the progress of players who left (kept for the reconnection window), the server's
		discovery and its webhook client. The root controller makes one for every multiplayer game: a
		server, a client, or a local split-screen session that has game rules but no network.

		`_peerDescriptorsLock` guards the descriptor map and the kept progressions; it is never held
		together with the transport's own lock, and no peer filter runs under it. `_webhookLock` guards
		`_webhook`: the network thread posts departures through it while the main thread makes, replaces
		or lets go of it (the server's start, a refresh); Dispose() lets it go only after the network
		thread has ended.
	*/
	class NetworkManager : public NetworkManagerBase
	{
	public:
		using PeerDescriptorMap = Vorn::HashMap<Peer, std::shared_ptr<PeerDescriptor>>;
		using ProgressionMap = Vorn::HashMap<Haxel::Containers::String, std::shared_ptr<PeerDescriptor>>;

		/** The deepest chain of "$include" directives followed; deeper ones are skipped with a warning. */
		static constexpr std::int32_t MaxIncludeDepth = 16;
		/** Configuration files from this size on are not read. */
		static constexpr std::int64_t MaxConfigurationFileSize = 64 * 1024 * 1024;

		/** The descriptor map, held under its lock for as long as this lives. */
		class PeersGuard
		{
		public:
			explicit PeersGuard(NetworkManager& manager) : _guard(manager._peerDescriptorsLock), _map(manager._peerDescriptors) {}
			PeersGuard(const PeersGuard&) = delete;
			PeersGuard& operator=(const PeersGuard&) = delete;

			PeerDescriptorMap& operator*() const noexcept
			{
				return _map;
			}
			PeerDescriptorMap* operator->() const noexcept
			{
				return &_map;
			}
			PeerDescriptorMap::iterator begin() const noexcept
			{
				return _map.begin();
			}
			PeerDescriptorMap::iterator end() const noexcept
			{
				return _map.end();
			}

		private:
			Vorn::SpinLock::Guard _guard;
			PeerDescriptorMap& _map;
		};

		NetworkManager();
		~NetworkManager() override;

		/** An empty client configuration, this manager as the content-path redirect, then the transport's client. */
		void CreateClient(INetworkHandler* handler, Haxel::Containers::StringView address, std::uint16_t defaultPort, std::uint32_t connectData) override;
		/**
			CreateClient() that stores `password` as the configuration's ServerPassword before the client
			thread starts, so that the authentication never reads it half written.
		*/
		void CreateClient(INetworkHandler* handler, Haxel::Containers::StringView address, std::uint16_t defaultPort, std::uint32_t connectData,
			Haxel::Containers::StringView password);
		using NetworkManagerBase::CreateServer;
		/**
			Takes `configuration` (also when it then fails), sets the server's id and start time, and serves on
			its ServerPort, with discovery and webhooks as it asks. False when a client, server or session
			exists already or the host cannot be made.
		*/
		virtual bool CreateServer(INetworkHandler* handler, ServerConfiguration&& configuration);
		/** A local split-screen session: the configuration and the host's descriptor, no transport. */
		void CreateLocalSession(INetworkHandler* handler, ServerConfiguration&& configuration);
		/** Stops the discovery, then the transport's Dispose(), then posts the stop to the webhook and lets it go. */
		void Dispose() override;

		/** Refuses a banned address; otherwise asks the handler, and on acceptance gives the peer its descriptor. */
		ConnectionResult OnPeerConnected(const Peer& peer, std::uint32_t connectData) override;
		/** The handler, then on a server the peer's descriptor goes, its progress kept or discarded, and the webhook told. */
		void OnPeerDisconnected(const Peer& peer, Reason reason) override;

		/**
			The configuration in force, for the thread that makes and refreshes it (the main thread): a
			refresh puts a new record in its place, so a reference is not kept across one. Other threads
			take GetServerConfigurationSnapshot().
		*/
		ServerConfiguration& GetServerConfiguration() noexcept
		{
			return *_serverConfig;
		}
		const ServerConfiguration& GetServerConfiguration() const noexcept
		{
			return *_serverConfig;
		}
		/**
			The configuration in force, kept alive for as long as the caller holds it; a refresh meanwhile
			replaces the record rather than changing it, so the caller sees the whole of one. Any thread.
		*/
		std::shared_ptr<const ServerConfiguration> GetServerConfigurationSnapshot() const
		{
			std::lock_guard<std::mutex> lock(_serverConfigLock);
			return _serverConfig;
		}
		/** Null unless a public server is announced. */
		ServerDiscovery* GetServerDiscovery() const noexcept
		{
			return _discovery.get();
		}
		/** Null unless the server posts to a webhook. For the thread that makes and lets go of it (the main thread). */
		WebhookClient* GetWebhookClient() const noexcept
		{
			return _webhook.get();
		}

		/**
			Calls `post` with the webhook client, under the lock that its replacement takes, when the server
			posts to one. Any thread; `post` calls nothing of this manager that locks.
		*/
		template<class TPost>
		void PostToWebhook(TPost&& post)
		{
			std::lock_guard<std::mutex> lock(_webhookLock);
			if (_webhook != nullptr) {
				post(*_webhook);
			}
		}

		/** Every descriptor, with the lock held until the guard goes: call nothing of this manager that locks meanwhile. */
		PeersGuard GetPeers()
		{
			return PeersGuard(*this);
		}
		/** The peer's descriptor; empty for the empty Peer (without locking) and for an unknown one. */
		std::shared_ptr<PeerDescriptor> GetPeerDescriptor(const Peer& peer);
		/**
			Calls `visit` with the peer's descriptor while the peer map's lock is held, without a copy of its
			shared pointer, for the look-up of every packet; false, without calling it, for the empty Peer and
			an unknown one. `visit` is short: it logs nothing, allocates nothing and calls nothing that locks.
		*/
		template<class Visit>
		bool VisitPeerDescriptor(const Peer& peer, Visit&& visit)
		{
			if (peer.IsEmpty()) {
				return false;
			}
			Vorn::SpinLock::Guard guard(_peerDescriptorsLock);
			const auto found = _peerDescriptors.find(peer);
			if (found == _peerDescriptors.end() || found->second == nullptr) {
				return false;
			}
			visit(*found->second);
			return true;
		}
		/** The descriptor of local player `index` (the host's own below 1), made when missing. */
		std::shared_ptr<PeerDescriptor> GetOrCreateLocalPeerDescriptor(std::int32_t index);
		/** The host's own descriptor (under the empty Peer), or empty. */
		std::shared_ptr<PeerDescriptor> GetLocalPeerDescriptor();
		/** The descriptors of remote peers, and of anyone else who has a player. */
		std::uint32_t GetPeerCount();
		/** Takes the progression kept under the id text `uniquePlayerId` out of the table; empty when none is kept. */
		std::shared_ptr<PeerDescriptor> TakeKeptProgression(Haxel::Containers::StringView uniquePlayerId);

		/**
			A client's redirect of a content path to the files its server streamed: the path in this
			server's download folder when a readable file is there, else empty (no redirect).
		*/
		Haxel::Containers::String OnOverrideContentPath(Haxel::Containers::StringView path);
		/** Where a client keeps what the server of `serverId` (16 bytes) streamed to it: a folder of the cache. */
		static Haxel::Containers::String GetDownloadFolder(const std::uint8_t* serverId);
		/**
			Whether one more log line about a peer's coming, failing or going may be written: peers decide
			how often such lines come, so they share one budget. Any thread.
		*/
		[[nodiscard]] bool TakePeerLogLine()
		{
			return _peerLogBudget.TryTake();
		}
		/**
			Whether a line that records a refusal, a kick or a ban of a peer may be written now in full;
			when not, it is counted under `kind` (the line without the peer's particulars) and one line
			with the count follows (LogBudget::TakeRecord()). Any thread.
		*/
		[[nodiscard]] bool TakePeerRecordLine(Haxel::Containers::StringView kind)
		{
			return _peerLogBudget.TakeRecord(kind);
		}

		/**
			A client's store of the identity its server sent in its answer to the authentication, the
			configuration's UniqueServerID. The network thread stores it while other threads read it
			(content loading asks OnOverrideContentPath()), so both go through the configuration's lock:
			on a client, read the identity only through GetServerIdentity().
		*/
		void SetServerIdentity(const Vorn::Uuid& id);
		/** The configuration's UniqueServerID, read under its lock. Any thread. */
		Vorn::Uuid GetServerIdentity() const;

		/**
			"/refresh": reads the configuration file again into a new record that then replaces the one in
			force (readers on other threads keep the one they hold), reconfigures the webhook and kicks who
			is banned now. Main thread.
		*/
		void RefreshServerConfiguration();

		/** The defaults, then the file at `path` (relative to the preferences folder) with its includes, then the placeholders. */
		static ServerConfiguration LoadServerConfigurationFromFile(Haxel::Containers::StringView path);
		/**
			Reads one file (first the file it includes) into `record`; keys the file does not hold leave the
			record as it is. `includedFiles` holds the files read so far, each read once.
		*/
		static void FillServerConfigurationFromFile(Haxel::Containers::StringView path, ServerConfiguration& record,
			Vorn::HashMap<Haxel::Containers::String, bool>& includedFiles, std::int32_t depth);
		/** Validates one server address override and appends it, logged. */
		static void AddServerAddressOverride(ServerConfiguration& record, Haxel::Containers::StringView text);
		/** The game mode of a keyword, in any letter case; None for an unknown one. */
		static MpGameMode StringToGameMode(Haxel::Containers::StringView text);
		/** The webhook event bits of a keyword, in any letter case; 0, with a warning, for an unknown one. */
		static std::uint32_t StringToWebhookEvent(Haxel::Containers::StringView text);
		/** The 39-character text of a unique player id: eight groups of four upper-case hexadecimal digits joined by ":". */
		static Haxel::Containers::String FormatUniquePlayerId(const Vorn::Uuid& id);
		/** The installation's server id with `port` in its last two bytes, little-endian. */
		static Vorn::Uuid MakeUniqueServerId(const Vorn::Uuid& installationId, std::uint16_t port);

	protected:
		/** The transport's pass, then the counts of the folded lines about peers. Network thread. */
		void OnServerPass() override;

	private:
		/** The host's own descriptor, made when missing; before any network thread of this manager runs. */
		void EnsureLocalPeerDescriptor();
		/** Drops kept progressions older than the reconnection window of `window` seconds. Under `_peerDescriptorsLock`. */
		void PurgeKeptProgressions(std::int32_t window);
		/** The webhook's event for a departure of `name` with `reason`, `remaining` of `maxPlayerCount` players staying. */
		void PostDepartureEvent(Haxel::Containers::StringView name, Reason reason, std::uint32_t remaining, std::uint32_t maxPlayerCount);
		/** Puts `configuration` in force; the record it replaces lives on in the snapshots that hold it. */
		void ReplaceServerConfiguration(std::shared_ptr<ServerConfiguration> configuration);
		/** The webhook's event that the server is online. */
		void PostServerOnlineEvent();

		/**
			Replaced, never changed in place, by a refresh; the pointer is written and copied under
			`_serverConfigLock`, so that other threads read a whole record through a snapshot.
		*/
		std::shared_ptr<ServerConfiguration> _serverConfig;
		mutable std::mutex _serverConfigLock;
		std::unique_ptr<ServerDiscovery> _discovery;
		/** Written under `_webhookLock`; read there too, except on the thread that writes it. */
		std::unique_ptr<WebhookClient> _webhook;
		std::mutex _webhookLock;
		PeerDescriptorMap _peerDescriptors;
		ProgressionMap _keptProgressions;
		Vorn::SpinLock _peerDescriptorsLock;
		/** The last ConnectionNumber given to a peer. */
		std::uint64_t _lastConnectionNumber;
		/** A burst of lines about peers, then two a second. */
		LogBudget _peerLogBudget{64, 2.0f};
	};
}
