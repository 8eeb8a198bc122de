#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Primitives/AABB.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Actors
{
	class ActorBase;
}

namespace Zelk2::Collisions
{
	/**
		The broad phase of actor collisions: a balanced binary tree of boxes whose leaves are actors.

		Each leaf keeps a fattened box (the actor's box widened by `FatMargin`, and on a move also
		stretched ahead along its motion), so that an actor that moves a little, or keeps moving the same
		way, does not touch the tree every frame. A new leaf goes next to the sibling that adds the least
		perimeter, and the path back to the root is rebalanced with single rotations, which keeps the
		height logarithmic even for leaves inserted along a line.

		The level owns one tree. It creates a proxy when an actor joins the level and stores the
		returned index in the actor, moves the proxy after the actor moved, destroys it when the actor
		leaves, and walks the tree with `Query` for its pair search and its box and radius searches.
		Nodes live in one array that only grows, by doubling; proxy indexes stay valid across growth.

		The pair search of the level decides which pairs to report; the tree keeps for it a per-leaf
		"moved" flag, set whenever a leaf is (re)inserted, which the search reads and clears.

		Hostile numbers never reach the structure: every box the tree receives is first made sound.
		- A box with a NaN edge is "nowhere": the leaf stays allocated and keeps its actor, but its box is
		  empty, so it adds nothing to its ancestors' boxes and no query finds it; a query with a NaN box
		  finds nothing. A later move to a sound box makes the leaf findable again.
		- Edges beyond +-`CoordinateLimit` (infinities included) are clamped to it, so perimeters and
		  their sums stay finite and the insertion costs keep their meaning.
		- A box with an edge on the wrong side (left > right, top > bottom) has those edges swapped.
		- A NaN displacement component stretches nothing; a huge one is clamped like an edge.

		Not thread-safe: the level uses it on the main thread only.
	*/
	class DynamicTree
	{
	public:
		/** No node: the parent of the root, the children of a leaf, the end of the free list, a failed proxy. */
		static constexpr std::int32_t NullNode = -1;
		static constexpr std::int32_t InitialCapacity = 128;
		/** Margin around an actor's box on every side, in pixels. */
		static constexpr float FatMargin = 0.1f;
		/** How far ahead `MoveProxy` stretches a box, as a multiple of the frame's displacement. */
		static constexpr float DisplacementFactor = 4.0f;
		/** How much larger than the fresh fat box a stored box may grow before the leaf is re-fitted. */
		static constexpr float RefitSlack = 0.4f;
		/** Edges are clamped to +-this; far beyond any level, small enough that perimeter sums stay finite. */
		static constexpr float CoordinateLimit = 1.0e30f;
		/** Stack entries of `Query` kept in place; deeper paths spill to the heap. */
		static constexpr std::int32_t QueryStackInPlace = 256;

		DynamicTree();
		~DynamicTree();

		DynamicTree(const DynamicTree&) = delete;
		DynamicTree& operator=(const DynamicTree&) = delete;

		/**
			Adds a leaf for `actor` with `box` widened by `FatMargin`, marks it moved and returns its index
			(the actor's tree proxy). `actor` is not dereferenced and may be null. Returns `NullNode` and logs
			when the node array cannot grow.
		*/
		[[nodiscard]] std::int32_t CreateProxy(const Vorn::AABBf& box, Actors::ActorBase* actor);

		/**
			Re-fits the leaf `proxy` to an actor that moved. `box` is the actor's box for this frame (the
			level extends it back over the frame's motion); `displacement` is the frame's motion as velocity
			times the frame's time step, unscaled: the tree alone applies the `DisplacementFactor` stretch,
			so the caller must not multiply it again.
			The fat box is `box` widened by `FatMargin` and then stretched by `DisplacementFactor` x
			`displacement` on the side it moves to. The leaf stays as it is while its stored box contains
			`box` and lies within the fat box widened by a further `RefitSlack`; otherwise it is re-inserted
			with the fat box and marked moved. Returns whether it was re-inserted; false (and a logged reason)
			also for an index that is not a live leaf.
			Note that the slack bounds the trailing edge too: an actor that moves more than `RefitSlack` per
			frame is re-inserted every frame, and the stretch ahead only widens what its queries cover.
		*/
		bool MoveProxy(std::int32_t proxy, const Vorn::AABBf& box, Vorn::Vector2f displacement);

		/** Removes the leaf `proxy` and frees its node for reuse. An index that is not a live leaf is logged and ignored. */
		void DestroyProxy(std::int32_t proxy);

		/**
			Calls `callback(std::int32_t proxy) -> bool` for every leaf whose stored box overlaps `box`
			(touching edges count), child2's subtree before child1's; the search ends when the callback
			returns false. The callback must not create, move or destroy proxies. Allocates nothing while the
			path needs at most `QueryStackInPlace` entries.
		*/
		template<class Callback>
		void Query(const Vorn::AABBf& box, Callback&& callback) const;

		/**
			Calls `callback(std::int32_t proxy, const Vorn::AABBf& box, bool moved)` for every leaf linked into
			the tree (every leaf a `Query` can find), in index order, with its stored box and moved flag.
			The callback must not create, move or destroy proxies.
		*/
		template<class Callback>
		void ForEachLeaf(Callback&& callback) const;

		/** The actor of a live leaf; null for any other index. */
		Actors::ActorBase* GetActor(std::int32_t proxy) const noexcept;
		/** The box stored for a live leaf (sanitised; an empty box has L > R); `EmptyBox()` for any other index. */
		Vorn::AABBf GetFatAABB(std::int32_t proxy) const noexcept;
		/** Whether the leaf was (re)inserted since its flag was last cleared; false for any other index. */
		bool IsMoved(std::int32_t proxy) const noexcept;
		/** Clears the moved flag of a live leaf; any other index is ignored. */
		void ClearMoved(std::int32_t proxy) noexcept;
		/** Whether `proxy` names a live leaf of this tree. */
		bool IsProxy(std::int32_t proxy) const noexcept;

		/** Root index, `NullNode` when the tree is empty. */
		std::int32_t GetRoot() const noexcept { return _root; }
		/** Height of the root: 0 for a single leaf and for an empty tree. */
		std::int32_t GetHeight() const noexcept;
		/** Sum of the perimeters of all nodes over the root's: a quality measure, 0 for an empty tree. */
		float GetAreaRatio() const noexcept;
		std::int32_t GetNodeCount() const noexcept { return _nodeCount; }
		std::int32_t GetNodeCapacity() const noexcept { return _nodeCapacity; }
		/** Leaves inserted so far, re-insertions included. */
		std::int32_t GetInsertionCount() const noexcept { return _insertionCount; }

		/**
			Checks every invariant: links both ways, heights, inner boxes equal to the union of their
			children, the node count and the free list. Logs the first violation and returns false.
		*/
		[[nodiscard]] bool Validate() const;

		/** The smallest box containing both; an empty box (L > R) adds nothing. */
		static constexpr Vorn::AABBf Combine(const Vorn::AABBf& a, const Vorn::AABBf& b) noexcept
		{
			return {a.L < b.L ? a.L : b.L, a.T < b.T ? a.T : b.T, a.R > b.R ? a.R : b.R, a.B > b.B ? a.B : b.B};
		}

		/** The box a NaN edge turns into: it overlaps nothing and is the neutral element of `Combine`. */
		static Vorn::AABBf EmptyBox() noexcept;

		/** `box` as the tree stores it: NaN to `EmptyBox()`, edges clamped to +-`CoordinateLimit`, swapped edges put back in order. */
		static Vorn::AABBf Sanitize(const Vorn::AABBf& box) noexcept;

	private:
		/**
			What traversals read, 32 bytes, so that a node never straddles two cache lines; the leaf's
			actor and moved flag live apart in `LeafData`, read only once a leaf is reached.
		*/
		struct alignas(32) Node
		{
			/** Fattened box of a leaf; union of the children's boxes for an inner node. */
			Vorn::AABBf Box;
			/** Parent while in use (`NullNode` for the root); while free, the next free node (`NullNode` for the last). */
			std::int32_t Parent;
			/** Children; `NullNode` for a leaf. */
			std::int32_t Child1;
			std::int32_t Child2;
			/** 0 for a leaf, 1 + the larger child height for an inner node, -1 while free. */
			std::int32_t Height;

			bool IsLeaf() const noexcept { return Child1 == NullNode; }
		};

		struct LeafData
		{
			/** The leaf's actor; null for inner and free nodes. */
			Actors::ActorBase* Actor;
			/** Set when the leaf was (re)inserted since the level last cleared it. */
			bool Moved;
		};

		/** Takes a node from the free list, doubling the array when it is empty; `NullNode` (logged) when it cannot grow. */
		std::int32_t AllocateNode();
		/** Returns a node to the free list. */
		void FreeNode(std::int32_t node);
		/** Links a node whose box and actor are set, then rebalances the path up to the root. */
		void InsertLeaf(std::int32_t leaf);
		/** Unlinks a leaf; its node stays allocated. */
		void RemoveLeaf(std::int32_t leaf);
		/** One rotation at `node` when its children's heights differ by more than one; returns the index now at that place. */
		std::int32_t Balance(std::int32_t node);
		/** The rotation of `Balance`: the taller child (child2 when `risingIsChild2`) takes A's place and A goes under it. */
		std::int32_t RotateUp(std::int32_t node, bool risingIsChild2);
		/** Refreshes the heights and boxes from `node` up to the root, rebalancing each on the way. */
		void RefitUpwards(std::int32_t node);
		/** Doubles the node array; false (logged) when it cannot. */
		bool Grow();

		std::unique_ptr<Node[]> _nodes;
		/** Parallel to `_nodes`. */
		std::unique_ptr<LeafData[]> _leafData;
		std::int32_t _root;
		std::int32_t _nodeCount;
		std::int32_t _nodeCapacity;
		std::int32_t _freeList;
		std::int32_t _insertionCount;
		/** One past the highest node index ever taken from the free list: no node beyond it was ever in use. */
		std::int32_t _usedEnd;
	};

	// The accessors the pair search calls for every entry and every leaf it finds, kept inline.
	inline bool DynamicTree::IsProxy(std::int32_t proxy) const noexcept
	{
		return proxy >= 0 && proxy < _nodeCapacity && _nodes[proxy].Height == 0;
	}

	inline Actors::ActorBase* DynamicTree::GetActor(std::int32_t proxy) const noexcept
	{
		return (IsProxy(proxy) ? _leafData[proxy].Actor : nullptr);
	}

	inline Vorn::AABBf DynamicTree::GetFatAABB(std::int32_t proxy) const noexcept
	{
		return (IsProxy(proxy) ? _nodes[proxy].Box : EmptyBox());
	}

	inline bool DynamicTree::IsMoved(std::int32_t proxy) const noexcept
	{
		return IsProxy(proxy) && _leafData[proxy].Moved;
	}

	inline void DynamicTree::ClearMoved(std::int32_t proxy) noexcept
	{
		if (IsProxy(proxy)) {
			_leafData[proxy].Moved = false;
		}
	}

	template<class Callback>
	void DynamicTree::Query(const Vorn::AABBf& box, Callback&& callback) const
	{
		const Vorn::AABBf query = Sanitize(box);
		if (_root == NullNode || query.L > query.R) {
			return;
		}

		if (!_nodes[_root].Box.Overlaps(query)) {
			return;
		}
		// Only nodes that overlap are pushed (a child's box is tested before it is pushed, which spares
		// the stack the misses); child2 is pushed last, so its subtree is visited first.
		Haxel::Containers::SmallVector<std::int32_t, QueryStackInPlace> stack;
		stack.push_back(_root);
		while (!stack.empty()) {
			const std::int32_t index = stack.back();
			stack.pop_back();
			const Node& node = _nodes[index];
			if (node.IsLeaf()) {
				if (!callback(index)) {
					return;
				}
				continue;
			}
			if (_nodes[node.Child1].Box.Overlaps(query)) {
				stack.push_back(node.Child1);
			}
			if (_nodes[node.Child2].Box.Overlaps(query)) {
				stack.push_back(node.Child2);
			}
		}
	}

	template<class Callback>
	void DynamicTree::ForEachLeaf(Callback&& callback) const
	{
		for (std::int32_t i = 0; i < _usedEnd; i++) {
			const Node& node = _nodes[i];
			// A leaf has height 0; one that is not linked (only the root has no parent) is not in the tree.
			if (node.Height == 0 && (node.Parent != NullNode || i == _root)) {
				callback(i, node.Box, _leafData[i].Moved);
			}
		}
	}
}
