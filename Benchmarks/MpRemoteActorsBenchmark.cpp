// A client's level takes 1,000 creation records of the server's actors (distinct ids, one metadata
// path that is already cached, two lights each) and shows them.
//
// - Create_Zelk2: every record through the level's packet entry as the network thread reads it, then
//   the main thread's changes as the next frame runs them: the mirror made, initialised, handed the
//   server's look and its lights, listed and added to the level.
// - Create_direct: the same mirrors constructed, initialised, handed the same look and lights and
//   added to the level directly, without packets, posting, table or lock.
// - Create_plain: the work the packet path does by rule besides the direct one's, done plainly: each
//   record read into its generated struct, bounded (blending mode, content name, light list decoded
//   into a std::vector), copied into a plain struct posted as a std::function onto a std::vector;
//   then each posted change checks a std::unordered_map for the id, makes the mirror as the direct
//   way does and lists it under a std::mutex.
// Between iterations (untimed) every mirror leaves the level again. After the run our time is
// printed as a ratio of each peer's.

#include "BenchmarkSupport.h"
#include "MpLevelStart.h"
#include "ScratchLevelContent.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/ActorActivationDetails.h>
#include <Zelk2/Actors/ActorState.h>
#include <Zelk2/Actors/LightEmitter.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/ContentNames.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

using Zelk2::Actors::LightEmitter;
using Zelk2::Actors::Multiplayer::RemoteActor;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	constexpr std::uint32_t MirrorCount = 1000;
	constexpr const char* MirrorMetadataPath = "Enemy/LizardFloat";

	Benchmarks::ScratchLevelContent& content()
	{
		static Benchmarks::ScratchLevelContent c("remote-actors", {{"small", Benchmarks::SmallLevel()}});
		return c;
	}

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
	struct Client : Benchmarks::ClientLevel<MirrorLevel>
	{
		Client() : ClientLevel(content(), "small")
		{
			// The shipped content's (run from the source folder), cached before the runs: both ways find it there.
			if (Zelk2::ContentResolver::Get().RequestMetadata(MirrorMetadataPath, false) == nullptr) {
				Benchmarks::Fail("The metadata did not load");
			}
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

	/** A creation record once read and bounded, as a plain decoder keeps it. */
	struct PlainCreation
	{
		std::uint32_t Id;
		std::uint8_t Flags;
		Vorn::Vector3i Position;
		std::uint32_t State;
		std::string MetadataPath;
		std::uint32_t Animation;
		float Rotation;
		float ScaleX;
		float ScaleY;
		std::int32_t RendererType;
		std::int32_t BlendingMode;
		std::vector<LightEmitter> Lights;
	};

	/** The light list of a record (count byte, then records of 12 bytes, 14 with an extent); false when over 16 or cut. */
	bool plainLights(Haxel::Containers::ArrayView<const std::uint8_t> data, std::vector<LightEmitter>& lights)
	{
		Zelk2::Multiplayer::PacketReader reader(data);
		std::uint8_t count = 0;
		if (!reader.ReadValue(count)) {
			return true;
		}
		if (count > 16) {
			return false;
		}
		lights.reserve(count);
		for (std::uint8_t i = 0; i < count; i++) {
			std::int16_t x = 0;
			std::int16_t y = 0;
			std::uint8_t intensity = 0;
			std::uint8_t brightness = 0;
			std::uint16_t nearRadius = 0;
			std::uint16_t farRadius = 0;
			std::uint16_t extent = 0;
			if (!reader.ReadValue(x) || !reader.ReadValue(y) || !reader.ReadValue(intensity) || !reader.ReadValue(brightness) ||
				!reader.ReadValue(nearRadius) || !reader.ReadValue(farRadius) || ((nearRadius & 0x8000) != 0 && !reader.ReadValue(extent))) {
				return false;
			}
			lights.push_back(LightEmitter{Vorn::Vector2f(float(x), float(y)), float(intensity) / 255.0f, float(brightness) / 255.0f,
				float(nearRadius & 0x7FFF), float(farRadius), float(extent)});
		}
		return true;
	}

	void Create_plain(benchmark::State& state)
	{
		Client client;
		const std::vector<Record> all = records();
		std::vector<std::function<void()>> posted;
		std::unordered_map<std::uint32_t, std::shared_ptr<Zelk2::Actors::ActorBase>> table;
		std::mutex lock;
		MirrorLevel* level = client.level.get();
		const auto make = [&](const PlainCreation& creation) {
			if (table.find(creation.Id) != table.end()) {
				return;
			}
			std::shared_ptr<RemoteActor> mirror = std::make_shared<RemoteActor>();
			Zelk2::Actors::ActorActivationDetails details;
			details.Level = level;
			details.Position = creation.Position;
			mirror->Initialize(details);
			mirror->SyncWithServer(creation.Flags, creation.State, Haxel::Containers::StringView(creation.MetadataPath.data(), creation.MetadataPath.size()),
				Zelk2::AnimState(creation.Animation), creation.Rotation, creation.ScaleX, creation.ScaleY, creation.RendererType, creation.BlendingMode);
			mirror->_lights.append(creation.Lights.begin(), creation.Lights.end());
			{
				std::lock_guard<std::mutex> guard(lock);
				table.emplace(creation.Id, mirror);
			}
			level->AddActor(std::move(mirror));
		};
		for (auto _ : state) {
			for (const Record& record : all) {
				Zelk2::Multiplayer::LevelPackets::Server::CreateRemoteActor packet;
				if (Zelk2::Multiplayer::LevelPackets::ReadPacket(Haxel::Containers::ArrayView<const std::uint8_t>(record.Payload.data(), record.Payload.size()),
						packet) != Zelk2::Multiplayer::PacketReadResult::Read) {
					continue;
				}
				PlainCreation creation{packet.ActorId, packet.Flags, Vorn::Vector3i(packet.PositionX, packet.PositionY, packet.Depth), packet.State, {},
					packet.AnimationState, float(packet.Rotation) * float(2.0 * std::numbers::pi / 65535.0), packet.ScaleX, packet.ScaleY,
					std::int32_t(packet.RendererType), std::int32_t(packet.BlendingMode), {}};
				if (packet.BlendingMode > 4 || !Zelk2::IsSafeContentName(packet.MetadataPath) || !plainLights(packet.Lights, creation.Lights)) {
					continue;
				}
				creation.MetadataPath.assign(packet.MetadataPath.data(), packet.MetadataPath.size());
				posted.emplace_back([&make, creation = std::move(creation)]() { make(creation); });
			}
			for (const std::function<void()>& change : posted) {
				change();
			}
			posted.clear();
			state.PauseTiming();
			if (table.size() != MirrorCount) {
				state.SkipWithError("the mirrors were not listed");
				break;
			}
			client.level->dropMirrors();
			// Empty as ours is after its clear, which gives its memory back.
			std::unordered_map<std::uint32_t, std::shared_ptr<Zelk2::Actors::ActorBase>>().swap(table);
			state.ResumeTiming();
		}
		state.counters["mirrors"] = benchmark::Counter(double(MirrorCount));
	}

	BENCHMARK(Create_Zelk2)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Create_direct)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Create_plain)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2",
		"Zelk2 time / the peer's (1,000 creation records applied beside the same mirrors made directly, at most 1.2; and beside the same work done plainly)", {"mirrors"});
}
