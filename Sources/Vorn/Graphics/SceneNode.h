#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Base/Object.h"
#include "Vorn/Primitives/Colorf.h"
#include "Vorn/Primitives/Matrix4x4.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>

namespace Vorn
{
	class RenderQueue;

	/**
		A node of the scene graph: a 2D transformation (position, anchor point, scale, rotation), a
		colour, a layer and two switches, composed with the parent's absolute values into a world
		matrix, an absolute colour and an absolute layer. A viewport updates its tree once per frame
		(OnUpdate() from the root) and later visits it (OnVisit()), which lets drawable nodes queue
		their render commands. The base node draws nothing.

		Setters record what changed in the dirty bits; the next update composes only what changed, and
		a parent's bits are still set while its children update, so a change reaches the whole subtree
		in the same frame. Node kinds are told apart by the object type code: 3 is a plain node, and
		the visit and update rules treat the codes of NodeTypes below apart.

		By default a node owns its children and deletes them when it is destroyed; a node destroyed
		leaves its parent. Main thread only.
	*/
	class SceneNode : public Object
	{
	public:
		/** The object type codes the scene graph gives a meaning to. */
		struct NodeTypes
		{
			/** Owns no render command; the base node. */
			static constexpr ObjectType Plain = ObjectType::SceneNode;
			/** Owns a render command (DrawableNode). */
			static constexpr ObjectType Drawable = ObjectType::DrawableNode;
			/** A drawable whose command takes the visit order of the node drawn before it, without taking one of its own. */
			static constexpr ObjectType SharedVisitOrder = ObjectType::SharedVisitOrderNode;
			/** Owns no render command, yet always takes a visit order: for nodes that queue commands of their own. */
			static constexpr ObjectType ReservedVisitOrder = ObjectType::ReservedVisitOrderNode;
		};

		/** The dirty bits: what changed since it was last composed or sent to the render command. */
		struct DirtyBits
		{
			static constexpr std::uint8_t Transformation = 0x01;
			static constexpr std::uint8_t Color = 0x02;
			/** Sprites: the size, the texture rectangle or the palette offset. */
			static constexpr std::uint8_t Size = 0x04;
			/** Sprites: the texture. */
			static constexpr std::uint8_t Texture = 0x08;
			/** The bounding box must be computed again (the culling pass does it). */
			static constexpr std::uint8_t Aabb = 0x10;
			/** The render command has not received the world matrix yet. */
			static constexpr std::uint8_t CommandTransformation = 0x20;
			/** The render command has not received the absolute colour yet. */
			static constexpr std::uint8_t CommandColor = 0x40;
			/** Set by every transformation setter. */
			static constexpr std::uint8_t Moved = Transformation | Aabb;
			static constexpr std::uint8_t All = 0xFF;
		};

		/** Whether the node's commands use the visit order in their sort keys. */
		enum class VisitOrderState : std::uint32_t
		{
			Disabled = 0,
			Enabled = 1,
			/** The parent's choice (true at a root). */
			Inherited = 2,
		};

		/** A root: no parent, no children, identity transformation, white, layer 0, everything dirty. */
		SceneNode();
		/**
			Deletes every child when the node owns its children, otherwise leaves them without a
			parent; then leaves its own parent.
		*/
		~SceneNode() override;

		/**
			Moves the node under `newParent` (null: it becomes a root), at the end of its children.
			False, with nothing changed, when `newParent` is this node, its parent already or one of
			the nodes below it (which would make a cycle). The old parent's transformation is marked
			dirty, and this node's.
		*/
		bool SetParent(SceneNode* newParent);
		/** Makes the node a root; false when it is one already. */
		bool RemoveFromParent();

		SceneNode* GetParent() const noexcept
		{
			return _parent;
		}
		/** In insertion order, except that a removal moves the last child into the freed place. */
		const Haxel::Containers::SmallVector<SceneNode*, 0>& GetChildren() const noexcept
		{
			return _children;
		}
		/** This node's index among its parent's children. */
		std::uint32_t GetChildOrderIndex() const noexcept
		{
			return _childOrderIndex;
		}

		/** Whether the node and its subtree are updated. */
		bool IsUpdateEnabled() const noexcept
		{
			return _updateEnabled;
		}
		void SetUpdateEnabled(bool enabled) noexcept
		{
			_updateEnabled = enabled;
		}
		/** Whether the node and its subtree are visited (and so drawn). */
		bool IsVisitEnabled() const noexcept
		{
			return _visitEnabled;
		}
		void SetVisitEnabled(bool enabled) noexcept
		{
			_visitEnabled = enabled;
		}
		bool GetDeleteChildrenOnDestruction() const noexcept
		{
			return _deleteChildrenOnDestruction;
		}
		void SetDeleteChildrenOnDestruction(bool deleteChildren) noexcept
		{
			_deleteChildrenOnDestruction = deleteChildren;
		}
		VisitOrderState GetVisitOrderState() const noexcept
		{
			return _visitOrderState;
		}
		void SetVisitOrderState(VisitOrderState state) noexcept
		{
			_visitOrderState = state;
		}
		/** The visit order of the last visit: what the node's command was given, and the counter after it. */
		std::uint16_t GetVisitOrderIndex() const noexcept
		{
			return _visitOrderIndex;
		}

		/** 0 takes the parent's absolute layer. */
		std::uint16_t GetLayer() const noexcept
		{
			return _layer;
		}
		void SetLayer(std::uint16_t layer) noexcept
		{
			_layer = layer;
		}
		const Vector2f& GetPosition() const noexcept
		{
			return _position;
		}
		void SetPosition(const Vector2f& position) noexcept;
		void SetPosition(float x, float y) noexcept
		{
			SetPosition(Vector2f(x, y));
		}
		/** The point of the node, in its own unscaled units from its local origin, that lies at its position. */
		const Vector2f& GetAnchorPoint() const noexcept
		{
			return _anchorPoint;
		}
		void SetAnchorPoint(const Vector2f& anchorPoint) noexcept;
		const Vector2f& GetScale() const noexcept
		{
			return _scale;
		}
		void SetScale(const Vector2f& scale) noexcept;
		void SetScale(float scale) noexcept
		{
			SetScale(Vector2f(scale, scale));
		}
		float GetRotation() const noexcept
		{
			return _rotation;
		}
		/** In radians; an angle of a full turn or more is brought below one turn, keeping its sign. */
		void SetRotation(float radians) noexcept;
		const Colorf& GetColor() const noexcept
		{
			return _color;
		}
		void SetColor(const Colorf& color) noexcept;
		/** Limited to 0..1. */
		void SetAlpha(float alpha) noexcept;

		/** The world position of the local origin: the position minus the rotated and scaled anchor, through the parents. */
		const Vector2f& GetAbsPosition() const noexcept
		{
			return _absPosition;
		}
		const Vector2f& GetAbsScale() const noexcept
		{
			return _absScale;
		}
		float GetAbsRotation() const noexcept
		{
			return _absRotation;
		}
		const Colorf& GetAbsColor() const noexcept
		{
			return _absColor;
		}
		std::uint16_t GetAbsLayer() const noexcept
		{
			return _absLayer;
		}
		bool IsAbsVisitOrderEnabled() const noexcept
		{
			return _absVisitOrderEnabled;
		}
		const Matrix4x4f& GetWorldMatrix() const noexcept
		{
			return _worldMatrix;
		}
		const Matrix4x4f& GetLocalMatrix() const noexcept
		{
			return _localMatrix;
		}
		std::uint8_t GetDirtyBits() const noexcept
		{
			return _dirtyBits;
		}
		/** The frame of the last update of this node. */
		std::uint32_t GetLastFrameUpdated() const noexcept
		{
			return _lastFrameUpdated;
		}

		/**
			Composes the transformation, then updates every child, then clears the transformation and
			colour bits and stamps the frame; nothing when updating is disabled. Overrides do their own
			work and call this.
		*/
		virtual void OnUpdate(float timeMult);
		/**
			Gives the node its visit order, draws it (OnDraw()) and visits the children; nothing when
			visiting is disabled. `visitOrderIndex` is the viewport's counter, moved on by drawn nodes.
		*/
		virtual void OnVisit(RenderQueue& queue, std::uint32_t& visitOrderIndex);
		/** Queues the node's commands; true when it drew. The base node draws nothing. */
		virtual bool OnDraw(RenderQueue& queue);
		/** Composes the absolute layer, visit-order switch, colour and, when dirty, the matrices. */
		virtual void TransformationUpdate();

	protected:
		void MarkDirty(std::uint8_t bits) noexcept
		{
			_dirtyBits |= bits;
		}
		void ClearDirty(std::uint8_t bits) noexcept
		{
			_dirtyBits &= std::uint8_t(~bits);
		}
		bool IsDirty(std::uint8_t bits) const noexcept
		{
			return (_dirtyBits & bits) != 0;
		}
		/** Whether this kind of node owns no render command (plain nodes and those reserving a visit order). */
		bool OwnsNoRenderCommand() const noexcept
		{
			return _type == NodeTypes::Plain || _type == NodeTypes::ReservedVisitOrder;
		}

		SceneNode* _parent;
		Haxel::Containers::SmallVector<SceneNode*, 0> _children;
		std::uint32_t _childOrderIndex;
		bool _updateEnabled;
		bool _visitEnabled;
		bool _absVisitOrderEnabled;
		bool _deleteChildrenOnDestruction;
		VisitOrderState _visitOrderState;
		std::uint16_t _visitOrderIndex;
		std::uint16_t _layer;
		Vector2f _position;
		Vector2f _anchorPoint;
		Vector2f _scale;
		float _rotation;
		Colorf _color;
		Vector2f _absPosition;
		Vector2f _absScale;
		float _absRotation;
		Colorf _absColor;
		std::uint16_t _absLayer;
		std::uint8_t _dirtyBits;
		Matrix4x4f _worldMatrix;
		Matrix4x4f _localMatrix;
		std::uint32_t _lastFrameUpdated;

	private:
		/** Takes this node out of its parent's children (the last child moves into its place). */
		void Unlink() noexcept;
	};
}
