#pragma once

// The Vulkan build's counterpart of glReadPixels: the image the last VulkanDevice::PresentFrame()
// presented, or any image of four 8-bit channels, copied into host-visible memory. For tests that
// compare what the two builds draw; the game never reads an image back.

#include "Shared/Containers/SmallVector.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	/** Pixels of the screen target, rows from the top, four bytes each in the order red, green, blue, alpha. */
	struct ScreenPixels
	{
		std::uint32_t width = 0;
		std::uint32_t height = 0;
		Haxel::Containers::SmallVector<std::uint8_t, 0> rgba;
	};

	/**
		Copies the screen target into `pixels`, blocking until the GPU has finished everything
		submitted before. The screen target holds the presented image from the end of PresentFrame()
		until the next frame begins (and clears it). False, logged, without a screen target, while a
		frame is being recorded, or for a format that is not four 8-bit channels.
	*/
	bool ReadBackScreen(ScreenPixels& pixels);

	/**
		Copies the `extent` pixels of `image`, four bytes each in the image's own channel order, into
		`rgba` (rows from the top), blocking until the GPU has finished everything submitted before.
		The image is in `layout` before and is left in `layoutAfter`. Outside a frame. False, logged,
		without a device or image, or when the staging memory or the copy's commands cannot be had.
	*/
	bool ReadBackImage(VkImage image, VkExtent2D extent, VkImageLayout layout, VkImageLayout layoutAfter, Haxel::Containers::SmallVector<std::uint8_t, 0>& rgba);
}
