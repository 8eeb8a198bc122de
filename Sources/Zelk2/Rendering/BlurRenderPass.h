#pragma once

// One step of a view's soft picture: a downsample, one direction of the separable blur, or a plain
// copy of a texture into a target of its own. The player viewport chains them (PlayerViewport.cpp).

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
	/**
		Draws its source over a target of its own, through its viewport (whose root is the pass).
		Embedded in the player viewport, which initialises and releases it; main thread.
	*/
	class BlurRenderPass : public Vorn::SceneNode
	{
	public:
		BlurRenderPass();
		~BlurRenderPass() override;

		BlurRenderPass(const BlurRenderPass&) = delete;
		BlurRenderPass& operator=(const BlurRenderPass&) = delete;

		/**
			A blur of `source` along `direction` into a target of `width` × `height` with the "Blur"
			program, or, when both components of `direction` are at most 2^-23, a downsample with the
			"Downsample" program.
		*/
		void Initialize(Vorn::Texture* source, std::int32_t width, std::int32_t height, Vorn::Vector2f direction);
		/**
			Stores `source` and makes (the first time) or resizes the target, its camera and viewport;
			the command's program is left to the caller. False when the target cannot be made.
		*/
		bool InitializeTarget(Vorn::Texture* source, std::int32_t width, std::int32_t height);
		/** Drops the target, the viewport and the camera, and forgets the source. */
		void Release();
		bool OnDraw(Vorn::RenderQueue& queue) override;
		/**
			While idle the pass draws nothing and its viewport does not clear: a frame that reads nothing
			of the target leaves it as it was. The next frame that is not idle draws all of it again.
		*/
		void SetIdle(bool idle) noexcept;
		bool IsIdle() const noexcept
		{
			return _idle;
		}

		/** The target the pass draws into; null while released. */
		Vorn::Texture* GetTarget() const noexcept
		{
			return _target.get();
		}
		Vorn::Viewport* GetViewport() const noexcept
		{
			return _view.get();
		}
		Vorn::Texture* GetSource() const noexcept
		{
			return _source;
		}
		Vorn::Vector2f GetDirection() const noexcept
		{
			return _direction;
		}
		bool IsDownsampleOnly() const noexcept
		{
			return _downsampleOnly;
		}
		Vorn::RenderCommand& GetRenderCommand() noexcept
		{
			return _renderCommand;
		}

	private:
		Vorn::Texture* _source;
		Vorn::Texture* _lastTexture;
		std::unique_ptr<Vorn::Camera> _camera;
		std::unique_ptr<Vorn::Texture> _target;
		std::unique_ptr<Vorn::Viewport> _view;
		Vorn::Vector2f _direction;
		bool _downsampleOnly;
		bool _idle;
		Vorn::RenderCommand _renderCommand;
	};
}
