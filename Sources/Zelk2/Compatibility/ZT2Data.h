#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/PakWriter.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Compatibility/ZT2Version.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Compatibility
{
	class AnimSetMapping;

	/**
		The legacy data library ("Data.qzd"): named items, of which the conversion writes five into
		the cache's pak: three menu pictures as sprite sheets and the sound-effect lists of the intro
		and ending cinematics. Everything else is ignored. Lives for one conversion step, on its thread.

		Reading is bounded by the file: the directory ends where its block ends, every item must lie
		inside the file and unpack to its stated size, and the items together stay below
		MaxTotalItemBytes.
	*/
	class ZT2Data
	{
	public:
		struct Item
		{
			Haxel::Containers::String Name;
			std::unique_ptr<std::uint8_t[]> Data;
			/** Kept, not used. */
			std::uint32_t Type = 0;
			std::uint32_t Size = 0;
		};

		/** Far above the few megabytes of the legacy library; a file claiming more is forged. */
		static constexpr std::int64_t MaxTotalItemBytes = 128 * 1024 * 1024;
		/** An event count is stored in 16 bits. */
		static constexpr std::int32_t MaxSfxEvents = 0xFFFF;

		/** Reads the library at `path` into the item list; false (after the reason was logged) when nothing can be converted. The flag changes nothing. */
		bool Open(Haxel::Containers::StringView path, bool strict = false);
		/** Writes the known items into `pak`; the samples are named for the detected edition. */
		void Convert(Haxel::IO::PakWriter& pak, ZT2Version version);

		/** Writes one legacy sound-effect list as a game SFX list at `path` of the pak. */
		static void ConvertSfxList(const Item& item, Haxel::IO::PakWriter& pak, Haxel::Containers::StringView path, const AnimSetMapping& mapping);
		/** Writes one menu picture of `width` x `height` palette indices as a sprite sheet at `path` of the pak. */
		static void ConvertMenuImage(const Item& item, Haxel::IO::PakWriter& pak, Haxel::Containers::StringView path, std::int32_t width, std::int32_t height);

		const Haxel::Containers::SmallVector<Item, 0>& GetItems() const noexcept
		{
			return _items;
		}

	private:
		Haxel::Containers::SmallVector<Item, 0> _items;
	};
}
