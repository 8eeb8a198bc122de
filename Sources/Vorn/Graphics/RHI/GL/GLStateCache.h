#pragma once

// What the OpenGL context was last told, so that a state change reaches the driver only when the
// state really changes. One context per process, main thread only: the caches are static. Code
// that changes this state behind the caches' back must tell them (or the caches become wrong).
// A new context starts them afresh (WindowSurface::Create()).

#include "Vorn/Primitives/Colorf.h"
#include "Vorn/Primitives/Rect.h"

#include <cstdint>

namespace Vorn::RHI::GL
{
	/** The blending switch and its four factors (GL enumerants). */
	class GLBlending
	{
	public:
		struct State
		{
			bool enabled = false;
			std::uint32_t sourceRgb = 1;		// GL_ONE
			std::uint32_t destinationRgb = 0;	// GL_ZERO
			std::uint32_t sourceAlpha = 1;
			std::uint32_t destinationAlpha = 0;
		};

		/** glEnable(GL_BLEND) unless it is recorded as enabled. */
		static void Enable();
		/** glDisable(GL_BLEND) unless it is recorded as disabled. */
		static void Disable();
		/** glBlendFunc(source, destination) for colour and alpha, unless all four factors already hold these. */
		static void SetBlendFunc(std::uint32_t source, std::uint32_t destination);
		/** glBlendFuncSeparate() unless the four factors already hold these. */
		static void SetBlendFunc(std::uint32_t sourceRgb, std::uint32_t destinationRgb, std::uint32_t sourceAlpha, std::uint32_t destinationAlpha);
		static const State& GetState() noexcept
		{
			return _state;
		}
		/** Forgets what was set: the context's defaults again (a new context). */
		static void Reset() noexcept
		{
			_state = State{};
		}

	private:
		static State _state;
	};

	/** The colour glClear() fills the colour buffers with. */
	class GLClearColor
	{
	public:
		/** glClearColor() unless the record holds `color` already. */
		static void Set(const Colorf& color);
		static const Colorf& Get() noexcept
		{
			return _color;
		}
		/** The context's default: transparent black. */
		static void Reset() noexcept
		{
			_color = Colorf(0.0f, 0.0f, 0.0f, 0.0f);
		}

	private:
		static Colorf _color;
	};

	/** The depth test and the depth write mask. */
	class GLDepthTest
	{
	public:
		/** glEnable(GL_DEPTH_TEST) unless it is recorded as enabled. */
		static void Enable();
		/** glDisable(GL_DEPTH_TEST) unless it is recorded as disabled. */
		static void Disable();
		/** glDepthMask(GL_TRUE) unless depth writes are recorded as on. */
		static void EnableDepthMask();
		/** glDepthMask(GL_FALSE) unless depth writes are recorded as off. */
		static void DisableDepthMask();
		static bool IsEnabled() noexcept
		{
			return _enabled;
		}
		static bool IsDepthMaskEnabled() noexcept
		{
			return _depthMaskEnabled;
		}
		/** The context's defaults: no depth test, depth writes on. */
		static void Reset() noexcept
		{
			_enabled = false;
			_depthMaskEnabled = true;
		}

	private:
		static bool _enabled;
		static bool _depthMaskEnabled;
	};

	/**
		The viewport rectangle. The engine's rectangles put (0, 0) at the top left of the target, GL's
		at the bottom left: while drawing to the window the y of a rectangle is flipped against the
		target's height; while an off-screen framebuffer is bound for drawing it is not (textures are
		drawn upside down and the projection flips them back, see RenderResources).
	*/
	class GLViewport
	{
	public:
		/**
			A new context: the viewport GL starts with, the window's drawable, as requested and applied
			rectangle, with the drawable's height as target height; drawing to the window.
		*/
		static void InitRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) noexcept;
		/**
			Requests `rect`; glViewport() with it (converted) unless GL holds that already. A negative
			width or height is reported at the Fatal level and still passed on.
		*/
		static void SetRect(const Recti& rect);
		/** The height rectangles are flipped against while drawing to the window; a change re-applies them. */
		static void SetTargetHeight(std::int32_t height);
		/** Whether an off-screen framebuffer is bound for drawing; a change re-applies both rectangles. */
		static void SetDrawingOffscreen(bool drawingOffscreen);
		/** Converts the requested viewport and scissor rectangles again and applies what changed. */
		static void Reapply();

		/** The rectangle as the engine requested it. */
		static const Recti& GetRect() noexcept
		{
			return _requestedRect;
		}
		/** The rectangle as GL holds it. */
		static const Recti& GetAppliedRect() noexcept
		{
			return _appliedRect;
		}
		static std::int32_t GetTargetHeight() noexcept
		{
			return _targetHeight;
		}
		static bool IsDrawingOffscreen() noexcept
		{
			return _drawingOffscreen;
		}

		/** `rect` as GL wants it for the current target. */
		static Recti Convert(const Recti& rect) noexcept;

	private:
		static Recti _requestedRect;
		static Recti _appliedRect;
		static std::int32_t _targetHeight;
		static bool _drawingOffscreen;

		static void Apply(const Recti& converted);
	};

	/** The scissor test and its rectangle, flipped like the viewport's (see GLViewport). */
	class GLScissorTest
	{
	public:
		struct State
		{
			bool enabled = false;
			/** As the engine requested it. */
			Recti rect;
		};

		/**
			A new context: the test is off, nothing requested, and GL's scissor box is the window's
			drawable (what GL starts with).
		*/
		static void InitRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) noexcept;
		/**
			Requests `rect` and turns the test on: glEnable(GL_SCISSOR_TEST) unless it is on, glScissor()
			unless GL holds the converted rectangle already. A negative width or height is reported at
			the Fatal level and still passed on.
		*/
		static void Enable(const Recti& rect);
		/** glDisable(GL_SCISSOR_TEST) unless the test is off; the requested rectangle stays. */
		static void Disable();
		/** The switch and the requested rectangle, to be restored later with SetState(). */
		static State GetState() noexcept
		{
			return State{_enabled, _requestedRect};
		}
		/** Requests `state`'s rectangle and turns the test on (as Enable()) or off. */
		static void SetState(const State& state);

		static bool IsEnabled() noexcept
		{
			return _enabled;
		}
		/** The rectangle as GL holds it. */
		static const Recti& GetAppliedRect() noexcept
		{
			return _appliedRect;
		}

	private:
		static bool _enabled;
		static Recti _requestedRect;
		static Recti _appliedRect;

		static void EnableConverted(const Recti& converted);
	};
}
