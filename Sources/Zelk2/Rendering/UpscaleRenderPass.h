#pragma once

// The pass through which a screen renders at its render size and is scaled to the window, and its
// variant with two more layers drawn over the same target (the menus' clipped and overlay layers).
//
// This is its least form: the scene target and the viewports drawing into it, drawn to the screen
// with the engine's sprite program at the multiplier given. The rescale programs, the intermediate
// target of the antialias stage and the overlay pass come with the level's render passes.

#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class Camera;
	class Texture;
	class Viewport;
}

namespace Zelk2::Rendering
{
	/** At 100 % rendering resolution a screen renders at most this many pixels wide and high. */
	inline constexpr std::int32_t MaxRenderWidth = 720;
	inline constexpr std::int32_t MaxRenderHeight = 405;

	/**
		The render size of a screen for a drawable of `width` × `height`: the drawable size, shrunk
		with its aspect kept until it fits the preferred rendering resolution (PreferencesCache::
		RenderingResolution percent of MaxRenderWidth × MaxRenderHeight); at least 1 × 1.
	*/
	Vorn::Vector2i ComputeRenderSize(std::int32_t width, std::int32_t height);

	/**
		Renders the scene hanging under GetNode() into a target of the render size (times the integer
		multiplier) and draws that target over the window area it fills. Owned by a screen, which
		registers its viewports in the frame's viewport chain. Main thread.
	*/
	class UpscaleRenderPass : public Vorn::SceneNode
	{
	public:
		UpscaleRenderPass();
		~UpscaleRenderPass() override;

		/**
			(Re)builds the target for a render size of `width` × `height` filling `targetWidth` ×
			`targetHeight` of the window, scaled by `multiplier` (at least 1). `overlay` and `plain`
			are taken for the full form of the pass and do not change the least form.
		*/
		virtual void Initialize(std::int32_t width, std::int32_t height, std::int32_t targetWidth, std::int32_t targetHeight,
			std::int32_t multiplier = 1, bool overlay = false, bool plain = false);
		/** Appends the pass's viewports to the frame's viewport chain. */
		virtual void RegisterViewports();
		/** Draws the target over the window area. */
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
		/** Where the screen's content hangs. */
		Vorn::SceneNode* GetNode() noexcept
		{
			return &_node;
		}
		Vorn::Viewport* GetViewport() const noexcept
		{
			return _view.get();
		}
		Vorn::Texture* GetTarget() const noexcept
		{
			return _target.get();
		}

	protected:
		std::unique_ptr<Vorn::Texture> _target;
		std::unique_ptr<Vorn::Camera> _camera;
		std::unique_ptr<Vorn::Viewport> _view;
		Vorn::SceneNode _node;
		Vorn::Vector2i _size;
		std::int32_t _multiplier;
		Vorn::Vector2f _targetSize;
		Vorn::RenderCommand _renderCommand;
	};

	/** An upscale pass with a clipped layer and an overlay layer drawn into the same target after the main scene. */
	class UpscaleRenderPassWithLayers : public UpscaleRenderPass
	{
	public:
		UpscaleRenderPassWithLayers();
		~UpscaleRenderPassWithLayers() override;

		void Initialize(std::int32_t width, std::int32_t height, std::int32_t targetWidth, std::int32_t targetHeight, std::int32_t multiplier = 1,
			bool overlay = false, bool plain = false) override;
		/** The second layer's viewport, the first layer's, then the main one: drawn main first, then the layers over it. */
		void RegisterViewports() override;

		/** The clipped layer's viewport, whose scissor rectangle cuts its drawing; null before Initialize(). */
		Vorn::Viewport* GetClippedViewport() const noexcept
		{
			return _layerViews[0].get();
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
