// The WebSocket half of the transport: the server beside the UDP host, the client and its thread, the
// queue that carries the library's reports to the network thread, the transport's own ping, and the
// close codes. The library itself is reached through WebSocketEndpoints.h.
//
// The library's threads only record (the listener below, under `_wsLock`); every handler call happens
// on the manager's network thread: in PumpWebSocketEvents() on a server, in the client thread on a
// client. `_lock` and `_wsLock` are never held together.

#include "Zelk2/Multiplayer/NetworkManagerBase.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Base/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using Haxel::Containers::Array;
using Haxel::Containers::ArrayView;
using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** The first byte of the transport's own ping, the same as the game's ping packet. */
		constexpr std::uint8_t PingType = 1;
		/** u8 1, u64 the client's send time, i32 its round-trip time. */
		constexpr std::size_t PingRequestSize = 13;
		/** u8 1, u64 the send time echoed. */
		constexpr std::size_t PingAnswerSize = 9;

		/** Milliseconds of the monotonic clock (Vorn::Clock, so tests drive it through its seam). */
		std::int64_t nowMs() noexcept
		{
			const Vorn::Clock& clock = Vorn::Clock::Get();
			// The frequency is divided first, which gives ticks per millisecond: at 10,000,000
			// ticks a second that is 10,000, and a counter of 50,000,000 becomes 5000 ms. The
			// clock must run at 1000 ticks a second or more, or the divisor would be 0.
			return std::int64_t(clock.GetCounter() / (clock.GetFrequency() / 1000));
		}

		void writeLittleEndian(std::uint8_t* target, std::uint64_t value, std::size_t size) noexcept
		{
			// The lowest byte goes first whatever the processor's own order is: 0x0102 in two
			// bytes is written as 02 01. `size` is at most 8.
			for (std::size_t i = 0; i < size; i++) {
				target[i] = std::uint8_t(value >> (8 * i));
			}
		}

		std::uint64_t readLittleEndian(const std::uint8_t* source, std::size_t size) noexcept
		{
			std::uint64_t value = 0;
			for (std::size_t i = 0; i < size; i++) {
				value |= std::uint64_t(source[i]) << (8 * i);
			}
			return value;
		}

		// The size test comes first, so an empty view is never indexed. Longer messages match as
		// well: a packet of type 1 with at least `size` bytes is taken by the transport and does
		// not reach the handler.
		bool isTransportPing(ArrayView<const std::uint8_t> bytes, std::size_t size) noexcept
		{
			return bytes.size() >= size && bytes[0] == PingType;
		}

		Array<std::uint8_t> copyOf(ArrayView<const std::uint8_t> bytes)
		{
			Array<std::uint8_t> copy(Haxel::Containers::NoInit, bytes.size());
			// An empty view may carry a null pointer, which memcpy() must not be given even for
			// zero bytes.
			if (!bytes.empty()) {
				std::memcpy(copy.data(), bytes.data(), bytes.size());
			}
			return copy;
		}
	}

	// Most reasons travel as 4000 plus their value, in the range WebSocket leaves to applications,
	// and CloseCodeToReason() turns them back. Kicked uses the standard policy code 1008. A
	// refusal with DisconnectedByUser is sent as the normal close 1000, which reads back as the
	// same reason.
	std::uint16_t NetworkManagerBase::ReasonToCloseCode(Reason reason, bool refusing) noexcept
	{
		if (refusing && reason == Reason::DisconnectedByUser) {
			return 1000;
		}
		if (reason == Reason::Kicked) {
			return 1008;
		}
		return std::uint16_t(4000 + std::uint32_t(reason));
	}

	// Turns a close code into the reason the handler hears. Codes without a meaning here depend on
	// the side: a client that never got through reports ConnectionTimedOut, everyone else
	// ConnectionLost.
	Reason NetworkManagerBase::CloseCodeToReason(std::uint16_t code, bool isServer, bool wasConnected) noexcept
	{
		switch (code) {
			case 1000:
			case 1001:
				return Reason::DisconnectedByUser;
			case 1002:
			case 1003:
			case 1007:
			case 1010:
			case 1015:
				return Reason::ProtocolViolation;
			case 1008:
				return Reason::Kicked;
			case 1012:
			case 1013:
				return Reason::ServerNotReady;
			default:
				// The code comes from the other side, so the range is bounded: 4005 gives Reason
				// 5, while 4024 falls through to the answer below.
				if (code >= 4000 && code <= 4023) {
					return Reason(code - 4000);
				}
				return (!isServer && !wasConnected ? Reason::ConnectionTimedOut : Reason::ConnectionLost);
		}
	}

	// Reads the hexadecimal number behind the prefix, the counterpart of what
	// CreateWebSocketClient() writes: "1f" gives 31. A missing prefix or any other character gives
	// 0, the same as no connect data.
	std::uint32_t NetworkManagerBase::ParseConnectData(StringView subprotocol) noexcept
	{
		if (!subprotocol.hasPrefix(WebSocketSubprotocolPrefix)) {
			return 0;
		}
		std::uint32_t value = 0;
		for (char c : subprotocol.exceptPrefix(WebSocketSubprotocolPrefix.size())) {
			std::uint32_t digit;
			if (c >= '0' && c <= '9') {
				digit = std::uint32_t(c - '0');
			} else if (c >= 'a' && c <= 'f') {
				digit = std::uint32_t(c - 'a' + 10);
			} else if (c >= 'A' && c <= 'F') {
				digit = std::uint32_t(c - 'A' + 10);
			} else {
				return 0;
			}
			value = (value << 4) | digit;
		}
		return value;
	}

	void NetworkManagerBase::InitializeBackends() {}

	// ---- What the library's threads report ----

	void NetworkManagerBase::WebSocketListener::OnWebSocketOpen(std::uint64_t id, StringView remoteAddress, StringView subprotocol)
	{
		NetworkManagerBase& owner = *_owner;
		// A client's connection carries the client's own connect data; a server reads it from the offer.
		const bool isClientConnection = !owner._wsServerRole.load(std::memory_order_acquire);
		WebSocketEvent event;
		event.Kind = WebSocketEventKind::Connected;
		event.ConnectionId = id;
		event.ConnectData = (isClientConnection ? owner._clientConnectData : ParseConnectData(subprotocol));
		Vorn::SpinLock::Guard guard(owner._wsLock);
		// The entry is made under the same lock and before the event is queued, so when the
		// network thread handles the connection, sends, closes and address queries already find
		// it. An entry that exists is kept.
		if (!owner._wsConnections.contains(id)) {
			WebSocketConnection connection;
			connection.RemoteAddress = String(remoteAddress);
			owner._wsConnections.emplace(id, std::move(connection));
		}
		owner.QueueWebSocketEventLocked(guard, std::move(event));
	}

	// The entry goes at once, so later sends to this id are dropped, while the event queues behind
	// the messages that came before it. The network thread thus still delivers those first.
	void NetworkManagerBase::WebSocketListener::OnWebSocketClose(std::uint64_t id, std::uint16_t closeCode)
	{
		NetworkManagerBase& owner = *_owner;
		WebSocketEvent event;
		event.Kind = WebSocketEventKind::Disconnected;
		event.ConnectionId = id;
		event.CloseCode = closeCode;
		Vorn::SpinLock::Guard guard(owner._wsLock);
		owner._wsConnections.erase(id);
		owner.QueueWebSocketEventLocked(guard, std::move(event));
	}

	void NetworkManagerBase::WebSocketListener::OnWebSocketError(std::uint64_t id, StringView reason)
	{
		NetworkManagerBase& owner = *_owner;
		// A server's failed handshakes come as fast as peers can open sockets.
		if (owner._wsLogBudget.TryTake()) {
			LOGE("WebSocket transport error: {}", reason);
		}
		// A server only logs the error and queues nothing. For a client the error is the end of
		// its one connection, so it is queued as a disconnection.
		if (owner._wsServerRole.load(std::memory_order_acquire)) {
			return;
		}
		WebSocketEvent event;
		event.Kind = WebSocketEventKind::Disconnected;
		event.ConnectionId = id;
		Vorn::SpinLock::Guard guard(owner._wsLock);
		owner._wsConnections.erase(id);
		owner.QueueWebSocketEventLocked(guard, std::move(event));
	}

	// Runs on the library's thread and copies the message into the queue. Text frames and empty
	// messages are dropped; the pumps rely on that when they read the first byte as the packet
	// type. Each connection has a limit on bytes that wait, so one fast sender cannot fill the
	// memory.
	void NetworkManagerBase::WebSocketListener::OnWebSocketMessage(std::uint64_t id, ArrayView<const std::uint8_t> bytes, bool binary)
	{
		if (!binary || bytes.empty()) {
			return;
		}
		NetworkManagerBase& owner = *_owner;
		{
			Vorn::SpinLock::Guard guard(owner._wsLock);
			auto found = owner._wsConnections.find(id);
			// An overflowed connection stays listed until its close is reported; the flag makes
			// its remaining messages end here.
			if (found == owner._wsConnections.end() || found->second.Overflowed) {
				return;
			}
			WebSocketConnection& connection = found->second;
			// Exactly the limit is still allowed. TakeWebSocketEvents() gives the bytes back when
			// it takes the messages.
			if (connection.PendingBytes + bytes.size() <= MaxPendingWebSocketBytes) {
				connection.PendingBytes += bytes.size();
				WebSocketEvent event;
				event.Kind = WebSocketEventKind::Message;
				event.ConnectionId = id;
				event.Data = copyOf(bytes);
				owner.QueueWebSocketEventLocked(guard, std::move(event));
				return;
			}
			// Set before the lock is released, so the steps below run once per connection.
			connection.Overflowed = true;
		}
		// Sends faster than the network thread takes them: nothing more of it is kept, and the server
		// hears why it left, whatever the peer answers to the close.
		if (owner._wsServerRole.load(std::memory_order_acquire)) {
			// The scope above has released `_wsLock`, as the two locks must not be held together.
			// The kick is queued before the close so that the disconnection report finds it.
			TransportLock guard(owner._lock, owner._serviceGate);
			owner.QueueKick(Peer::FromWebSocket(id), Reason::ProtocolViolation);
		}
		if (owner._wsLogBudget.TakeRecord("WebSocket connection closed: it sent more than it may have waiting")) {
			LOGW("WebSocket connection {} sent more than {} bytes that were not handled yet, closing it", Peer::FromWebSocket(id),
				MaxPendingWebSocketBytes);
		}
		owner.CloseWebSocketWithCode(id, ReasonToCloseCode(Reason::ProtocolViolation, false), Reason::ProtocolViolation);
	}

	IWebSocketListener& NetworkManagerBase::GetWebSocketListener(bool serverRole) noexcept
	{
		// The role is stored before the listener is handed out, so the callbacks of the endpoint
		// built with it see the right one.
		_wsServerRole.store(serverRole, std::memory_order_release);
		return _wsListener;
	}

	// Expects `guard` to hold `_wsLock` and returns with it released, so the caller must not touch
	// guarded state afterwards. The notification comes after the unlock, so the woken thread does
	// not run into a lock that is still held.
	void NetworkManagerBase::QueueWebSocketEventLocked(Vorn::SpinLock::Guard& guard, WebSocketEvent&& event)
	{
		// Only the first event of an empty queue wakes the network thread: it takes them all at once.
		const bool wake = _wsEvents.empty();
		_wsEvents.push_back(std::move(event));
		guard.Unlock();
		if (wake) {
			_wsWake.Notify();
		}
	}

	// For the network thread only, since `_wsTaken` is used without a lock. Both pumps hand the
	// emptied list back to `_wsTaken` when they are done.
	SmallVector<NetworkManagerBase::WebSocketEvent, 0> NetworkManagerBase::TakeWebSocketEvents()
	{
		// The storage of the events taken last becomes the queue, so that the library's threads, which
		// append under the spin lock, seldom have to grow it there.
		SmallVector<WebSocketEvent, 0> events = std::move(_wsTaken);
		events.clear();
		Vorn::SpinLock::Guard guard(_wsLock);
		if (_wsEvents.empty()) {
			return events;
		}
		// A swap keeps the time under the spin lock short: the queue gets the empty list and this
		// thread gets all events in their order of arrival.
		std::swap(events, _wsEvents);
		for (const WebSocketEvent& event : events) {
			if (event.Kind != WebSocketEventKind::Message) {
				continue;
			}
			auto found = _wsConnections.find(event.ConnectionId);
			if (found != _wsConnections.end()) {
				// The waiting bytes are freed as soon as the messages are taken, not when they are
				// handled. The minimum keeps the unsigned count from wrapping below zero.
				found->second.PendingBytes -= std::min(found->second.PendingBytes, event.Data.size());
			}
		}
		return events;
	}

	// ---- Server ----

	bool NetworkManagerBase::StartWsServer(std::uint16_t port, StringView certificatePath, StringView keyPath)
	{
		{
			Vorn::SpinLock::Guard guard(_wsLock);
			if (_wsServer != nullptr) {
				guard.Unlock();
				HX_LOG_AT(Assert, "WebSocket transport already started");
				return false;
			}
		}

		WebSocketServerOptions options;
		options.Port = port;
		options.Identification = WebSocketIdentification;
		options.SubprotocolPrefix = WebSocketSubprotocolPrefix;
		options.MaxConnections = MaxServerPeers;
		options.MaxMessageSize = MaxPacketSize;
		// TLS needs both files. If a path is empty or a file is missing, the paths in the options
		// stay unset and the server starts without TLS.
		if (!certificatePath.empty() && !keyPath.empty()) {
			const bool hasCertificate = Haxel::IO::FileSystem::FileExists(certificatePath);
			const bool hasKey = Haxel::IO::FileSystem::FileExists(keyPath);
			if (!hasCertificate) {
				LOGE("Cannot find TLS certificate file at \"{}\", falling back to non-TLS WebSocket transport", certificatePath);
			}
			if (!hasKey) {
				LOGE("Cannot find TLS key file at \"{}\", falling back to non-TLS WebSocket transport", keyPath);
			}
			if (hasCertificate && hasKey) {
				options.CertificatePath = certificatePath;
				options.KeyPath = keyPath;
			}
		}
		if (!options.CertificatePath.empty()) {
			LOGI("WebSocket transport starting with TLS on port {}", port);
		} else {
			LOGI("WebSocket transport starting on port {}", port);
		}

		// Asking for the listener also switches the role to server, which has to happen before
		// Start(), as callbacks may come from then on.
		auto server = std::make_shared<WebSocketServer>(&GetWebSocketListener(true));
		String error;
		if (!server->Start(options, error)) {
			LOGE("WebSocket transport failed to listen on port {}: {}", port, error);
			return false;
		}
		Vorn::SpinLock::Guard guard(_wsLock);
		// Stored only after it listens, so a failed start leaves no server behind and the method
		// can be called again.
		_wsServer = std::move(server);
		return true;
	}

	// Can be called without a running server; it then only clears what is left in the tables.
	void NetworkManagerBase::StopWsServer()
	{
		std::shared_ptr<WebSocketServer> server;
		{
			Vorn::SpinLock::Guard guard(_wsLock);
			// Moved out under the lock and stopped without it, because the listener's callbacks
			// take `_wsLock` themselves. A sender that copied the pointer earlier keeps the object
			// alive until its call returns.
			server = std::move(_wsServer);
			_wsServer = nullptr;
		}
		if (server != nullptr) {
			server->Stop(ReasonToCloseCode(Reason::ServerStopped, false), ReasonToString(Reason::ServerStopped));
			server.reset();
		}
		Vorn::SpinLock::Guard guard(_wsLock);
		// Cleared after the stop, so that reports which came in during it are discarded too.
		_wsConnections.clear();
		_wsEvents.clear();
		guard.Unlock();
		// Called by the network thread as it ends, or after it has ended.
		_wsRefused.clear();
	}

	std::uint16_t NetworkManagerBase::GetWebSocketPort() const
	{
		// The lock keeps StopWsServer() from taking the server away between the test and the call.
		Vorn::SpinLock::Guard guard(_wsLock);
		return (_wsServer != nullptr ? _wsServer->GetPort() : 0);
	}

	bool NetworkManagerBase::IsWebSocketSecure() const
	{
		Vorn::SpinLock::Guard guard(_wsLock);
		return _wsServer != nullptr && _wsServer->IsSecure();
	}

	// Handles everything queued so far on the server's network thread, in order and without
	// `_wsLock`, so the handler may send or kick from its callbacks. New connections pass
	// OnPeerConnected() first, and only accepted ones enter `_peers`.
	void NetworkManagerBase::PumpWebSocketEvents(INetworkHandler* handler)
	{
		SmallVector<WebSocketEvent, 0> events = TakeWebSocketEvents();
		for (WebSocketEvent& event : events) {
			const Peer peer = Peer::FromWebSocket(event.ConnectionId);
			switch (event.Kind) {
				case WebSocketEventKind::Disconnected:
					_wsRefused.erase(event.ConnectionId);
					// A reason queued by a kick is preferred to the one the close code gives.
					OnPeerDisconnected(peer, GetKickReason(peer, CloseCodeToReason(event.CloseCode, true, true)));
					break;

				case WebSocketEventKind::Message: {
					// What a refused connection sent before its close took effect (a client may pipeline its
					// authentication behind the upgrade) belongs to no peer: nobody hears of it.
					if (_wsRefused.contains(event.ConnectionId)) {
						break;
					}
					const ArrayView<const std::uint8_t> bytes(event.Data.data(), event.Data.size());
					// The transport answers pings itself. The eight bytes of send time go back
					// unread, so the client compares only its own clock and the two machines need
					// no common time.
					if (isTransportPing(bytes, PingRequestSize)) {
						std::uint8_t answer[PingAnswerSize];
						answer[0] = PingType;
						std::memcpy(answer + 1, bytes.data() + 1, 8);
						std::shared_ptr<WebSocketServer> server;
						{
							Vorn::SpinLock::Guard guard(_wsLock);
							auto found = _wsConnections.find(event.ConnectionId);
							// The connection may have closed after the message was queued. The
							// break leaves the switch, and nothing is answered.
							if (found == _wsConnections.end()) {
								break;
							}
							// The four bytes hold a signed number; going through the unsigned type
							// of the same width keeps its bits, negative values included.
							found->second.ReportedRoundTripTime = std::int32_t(std::uint32_t(readLittleEndian(bytes.data() + 9, 4)));
							server = _wsServer;
						}
						if (server != nullptr) {
							// Sent from a copied pointer after the lock is released, so the
							// library is not called under the spin lock.
							static_cast<void>(server->SendRaw(event.ConnectionId, ArrayView<const std::uint8_t>(answer)));
						}
						break;
					}
					if (handler != nullptr) {
						// WebSocket has no channels, so the number is always 0. The first byte is
						// the packet type and the rest is the payload.
						handler->OnPacketReceived(peer, 0, bytes[0], bytes.exceptPrefix(1));
					}
					break;
				}

				case WebSocketEventKind::Connected: {
					// A kick queued for an earlier connection of the same id is not this one's.
					static_cast<void>(GetKickReason(peer, Reason(0)));
					// Asked before the peer is listed, so SendToAll() cannot reach a connection
					// that has not been accepted.
					const ConnectionResult result = OnPeerConnected(peer, event.ConnectData);
					if (result.IsSuccessful()) {
						_wsRefused.erase(event.ConnectionId);
						TransportLock guard(_lock, _serviceGate);
						_peers.push_back(peer);
					} else {
						// Remembered until its disconnection is handled, because messages may
						// already wait behind this event.
						_wsRefused.emplace(event.ConnectionId, true);
						CloseWebSocketWithCode(event.ConnectionId, ReasonToCloseCode(result.GetReason(), true), result.GetReason());
					}
					break;
				}
			}
		}
		events.clear();
		// Gives the storage back for the next TakeWebSocketEvents(), which reuses its capacity.
		_wsTaken = std::move(events);
	}

	// ---- Sending, closing and queries ----

	bool NetworkManagerBase::TakeWebSocketEndpoints(std::uint64_t connectionId, std::shared_ptr<WebSocketServer>& server,
		std::shared_ptr<WebSocketClient>& client)
	{
		// Copies the shared pointers under the lock, so the caller can use an endpoint after
		// releasing it even if the manager drops its own reference meanwhile. False means the
		// connection is no longer listed.
		Vorn::SpinLock::Guard guard(_wsLock);
		if (!_wsConnections.contains(connectionId)) {
			return false;
		}
		server = _wsServer;
		client = _wsClient;
		return true;
	}

	void NetworkManagerBase::SendToWebSocket(std::uint64_t connectionId, std::uint8_t packetType, ArrayView<const std::uint8_t> payload)
	{
		std::shared_ptr<WebSocketServer> server;
		std::shared_ptr<WebSocketClient> client;
		if (!TakeWebSocketEndpoints(connectionId, server, client)) {
			return;
		}
		if (server != nullptr) {
			static_cast<void>(server->Send(connectionId, packetType, payload));
		} else if (client != nullptr && client->GetId() == connectionId) {
			static_cast<void>(client->Send(packetType, payload));
		}
	}

	void NetworkManagerBase::CloseWebSocket(std::uint64_t connectionId, Reason reason)
	{
		CloseWebSocketWithCode(connectionId, ReasonToCloseCode(reason, false), reason);
	}

	// Only asks the library to close. The entry in `_wsConnections` stays until OnWebSocketClose()
	// or OnWebSocketError() removes it, so an unknown or closed id simply does nothing.
	void NetworkManagerBase::CloseWebSocketWithCode(std::uint64_t connectionId, std::uint16_t code, Reason reason)
	{
		std::shared_ptr<WebSocketServer> server;
		std::shared_ptr<WebSocketClient> client;
		if (!TakeWebSocketEndpoints(connectionId, server, client)) {
			return;
		}
		const StringView text = ReasonToString(reason);
		if (server != nullptr) {
			server->Close(connectionId, code, text);
		} else if (client != nullptr && client->GetId() == connectionId) {
			client->Close(code, text);
		}
	}

	String NetworkManagerBase::GetWebSocketAddress(std::uint64_t connectionId)
	{
		Vorn::SpinLock::Guard guard(_wsLock);
		auto found = _wsConnections.find(connectionId);
		// Returned as a copy made under the lock, since the entry can vanish right after.
		return (found != _wsConnections.end() ? found->second.RemoteAddress : String());
	}

	// The value the client itself sent with its latest ping, not a measurement of the server. It
	// is 0 for ENet peers and unknown connections.
	std::int32_t NetworkManagerBase::GetWebSocketPeerRoundTripTime(const Peer& peer)
	{
		Vorn::SpinLock::Guard guard(_wsLock);
		auto found = _wsConnections.find(peer.WsConnectionId);
		return (peer.EnetPeer == nullptr && found != _wsConnections.end() ? found->second.ReportedRoundTripTime : 0);
	}

	// ---- Client ----

	void NetworkManagerBase::CreateWebSocketClient(StringView url)
	{
		LOGI("Connecting to \"{}\" via WebSocket transport", url);

		std::shared_ptr<WebSocketClient> previous;
		auto client = std::make_shared<WebSocketClient>(&GetWebSocketListener(false));
		{
			Vorn::SpinLock::Guard guard(_wsLock);
			// The old client is swapped out together with its connections and events, so nothing
			// of it waits for the new thread. It is released below without the lock, as its
			// callbacks may need `_wsLock`.
			previous = std::move(_wsClient);
			_wsClient = client;
			_wsConnections.clear();
			_wsEvents.clear();
		}
		previous.reset();

		// The connect data travels as hexadecimal digits in the subprotocol offer, 31 as "1f", and
		// the server reads it back with ParseConnectData().
		const String subprotocol = Haxel::format("{}{:x}", WebSocketSubprotocolPrefix, _clientConnectData);
		WebSocketClientOptions options;
		options.Url = url;
		options.Subprotocol = subprotocol;
		options.UserAgent = WebSocketIdentification;
		options.MaxMessageSize = MaxPacketSize;
		// A failure to connect reaches the client thread as an event, like every later one.
		if (!client->Start(options) || !_thread.Run(OnWebSocketClientThread, this)) {
			LOGE("[MP] Cannot start the client thread, the connection to \"{}\" is abandoned", url);
			AbandonClient(Reason::ConnectionTimedOut);
		}
	}

	void NetworkManagerBase::OnWebSocketClientThread(void* argument)
	{
		static_cast<NetworkManagerBase*>(argument)->RunWebSocketClient();
	}

	// Handles the client's events on its own thread. What the surrounding loop must know, such as
	// whether the connection was made and why it ended, goes into `progress`.
	void NetworkManagerBase::PumpWebSocketClientEvents(WebSocketClientProgress& progress)
	{
		SmallVector<WebSocketEvent, 0> events = TakeWebSocketEvents();
		for (WebSocketEvent& event : events) {
			// Reports of an earlier client's connection are not this one's.
			if (event.ConnectionId != progress.ClientId) {
				continue;
			}
			const Peer peer = Peer::FromWebSocket(event.ConnectionId);
			switch (event.Kind) {
				case WebSocketEventKind::Disconnected:
					// The reason is noted before the state changes. The handler is not told here:
					// the loop in RunWebSocketClient() ends on the new state and reports it once.
					progress.EndReason = CloseCodeToReason(event.CloseCode, false, progress.Connected);
					_state.store(NetworkState::None, std::memory_order_release);
					break;

				case WebSocketEventKind::Connected: {
					NetworkState expected = NetworkState::ClientConnecting;
					// Only a client that is still connecting moves on. If the state was set to
					// None meanwhile, it stays so and the loop ends.
					_state.compare_exchange_strong(expected, NetworkState::ClientConnected, std::memory_order_acq_rel);
					progress.ServerId = event.ConnectionId;
					// Counts as the last ping, so the first real one goes out a full interval
					// after the connection.
					_wsLastPingTime = nowMs();
					{
						TransportLock guard(_lock, _serviceGate);
						// Listed before the handler is told, unlike on a server, so the handler
						// can already send to the empty Peer, which stands for `_peers[0]`.
						_peers.push_back(peer);
					}
					const ConnectionResult result = OnPeerConnected(peer, event.ConnectData);
					if (!result.IsSuccessful()) {
						// A refusal only starts the close; the thread goes on until the close is
						// reported or the state changes.
						CloseWebSocketWithCode(event.ConnectionId, ReasonToCloseCode(result.GetReason(), true), result.GetReason());
					}
					progress.Connected = true;
					// The reason reported when the state is set to None from elsewhere and no
					// disconnection event replaces it.
					progress.EndReason = Reason(0);
					break;
				}

				case WebSocketEventKind::Message: {
					const ArrayView<const std::uint8_t> bytes(event.Data.data(), event.Data.size());
					if (isTransportPing(bytes, PingAnswerSize)) {
						// The server echoed this client's own time, so both values come from one
						// clock: sent at 1000 and answered at 1045 gives 45 ms.
						const std::int64_t sent = std::int64_t(readLittleEndian(bytes.data() + 1, 8));
						_wsRoundTripTime.store(std::int32_t(nowMs() - sent), std::memory_order_relaxed);
					} else if (INetworkHandler* handler = GetHandler()) {
						handler->OnPacketReceived(peer, 0, bytes[0], bytes.exceptPrefix(1));
					}
					break;
				}
			}
		}
		events.clear();
		_wsTaken = std::move(events);
	}

	// The life of the client thread: wait, handle events, ping, and watch the connect timeout
	// until the state is None. Every way out passes the same ending, which empties the peers,
	// reports the disconnection and clears the handler.
	void NetworkManagerBase::RunWebSocketClient()
	{
		Vorn::Thread::SetCurrentName("Multiplayer WebSocket client");

		std::shared_ptr<WebSocketClient> client;
		{
			Vorn::SpinLock::Guard guard(_wsLock);
			// This copy keeps the client alive for the whole thread, even if the manager replaces
			// its own pointer.
			client = _wsClient;
		}
		WebSocketClientProgress progress;
		progress.ClientId = (client != nullptr ? client->GetId() : 0);
		_wsLastPingTime = 0;
		const std::int64_t startTime = nowMs();

		std::uint32_t seen = _wsWake.Sequence();
		while (GetState() != NetworkState::None) {
			// The pause between passes ends early when an event comes in.
			_wsWake.WaitFor(seen, IdleSleepMs);
			// Read before the events are taken: an event that arrives during the pump changes the
			// number again, so the next wait ends at once and none is left lying.
			seen = _wsWake.Sequence();
			PumpWebSocketClientEvents(progress);

			const std::int64_t now = nowMs();
			if (progress.Connected && GetState() == NetworkState::ClientConnected && now - _wsLastPingTime >= WebSocketPingIntervalMs) {
				_wsLastPingTime = now;
				std::uint8_t ping[PingRequestSize];
				ping[0] = PingType;
				writeLittleEndian(ping + 1, std::uint64_t(now), 8);
				// Carries the last measured round-trip time to the server, whose
				// GetWebSocketPeerRoundTripTime() returns it.
				writeLittleEndian(ping + 9, std::uint32_t(_wsRoundTripTime.load(std::memory_order_relaxed)), 4);
				static_cast<void>(client->SendRaw(ArrayView<const std::uint8_t>(ping)));
			}
			// The state is tested again because the pump above may have ended the connection
			// already, and that end is no timeout.
			if (!progress.Connected && GetState() != NetworkState::None && now - startTime >= WebSocketConnectTimeoutMs) {
				LOGE("Failed to connect to the server");
				_state.store(NetworkState::None, std::memory_order_release);
			}
		}

		{
			TransportLock guard(_lock, _serviceGate);
			_peers.clear();
		}
		// A client that never connected has no server to name and reports an empty Peer.
		OnPeerDisconnected(progress.Connected ? Peer::FromWebSocket(progress.ServerId) : Peer(), progress.EndReason);
		_wsRoundTripTime.store(0, std::memory_order_relaxed);
		// Cleared last, so the handler is still set while the disconnection is reported.
		_handler.store(nullptr, std::memory_order_release);
	}
}
