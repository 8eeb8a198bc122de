// Creation and destruction of the Vulkan device: instance, surface, physical and logical device,
// queues, command pool, uniform ring, default image and timestamp pool, then the swap chain.

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanMemory.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanPipelineCache.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderPassCache.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanSwapchain.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanTexture.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <cstring>

using Haxel::Containers::SmallVector;

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		// The one device record of the process. Creation, recording and teardown work on this same
		// object, and code outside this namespace reaches it through VulkanDevice::GetState().
		VulkanDeviceState state;
		/** Every device-level entry point was found: what is made on the device can be destroyed. */
		bool deviceFunctionsLoaded = false;

		// These names are compared by content with strcmp(), and the same pointers are handed to
		// Vulkan in the layer and extension lists, so they need static storage.
		constexpr const char ValidationLayerName[] = "VK_LAYER_KHRONOS_validation";
		constexpr const char PortabilityEnumerationName[] = "VK_KHR_portability_enumeration";
		constexpr const char PortabilitySubsetName[] = "VK_KHR_portability_subset";

		// Exact, case-sensitive match. An empty list, which is also what a failed enumeration
		// gives, yields false, so an extension that could not be listed counts as not offered.
		bool hasExtension(const SmallVector<VkExtensionProperties, 0>& extensions, const char* name)
		{
			for (const VkExtensionProperties& extension : extensions) {
				if (std::strcmp(extension.extensionName, name) == 0) {
					return true;
				}
			}
			return false;
		}

		// Keeps a name from being pushed twice into the list given to vkCreateInstance(): SDL may
		// already ask for an extension this code wants too. Null entries are stepped over, since
		// strcmp() must not see them.
		bool containsName(const SmallVector<const char*, 8>& names, const char* name)
		{
			for (const char* entry : names) {
				if (entry != nullptr && std::strcmp(entry, name) == 0) {
					return true;
				}
			}
			return false;
		}

		// Asks for the count, then for the entries. `extensions` is replaced, not appended to, and
		// ends up empty when the entry point is null or either call fails; the caller gets no
		// error, only an empty list.
		void enumerateInstanceExtensions(SmallVector<VkExtensionProperties, 0>& extensions)
		{
			extensions.clear();
			if (state.vkEnumerateInstanceExtensionProperties == nullptr) {
				return;
			}
			std::uint32_t count = 0;
			if (state.vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) {
				return;
			}
			extensions.resize(count);
			// Vulkan's errors are negative, while VK_INCOMPLETE is positive: a list that grew
			// between the two calls is still used as far as it was filled. Comparing with `!=
			// VK_SUCCESS` would throw it away.
			if (state.vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data()) < VK_SUCCESS) {
				count = 0;
			}
			// The second call may have written fewer entries than the first one announced. Cutting
			// to `count` drops the unwritten tail, or everything after an error.
			extensions.resize(count);
		}

		// False means either that the layer is not installed or that the layers could not be
		// listed; both simply leave validation off.
		bool hasInstanceLayer(const char* name)
		{
			if (state.vkEnumerateInstanceLayerProperties == nullptr) {
				return false;
			}
			std::uint32_t count = 0;
			if (state.vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS || count == 0) {
				return false;
			}
			SmallVector<VkLayerProperties, 0> layers(count);
			if (state.vkEnumerateInstanceLayerProperties(&count, layers.data()) < VK_SUCCESS) {
				return false;
			}
			// Both bounds are checked because `count` was written again by the second call, while
			// the vector keeps the size of the first.
			for (std::uint32_t i = 0; i < count && i < layers.size(); i++) {
				if (std::strcmp(layers[i].layerName, name) == 0) {
					return true;
				}
			}
			return false;
		}

		// The same two calls as enumerateInstanceExtensions(), for one physical device. It clears
		// the vector first, so PickPhysicalDevice() can reuse a single vector for all devices
		// without one device's extensions showing up for the next.
		void enumerateDeviceExtensions(VkPhysicalDevice physicalDevice, SmallVector<VkExtensionProperties, 0>& extensions)
		{
			extensions.clear();
			std::uint32_t count = 0;
			if (state.vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr) != VK_SUCCESS) {
				return;
			}
			extensions.resize(count);
			if (state.vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, extensions.data()) < VK_SUCCESS) {
				count = 0;
			}
			extensions.resize(count);
		}

		/** Fetches the instance-level entry points; false, naming the first missing one, when any required one is missing. */
		bool loadInstanceFunctions()
		{
			// vkGetInstanceProcAddr must be set already, and so must state.instance: these entry
			// points are looked up for that instance.
			const PFN_vkGetInstanceProcAddr getProcAddr = state.vkGetInstanceProcAddr;
// The macro is applied to each name of the list: it turns the name into both the state member and
// the string looked up. Its `return false` leaves the enclosing function, so the members after the
// first missing one keep whatever they held before.
#define VORN_VULKAN_LOAD(name)                                                                        \
	state.name = reinterpret_cast<PFN_##name>(getProcAddr(state.instance, #name));                    \
	if (state.name == nullptr) {                                                                      \
		LOGE("Failed to load {}() from Vulkan loader", #name);                                        \
		return false;                                                                                 \
	}
			VORN_VULKAN_INSTANCE_FUNCTIONS(VORN_VULKAN_LOAD)
#undef VORN_VULKAN_LOAD
			return true;
		}

		// Fetches the device-level entry points for state.device, stopping at the first missing
		// one. The caller sets deviceFunctionsLoaded only after this returned true, and Destroy()
		// relies on that flag before it calls any of them.
		bool loadDeviceFunctions()
		{
			// Pointers from vkGetDeviceProcAddr belong to this one device and must not outlive it,
			// which is why forgetFunctions() clears them at teardown.
			const PFN_vkGetDeviceProcAddr getProcAddr = state.vkGetDeviceProcAddr;
#define VORN_VULKAN_LOAD(name)                                                                        \
	state.name = reinterpret_cast<PFN_##name>(getProcAddr(state.device, #name));                      \
	if (state.name == nullptr) {                                                                      \
		LOGE("Failed to load {}() from Vulkan driver", #name);                                        \
		return false;                                                                                 \
	}
			VORN_VULKAN_DEVICE_FUNCTIONS(VORN_VULKAN_LOAD)
#undef VORN_VULKAN_LOAD
			return true;
		}

		/** After destruction no pointer of the old instance or device can be called by mistake. */
		void forgetFunctions()
		{
// Runs last in Destroy(), because the destruction calls before it go through these very pointers.
// The null checks on function pointers there depend on this reset when Destroy() is called again.
#define VORN_VULKAN_FORGET(name) state.name = nullptr;
			VORN_VULKAN_INSTANCE_FUNCTIONS(VORN_VULKAN_FORGET)
			VORN_VULKAN_OPTIONAL_INSTANCE_FUNCTIONS(VORN_VULKAN_FORGET)
			VORN_VULKAN_DEVICE_FUNCTIONS(VORN_VULKAN_FORGET)
#undef VORN_VULKAN_FORGET
			deviceFunctionsLoaded = false;
		}

		/**
			The 1×1 image bound wherever a shader samples without a texture. Its content is never written:
			what matters is that a valid image is bound. A failure leaves the rest of it null.
		*/
		void createDefaultImage()
		{
			// Image, memory, layout, view and sampler are made in that order, each needing the one
			// before, apart from the sampler. Each handle is stored in the state as soon as it
			// exists, so destroyDeviceObjects() can clean up after a stop halfway.
			VkImageCreateInfo imageInfo = {};
			imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
			imageInfo.imageType = VK_IMAGE_TYPE_2D;
			imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
			imageInfo.extent = {1, 1, 1};
			imageInfo.mipLevels = 1;
			imageInfo.arrayLayers = 1;
			imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
			imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
			imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
			imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
			imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
			// On failure the handle is set to null explicitly, since Vulkan does not promise a
			// usable value there and teardown decides by comparing with VK_NULL_HANDLE.
			if (state.vkCreateImage(state.device, &imageInfo, nullptr, &state.defaultImage) != VK_SUCCESS) {
				state.defaultImage = VK_NULL_HANDLE;
				return;
			}

			VkMemoryRequirements requirements = {};
			state.vkGetImageMemoryRequirements(state.device, state.defaultImage, &requirements);
			// A negative result means no memory type fits; the image then stays without memory and
			// without a view, and BuildAndBindDescriptorSet() sees the null view.
			const std::int32_t memoryType = FindMemoryType(state.memoryProperties, requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
			if (memoryType < 0) {
				return;
			}
			VkMemoryAllocateInfo allocateInfo = {};
			allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
			// The size comes from the driver and not from the pixel: one RGBA8 texel is 4 bytes,
			// but alignment and tiling may ask for far more.
			allocateInfo.allocationSize = requirements.size;
			allocateInfo.memoryTypeIndex = std::uint32_t(memoryType);
			if (state.vkAllocateMemory(state.device, &allocateInfo, nullptr, &state.defaultImageMemory) != VK_SUCCESS) {
				state.defaultImageMemory = VK_NULL_HANDLE;
				return;
			}
			state.vkBindImageMemory(state.device, state.defaultImage, state.defaultImageMemory, 0);

			if (VkCommandBuffer commandBuffer = BeginOneTimeCommands()) {
				// The target layout is the one BuildAndBindDescriptorSet() names in every image
				// descriptor. Starting from UNDEFINED lets the driver discard the old content,
				// which suits an image without any.
				TransitionImageLayout(commandBuffer, state.defaultImage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
					VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, VK_ACCESS_SHADER_READ_BIT);
				EndOneTimeCommands(commandBuffer);
			}

			VkImageViewCreateInfo viewInfo = {};
			viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
			viewInfo.image = state.defaultImage;
			viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
			viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
			// The fields are aspect, first mip level, level count, first layer and layer count:
			// the single level and layer the image was created with.
			viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
			if (state.vkCreateImageView(state.device, &viewInfo, nullptr, &state.defaultImageView) != VK_SUCCESS) {
				state.defaultImageView = VK_NULL_HANDLE;
			}

			VkSamplerCreateInfo samplerInfo = {};
			samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
			samplerInfo.magFilter = VK_FILTER_NEAREST;
			samplerInfo.minFilter = VK_FILTER_NEAREST;
			samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
			samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			// This sampler also serves textures that have a view but no sampler of their own, so
			// its nearest filtering and edge clamping can show on real textures, not only on the
			// default image.
			if (state.vkCreateSampler(state.device, &samplerInfo, nullptr, &state.defaultSampler) != VK_SUCCESS) {
				state.defaultSampler = VK_NULL_HANDLE;
			}
		}

		/** The uniform ring: one host-coherent buffer mapped for the life of the device, so uploads are plain copies. */
		bool createUniformRing()
		{
			state.uniformRingSize = UniformRingSize;
			VkBufferCreateInfo bufferInfo = {};
			bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
			bufferInfo.size = state.uniformRingSize;
			bufferInfo.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
			bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
			if (!CheckVk(state.vkCreateBuffer(state.device, &bufferInfo, nullptr, &state.uniformRingBuffer), "vkCreateBuffer(uboRing)")) {
				state.uniformRingBuffer = VK_NULL_HANDLE;
				return false;
			}

			VkMemoryRequirements requirements = {};
			state.vkGetBufferMemoryRequirements(state.device, state.uniformRingBuffer, &requirements);
			// Host-visible memory lets the CPU write through a pointer. Host-coherent memory makes
			// those writes reach the device without vkFlushMappedMemoryRanges(), and placeInRing()
			// does a bare memcpy() with no flush after it.
			const std::int32_t memoryType = FindMemoryType(state.memoryProperties, requirements.memoryTypeBits,
				VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
			// Returning false makes CreateSwapchain() call Destroy(), which destroys the buffer
			// already stored in the state.
			if (memoryType < 0) {
				return false;
			}
			VkMemoryAllocateInfo allocateInfo = {};
			allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
			allocateInfo.allocationSize = requirements.size;
			allocateInfo.memoryTypeIndex = std::uint32_t(memoryType);
			if (!CheckVk(state.vkAllocateMemory(state.device, &allocateInfo, nullptr, &state.uniformRingMemory), "vkAllocateMemory(uboRing)")) {
				state.uniformRingMemory = VK_NULL_HANDLE;
				return false;
			}
			// A buffer must be bound to its memory before descriptors may refer to it. The offset
			// is 0 because the allocation belongs to this buffer alone.
			state.vkBindBufferMemory(state.device, state.uniformRingBuffer, state.uniformRingMemory, 0);
			void* mapped = nullptr;
			if (state.vkMapMemory(state.device, state.uniformRingMemory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) {
				state.uniformRingMapped = static_cast<std::uint8_t*>(mapped);
			}
			return true;
		}

		/** Everything made on the device, in the order that nothing is destroyed while something made from it lives. */
		void destroyDeviceObjects()
		{
			// Expects an idle device and a full set of device entry points; Destroy() waits for
			// the first and checks the second. Handles are reset to null as they go, so that a
			// later creation starts from empty fields.
			const VkDevice device = state.device;
			// Pipelines are made for render passes: they go first.
			DestroyPipelines();
			DestroyRenderPasses();
			for (FrameContext& frame : state.frames) {
				// Destroying a pool frees the descriptor sets allocated from it, so the sets are
				// not freed one by one.
				for (VkDescriptorPool pool : frame.descriptorPools) {
					state.vkDestroyDescriptorPool(device, pool, nullptr);
				}
				frame.descriptorPools.clear();
				// With no pools and index 0, allocateSet() finds the index at or past the end and
				// makes a new pool at its first call on the next device.
				frame.descriptorPoolIndex = 0;
				DestroyBufferAndMemory(frame);
			}
			// Holders queue what they keep; it goes with the rest of the deferred objects.
			DeviceObjectHolder::ReleaseAll();
			// Has to follow ReleaseAll(): a holder such as VulkanBufferObject does not destroy its
			// device buffer itself but queues it, and the queue must be emptied while the device
			// still exists.
			DestroyAllDeferredObjects();
			// Released ranges went back to their blocks above; what a live object still holds goes with
			// its block, and the draw state forgets every handle of this device.
			DestroyMemoryBlocks();
			DestroyTextureSamplers();
			ForgetDeviceDrawState();

			// The null checks are needed because createDefaultImage() may have stopped at any step
			// without failing the creation of the device.
			if (state.defaultSampler != VK_NULL_HANDLE) {
				state.vkDestroySampler(device, state.defaultSampler, nullptr);
				state.defaultSampler = VK_NULL_HANDLE;
			}
			// The view goes before its image, and the image before the memory bound to it.
			if (state.defaultImageView != VK_NULL_HANDLE) {
				state.vkDestroyImageView(device, state.defaultImageView, nullptr);
				state.defaultImageView = VK_NULL_HANDLE;
			}
			if (state.defaultImage != VK_NULL_HANDLE) {
				state.vkDestroyImage(device, state.defaultImage, nullptr);
				state.defaultImage = VK_NULL_HANDLE;
			}
			if (state.defaultImageMemory != VK_NULL_HANDLE) {
				state.vkFreeMemory(device, state.defaultImageMemory, nullptr);
				state.defaultImageMemory = VK_NULL_HANDLE;
			}

			if (state.uniformRingMapped != nullptr) {
				// Unmapping comes before freeing the memory, and the pointer is cleared so that
				// BuildAndBindDescriptorSet(), which tests it, cannot write through a stale
				// address.
				state.vkUnmapMemory(device, state.uniformRingMemory);
				state.uniformRingMapped = nullptr;
			}
			if (state.uniformRingBuffer != VK_NULL_HANDLE) {
				state.vkDestroyBuffer(device, state.uniformRingBuffer, nullptr);
				state.uniformRingBuffer = VK_NULL_HANDLE;
			}
			if (state.uniformRingMemory != VK_NULL_HANDLE) {
				state.vkFreeMemory(device, state.uniformRingMemory, nullptr);
				state.uniformRingMemory = VK_NULL_HANDLE;
			}

			DestroyImageResources();
			DestroySwapchainObjects();

			// Destroying the pool frees the command buffers allocated from it.
			if (state.commandPool != VK_NULL_HANDLE) {
				state.vkDestroyCommandPool(device, state.commandPool, nullptr);
				state.commandPool = VK_NULL_HANDLE;
			}
			for (FrameContext& frame : state.frames) {
				// These handles died with the pool above; clearing them keeps a stale command
				// buffer from being taken for a valid one.
				frame.commandBuffer = VK_NULL_HANDLE;
			}
			state.currentCommandBuffer = VK_NULL_HANDLE;

			if (state.timestampQueryPool != VK_NULL_HANDLE) {
				state.vkDestroyQueryPool(device, state.timestampQueryPool, nullptr);
				state.timestampQueryPool = VK_NULL_HANDLE;
			}
			state.gpuTimingActive = false;
			for (FrameContext& frame : state.frames) {
				// The queries went with their pool. A flag left set would claim results in a pool
				// that no longer holds them, or in the new pool of the next device.
				frame.timestampsWritten = false;
				frame.timestampsPending = false;
			}
		}
	}

	VulkanDeviceState& VulkanDevice::GetState() noexcept
	{
		return state;
	}

	// Anything but VK_SUCCESS is logged and counts as failure, including positive codes such as
	// VK_INCOMPLETE. That is why the enumerations in this namespace compare results themselves and
	// do not come through here.
	bool CheckVk(VkResult result, const char* label)
	{
		if (result == VK_SUCCESS) {
			return true;
		}
		LOGE("{} failed (VkResult {})", label, std::int32_t(result));
		return false;
	}

	VKAPI_ATTR VkBool32 VKAPI_CALL DebugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
		const VkDebugUtilsMessengerCallbackDataEXT* callbackData, void* userData)
	{
		(void)types;
		(void)userData;
		if (callbackData == nullptr || callbackData->pMessage == nullptr) {
			return VK_FALSE;
		}
		// The severity bits grow with importance, so `>=` works as a threshold: error and above
		// goes to LOGE, warning to LOGW, and info or verbose messages are dropped.
		if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
			LOGE("Vulkan: {}", callbackData->pMessage);
		} else if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
			LOGW("Vulkan: {}", callbackData->pMessage);
		}
		// Never abort the call that caused the message.
		return VK_FALSE;
	}

	// Takes the first qualifying device, and replaces it only when a discrete GPU turns up while
	// the choice so far is not one. For integrated, discrete, discrete, all qualifying, the result
	// is 1: the second discrete GPU does not displace the first. Returns -1 when none qualifies or
	// `count` is 0.
	std::int32_t ChoosePhysicalDevice(const PhysicalDeviceCandidate* candidates, std::uint32_t count) noexcept
	{
		std::int32_t chosen = -1;
		for (std::uint32_t i = 0; i < count; i++) {
			if (!candidates[i].qualifies) {
				continue;
			}
			if (chosen < 0 ||
				(candidates[i].type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU && candidates[chosen].type != VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)) {
				chosen = std::int32_t(i);
			}
		}
		return chosen;
	}

	// Prefers one family that can both draw and present; otherwise it takes the first family with
	// graphics and the first that presents. If family 0 only draws and family 1 only presents, the
	// result is 0 and 1; if a family 2 does both, it is 2 and 2. The output arguments are left
	// alone when false is returned.
	bool ChooseQueueFamilies(const VkQueueFamilyProperties* families, const VkBool32* canPresent, std::uint32_t count,
		std::uint32_t& graphicsFamily, std::uint32_t& presentFamily) noexcept
	{
		// 64-bit signed values hold every 32-bit family index and still leave -1 to mean that none
		// was found yet.
		std::int64_t graphics = -1;
		std::int64_t present = -1;
		for (std::uint32_t i = 0; i < count; i++) {
			const bool hasGraphics = (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
			if (hasGraphics && canPresent[i] == VK_TRUE) {
				// A family with both abilities overrides whatever separate families were noted
				// earlier, and nothing later can be better, so the search ends.
				graphics = present = i;
				break;
			}
			if (hasGraphics && graphics < 0) {
				graphics = i;
			}
			if (canPresent[i] == VK_TRUE && present < 0) {
				present = i;
			}
		}
		if (graphics < 0 || present < 0) {
			return false;
		}
		graphicsFamily = std::uint32_t(graphics);
		presentFamily = std::uint32_t(present);
		return true;
	}

	// With the extension the versions do not matter. Without it, instance and device must both be
	// at least 1.1: a 1.3 device under a 1.0 instance gives false, because the instance's version
	// limits what may be used on the device.
	bool MeetsMaintenanceRequirement(bool hasMaintenance1, std::uint32_t instanceApiVersion, std::uint32_t deviceApiVersion) noexcept
	{
		auto atLeast11 = [](std::uint32_t version) {
			// Major and minor are compared separately, so a 2.0 would pass although its minor
			// number is 0.
			return VK_API_VERSION_MAJOR(version) > 1 || (VK_API_VERSION_MAJOR(version) == 1 && VK_API_VERSION_MINOR(version) >= 1);
		};
		return hasMaintenance1 || (atLeast11(instanceApiVersion) && atLeast11(deviceApiVersion));
	}

	// The mask of the bits a queue really writes into a timestamp: 36 valid bits give 0xFFFFFFFFF,
	// and 0 gives 0.
	std::uint64_t TimestampMask(std::uint32_t validBits) noexcept
	{
		// 64 is handled apart because shifting a 64-bit value by 64 is undefined in C++.
		return (validBits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << validBits) - 1);
	}

	// Returns the lowest index that the resource allows (`typeBits` has one bit per type) and
	// whose flags include all the required ones; further flags do no harm. With typeBits 0b110,
	// type 0 is passed over even if its flags match, and types 1 and 2 are tried in that order.
	// Returns -1 when nothing fits, which callers must check before casting to unsigned.
	std::int32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits, VkMemoryPropertyFlags required) noexcept
	{
		for (std::uint32_t i = 0; i < properties.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; i++) {
			if ((typeBits & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & required) == required) {
				return std::int32_t(i);
			}
		}
		return -1;
	}

	// Tests each device for the swap chain extension, the maintenance rule, usable queue families
	// and at least one surface format and present mode, then leaves the choice to
	// ChoosePhysicalDevice(). It needs state.surface and state.apiVersion, so the surface and the
	// instance come first. On a null result the two output arguments are unchanged.
	VkPhysicalDevice PickPhysicalDevice(std::uint32_t& graphicsFamily, std::uint32_t& presentFamily)
	{
		std::uint32_t count = 0;
		if (state.vkEnumeratePhysicalDevices(state.instance, &count, nullptr) != VK_SUCCESS) {
			count = 0;
		}
		SmallVector<VkPhysicalDevice, 4> devices(count);
		if (count != 0 && state.vkEnumeratePhysicalDevices(state.instance, &count, devices.data()) < VK_SUCCESS) {
			count = 0;
		}
		if (count == 0) {
			LOGE("No Vulkan physical devices found");
			return VK_NULL_HANDLE;
		}

		SmallVector<PhysicalDeviceCandidate, 4> candidates(count);
		// Two slots per device, graphics then present: device 1 uses slots 2 and 3. The families
		// found for each device are kept, so they need not be searched again for the chosen one.
		SmallVector<std::uint32_t, 8> families(2 * std::size_t(count));
		SmallVector<VkExtensionProperties, 0> extensions;
		for (std::uint32_t i = 0; i < count; i++) {
			const VkPhysicalDevice physicalDevice = devices[i];
			VkPhysicalDeviceProperties properties = {};
			state.vkGetPhysicalDeviceProperties(physicalDevice, &properties);
			candidates[i].type = properties.deviceType;

			enumerateDeviceExtensions(physicalDevice, extensions);
			if (!hasExtension(extensions, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
				// Skipping the rest leaves `qualifies` as it was initialised; it is assigned only
				// at the end of the loop, once every other test has passed.
				continue;
			}
			if (!MeetsMaintenanceRequirement(hasExtension(extensions, VK_KHR_MAINTENANCE1_EXTENSION_NAME), state.apiVersion, properties.apiVersion)) {
				continue;
			}

			std::uint32_t familyCount = 0;
			state.vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
			SmallVector<VkQueueFamilyProperties, 8> familyProperties(familyCount);
			state.vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, familyProperties.data());
			SmallVector<VkBool32, 8> canPresent(familyCount);
			for (std::uint32_t family = 0; family < familyCount; family++) {
				VkBool32 supported = VK_FALSE;
				if (state.vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, family, state.surface, &supported) != VK_SUCCESS) {
					// A failed query counts as unable to present, so an error on one family rules
					// out only that family.
					supported = VK_FALSE;
				}
				canPresent[family] = supported;
			}
			if (!ChooseQueueFamilies(familyProperties.data(), canPresent.data(), familyCount, families[2 * i], families[2 * i + 1])) {
				continue;
			}

			// Only the counts are asked for. They start at 0, so a query that fails without
			// writing them disqualifies the device just as an empty list does; a swap chain cannot
			// be made without a format and a present mode.
			std::uint32_t formatCount = 0;
			std::uint32_t modeCount = 0;
			state.vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, state.surface, &formatCount, nullptr);
			state.vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, state.surface, &modeCount, nullptr);
			candidates[i].qualifies = (formatCount != 0 && modeCount != 0);
		}

		const std::int32_t chosen = ChoosePhysicalDevice(candidates.data(), count);
		if (chosen < 0) {
			return VK_NULL_HANDLE;
		}
		graphicsFamily = families[2 * std::size_t(chosen)];
		presentFamily = families[2 * std::size_t(chosen) + 1];
		return devices[std::size_t(chosen)];
	}

	// Makes the pool for measuring GPU time. It returns nothing because timing is optional: when
	// the queue has no timestamps or the pool cannot be made, timestampQueryPool stays null and
	// creation of the device goes on.
	void CreateTimestampPool()
	{
		std::uint32_t familyCount = 0;
		state.vkGetPhysicalDeviceQueueFamilyProperties(state.physicalDevice, &familyCount, nullptr);
		SmallVector<VkQueueFamilyProperties, 8> families(familyCount);
		state.vkGetPhysicalDeviceQueueFamilyProperties(state.physicalDevice, &familyCount, families.data());
		// The number of valid bits belongs to a queue family, not to the device, so it is read for
		// the family that draws. An index out of range counts as no timestamps.
		const std::uint32_t validBits = (state.graphicsFamily < familyCount ? families[state.graphicsFamily].timestampValidBits : 0);

		// Written as a negated `>` so that a NaN period is refused along with zero and negative
		// ones.
		if (validBits == 0 || !(state.timestampPeriod > 0.0f)) {
			LOGI("Vulkan graphics queue cannot write timestamps, the GPU time will not be measured");
			return;
		}
		state.timestampMask = TimestampMask(validBits);
		VkQueryPoolCreateInfo createInfo = {};
		createInfo.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
		createInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
		// Two queries for every frame in flight, so that a frame still being processed by the GPU
		// does not share its queries with the one being recorded.
		createInfo.queryCount = 2 * MaxFramesInFlight;
		if (!CheckVk(state.vkCreateQueryPool(state.device, &createInfo, nullptr, &state.timestampQueryPool), "vkCreateQueryPool")) {
			state.timestampQueryPool = VK_NULL_HANDLE;
		}
	}

	namespace
	{
		/**
			The signature of VulkanDevice::CreateSwapchain(): every step of the device's creation logs
			with it, as creation is one operation to whoever reads the log.
		*/
		const char* creationFunction = "";

		// Goes to the log's implementation directly, because the ordinary macros give no way to
		// pass creationFunction. CreateSwapchain() sets that pointer before the first step runs.
		template<class... Args>
		void logCreation(Haxel::TraceLevel level, const char* format, const Args&... args)
		{
			::Haxel::Implementation::writeLogFormatted(level, creationFunction, format, args...);
		}

		/** What instance creation decided beyond the state: whether validation is on. */
		struct InstanceChoice
		{
			// Handed from createInstance() to loadInstanceEntryPoints(), and set only after
			// vkCreateInstance() succeeded: the messenger's functions may be used only when the
			// debug utils extension was enabled on the instance.
			bool validation = false;
		};

		/** Steps 1 to 7: the loader's entry points, the instance's extensions and layers, its version, the instance. */
		bool createInstance(SDL_Window* window, InstanceChoice& choice)
		{
			// 1. The loader's global entry points.
			const PFN_vkGetInstanceProcAddr getProcAddr = state.vkGetInstanceProcAddr;
			// With no instance yet, only global entry points can be looked up, hence the null
			// handle. The two enumeration functions may be missing without failure: their users
			// test for null and report nothing found. Only vkCreateInstance is indispensable.
			if (getProcAddr != nullptr) {
				state.vkCreateInstance = reinterpret_cast<PFN_vkCreateInstance>(getProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
				state.vkEnumerateInstanceLayerProperties =
					reinterpret_cast<PFN_vkEnumerateInstanceLayerProperties>(getProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceLayerProperties"));
				state.vkEnumerateInstanceExtensionProperties =
					reinterpret_cast<PFN_vkEnumerateInstanceExtensionProperties>(getProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceExtensionProperties"));
			}
			if (getProcAddr == nullptr || state.vkCreateInstance == nullptr) {
				logCreation(Haxel::TraceLevel::Error, "Failed to load vkCreateInstance() from Vulkan loader");
				return false;
			}

			// 2. What SDL needs for the window's surface comes first.
			unsigned int sdlCount = 0;
			if (!SDL_Vulkan_GetInstanceExtensions(window, &sdlCount, nullptr)) {
				logCreation(Haxel::TraceLevel::Error, "SDL_Vulkan_GetInstanceExtensions(count) failed: {}", SDL_GetError());
				return false;
			}
			// The first call gave the number, the second fills in the names. The strings stay
			// owned by SDL; the vector holds pointers to them.
			SmallVector<const char*, 8> enabledExtensions(sdlCount);
			if (!SDL_Vulkan_GetInstanceExtensions(window, &sdlCount, enabledExtensions.data())) {
				logCreation(Haxel::TraceLevel::Error, "SDL_Vulkan_GetInstanceExtensions(names) failed: {}", SDL_GetError());
				return false;
			}
			enabledExtensions.resize(sdlCount);

			// 3. to 5. Validation whenever the layer is installed; portability devices when the loader can list them.
			SmallVector<VkExtensionProperties, 0> offered;
			enumerateInstanceExtensions(offered);
			// Both are required: the layer produces the messages, and the debug utils extension is
			// what carries them to DebugCallback().
			const bool validation = hasInstanceLayer(ValidationLayerName) && hasExtension(offered, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
			if (validation && !containsName(enabledExtensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
				enabledExtensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
			}
			VkInstanceCreateFlags instanceFlags = 0;
			if (hasExtension(offered, PortabilityEnumerationName)) {
				if (!containsName(enabledExtensions, PortabilityEnumerationName)) {
					enabledExtensions.push_back(PortabilityEnumerationName);
				}
				// The flag is valid only with the extension enabled, so the two are set together.
				// Without them the loader leaves portability drivers such as MoltenVK out of the
				// device list.
				instanceFlags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
			}

			// 6. Vulkan 1.1 where the loader has it; only its rules on flipped viewports matter, which
			// VK_KHR_maintenance1 gives a 1.0 device too.
			state.apiVersion = VK_API_VERSION_1_0;
			// A Vulkan 1.0 loader does not know this function and returns null, which leaves the
			// version at 1.0. That matters because a 1.0 implementation may refuse an instance
			// that asks for more.
			if (const auto enumerateVersion = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(getProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"))) {
				std::uint32_t loaderVersion = 0;
				enumerateVersion(&loaderVersion);
				// With `false` for the extension and the same version twice, this asks only
				// whether the loader is at least 1.1. A 1.3 loader still gives an apiVersion of
				// 1.1. loaderVersion starts at 0, so a failed query keeps 1.0.
				if (MeetsMaintenanceRequirement(false, loaderVersion, loaderVersion)) {
					state.apiVersion = VK_API_VERSION_1_1;
				}
			}

			// 7. The instance.
			VkApplicationInfo applicationInfo = {};
			applicationInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
			applicationInfo.pApplicationName = "zelk2";
			applicationInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
			applicationInfo.pEngineName = "Vorn";
			applicationInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
			applicationInfo.apiVersion = state.apiVersion;

			const char* const layers[] = {ValidationLayerName};
			VkInstanceCreateInfo instanceInfo = {};
			instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
			instanceInfo.flags = instanceFlags;
			instanceInfo.pApplicationInfo = &applicationInfo;
			instanceInfo.enabledLayerCount = (validation ? 1 : 0);
			instanceInfo.ppEnabledLayerNames = (validation ? layers : nullptr);
			instanceInfo.enabledExtensionCount = std::uint32_t(enabledExtensions.size());
			instanceInfo.ppEnabledExtensionNames = enabledExtensions.data();
			if (validation) {
				logCreation(Haxel::TraceLevel::Info, "Vulkan validation layer VK_LAYER_KHRONOS_validation enabled");
			}
			if (!CheckVk(state.vkCreateInstance(&instanceInfo, nullptr, &state.instance), "vkCreateInstance")) {
				// A null instance tells CreateSwapchain() that there is nothing to destroy, and
				// lets a later attempt pass its check for an existing device.
				state.instance = VK_NULL_HANDLE;
				return false;
			}
			choice.validation = validation;
			return true;
		}

		/** Step 8: the instance's entry points and, with validation, the messenger of its messages. False when the entry points cannot be had. */
		bool loadInstanceEntryPoints(const InstanceChoice& choice)
		{
			if (!loadInstanceFunctions()) {
				return false;
			}
			if (choice.validation) {
				const PFN_vkGetInstanceProcAddr getProcAddr = state.vkGetInstanceProcAddr;
				// These two come from an extension, so they are fetched outside the required list.
				// If either the function or the messenger cannot be had, creation goes on without
				// validation messages.
				state.vkCreateDebugUtilsMessengerEXT =
					reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(getProcAddr(state.instance, "vkCreateDebugUtilsMessengerEXT"));
				state.vkDestroyDebugUtilsMessengerEXT =
					reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(getProcAddr(state.instance, "vkDestroyDebugUtilsMessengerEXT"));
				if (state.vkCreateDebugUtilsMessengerEXT != nullptr) {
					VkDebugUtilsMessengerCreateInfoEXT messengerInfo = {};
					messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
					// Only warnings and errors are subscribed, matching the two severities
					// DebugCallback() logs.
					messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
					messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
						VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
					messengerInfo.pfnUserCallback = &DebugCallback;
					if (state.vkCreateDebugUtilsMessengerEXT(state.instance, &messengerInfo, nullptr, &state.debugMessenger) != VK_SUCCESS) {
						state.debugMessenger = VK_NULL_HANDLE;
					}
				}
			}
			return true;
		}

		/** Steps 10 and 11: the physical device with its queue families, its limits and the one optional feature. */
		bool choosePhysicalDevice(VkPhysicalDeviceProperties& properties, VkPhysicalDeviceFeatures& enabledFeatures)
		{
			std::uint32_t graphicsFamily = 0;
			std::uint32_t presentFamily = 0;
			// The indices go through locals, so the state receives them only after a device was
			// really found.
			state.physicalDevice = PickPhysicalDevice(graphicsFamily, presentFamily);
			if (state.physicalDevice == VK_NULL_HANDLE) {
				logCreation(Haxel::TraceLevel::Error,
					"No suitable Vulkan physical device (needs graphics+present queue, VK_KHR_swapchain and VK_KHR_maintenance1 or Vulkan 1.1)");
				return false;
			}
			state.graphicsFamily = graphicsFamily;
			state.presentFamily = presentFamily;
			state.vkGetPhysicalDeviceProperties(state.physicalDevice, &properties);
			logCreation(Haxel::TraceLevel::Info, "Vulkan physical device selected: {} (graphics family {}, present family {})",
				static_cast<const char*>(properties.deviceName), graphicsFamily, presentFamily);
			state.vkGetPhysicalDeviceMemoryProperties(state.physicalDevice, &state.memoryProperties);

			// alignUp() rounds ring offsets up to this value; with 256, an offset of 300 becomes
			// 512. A reported 0 is replaced by 16.
			state.minUniformBufferOffsetAlignment =
				(properties.limits.minUniformBufferOffsetAlignment != 0 ? properties.limits.minUniformBufferOffsetAlignment : 16);
			state.timestampPeriod = properties.limits.timestampPeriod;
			state.maxImageDimension2D = properties.limits.maxImageDimension2D;
			state.maxUniformBufferRange = properties.limits.maxUniformBufferRange;
			VkPhysicalDeviceFeatures supportedFeatures = {};
			state.vkGetPhysicalDeviceFeatures(state.physicalDevice, &supportedFeatures);
			// Everything starts disabled, and depthClamp is turned on only where supported: asking
			// vkCreateDevice() for an unsupported feature makes it fail. The state keeps the
			// answer for code that must do without it.
			enabledFeatures = {};
			state.depthClampSupported = (supportedFeatures.depthClamp == VK_TRUE);
			enabledFeatures.depthClamp = (state.depthClampSupported ? VK_TRUE : VK_FALSE);
			return true;
		}

		/** Steps 12 and 13: the logical device with the extensions it is given, its entry points and its queues. */
		bool createLogicalDevice(const VkPhysicalDeviceProperties& properties, const VkPhysicalDeviceFeatures& enabledFeatures)
		{
			const std::uint32_t graphicsFamily = state.graphicsFamily;
			const std::uint32_t presentFamily = state.presentFamily;
			// queueInfos point at this local, so it has to live until vkCreateDevice() has
			// returned, as do the extension list and lineFeatures.
			const float priority = 1.0f;
			VkDeviceQueueCreateInfo queueInfos[2] = {};
			queueInfos[0].sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
			queueInfos[0].queueFamilyIndex = graphicsFamily;
			queueInfos[0].queueCount = 1;
			queueInfos[0].pQueuePriorities = &priority;
			// The copy shares the priority pointer and differs only in the family. It is used only
			// when the families differ.
			queueInfos[1] = queueInfos[0];
			queueInfos[1].queueFamilyIndex = presentFamily;

			SmallVector<const char*, 8> deviceExtensions;
			deviceExtensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
			SmallVector<VkExtensionProperties, 0> deviceOffered;
			enumerateDeviceExtensions(state.physicalDevice, deviceOffered);
			bool lineRasterizationOffered = false;
			// The swap chain extension was pushed unchecked because PickPhysicalDevice() accepts
			// no device without it. The portability subset must be enabled wherever a device
			// offers it, as its specification demands; maintenance1 is taken when present.
			for (const VkExtensionProperties& extension : deviceOffered) {
				if (std::strcmp(extension.extensionName, PortabilitySubsetName) == 0) {
					deviceExtensions.push_back(PortabilitySubsetName);
					logCreation(Haxel::TraceLevel::Info, "Vulkan portability device (MoltenVK): VK_KHR_portability_subset enabled");
				} else if (std::strcmp(extension.extensionName, VK_KHR_MAINTENANCE1_EXTENSION_NAME) == 0) {
					deviceExtensions.push_back(VK_KHR_MAINTENANCE1_EXTENSION_NAME);
				} else if (std::strcmp(extension.extensionName, VK_EXT_LINE_RASTERIZATION_EXTENSION_NAME) == 0) {
					lineRasterizationOffered = true;
				}
			}

			// Lines as OpenGL draws them, where the device can (its features are read through Vulkan 1.1).
			VkPhysicalDeviceLineRasterizationFeaturesEXT lineFeatures = {};
			lineFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT;
			state.bresenhamLinesEnabled = false;
			// Both versions count, as in MeetsMaintenanceRequirement():
			// vkGetPhysicalDeviceFeatures2 is core from 1.1, and the instance here does not enable
			// the older extension that also provides it.
			if (lineRasterizationOffered && state.apiVersion >= VK_API_VERSION_1_1 && properties.apiVersion >= VK_API_VERSION_1_1) {
				const auto getFeatures2 =
					reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2>(state.vkGetInstanceProcAddr(state.instance, "vkGetPhysicalDeviceFeatures2"));
				if (getFeatures2 != nullptr) {
					VkPhysicalDeviceFeatures2 features2 = {};
					features2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
					// Chaining lineFeatures makes the query fill in that structure too; the
					// ordinary features in features2 are not used.
					features2.pNext = &lineFeatures;
					getFeatures2(state.physicalDevice, &features2);
					if (lineFeatures.bresenhamLines == VK_TRUE) {
						// The same structure enables features at device creation: Bresenham lines alone.
						lineFeatures = {};
						lineFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT;
						lineFeatures.bresenhamLines = VK_TRUE;
						deviceExtensions.push_back(VK_EXT_LINE_RASTERIZATION_EXTENSION_NAME);
						state.bresenhamLinesEnabled = true;
					}
				}
			}

			VkDeviceCreateInfo deviceInfo = {};
			deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
			// Vulkan forbids naming one family in two queue entries, so a shared family gets a
			// single entry: families 0 and 0 give 1, families 0 and 1 give 2.
			deviceInfo.queueCreateInfoCount = (graphicsFamily != presentFamily ? 2 : 1);
			deviceInfo.pQueueCreateInfos = queueInfos;
			deviceInfo.enabledExtensionCount = std::uint32_t(deviceExtensions.size());
			deviceInfo.ppEnabledExtensionNames = deviceExtensions.data();
			deviceInfo.pEnabledFeatures = &enabledFeatures;
			// lineFeatures may be chained only when its extension was enabled above. Its own pNext
			// is null after the reset, so the chain ends there.
			deviceInfo.pNext = (state.bresenhamLinesEnabled ? &lineFeatures : nullptr);
			if (!CheckVk(state.vkCreateDevice(state.physicalDevice, &deviceInfo, nullptr, &state.device), "vkCreateDevice")) {
				state.device = VK_NULL_HANDLE;
				return false;
			}

			// 13. Device entry points and the queues.
			state.vkDestroyDevice = reinterpret_cast<PFN_vkDestroyDevice>(state.vkGetDeviceProcAddr(state.device, "vkDestroyDevice"));
			// vkDestroyDevice was fetched on its own just before, so when this fails Destroy() can
			// still destroy the bare device. deviceFunctionsLoaded stays false then, and
			// destroyDeviceObjects(), which would call missing functions, is skipped.
			if (!loadDeviceFunctions()) {
				return false;
			}
			deviceFunctionsLoaded = true;
			// Queue 0 is the only one requested in each family. When both families are the same,
			// the two handles name the same queue.
			state.vkGetDeviceQueue(state.device, graphicsFamily, 0, &state.graphicsQueue);
			state.vkGetDeviceQueue(state.device, presentFamily, 0, &state.presentQueue);
			return true;
		}

		/** Step 15: the command pool and the frame records' command buffers. */
		bool createCommandBuffers()
		{
			VkCommandPoolCreateInfo poolInfo = {};
			poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
			// Allows each frame's command buffer to be reset by itself; without the flag only the
			// whole pool could be reset, including buffers the GPU may still be executing.
			poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
			// Command buffers from this pool may be submitted only to queues of this family.
			poolInfo.queueFamilyIndex = state.graphicsFamily;
			if (!CheckVk(state.vkCreateCommandPool(state.device, &poolInfo, nullptr, &state.commandPool), "vkCreateCommandPool")) {
				state.commandPool = VK_NULL_HANDLE;
				return false;
			}
			for (FrameContext& frame : state.frames) {
				VkCommandBufferAllocateInfo allocateInfo = {};
				allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
				allocateInfo.commandPool = state.commandPool;
				allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
				allocateInfo.commandBufferCount = 1;
				if (!CheckVk(state.vkAllocateCommandBuffers(state.device, &allocateInfo, &frame.commandBuffer), "vkAllocateCommandBuffers")) {
					frame.commandBuffer = VK_NULL_HANDLE;
					// Buffers already allocated for earlier frames are not freed here: Destroy()
					// follows, and they go with the pool.
					return false;
				}
			}
			state.frameIndex = 0;
			state.currentCommandBuffer = state.frames[0].commandBuffer;
			return true;
		}
	}

	// Needs state.vkGetInstanceProcAddr to be set and `windowHandle` to be an SDL_Window. On true
	// the whole device is ready; after a failed step the objects made so far are destroyed again,
	// so the call can be repeated.
	bool VulkanDevice::CreateSwapchain(void* windowHandle, std::int32_t width, std::int32_t height, bool vsync)
	{
		// Makes the whole device, the swap chain last: the steps below, in order, each undone by
		// Destroy() when a later one fails.
		creationFunction = HX_FUNCTION;
		state.vsync = vsync;
		if (state.instance != VK_NULL_HANDLE) {
			// One device per process: a second one would take the state from the first.
			LOGE("The Vulkan device exists already");
			return false;
		}
		SDL_Window* window = static_cast<SDL_Window*>(windowHandle);
		state.window = window;
		state.presentedFrames = 0;

		InstanceChoice choice;
		if (!createInstance(window, choice)) {
			// Destroy() is not needed here: createInstance() fails only while no instance exists,
			// and it makes no other Vulkan object.
			return false;
		}
		if (!loadInstanceEntryPoints(choice)) {
			Destroy();
			return false;
		}

		// 9. The window's surface.
		if (!SDL_Vulkan_CreateSurface(window, state.instance, &state.surface)) {
			LOGE("SDL_Vulkan_CreateSurface() failed: {}", SDL_GetError());
			// A failed call need not leave a usable handle, and Destroy() would otherwise pass it
			// to vkDestroySurfaceKHR().
			state.surface = VK_NULL_HANDLE;
			Destroy();
			return false;
		}

		VkPhysicalDeviceProperties properties = {};
		VkPhysicalDeviceFeatures enabledFeatures = {};
		if (!choosePhysicalDevice(properties, enabledFeatures) || !createLogicalDevice(properties, enabledFeatures)) {
			Destroy();
			return false;
		}

		// 14. GPU time.
		CreateTimestampPool();

		// 15. to 17. Commands, the uniform ring and the default image.
		if (!createCommandBuffers() || !createUniformRing()) {
			Destroy();
			return false;
		}
		// Comes after the command buffers because the layout change is recorded and submitted.
		// Failure does not stop creation: BuildAndBindDescriptorSet() then returns false for
		// bindings that need the default view or sampler.
		createDefaultImage();

		// 18. The swap chain and the screen target.
		if (!CreateSwapchainObjects(width, height)) {
			Destroy();
			return false;
		}
		// A window without area, such as a minimised one, leaves the viewport as it was instead of
		// storing an empty one.
		if (width > 0 && height > 0) {
			state.viewportRect[0] = 0;
			state.viewportRect[1] = 0;
			state.viewportRect[2] = width;
			state.viewportRect[3] = height;
		}

		// Set only when everything above has succeeded, and cleared first thing after the wait in
		// Destroy().
		state.deviceReady = true;
		LOGI("Vulkan device ready (depthClamp: {}, minUboAlign: {} bytes)", state.depthClampSupported ? "on" : "off",
			state.minUniformBufferOffsetAlignment);
		return true;
	}

	// Undoes CreateSwapchain() from any point it reached, and may be called again or with nothing
	// created. The order is fixed: wait for the GPU, objects of the device, the device, then
	// surface and messenger, then the instance they were made from, and the function pointers
	// last.
	void VulkanDevice::Destroy() noexcept
	{
		if (state.device != VK_NULL_HANDLE && state.vkDeviceWaitIdle != nullptr) {
			// Objects must not be destroyed while submitted work may still use them. The pointer
			// is null when the device's entry points were not loaded, and then nothing has been
			// submitted either.
			state.vkDeviceWaitIdle(state.device);
		}
		state.deviceReady = false;
		state.frameBegun = false;
		state.renderPassOpen = false;

		if (state.device != VK_NULL_HANDLE) {
			if (deviceFunctionsLoaded) {
				destroyDeviceObjects();
			}
			if (state.vkDestroyDevice != nullptr) {
				state.vkDestroyDevice(state.device, nullptr);
			}
			state.device = VK_NULL_HANDLE;
		}

		if (state.instance != VK_NULL_HANDLE) {
			if (state.surface != VK_NULL_HANDLE && state.vkDestroySurfaceKHR != nullptr) {
				// The surface may go only after the swap chain made for it, which
				// destroyDeviceObjects() has already removed.
				state.vkDestroySurfaceKHR(state.instance, state.surface, nullptr);
			}
			if (state.debugMessenger != VK_NULL_HANDLE && state.vkDestroyDebugUtilsMessengerEXT != nullptr) {
				state.vkDestroyDebugUtilsMessengerEXT(state.instance, state.debugMessenger, nullptr);
			}
			if (state.vkDestroyInstance != nullptr) {
				state.vkDestroyInstance(state.instance, nullptr);
			}
			state.instance = VK_NULL_HANDLE;
		}
		// Outside the instance's block, so that both fields are null afterwards even where a
		// missing function kept the destroying call from being made.
		state.surface = VK_NULL_HANDLE;
		state.debugMessenger = VK_NULL_HANDLE;

		state.physicalDevice = VK_NULL_HANDLE;
		// Queues belong to the device and have no destroy call; their handles are only forgotten.
		state.graphicsQueue = VK_NULL_HANDLE;
		state.presentQueue = VK_NULL_HANDLE;
		forgetFunctions();
	}

	namespace
	{
		/** The holder made last; each links to the one made before it. */
		DeviceObjectHolder* newestHolder = nullptr;
	}

	// Links the new holder in front of the list. After making A and then B, newestHolder is B, B's
	// next is A and A's previous is B. The links are raw pointers to the objects themselves, so a
	// holder must stay at its address while it lives.
	DeviceObjectHolder::DeviceObjectHolder() noexcept : _previousHolder(nullptr), _nextHolder(newestHolder)
	{
		if (newestHolder != nullptr) {
			newestHolder->_previousHolder = this;
		}
		newestHolder = this;
	}

	DeviceObjectHolder::~DeviceObjectHolder()
	{
		// Without a previous holder this one is the head, so the head moves on. Removal needs no
		// search and works in any order of destruction: with A, B and C made in turn, destroying B
		// joins C directly to A.
		if (_previousHolder != nullptr) {
			_previousHolder->_nextHolder = _nextHolder;
		} else {
			newestHolder = _nextHolder;
		}
		if (_nextHolder != nullptr) {
			_nextHolder->_previousHolder = _previousHolder;
		}
	}

	// Goes from the newest holder to the oldest and lets each give up what it has on the device.
	// The holders stay alive and linked, so they can make their device objects again later, as
	// VulkanBufferObject does from its host copy.
	void DeviceObjectHolder::ReleaseAll() noexcept
	{
		// Releasing destroys no holder, so the list stays as it is while it is walked.
		for (DeviceObjectHolder* holder = newestHolder; holder != nullptr; holder = holder->_nextHolder) {
			holder->ReleaseDeviceObjects();
		}
	}
}
