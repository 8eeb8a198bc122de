// The Vulkan build's part of Vorn::Material: the default vertex layout through the program's vertex
// format (the pipelines read it), and the ids the sort record holds in place of GL names.

#include "Vorn/Graphics/Material.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanTexture.h"

namespace Vorn
{
	namespace
	{
		using RHI::Vulkan::VulkanVertexFormat;

		void setLayout(VulkanVertexFormat::Attribute* attribute, std::int32_t stride, std::uintptr_t offset)
		{
			if (attribute != nullptr && attribute->GetStride() == 0) {
				attribute->SetVboParameters(stride, reinterpret_cast<const void*>(offset));
			}
		}
	}

	void Material::SetDefaultAttributesParameters(RHI::ShaderProgram& program)
	{
		if (program.GetAttributes().empty()) {
			return;
		}
		VulkanVertexFormat::Attribute* position = program.GetAttribute("aPosition");
		if (position == nullptr) {
			return;
		}
		VulkanVertexFormat::Attribute* texCoords = program.GetAttribute("aTexCoords");
		VulkanVertexFormat::Attribute* meshIndex = program.GetAttribute("aMeshIndex");
		// Two position floats, two texture-coordinate floats, a 32-bit mesh index: what a program uses of it.
		if (texCoords != nullptr && meshIndex != nullptr) {
			setLayout(position, 20, 0);
			setLayout(texCoords, 20, 8);
			setLayout(meshIndex, 20, 16);
		} else if (texCoords != nullptr) {
			setLayout(position, 16, 0);
			setLayout(texCoords, 16, 8);
		} else if (meshIndex != nullptr) {
			setLayout(position, 12, 0);
			setLayout(meshIndex, 12, 8);
		} else {
			setLayout(position, 8, 0);
		}
	}

	std::uint32_t Material::GetBackendName(const RHI::ShaderProgram* program) noexcept
	{
		return (program != nullptr ? program->GetId() : 0);
	}

	std::uint32_t Material::GetBackendName(const RHI::Texture* texture) noexcept
	{
		return (texture != nullptr ? texture->GetId() : 0);
	}
}
