#pragma once

// What the Vulkan backend's tests share: a window with its device on the test run's X server
// (lavapipe, pinned by scripts/run-tests.sh), the validation layer's verdict on everything the test
// did, and small device objects to hand to the frame lifecycle.

#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Graphics/RHI/Vulkan/VulkanDevice.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanRenderPassCache.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace VulkanTesting
{
	using Vorn::RHI::Vulkan::VulkanDevice;
	using Vorn::RHI::Vulkan::VulkanDeviceState;

	inline VulkanDeviceState& state()
	{
		return VulkanDevice::GetState();
	}

	/** What the validation layer reported as errors: the messages the device's debug callback logged at the Error level. */
	inline std::vector<std::string> validationErrors(const Testing::LogCapture& log)
	{
		std::vector<std::string> errors;
		for (const Testing::LogRecord& record : log.records()) {
			if (record.level == Haxel::TraceLevel::Error && record.message.rfind("Vulkan: ", 0) == 0) {
				errors.push_back(record.message);
			}
		}
		return errors;
	}

	/**
		A 320 × 200 window whose Vulkan device is ready, with the validation layer on. Tearing down
		destroys the window and the device; the validation layer reports any object left over then,
		so a test passes only when nothing it did, its shutdown included, broke a rule.
	*/
	class DeviceTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			SdlTesting::useX11();
			log = std::make_unique<Testing::LogCapture>();
			window = SdlTesting::makeWindow(320, 200);
			ASSERT_TRUE(window->isValid());
			ASSERT_TRUE(state().deviceReady) << "lavapipe under Xvfb makes a device";
			ASSERT_TRUE(log->contains(Haxel::TraceLevel::Info, "Vulkan validation layer VK_LAYER_KHRONOS_validation enabled"))
				<< "the tests run with the validation layer (vulkan-validationlayers)";
		}

		void TearDown() override
		{
			window.reset();
			EXPECT_EQ(state().device, VK_NULL_HANDLE);
			EXPECT_EQ(validationErrors(*log), std::vector<std::string>{});
			VulkanDevice::SetDrawableSizeQuery(nullptr);
		}

		std::unique_ptr<Testing::LogCapture> log;
		std::unique_ptr<Vorn::Backends::SdlGfxDevice> window;
	};

	/** A device buffer of `size` bytes that transfers can write; the caller destroys it. */
	inline VkBuffer createBuffer(VkDeviceSize size = 256)
	{
		VkBufferCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		info.size = size;
		info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		VkBuffer buffer = VK_NULL_HANDLE;
		EXPECT_EQ(state().vkCreateBuffer(state().device, &info, nullptr, &buffer), VK_SUCCESS);
		return buffer;
	}

	/** Memory of the first device-local type; the caller frees it. */
	inline VkDeviceMemory allocateMemory(VkDeviceSize size, std::uint32_t typeBits = ~0u)
	{
		VkMemoryAllocateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
		info.allocationSize = size;
		info.memoryTypeIndex = std::uint32_t(Vorn::RHI::Vulkan::FindMemoryType(state().memoryProperties, typeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
		VkDeviceMemory memory = VK_NULL_HANDLE;
		EXPECT_EQ(state().vkAllocateMemory(state().device, &info, nullptr, &memory), VK_SUCCESS);
		return memory;
	}

	/** The screen target's render pass begun in the frame being recorded, as draws will begin it. */
	inline void beginScreenRenderPass()
	{
		VulkanDeviceState& s = state();
		VkRenderPassBeginInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
		info.renderPass = Vorn::RHI::Vulkan::GetOrCreateRenderPass(&s.swapchainFormat, 1);
		info.framebuffer = s.screenFramebuffer;
		info.renderArea = {{0, 0}, s.screenExtent};
		s.vkCmdBeginRenderPass(s.currentCommandBuffer, &info, VK_SUBPASS_CONTENTS_INLINE);
		s.renderPassOpen = true;
	}

	/** Clears `width` × `height` pixels at (x, y) of the screen target to `color` inside the open render pass. */
	inline void clearScreenRect(const float (&color)[4], std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height)
	{
		VkClearAttachment attachment = {};
		attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
		attachment.colorAttachment = 0;
		for (int i = 0; i < 4; i++) {
			attachment.clearValue.color.float32[i] = color[i];
		}
		VkClearRect rect = {};
		rect.rect = {{x, y}, {width, height}};
		rect.baseArrayLayer = 0;
		rect.layerCount = 1;
		state().vkCmdClearAttachments(state().currentCommandBuffer, 1, &attachment, 1, &rect);
	}
}

