// The level step of the conversion, in its least form until the level, episode, tile set and music
// conversion lands: it converts nothing and reports its range as done, so the cache check goes on
// with what the library conversion produced.

#include "Zelk2/Compatibility/AssetConverter.h"

namespace Zelk2::Compatibility
{
	void AssetConverter::ConvertLevels(Haxel::Containers::StringView sourcePath, Haxel::Containers::StringView targetPath, bool recreate,
		const ConversionOptions& options, ConversionProgress progress)
	{
		static_cast<void>(sourcePath);
		static_cast<void>(targetPath);
		static_cast<void>(recreate);
		static_cast<void>(options);
		progress.Report(1.0f);
	}
}
