#pragma once

#include "Shared/Containers/StringView.h"

namespace Vorn
{
	/**
		The Vulkan build's binary shader cache: it exists so that the render resources look the same
		in both builds, but it is always disabled. The built-in programs come as SPIR-V in the program,
		so there is nothing to compile at start-up and nothing to keep between runs: no folder is read
		or written, whatever folder the configuration names.
	*/
	class BinaryShaderCache
	{
	public:
		explicit BinaryShaderCache(Haxel::Containers::StringView path) noexcept
		{
			(void)path;
		}

		/** Always empty: the cache is disabled. */
		Haxel::Containers::StringView GetCachePath() const noexcept
		{
			return {};
		}
	};
}
