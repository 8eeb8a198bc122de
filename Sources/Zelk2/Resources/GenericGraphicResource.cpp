/*
 * Works out a sheet's layout: frame count and frame rectangles come from the explicit frame table
 * when it has entries, and from the regular grid otherwise.
 */
#include "Zelk2/Resources/GenericGraphicResource.h"

#include <algorithm>

namespace Zelk2::Resources
{
	std::int32_t GenericGraphicResource::GetMaskPitch() const noexcept
	{
		return (SheetWidth != 0 ? SheetWidth : FrameConfiguration.X * FrameSize.X);
	}

	std::int32_t GenericGraphicResource::GetSheetFrameCount() const noexcept
	{
		constexpr std::int64_t most = 0x7FFFFFFF;
		if (!Frames.empty()) {
			return std::int32_t(std::min<std::int64_t>(std::int64_t(Frames.size()), most));
		}
		// Negative grid sizes count as 0, and the product is taken in 64 bits so that it can be
		// capped instead of overflowing.
		const std::int64_t cells = std::int64_t(std::max(FrameConfiguration.X, 0)) * std::int64_t(std::max(FrameConfiguration.Y, 0));
		return std::int32_t(std::min(cells, most));
	}

	Vorn::Recti GenericGraphicResource::GetFrameRect(std::int32_t frameIndex) const noexcept
	{
		if (!Frames.empty()) {
			const FrameEntry& frame = (frameIndex >= 0 && std::size_t(frameIndex) < Frames.size() ? Frames[std::size_t(frameIndex)] : Frames[0]);
			return Vorn::Recti(frame.X, frame.Y, frame.Width, frame.Height);
		}
		// At least one column keeps the division defined. With 4 columns of 32 × 32 frames, index
		// 6 gives the cell at (64, 32).
		const std::int32_t columns = std::max(FrameConfiguration.X, 1);
		const std::int32_t index = std::max(frameIndex, 0);
		return Vorn::Recti(FrameSize.X * (index % columns), FrameSize.Y * (index / columns), FrameSize.X, FrameSize.Y);
	}
}
