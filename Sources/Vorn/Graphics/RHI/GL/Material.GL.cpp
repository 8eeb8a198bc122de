// The OpenGL build's part of Vorn::Material: the GL names the sort record holds.

#include "Vorn/Graphics/Material.h"

#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"
#include "Vorn/Graphics/RHI/GL/GLTexture.h"

namespace Vorn
{
	std::uint32_t Material::GetBackendName(const RHI::ShaderProgram* program) noexcept
	{
		return (program != nullptr ? program->GetGLHandle() : 0);
	}

	std::uint32_t Material::GetBackendName(const RHI::Texture* texture) noexcept
	{
		return (texture != nullptr ? texture->GetGLHandle() : 0);
	}
}
