/*
 * Keeps actors' boxes in a binary tree whose inner nodes hold the union of their two children, so
 * that overlap searches can skip whole branches. Nodes live in one array and are named by index;
 * unused ones form a free list. A proxy is the index of a leaf and stays the same however often
 * the leaf is moved, because a move unlinks and reinserts the same node. Insertion and removal
 * both finish by walking to the root, rebalancing and refitting on the way. Growing replaces the
 * arrays, so indices survive it but node references do not.
 */
#include "Zelk2/Actors/DynamicTree.h"

#include "Shared/Base/Log.h"

#include <algorithm>
#include <limits>
#include <new>

using Vorn::AABBf;

namespace Zelk2::Collisions
{
	namespace
	{
		/** (width + height) x 2, with an empty box measuring 0. Finite for every sanitised box. */
		float perimeter(const AABBf& box) noexcept
		{
			float width = box.R - box.L;
			float height = box.B - box.T;
			// Written as a negated comparison so that the infinite edges of an empty box, whose
			// width is minus infinity, also end up as 0.
			if (!(width > 0.0f)) {
				width = 0.0f;
			}
			if (!(height > 0.0f)) {
				height = 0.0f;
			}
			return 2.0f * (width + height);
		}

		// A box of zero width or height is not empty; only reversed or NaN edges make it so.
		bool isEmpty(const AABBf& box) noexcept
		{
			return !(box.L <= box.R && box.T <= box.B);
		}

		// Brings infinities back to the limit. Callers rule out NaN first, which clamping would
		// not remove.
		float clampCoordinate(float value) noexcept
		{
			return std::clamp(value, -DynamicTree::CoordinateLimit, DynamicTree::CoordinateLimit);
		}

		/** `box` grown by `margin` on every side; an empty box stays empty. */
		AABBf widen(const AABBf& box, float margin) noexcept
		{
			if (isEmpty(box)) {
				return box;
			}
			return {clampCoordinate(box.L - margin), clampCoordinate(box.T - margin), clampCoordinate(box.R + margin), clampCoordinate(box.B + margin)};
		}
	}

	DynamicTree::DynamicTree()
		: _root(NullNode), _nodeCount(0), _nodeCapacity(0), _freeList(NullNode), _insertionCount(0), _usedEnd(0)
	{
		// On failure (logged) the tree stays empty and the first insertion tries again.
		(void)Grow();
	}

	DynamicTree::~DynamicTree() = default;

	AABBf DynamicTree::EmptyBox() noexcept
	{
		constexpr float infinity = std::numeric_limits<float>::infinity();
		return {infinity, infinity, -infinity, -infinity};
	}

	AABBf DynamicTree::Sanitize(const AABBf& box) noexcept
	{
		// Also catches every NaN edge: a comparison with NaN is false.
		if (isEmpty(box)) {
			return EmptyBox();
		}
		return {clampCoordinate(box.L), clampCoordinate(box.T), clampCoordinate(box.R), clampCoordinate(box.B)};
	}

	// Doubles the node arrays, or creates them at the first call. Both new arrays are allocated
	// before any member changes, so a failure leaves the tree usable as it was.
	bool DynamicTree::Grow()
	{
		// Doubling a larger capacity would overflow the 32-bit index.
		if (_nodeCapacity > std::numeric_limits<std::int32_t>::max() / 2) {
			LOGE("The actor tree cannot grow beyond {} nodes", _nodeCapacity);
			return false;
		}
		const std::int32_t capacity = (_nodeCapacity > 0 ? _nodeCapacity * 2 : InitialCapacity);
		std::unique_ptr<Node[]> nodes(new (std::nothrow) Node[capacity]());
		std::unique_ptr<LeafData[]> leafData(new (std::nothrow) LeafData[capacity]());
		if (nodes == nullptr || leafData == nullptr) {
			LOGE("Cannot grow the actor tree to {} nodes", capacity);
			return false;
		}
		std::copy(_nodes.get(), _nodes.get() + _nodeCapacity, nodes.get());
		std::copy(_leafData.get(), _leafData.get() + _nodeCapacity, leafData.get());
		for (std::int32_t i = _nodeCapacity; i < capacity; i++) {
			// A free node has height -1 and uses Parent as its link to the next free one. Growing
			// from 16 to 32 chains 16 to 17 and so on up to 31, which ends the list.
			nodes[i].Parent = (i + 1 < capacity ? i + 1 : NullNode);
			nodes[i].Child1 = NullNode;
			nodes[i].Child2 = NullNode;
			nodes[i].Height = -1;
		}
		// New nodes go behind the nodes still free, so those are handed out first.
		if (_freeList == NullNode) {
			_freeList = _nodeCapacity;
		} else {
			std::int32_t tail = _freeList;
			while (nodes[tail].Parent != NullNode) {
				tail = nodes[tail].Parent;
			}
			nodes[tail].Parent = _nodeCapacity;
		}
		_nodes = std::move(nodes);
		_leafData = std::move(leafData);
		_nodeCapacity = capacity;
		return true;
	}

	std::int32_t DynamicTree::AllocateNode()
	{
		if (_freeList == NullNode && !Grow()) {
			return NullNode;
		}
		const std::int32_t index = _freeList;
		Node& node = _nodes[index];
		// The link must be read before Parent is reset below.
		_freeList = node.Parent;
		node.Box = AABBf();
		node.Parent = NullNode;
		node.Child1 = NullNode;
		node.Child2 = NullNode;
		node.Height = 0;
		_leafData[index] = {nullptr, false};
		_nodeCount++;
		// A high-water mark: FreeNode does not lower it.
		_usedEnd = std::max(_usedEnd, index + 1);
		return index;
	}

	// Puts the node at the head of the free list, so it is the next one handed out. The caller
	// must have unlinked it first, since its links are overwritten here.
	void DynamicTree::FreeNode(std::int32_t index)
	{
		Node& node = _nodes[index];
		node.Parent = _freeList;
		node.Child1 = NullNode;
		node.Child2 = NullNode;
		node.Height = -1;
		_leafData[index] = {nullptr, false};
		_freeList = index;
		_nodeCount--;
	}

	// Links a leaf whose Box is already set. It becomes the root of an empty tree; otherwise a new
	// inner node takes the chosen sibling's place and holds both.
	void DynamicTree::InsertLeaf(std::int32_t leaf)
	{
		_insertionCount++;
		if (_root == NullNode) {
			_root = leaf;
			_nodes[leaf].Parent = NullNode;
			return;
		}

		// Find the sibling whose new parent adds the least perimeter to the tree.
		const AABBf leafBox = _nodes[leaf].Box;
		std::int32_t index = _root;
		while (!_nodes[index].IsLeaf()) {
			const Node& node = _nodes[index];
			const float combined = perimeter(Combine(node.Box, leafBox));
			// The price of stopping here. If the node's perimeter of 40 grows to 60 with the leaf,
			// stopping costs 120 and the inheritance is 40. A leaf child that grows to 50 then
			// costs 50 + 40 = 90, and an inner child growing from 30 to 50 costs 20 + 40 = 60, so
			// the search goes on into the inner child.
			const float cost = 2.0f * combined;
			// Descending pushes the leaf's box into this node's box as well.
			const float inheritance = 2.0f * (combined - perimeter(node.Box));
			const auto descentCost = [&](std::int32_t child) {
				const Node& c = _nodes[child];
				const float grown = perimeter(Combine(c.Box, leafBox));
				// Pairing with a leaf child creates a new node of the full grown box, while an
				// inner child already exists and only adds its growth.
				return (c.IsLeaf() ? grown : grown - perimeter(c.Box)) + inheritance;
			};
			const float cost1 = descentCost(node.Child1);
			const float cost2 = descentCost(node.Child2);
			if (cost < cost1 && cost < cost2) {
				break;
			}
			index = (cost1 < cost2 ? node.Child1 : node.Child2);
		}

		const std::int32_t sibling = index;
		const std::int32_t oldParent = _nodes[sibling].Parent;
		// May grow the array: no node reference is held across it.
		const std::int32_t newParent = AllocateNode();
		if (newParent == NullNode) {
			// CreateProxy reserves two nodes and a move frees one first, so this is never reached.
			LOGE("No node left to insert leaf {} into the actor tree", leaf);
			_nodes[leaf].Parent = NullNode;
			return;
		}
		Node& parent = _nodes[newParent];
		parent.Parent = oldParent;
		parent.Box = Combine(leafBox, _nodes[sibling].Box);
		// The new leaf has height 0, so the sibling alone decides the height.
		parent.Height = _nodes[sibling].Height + 1;
		parent.Child1 = sibling;
		parent.Child2 = leaf;
		if (oldParent != NullNode) {
			if (_nodes[oldParent].Child1 == sibling) {
				_nodes[oldParent].Child1 = newParent;
			} else {
				_nodes[oldParent].Child2 = newParent;
			}
		} else {
			_root = newParent;
		}
		_nodes[sibling].Parent = newParent;
		_nodes[leaf].Parent = newParent;

		RefitUpwards(newParent);
	}

	// Unlinks the leaf without freeing it, so that MoveProxy can insert it again and DestroyProxy
	// can free it. An inner node must have two children, so the leaf's parent goes as well and the
	// sibling moves up into its place.
	void DynamicTree::RemoveLeaf(std::int32_t leaf)
	{
		if (leaf == _root) {
			_root = NullNode;
			return;
		}
		const std::int32_t parent = _nodes[leaf].Parent;
		if (parent == NullNode) {
			// A leaf that never got linked (see InsertLeaf); nothing to unlink.
			return;
		}
		const std::int32_t grandParent = _nodes[parent].Parent;
		const std::int32_t sibling = (_nodes[parent].Child1 == leaf ? _nodes[parent].Child2 : _nodes[parent].Child1);
		if (grandParent != NullNode) {
			if (_nodes[grandParent].Child1 == parent) {
				_nodes[grandParent].Child1 = sibling;
			} else {
				_nodes[grandParent].Child2 = sibling;
			}
			_nodes[sibling].Parent = grandParent;
			FreeNode(parent);
			RefitUpwards(grandParent);
		} else {
			_root = sibling;
			_nodes[sibling].Parent = NullNode;
			FreeNode(parent);
		}
		_nodes[leaf].Parent = NullNode;
	}

	// Restores balance, heights and boxes from `index` to the root. It has to go bottom-up, as
	// each node is computed from its children.
	void DynamicTree::RefitUpwards(std::int32_t index)
	{
		while (index != NullNode) {
			// A rotation puts another node on top of this subtree; the walk must go on from that
			// one.
			index = Balance(index);
			Node& node = _nodes[index];
			const Node& child1 = _nodes[node.Child1];
			const Node& child2 = _nodes[node.Child2];
			node.Height = 1 + std::max(child1.Height, child2.Height);
			node.Box = Combine(child1.Box, child2.Box);
			index = node.Parent;
		}
	}

	// Returns the index now at the top of the subtree. Child heights of 1 and 3 trigger a
	// rotation, 1 and 2 do not. At most one rotation is made per call.
	std::int32_t DynamicTree::Balance(std::int32_t iA)
	{
		const Node& a = _nodes[iA];
		// The stored height may predate the change below. That does no harm: at height 1 both
		// children were leaves, and one insertion can make them differ by 1 at most.
		if (a.IsLeaf() || a.Height < 2) {
			return iA;
		}
		const std::int32_t balance = _nodes[a.Child2].Height - _nodes[a.Child1].Height;
		if (balance > 1) {
			return RotateUp(iA, true);
		}
		if (balance < -1) {
			return RotateUp(iA, false);
		}
		return iA;
	}

	// Swaps A with its taller child. If A holds a child of height 1 and one of height 3, whose own
	// children are 2 and 1 high, A keeps the 1 and receives the other 1, becoming 2 high. The
	// risen node then holds A and the child of height 2, and the subtree is 3 high instead of 4.
	std::int32_t DynamicTree::RotateUp(std::int32_t iA, bool risingIsChild2)
	{
		Node& a = _nodes[iA];
		std::int32_t& risingSlot = (risingIsChild2 ? a.Child2 : a.Child1);
		const std::int32_t iUp = risingSlot;
		const std::int32_t iStay = (risingIsChild2 ? a.Child1 : a.Child2);
		Node& up = _nodes[iUp];
		const Node& stay = _nodes[iStay];

		// The rising child keeps its taller child (child1 only when strictly taller) and hands the
		// other to A, in the place the rising child leaves.
		const std::int32_t iTall = (_nodes[up.Child1].Height > _nodes[up.Child2].Height ? up.Child1 : up.Child2);
		const std::int32_t iShort = (iTall == up.Child1 ? up.Child2 : up.Child1);
		const Node& tall = _nodes[iTall];
		Node& small = _nodes[iShort];

		up.Parent = a.Parent;
		if (up.Parent != NullNode) {
			if (_nodes[up.Parent].Child1 == iA) {
				_nodes[up.Parent].Child1 = iUp;
			} else {
				_nodes[up.Parent].Child2 = iUp;
			}
		} else {
			_root = iUp;
		}
		up.Child1 = iA;
		up.Child2 = iTall;
		a.Parent = iUp;
		// This slot lies inside A and still named the rising child until now; its old value was
		// copied to iUp beforehand.
		risingSlot = iShort;
		small.Parent = iA;

		// A is computed first because the risen node's box and height build on it.
		a.Box = Combine(stay.Box, small.Box);
		a.Height = 1 + std::max(stay.Height, small.Height);
		up.Box = Combine(a.Box, tall.Box);
		up.Height = 1 + std::max(a.Height, tall.Height);
		return iUp;
	}

	// Returns the new leaf's index, which the caller keeps for moving and destroying it, or
	// NullNode when there is no room. The leaf starts out marked as moved.
	std::int32_t DynamicTree::CreateProxy(const AABBf& box, Actors::ActorBase* actor)
	{
		// A new leaf may need a new parent too: make room for both first, so that a failed growth
		// leaves the tree as it was.
		if (_nodeCapacity - _nodeCount < 2 && !Grow()) {
			return NullNode;
		}
		const std::int32_t proxy = AllocateNode();
		_nodes[proxy].Box = widen(Sanitize(box), FatMargin);
		_leafData[proxy] = {actor, true};
		InsertLeaf(proxy);
		return proxy;
	}

	// Returns true only if the leaf was put back into the tree with a new box. The stored box is
	// wider than the actor's and stretched ahead in the direction of movement, so that small steps
	// need no change to the tree.
	bool DynamicTree::MoveProxy(std::int32_t proxy, const AABBf& box, Vorn::Vector2f displacement)
	{
		if (!IsProxy(proxy)) {
			LOGE("Cannot move proxy {}: it is not a leaf of the actor tree", proxy);
			return false;
		}

		const AABBf tight = Sanitize(box);
		AABBf fat = EmptyBox();
		if (!isEmpty(tight)) {
			fat = widen(tight, FatMargin);
			// A NaN component stretches nothing (the comparisons fail), a huge one is clamped.
			const float dx = DisplacementFactor * clampCoordinate(displacement.X == displacement.X ? displacement.X : 0.0f);
			const float dy = DisplacementFactor * clampCoordinate(displacement.Y == displacement.Y ? displacement.Y : 0.0f);
			if (dx < 0.0f) {
				fat.L = clampCoordinate(fat.L + dx);
			} else if (dx > 0.0f) {
				fat.R = clampCoordinate(fat.R + dx);
			}
			if (dy < 0.0f) {
				fat.T = clampCoordinate(fat.T + dy);
			} else if (dy > 0.0f) {
				fat.B = clampCoordinate(fat.B + dy);
			}
		}

		const AABBf& stored = _nodes[proxy].Box;
		// The stored box is kept only while it covers the actor and is not much larger than a
		// fresh one would be. Without the second test, a box stretched by one fast step would stay
		// oversized after the actor slowed down.
		if (stored.Contains(tight)) {
			// An empty fat box widens to itself, and contains a stored box only when that is empty too.
			const AABBf largest = widen(fat, RefitSlack);
			if (largest.Contains(stored)) {
				return false;
			}
		}

		// Unless the leaf is the root, this frees its parent node, which InsertLeaf then takes for
		// the new parent. A move therefore needs no growth.
		RemoveLeaf(proxy);
		_nodes[proxy].Box = fat;
		InsertLeaf(proxy);
		_leafData[proxy].Moved = true;
		return true;
	}

	void DynamicTree::DestroyProxy(std::int32_t proxy)
	{
		if (!IsProxy(proxy)) {
			LOGE("Cannot destroy proxy {}: it is not a leaf of the actor tree", proxy);
			return;
		}
		// Unlinking comes first because it reads the leaf's Parent, which FreeNode overwrites with
		// the free-list link.
		RemoveLeaf(proxy);
		FreeNode(proxy);
	}

	std::int32_t DynamicTree::GetHeight() const noexcept
	{
		// A tree of a single leaf has height 0, as does an empty one.
		return (_root != NullNode ? _nodes[_root].Height : 0);
	}

	// Divides the perimeters of all nodes in use, the root included, by the root's. A root of 60
	// over leaves of 30 and 40 gives 130 / 60, about 2.17; higher values mean more overlap or
	// wasted space.
	float DynamicTree::GetAreaRatio() const noexcept
	{
		if (_root == NullNode) {
			return 0.0f;
		}
		const float rootArea = perimeter(_nodes[_root].Box);
		if (!(rootArea > 0.0f)) {
			return 0.0f;
		}
		double total = 0.0;
		for (std::int32_t i = 0; i < _nodeCapacity; i++) {
			// Free nodes have height -1 and still hold old boxes, so they must be left out.
			if (_nodes[i].Height >= 0) {
				total += perimeter(_nodes[i].Box);
			}
		}
		return float(total / rootArea);
	}

	// Walks the tree from the root and then the free list, and stops at the first broken rule,
	// which it logs. Together the two walks must account for every node of the array.
	bool DynamicTree::Validate() const
	{
		if (_nodeCount < 0 || _nodeCount > _nodeCapacity) {
			LOGE("Node count {} is outside 0 to {}", _nodeCount, _nodeCapacity);
			return false;
		}

		std::int32_t reached = 0;
		if (_root != NullNode) {
			if (_root < 0 || _root >= _nodeCapacity || _nodes[_root].Parent != NullNode) {
				LOGE("Root {} is out of range or has a parent", _root);
				return false;
			}
			Haxel::Containers::SmallVector<std::int32_t, QueryStackInPlace> stack;
			stack.push_back(_root);
			while (!stack.empty()) {
				const std::int32_t index = stack.back();
				stack.pop_back();
				// Counting visits also guarantees an end: a cycle would exceed the number of nodes
				// in use.
				if (++reached > _nodeCount) {
					LOGE("More nodes are linked than the {} in use: the links form a cycle", _nodeCount);
					return false;
				}
				const Node& node = _nodes[index];
				if (node.Height < 0) {
					LOGE("Node {} is linked but free", index);
					return false;
				}
				if (node.IsLeaf()) {
					if (node.Child2 != NullNode || node.Height != 0) {
						LOGE("Leaf {} has a second child or height {}", index, node.Height);
						return false;
					}
					continue;
				}
				for (const std::int32_t child : {node.Child1, node.Child2}) {
					// Checked before the children are pushed, so an index taken from the stack is
					// known to be in range.
					if (child < 0 || child >= _nodeCapacity || _nodes[child].Parent != index) {
						LOGE("Child {} of node {} is out of range or names another parent", child, index);
						return false;
					}
				}
				const Node& child1 = _nodes[node.Child1];
				const Node& child2 = _nodes[node.Child2];
				if (node.Height != 1 + std::max(child1.Height, child2.Height)) {
					LOGE("Node {} has height {}, its children {} and {}", index, node.Height, child1.Height, child2.Height);
					return false;
				}
				if (!(node.Box == Combine(child1.Box, child2.Box))) {
					LOGE("The box of node {} is not the union of its children's", index);
					return false;
				}
				if (_leafData[index].Actor != nullptr) {
					LOGE("Inner node {} has an actor", index);
					return false;
				}
				stack.push_back(node.Child1);
				stack.push_back(node.Child2);
			}
		}
		// Catches nodes that were allocated but never linked, or lost by a wrong unlink.
		if (reached != _nodeCount) {
			LOGE("{} nodes are linked, {} in use", reached, _nodeCount);
			return false;
		}

		std::int32_t free = 0;
		for (std::int32_t index = _freeList; index != NullNode; index = _nodes[index].Parent) {
			// The count is limited here as well, so a free list that loops back on itself ends in
			// an error.
			if (index < 0 || index >= _nodeCapacity || _nodes[index].Height != -1 || ++free > _nodeCapacity - _nodeCount) {
				LOGE("The free list is broken at node {}", index);
				return false;
			}
		}
		if (free != _nodeCapacity - _nodeCount) {
			LOGE("{} nodes are free, {} expected", free, _nodeCapacity - _nodeCount);
			return false;
		}
		return true;
	}
}
