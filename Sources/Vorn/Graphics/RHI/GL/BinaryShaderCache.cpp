#include "Vorn/Graphics/RHI/GL/BinaryShaderCache.h"

#include "Shared/Base/Log.h"

namespace Vorn
{
	BinaryShaderCache::BinaryShaderCache(Haxel::Containers::StringView path) : _path(path)
	{
		if (_path.empty()) {
			LOGD("Binary shader cache is disabled");
		}
	}
}
