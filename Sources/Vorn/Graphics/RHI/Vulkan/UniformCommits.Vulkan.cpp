// What the render core asks of the Vulkan build's uniform caches beyond their setters: a dirty mark
// makes the next CommitUniforms() tell the program where the value lives again, and uniform blocks
// take their ranges from the render resources' streaming uniform buffer.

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
		Vulkan::VulkanShaderUniformBlocks::SetUniformRangeAllocator(allocator);
	}
}
