/*
 * Maintains the tree links of a node and turns its local values into the absolute ones that
 * drawing reads. Setters only store a changed value and raise dirty bits. OnUpdate() then runs
 * from parent to child: TransformationUpdate() reads the parent's absolute values, so these must
 * already be composed for the frame. OnVisit() walks the same tree afterwards, passing one visit
 * counter by reference through the subtree. The linking methods keep each child's stored index
 * equal to its place in the parent's list.
 */
#include "Vorn/Graphics/SceneNode.h"

#include "Vorn/Graphics/RenderFrame.h"

#include <cmath>

namespace Vorn
{
	namespace
	{
		constexpr float TwoPi = 6.2831855f;
		constexpr float InverseTwoPi = 0.15915494f;
	}

	SceneNode::SceneNode()
		: Object(NodeTypes::Plain), _parent(nullptr), _childOrderIndex(0), _updateEnabled(true), _visitEnabled(true), _absVisitOrderEnabled(true),
		  _deleteChildrenOnDestruction(true), _visitOrderState(VisitOrderState::Inherited), _visitOrderIndex(0), _layer(0), _position(0.0f, 0.0f),
		  _anchorPoint(0.0f, 0.0f), _scale(1.0f, 1.0f), _rotation(0.0f), _absPosition(0.0f, 0.0f), _absScale(1.0f, 1.0f), _absRotation(0.0f),
		  _absLayer(0), _dirtyBits(DirtyBits::All), _lastFrameUpdated(0)
	{
	}

	SceneNode::~SceneNode()
	{
		// The children go first, while this node is still linked to its own parent.
		if (_deleteChildrenOnDestruction) {
			// Each child leaves this node as it goes: the last one is always at the end.
			while (!_children.empty()) {
				delete _children.back();
			}
		} else {
			// The survivors must lose their pointer to this node, or their next update would read
			// freed memory.
			for (SceneNode* child : _children) {
				child->_parent = nullptr;
			}
			_children.clear();
		}
		if (_parent != nullptr) {
			Unlink();
			_parent = nullptr;
		}
	}

	// Needs a parent, and leaves `_parent` set: the caller overwrites or clears it afterwards.
	void SceneNode::Unlink() noexcept
	{
		auto& siblings = _parent->_children;
		std::uint32_t index = _childOrderIndex;
		if (index >= siblings.size() || siblings[index] != this) {
			// Not where the index says (it always is): look for it.
			index = 0;
			while (index < siblings.size() && siblings[index] != this) {
				index++;
			}
			if (index == siblings.size()) {
				return;
			}
		}
		// Removal takes constant time and does not keep the order: taking B out of A, B, C, D
		// leaves A, D, C, and D's stored index becomes 1.
		if (index + 1 < siblings.size()) {
			siblings[index] = siblings.back();
			siblings[index]->_childOrderIndex = index;
		}
		siblings.pop_back();
		_parent->_dirtyBits |= DirtyBits::Moved;
	}

	bool SceneNode::SetParent(SceneNode* newParent)
	{
		if (newParent == this || newParent == _parent) {
			return false;
		}
		// A node put below itself would form a loop that no update, visit or destruction ever leaves.
		for (const SceneNode* ancestor = newParent; ancestor != nullptr; ancestor = ancestor->_parent) {
			if (ancestor == this) {
				return false;
			}
		}
		// Must run before `_parent` changes, because Unlink() finds the old sibling list through
		// it.
		if (_parent != nullptr) {
			Unlink();
		}
		if (newParent != nullptr) {
			// Read before the push, so the size is the index this node is about to get.
			_childOrderIndex = std::uint32_t(newParent->_children.size());
			newParent->_children.push_back(this);
		}
		// The local values are kept as they are, so the node may land elsewhere in the world once
		// the next update composes it under the new parent.
		_dirtyBits |= DirtyBits::Moved;
		_parent = newParent;
		return true;
	}

	bool SceneNode::RemoveFromParent()
	{
		if (_parent == nullptr) {
			return false;
		}
		Unlink();
		_dirtyBits |= DirtyBits::Moved;
		_parent = nullptr;
		return true;
	}

	void SceneNode::SetPosition(const Vector2f& position) noexcept
	{
		// Setting an equal value raises no bit, which spares the whole subtree a recomposition.
		if (position != _position) {
			_position = position;
			_dirtyBits |= DirtyBits::Moved;
		}
	}

	void SceneNode::SetAnchorPoint(const Vector2f& anchorPoint) noexcept
	{
		if (anchorPoint != _anchorPoint) {
			_anchorPoint = anchorPoint;
			_dirtyBits |= DirtyBits::Moved;
		}
	}

	void SceneNode::SetScale(const Vector2f& scale) noexcept
	{
		if (scale != _scale) {
			_scale = scale;
			_dirtyBits |= DirtyBits::Moved;
		}
	}

	void SceneNode::SetRotation(float radians) noexcept
	{
		if (radians >= TwoPi || radians <= -TwoPi) {
			// Truncation rounds towards zero and so keeps the sign: 7.0 becomes about 0.717, and
			// -7.0 about -0.717.
			radians -= std::trunc(radians * InverseTwoPi) * TwoPi;
			// The product above may round to one turn too few.
			if (radians >= TwoPi) {
				radians -= TwoPi;
			} else if (radians <= -TwoPi) {
				radians += TwoPi;
			}
		}
		if (radians != _rotation) {
			_rotation = radians;
			_dirtyBits |= DirtyBits::Moved;
		}
	}

	void SceneNode::SetColor(const Colorf& color) noexcept
	{
		if (color != _color) {
			_color = color;
			_dirtyBits |= DirtyBits::Color;
		}
	}

	void SceneNode::SetAlpha(float alpha) noexcept
	{
		Colorf color = _color;
		color.SetAlpha(alpha);
		SetColor(color);
	}

	void SceneNode::OnUpdate(float timeMult)
	{
		if (!_updateEnabled) {
			return;
		}
		TransformationUpdate();
		// A child may leave or add nodes while it updates: the count is read at every step.
		for (std::size_t i = 0; i < _children.size(); i++) {
			_children[i]->OnUpdate(timeMult);
		}
		// Only now, because the children test these bits on their parent to learn that they must
		// recompose.
		ClearDirty(DirtyBits::Transformation | DirtyBits::Color);
		// Without a render command there is nothing to receive these values; other kinds of node
		// keep the bits set beyond the update.
		if (OwnsNoRenderCommand()) {
			ClearDirty(DirtyBits::CommandTransformation | DirtyBits::CommandColor);
		}
		_lastFrameUpdated = RenderFrame::GetCurrent();
	}

	void SceneNode::OnVisit(RenderQueue& queue, std::uint32_t& visitOrderIndex)
	{
		if (!_visitEnabled) {
			return;
		}
		const bool sharesVisitOrder = (_type == NodeTypes::SharedVisitOrder);
		// With the counter at 4, an ordinary node draws with 5 and the counter moves to 5 only if
		// it drew; a sharing node draws with 4 and leaves the counter alone.
		_visitOrderIndex = std::uint16_t(sharesVisitOrder ? visitOrderIndex : visitOrderIndex + 1);
		const bool drawn = OnDraw(queue);
		_visitOrderIndex = std::uint16_t(visitOrderIndex);
		if ((drawn && !sharesVisitOrder) || (!drawn && _type == NodeTypes::ReservedVisitOrder)) {
			visitOrderIndex++;
		}
		for (std::size_t i = 0; i < _children.size(); i++) {
			_children[i]->OnVisit(queue, visitOrderIndex);
		}
	}

	bool SceneNode::OnDraw(RenderQueue& queue)
	{
		(void)queue;
		return false;
	}

	void SceneNode::TransformationUpdate()
	{
		// Composed at every update, since SetLayer() raises no dirty bit. A node with layer 0
		// under a parent whose absolute layer is 7 gets 7.
		_absLayer = (_layer != 0 || _parent == nullptr ? _layer : _parent->_absLayer);

		if (_visitOrderState == VisitOrderState::Enabled) {
			_absVisitOrderEnabled = true;
		} else if (_visitOrderState == VisitOrderState::Inherited) {
			_absVisitOrderEnabled = (_parent == nullptr || _parent->_absVisitOrderEnabled);
		} else {
			_absVisitOrderEnabled = false;
		}

		// Raising the bit here too lets this node's own children see the change in turn.
		if (_parent != nullptr && _parent->IsDirty(DirtyBits::Color)) {
			_dirtyBits |= DirtyBits::Color;
		}
		if (IsDirty(DirtyBits::Color)) {
			_absColor = (_parent != nullptr ? _parent->_absColor * _color : _color);
			_dirtyBits |= DirtyBits::CommandColor;
		}

		// Moved also carries the Aabb bit, so a moving ancestor invalidates the bounding box as
		// well.
		if (_parent != nullptr && _parent->IsDirty(DirtyBits::Transformation)) {
			_dirtyBits |= DirtyBits::Moved;
		}
		if (!IsDirty(DirtyBits::Transformation)) {
			return;
		}

		float c = 1.0f;
		float s = 0.0f;
		if (_rotation != 0.0f) {
			::sincosf(_rotation, &s, &c);
		}
		const float sx = _scale.X;
		const float sy = _scale.Y;
		const float ax = _anchorPoint.X;
		const float ay = _anchorPoint.Y;
		// The arguments are columns, and the last one subtracts the scaled and rotated anchor.
		// Position (100, 50), anchor (10, 0), scale 2 and no rotation give the translation (80,
		// 50), so the local point (10, 0) lands at 80 + 20 = 100.
		_localMatrix = Matrix4x4f(Vector4f(sx * c, sx * s, 0.0f, 0.0f), Vector4f(-sy * s, sy * c, 0.0f, 0.0f), Vector4f(0.0f, 0.0f, 1.0f, 0.0f),
			Vector4f(_position.X - (ax * sx * c - ay * sy * s), _position.Y - (ax * sx * s + ay * sy * c), 0.0f, 1.0f));

		if (_parent != nullptr) {
			const Matrix4x4f& parent = _parent->_worldMatrix;
			const auto transform = [&parent](const Vector4f& column) {
				return parent[0] * column.X + parent[1] * column.Y + parent[2] * column.Z + parent[3] * column.W;
			};
			// The local third column is the unit Z axis, so its product is simply the parent's
			// third column.
			_worldMatrix = Matrix4x4f(transform(_localMatrix[0]), transform(_localMatrix[1]), parent[2], transform(_localMatrix[3]));
			// Scale multiplies per axis and rotation adds up, possibly past a full turn. For a
			// rotated node under an unevenly scaled parent, only the matrix describes the exact
			// shape.
			_absScale = _scale * _parent->_absScale;
			_absRotation = _rotation + _parent->_absRotation;
		} else {
			_worldMatrix = _localMatrix;
			_absScale = _scale;
			_absRotation = _rotation;
		}
		_absPosition = Vector2f(_worldMatrix[3].X, _worldMatrix[3].Y);
		_dirtyBits |= DirtyBits::CommandTransformation;
	}
}
