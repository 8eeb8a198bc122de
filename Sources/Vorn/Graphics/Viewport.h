#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RenderQueue.h"

#include <cstdint>

namespace Vorn
{
	class Camera;
	class IGfxDevice;
	class SceneNode;

	/**
		A surface that a node tree is drawn into: the screen, or an off-screen target that the
		screen's tree then samples. The run loop drives every viewport through Update(), Visit(),
		SortAndCommitQueue() and Draw() once per frame; the per-frame state bits tell it which phases
		a viewport has had. Main thread only.
	*/
	class Viewport
	{
	public:
		enum class Type : std::uint8_t
		{
			/** Draws into a texture that other viewports use. */
			RenderTarget = 0,
			/** Draws into nothing of its own (it only feeds its queue). */
			NoTexture = 1,
			/** The window's framebuffer; exactly one. */
			Screen = 2,
		};

		enum class DepthStencilFormat : std::uint8_t
		{
			None = 0,
			Depth16 = 1,
			Depth24Stencil8 = 2,
		};

		/** Per-frame state bits; the run loop clears the byte at the end of each frame. */
		enum StateBits : std::uint8_t
		{
			Updated = 1,
			Visited = 2,
			Committed = 4,
		};

		struct Rectangle
		{
			std::int32_t x = 0;
			std::int32_t y = 0;
			std::int32_t width = 0;
			std::int32_t height = 0;
		};

		/** Called as each viewport starts drawing; the application installs the one of its event handler. */
		using DrawViewportHook = void (*)(Viewport& viewport);

		/**
			The viewports other than the screen viewport, which the run loop walks from the last entry
			to the first. Viewports neither add nor remove themselves: their owner does.
		*/
		static Haxel::Containers::SmallVector<Viewport*, 6> chain;

		explicit Viewport(Type type) noexcept : _type(type) {}
		~Viewport();

		Viewport(const Viewport&) = delete;
		Viewport& operator=(const Viewport&) = delete;

		/** Makes this the screen viewport sized as the device's drawable, with 24/8-bit depth/stencil when the display mode asks for it, else 16-bit depth. */
		void InitializeScreen(const IGfxDevice& device);

		/** Makes this viewport current, selects its camera (or the default one) and updates its node tree. */
		void Update();
		/** Computes the viewport and culling rectangles and lets the tree fill the render queue. */
		void Visit();
		/** Sorts, batches (when the rendering settings say so) and commits the queue. */
		void SortAndCommitQueue();
		/**
			Draws this viewport after the render-target viewport at `chainIndex` of the chain, which
			draws the one after it first, and so on: the deepest target first, the screen last.
		*/
		void Draw(std::uint32_t chainIndex);

		Type GetType() const noexcept
		{
			return _type;
		}
		std::uint8_t GetStateBits() const noexcept
		{
			return _stateBits;
		}
		void ClearStateBits() noexcept
		{
			_stateBits = 0;
		}
		RenderQueue& GetRenderQueue() noexcept
		{
			return _renderQueue;
		}
		SceneNode* GetRootNode() const noexcept
		{
			return _rootNode;
		}
		/** The viewport only borrows the tree. */
		void SetRootNode(SceneNode* node) noexcept
		{
			_rootNode = node;
		}
		/** Its own camera, or null for the default camera. The viewport only borrows it. */
		Camera* GetCamera() const noexcept
		{
			return _camera;
		}
		void SetCamera(Camera* camera) noexcept
		{
			_camera = camera;
		}
		/** The camera of the last Update(). */
		Camera* GetCurrentCamera() const noexcept
		{
			return _currentCamera;
		}
		std::int32_t GetWidth() const noexcept
		{
			return _width;
		}
		std::int32_t GetHeight() const noexcept
		{
			return _height;
		}
		void SetSize(std::int32_t width, std::int32_t height) noexcept
		{
			_width = width;
			_height = height;
		}
		const Rectangle& GetViewportRect() const noexcept
		{
			return _viewportRect;
		}
		void SetViewportRect(const Rectangle& rect) noexcept
		{
			_viewportRect = rect;
		}
		const Rectangle& GetCullingRect() const noexcept
		{
			return _cullingRect;
		}
		DepthStencilFormat GetDepthStencilFormat() const noexcept
		{
			return _depthStencilFormat;
		}

		/** The viewport of the last Update(); null before any. */
		static Viewport* GetCurrentViewport() noexcept
		{
			return _currentViewport;
		}
		/** Null removes the hook. */
		static void SetDrawViewportHook(DrawViewportHook hook) noexcept
		{
			_drawViewportHook = hook;
		}

	private:
		void DrawInternal();

		static Viewport* _currentViewport;
		static DrawViewportHook _drawViewportHook;

		Type _type;
		std::uint8_t _stateBits = 0;
		DepthStencilFormat _depthStencilFormat = DepthStencilFormat::None;
		std::int32_t _width = 0;
		std::int32_t _height = 0;
		Rectangle _viewportRect;
		Rectangle _cullingRect;
		SceneNode* _rootNode = nullptr;
		Camera* _camera = nullptr;
		Camera* _currentCamera = nullptr;
		RenderQueue _renderQueue;
	};
}
