#pragma once

// The transport of the game protocol. Its concerns have files of their own:
// - creation, the client and server threads, Dispose: NetworkManagerBase.cpp
// - sending and kicking: NetworkManagerBase.Sending.cpp
// - the test seam that stands in for the network: NetworkManagerBase.TestTransport.cpp
// - endpoint texts, name resolution, address texts, the server's endpoints: NetworkManagerBase.Addresses.cpp
// - the WebSocket transport beside ENet (its server, its client thread, the queue of its events, its
//   ping and close codes): NetworkManagerBase.WebSocket.cpp, over the library of WebSocketEndpoints.h

#include "Shared/Base/SpinLock.h"
#include "Shared/Containers/Array.h"
#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Threading/Thread.h"
#include "Zelk2/Multiplayer/INetworkHandler.h"
#include "Zelk2/Multiplayer/LogBudget.h"
#include "Zelk2/Multiplayer/NetworkAddress.h"
#include "Zelk2/Multiplayer/TransportLock.h"
#include "Zelk2/Multiplayer/WakeSignal.h"
#include "Zelk2/Multiplayer/WebSocketEndpoints.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

struct addrinfo;
typedef struct _ENetHost ENetHost;
typedef struct _ENetPacket ENetPacket;

namespace Zelk2::Multiplayer::Enet
{
	struct Event;
}

namespace Zelk2::Multiplayer
{
	/** The transport's state. */
	enum class NetworkState : std::uint32_t
	{
		/** Nothing running; setting it is also the stop request for the network thread. */
		None = 0,
		Server = 1,
		/** A client created, not yet connected. */
		ClientConnecting = 2,
		ClientConnected = 3,
		/** A local split-screen session without transport: every send and kick returns at once. */
		LocalSession = 4,
	};

	/**
		The transport: exactly one of a UDP server (one ENet host for up to 128 peers), a client (one
		connection to a server) or a local session without transport (entered through NetworkManager).
		It owns one network thread, keeps the connected peers, sends packets, disconnects peers with a
		Reason, and reports every connection, disconnection and packet to its INetworkHandler on that
		thread.

		Any thread may send, kick and query. `_lock` guards the ENet host and every ENet call on it,
		`_peers` and `_kickQueue`; no lock is held while the handler is called. An ENet peer is only
		touched while it is listed in `_peers` or being reported by the network thread: after the host
		is recreated, an old handle is freed memory.
	*/
	class NetworkManagerBase
	{
	public:
		/** Peers of a server host; the player limit of the configuration is enforced per connection. */
		static constexpr std::size_t MaxServerPeers = 128;
		/** A client's endpoints taken from one resolved name. */
		static constexpr std::uint32_t MaxEndpointsPerName = 4;
		/** Tries per endpoint, each as long as Enet::GetTryTimeout(). */
		static constexpr std::int32_t ConnectTries = 10;
		/**
			The largest packet a server sends, which ENet also takes as the largest it accepts: the in-game
			lobby's, with its welcome text of up to 4096 bytes and up to 262144 bytes of extra data, is the
			largest the protocol has.
		*/
		static constexpr std::size_t MaxPacketSize = 1 + 2 + 5 + 4096 + 5 + 262144;
		/** Received data one peer may have waiting on the server, instead of ENet's 32 MB. */
		static constexpr std::size_t MaxWaitingData = 1024 * 1024;
		/** The idle pause of a network thread between passes. */
		static constexpr std::int32_t IdleSleepMs = 4;
		/**
			Received WebSocket bytes of one connection that may wait for the network thread, as ENet's
			MaxWaitingData for its peers; a connection that sends more is closed (ProtocolViolation).
		*/
		static constexpr std::size_t MaxPendingWebSocketBytes = MaxWaitingData;
		/** What a WebSocket client offers: this, then its connect data in lower-case hexadecimal. */
		static constexpr Haxel::Containers::StringView WebSocketSubprotocolPrefix = "haxel-v0x";
		/** The WebSocket server's "Server" header and the client's "User-Agent". */
		static constexpr Haxel::Containers::StringView WebSocketIdentification = "Zelk2 Solvane";
		/** A WebSocket client gives up connecting after this long (ConnectionTimedOut). */
		static constexpr std::int64_t WebSocketConnectTimeoutMs = 10000;
		/** A connected WebSocket client tells its server its round-trip time this often. */
		static constexpr std::int64_t WebSocketPingIntervalMs = 10000;

		NetworkManagerBase();
		/**
			Stops the network thread (Dispose()). Every derived class calls Dispose() in its own destructor:
			the thread makes virtual calls on this object (the reports), so it must have ended before the
			derived part is destroyed, which is before this destructor runs.
		*/
		virtual ~NetworkManagerBase();

		NetworkManagerBase(const NetworkManagerBase&) = delete;
		NetworkManagerBase& operator=(const NetworkManagerBase&) = delete;

		/**
			Starts a client of `address` (endpoints joined by "|", each "host", "host:port" or "[v6]:port",
			`defaultPort` where none is given) that connects with `connectData`, trying the endpoints the
			transport reaches first. The outcome arrives later through the handler. Refused, logged, while
			a client, server or local session exists.
		*/
		virtual void CreateClient(INetworkHandler* handler, Haxel::Containers::StringView address, std::uint16_t defaultPort, std::uint32_t connectData);
		/**
			Starts a UDP server on `port` (0: any free port) of every IPv4 address. False when a client,
			server or local session exists already or the host cannot be made.
		*/
		virtual bool CreateServer(INetworkHandler* handler, std::uint16_t port);
		/** Stops the network thread and forgets the handler; a local session is left as it is. */
		virtual void Dispose();

		/** The network thread's report of a new connection; the handler's answer. */
		virtual ConnectionResult OnPeerConnected(const Peer& peer, std::uint32_t connectData);
		/** The network thread's report of a departure: the handler, then (on a server) the peer leaves `_peers`. */
		virtual void OnPeerDisconnected(const Peer& peer, Reason reason);

		/** One reliable packet [type][payload] to `peer`; the empty Peer on a connected client is its server. */
		void SendTo(const Peer& peer, std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> payload);
		/** One packet to every connected peer, shared by all ENet receivers; on a client this reaches the server. */
		void SendToAll(NetworkChannel channel, std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> payload);
		/**
			One packet to every connected peer `predicate` accepts. The predicate runs on a copy of the
			peer list outside every lock, so it may take other locks.
		*/
		void SendToFiltered(const Haxel::Containers::Function<bool(const Peer&)>& predicate, NetworkChannel channel, std::uint8_t packetType,
			Haxel::Containers::ArrayView<const std::uint8_t> payload);
		/**
			Disconnects `peer` with `reason`. On a server the Reason is queued, so that the handler hears
			this Reason when the disconnection comes back, whatever data it carries.
		*/
		void Kick(const Peer& peer, Reason reason);
		/** The peer's remote address without port; empty when it is not connected. */
		Haxel::Containers::String GetPeerAddress(const Peer& peer);
		/** A client's round-trip time to its server in milliseconds; 0 when not connected. */
		std::uint32_t GetRoundTripTime();
		/** The round-trip time a WebSocket client last reported; callers read ENet's own measure for ENet peers. */
		std::int32_t GetWebSocketPeerRoundTripTime(const Peer& peer);
		/**
			The texts under which this host can be reached: on a server every IPv4 interface address with
			the bound port, loopback left out; on a client its server's address; otherwise none.
		*/
		Haxel::Containers::Array<Haxel::Containers::String> GetServerEndpoints() const;
		/** The port the server host is bound to; 0 without one. */
		std::uint16_t GetBoundPort() const;
		/** The port the WebSocket server listens on; 0 without one. */
		std::uint16_t GetWebSocketPort() const;
		/** Whether the WebSocket server runs with TLS: false without one, and after a fallback to plain connections. */
		bool IsWebSocketSecure() const;

		NetworkState GetState() const noexcept
		{
			return _state.load(std::memory_order_acquire);
		}

		/**
			Splits an endpoint text into its host and port: "host", "host:port", "[v6]", "[v6]:port" or a
			bare IPv6 address (port 0 where none is given; digits up to the first non-digit, wrapping in 16
			bits). False when no host remains.
		*/
		static bool TryParseAddressAndPort(Haxel::Containers::StringView input, Haxel::Containers::StringView& address, std::uint16_t& port);
		/** The text of a Reason; "Unknown reason" for any other value. */
		static const char* ReasonToString(Reason reason);
		/**
			The dotted text of an IPv4-mapped address, else "[", the IPv6 text, "%" and the scope id when
			not 0, "]"; then ":" and the port when not 0. Empty when the conversion fails.
		*/
		static Haxel::Containers::String FormatAddress(const NetworkAddress& address);

		/**
			The close code the transport closes a WebSocket connection with for `reason`: 1008 for Kicked,
			4000 + the Reason otherwise; `refusing` a new connection closes DisconnectedByUser with 1000.
		*/
		static std::uint16_t ReasonToCloseCode(Reason reason, bool refusing) noexcept;
		/**
			The Reason of a WebSocket connection's close code. Codes the table does not name are
			ConnectionLost, or on a client that never got connected ConnectionTimedOut.
		*/
		static Reason CloseCodeToReason(std::uint16_t code, bool isServer, bool wasConnected) noexcept;
		/**
			The connect data of a client's subprotocol: the hexadecimal digits after "haxel-v0x" as a 32-bit
			value (higher digits wrap); 0 without the prefix or when anything but a digit follows it.
		*/
		static std::uint32_t ParseConnectData(Haxel::Containers::StringView subprotocol) noexcept;

		/**
			Test seam: replaces getaddrinfo() and freeaddrinfo() of the name resolution; null restores
			them. Never used by product code.
		*/
		using ResolveFunction = int (*)(const char* host, const char* service, const struct addrinfo* hints, struct addrinfo** result);
		using FreeResolvedFunction = void (*)(struct addrinfo* result);
		static void SetResolver(ResolveFunction resolve, FreeResolvedFunction release) noexcept;
		/**
			Test seam: while `source` is set and answers true, a network thread does not start, as when the
			system refuses one; null restores the normal start. Never used by product code.
		*/
		static void SetThreadStartFailureSource(bool (*source)()) noexcept;

		/**
			Test seam: a transport standing in for ENet and WebSocket. While a manager has one, creating a
			server or a client makes no host, no socket and no thread; every send and kick goes to the
			transport, and the test reports connections, departures and packets through
			ReportTestConnection(), ReportTestDisconnection() and ReportTestPacket(), from whichever thread
			plays the network thread. Never used by product code.
		*/
		class ITestTransport
		{
		public:
			virtual ~ITestTransport() = default;

			/** One packet to `peer`; on a client the empty Peer is its server. Any thread. */
			virtual void OnSend(const Peer& peer, NetworkChannel channel, std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> payload) = 0;
			/** A kick; the departure comes when the test reports it, with this Reason. Any thread. */
			virtual void OnKick(const Peer& peer, Reason reason) = 0;
			/** The peer's remote address without port, as GetPeerAddress() answers it. */
			virtual Haxel::Containers::String GetAddress(const Peer& peer) = 0;
		};

		/** Sets (or with null removes) the test transport; only while no server, client or session exists. */
		void SetTestTransport(ITestTransport* transport) noexcept;
		/** A new connection, as the network thread reports it: the answer, and on acceptance the peer is listed. */
		ConnectionResult ReportTestConnection(const Peer& peer, std::uint32_t connectData);
		/** A departure, as the network thread reports it: a queued kick's Reason beats `reason`. */
		void ReportTestDisconnection(const Peer& peer, Reason reason);
		/** A packet of a listed peer (or, on a client, of its server: the empty Peer), handed to the handler. */
		void ReportTestPacket(const Peer& peer, std::uint8_t channel, std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> payload);

	protected:
		/** A kick not yet completed. */
		struct PendingKick
		{
			Peer TargetPeer;
			Reason KickReason;
		};

		/**
			Resolves `host` and appends up to `limit` new endpoints on `port` to `_endpoints`, the IPv4
			results first; returns how many were added.
		*/
		std::uint32_t AddResolvedEndpoints(Haxel::Containers::StringView host, std::uint16_t port, std::uint32_t limit);
		/** Takes the queued kick of `peer` out and returns its Reason, or `defaultReason` when none is queued. Network thread. */
		Reason GetKickReason(const Peer& peer, Reason defaultReason);
		/** Removes `peer` from `_peers` (the last element takes its place). */
		void RemovePeer(const Peer& peer);
		/** The handler while a client, server or local session exists. */
		INetworkHandler* GetHandler() const noexcept
		{
			return _handler.load(std::memory_order_acquire);
		}
		/** Enters the local session: no transport, every send and kick returns at once. */
		void EnterLocalSession(INetworkHandler* handler);
		/** The test transport, when one stands in for the network. */
		ITestTransport* GetTestTransport() const noexcept
		{
			return _testTransport;
		}
		/**
			One pass of a server's network thread, before it looks at the host: the handler's
			OnNetworkPass() and the counts of the log lines folded meanwhile. Network thread.
		*/
		virtual void OnServerPass();

		// ---- The WebSocket transport (NetworkManagerBase.WebSocket.cpp) ----

		/**
			Starts the WebSocket server beside the UDP one on every IPv4 address: with TLS when both paths
			name files, else (logged) without. False, logged, when it cannot listen; the UDP server runs on.
		*/
		bool StartWsServer(std::uint16_t port, Haxel::Containers::StringView certificatePath, Haxel::Containers::StringView keyPath);
		/** Hands the queued WebSocket events to `handler` on a server's network thread. */
		void PumpWebSocketEvents(INetworkHandler* handler);

		/** Where a WebSocket client thread stands between two batches of its events. */
		struct WebSocketClientProgress
		{
			/** The connection of this client; reports of any other are not its own. */
			std::uint64_t ClientId = 0;
			bool Connected = false;
			/** The Reason the thread ends with, as the events so far tell it. */
			Reason EndReason = Reason::ConnectionTimedOut;
			std::uint64_t ServerId = 0;
		};
		/** Handles one batch of the queued events as the client thread does every pass. Client thread. */
		void PumpWebSocketClientEvents(WebSocketClientProgress& progress);

		/**
			The listener the WebSocket library reports to, in the server's role (StartWsServer() hands it
			to its server) or in the client's; the fuzz target hands it an in-memory stream server.
		*/
		IWebSocketListener& GetWebSocketListener(bool serverRole) noexcept;

	private:
		/** Where the WebSocket library's threads report: it only records, under `_wsLock`. */
		class WebSocketListener final : public IWebSocketListener
		{
		public:
			explicit WebSocketListener(NetworkManagerBase* owner) noexcept : _owner(owner) {}

			void OnWebSocketOpen(std::uint64_t id, Haxel::Containers::StringView remoteAddress, Haxel::Containers::StringView subprotocol) override;
			void OnWebSocketClose(std::uint64_t id, std::uint16_t closeCode) override;
			void OnWebSocketError(std::uint64_t id, Haxel::Containers::StringView reason) override;
			void OnWebSocketMessage(std::uint64_t id, Haxel::Containers::ArrayView<const std::uint8_t> bytes, bool binary) override;

		private:
			NetworkManagerBase* _owner;
		};
		friend class WebSocketListener;

		/** An open WebSocket connection, from its open report to its close report; under `_wsLock`. */
		struct WebSocketConnection
		{
			/** The remote IP text; empty on a client. */
			Haxel::Containers::String RemoteAddress;
			/** The round-trip time the client last reported in its ping; 0 until then. */
			std::int32_t ReportedRoundTripTime = 0;
			/** Received bytes queued and not yet taken by the network thread. */
			std::size_t PendingBytes = 0;
			/** Closed for sending more than MaxPendingWebSocketBytes; nothing more of it is queued. */
			bool Overflowed = false;
		};

		enum class WebSocketEventKind : std::uint8_t
		{
			Connected = 0,
			Disconnected = 1,
			Message = 2,
		};

		/** What the library's threads hand to the network thread. */
		struct WebSocketEvent
		{
			WebSocketEventKind Kind = WebSocketEventKind::Connected;
			std::uint64_t ConnectionId = 0;
			/** The message bytes (Message). */
			Haxel::Containers::Array<std::uint8_t> Data;
			/** The connection's connect data (Connected). */
			std::uint32_t ConnectData = 0;
			/** The close code (Disconnected). */
			std::uint16_t CloseCode = 0;
		};

		/** ENet calls on the peer are allowed: it is listed, or the network thread is reporting it. Under `_lock`. */
		bool IsEnetPeerReachable(ENetPeer* peer) const;
		/**
			Sends one packet, built at the first ENet peer and shared by all, to every ENet peer of `peers`
			(only those still listed with `checkListed`; `_peers` itself needs no check). Under `_lock`.
		*/
		void SendSharedPacket(Haxel::Containers::ArrayView<const Peer> peers, bool checkListed, NetworkChannel channel, std::uint8_t packetType,
			Haxel::Containers::ArrayView<const std::uint8_t> payload);
		/** Hands a packet to the test transport for every listed peer that `predicate` (null: any) accepts. */
		void SendToTestTransport(const Haxel::Containers::Function<bool(const Peer&)>* predicate, NetworkChannel channel, std::uint8_t packetType,
			Haxel::Containers::ArrayView<const std::uint8_t> payload);
		/** Queues the kick of `peer` unless one is queued for it already. Under `_lock`. */
		void QueueKick(const Peer& peer, Reason reason);
		/** The network thread marks the ENet peer it reports to the handler (null after). */
		void SetReportedPeer(ENetPeer* peer);
		/** Starts `_thread` with `body`; false when it did not start. */
		bool StartThread(void (*body)(void*));
		/** Ends a client thread that could not start: the state, the handler and the report. */
		void AbandonClient(Reason reason);

		static void OnClientThread(void* argument);
		static void OnServerThread(void* argument);
		void RunClient();
		void RunServer();
		/** A client's connection phase: every endpoint in turn; the connected peer, or null (`hostFailed` when no host could be made). */
		ENetPeer* ConnectToEndpoints(std::uint32_t& connectData, bool& hostFailed);
		/** After a failure of the server host: reports every listed peer, then makes the host again; false when it cannot. */
		bool RecoverServerHost();
		/** One pass of the host under the lock; a failure (negative) is logged. Network thread. */
		int ServiceOnce(Enet::Event& event);
		/**
			The end of a network thread: every listed ENet peer still there is disconnected at once with
			`reason` (1 from a client, 13 from a server) and reset, the lists emptied, the host destroyed
			and the handler forgotten. The handler hears of none of these peers.
		*/
		void CloseHost(Reason reason);
		/** Hands a received packet of at least one byte to the handler. */
		void DeliverPacket(ENetPeer* peer, std::uint8_t channel, Haxel::Containers::ArrayView<const std::uint8_t> bytes);

		// ---- The WebSocket transport ----
		/** Starts a client of the "ws://" or "wss://" URL `url` and its thread. */
		void CreateWebSocketClient(Haxel::Containers::StringView url);
		/** One binary message to a WebSocket connection; nothing for an unknown id. */
		void SendToWebSocket(std::uint64_t connectionId, std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> payload);
		/** Closes a WebSocket connection as a kick with `reason` does. */
		void CloseWebSocket(std::uint64_t connectionId, Reason reason);
		/**
			The server and client to reach an open WebSocket connection through, taken under `_wsLock` so
			that they can be used outside it; false when the connection is not open.
		*/
		bool TakeWebSocketEndpoints(std::uint64_t connectionId, std::shared_ptr<WebSocketServer>& server, std::shared_ptr<WebSocketClient>& client);
		/** Closes a WebSocket connection with `code` and the text of `reason`. */
		void CloseWebSocketWithCode(std::uint64_t connectionId, std::uint16_t code, Reason reason);
		/** The remote address recorded for a WebSocket connection; empty when unknown. */
		Haxel::Containers::String GetWebSocketAddress(std::uint64_t connectionId);
		/**
			What the back-ends need once per process. The WebSocket library's log reaches the program's log
			through its logger policy (WebSocketEndpoints.cpp), so nothing is left to set up at run time.
		*/
		static void InitializeBackends();
		/** Stops and destroys the WebSocket server and forgets its connections and events. */
		void StopWsServer();
		/**
			Queues `event` under `_wsLock`, held by `guard`, which it releases; wakes the network thread when
			the queue was empty.
		*/
		void QueueWebSocketEventLocked(Vorn::SpinLock::Guard& guard, WebSocketEvent&& event);
		/**
			Takes the queued WebSocket events out, handing back each message's pending bytes. The caller
			gives the list back to `_wsTaken`, emptied, when it is done with it.
		*/
		Haxel::Containers::SmallVector<WebSocketEvent, 0> TakeWebSocketEvents();
		static void OnWebSocketClientThread(void* argument);
		void RunWebSocketClient();

		ENetHost* _host;
		Vorn::Thread _thread;
		Haxel::Containers::SmallVector<Peer, 1> _peers;
		Haxel::Containers::SmallVector<PendingKick, 0> _kickQueue;
		Haxel::Containers::SmallVector<NetworkAddress, 0> _endpoints;
		std::atomic<NetworkState> _state;
		std::uint32_t _clientConnectData;
		std::atomic<INetworkHandler*> _handler;
		/** Taken through TransportLock, which waits politely for a network thread that holds it through ENet's sends. */
		mutable Vorn::SpinLock _lock;
		/** Says while the network thread services the host under `_lock`; TransportLock's waiters sleep on it. */
		mutable ServiceGate _serviceGate;
		/** The ENet peer the network thread is reporting to the handler; under `_lock`. */
		ENetPeer* _reportedPeer;
		/** Whether this object counts as a user of the network back-ends. */
		bool _hasBackends;
		WebSocketListener _wsListener;
		/** Shared so that a sender may use it outside `_wsLock` while it is being let go of. Under `_wsLock`. */
		std::shared_ptr<WebSocketServer> _wsServer;
		std::shared_ptr<WebSocketClient> _wsClient;
		Vorn::HashMap<std::uint64_t, WebSocketConnection> _wsConnections;
		Haxel::Containers::SmallVector<WebSocketEvent, 0> _wsEvents;
		/**
			The connections the handler refused whose close has not been reported yet: what they sent in the
			meantime is dropped. Network thread.
		*/
		Vorn::HashMap<std::uint64_t, bool> _wsRefused;
		/** Storage of the events the network thread handled last, given to the queue at the next take. Network thread. */
		Haxel::Containers::SmallVector<WebSocketEvent, 0> _wsTaken;
		/** Milliseconds of the monotonic clock when the client last sent its ping; client thread. */
		std::int64_t _wsLastPingTime;
		std::atomic<std::int32_t> _wsRoundTripTime;
		mutable Vorn::SpinLock _wsLock;
		/** WebSocket lines that peers can cause share this. */
		LogBudget _wsLogBudget;
		/** Whether the listener reports for a server (connect data from the subprotocol, errors not queued). */
		std::atomic<bool> _wsServerRole;
		/** Notified for every queued WebSocket event: the network thread's idle pause ends at once. */
		WakeSignal _wsWake;
		/** Set only by tests, before the manager creates anything. */
		ITestTransport* _testTransport;
	};
}
