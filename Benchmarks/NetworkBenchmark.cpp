// The transport beside raw ENet with the same settings (two channels, the same packet flags, hosts
// serviced with a zero time-out and a 4 ms pause when idle, as the transport's threads do), all on
// 127.0.0.1:
// - Throughput: packets of 16 B and 1 KiB on each channel from a client to a server, at most 256 in
//   flight; one iteration is one packet delivered (real time).
// - Broadcast: one packet to 64 connected peers, SendToAll beside enet_host_broadcast; the time is the
//   CPU time of the calling thread (manual time).
// - ServerLoad: 127 peers sending 20 packets a second each for three seconds; the time is the CPU
//   time of the server's receiving thread (manual time).
// After the run our time is printed as a ratio of raw ENet's for every line.

#include <Zelk2/Multiplayer/NetworkManagerBase.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::INetworkHandler;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManagerBase;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::Reason;

namespace
{
	constexpr std::size_t InFlight = 256;
	constexpr auto IdlePause = std::chrono::milliseconds(NetworkManagerBase::IdleSleepMs);

	/** Counts what arrives and remembers the CPU clock of the thread that reports it. */
	class CountingHandler : public INetworkHandler
	{
	public:
		ConnectionResult OnPeerConnected(const Peer&, std::uint32_t) override
		{
			clock.store(Benchmarks::CurrentThreadClock());
			connected++;
			return {};
		}
		void OnPeerDisconnected(const Peer&, Reason) override {}
		void OnPacketReceived(const Peer&, std::uint8_t, std::uint8_t, Haxel::Containers::ArrayView<const std::uint8_t>) override
		{
			received.fetch_add(1, std::memory_order_relaxed);
		}

		std::atomic<std::uint64_t> received{0};
		std::atomic<std::uint32_t> connected{0};
		std::atomic<clockid_t> clock{};
	};

	/** A raw ENet host serviced on a thread of its own, as the transport services its host. */
	class RawHost
	{
	public:
		RawHost(bool server, std::size_t peers)
		{
			enet_initialize();
			ENetAddress address{};
			enet_address_set_host_ip(&address, "127.0.0.1");
			_host = enet_host_create(server ? &address : nullptr, peers, 2, 0, 0);
			_thread = std::thread([this] { Run(); });
		}

		~RawHost()
		{
			_stop = true;
			_thread.join();
			enet_host_destroy(_host);
			enet_deinitialize();
		}

		std::uint16_t Port() const
		{
			return _host->address.port;
		}

		ENetPeer* Connect(std::uint16_t port)
		{
			std::lock_guard<std::mutex> lock(mutex);
			ENetAddress address{};
			enet_address_set_host_ip(&address, "127.0.0.1");
			address.port = port;
			return enet_host_connect(_host, &address, 2, 0xDEA00001u);
		}

		ENetHost* Host() const
		{
			return _host;
		}

		std::mutex mutex;
		std::atomic<std::uint64_t> received{0};
		std::atomic<std::uint32_t> connected{0};
		std::atomic<clockid_t> clock{};

	private:
		void Run()
		{
			clock.store(Benchmarks::CurrentThreadClock());
			while (!_stop) {
				ENetEvent event;
				int result;
				{
					std::lock_guard<std::mutex> lock(mutex);
					result = enet_host_service(_host, &event, 0);
				}
				if (result <= 0) {
					std::this_thread::sleep_for(IdlePause);
					continue;
				}
				if (event.type == ENET_EVENT_TYPE_CONNECT) {
					connected++;
				} else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
					if (event.packet->dataLength > 0) {
						received.fetch_add(1, std::memory_order_relaxed);
					}
					enet_packet_destroy(event.packet);
				}
			}
		}

		ENetHost* _host = nullptr;
		std::atomic<bool> _stop{false};
		std::thread _thread;
	};

	/**
		Sends one packet per iteration through `send`, keeping at most InFlight in flight by `received`;
		unsequenced packets that never arrive are written off after 50 ms without progress.
	*/
	template<class Send, class Received>
	void pumpPackets(benchmark::State& state, Send send, Received received)
	{
		std::uint64_t sent = 0;
		std::uint64_t lost = 0;
		const std::uint64_t start = received();
		for (auto _ : state) {
			auto lastProgress = std::chrono::steady_clock::now();
			std::uint64_t seen = received() - start;
			while (sent - seen - lost >= InFlight) {
				const std::uint64_t now = received() - start;
				if (now != seen) {
					seen = now;
					lastProgress = std::chrono::steady_clock::now();
				} else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(50)) {
					lost = sent - seen;
				}
			}
			send();
			sent++;
		}
		state.counters["lost"] = double(lost);
	}

	void Throughput_Zelk2(benchmark::State& state)
	{
		const std::vector<std::uint8_t> payload(std::size_t(state.range(0)) - 1, 0x5A);
		const NetworkChannel channel = NetworkChannel(state.range(1));
		CountingHandler serverHandler;
		CountingHandler clientHandler;
		NetworkManagerBase server;
		NetworkManagerBase client;
		server.CreateServer(&serverHandler, 0);
		client.CreateClient(&clientHandler, Haxel::format("127.0.0.1:{}", server.GetBoundPort()), 0, 0xDEA00001u);
		if (!Benchmarks::WaitUntil([&] { return serverHandler.connected.load() == 1 && client.GetState() == Zelk2::Multiplayer::NetworkState::ClientConnected; })) {
			state.SkipWithError("no connection");
			return;
		}
		pumpPackets(state, [&] { client.SendToAll(channel, 40, Haxel::Containers::ArrayView<const std::uint8_t>(payload.data(), payload.size())); }, [&] { return serverHandler.received.load(std::memory_order_relaxed); });
		state.SetItemsProcessed(std::int64_t(state.iterations()));
		client.Dispose();
		server.Dispose();
	}

	void Throughput_ENet(benchmark::State& state)
	{
		std::vector<std::uint8_t> bytes(std::size_t(state.range(0)), 0x5A);
		bytes[0] = 40;
		const std::uint8_t channel = std::uint8_t(state.range(1));
		RawHost server(true, NetworkManagerBase::MaxServerPeers);
		RawHost client(false, 1);
		ENetPeer* peer = client.Connect(server.Port());
		if (!Benchmarks::WaitUntil([&] { return server.connected.load() == 1 && peer->state == ENET_PEER_STATE_CONNECTED; })) {
			state.SkipWithError("no connection");
			return;
		}
		pumpPackets(state,
			[&] {
				std::lock_guard<std::mutex> lock(client.mutex);
				ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), channel + 1u);
				if (enet_peer_send(peer, channel, packet) != 0) {
					enet_packet_destroy(packet);
				}
			},
			[&] { return server.received.load(std::memory_order_relaxed); });
		state.SetItemsProcessed(std::int64_t(state.iterations()));
	}

	constexpr std::size_t LoadPeers = 127;
	constexpr auto LoadDuration = std::chrono::seconds(3);

	/** The clients' tick of the load: one reliable packet of 32 bytes from every peer. */
	void sendLoadPacket(ENetPeer* peer)
	{
		if (peer->state != ENET_PEER_STATE_CONNECTED) {
			return;
		}
		std::uint8_t bytes[32] = {31};
		ENetPacket* packet = enet_packet_create(bytes, sizeof(bytes), ENET_PACKET_FLAG_RELIABLE);
		if (enet_peer_send(peer, 0, packet) != 0) {
			enet_packet_destroy(packet);
		}
	}

	/** Raw clients of a server at `port`, serviced on one thread of their own. */
	class RawClients
	{
	public:
		RawClients(std::size_t count, std::uint16_t port)
		{
			enet_initialize();
			for (std::size_t i = 0; i < count; i++) {
				ENetHost* host = enet_host_create(nullptr, 1, 2, 0, 0);
				ENetAddress address{};
				enet_address_set_host_ip(&address, "127.0.0.1");
				address.port = port;
				peers.push_back(enet_host_connect(host, &address, 2, 0xDEA00001u));
				hosts.push_back(host);
			}
			_thread = std::thread([this] { Run(); });
		}

		~RawClients()
		{
			_stop = true;
			_thread.join();
			for (ENetHost* host : hosts) {
				enet_host_destroy(host);
			}
			enet_deinitialize();
		}

		/** While set, every client sends one packet each 50 ms (sendLoadPacket). */
		std::atomic<bool> sending{false};
		std::vector<ENetHost*> hosts;
		std::vector<ENetPeer*> peers;

	private:
		void Run()
		{
			auto nextTick = std::chrono::steady_clock::now();
			while (!_stop) {
				for (ENetHost* host : hosts) {
					ENetEvent event;
					while (enet_host_service(host, &event, 0) > 0) {
						if (event.type == ENET_EVENT_TYPE_RECEIVE) {
							enet_packet_destroy(event.packet);
						}
					}
				}
				if (!sending.load()) {
					nextTick = std::chrono::steady_clock::now();
				} else if (std::chrono::steady_clock::now() >= nextTick) {
					nextTick += std::chrono::milliseconds(50);
					for (ENetPeer* peer : peers) {
						sendLoadPacket(peer);
					}
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
		}

		std::atomic<bool> _stop{false};
		std::thread _thread;
	};

	constexpr std::size_t BroadcastPeers = 64;
	constexpr std::int64_t BroadcastCalls = 2000;

	/**
		Waits until `connected()` says every peer is in, then times `broadcast()` in the calling thread's
		CPU time, with a pause after each call in which the server's thread sends what was queued.
	*/
	template<class Connected, class Broadcast>
	void measureBroadcast(benchmark::State& state, Connected connected, Broadcast broadcast)
	{
		if (!Benchmarks::WaitUntil(connected)) {
			state.SkipWithError("not every peer connected");
			return;
		}
		// The peers are listed once the server's thread took them in after their connection.
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		const clockid_t clock = Benchmarks::CurrentThreadClock();
		for (auto _ : state) {
			const double before = Benchmarks::ThreadCpuSeconds(clock);
			broadcast();
			state.SetIterationTime(Benchmarks::ThreadCpuSeconds(clock) - before);
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}

	void Broadcast_Zelk2(benchmark::State& state)
	{
		const std::uint8_t payload[15] = {};
		CountingHandler handler;
		NetworkManagerBase server;
		server.CreateServer(&handler, 0);
		RawClients clients(BroadcastPeers, server.GetBoundPort());
		measureBroadcast(state, [&] { return handler.connected.load() == BroadcastPeers; },
			[&] { server.SendToAll(NetworkChannel::Main, 40, payload); });
		server.Dispose();
	}

	void Broadcast_ENet(benchmark::State& state)
	{
		std::vector<std::uint8_t> bytes(16, 0);
		bytes[0] = 40;
		RawHost server(true, NetworkManagerBase::MaxServerPeers);
		RawClients clients(BroadcastPeers, server.Port());
		measureBroadcast(state, [&] { return server.connected.load() == BroadcastPeers; },
			[&] {
				std::lock_guard<std::mutex> lock(server.mutex);
				enet_host_broadcast(server.Host(), 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
			});
	}

	/** Waits for every peer, then measures the server thread's CPU time while they all send. */
	template<class Connected, class Received>
	void measureLoad(benchmark::State& state, Connected connected, const std::atomic<clockid_t>& serverClock, RawClients& clients, Received received)
	{
		if (!Benchmarks::WaitUntil(connected)) {
			state.SkipWithError("not every peer connected");
			return;
		}
		for (auto _ : state) {
			const std::uint64_t before = received();
			const double cpuBefore = Benchmarks::ThreadCpuSeconds(serverClock.load());
			clients.sending = true;
			std::this_thread::sleep_for(LoadDuration);
			clients.sending = false;
			state.SetIterationTime(Benchmarks::ThreadCpuSeconds(serverClock.load()) - cpuBefore);
			state.counters["packets"] = double(received() - before);
		}
	}

	void ServerLoad_Zelk2(benchmark::State& state)
	{
		CountingHandler handler;
		NetworkManagerBase server;
		server.CreateServer(&handler, 0);
		RawClients clients(LoadPeers, server.GetBoundPort());
		measureLoad(state, [&] { return handler.connected.load() == LoadPeers; }, handler.clock, clients, [&] { return handler.received.load(); });
		server.Dispose();
	}

	void ServerLoad_ENet(benchmark::State& state)
	{
		RawHost server(true, NetworkManagerBase::MaxServerPeers);
		RawClients clients(LoadPeers, server.Port());
		measureLoad(state, [&] { return server.connected.load() == LoadPeers; }, server.clock, clients, [&] { return server.received.load(); });
	}
}

BENCHMARK(Throughput_Zelk2)->Args({16, 0})->Args({16, 1})->Args({1024, 0})->Args({1024, 1})->UseRealTime()->MinTime(1.0);
BENCHMARK(Throughput_ENet)->Args({16, 0})->Args({16, 1})->Args({1024, 0})->Args({1024, 1})->UseRealTime()->MinTime(1.0);
BENCHMARK(Broadcast_Zelk2)->Iterations(BroadcastCalls)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Broadcast_ENet)->Iterations(BroadcastCalls)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ServerLoad_Zelk2)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ServerLoad_ENet)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2",
		"Zelk2 time / raw ENet time (Throughput: below 1.25 meets 0.8x the packet rate; Broadcast: CPU, at most 1.2; ServerLoad: CPU, at most 1.5)");
}
