#include "Zelk2/Rendering/UpscaleRenderPass.h"

#include "Vorn/Application.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/PreferencesCache.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Rendering
{
	namespace
	{
		/** A viewport drawing `root` into `target` through `camera`, kept when it draws into that target already. */
		void bindViewport(std::unique_ptr<Vorn::Viewport>& viewport, Vorn::Texture* target, Vorn::SceneNode* root, Vorn::Camera* camera,
			Vorn::Viewport::ClearMode clearMode)
		{
			if (viewport == nullptr || viewport->GetTexture() != target || viewport->GetWidth() != target->GetWidth() ||
				viewport->GetHeight() != target->GetHeight()) {
				viewport.reset();
				viewport = std::make_unique<Vorn::Viewport>(target);
			}
			viewport->SetRootNode(root);
			viewport->SetCamera(camera);
			viewport->SetClearMode(clearMode);
			viewport->SetClearColor(Vorn::Colorf(0.0f, 0.0f, 0.0f, 1.0f));
		}
	}

	Vorn::Vector2i ComputeRenderSize(std::int32_t width, std::int32_t height)
	{
		const float percent = float(std::clamp<std::int32_t>(PreferencesCache::RenderingResolution, PreferencesCache::MinRenderingResolution,
			PreferencesCache::MaxResolutionPercent)) / 100.0f;
		const float maxWidth = float(MaxRenderWidth) * percent;
		const float maxHeight = float(MaxRenderHeight) * percent;
		const float w = float(std::max(width, 1));
		const float h = float(std::max(height, 1));
		const float scale = std::min({1.0f, maxWidth / w, maxHeight / h});
		return Vorn::Vector2i(std::max(std::int32_t(std::lround(w * scale)), 1), std::max(std::int32_t(std::lround(h * scale)), 1));
	}

	UpscaleRenderPass::UpscaleRenderPass() : _multiplier(1)
	{
		// The screen's nodes hang here but belong to the screen.
		_node.SetDeleteChildrenOnDestruction(false);
	}

	UpscaleRenderPass::~UpscaleRenderPass()
	{
		_view.reset();
	}

	void UpscaleRenderPass::Initialize(std::int32_t width, std::int32_t height, std::int32_t targetWidth, std::int32_t targetHeight,
		std::int32_t multiplier, bool overlay, bool plain)
	{
		(void)overlay;
		(void)plain;
		_size = Vorn::Vector2i(std::max(width, 1), std::max(height, 1));
		_multiplier = std::max(multiplier, 1);
		_targetSize = Vorn::Vector2f(float(targetWidth), float(targetHeight));

		if (_target == nullptr) {
			_target = std::make_unique<Vorn::Texture>();
		}
		if (!_target->Initialize("Upscale", Vorn::PixelFormat::RGBA8, _size.X * _multiplier, _size.Y * _multiplier)) {
			_view.reset();
			return;
		}
		_target->SetMinFiltering(Vorn::SamplerFilter::Nearest);
		_target->SetMagFiltering(Vorn::SamplerFilter::Nearest);
		_target->SetWrap(Vorn::SamplerWrapping::ClampToEdge);

		if (_camera == nullptr) {
			_camera = std::make_unique<Vorn::Camera>();
		}
		_camera->SetOrthoProjection(0.0f, float(_size.X), 0.0f, float(_size.Y));
		_camera->SetView(Vorn::Vector2f(0.0f, 0.0f), 0.0f, 1.0f);
		// The least form clears its target every frame, so that a screen that does not cover all of it shows black around its drawing.
		bindViewport(_view, _target.get(), &_node, _camera.get(), Vorn::Viewport::ClearMode::EveryFrame);

		if (GetParent() == nullptr) {
			if (Vorn::SceneNode* screenRoot = Vorn::GetApplication().GetRootNode()) {
				SetParent(screenRoot);
			}
		}
		Vorn::Material& material = _renderCommand.GetMaterial();
		if (material.SetDefaultSpriteShader()) {
			material.ReserveUniformsDataMemory();
			_renderCommand.GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
			if (auto* sampler = material.shaderUniforms.GetUniform("uTexture"); sampler != nullptr && sampler->GetIntValue(0) != 0) {
				sampler->SetIntValue(0);
			}
		}
	}

	void UpscaleRenderPass::RegisterViewports()
	{
		if (_view != nullptr) {
			Vorn::Viewport::GetChain().push_back(_view.get());
		}
	}

	bool UpscaleRenderPass::OnDraw(Vorn::RenderQueue& renderQueue)
	{
		if (_target == nullptr || _view == nullptr || _renderCommand.GetMaterial().GetShaderProgram() == nullptr) {
			return false;
		}
		_renderCommand.RefreshUniformLookups();
		if (auto* texRect = _renderCommand.GetTexRectUniform()) {
			texRect->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
		}
		if (auto* spriteSize = _renderCommand.GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(_targetSize.X, _targetSize.Y);
		}
		if (auto* color = _renderCommand.GetColorUniform()) {
			color->SetFloatValue(1.0f, 1.0f, 1.0f, 1.0f);
		}
		_renderCommand.GetMaterial().SetTexture(0, _target.get());
		_renderCommand.SetTransformation();
		renderQueue.AddCommand(&_renderCommand);
		return true;
	}

	UpscaleRenderPassWithLayers::UpscaleRenderPassWithLayers()
	{
		for (Vorn::SceneNode& node : _layerNodes) {
			node.SetDeleteChildrenOnDestruction(false);
		}
	}

	UpscaleRenderPassWithLayers::~UpscaleRenderPassWithLayers()
	{
		for (std::unique_ptr<Vorn::Viewport>& view : _layerViews) {
			view.reset();
		}
	}

	void UpscaleRenderPassWithLayers::Initialize(std::int32_t width, std::int32_t height, std::int32_t targetWidth, std::int32_t targetHeight,
		std::int32_t multiplier, bool overlay, bool plain)
	{
		UpscaleRenderPass::Initialize(width, height, targetWidth, targetHeight, multiplier, overlay, plain);
		for (std::int32_t i = 0; i < 2; i++) {
			if (_view == nullptr) {
				_layerViews[i].reset();
				continue;
			}
			bindViewport(_layerViews[i], _target.get(), &_layerNodes[i], _camera.get(), Vorn::Viewport::ClearMode::Never);
		}
	}

	void UpscaleRenderPassWithLayers::RegisterViewports()
	{
		auto& chain = Vorn::Viewport::GetChain();
		for (std::int32_t i = 1; i >= 0; i--) {
			if (_layerViews[i] != nullptr) {
				chain.push_back(_layerViews[i].get());
			}
		}
		UpscaleRenderPass::RegisterViewports();
	}
}
