#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

namespace Vorn
{
	/**
		Where compiled shader programs are kept between runs so that start-up need not compile them
		again. For now it only knows its folder: no program is stored or loaded yet, so every
		program is compiled.
	*/
	class BinaryShaderCache
	{
	public:
		/** An empty folder turns the cache off. */
		explicit BinaryShaderCache(Haxel::Containers::StringView path);

		Haxel::Containers::StringView GetCachePath() const noexcept
		{
			return _path;
		}

		/** Whether programs are stored and loaded: not yet, so programs need not keep their binaries. */
		bool IsAvailable() const noexcept
		{
			return false;
		}

	private:
		Haxel::Containers::String _path;
	};
}
