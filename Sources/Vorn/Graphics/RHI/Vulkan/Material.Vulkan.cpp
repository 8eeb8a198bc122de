// The Vulkan build's part of Vorn::Material. Vertex layouts belong to Vulkan pipelines, which are
// not built yet: nothing is set here. The sort record holds a stable number per object instead of
// a GL name (the object's address, folded to 32 bits), so equal materials still hash alike.

#include "Vorn/Graphics/Material.h"

#include <cstdint>

namespace Vorn
{
	namespace
	{
		std::uint32_t foldAddress(const void* object) noexcept
		{
			const std::uint64_t address = reinterpret_cast<std::uintptr_t>(object);
			return std::uint32_t(address ^ (address >> 32));
		}
	}

	void Material::SetDefaultAttributesParameters(RHI::ShaderProgram& program)
	{
		(void)program;
	}

	std::uint32_t Material::GetBackendName(const RHI::ShaderProgram* program) noexcept
	{
		return foldAddress(program);
	}

	std::uint32_t Material::GetBackendName(const RHI::Texture* texture) noexcept
	{
		return foldAddress(texture);
	}
}
