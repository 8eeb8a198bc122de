#include "CollisionPairSearch.h"

#include <algorithm>
#include <bit>

using Vorn::AABBf;

namespace Zelk2::Collisions
{
	namespace
	{
		/** A float's order as an unsigned key: the sign bit set for positive numbers, every bit flipped for negative ones. */
		std::uint32_t orderedBits(float value) noexcept
		{
			const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
			return ((bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u);
		}
	}

	void PairSearch::Find(const DynamicTree& tree, std::span<const std::int32_t> entries, Pairs& pairs, PairSearchWay way)
	{
		std::int64_t live = 0;
		for (const std::int32_t entry : entries) {
			live += (tree.IsProxy(entry) ? 1 : 0);
		}
		if (live == 0) {
			return;
		}
		if (way == PairSearchWay::Chosen) {
			// A tree of n leaves has 2n - 1 nodes.
			const std::int64_t leaves = (std::int64_t(tree.GetNodeCount()) + 1) / 2;
			way = (live * WalkShare < leaves ? PairSearchWay::Walks : PairSearchWay::Sweep);
		}

		if (way == PairSearchWay::Walks) {
			for (const std::int32_t entry : entries) {
				if (!tree.IsProxy(entry)) {
					continue;
				}
				tree.Query(tree.GetFatAABB(entry), [&tree, &pairs, entry](std::int32_t proxy) {
					if (proxy != entry && !(proxy > entry && tree.IsMoved(proxy))) {
						pairs.emplace_back(std::min(proxy, entry), std::max(proxy, entry));
					}
					return true;
				});
			}
			return;
		}

		CollectLeaves(tree, entries);
		Sweep(pairs);
	}

	void PairSearch::CollectLeaves(const DynamicTree& tree, std::span<const std::int32_t> entries)
	{
		_entryMarks.resize(std::max(_entryMarks.size(), std::size_t(tree.GetNodeCapacity())), 0);
		std::size_t marked = 0;
		for (const std::int32_t entry : entries) {
			if (tree.IsProxy(entry) && _entryMarks[std::size_t(entry)] == 0) {
				_entryMarks[std::size_t(entry)] = 1;
				marked++;
			}
		}
		// Each mark is taken off as its leaf is met; only a leaf the tree could not link keeps its own.
		_leaves.clear();
		tree.ForEachLeaf([this, &marked](std::int32_t proxy, const AABBf& box, bool moved) {
			std::uint8_t& mark = _entryMarks[std::size_t(proxy)];
			_leaves.push_back({box, proxy, mark != 0, moved});
			marked -= mark;
			mark = 0;
		});
		if (marked != 0) {
			for (const std::int32_t entry : entries) {
				if (tree.IsProxy(entry)) {
					_entryMarks[std::size_t(entry)] = 0;
				}
			}
		}
	}

	namespace
	{
		/**
			Adds the overlapping pair of `first` and `second` when a walk would find it: from entry q a leaf p
			is found unless it is larger and moved itself, so the pair (low, high) is found from high when
			high is an entry, or else from low when low is one and high has not moved.
		*/
		template<class Leaf, class Pairs>
		void keep(const Leaf& first, const Leaf& second, Pairs& pairs)
		{
			const Leaf& low = (first.Proxy < second.Proxy ? first : second);
			const Leaf& high = (first.Proxy < second.Proxy ? second : first);
			if (high.Searched || (low.Searched && !high.Moved)) {
				pairs.emplace_back(low.Proxy, high.Proxy);
			}
		}
	}

	void PairSearch::Sweep(Pairs& pairs)
	{
		// The keys hold a leaf's left edge and its place, so that the sort moves 8-byte integers (a
		// sanitised box has no NaN edge).
		_sortKeys.clear();
		for (std::size_t i = 0; i < _leaves.size(); i++) {
			_sortKeys.push_back(std::uint64_t(orderedBits(_leaves[i].Box.L)) << 32 | std::uint64_t(i));
		}
		std::sort(_sortKeys.begin(), _sortKeys.end());
		_sorted.clear();
		for (const std::uint64_t key : _sortKeys) {
			_sorted.push_back(_leaves[std::size_t(key & 0xFFFFFFFFu)]);
		}

		const std::size_t count = _sorted.size();
		for (std::size_t i = 0; i < count; i++) {
			const Leaf& first = _sorted[i];
			for (std::size_t j = i + 1; j < count && _sorted[j].Box.L <= first.Box.R; j++) {
				const Leaf& second = _sorted[j];
				// Sorted, the second's left edge lies within the first's box: the rest of the overlap test, without branches.
				const bool overlaps = (first.Box.L <= second.Box.R) & (first.Box.T <= second.Box.B) & (second.Box.T <= first.Box.B);
				if (overlaps & (first.Searched | second.Searched)) {
					keep(first, second, pairs);
				}
			}
		}
	}
}
