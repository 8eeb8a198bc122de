#pragma once

// The broad phase of actor bounds: a tree of fattened boxes over the actors of a level. This is
// its least form: the node pool with its free list; inserting, moving and querying leaves come with
// the actor collision pass.

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Primitives/AABB.h"

#include <cstdint>

namespace Zelk2::Actors
{
	class ActorBase;
}

namespace Zelk2::Collisions
{
	/** Owned by the level; main thread. */
	class DynamicTree
	{
	public:
		/** No node. */
		static constexpr std::int32_t NullNode = -1;
		/** Nodes made ready at construction. */
		static constexpr std::int32_t InitialCapacity = 128;

		struct Node
		{
			Vorn::AABBf Aabb;
			/** The actor of a leaf; null for an inner node. */
			Actors::ActorBase* Actor = nullptr;
			/** The parent, or the next free node while the node is free. */
			std::int32_t ParentOrNext = NullNode;
			std::int32_t Child1 = NullNode;
			std::int32_t Child2 = NullNode;
			/** 0 for a leaf, -1 for a free node. */
			std::int32_t Height = -1;
			bool Moved = false;
		};

		DynamicTree();

		/** A node from the free list, growing the pool when it is empty. */
		std::int32_t AllocateNode();
		/** Gives `nodeId` back to the free list. */
		void FreeNode(std::int32_t nodeId);

		std::int32_t GetRoot() const noexcept
		{
			return _root;
		}
		std::int32_t GetNodeCount() const noexcept
		{
			return _nodeCount;
		}
		std::int32_t GetNodeCapacity() const noexcept
		{
			return std::int32_t(_nodes.size());
		}

	private:
		/** Chains nodes from `first` to the end of the pool into the free list. */
		void ChainFreeNodes(std::int32_t first);

		std::int32_t _root;
		Haxel::Containers::SmallVector<Node, 0> _nodes;
		std::int32_t _nodeCount;
		std::int32_t _freeList;
	};
}
