#pragma once

#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"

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
	};
}
