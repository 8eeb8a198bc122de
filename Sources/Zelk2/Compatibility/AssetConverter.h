#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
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
		/** The stop request of the progress ended the conversion early; the old pak was kept. */
		Stopped = 3,
	};

	/** The conversion of the user's legacy data into the content cache. */
	class AssetConverter
	{
	public:
		/** The pak of the converted animations, samples and library items, in the cache folder. */
		static constexpr const char* SourcePakName = "Source.pak";

		/** What ConvertLevels() converts besides everything; the game passes it zeroed. */
		struct ConversionOptions
		{
			/** Only the official episodes, the levels they reach and the official multiplayer levels. */
			bool OfficialOnly = false;
			/** Only the shareware episode, its levels and the shareware multiplayer levels; wins over OfficialOnly. */
			bool SharewareOnly = false;
			/** Only levels that some episode reaches. */
			bool EpisodeLevelsOnly = false;
			/** Also copy the music the converted levels play, and five built-in tracks, into "Music". */
			bool CopyMusic = false;
			/** When not null, receives the name of every level a filter skipped. */
			Haxel::Containers::SmallVector<Haxel::Containers::String, 0>* SkippedLevels = nullptr;
		};

		/**
			The first conversion step, on the cache refresh's thread: converts the animation library at
			`libraryPath` and the data library of `sourceDirectory` into "Source.pak" of
			`cacheDirectory`, and stores the detected edition in `version`. The pak is built under a
			temporary name and replaces the old one only when complete, so an interrupted conversion
			never leaves a partial pak behind. The stop request of `progress` is asked between the sets,
			animations and samples of the library, and before the data library.
		*/
		static LibraryConversionResult ConvertLibraries(Haxel::Containers::StringView libraryPath, Haxel::Containers::StringView sourceDirectory,
			Haxel::Containers::StringView cacheDirectory, ZT2Version& version, ConversionProgress progress);

		/**
			The second conversion step, on the cache refresh's thread or the menu's worker: converts the
			legacy levels, episodes and the tile sets the levels use from `source` into the folders
			"Episodes" and "Tilesets" (and "Music" on request) of `target`. With `recreate` both folders
			are emptied first; otherwise only what has no converted file yet is converted. Every file
			that fails is logged and skipped. `progress` receives its start + length last, unless its
			stop request, asked before every file, ends the step early.
		*/
		static void ConvertLevels(Haxel::Containers::StringView source, Haxel::Containers::StringView target, bool recreate,
			const ConversionOptions& options, ConversionProgress progress);
	};

	/** The options under the name the cache refresh spells them with. */
	using ConversionOptions = AssetConverter::ConversionOptions;
}
