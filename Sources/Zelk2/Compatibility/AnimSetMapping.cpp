/*
 * Turns a generated table into a lookup from set and index to names for one edition. The factories
 * pick the table, and Build replays its runs through NextSet, Discard and AddWithMode, which share
 * a cursor of current set, current index and entry counter. Positions come only from the order of
 * these calls, so one entry too many or too few shifts the rest of its set and the ordinals after
 * it.
 */
#include "Zelk2/Compatibility/AnimSetMapping.h"

#include "Zelk2/Compatibility/AnimSetMappingTables.h"

using Haxel::Containers::StringView;

namespace Zelk2::Compatibility
{
	namespace
	{
		/** Room for the largest table without growing. */
		constexpr std::size_t InitialCapacity = 1024;

		/** The column of the generated tables that holds `version`, or -1 when it names no edition. */
		std::int32_t editionIndexOf(std::uint16_t version)
		{
			using namespace AnimSetMappingTables;
			// The order of these tests decides when a value has several edition bits: the first
			// match wins, so SharewareDemo goes before BaseGame.
			if ((version & std::uint16_t(ZT2Version::SharewareDemo)) != 0) {
				return SharewareDemoIndex;
			}
			if ((version & std::uint16_t(ZT2Version::BaseGame)) != 0) {
				return BaseGameIndex;
			}
			if ((version & std::uint16_t(ZT2Version::QuietArchive)) != 0) {
				return QuietArchiveIndex;
			}
			if ((version & std::uint16_t(ZT2Version::WinterLark)) != 0) {
				return WinterLarkIndex;
			}
			if ((version & std::uint16_t(ZT2Version::YuleAnnals)) != 0) {
				return YuleAnnalsIndex;
			}
			return -1;
		}
	}

	AnimSetMapping::AnimSetMapping(ZT2Version version)
		: _version(std::int32_t(version)), _currentIndex(0), _currentSet(0), _entryCounter(0)
	{
	}

	AnimSetMapping AnimSetMapping::CreateForSamples(ZT2Version version)
	{
		AnimSetMapping mapping(version);
		if ((std::uint16_t(version) & 0xFEFF) != 0) {
			mapping.Build(AnimSetMappingTables::Samples);
		}
		return mapping;
	}

	AnimSetMapping AnimSetMapping::CreateForAnimations(ZT2Version version)
	{
		AnimSetMapping mapping(version);
		if (version != ZT2Version::Unknown) {
			mapping.Build(AnimSetMappingTables::Animations);
		}
		return mapping;
	}

	void AnimSetMapping::Build(const AnimSetMappingTables::Table& table)
	{
		using namespace AnimSetMappingTables;
		const std::int32_t edition = editionIndexOf(std::uint16_t(_version));
		if (edition < 0) {
			return;
		}
		_entries.reserve(InitialCapacity);
		const std::uint8_t editionBit = std::uint8_t(1u << edition);
		for (std::size_t r = 0; r < table.RunCount; r++) {
			const Run& run = table.Runs[r];
			if ((run.Editions & editionBit) == 0) {
				continue;
			}
			// The generator guarantees that an edition's sets never go back.
			if (run.Sets[edition] > _currentSet) {
				// NextSet takes a distance and restarts the index: from set 4, a run in set 7
				// moves on by 3. A run in the same set skips this and continues at the index
				// reached.
				NextSet(run.Sets[edition] - _currentSet);
			}
			for (std::size_t i = run.FirstItem; i < std::size_t(run.FirstItem) + run.ItemCount; i++) {
				const Item& item = table.Items[i];
				if (item.Category == nullptr) {
					Discard(item.DiscardCount);
				} else if ((item.AltEditions & editionBit) != 0) {
					AddWithMode(item.AltCategory, item.AltName, item.PixelMode, item.PaletteFlag, item.Flags);
				} else {
					AddWithMode(item.Category, item.Name, item.PixelMode, item.PaletteFlag, item.Flags);
				}
			}
		}
	}

	void AnimSetMapping::Add(StringView category, StringView name, std::uint8_t paletteFlag, std::uint8_t flags)
	{
		AddWithMode(category, name, 0, paletteFlag, flags);
	}

	void AnimSetMapping::AddWithMode(StringView category, StringView name, std::int32_t pixelMode, std::uint8_t paletteFlag, std::uint8_t flags)
	{
		// The set fills the upper 16 bits and the index the lower: set 3, index 5 gives 0x30005.
		const std::uint32_t key = (std::uint32_t(_currentSet) << 16) | std::uint32_t(_currentIndex);
		if (!_entries.contains(key)) {
			_entries.tryEmplace(key, Entry{category, name, _entryCounter, pixelMode, paletteFlag, flags});
		}
		_currentIndex++;
		_entryCounter++;
	}

	void AnimSetMapping::AddIf(std::uint16_t editionMask, StringView category, StringView name)
	{
		if ((std::uint16_t(_version) & editionMask) != 0) {
			Add(category, name);
		}
	}

	void AnimSetMapping::Discard(std::int32_t count)
	{
		for (std::int32_t i = 0; i < count; i++) {
			const std::uint32_t key = (std::uint32_t(_currentSet) << 16) | std::uint32_t(_currentIndex);
			if (!_entries.contains(key)) {
				// Ordinal 0 is also what the very first named entry gets, so a search by ordinal
				// must check the category too.
				_entries.tryEmplace(key, Entry{Discarded, {}, 0, 0, 0, 0});
			}
			_currentIndex++;
			_entryCounter++;
		}
	}

	void AnimSetMapping::NextSet(std::int32_t count)
	{
		// The entry counter is not reset here, so ordinals run on across sets.
		_currentSet += count;
		_currentIndex = 0;
	}

	const AnimSetMapping::Entry* AnimSetMapping::Get(std::uint32_t set, std::uint32_t index) const
	{
		// The shift below would drop a set's upper bits, and 0x10002 would find the entries of set
		// 2.
		if (set > 0xFFFF) {
			return nullptr;
		}
		// As the legacy positions are combined: an index above 16 bits spills into the set.
		const auto found = _entries.find((set << 16) | index);
		return (found != _entries.end() ? &found->second : nullptr);
	}
}
