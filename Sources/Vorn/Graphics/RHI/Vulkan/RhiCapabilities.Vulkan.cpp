#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"

#include "Shared/Base/Log.h"
#include "Vorn/ServiceLocator.h"

namespace Vorn::RHI
{
	std::unique_ptr<RhiCapabilitiesBase> CreateRhiCapabilities()
	{
		// Until the Vulkan renderer reads a real device, it answers as no device does.
		LOGW("The Vulkan renderer is not built yet: no rendering device capabilities");
		return std::make_unique<NullRhiCapabilities>();
	}
}
