#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/HashMap.h"
#include "Zelk2/Compatibility/ZT2Version.h"

#include <cstdint>

namespace Zelk2::Compatibility
{
	namespace AnimSetMappingTables
	{
		struct Table;
	}

	/**
		The names the game gives to the animations and samples of the legacy animation library,
		which keeps them by position (a set and an index within it) in an order that differs between
		editions. A mapping is built for one edition, from the sample table or the animation table,
		and is only read afterwards; the conversion forms "Animations/<Category>/<Name>" paths from
		it. Positions the game does not use are mapped to the category ":discard".

		Building: Add(), AddWithMode(), AddIf() and Discard() place entries at the current set and
		index, NextSet() moves on. The entry counter counts every position added or skipped and
		becomes each new entry's `Ordinal`, by which the data library's sound-effect lists name
		samples. Movable; used by one thread at a time.
	*/
	class AnimSetMapping
	{
	public:
		/** The category of positions that are not converted. */
		static constexpr const char* Discarded = ":discard";

		struct Entry
		{
			Haxel::Containers::String Category;
			/** Empty for discarded positions. */
			Haxel::Containers::String Name;
			/** The entry counter when the entry was added; 0 for discarded positions. */
			std::int32_t Ordinal;
			/** 0, or 1 for an animation stored in true colour. */
			std::int32_t PixelMode;
			std::uint8_t PaletteFlag;
			std::uint8_t Flags;
		};

		/** An empty mapping for `version` (nothing found by Get()). */
		explicit AnimSetMapping(ZT2Version version);

		AnimSetMapping(AnimSetMapping&& other) noexcept = default;
		AnimSetMapping& operator=(AnimSetMapping&& other) noexcept = default;
		AnimSetMapping(const AnimSetMapping&) = delete;
		AnimSetMapping& operator=(const AnimSetMapping&) = delete;

		/** The sample table of `version`; empty when the value has no bit in 0xFEFF or names no edition. */
		static AnimSetMapping CreateForSamples(ZT2Version version);
		/** The animation table of `version`; empty for Unknown and for values that name no edition. */
		static AnimSetMapping CreateForAnimations(ZT2Version version);

		/**
			Adds an entry at the current position unless one is there already (which then stays as it
			is); either way the index and the entry counter advance.
		*/
		void Add(Haxel::Containers::StringView category, Haxel::Containers::StringView name, std::uint8_t paletteFlag = 0, std::uint8_t flags = 0);
		/** Add() with a pixel mode. */
		void AddWithMode(Haxel::Containers::StringView category, Haxel::Containers::StringView name, std::int32_t pixelMode,
			std::uint8_t paletteFlag, std::uint8_t flags);
		/** Add() when the mapping's edition shares a bit with `editionMask`; otherwise nothing moves. */
		void AddIf(std::uint16_t editionMask, Haxel::Containers::StringView category, Haxel::Containers::StringView name);
		/** `count` unused positions: discarded entries where none is yet; the index and counter advance for each. */
		void Discard(std::int32_t count);
		/** Moves `count` sets on; the index returns to 0. */
		void NextSet(std::int32_t count = 1);

		/** The entry at `index` of `set`; null when there is none or `set` is above 0xFFFF. */
		const Entry* Get(std::uint32_t set, std::uint32_t index) const;

		/** Every position added or skipped so far. */
		std::int32_t GetCount() const noexcept
		{
			return _entryCounter;
		}
		ZT2Version GetVersion() const noexcept
		{
			return ZT2Version(std::uint16_t(_version));
		}

		/** Iteration over the entries in no particular order, for lookups by ordinal. */
		auto begin() const noexcept
		{
			return _entries.begin();
		}
		auto end() const noexcept
		{
			return _entries.end();
		}

	private:
		/** Runs a generated table for the mapping's edition. */
		void Build(const AnimSetMappingTables::Table& table);

		std::int32_t _version;
		Vorn::HashMap<std::uint32_t, Entry> _entries;
		std::int32_t _currentIndex;
		std::int32_t _currentSet;
		std::int32_t _entryCounter;
	};
}
