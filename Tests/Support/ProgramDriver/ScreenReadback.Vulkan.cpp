/*
 * Copies the pixels ReadBackScreen() hands over into a DriverImage made to the same size.
 */
#include "Support/ProgramDriver/ScreenReadback.h"

#include <Vorn/Graphics/RHI/Vulkan/VulkanScreenReadback.h>

#include <algorithm>
#include <cstring>

namespace Testing::Implementation
{
	bool ScreenReadsBeforePresent()
	{
		return false;
	}

	bool ReadScreen(DriverImage& image)
	{
		Vorn::RHI::Vulkan::ScreenPixels pixels;
		if (!Vorn::RHI::Vulkan::ReadBackScreen(pixels)) {
			return false;
		}
		image = DriverImage(std::int32_t(pixels.width), std::int32_t(pixels.height), 0);
		// Capped at the smaller of the source's size and four bytes per image pixel.
		std::memcpy(image.pixels.data(), pixels.rgba.data(), std::min<std::size_t>(pixels.rgba.size(), image.pixels.size() * 4));
		return true;
	}
}
