// The server's actor update for 32 players and 1,000 replicated actors, as a tick of the multiplayer
// frame builds it: the body (what changed, or everything) compressed with raw deflate at level 9.
//
// - Changed: a tenth of the actors moved since the last update (another tenth each iteration), the
//   players as they stand; Full: a forced complete update. Each is timed whole (body and compression)
//   beside zlib's raw deflate at level 9 of the same body alone (deflateInit2, deflate, deflateEnd, as
//   DeflateBenchmark's zlib side), so the ratio is what building the body adds to its compression.
// - ChangedBody and FullBody: the body alone beside a memcpy of its bytes.
// - "plain" beside each: the same rules over a flat array of snapshots (see PlainCrowd), with and
//   without the deflate, since a memcpy skips every comparison and conversion the rules ask for.
// The counter "bytes_per_update" is the compressed payload a peer receives. After the run our time
// is printed as a ratio of each peer's.

#include "BenchmarkSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>

#include "Zelk2/Multiplayer/Fixtures/NullRootController.h"

#include <Vorn/Base/Math.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using Haxel::Containers::ArrayView;
using Haxel::IO::MemoryStream;
using Zelk2::Multiplayer::MpLevelHandler;

namespace
{
	constexpr std::size_t PlayerCount = 32;
	constexpr std::size_t ActorCount = 1000;
	/** One actor in this many moves between two updates. */
	constexpr std::size_t ChangedEvery = 10;

	class StillActor : public Zelk2::Actors::ActorBase
	{
	};

	/** A level of players and replicated actors spread over a large map, without a level file. */
	class CrowdLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		~CrowdLevel() override
		{
			// The players are this benchmark's own: the level lets go of them before they go.
			_players.clear();
		}

		void populate()
		{
			for (std::size_t i = 0; i < PlayerCount; i++) {
				auto player = std::make_shared<Zelk2::Actors::Multiplayer::MpPeerPlayer>();
				player->_playerIndex = std::int32_t(i);
				player->_playerType = Zelk2::Actors::PlayerType::Zelk;
				player->_position = Vorn::Vector2f(64.0f + float(i) * 97.25f, 900.5f - float(i % 7) * 33.0f);
				_players.push_back(player.get());
				_owned.push_back(std::move(player));
			}
			Vorn::SpinLock::Guard guard(_lock);
			for (std::size_t i = 0; i < ActorCount; i++) {
				auto actor = std::make_shared<StillActor>();
				actor->_position = Vorn::Vector2f(float(i % 100) * 41.5f, float(i / 100) * 73.0f + 12.25f);
				actor->_renderer.SetRotation(float(i % 13) * 0.1f);
				RemotingActorInfo info;
				info.ActorID = std::uint32_t(256 + i);
				_remotingActors.emplace(actor.get(), std::move(info));
				_actors.push_back(actor);
			}
		}
		/** Moves the tenth of the actors that `step` names by a pixel. */
		void moveSome(std::size_t step)
		{
			for (std::size_t i = step % ChangedEvery; i < _actors.size(); i += ChangedEvery) {
				_actors[i]->_position.X += ((step / ChangedEvery) % 2 == 0 ? 1.0f : -1.0f);
			}
		}
		/** As a tick does after each update: the next one is full only when forced again. */
		void setFull(bool full)
		{
			_forceFullUpdate = full;
		}

	private:
		std::vector<std::shared_ptr<Zelk2::Actors::Player>> _owned;
	};

	struct Crowd
	{
		MultiplayerTesting::NullRootController root;
		std::shared_ptr<CrowdLevel> level;
		std::size_t step = 0;

		explicit Crowd(bool full)
		{
			level = Zelk2::IScreenHandler::Create<CrowdLevel>(&root, nullptr);
			level->populate();
			MemoryStream body(64 * 1024);
			// The first update sends everything; from then on only changes, unless forced.
			level->setFull(true);
			level->WriteActorUpdateBody(body);
			advance(full);
		}
		/** Gets the level ready for its next update. */
		void advance(bool full)
		{
			level->setFull(full);
			if (!full) {
				level->moveSome(step++);
			}
		}
		/** The body of the next update, for the peers' side. */
		std::vector<std::uint8_t> sampleBody(bool full)
		{
			MemoryStream body(64 * 1024);
			level->WriteActorUpdateBody(body);
			advance(full);
			return std::vector<std::uint8_t>(body.GetBuffer(), body.GetBuffer() + body.GetSize());
		}
	};

	void update(benchmark::State& state, bool full)
	{
		Crowd crowd(full);
		MemoryStream body(64 * 1024);
		MemoryStream compressed(1024);
		std::int64_t bytes = 0;
		for (auto _ : state) {
			crowd.level->WriteActorUpdateBody(body);
			const bool done = MpLevelHandler::CompressActorUpdate(ArrayView<const std::uint8_t>(body.GetBuffer(), std::size_t(body.GetSize())), compressed);
			benchmark::DoNotOptimize(done);
			bytes += compressed.GetSize();
			state.PauseTiming();
			crowd.advance(full);
			state.ResumeTiming();
		}
		state.counters["bytes_per_update"] = benchmark::Counter(double(bytes) / double(state.iterations()));
	}

	void deflateOnly(benchmark::State& state, bool full)
	{
		Crowd crowd(full);
		const std::vector<std::uint8_t> input = crowd.sampleBody(full);
		std::vector<std::uint8_t> output(input.size() + 1024);
		std::int64_t bytes = 0;
		for (auto _ : state) {
			z_stream z{};
			deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
			z.next_in = const_cast<Bytef*>(input.data());
			z.avail_in = uInt(input.size());
			z.next_out = output.data();
			z.avail_out = uInt(output.size());
			deflate(&z, Z_FINISH);
			bytes += std::int64_t(z.total_out);
			deflateEnd(&z);
			benchmark::DoNotOptimize(output.data());
		}
		state.counters["bytes_per_update"] = benchmark::Counter(double(bytes) / double(state.iterations()));
	}

	void bodyOnly(benchmark::State& state, bool full)
	{
		Crowd crowd(full);
		MemoryStream body(64 * 1024);
		for (auto _ : state) {
			crowd.level->WriteActorUpdateBody(body);
			benchmark::DoNotOptimize(body.GetBuffer());
			state.PauseTiming();
			crowd.advance(full);
			state.ResumeTiming();
		}
	}

	void copyOnly(benchmark::State& state, bool full)
	{
		Crowd crowd(full);
		const std::vector<std::uint8_t> input = crowd.sampleBody(full);
		std::vector<std::uint8_t> output(input.size());
		for (auto _ : state) {
			std::memcpy(output.data(), input.data(), input.size());
			benchmark::DoNotOptimize(output.data());
			benchmark::ClobberMemory();
		}
	}

	/**
		The same rules done plainly: each entry's state kept in one flat array of snapshots beside what
		was last sent, compared and written with a byte-at-a-time varint into a reused vector. It does
		the work the update's rules ask for (position and appearance in their wire forms, compared
		with what was sent, the changed fields written) and skips what a level has around it: actors
		as separate objects, their animation and renderer read through them, and the hash map.
	*/
	struct PlainCrowd
	{
		struct Snapshot
		{
			std::uint32_t Id;
			float X, Y;
			std::uint32_t Animation;
			float Rotation, ScaleX, ScaleY;
			std::uint8_t Renderer;
		};
		struct Sent
		{
			std::int32_t X, Y;
			std::uint32_t Animation;
			std::uint16_t Rotation, ScaleX, ScaleY;
			std::uint8_t Renderer;
		};
		std::vector<Snapshot> entries;
		std::vector<Sent> sent;
		std::vector<std::uint8_t> body;
		std::size_t step = 0;
		std::uint32_t sequence = 0;

		PlainCrowd()
		{
			for (std::size_t i = 0; i < PlayerCount; i++) {
				entries.push_back({std::uint32_t(i), 64.0f + float(i) * 97.25f, 900.5f - float(i % 7) * 33.0f, 0, 0.0f, 1.0f, 1.0f, 0});
			}
			for (std::size_t i = 0; i < ActorCount; i++) {
				entries.push_back({std::uint32_t(256 + i), float(i % 100) * 41.5f, float(i / 100) * 73.0f + 12.25f, 0, float(i % 13) * 0.1f, 1.0f, 1.0f, 0});
			}
			sent.resize(entries.size());
			body.reserve(64 * 1024);
			write(true);
		}
		void varint(std::uint64_t value)
		{
			while (value >= 0x80) {
				body.push_back(std::uint8_t(value | 0x80));
				value >>= 7;
			}
			body.push_back(std::uint8_t(value));
		}
		template<typename T>
		void fixed(T value)
		{
			std::uint8_t bytes[sizeof(T)];
			std::memcpy(bytes, &value, sizeof(T));
			body.insert(body.end(), bytes, bytes + sizeof(T));
		}
		void write(bool full)
		{
			body.clear();
			varint(sequence++);
			varint(1000);
			varint((std::uint64_t(entries.size()) << 1) | (full ? 1 : 0));
			for (std::size_t i = 0; i < entries.size(); i++) {
				const Snapshot& e = entries[i];
				Sent& last = sent[i];
				const std::int32_t x = std::int32_t(e.X * 512.0f), y = std::int32_t(e.Y * 512.0f);
				const float turn = 6.2831853f;
				const float angle = (e.Rotation < 0.0f ? e.Rotation + turn : e.Rotation);
				const std::uint16_t rotation = std::uint16_t(angle * 65535.0f / turn);
				const std::uint16_t scaleX = Vorn::Float32ToFloat16(e.ScaleX), scaleY = Vorn::Float32ToFloat16(e.ScaleY);
				const std::uint8_t renderer = (e.Renderer == 1 ? 0 : e.Renderer);
				const bool moved = full || x != last.X || y != last.Y;
				const bool looks = full || e.Animation != last.Animation || rotation != last.Rotation || scaleX != last.ScaleX || scaleY != last.ScaleY ||
					renderer != last.Renderer;
				varint(e.Id);
				body.push_back(std::uint8_t((moved ? 0x01 : 0) | (looks ? 0x02 : 0) | 0x04));
				if (moved) {
					fixed(x);
					fixed(y);
					last.X = x;
					last.Y = y;
				}
				if (looks) {
					varint(e.Animation);
					fixed(rotation);
					fixed(scaleX);
					fixed(scaleY);
					body.push_back(renderer);
					last = {last.X, last.Y, e.Animation, rotation, scaleX, scaleY, renderer};
				}
			}
		}
		void advance(bool full)
		{
			if (!full) {
				for (std::size_t i = PlayerCount + step % ChangedEvery; i < entries.size(); i += ChangedEvery) {
					entries[i].X += ((step / ChangedEvery) % 2 == 0 ? 1.0f : -1.0f);
				}
				step++;
			}
		}
	};

	void plainBody(benchmark::State& state, bool full, bool compress)
	{
		PlainCrowd crowd;
		crowd.advance(full);
		std::vector<std::uint8_t> output(64 * 1024);
		for (auto _ : state) {
			crowd.write(full);
			if (compress) {
				z_stream z{};
				deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
				z.next_in = crowd.body.data();
				z.avail_in = uInt(crowd.body.size());
				z.next_out = output.data();
				z.avail_out = uInt(output.size());
				deflate(&z, Z_FINISH);
				deflateEnd(&z);
			}
			benchmark::DoNotOptimize(output.data());
			benchmark::DoNotOptimize(crowd.body.data());
			state.PauseTiming();
			crowd.advance(full);
			state.ResumeTiming();
		}
	}

	void Changed_Zelk2(benchmark::State& state) { update(state, false); }
	void Changed_zlib(benchmark::State& state) { deflateOnly(state, false); }
	void Full_Zelk2(benchmark::State& state) { update(state, true); }
	void Full_zlib(benchmark::State& state) { deflateOnly(state, true); }
	void ChangedBody_Zelk2(benchmark::State& state) { bodyOnly(state, false); }
	void ChangedBody_memcpy(benchmark::State& state) { copyOnly(state, false); }
	void FullBody_Zelk2(benchmark::State& state) { bodyOnly(state, true); }
	void FullBody_memcpy(benchmark::State& state) { copyOnly(state, true); }
	void Changed_plain(benchmark::State& state) { plainBody(state, false, true); }
	void Full_plain(benchmark::State& state) { plainBody(state, true, true); }
	void ChangedBody_plain(benchmark::State& state) { plainBody(state, false, false); }
	void FullBody_plain(benchmark::State& state) { plainBody(state, true, false); }

	BENCHMARK(Changed_Zelk2)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Changed_zlib)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Changed_plain)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Full_Zelk2)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Full_zlib)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Full_plain)->Unit(benchmark::kMicrosecond);
	BENCHMARK(ChangedBody_Zelk2)->Unit(benchmark::kMicrosecond);
	BENCHMARK(ChangedBody_memcpy)->Unit(benchmark::kMicrosecond);
	BENCHMARK(ChangedBody_plain)->Unit(benchmark::kMicrosecond);
	BENCHMARK(FullBody_Zelk2)->Unit(benchmark::kMicrosecond);
	BENCHMARK(FullBody_memcpy)->Unit(benchmark::kMicrosecond);
	BENCHMARK(FullBody_plain)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2",
		"Zelk2 time / peer's (the update beside zlib's deflate of its body, at most 1.2; the body beside a memcpy of it, at most 3)",
		{"bytes_per_update"});
}
