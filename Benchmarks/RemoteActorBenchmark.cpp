// A client's frame of 1,000 mirrors of the server's actors beside two plain loops over the same
// histories. Each mirror holds eight position updates 16 ms apart (60 updates a second), its own
// stamps offset by a few milliseconds, in a level started headless; the clock (its test seam) moves
// by a millisecond a frame through the 16 ms after the newest update and back, so that every mirror
// moves in every frame and both sides walk the same parts of the histories. Ours is RemoteActor::OnUpdate
// of every mirror (the interpolation 64 ms behind, the frame's bookkeeping of the actor base; no
// shield, sugar rush, rev-up or glow). The first peer interpolates the same eight entries of each
// history, held in plain arrays, with the same arithmetic (the clock read for each, as a mirror reads
// it) and writes the positions into an array. The second does that and also what the actor base's
// frame step does for an actor without gravity, tile collisions or speed, over a plain struct per
// actor: the position, frame position and hitbox moved to the interpolated place, then the step's
// cooldown, speed limits, forces and zero move, the hitbox of an actor without metadata and the
// frozen countdown. Each reports the nanoseconds per mirror-frame ("ns_per_mirror_frame").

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

#include <algorithm>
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

	/** The second peer's actor: the history as the first peer's, and what the actor base's frame step reads and writes. */
	struct PlainActor
	{
		PlainHistory history;
		Vector2f position;
		Vector2f framePosition;
		float hitboxL, hitboxT, hitboxR, hitboxB;
		Vector2f velocity;
		Vector2f pushForce;
		float liftForce;
		float pushDamping;
		float maxVelocityX;
		float maxVelocityY;
		float unstuckCooldown;
		float freezeFrames;
		/** Null: the hitbox does not follow an animation. */
		const void* metadata;
		bool moved;
	};

	struct Fixture
	{
		Benchmarks::ScratchLevelContent content{"remote-actor", {{"open", openLevel()}}};
		MultiplayerTesting::NullRootController root;
		std::shared_ptr<Zelk2::LevelHandler> level;
		std::vector<std::shared_ptr<RemoteActor>> mirrors;
		std::vector<PlainHistory> histories;
		std::vector<Vector2f> positions;
		std::vector<PlainActor> actors;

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
				PlainActor& actor = actors.emplace_back();
				actor.history = plain;
				actor.position = actor.framePosition = start;
				actor.hitboxL = actor.hitboxR = start.X;
				actor.hitboxT = actor.hitboxB = start.Y;
				actor.velocity = actor.pushForce = Vector2f();
				actor.liftForce = 0.0f;
				actor.pushDamping = 0.9f;
				actor.maxVelocityX = actor.maxVelocityY = 16.0f;
				actor.unstuckCooldown = 0.0f;
				actor.freezeFrames = 0.0f;
				actor.metadata = nullptr;
				actor.moved = false;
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

	/** Where the history puts the actor at `t`; false past its newest entry. The same steps as a mirror's. */
	inline bool interpolatePlain(const PlainHistory& h, std::int64_t t, Vector2f& pos)
	{
		constexpr std::int32_t Mask = RemoteActor::HistoryMask;
		std::int32_t i = (h.index - 1) & Mask;
		if (t > h.time[i]) {
			return false;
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
			pos = Vector2f(h.x[i], h.y[i]);
		} else {
			const float k = float(t - h.time[j]) / float(dt);
			pos = Vector2f(h.x[j] + (h.x[i] - h.x[j]) * k, h.y[j] + (h.y[i] - h.y[j]) * k);
		}
		return true;
	}

	void Update_PlainArrays(benchmark::State& state)
	{
		Fixture& f = fixture();
		for (auto _ : state) {
			nextFrame();
			for (std::size_t m = 0; m < f.histories.size(); m++) {
				const std::int64_t t = std::int64_t(Zelk2::Multiplayer::PacketHandling::NowMs()) - RemoteActor::InterpolationDelayMs;
				Vector2f pos;
				if (interpolatePlain(f.histories[m], t, pos)) {
					f.positions[m] = pos;
				}
			}
			benchmark::DoNotOptimize(f.positions.data());
			benchmark::ClobberMemory();
		}
		state.counters["ns_per_mirror_frame"] =
			benchmark::Counter(double(state.iterations()) * MirrorCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}

	void Update_PlainActorStep(benchmark::State& state)
	{
		Fixture& f = fixture();
		const float timeMult = 1.0f;
		for (auto _ : state) {
			nextFrame();
			for (PlainActor& a : f.actors) {
				const std::int64_t t = std::int64_t(Zelk2::Multiplayer::PacketHandling::NowMs()) - RemoteActor::InterpolationDelayMs;
				Vector2f pos;
				if (interpolatePlain(a.history, t, pos)) {
					const float ox = pos.X - a.position.X;
					const float oy = pos.Y - a.position.Y;
					a.position = a.framePosition = pos;
					a.hitboxL += ox;
					a.hitboxR += ox;
					a.hitboxT += oy;
					a.hitboxB += oy;
					a.moved = true;
				}

				// The frame step of an actor without gravity or tile collisions.
				if (a.unstuckCooldown > 0.0f) {
					a.unstuckCooldown -= timeMult;
				}
				a.velocity.X = std::clamp(a.velocity.X, -a.maxVelocityX, a.maxVelocityX);
				const float accel = (a.pushForce.Y + a.liftForce) * timeMult;
				a.velocity.Y = std::clamp(a.velocity.Y + accel, -a.maxVelocityY, a.maxVelocityY);
				const float dx = (a.pushForce.X * timeMult + a.velocity.X) * timeMult;
				const float dy = (a.velocity.Y + 0.5f * accel) * timeMult;
				if (dx != 0.0f || dy != 0.0f) {
					a.position = a.position + Vector2f(dx, dy);
					a.hitboxL += dx;
					a.hitboxR += dx;
					a.hitboxT += dy;
					a.hitboxB += dy;
					a.moved = true;
				}
				if (a.pushForce.X != 0.0f) {
					const float damping = timeMult * a.pushDamping;
					a.pushForce.X = (a.pushForce.X > 0.0f ? std::max(0.0f, a.pushForce.X - damping) : std::min(0.0f, a.pushForce.X + damping));
				}
				if (a.metadata != nullptr) {
					a.hitboxL = a.position.X - 8.0f;
					a.hitboxR = a.position.X + 8.0f;
				}
				if (a.freezeFrames > 0.0f) {
					a.freezeFrames -= timeMult;
				}
			}
			benchmark::DoNotOptimize(f.actors.data());
			benchmark::ClobberMemory();
		}
		state.counters["ns_per_mirror_frame"] =
			benchmark::Counter(double(state.iterations()) * MirrorCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}

	BENCHMARK(Update_RemoteActor)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Update_PlainArrays)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Update_PlainActorStep)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	fixture();
	const int result = Benchmarks::RunWithRatios(argc, argv, "RemoteActor", "Mirrors' update time / a plain loop's time (interpolation alone; with the actor base's step), per frame of 1,000 mirrors");
	Vorn::Clock::SetCounterSource(nullptr);
	return result;
}
