// What the render core asks of the Vulkan build's uniform caches. Uniforms are not built yet: no
// program has any, so there is nothing to mark, and commits copy nothing whatever the allocator.

#include "Vorn/Graphics/RHI/RenderBackend.h"

namespace Vorn::RHI
{
	void UniformCommits::MarkDirty(UniformCache& uniform) noexcept
	{
		(void)uniform;
	}

	void UniformCommits::MarkAllDirty(ShaderUniforms& uniforms) noexcept
	{
		(void)uniforms;
	}

	void UniformCommits::SetRangeAllocator(RangeAllocator allocator) noexcept
	{
		(void)allocator;
	}
}
