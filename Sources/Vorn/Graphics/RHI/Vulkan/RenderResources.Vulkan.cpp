#include "Vorn/Graphics/RenderResources.h"

namespace Vorn
{
	// The Vulkan renderer has no resources of its own yet.

	void RenderResources::CreateBackendMinimal(Haxel::Containers::StringView shaderCacheDirname, std::uint32_t vaoPoolSize)
	{
		(void)shaderCacheDirname;
		(void)vaoPoolSize;
	}

	void RenderResources::DisposeBackend() {}
}
