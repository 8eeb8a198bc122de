// The Vulkan device (VulkanDevice.cpp): creation through SDL's loader on lavapipe, what the rest of
// the backend reads of it, teardown, and the decisions of creation on devices this machine lacks.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/Vulkan/VulkanBufferObject.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanDevice.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Vorn::RHI::Vulkan;
using Haxel::TraceLevel;
using VulkanTesting::state;

namespace
{
	// Adds searches of the captured log to the device fixture, so that tests can check the order
	// of messages as well as their presence.
	class VulkanDeviceTest : public VulkanTesting::DeviceTest
	{
	protected:
		/** Position of the first record containing `text`, or -1. */
		std::ptrdiff_t position(const std::string& text) const
		{
			// Works on a copy of the records, and the first match wins when several contain the
			// text.
			const std::vector<Testing::LogRecord> records = log->records();
			for (std::size_t i = 0; i < records.size(); i++) {
				if (records[i].message.find(text) != std::string::npos) {
					return std::ptrdiff_t(i);
				}
			}
			return -1;
		}

		/** The first record containing `text`; an empty one when there is none. */
		Testing::LogRecord find(const std::string& text) const
		{
			const std::vector<Testing::LogRecord> records = log->records();
			// The index comes from a second copy of the records, so it fits this one as long as
			// nothing is logged in between.
			const std::ptrdiff_t i = position(text);
			// A missing message gives an empty record of level Unknown, so the caller's comparison
			// fails instead of reading at index -1.
			return (i < 0 ? Testing::LogRecord{TraceLevel::Unknown, {}, {}} : records[std::size_t(i)]);
		}
	};

	TEST_F(VulkanDeviceTest, CreationLogsEachStepAndLeavesEverythingReady)
	{
		// Looks at the device as creation left it, before a frame has been presented. That is why
		// frame 0 and its command buffer are the current ones.
		const VulkanDeviceState& s = state();
		EXPECT_NE(s.instance, VK_NULL_HANDLE);
		EXPECT_NE(s.debugMessenger, VK_NULL_HANDLE);
		EXPECT_NE(s.surface, VK_NULL_HANDLE);
		EXPECT_NE(s.physicalDevice, VK_NULL_HANDLE);
		EXPECT_NE(s.device, VK_NULL_HANDLE);
		// lavapipe has one family that does everything.
		EXPECT_EQ(s.graphicsFamily, s.presentFamily);
		// One family for both uses means one queue for both, so the two handles must be equal and
		// not merely valid.
		EXPECT_EQ(s.graphicsQueue, s.presentQueue);
		EXPECT_NE(s.graphicsQueue, VK_NULL_HANDLE);
		EXPECT_EQ(s.apiVersion, std::uint32_t(VK_API_VERSION_1_1)) << "the loader is 1.3";
		EXPECT_TRUE(s.depthClampSupported);
		EXPECT_GT(s.memoryProperties.memoryTypeCount, 0u);

		EXPECT_NE(s.commandPool, VK_NULL_HANDLE);
		EXPECT_NE(s.frames[0].commandBuffer, VK_NULL_HANDLE);
		EXPECT_EQ(s.currentCommandBuffer, s.frames[0].commandBuffer);
		EXPECT_EQ(s.frameIndex, 0u);

		// The ring is mapped whole: its first and last bytes can be written.
		EXPECT_EQ(s.uniformRingSize, 16777216u);
		// Stops the test here when the ring is not mapped, as the next lines write through the
		// pointer, the last at index 16777215.
		ASSERT_NE(s.uniformRingMapped, nullptr);
		s.uniformRingMapped[0] = 1;
		s.uniformRingMapped[s.uniformRingSize - 1] = 2;
		EXPECT_NE(s.uniformRingBuffer, VK_NULL_HANDLE);

		EXPECT_NE(s.defaultImage, VK_NULL_HANDLE);
		EXPECT_NE(s.defaultImageMemory, VK_NULL_HANDLE);
		EXPECT_NE(s.defaultImageView, VK_NULL_HANDLE);
		EXPECT_NE(s.defaultSampler, VK_NULL_HANDLE);

		// Timing needs all three: a pool to write to, a period above zero to turn ticks into time,
		// and a mask with at least one valid bit. The check at the end of the test that no message
		// denies the measuring belongs with them.
		EXPECT_NE(s.timestampQueryPool, VK_NULL_HANDLE);
		EXPECT_GT(s.timestampPeriod, 0.0f);
		EXPECT_NE(s.timestampMask, 0u);
		EXPECT_FALSE(s.gpuTimingActive);

		// Entries 2 and 3 are the width and height, which start out as the size of the window.
		EXPECT_EQ(s.viewportRect[2], 320);
		EXPECT_EQ(s.viewportRect[3], 200);
		EXPECT_GE(s.minUniformBufferOffsetAlignment, 16u);

		// The log tells the story in order, each line under the operation that made it.
		const char* const steps[] = {
			"Vulkan validation layer VK_LAYER_KHRONOS_validation enabled",
			"Vulkan physical device selected: llvmpipe",
			"Vulkan swap chain created: 320x200, ",
			"Vulkan device ready (depthClamp: on, minUboAlign: ",
		};
		// Each step must come later than the one before. Starting at -1 also catches a missing
		// first message, since position then gives -1, which is not greater.
		std::ptrdiff_t last = -1;
		for (const char* step : steps) {
			const std::ptrdiff_t at = position(step);
			EXPECT_GT(at, last) << step;
			last = at;
		}
		EXPECT_EQ(find("Vulkan device ready").level, TraceLevel::Info);
		EXPECT_NE(find("Vulkan device ready").function.find("VulkanDevice::CreateSwapchain"), std::string::npos);
		EXPECT_NE(find("Vulkan physical device selected").function.find("VulkanDevice::CreateSwapchain"), std::string::npos);
		// This message comes from a helper, so its record names the helper and not
		// CreateSwapchain.
		EXPECT_NE(find("Vulkan swap chain created").function.find("CreateSwapchainObjects"), std::string::npos);
		EXPECT_GE(position("1 frames in flight"), 0);
		EXPECT_NE(find("Vulkan physical device selected").message.find(" (graphics family 0, present family 0)"), std::string::npos);
		EXPECT_FALSE(log->contains("the GPU time will not be measured"));
	}

	TEST_F(VulkanDeviceTest, DestroyReleasesEverythingAndMayBeCalledAgain)
	{
		// Called while the window still exists, so the state is inspected after the device's
		// teardown alone.
		VulkanDevice::Destroy();
		const VulkanDeviceState& s = state();
		EXPECT_EQ(s.device, VK_NULL_HANDLE);
		EXPECT_EQ(s.instance, VK_NULL_HANDLE);
		EXPECT_EQ(s.surface, VK_NULL_HANDLE);
		EXPECT_EQ(s.debugMessenger, VK_NULL_HANDLE);
		EXPECT_EQ(s.physicalDevice, VK_NULL_HANDLE);
		EXPECT_EQ(s.graphicsQueue, VK_NULL_HANDLE);
		EXPECT_EQ(s.commandPool, VK_NULL_HANDLE);
		EXPECT_EQ(s.currentCommandBuffer, VK_NULL_HANDLE);
		EXPECT_EQ(s.uniformRingMapped, nullptr);
		EXPECT_EQ(s.defaultImage, VK_NULL_HANDLE);
		EXPECT_EQ(s.timestampQueryPool, VK_NULL_HANDLE);
		EXPECT_EQ(s.swapchain, VK_NULL_HANDLE);
		EXPECT_EQ(s.screenImage, VK_NULL_HANDLE);
		EXPECT_TRUE(s.swapchainImages.empty());
		EXPECT_FALSE(s.deviceReady);
		EXPECT_EQ(s.vkCreateDevice, nullptr) << "no pointer into the old instance is left to call";
		EXPECT_EQ(s.vkQueueSubmit, nullptr);

		// The handles are null by now and the entry points checked above are cleared, so this call
		// has to finish without calling through them.
		VulkanDevice::Destroy();
		// The window's own teardown destroys once more.
	}

	TEST_F(VulkanDeviceTest, ObjectsKeptPastTheDeviceAreDestroyedBeforeItAndMadeAgainOnTheNext)
	{
		// Each kind of backend object with its device objects made, kept past the device as a cache
		// held by a static keeps them to the end of the process.
		const std::vector<std::uint8_t> pixels = {10, 20, 30, 255, 40, 50, 60, 255};
		// Two pixels of four bytes each: the upload takes the 8 bytes of the list above.
		auto texture = std::make_unique<VulkanTexture>();
		ASSERT_TRUE(texture->AllocateStorage(Vorn::PixelFormat::RGBA8, 2, 1, true));
		ASSERT_TRUE(texture->UploadSubImage(Vorn::PixelFormat::RGBA8, 0, 0, 2, 1, pixels.data()));
		auto attachment = std::make_unique<VulkanTexture>();
		ASSERT_TRUE(attachment->AllocateStorage(Vorn::PixelFormat::RGBA8, 4, 4, true));
		// Giving a texture storage leaves it bound on unit 0, so the unit is emptied again.
		GetDrawState().boundTextures[0] = nullptr;
		auto target = std::make_unique<VulkanRenderTarget>();
		ASSERT_TRUE(target->SetAttachment(0, attachment.get()));
		// Uploading and drawing record into the frame's command buffer. The upload comes before
		// the render pass because Vulkan allows no copy commands inside one. An empty pass is
		// enough to give the target its framebuffer.
		BeginFrame();
		CreateTextureImage(*texture);
		ASSERT_TRUE(UploadThroughStaging(*texture, state().currentCommandBuffer));
		ASSERT_TRUE(BeginRenderPass(target.get()));
		EndRenderPass();
		VulkanDevice::PresentFrame();
		auto buffer = std::make_unique<VulkanBufferObject>(Vorn::RHI::BufferTarget::Array);
		buffer->BufferData(std::int64_t(pixels.size()), pixels.data(), Vorn::RHI::BufferUsage::StaticDraw);
		ASSERT_NE(CreateMappedBuffer(*buffer), VK_NULL_HANDLE);
		auto program = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultSprite);
		ASSERT_NE(texture->GetImage(), VK_NULL_HANDLE);
		ASSERT_NE(target->GetFramebuffer(), VK_NULL_HANDLE);

		// The layer reports every child of a device destroyed before them.
		window.reset();
		// Read before the next window is made, so an error found here comes from the teardown of
		// the first device.
		EXPECT_EQ(VulkanTesting::validationErrors(*log), std::vector<std::string>{});
		EXPECT_EQ(texture->GetImage(), VK_NULL_HANDLE);
		EXPECT_EQ(texture->GetView(), VK_NULL_HANDLE);
		EXPECT_EQ(attachment->GetImage(), VK_NULL_HANDLE);
		EXPECT_EQ(target->GetFramebuffer(), VK_NULL_HANDLE);
		// The host objects live on with their device handles set to null, so nothing can hand an
		// old handle to the next device.
		EXPECT_EQ(buffer->GetDeviceBuffer(), VK_NULL_HANDLE);
		EXPECT_FALSE(program->IsDrawable()) << "its layouts went with the device";

		// No handle of the old device is used on the next: the texture's pixels and the buffer's bytes reach it again.
		window = SdlTesting::makeWindow(320, 200);
		ASSERT_TRUE(state().deviceReady);
		// Nothing has written to the texture since its upload. It counts as changed again because
		// the device's copy is lost and the host's pixels must be sent once more.
		EXPECT_TRUE(texture->IsDirty());
		BeginFrame();
		CreateTextureImage(*texture);
		ASSERT_TRUE(UploadThroughStaging(*texture, state().currentCommandBuffer));
		// The target was not set up again: beginning a pass is enough to use it on the new device.
		ASSERT_TRUE(BeginRenderPass(target.get()));
		EndRenderPass();
		VulkanDevice::PresentFrame();
		EXPECT_EQ(VulkanTesting::readImage(texture->GetImage(), 2, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL), pixels);
		// No BufferData came before this, so the bytes are those the buffer kept on the host. Byte
		// 4 is the first of the second pixel, 40.
		ASSERT_NE(CreateMappedBuffer(*buffer), VK_NULL_HANDLE);
		EXPECT_EQ(buffer->GetDeviceBytes()[4], 40);
		// The draw state outlives this test's target, so it must not keep a pointer to it.
		GetDrawState().currentRenderTarget = nullptr;
	}

	TEST_F(VulkanDeviceTest, ASecondDeviceIsRefused)
	{
		const VkDevice device = state().device;
		// The window passed is the one already in use, and the refusal must leave the first device
		// as it was: same handle, still ready.
		EXPECT_FALSE(VulkanDevice::CreateSwapchain(state().window, 320, 200, false));
		EXPECT_TRUE(log->contains(TraceLevel::Error, "The Vulkan device exists already"));
		EXPECT_EQ(state().device, device);
		EXPECT_TRUE(state().deviceReady);
	}

	TEST_F(VulkanDeviceTest, ValidationErrorsReachTheLogAsErrors)
	{
		// A zero-sized buffer breaks a rule of the API: the layer says so through the callback.
		VkBufferCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		info.size = 0;
		info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		VkBuffer buffer = VK_NULL_HANDLE;
		// Calls the API entry point directly, so no check of the backend can stop the invalid size
		// before the layer sees it.
		state().vkCreateBuffer(state().device, &info, nullptr, &buffer);
		// The layer reports the error but may let the call through, and a buffer made that way
		// would still be alive when the device is destroyed.
		if (buffer != VK_NULL_HANDLE) {
			state().vkDestroyBuffer(state().device, buffer, nullptr);
		}
		const std::vector<std::string> errors = VulkanTesting::validationErrors(*log);
		ASSERT_EQ(errors.size(), 1u);
		EXPECT_NE(errors[0].find("VUID-VkBufferCreateInfo-size-00912"), std::string::npos) << errors[0];
		// Takes the provoked error out of the log, so that a later search for validation errors
		// does not find it.
		log->clear();
	}

	TEST(VulkanDeviceChecksTest, CheckVkLogsFailuresWithTheirLabel)
	{
		Testing::LogCapture log;
		EXPECT_TRUE(CheckVk(VK_SUCCESS, "vkCreateInstance"));
		EXPECT_EQ(log.records().size(), 0u);
		EXPECT_FALSE(CheckVk(VK_ERROR_INITIALIZATION_FAILED, "vkCreateInstance"));
		// VK_NOT_READY is a positive status and not an error code in Vulkan, yet it counts as a
		// failure here: only VK_SUCCESS passes.
		EXPECT_FALSE(CheckVk(VK_NOT_READY, "vkCreateQueryPool"));
		const std::vector<Testing::LogRecord> records = log.records();
		ASSERT_EQ(records.size(), 2u);
		EXPECT_EQ(records[0].level, TraceLevel::Error);
		EXPECT_EQ(records[0].message, "vkCreateInstance failed (VkResult -3)");
		EXPECT_EQ(records[1].message, "vkCreateQueryPool failed (VkResult 1)");
		// The record names CheckVk as its function, so the label is what tells which call failed.
		EXPECT_NE(records[0].function.find("CheckVk"), std::string::npos);
	}

	TEST(VulkanDeviceChecksTest, DebugCallbackLogsErrorsAndWarningsOnly)
	{
		// Level Unknown in this table means that nothing may be logged. The last row has the
		// severity of an error but no text, and must be dropped too.
		const struct
		{
			VkDebugUtilsMessageSeverityFlagBitsEXT severity;
			const char* message;
			TraceLevel level;
		} cases[] = {
			{VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, "broken", TraceLevel::Error},
			{VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT, "doubtful", TraceLevel::Warning},
			{VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, "chatty", TraceLevel::Unknown},
			{VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT, "chattier", TraceLevel::Unknown},
			{VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, nullptr, TraceLevel::Unknown},
		};
		for (const auto& c : cases) {
			// Each case has its own capture, so a count of one belongs to that message alone.
			Testing::LogCapture log;
			VkDebugUtilsMessengerCallbackDataEXT data = {};
			data.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT;
			data.pMessage = c.message;
			// The answer is VK_FALSE for every severity: VK_TRUE would ask the layer to abort the
			// API call that caused the message.
			EXPECT_EQ(DebugCallback(c.severity, VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, nullptr), VK_FALSE);
			const std::vector<Testing::LogRecord> records = log.records();
			if (c.level == TraceLevel::Unknown) {
				EXPECT_TRUE(records.empty()) << c.severity;
			} else {
				ASSERT_EQ(records.size(), 1u);
				EXPECT_EQ(records[0].level, c.level);
				EXPECT_EQ(records[0].message, std::string("Vulkan: ") + c.message);
			}
		}
		// The callback must also cope with no data at all, not just with data that has no text.
		Testing::LogCapture log;
		EXPECT_EQ(DebugCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, 0, nullptr, nullptr), VK_FALSE);
		EXPECT_TRUE(log.records().empty());
	}

	TEST(VulkanDeviceChecksTest, ADiscreteGpuWinsOverAnythingListedBefore)
	{
		constexpr auto Discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
		constexpr auto Integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
		constexpr auto Cpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
		// The flag says whether a device is usable. The first usable discrete GPU wins, otherwise
		// the first usable device of whatever type: an integrated one does not displace a CPU
		// listed before it. With none usable the result is -1.
		const struct
		{
			std::vector<PhysicalDeviceCandidate> candidates;
			std::int32_t chosen;
		} cases[] = {
			{{{true, Integrated}, {true, Discrete}}, 1},
			{{{true, Discrete}, {true, Discrete}}, 0},
			{{{true, Cpu}, {true, Integrated}}, 0},
			{{{false, Discrete}, {true, Integrated}}, 1},
			{{{true, Integrated}, {false, Discrete}, {true, Discrete}}, 2},
			{{{false, Discrete}, {false, Cpu}}, -1},
			{{}, -1},
		};
		for (std::size_t i = 0; i < std::size(cases); i++) {
			// The last case has a count of 0, where the vector's pointer may be null, so the
			// function must not read from it.
			EXPECT_EQ(ChoosePhysicalDevice(cases[i].candidates.data(), std::uint32_t(cases[i].candidates.size())), cases[i].chosen) << "case " << i;
		}
	}

	TEST(VulkanDeviceChecksTest, QueueFamiliesPreferOneThatDoesBoth)
	{
		constexpr VkQueueFlags Graphics = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT;
		constexpr VkQueueFlags Compute = VK_QUEUE_COMPUTE_BIT;
		// Graphics and presenting are both required: a family that has one without the other gives
		// a result only if another family supplies what it lacks.
		const struct
		{
			std::vector<VkQueueFlags> flags;
			std::vector<VkBool32> canPresent;
			bool found;
			std::uint32_t graphics;
			std::uint32_t present;
		} cases[] = {
			{{Graphics}, {VK_TRUE}, true, 0, 0},
			// Only a family without graphics can present: two families, two queue records.
			{{Graphics, Compute}, {VK_FALSE, VK_TRUE}, true, 0, 1},
			// A later family that does both is taken for both.
			{{Graphics, Compute, Graphics}, {VK_FALSE, VK_TRUE, VK_TRUE}, true, 2, 2},
			{{Compute, Graphics}, {VK_TRUE, VK_FALSE}, true, 1, 0},
			{{Graphics}, {VK_FALSE}, false, 0, 0},
			{{Compute}, {VK_TRUE}, false, 0, 0},
		};
		for (std::size_t i = 0; i < std::size(cases); i++) {
			// The family count comes from the flags, and canPresent is passed as a bare pointer,
			// so both lists of a case need the same length.
			std::vector<VkQueueFamilyProperties> families(cases[i].flags.size());
			for (std::size_t f = 0; f < families.size(); f++) {
				families[f].queueFlags = cases[i].flags[f];
				families[f].queueCount = 1;
			}
			// 99 is no index of any case, so an output that was left unwritten shows up. The
			// outputs are compared only when a choice was found.
			std::uint32_t graphics = 99, present = 99;
			ASSERT_EQ(ChooseQueueFamilies(families.data(), cases[i].canPresent.data(), std::uint32_t(families.size()), graphics, present), cases[i].found)
				<< "case " << i;
			if (cases[i].found) {
				EXPECT_EQ(graphics, cases[i].graphics) << "case " << i;
				EXPECT_EQ(present, cases[i].present) << "case " << i;
			}
		}
	}

	TEST(VulkanDeviceChecksTest, Maintenance1OrVulkan11OnBothSides)
	{
		constexpr std::uint32_t V10 = VK_API_VERSION_1_0;
		constexpr std::uint32_t V11 = VK_API_VERSION_1_1;
		constexpr std::uint32_t V13 = VK_API_VERSION_1_3;
		// The arguments are whether the extension is there, then the loader's version and the
		// device's. With the extension, 1.0 on both sides is enough.
		EXPECT_TRUE(MeetsMaintenanceRequirement(true, V10, V10));
		EXPECT_TRUE(MeetsMaintenanceRequirement(false, V11, V13));
		EXPECT_TRUE(MeetsMaintenanceRequirement(false, V11, V11));
		// A 1.1 device without the extension is rejected behind a 1.0 loader.
		EXPECT_FALSE(MeetsMaintenanceRequirement(false, V10, V11));
		// The reverse case: a 1.1 loader does not make up for a 1.0 device.
		EXPECT_FALSE(MeetsMaintenanceRequirement(false, V11, V10));
		// Version 2.0 has minor number 0, so the whole version has to be compared: a look at the
		// minor number alone would reject it.
		EXPECT_TRUE(MeetsMaintenanceRequirement(false, VK_MAKE_API_VERSION(0, 2, 0, 0), V11));
	}

	TEST(VulkanDeviceChecksTest, TimestampMaskCoversTheValidBits)
	{
		// All 64 bits need a case of their own, because shifting a 64-bit value by 64 is undefined
		// in C++. For 36 bits the shift gives 68719476735, the low 36 bits set.
		EXPECT_EQ(TimestampMask(64), ~std::uint64_t(0));
		EXPECT_EQ(TimestampMask(36), (std::uint64_t(1) << 36) - 1);
		EXPECT_EQ(TimestampMask(1), 1u);
	}

	TEST(VulkanDeviceChecksTest, MemoryTypesAreTakenInIndexOrderAmongThoseAllowed)
	{
		VkPhysicalDeviceMemoryProperties properties = {};
		// The entries from index 4 on stay zeroed and lie beyond the count. The last check asks
		// for one of them with no required flags, which would match if the count were ignored.
		properties.memoryTypeCount = 4;
		properties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
		properties.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		properties.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
		properties.memoryTypes[3].propertyFlags =
			VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
		constexpr VkMemoryPropertyFlags Coherent = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
		// Types 2 and 3 both have the two flags, and the lower index is taken even though type 3
		// is device-local as well.
		EXPECT_EQ(FindMemoryType(properties, ~0u, Coherent), 2);
		EXPECT_EQ(FindMemoryType(properties, 0b1000, Coherent), 3);
		// The mask allows types 0 and 1. Type 1 is host-visible but not coherent, and having part
		// of the flags is not enough.
		EXPECT_EQ(FindMemoryType(properties, 0b0011, Coherent), -1);
		EXPECT_EQ(FindMemoryType(properties, ~0u, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), 0);
		// Bits above the count name no type.
		EXPECT_EQ(FindMemoryType(properties, 0b10000, 0), -1);
	}

	TEST(VulkanDeviceChecksTest, WithoutTheValidationLayerNoneIsEnabled)
	{
		SdlTesting::useX11();
		// The Vulkan loader looks for layers in the directory that VK_LAYER_PATH names. The
		// variable is set for a separate process, so the other tests keep their layer.
		SdlTesting::runInFreshProcess("no layer", [] {
			Testing::LogCapture log;
			auto window = SdlTesting::makeWindow(64, 64);
			EXPECT_TRUE(state().deviceReady);
			// The messenger and its entry point depend on the layer: without it both stay null,
			// the log does not mention it, and the device is created all the same.
			EXPECT_EQ(state().debugMessenger, VK_NULL_HANDLE);
			EXPECT_EQ(state().vkCreateDebugUtilsMessengerEXT, nullptr);
			EXPECT_FALSE(log.contains("validation layer"));
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Vulkan device ready"));
		}, {"VK_LAYER_PATH=/nonexistent"});
	}
}
