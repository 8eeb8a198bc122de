#pragma once

#include "Shared/Containers/Function.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/Compatibility/ZT2Level.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Compatibility
{
	/**
		A legacy episode (".qze", ".qzpe"): its place in the episode list, its first level, the
		episodes before and after it, and two palette-indexed pictures. Open() reads it, Convert()
		writes the game's episode file. Used by the conversion driver, one object per file.
	*/
	class ZT2Episode
	{
	public:
		using DisplayNameConversion = Haxel::Containers::Function<Haxel::Containers::String(ZT2Episode*)>;
		/** The episodes before and after this one; empty for none. */
		struct Links
		{
			Haxel::Containers::String Previous;
			Haxel::Containers::String Next;
		};
		using LinksConversion = Haxel::Containers::Function<Links(ZT2Episode*)>;

		/** A picture side the episode file can hold (16 bits); larger ones are refused. */
		static constexpr std::int32_t MaxPictureSide = 0xFFFF;
		/** Far beyond any episode picture of the legacy menus; a larger one is refused rather than allocated. */
		static constexpr std::int64_t MaxPicturePixels = std::int64_t(1024) * 1024;

		/**
			Reads the legacy episode at `path`. False (logged, with the file named) for an unreadable
			file, a file that ends before its fixed fields (names and picture sizes), and a picture whose
			size is negative or does not fit the episode file; pictures cut short read as zeros.
		*/
		bool Open(Haxel::Containers::StringView path);

		/**
			Writes the episode file at `path` (whole or not at all). Empty functions leave the first
			level as it is, keep the stored display name, and write no links.
		*/
		[[nodiscard]] bool Convert(Haxel::Containers::StringView path, ZT2Level::LevelTokenConversion&& levelTokenConversion,
			DisplayNameConversion&& displayNameConversion, LinksConversion&& linksConversion);

		/** The proper titles of the episodes of the known editions; ConvertLegacyText() of the stored title for any other. */
		static Haxel::Containers::String DefaultDisplayName(ZT2Episode* episode);
		/** The order of the four episodes of the base game, for files that store no links. */
		static Links DefaultLinks(ZT2Episode* episode);

		std::int32_t Position = 0;
		/** File name without extension, lower case. */
		Haxel::Containers::String Name;
		/** As stored, with its formatting codes. */
		Haxel::Containers::String DisplayName;
		/** Lower case, as stored (it may carry an extension). */
		Haxel::Containers::String FirstLevel;
		Haxel::Containers::String PreviousEpisode;
		Haxel::Containers::String NextEpisode;
		std::int32_t ImageWidth = 0;
		std::int32_t ImageHeight = 0;
		std::unique_ptr<std::uint8_t[]> ImageData;
		std::int32_t TitleWidth = 0;
		std::int32_t TitleHeight = 0;
		std::unique_ptr<std::uint8_t[]> TitleData;
	};
}
