// A client's level takes 1,000 creation records of the server's actors (distinct ids, one metadata
// path that is already cached, two lights each) and shows them.
//
// - Create_Zelk2: every record through the level's packet entry as the network thread reads it, then
//   the main thread's changes as the next frame runs them: the mirror made, initialised, handed the
//   server's look and its lights, listed and added to the level.
// - Create_direct: the same mirrors constructed, initialised, handed the same look and lights and
//   added to the level directly, without packets, posting, table or lock.
// Between iterations (untimed) every mirror leaves the level again. After the run our time is
// printed as a ratio of the direct one.

#include "BenchmarkSupport.h"
#include "ScratchLevelContent.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/ActorActivationDetails.h>
#include <Zelk2/Actors/ActorState.h>
#include <Zelk2/Actors/LightEmitter.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>

#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/Multiplayer/Fixtures/NullRootController.h"
#include "Zelk2/Multiplayer/Fixtures/RecordingHandler.h"
#include "Zelk2/Multiplayer/Fixtures/RecordingTransport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using Zelk2::Actors::LightEmitter;
using Zelk2::Actors::Multiplayer::RemoteActor;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	constexpr std::uint32_t MirrorCount = 1000;
	constexpr const char* MirrorMetadataPath = "Enemy/LizardFloat";

	Fixtures::LevelFile smallLevel()
	{
		Fixtures::LevelFile level;
		level.tileSetName = "Tiles";
		level.animatedTilesOffset = 1024;
		std::vector<Fixtures::LevelFileCell> cells(64 * 16);
		for (std::size_t x = 0; x < 64; x++) {
			cells[15 * 64 + x].tile = 1;
		}
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(64, 16, std::move(cells)));
		level.events.resize(64 * 16);
		level.events[12 * 64 + 4] = {std::uint16_t(Zelk2::EventType::PlayerStart), 0x00, 0, 0, {0x0F}};
		return level;
	}

	Benchmarks::ScratchLevelContent& content()
	{
		static Benchmarks::ScratchLevelContent c("remote-actors", {{"small", smallLevel()}});
		return c;
	}

	/** Keeps what the level posts until the frame runs it. */
	class PostingRoot final : public MultiplayerTesting::NullRootController
	{
	public:
		void InvokeAsyncWithOwner(std::weak_ptr<void>&& owner, Haxel::Containers::Function<void()>&& callback) override
		{
			static_cast<void>(owner);
			_posted.push_back(std::move(callback));
		}
		void RunPosted()
		{
			for (auto& callback : _posted) {
				callback();
			}
			_posted.clear();
		}

	private:
		std::vector<Haxel::Containers::Function<void()>> _posted;
	};

	class MirrorLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::OnPacketReceived;
		using MpLevelHandler::WriteLightEmitters;

		std::size_t listedCount()
		{
			Vorn::SpinLock::Guard guard(_lock);
			return _remoteActors.size();
		}
		/** Every mirror leaves the level and the table. */
		void dropMirrors()
		{
			for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : _actors) {
				if (RemoteActor::FromActor(actor.get()) != nullptr) {
					actor->SetState(Zelk2::Actors::ActorState::Destroyed, true);
				}
			}
			// No frame ran since they came: none of them is waiting for the pair search.
			_collisionMoveBuffer.clear();
			UpdateActorTree(1.0f);
			Vorn::SpinLock::Guard guard(_lock);
			_remoteActors.clear();
		}
	};

	/** A record's values, as the server wrote them and as the direct way hands them over. */
	struct Record
	{
		std::uint32_t Id;
		std::int32_t X;
		std::int32_t Y;
		std::vector<std::uint8_t> Payload;
	};

	std::vector<LightEmitter> recordLights()
	{
		LightEmitter a{};
		a.Pos = Vorn::Vector2f(0.0f, -4.0f);
		a.Intensity = 1.0f;
		a.RadiusNear = 10.0f;
		a.RadiusFar = 40.0f;
		LightEmitter b = a;
		b.Extent = 8.0f;
		return {a, b};
	}

	std::vector<Record> records()
	{
		std::vector<Record> out;
		const std::vector<LightEmitter> lights = recordLights();
		for (std::uint32_t i = 0; i < MirrorCount; i++) {
			Record record{MpLevelHandler::FirstNonPlayerActorId + i, std::int32_t(32 + (i % 60) * 32), std::int32_t(64 + (i / 60) * 16), {}};
			Haxel::IO::MemoryStream lightList(64);
			MirrorLevel::WriteLightEmitters(lightList, Vorn::Vector2f(0.0f, 0.0f), lights.data(), std::uint32_t(lights.size()));
			Zelk2::Multiplayer::LevelPackets::Server::CreateRemoteActor packet;
			packet.ActorId = record.Id;
			packet.Flags = 0x04;
			packet.PositionX = record.X;
			packet.PositionY = record.Y;
			packet.Depth = 500;
			packet.State = 0x200;
			packet.MetadataPath = Haxel::Containers::StringView(MirrorMetadataPath);
			packet.AnimationState = 1;
			packet.Rotation = 0;
			packet.ScaleX = 1.0f;
			packet.ScaleY = 1.0f;
			packet.RendererType = 0;
			packet.BlendingMode = 1;
			packet.Lights = Haxel::Containers::ArrayView<const std::uint8_t>(lightList.GetBuffer(), std::size_t(lightList.GetSize()));
			Zelk2::Multiplayer::PacketWriter writer;
			Zelk2::Multiplayer::LevelPackets::WritePacket(writer, packet);
			const auto payload = writer.GetPayload();
			record.Payload.assign(payload.begin(), payload.end());
			out.push_back(std::move(record));
		}
		return out;
	}

	/** A client's level on the small level, connected to a server peer that is never there. */
	struct Client
	{
		PostingRoot root;
		MultiplayerTesting::RecordingHandler handler;
		Zelk2::Multiplayer::NetworkManager manager;
		MultiplayerTesting::RecordingTransport transport{manager};
		std::shared_ptr<MirrorLevel> level;
		Peer server;

		Client()
		{
			content().Redirect();
			manager.CreateClient(&handler, "127.0.0.1", 7438, 0);
			server = transport.makeEnetPeer();
			if (!transport.connect(server).IsSuccessful()) {
				std::fprintf(stderr, "The client did not connect\n");
				std::abort();
			}
			content().Redirect();
			level = Zelk2::IScreenHandler::Create<MirrorLevel>(&root, &manager);
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = Haxel::Containers::String("bench/small");
			levelInit.PlayerCarryOvers[0].Type = 1;
			if (!level->Initialize(levelInit) || level->GetTileMap() == nullptr) {
				std::fprintf(stderr, "The level did not start\n");
				std::abort();
			}
			root.RunPosted();
			// The shipped content's (run from the source folder), cached before the runs: both ways find it there.
			if (Zelk2::ContentResolver::Get().RequestMetadata(MirrorMetadataPath, false) == nullptr) {
				std::fprintf(stderr, "The metadata did not load\n");
				std::abort();
			}
		}
		~Client()
		{
			level.reset();
			manager.Dispose();
		}
	};

	void Create_Zelk2(benchmark::State& state)
	{
		Client client;
		const std::vector<Record> all = records();
		for (auto _ : state) {
			for (const Record& record : all) {
				static_cast<void>(client.level->OnPacketReceived(client.server, std::uint8_t(ServerPacketType::CreateRemoteActor),
					Haxel::Containers::ArrayView<const std::uint8_t>(record.Payload.data(), record.Payload.size())));
			}
			client.root.RunPosted();
			state.PauseTiming();
			if (client.level->listedCount() != MirrorCount) {
				state.SkipWithError("the mirrors were not listed");
				break;
			}
			client.level->dropMirrors();
			state.ResumeTiming();
		}
		state.counters["mirrors"] = benchmark::Counter(double(MirrorCount));
	}

	void Create_direct(benchmark::State& state)
	{
		Client client;
		const std::vector<Record> all = records();
		const std::vector<LightEmitter> lights = recordLights();
		for (auto _ : state) {
			for (const Record& record : all) {
				std::shared_ptr<RemoteActor> mirror = std::make_shared<RemoteActor>();
				Zelk2::Actors::ActorActivationDetails details;
				details.Level = client.level.get();
				details.Position = Vorn::Vector3i(record.X, record.Y, 500);
				mirror->Initialize(details);
				mirror->SyncWithServer(0x04, 0x200, MirrorMetadataPath, Zelk2::AnimState(1), 0.0f, 1.0f, 1.0f, 0, 1);
				mirror->_lights.append(lights.begin(), lights.end());
				client.level->AddActor(std::move(mirror));
			}
			state.PauseTiming();
			client.level->dropMirrors();
			state.ResumeTiming();
		}
		state.counters["mirrors"] = benchmark::Counter(double(MirrorCount));
	}

	BENCHMARK(Create_Zelk2)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Create_direct)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2",
		"Zelk2 time / the direct one's (1,000 creation records applied beside the same mirrors made directly, at most 1.2)", {"mirrors"});
}
