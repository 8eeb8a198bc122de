/*
 * Draws a source texture over a target of its own, through an orthographic camera and a viewport
 * whose root node is the pass itself. Initialize() chooses the program and leaves the storage to
 * InitializeTarget(), which can run again with another source or size and then reuses what still
 * fits. OnDraw() queues one quad covering the target, and queues nothing while the pass is idle,
 * released or without a program.
 */
#include "Zelk2/Rendering/BlurRenderPass.h"

#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Rendering/RenderPass.h"

namespace Zelk2::Rendering
{
	namespace
	{
		/** Directions this short are no direction: the pass only downsamples. */
		constexpr float NoDirection = 1.0f / 8388608.0f;
	}

	BlurRenderPass::BlurRenderPass() : _source(nullptr), _lastTexture(nullptr), _downsampleOnly(false), _idle(false) {}

	BlurRenderPass::~BlurRenderPass()
	{
		// The viewport goes before the target it draws into.
		_view.reset();
	}

	void BlurRenderPass::Initialize(Vorn::Texture* source, std::int32_t width, std::int32_t height, Vorn::Vector2f direction)
	{
		_downsampleOnly = (direction.X <= NoDirection && direction.Y <= NoDirection);
		_direction = direction;
		if (!InitializeTarget(source, width, height)) {
			return;
		}
		UsePassProgram(_renderCommand, ContentResolver::Get().GetPrecompiledShader(_downsampleOnly ? PrecompiledShader::Downsample : PrecompiledShader::Blur));
	}

	bool BlurRenderPass::InitializeTarget(Vorn::Texture* source, std::int32_t width, std::int32_t height)
	{
		_source = source;
		// At least one pixel each way, so that a size rounded down to 0 still makes a texture and
		// OnDraw() never divides by zero.
		width = (width > 0 ? width : 1);
		height = (height > 0 ? height : 1);
		if (_camera == nullptr) {
			_camera = std::make_unique<Vorn::Camera>();
		}
		_camera->SetOrthoProjection(0.0f, float(width), 0.0f, float(height));
		_camera->SetView(Vorn::Vector2f(0.0f, 0.0f), 0.0f, 1.0f);
		const bool resized = (_target == nullptr || _target->GetWidth() != width || _target->GetHeight() != height);
		if (_target == nullptr) {
			_target = std::make_unique<Vorn::Texture>();
		}
		if (resized) {
			// The viewport holds the old storage: it lets it go before the texture changes.
			_view.reset();
			// On failure everything goes, the source included, so that OnDraw() finds no target
			// and draws nothing.
			if (!_target->Initialize("Blur", Vorn::PixelFormat::RGBA8, width, height)) {
				Release();
				return false;
			}
		}
		// Samples beyond the border repeat the edge pixels; wrapping would bleed the opposite side
		// of the picture in.
		_target->SetWrap(Vorn::SamplerWrapping::ClampToEdge);
		_target->SetMagFiltering(Vorn::SamplerFilter::Linear);
		if (_view == nullptr) {
			_view = std::make_unique<Vorn::Viewport>(_target.get());
		}
		// Comes after the viewport is made, because SetIdle() can pass the clear mode on only to a
		// viewport that exists.
		SetIdle(false);
		_view->SetRootNode(this);
		_view->SetCamera(_camera.get());
		return true;
	}

	void BlurRenderPass::Release()
	{
		// The viewport was made with a pointer to the target, so it goes first.
		_view.reset();
		_target.reset();
		_camera.reset();
		_source = nullptr;
		_idle = false;
	}

	void BlurRenderPass::SetIdle(bool idle) noexcept
	{
		_idle = idle;
		if (_view != nullptr) {
			_view->SetClearMode(idle ? Vorn::Viewport::ClearMode::Never : Vorn::Viewport::ClearMode::EveryFrame);
		}
	}

	bool BlurRenderPass::OnDraw(Vorn::RenderQueue& queue)
	{
		if (_idle || _target == nullptr || _source == nullptr || _renderCommand.GetMaterial().GetShaderProgram() == nullptr) {
			return false;
		}
		const float width = float(_target->GetWidth());
		const float height = float(_target->GetHeight());
		Vorn::Material& material = _renderCommand.GetMaterial();
		// The step of one target pixel in texture coordinates: a target of 320 × 180 gives 1/320
		// and 1/180.
		if (auto* pixelOffset = material.shaderUniforms.GetUniform("uPixelOffset")) {
			pixelOffset->SetFloatValue(1.0f / width, 1.0f / height);
		}
		if (!_downsampleOnly) {
			if (auto* direction = material.shaderUniforms.GetUniform("uDirection")) {
				direction->SetFloatValue(_direction.X, _direction.Y);
			}
		}
		PassQuad quad;
		quad.Texture = _source;
		quad.Size = Vorn::Vector2f(width, height);
		QueuePassQuad(_renderCommand, quad, _lastTexture, queue);
		return true;
	}
}
