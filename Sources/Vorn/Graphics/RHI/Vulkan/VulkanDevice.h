#pragma once

// The process's one Vulkan device: its state, read by the whole backend, and the operations that
// create and destroy it.
//
// No Vulkan library is linked. SDL loads the loader; every Vulkan function is fetched by name once,
// at creation, and called through the pointers kept in the state. VK_NO_PROTOTYPES keeps a direct
// call from compiling at all.

#ifndef VK_NO_PROTOTYPES
#	define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include "Shared/Containers/SmallVector.h"

#include <cstddef>
#include <cstdint>

struct SDL_Window;

// The entry points of the backend, by the handle they are fetched with. Each becomes a member of
// VulkanDeviceState with its Vulkan name.

/** Fetched with a null instance. */
#define VORN_VULKAN_GLOBAL_FUNCTIONS(X) \
	X(vkCreateInstance)                 \
	X(vkEnumerateInstanceLayerProperties) \
	X(vkEnumerateInstanceExtensionProperties)

/** Fetched with the instance; every one must exist. */
#define VORN_VULKAN_INSTANCE_FUNCTIONS(X)          \
	X(vkDestroyInstance)                           \
	X(vkEnumeratePhysicalDevices)                  \
	X(vkGetPhysicalDeviceProperties)               \
	X(vkGetPhysicalDeviceFeatures)                 \
	X(vkGetPhysicalDeviceMemoryProperties)         \
	X(vkGetPhysicalDeviceQueueFamilyProperties)    \
	X(vkEnumerateDeviceExtensionProperties)        \
	X(vkGetPhysicalDeviceSurfaceSupportKHR)        \
	X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)   \
	X(vkGetPhysicalDeviceSurfaceFormatsKHR)        \
	X(vkGetPhysicalDeviceSurfacePresentModesKHR)   \
	X(vkCreateDevice)                              \
	X(vkGetDeviceProcAddr)                         \
	X(vkDestroySurfaceKHR)

/** Fetched with the instance; null when the debug-utils extension is not enabled. */
#define VORN_VULKAN_OPTIONAL_INSTANCE_FUNCTIONS(X) \
	X(vkCreateDebugUtilsMessengerEXT)              \
	X(vkDestroyDebugUtilsMessengerEXT)

/** Fetched with the device; every one must exist. */
#define VORN_VULKAN_DEVICE_FUNCTIONS(X) \
	X(vkDestroyDevice)                  \
	X(vkDeviceWaitIdle)                 \
	X(vkGetDeviceQueue)                 \
	X(vkCreateSwapchainKHR)             \
	X(vkDestroySwapchainKHR)            \
	X(vkGetSwapchainImagesKHR)          \
	X(vkAcquireNextImageKHR)            \
	X(vkQueuePresentKHR)                \
	X(vkCreateImageView)                \
	X(vkDestroyImageView)               \
	X(vkCreateCommandPool)              \
	X(vkDestroyCommandPool)             \
	X(vkAllocateCommandBuffers)         \
	X(vkFreeCommandBuffers)             \
	X(vkResetCommandBuffer)             \
	X(vkBeginCommandBuffer)             \
	X(vkEndCommandBuffer)               \
	X(vkCmdClearColorImage)             \
	X(vkCmdPipelineBarrier)             \
	X(vkCreateSemaphore)                \
	X(vkDestroySemaphore)               \
	X(vkCreateFence)                    \
	X(vkDestroyFence)                   \
	X(vkWaitForFences)                  \
	X(vkResetFences)                    \
	X(vkQueueSubmit)                    \
	X(vkQueueWaitIdle)                  \
	X(vkCreateBuffer)                   \
	X(vkDestroyBuffer)                  \
	X(vkGetBufferMemoryRequirements)    \
	X(vkBindBufferMemory)               \
	X(vkCreateImage)                    \
	X(vkDestroyImage)                   \
	X(vkGetImageMemoryRequirements)     \
	X(vkBindImageMemory)                \
	X(vkAllocateMemory)                 \
	X(vkFreeMemory)                     \
	X(vkMapMemory)                      \
	X(vkUnmapMemory)                    \
	X(vkCreateSampler)                  \
	X(vkDestroySampler)                 \
	X(vkCreateShaderModule)             \
	X(vkDestroyShaderModule)            \
	X(vkCreateDescriptorSetLayout)      \
	X(vkDestroyDescriptorSetLayout)     \
	X(vkCreateDescriptorPool)           \
	X(vkDestroyDescriptorPool)          \
	X(vkResetDescriptorPool)            \
	X(vkAllocateDescriptorSets)         \
	X(vkUpdateDescriptorSets)           \
	X(vkCreatePipelineLayout)           \
	X(vkDestroyPipelineLayout)          \
	X(vkCreateGraphicsPipelines)        \
	X(vkDestroyPipeline)                \
	X(vkCreatePipelineCache)            \
	X(vkDestroyPipelineCache)           \
	X(vkCreateRenderPass)               \
	X(vkDestroyRenderPass)              \
	X(vkCreateFramebuffer)              \
	X(vkDestroyFramebuffer)             \
	X(vkCmdBeginRenderPass)             \
	X(vkCmdEndRenderPass)               \
	X(vkCmdBindPipeline)                \
	X(vkCmdBindVertexBuffers)           \
	X(vkCmdBindIndexBuffer)             \
	X(vkCmdBindDescriptorSets)          \
	X(vkCmdSetViewport)                 \
	X(vkCmdSetScissor)                  \
	X(vkCmdDraw)                        \
	X(vkCmdDrawIndexed)                 \
	X(vkCmdCopyBufferToImage)           \
	X(vkCmdClearAttachments)            \
	X(vkCmdBlitImage)                   \
	X(vkCreateQueryPool)                \
	X(vkDestroyQueryPool)               \
	X(vkCmdResetQueryPool)              \
	X(vkCmdWriteTimestamp)              \
	X(vkGetQueryPoolResults)

namespace Vorn::RHI::Vulkan
{
	/** Frames the CPU may record ahead of the GPU: the next frame is recorded while the last one runs. */
	constexpr std::uint32_t MaxFramesInFlight = 1;
	/** Bit i stands for frame record i. */
	constexpr std::uint32_t AllFramesMask = (1u << MaxFramesInFlight) - 1;
	/** The per-frame uniform ring: uniform data of every draw of a frame is copied into it. */
	constexpr std::uint64_t UniformRingSize = 16777216;

	/** What a deferred entry destroys, and with which call. */
	enum class DeferredKind : std::uint32_t
	{
		Image = 0,
		ImageView = 1,
		Sampler = 2,
		Buffer = 3,
		Memory = 4,
		Framebuffer = 5,
		/** A range of a memory block (VulkanMemory.h); the handle is the range's id. */
		Allocation = 6,
	};

	/** An object that a frame still on the GPU may use; destroyed once no such frame remains. */
	struct DeferredDestruction
	{
		/** A DeferredKind; anything above 6 is dropped without being destroyed. */
		std::uint32_t kind = 0;
		/** The Vulkan handle (every kind is a non-dispatchable 64-bit handle). */
		std::uint64_t handle = 0;
		/** Frames in flight that may still use the object; bit i is frame i. */
		std::uint32_t pendingFrames = 0;
	};

	/** One frame in flight: its command buffer, synchronisation and what it holds until its fence. */
	struct FrameContext
	{
		/** Allocated once with the command pool; reset at every BeginFrame(). */
		VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
		/** Signalled by the swap-chain acquire, waited for by the frame's submission. */
		VkSemaphore imageAvailable = VK_NULL_HANDLE;
		/** Signalled when the frame's submission has completed; created signalled. */
		VkFence inFlight = VK_NULL_HANDLE;
		/** `inFlight` belongs to a submission that has not been waited for. */
		bool fenceSubmitted = false;
		/** The descriptor pools the frame allocates its sets from, reset at every BeginFrame(). */
		Haxel::Containers::SmallVector<VkDescriptorPool, 4> descriptorPools;
		/** The pool currently allocated from. */
		std::uint64_t descriptorPoolIndex = 0;
		/** Bytes of the uniform ring used by the frame so far; its share begins at frameIndex × UniformRingSize. */
		std::uint64_t uniformRingOffset = 0;
		/** Staging buffers whose copies were recorded into this frame, and their memories. */
		Haxel::Containers::SmallVector<VkBuffer, 16> transientBuffers;
		Haxel::Containers::SmallVector<VkDeviceMemory, 16> transientMemories;
		/** Both GPU-time timestamps were recorded into this frame. */
		bool timestampsWritten = false;
		/** A submitted frame carried timestamps whose results have not been read. */
		bool timestampsPending = false;
	};

	/**
		The process-wide device state. Statically initialised; created, changed and destroyed only by
		the device, swap-chain and frame operations (VulkanDevice, VulkanSwapchain.h, VulkanFrame.h);
		the rest of the backend reads it. While `device` is null every backend operation does nothing.
		Main thread only.
	*/
	struct VulkanDeviceState
	{
		// ---- Loader and entry points ----------------------------------------------------------
		/** The loader's entry point, from SDL; kept by start-up for the life of the window. */
		PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
#define VORN_VULKAN_MEMBER(name) PFN_##name name = nullptr;
		VORN_VULKAN_GLOBAL_FUNCTIONS(VORN_VULKAN_MEMBER)
		VORN_VULKAN_INSTANCE_FUNCTIONS(VORN_VULKAN_MEMBER)
		VORN_VULKAN_OPTIONAL_INSTANCE_FUNCTIONS(VORN_VULKAN_MEMBER)
		VORN_VULKAN_DEVICE_FUNCTIONS(VORN_VULKAN_MEMBER)
#undef VORN_VULKAN_MEMBER

		// ---- Instance and device --------------------------------------------------------------
		VkInstance instance = VK_NULL_HANDLE;
		/** Validation messages go to the log through it; null without the validation layer. */
		VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;
		/** The window presented to; set by start-up before the device is created. */
		SDL_Window* window = nullptr;
		VkSurfaceKHR surface = VK_NULL_HANDLE;
		VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
		std::uint32_t graphicsFamily = 0;
		std::uint32_t presentFamily = 0;
		/** While null, every operation of the backend does nothing. */
		VkDevice device = VK_NULL_HANDLE;
		VkQueue graphicsQueue = VK_NULL_HANDLE;
		VkQueue presentQueue = VK_NULL_HANDLE;
		/** Requested at instance creation: 1.0 or 1.1. */
		std::uint32_t apiVersion = VK_API_VERSION_1_0;
		VkPhysicalDeviceMemoryProperties memoryProperties = {};

		// ---- Limits and features (their values here are those of a device that does not exist) --
		std::uint32_t maxImageDimension2D = 16384;
		std::uint32_t maxUniformBufferRange = 65536;
		/** Never 0: a device that reports 0 gets 16. */
		std::uint64_t minUniformBufferOffsetAlignment = 256;
		/** Nanoseconds per timestamp tick. */
		float timestampPeriod = 0.0f;
		/** The valid bits of a timestamp. */
		std::uint64_t timestampMask = 0;
		/** The depthClamp feature exists and was enabled. */
		bool depthClampSupported = false;
		/**
			VK_EXT_line_rasterization's Bresenham lines were enabled: lines are drawn by OpenGL's
			diamond-exit rule, so both builds light the same pixels (the rectangles of Vulkan's default
			lines end half a pixel off for lines drawn leftwards or upwards).
		*/
		bool bresenhamLinesEnabled = false;

		// ---- Commands and frames --------------------------------------------------------------
		/** Of the graphics family, with resettable command buffers. */
		VkCommandPool commandPool = VK_NULL_HANDLE;
		FrameContext frames[MaxFramesInFlight];
		/** The frame record in use; advanced modulo MaxFramesInFlight after each present. */
		std::uint32_t frameIndex = 0;
		/** The command buffer being recorded: the current frame's. */
		VkCommandBuffer currentCommandBuffer = VK_NULL_HANDLE;

		// ---- Uniform ring ---------------------------------------------------------------------
		VkBuffer uniformRingBuffer = VK_NULL_HANDLE;
		/** Host-visible and host-coherent, mapped once, whole, for the life of the device. */
		VkDeviceMemory uniformRingMemory = VK_NULL_HANDLE;
		std::uint8_t* uniformRingMapped = nullptr;
		std::uint64_t uniformRingSize = 0;

		// ---- Default image: bound wherever a shader's sampler has no texture ----------------
		VkImage defaultImage = VK_NULL_HANDLE;
		VkDeviceMemory defaultImageMemory = VK_NULL_HANDLE;
		VkImageView defaultImageView = VK_NULL_HANDLE;
		VkSampler defaultSampler = VK_NULL_HANDLE;

		// ---- GPU time -------------------------------------------------------------------------
		/** Two timestamp queries, or null when the GPU time is not measured. */
		VkQueryPool timestampQueryPool = VK_NULL_HANDLE;
		/** The start timestamp of the current frame was written. */
		bool gpuTimingActive = false;

		// ---- Swap chain and screen target (VulkanSwapchain.h) -------------------------------
		VkSwapchainKHR swapchain = VK_NULL_HANDLE;
		VkFormat swapchainFormat = VK_FORMAT_UNDEFINED;
		VkExtent2D swapchainExtent = {};
		/** Used only as blit destinations: no views or framebuffers are made for them. */
		Haxel::Containers::SmallVector<VkImage, 4> swapchainImages;
		/** One per swap-chain image: signalled by the submission, waited for by presentation. */
		Haxel::Containers::SmallVector<VkSemaphore, 4> renderFinished;
		/** One per swap-chain image: the fence of the last submission that wrote it, or null. */
		Haxel::Containers::SmallVector<VkFence, 4> imagesInFlight;
		/** The off-screen image every frame is drawn into and blitted from. */
		VkImage screenImage = VK_NULL_HANDLE;
		VkDeviceMemory screenMemory = VK_NULL_HANDLE;
		VkImageView screenView = VK_NULL_HANDLE;
		VkFramebuffer screenFramebuffer = VK_NULL_HANDLE;
		/** Equal to `swapchainExtent`. */
		VkExtent2D screenExtent = {};
		/** The layout between recorded commands: colour-attachment-optimal whenever drawing may happen. */
		VkImageLayout screenLayout = VK_IMAGE_LAYOUT_UNDEFINED;
		/** Frames handed to presentation since the device was created. */
		std::uint64_t presentedFrames = 0;

		// ---- Status ---------------------------------------------------------------------------
		/** Device and swap chain usable: frames are recorded and presented only while true. */
		bool deviceReady = false;
		/** A frame is being recorded into `currentCommandBuffer`. */
		bool frameBegun = false;
		/** A render pass is open in the frame being recorded. */
		bool renderPassOpen = false;
		/** Vertical synchronisation as configured at start-up; the present mode follows it until the next start. */
		bool vsync = true;
		/** The backend's viewport: x, y, width, height. */
		std::int32_t viewportRect[4] = {};

		/** Objects to destroy once no frame in flight can use them (VulkanFrame.h). */
		Haxel::Containers::SmallVector<DeferredDestruction, 32> deferredDestructions;
	};

	/** A physical device as the selection sees it. */
	struct PhysicalDeviceCandidate
	{
		/** Has what the backend needs: the swap-chain extension, a graphics and a present queue, surface formats and modes. */
		bool qualifies = false;
		VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
	};

	class VulkanDevice
	{
	public:
		VulkanDevice() = delete;

		/** The state; main thread only. */
		static VulkanDeviceState& GetState() noexcept;

		/**
			Creates the instance, the device with its queues, command pool, uniform ring, default image
			and timestamp pool, then the swap chain and the screen target of `window` at the drawable
			size. Called once, after the window exists and the loader's entry point is in the state.
			False, with the cause logged and everything made so far destroyed, when there is no usable
			device; the program then runs without drawing.
		*/
		static bool CreateSwapchain(void* window, std::int32_t width, std::int32_t height, bool vsync);
		/**
			Rebuilds the swap chain and the screen target at a new drawable size (the same size too).
			Waits for the device to go idle and abandons a frame being recorded. A side of 0 (a
			minimised window) leaves the device not ready until a later call or present has a size.
		*/
		static void RecreateSwapchain(std::int32_t width, std::int32_t height);
		/** Finishes the frame being recorded (beginning one if none was) and presents it; once per frame. */
		static void PresentFrame();
		/**
			Releases everything, the objects that holders still alive keep among it (DeviceObjectHolder),
			before the device itself; safe on a partly created or an already destroyed device.
		*/
		static void Destroy() noexcept;

		/** Test seam: how PresentFrame() reads the window's drawable size (SDL_Vulkan_GetDrawableSize); null restores it. */
		using DrawableSizeQuery = void (*)(SDL_Window* window, int* width, int* height);
		static void SetDrawableSizeQuery(DrawableSizeQuery query) noexcept;
	};

	/**
		The base of every backend object that keeps objects of the device between calls: a texture's
		image and view, a buffer, a program's modules and layouts, a target's framebuffer. Its owner
		may live past the device (a cache held by a static lives to the end of the process), and a
		device destroyed with children alive leaves them behind in the driver: so Destroy() first
		asks every holder still alive to let its objects go, and the device is destroyed after
		them. Each holder is linked into one list while it lives; main thread only.
	*/
	class DeviceObjectHolder
	{
	public:
		DeviceObjectHolder(const DeviceObjectHolder&) = delete;
		DeviceObjectHolder& operator=(const DeviceObjectHolder&) = delete;

		/** Every holder alive releases its device objects; by Destroy(), after the device went idle. */
		static void ReleaseAll() noexcept;

	protected:
		DeviceObjectHolder() noexcept;
		~DeviceObjectHolder();

		/**
			Destroys its device objects, or queues them for deferred destruction, which teardown
			empties next, and forgets their handles. What it makes again at its next use on a later
			device is the holder's to say.
		*/
		virtual void ReleaseDeviceObjects() noexcept = 0;

	private:
		DeviceObjectHolder* _previousHolder;
		DeviceObjectHolder* _nextHolder;
	};

	/** True for VK_SUCCESS; otherwise logs "<label> failed (VkResult <n>)" at the Error level. */
	bool CheckVk(VkResult result, const char* label);

	/** The debug-utils messenger's callback: errors and warnings of the validation layer go to the log. */
	VKAPI_ATTR VkBool32 VKAPI_CALL DebugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
		const VkDebugUtilsMessengerCallbackDataEXT* callbackData, void* userData);

	/** The selection step of creation: the device to use and its queue families, or null when none qualifies. */
	VkPhysicalDevice PickPhysicalDevice(std::uint32_t& graphicsFamily, std::uint32_t& presentFamily);
	/** The timestamp step of creation: the query pool, when the graphics queue can write timestamps. */
	void CreateTimestampPool();

	// ---- Decisions of creation, apart from the driver ------------------------------------------

	/**
		Index of the device to use among `count` candidates in enumeration order, or -1: the first
		that qualifies, unless a later qualifying one is a discrete GPU and the chosen one is not.
	*/
	std::int32_t ChoosePhysicalDevice(const PhysicalDeviceCandidate* candidates, std::uint32_t count) noexcept;
	/**
		The queue families of a device: the first family that has graphics and can present serves both;
		otherwise the first with graphics and the first that can present. False when either is missing.
	*/
	bool ChooseQueueFamilies(const VkQueueFamilyProperties* families, const VkBool32* canPresent, std::uint32_t count,
		std::uint32_t& graphicsFamily, std::uint32_t& presentFamily) noexcept;
	/** VK_KHR_maintenance1, or Vulkan 1.1 on both the instance and the device (its flipped-viewport rules are core there). */
	bool MeetsMaintenanceRequirement(bool hasMaintenance1, std::uint32_t instanceApiVersion, std::uint32_t deviceApiVersion) noexcept;
	/** The mask of the valid bits of a timestamp with `validBits` of them (1 to 64). */
	std::uint64_t TimestampMask(std::uint32_t validBits) noexcept;
	/** The first memory type, in index order, allowed by `typeBits` whose flags include `required`; -1 when none. */
	std::int32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits, VkMemoryPropertyFlags required) noexcept;
}
