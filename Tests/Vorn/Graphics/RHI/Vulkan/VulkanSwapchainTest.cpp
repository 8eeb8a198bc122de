// The swap chain and presentation (VulkanSwapchain.cpp): frames presented on lavapipe, rebuilding at
// a new size and at none (a minimised window, whose drawable size Xvfb without a window manager
// cannot make 0, so it is given through the drawable-size seam), and the choices of creation on
// surfaces this machine does not have.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Backends/SdlGfxDevice.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanFrame.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanSwapchain.h>

#include <Support/TestSupport.h>

#include <SDL.h>
#include <SDL_vulkan.h>
#include <gtest/gtest.h>

using namespace Vorn::RHI::Vulkan;
using Haxel::TraceLevel;
using Vorn::Backends::SdlGfxDevice;
using VulkanTesting::state;

namespace
{
	/** The drawable size the device reads while presenting, for the tests that decide it. */
	int drawableWidth = 0;
	int drawableHeight = 0;

	void givenDrawableSize(SDL_Window*, int* width, int* height)
	{
		*width = drawableWidth;
		*height = drawableHeight;
	}

	class VulkanSwapchainTest : public VulkanTesting::DeviceTest
	{
	protected:
		std::size_t createdCount() const
		{
			std::size_t count = 0;
			for (const Testing::LogRecord& record : log->records()) {
				count += (record.message.rfind("Vulkan swap chain created: ", 0) == 0 ? 1 : 0);
			}
			return count;
		}
	};

	TEST_F(VulkanSwapchainTest, SixHundredFramesArePresented)
	{
		const VulkanDeviceState& s = state();
		ASSERT_NE(s.swapchain, VK_NULL_HANDLE);
		EXPECT_EQ(s.swapchainExtent.width, 320u);
		EXPECT_EQ(s.swapchainExtent.height, 200u);
		EXPECT_EQ(s.screenExtent.width, 320u);
		EXPECT_EQ(s.screenExtent.height, 200u);
		EXPECT_GE(s.swapchainImages.size(), 2u);
		EXPECT_EQ(s.renderFinished.size(), s.swapchainImages.size());
		EXPECT_EQ(s.imagesInFlight.size(), s.swapchainImages.size());
		EXPECT_NE(s.screenFramebuffer, VK_NULL_HANDLE);
		EXPECT_EQ(s.screenLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		EXPECT_TRUE(s.swapchainFormat == VK_FORMAT_B8G8R8A8_UNORM || s.swapchainFormat == VK_FORMAT_R8G8B8A8_UNORM);

		for (int frame = 0; frame < 600; frame++) {
			VulkanDevice::PresentFrame();
			ASSERT_FALSE(s.frameBegun);
		}
		EXPECT_EQ(s.presentedFrames, 600u);
		EXPECT_TRUE(s.frames[0].fenceSubmitted);
		EXPECT_EQ(s.frameIndex, 0u) << "one frame in flight";
		EXPECT_EQ(createdCount(), 1u) << "nothing made the swap chain go out of date";
	}

	TEST_F(VulkanSwapchainTest, AResizeRebuildsAtTheNewSizeAndTheSameSizeRebuildsToo)
	{
		VulkanDevice::PresentFrame();
		SDL_SetWindowSize(SdlGfxDevice::windowHandle(), 400, 300);
		int width = 0, height = 0;
		SDL_Vulkan_GetDrawableSize(SdlGfxDevice::windowHandle(), &width, &height);
		ASSERT_EQ(width, 400);
		VulkanDevice::RecreateSwapchain(width, height);

		const VulkanDeviceState& s = state();
		EXPECT_TRUE(s.deviceReady);
		EXPECT_EQ(s.swapchainExtent.width, 400u);
		EXPECT_EQ(s.swapchainExtent.height, 300u);
		EXPECT_EQ(s.screenExtent.width, 400u);
		EXPECT_EQ(s.viewportRect[2], 400);
		EXPECT_EQ(s.viewportRect[3], 300);
		EXPECT_TRUE(log->contains(TraceLevel::Info, "Vulkan swap chain created: 400x300, "));

		VulkanDevice::RecreateSwapchain(400, 300);
		EXPECT_EQ(createdCount(), 3u);
		for (int frame = 0; frame < 3; frame++) {
			VulkanDevice::PresentFrame();
		}
		EXPECT_EQ(s.presentedFrames, 4u);
	}

	TEST_F(VulkanSwapchainTest, AZeroSizeLeavesTheDeviceWaitingUntilTheWindowHasASizeAgain)
	{
		VulkanDeviceState& s = state();
		VulkanDevice::SetDrawableSizeQuery(&givenDrawableSize);
		drawableWidth = drawableHeight = 0;

		// Minimised in the middle of a frame: the frame is abandoned.
		BeginFrame();
		ASSERT_TRUE(s.frameBegun);
		VulkanDevice::RecreateSwapchain(0, 0);
		EXPECT_FALSE(s.deviceReady);
		EXPECT_FALSE(s.frameBegun);
		EXPECT_EQ(s.swapchain, VK_NULL_HANDLE);
		EXPECT_TRUE(s.swapchainImages.empty());
		EXPECT_NE(s.device, VK_NULL_HANDLE) << "the device is kept";

		log->clear();
		const std::uint64_t presented = s.presentedFrames;
		for (int frame = 0; frame < 5; frame++) {
			BeginFrame();
			EXPECT_FALSE(s.frameBegun) << "nothing is recorded while not ready";
			VulkanDevice::PresentFrame();
		}
		EXPECT_EQ(s.presentedFrames, presented);
		EXPECT_FALSE(s.deviceReady);
		EXPECT_TRUE(log->records().empty()) << "waiting is silent";

		// Restored: the next present rebuilds at the restored size and shows the frame.
		drawableWidth = 300;
		drawableHeight = 180;
		SDL_SetWindowSize(SdlGfxDevice::windowHandle(), 300, 180);
		VulkanDevice::PresentFrame();
		EXPECT_TRUE(s.deviceReady);
		EXPECT_EQ(s.swapchainExtent.width, 300u);
		EXPECT_EQ(s.viewportRect[2], 300);
		EXPECT_EQ(s.presentedFrames, presented + 1);
		EXPECT_TRUE(log->contains(TraceLevel::Info, "Vulkan swap chain created: 300x180, "));
	}

	TEST(VulkanSwapchainChoicesTest, SurfaceFormat)
	{
		constexpr auto Srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
		constexpr auto Other = VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT;
		const struct
		{
			std::vector<VkSurfaceFormatKHR> offered;
			VkSurfaceFormatKHR chosen;
		} cases[] = {
			{{{VK_FORMAT_B8G8R8A8_SRGB, Srgb}}, {VK_FORMAT_B8G8R8A8_SRGB, Srgb}},
			{{{VK_FORMAT_B8G8R8A8_SRGB, Srgb}, {VK_FORMAT_R8G8B8A8_UNORM, Srgb}}, {VK_FORMAT_R8G8B8A8_UNORM, Srgb}},
			{{{VK_FORMAT_B8G8R8A8_UNORM, Other}, {VK_FORMAT_B8G8R8A8_UNORM, Srgb}}, {VK_FORMAT_B8G8R8A8_UNORM, Srgb}},
			{{{VK_FORMAT_A2B10G10R10_UNORM_PACK32, Other}, {VK_FORMAT_R16G16B16A16_SFLOAT, Srgb}}, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, Other}},
			{{}, {VK_FORMAT_B8G8R8A8_UNORM, Srgb}},
		};
		for (std::size_t i = 0; i < std::size(cases); i++) {
			const VkSurfaceFormatKHR chosen = ChooseSurfaceFormat(cases[i].offered.data(), std::uint32_t(cases[i].offered.size()));
			EXPECT_EQ(chosen.format, cases[i].chosen.format) << "case " << i;
			EXPECT_EQ(chosen.colorSpace, cases[i].chosen.colorSpace) << "case " << i;
		}
	}

	TEST(VulkanSwapchainChoicesTest, PresentMode)
	{
		constexpr auto Fifo = VK_PRESENT_MODE_FIFO_KHR;
		constexpr auto Immediate = VK_PRESENT_MODE_IMMEDIATE_KHR;
		constexpr auto Mailbox = VK_PRESENT_MODE_MAILBOX_KHR;
		const struct
		{
			bool vsync;
			std::vector<VkPresentModeKHR> offered;
			VkPresentModeKHR chosen;
		} cases[] = {
			{false, {Fifo, Immediate}, Immediate},
			{false, {Fifo, Immediate, Mailbox}, Mailbox},
			{false, {Fifo}, Fifo},
			{false, {}, Fifo},
			{true, {Fifo, Immediate, Mailbox}, Fifo},
		};
		for (std::size_t i = 0; i < std::size(cases); i++) {
			EXPECT_EQ(ChoosePresentMode(cases[i].vsync, cases[i].offered.data(), std::uint32_t(cases[i].offered.size())), cases[i].chosen) << "case " << i;
		}
	}

	TEST(VulkanSwapchainChoicesTest, ExtentAndImageCount)
	{
		VkSurfaceCapabilitiesKHR capabilities = {};
		capabilities.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
		capabilities.minImageExtent = {8, 4};
		capabilities.maxImageExtent = {1024, 768};
		// The surface takes its size from the swap chain: the request, at least 1, within the limits.
		EXPECT_EQ(ChooseSwapchainExtent(capabilities, 0, 0).width, 8u);
		EXPECT_EQ(ChooseSwapchainExtent(capabilities, 0, 0).height, 4u);
		EXPECT_EQ(ChooseSwapchainExtent(capabilities, 640, 480).width, 640u);
		EXPECT_EQ(ChooseSwapchainExtent(capabilities, 4000, -3).width, 1024u);
		EXPECT_EQ(ChooseSwapchainExtent(capabilities, 4000, -3).height, 4u);
		capabilities.minImageExtent = {1, 1};
		EXPECT_EQ(ChooseSwapchainExtent(capabilities, 0, 0).width, 1u);
		// Otherwise the surface's size is the swap chain's, whatever was asked for.
		capabilities.currentExtent = {320, 200};
		EXPECT_EQ(ChooseSwapchainExtent(capabilities, 640, 480).width, 320u);
		EXPECT_EQ(ChooseSwapchainExtent(capabilities, 640, 480).height, 200u);

		const struct
		{
			std::uint32_t minimum, maximum, chosen;
		} counts[] = {{2, 2, 2}, {2, 0, 3}, {3, 8, 4}, {1, 3, 2}};
		for (const auto& c : counts) {
			capabilities.minImageCount = c.minimum;
			capabilities.maxImageCount = c.maximum;
			EXPECT_EQ(ChooseImageCount(capabilities), c.chosen) << c.minimum << ", " << c.maximum;
		}
	}

	// A resize abandons the frame's picture, not the texture uploads it recorded: the textures'
	// records say their images hold the pixels, and so they do.
	TEST_F(VulkanSwapchainTest, AFrameAbandonedByAResizeStillCarriesOutItsUploads)
	{
		VulkanTexture texture;
		ASSERT_TRUE(texture.AllocateStorage(Vorn::PixelFormat::RGBA8, 2, 1, true));
		const std::uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
		ASSERT_TRUE(texture.UploadSubImage(Vorn::PixelFormat::RGBA8, 0, 0, 2, 1, pixels));
		BeginFrame();
		ASSERT_TRUE(UploadThroughStaging(texture, state().currentCommandBuffer));
		VulkanTesting::beginScreenRenderPass();

		VulkanDevice::RecreateSwapchain(320, 200);
		EXPECT_FALSE(state().frameBegun);
		EXPECT_FALSE(state().renderPassOpen);
		EXPECT_EQ(VulkanTesting::readImage(texture.GetImage(), 2, 1, texture.GetLayout()), std::vector<std::uint8_t>(pixels, pixels + 8));
		VulkanDevice::PresentFrame();
		EXPECT_EQ(state().presentedFrames, 1u);
	}
	// A failed submission drops the frame with a message. Its fence will never be signalled and its
	// semaphore stays signalled, so the swap chain is built again: the frames after it are presented.
	TEST_F(VulkanSwapchainTest, AFailedSubmissionDropsTheFrameAndTheNextFramesArePresented)
	{
		VulkanDeviceState& s = state();
		// The frame's submission fails; those that follow it reach the device.
		static PFN_vkQueueSubmit realSubmit = nullptr;
		realSubmit = s.vkQueueSubmit;
		s.vkQueueSubmit = [](VkQueue, std::uint32_t, const VkSubmitInfo*, VkFence) {
			state().vkQueueSubmit = realSubmit;
			return VK_ERROR_DEVICE_LOST;
		};
		const std::size_t created = createdCount();
		BeginFrame();
		VulkanDevice::PresentFrame();
		s.vkQueueSubmit = realSubmit;
		EXPECT_TRUE(log->contains(TraceLevel::Error, "vkQueueSubmit() failed, dropping the frame"));
		EXPECT_EQ(s.presentedFrames, 0u);
		EXPECT_EQ(createdCount(), created + 1) << "the semaphores and fences start anew";

		for (int frame = 0; frame < 4; frame++) {
			VulkanDevice::PresentFrame();
		}
		EXPECT_EQ(s.presentedFrames, 4u);
	}
}
