#pragma once

#include <cstdint>

namespace Vorn
{
	/**
		The frame the render core is in: the frame timer's frame count, which the scene graph, the
		cameras and the viewports stamp their changes with, the time-step factor the viewports
		update their trees with, and the last frame's duration, by which video plays in real time.
		Before the frame timer exists (and after it is gone) the frame is 0, the factor 1 and the
		duration 1/60 s. Main thread only.
	*/
	class RenderFrame
	{
	public:
		RenderFrame() = delete;

		using FrameSource = std::uint32_t (*)();
		using FrameDurationSource = float (*)();
		using TimeMultSource = float (*)();

		static std::uint32_t GetCurrent() noexcept;
		static float GetTimeMult() noexcept;
		/** Seconds the last frame took. */
		static float GetLastFrameDuration() noexcept;

		/** Test seam: the frame number comes from `source`; null restores the frame timer. */
		static void SetFrameSource(FrameSource source) noexcept;
		/** Test seam: the last frame's duration comes from `source`; null restores the frame timer. */
		static void SetFrameDurationSource(FrameDurationSource source) noexcept;
		/** Test seam: the time-step factor comes from `source`; null restores the frame timer. */
		static void SetTimeMultSource(TimeMultSource source) noexcept;
	};
}
