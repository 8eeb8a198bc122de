#include "Zelk2/Resources/GenericGraphicResource.h"

#include <algorithm>

namespace Zelk2::Resources
{
	std::int32_t GenericGraphicResource::GetMaskPitch() const noexcept
	{
		return (SheetWidth != 0 ? SheetWidth : FrameConfiguration.X * FrameSize.X);
	}

	Vorn::Recti GenericGraphicResource::GetFrameRect(std::int32_t frameIndex) const noexcept
	{
		if (!Frames.empty()) {
			const FrameEntry& frame = (frameIndex >= 0 && std::size_t(frameIndex) < Frames.size() ? Frames[std::size_t(frameIndex)] : Frames[0]);
			return Vorn::Recti(frame.X, frame.Y, frame.Width, frame.Height);
		}
		const std::int32_t columns = std::max(FrameConfiguration.X, 1);
		const std::int32_t index = std::max(frameIndex, 0);
		return Vorn::Recti(FrameSize.X * (index % columns), FrameSize.Y * (index / columns), FrameSize.X, FrameSize.Y);
	}
}
