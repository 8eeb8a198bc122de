// The one file that calls websocketpp (over standalone asio), compiled with exceptions (see
// Zelk2/CMakeLists.txt): whatever the library throws ends here as a failed call or a closed
// connection, and none of its types leave the file.

#include "Zelk2/Multiplayer/WebSocketEndpoints.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Threading/Thread.h"
#include "Zelk2/Multiplayer/LogBudget.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio.hpp>
#include <websocketpp/config/asio_client.hpp>
#include <websocketpp/config/core.hpp>
#include <websocketpp/server.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include <openssl/ssl.h>

using Haxel::Containers::ArrayView;
using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		namespace wslog = websocketpp::log;

		/** The function text the library's records are logged under. */
		constexpr const char LibraryFunction[] = "websocketpp";

		/** Ids of every connection of the process, servers and clients alike. */
		std::atomic<std::uint64_t> nextConnectionId{1};

		// Relaxed order is enough, since only uniqueness matters and the counter publishes no
		// other data. It starts at 1, which leaves 0 free to mean "not reported yet" in
		// ConnectionRecord.
		std::uint64_t takeConnectionId() noexcept
		{
			return nextConnectionId.fetch_add(1, std::memory_order_relaxed);
		}

		std::string toStd(StringView text)
		{
			return std::string(text.data(), text.size());
		}

		/** The error log's channels; the access log stays quiet. */
		constexpr wslog::level ErrorChannels = wslog::elevel::all ^ wslog::elevel::devel;

		/**
			The library's logger policy: each record goes to the program's log at the level its channel
			maps to. Error records are written before the call returns, as every Error record is.
		*/
		template<class Concurrency, class Names>
		class ForwardingLog
		{
		public:
			// Every channel starts switched off until set_channels(). The hint is ignored because
			// the Names parameter already tells the error log from the access log.
			explicit ForwardingLog(wslog::channel_type_hint::value hint = wslog::channel_type_hint::access) noexcept : _channels(0)
			{
				static_cast<void>(hint);
			}
			ForwardingLog(wslog::level channels, wslog::channel_type_hint::value hint) noexcept : _channels(channels)
			{
				static_cast<void>(hint);
			}

			// Adds to the channels that are on and keeps the others; passing 0 changes nothing.
			void set_channels(wslog::level channels) noexcept
			{
				_channels.fetch_or(channels, std::memory_order_relaxed);
			}
			void clear_channels(wslog::level channels) noexcept
			{
				_channels.fetch_and(~channels, std::memory_order_relaxed);
			}
			void write(wslog::level channel, const std::string& message)
			{
				write(channel, message.c_str());
			}
			void write(wslog::level channel, const char* message)
			{
				// Filtered before the call below, so that a record nobody wants does not use up
				// the log budget shared by all endpoints.
				if (!static_test(channel) || !dynamic_test(channel) || message == nullptr) {
					return;
				}
				WriteWebSocketLibraryLog(std::uint32_t(channel), message, std::strlen(message));
			}
			/**
				Whether a channel can ever be written: the library builds a record (hex dumps of frames
				among them) only for these. The access log never is; development records neither.
			*/
			constexpr bool static_test(wslog::level channel) const noexcept
			{
				// The type test fails for the access log whatever the channel is. For the error
				// log the mask is every bit but devel: warn gives a non-zero result and passes,
				// devel alone gives 0 and does not.
				return std::is_same_v<Names, wslog::elevel> && (channel & ErrorChannels) != 0;
			}
			bool dynamic_test(wslog::level channel) noexcept
			{
				return (_channels.load(std::memory_order_relaxed) & channel) != 0;
			}

		private:
			std::atomic<wslog::level> _channels;
		};

		/** What every connection carries besides the library's own state. */
		struct ConnectionRecord
		{
			/** 0 until the connection is reported to a listener. */
			std::uint64_t Id = 0;
			/** The server's count of live connections, when this one is counted in it. */
			std::shared_ptr<std::atomic<std::uint32_t>> Counted;

			// Gives the place back on every way a connection can end, because it runs when the
			// library destroys the connection object. `Counted` is null for a connection that
			// never went through CountAccepted(), such as a client's or the one waiting for the
			// next accept.
			~ConnectionRecord()
			{
				if (Counted != nullptr) {
					Counted->fetch_sub(1, std::memory_order_relaxed);
				}
			}
		};

		/** The library's core settings with our logger and connection record. */
		template<class Base>
		struct CoreConfig : Base
		{
			using type = CoreConfig;
			using base = Base;
			using elog_type = ForwardingLog<typename Base::concurrency_type, wslog::elevel>;
			using alog_type = ForwardingLog<typename Base::concurrency_type, wslog::alevel>;
			using connection_base = ConnectionRecord;
			/** Closing handshakes do not hold a stopping server or a destroyed client for long. */
			static const long timeout_close_handshake = 1000;
			static const long timeout_pong = 5000;

			// The transport takes its types from this nested struct, not from the outer one.
			// Without these aliases it would use the ones named in the library's own
			// transport_config, and its logger would differ from the endpoint's.
			struct transport_config : Base::transport_config
			{
				using concurrency_type = typename type::concurrency_type;
				using elog_type = typename type::elog_type;
				using alog_type = typename type::alog_type;
				using request_type = typename type::request_type;
				using response_type = typename type::response_type;
			};
			using transport_type = websocketpp::transport::iostream::endpoint<transport_config>;
		};

		/**
			The asio transport of a configuration. A server's TLS handshake has as long as its opening
			handshake; a client waits up to 10 s for each step of connecting (its own thread also gives
			up after 10 s as a whole).
		*/
		template<class Base, class Socket, class Rng, long HandshakeMs>
		struct AsioConfig : CoreConfig<Base>
		{
			using type = AsioConfig;
			using base = CoreConfig<Base>;
			using rng_type = Rng;

			// Names the types once more because `type` is now AsioConfig, and adds the socket
			// policy, which is what makes a configuration plain or TLS.
			struct transport_config : base::transport_config
			{
				using concurrency_type = typename type::concurrency_type;
				using elog_type = typename type::elog_type;
				using alog_type = typename type::alog_type;
				using request_type = typename type::request_type;
				using response_type = typename type::response_type;
				using socket_type = Socket;

				// Each step below has its own timer, so the limits add up rather than share one
				// total: with 10000, a name lookup of 8 s followed by a connect of 8 s breaks
				// neither.
				static const long timeout_socket_pre_init = HandshakeMs;
				static const long timeout_proxy = HandshakeMs;
				static const long timeout_socket_post_init = HandshakeMs;
				static const long timeout_dns_resolve = HandshakeMs;
				static const long timeout_connect = HandshakeMs;
				// The same for servers and clients, so that ending a connection does not take as
				// long as HandshakeMs allows for making one.
				static const long timeout_socket_shutdown = 1000;
			};
			using transport_type = websocketpp::transport::asio::endpoint<transport_config>;
		};

		using ClientRng = websocketpp::random::random_device::int_generator<std::uint32_t, websocketpp::concurrency::basic>;
		using ServerRng = websocketpp::random::none::int_generator<std::uint32_t>;

		using PlainServerConfig = AsioConfig<websocketpp::config::core, websocketpp::transport::asio::basic_socket::endpoint, ServerRng, 3000>;
		using SecureServerConfig = AsioConfig<websocketpp::config::core, websocketpp::transport::asio::tls_socket::endpoint, ServerRng, 3000>;
		using PlainClientConfig = AsioConfig<websocketpp::config::core_client, websocketpp::transport::asio::basic_socket::endpoint, ClientRng, 10000>;
		using SecureClientConfig = AsioConfig<websocketpp::config::core_client, websocketpp::transport::asio::tls_socket::endpoint, ClientRng, 10000>;
		using StreamServerConfig = CoreConfig<websocketpp::config::core>;

		using SslContext = websocketpp::lib::asio::ssl::context;
		using SslContextPtr = websocketpp::lib::shared_ptr<SslContext>;

		// Has to run before the endpoint is used, since ForwardingLog may otherwise drop the
		// records of the set-up itself; the server does it in ServerCore's constructor, the client
		// first thing after parsing its URL.
		template<class Endpoint>
		void configureLogs(Endpoint& endpoint)
		{
			endpoint.clear_access_channels(wslog::alevel::all);
			endpoint.set_error_channels(ErrorChannels);
		}

		/** The remote IP text of a socket; an IPv4-mapped address as the dotted IPv4 text. */
		template<class Socket>
		std::string remoteAddressOf(Socket& socket)
		{
			websocketpp::lib::asio::error_code error;
			const auto endpoint = socket.remote_endpoint(error);
			// The peer may be gone before it is asked about; the address is then empty and the
			// connection is still reported.
			if (error) {
				return {};
			}
			auto address = endpoint.address();
			// An IPv6 socket that also takes IPv4 peers shows them as mapped addresses. Unmapping
			// them gives one peer the same text whichever kind of socket accepted it.
			if (address.is_v6() && address.to_v6().is_v4_mapped()) {
				address = websocketpp::lib::asio::ip::make_address_v4(websocketpp::lib::asio::ip::v4_mapped, address.to_v6());
			}
			return address.to_string(error);
		}

		/** Sends `prefix` followed by `bytes` as one binary message; false when the library refuses it. May throw. */
		template<class Connection>
		bool sendBinary(Connection& connection, const std::uint8_t* prefix, std::size_t prefixSize, ArrayView<const std::uint8_t> bytes)
		{
			// Asks for room for both parts at once, so that prefix and bytes travel as a single
			// message: a prefix of 1 byte and 10 bytes of payload make a message of 11.
			auto message = connection.get_message(websocketpp::frame::opcode::binary, prefixSize + bytes.size());
			if (message == nullptr) {
				return false;
			}
			// SendRaw() passes a null prefix with size 0, and an empty view may have no data
			// pointer either, so neither is handed to the library.
			if (prefixSize != 0) {
				message->append_payload(prefix, prefixSize);
			}
			if (!bytes.empty()) {
				message->append_payload(bytes.data(), bytes.size());
			}
			// The library returns an error code, which is true on failure, hence the negation.
			// True means the message was accepted for sending, not that the peer has received it.
			return !connection.send(message);
		}

		/** Runs an io loop until it ends; an exception thrown out of a handler is logged and the loop goes on. */
		template<class Endpoint>
		void runLoop(Endpoint& endpoint)
		{
			while (true) {
				try {
					// Returns normally once the loop is stopped or has no work left, which ends
					// the thread. After an exception asio allows run() to be called again without
					// a restart, so one failing handler does not take the other connections down.
					endpoint.run();
					return;
				} catch (const std::exception& e) {
					LOGE("WebSocket transport error: {}", e.what());
				} catch (...) {
					LOGE("WebSocket transport error: {}", "unknown exception");
				}
			}
		}

		/**
			The handlers and the connection table a server shares between its transports (TCP, TLS and
			the in-memory stream of the fuzz target).
		*/
		template<class Config>
		class ServerCore
		{
		public:
			using Endpoint = websocketpp::server<Config>;
			using ConnectionPtr = typename Endpoint::connection_ptr;
			using MessagePtr = typename Endpoint::message_ptr;

			// Copies what it needs from `options` and keeps no reference to it. The handlers
			// capture `this`, so the object must stay at its address for as long as the endpoint
			// can run them.
			ServerCore(IWebSocketListener* listener, const WebSocketServerOptions& options)
				: _listener(listener), _subprotocolPrefix(toStd(options.SubprotocolPrefix)), _maxConnections(options.MaxConnections),
				  _liveConnections(std::make_shared<std::atomic<std::uint32_t>>(0)), _silenced(false)
			{
				configureLogs(_endpoint);
				if (!options.Identification.empty()) {
					_endpoint.set_user_agent(toStd(options.Identification));
				}
				// With 0 the library's own limit stays in force instead of a limit of nothing.
				if (options.MaxMessageSize != 0) {
					_endpoint.set_max_message_size(options.MaxMessageSize);
				}
				_endpoint.set_open_handshake_timeout(options.HandshakeTimeoutMs);
				_endpoint.set_validate_handler([this](websocketpp::connection_hdl hdl) { return OnValidate(hdl); });
				_endpoint.set_open_handler([this](websocketpp::connection_hdl hdl) { OnOpen(hdl); });
				_endpoint.set_close_handler([this](websocketpp::connection_hdl hdl) { OnClose(hdl); });
				_endpoint.set_fail_handler([this](websocketpp::connection_hdl hdl) { OnFail(hdl); });
				_endpoint.set_message_handler([this](websocketpp::connection_hdl hdl, MessagePtr message) { OnMessage(hdl, message); });
			}

			Endpoint& GetEndpoint() noexcept
			{
				return _endpoint;
			}

			bool Send(std::uint64_t id, const std::uint8_t* prefix, std::size_t prefixSize, ArrayView<const std::uint8_t> bytes)
			{
				try {
					// Find() holds the mutex only for the lookup. The returned pointer shares
					// ownership, so the connection object stays alive through the send even if it
					// closes meanwhile; an id that is unknown or already closed gives false.
					ConnectionPtr connection = Find(id);
					if (connection == nullptr) {
						return false;
					}
					return sendBinary(*connection, prefix, prefixSize, bytes);
				} catch (const std::exception& e) {
					LOGE("WebSocket transport error: {}", e.what());
					return false;
				}
			}

			void Close(std::uint64_t id, std::uint16_t code, StringView text)
			{
				try {
					ConnectionPtr connection = Find(id);
					if (connection == nullptr) {
						return;
					}
					// The job may run after this call has returned, so it owns its data: a shared
					// pointer to the connection and a copy of the text, whose view may no longer
					// be valid by then.
					auto close = [connection, code, reason = toStd(text)]() {
						// The error is dropped on purpose of the call: the connection may have
						// begun to close by itself before the job ran, and then nothing is left to
						// do.
						websocketpp::lib::error_code error;
						connection->close(code, reason, error);
					};
					if (RunOnLibraryThread) {
						RunOnLibraryThread(std::move(close));
					} else {
						close();
					}
				} catch (const std::exception& e) {
					LOGE("WebSocket transport error: {}", e.what());
				}
			}

			/** Closes every open connection; the listener hears nothing more. */
			void CloseAll(std::uint16_t code, StringView text)
			{
				std::unordered_map<std::uint64_t, websocketpp::connection_hdl> connections;
				{
					// The flag and the copy are taken under one lock, so that OnOpen() either
					// entered its connection before the copy or sees the flag and does not enter
					// it.
					std::lock_guard<std::mutex> guard(_mutex);
					_silenced = true;
					connections = _connections;
				}
				// Walks the copy with the mutex released, because Close() takes the same mutex in
				// Find(), and std::mutex must not be locked twice by one thread.
				for (const auto& [id, hdl] : connections) {
					Close(id, code, text);
				}
			}

			/** Whether every open connection has gone. */
			bool IsEmpty()
			{
				// The table holds only connections that reached OnOpen(). One still in its
				// handshake does not show here, though GetLiveConnections() may count it.
				std::lock_guard<std::mutex> guard(_mutex);
				return _connections.empty();
			}

			/** Counts an accepted socket; false when the cap is reached and it is to be closed. */
			bool CountAccepted(websocketpp::connection_hdl hdl)
			{
				websocketpp::lib::error_code error;
				ConnectionPtr connection = _endpoint.get_con_from_hdl(hdl, error);
				if (connection == nullptr) {
					return false;
				}
				// Set before the cap is checked, so that a refused connection gives its count back
				// too when it is destroyed.
				connection->Counted = _liveConnections;
				// fetch_add returns the value before the increment. With a cap of 2 the first two
				// sockets see 0 and 1 and pass; a third sees 2 and is refused, and the count stays
				// at 3 until that connection is destroyed.
				return _liveConnections->fetch_add(1, std::memory_order_relaxed) < _maxConnections;
			}

			// Includes sockets still in their handshake and refused ones not yet destroyed, so it
			// can exceed the cap for a moment.
			std::uint32_t GetLiveConnections() const noexcept
			{
				return _liveConnections->load(std::memory_order_relaxed);
			}

			/** The remote address an open connection reports; overridden per transport. */
			std::function<std::string(ConnectionPtr&)> RemoteAddress;
			/**
				Where a close asked for by another thread runs: the library's close races with its own thread
				answering the peer's closing frame (both write the connection's close reason), so with a
				thread of its own the close is handed to that thread. Unset, it runs at once.
			*/
			std::function<void(std::function<void()>)> RunOnLibraryThread;

		private:
			// Turns an id into a connection in two steps: the table gives the library's handle,
			// the endpoint turns the handle into an owning pointer. The result is null when the id
			// is not in the table or the connection is already gone, so callers must test it.
			ConnectionPtr Find(std::uint64_t id)
			{
				websocketpp::connection_hdl hdl;
				{
					std::lock_guard<std::mutex> guard(_mutex);
					const auto found = _connections.find(id);
					if (found == _connections.end()) {
						return nullptr;
					}
					hdl = found->second;
				}
				// The error code overload is used because a dead handle is an expected outcome
				// here; the other overload throws.
				websocketpp::lib::error_code error;
				return _endpoint.get_con_from_hdl(hdl, error);
			}

			// Picks a subprotocol but does not insist on one: a client that offers no match is
			// still let in, and the listener then gets an empty subprotocol. Only a dead handle is
			// refused.
			bool OnValidate(websocketpp::connection_hdl hdl)
			{
				if (_subprotocolPrefix.empty()) {
					return true;
				}
				websocketpp::lib::error_code error;
				ConnectionPtr connection = _endpoint.get_con_from_hdl(hdl, error);
				if (connection == nullptr) {
					return false;
				}
				for (const std::string& offered : connection->get_requested_subprotocols()) {
					// Matches the start of the offer. With the prefix "game." and the offers
					// "chat", "game.2", "game.1" this selects "game.2"; an offer shorter than the
					// prefix compares unequal.
					if (offered.compare(0, _subprotocolPrefix.size(), _subprotocolPrefix) == 0) {
						connection->select_subprotocol(offered, error);
						// A handshake answers with one subprotocol at most, so the first match in
						// the client's order wins.
						break;
					}
				}
				return true;
			}

			// Gives the connection its id, enters it in the table and then tells the listener, in
			// this order, so that the listener can already Send() or Close() by id from inside its
			// callback.
			void OnOpen(websocketpp::connection_hdl hdl)
			{
				websocketpp::lib::error_code error;
				ConnectionPtr connection = _endpoint.get_con_from_hdl(hdl, error);
				if (connection == nullptr) {
					return;
				}
				// Until here the id is 0, by which OnClose() and OnMessage() recognise a
				// connection the listener has not heard of.
				connection->Id = takeConnectionId();
				// Unset for the in-memory stream, which has no socket to ask, so its listener gets
				// an empty address.
				const std::string address = (RemoteAddress ? RemoteAddress(connection) : std::string());
				{
					std::lock_guard<std::mutex> guard(_mutex);
					if (_silenced) {
						return;
					}
					_connections.emplace(connection->Id, hdl);
				}
				const std::string& subprotocol = connection->get_subprotocol();
				// Called with the mutex released, because a listener that answers at once gets to
				// Find(), which locks it.
				_listener->OnWebSocketOpen(connection->Id, StringView(address.data(), address.size()), StringView(subprotocol.data(), subprotocol.size()));
			}

			// Takes the connection out of the table before the listener hears of it, so a Send()
			// from the callback already returns false.
			void OnClose(websocketpp::connection_hdl hdl)
			{
				websocketpp::lib::error_code error;
				ConnectionPtr connection = _endpoint.get_con_from_hdl(hdl, error);
				if (connection == nullptr || connection->Id == 0) {
					return;
				}
				{
					std::lock_guard<std::mutex> guard(_mutex);
					// Erased even while stopping, ahead of the check of _silenced: Stop() waits
					// for the table to become empty, and would otherwise always run into its time
					// limit.
					_connections.erase(connection->Id);
					if (_silenced) {
						return;
					}
				}
				// This is the code received from the peer, not the one given to Close().
				_listener->OnWebSocketClose(connection->Id, std::uint16_t(connection->get_remote_close_code()));
			}

			// For connections that failed before opening. They were never entered in the table, so
			// there is nothing to erase, and they have no id of their own yet: the listener gets
			// 0.
			void OnFail(websocketpp::connection_hdl hdl)
			{
				websocketpp::lib::error_code error;
				ConnectionPtr connection = _endpoint.get_con_from_hdl(hdl, error);
				if (connection == nullptr) {
					return;
				}
				{
					std::lock_guard<std::mutex> guard(_mutex);
					if (_silenced) {
						return;
					}
				}
				// Kept in a local because the view passed on the next line points into it.
				const std::string reason = connection->get_ec().message();
				_listener->OnWebSocketError(connection->Id, StringView(reason.data(), reason.size()));
			}

			void OnMessage(websocketpp::connection_hdl hdl, MessagePtr message)
			{
				websocketpp::lib::error_code error;
				ConnectionPtr connection = _endpoint.get_con_from_hdl(hdl, error);
				if (connection == nullptr || connection->Id == 0 || message == nullptr) {
					return;
				}
				const std::string& payload = message->get_payload();
				// The view points into the library's message and holds only during the call; a
				// listener copies what it wants to keep. Text messages are delivered as well, with
				// the last argument false.
				_listener->OnWebSocketMessage(connection->Id,
					ArrayView<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()),
					message->get_opcode() == websocketpp::frame::opcode::binary);
			}

			Endpoint _endpoint;
			// Borrowed and not deleted here; it has to outlive the endpoint's last handler.
			IWebSocketListener* _listener;
			std::string _subprotocolPrefix;
			std::uint32_t _maxConnections;
			// Shared with each counted connection's record, so the counter is still there for a
			// connection destroyed after this object.
			std::shared_ptr<std::atomic<std::uint32_t>> _liveConnections;
			// Guards _connections and _silenced, which the library's thread and the callers'
			// threads both use. Not held while the listener or the library is called.
			std::mutex _mutex;
			// The handles are weak, so an entry here does not keep its connection alive.
			std::unordered_map<std::uint64_t, websocketpp::connection_hdl> _connections;
			/** Set when the server stops: from then on the listener hears nothing. */
			bool _silenced;
		};
	}

	void WriteWebSocketLibraryLog(std::uint32_t libraryLevel, const char* text, std::size_t length)
	{
		// What the library says is about one connection failing (its "fatal" too: the connection's end),
		// as fast as peers make them fail, so its lines share a budget.
		static LogBudget budget(16, 0.25f);
		// A record over the budget is lost, not put off. The budget is one static object, so
		// servers and clients of the whole process draw on it together.
		if (!budget.TryTake()) {
			return;
		}
		// Tested from the gravest down, so a mask with several bits gets the most severe level:
		// rerror with warn gives Error. A channel with none of the named bits ends up as Verbose.
		Haxel::TraceLevel level;
		if ((libraryLevel & (wslog::elevel::fatal | wslog::elevel::rerror)) != 0) {
			level = Haxel::TraceLevel::Error;
		} else if ((libraryLevel & wslog::elevel::warn) != 0) {
			level = Haxel::TraceLevel::Warning;
		} else if ((libraryLevel & wslog::elevel::info) != 0) {
			level = Haxel::TraceLevel::Info;
		} else {
			level = Haxel::TraceLevel::Verbose;
		}
		Haxel::Implementation::writeLog(level, LibraryFunction, text, length);
	}

	// ---- Server ----

	class WebSocketServer::Impl
	{
	public:
		// Virtual because WebSocketServer deletes the AsioServer through this base.
		virtual ~Impl() = default;

		virtual bool Start(const WebSocketServerOptions& options, String& error) = 0;
		virtual void Stop(std::uint16_t closeCode, StringView closeText) = 0;
		virtual bool Send(std::uint64_t id, const std::uint8_t* prefix, std::size_t prefixSize, ArrayView<const std::uint8_t> bytes) = 0;
		virtual void Close(std::uint64_t id, std::uint16_t code, StringView text) = 0;
		virtual std::uint32_t GetConnectionCount() const noexcept = 0;
		virtual bool IsSecure() const noexcept = 0;

		// The port actually bound, 0 until Start() has bound one; atomic, so it can be read from
		// another thread.
		std::atomic<std::uint16_t> Port{0};
	};

	namespace
	{
		// Runs a ServerCore over TCP, with or without TLS, on one thread of its own. Start()
		// finishes the whole set-up before that thread exists, so from then on the handlers run on
		// it alone, and Stop() or a close reaches the acceptor and the connections by posting jobs
		// to it.
		template<class Config>
		class AsioServer final : public WebSocketServer::Impl
		{
		public:
			static constexpr bool Secure = std::is_same_v<typename Config::transport_config::socket_type, websocketpp::transport::asio::tls_socket::endpoint>;

			AsioServer(IWebSocketListener* listener, const WebSocketServerOptions& options) : _core(listener, options), _running(false) {}

			// The thread runs inside _core, so it has to be joined before the members go. Stop()
			// does nothing when the server never ran or was stopped before.
			~AsioServer() override
			{
				Stop(1001, "Server stopped");
			}

			// On failure the reason is in `error` and _running stays false, so destroying the
			// object afterwards has nothing to stop.
			bool Start(const WebSocketServerOptions& options, String& error) override
			{
				auto& endpoint = _core.GetEndpoint();
				try {
					websocketpp::lib::error_code code;
					endpoint.init_asio(code);
					if (code) {
						error = String(code.message().c_str());
						return false;
					}
					// Decided at compile time, because the plain socket's endpoint has no TLS
					// handler to set and the call would not compile for it.
					if constexpr (Secure) {
						// Made once and before listening, so that an unusable certificate or key
						// fails Start() instead of every later handshake.
						_context = MakeContext(options, error);
						if (_context == nullptr) {
							return false;
						}
						endpoint.set_tls_init_handler([this](websocketpp::connection_hdl) { return _context; });
					}
					_core.RemoteAddress = [](typename ServerCore<Config>::ConnectionPtr& connection) { return remoteAddressOf(connection->get_raw_socket()); };
					_core.RunOnLibraryThread = [&endpoint](std::function<void()> job) { endpoint.get_io_service().post(std::move(job)); };
					// Runs for an accepted socket before the TLS and WebSocket handshakes, so a
					// peer that never completes them still takes a place under the cap.
					endpoint.set_tcp_pre_init_handler([this](websocketpp::connection_hdl hdl) {
						if (!_core.CountAccepted(hdl)) {
							RefuseAccepted(hdl);
						}
					});
					endpoint.set_listen_backlog(options.Backlog);
					// Lets the server bind its port again soon after a stop, while old connections
					// linger in TIME_WAIT.
					endpoint.set_reuse_addr(true);

					websocketpp::lib::asio::error_code addressError;
					// Parses a numeric address and looks up no names: a host name is an error
					// here.
					const auto address = websocketpp::lib::asio::ip::make_address(toStd(options.BindAddress), addressError);
					if (addressError) {
						error = String(addressError.message().c_str());
						return false;
					}
					endpoint.listen(websocketpp::lib::asio::ip::tcp::endpoint(address, options.Port), code);
					if (code) {
						error = String(code.message().c_str());
						return false;
					}
					websocketpp::lib::asio::error_code localError;
					// Asked of the socket rather than copied from the options, since with port 0
					// the system chooses one.
					Port.store(endpoint.get_local_endpoint(localError).port(), std::memory_order_relaxed);
					// Before the thread starts, so that its loop finds a pending accept; without
					// any work run() would return at once and the thread would end.
					endpoint.start_accept(code);
					if (code) {
						error = String(code.message().c_str());
						return false;
					}
				} catch (const std::exception& e) {
					error = String(e.what());
					return false;
				}
				if (!_thread.Run(RunThread, this)) {
					error = "Cannot start the thread";
					return false;
				}
				_running = true;
				return true;
			}

			// Stops in stages: close the acceptor, close the connections, wait for them, end the
			// loop, join the thread. Both waits last 1500 ms at most, about 3 s together. A
			// listener must not call it from a callback, since that callback occupies the very
			// thread it waits for.
			void Stop(std::uint16_t closeCode, StringView closeText) override
			{
				if (!_running) {
					return;
				}
				_running = false;
				auto& endpoint = _core.GetEndpoint();
				// The acceptor belongs to the library's thread, whose accept handler asks whether the endpoint
				// still listens and accepts again: it is closed there, before any connection is.
				auto stopped = std::make_shared<std::promise<void>>();
				// The job holds the promise as a shared pointer, so it may still fulfil it after
				// the wait below has given up.
				std::future<void> listeningStopped = stopped->get_future();
				try {
					endpoint.get_io_service().post([&endpoint, stopped]() {
						websocketpp::lib::error_code error;
						endpoint.stop_listening(error);
						stopped->set_value();
					});
					static_cast<void>(listeningStopped.wait_for(std::chrono::milliseconds(1500)));
					// With the acceptor normally closed by now, few or no connections can open
					// behind the copy that CloseAll() works on.
					_core.CloseAll(closeCode, closeText);
					// The closing frames leave on the library's thread; a peer that never answers is
					// cut off by the closing handshake's time-out or by stopping below.
					const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
					// The limit of 1500 ms leaves room for timeout_close_handshake, 1000 ms, to
					// end a connection whose peer is silent.
					while (!_core.IsEmpty() && std::chrono::steady_clock::now() < deadline) {
						std::this_thread::sleep_for(std::chrono::milliseconds(5));
					}
					// Ends run() even with work pending, such as connections still in a handshake,
					// which CloseAll() does not reach; the join below relies on it.
					endpoint.stop();
				} catch (const std::exception& e) {
					LOGE("WebSocket transport error: {}", e.what());
				}
				static_cast<void>(_thread.Join());
				// A loop that ended before it got to the stop leaves the acceptor to this thread, the only one left.
				if (listeningStopped.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
					try {
						websocketpp::lib::error_code error;
						endpoint.stop_listening(error);
					} catch (const std::exception& e) {
						LOGE("WebSocket transport error: {}", e.what());
					}
				}
			}

			bool Send(std::uint64_t id, const std::uint8_t* prefix, std::size_t prefixSize, ArrayView<const std::uint8_t> bytes) override
			{
				return _core.Send(id, prefix, prefixSize, bytes);
			}

			void Close(std::uint64_t id, std::uint16_t code, StringView text) override
			{
				_core.Close(id, code, text);
			}

			std::uint32_t GetConnectionCount() const noexcept override
			{
				return _core.GetLiveConnections();
			}

			bool IsSecure() const noexcept override
			{
				return Secure;
			}

		private:
			// Static because the thread takes a plain function and one pointer. The pointer stays
			// valid throughout, as the object joins the thread before it goes.
			static void RunThread(void* argument)
			{
				Vorn::Thread::SetCurrentName("WebSocket I/O");
				runLoop(static_cast<AsioServer*>(argument)->_core.GetEndpoint());
			}

			/** The one TLS context of every connection: the certificate chain and key, clients not verified, the default ciphers. */
			static SslContextPtr MakeContext(const WebSocketServerOptions& options, String& error)
			{
				try {
					auto context = websocketpp::lib::make_shared<SslContext>(SslContext::tls_server);
					context->set_options(SslContext::default_workarounds | SslContext::no_sslv2 | SslContext::no_sslv3 | SslContext::single_dh_use);
					// A PEM file with the server's own certificate first and the intermediate ones
					// after it.
					context->use_certificate_chain_file(toStd(options.CertificatePath));
					context->use_private_key_file(toStd(options.KeyPath), SslContext::pem);
					context->set_verify_mode(websocketpp::lib::asio::ssl::verify_none);
					// Governs TLS 1.2 and older; OpenSSL configures the TLS 1.3 suites separately.
					// This is a plain OpenSSL call that reports failure by its result, so unlike
					// the asio calls around it, it needs a test.
					if (SSL_CTX_set_cipher_list(context->native_handle(), "DEFAULT") != 1) {
						error = "The cipher list \"DEFAULT\" is refused";
						return nullptr;
					}
					return context;
				} catch (const std::exception& e) {
					// Asio throws when a file cannot be read or parsed; the text reaches the
					// caller of WebSocketServer::Start() through `error`.
					error = String(e.what());
					return nullptr;
				}
			}

			/** A socket accepted beyond the cap: closed before a byte is read, so its connection ends at once. */
			void RefuseAccepted(websocketpp::connection_hdl hdl)
			{
				websocketpp::lib::error_code error;
				auto connection = _core.GetEndpoint().get_con_from_hdl(hdl, error);
				if (connection != nullptr) {
					websocketpp::lib::asio::error_code closeError;
					// Closes only the socket. The library's next step on it fails and it drops the
					// connection, whose record then lowers the live count. An error from the close
					// does not matter, as the socket is being given up anyway.
					connection->get_raw_socket().close(closeError);
				}
			}

			ServerCore<Config> _core;
			// Stays null on a plain server.
			SslContextPtr _context;
			Vorn::Thread _thread;
			// A plain bool, so Start(), Stop() and the destructor must not run at the same time on
			// different threads.
			bool _running;
		};
	}

	WebSocketServer::WebSocketServer(IWebSocketListener* listener) : _listener(listener) {}

	WebSocketServer::~WebSocketServer()
	{
		// Destroying the implementation stops a server that is still running, with close code
		// 1001.
		_impl.reset();
	}

	// One object serves one run: Stop() leaves _impl in place, so a later Start() is refused.
	// After a failed Start() _impl is still null and another attempt is possible.
	bool WebSocketServer::Start(const WebSocketServerOptions& options, String& error)
	{
		if (_impl != nullptr) {
			error = "Already started";
			return false;
		}
		const bool secure = (!options.CertificatePath.empty() && !options.KeyPath.empty());
		// Tested early for a clear message; what the files contain is judged later, in
		// MakeContext().
		if (secure && (!Haxel::IO::FileSystem::FileExists(options.CertificatePath) || !Haxel::IO::FileSystem::FileExists(options.KeyPath))) {
			error = "The certificate or key file does not exist";
			return false;
		}
		// Kept local until it runs, so that a failed start leaves the server as it was before and
		// Send() and Close() find no half-started implementation.
		std::unique_ptr<Impl> impl;
		try {
			if (secure) {
				impl = std::make_unique<AsioServer<SecureServerConfig>>(_listener, options);
			} else {
				impl = std::make_unique<AsioServer<PlainServerConfig>>(_listener, options);
			}
		} catch (const std::exception& e) {
			error = String(e.what());
			return false;
		}
		if (!impl->Start(options, error)) {
			return false;
		}
		_impl = std::move(impl);
		return true;
	}

	void WebSocketServer::Stop(std::uint16_t closeCode, StringView closeText)
	{
		if (_impl != nullptr) {
			_impl->Stop(closeCode, closeText);
		}
	}

	// The type byte goes in front of the payload in the same message: type 5 with the payload 1, 2
	// leaves as the three bytes 5, 1, 2. Its address is only used during the call, since the
	// message copies the byte.
	bool WebSocketServer::Send(std::uint64_t id, std::uint8_t packetType, ArrayView<const std::uint8_t> payload)
	{
		return _impl != nullptr && _impl->Send(id, &packetType, 1, payload);
	}

	// Sends the bytes as they are, without a type byte; like Send() it returns false before a
	// successful Start().
	bool WebSocketServer::SendRaw(std::uint64_t id, ArrayView<const std::uint8_t> bytes)
	{
		return _impl != nullptr && _impl->Send(id, nullptr, 0, bytes);
	}

	void WebSocketServer::Close(std::uint64_t id, std::uint16_t code, StringView text)
	{
		if (_impl != nullptr) {
			_impl->Close(id, code, text);
		}
	}

	// Returns 0 before a successful Start(), and still the last port after Stop(), which keeps the
	// implementation.
	std::uint16_t WebSocketServer::GetPort() const noexcept
	{
		return (_impl != nullptr ? _impl->Port.load(std::memory_order_relaxed) : 0);
	}

	bool WebSocketServer::IsSecure() const noexcept
	{
		return _impl != nullptr && _impl->IsSecure();
	}

	std::uint32_t WebSocketServer::GetConnectionCount() const noexcept
	{
		return (_impl != nullptr ? _impl->GetConnectionCount() : 0);
	}

	// ---- Client ----

	class WebSocketClient::Impl
	{
	public:
		Impl(IWebSocketListener* listener, std::uint64_t id) : Listener(listener), Id(id) {}
		virtual ~Impl() = default;

		virtual bool Start(const WebSocketClientOptions& options) = 0;
		virtual bool Send(const std::uint8_t* prefix, std::size_t prefixSize, ArrayView<const std::uint8_t> bytes) = 0;
		virtual void Close(std::uint16_t code, StringView text) = 0;
		/** Closes with 1000 when open, otherwise gives up connecting, and ends the thread. */
		virtual void Shutdown() = 0;

		IWebSocketListener* Listener;
		// Handed down from WebSocketClient, so every callback carries the id that GetId() returns.
		const std::uint64_t Id;
	};

	namespace
	{
		// Makes one connection on one thread of its own, whose loop ends by itself when the
		// connection does. The caller's side works through _open, _connection and jobs posted to
		// the loop; the handlers report to the listener until Shutdown() silences them.
		template<class Config>
		class AsioClient final : public WebSocketClient::Impl
		{
		public:
			using Endpoint = websocketpp::client<Config>;
			using ConnectionPtr = typename Endpoint::connection_ptr;
			using MessagePtr = typename Endpoint::message_ptr;
			static constexpr bool Secure = std::is_same_v<typename Config::transport_config::socket_type, websocketpp::transport::asio::tls_socket::endpoint>;

			AsioClient(IWebSocketListener* listener, std::uint64_t id) : Impl(listener, id), _open(false), _running(false) {}

			// Ends and joins the thread while the endpoint it runs on still exists.
			~AsioClient() override
			{
				Shutdown();
			}

			// Set-up errors go to the listener through Fail(), on the calling thread and before
			// this returns, and still give true. False means only that the thread could not be
			// started, which the listener is not told.
			bool Start(const WebSocketClientOptions& options) override
			{
				const std::string url = toStd(options.Url);
				try {
					const websocketpp::uri location(url);
					if (!location.get_valid()) {
						return Fail("Invalid URL");
					}
					websocketpp::lib::error_code error;
					configureLogs(_endpoint);
					_endpoint.init_asio(error);
					if (error) {
						return Fail(error.message());
					}
					if (!options.UserAgent.empty()) {
						_endpoint.set_user_agent(toStd(options.UserAgent));
					}
					if (options.MaxMessageSize != 0) {
						_endpoint.set_max_message_size(options.MaxMessageSize);
					}
					_endpoint.set_open_handshake_timeout(10000);
					_endpoint.set_open_handler([this](websocketpp::connection_hdl) { OnOpen(); });
					_endpoint.set_close_handler([this](websocketpp::connection_hdl hdl) { OnClose(hdl); });
					_endpoint.set_fail_handler([this](websocketpp::connection_hdl hdl) { OnFail(hdl); });
					_endpoint.set_message_handler([this](websocketpp::connection_hdl, MessagePtr message) { OnMessage(message); });
					if constexpr (Secure) {
						_endpoint.set_tls_init_handler([](websocketpp::connection_hdl) { return MakeContext(); });
						// The chain alone is not enough: the certificate must be made out to the host.
						const std::string host = location.get_host();
						// Captures a copy of the host, as `location` is gone by the time the
						// handshake runs.
						_endpoint.set_socket_init_handler(
							[host](websocketpp::connection_hdl, websocketpp::lib::asio::ssl::stream<websocketpp::lib::asio::ip::tcp::socket>& socket) {
								// Takes effect together with verify_peer from MakeContext(), which
								// makes a failed check end the handshake.
								socket.set_verify_callback(websocketpp::lib::asio::ssl::host_name_verification(host));
							});
					}

					// Only creates the connection object; nothing is sent yet, so the subprotocol
					// can still be added to the request.
					_connection = _endpoint.get_connection(url, error);
					if (error || _connection == nullptr) {
						return Fail(error ? error.message() : std::string("Invalid URL"));
					}
					_connection->Id = Id;
					if (!options.Subprotocol.empty()) {
						_connection->add_subprotocol(toStd(options.Subprotocol), error);
						if (error) {
							return Fail(error.message());
						}
					}
					// Queues the first step, which the thread started below carries out. Queued
					// beforehand, it also gives run() work to do, without which the loop would end
					// at once.
					_endpoint.connect(_connection);
				} catch (const std::exception& e) {
					return Fail(e.what());
				}
				if (!_thread.Run(RunThread, this)) {
					return false;
				}
				_running = true;
				return true;
			}

			bool Send(const std::uint8_t* prefix, std::size_t prefixSize, ArrayView<const std::uint8_t> bytes) override
			{
				// False until the handshake is done and again once the connection has closed, so
				// nothing is queued for a connection that cannot carry it.
				if (!_open.load(std::memory_order_acquire) || _connection == nullptr) {
					return false;
				}
				try {
					return sendBinary(*_connection, prefix, prefixSize, bytes);
				} catch (const std::exception& e) {
					LOGE("WebSocket transport error: {}", e.what());
					return false;
				}
			}

			void Close(std::uint16_t code, StringView text) override
			{
				// Null when Start() failed before it had a connection.
				if (_connection == nullptr) {
					return;
				}
				try {
					// On the library's thread, which may be answering the server's closing frame meanwhile.
					_endpoint.get_io_service().post([connection = _connection, code, reason = toStd(text)]() {
						websocketpp::lib::error_code error;
						connection->close(code, reason, error);
					});
				} catch (const std::exception& e) {
					LOGE("WebSocket transport error: {}", e.what());
				}
			}

			// Silences the listener, closes politely if open, stops the loop and joins the thread.
			// It must not be called from a listener callback, because it waits for the thread that
			// the callback runs on.
			void Shutdown() override
			{
				if (!_running) {
					return;
				}
				_running = false;
				{
					// Set before the close, so that the end brought about here is not reported as
					// if the server had caused it.
					std::lock_guard<std::mutex> guard(_mutex);
					_silenced = true;
				}
				try {
					// A connection still being made has no closing handshake to go through; stop()
					// below abandons it at once.
					if (_open.load(std::memory_order_acquire)) {
						Close(1000, "Client disconnected by user");
						// The loop ends by itself once the closing handshake is done or timed out.
						const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
						while (!_ended.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
							std::this_thread::sleep_for(std::chrono::milliseconds(2));
						}
					}
					// Needed when the loop has not ended by itself: the connection was not open
					// yet, or the wait above ran out.
					_endpoint.stop();
				} catch (const std::exception& e) {
					LOGE("WebSocket transport error: {}", e.what());
				}
				static_cast<void>(_thread.Join());
			}

		private:
			static void RunThread(void* argument)
			{
				Vorn::Thread::SetCurrentName("WebSocket I/O");
				AsioClient* self = static_cast<AsioClient*>(argument);
				runLoop(self->_endpoint);
				// Set after the loop has returned, so Shutdown() can stop waiting before its time
				// limit.
				self->_ended.store(true, std::memory_order_release);
			}

			/** Trusts the system's certificate authorities, verifies the server, and nothing older than TLS 1.2. */
			static SslContextPtr MakeContext()
			{
				try {
					auto context = websocketpp::lib::make_shared<SslContext>(SslContext::tls_client);
					context->set_options(SslContext::default_workarounds | SslContext::no_sslv2 | SslContext::no_sslv3 | SslContext::no_tlsv1 |
										 SslContext::no_tlsv1_1);
					context->set_default_verify_paths();
					context->set_verify_mode(websocketpp::lib::asio::ssl::verify_peer);
					return context;
				} catch (const std::exception& e) {
					LOGE("WebSocket transport error: {}", e.what());
					return nullptr;
				}
			}

			// Always returns true, so that Start() can end with it: the failure has been passed to
			// the listener and is not to be reported a second time.
			bool Fail(const std::string& reason)
			{
				if (!IsSilenced()) {
					Listener->OnWebSocketError(Id, StringView(reason.data(), reason.size()));
				}
				return true;
			}

			bool IsSilenced()
			{
				// The lock is released before the listener is called. A callback that passed this
				// test just before Shutdown() set the flag may still be running, so the listener
				// must stay alive until the join there.
				std::lock_guard<std::mutex> guard(_mutex);
				return _silenced;
			}

			void OnOpen()
			{
				// Set before the callback, so that the listener can send from inside it.
				_open.store(true, std::memory_order_release);
				if (!IsSilenced()) {
					// The library keeps a client's offer, not the server's choice: that is in the answer.
					const std::string& subprotocol = _connection->get_response_header("Sec-WebSocket-Protocol");
					// The address is left empty: a client chose its server itself.
					Listener->OnWebSocketOpen(Id, {}, StringView(subprotocol.data(), subprotocol.size()));
				}
			}

			void OnClose(websocketpp::connection_hdl hdl)
			{
				// Cleared first, so that a Send() from the callback or another thread is refused
				// from here on.
				_open.store(false, std::memory_order_release);
				websocketpp::lib::error_code error;
				ConnectionPtr connection = _endpoint.get_con_from_hdl(hdl, error);
				if (connection != nullptr && !IsSilenced()) {
					Listener->OnWebSocketClose(Id, std::uint16_t(connection->get_remote_close_code()));
				}
			}

			// For attempts that end before opening, so _open was never set and needs no reset.
			void OnFail(websocketpp::connection_hdl hdl)
			{
				websocketpp::lib::error_code error;
				ConnectionPtr connection = _endpoint.get_con_from_hdl(hdl, error);
				Fail(connection != nullptr ? connection->get_ec().message() : std::string("Connection failed"));
			}

			void OnMessage(MessagePtr message)
			{
				if (message == nullptr || IsSilenced()) {
					return;
				}
				const std::string& payload = message->get_payload();
				// As on the server, the view holds only during the call.
				Listener->OnWebSocketMessage(Id, ArrayView<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()),
					message->get_opcode() == websocketpp::frame::opcode::binary);
			}

			Endpoint _endpoint;
			// Assigned in Start() before the thread exists and not changed afterwards, so it is
			// read on both sides without a lock.
			ConnectionPtr _connection;
			std::atomic<bool> _open;
			std::atomic<bool> _ended{false};
			// Guards _silenced only.
			std::mutex _mutex;
			bool _silenced = false;
			bool _running;
			Vorn::Thread _thread;
		};
	}

	// Takes its id at once, so GetId() is valid before Start() and agrees with errors reported
	// during it.
	WebSocketClient::WebSocketClient(IWebSocketListener* listener) : _listener(listener), _id(takeConnectionId()) {}

	WebSocketClient::~WebSocketClient()
	{
		_impl.reset();
	}

	bool WebSocketClient::Start(const WebSocketClientOptions& options)
	{
		// Once an implementation exists a second Start() is refused, even if the first attempt
		// ended in an error; a new attempt takes a new object.
		if (_impl != nullptr) {
			return false;
		}
		try {
			// The socket type is a template argument, so the scheme has to be looked at before the
			// endpoint is made. Anything else goes to the plain client, which reports an invalid
			// URL through the listener.
			if (options.Url.hasPrefix("wss://")) {
				_impl = std::make_unique<AsioClient<SecureClientConfig>>(_listener, _id);
			} else {
				_impl = std::make_unique<AsioClient<PlainClientConfig>>(_listener, _id);
			}
		} catch (const std::exception& e) {
			LOGE("WebSocket transport error: {}", e.what());
			return false;
		}
		return _impl->Start(options);
	}

	bool WebSocketClient::Send(std::uint8_t packetType, ArrayView<const std::uint8_t> payload)
	{
		return _impl != nullptr && _impl->Send(&packetType, 1, payload);
	}

	bool WebSocketClient::SendRaw(ArrayView<const std::uint8_t> bytes)
	{
		return _impl != nullptr && _impl->Send(nullptr, 0, bytes);
	}

	void WebSocketClient::Close(std::uint16_t code, StringView text)
	{
		if (_impl != nullptr) {
			_impl->Close(code, text);
		}
	}

	std::uint64_t WebSocketClient::GetId() const noexcept
	{
		return _id;
	}

	// ---- In-memory stream server ----

	class WebSocketStreamServer::Impl
	{
	public:
		Impl(IWebSocketListener* listener, const WebSocketServerOptions& options) : Core(listener, options) {}

		// Has neither RemoteAddress nor RunOnLibraryThread set: addresses are empty, and a close
		// runs at once on the calling thread.
		ServerCore<StreamServerConfig> Core;
		ServerCore<StreamServerConfig>::ConnectionPtr Connection;
		std::size_t OutputSize = 0;
		bool Ended = false;
	};

	WebSocketStreamServer::WebSocketStreamServer(IWebSocketListener* listener, const WebSocketServerOptions& options)
	{
		try {
			_impl = std::make_unique<Impl>(listener, options);
			auto& endpoint = _impl->Core.GetEndpoint();
			Impl* impl = _impl.get();
			// Takes what the server would send and keeps only its size; the default error code
			// tells the library that the write succeeded. The raw pointer stays valid because the
			// endpoint belongs to the same Impl.
			endpoint.set_write_handler([impl](websocketpp::connection_hdl, const char*, std::size_t size) {
				impl->OutputSize += size;
				return websocketpp::lib::error_code();
			});
			_impl->Connection = endpoint.get_connection();
			if (_impl->Connection != nullptr) {
				// Makes the connection wait for the opening request. There is no thread here: the
				// handlers run inside the calls made on this object, Feed() above all.
				_impl->Connection->start();
			}
		} catch (const std::exception& e) {
			// A failure here leaves _impl or its connection null unless it came from start();
			// Feed() and End() test both.
			LOGE("WebSocket transport error: {}", e.what());
		}
	}

	WebSocketStreamServer::~WebSocketStreamServer()
	{
		End();
	}

	// Pushes the bytes through the library on the calling thread, so the listener's callbacks
	// happen before it returns. False means that no more input is of use: the connection is
	// missing, ended or closed, or the library threw.
	bool WebSocketStreamServer::Feed(ArrayView<const std::uint8_t> bytes)
	{
		if (_impl == nullptr || _impl->Connection == nullptr || _impl->Ended) {
			return false;
		}
		try {
			std::size_t offset = 0;
			while (offset < bytes.size()) {
				const std::size_t taken = _impl->Connection->read_some(reinterpret_cast<const char*>(bytes.data() + offset), bytes.size() - offset);
				// The library may take less than it is offered, so the loop goes on from the
				// offset. Taking nothing means it is not reading now; the rest is dropped, and
				// without this test the loop would not end.
				if (taken == 0) {
					break;
				}
				offset += taken;
			}
			return _impl->Connection->get_state() != websocketpp::session::state::closed;
		} catch (const std::exception& e) {
			LOGE("WebSocket transport error: {}", e.what());
			return false;
		}
	}

	// Tells the library that the peer's stream is over. Runs once, so an explicit call followed by
	// the destructor does no harm.
	void WebSocketStreamServer::End()
	{
		if (_impl == nullptr || _impl->Connection == nullptr || _impl->Ended) {
			return;
		}
		// Set before eof(), whose handlers may call back into this object and then find it ended.
		_impl->Ended = true;
		try {
			_impl->Connection->eof();
		} catch (const std::exception& e) {
			LOGE("WebSocket transport error: {}", e.what());
		}
	}

	bool WebSocketStreamServer::Send(std::uint64_t id, ArrayView<const std::uint8_t> bytes)
	{
		return _impl != nullptr && _impl->Core.Send(id, nullptr, 0, bytes);
	}

	void WebSocketStreamServer::Close(std::uint64_t id, std::uint16_t code, StringView text)
	{
		if (_impl != nullptr) {
			_impl->Core.Close(id, code, text);
		}
	}

	// Counts everything written to the transport, so the handshake's answer and the frame headers
	// are included, not just payloads.
	std::size_t WebSocketStreamServer::GetOutputSize() const noexcept
	{
		return (_impl != nullptr ? _impl->OutputSize : 0);
	}
}
