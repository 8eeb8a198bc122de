/*
 * Draws a screen's nodes into a low-resolution texture, called A here, and then draws A scaled up
 * to the window. When the window is not close to a whole multiple of A, the pass draws into a
 * larger texture B first, and an antialias stage brings B to the window size. Initialize() settles
 * sizes, targets, parents and programs; RegisterViewports() then adds the resulting viewports to
 * the frame's chain, and OnDraw() queues the quad that shows A. The variant with layers adds two
 * more viewports that draw into A. Viewports point at textures, cameras and nodes owned here, so
 * they are dropped before those change or go.
 */
#include "Zelk2/Rendering/UpscaleRenderPass.h"

#include "Vorn/Application.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Zelk2::Rendering
{
	namespace
	{
		/** The rescale program of each mode of the "Rescale Mode" preference, and whether it reads the render size. */
		struct RescaleProgram
		{
			PrecompiledShader Slot;
			bool NeedsRenderSize;
		};
		// Mode n of the preference uses entry n - 1, so the order of the entries is part of the
		// preference's meaning. Mode 0 and modes past the end select no rescale program.
		constexpr RescaleProgram RescalePrograms[] = {
			{PrecompiledShader::ResizeHQ2x, true},
			{PrecompiledShader::Resize3xBrz, true},
			{PrecompiledShader::ResizeCrtScanlines, false},
			{PrecompiledShader::ResizeCrtShadowMask, false},
			{PrecompiledShader::ResizeCrtApertureGrille, false},
			{PrecompiledShader::ResizeMonochrome, false},
			{PrecompiledShader::ResizeSabr, true},
			{PrecompiledShader::ResizeCleanEdge, true},
		};

		/** B is worth its cost only when it is this many pixels larger than the window area on some side. */
		constexpr std::int32_t MinAntialiasExcess = 3;
		/** A fraction of a whole multiple this small counts as none. */
		constexpr double WholeMultipleTolerance = 0.004;

		/** The size the antialias stage draws from: the next whole multiple of `unit` above `target`, or `target` when it is one. */
		std::int32_t antialiasSide(std::int32_t target, std::int32_t unit)
		{
			// Target 1000 with unit 360 has ratio 2.78 and gives 3 × 360 = 1080. Target 1081 has
			// ratio 3.003, whose fraction is within the tolerance, and stays 1081.
			const double ratio = double(target) / double(unit);
			const double whole = std::floor(ratio);
			if (ratio - whole > WholeMultipleTolerance) {
				return std::int32_t(whole + 1.0) * unit;
			}
			return target;
		}

		/** A viewport drawing `root` into `target` through `camera`, made anew when it does not draw into that target's storage already. */
		void bindViewport(std::unique_ptr<Vorn::Viewport>& viewport, Vorn::Texture* target, Vorn::SceneNode* root, Vorn::Camera* camera,
			Vorn::Viewport::ClearMode clearMode, const Vorn::Colorf& clearColor)
		{
			// The pointer alone is not enough: the same texture object may have been given storage
			// of another size.
			if (viewport == nullptr || viewport->GetTexture() != target || viewport->GetWidth() != target->GetWidth() ||
				viewport->GetHeight() != target->GetHeight()) {
				// Released first so that the old viewport is gone before another one is built on
				// the same texture.
				viewport.reset();
				viewport = std::make_unique<Vorn::Viewport>(target);
			}
			viewport->SetRootNode(root);
			viewport->SetCamera(camera);
			viewport->SetClearMode(clearMode);
			viewport->SetClearColor(clearColor);
		}

		/** Gives `texture` storage of `format` and size, dropping `viewports` first when the storage changes under them. */
		bool initializeTarget(std::unique_ptr<Vorn::Texture>& texture, const char* name, Vorn::PixelFormat format, std::int32_t width, std::int32_t height,
			std::initializer_list<std::unique_ptr<Vorn::Viewport>*> viewports)
		{
			if (texture == nullptr) {
				texture = std::make_unique<Vorn::Texture>();
			}
			// The viewports must go while the texture still has the storage they were made for, so
			// this precedes Initialize().
			if (texture->GetWidth() != width || texture->GetHeight() != height || texture->GetFormat() != format) {
				for (std::unique_ptr<Vorn::Viewport>* viewport : viewports) {
					viewport->reset();
				}
			}
			return texture->Initialize(name, format, width, height);
		}
	}

	// Fits the window's aspect into the preferred size, without exceeding the window. With a
	// preferred size of 720 × 405 and no correction, a 1920 × 1200 window has aspect 1.6; 720 /
	// 1.6 = 450 is too high, so the result is 648 × 405. A 1000 × 400 window has aspect 2.5 and
	// gives 720 × 288.
	Vorn::Vector2i ComputeRenderSize(std::int32_t width, std::int32_t height)
	{
		const std::int32_t percent = PreferencesCache::RenderingResolution;
		const std::int32_t preferredWidth = std::max(percent * MaxRenderWidth / 100, 1);
		const std::int32_t preferredHeight = std::max(percent * MaxRenderHeight / 100, 1);

		// A device whose pixels are not square tells its aspect apart from its drawable's.
		double correction = 1.0;
		if (const Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice()) {
			correction = double(device->aspectRatio()) / (double(device->drawableWidth()) / double(device->drawableHeight()));
		}
		// Written as a negation so that a result that is not a number, as zero sizes can produce,
		// also falls back to 1.
		if (!(correction > 0.0 && std::isfinite(correction))) {
			correction = 1.0;
		}
		double aspect = double(width) / double(height) * correction;
		if (!(aspect > 0.0 && std::isfinite(aspect))) {
			aspect = double(preferredWidth) / double(preferredHeight);
		}

		const double w = double(std::min(width, preferredWidth));
		const double h = double(std::min(height, preferredHeight));
		double resultWidth, resultHeight;
		if (w / aspect > h) {
			resultWidth = std::round(aspect * h);
			resultHeight = std::round(h);
		} else {
			resultWidth = std::round(w);
			resultHeight = std::round(w / aspect);
		}
		// Neither side may be 0, since a render target is made from this size.
		return Vorn::Vector2i(std::int32_t(std::max(resultWidth, 1.0)), std::int32_t(std::max(resultHeight, 1.0)));
	}

	UpscaleRenderPass::UpscaleRenderPass()
		: _multiplier(1), _rescaleProgram(nullptr), _rescaleNeedsRenderSize(false), _lastTexture(nullptr), _targetRemade(false)
	{
		// The screen's nodes hang here but belong to the screen.
		_node.SetDeleteChildrenOnDestruction(false);
	}

	UpscaleRenderPass::~UpscaleRenderPass()
	{
		// The antialias node leaves the scene and both viewports are released by hand, while the
		// nodes, cameras and textures they refer to still exist.
		_antialias.RemoveFromParent();
		_antialiasView.reset();
		_view.reset();
	}

	// May be called again for a new size or mode: the camera, targets and viewports are kept where
	// they still fit. The window size is stored first because the antialias set-up below may
	// replace it with the size of B.
	void UpscaleRenderPass::Initialize(std::int32_t width, std::int32_t height, std::int32_t targetWidth, std::int32_t targetHeight,
		std::int32_t multiplier, bool overlay, bool plain)
	{
		_size = Vorn::Vector2i(std::max(width, 1), std::max(height, 1));
		_targetSize = Vorn::Vector2f(float(targetWidth), float(targetHeight));
		_previousTargetSize = _targetSize;
		_multiplier = (overlay ? 1 : std::max(multiplier, 1));
		const Vorn::PixelFormat format = (overlay ? Vorn::PixelFormat::RGBA8 : Vorn::PixelFormat::RGB8);

		if (_camera == nullptr) {
			_camera = std::make_unique<Vorn::Camera>();
		}
		_camera->SetOrthoProjection(0.0f, float(_size.X), 0.0f, float(_size.Y));
		_camera->SetView(Vorn::Vector2f(0.0f, 0.0f), 0.0f, 1.0f);
		const std::int32_t targetWidthA = _size.X * _multiplier;
		const std::int32_t targetHeightA = _size.Y * _multiplier;
		// Worked out before the call below changes the target, since afterwards the old and new
		// storage could no longer be told apart. The variant with layers reads it.
		_targetRemade = (_target == nullptr || _target->GetWidth() != targetWidthA || _target->GetHeight() != targetHeightA || _target->GetFormat() != format);
		if (!initializeTarget(_target, "Upscale", format, targetWidthA, targetHeightA, {&_view})) {
			// Without a view, OnDraw() and RegisterViewports() pass over A, so a failed target
			// results in nothing being drawn from it.
			_view.reset();
			return;
		}
		_target->SetMinFiltering(Vorn::SamplerFilter::Nearest);
		_target->SetMagFiltering(Vorn::SamplerFilter::Nearest);
		_target->SetWrap(Vorn::SamplerWrapping::ClampToEdge);
		// An overlay starts transparent every frame. A normal pass is cleared too: where no pass of the
		// screen draws (the empty quarter of three views), the target would show whatever its memory held.
		bindViewport(_view, _target.get(), &_node, _camera.get(), Vorn::Viewport::ClearMode::EveryFrame,
			overlay ? Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.0f) : Vorn::Colorf(0.0f, 0.0f, 0.0f, 1.0f));

		const bool antialiasPreferred = (PreferencesCache::RescaleMode & PreferencesCache::RescaleModeUseAntialiasing) != 0;
		// A multiplied target is considered for antialiasing whatever the preference says;
		// otherwise the preference must ask for it and the pass must not be plain. An overlay is
		// left out in both cases.
		InitializeAntialiasTarget(targetWidth, targetHeight, !overlay && (_multiplier >= 2 || (antialiasPreferred && !plain)));

		Vorn::SceneNode* screenRoot = Vorn::GetApplication().GetRootNode();
		// Without B the pass itself hangs under the screen root, unless it already has a parent.
		// With B only the antialias stage hangs there.
		if (_antialiasTarget == nullptr) {
			_antialias.RemoveFromParent();
			if (GetParent() == nullptr && screenRoot != nullptr) {
				SetParent(screenRoot);
			}
		} else {
			// The pass draws into B now; the antialias stage draws B onto the window.
			RemoveFromParent();
			if (_antialias.GetParent() == nullptr && screenRoot != nullptr) {
				_antialias.SetParent(screenRoot);
			}
			_antialias.Initialize(_antialiasTarget.get(), _previousTargetSize, ContentResolver::Get().GetPrecompiledShader(PrecompiledShader::Antialiasing));
		}

		_rescaleProgram = nullptr;
		_rescaleNeedsRenderSize = false;
		if (!overlay && !plain) {
			const std::int32_t mode = PreferencesCache::RescaleMode & PreferencesCache::RescaleModeTypeMask;
			if (mode >= 1 && mode <= std::int32_t(std::size(RescalePrograms))) {
				const RescaleProgram& entry = RescalePrograms[mode - 1];
				_rescaleProgram = ContentResolver::Get().GetPrecompiledShader(entry.Slot);
				_rescaleNeedsRenderSize = entry.NeedsRenderSize;
			}
		}
		UsePassProgram(_renderCommand, _rescaleProgram);
		Vorn::Material& material = _renderCommand.GetMaterial();
		if (overlay) {
			material.SetBlendingEnabled(true);
			material.SetBlendingFactors(Vorn::RHI::BlendFactor::One, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
			_renderCommand.SetLayer(OverlayLayer);
		} else {
			// Set explicitly because the same command may have served as an overlay before.
			material.SetBlendingEnabled(false);
			_renderCommand.SetLayer(0);
		}
	}

	// Decides whether B is needed and makes or drops it. With A at 640 × 360, a 1279 × 719 window
	// rounds up to 1280 × 720, an excess of one pixel, so B is left out. With A at 640 × 384, a
	// 1000 × 600 window gets a B of 1280 × 768.
	void UpscaleRenderPass::InitializeAntialiasTarget(std::int32_t targetWidth, std::int32_t targetHeight, bool considered)
	{
		std::int32_t width = targetWidth;
		std::int32_t height = targetHeight;
		if (considered) {
			width = antialiasSide(targetWidth, _size.X * _multiplier);
			height = antialiasSide(targetHeight, _size.Y * _multiplier);
		}
		if (!considered || (std::abs(width - targetWidth) < MinAntialiasExcess && std::abs(height - targetHeight) < MinAntialiasExcess)) {
			_antialiasView.reset();
			_antialiasTarget.reset();
			_antialiasCamera.reset();
			return;
		}
		if (!initializeTarget(_antialiasTarget, "Antialias", Vorn::PixelFormat::RGB8, width, height, {&_antialiasView})) {
			// The sizes have not been touched yet, so after a failure the pass still draws
			// straight at the window size.
			_antialiasView.reset();
			_antialiasTarget.reset();
			return;
		}
		// B is resized by a fraction on its way to the window, so it is sampled smoothly, while A
		// keeps hard pixel edges.
		_antialiasTarget->SetMinFiltering(Vorn::SamplerFilter::Linear);
		_antialiasTarget->SetMagFiltering(Vorn::SamplerFilter::Linear);
		_antialiasTarget->SetWrap(Vorn::SamplerWrapping::ClampToEdge);
		if (_antialiasCamera == nullptr) {
			_antialiasCamera = std::make_unique<Vorn::Camera>();
		}
		_antialiasCamera->SetOrthoProjection(0.0f, float(width), 0.0f, float(height));
		_antialiasCamera->SetView(Vorn::Vector2f(0.0f, 0.0f), 0.0f, 1.0f);
		// The root is the pass itself, whose quad then fills B. Blending is off for passes that
		// reach this point, so B needs no clearing.
		bindViewport(_antialiasView, _antialiasTarget.get(), this, _antialiasCamera.get(), Vorn::Viewport::ClearMode::Never,
			Vorn::Colorf(0.0f, 0.0f, 0.0f, 1.0f));
		// From here on OnDraw() sizes its quad to B, while the antialias stage receives the window
		// size.
		_previousTargetSize = Vorn::Vector2f(float(targetWidth), float(targetHeight));
		_targetSize = Vorn::Vector2f(float(width), float(height));
	}

	// A viewport that reads a texture is pushed before the one that fills it: B's before A's. The
	// chain is only appended to, so a second call for the same chain would enter the viewports
	// twice.
	void UpscaleRenderPass::RegisterViewports()
	{
		auto& chain = Vorn::Viewport::GetChain();
		if (_antialiasView != nullptr) {
			chain.push_back(_antialiasView.get());
		}
		if (_view != nullptr) {
			chain.push_back(_view.get());
		}
	}

	bool UpscaleRenderPass::OnDraw(Vorn::RenderQueue& renderQueue)
	{
		if (_target == nullptr || _view == nullptr || _renderCommand.GetMaterial().GetShaderProgram() == nullptr) {
			return false;
		}
		PassQuad quad;
		quad.Texture = _target.get();
		// A rescale program gets a size in the first two components instead of a texture
		// rectangle: the render size, or the size of A with its multiplier. For 640 × 360 and
		// multiplier 2 that is 640 × 360 or 1280 × 720.
		if (_rescaleProgram != nullptr) {
			quad.TexRect = (_rescaleNeedsRenderSize ? Vorn::Vector4f(float(_size.X), float(_size.Y), 0.0f, 0.0f)
													: Vorn::Vector4f(float(_target->GetWidth()), float(_target->GetHeight()), 0.0f, 0.0f));
		}
		quad.Size = _targetSize;
		QueuePassQuad(_renderCommand, quad, _lastTexture, renderQueue);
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
		// Released here because they point at the layer nodes, and at the base's target and
		// camera, which go afterwards.
		for (std::unique_ptr<Vorn::Viewport>& view : _layerViews) {
			view.reset();
		}
	}

	// The base runs first, since the layers share its target and camera and rely on its record of
	// whether the target was remade.
	void UpscaleRenderPassWithLayers::Initialize(std::int32_t width, std::int32_t height, std::int32_t targetWidth, std::int32_t targetHeight,
		std::int32_t multiplier, bool overlay, bool plain)
	{
		UpscaleRenderPass::Initialize(width, height, targetWidth, targetHeight, multiplier, overlay, plain);
		for (std::int32_t i = 0; i < 2; i++) {
			// The layers draw into A too: new storage for A needs new layer viewports.
			if (_targetRemade) {
				// A change of format alone would escape bindViewport(), which compares only the
				// texture and its size.
				_layerViews[i].reset();
			}
			if (_view == nullptr) {
				_layerViews[i].reset();
				continue;
			}
			// Never cleared, because the layers share A with the main view, and clearing would
			// wipe what is already drawn there.
			bindViewport(_layerViews[i], _target.get(), &_layerNodes[i], _camera.get(), Vorn::Viewport::ClearMode::Never, Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.0f));
		}
	}

	// Repeats the base's steps instead of calling it, because the layers have to stand between B's
	// viewport and the main one.
	void UpscaleRenderPassWithLayers::RegisterViewports()
	{
		auto& chain = Vorn::Viewport::GetChain();
		if (_antialiasView != nullptr) {
			chain.push_back(_antialiasView.get());
		}
		// Counts down, so layer 1 is pushed before layer 0 and the main view follows both.
		for (std::int32_t i = 1; i >= 0; i--) {
			if (_layerViews[i] != nullptr) {
				chain.push_back(_layerViews[i].get());
			}
		}
		if (_view != nullptr) {
			chain.push_back(_view.get());
		}
	}
}
