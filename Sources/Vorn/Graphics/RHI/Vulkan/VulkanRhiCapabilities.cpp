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
		/** The least number of vertex attributes every Vulkan device accepts. */
		constexpr std::int32_t GuaranteedVertexAttributes = 16;

		std::int32_t clampToInt32(std::uint64_t value) noexcept
		{
			return (value > std::uint64_t(std::numeric_limits<std::int32_t>::max()) ? std::numeric_limits<std::int32_t>::max() : std::int32_t(value));
		}
	}

	VulkanRhiCapabilities::VulkanRhiCapabilities()
	{
		// The render core speaks OpenGL's vocabulary in both builds; this build answers as OpenGL 3.3.
		_infoStrings.vendor = "";
		_infoStrings.renderer = "Vulkan";
		_infoStrings.apiVersion = "3.3";
		_infoStrings.shadingLanguageVersion = "";

		const VulkanDeviceState& device = VulkanDevice::GetState();
		_values[std::int32_t(Value::MaxTextureSize)] = clampToInt32(device.maxImageDimension2D);
		_values[std::int32_t(Value::MaxTextureImageUnits)] = BindingSlots;
		_values[std::int32_t(Value::MaxUniformBlockSize)] = clampToInt32(device.maxUniformBufferRange);
		_values[std::int32_t(Value::MaxUniformBufferBindings)] = BindingSlots;
		_values[std::int32_t(Value::MaxVertexUniformBlocks)] = BindingSlots;
		_values[std::int32_t(Value::MaxFragmentUniformBlocks)] = BindingSlots;
		_values[std::int32_t(Value::UniformBufferOffsetAlignment)] = std::int32_t(std::uint32_t(device.minUniformBufferOffsetAlignment));
		_values[std::int32_t(Value::MaxVertexAttribs)] = GuaranteedVertexAttributes;
		_values[std::int32_t(Value::MaxColorAttachments)] = BindingSlots;
		_values[std::int32_t(Value::NumProgramBinaryFormats)] = 0;

		LOGI("--- Rendering device info ---");
		LOGI("Renderer: {}", _infoStrings.renderer);
		LOGI("API version: {}", _infoStrings.apiVersion);
		LOGI("--- Rendering limits ---");
		LOGI("Maximum texture size: {}", _values[std::int32_t(Value::MaxTextureSize)]);
		LOGI("Maximum uniform block size: {}", _values[std::int32_t(Value::MaxUniformBlockSize)]);
		LOGI("Uniform buffer offset alignment: {}", _values[std::int32_t(Value::UniformBufferOffsetAlignment)]);
		LOGI("---");
	}

	RhiCapabilitiesBase::Version VulkanRhiCapabilities::GetVersion(VersionKind kind) const
	{
		return (kind == VersionKind::Api ? Version{3, 3} : Version{});
	}

	const RhiCapabilitiesBase::InfoStrings& VulkanRhiCapabilities::GetInfoStrings() const
	{
		return _infoStrings;
	}

	std::int32_t VulkanRhiCapabilities::GetValue(Value value) const
	{
		const std::int32_t i = std::int32_t(value);
		return (i >= 0 && i < std::int32_t(Value::Count) ? _values[i] : 0);
	}

	std::int32_t VulkanRhiCapabilities::GetArrayValue(ArrayValue value, std::int32_t index) const
	{
		// No program binaries in this build: the array is empty.
		(void)value;
		(void)index;
		return 0;
	}

	bool VulkanRhiCapabilities::HasExtension(Extension extension) const
	{
		// The extensions asked about are OpenGL's.
		(void)extension;
		return false;
	}
}
