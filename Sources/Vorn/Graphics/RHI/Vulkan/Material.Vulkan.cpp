// The Vulkan build's part of Vorn::Material: the ids the sort record holds in place of GL names.

#include "Vorn/Graphics/Material.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanTexture.h"

namespace Vorn
{
	std::uint32_t Material::GetBackendName(const RHI::ShaderProgram* program) noexcept
	{
		return (program != nullptr ? program->GetId() : 0);
	}

	std::uint32_t Material::GetBackendName(const RHI::Texture* texture) noexcept
	{
		return (texture != nullptr ? texture->GetId() : 0);
	}
}
