/*
 * Checks the actor broad-phase tree through its public calls: leaves are created, moved, queried
 * and destroyed, and the results are compared with hand-computed boxes or with a brute-force
 * record of what should be live. Each test builds its own tree, so the tests share no state.
 * Numeric expectations rest on two rules of the tree: a stored box is the given box grown by 0.1
 * on each side, and a refit stretches it by four times the displacement. The random and the
 * hostile-box tests also write their steps as bytes and keep them as fuzz seeds, so the steps must
 * be recorded in the order in which the tree receives them.
 */
#include <Zelk2/Actors/DynamicTree.h>

#include <Support/TestSupport.h>
#include <Vorn/Base/Random.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

using Vorn::AABBf;
using Zelk2::Actors::ActorBase;
using Zelk2::Collisions::DynamicTree;

namespace
{
	constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
	constexpr float Infinity = std::numeric_limits<float>::infinity();

	/** Distinct actor addresses that the tree stores and hands back but never dereferences. */
	ActorBase* actorToken(std::size_t i)
	{
		// Each char has its own address, so indices 0 to 4095 give distinct tokens; index 4096
		// gives token 0 again. A test that compares actors must therefore stay below 4096
		// different indices.
		static char tokens[4096];
		return reinterpret_cast<ActorBase*>(&tokens[i % sizeof(tokens)]);
	}

	/** What a test does to a tree, written in the input format of the tree's fuzz target and kept as a seed of it. */
	class FuzzScript
	{
	public:
		void Create(const AABBf& box)
		{
			_bytes += char(0);
			putBox(box);
		}
		void Move(std::size_t slot, const AABBf& box, Vorn::Vector2f displacement)
		{
			// A move takes 26 bytes: the operation, the slot, four floats of box and two of
			// displacement.
			_bytes += char(1);
			// The slot is written as a single byte, so it has to stay below 256 to name the same
			// leaf when read back.
			_bytes += char(slot);
			putBox(box);
			putFloat(displacement.X);
			putFloat(displacement.Y);
		}
		void Destroy(std::size_t slot)
		{
			_bytes += char(2);
			_bytes += char(slot);
		}
		void Query(const AABBf& box)
		{
			_bytes += char(3);
			putBox(box);
		}
		void Keep() const { Testing::KeepFuzzSeed("DynamicTreeFuzzer", _bytes); }

	private:
		void putFloat(float value)
		{
			char bytes[sizeof(float)];
			// Copying the raw bytes keeps NaN and infinite edges intact, which a conversion to
			// text or to an integer would not.
			std::memcpy(bytes, &value, sizeof(float));
			_bytes.append(bytes, sizeof(float));
		}
		void putBox(const AABBf& box)
		{
			putFloat(box.L);
			putFloat(box.T);
			putFloat(box.R);
			putFloat(box.B);
		}

		// Operations are appended with no separator or length, so the leading operation byte alone
		// decides how many bytes belong to it. Changing the layout of one operation shifts the
		// reading of everything after it.
		std::string _bytes;
	};

	// Collects the proxies in a set so that tests can compare them regardless of the order in
	// which the tree visits them. Because a set would silently swallow a repeated proxy, the
	// insertion itself is checked.
	std::set<std::int32_t> query(const DynamicTree& tree, const AABBf& box)
	{
		std::set<std::int32_t> found;
		tree.Query(box, [&](std::int32_t proxy) {
			EXPECT_TRUE(found.insert(proxy).second) << "proxy " << proxy << " reported twice";
			// Returning true asks for the next hit; false would end the query after the first.
			return true;
		});
		return found;
	}

	AABBf boxAt(float x, float y, float w = 20.0f, float h = 30.0f)
	{
		return {x, y, x + w, y + h};
	}

	void expectBoxNear(const AABBf& actual, const AABBf& expected)
	{
		// The margin of 0.1 has no exact float value, so stored edges are compared with a
		// tolerance far smaller than the margin itself.
		EXPECT_NEAR(actual.L, expected.L, 1e-4f);
		EXPECT_NEAR(actual.T, expected.T, 1e-4f);
		EXPECT_NEAR(actual.R, expected.R, 1e-4f);
		EXPECT_NEAR(actual.B, expected.B, 1e-4f);
	}
}

TEST(DynamicTreeTest, TheFirstLeafIsTheRootAndDestroyingTheOnlyLeafEmptiesTheTree)
{
	DynamicTree tree;
	EXPECT_EQ(tree.GetRoot(), DynamicTree::NullNode);
	EXPECT_TRUE(query(tree, boxAt(-1e6f, -1e6f, 2e6f, 2e6f)).empty());

	const std::int32_t proxy = tree.CreateProxy(boxAt(10, 20), actorToken(1));
	ASSERT_NE(proxy, DynamicTree::NullNode);
	EXPECT_EQ(tree.GetRoot(), proxy);
	EXPECT_EQ(tree.GetHeight(), 0);
	EXPECT_EQ(tree.GetActor(proxy), actorToken(1));
	// A fresh leaf counts as moved until ClearMoved is called, although MoveProxy has not touched
	// it.
	EXPECT_TRUE(tree.IsMoved(proxy));
	expectBoxNear(tree.GetFatAABB(proxy), {9.9f, 19.9f, 30.1f, 50.1f});

	tree.DestroyProxy(proxy);
	EXPECT_EQ(tree.GetRoot(), DynamicTree::NullNode);
	EXPECT_EQ(tree.GetNodeCount(), 0);
	EXPECT_FALSE(tree.IsProxy(proxy));
	EXPECT_TRUE(tree.Validate());
	// The freed node heads the free list again.
	EXPECT_EQ(tree.CreateProxy(boxAt(0, 0), actorToken(2)), proxy);
}

TEST(DynamicTreeTest, SixtyFourLeavesFitTheFirstArrayAndTheNextDoublesItWithEveryIndexKept)
{
	DynamicTree tree;
	EXPECT_EQ(tree.GetNodeCapacity(), 128);
	std::vector<std::int32_t> proxies;
	std::vector<AABBf> fatBoxes;
	// The 20 by 30 boxes stand 40 apart across and 50 apart down, so even their grown boxes do not
	// touch and a small probe can hit only one of them.
	for (int i = 0; i < 64; i++) {
		proxies.push_back(tree.CreateProxy(boxAt(float(i % 8) * 40.0f, float(i / 8) * 50.0f), actorToken(std::size_t(i))));
		fatBoxes.push_back(tree.GetFatAABB(proxies.back()));
	}
	// A binary tree with n leaves has n - 1 inner nodes: 64 + 63 = 127, one short of the capacity.
	EXPECT_EQ(tree.GetNodeCount(), 127);
	EXPECT_EQ(tree.GetNodeCapacity(), 128);

	// The 65th leaf needs a node for itself and one for its new parent, 129 in all, which forces
	// the array to grow.
	const std::int32_t last = tree.CreateProxy(boxAt(400, 400), actorToken(64));
	EXPECT_EQ(tree.GetNodeCount(), 129);
	EXPECT_EQ(tree.GetNodeCapacity(), 256);
	ASSERT_TRUE(tree.Validate());
	EXPECT_EQ(tree.GetActor(last), actorToken(64));
	for (int i = 0; i < 64; i++) {
		EXPECT_EQ(tree.GetActor(proxies[std::size_t(i)]), actorToken(std::size_t(i)));
		// The boxes are compared exactly here: growing the array must carry the stored values
		// over, not compute them again.
		EXPECT_EQ(tree.GetFatAABB(proxies[std::size_t(i)]), fatBoxes[std::size_t(i)]);
		EXPECT_EQ(query(tree, boxAt(float(i % 8) * 40.0f + 5.0f, float(i / 8) * 50.0f + 5.0f, 1, 1)), std::set<std::int32_t>{proxies[std::size_t(i)]});
	}
}

TEST(DynamicTreeTest, LeavesInsertedAlongALineKeepTheHeightLogarithmic)
{
	for (const int count : {100, 1000, 10000}) {
		DynamicTree tree;
		for (int i = 0; i < count; i++) {
			ASSERT_NE(tree.CreateProxy(boxAt(float(i) * 32.0f, 0.0f), actorToken(std::size_t(i))), DynamicTree::NullNode);
		}
		// The bound checked below is twice the height of a perfectly balanced tree, rounded up: 14
		// for 100 leaves, 20 for 1,000 and 28 for 10,000.
		ASSERT_TRUE(tree.Validate());
		// Without the rotations a line degenerates into a list of height count - 1.
		EXPECT_LE(tree.GetHeight(), 2 * int(std::ceil(std::log2(double(count))))) << count << " leaves";
	}
}

TEST(DynamicTreeTest, MoveProxyRefitsOnlyWhenTheStoredBoxNoLongerFits)
{
	// The stretch ahead is 4 x the displacement given, applied by the tree alone: a caller that passes
	// velocity x time step must not scale it again.
	struct Case
	{
		const char* name;
		AABBf moved;
		Vorn::Vector2f displacement;
		bool refitted;
		AABBf stored;
	};
	const AABBf start = boxAt(100, 100);
	const AABBf startFat = {99.9f, 99.9f, 120.1f, 130.1f};
	// Take the step of 1 px right: the box becomes (101, 100, 121, 130), the margin makes it
	// (100.9, 99.9, 121.1, 130.1), and the stretch of 4 moves only the right edge, to 125.1. The
	// last case still lies inside the old stored box, but is refitted because that box has become
	// far too large for it.
	const Case cases[] = {
		{"0.05 px right stays", boxAt(100.05f, 100), {0.05f, 0}, false, startFat},
		{"0.05 px up stays", boxAt(100, 99.95f), {0, -0.05f}, false, startFat},
		{"no motion stays", start, {0, 0}, false, startFat},
		{"1 px right is stretched 4 px right", boxAt(101, 100), {1, 0}, true, {100.9f, 99.9f, 125.1f, 130.1f}},
		{"1 px left is stretched 4 px left", boxAt(99, 100), {-1, 0}, true, {94.9f, 99.9f, 119.1f, 130.1f}},
		{"1 px down is stretched 4 px down", boxAt(100, 101), {0, 1}, true, {99.9f, 100.9f, 120.1f, 135.1f}},
		{"2 px up-left is stretched 8 px up and left", boxAt(98, 98), {-2, -2}, true, {89.9f, 89.9f, 118.1f, 128.1f}},
		{"a shrunk box is refitted to its smaller fat box", boxAt(105, 105, 5, 5), {0, 0}, true, {104.9f, 104.9f, 110.1f, 110.1f}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		DynamicTree tree;
		std::vector<std::int32_t> others;
		// The neighbours start at y 200, clear of every case's stored box, and give the refit a
		// tree with inner nodes to take the leaf out of and put it back into.
		for (int i = 0; i < 10; i++) {
			others.push_back(tree.CreateProxy(boxAt(float(i) * 30.0f, 200.0f), actorToken(std::size_t(i))));
		}
		const std::int32_t proxy = tree.CreateProxy(start, actorToken(99));
		const std::int32_t insertions = tree.GetInsertionCount();
		// Creation has already marked the leaf as moved; without clearing that, the cases that
		// expect no refit would see the flag set.
		tree.ClearMoved(proxy);

		EXPECT_EQ(tree.MoveProxy(proxy, c.moved, c.displacement), c.refitted);
		EXPECT_EQ(tree.IsMoved(proxy), c.refitted);
		// A refit inserts the leaf again exactly once, while a move that still fits leaves the
		// structure alone.
		EXPECT_EQ(tree.GetInsertionCount(), insertions + (c.refitted ? 1 : 0));
		expectBoxNear(tree.GetFatAABB(proxy), c.stored);
		EXPECT_EQ(tree.GetActor(proxy), actorToken(99));
		EXPECT_TRUE(tree.Validate());
		EXPECT_EQ(query(tree, c.moved).count(proxy), 1u);
	}
}

TEST(DynamicTreeTest, QueryCountsTouchingEdgesAndStopsWhenTheCallbackSaysSo)
{
	DynamicTree tree;
	std::vector<std::int32_t> proxies;
	for (int i = 0; i < 50; i++) {
		proxies.push_back(tree.CreateProxy(boxAt(float(i) * 100.0f, 0.0f, 10.0f, 10.0f), actorToken(std::size_t(i))));
	}
	// The stored box of leaf 3 is (299.9, -0.1, 310.1, 10.1): a query ending exactly on its edge finds it.
	EXPECT_EQ(query(tree, {280.0f, 0.0f, 299.9f, 5.0f}), std::set<std::int32_t>{proxies[3]});
	EXPECT_TRUE(query(tree, {280.0f, 0.0f, 299.8f, 5.0f}).empty());

	int calls = 0;
	// The box covers all 50 leaves, so a single call shows that the false return ended the walk.
	tree.Query({-1e6f, -1e6f, 1e6f, 1e6f}, [&](std::int32_t) {
		calls++;
		return false;
	});
	EXPECT_EQ(calls, 1);
}

TEST(DynamicTreeTest, TenThousandRandomStepsAgreeWithBruteForce)
{
	// The fixed seed gives the same steps on each run, so a step number in a failure message can
	// be reached again.
	Vorn::RandomGenerator random(0x7EE5EEDull, 34);
	DynamicTree tree;
	// What the tree should hold: each live proxy's actor and the actor's last tight box.
	std::map<std::int32_t, std::pair<ActorBase*, AABBf>> live;
	std::size_t nextActor = 0;
	std::size_t queries = 0;
	FuzzScript script;
	constexpr int ScriptedSteps = 400;

	const auto randomBox = [&](float extent) {
		const float x = random.NextFloatRange(-2000.0f, 2000.0f);
		const float y = random.NextFloatRange(-1000.0f, 1000.0f);
		return boxAt(x, y, random.NextFloatRange(0.0f, extent), random.NextFloatRange(0.0f, extent));
	};
	std::size_t slot = 0;
	// Picks a live entry and, as a side effect, leaves its position in `slot` for the recorder, so
	// it has to be called before `slot` is used. It needs a non-empty map, which the first branch
	// of the loop ensures by creating a leaf whenever none is live.
	const auto randomLive = [&]() {
		auto it = live.begin();
		slot = random.Next(0, std::uint32_t(live.size()));
		std::advance(it, slot);
		return it;
	};

	for (int step = 0; step < 10000; step++) {
		// Runs before step 400 acts, so the seed holds steps 0 to 399; later steps go into a
		// recorder that is thrown away.
		if (step == ScriptedSteps) {
			script.Keep();
		}
		FuzzScript ignored;
		FuzzScript& record = (step < ScriptedSteps ? script : ignored);
		const std::uint32_t action = random.Next(0, 100);
		// Creation takes about 30 steps in 100 and destruction 15, so the tree keeps growing by
		// some 15 leaves per 100 steps while freed nodes are reused.
		if (live.empty() || action < 30) {
			const AABBf box = randomBox(64.0f);
			record.Create(box);
			ActorBase* actor = actorToken(nextActor++);
			const std::int32_t proxy = tree.CreateProxy(box, actor);
			ASSERT_TRUE(tree.IsProxy(proxy));
			// The insertion fails if the tree returns an index that is still live, which would
			// make two actors share one leaf.
			ASSERT_TRUE(live.emplace(proxy, std::make_pair(actor, box)).second) << "proxy " << proxy << " handed out twice";
		} else if (action < 45) {
			const auto it = randomLive();
			record.Destroy(slot);
			tree.DestroyProxy(it->first);
			live.erase(it);
		} else if (action < 80) {
			const auto it = randomLive();
			// A reference into the record, so that assigning the moved box below also updates what
			// later queries are checked against.
			AABBf& box = it->second.second;
			// Mostly small steps, sometimes a jump across the level.
			const bool jump = random.Next(0, 10) == 0;
			const Vorn::Vector2f displacement = (jump ? Vorn::Vector2f(random.NextFloatRange(-1500.0f, 1500.0f), random.NextFloatRange(-800.0f, 800.0f))
											   : Vorn::Vector2f(random.NextFloatRange(-3.0f, 3.0f), random.NextFloatRange(-3.0f, 3.0f)));
			box = {box.L + displacement.X, box.T + displacement.Y, box.R + displacement.X, box.B + displacement.Y};
			record.Move(slot, box, displacement);
			(void)tree.MoveProxy(it->first, box, displacement);
		} else {
			const AABBf box = randomBox(400.0f);
			record.Query(box);
			const std::set<std::int32_t> found = query(tree, box);
			std::set<std::int32_t> expected;
			for (const auto& [proxy, entry] : live) {
				const AABBf stored = tree.GetFatAABB(proxy);
				// The stored box always covers the actor's box, so a query never misses an actor.
				ASSERT_TRUE(stored.Contains(entry.second)) << "step " << step << ", proxy " << proxy;
				// The exact expectation uses the stored boxes, since a query may rightly report an
				// actor whose own box lies just outside it. The check on the tight box then
				// demands that real overlaps are always among the hits.
				if (stored.Overlaps(box)) {
					expected.insert(proxy);
				}
				if (entry.second.Overlaps(box)) {
					ASSERT_EQ(found.count(proxy), 1u) << "step " << step << ", proxy " << proxy;
				}
			}
			ASSERT_EQ(found, expected) << "step " << step;
			queries++;
		}
		// The empty tree needs its own case, because 2 * 0 - 1 is not 0.
		ASSERT_EQ(tree.GetNodeCount(), live.empty() ? 0 : std::int32_t(2 * live.size() - 1)) << "step " << step;
		// Validation runs on every 16th step, so damage it reports may have arisen up to 15 steps
		// before the step named.
		if (step % 16 == 0) {
			ASSERT_TRUE(tree.Validate()) << "step " << step;
		}
	}
	ASSERT_TRUE(tree.Validate());
	for (const auto& [proxy, entry] : live) {
		EXPECT_EQ(tree.GetActor(proxy), entry.first);
	}
	// These two limits keep the test from passing on a run that hardly queried or kept its tree
	// nearly empty.
	EXPECT_GT(queries, 1000u);
	EXPECT_GT(live.size(), 100u);
}

TEST(DynamicTreeTest, HostileBoxesNeitherCorruptTheTreeNorHideOtherLeaves)
{
	// A box with a NaN edge, or with an edge on the wrong side, holds no point: its leaf stays in the
	// tree but no query finds it. Infinite and huge edges are clamped far outside any level.
	struct Case
	{
		const char* name;
		AABBf box;
		bool findable;
	};
	const Case cases[] = {
		{"NaN left", {NaN, 0, 10, 10}, false},
		{"NaN top", {0, NaN, 10, 10}, false},
		{"NaN right", {0, 0, NaN, 10}, false},
		{"NaN bottom", {0, 0, 10, NaN}, false},
		{"all NaN", {NaN, NaN, NaN, NaN}, false},
		{"left beyond right", {10, 0, 0, 10}, false},
		{"empty box handed back", DynamicTree::EmptyBox(), false},
		{"infinite everywhere", {-Infinity, -Infinity, Infinity, Infinity}, true},
		{"infinite to the right", {0, 0, Infinity, 10}, true},
		{"huge", {-1e38f, -1e38f, 3e38f, 3e38f}, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		DynamicTree tree;
		FuzzScript script;
		std::vector<std::pair<std::int32_t, AABBf>> normal;
		std::int32_t hostile = DynamicTree::NullNode;
		for (int i = 0; i < 40; i++) {
			// The odd box goes in after 17 ordinary leaves and before the other 23, so insertions
			// must cope with it already being in the tree.
			if (i == 17) {
				hostile = tree.CreateProxy(c.box, actorToken(999));
				script.Create(c.box);
			}
			const AABBf box = boxAt(float(i % 10) * 50.0f, float(i / 10) * 50.0f);
			normal.emplace_back(tree.CreateProxy(box, actorToken(std::size_t(i))), box);
			script.Create(box);
		}
		ASSERT_TRUE(tree.IsProxy(hostile));
		ASSERT_TRUE(tree.Validate());
		EXPECT_EQ(tree.GetActor(hostile), actorToken(999));
		// Neither NaN nor the overflow of huge extents may leak into the summed areas.
		EXPECT_TRUE(std::isfinite(tree.GetAreaRatio()));

		for (int i = 0; i < 40; i++) {
			const AABBf probe = boxAt(float(i % 10) * 50.0f + 5.0f, float(i / 10) * 50.0f + 5.0f, 2, 2);
			std::set<std::int32_t> expected{normal[std::size_t(i)].first};
			// For the box (0, 0, Infinity, 10) this adds the odd leaf to the ten probes of the
			// first row, at y 5 to 7, but not to the rows from y 55 on.
			if (c.findable && c.box.Overlaps(probe)) {
				expected.insert(hostile);
			}
			EXPECT_EQ(query(tree, probe), expected) << "probe " << i;
			script.Query(probe);
		}
		// A far query finds the hostile leaf only when its box reaches there.
		const AABBf far = {1e20f, 5.0f, 1e20f, 5.0f};
		EXPECT_EQ(query(tree, far).count(hostile), (c.findable && c.box.Overlaps(far)) ? 1u : 0u);

		// Moved back to a sound box the leaf is found again; moved to the hostile box once more it is not.
		EXPECT_TRUE(tree.MoveProxy(hostile, boxAt(1000, 1000), {0, 0}));
		EXPECT_EQ(query(tree, boxAt(1005, 1005, 1, 1)), std::set<std::int32_t>{hostile});
		(void)tree.MoveProxy(hostile, c.box, {NaN, Infinity});
		// The box that is infinite only to the right ends at y 10, yet the probe at y 1005 finds
		// it: the infinite downward displacement stretches its stored box, while the NaN part adds
		// nothing.
		EXPECT_EQ(query(tree, boxAt(1005, 1005, 1, 1)).count(hostile), c.findable ? 1u : 0u);
		ASSERT_TRUE(tree.Validate());
		// In the fuzz target's slots the hostile leaf is the 18th created.
		script.Move(17, boxAt(1000, 1000), {0, 0});
		script.Move(17, c.box, {NaN, Infinity});
		script.Query(boxAt(1005, 1005, 1, 1));
		script.Keep();

		tree.DestroyProxy(hostile);
		for (const auto& [proxy, box] : normal) {
			tree.DestroyProxy(proxy);
		}
		// With all 41 leaves destroyed, a count above zero would mean that an inner node was not
		// given back.
		EXPECT_EQ(tree.GetNodeCount(), 0);
		EXPECT_TRUE(tree.Validate());
	}
}

TEST(DynamicTreeTest, HostileQueriesAndDisplacementsStayBounded)
{
	DynamicTree tree;
	std::vector<std::int32_t> proxies;
	for (int i = 0; i < 30; i++) {
		proxies.push_back(tree.CreateProxy(boxAt(float(i) * 40.0f, 0.0f), actorToken(std::size_t(i))));
	}
	EXPECT_TRUE(query(tree, {NaN, NaN, NaN, NaN}).empty());
	EXPECT_TRUE(query(tree, {0, 0, NaN, 100}).empty());
	// Left lies beyond right, so this query holds no point although its edges span several leaves.
	EXPECT_TRUE(query(tree, {500, 0, 0, 100}).empty());
	EXPECT_EQ(query(tree, {-Infinity, -Infinity, Infinity, Infinity}).size(), proxies.size());

	// A NaN displacement stretches nothing; an infinite one stretches to the clamp, not to infinity.
	ASSERT_TRUE(tree.MoveProxy(proxies[0], boxAt(10, 0), {NaN, NaN}));
	expectBoxNear(tree.GetFatAABB(proxies[0]), {9.9f, -0.1f, 30.1f, 30.1f});
	ASSERT_TRUE(tree.MoveProxy(proxies[1], boxAt(50, 0), {Infinity, -Infinity}));
	const AABBf stretched = tree.GetFatAABB(proxies[1]);
	// The signs pick the edges: positive X stretches the right one, negative Y the top one.
	EXPECT_EQ(stretched.R, DynamicTree::CoordinateLimit);
	EXPECT_EQ(stretched.T, -DynamicTree::CoordinateLimit);
	// A single point far outside the other 29 leaves, so only the stretched leaf can contain it.
	EXPECT_EQ(query(tree, {1e29f, -1e29f, 1e29f, -1e29f}), std::set<std::int32_t>{proxies[1]});
	EXPECT_TRUE(std::isfinite(tree.GetAreaRatio()));
	EXPECT_TRUE(tree.Validate());
}

TEST(DynamicTreeTest, ProxiesThatAreNotLiveLeavesAreRefusedWithAReason)
{
	DynamicTree tree;
	const std::int32_t a = tree.CreateProxy(boxAt(0, 0), actorToken(1));
	const std::int32_t b = tree.CreateProxy(boxAt(100, 0), actorToken(2));
	const std::int32_t c = tree.CreateProxy(boxAt(200, 0), actorToken(3));
	tree.DestroyProxy(b);

	// With b gone, a and c hang under one parent, so the root is a live node but not a leaf.
	const std::int32_t inner = tree.GetRoot();
	// In turn a freed leaf, an inner node, the null index and an index beyond the array.
	for (const std::int32_t proxy : {b, inner, DynamicTree::NullNode, 5000}) {
		SCOPED_TRACE(proxy);
		// Captured anew for each proxy, so an error logged for an earlier one cannot satisfy the
		// check.
		Testing::LogCapture log;
		tree.DestroyProxy(proxy);
		EXPECT_FALSE(tree.MoveProxy(proxy, boxAt(0, 0), {50, 50}));
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "is not a leaf of the actor tree"));
		EXPECT_EQ(tree.GetActor(proxy), nullptr);
		EXPECT_FALSE(tree.IsMoved(proxy));
		EXPECT_TRUE(tree.Validate());
	}
	// A second destruction must not have put the node on the free list twice.
	const std::int32_t d = tree.CreateProxy(boxAt(300, 0), actorToken(4));
	const std::int32_t e = tree.CreateProxy(boxAt(400, 0), actorToken(5));
	EXPECT_NE(d, e);
	// Both new leaves must also differ from the two that stayed live throughout.
	EXPECT_EQ(std::set<std::int32_t>({a, c, d, e}).size(), 4u);
	EXPECT_TRUE(tree.Validate());
}
