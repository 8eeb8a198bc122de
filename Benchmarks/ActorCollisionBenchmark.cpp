// The actor's narrow-phase tests beside a naive loop over every pixel of the same masks, in the same
// run: masked frames of 64 × 64 pixels (a ring 6 pixels thick, and a disc that fits in its hole, so
// that neither test finds a pixel early and both walk their whole overlap). Ours samples every
// third row and column after the box rejections; the peer tests every pixel of the overlap, and for
// a turned frame maps every pixel through the same rotation. Cases: a box against an unrotated frame
// (IsCollidingWith), frame against frame unrotated and with one frame turned by half a radian
// (IsCollidingWithActor). Each reports the time of one test and whether it found a hit ("hit", 0 here).

#include "Zelk2/LevelHandler/ActorTestSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

using LevelTesting::TestActor;
using LevelTesting::TestSheet;
using Vorn::AABBf;
using Vorn::Vector2f;

namespace
{
	constexpr int Size = 64;
	constexpr float Angle = 0.5f;

	bool inRing(int x, int y)
	{
		const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
		const float r = std::sqrt(dx * dx + dy * dy);
		return r >= 25.0f && r < 31.0f;
	}
	bool inDisc(int x, int y)
	{
		const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
		return dx * dx + dy * dy < 14.0f * 14.0f;
	}

	/** The two frames and an actor showing each, the disc's centred in the ring's hole. */
	struct Scene
	{
		TestSheet ring{Size, Size, 32, 32, inRing};
		TestSheet disc{Size, Size, 32, 32, inDisc};
		std::shared_ptr<TestActor> ringActor = LevelTesting::makeActor(nullptr, {200.0f, 200.0f});
		std::shared_ptr<TestActor> discActor = LevelTesting::makeActor(nullptr, {204.0f, 203.0f});

		Scene()
		{
			ringActor->Show(ring);
			discActor->Show(disc);
			ringActor->_hitbox = AABBf(168.0f, 168.0f, 232.0f, 232.0f);
			discActor->_hitbox = AABBf(172.0f, 171.0f, 236.0f, 235.0f);
		}
	};

	/** The box in the ring's hole: its overlap with the frame is 28 × 28 pixels without a set one. */
	const AABBf HoleBox(186.0f, 186.0f, 214.0f, 214.0f);

	bool maskBit(const TestSheet& sheet, int x, int y)
	{
		return x >= 0 && y >= 0 && x < Size && y < Size && sheet.graphics.Mask->test(std::uint64_t(y) * Size + std::uint64_t(x));
	}

	/** Every pixel of the frame inside the box. */
	bool naiveBox(const Scene& s, const AABBf& box)
	{
		const int left = int(s.ringActor->_position.X) - 32;
		const int top = int(s.ringActor->_position.Y) - 32;
		const int x0 = std::max(left, int(box.L)), x1 = std::min(left + Size, int(box.R));
		const int y0 = std::max(top, int(box.T)), y1 = std::min(top + Size, int(box.B));
		for (int y = y0; y < y1; y++) {
			for (int x = x0; x < x1; x++) {
				if (maskBit(s.ring, x - left, y - top)) {
					return true;
				}
			}
		}
		return false;
	}

	/** Every pixel of the ring's frame, turned by `angle` about its hotspot, against the disc's frame. */
	bool naiveActors(const Scene& s, float angle)
	{
		const float c = std::cos(angle), sn = std::sin(angle);
		const Vector2f a = s.ringActor->_position;
		const Vector2f b = s.discActor->_position;
		for (int row = 0; row < Size; row++) {
			for (int column = 0; column < Size; column++) {
				if (!maskBit(s.ring, column, row)) {
					continue;
				}
				const float px = float(column - 32), py = float(row - 32);
				const float wx = a.X + c * px - sn * py;
				const float wy = a.Y + sn * px + c * py;
				const int u = int(std::lround(wx - b.X + 32.0f));
				const int v = int(std::lround(wy - b.Y + 32.0f));
				if (maskBit(s.disc, u, v)) {
					return true;
				}
			}
		}
		return false;
	}

	template<class Test>
	void run(benchmark::State& state, Test&& test)
	{
		bool hit = false;
		for (auto _ : state) {
			hit = test();
			benchmark::DoNotOptimize(hit);
		}
		state.counters["hit"] = (hit ? 1.0 : 0.0);
	}

	void BoxOurs(benchmark::State& state)
	{
		Scene s;
		run(state, [&] { return s.ringActor->IsCollidingWith(HoleBox); });
	}
	void BoxNaive(benchmark::State& state)
	{
		Scene s;
		run(state, [&] { return naiveBox(s, HoleBox); });
	}
	void ActorsOurs(benchmark::State& state)
	{
		Scene s;
		run(state, [&] { return s.ringActor->IsCollidingWithActor(*s.discActor); });
	}
	void ActorsNaive(benchmark::State& state)
	{
		Scene s;
		run(state, [&] { return naiveActors(s, 0.0f); });
	}
	void RotatedOurs(benchmark::State& state)
	{
		Scene s;
		s.ringActor->_renderer.SetRotation(Angle);
		run(state, [&] { return s.ringActor->IsCollidingWithActor(*s.discActor); });
	}
	void RotatedNaive(benchmark::State& state)
	{
		Scene s;
		run(state, [&] { return naiveActors(s, Angle); });
	}
}

BENCHMARK(BoxOurs);
BENCHMARK(BoxNaive);
BENCHMARK(ActorsOurs);
BENCHMARK(ActorsNaive);
BENCHMARK(RotatedOurs);
BENCHMARK(RotatedNaive);
