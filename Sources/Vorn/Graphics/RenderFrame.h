#pragma once

#include <cstdint>

namespace Vorn
{
	/**
		The frame the render core is in: the frame timer's frame count, which the scene graph, the
		cameras and the viewports stamp their changes with, and the time-step factor the viewports
		update their trees with. Before the frame timer exists (and after it is gone) the frame is 0
		and the factor 1. Main thread only.
	*/
	class RenderFrame
	{
	public:
		RenderFrame() = delete;

		using FrameSource = std::uint32_t (*)();

		static std::uint32_t GetCurrent() noexcept;
		static float GetTimeMult() noexcept;

		/** Test seam: the frame number comes from `source`; null restores the frame timer. */
		static void SetFrameSource(FrameSource source) noexcept;
	};
}
