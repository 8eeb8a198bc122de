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
		/** The cheaper of the two for the share of leaves searched from. */
		Chosen,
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

		A walk of the tree for each entry costs little while few leaves moved, but once a good share of
		them did, a sweep over all leaves sorted by their left edges meets each overlapping pair once and
		wins, down to a dozen leaves, where it still costs no more than testing every pair. Both find the
		same pairs; the caller sorts them, which also fixes the order its handlers run in.

		Keeps its working copies between calls to spare allocations.
	*/
	class PairSearch
	{
	public:
		using Pairs = Haxel::Containers::SmallVector<std::pair<std::int32_t, std::int32_t>, 0>;

		/** The walks are taken while fewer than one leaf in this many is an entry, the sweep otherwise. */
		static constexpr std::int32_t WalkShare = 3;

		/**
			Appends to `pairs` each pair (smaller index first) that a leaf of `entries` forms as above,
			unsorted and possibly twice. Entries that are not live leaves are skipped; an entry may repeat.
		*/
		void Find(const DynamicTree& tree, std::span<const std::int32_t> entries, Pairs& pairs, PairSearchWay way = PairSearchWay::Chosen);

	private:
		/** A leaf as the sweep reads it: its stored box, whether it is an entry and whether it is marked moved. */
		struct Leaf
		{
			Vorn::AABBf Box;
			std::int32_t Proxy;
			bool Searched;
			bool Moved;
		};

		void CollectLeaves(const DynamicTree& tree, std::span<const std::int32_t> entries);
		void Sweep(Pairs& pairs);

		/** Every leaf of the tree, in index order, and sorted by left edge with the sort's keys. */
		Haxel::Containers::SmallVector<Leaf, 0> _leaves;
		Haxel::Containers::SmallVector<Leaf, 0> _sorted;
		Haxel::Containers::SmallVector<std::uint64_t, 0> _sortKeys;
		/** A mark per node of the tree, set for the entries while the leaves are collected. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> _entryMarks;
	};
}
