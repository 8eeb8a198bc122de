#pragma once

// The swap chain and the screen target of the Vulkan build.
//
// Every frame is drawn into one off-screen colour image, the screen target, never into a swap-chain
// image: drawing never waits for the swap chain. Presenting acquires an image, blits the screen
// target into it, submits the frame and queues the image. A size change, or a surface that went out
// of date, rebuilds the swap chain and the screen target together. VulkanDevice::PresentFrame() and
// VulkanDevice::RecreateSwapchain() are the entry points; the rest is for the device's creation and
// destruction. Main thread only.

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	/**
		Builds the swap chain for a drawable of `width` × `height` pixels, its per-image and per-frame
		synchronisation objects and the screen target (left colour-attachment-optimal). False on
		failure, logged except for a zero-area extent and a missing device-local memory type; what was
		made stays for the next rebuild or the device's destruction.
	*/
	bool CreateSwapchainObjects(std::int32_t width, std::int32_t height);
	/** Releases the swap chain, its images' semaphores and fences, and the frame records' own; the screen target stays. */
	void DestroySwapchainObjects();
	/** Releases the screen target (framebuffer, view, image, memory); its layout becomes undefined. */
	void DestroyImageResources();
	/** The window's drawable size as presentation reads it; 0 × 0 without a window. */
	void ReadWindowDrawableSize(std::int32_t& width, std::int32_t& height);

	// ---- Decisions of swap-chain creation, apart from the driver -------------------------------

	/**
		B8G8R8A8_UNORM or R8G8B8A8_UNORM with the sRGB non-linear colour space when listed; else the
		first format listed; B8G8R8A8_UNORM when the surface lists none.
	*/
	VkSurfaceFormatKHR ChooseSurfaceFormat(const VkSurfaceFormatKHR* formats, std::uint32_t count) noexcept;
	/** FIFO with vertical sync; otherwise MAILBOX, then IMMEDIATE, then FIFO, as offered. */
	VkPresentModeKHR ChoosePresentMode(bool vsync, const VkPresentModeKHR* modes, std::uint32_t count) noexcept;
	/**
		The surface's current extent, or, when the surface takes its size from the swap chain
		(0xFFFFFFFF), the requested size (1 for a side that is not positive) clamped to its limits.
	*/
	VkExtent2D ChooseSwapchainExtent(const VkSurfaceCapabilitiesKHR& capabilities, std::int32_t width, std::int32_t height) noexcept;
	/** One image more than the minimum, within the maximum when there is one. */
	std::uint32_t ChooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities) noexcept;
}
