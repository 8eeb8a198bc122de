// A replicated hook of the multiplayer level sent to 127 in-game peers: the server's PlaySfx of an
// actor with a network id (its network id looked up, the payload built, SendToFiltered with the
// "in game, not the owner" filter, the local playback without a buffer) beside a loop of raw SendTo
// of the same payload to the same peers. All peers are raw ENet clients on 127.0.0.1, serviced on a
// thread of their own; the server's network thread sends what was queued during a pause after each
// call. The time is the calling thread's CPU time (manual time).
// - Hook_Zelk2: the hook.
// - Hook_SendTo: SendTo to every peer of the list, as the level's peers were copied once.
// - Hook_FilteredSendTo: the same loop asking each peer's descriptor first, as the filter's rule does.
// After the run our time is printed as a ratio of each peer's.

#include "BenchmarkSupport.h"

#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/Multiplayer/Authentication.h>
#include <Zelk2/Multiplayer/LevelPacketHandling.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketWriter.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>

#include "Zelk2/Multiplayer/Fixtures/NullRootController.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	constexpr std::size_t PeerCount = 127;
	constexpr std::int64_t Calls = 2000;
	constexpr const char* Identifier = "Interactive/SpringBounce";

	/** Takes every connection and nothing else. */
	class AcceptingHandler : public Zelk2::Multiplayer::INetworkHandler
	{
	public:
		ConnectionResult OnPeerConnected(const Peer&, std::uint32_t) override
		{
			connected++;
			return {};
		}
		void OnPeerDisconnected(const Peer&, Reason) override {}
		void OnPacketReceived(const Peer&, std::uint8_t, std::uint8_t, Haxel::Containers::ArrayView<const std::uint8_t>) override {}

		std::atomic<std::size_t> connected{0};
	};

	/** Raw ENet clients of the server at `port`, serviced on one thread, dropping what arrives. */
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
				static_cast<void>(enet_host_connect(host, &address, 2, Zelk2::Multiplayer::Authentication::ConnectDataClient));
				_hosts.push_back(host);
			}
			_thread = std::thread([this] { Run(); });
		}
		~RawClients()
		{
			_stop = true;
			_thread.join();
			for (ENetHost* host : _hosts) {
				enet_host_destroy(host);
			}
			enet_deinitialize();
		}

	private:
		void Run()
		{
			while (!_stop) {
				for (ENetHost* host : _hosts) {
					ENetEvent event;
					while (enet_host_service(host, &event, 0) > 0) {
						if (event.type == ENET_EVENT_TYPE_RECEIVE) {
							enet_packet_destroy(event.packet);
						}
					}
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
		}

		std::vector<ENetHost*> _hosts;
		std::atomic<bool> _stop{false};
		std::thread _thread;
	};

	class StillActor : public Zelk2::Actors::ActorBase
	{
	};

	/** The server's level without a level file: one replicated actor that sounds. */
	class HookLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		void registerActor(Zelk2::Actors::ActorBase* actor)
		{
			Vorn::SpinLock::Guard guard(_lock);
			RemotingActorInfo info;
			info.ActorID = FirstActorNetworkId;
			_remotingActors.emplace(actor, std::move(info));
		}
	};

	/** A server on 127.0.0.1 with 127 authenticated peers in game and its level. */
	struct Server
	{
		Server()
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.ServerPort = 0;
			ready = manager.CreateServer(&handler, std::move(configuration));
			if (ready) {
				clients = std::make_unique<RawClients>(PeerCount, manager.GetBoundPort());
				ready = Benchmarks::WaitUntil([&] { return handler.connected.load() == PeerCount; });
			}
			if (ready) {
				// The peers are listed once the server's thread took them in after their connection; the host's own
				// descriptor, under the empty peer, comes besides.
				ready = Benchmarks::WaitUntil([&] { return Zelk2::Multiplayer::PacketHandling::CopyPeers(manager).size() > PeerCount; });
			}
			for (auto& [peer, descriptor] : Zelk2::Multiplayer::PacketHandling::CopyPeers(manager)) {
				if (peer.IsEmpty()) {
					continue;
				}
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = PeerDescriptor::PlayerSpawned;
				peers.push_back(peer);
			}
			level = Zelk2::IScreenHandler::Create<HookLevel>(&root, &manager);
			level->registerActor(&actor);
		}
		~Server()
		{
			level.reset();
			clients.reset();
			manager.Dispose();
		}

		/** Times `call` in the calling thread's CPU time, with a pause after each in which the server's thread sends. */
		template<class Call>
		void measure(benchmark::State& state, Call call)
		{
			if (!ready) {
				state.SkipWithError("not every peer connected");
				return;
			}
			const clockid_t clock = Benchmarks::CurrentThreadClock();
			for (auto _ : state) {
				const double before = Benchmarks::ThreadCpuSeconds(clock);
				call();
				state.SetIterationTime(Benchmarks::ThreadCpuSeconds(clock) - before);
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
		}

		/** The payload the hook sends, for the peers. */
		std::vector<std::uint8_t> payload() const
		{
			Zelk2::Multiplayer::PacketWriter writer(64);
			Zelk2::Multiplayer::LevelPackets::Server::PlaySfx packet;
			packet.ActorId = MpLevelHandler::FirstActorNetworkId;
			packet.Gain = 0.8f;
			packet.Pitch = 1.0f;
			packet.Identifier = Identifier;
			Zelk2::Multiplayer::LevelPackets::WritePacket(writer, packet);
			const auto bytes = writer.GetPayload();
			return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
		}

		MultiplayerTesting::NullRootController root;
		AcceptingHandler handler;
		NetworkManager manager;
		std::unique_ptr<RawClients> clients;
		std::vector<Peer> peers;
		StillActor actor;
		std::shared_ptr<HookLevel> level;
		bool ready = false;
	};

	void Hook_Zelk2(benchmark::State& state)
	{
		Server server;
		server.measure(state, [&] {
			benchmark::DoNotOptimize(server.level->PlaySfx(&server.actor, Identifier, nullptr, Vorn::Vector3f(), false, 0, 0.8f, 1.0f));
		});
	}

	void Hook_SendTo(benchmark::State& state)
	{
		Server server;
		const std::vector<std::uint8_t> bytes = server.payload();
		const Haxel::Containers::ArrayView<const std::uint8_t> payload(bytes.data(), bytes.size());
		server.measure(state, [&] {
			for (const Peer& peer : server.peers) {
				server.manager.SendTo(peer, std::uint8_t(ServerPacketType::PlaySfx), payload);
			}
		});
	}

	void Hook_FilteredSendTo(benchmark::State& state)
	{
		Server server;
		const std::vector<std::uint8_t> bytes = server.payload();
		const Haxel::Containers::ArrayView<const std::uint8_t> payload(bytes.data(), bytes.size());
		server.measure(state, [&] {
			for (const Peer& peer : server.peers) {
				const std::shared_ptr<PeerDescriptor> descriptor = server.manager.GetPeerDescriptor(peer);
				if (descriptor != nullptr && descriptor->LevelState.load() > PeerDescriptor::LevelLoaded) {
					server.manager.SendTo(peer, std::uint8_t(ServerPacketType::PlaySfx), payload);
				}
			}
		});
	}
}

BENCHMARK(Hook_Zelk2)->Iterations(Calls)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Hook_SendTo)->Iterations(Calls)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Hook_FilteredSendTo)->Iterations(Calls)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 hook CPU time / the peer's (aim: at most 1.2 beside SendTo)");
}
