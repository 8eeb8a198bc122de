#pragma once

// The pass through which a screen renders at its render size and is brought to the window: the
// screen's scene is drawn into target A (the render size times an integer multiplier), which is
// drawn onto the window through the rescale program the "Rescale Mode" preference chooses, or first
// into target B (a whole multiple of A just above the window) that the antialias stage scales down
// to the window. An overlay pass draws its own scene over the one it hangs under. The variant with
// layers adds two layers drawn into A after its scene (the menus' clipped and overlay layers).

#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Rendering/RenderPass.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class Camera;
	class Shader;
	class Texture;
	class Viewport;
}

namespace Zelk2::Rendering
{
	/** At 100 % rendering resolution a screen renders at most this many pixels wide and high. */
	inline constexpr std::int32_t MaxRenderWidth = 720;
	inline constexpr std::int32_t MaxRenderHeight = 405;

	/**
		The render size of a screen for a drawable of `width` × `height`: the preferred size
		(PreferencesCache::RenderingResolution percent of MaxRenderWidth × MaxRenderHeight) fitted to
		the drawable's aspect (the device's aspect when one is registered), never larger than the
		drawable, at least 1 × 1.
	*/
	Vorn::Vector2i ComputeRenderSize(std::int32_t width, std::int32_t height);

	/**
		Owned by a screen, which registers its viewports in the frame's viewport chain after each
		Initialize(). Main thread.
	*/
	class UpscaleRenderPass : public Vorn::SceneNode
	{
	public:
		/** The drawing layer of an overlay pass's quad, above everything of the scene it is drawn over. */
		static constexpr std::uint16_t OverlayLayer = 60000;

		UpscaleRenderPass();
		~UpscaleRenderPass() override;

		/**
			(Re)builds the targets for a render size of `width` × `height` filling `targetWidth` ×
			`targetHeight` of the window, scaled by `multiplier` (at least 1). An `overlay` pass keeps a
			transparent target of the render size drawn over what it hangs under; `plain` leaves out the
			rescale program and the preference's antialias stage.
		*/
		virtual void Initialize(std::int32_t width, std::int32_t height, std::int32_t targetWidth, std::int32_t targetHeight,
			std::int32_t multiplier = 1, bool overlay = false, bool plain = false);
		/** Appends the pass's viewports to the frame's viewport chain: B's (when there is B), then the main one. */
		virtual void RegisterViewports();
		/** Draws target A over the output size. */
		bool OnDraw(Vorn::RenderQueue& renderQueue) override;

		/** The render size. */
		Vorn::Vector2i GetViewSize() const noexcept
		{
			return _size;
		}
		/** The integer multiplier of the target over the render size; 1 when not integer-scaled. */
		std::int32_t GetUpscaleFactor() const noexcept
		{
			return _multiplier;
		}
		/** The size A is drawn at: the window area, or B's size when the antialias stage scales B down to it. */
		Vorn::Vector2f GetOutputSize() const noexcept
		{
			return _targetSize;
		}
		/** Where the screen's content hangs. */
		Vorn::SceneNode* GetNode() noexcept
		{
			return &_node;
		}
		Vorn::Viewport* GetViewport() const noexcept
		{
			return _view.get();
		}
		/** Target A. */
		Vorn::Texture* GetTarget() const noexcept
		{
			return _target.get();
		}
		/** Target B of the antialias stage; null without it. */
		Vorn::Texture* GetAntialiasTarget() const noexcept
		{
			return _antialiasTarget.get();
		}
		Vorn::Viewport* GetAntialiasViewport() const noexcept
		{
			return _antialiasView.get();
		}
		/** The stage drawing B onto the window; meaningful only while there is B. */
		RenderPass& GetAntialiasStage() noexcept
		{
			return _antialias;
		}
		/** The rescale program; null without one (the sprite program draws then). */
		Vorn::Shader* GetRescaleProgram() const noexcept
		{
			return _rescaleProgram;
		}
		Vorn::RenderCommand& GetRenderCommand() noexcept
		{
			return _renderCommand;
		}

	protected:
		std::unique_ptr<Vorn::Texture> _target;
		std::unique_ptr<Vorn::Camera> _camera;
		std::unique_ptr<Vorn::Viewport> _view;
		Vorn::SceneNode _node;
		Vorn::Vector2i _size;
		std::int32_t _multiplier;
		Vorn::Vector2f _targetSize;
		/** The window area the antialias stage draws B over. */
		Vorn::Vector2f _previousTargetSize;
		Vorn::Shader* _rescaleProgram;
		bool _rescaleNeedsRenderSize;
		Vorn::Texture* _lastTexture;
		/** The last Initialize() gave A new storage: every viewport drawing into it must be made anew. */
		bool _targetRemade;
		Vorn::RenderCommand _renderCommand;
		std::unique_ptr<Vorn::Texture> _antialiasTarget;
		std::unique_ptr<Vorn::Camera> _antialiasCamera;
		std::unique_ptr<Vorn::Viewport> _antialiasView;
		RenderPass _antialias;

	private:
		/** Makes, resizes or releases B for a window area of `targetWidth` × `targetHeight`. */
		void InitializeAntialiasTarget(std::int32_t targetWidth, std::int32_t targetHeight, bool considered);
	};

	/** An upscale pass with a clipped layer and an overlay layer drawn into the same target after the main scene. */
	class UpscaleRenderPassWithLayers : public UpscaleRenderPass
	{
	public:
		UpscaleRenderPassWithLayers();
		~UpscaleRenderPassWithLayers() override;

		void Initialize(std::int32_t width, std::int32_t height, std::int32_t targetWidth, std::int32_t targetHeight, std::int32_t multiplier = 1,
			bool overlay = false, bool plain = false) override;
		/** B's viewport, the second layer's, the first layer's, then the main one: drawn main first, the layers over it, then into B. */
		void RegisterViewports() override;

		/** The clipped layer's viewport, whose scissor rectangle cuts its drawing; null before Initialize(). */
		Vorn::Viewport* GetClippedViewport() const noexcept
		{
			return _layerViews[0].get();
		}
		Vorn::Viewport* GetOverlayViewport() const noexcept
		{
			return _layerViews[1].get();
		}
		Vorn::SceneNode* GetClippedNode() noexcept
		{
			return &_layerNodes[0];
		}
		Vorn::SceneNode* GetOverlayNode() noexcept
		{
			return &_layerNodes[1];
		}

	private:
		Vorn::SceneNode _layerNodes[2];
		std::unique_ptr<Vorn::Viewport> _layerViews[2];
	};
}
