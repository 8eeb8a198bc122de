#pragma once

// The animation and sample tables of AnimSetMapping, generated at build time from
// AnimSetMappingTables.txt (scripts/generate-legacy-tables.py). Only AnimSetMapping reads them.

#include <cstddef>
#include <cstdint>

namespace Zelk2::Compatibility::AnimSetMappingTables
{
	/** Bit of each edition in Run::Editions and Item::AltEditions; also the index into Run::Sets. */
	enum EditionIndex : std::uint8_t
	{
		BaseGameIndex = 0,
		SharewareDemoIndex = 1,
		QuietArchiveIndex = 2,
		WinterLarkIndex = 3,
		YuleAnnalsIndex = 4,
	};

	/** One entry of a run, or `DiscardCount` unused positions when `Category` is null. */
	struct Item
	{
		const char* Category;
		const char* Name;
		/** What the editions of `AltEditions` add at this position instead; null when none. */
		const char* AltCategory;
		const char* AltName;
		std::uint16_t DiscardCount;
		std::uint8_t PixelMode;
		std::uint8_t PaletteFlag;
		std::uint8_t Flags;
		std::uint8_t AltEditions;
	};

	/** Consecutive entries of one set that exist in the same editions. */
	struct Run
	{
		/** One bit per EditionIndex. */
		std::uint8_t Editions;
		/** The set of the run in each edition that has it. */
		std::uint8_t Sets[5];
		std::uint16_t FirstItem;
		std::uint16_t ItemCount;
	};

	struct Table
	{
		const Run* Runs;
		std::size_t RunCount;
		const Item* Items;
		std::size_t ItemCount;
	};

	extern const Table Samples;
	extern const Table Animations;
}
