// Two steps of the level's frame beside plain peers, one frame per iteration:
// - Pass: 16 to 2,000 box-only actors of 16 to 48 pixels moving about an open level, as many to
//   the square pixel as at every count. The scene update moves them (each marks itself moved) and the
//   end of frame runs the collision pass: leaves re-fitted in the broad-phase tree, pairs searched
//   from the movers, each pair tested and handed to the actors' handlers. The peer moves the same
//   boxes the same way and tests all n (n - 1) / 2 pairs. A second peer does that and also keeps a
//   plain tree of the boxes as the level keeps its tree for its box and radius searches (a box that
//   moved more than 0.4 pixels is taken out and put back), work that all pairs alone skips. All count
//   the touching pairs ("pairs"), which must agree in size.
// - Region: the active region of a 200 x 100 level with 10,000 event tiles (all active once the
//   first update has run), 4 players apart and 1,000 event actors they keep alive. The peer scans
//   four 53 x 53 byte arrays, the cells of the four spawn boxes.
// The levels start headless, their files written with the tests' level writer.

#include <Shared/IO/FileSystem.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/UI/ControlScheme.h>

#include "BenchmarkSupport.h"
#include "ScratchLevelContent.h"
#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/LevelHandler/Fixtures/HeadlessRun.h"
#include "Zelk2/Tiles/Fixtures/MinimalTileSet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using Vorn::AABBf;
using Vorn::Vector2f;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;

namespace
{
	/** Room per mover, as in the tree's own benchmark: an open level of sqrt(count) x 96 pixels on a side. */
	constexpr float MoverSpacing = 96.0f;
	constexpr std::int32_t RegionWidth = 200;
	constexpr std::int32_t RegionHeight = 100;
	constexpr std::int32_t RegionEventTiles = 10000;
	constexpr std::int32_t RegionActors = 1000;
	constexpr std::int32_t SpawnBoxSide = 53;


	Benchmarks::ScratchLevelContent& content()
	{
		static Benchmarks::ScratchLevelContent c("level-frame");
		return c;
	}

	/** An empty level of `width` x `height` tiles; `events` per cell, or none. */
	Fixtures::LevelFile openLevel(std::int32_t width, std::int32_t height)
	{
		Fixtures::LevelFile level;
		level.tileSetName = "Tiles";
		level.animatedTilesOffset = 1024;
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(width, height, std::vector<Fixtures::LevelFileCell>(std::size_t(width) * height)));
		level.events.resize(std::size_t(width) * height);
		return level;
	}

	/** The level screen with its frame's steps in reach. */
	class BenchLevel : public Zelk2::LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::UpdateActiveRegion;
	};

	std::shared_ptr<BenchLevel> startLevel(MultiplayerTesting::NullRootController& root, const std::string& name, std::int32_t players)
	{
		std::shared_ptr<BenchLevel> level = Zelk2::IScreenHandler::Create<BenchLevel>(&root);
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = Haxel::Containers::String::concatenate(Haxel::Containers::StringView("bench/"),
			Haxel::Containers::StringView(name.data(), name.size()));
		for (std::int32_t i = 0; i < players; i++) {
			levelInit.PlayerCarryOvers[i].Type = std::uint8_t(1 + i);
		}
		if (!level->Initialize(levelInit)) {
			std::fprintf(stderr, "The level \"%s\" did not start\n", name.c_str());
			std::abort();
		}
		return level;
	}

	/** Boxes of 16 to 48 pixels moving up to 4 pixels a frame, turning back at the edges of a square. */
	struct Movers
	{
		std::vector<AABBf> boxes;
		std::vector<Vector2f> velocities;
		float size;

		explicit Movers(std::int32_t count) : size(std::sqrt(float(count)) * MoverSpacing)
		{
			std::mt19937 random{std::uint32_t(count)};
			std::uniform_real_distribution<float> position(0.0f, size - 48.0f);
			std::uniform_real_distribution<float> extent(16.0f, 48.0f);
			std::uniform_real_distribution<float> speed(-4.0f, 4.0f);
			for (std::int32_t i = 0; i < count; i++) {
				const float x = position(random);
				const float y = position(random);
				boxes.push_back({x, y, x + extent(random), y + extent(random)});
				velocities.push_back({speed(random), speed(random)});
			}
		}

		/** One frame's motion of box `i`: the same for both sides. */
		static void Step(AABBf& box, Vector2f& velocity, float size)
		{
			if ((box.L + velocity.X < 0.0f) || (box.R + velocity.X > size)) {
				velocity.X = -velocity.X;
			}
			if ((box.T + velocity.Y < 0.0f) || (box.B + velocity.Y > size)) {
				velocity.Y = -velocity.Y;
			}
			box = AABBf(box.L + velocity.X, box.T + velocity.Y, box.R + velocity.X, box.B + velocity.Y);
		}
	};

	/** A mover of the pass: its hitbox is its box; it counts its contacts and takes them. */
	class MovingBox final : public ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			SetState(ActorState::BoxOnlyCollisions, true);
			SetState(ActorState::Gravity | ActorState::TileCollisions, false);
			return true;
		}

		void OnUpdate(float) override
		{
			Movers::Step(_hitbox, _velocity, size);
			_position = Vector2f(_hitbox.L, _hitbox.T);
			SetState(ActorState::Moved, true);
		}

		bool OnHandleCollision(ActorBase*) override
		{
			(*pairs)++;
			return true;
		}

		float size = 0.0f;
		std::int64_t* pairs = nullptr;
	};

	void Pass_Level(benchmark::State& state)
	{
		MultiplayerTesting::NullRootController root;
		const Movers movers(std::int32_t(state.range(0)));
		const std::int32_t tiles = std::int32_t(movers.size / 32.0f) + 1;
		const std::string name = "pass" + std::to_string(state.range(0));
		content().WriteLevel(name, openLevel(tiles, tiles));
		std::shared_ptr<BenchLevel> level = startLevel(root, name, 0);
		std::int64_t pairs = 0;
		for (std::size_t i = 0; i < movers.boxes.size(); i++) {
			std::shared_ptr<MovingBox> box = std::make_shared<MovingBox>();
			Zelk2::Actors::ActorActivationDetails details;
			details.Level = level.get();
			details.Position = Vorn::Vector3i(std::int32_t(movers.boxes[std::size_t(i)].L), std::int32_t(movers.boxes[std::size_t(i)].T), 500);
			box->Initialize(details);
			box->_hitbox = movers.boxes[std::size_t(i)];
			box->_velocity = movers.velocities[std::size_t(i)];
			box->size = movers.size;
			box->pairs = &pairs;
			level->AddActor(std::move(box));
		}
		// The first frame pairs every actor added; the steady state follows.
		level->GetRootNode()->OnUpdate(1.0f);
		level->OnEndFrame();
		pairs = 0;
		for (auto _ : state) {
			level->GetRootNode()->OnUpdate(1.0f);
			level->OnEndFrame();
		}
		state.counters["pairs"] = double(pairs) / double(state.iterations());
	}

	/** The touching pairs among `boxes`, all n (n - 1) / 2 tested. */
	std::int64_t countAllPairs(const std::vector<AABBf>& boxes)
	{
		std::int64_t found = 0;
		const std::size_t count = boxes.size();
		for (std::size_t a = 0; a < count; a++) {
			const AABBf box = boxes[a];
			for (std::size_t b = a + 1; b < count; b++) {
				// Branch-free, as a brute force is written to be fast; touching edges count, as in the level.
				const AABBf& other = boxes[b];
				found += int(box.L <= other.R) & int(other.L <= box.R) & int(box.T <= other.B) & int(other.T <= box.B);
			}
		}
		return found;
	}

	void Pass_AllPairs(benchmark::State& state)
	{
		Movers movers(std::int32_t(state.range(0)));
		std::int64_t pairs = 0;
		const auto frame = [&movers]() {
			for (std::size_t i = 0; i < movers.boxes.size(); i++) {
				Movers::Step(movers.boxes[i], movers.velocities[i], movers.size);
			}
			return countAllPairs(movers.boxes);
		};
		frame();
		for (auto _ : state) {
			pairs += frame();
		}
		state.counters["pairs"] = double(pairs) / double(state.iterations());
	}

	/**
		The plainest tree that keeps what the level's tree keeps for its box and radius searches, written
		out without the level's guards: a leaf per box, widened by 0.1 and stretched by four times its
		motion; a moved leaf stays while its stored box holds the new one and is no more than 0.4 larger,
		and is otherwise taken out and put back next to the sibling that adds the least perimeter, the
		path to the root rebalanced by single rotations.
	*/
	class PlainTree
	{
	public:
		std::int32_t Create(const AABBf& box)
		{
			const std::int32_t leaf = Allocate();
			_nodes[std::size_t(leaf)].box = AABBf(box.L - 0.1f, box.T - 0.1f, box.R + 0.1f, box.B + 0.1f);
			Insert(leaf);
			return leaf;
		}

		void Move(std::int32_t leaf, const AABBf& box, const Vector2f& displacement)
		{
			AABBf fat(box.L - 0.1f, box.T - 0.1f, box.R + 0.1f, box.B + 0.1f);
			(displacement.X < 0.0f ? fat.L : fat.R) += 4.0f * displacement.X;
			(displacement.Y < 0.0f ? fat.T : fat.B) += 4.0f * displacement.Y;
			const AABBf& stored = _nodes[std::size_t(leaf)].box;
			if (stored.Contains(box) && AABBf(fat.L - 0.4f, fat.T - 0.4f, fat.R + 0.4f, fat.B + 0.4f).Contains(stored)) {
				return;
			}
			Remove(leaf);
			_nodes[std::size_t(leaf)].box = fat;
			Insert(leaf);
		}

	private:
		struct Node
		{
			AABBf box;
			std::int32_t parent = -1;
			std::int32_t child1 = -1;
			std::int32_t child2 = -1;
			std::int32_t height = 0;
		};

		static AABBf combine(const AABBf& a, const AABBf& b)
		{
			return AABBf(std::min(a.L, b.L), std::min(a.T, b.T), std::max(a.R, b.R), std::max(a.B, b.B));
		}
		static float perimeter(const AABBf& box)
		{
			return 2.0f * ((box.R - box.L) + (box.B - box.T));
		}

		std::int32_t Allocate()
		{
			if (!_free.empty()) {
				const std::int32_t node = _free.back();
				_free.pop_back();
				_nodes[std::size_t(node)] = Node();
				return node;
			}
			_nodes.emplace_back();
			return std::int32_t(_nodes.size() - 1);
		}

		void Insert(std::int32_t leaf)
		{
			if (_root < 0) {
				_root = leaf;
				_nodes[std::size_t(leaf)].parent = -1;
				return;
			}
			const AABBf box = _nodes[std::size_t(leaf)].box;
			std::int32_t index = _root;
			while (_nodes[std::size_t(index)].child1 >= 0) {
				const Node& node = _nodes[std::size_t(index)];
				const float combined = perimeter(combine(node.box, box));
				const float cost = 2.0f * combined;
				const float inheritance = 2.0f * (combined - perimeter(node.box));
				float childCost[2];
				for (int k = 0; k < 2; k++) {
					const Node& child = _nodes[std::size_t(k == 0 ? node.child1 : node.child2)];
					childCost[k] = perimeter(combine(child.box, box)) - (child.child1 >= 0 ? perimeter(child.box) : 0.0f) + inheritance;
				}
				if (cost < childCost[0] && cost < childCost[1]) {
					break;
				}
				index = (childCost[0] < childCost[1] ? node.child1 : node.child2);
			}
			const std::int32_t sibling = index;
			const std::int32_t oldParent = _nodes[std::size_t(sibling)].parent;
			const std::int32_t parent = Allocate();
			Node& p = _nodes[std::size_t(parent)];
			p.parent = oldParent;
			p.box = combine(box, _nodes[std::size_t(sibling)].box);
			p.height = _nodes[std::size_t(sibling)].height + 1;
			p.child1 = sibling;
			p.child2 = leaf;
			if (oldParent < 0) {
				_root = parent;
			} else if (_nodes[std::size_t(oldParent)].child1 == sibling) {
				_nodes[std::size_t(oldParent)].child1 = parent;
			} else {
				_nodes[std::size_t(oldParent)].child2 = parent;
			}
			_nodes[std::size_t(sibling)].parent = parent;
			_nodes[std::size_t(leaf)].parent = parent;
			Refit(parent);
		}

		void Remove(std::int32_t leaf)
		{
			if (leaf == _root) {
				_root = -1;
				return;
			}
			const std::int32_t parent = _nodes[std::size_t(leaf)].parent;
			const std::int32_t grandParent = _nodes[std::size_t(parent)].parent;
			const std::int32_t sibling = (_nodes[std::size_t(parent)].child1 == leaf ? _nodes[std::size_t(parent)].child2 : _nodes[std::size_t(parent)].child1);
			_free.push_back(parent);
			if (grandParent < 0) {
				_root = sibling;
				_nodes[std::size_t(sibling)].parent = -1;
				return;
			}
			(_nodes[std::size_t(grandParent)].child1 == parent ? _nodes[std::size_t(grandParent)].child1 : _nodes[std::size_t(grandParent)].child2) = sibling;
			_nodes[std::size_t(sibling)].parent = grandParent;
			Refit(grandParent);
		}

		void Refit(std::int32_t index)
		{
			while (index >= 0) {
				index = Balance(index);
				Node& node = _nodes[std::size_t(index)];
				node.height = 1 + std::max(_nodes[std::size_t(node.child1)].height, _nodes[std::size_t(node.child2)].height);
				node.box = combine(_nodes[std::size_t(node.child1)].box, _nodes[std::size_t(node.child2)].box);
				index = node.parent;
			}
		}

		/** The taller child rises into A's place when the heights differ by more than one. */
		std::int32_t Balance(std::int32_t a)
		{
			Node& A = _nodes[std::size_t(a)];
			if (A.child1 < 0 || A.height < 2) {
				return a;
			}
			const std::int32_t difference = _nodes[std::size_t(A.child2)].height - _nodes[std::size_t(A.child1)].height;
			if (difference >= -1 && difference <= 1) {
				return a;
			}
			const bool second = (difference > 1);
			const std::int32_t up = (second ? A.child2 : A.child1);
			const std::int32_t stay = (second ? A.child1 : A.child2);
			Node& U = _nodes[std::size_t(up)];
			const std::int32_t tall = (_nodes[std::size_t(U.child1)].height > _nodes[std::size_t(U.child2)].height ? U.child1 : U.child2);
			const std::int32_t small = (tall == U.child1 ? U.child2 : U.child1);
			U.parent = A.parent;
			if (U.parent < 0) {
				_root = up;
			} else if (_nodes[std::size_t(U.parent)].child1 == a) {
				_nodes[std::size_t(U.parent)].child1 = up;
			} else {
				_nodes[std::size_t(U.parent)].child2 = up;
			}
			U.child1 = a;
			U.child2 = tall;
			A.parent = up;
			(second ? A.child2 : A.child1) = small;
			_nodes[std::size_t(small)].parent = a;
			A.box = combine(_nodes[std::size_t(stay)].box, _nodes[std::size_t(small)].box);
			A.height = 1 + std::max(_nodes[std::size_t(stay)].height, _nodes[std::size_t(small)].height);
			U.box = combine(A.box, _nodes[std::size_t(tall)].box);
			U.height = 1 + std::max(A.height, _nodes[std::size_t(tall)].height);
			return up;
		}

		std::vector<Node> _nodes;
		std::vector<std::int32_t> _free;
		std::int32_t _root = -1;
	};

	/** All pairs as above, and each moved box re-fitted in the plain tree as the level re-fits its leaves. */
	void Pass_AllPairsAndRefits(benchmark::State& state)
	{
		Movers movers(std::int32_t(state.range(0)));
		PlainTree tree;
		std::vector<std::int32_t> leaves;
		for (const AABBf& box : movers.boxes) {
			leaves.push_back(tree.Create(box));
		}
		std::int64_t pairs = 0;
		const auto frame = [&]() {
			for (std::size_t i = 0; i < movers.boxes.size(); i++) {
				Movers::Step(movers.boxes[i], movers.velocities[i], movers.size);
				// The box reaches back over the frame's motion, as the level's does.
				const Vector2f& v = movers.velocities[i];
				AABBf box = movers.boxes[i];
				(v.X > 0.0f ? box.L : box.R) -= v.X;
				(v.Y > 0.0f ? box.T : box.B) -= v.Y;
				tree.Move(leaves[i], box, v);
			}
			return countAllPairs(movers.boxes);
		};
		frame();
		for (auto _ : state) {
			pairs += frame();
		}
		state.counters["pairs"] = double(pairs) / double(state.iterations());
	}

	/** An event actor that stays where it spawned. */
	class KeptActor final : public ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			_hitbox = AABBf(_position.X - 8.0f, _position.Y - 8.0f, _position.X + 8.0f, _position.Y + 8.0f);
			SetState(ActorState::BoxOnlyCollisions, true);
			return true;
		}
	};

	void Region_Level(benchmark::State& state)
	{
		MultiplayerTesting::NullRootController root;
		Fixtures::LevelFile file = openLevel(RegionWidth, RegionHeight);
		// Event tiles of a kind no actor stands for: they become active and make nothing.
		std::mt19937 random(10000);
		std::int32_t placed = 0;
		while (placed < RegionEventTiles) {
			Fixtures::LevelFileEvent& event = file.events[random() % file.events.size()];
			if (event.type == 0) {
				event.type = std::uint16_t(Zelk2::EventType::UnassignedEnemy);
				event.flags = 0x01;
				placed++;
			}
		}
		// A start for the four players, who are then spread over the level.
		file.events[std::size_t(2) * RegionWidth + 2] = {std::uint16_t(Zelk2::EventType::PlayerStart), 0x00, 0, 0, {0x0F}};
		content().WriteLevel("region", file);
		std::shared_ptr<BenchLevel> level = startLevel(root, "region", 4);
		const Vector2f spots[4] = {{40.0f * 32.0f, 25.0f * 32.0f}, {150.0f * 32.0f, 25.0f * 32.0f}, {40.0f * 32.0f, 75.0f * 32.0f},
			{150.0f * 32.0f, 75.0f * 32.0f}};
		for (std::size_t i = 0; i < level->GetPlayers().size(); i++) {
			level->GetPlayers()[i]->_position = spots[i % 4];
		}
		for (std::int32_t i = 0; i < RegionActors; i++) {
			const Vector2f& spot = spots[i % 4];
			std::shared_ptr<KeptActor> actor = std::make_shared<KeptActor>();
			Zelk2::Actors::ActorActivationDetails details;
			details.Level = level.get();
			details.Position = Vorn::Vector3i(std::int32_t(spot.X) + (i % 40 - 20) * 32, std::int32_t(spot.Y) + (i / 40 % 25 - 12) * 32, 510);
			details.ExtraState = ActorState::FromEventTile;
			details.EventType = Zelk2::EventType::UnassignedEnemy;
			actor->Initialize(details);
			level->AddActor(std::move(actor));
		}
		// The first update activates the tiles and takes the first checkpoint; the steady state follows.
		level->UpdateActiveRegion(1.0f);
		for (auto _ : state) {
			level->UpdateActiveRegion(1.0f);
		}
		state.counters["actors"] = double(level->GetActors().size());
	}

	void Region_RawScans(benchmark::State& state)
	{
		std::vector<std::uint8_t> boxes[4];
		std::mt19937 random(53);
		for (std::vector<std::uint8_t>& box : boxes) {
			box.resize(std::size_t(SpawnBoxSide) * SpawnBoxSide);
			for (std::uint8_t& cell : box) {
				cell = std::uint8_t(random() % 2);
			}
		}
		std::int64_t active = 0;
		for (auto _ : state) {
			for (const std::vector<std::uint8_t>& box : boxes) {
				for (std::int32_t y = 0; y < SpawnBoxSide; y++) {
					for (std::int32_t x = 0; x < SpawnBoxSide; x++) {
						active += box[std::size_t(y) * SpawnBoxSide + std::size_t(x)];
					}
				}
			}
			benchmark::DoNotOptimize(active);
		}
	}

	/** Counts of actors from a handful to the busiest levels; 2,000 is the headline. */
	void passCounts(benchmark::internal::Benchmark* b)
	{
		for (const std::int32_t count : {16, 32, 64, 128, 256, 512, 1000, 2000}) {
			b->Arg(count);
		}
	}

	BENCHMARK(Pass_Level)->Apply(passCounts)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Pass_AllPairs)->Apply(passCounts)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Pass_AllPairsAndRefits)->Apply(passCounts)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Region_Level)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Region_RawScans)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	content();
	Zelk2::UI::ControlScheme::Reset();
	return Benchmarks::RunWithRatios(argc, argv, "Level", "Level time / peer time (below 1: the level is faster)", {"pairs"});
}
