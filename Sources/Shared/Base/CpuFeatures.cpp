/*
 * Detects the processor's features on the first call and shares them.
 */
#include "Shared/Base/CpuFeatures.h"

namespace Haxel::Implementation
{
	const CpuFeatures& GetCpuFeatures() noexcept
	{
		static const CpuFeatures features = DetectCpuFeatures();
		return features;
	}
}
