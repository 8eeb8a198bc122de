#include "Vorn/Graphics/RHI/Vulkan/VulkanRhiCapabilities.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include <cstdint>
#include <limits>

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		/** Texture units, uniform-buffer bindings per stage and colour attachments the backend lays out. */
		constexpr std::int32_t BindingSlots = 8;
		/** The least vertex stride every Vulkan device accepts. */
		constexpr std::int32_t GuaranteedVertexStride = 2048;

		std::int32_t clampToInt32(std::uint64_t value) noexcept
		{
			return (value > std::uint64_t(std::numeric_limits<std::int32_t>::max()) ? std::numeric_limits<std::int32_t>::max() : std::int32_t(value));
		}
	}

	VulkanRhiCapabilities::VulkanRhiCapabilities()
	{
		// The render core speaks OpenGL's vocabulary in both builds; this build answers as OpenGL 3.3.
		_version[0] = 3;
		_version[1] = 3;
		_infoStrings.vendor = "";
		_infoStrings.renderer = "Vulkan";
		_infoStrings.apiVersion = "3.3";
		_infoStrings.shadingLanguageVersion = "";

		const VulkanDeviceState& device = VulkanDevice::GetState();
		_intValues[std::int32_t(IntValues::MaxTextureSize)] = clampToInt32(device.maxImageDimension2D);
		_intValues[std::int32_t(IntValues::MaxTextureImageUnits)] = BindingSlots;
		_intValues[std::int32_t(IntValues::MaxUniformBlockSize)] = clampToInt32(device.maxUniformBufferRange);
		_intValues[std::int32_t(IntValues::UsedUniformBlockSize)] = UsedUniformBlockSizeFor(_intValues[std::int32_t(IntValues::MaxUniformBlockSize)]);
		_intValues[std::int32_t(IntValues::MaxUniformBufferBindings)] = BindingSlots;
		_intValues[std::int32_t(IntValues::MaxVertexUniformBlocks)] = BindingSlots;
		_intValues[std::int32_t(IntValues::MaxFragmentUniformBlocks)] = BindingSlots;
		_intValues[std::int32_t(IntValues::UniformBufferOffsetAlignment)] = std::int32_t(std::uint32_t(device.minUniformBufferOffsetAlignment));
		_intValues[std::int32_t(IntValues::MaxVertexAttribStride)] = GuaranteedVertexStride;
		_intValues[std::int32_t(IntValues::MaxColorAttachments)] = BindingSlots;
		// No program binaries, no forced batch size, and none of the OpenGL extensions asked about.

		LogCapabilities("post-processing (shaders, render targets)", "", "", "");
	}
}
