// A client's level with 300 mirrors takes one actor update of the server's: every mirror's record
// with its position and animation block, and a few with two lights each, raw-deflated at level 9 as
// the server sends it (a full update, which is taken whatever its number, so the same bytes serve
// every iteration).
//
// - Update_Zelk2: the packet through the level's entry as the network thread reads it (inflated,
//   checked, posted), then the main thread's change as the next frame runs it: the level clock and
//   every record applied to its mirror under the lock.
// - Update_inflate: the same bytes inflated alone with zlib into a buffer kept between iterations,
//   the least any reader of the update does.
// - Update_plainApply: inflated as by Update_inflate, then every record written into the same mirrors
//   the plainest way (the mirrors' own work, which the first peer skips, without our checks, lock
//   and hand-over).
// After the run our time is printed as a ratio of the peer's.

#include "BenchmarkSupport.h"
#include "MpLevelStart.h"
#include "ScratchLevelContent.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/LightEmitter.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/Multiplayer/LevelPacketHandling.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/PacketEncoding.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>

#include "Zelk2/Multiplayer/Fixtures/ActorUpdateWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <unordered_map>
#include <cstring>
#include <vector>

using Zelk2::Actors::LightEmitter;
using Zelk2::Actors::Multiplayer::RemoteActor;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	constexpr std::uint32_t MirrorCount = 300;
	/** Every this many mirrors, one shines two lights. */
	constexpr std::uint32_t LitEvery = 30;
	constexpr const char* MirrorMetadataPath = "Enemy/LizardFloat";

	Benchmarks::ScratchLevelContent& content()
	{
		static Benchmarks::ScratchLevelContent c("actor-update", {{"small", Benchmarks::SmallLevel()}});
		return c;
	}

	class MirrorLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::OnPacketReceived;

		std::size_t listedCount()
		{
			Vorn::SpinLock::Guard guard(_lock);
			return _remoteActors.size();
		}
		RemoteActor* mirror(std::uint32_t id)
		{
			Vorn::SpinLock::Guard guard(_lock);
			const auto found = _remoteActors.find(id);
			return (found != _remoteActors.end() ? RemoteActor::FromActor(found->second.get()) : nullptr);
		}
	};

	std::int32_t mirrorX(std::uint32_t i)
	{
		return std::int32_t(32 + (i % 60) * 32);
	}
	std::int32_t mirrorY(std::uint32_t i)
	{
		return std::int32_t(64 + (i / 60) * 16);
	}

	/** The update: every mirror a little moved, its animation block as created, lights on a few. */
	std::vector<std::uint8_t> updatePayload()
	{
		MultiplayerTesting::UpdateBody body;
		body.Sequence = 1;
		body.Frames = 3600;
		body.Full = true;
		for (std::uint32_t i = 0; i < MirrorCount; i++) {
			namespace Flags = MultiplayerTesting::UpdateFlags;
			MultiplayerTesting::UpdateRecord& record = body.Records.emplace_back();
			record.Id = MpLevelHandler::FirstNonPlayerActorId + i;
			record.Flags = Flags::Position | Flags::Appearance | Flags::Visible;
			record.X = (mirrorX(i) + 2) * 512 + std::int32_t(i * 37 % 512);
			record.Y = mirrorY(i) * 512 - std::int32_t(i * 91 % 512);
			record.Animation = 1;
			record.Rotation = std::uint16_t(i * 211);
			record.RendererType = 0;
			if (i % LitEvery == 0) {
				record.Flags |= Flags::Lights;
				MultiplayerTesting::UpdateLight light;
				light.Y = -4;
				light.NearRadius = 10;
				light.FarRadius = 40;
				record.Lights = {light, light};
				record.Lights[1].Extent = 8;
			}
		}
		return MultiplayerTesting::updatePayload(body);
	}

	/** A client's level on the small level with the mirrors, connected to a server peer that is never there. */
	struct Client : Benchmarks::ClientLevel<MirrorLevel>
	{
		Client() : ClientLevel(content(), "small")
		{
			for (std::uint32_t i = 0; i < MirrorCount; i++) {
				Zelk2::Multiplayer::LevelPackets::Server::CreateRemoteActor packet;
				packet.ActorId = MpLevelHandler::FirstNonPlayerActorId + i;
				packet.Flags = 0x04;
				packet.PositionX = mirrorX(i);
				packet.PositionY = mirrorY(i);
				packet.Depth = 500;
				packet.State = 0x200;
				packet.MetadataPath = Haxel::Containers::StringView(MirrorMetadataPath);
				packet.AnimationState = 1;
				packet.ScaleX = 1.0f;
				packet.ScaleY = 1.0f;
				packet.RendererType = 0;
				packet.BlendingMode = 1;
				const std::uint8_t noLights = 0;
				packet.Lights = Haxel::Containers::ArrayView<const std::uint8_t>(&noLights, 1);
				Zelk2::Multiplayer::PacketWriter writer;
				Zelk2::Multiplayer::LevelPackets::WritePacket(writer, packet);
				static_cast<void>(level->OnPacketReceived(server, std::uint8_t(ServerPacketType::CreateRemoteActor), writer.GetPayload()));
			}
			root.RunPosted();
			if (level->listedCount() != MirrorCount) {
				Benchmarks::Fail("The mirrors were not made");
			}
		}
	};

	void Update_Zelk2(benchmark::State& state)
	{
		Client client;
		const std::vector<std::uint8_t> payload = updatePayload();
		const Haxel::Containers::ArrayView<const std::uint8_t> view(payload.data(), payload.size());
		for (auto _ : state) {
			static_cast<void>(client.level->OnPacketReceived(client.server, std::uint8_t(ServerPacketType::UpdateAllActors), view));
			client.root.RunPosted();
		}
		RemoteActor* lit = client.level->mirror(MpLevelHandler::FirstNonPlayerActorId);
		if (lit == nullptr || lit->_lights.size() != 2) {
			state.SkipWithError("the update was not applied");
		}
		state.counters["bytes"] = benchmark::Counter(double(payload.size()));
	}

	/** `payload` raw-inflated with zlib into `body`, `inflated` its length; false, and the run skipped, when it does not inflate. */
	bool inflateUpdate(benchmark::State& state, const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>& body, std::size_t& inflated)
	{
		z_stream z{};
		if (inflateInit2(&z, -15) != Z_OK) {
			state.SkipWithError("no inflater");
			return false;
		}
		z.next_in = const_cast<Bytef*>(payload.data());
		z.avail_in = uInt(payload.size());
		z.next_out = body.data();
		z.avail_out = uInt(body.size());
		const int result = inflate(&z, Z_FINISH);
		inflated = z.total_out;
		inflateEnd(&z);
		if (result != Z_STREAM_END) {
			state.SkipWithError("the update did not inflate");
			return false;
		}
		return true;
	}

	void Update_inflate(benchmark::State& state)
	{
		const std::vector<std::uint8_t> payload = updatePayload();
		std::vector<std::uint8_t> body(std::size_t(1) << 16);
		std::size_t inflated = 0;
		for (auto _ : state) {
			if (!inflateUpdate(state, payload, body, inflated)) {
				break;
			}
			benchmark::DoNotOptimize(body.data());
		}
		state.counters["bytes"] = benchmark::Counter(double(payload.size()));
		state.counters["inflated"] = benchmark::Counter(double(inflated));
	}

	/** The update's fields, read the plainest way: no bounds, the bytes are known good. */
	struct PlainCursor
	{
		const std::uint8_t* at;

		std::uint64_t varUint()
		{
			std::uint64_t value = 0;
			for (std::uint32_t shift = 0;; shift += 7) {
				const std::uint8_t byte = *at++;
				value |= std::uint64_t(byte & 0x7F) << shift;
				if ((byte & 0x80) == 0) {
					return value;
				}
			}
		}
		template<class T>
		T fixed()
		{
			T value;
			std::memcpy(&value, at, sizeof(T));
			at += sizeof(T);
			return value;
		}
	};

	/**
		The same update inflated with zlib, then every record written into its mirror in the plainest
		way the same work is done: a standard map to the mirrors, the history entry, the animation, the
		renderer's rotation, scale and type, the lights and the state bits, without the level's checks,
		its lock or its hand-over to the main thread.
	*/
	void Update_plainApply(benchmark::State& state)
	{
		Client client;
		const std::vector<std::uint8_t> payload = updatePayload();
		std::unordered_map<std::uint32_t, RemoteActor*> mirrors;
		for (std::uint32_t i = 0; i < MirrorCount; i++) {
			const std::uint32_t id = MpLevelHandler::FirstNonPlayerActorId + i;
			mirrors[id] = client.level->mirror(id);
		}
		std::vector<std::uint8_t> body(std::size_t(1) << 16);
		std::size_t inflated = 0;
		for (auto _ : state) {
			if (!inflateUpdate(state, payload, body, inflated)) {
				break;
			}
			const std::int64_t now = std::int64_t(Zelk2::Multiplayer::PacketHandling::NowMs());
			PlainCursor cursor{body.data()};
			static_cast<void>(cursor.varUint());
			static_cast<void>(cursor.varUint());
			const std::uint32_t count = std::uint32_t(cursor.varUint() >> 1);
			for (std::uint32_t i = 0; i < count; i++) {
				RemoteActor* mirror = mirrors[std::uint32_t(cursor.varUint())];
				const std::uint8_t flags = cursor.fixed<std::uint8_t>();
				if ((flags & 0x01) != 0) {
					const float x = float(cursor.fixed<std::int32_t>()) / 512.0f;
					const float y = float(cursor.fixed<std::int32_t>()) / 512.0f;
					mirror->_history[mirror->_historyIndex] = {now, Vorn::Vector2f(x, y)};
					mirror->_historyIndex = (mirror->_historyIndex + 1) & RemoteActor::HistoryMask;
				}
				if ((flags & 0x02) != 0) {
					const Zelk2::AnimState animation = Zelk2::AnimState(cursor.varUint());
					if (animation != mirror->_serverAnimation) {
						mirror->_serverAnimation = animation;
						static_cast<void>(mirror->SetAnimation(animation));
					}
					mirror->_renderer.SetRotation(float(cursor.fixed<std::uint16_t>()) * (2.0f * 3.14159265f / 65535.0f));
					const float scaleX = Zelk2::Multiplayer::HalfToFloat(cursor.fixed<std::uint16_t>());
					const float scaleY = Zelk2::Multiplayer::HalfToFloat(cursor.fixed<std::uint16_t>());
					mirror->_renderer.SetScale(Vorn::Vector2f(scaleX, scaleY));
					mirror->_renderer.SetRendererType(Zelk2::Actors::RendererType(cursor.fixed<std::uint8_t>()));
				}
				if ((flags & 0x80) != 0) {
					const std::uint8_t lights = cursor.fixed<std::uint8_t>();
					mirror->_lights.clear();
					for (std::uint8_t l = 0; l < lights; l++) {
						LightEmitter light;
						light.Pos.X = float(cursor.fixed<std::int16_t>());
						light.Pos.Y = float(cursor.fixed<std::int16_t>());
						light.Intensity = float(cursor.fixed<std::uint8_t>()) / 255.0f;
						light.Brightness = float(cursor.fixed<std::uint8_t>()) / 255.0f;
						const std::uint16_t nearRadius = cursor.fixed<std::uint16_t>();
						light.RadiusNear = float(nearRadius & 0x7FFF);
						light.RadiusFar = float(cursor.fixed<std::uint16_t>());
						light.Extent = ((nearRadius & 0x8000) != 0 ? float(cursor.fixed<std::uint16_t>()) : 0.0f);
						mirror->_lights.push_back(light);
					}
				}
				mirror->ApplyServerState(flags);
			}
			benchmark::DoNotOptimize(body.data());
		}
		state.counters["bytes"] = benchmark::Counter(double(payload.size()));
	}

	BENCHMARK(Update_Zelk2)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Update_inflate)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Update_plainApply)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2",
		"Zelk2 time / the peer's (a 300-actor update applied beside the same bytes inflated alone, at most 1.5, and beside them inflated and applied plainly)", {"bytes"});
}
