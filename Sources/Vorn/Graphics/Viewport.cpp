/*
 * Fills and draws render targets through a chain of viewports. Update() makes a viewport current
 * and culls its tree, Visit() computes the cull rectangle and lets the tree fill the render queue,
 * SortAndCommitQueue() prepares that queue, and Draw() recurses through the chain so that a
 * texture is drawn before the viewport that samples it. These steps share the current viewport,
 * the current camera and the split layer, which drawables may lower during the visit and the end
 * of a draw resets.
 */
#include "Vorn/Graphics/Viewport.h"

#include "Shared/Base/Log.h"
#include "Vorn/AppConfiguration.h"
#include "Vorn/Application.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/DrawableNode.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/RenderFrame.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/ServiceLocator.h"

#include <algorithm>
#include <cmath>

namespace Vorn
{
	using RHI::ViewportTarget;

	Viewport* Viewport::_currentViewport = nullptr;
	Viewport::DrawViewportHook Viewport::_drawViewportHook = nullptr;

	namespace
	{
		/** Commands each list of a viewport's queue has room for before it grows. */
		constexpr std::size_t QueueReserve = 16;

		bool hasArea(const Recti& rect) noexcept
		{
			return rect.W > 0 && rect.H > 0;
		}

		// Visits children before their parent, recursing to the depth of the tree. Plain and
		// ReservedVisitOrder nodes are not culled themselves, but their children still are.
		void cullTree(SceneNode* node, const Rectf& cullRect, std::uint32_t frame)
		{
			for (SceneNode* child : node->GetChildren()) {
				cullTree(child, cullRect, frame);
			}
			const ObjectType type = node->GetObjectType();
			if (type != SceneNode::NodeTypes::Plain && type != SceneNode::NodeTypes::ReservedVisitOrder) {
				// Every other kind of node owns a render command: it is a drawable.
				static_cast<DrawableNode*>(node)->UpdateCulling(cullRect, frame);
			}
		}
	}

	Haxel::Containers::SmallVector<Viewport*, 6>& Viewport::GetChain() noexcept
	{
		// Never destroyed: viewports that live until the process ends still leave it.
		static auto* chain = new Haxel::Containers::SmallVector<Viewport*, 6>();
		return *chain;
	}

	Viewport::Viewport(Texture* texture, DepthStencilFormat format)
		: _type(Type::NoTexture), _width(0), _height(0), _depthStencilFormat(DepthStencilFormat::None), _lastFrameCleared(0),
		  _clearMode(ClearMode::EveryFrame), _clearColor(0.0f, 0.0f, 0.0f, 1.0f), _textures{}, _rootNode(nullptr), _camera(nullptr), _stateBits(0),
		  _numColorAttachments(0), _parent(nullptr), _splitLayer(NoSplitLayer)
	{
		_renderQueue.GetOpaqueCommands().reserve(QueueReserve);
		_renderQueue.GetTransparentCommands().reserve(QueueReserve);
		_renderQueue.GetOpaqueBatchedCommands().reserve(QueueReserve);
		_renderQueue.GetTransparentBatchedCommands().reserve(QueueReserve);

		// The texture goes first, because attaching it sets the width and height the depth buffer
		// is made with. If that fails, the type stays NoTexture and no depth buffer is tried.
		if (texture != nullptr && !SetTexture(texture)) {
			return;
		}
		if (format != DepthStencilFormat::None) {
			if (_renderTarget == nullptr) {
				_renderTarget = ViewportTarget::Create();
			}
			if (ViewportTarget::AttachDepthStencil(*_renderTarget, format, _width, _height)) {
				_depthStencilFormat = format;
			} else {
				SetTexture(nullptr);
			}
		}
	}

	Viewport::~Viewport()
	{
		// Keeps the order of the others: it is the order their targets are consumed in.
		auto& chain = GetChain();
		chain.erase(std::remove(chain.begin(), chain.end(), this), chain.end());
		if (_currentViewport == this) {
			_currentViewport = nullptr;
		}
		// Split passes are only borrowed and may outlive this viewport; without a parent they can
		// be added to another one.
		for (Viewport* pass : _splitPasses) {
			pass->_parent = nullptr;
		}
		if (_parent != nullptr) {
			auto& siblings = _parent->_splitPasses;
			siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
		}
		_renderTarget.reset();
	}

	void Viewport::InitializeScreen(const IGfxDevice& device)
	{
		_type = Type::Screen;
		_width = device.drawableWidth();
		_height = device.drawableHeight();
		_viewportRect = Recti(0, 0, _width, _height);
		const IGfxDevice::DisplayMode& mode = device.displayMode();
		if (mode.depthBits == 16) {
			_depthStencilFormat = DepthStencilFormat::Depth16;
		} else if (mode.depthBits == 24) {
			_depthStencilFormat = (mode.stencilBits == 8 ? DepthStencilFormat::Depth24Stencil8 : DepthStencilFormat::Depth24);
		} else {
			_depthStencilFormat = DepthStencilFormat::None;
		}
	}

	bool Viewport::SetTexture(std::uint32_t index, Texture* texture)
	{
		if (_type == Type::Screen || index >= MaxColorAttachments) {
			return false;
		}
		if (texture != nullptr) {
			if (_type == Type::WithTexture) {
				const std::int32_t deviceAttachments =
					ServiceLocator::Get().GetRhiCapabilities().GetValue(RHI::RhiCapabilitiesBase::IntValues::MaxColorAttachments);
				// A further texture has to match the target's size: on a 256 by 256 target, one of
				// 128 by 256 is refused before anything is attached.
				if (std::int32_t(index) >= deviceAttachments || texture == _textures[index] || (_width > 0 && texture->GetWidth() != _width) ||
					(_height > 0 && texture->GetHeight() != _height)) {
					return false;
				}
			}
			if (_renderTarget == nullptr) {
				_renderTarget = ViewportTarget::Create();
			}
			if (!ViewportTarget::AttachColor(*_renderTarget, index, *texture->GetGLTexture())) {
				// The attachment point is empty now: what was attached there goes back.
				if (_textures[index] != nullptr && !ViewportTarget::AttachColor(*_renderTarget, index, *_textures[index]->GetGLTexture())) {
					_textures[index] = nullptr;
					_numColorAttachments--;
				}
				return false;
			}
			if (_textures[index] == nullptr) {
				_numColorAttachments++;
			}
			_textures[index] = texture;
			_type = Type::WithTexture;
			// A target without a size yet takes the texture's, and its viewport rectangle is reset
			// to cover it.
			if (_width == 0 || _height == 0) {
				_width = texture->GetWidth();
				_height = texture->GetHeight();
				_viewportRect = Recti(0, 0, _width, _height);
			}
			return true;
		}

		if (_renderTarget == nullptr) {
			return false;
		}
		ViewportTarget::DetachColor(*_renderTarget, index);
		if (_textures[index] != nullptr) {
			_textures[index] = nullptr;
			_numColorAttachments--;
			// The depth buffer goes with the last texture. A size of 0 lets the next texture
			// attached choose a new one.
			if (_numColorAttachments == 0) {
				ViewportTarget::DetachDepthStencil(*_renderTarget, _depthStencilFormat);
				_depthStencilFormat = DepthStencilFormat::None;
				_width = 0;
				_height = 0;
				_type = Type::NoTexture;
			}
		}
		return true;
	}

	bool Viewport::RemoveAllTextures()
	{
		if (_type == Type::Screen) {
			return false;
		}
		if (_renderTarget != nullptr) {
			for (std::uint32_t i = 0; i < MaxColorAttachments; i++) {
				if (_textures[i] != nullptr) {
					ViewportTarget::DetachColor(*_renderTarget, i);
				}
			}
			ViewportTarget::DetachDepthStencil(*_renderTarget, _depthStencilFormat);
		}
		for (Texture*& texture : _textures) {
			texture = nullptr;
		}
		_numColorAttachments = 0;
		_depthStencilFormat = DepthStencilFormat::None;
		_width = 0;
		_height = 0;
		_type = Type::NoTexture;
		return true;
	}

	void Viewport::AddSplitPass(Viewport* viewport)
	{
		// A viewport drawn inside one of its own split passes would be drawn inside itself forever.
		bool isAncestor = false;
		// Follows the parents up from this viewport. If B is a split pass of A, adding A to B
		// finds A among B's ancestors.
		for (const Viewport* ancestor = _parent; ancestor != nullptr; ancestor = ancestor->_parent) {
			isAncestor = isAncestor || (ancestor == viewport);
		}
		HX_ASSERT(viewport != nullptr && viewport != this && viewport->_type == Type::WithTexture && viewport->_parent == nullptr && !isAncestor, ,
			"Invalid split pass");
		viewport->_parent = this;
		_splitPasses.push_back(viewport);
	}

	void Viewport::RemoveSplitPasses()
	{
		for (Viewport* pass : _splitPasses) {
			pass->_parent = nullptr;
		}
		_splitPasses.clear();
	}

	void Viewport::UpdateCulling(SceneNode* root)
	{
		if (root == nullptr || _currentViewport == nullptr || !GetApplication().GetRenderingSettings().cullingEnabled) {
			return;
		}
		// The rectangle is the one left by the current viewport's last Visit(), which comes after
		// Update() in a frame.
		cullTree(root, _currentViewport->_cullRect, RenderFrame::GetCurrent());
	}

	void Viewport::Update()
	{
		_currentViewport = this;
		RenderResources::SetCurrentCamera(_camera);
		if (_rootNode != nullptr) {
			// Viewports may share a root: one already marked with the current frame is not updated
			// again, while culling still runs for each viewport against its own rectangle.
			if (_rootNode->GetLastFrameUpdated() < RenderFrame::GetCurrent()) {
				_rootNode->OnUpdate(RenderFrame::GetTimeMult());
			}
			UpdateCulling(_rootNode);
		}
		_stateBits |= Updated;
	}

	void Viewport::Visit()
	{
		_currentViewport = this;
		const float targetWidth = float(_width != 0 ? _width : _viewportRect.W);
		const float targetHeight = float(_height != 0 ? _height : _viewportRect.H);
		const Camera* camera = (_camera != nullptr ? _camera : RenderResources::GetCurrentCamera());

		if (camera != nullptr) {
			const Camera::ProjectionValues& projection = camera->GetProjectionValues();
			// The projection may run up or down: top 0 with bottom 720, and top 720 with bottom 0,
			// both give a rectangle starting at 0 with height 720.
			const float top = std::fmin(projection.top, projection.bottom);
			const float height = std::fabs(projection.bottom - projection.top);
			const float width = projection.right - projection.left;
			_cullRect = Rectf(projection.left, top, width, height);

			if (hasArea(_scissorRect) && targetWidth > 0.0f && targetHeight > 0.0f) {
				// The scissor rectangle in the target's pixels, then in the camera's units.
				float x = float(_scissorRect.X);
				float y = float(_scissorRect.Y);
				float scissorWidth = float(_scissorRect.W);
				float scissorHeight = float(_scissorRect.H);
				// Scales from the viewport rectangle to the whole target. With a viewport
				// rectangle of X 100 and width 400 on a target 800 wide, a scissor X of 200
				// becomes (200 - 100) * 800 / 400 = 200.
				if (hasArea(_viewportRect)) {
					x = (x - float(_viewportRect.X)) * targetWidth / float(_viewportRect.W);
					scissorWidth = scissorWidth * targetWidth / float(_viewportRect.W);
					y = (y - float(_viewportRect.Y)) * targetHeight / float(_viewportRect.H);
					scissorHeight = scissorHeight * targetHeight / float(_viewportRect.H);
				}
				const Rectf scissor(projection.left + x * width / targetWidth, top + y * height / targetHeight, scissorWidth * width / targetWidth,
					scissorHeight * height / targetHeight);
				_cullRect = _cullRect.Intersection(scissor);
			}

			// Into the world: the view's position and scale undone, then its rotation.
			const Camera::ViewValues& view = camera->GetViewValues();
			// The offset is added before the scale is undone, so it is divided too: X 0 with a
			// view x of 100 and a scale of 2 gives 50, and a width of 800 gives 400.
			_cullRect.X += view.x;
			_cullRect.Y += view.y;
			if (view.scale != 0.0f && view.scale != 1.0f) {
				const float inverse = 1.0f / view.scale;
				_cullRect = Rectf(_cullRect.X * inverse, _cullRect.Y * inverse, _cullRect.W * inverse, _cullRect.H * inverse);
			}
			// Turns the centre about the world origin and takes the upright box around the turned
			// rectangle, so no visible corner is cut off. A rotation of a quarter turn makes (0,
			// 0, 800, 600) into (-600, 0, 600, 800).
			if (std::fabs(view.rotation) > DrawableNode::MinRotation) {
				const float s = std::sin(-view.rotation);
				const float c = std::cos(view.rotation);
				const float rotatedWidth = std::fabs(c * _cullRect.W) + std::fabs(s * _cullRect.H);
				const float rotatedHeight = std::fabs(s * _cullRect.W) + std::fabs(c * _cullRect.H);
				const float cx = _cullRect.X + _cullRect.W * 0.5f;
				const float cy = _cullRect.Y + _cullRect.H * 0.5f;
				const float rotatedX = c * cx + s * cy;
				const float rotatedY = c * cy - s * cx;
				_cullRect = Rectf(rotatedX - rotatedWidth * 0.5f, rotatedY - rotatedHeight * 0.5f, rotatedWidth, rotatedHeight);
			}
		} else {
			_cullRect = Rectf(0.0f, 0.0f, targetWidth, targetHeight);
		}

		if (_rootNode != nullptr) {
			std::uint32_t visitOrderIndex = 0;
			_rootNode->OnVisit(_renderQueue, visitOrderIndex);
		}
		_stateBits |= Visited;
	}

	void Viewport::SortAndCommitQueue()
	{
		_currentViewport = this;
		if (!_renderQueue.IsEmpty()) {
			// Has to come after Visit(), when drawables have filled the queue and lowered the
			// split layer. Without split passes a lowered layer is ignored.
			_renderQueue.SortAndCommit(_splitPasses.empty() ? NoSplitLayer : _splitLayer);
		}
		_stateBits |= Committed;
	}

	void Viewport::Draw(std::uint32_t nextIndex)
	{
		const auto& chain = GetChain();
		Viewport* nextViewport = (nextIndex < chain.size() ? chain[nextIndex] : nullptr);
		// The screen is never in the chain: such an entry is reported and passed over.
		HX_FATAL_ASSERT(nextViewport == nullptr || nextViewport->_type != Type::Screen);
		// Recursing first gives the back-to-front order. With textured entries A and B in the
		// chain, the screen calls A, A calls B, B finds no next entry, and the drawing runs B, A,
		// screen. An entry without a target waits for DrawInternal().
		if (nextViewport != nullptr && nextViewport->_type == Type::WithTexture) {
			nextViewport->Draw(nextIndex + 1);
		}
		// A split pass is drawn by its parent instead; the recursion above has still run.
		if (_parent == nullptr) {
			DrawInternal(nextViewport, nextIndex);
		}
	}

	void Viewport::BeginTarget()
	{
		if (_type == Type::WithTexture && _renderTarget != nullptr) {
			ViewportTarget::BeginOffscreen(*_renderTarget, _numColorAttachments);
			RenderResources::SetProjectionFlipped(true);
		}
	}

	void Viewport::SelectCamera()
	{
		RenderResources::SetCurrentCamera(_camera);
		RenderResources::UpdateCameraUniforms();
	}

	// Sets the flags to true but never back to false, so the second call, after the split passes,
	// keeps what the first reported and the old state is still restored.
	void Viewport::ApplyRectangles(bool& viewportChanged, bool& scissorChanged)
	{
		if (hasArea(_viewportRect)) {
			ViewportTarget::SetViewportRect(_viewportRect);
			viewportChanged = true;
		}
		if (hasArea(_scissorRect)) {
			ViewportTarget::SetScissorState(ViewportTarget::ScissorState{true, _scissorRect});
			scissorChanged = true;
		}
	}

	void Viewport::DrawInternal(Viewport* next, std::uint32_t nextIndex)
	{
		if (_type == Type::Screen) {
			ViewportTarget::SetScreenHeight(_height);
		}
		_currentViewport = this;
		// The hook runs before the target is bound and cleared, so a clear colour, clear mode or
		// rectangle it sets counts for this draw.
		if (_drawViewportHook != nullptr) {
			_drawViewportHook(*this);
		}
		BeginTarget();

		if (_type == Type::WithTexture || _type == Type::Screen) {
			const std::uint32_t frame = RenderFrame::GetCurrent();
			// EveryFrame compares frame numbers: a second draw in frame 7 finds 7 already stored
			// and keeps the contents. The viewport's own scissor rectangle is not applied yet, so
			// it does not limit the clear.
			const bool clear = (_clearMode == ClearMode::EveryDraw) ||
				((_clearMode == ClearMode::EveryFrame || _clearMode == ClearMode::ThisFrameOnly) && _lastFrameCleared < frame);
			if (clear) {
				ViewportTarget::Clear(_clearColor, _depthStencilFormat);
				_lastFrameCleared = frame;
			}
		}

		// A viewport without a target draws into this one, over the clear and under this one's commands.
		if (next != nullptr && next->_type == Type::NoTexture) {
			if (!hasArea(next->_viewportRect)) {
				next->_viewportRect = _viewportRect;
			}
			next->_clearMode = ClearMode::Never;
			next->Draw(nextIndex + 1);
		}

		// Selected after the nested draw, which has made its own camera current.
		SelectCamera();

		if (!_renderQueue.IsEmpty()) {
			const Recti savedViewportRect = ViewportTarget::GetViewportRect();
			const ViewportTarget::ScissorState savedScissor = ViewportTarget::GetScissorState();
			bool viewportChanged = false;
			bool scissorChanged = false;
			ApplyRectangles(viewportChanged, scissorChanged);

			if (_splitLayer < NoSplitLayer && !_splitPasses.empty() && _type == Type::WithTexture) {
				// With a split layer of 100 this draws the layers below 100 and the second call
				// those from 100 up, which can then sample what the passes rendered.
				_renderQueue.Draw(0, _splitLayer);
				for (Viewport* pass : _splitPasses) {
					// Called directly, because Draw() does not draw a viewport that has a parent.
					// No next entry is given, as walking the chain is left to Draw().
					pass->DrawInternal(nullptr, 0);
				}
				// The split passes drew into their own targets: back to this one for the layers above.
				_currentViewport = this;
				BeginTarget();
				ApplyRectangles(viewportChanged, scissorChanged);
				SelectCamera();
				_renderQueue.Draw(_splitLayer, RenderQueue::AllLayers);
			} else {
				_renderQueue.Draw(0, RenderQueue::AllLayers);
			}

			if (scissorChanged) {
				ViewportTarget::SetScissorState(savedScissor);
			}
			if (viewportChanged) {
				ViewportTarget::SetViewportRect(savedViewportRect);
			}
		}

		if (_type == Type::WithTexture && _renderTarget != nullptr && _depthStencilFormat != DepthStencilFormat::None &&
			!GetApplication().GetAppConfiguration().withGlDebugContext) {
			ViewportTarget::DiscardDepthStencil(*_renderTarget, _depthStencilFormat);
		}

		// Moves the one-time modes on after each draw. With one draw per frame, NextFrameOnly
		// leaves frame 1 alone, becomes ThisFrameOnly, clears in frame 2 and is Never from frame
		// 3.
		if (_clearMode == ClearMode::ThisFrameOnly) {
			_clearMode = ClearMode::Never;
		} else if (_clearMode == ClearMode::NextFrameOnly) {
			_clearMode = ClearMode::ThisFrameOnly;
		}

		if (_type == Type::WithTexture) {
			ViewportTarget::EndOffscreen();
			RenderResources::SetProjectionFlipped(false);
		}
		// LowerSplitLayer() can only lower the value, so without this reset a split at 100 in this
		// frame would win over a request for 200 in the next.
		_splitLayer = NoSplitLayer;
	}
}
