// What the render core asks of the uniform caches beyond their setters. Both builds' caches answer
// it alike: a dirty mark makes the next commit send the value (or, in the Vulkan build, tell the
// program where it lives) again, and uniform blocks take their ranges from the render resources'
// streaming uniform buffer.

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
		ShaderUniformBlocks::SetUniformRangeAllocator(allocator);
	}
}
