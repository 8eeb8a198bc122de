#pragma once

#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	/**
		The capabilities of the Vulkan build: fixed answers where the render core asks in OpenGL terms,
		and the device's limits where they matter (their starting values while no device exists).
		Read and logged once at construction.
	*/
	class VulkanRhiCapabilities final : public RhiCapabilitiesBase
	{
	public:
		VulkanRhiCapabilities();

		Version GetVersion(VersionKind kind) const override;
		const InfoStrings& GetInfoStrings() const override;
		std::int32_t GetValue(Value value) const override;
		std::int32_t GetArrayValue(ArrayValue value, std::int32_t index) const override;
		bool HasExtension(Extension extension) const override;

	private:
		InfoStrings _infoStrings;
		std::int32_t _values[std::int32_t(Value::Count)] = {};
	};
}
