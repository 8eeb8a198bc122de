#include "Vorn/Graphics/RenderFrame.h"

#include "Vorn/Application.h"
#include "Vorn/Base/FrameTimer.h"

namespace Vorn
{
	namespace
	{
		RenderFrame::FrameSource frameSource = nullptr;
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
		const FrameTimer* timer = GetApplication().GetFrameTimer();
		return (timer != nullptr ? timer->GetTimeStepFactor() : 1.0f);
	}

	void RenderFrame::SetFrameSource(FrameSource source) noexcept
	{
		frameSource = source;
	}
}
