#pragma once

#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Zelk2::Compatibility
{
	/**
		Writes a converted file whole: the bytes go to the path with ".part" appended, which is renamed
		to `path` only when every byte was written, so an interrupted conversion never leaves a cut
		file where the game would read it. Logs "Cannot open file for writing" (Assert level) when
		the file cannot be created, and the reason of any later failure; false then, and nothing is
		left behind.
	*/
	[[nodiscard]] bool WriteConvertedFile(Haxel::Containers::StringView path, const void* data, std::int64_t size);
}
