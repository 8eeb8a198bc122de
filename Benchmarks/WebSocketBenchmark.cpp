// The WebSocket transport beside a raw websocketpp echo pair of the same configuration (one asio
// thread on each side, plain or TLS, the same message bound), on 127.0.0.1: a client sends binary
// packets of 16 B and 1 KiB, at most 256 in flight, and its server sends each one back. One
// iteration is one packet there and back (real time). After the run our time is printed as a ratio
// of the raw pair's for every line.

#include <Zelk2/Multiplayer/NetworkManagerBase.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio.hpp>
#include <websocketpp/config/asio_client.hpp>
#include <websocketpp/server.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::INetworkHandler;
using Zelk2::Multiplayer::NetworkManagerBase;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::Reason;

namespace
{
	constexpr std::size_t InFlight = 256;

	/** A certificate for 127.0.0.1 made once by the openssl tool, which the TLS clients trust. */
	struct Certificate
	{
		std::string folder;
		std::string certificate;
		std::string key;

		static const Certificate& Get()
		{
			// The static's initializer runs once per process, on the first secure line, so plain
			// lines never start openssl. It also sets SSL_CERT_FILE, which OpenSSL's default
			// verify paths read, so it has to run before a TLS client loads its trusted
			// certificates.
			static const Certificate made = [] {
				Certificate c;
				// mkdtemp writes the folder's final name over the X characters, so this must be a
				// writable array and not a pointer to a literal.
				char pattern[] = "/tmp/zelk2-wsbench-XXXXXX";
				c.folder = ::mkdtemp(pattern);
				c.certificate = c.folder + "/cert.pem";
				c.key = c.folder + "/key.pem";
				const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + c.key + " -out " + c.certificate +
											" -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 > /dev/null 2>&1";
				if (std::system(command.c_str()) != 0) {
					std::fprintf(stderr, "openssl could not make a certificate\n");
				}
				::setenv("SSL_CERT_FILE", c.certificate.c_str(), 1);
				return c;
			}();
			return made;
		}
	};

	// Binding to port 0 makes the kernel choose a free port. The acceptor closes when the function
	// returns, which leaves the number for the caller's server to bind.
	std::uint16_t freeTcpPort()
	{
		websocketpp::lib::asio::io_service service;
		websocketpp::lib::asio::ip::tcp::acceptor acceptor(service, websocketpp::lib::asio::ip::tcp::endpoint(websocketpp::lib::asio::ip::address_v4::loopback(), 0));
		return acceptor.local_endpoint().port();
	}

	/** One send per iteration, at most InFlight not yet back. */
	template<class Send, class Received>
	void pumpPackets(benchmark::State& state, Send send, Received received)
	{
		std::uint64_t sent = 0;
		// The counter is cumulative, so the packets of this run are counted from its value at the
		// start.
		const std::uint64_t start = received();
		for (auto _ : state) {
			// With 300 sent and 44 back, 256 are in flight and the loop spins. The 45th return
			// brings that to 255 and lets one more go. Spinning instead of sleeping keeps wake-up
			// delays out of the measured time.
			while (sent - (received() - start) >= InFlight) {
			}
			send();
			sent++;
		}
		// The last ones come back before the next line starts.
		Benchmarks::WaitUntil([&] { return received() - start >= sent; });
	}

	// ---- Ours ----

	class TestTransport : public NetworkManagerBase
	{
	public:
		using NetworkManagerBase::StartWsServer;
	};

	/** The server's handler: every packet goes back to its sender. */
	class EchoHandler : public INetworkHandler
	{
	public:
		explicit EchoHandler(NetworkManagerBase& transport) : _transport(transport) {}
		ConnectionResult OnPeerConnected(const Peer&, std::uint32_t) override
		{
			return {};
		}
		void OnPeerDisconnected(const Peer&, Reason) override {}
		void OnPacketReceived(const Peer& peer, std::uint8_t, std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> data) override
		{
			_transport.SendTo(peer, packetType, data);
		}

	private:
		// Held by reference, so the transport has to outlive every packet handed to this handler.
		NetworkManagerBase& _transport;
	};

	// Its two fields are written from the transport's callbacks and polled by the benchmark
	// thread, hence the atomics.
	class CountingHandler : public INetworkHandler
	{
	public:
		ConnectionResult OnPeerConnected(const Peer&, std::uint32_t) override
		{
			connected = true;
			return {};
		}
		void OnPeerDisconnected(const Peer&, Reason) override {}
		void OnPacketReceived(const Peer&, std::uint8_t, std::uint8_t, Haxel::Containers::ArrayView<const std::uint8_t>) override
		{
			// Relaxed order is enough because the reader uses only the number and no other data is
			// published with it.
			received.fetch_add(1, std::memory_order_relaxed);
		}
		std::atomic<bool> connected{false};
		std::atomic<std::uint64_t> received{0};
	};

	void Echo_Zelk2(benchmark::State& state)
	{
		const bool secure = state.range(1) != 0;
		// One byte shorter than the raw pair's payload, 15 for the 16-byte line, because SendTo is
		// given the packet type beside the data.
		const std::vector<std::uint8_t> payload(std::size_t(state.range(0)) - 1, 0x5A);
		TestTransport server;
		EchoHandler echo(server);
		server.CreateServer(&echo, 0);
		const std::uint16_t port = freeTcpPort();
		// Null on plain lines, and followed below only where secure is true.
		const Certificate* certificate = (secure ? &Certificate::Get() : nullptr);
		if (!server.StartWsServer(port, secure ? Haxel::Containers::StringView(certificate->certificate.c_str()) : "",
				secure ? Haxel::Containers::StringView(certificate->key.c_str()) : "")) {
			state.SkipWithError("the WebSocket server did not start");
			return;
		}
		CountingHandler counter;
		NetworkManagerBase client;
		const std::string url = std::string(secure ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port);
		client.CreateClient(&counter, Haxel::Containers::StringView(url.c_str()), 0, 0xDEA00001u);
		// The timed loop starts only after this wait, so connecting and the TLS handshake are not
		// part of the result.
		if (!Benchmarks::WaitUntil([&] { return counter.connected.load(); })) {
			state.SkipWithError("the client did not connect");
			return;
		}
		pumpPackets(state, [&] { client.SendTo(Peer(), 31, Haxel::Containers::ArrayView<const std::uint8_t>(payload.data(), payload.size())); },
			[&] { return counter.received.load(std::memory_order_relaxed); });
		// The client is disposed first, then the server, both while the handlers they were given
		// still exist.
		client.Dispose();
		server.Dispose();
	}

	// ---- The raw pair ----

	using PlainServer = websocketpp::server<websocketpp::config::asio>;
	using SecureServer = websocketpp::server<websocketpp::config::asio_tls>;
	using PlainClient = websocketpp::client<websocketpp::config::asio_client>;
	using SecureClient = websocketpp::client<websocketpp::config::asio_tls_client>;
	using SslContext = websocketpp::lib::asio::ssl::context;

	// Prepares the server up to the point of accepting, but does not run it: the caller must call
	// run() on a thread of its own. The message handler keeps a reference to the server, so the
	// server must outlive that thread. A certificate is required for SecureServer and ignored for
	// PlainServer.
	template<class Server>
	void runEchoServer(Server& server, std::uint16_t port, const Certificate* certificate)
	{
		server.clear_access_channels(websocketpp::log::alevel::all);
		server.clear_error_channels(websocketpp::log::elevel::all);
		server.init_asio();
		server.set_reuse_addr(true);
		server.set_max_message_size(NetworkManagerBase::MaxPacketSize);
		// The branch is resolved at compile time because only the TLS endpoint has
		// set_tls_init_handler; an ordinary if would not compile for PlainServer.
		if constexpr (std::is_same_v<Server, SecureServer>) {
			auto context = websocketpp::lib::make_shared<SslContext>(SslContext::tls_server);
			context->use_certificate_chain_file(certificate->certificate);
			context->use_private_key_file(certificate->key, SslContext::pem);
			server.set_tls_init_handler([context](websocketpp::connection_hdl) { return context; });
		}
		server.set_message_handler([&server](websocketpp::connection_hdl hdl, typename Server::message_ptr message) {
			// This overload reports a failed send through the code instead of throwing, so a
			// connection that closes midway does not end run() with an exception.
			websocketpp::lib::error_code error;
			server.send(hdl, message->get_payload(), websocketpp::frame::opcode::binary, error);
		});
		server.listen(websocketpp::lib::asio::ip::tcp::endpoint(websocketpp::lib::asio::ip::address_v4::any(), port));
		server.start_accept();
	}

	// Runs server and client on one thread each while the benchmark thread sends. A null
	// certificate selects the ws scheme, so it must be null exactly when the plain types are used.
	template<class Server, class Client>
	void Echo_Raw(benchmark::State& state, const Certificate* certificate)
	{
		const std::vector<std::uint8_t> payload(std::size_t(state.range(0)), 0x5A);
		const std::uint16_t port = freeTcpPort();
		Server server;
		runEchoServer(server, port, certificate);
		std::thread serverThread([&server] { server.run(); });

		Client client;
		client.clear_access_channels(websocketpp::log::alevel::all);
		client.clear_error_channels(websocketpp::log::elevel::all);
		client.init_asio();
		client.set_max_message_size(NetworkManagerBase::MaxPacketSize);
		if constexpr (std::is_same_v<Client, SecureClient>) {
			client.set_tls_init_handler([](websocketpp::connection_hdl) {
				auto context = websocketpp::lib::make_shared<SslContext>(SslContext::tls_client);
				// Finds the benchmark's certificate through SSL_CERT_FILE, which
				// Certificate::Get() set before this function was entered.
				context->set_default_verify_paths();
				context->set_verify_mode(websocketpp::lib::asio::ssl::verify_peer);
				return context;
			});
			client.set_socket_init_handler([](websocketpp::connection_hdl, websocketpp::lib::asio::ssl::stream<websocketpp::lib::asio::ip::tcp::socket>& socket) {
				// Besides the trust chain, the certificate must name the address being dialled,
				// which its subjectAltName does.
				socket.set_verify_callback(websocketpp::lib::asio::ssl::host_name_verification("127.0.0.1"));
			});
		}
		std::atomic<bool> open{false};
		std::atomic<std::uint64_t> received{0};
		client.set_open_handler([&open](websocketpp::connection_hdl) { open = true; });
		client.set_message_handler([&received](websocketpp::connection_hdl, typename Client::message_ptr) { received.fetch_add(1, std::memory_order_relaxed); });
		websocketpp::lib::error_code error;
		auto connection = client.get_connection(std::string(certificate != nullptr ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port), error);
		connection->add_subprotocol("haxel-v0xdea00001");
		client.connect(connection);
		// The thread starts after connect() has queued its work, since run() returns as soon as
		// the event loop has nothing left to do.
		std::thread clientThread([&client] { client.run(); });
		if (!Benchmarks::WaitUntil([&] { return open.load(); })) {
			state.SkipWithError("the raw client did not connect");
		} else {
			pumpPackets(state, [&] {
				websocketpp::lib::error_code sendError;
				client.send(connection->get_handle(), payload.data(), payload.size(), websocketpp::frame::opcode::binary, sendError);
			}, [&] { return received.load(std::memory_order_relaxed); });
		}
		// Also reached when the client never connected. The error-code overload does not throw
		// then, so both threads are still stopped and joined; destroying a joinable std::thread
		// would terminate the process.
		connection->close(websocketpp::close::status::normal, "", error);
		// stop() makes run() return without waiting for the closing handshake, and the joins must
		// follow before the endpoints and counters these threads use are destroyed.
		client.stop();
		clientThread.join();
		server.stop();
		serverThread.join();
	}

	void Echo_Websocketpp(benchmark::State& state)
	{
		if (state.range(1) != 0) {
			Echo_Raw<SecureServer, SecureClient>(state, &Certificate::Get());
		} else {
			Echo_Raw<PlainServer, PlainClient>(state, nullptr);
		}
	}
}

// The first argument is the packet size in bytes, the second is 1 for TLS. Both registrations take
// the same arguments, so each line has its counterpart. Real time is needed because much of the
// work happens on other threads.
BENCHMARK(Echo_Zelk2)->Args({16, 0})->Args({1024, 0})->Args({16, 1})->Args({1024, 1})->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(Echo_Websocketpp)->Args({16, 0})->Args({1024, 0})->Args({16, 1})->Args({1024, 1})->UseRealTime()->MinTime(1.0)->Repetitions(5);

int main(int argc, char** argv)
{
	// The repetitions of all lines run in a shuffled order, so that a change in the machine's load
	// during the run weighs on both sides of a line alike.
	std::vector<char*> arguments(argv, argv + argc);
	char interleaving[] = "--benchmark_enable_random_interleaving=true";
	// Placed right after the program name, so flags given on the command line are parsed after it.
	arguments.insert(arguments.begin() + 1, interleaving);
	return Benchmarks::RunWithRatios(int(arguments.size()), arguments.data(), "Zelk2",
		"Zelk2 time / raw websocketpp time (below 1.25 meets 0.8x the packet rate)");
}
