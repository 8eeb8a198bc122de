/*
 * Makes the Vulkan build's capabilities object; the caller owns what it gets.
 */
#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanRhiCapabilities.h"

namespace Vorn::RHI
{
	std::unique_ptr<RhiCapabilitiesBase> CreateRhiCapabilities()
	{
		return std::make_unique<Vulkan::VulkanRhiCapabilities>();
	}
}
