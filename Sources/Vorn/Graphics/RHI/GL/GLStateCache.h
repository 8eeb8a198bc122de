#pragma once

// What the OpenGL context was last told, so that a state change reaches the driver only when the
// state really changes. One context per process, main thread only: the caches are static. Code
// that changes this state behind the caches' back must tell them (or the caches become wrong).

#include <cstdint>

namespace Vorn::RHI::GL
{
	class GLBlending
	{
	public:
		struct State
		{
			std::uint32_t sourceRgb = 1;		// GL_ONE
			std::uint32_t destinationRgb = 0;	// GL_ZERO
			std::uint32_t sourceAlpha = 1;
			std::uint32_t destinationAlpha = 0;
		};

		/** glBlendFunc(source, destination) for colour and alpha, unless both already hold these factors. */
		static void SetBlendFunc(std::uint32_t source, std::uint32_t destination);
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

	class GLDepthTest
	{
	public:
		/** glEnable(GL_DEPTH_TEST) unless it is recorded as enabled. */
		static void Enable();
		static bool IsEnabled() noexcept
		{
			return _enabled;
		}
		static void Reset() noexcept
		{
			_enabled = false;
		}

	private:
		static bool _enabled;
	};

	struct GLRectangle
	{
		std::int32_t x = 0;
		std::int32_t y = 0;
		std::int32_t width = 0;
		std::int32_t height = 0;

		friend constexpr bool operator==(const GLRectangle&, const GLRectangle&) noexcept = default;
	};

	class GLViewport
	{
	public:
		/** Records the rectangle without calling OpenGL: the context's own starting viewport (the window's drawable). */
		static void InitRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) noexcept
		{
			_rect = GLRectangle{x, y, width, height};
		}
		static const GLRectangle& GetRect() noexcept
		{
			return _rect;
		}

	private:
		static GLRectangle _rect;
	};

	class GLScissorTest
	{
	public:
		/** Records the rectangle without calling OpenGL: the context's starting scissor box (the window's drawable). */
		static void InitRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) noexcept
		{
			_rect = GLRectangle{x, y, width, height};
		}
		static const GLRectangle& GetRect() noexcept
		{
			return _rect;
		}

	private:
		static GLRectangle _rect;
	};
}
