#pragma once

// The seam between the backend-neutral engine and the rendering backend.
//
// One source tree builds two programs that differ only in how they draw: the OpenGL build compiles
// Graphics/RHI/GL, the Vulkan build Graphics/RHI/Vulkan, never both. Which one is decided by the
// build files alone (ZELK2_RENDERER at configure time): they generate RenderBackend.Selected.h,
// which includes the configured folder's RenderBackend.<Backend>.h. Everything outside the two
// folders reaches the backend through this header and nothing else, so no source outside the
// build files asks which renderer it is built for.
//
// What a backend folder provides:
//
// - Types. Every backend class that the render core holds has one name below, an alias of the
//   configured backend's class (Vorn::RHI::ShaderProgram is Vorn::RHI::GL::GLShaderProgram in the
//   OpenGL build and Vorn::RHI::Vulkan::VulkanShaderProgram in the Vulkan build). The folder's
//   RenderBackend.<Backend>.h names them in its BackendTypes; a missing one fails to compile here
//   with its name. The engine classes Vorn::BinaryShaderCache and Vorn::RenderVaoPool exist in both
//   builds with one name and a class per folder; that header makes them complete.
//
// - Operations. The classes below declare every operation whose body differs between the builds;
//   each folder defines all of them, in a file named after the class with the folder's suffix
//   (WindowSurface.GL.cpp, WindowSurface.Vulkan.cpp). A folder that forgets one fails to link with
//   that operation's name, because the engine calls every one of them. UniformCommits alone has
//   one body for both builds (RHI/UniformCommits.cpp): what it asks of the caches is the same.
//
// - Render-core operations whose body differs, defined in <Class>.GL.cpp and <Class>.Vulkan.cpp:
//   - Vorn::Shader::LoadProgram and LoadProgramFromCache (LoadFromRecord uses the first), since the
//     OpenGL build compiles the GLSL texts of a catalogue record and the Vulkan build reads its SPIR-V;
//     Shader::LoadFromCache and SaveToCache, since only the OpenGL build keeps driver binaries;
//   - Vorn::Material::GetBackendName: the 32-bit names a material's sort record holds;
//   - Vorn::RenderCommand::Issue: the device's calls of one draw;
//   - the instance-data helpers of Vorn::RenderBatcher (GetNonInstanceUniformsSize,
//     CopyNonInstanceUniforms): what the batcher takes over of a program's uniform blocks.
//   The render core keeps everything else of these classes: sorting, batching and state stay in
//   the front end, the backends only execute and answer.
//
// The numbers the render core passes for buffer targets, usage and mapping are in BufferFlags.h,
// for blend factors and primitives in DrawFlags.h.
//
// Game code includes the render core's headers and, where it sets uniforms or holds backend
// objects, this header; never a header of a backend folder.

#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/RHI/BufferFlags.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RHI/RenderBackend.Selected.h"
#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"
#include "Vorn/Primitives/Colorf.h"
#include "Vorn/Primitives/Rect.h"

#include <cstdint>
#include <memory>

struct SDL_Window;

namespace Vorn::RHI
{
	// ---- Types --------------------------------------------------------------------------------

	/** A linked shader program: its stages, its interface (uniforms, blocks, attributes). */
	using ShaderProgram = BackendTypes::ShaderProgram;
	/** A program's loose uniforms and samplers as a material holds them. */
	using ShaderUniforms = BackendTypes::ShaderUniforms;
	/** A program's uniform blocks as a material holds them. */
	using ShaderUniformBlocks = BackendTypes::ShaderUniformBlocks;
	/** One uniform's value, set by name through ShaderUniforms or a UniformBlockCache. */
	using UniformCache = BackendTypes::UniformCache;
	/** One uniform block's bytes and its member uniforms. */
	using UniformBlockCache = BackendTypes::UniformBlockCache;
	/** A vertex, index or uniform buffer on the device. */
	using BufferObject = BackendTypes::BufferObject;
	/** A range of a BufferObject handed out for one frame: object, size, offset and the mapped base. */
	using BufferRange = BackendTypes::BufferRange;
	/** A texture's image on the device. */
	using Texture = BackendTypes::Texture;
	/** What a viewport with a texture draws into. */
	using RenderTarget = BackendTypes::RenderTarget;

	// ---- Operations ---------------------------------------------------------------------------

	/**
		Reads the capabilities of the rendering device that WindowSurface::Create() made ready (or the
		fixed answers of a backend without such queries) and logs them. Start-up registers the result
		with the service locator.
	*/
	std::unique_ptr<RhiCapabilitiesBase> CreateRhiCapabilities();

	/**
		The backend's side of the SDL graphics device: what its window is created with, the context
		or surface on it, its drawable size and the presentation of each frame. The window itself,
		its sizes, full screen and the monitors are the device's own (Vorn::Backends::SdlGfxDevice).
		One window per process, so the state behind these operations is process-wide. Main thread only.
	*/
	class WindowSurface
	{
	public:
		WindowSurface() = delete;

		/** The SDL window flag of the surface the backend draws to. */
		static std::uint32_t GetWindowFlags() noexcept;
		/** Before the window exists: what the backend asks SDL for (framebuffer and context attributes). */
		static void SetAttributes(const IGfxDevice::GLContextInfo& contextInfo, const IGfxDevice::DisplayMode& displayMode);
		/**
			Makes `window` drawable: the context or the device and its surface, starting from the
			drawable size given. `contextInfo` is updated to what was obtained. False, logged at the
			Fatal level, when the window cannot be used at all; a backend that can run on without
			drawing says so in its log and answers true.
		*/
		static bool Create(SDL_Window* window, int drawableWidth, int drawableHeight, IGfxDevice::GLContextInfo& contextInfo, bool vsync);
		/** Releases what Create() made; safe when it made nothing. Before the window is destroyed. */
		static void Destroy() noexcept;
		/** The window's drawable size in pixels as the backend sees it; may be 0 while minimised. */
		static void GetDrawableSize(SDL_Window* window, int& width, int& height) noexcept;
		/** After the window's drawable size was read again (a resize, full screen, a new resolution). */
		static void OnDrawableSizeChanged(int width, int height);
		/** The vertical synchronisation interval, where the backend can change it while running. */
		static void SetSwapInterval(int interval);
		/** The render state the scene graph expects (no dithering, alpha blending, depth test); once at start-up. */
		static void SetupRenderState();
		/** Shows the frame drawn since the last call. */
		static void Present(SDL_Window* window);
	};

	/**
		A point in the device's work that the CPU can wait for: the streaming buffers fence each
		section of their persistently mapped buffers after drawing from it and wait for the fence
		before writing the section again. A backend without such fences returns no handle, and
		waiting for no handle succeeds at once. Main thread only.
	*/
	class GpuFence
	{
	public:
		GpuFence() = delete;

		using Handle = void*;

		enum class WaitResult : std::uint32_t
		{
			/** The device has passed the fence. */
			Signaled,
			/** Not within the time given: the device may still read what the fence guards. */
			TimedOut,
			/** The wait itself failed (a lost device); nothing more can be learned from the fence. */
			Failed,
		};

		/** Places a fence after everything submitted so far; null when the backend has none. */
		static Handle Insert() noexcept;
		/** Flushes the submitted work and waits at most `timeoutNanoseconds` for the fence. */
		static WaitResult Wait(Handle fence, std::uint64_t timeoutNanoseconds) noexcept;
		/** Frees the fence; null does nothing. */
		static void Delete(Handle fence) noexcept;
	};

	/**
		The time the device spends on a frame's draw, for the frame statistics' "GPU" section. The run
		loop brackets the screen's draw with Begin() and End() every frame while the statistics are on;
		results arrive a few frames later, so the frame never waits for the device. A backend that
		cannot measure adds nothing. Main thread only.
	*/
	class GpuTiming
	{
	public:
		GpuTiming() = delete;

		static void Begin() noexcept;
		static void End() noexcept;
		/** Frees what the measurement holds on the device; at shutdown, while the device still exists. */
		static void Dispose() noexcept;
	};

	/**
		The fixed-function state a render queue sets around its draws: blending with its factors,
		depth writes, and the scissor test it leaves off. Each call reaches the device only when the
		value changes. Main thread only.
	*/
	class RenderState
	{
	public:
		RenderState() = delete;

		static void SetBlendingEnabled(bool enabled);
		/** Blend factors as DrawFlags.h numbers them, colour and alpha apart. */
		static void SetBlendingFactors(std::uint32_t srcRgb, std::uint32_t destRgb, std::uint32_t srcAlpha, std::uint32_t destAlpha);
		static void SetDepthWritesEnabled(bool enabled);
		/** Turns the scissor test off when it is on; its rectangle stays requested. */
		static void DisableScissorTest();
		/**
			Whether the targets have a depth buffer that keeps a higher layer's opaque pixels from being
			drawn over. With one, opaque commands are drawn front to back (the depth test rejects what
			lies behind); without, back to front, so that the later draw covers what lies below it.
		*/
		static bool HasDepthTest() noexcept;
		/**
			Whether a texture's first row is the bottom of what was drawn into it (OpenGL), so that the
			projection of a texture target must be flipped for the texture to be sampled upright; a
			backend whose draws are flipped already (Vulkan's viewport) answers false.
		*/
		static bool TextureRowsStartAtTheBottom() noexcept;
	};

	/**
		What a viewport asks of the device to draw into its target: a render target with colour
		textures and a depth (or depth and stencil) buffer, drawing directed into it or into the
		window, the viewport and scissor rectangles around a queue's draws, and clearing. Rectangles
		are the engine's, (0, 0) at the target's top left. Every call reaches the device only when it
		changes something. Main thread only.
	*/
	class ViewportTarget
	{
	public:
		ViewportTarget() = delete;

		enum class DepthStencilFormat : std::uint32_t
		{
			None = 0,
			Depth16 = 1,
			Depth24 = 2,
			Depth24Stencil8 = 3,
		};

		/** The scissor test's switch and rectangle, to be restored after a viewport's draws. */
		struct ScissorState
		{
			bool enabled = false;
			Recti rect;
		};

		/** A render target without attachments. */
		static std::unique_ptr<RenderTarget> Create();
		/**
			Attaches `texture` as colour attachment `index` (0 to 3). False when the target is not
			complete with it; it is then left without that texture.
		*/
		static bool AttachColor(RenderTarget& target, std::uint32_t index, Texture& texture);
		/** Leaves colour attachment `index` empty. */
		static void DetachColor(RenderTarget& target, std::uint32_t index);
		/**
			Gives the target a buffer of `format` (not None), `width` × `height`. False when the target
			refuses it or is not complete with it; it is then left without that buffer.
		*/
		static bool AttachDepthStencil(RenderTarget& target, DepthStencilFormat format, std::int32_t width, std::int32_t height);
		/** Removes the buffer of `format`; nothing happens for None or a target without one. */
		static void DetachDepthStencil(RenderTarget& target, DepthStencilFormat format);

		/**
			Directs drawing into the first `colorAttachments` colour attachments of `target` (all of
			them above 7), with its rectangles taken as they are: a texture is not the window.
		*/
		static void BeginOffscreen(RenderTarget& target, std::uint32_t colorAttachments);
		/** Directs drawing into the window again. */
		static void EndOffscreen();
		/** The contents of the buffer of `format` need not be kept after the draws into `target`. */
		static void DiscardDepthStencil(RenderTarget& target, DepthStencilFormat format);
		/** The window's height, against which rectangles are flipped while drawing into the window. */
		static void SetScreenHeight(std::int32_t height);

		/** The viewport rectangle as last requested. */
		static Recti GetViewportRect();
		static void SetViewportRect(const Recti& rect);
		static ScissorState GetScissorState();
		/** Turns the scissor test on with the state's rectangle, or off. */
		static void SetScissorState(const ScissorState& state);

		/**
			Clears the colour attachments of the current target (or the window) to `color`, and its
			depth (and stencil) buffer as `format` has them; the clear colour the device held before
			is left in place afterwards.
		*/
		static void Clear(const Colorf& color, DepthStencilFormat format);
	};

	/**
		What the render core asks of the uniform caches beyond setting values: marking values for the
		next commit (the camera uniforms, which the render resources share between commands), and the
		allocator that gives uniform blocks their range of the streaming uniform buffer. Both builds'
		caches answer these alike, so their one body (UniformCommits.cpp) is written against the type
		names above. Main thread only.
	*/
	class UniformCommits
	{
	public:
		UniformCommits() = delete;

		/** Hands out `bytes` of the streaming uniform buffer, aligned for a uniform-buffer range. */
		using RangeAllocator = BufferRange (*)(std::uint32_t bytes);

		/** The next commit sends `uniform` whether or not it changed. */
		static void MarkDirty(UniformCache& uniform) noexcept;
		/** The next commit sends every uniform of `uniforms`. */
		static void MarkAllDirty(ShaderUniforms& uniforms) noexcept;
		/** Installs the allocator of uniform-block commits; null removes it (commits then copy nothing). */
		static void SetRangeAllocator(RangeAllocator allocator) noexcept;
	};
}
