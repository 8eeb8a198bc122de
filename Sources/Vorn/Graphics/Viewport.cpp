#include "Vorn/Graphics/Viewport.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/SceneNode.h"

namespace Vorn
{
	Haxel::Containers::SmallVector<Viewport*, 6> Viewport::chain;
	Viewport* Viewport::_currentViewport = nullptr;
	Viewport::DrawViewportHook Viewport::_drawViewportHook = nullptr;

	Viewport::~Viewport()
	{
		if (_currentViewport == this) {
			_currentViewport = nullptr;
		}
	}

	void Viewport::InitializeScreen(const IGfxDevice& device)
	{
		_type = Type::Screen;
		_width = device.drawableWidth();
		_height = device.drawableHeight();
		_viewportRect = Rectangle{0, 0, _width, _height};
		const IGfxDevice::DisplayMode& mode = device.displayMode();
		_depthStencilFormat = (mode.depthBits == 24 && mode.stencilBits == 8 ? DepthStencilFormat::Depth24Stencil8 : DepthStencilFormat::Depth16);
	}

	void Viewport::Update()
	{
		_currentViewport = this;
		_currentCamera = (_camera != nullptr ? _camera : RenderResources::GetDefaultCamera());
		RenderResources::SetCurrentCamera(_currentCamera);
		if (_rootNode != nullptr) {
			_rootNode->Update(1.0f);
		}
		_stateBits |= Updated;
	}

	void Viewport::Visit()
	{
		if (_viewportRect.width <= 0 || _viewportRect.height <= 0) {
			_viewportRect = Rectangle{0, 0, _width, _height};
		}
		// Nothing outside the viewport is drawn; the camera's transform is applied when nodes cull themselves.
		_cullingRect = _viewportRect;
		if (_rootNode != nullptr) {
			_rootNode->Visit(_renderQueue);
		}
		_stateBits |= Visited;
	}

	void Viewport::SortAndCommitQueue()
	{
		_renderQueue.SortAndCommit();
		_stateBits |= Committed;
	}

	void Viewport::Draw(std::uint32_t chainIndex)
	{
		Viewport* nextViewport = (chainIndex < chain.size() ? chain[chainIndex] : nullptr);
		HX_FATAL_ASSERT(nextViewport == nullptr || nextViewport->_type != Type::Screen);
		if (nextViewport != nullptr && nextViewport->_type == Type::RenderTarget) {
			nextViewport->Draw(chainIndex + 1);
		}
		DrawInternal();
	}

	void Viewport::DrawInternal()
	{
		if (_drawViewportHook != nullptr) {
			_drawViewportHook(*this);
		}
		RenderResources::SetCurrentCamera(_camera != nullptr ? _camera : RenderResources::GetDefaultCamera());
		RenderResources::UpdateCameraUniforms();
		_renderQueue.Draw();
	}
}
