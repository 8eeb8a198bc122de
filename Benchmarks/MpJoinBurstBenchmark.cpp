// The burst a server sends a peer that loaded its level: SynchronizePeers() for that one peer on a
// level of 1024 x 256 tiles with its host player and 2,000 replicated actors, each sent as its own
// packet (the level state, the tile map, the weather, the player with its name, every actor's
// creation record) through a transport that only counts what it is handed.
//
// - Burst_Zelk2: the walk, its state step and every packet, as a frame runs it.
// - Burst_buffer: the same records written by the same writers, one after the other, into one
//   buffer that is reused: what the burst costs without the walk, the packets and their sends.
// The counters "bytes_per_burst" and "packets_per_burst" are what the peer receives (with each
// packet's type byte). After the run our time is printed as a ratio of the buffer's.

#include "BenchmarkSupport.h"
#include "MpLevelStart.h"
#include "ScratchLevelContent.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/Resources/Metadata.h>
#include <Zelk2/Tiles/TileMap.h>

#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/Multiplayer/Fixtures/NullRootController.h"
#include "Zelk2/Multiplayer/Fixtures/RecordingHandler.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using Haxel::IO::MemoryStream;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	constexpr std::int32_t LevelWidth = 1024;
	constexpr std::int32_t LevelHeight = 256;
	constexpr std::size_t ActorCount = 2000;
	/** A metadata path as long as most actors' own. */
	constexpr const char* ActorMetadataPath = "Enemy/LizardFloat";

	/** The level's sprite layer in runs of tiles, a floor, and the host's start. */
	Fixtures::LevelFile wideLevel()
	{
		Fixtures::LevelFile level;
		level.tileSetName = "Tiles";
		level.animatedTilesOffset = 1024;
		std::vector<Fixtures::LevelFileCell> cells(std::size_t(LevelWidth) * LevelHeight);
		std::mt19937 random(7);
		for (Fixtures::LevelFileCell& cell : cells) {
			cell.tile = std::uint16_t(random() % 4 == 0 ? 1 : 0);
		}
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(LevelWidth, LevelHeight, std::move(cells)));
		level.events.resize(std::size_t(LevelWidth) * LevelHeight);
		level.events[std::size_t(LevelHeight - 4) * LevelWidth + 8] = {std::uint16_t(Zelk2::EventType::PlayerStart), 0x00, 0, 0, {0x0F}};
		return level;
	}

	Benchmarks::ScratchLevelContent& content()
	{
		static Benchmarks::ScratchLevelContent c("join-burst", {{"wide", wideLevel()}});
		return c;
	}

	/** Counts what the server hands the network. */
	class CountingTransport : public Zelk2::Multiplayer::NetworkManagerBase::ITestTransport
	{
	public:
		void OnSend(const Peer& peer, Zelk2::Multiplayer::NetworkChannel channel, std::uint8_t packetType,
			Haxel::Containers::ArrayView<const std::uint8_t> payload) override
		{
			static_cast<void>(peer);
			static_cast<void>(channel);
			static_cast<void>(packetType);
			packets++;
			bytes += 1 + std::int64_t(payload.size());
		}
		void OnKick(const Peer& peer, Zelk2::Multiplayer::Reason reason) override
		{
			static_cast<void>(peer);
			static_cast<void>(reason);
		}
		Haxel::Containers::String GetAddress(const Peer& peer) override
		{
			static_cast<void>(peer);
			return Haxel::Containers::String("127.0.0.1");
		}

		std::int64_t packets = 0;
		std::int64_t bytes = 0;
	};

	/** An animated actor that stands where it was put: described by its state, not made from its event. */
	class StandingActor final : public Zelk2::Actors::ActorBase
	{
	};

	class BurstLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		/** 2,000 replicated actors over the map, as the level's events would have made them. */
		void populate()
		{
			_metadataRecord.Path = Haxel::Containers::String(ActorMetadataPath);
			_standing.State = 1;
			Vorn::SpinLock::Guard guard(_lock);
			for (std::size_t i = 0; i < ActorCount; i++) {
				auto actor = std::make_shared<StandingActor>();
				actor->_position = Vorn::Vector2f(float(i % 200) * 163.5f, float(i / 200) * 800.0f + 40.25f);
				actor->_renderer.SetRotation(float(i % 13) * 0.1f);
				actor->_renderer.SetLayer(std::uint16_t(500 + i % 20));
				actor->_animation = &_standing;
				actor->_metadata = &_metadataRecord;
				const std::uint32_t id = std::uint32_t(FirstActorNetworkId + i);
				RemotingActorInfo info;
				info.ActorID = id;
				_remotingActors.emplace(actor.get(), std::move(info));
				_remoteActors.emplace(id, nullptr);
				_actorsHeld.push_back(std::move(actor));
			}
		}

		/** The burst's records, written by the same writers into `buffer` one after the other. */
		void writeBurst(MemoryStream& buffer)
		{
			static_cast<void>(buffer.SetSize(0));
			static_cast<void>(buffer.Seek(0, Haxel::IO::SeekOrigin::Begin));
			buffer.WriteValue<std::uint8_t>(std::uint8_t(ServerPacketType::LevelSetProperty));
			buffer.WriteValue<std::uint8_t>(1);
			buffer.WriteValue<std::uint8_t>(std::uint8_t(GetLevelState()));
			buffer.WriteVariableInt32(0);
			buffer.WriteValue<std::uint8_t>(std::uint8_t(ServerPacketType::SyncTileMap));
			_tileMap->SerializeResumableToStream(buffer, false);
			buffer.WriteValue<std::uint8_t>(std::uint8_t(ServerPacketType::LevelSetProperty));
			buffer.WriteValue<std::uint8_t>(13);
			buffer.WriteValue<std::uint8_t>(std::uint8_t(_weatherType));
			buffer.WriteValue<std::uint8_t>(_weatherIntensity);
			for (Zelk2::Actors::Player* player : _players) {
				buffer.WriteValue<std::uint8_t>(std::uint8_t(ServerPacketType::CreateRemoteActor));
				WriteRemoteActorCreation(buffer, std::uint32_t(player->_playerIndex), player);
				const PeerDescriptor* owner = GetPeerDescriptorOf(player);
				if (owner != nullptr) {
					buffer.WriteValue<std::uint8_t>(std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer));
					buffer.WriteVariableUint32(std::uint32_t(player->_playerIndex));
					buffer.WriteValue<std::uint8_t>(6);
					buffer.WriteVariableUint32(std::uint32_t(owner->PlayerName.size()));
					buffer.Write(owner->PlayerName.data(), std::int64_t(owner->PlayerName.size()));
					buffer.WriteValue<std::uint32_t>(owner->ClientFlags);
					buffer.WriteValue<std::uint8_t>(owner->Team);
				}
			}
			Vorn::SpinLock::Guard guard(_lock);
			for (auto& [actor, info] : _remotingActors) {
				buffer.WriteValue<std::uint8_t>(std::uint8_t(ServerPacketType::CreateRemoteActor));
				WriteRemoteActorCreation(buffer, info.ActorID, actor);
			}
		}

	private:
		Zelk2::Resources::Metadata _metadataRecord;
		Zelk2::Resources::AnimationEntry _standing;
		std::vector<std::shared_ptr<StandingActor>> _actorsHeld;
	};

	/** A server on the wide level with one authenticated peer that has loaded it. */
	struct Server
	{
		MultiplayerTesting::NullRootController root;
		MultiplayerTesting::RecordingHandler handler;
		Zelk2::Multiplayer::NetworkManager manager;
		CountingTransport transport;
		std::shared_ptr<BurstLevel> level;
		std::shared_ptr<PeerDescriptor> descriptor;

		Server()
		{
			Benchmarks::StartServer(content(), manager, handler, transport, Benchmarks::PrivateBattle());
			level = Benchmarks::StartLevel<BurstLevel>(content(), root, manager, "wide");
			level->populate();
			const Peer peer(reinterpret_cast<ENetPeer*>(std::uintptr_t(0x1000)));
			if (!manager.ReportTestConnection(peer, 0).IsSuccessful()) {
				std::fprintf(stderr, "The peer did not connect\n");
				std::abort();
			}
			descriptor = manager.GetPeerDescriptor(peer);
			descriptor->PlayerName = "Joiner";
			descriptor->IsAuthenticated = true;
		}
		~Server()
		{
			descriptor.reset();
			level.reset();
			manager.Dispose();
		}
	};

	void Burst_Zelk2(benchmark::State& state)
	{
		Server server;
		for (auto _ : state) {
			server.descriptor->LevelState = PeerDescriptor::LevelLoaded;
			server.level->SynchronizePeers(1.0f);
		}
		if (server.descriptor->LevelState != PeerDescriptor::LevelSynchronized) {
			state.SkipWithError("the peer was not synchronised");
		}
		state.counters["bytes_per_burst"] = benchmark::Counter(double(server.transport.bytes) / double(state.iterations()));
		state.counters["packets_per_burst"] = benchmark::Counter(double(server.transport.packets) / double(state.iterations()));
	}

	void Burst_buffer(benchmark::State& state)
	{
		Server server;
		MemoryStream buffer(1 << 20);
		for (auto _ : state) {
			server.level->writeBurst(buffer);
			benchmark::DoNotOptimize(buffer.GetBuffer());
		}
		state.counters["bytes_per_burst"] = benchmark::Counter(double(buffer.GetSize()));
	}

	BENCHMARK(Burst_Zelk2)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Burst_buffer)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / the buffer's (the join burst beside its records written into one buffer, at most 1.5)",
		{"bytes_per_burst", "packets_per_burst"});
}
