/*
 * Owns one shader program per slot; a slot number outside the table reads as null.
 */
#include "Zelk2/Rendering/PrecompiledShaders.h"

#include "Vorn/Graphics/Shader.h"

namespace Zelk2::Rendering
{
	PrecompiledShaders::PrecompiledShaders() = default;

	PrecompiledShaders::~PrecompiledShaders()
	{
		Release();
	}

	Vorn::Shader* PrecompiledShaders::Get(PrecompiledShader shader) const noexcept
	{
		return (shader < PrecompiledShader::Count ? _shaders[std::uint32_t(shader)].get() : nullptr);
	}

	void PrecompiledShaders::Set(PrecompiledShader shader, std::unique_ptr<Vorn::Shader> program)
	{
		// With a slot out of range, `program` is destroyed along with the parameter.
		if (shader < PrecompiledShader::Count) {
			_shaders[std::uint32_t(shader)] = std::move(program);
		}
	}

	void PrecompiledShaders::Release() noexcept
	{
		// The unsigned counter runs one above the index so the loop can end at zero.
		for (std::uint32_t i = std::uint32_t(PrecompiledShader::Count); i > 0; i--) {
			_shaders[i - 1].reset();
		}
	}
}
