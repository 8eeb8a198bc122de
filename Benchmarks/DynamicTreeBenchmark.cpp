// The actors' broad-phase tree beside brute force over the same boxes, one frame per iteration:
// - Movers: a level of 1k, 10k or 50k actors of which every tenth moves; each mover is re-fitted
//   (MoveProxy, the box extended back over the frame's motion) and its stored box queried, the
//   candidates narrowed to the actors whose boxes really overlap. Brute force moves the same actors
//   and tests each mover against every box in a branch-free loop. The tree reports its height, its area ratio and the share
//   of moves that re-inserted a leaf.
// - Pairs: 2,000 actors all moving, every touching pair found once: the tree re-fits every mover,
//   runs the level's pair search over them, sorts and drops repeated pairs and keeps those whose boxes
//   overlap; the peer tests all n (n - 1) / 2 pairs of the same boxes.
// - Search: the pair search alone over a still tree of 16 to 2,000 actors, every one, every second,
//   fourth or tenth of them searched from (marked moved), each way of the search beside all pairs of
//   the same stored boxes that hold a searched one; the crossover of the ways shows where the level's
//   choice between them must change. "Tree" is the way the search chooses itself.
// Both sides count the overlaps they find per frame ("overlaps", "pairs"), which must agree in size;
// the counters keep the work from being optimised away. (No DoNotOptimize on a counter that is read
// afterwards: with g++ 12 and this library's version its "+m,r" constraint can leave garbage in it.)

#include <Zelk2/Actors/CollisionPairSearch.h>
#include <Zelk2/Actors/DynamicTree.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <utility>
#include <vector>

using Vorn::AABBf;
using Vorn::Vector2f;
using Zelk2::Collisions::DynamicTree;
using Zelk2::Collisions::PairSearch;
using Zelk2::Collisions::PairSearchWay;

namespace
{
	/** Actors of 16 to 48 pixels in a square level with room of `spacing` x `spacing` pixels per actor. */
	struct Level
	{
		std::vector<AABBf> boxes;
		std::vector<Vector2f> velocities;
		std::vector<std::int32_t> movers;
		float size;

		Level(std::int32_t count, float spacing, std::int32_t moverEvery, unsigned seed)
			: size(std::sqrt(float(count)) * spacing)
		{
			std::mt19937 random(seed);
			std::uniform_real_distribution<float> position(0.0f, size);
			std::uniform_real_distribution<float> extent(16.0f, 48.0f);
			std::uniform_real_distribution<float> speed(-4.0f, 4.0f);
			for (std::int32_t i = 0; i < count; i++) {
				const float x = position(random);
				const float y = position(random);
				boxes.push_back({x, y, x + extent(random), y + extent(random)});
				velocities.push_back(i % moverEvery == 0 ? Vector2f(speed(random), speed(random)) : Vector2f());
				if (i % moverEvery == 0) {
					movers.push_back(i);
				}
			}
		}

		/** Moves actor `i` by its velocity, turning back at the level's edges; returns the box swept this frame. */
		AABBf Step(std::int32_t i)
		{
			AABBf& box = boxes[std::size_t(i)];
			Vector2f& velocity = velocities[std::size_t(i)];
			if ((box.L + velocity.X < 0.0f) || (box.R + velocity.X > size)) {
				velocity.X = -velocity.X;
			}
			if ((box.T + velocity.Y < 0.0f) || (box.B + velocity.Y > size)) {
				velocity.Y = -velocity.Y;
			}
			const AABBf previous = box;
			box = {box.L + velocity.X, box.T + velocity.Y, box.R + velocity.X, box.B + velocity.Y};
			return DynamicTree::Combine(previous, box);
		}
	};

	/** Overlap without branches, so that the brute-force loops vectorise: the strongest form of the peer. */
	inline int overlapBit(const AABBf& a, const AABBf& b)
	{
		return int(a.L <= b.R) & int(b.L <= a.R) & int(a.T <= b.B) & int(b.T <= a.B);
	}

	/**
		Movers per second, `count` per frame as `counter`, and with a tree its height and area ratio: the
		same columns for both sides of a line.
	*/
	void report(benchmark::State& state, const Level& level, const char* counter, std::int64_t count, const DynamicTree* tree = nullptr)
	{
		state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(level.movers.size()));
		state.counters[counter] = double(count) / double(state.iterations());
		if (tree != nullptr) {
			state.counters["height"] = tree->GetHeight();
			state.counters["area_ratio"] = tree->GetAreaRatio();
		}
	}

	constexpr float MoversSpacing = 128.0f;
	constexpr float PairsSpacing = 96.0f;

	/** The level's actors in a tree: the proxy of each actor, and the actor of each proxy (-1 for inner nodes). */
	struct Proxies
	{
		std::vector<std::int32_t> ofActor;
		std::vector<std::int32_t> actorOf;

		Proxies(DynamicTree& tree, const Level& level)
		{
			ofActor.reserve(level.boxes.size());
			for (const AABBf& box : level.boxes) {
				ofActor.push_back(tree.CreateProxy(box, nullptr));
			}
			// Moves never grow the array, so this covers every proxy of the run.
			actorOf.assign(std::size_t(tree.GetNodeCapacity()), -1);
			for (std::size_t i = 0; i < ofActor.size(); i++) {
				actorOf[std::size_t(ofActor[i])] = std::int32_t(i);
				tree.ClearMoved(ofActor[i]);
			}
		}
	};

	void Movers_Tree(benchmark::State& state)
	{
		Level level(std::int32_t(state.range(0)), MoversSpacing, 10, 34);
		DynamicTree tree;
		const Proxies proxies(tree, level);
		std::int64_t overlaps = 0;
		std::int64_t moves = 0;
		std::int64_t refits = 0;
		for (auto _ : state) {
			for (const std::int32_t i : level.movers) {
				const std::int32_t self = proxies.ofActor[std::size_t(i)];
				const AABBf swept = level.Step(i);
				refits += tree.MoveProxy(self, swept, level.velocities[std::size_t(i)]) ? 1 : 0;
				moves++;
				const AABBf& box = level.boxes[std::size_t(i)];
				tree.Query(tree.GetFatAABB(self), [&](std::int32_t proxy) {
					if (proxy != self && level.boxes[std::size_t(proxies.actorOf[std::size_t(proxy)])].Overlaps(box)) {
						overlaps++;
					}
					return true;
				});
				tree.ClearMoved(self);
			}
		}
		report(state, level, "overlaps", overlaps, &tree);
		state.counters["refit_share"] = double(refits) / double(std::max<std::int64_t>(moves, 1));
	}

	void Movers_BruteForce(benchmark::State& state)
	{
		Level level(std::int32_t(state.range(0)), MoversSpacing, 10, 34);
		std::int64_t overlaps = 0;
		for (auto _ : state) {
			for (const std::int32_t i : level.movers) {
				level.Step(i);
				const AABBf box = level.boxes[std::size_t(i)];
				std::int64_t found = 0;
				for (const AABBf& other : level.boxes) {
					found += overlapBit(box, other);
				}
				// The mover overlaps itself.
				overlaps += found - 1;
			}
		}
		report(state, level, "overlaps", overlaps);
	}

	BENCHMARK(Movers_Tree)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Movers_BruteForce)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

	void Pairs_Tree(benchmark::State& state)
	{
		Level level(std::int32_t(state.range(0)), PairsSpacing, 1, 2000);
		DynamicTree tree;
		const Proxies proxies(tree, level);
		std::vector<std::int32_t> moveBuffer;
		PairSearch search;
		PairSearch::Pairs pairBuffer;
		std::int64_t pairs = 0;
		for (auto _ : state) {
			moveBuffer.clear();
			pairBuffer.clear();
			for (const std::int32_t i : level.movers) {
				const AABBf swept = level.Step(i);
				tree.MoveProxy(proxies.ofActor[std::size_t(i)], swept, level.velocities[std::size_t(i)]);
				moveBuffer.push_back(proxies.ofActor[std::size_t(i)]);
			}
			search.Find(tree, std::span<const std::int32_t>(moveBuffer), pairBuffer);
			std::sort(pairBuffer.begin(), pairBuffer.end());
			pairBuffer.erase(std::unique(pairBuffer.begin(), pairBuffer.end()), pairBuffer.end());
			for (const auto& [a, b] : pairBuffer) {
				if (level.boxes[std::size_t(proxies.actorOf[std::size_t(a)])].Overlaps(level.boxes[std::size_t(proxies.actorOf[std::size_t(b)])])) {
					pairs++;
				}
			}
			for (const std::int32_t proxy : moveBuffer) {
				tree.ClearMoved(proxy);
			}
		}
		report(state, level, "pairs", pairs, &tree);
	}

	void Pairs_AllPairs(benchmark::State& state)
	{
		Level level(std::int32_t(state.range(0)), PairsSpacing, 1, 2000);
		std::int64_t pairs = 0;
		for (auto _ : state) {
			for (const std::int32_t i : level.movers) {
				level.Step(i);
			}
			const std::size_t count = level.boxes.size();
			for (std::size_t a = 0; a < count; a++) {
				const AABBf box = level.boxes[a];
				std::int64_t found = 0;
				for (std::size_t b = a + 1; b < count; b++) {
					found += overlapBit(box, level.boxes[b]);
				}
				pairs += found;
			}
		}
		report(state, level, "pairs", pairs);
	}

	BENCHMARK(Pairs_Tree)->Arg(2000)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Pairs_AllPairs)->Arg(2000)->Unit(benchmark::kMicrosecond);
	/** A still tree of the level's boxes, every `searchedEvery`-th leaf marked moved and searched from. */
	struct SearchScene
	{
		DynamicTree tree;
		std::vector<std::int32_t> entries;
		std::vector<AABBf> stored;
		std::vector<std::uint8_t> searched;

		explicit SearchScene(const benchmark::State& state)
		{
			const Level level(std::int32_t(state.range(0)), PairsSpacing, 1, 2000);
			const std::int32_t every = std::int32_t(state.range(1));
			for (std::size_t i = 0; i < level.boxes.size(); i++) {
				const std::int32_t proxy = tree.CreateProxy(level.boxes[i], nullptr);
				stored.push_back(tree.GetFatAABB(proxy));
				searched.push_back(i % std::size_t(every) == 0 ? 1 : 0);
				if (searched.back() != 0) {
					entries.push_back(proxy);
				} else {
					tree.ClearMoved(proxy);
				}
			}
		}
	};

	template<PairSearchWay Way>
	void searchPairs(benchmark::State& state)
	{
		SearchScene scene(state);
		PairSearch search;
		PairSearch::Pairs found;
		std::int64_t pairs = 0;
		for (auto _ : state) {
			found.clear();
			search.Find(scene.tree, std::span<const std::int32_t>(scene.entries), found, Way);
			std::sort(found.begin(), found.end());
			pairs += std::unique(found.begin(), found.end()) - found.begin();
		}
		state.counters["pairs"] = double(pairs) / double(state.iterations());
	}

	void Search_Tree(benchmark::State& state)
	{
		searchPairs<PairSearchWay::Chosen>(state);
	}
	void Search_Sweep(benchmark::State& state)
	{
		searchPairs<PairSearchWay::Sweep>(state);
	}
	void Search_Walks(benchmark::State& state)
	{
		searchPairs<PairSearchWay::Walks>(state);
	}

	void Search_AllPairs(benchmark::State& state)
	{
		const SearchScene scene(state);
		std::int64_t pairs = 0;
		for (auto _ : state) {
			const std::size_t count = scene.stored.size();
			for (std::size_t a = 0; a < count; a++) {
				const AABBf box = scene.stored[a];
				const int searched = scene.searched[a];
				std::int64_t found = 0;
				for (std::size_t b = a + 1; b < count; b++) {
					found += overlapBit(box, scene.stored[b]) & (searched | scene.searched[b]);
				}
				pairs += found;
			}
		}
		state.counters["pairs"] = double(pairs) / double(state.iterations());
	}

	/** Counts of actors on both sides of each change of way, every actor, every second, fourth or tenth searched from. */
	void searchCases(benchmark::internal::Benchmark* b)
	{
		for (const std::int64_t every : {1, 2, 4, 10}) {
			for (const std::int64_t count : {16, 32, 48, 64, 128, 512, 2000}) {
				b->Args({count, every});
			}
		}
		b->Unit(benchmark::kMicrosecond);
	}

	BENCHMARK(Search_Tree)->Apply(searchCases);
	BENCHMARK(Search_Sweep)->Apply(searchCases);
	BENCHMARK(Search_Walks)->Apply(searchCases);
	BENCHMARK(Search_AllPairs)->Apply(searchCases);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Tree", "Tree time / brute-force time (below 1: the tree is faster)", {"overlaps", "pairs"});
}
