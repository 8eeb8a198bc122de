#include <Zelk2/Actors/CollisionPairSearch.h>

#include <Vorn/Base/Random.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

using Vorn::AABBf;
using Zelk2::Collisions::DynamicTree;
using Zelk2::Collisions::PairSearch;
using Zelk2::Collisions::PairSearchWay;

namespace
{
	using PairList = std::vector<std::pair<std::int32_t, std::int32_t>>;

	/** A tree in the state a frame leaves it in before its pair search, and the entries searched from. */
	struct Scene
	{
		DynamicTree tree;
		std::vector<std::int32_t> entries;
	};

	/** The pairs `way` finds in `scene`, in the order the level's handlers take them: sorted, each once. */
	PairList pairsOf(Scene& scene, PairSearchWay way)
	{
		PairSearch search;
		PairSearch::Pairs found;
		search.Find(scene.tree, std::span<const std::int32_t>(scene.entries), found, way);
		PairList pairs(found.begin(), found.end());
		std::sort(pairs.begin(), pairs.end());
		pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
		return pairs;
	}

	/**
		`count` leaves of 16 to 48 pixels in a square with room for each, all moved; then every
		`entryEvery`-th one stays an entry, and of the rest every third keeps its moved flag, as a leaf
		re-inserted this frame by a search of another kind does.
	*/
	void fillRandom(Scene& scene, std::int32_t count, std::int32_t entryEvery, std::uint64_t seed)
	{
		Vorn::RandomGenerator random(seed, 54);
		const float size = std::sqrt(float(count)) * 64.0f;
		std::vector<std::int32_t> proxies;
		for (std::int32_t i = 0; i < count; i++) {
			const float x = random.NextFloatRange(-size / 2.0f, size / 2.0f);
			const float y = random.NextFloatRange(0.0f, size);
			proxies.push_back(scene.tree.CreateProxy({x, y, x + random.NextFloatRange(16.0f, 48.0f), y + random.NextFloatRange(16.0f, 48.0f)}, nullptr));
		}
		for (std::int32_t i = 0; i < count; i++) {
			if (i % entryEvery == 0) {
				scene.entries.push_back(proxies[std::size_t(i)]);
			} else if (i % 3 != 0) {
				scene.tree.ClearMoved(proxies[std::size_t(i)]);
			}
		}
	}

	struct SceneCase
	{
		const char* name;
		std::int32_t count;
		std::int32_t entryEvery;
	};

	class CollisionPairSearchTest : public ::testing::TestWithParam<SceneCase>
	{};

	std::string caseName(const ::testing::TestParamInfo<SceneCase>& info)
	{
		return info.param.name;
	}
}

TEST_P(CollisionPairSearchTest, EveryWayFindsThePairsOfTheWalks)
{
	Scene scene;
	fillRandom(scene, GetParam().count, GetParam().entryEvery, 0xC011DEull + std::uint64_t(GetParam().count));
	const PairList walks = pairsOf(scene, PairSearchWay::Walks);
	ASSERT_FALSE(walks.empty());
	for (const PairSearchWay way : {PairSearchWay::Chosen, PairSearchWay::Sweep}) {
		EXPECT_EQ(pairsOf(scene, way), walks) << "way " << int(way);
	}
}

// Few and many leaves, with shares of them searched from on both sides of where the chosen way changes.
INSTANTIATE_TEST_SUITE_P(Scenes, CollisionPairSearchTest,
	::testing::Values(SceneCase{"FewLeavesAllSearched", 12, 1}, SceneCase{"FewLeavesOneInFourSearched", 40, 4},
		SceneCase{"ManyLeavesAllSearched", 600, 1}, SceneCase{"ManyLeavesOneInTwoSearched", 600, 2},
		SceneCase{"ManyLeavesOneInFiftySearched", 600, 50}),
	caseName);

TEST(CollisionPairSearchEdgesTest, EdgesEmptyBoxesAndOddEntriesGiveTheSamePairsEveryWay)
{
	constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
	constexpr float Huge = std::numeric_limits<float>::max();
	// Floats a pixel apart: the tree's margin vanishes in rounding, so that stored edges can meet exactly.
	constexpr float X = 8388608.0f;
	Scene scene;
	DynamicTree& tree = scene.tree;
	// Leaves a and b touch edge to edge, c shares a's left edge, d reaches to negative coordinates
	// over the left of a, e reaches far beyond any level, f is nowhere, g was destroyed.
	const std::int32_t a = tree.CreateProxy({X, 0.0f, X + 10.0f, 10.0f}, nullptr);
	const std::int32_t b = tree.CreateProxy({X + 10.0f, 0.0f, X + 20.0f, 10.0f}, nullptr);
	const std::int32_t c = tree.CreateProxy({X, 5.0f, X + 4.0f, 30.0f}, nullptr);
	const std::int32_t d = tree.CreateProxy({X - 30.0f, -30.0f, X + 1.0f, 1.0f}, nullptr);
	const std::int32_t e = tree.CreateProxy({X + 15.0f, -Huge, Huge, Huge}, nullptr);
	const std::int32_t f = tree.CreateProxy({NaN, 0.0f, X + 10.0f, 10.0f}, nullptr);
	const std::int32_t g = tree.CreateProxy({X, 0.0f, X + 50.0f, 50.0f}, nullptr);
	tree.DestroyProxy(g);
	ASSERT_EQ(tree.GetFatAABB(a).R, tree.GetFatAABB(b).L);
	ASSERT_GT(c, a);
	// c moved without being searched from: a's pair with it is left to c's own search.
	tree.ClearMoved(a);
	tree.ClearMoved(b);
	tree.ClearMoved(d);
	tree.ClearMoved(e);
	scene.entries = {a, f, g, a, -1, 1 << 30, e};

	const PairList walks = pairsOf(scene, PairSearchWay::Walks);
	PairList expected = {{a, b}, {std::min(a, d), std::max(a, d)}, {std::min(b, e), std::max(b, e)}};
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(walks, expected);
	for (const PairSearchWay way : {PairSearchWay::Chosen, PairSearchWay::Sweep}) {
		EXPECT_EQ(pairsOf(scene, way), walks) << "way " << int(way);
	}
}

TEST(CollisionPairSearchEdgesTest, NoLiveEntryFindsNothingAndAddsToThePairsFound)
{
	Scene scene;
	const std::int32_t a = scene.tree.CreateProxy({0.0f, 0.0f, 10.0f, 10.0f}, nullptr);
	const std::int32_t b = scene.tree.CreateProxy({5.0f, 5.0f, 15.0f, 15.0f}, nullptr);
	PairSearch search;
	PairSearch::Pairs found;
	found.emplace_back(7, 8);
	const std::vector<std::int32_t> none = {-1, 99};
	for (const PairSearchWay way : {PairSearchWay::Chosen, PairSearchWay::Sweep, PairSearchWay::Walks}) {
		search.Find(scene.tree, std::span<const std::int32_t>(none), found, way);
	}
	ASSERT_EQ(found.size(), 1u);
	const std::vector<std::int32_t> both = {a, b};
	search.Find(scene.tree, std::span<const std::int32_t>(both), found, PairSearchWay::Sweep);
	ASSERT_EQ(found.size(), 2u);
	EXPECT_EQ(found[0], std::make_pair(7, 8));
	EXPECT_EQ(found[1], std::make_pair(a, b));
}
