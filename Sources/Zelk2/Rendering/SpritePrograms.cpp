/*
 * Looks up the program a textured quad needs, has the content resolver bind it, and confirms that
 * the command really ended up with it.
 */
#include "Zelk2/Rendering/SpritePrograms.h"

#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/Shader.h"
#include "Zelk2/ContentResolver/ContentResolver.h"

namespace Zelk2::Rendering
{
	bool UseTexturedSpriteProgram(Vorn::RenderCommand& command, bool paletted)
	{
		ContentResolver& resolver = ContentResolver::Get();
		Vorn::RHI::ShaderProgram* wanted = nullptr;
		if (paletted) {
			Vorn::Shader* shader = resolver.GetPrecompiledShader(PrecompiledShader::PaletteRemap);
			wanted = (shader != nullptr ? shader->GetShaderProgram() : nullptr);
		} else {
			wanted = Vorn::RenderResources::GetDefaultShaderProgram(Vorn::Material::ShaderProgramType::Sprite);
		}
		// Tested before binding, so a missing program leaves the command as it was.
		if (wanted == nullptr) {
			return false;
		}
		// Sets the program and its samplers up only when the program changes.
		(void)resolver.BindPaletteSamplers(&command, paletted);
		// The result of the binding call is ignored; this comparison decides.
		return command.GetMaterial().GetShaderProgram() == wanted;
	}
}
