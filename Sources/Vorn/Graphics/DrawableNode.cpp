/*
 * Culls a node in two steps and queues its render command. UpdateCulling() refreshes a stale
 * bounding box and stamps the node with the frame number when the box meets the cull rectangle;
 * with culling on, OnDraw() queues only nodes stamped in the current frame, so the culling pass
 * has to come first.
 */
#include "Vorn/Graphics/DrawableNode.h"

#include "Vorn/Application.h"
#include "Vorn/Graphics/RenderFrame.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Viewport.h"

#include <cmath>

namespace Vorn
{
	DrawableNode::DrawableNode() : _width(0.0f), _height(0.0f), _lastFrameVisible(0)
	{
		_type = NodeTypes::Drawable;
		_renderCommand.SetTieBreakId(_id);
	}

	DrawableNode::~DrawableNode() = default;

	void DrawableNode::SetSize(float width, float height) noexcept
	{
		if (width != _width || height != _height) {
			_width = width;
			_height = height;
			// The box follows the size too, or a node that grew could be culled where it is seen.
			_dirtyBits |= DirtyBits::Size | DirtyBits::Aabb;
		}
	}

	float DrawableNode::GetScaledWidth() const
	{
		return _width * _scale.X;
	}

	float DrawableNode::GetScaledHeight() const
	{
		return _height * _scale.Y;
	}

	float DrawableNode::GetAbsoluteWidth() const
	{
		return _width * _absScale.X;
	}

	float DrawableNode::GetAbsoluteHeight() const
	{
		return _height * _absScale.Y;
	}

	void DrawableNode::CalculateAabb()
	{
		const float width = GetAbsoluteWidth();
		const float height = GetAbsoluteHeight();
		if (std::fabs(_absRotation) > MinRotation) {
			// No point of the node is farther from its origin than the diagonal, which is at most
			// width + height: 30 × 40 has a diagonal of 50 and a reach of 70.
			const float reach = width + height;
			_aabb = Rectf(_absPosition.X - reach, _absPosition.Y - reach, 2.0f * reach, 2.0f * reach);
		} else {
			_aabb = Rectf(_absPosition.X, _absPosition.Y, width, height);
		}
	}

	void DrawableNode::UpdateCulling(const Rectf& cullRect, std::uint32_t frame)
	{
		if (!_visitEnabled || !(_width > 0.0f) || !(_height > 0.0f)) {
			return;
		}
		if (IsDirty(DirtyBits::Aabb)) {
			CalculateAabb();
			ClearDirty(DirtyBits::Aabb);
		}
		if (_lastFrameVisible < frame && _aabb.Overlaps(cullRect)) {
			_lastFrameVisible = frame;
		}
	}

	bool DrawableNode::OnDraw(RenderQueue& queue)
	{
		// A command without a program cannot be queued (the queue sorts and draws by it).
		if (_width == 0.0f || _height == 0.0f || _renderCommand.GetMaterial().GetShaderProgram() == nullptr) {
			return false;
		}
		if (GetApplication().GetRenderingSettings().cullingEnabled) {
			const Viewport* viewport = Viewport::GetCurrentViewport();
			// The stamp does not tell which viewport set it, so the box is tested again against
			// the current one.
			if (_lastFrameVisible != RenderFrame::GetCurrent() || viewport == nullptr || !_aabb.Overlaps(viewport->GetCullRect())) {
				return false;
			}
		}
		_renderCommand.SetLayer(_absLayer);
		_renderCommand.SetVisitOrder(_absVisitOrderEnabled ? _visitOrderIndex : 0);
		UpdateRenderCommand();
		// Nodes rejected above keep these bits, so their changes are sent when they are next
		// queued.
		ClearDirty(DirtyBits::CommandTransformation | DirtyBits::CommandColor);
		queue.AddCommand(&_renderCommand);
		return true;
	}
}
