#include "Vorn/Graphics/SceneNode.h"

#include <algorithm>

namespace Vorn
{
	SceneNode::~SceneNode()
	{
		if (_parent != nullptr) {
			_parent->RemoveChildNode(this);
		}
		for (SceneNode* child : _children) {
			child->_parent = nullptr;
		}
	}

	bool SceneNode::AddChildNode(SceneNode* node)
	{
		if (node == nullptr) {
			return false;
		}
		for (const SceneNode* ancestor = this; ancestor != nullptr; ancestor = ancestor->_parent) {
			if (ancestor == node) {
				return false;
			}
		}
		if (node->_parent != nullptr) {
			node->_parent->RemoveChildNode(node);
		}
		_children.push_back(node);
		node->_parent = this;
		return true;
	}

	bool SceneNode::RemoveChildNode(SceneNode* node)
	{
		SceneNode** found = std::find(_children.begin(), _children.end(), node);
		if (found == _children.end()) {
			return false;
		}
		std::copy(found + 1, _children.end(), found);
		_children.pop_back();
		node->_parent = nullptr;
		return true;
	}

	void SceneNode::Update(float timeMult)
	{
		OnUpdate(timeMult);
		for (std::size_t i = 0; i < _children.size(); i++) {
			_children[i]->Update(timeMult);
		}
	}

	void SceneNode::Visit(RenderQueue& queue)
	{
		OnDraw(queue);
		for (std::size_t i = 0; i < _children.size(); i++) {
			_children[i]->Visit(queue);
		}
	}
}
