// What replication costs a server as its peers grow: a small level with 300 replicated actors that
// pace to and fro and 1, 8, 32, 64 or 127 peers that joined as spectators through the level's own join
// steps. Spectators add no entry to the update, so what grows with them is what the server does per
// peer: the update is built and deflated once and handed to each peer. The peers' network is a
// transport that only counts what it is handed.
//
// - Frame_<n>peers: one whole server frame (begin frame, the scene's update, end frame) with an
//   actor update sent in it, as every third frame sends one by itself.
// - Tick_<n>peers: the replication of such a frame alone, as its update tick runs it once it found a
//   remote peer: the update built, deflated and sent, then the peers' walk; the actors take a step
//   between two (untimed).
// After the run the 127-peer time of each line is printed as a ratio of each other's (aim: at most 1.5
// beside one peer). The counters "update_bytes" (the compressed update a peer receives) and
// "updates_per_frame" (the sends, one per peer) show what went out.
// - Deflate/level:L/actors:A/full:F: the update of A replicated actors (every one moved since the
//   last, or a full one) built and compressed at deflate level L, as the server builds it (the product
//   sends level 9, and at 9 the bytes are checked against its own compression). The time is the
//   building and compressing; "bytes" is the compressed size, "body_bytes" the body before it.

#include "BenchmarkSupport.h"
#include "MpLevelStart.h"
#include "ScratchLevelContent.h"

#include <Shared/IO/Compression/DeflateStream.h>
#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/ActorActivationDetails.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>

#include "Zelk2/Multiplayer/Fixtures/NullRootController.h"
#include "Zelk2/Multiplayer/Fixtures/RecordingHandler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using Haxel::Containers::ArrayView;
using Haxel::IO::MemoryStream;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	constexpr std::int32_t LevelWidth = 128;
	constexpr std::int32_t LevelHeight = 32;
	constexpr std::int32_t FloorRow = 28;
	constexpr std::size_t FrameActors = 300;
	/** Frames the joining peers get to be synchronised and spawned in. */
	constexpr std::int32_t JoinFrames = 60;

	Benchmarks::ScratchLevelContent& content()
	{
		static Benchmarks::ScratchLevelContent c("replication", {{"floor", Benchmarks::FloorLevel(LevelWidth, LevelHeight, FloorRow, 8, FloorRow - 2)}});
		return c;
	}

	/** Counts what the server hands the network, and the actor updates among it. */
	class CountingTransport final : public Zelk2::Multiplayer::NetworkManagerBase::ITestTransport
	{
	public:
		void OnSend(const Peer& peer, Zelk2::Multiplayer::NetworkChannel channel, std::uint8_t packetType, ArrayView<const std::uint8_t> payload) override
		{
			static_cast<void>(peer);
			static_cast<void>(channel);
			if (packetType == std::uint8_t(ServerPacketType::UpdateAllActors)) {
				updates.fetch_add(1, std::memory_order_relaxed);
				updateBytes.fetch_add(std::int64_t(payload.size()), std::memory_order_relaxed);
			}
		}
		void OnKick(const Peer& peer, Zelk2::Multiplayer::Reason reason) override
		{
			static_cast<void>(peer);
			static_cast<void>(reason);
			kicks.fetch_add(1, std::memory_order_relaxed);
		}
		Haxel::Containers::String GetAddress(const Peer& peer) override
		{
			static_cast<void>(peer);
			return Haxel::Containers::String("127.0.0.1");
		}
		void reset()
		{
			updates = 0;
			updateBytes = 0;
		}

		std::atomic<std::int64_t> updates{0};
		std::atomic<std::int64_t> updateBytes{0};
		std::atomic<std::int64_t> kicks{0};
	};

	/** An actor that walks to and fro over the floor at a pace of its own, without physics. */
	class PacingActor final : public Zelk2::Actors::ActorBase
	{
	public:
		explicit PacingActor(float speed) : _speed(speed) {}

		void OnUpdate(float timeMult) override
		{
			_walked += _speed * timeMult;
			if (_walked > 96.0f || _walked < 0.0f) {
				_speed = -_speed;
				_renderer.SetFlippedX(_speed < 0.0f);
			}
			_position.X += _speed * timeMult;
		}

	private:
		float _speed;
		float _walked = 0.0f;
	};

	class ReplicationLevel final : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		using MpLevelHandler::SynchronizePeers;

		/** The next frame sends an actor update, as every third one does by itself. */
		void updateWithNextFrame()
		{
			_updateTimeLeft = 0.0f;
		}
		/** What a frame's update tick does once it found a remote peer: the update sent, then the peers' walk. */
		void replicate()
		{
			SendActorUpdate();
			_actorUpdateSequence++;
			_forceFullUpdate.store(false, std::memory_order_release);
			SynchronizePeers(1.0f);
		}
		std::size_t replicatedCount()
		{
			Vorn::SpinLock::Guard guard(_lock);
			return _remotingActors.size();
		}
	};

	/** A server on the floor level with its host player, the pacing actors and `peerCount` peers in game as spectators. */
	struct Server
	{
		MultiplayerTesting::NullRootController root;
		MultiplayerTesting::RecordingHandler handler;
		Zelk2::Multiplayer::NetworkManager manager;
		CountingTransport transport;
		std::shared_ptr<ReplicationLevel> level;
		std::vector<std::shared_ptr<PeerDescriptor>> descriptors;
		/** The level's own, kept as long as it. */
		std::vector<PacingActor*> pacing;
		std::string error;

		explicit Server(std::size_t peerCount)
		{
			Zelk2::Multiplayer::ServerConfiguration configuration = Benchmarks::PrivateBattle();
			configuration.MaxPlayerCount = 128;
			Benchmarks::StartServer(content(), manager, handler, transport, std::move(configuration));
			level = Benchmarks::StartLevel<ReplicationLevel>(content(), root, manager, "floor");
			for (std::size_t i = 0; i < FrameActors; i++) {
				auto actor = std::make_shared<PacingActor>(0.5f + float(i % 7) * 0.25f);
				Zelk2::Actors::ActorActivationDetails details;
				details.Level = level.get();
				details.Position = Vorn::Vector3i(std::int32_t(48 + (i % 30) * 128), std::int32_t((FloorRow - 1) * 32 - 12 - (i / 30) * 48), 510);
				actor->Initialize(details);
				pacing.push_back(actor.get());
				level->AddActor(std::move(actor));
			}
			for (std::size_t i = 0; i < peerCount; i++) {
				const Peer peer(reinterpret_cast<ENetPeer*>(std::uintptr_t(0x10000 + i * 0x40)));
				if (!manager.ReportTestConnection(peer, 0).IsSuccessful()) {
					error = "a peer did not connect";
					return;
				}
				std::shared_ptr<PeerDescriptor> descriptor = manager.GetPeerDescriptor(peer);
				descriptor->PlayerName = Haxel::Containers::String(Haxel::Containers::StringView(("Bot" + std::to_string(i)).c_str()));
				descriptor->PreferredPlayerType = 1;
				// Spectating by its own choice: the level makes it a spectator as it spawns.
				descriptor->SpectateState = 1;
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = PeerDescriptor::LevelLoaded;
				descriptors.push_back(std::move(descriptor));
			}
			for (std::int32_t i = 0; i < JoinFrames; i++) {
				Benchmarks::RunFrame(*level);
			}
			for (const std::shared_ptr<PeerDescriptor>& descriptor : descriptors) {
				if (descriptor->LevelState != PeerDescriptor::PlayerSpawned || descriptor->Player == nullptr ||
					descriptor->Player->_playerType != Zelk2::Actors::PlayerType::Spectator) {
					error = "a peer is not in game as a spectator";
					return;
				}
			}
			if (level->replicatedCount() < FrameActors) {
				error = "the actors are not replicated";
			}
			if (transport.kicks != 0) {
				error = "a peer was kicked";
			}
		}
		/** The pacing actors take their next step, as the scene's update moves them. */
		void paceActors()
		{
			for (PacingActor* actor : pacing) {
				actor->OnUpdate(1.0f);
			}
		}
		~Server()
		{
			pacing.clear();
			descriptors.clear();
			level.reset();
			manager.Dispose();
		}
	};

	/**
		`step(server)` as each iteration on a server with `peerCount` peers, then the counters of what went
		out; the run is skipped with `unsent` when the sends were not one per peer and iteration.
	*/
	template<class Step>
	void replicationRun(benchmark::State& state, std::size_t peerCount, const char* unsent, Step step)
	{
		Server server(peerCount);
		if (!server.error.empty()) {
			state.SkipWithError(server.error.c_str());
			return;
		}
		server.transport.reset();
		for (auto _ : state) {
			step(server);
		}
		const std::int64_t updates = server.transport.updates;
		if (updates != std::int64_t(state.iterations() * peerCount)) {
			state.SkipWithError(unsent);
			return;
		}
		state.counters["update_bytes"] = benchmark::Counter(double(server.transport.updateBytes) / double(updates));
		state.counters["updates_per_frame"] = benchmark::Counter(double(updates) / double(state.iterations()));
	}

	void frame(benchmark::State& state, std::size_t peerCount)
	{
		replicationRun(state, peerCount, "not every frame sent its update to every peer", [](Server& server) {
			server.level->updateWithNextFrame();
			Benchmarks::RunFrame(*server.level);
		});
	}

	void tick(benchmark::State& state, std::size_t peerCount)
	{
		replicationRun(state, peerCount, "not every tick sent its update to every peer", [&state](Server& server) {
			state.PauseTiming();
			server.paceActors();
			state.ResumeTiming();
			server.level->replicate();
		});
	}

	void Frame_1peer(benchmark::State& state) { frame(state, 1); }
	void Frame_8peers(benchmark::State& state) { frame(state, 8); }
	void Frame_32peers(benchmark::State& state) { frame(state, 32); }
	void Frame_64peers(benchmark::State& state) { frame(state, 64); }
	void Frame_127peers(benchmark::State& state) { frame(state, 127); }

	void Tick_1peer(benchmark::State& state) { tick(state, 1); }
	void Tick_8peers(benchmark::State& state) { tick(state, 8); }
	void Tick_32peers(benchmark::State& state) { tick(state, 32); }
	void Tick_64peers(benchmark::State& state) { tick(state, 64); }
	void Tick_127peers(benchmark::State& state) { tick(state, 127); }

	BENCHMARK(Frame_1peer)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Frame_8peers)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Frame_32peers)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Frame_64peers)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Frame_127peers)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Tick_1peer)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Tick_8peers)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Tick_32peers)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Tick_64peers)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Tick_127peers)->Unit(benchmark::kMicrosecond);

	class StillActor final : public Zelk2::Actors::ActorBase
	{
	};

	/** A level of replicated actors without a level file or a network, whose update is built by hand. */
	class CrowdLevel final : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		void populate(std::size_t count)
		{
			Vorn::SpinLock::Guard guard(_lock);
			for (std::size_t i = 0; i < count; i++) {
				auto actor = std::make_shared<StillActor>();
				actor->_position = Vorn::Vector2f(48.0f + float(i % 30) * 128.0f, 880.0f - float(i / 30) * 48.0f);
				actor->_renderer.SetRotation(float(i % 13) * 0.1f);
				RemotingActorInfo info;
				info.ActorID = std::uint32_t(FirstActorNetworkId + i);
				_remotingActors.emplace(actor.get(), std::move(info));
				_actors.push_back(std::move(actor));
			}
		}
		/** Every actor walks on by its own pace, as the frame's pacing actors do. */
		void moveAll()
		{
			for (std::size_t i = 0; i < _actors.size(); i++) {
				_actors[i]->_position.X += 0.5f + float(i % 7) * 0.25f;
			}
		}
		void setFull(bool full)
		{
			_forceFullUpdate = full;
		}
	};

	/** `body` as raw deflate data of `level`, as the server compresses its update (there at level 9). */
	bool compressAt(ArrayView<const std::uint8_t> body, MemoryStream& compressed, std::int32_t level)
	{
		static_cast<void>(compressed.SetSize(0));
		static_cast<void>(compressed.Seek(0, Haxel::IO::SeekOrigin::Begin));
		Haxel::IO::Compression::DeflateWriter writer(compressed, level, true);
		const bool written = (writer.Write(body.data(), std::int64_t(body.size())) == std::int64_t(body.size()));
		const bool valid = writer.IsValid();
		writer.Dispose();
		return written && valid && compressed.IsValid();
	}

	void Deflate(benchmark::State& state)
	{
		const std::int32_t compressionLevel = std::int32_t(state.range(0));
		const std::size_t actors = std::size_t(state.range(1));
		const bool full = (state.range(2) != 0);
		MultiplayerTesting::NullRootController root;
		std::shared_ptr<CrowdLevel> level = Zelk2::IScreenHandler::Create<CrowdLevel>(&root, nullptr);
		level->populate(actors);
		MemoryStream body(64 * 1024);
		MemoryStream compressed(1024);
		// The first update sends everything; from then on only changes, unless forced.
		level->setFull(true);
		level->WriteActorUpdateBody(body);
		level->setFull(full);
		// The product's own compression gives the same bytes at its level.
		if (compressionLevel == 9) {
			MemoryStream product(1024);
			level->moveAll();
			level->WriteActorUpdateBody(body);
			const ArrayView<const std::uint8_t> bytes(body.GetBuffer(), std::size_t(body.GetSize()));
			if (!MpLevelHandler::CompressActorUpdate(bytes, product) || !compressAt(bytes, compressed, 9) || product.GetSize() != compressed.GetSize()) {
				state.SkipWithError("the update is not compressed as the server does");
				return;
			}
		}
		std::int64_t bytes = 0;
		std::int64_t bodyBytes = 0;
		for (auto _ : state) {
			state.PauseTiming();
			level->moveAll();
			state.ResumeTiming();
			level->WriteActorUpdateBody(body);
			const bool done = compressAt(ArrayView<const std::uint8_t>(body.GetBuffer(), std::size_t(body.GetSize())), compressed, compressionLevel);
			benchmark::DoNotOptimize(done);
			bytes += compressed.GetSize();
			bodyBytes += body.GetSize();
		}
		state.counters["bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
		state.counters["body_bytes"] = benchmark::Counter(double(bodyBytes) / double(state.iterations()));
	}

	BENCHMARK(Deflate)->ArgNames({"level", "actors", "full"})->ArgsProduct({{9, 6, 1}, {100, 300, 1000}, {0, 1}})->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "127peers",
		"The 127-peer time / the time with fewer peers (300 replicated actors, peers spectating; at most 1.5 beside one peer)",
		{"update_bytes"});
}
