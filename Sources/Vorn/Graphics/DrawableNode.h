#pragma once

#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Primitives/Rect.h"

#include <cstdint>

namespace Vorn
{
	/**
		A scene node that draws with one render command of its own. Its local origin is the top left
		corner of its width × height; it keeps an axis-aligned bounding box in world space, which the
		viewport's culling pass compares with the viewport's cull rectangle, so that a node outside
		everything the camera sees is not queued. The concrete class chooses the command's program and
		fills its uniforms (UpdateRenderCommand()). Main thread only.
	*/
	class DrawableNode : public SceneNode
	{
	public:
		/**
			Half a degree: a node turned less than that keeps its unrotated bounding box, and a camera
			turned less than that its unrotated cull rectangle.
		*/
		static constexpr float MinRotation = 0.008726646f;

		/** Size 0 × 0 (draws nothing until it has a size); the command's tie-break id is the node's id. */
		DrawableNode();
		~DrawableNode() override;

		float GetWidth() const noexcept
		{
			return _width;
		}
		float GetHeight() const noexcept
		{
			return _height;
		}
		/** The unscaled size; a change is sent to the command and moves the bounding box. */
		void SetSize(float width, float height) noexcept;

		virtual float GetScaledWidth() const;
		virtual float GetScaledHeight() const;
		virtual float GetAbsoluteWidth() const;
		virtual float GetAbsoluteHeight() const;
		/**
			The bounding box from the absolute position and size: the node's own area, or, when it is
			rotated by more than half a degree, a square of side 2 (w + h) around its origin that holds
			it at any angle.
		*/
		virtual void CalculateAabb();
		/** The command's material got a new program: the uniform memory is reserved again and everything is sent anew. */
		virtual void OnShaderChanged() = 0;
		/** Sends what changed (the dirty bits) to the command. */
		virtual void UpdateRenderCommand() = 0;

		/**
			Queues the command when the node has a size and a program and, with culling on, was found visible in this
			frame and overlaps the current viewport's cull rectangle; its layer and visit order are set
			first and the command brought up to date. True when queued.
		*/
		bool OnDraw(RenderQueue& queue) override;

		/**
			The culling pass's step for this node, with the cull rectangle of the viewport being
			updated: the bounding box is computed again when it moved, and the node is marked visible
			in `frame` when the box overlaps `cullRect`.
		*/
		void UpdateCulling(const Rectf& cullRect, std::uint32_t frame);

		const Rectf& GetAabb() const noexcept
		{
			return _aabb;
		}
		/** The frame in which the culling pass last found the node visible. */
		std::uint32_t GetLastFrameVisible() const noexcept
		{
			return _lastFrameVisible;
		}
		RenderCommand& GetRenderCommand() noexcept
		{
			return _renderCommand;
		}
		const RenderCommand& GetRenderCommand() const noexcept
		{
			return _renderCommand;
		}

	protected:
		float _width;
		float _height;
		RenderCommand _renderCommand;
		std::uint32_t _lastFrameVisible;
		Rectf _aabb;
	};
}
