// A client's frame of 1,000 mirrors of the server's actors beside a plain loop over the same
// histories. Each mirror holds eight position updates 16 ms apart (60 updates a second), its own
// stamps offset by a few milliseconds, in a level started headless; the clock (its test seam) moves
// by a millisecond a frame through the 16 ms after the newest update and back, so that every mirror
// moves in every frame and both sides walk the same parts of the histories. Ours is RemoteActor::OnUpdate
// of every mirror (the interpolation 64 ms behind, the frame's bookkeeping of the actor base; no
// shield, sugar rush, rev-up or glow). The peer interpolates the same eight entries of each history,
// held in plain arrays, with the same arithmetic (the clock read for each, as a mirror reads it) and
// writes the positions into an array. Both report the nanoseconds per mirror-frame
// ("ns_per_mirror_frame").

#include <Vorn/Base/Clock.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/Multiplayer/LevelPacketHandling.h>

#include "BenchmarkSupport.h"
#include "ScratchLevelContent.h"
#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/Multiplayer/Fixtures/NullRootController.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using Vorn::Vector2f;
using Zelk2::Actors::Multiplayer::RemoteActor;

namespace
{
	constexpr std::int32_t MirrorCount = 1000;
	constexpr std::int32_t LevelWidth = 128;
	constexpr std::int32_t LevelHeight = 64;
	constexpr std::int64_t UpdateSpacingMs = 16;
	/** Where the clock starts: 100 s. */
	constexpr std::uint64_t ClockNanoseconds = 100000000000ull;
	constexpr std::uint64_t NanosecondsPerMs = 1000000ull;

	/** The clock's milliseconds past its start; a frame moves it on by one, through the 16 ms between two updates and back. */
	std::uint64_t clockStep = 0;

	std::uint64_t frameClock()
	{
		return ClockNanoseconds + (clockStep % std::uint64_t(UpdateSpacingMs)) * NanosecondsPerMs;
	}

	/** The next frame's time for both sides: the mirrors move in every frame. */
	void nextFrame()
	{
		clockStep++;
	}

	/** An open level with a solid floor. */
	Fixtures::LevelFile openLevel()
	{
		Fixtures::LevelFile level;
		level.tileSetName = "Tiles";
		level.animatedTilesOffset = 1024;
		std::vector<Fixtures::LevelFileCell> cells(std::size_t(LevelWidth) * LevelHeight);
		for (std::int32_t x = 0; x < LevelWidth; x++) {
			cells[std::size_t(LevelHeight - 1) * LevelWidth + std::size_t(x)].tile = 1;
		}
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(LevelWidth, LevelHeight, cells));
		level.events.resize(cells.size());
		return level;
	}

	/** The peer's history of one mirror: the same entries in plain arrays. */
	struct PlainHistory
	{
		std::int64_t time[RemoteActor::HistoryLength];
		float x[RemoteActor::HistoryLength];
		float y[RemoteActor::HistoryLength];
		std::int32_t index;
	};

	struct Fixture
	{
		Benchmarks::ScratchLevelContent content{"remote-actor", {{"open", openLevel()}}};
		MultiplayerTesting::NullRootController root;
		std::shared_ptr<Zelk2::LevelHandler> level;
		std::vector<std::shared_ptr<RemoteActor>> mirrors;
		std::vector<PlainHistory> histories;
		std::vector<Vector2f> positions;

		Fixture()
		{
			Vorn::Clock::SetCounterSource(&frameClock);
			level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(&root);
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = "bench/open";
			if (!level->Initialize(levelInit)) {
				std::fprintf(stderr, "The benchmark's level did not start\n");
				std::abort();
			}
			const std::int64_t now = std::int64_t(Zelk2::Multiplayer::PacketHandling::NowMs());
			histories.resize(MirrorCount);
			positions.resize(MirrorCount);
			for (std::int32_t i = 0; i < MirrorCount; i++) {
				const Vector2f start(64.0f + float(i % 100) * 36.0f, 64.0f + float(i / 100) * 160.0f);
				auto mirror = std::make_shared<RemoteActor>();
				Zelk2::Actors::ActorActivationDetails details;
				details.Level = level.get();
				details.Position = Vorn::Vector3i(std::int32_t(start.X), std::int32_t(start.Y), 500);
				mirror->Initialize(details);

				// Eight updates, the newest up to 15 ms after the clock's start: the render time falls four or five entries back.
				PlainHistory& plain = histories[std::size_t(i)];
				const std::int64_t newest = now + std::int64_t(i % UpdateSpacingMs);
				for (std::int32_t k = 0; k < RemoteActor::HistoryLength; k++) {
					const std::int64_t time = newest - UpdateSpacingMs * (RemoteActor::HistoryLength - 1 - k);
					const Vector2f pos(start.X + 2.0f * float(k), start.Y - 1.0f * float(k));
					mirror->AddHistoryEntry(time, pos);
					plain.time[k] = time;
					plain.x[k] = pos.X;
					plain.y[k] = pos.Y;
				}
				plain.index = mirror->_historyIndex;
				mirrors.push_back(std::move(mirror));
			}
		}
	};

	Fixture& fixture()
	{
		static Fixture f;
		return f;
	}

	void Update_RemoteActor(benchmark::State& state)
	{
		Fixture& f = fixture();
		for (auto _ : state) {
			nextFrame();
			for (const std::shared_ptr<RemoteActor>& mirror : f.mirrors) {
				mirror->OnUpdate(1.0f);
			}
			benchmark::ClobberMemory();
		}
		state.counters["ns_per_mirror_frame"] =
			benchmark::Counter(double(state.iterations()) * MirrorCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}

	void Update_PlainArrays(benchmark::State& state)
	{
		Fixture& f = fixture();
		constexpr std::int32_t Mask = RemoteActor::HistoryMask;
		for (auto _ : state) {
			nextFrame();
			for (std::size_t m = 0; m < f.histories.size(); m++) {
				const PlainHistory& h = f.histories[m];
				const std::int64_t t = std::int64_t(Zelk2::Multiplayer::PacketHandling::NowMs()) - RemoteActor::InterpolationDelayMs;
				std::int32_t i = (h.index - 1) & Mask;
				if (t > h.time[i]) {
					continue;
				}
				std::int32_t j;
				while (true) {
					j = (i - 1) & Mask;
					if (j == h.index || t >= h.time[j]) {
						break;
					}
					i = j;
				}
				const std::int64_t dt = h.time[i] - h.time[j];
				if (dt <= 0) {
					f.positions[m] = Vector2f(h.x[i], h.y[i]);
				} else {
					const float k = float(t - h.time[j]) / float(dt);
					f.positions[m] = Vector2f(h.x[j] + (h.x[i] - h.x[j]) * k, h.y[j] + (h.y[i] - h.y[j]) * k);
				}
			}
			benchmark::DoNotOptimize(f.positions.data());
			benchmark::ClobberMemory();
		}
		state.counters["ns_per_mirror_frame"] =
			benchmark::Counter(double(state.iterations()) * MirrorCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}

	BENCHMARK(Update_RemoteActor)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Update_PlainArrays)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	fixture();
	const int result = Benchmarks::RunWithRatios(argc, argv, "RemoteActor", "Mirrors' update time / plain interpolation's time, per frame of 1,000 mirrors");
	Vorn::Clock::SetCounterSource(nullptr);
	return result;
}
