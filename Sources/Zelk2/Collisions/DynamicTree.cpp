/*
 * Keeps tree nodes in one array and names them by index. Free nodes are linked through
 * ParentOrNext and carry Height -1, which lets FreeNode ignore an id that is out of range or
 * already free.
 */
#include "Zelk2/Collisions/DynamicTree.h"

namespace Zelk2::Collisions
{
	DynamicTree::DynamicTree() : _root(NullNode), _nodeCount(0), _freeList(0)
	{
		_nodes.resize(InitialCapacity);
		ChainFreeNodes(0);
	}

	std::int32_t DynamicTree::AllocateNode()
	{
		if (_freeList == NullNode) {
			const std::int32_t first = std::int32_t(_nodes.size());
			// Doubling relies on the constructor having made the pool non-empty. Resizing can move
			// the nodes, so a Node reference held across AllocateNode may dangle.
			_nodes.resize(_nodes.size() * 2);
			ChainFreeNodes(first);
		}
		const std::int32_t nodeId = _freeList;
		Node& node = _nodes[std::size_t(nodeId)];
		_freeList = node.ParentOrNext;
		node = Node{};
		node.Height = 0;
		_nodeCount++;
		return nodeId;
	}

	void DynamicTree::FreeNode(std::int32_t nodeId)
	{
		if (nodeId < 0 || std::size_t(nodeId) >= _nodes.size() || _nodes[std::size_t(nodeId)].Height < 0) {
			return;
		}
		Node& node = _nodes[std::size_t(nodeId)];
		node = Node{};
		node.ParentOrNext = _freeList;
		_freeList = nodeId;
		_nodeCount--;
	}

	void DynamicTree::ChainFreeNodes(std::int32_t first)
	{
		const std::int32_t count = std::int32_t(_nodes.size());
		for (std::int32_t i = first; i < count; i++) {
			_nodes[std::size_t(i)].ParentOrNext = (i + 1 < count ? i + 1 : NullNode);
			_nodes[std::size_t(i)].Height = -1;
		}
		_freeList = first;
	}
}
