// The transport's life: creating a client or a server, their network threads, and Dispose.

#include "Zelk2/Multiplayer/NetworkManagerBase.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Multiplayer/EnetAdapter.h"
#include "Zelk2/Multiplayer/TransportLock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using Haxel::Containers::ArrayView;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		// One source for the whole process, not one per manager. It is atomic because
		// StartThread() may read it on a different thread from the one that sets it.
		std::atomic<bool (*)()> threadStartFailureSource{nullptr};

		void sleepIdle()
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(NetworkManagerBase::IdleSleepMs));
		}

		/** Debian's ENet reports a time-out as a disconnection with data 0, which no peer of this protocol sends. */
		Reason reasonOfDisconnectData(std::uint32_t data)
		{
			// The cast is unchecked: a value that no Reason names reaches the handler as it came.
			return (data == 0 ? Reason::ConnectionLost : Reason(data));
		}
	}

	NetworkManagerBase::NetworkManagerBase()
		: _host(nullptr), _state(NetworkState::None), _clientConnectData(0), _handler(nullptr), _reportedPeer(nullptr), _hasBackends(false),
		  _wsListener(this), _wsLastPingTime(0), _wsRoundTripTime(0), _wsLogBudget(16, 0.25f), _wsServerRole(false),
		  _testTransport(nullptr)
	{
		InitializeBackends();
		// The answer is kept so that the destructor gives back only a use that was really counted.
		_hasBackends = Enet::AddUser();
	}

	NetworkManagerBase::~NetworkManagerBase()
	{
		// Virtual dispatch no longer reaches a derived override here, and the qualified name makes
		// that plain. The thread and its host must be gone before the use of ENet is given back
		// below.
		NetworkManagerBase::Dispose();
		if (_hasBackends) {
			Enet::RemoveUser();
		}
	}

	void NetworkManagerBase::CreateClient(INetworkHandler* handler, StringView address, std::uint16_t defaultPort, std::uint32_t connectData)
	{
		// A non-null handler is the mark that a client, server or local session exists.
		// CloseHost(), AbandonClient() and Dispose() clear it, so until one of them has done so a
		// new client is refused.
		if (GetHandler() != nullptr) {
			LOGE("Multiplayer client already created");
			return;
		}
		// Handler, state and connect data are all set before the thread starts: its loops end at
		// once on NetworkState::None, and its reports go through the handler.
		_handler.store(handler, std::memory_order_release);
		_state.store(NetworkState::ClientConnecting, std::memory_order_release);
		_clientConnectData = connectData;

		if (_testTransport != nullptr) {
			// The test reports the server's connection when it likes.
			return;
		}

		const StringView firstSegment = address.partition('|')[0];
		if (firstSegment.hasPrefix("ws://") || firstSegment.hasPrefix("wss://")) {
			CreateWebSocketClient(firstSegment);
			return;
		}

		_endpoints.clear();
		StringView rest = address;
		// partition() yields the text before the separator, the separator and the text after it.
		// "a:5000||b" gives "a:5000", an empty segment that is skipped, then "b", after which the
		// rest is empty and the loop ends.
		while (!rest.empty()) {
			const auto parts = rest.partition('|');
			rest = parts[2];
			const StringView segment = parts[0];
			if (segment.trimmed().empty()) {
				continue;
			}
			StringView host;
			std::uint16_t port = 0;
			if (!TryParseAddressAndPort(segment, host, port)) {
				LOGW("Failed to parse specified endpoint \"{}\"", segment);
				continue;
			}
			// Port 0 means that none was given. With a default of 7000, "a:5000|b" resolves a on
			// 5000 and b on 7000, and "b:0" is treated like "b".
			AddResolvedEndpoints(host, port != 0 ? port : defaultPort, MaxEndpointsPerName);
		}
		// Those the transport reaches go first, whatever the order of the text: a server found over
		// IPv6 and IPv4 is joined as one with both endpoints, and only its IPv4 one can connect.
		std::stable_partition(_endpoints.begin(), _endpoints.end(), [](const NetworkAddress& endpoint) { return Enet::CanReach(endpoint); });

		// The thread is started even when no endpoint was resolved: ConnectToEndpoints() then
		// returns null at once and the handler hears ConnectionTimedOut from the client thread.
		if (!StartThread(OnClientThread)) {
			LOGE("[MP] Cannot start the client thread, the connection to \"{}\" is abandoned", address);
			// This report is made on the calling thread, so the handler hears it before
			// CreateClient() returns.
			AbandonClient(Reason::ConnectionTimedOut);
		}
	}

	bool NetworkManagerBase::CreateServer(INetworkHandler* handler, std::uint16_t port)
	{
		if (GetHandler() != nullptr) {
			return false;
		}
		if (_testTransport != nullptr) {
			_handler.store(handler, std::memory_order_release);
			_state.store(NetworkState::Server, std::memory_order_release);
			return true;
		}
		// ENet here reaches IPv4 only: every IPv4 address of the machine, rather than the dual-stack socket.
		NetworkAddress any;
		any.Port = port;
		ENetHost* host = Enet::CreateHost(&any, MaxServerPeers, Enet::HostLimits{MaxPacketSize, MaxWaitingData});
		if (host == nullptr) {
			HX_LOG_AT(Assert, "Failed to create a server");
			return false;
		}
		{
			TransportLock guard(_lock, _serviceGate);
			_host = host;
		}
		// RunServer() loops only while the state is not None, so the state must be stored before
		// its thread starts.
		_handler.store(handler, std::memory_order_release);
		_state.store(NetworkState::Server, std::memory_order_release);
		if (!StartThread(OnServerThread)) {
			// Without its thread the server can serve nobody: back to nothing, as if it was never made.
			TransportLock guard(_lock, _serviceGate);
			// CloseHost() runs at the end of the network thread, which never began, so the host
			// has to be destroyed here.
			Enet::DestroyHost(_host);
			_host = nullptr;
			_handler.store(nullptr, std::memory_order_release);
			_state.store(NetworkState::None, std::memory_order_release);
			return false;
		}
		return true;
	}

	void NetworkManagerBase::Dispose()
	{
		if (_state.load(std::memory_order_acquire) == NetworkState::LocalSession) {
			return;
		}
		// This store is the stop request that the thread's loops look for, so it must come before
		// Join(), which would otherwise wait for a thread that was never told to end.
		_state.store(NetworkState::None, std::memory_order_release);
		static_cast<void>(_thread.Join());
		{
			TransportLock guard(_lock, _serviceGate);
			// An ENet thread has destroyed its host in CloseHost() before it ended, so only the
			// pointer is cleared.
			_host = nullptr;
		}
		// A WebSocket server started after its thread had ended, and the client's connection, which
		// its thread leaves open: destroying the client closes it with 1000.
		StopWsServer();
		// The client is moved out under the lock but destroyed after it is released: the listener
		// records its reports under `_wsLock`, and a close report made during the destruction
		// would otherwise wait for this very thread.
		std::shared_ptr<WebSocketClient> client;
		{
			Vorn::SpinLock::Guard guard(_wsLock);
			client = std::move(_wsClient);
			_wsClient = nullptr;
			_wsConnections.clear();
			_wsEvents.clear();
		}
		client.reset();
		// Cleared near the end, so that CreateClient() and CreateServer() keep refusing while the
		// old connection is being taken down.
		_handler.store(nullptr, std::memory_order_release);
		// Counts still gathering when the thread ended are written now rather than lost.
		_wsLogBudget.FlushAll();
	}

	void NetworkManagerBase::OnServerPass()
	{
		if (INetworkHandler* handler = GetHandler()) {
			handler->OnNetworkPass();
		}
		_wsLogBudget.Flush();
	}

	void NetworkManagerBase::SetThreadStartFailureSource(bool (*source)()) noexcept
	{
		threadStartFailureSource.store(source, std::memory_order_release);
	}

	bool NetworkManagerBase::StartThread(void (*body)(void*))
	{
		// Asked anew at each start. A true answer takes the same path as a thread the system
		// refused, so both callers clean up in the same way.
		if (auto fail = threadStartFailureSource.load(std::memory_order_acquire); fail != nullptr && fail()) {
			return false;
		}
		return _thread.Run(body, this);
	}

	void NetworkManagerBase::EnterLocalSession(INetworkHandler* handler)
	{
		_handler.store(handler, std::memory_order_release);
		_state.store(NetworkState::LocalSession, std::memory_order_release);
	}

	// Without a handler the connection is refused with ServerNotReady, which RunServer() then
	// sends to the peer as its disconnect data.
	ConnectionResult NetworkManagerBase::OnPeerConnected(const Peer& peer, std::uint32_t connectData)
	{
		INetworkHandler* handler = GetHandler();
		return (handler != nullptr ? handler->OnPeerConnected(peer, connectData) : ConnectionResult(Reason::ServerNotReady));
	}

	// The handler is told first and the peer unlisted afterwards. On a client nothing is removed
	// here: its server stays listed until CloseHost(), and RunClient() reads it from the list for
	// the last report.
	void NetworkManagerBase::OnPeerDisconnected(const Peer& peer, Reason reason)
	{
		if (INetworkHandler* handler = GetHandler()) {
			handler->OnPeerDisconnected(peer, reason);
		}
		if (GetState() == NetworkState::Server && !peer.IsEmpty()) {
			RemovePeer(peer);
		}
	}

	// The order of `_peers` is not kept: removing A from [A, B, C] leaves [C, B]. A peer that is
	// not listed changes nothing.
	void NetworkManagerBase::RemovePeer(const Peer& peer)
	{
		TransportLock guard(_lock, _serviceGate);
		for (std::size_t i = 0; i < _peers.size(); i++) {
			if (_peers[i] == peer) {
				_peers[i] = _peers.back();
				_peers.pop_back();
				return;
			}
		}
	}

	// The entry is consumed, so a queued Reason is reported once. If a kicked peer's disconnection
	// comes back with data 0, `defaultReason` is ConnectionLost, but the queued Reason is the one
	// returned.
	Reason NetworkManagerBase::GetKickReason(const Peer& peer, Reason defaultReason)
	{
		TransportLock guard(_lock, _serviceGate);
		for (std::size_t i = 0; i < _kickQueue.size(); i++) {
			if (_kickQueue[i].TargetPeer == peer) {
				const Reason reason = _kickQueue[i].KickReason;
				_kickQueue[i] = _kickQueue.back();
				_kickQueue.pop_back();
				return reason;
			}
		}
		return defaultReason;
	}

	// The caller holds `_lock`. The pointer is only compared, not followed, so a stale handle may
	// be asked about. The reported peer counts too, which lets the handler answer a peer during
	// OnPeerConnected(), before it is listed.
	bool NetworkManagerBase::IsEnetPeerReachable(ENetPeer* peer) const
	{
		if (peer == nullptr || _host == nullptr) {
			return false;
		}
		if (peer == _reportedPeer) {
			return true;
		}
		for (const Peer& listed : _peers) {
			if (listed.EnetPeer == peer) {
				return true;
			}
		}
		return false;
	}

	void NetworkManagerBase::SetReportedPeer(ENetPeer* peer)
	{
		TransportLock guard(_lock, _serviceGate);
		_reportedPeer = peer;
	}

	// The state changes before the report, so the handler already sees None in GetState(). The
	// handler is cleared last because OnPeerDisconnected() finds it through GetHandler().
	void NetworkManagerBase::AbandonClient(Reason reason)
	{
		_state.store(NetworkState::None, std::memory_order_release);
		OnPeerDisconnected(Peer(), reason);
		_handler.store(nullptr, std::memory_order_release);
	}

	void NetworkManagerBase::OnClientThread(void* argument)
	{
		static_cast<NetworkManagerBase*>(argument)->RunClient();
	}

	void NetworkManagerBase::OnServerThread(void* argument)
	{
		static_cast<NetworkManagerBase*>(argument)->RunServer();
	}

	// The first byte is the packet type: {7, 1, 2} arrives as type 7 with payload {1, 2}, and a
	// single byte as a type with an empty payload. The payload points into the ENet packet, which
	// the callers destroy right after this returns, so a handler must copy what it wants to keep.
	void NetworkManagerBase::DeliverPacket(ENetPeer* peer, std::uint8_t channel, ArrayView<const std::uint8_t> bytes)
	{
		if (bytes.size() < 1) {
			return;
		}
		if (INetworkHandler* handler = GetHandler()) {
			SetReportedPeer(peer);
			handler->OnPacketReceived(Peer(peer), channel, bytes[0], ArrayView<const std::uint8_t>(bytes.data() + 1, bytes.size() - 1));
			SetReportedPeer(nullptr);
		}
	}

	// Each endpoint gets a fresh host with room for one peer and up to ConnectTries waits. Null
	// means that the endpoints ran out, that Dispose() asked for a stop, or, with `hostFailed`
	// set, that no host could be made. The last host stays in `_host` for CloseHost().
	ENetPeer* NetworkManagerBase::ConnectToEndpoints(std::uint32_t& connectData, bool& hostFailed)
	{
		hostFailed = false;
		const std::size_t count = _endpoints.size();
		for (std::size_t i = 0; i < count && GetState() != NetworkState::None; i++) {
			const Haxel::Containers::String text = FormatAddress(_endpoints[i]);
			LOGI("Connecting to {} ({}/{})", text, i + 1, count);

			// The old host is detached under the lock and destroyed outside it: once `_host` is
			// null, no other thread can reach it through this object.
			ENetHost* previous;
			{
				TransportLock guard(_lock, _serviceGate);
				previous = _host;
				_host = nullptr;
			}
			Enet::DestroyHost(previous);
			ENetHost* host = Enet::CreateHost(nullptr, 1);
			if (host == nullptr) {
				LOGE("Failed to create multiplayer client");
				hostFailed = true;
				return nullptr;
			}
			{
				TransportLock guard(_lock, _serviceGate);
				_host = host;
			}
			// Nothing else addresses the new host until a peer is listed, so the tries need no lock.
			if (Enet::Connect(host, _endpoints[i], _clientConnectData, text) == nullptr) {
				continue;
			}
			// Splitting the wait into short tries lets a stop request be noticed between them. A
			// try is used up by any event, not just by a time-out.
			for (std::int32_t attempt = 0; attempt < ConnectTries && GetState() != NetworkState::None; attempt++) {
				Enet::Event event;
				if (Enet::Service(host, event, Enet::GetTryTimeout()) > 0) {
					if (event.Type == Enet::EventType::Connect) {
						TransportLock guard(_lock, _serviceGate);
						// From here on other threads can reach the host through this peer, so
						// later ENet calls on it need the lock.
						_peers.push_back(Peer(event.Peer));
						connectData = event.Data;
						return event.Peer;
					}
					if (event.Type == Enet::EventType::Receive) {
						// A received packet belongs to the receiver and must be destroyed even
						// when its content is not wanted.
						Enet::DestroyPacket(event.Packet);
					}
				}
			}
		}
		return nullptr;
	}

	// The time-out is 0 because the lock is held: senders would wait as long as ENet does. The
	// pause between passes is left to the callers, outside the lock. A positive result means that
	// `event` is filled, 0 that nothing came.
	int NetworkManagerBase::ServiceOnce(Enet::Event& event)
	{
		int result;
		{
			TransportLock guard(_lock, _serviceGate);
			_serviceGate.Enter();
			result = Enet::Service(_host, event, 0);
			_serviceGate.Leave();
		}
		if (result < 0) {
			LOGE("[MP] enet_host_service() returned {}", result);
		}
		return result;
	}

	// The peers live in the host's memory, so they are disconnected and the lists emptied before
	// the host is destroyed, all under one hold of the lock.
	void NetworkManagerBase::CloseHost(Reason reason)
	{
		{
			TransportLock guard(_lock, _serviceGate);
			for (const Peer& peer : _peers) {
				// WebSocket peers close with their server (StopWsServer()).
				if (peer.EnetPeer == nullptr) {
					continue;
				}
				// A server leaves alone the peers already on their way out; a client only the gone ones.
				const bool leaving = (reason == Reason::ServerStopped ? Enet::IsDisconnectingOrGone(peer.EnetPeer) : Enet::IsDisconnected(peer.EnetPeer));
				if (!leaving) {
					Enet::DisconnectNowAndReset(peer.EnetPeer, std::uint32_t(reason));
				}
			}
			_peers.clear();
			_kickQueue.clear();
			Enet::DestroyHost(_host);
			_host = nullptr;
		}
		_handler.store(nullptr, std::memory_order_release);
	}

	void NetworkManagerBase::RunClient()
	{
		Vorn::Thread::SetCurrentName("Multiplayer client");

		std::uint32_t connectData = 0;
		bool hostFailed = false;
		ENetPeer* server = ConnectToEndpoints(connectData, hostFailed);
		// Also the Reason reported when Dispose() stops the client while it is still connecting.
		Reason reason = Reason::ConnectionTimedOut;
		if (hostFailed) {
			_state.store(NetworkState::None, std::memory_order_release);
			reason = Reason::InvalidParameter;
		} else if (server == nullptr) {
			LOGE("Failed to connect to the server");
			_state.store(NetworkState::None, std::memory_order_release);
		} else {
			NetworkState expected = NetworkState::ClientConnecting;
			// Dispose() may have stored None since the connection was made. A plain store would
			// overwrite that stop request, and Join() would wait on a loop that goes on running.
			_state.compare_exchange_strong(expected, NetworkState::ClientConnected, std::memory_order_acq_rel);
			SetReportedPeer(server);
			OnPeerConnected(Peer(server), connectData);
			SetReportedPeer(nullptr);

			// 0 stands for a stop asked by Dispose(); the events below set their own.
			reason = Reason(0);
			while (GetState() != NetworkState::None) {
				Enet::Event event;
				const int result = ServiceOnce(event);
				if (result < 0) {
					reason = Reason::ConnectionLost;
					break;
				}
				if (result == 0) {
					// The pause comes only when nothing was waiting, so a burst of packets is
					// handled without delay between them.
					sleepIdle();
					continue;
				}
				if (event.Type == Enet::EventType::Receive) {
					DeliverPacket(event.Peer, event.Channel, Enet::GetPacketData(event.Packet));
					Enet::DestroyPacket(event.Packet);
				} else if (event.Type == Enet::EventType::Disconnect) {
					_state.store(NetworkState::None, std::memory_order_release);
					reason = reasonOfDisconnectData(event.Data);
					break;
				}
			}
		}

		// Stays the empty Peer when no connection was made, which is how the handler is told of a
		// failed attempt.
		Peer first;
		{
			TransportLock guard(_lock, _serviceGate);
			if (!_peers.empty()) {
				first = _peers[0];
			}
		}
		SetReportedPeer(first.EnetPeer);
		OnPeerDisconnected(first, reason);
		SetReportedPeer(nullptr);
		CloseHost(Reason::DisconnectedByUser);
	}

	bool NetworkManagerBase::RecoverServerHost()
	{
		// The ENet peers are copied out so that the handler can be called without the lock. The
		// old host is destroyed only after these reports, so the handles remain valid during them.
		Haxel::Containers::SmallVector<Peer, 16> taken;
		NetworkAddress address;
		{
			TransportLock guard(_lock, _serviceGate);
			// WebSocket peers do not depend on the host: they stay listed.
			for (std::size_t i = 0; i < _peers.size();) {
				// After a removal `i` stays put, because the last element has moved into its place
				// unseen. With ENet peers A and C and WebSocket peer W, [A, W, C] becomes [C, W],
				// then [W].
				if (_peers[i].EnetPeer != nullptr) {
					taken.push_back(_peers[i]);
					_peers[i] = _peers.back();
					_peers.pop_back();
				} else {
					i++;
				}
			}
			address = Enet::GetHostAddress(_host);
		}
		for (const Peer& peer : taken) {
			if (peer.EnetPeer != nullptr) {
				// The peer is off the list by now, so this mark alone keeps it reachable while the
				// handler is told.
				SetReportedPeer(peer.EnetPeer);
				OnPeerDisconnected(peer, GetKickReason(peer, Reason::ConnectionLost));
				SetReportedPeer(nullptr);
			}
		}
		TransportLock guard(_lock, _serviceGate);
		// The old host must go first: it still holds the port that the new one binds.
		Enet::DestroyHost(_host);
		_host = Enet::CreateHost(&address, MaxServerPeers, Enet::HostLimits{MaxPacketSize, MaxWaitingData});
		// The old handles are gone with the old host: their queued kicks can never complete.
		for (std::size_t i = 0; i < _kickQueue.size();) {
			if (_kickQueue[i].TargetPeer.EnetPeer != nullptr) {
				_kickQueue[i] = _kickQueue.back();
				_kickQueue.pop_back();
			} else {
				i++;
			}
		}
		return _host != nullptr;
	}

	void NetworkManagerBase::RunServer()
	{
		Vorn::Thread::SetCurrentName("Multiplayer server");
		{
			TransportLock guard(_lock, _serviceGate);
			_peers.reserve(16);
		}

		while (GetState() != NetworkState::None) {
			OnServerPass();
			Enet::Event event;
			const int result = ServiceOnce(event);
			if (result < 0) {
				if (!RecoverServerHost()) {
					LOGE("Failed to recreate multiplayer server");
					break;
				}
			}
			// A recovered host comes this way too: its failed pass left no event to handle.
			if (result <= 0) {
				// The idle pause ends early when a WebSocket event comes in.
				const std::uint32_t seen = _wsWake.Sequence();
				PumpWebSocketEvents(GetHandler());
				_wsWake.WaitFor(seen, IdleSleepMs);
				continue;
			}

			const Peer peer(event.Peer);
			switch (event.Type) {
				case Enet::EventType::Connect: {
					// ENet reuses peer slots: a kick queued for the slot's previous peer is not this one's.
					static_cast<void>(GetKickReason(peer, Reason(0)));
					SetReportedPeer(event.Peer);
					const ConnectionResult result = OnPeerConnected(peer, event.Data);
					TransportLock guard(_lock, _serviceGate);
					// Cleared directly, since SetReportedPeer() would take the lock already held
					// here. Clearing the mark and listing the peer under one hold leaves no moment
					// in which a sender finds an accepted peer unreachable.
					_reportedPeer = nullptr;
					if (result.IsSuccessful()) {
						bool listed = false;
						for (const Peer& existing : _peers) {
							listed = listed || (existing == peer);
						}
						if (listed) {
							// The log line is written without the lock, so that senders do not
							// wait for it.
							guard.Unlock();
							LOGW("Peer is already connected [{:.8x}]", std::uintptr_t(event.Peer));
						} else {
							_peers.push_back(peer);
						}
					} else {
						Enet::DisconnectGracefully(event.Peer, result.GetValue());
					}
					break;
				}
				case Enet::EventType::Disconnect:
					SetReportedPeer(event.Peer);
					// The queued kick is taken out before the handler runs; the Reason from the
					// peer's data counts only when none was queued.
					OnPeerDisconnected(peer, GetKickReason(peer, reasonOfDisconnectData(event.Data)));
					SetReportedPeer(nullptr);
					break;
				case Enet::EventType::Receive:
					DeliverPacket(event.Peer, event.Channel, Enet::GetPacketData(event.Packet));
					Enet::DestroyPacket(event.Packet);
					break;
				case Enet::EventType::None:
					break;
			}
			// Pumped after ENet events as well, so that steady UDP traffic, which skips the idle
			// branch, does not hold up the WebSocket peers.
			PumpWebSocketEvents(GetHandler());
		}

		// Closes the ENet peers only, but empties the whole list and forgets the handler; the
		// WebSocket connections are closed by the call after it.
		CloseHost(Reason::ServerStopped);
		StopWsServer();
	}
}
