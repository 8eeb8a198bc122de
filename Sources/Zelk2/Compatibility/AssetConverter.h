#pragma once

#include "Shared/Containers/StringView.h"
#include "Zelk2/Compatibility/ConversionProgress.h"
#include "Zelk2/Compatibility/ZT2Version.h"

#include <cstdint>

namespace Zelk2::Compatibility
{
	/** The result of converting the animation and data libraries. */
	enum class LibraryConversionResult : std::int32_t
	{
		Success = 0,
		/** "Source.pak" could not be created or completed: the caller may try again. */
		PakNotWritable = 1,
		/** The animation library is missing, broken, or of an edition that is not supported. */
		UnsupportedVersion = 2,
	};

	/** The conversion of the user's legacy data into the content cache. */
	class AssetConverter
	{
	public:
		/** The pak of the converted animations, samples and library items, in the cache folder. */
		static constexpr const char* SourcePakName = "Source.pak";

		/** What ConvertLevels() may leave out; the game passes it zeroed, which converts everything. */
		struct ConversionOptions
		{
		};

		/**
			The first conversion step, on the cache refresh's thread: converts the animation library at
			`libraryPath` and the data library of `sourceDirectory` into "Source.pak" of
			`cacheDirectory`, and stores the detected edition in `version`. The pak is built under a
			temporary name and replaces the old one only when complete, so an interrupted conversion
			never leaves a partial pak behind.
		*/
		static LibraryConversionResult ConvertLibraries(Haxel::Containers::StringView libraryPath, Haxel::Containers::StringView sourceDirectory,
			Haxel::Containers::StringView cacheDirectory, ZT2Version& version, ConversionProgress progress);

		/**
			The second conversion step: the legacy levels, episodes, tile sets and music of
			`sourcePath` into the cache folder `targetPath`, reporting into `progress`. With `recreate`
			false only what is missing or changed is converted.
		*/
		static void ConvertLevels(Haxel::Containers::StringView sourcePath, Haxel::Containers::StringView targetPath, bool recreate,
			const ConversionOptions& options, ConversionProgress progress);
	};

	/** The options under the name the cache refresh spells them with. */
	using ConversionOptions = AssetConverter::ConversionOptions;
}
