// What the render core asks of the OpenGL build's uniform caches beyond their setters.

#include "Vorn/Graphics/RHI/RenderBackend.h"

namespace Vorn::RHI
{
	void UniformCommits::MarkDirty(UniformCache& uniform) noexcept
	{
		uniform.SetDirty(true);
	}

	void UniformCommits::MarkAllDirty(ShaderUniforms& uniforms) noexcept
	{
		uniforms.SetDirty(true);
	}

	void UniformCommits::SetRangeAllocator(RangeAllocator allocator) noexcept
	{
		GL::GLShaderUniformBlocks::SetUniformRangeAllocator(allocator);
	}
}
