// The frame lifecycle and deferred destruction (VulkanFrame.cpp). Objects are real device objects on
// lavapipe: were one destroyed while a submitted frame still used it, or left over at shutdown,
// the validation layer would say so and the fixture would fail the test.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/Vulkan/VulkanFrame.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanScreenReadback.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using namespace Vorn::RHI::Vulkan;
using VulkanTesting::state;

namespace
{
	using VulkanFrameTest = VulkanTesting::DeviceTest;

	/** What a texture gives up when it is destroyed: its view, sampler, image and memory. */
	struct TextureObjects
	{
		// These are bare handles without a destructor. Whoever calls createTexture() must queue
		// all four for destruction, or they are left over at shutdown.
		VkImage image = VK_NULL_HANDLE;
		VkDeviceMemory memory = VK_NULL_HANDLE;
		VkImageView view = VK_NULL_HANDLE;
		VkSampler sampler = VK_NULL_HANDLE;
	};

	// Builds a 16 by 16 texture directly with Vulkan calls, so that the test alone owns its
	// handles. A failed call is reported by EXPECT_EQ but does not stop the function.
	TextureObjects createTexture()
	{
		const VulkanDeviceState& s = state();
		TextureObjects texture;
		VkImageCreateInfo imageInfo = {};
		imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
		imageInfo.imageType = VK_IMAGE_TYPE_2D;
		imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
		imageInfo.extent = {16, 16, 1};
		imageInfo.mipLevels = 1;
		imageInfo.arrayLayers = 1;
		imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
		imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
		// The transfer usage is needed for the clear in useInFrame(), the sampled usage for the
		// view and for the shader-readable layout in the one-time commands test.
		imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
		EXPECT_EQ(s.vkCreateImage(s.device, &imageInfo, nullptr, &texture.image), VK_SUCCESS);
		VkMemoryRequirements requirements = {};
		s.vkGetImageMemoryRequirements(s.device, texture.image, &requirements);
		texture.memory = VulkanTesting::allocateMemory(requirements.size, requirements.memoryTypeBits);
		// Memory has to be bound before the view is created; Vulkan does not accept a view of an
		// image without it.
		s.vkBindImageMemory(s.device, texture.image, texture.memory, 0);

		VkImageViewCreateInfo viewInfo = {};
		viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
		viewInfo.image = texture.image;
		viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
		viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
		viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
		EXPECT_EQ(s.vkCreateImageView(s.device, &viewInfo, nullptr, &texture.view), VK_SUCCESS);
		VkSamplerCreateInfo samplerInfo = {};
		samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
		EXPECT_EQ(s.vkCreateSampler(s.device, &samplerInfo, nullptr, &texture.sampler), VK_SUCCESS);
		return texture;
	}

	/** Records a use of the texture's image into the frame being recorded: a layout change and a clear. */
	void useInFrame(const TextureObjects& texture)
	{
		// Call this after BeginFrame(), which sets currentCommandBuffer, and outside a render
		// pass, where vkCmdClearColorImage is not allowed.
		const VulkanDeviceState& s = state();
		// Starting from the undefined layout drops the old contents, which is fine as the clear
		// overwrites the whole image. The barrier makes the clear wait for the layout change.
		TransitionImageLayout(s.currentCommandBuffer, texture.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
			VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
		const VkClearColorValue color = {{0.25f, 0.5f, 0.75f, 1.0f}};
		const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
		s.vkCmdClearColorImage(s.currentCommandBuffer, texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
	}

	void queueDestruction(const TextureObjects& texture)
	{
		// The view is queued first; ATextureDestroyedInAFrameLivesUntilTheNextFrameBegins expects
		// it at entry 0.
		QueueDeferredDestruction(DeferredKind::ImageView, HandleValue(texture.view));
		QueueDeferredDestruction(DeferredKind::Sampler, HandleValue(texture.sampler));
		QueueDeferredDestruction(DeferredKind::Image, HandleValue(texture.image));
		QueueDeferredDestruction(DeferredKind::Memory, HandleValue(texture.memory));
	}

	TEST_F(VulkanFrameTest, ATextureDestroyedInAFrameLivesUntilTheNextFrameBegins)
	{
		VulkanDeviceState& s = state();
		const TextureObjects texture = createTexture();
		BeginFrame();
		ASSERT_TRUE(s.frameBegun);
		useInFrame(texture);
		queueDestruction(texture);
		ASSERT_EQ(s.deferredDestructions.size(), 4u);
		// pendingFrames is a bit mask of the frame records that may still use the object.
		// Beginning a record clears its bit, and the object is destroyed once no bit is left.
		for (const DeferredDestruction& entry : s.deferredDestructions) {
			EXPECT_EQ(entry.pendingFrames, AllFramesMask);
		}
		EXPECT_EQ(s.deferredDestructions[0].kind, std::uint32_t(DeferredKind::ImageView));
		EXPECT_EQ(s.deferredDestructions[0].handle, HandleValue(texture.view));

		// Submitted: the GPU may be using them now.
		VulkanDevice::PresentFrame();
		// Presenting only submits the work and frees nothing, so all four entries are still
		// waiting.
		EXPECT_EQ(s.deferredDestructions.size(), 4u);

		// The next frame waits for the last one's fence first, then they go, before its first command.
		BeginFrame();
		EXPECT_TRUE(s.deferredDestructions.empty());
		// The fence has been waited for, and the new frame is not submitted yet, so there is
		// nothing to wait on.
		EXPECT_FALSE(s.frames[0].fenceSubmitted);
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanFrameTest, EveryEntryDueAtOnceIsDestroyedAndTheOthersStay)
	{
		// The queue becomes a, kept, b, c. Walked from the front, removing a moves c into position
		// 0; a loop that then stepped on to position 1 would miss c. The same position must be
		// looked at again after each removal.
		VulkanDeviceState& s = state();
		const VkBuffer a = VulkanTesting::createBuffer();
		const VkBuffer kept = VulkanTesting::createBuffer();
		const VkBuffer b = VulkanTesting::createBuffer();
		const VkBuffer c = VulkanTesting::createBuffer();
		QueueDeferredDestruction(DeferredKind::Buffer, HandleValue(a));
		// An entry that another frame record would still need (were there two in flight) must survive
		// the removals around it, which move the last entry into each freed position.
		s.deferredDestructions.push_back(DeferredDestruction{std::uint32_t(DeferredKind::Buffer), HandleValue(kept), 0b10});
		QueueDeferredDestruction(DeferredKind::Buffer, HandleValue(b));
		QueueDeferredDestruction(DeferredKind::Buffer, HandleValue(c));

		BeginFrame();
		ASSERT_EQ(s.deferredDestructions.size(), 1u);
		EXPECT_EQ(s.deferredDestructions[0].handle, HandleValue(kept));
		// Beginning record 0 clears only bit 0, so the mask 0b10 is unchanged and the entry stays.
		EXPECT_EQ(s.deferredDestructions[0].pendingFrames, 0b10u);
		VulkanDevice::PresentFrame();
		// The device's destruction takes the rest, whatever frames they wait for.
	}

	TEST_F(VulkanFrameTest, AnEntryOfUnknownKindIsDroppedWithoutDestroyingAnything)
	{
		VulkanDeviceState& s = state();
		const VkBuffer buffer = VulkanTesting::createBuffer();
		// Were the handle destroyed as anything, the layer would report the buffer as destroyed wrongly
		// or the driver would crash; it is only forgotten.
		QueueDeferredDestruction(DeferredKind(6), HandleValue(buffer));
		// This call bypasses the queue, which therefore still holds just the entry of kind 6.
		DestroyDeferredObject(DeferredDestruction{7, HandleValue(buffer), 1});
		ASSERT_EQ(s.deferredDestructions.size(), 1u);
		BeginFrame();
		EXPECT_TRUE(s.deferredDestructions.empty());
		// The buffer still exists, because its entry was dropped and not carried out, so the test
		// has to destroy it itself.
		s.vkDestroyBuffer(s.device, buffer, nullptr);

		QueueDeferredDestruction(DeferredKind::Buffer, 0);
		EXPECT_TRUE(s.deferredDestructions.empty()) << "a null handle is not queued";
	}

	TEST_F(VulkanFrameTest, AResizeDestroysEveryEntryAtOnceEvenFromTheFrameBeingRecorded)
	{
		VulkanDeviceState& s = state();
		const TextureObjects texture = createTexture();
		BeginFrame();
		useInFrame(texture);
		queueDestruction(texture);
		// A fifth entry of another kind, on top of the texture's four.
		QueueDeferredDestruction(DeferredKind::Buffer, HandleValue(VulkanTesting::createBuffer()));
		ASSERT_EQ(s.deferredDestructions.size(), 5u);

		// The entries still carry their frame bits, but the commands that use them were never
		// submitted. The GPU therefore cannot be using these objects, and the resize need not wait
		// for another frame.
		VulkanDevice::RecreateSwapchain(320, 200);
		EXPECT_TRUE(s.deferredDestructions.empty());
		EXPECT_FALSE(s.frameBegun) << "the frame was abandoned";
		// Its command buffer is reset by the next frame.
		VulkanDevice::PresentFrame();
		// PresentFrame() was called with no frame begun and still presented one; the abandoned
		// frame is not counted.
		EXPECT_EQ(s.presentedFrames, 1u);
	}

	TEST_F(VulkanFrameTest, TransientBuffersGoWhenTheFrameRecordIsNextBegun)
	{
		VulkanDeviceState& s = state();
		BeginFrame();
		const VkBuffer buffer = VulkanTesting::createBuffer(4096);
		VkMemoryRequirements requirements = {};
		s.vkGetBufferMemoryRequirements(s.device, buffer, &requirements);
		s.frames[0].transientBuffers.push_back(buffer);
		// The memory is not bound to the buffer: the test only checks that both lists are
		// released.
		s.frames[0].transientMemories.push_back(VulkanTesting::allocateMemory(requirements.size, requirements.memoryTypeBits));
		// A null handle in the list must not disturb the release; vkDestroyBuffer accepts it and
		// does nothing.
		s.frames[0].transientBuffers.push_back(VK_NULL_HANDLE);
		VulkanDevice::PresentFrame();
		// The null handle counts too. The lists stay as they are after submission, since the GPU
		// may still be reading the buffers.
		EXPECT_EQ(s.frames[0].transientBuffers.size(), 2u);

		BeginFrame();
		EXPECT_TRUE(s.frames[0].transientBuffers.empty());
		EXPECT_TRUE(s.frames[0].transientMemories.empty());
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanFrameTest, BeginningTwiceRecordsOnceAndClearsTheScreenOnce)
	{
		VulkanDeviceState& s = state();
		// A made-up offset, as if an earlier frame had used 4096 bytes; without it the reset to 0
		// could not be seen.
		s.frames[0].uniformRingOffset = 4096;
		BeginFrame();
		EXPECT_TRUE(s.frameBegun);
		EXPECT_EQ(s.frames[0].uniformRingOffset, 0u) << "the frame's share of the ring starts afresh";
		EXPECT_EQ(s.currentCommandBuffer, s.frames[0].commandBuffer);

		VulkanTesting::beginScreenRenderPass();
		const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
		// Paints the whole 320 by 200 target red, so that a later clear would be visible in the
		// pixels.
		VulkanTesting::clearScreenRect(red, 0, 0, 320, 200);
		// A second marker: a BeginFrame() that started over would set it back to 0.
		s.frames[0].uniformRingOffset = 512;
		BeginFrame();
		EXPECT_EQ(s.frames[0].uniformRingOffset, 512u);
		EXPECT_TRUE(s.renderPassOpen) << "nothing was reset";
		VulkanDevice::PresentFrame();

		ScreenPixels pixels;
		ASSERT_TRUE(ReadBackScreen(pixels));
		// Four bytes per pixel, 256000 in all, so index 0 is the first pixel's red and index 3 its
		// alpha.
		ASSERT_EQ(pixels.rgba.size(), 320u * 200u * 4u);
		EXPECT_EQ(pixels.rgba[0], 255) << "the second BeginFrame() did not clear the screen target again";
		EXPECT_EQ(pixels.rgba[3], 255);
	}

	TEST_F(VulkanFrameTest, OneTimeCommandsHaveRunWhenTheyReturn)
	{
		const TextureObjects texture = createTexture();
		const VkCommandBuffer commandBuffer = BeginOneTimeCommands();
		ASSERT_NE(commandBuffer, VK_NULL_HANDLE);
		// The commands get a buffer of their own, so they can run although no frame has been
		// begun.
		EXPECT_NE(commandBuffer, state().frames[0].commandBuffer);
		TransitionImageLayout(commandBuffer, texture.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
			VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, VK_ACCESS_SHADER_READ_BIT);
		EndOneTimeCommands(commandBuffer);
		// The GPU is done with the image: it may go at once.
		QueueDeferredDestruction(DeferredKind::Image, HandleValue(texture.image));
		// No frame follows in this test, so the queued entries are left to the destruction of the
		// device.
		QueueDeferredDestruction(DeferredKind::Memory, HandleValue(texture.memory));
		QueueDeferredDestruction(DeferredKind::ImageView, HandleValue(texture.view));
		QueueDeferredDestruction(DeferredKind::Sampler, HandleValue(texture.sampler));
		// BeginOneTimeCommands() returns null when there is no device, so passing that result on
		// must do nothing.
		EndOneTimeCommands(VK_NULL_HANDLE);
	}

	TEST(VulkanFrameWithoutDeviceTest, EveryOperationDoesNothing)
	{
		const VulkanDeviceState& s = state();
		// A plain TEST has no fixture to create a device. This makes sure that no earlier test
		// left one behind, as the made-up handles below would then reach the driver.
		ASSERT_EQ(s.device, VK_NULL_HANDLE);
		BeginFrame();
		EXPECT_FALSE(s.frameBegun);
		QueueDeferredDestruction(DeferredKind::Buffer, 0x1234);
		// Nothing may be queued without a device, for nothing could destroy it later.
		EXPECT_TRUE(s.deferredDestructions.empty());
		DestroyDeferredObject(DeferredDestruction{std::uint32_t(DeferredKind::Image), 0x1234, 1});
		DestroyAllDeferredObjects();
		EXPECT_EQ(BeginOneTimeCommands(), VK_NULL_HANDLE);
		EndOneTimeCommands(VK_NULL_HANDLE);
		// With no command buffer to record into, the call must return before it uses any Vulkan
		// function.
		TransitionImageLayout(VK_NULL_HANDLE, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0, 0, 0, 0);
		VulkanDevice::PresentFrame();
		VulkanDevice::RecreateSwapchain(320, 200);
		EXPECT_FALSE(s.deviceReady);
		VulkanDevice::Destroy();
		// Destroying twice is deliberate: the second call must find nothing left to do.
		VulkanDevice::Destroy();
		EXPECT_EQ(s.instance, VK_NULL_HANDLE);
	}
}
