#pragma once

#include "DynamicTree.h"
#include "Shared/Containers/SmallVector.h"
#include "Vorn/Primitives/AABB.h"

#include <cstdint>
#include <span>
#include <utility>

namespace Zelk2::Collisions
{
	/** How `PairSearch::Find` looks for the pairs; every way finds the same ones. */
	enum class PairSearchWay : std::uint8_t
	{
		/** The cheapest of the three for the tree's size and the share of leaves searched from. */
		Chosen,
		/** Every pair of leaves tested. */
		Scan,
		/** One sweep over the leaves sorted by their left edges. */
		Sweep,
		/** A walk of the tree for each entry. */
		Walks
	};

	/**
		The level's pair search over its broad-phase tree: for each entry (a leaf moved this frame), the
		leaves whose stored boxes overlap its own, touching edges included. A pair of two leaves that are
		both marked moved is reported from the larger one's side only, so that a pair an entry finds with a
		moved leaf that is not an entry of its own is left to the frame that searches from that leaf.

		A walk of the tree for each entry costs little when few leaves moved, but when most of them did,
		a sweep over all leaves sorted by their left edges meets each overlapping pair once and wins; below
		a few dozen leaves testing every pair is cheaper than any ordering. The three find the same pairs;
		the caller sorts them, which also fixes the order its handlers run in.

		Keeps its working copies between calls to spare allocations.
	*/
	class PairSearch
	{
	public:
		using Pairs = Haxel::Containers::SmallVector<std::pair<std::int32_t, std::int32_t>, 0>;

		/** While the leaves form at most this many pairs, all of them are tested. */
		static constexpr std::int64_t ScanLimit = 1024;
		/** The sweep is taken once at least one leaf in this many is an entry. */
		static constexpr std::int32_t SweepShare = 8;

		/**
			Appends to `pairs` each pair (smaller index first) that a leaf of `entries` forms as above,
			unsorted and possibly twice. Entries that are not live leaves are skipped; an entry may repeat.
		*/
		void Find(const DynamicTree& tree, std::span<const std::int32_t> entries, Pairs& pairs, PairSearchWay way = PairSearchWay::Chosen);

	private:
		/** A leaf as the scan and the sweep read it: its stored box, whether it is an entry and whether it is marked moved. */
		struct Leaf
		{
			Vorn::AABBf Box;
			std::int32_t Proxy;
			bool Searched;
			bool Moved;
		};

		void CollectLeaves(const DynamicTree& tree, std::span<const std::int32_t> entries);
		void Scan(Pairs& pairs) const;
		void Sweep(Pairs& pairs);

		/** Every leaf of the tree, in index order, and sorted by left edge with the sort's keys. */
		Haxel::Containers::SmallVector<Leaf, 0> _leaves;
		Haxel::Containers::SmallVector<Leaf, 0> _sorted;
		Haxel::Containers::SmallVector<std::uint64_t, 0> _sortKeys;
		/** A mark per node of the tree, set for the entries while the leaves are collected. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> _entryMarks;
	};
}
