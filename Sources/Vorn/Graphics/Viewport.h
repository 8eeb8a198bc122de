#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Primitives/Colorf.h"
#include "Vorn/Primitives/Rect.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class Camera;
	class IGfxDevice;
	class SceneNode;
	class Texture;

	/**
		One render target with what it takes to fill it once per frame: a root node, a camera, a
		render queue, rectangles, a clear colour and a clear mode. The screen viewport draws into the
		window; texture viewports draw into up to four colour textures (with an optional depth or
		depth-stencil buffer) that later passes sample; a viewport without a target draws into the
		target of the viewport drawn just before it.

		The run loop drives every viewport through Update(), Visit() and SortAndCommitQueue() once
		per frame, then draws the screen viewport, which draws the viewport chain first: screens put
		their off-screen viewports into the chain in the order their targets are consumed (a viewport
		whose texture feeds another comes after it), and the chain is drawn from its last entry back
		to its first. A viewport only borrows its root node, camera and textures. Main thread only.
	*/
	class Viewport
	{
	public:
		enum class Type : std::uint32_t
		{
			/** Draws into its own textures. */
			WithTexture = 0,
			/** Draws into the target that is current when it is drawn. */
			NoTexture = 1,
			/** The window. */
			Screen = 2,
		};

		using DepthStencilFormat = RHI::ViewportTarget::DepthStencilFormat;

		enum class ClearMode : std::uint32_t
		{
			/** Every time the viewport is drawn. */
			EveryDraw = 0,
			/** At the first draw of each frame. */
			EveryFrame = 1,
			/** At the next draw, then never. */
			ThisFrameOnly = 2,
			/** One draw later than ThisFrameOnly. */
			NextFrameOnly = 3,
			Never = 4,
		};

		/** Per-frame state bits; the run loop clears the byte at the end of each frame. */
		enum StateBits : std::uint8_t
		{
			Updated = 0x01,
			Visited = 0x02,
			Committed = 0x04,
		};

		/** Offers each viewport to the application's event handler as it starts drawing. */
		using DrawViewportHook = void (*)(Viewport& viewport);

		/** Colour textures a viewport draws into at most. */
		static constexpr std::uint32_t MaxColorAttachments = 4;
		/** A split layer that splits nothing. */
		static constexpr std::uint32_t NoSplitLayer = 65536;

		/**
			A viewport drawing into `texture` (when not null), with a depth buffer of `format` (when not
			None) of the texture's size. When the texture cannot be attached the viewport stays without
			a target; when the depth buffer cannot, the texture is detached again.
		*/
		explicit Viewport(Texture* texture = nullptr, DepthStencilFormat format = DepthStencilFormat::None);
		/** Leaves the chain, the current viewport, its split passes and its parent. */
		~Viewport();

		Viewport(const Viewport&) = delete;
		Viewport& operator=(const Viewport&) = delete;

		/**
			Makes this the screen viewport, sized as the device's drawable, with the depth format its
			depth and stencil bits give (16: Depth16; 24: Depth24Stencil8 with 8 stencil bits, else
			Depth24). Once at start-up, before anything is attached.
		*/
		void InitializeScreen(const IGfxDevice& device);

		/**
			Attaches `texture` as the first colour texture; null detaches it, and with the last colour
			texture gone also the depth buffer, leaving the viewport without a target. False for the
			screen, for a texture already attached or of another size than the viewport's target, or
			one with which the target is not complete.
		*/
		bool SetTexture(Texture* texture)
		{
			return SetTexture(0, texture);
		}
		/** The same for colour attachment `index` (below MaxColorAttachments). */
		bool SetTexture(std::uint32_t index, Texture* texture);
		/** Detaches every texture and the depth buffer; false for the screen. */
		bool RemoveAllTextures();

		/**
			Draws `viewport` inside this one at the split layer: the layers below it, then the split
			pass's whole content into its own target, then the layers from the split layer on. Only a
			viewport with a texture, other than this one, and not a split pass already, is accepted.
		*/
		void AddSplitPass(Viewport* viewport);
		void RemoveSplitPasses();

		/** Makes this viewport current, selects its camera, updates its tree once per frame and culls it. */
		void Update();
		/** Computes the cull rectangle from the camera and lets the tree fill the render queue. */
		void Visit();
		/** Sorts, batches (when the rendering settings say so) and commits the queue. */
		void SortAndCommitQueue();
		/**
			Draws the chain from `nextIndex` on, then this viewport: an entry with a texture draws the
			entries after it before itself, an entry without a target is drawn into this viewport's
			target after the clear. The run loop calls it on the screen viewport with 0.
		*/
		void Draw(std::uint32_t nextIndex);

		/** The walk of the culling pass over `root`'s tree, against the current viewport's cull rectangle. */
		static void UpdateCulling(SceneNode* root);

		/** The viewports other than the screen's, in the order their targets are consumed; screens fill it. */
		static Haxel::Containers::SmallVector<Viewport*, 6>& GetChain() noexcept;
		/** The viewport updated, visited, committed or drawn last; null when it went away. */
		static Viewport* GetCurrentViewport() noexcept
		{
			return _currentViewport;
		}
		/** Installed by start-up when the handler overrides its draw hook; null removes it. */
		static void SetDrawViewportHook(DrawViewportHook hook) noexcept
		{
			_drawViewportHook = hook;
		}

		Type GetType() const noexcept
		{
			return _type;
		}
		std::int32_t GetWidth() const noexcept
		{
			return _width;
		}
		std::int32_t GetHeight() const noexcept
		{
			return _height;
		}
		/** The target's size; the run loop sets the screen's when the window changes size. */
		void SetSize(std::int32_t width, std::int32_t height) noexcept
		{
			_width = width;
			_height = height;
		}
		/** Where in the target the viewport draws; used when its width and height are positive. */
		const Recti& GetViewportRect() const noexcept
		{
			return _viewportRect;
		}
		void SetViewportRect(const Recti& rect) noexcept
		{
			_viewportRect = rect;
		}
		/** Drawing is cut to it when its width and height are positive. */
		const Recti& GetScissorRect() const noexcept
		{
			return _scissorRect;
		}
		void SetScissorRect(const Recti& rect) noexcept
		{
			_scissorRect = rect;
		}
		/** The world-space area the camera showed at the last visit; drawables outside it are culled. */
		const Rectf& GetCullRect() const noexcept
		{
			return _cullRect;
		}
		DepthStencilFormat GetDepthStencilFormat() const noexcept
		{
			return _depthStencilFormat;
		}
		std::uint32_t GetLastFrameCleared() const noexcept
		{
			return _lastFrameCleared;
		}
		ClearMode GetClearMode() const noexcept
		{
			return _clearMode;
		}
		void SetClearMode(ClearMode clearMode) noexcept
		{
			_clearMode = clearMode;
		}
		const Colorf& GetClearColor() const noexcept
		{
			return _clearColor;
		}
		void SetClearColor(const Colorf& color) noexcept
		{
			_clearColor = color;
		}
		RenderQueue& GetRenderQueue() noexcept
		{
			return _renderQueue;
		}
		Texture* GetTexture(std::uint32_t index = 0) const noexcept
		{
			return (index < MaxColorAttachments ? _textures[index] : nullptr);
		}
		std::uint32_t GetNumColorAttachments() const noexcept
		{
			return _numColorAttachments;
		}
		SceneNode* GetRootNode() const noexcept
		{
			return _rootNode;
		}
		void SetRootNode(SceneNode* node) noexcept
		{
			_rootNode = node;
		}
		/** Its own camera, or null for the render resources' default camera. */
		Camera* GetCamera() const noexcept
		{
			return _camera;
		}
		void SetCamera(Camera* camera) noexcept
		{
			_camera = camera;
		}
		std::uint8_t GetStateBits() const noexcept
		{
			return _stateBits;
		}
		void ClearStateBits() noexcept
		{
			_stateBits = 0;
		}
		const Haxel::Containers::SmallVector<Viewport*, 0>& GetSplitPasses() const noexcept
		{
			return _splitPasses;
		}
		/** The viewport this one is a split pass of; null otherwise. */
		Viewport* GetSplitPassParent() const noexcept
		{
			return _parent;
		}
		/** The layer at which the split passes are drawn; NoSplitLayer between draws. */
		std::uint32_t GetSplitLayer() const noexcept
		{
			return _splitLayer;
		}
		void SetSplitLayer(std::uint32_t layer) noexcept
		{
			_splitLayer = layer;
		}
		/** A drawable's request during the visit: the split layer becomes `layer` when that is lower. */
		void LowerSplitLayer(std::uint32_t layer) noexcept
		{
			if (layer < _splitLayer) {
				_splitLayer = layer;
			}
		}

	private:
		static Viewport* _currentViewport;
		static DrawViewportHook _drawViewportHook;

		Type _type;
		std::int32_t _width;
		std::int32_t _height;
		Recti _viewportRect;
		Recti _scissorRect;
		Rectf _cullRect;
		DepthStencilFormat _depthStencilFormat;
		std::uint32_t _lastFrameCleared;
		ClearMode _clearMode;
		Colorf _clearColor;
		RenderQueue _renderQueue;
		std::unique_ptr<RHI::RenderTarget> _renderTarget;
		Texture* _textures[MaxColorAttachments];
		SceneNode* _rootNode;
		Camera* _camera;
		std::uint8_t _stateBits;
		std::uint32_t _numColorAttachments;
		Haxel::Containers::SmallVector<Viewport*, 0> _splitPasses;
		Viewport* _parent;
		std::uint32_t _splitLayer;

		void DrawInternal(Viewport* next, std::uint32_t nextIndex);
		/** Binds the target for drawing (a viewport with a texture) and flips the projection for it. */
		void BeginTarget();
		/** Selects this viewport's camera (or the default one) and brings the camera uniforms up to date. */
		void SelectCamera();
		/** Applies the viewport and scissor rectangles that are set; tells what it changed. */
		void ApplyRectangles(bool& viewportChanged, bool& scissorChanged);
	};
}
