// Reading back the presented image (VulkanScreenReadback.cpp), the Vulkan build's glReadPixels.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/Vulkan/VulkanFrame.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanScreenReadback.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <array>

using namespace Vorn::RHI::Vulkan;
using Haxel::TraceLevel;
using VulkanTesting::state;

namespace
{
	using VulkanScreenReadbackTest = VulkanTesting::DeviceTest;

	// The rows are packed without padding, four bytes to a pixel, so in an image 320 wide (159,
	// 99) starts at byte (99 * 320 + 159) * 4 = 127356. Nothing is bounds-checked: the caller has
	// to know that the read succeeded and that x and y lie inside the image.
	std::array<int, 4> pixelAt(const ScreenPixels& pixels, std::uint32_t x, std::uint32_t y)
	{
		const std::size_t i = (std::size_t(y) * pixels.width + x) * 4;
		return {pixels.rgba[i], pixels.rgba[i + 1], pixels.rgba[i + 2], pixels.rgba[i + 3]};
	}

	TEST_F(VulkanScreenReadbackTest, ReadsWhatWasPresentedRowsFromTheTopInRgbaOrder)
	{
		BeginFrame();
		VulkanTesting::beginScreenRenderPass();
		// Orange over the top-left quarter; the rest stays as the frame began: transparent black.
		const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
		// The rectangle is 160 by 100 from the corner, so its last pixel is (159, 99), while (160,
		// 99) and (0, 100) are the first ones outside it. The checks below sit on those edges, and
		// an image with its rows upside down would fail at (0, 0).
		VulkanTesting::clearScreenRect(orange, 0, 0, 160, 100);
		VulkanDevice::PresentFrame();
		ASSERT_EQ(state().presentedFrames, 1u);

		ScreenPixels pixels;
		ASSERT_TRUE(ReadBackScreen(pixels));
		EXPECT_EQ(pixels.width, 320u);
		EXPECT_EQ(pixels.height, 200u);
		ASSERT_EQ(pixels.rgba.size(), 320u * 200u * 4u);
		// 0.5 lands on 127 or 128 depending on the rounding of the implementation.
		const std::array<int, 4> inside = pixelAt(pixels, 0, 0);
		EXPECT_EQ(inside[0], 255);
		EXPECT_NEAR(inside[1], 128, 1);
		EXPECT_EQ(inside[2], 0);
		EXPECT_EQ(inside[3], 255);
		EXPECT_EQ(pixelAt(pixels, 159, 99), inside);
		EXPECT_EQ(pixelAt(pixels, 160, 99), (std::array<int, 4>{0, 0, 0, 0}));
		EXPECT_EQ(pixelAt(pixels, 0, 100), (std::array<int, 4>{0, 0, 0, 0}));
		EXPECT_EQ(pixelAt(pixels, 319, 199), (std::array<int, 4>{0, 0, 0, 0}));

		// Reading leaves the screen target as it was: the next frame starts from it as always.
		EXPECT_EQ(state().screenLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		// Nothing is drawn in this frame, and the same ScreenPixels is passed again, so orange
		// left over from the first read would show up in the check.
		VulkanDevice::PresentFrame();
		ASSERT_TRUE(ReadBackScreen(pixels));
		EXPECT_EQ(pixelAt(pixels, 0, 0), (std::array<int, 4>{0, 0, 0, 0})) << "every frame begins transparent black";
	}

	TEST_F(VulkanScreenReadbackTest, NothingIsReadWhileAFrameIsBeingRecorded)
	{
		BeginFrame();
		ScreenPixels pixels;
		// A stale width shows that a refused read resets its output rather than leaving it alone.
		pixels.width = 5;
		EXPECT_FALSE(ReadBackScreen(pixels));
		EXPECT_EQ(pixels.width, 0u);
		EXPECT_TRUE(pixels.rgba.empty());
		EXPECT_TRUE(log->contains(TraceLevel::Error, "Cannot read the screen back while a frame is being recorded"));
		VulkanDevice::PresentFrame();
	}

	TEST(VulkanScreenReadbackWithoutDeviceTest, ThereIsNothingToRead)
	{
		Testing::LogCapture log;
		ScreenPixels pixels;
		EXPECT_FALSE(ReadBackScreen(pixels));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "There is no screen to read back"));
		Haxel::Containers::SmallVector<std::uint8_t, 0> rgba;
		// One pixel's worth of bytes is put in first, so an empty vector afterwards proves that
		// the failed call cleared it.
		rgba.resize(4);
		EXPECT_FALSE(ReadBackImage(VK_NULL_HANDLE, VkExtent2D{1, 1}, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, rgba));
		EXPECT_TRUE(rgba.empty());
		EXPECT_TRUE(log.contains(TraceLevel::Error, "There is no image to read back"));
	}
}
