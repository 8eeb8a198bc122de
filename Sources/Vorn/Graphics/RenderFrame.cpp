/*
 * Answers per-frame timing queries from a replaceable source function, or from the application's
 * frame timer when none is set. Each of the three values has its own source, so one can be
 * replaced while the others still follow the timer.
 */
#include "Vorn/Graphics/RenderFrame.h"

#include "Vorn/Application.h"
#include "Vorn/Base/FrameTimer.h"

namespace Vorn
{
	namespace
	{
		// Null selects the frame timer, so passing null to a setter restores it.
		RenderFrame::FrameSource frameSource = nullptr;
		RenderFrame::FrameDurationSource frameDurationSource = nullptr;
		RenderFrame::TimeMultSource timeMultSource = nullptr;
	}

	std::uint32_t RenderFrame::GetCurrent() noexcept
	{
		if (frameSource != nullptr) {
			return frameSource();
		}
		const FrameTimer* timer = GetApplication().GetFrameTimer();
		return (timer != nullptr ? timer->GetFrameCount() : 0);
	}

	float RenderFrame::GetTimeMult() noexcept
	{
		if (timeMultSource != nullptr) {
			return timeMultSource();
		}
		const FrameTimer* timer = GetApplication().GetFrameTimer();
		// Without a timer the factor is 1, which leaves values multiplied by it unchanged.
		return (timer != nullptr ? timer->GetTimeStepFactor() : 1.0f);
	}

	float RenderFrame::GetLastFrameDuration() noexcept
	{
		if (frameDurationSource != nullptr) {
			return frameDurationSource();
		}
		const FrameTimer* timer = GetApplication().GetFrameTimer();
		return (timer != nullptr ? timer->GetLastFrameDuration() : FrameTimer::NominalFrameDuration);
	}

	void RenderFrame::SetFrameSource(FrameSource source) noexcept
	{
		frameSource = source;
	}

	void RenderFrame::SetFrameDurationSource(FrameDurationSource source) noexcept
	{
		frameDurationSource = source;
	}

	void RenderFrame::SetTimeMultSource(TimeMultSource source) noexcept
	{
		timeMultSource = source;
	}
}
