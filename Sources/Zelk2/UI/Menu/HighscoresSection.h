#pragma once

// The highscore list of the main menu, as the root controller reaches it. This is its least form:
// three series of entries, the series shown and one new entry being named; reading and writing the
// highscores file and drawing belong to the menus, which replace the body.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/MenuSection.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	/** One highscore entry. */
	struct HighscoreItem
	{
		/** Bits of Flags. */
		static constexpr std::uint8_t FlagIsReforged = 0x02;
		static constexpr std::uint8_t FlagCheatsUsed = 0x04;

		/** At most MaxNameLength bytes. */
		Haxel::Containers::String PlayerName;
		/** The rich-presence user id of the chat client; 0 when none. */
		std::uint64_t UserId = 0;
		std::uint8_t Flags = 0;
		std::uint8_t PlayerType = 0;
		std::uint8_t Difficulty = 0;
		std::uint32_t Lives = 0;
		std::int32_t Score = 0;
		std::int32_t Gems[4] = {};
		/** Milliseconds since 1970-01-01 UTC. */
		std::int64_t CreatedDate = 0;
		std::uint64_t ElapsedMilliseconds = 0;
	};

	class HighscoresSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x3B6E9D1F4A2C8E57ull, MenuSection)
		static constexpr std::int32_t SeriesCount = 3;
		/** Entries a series keeps. */
		static constexpr std::uint32_t MaxItems = 10;
		static constexpr std::uint32_t MaxNameLength = 24;

		/** Loads the list and fills missing default entries. */
		HighscoresSection();

		/** Its least form neither updates, draws nor takes touches. */
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;

		/** Reads the highscores file; its least form keeps the lists as they are. */
		void Load();
		/** Fills the series up with the default entries; its least form adds none. */
		void FillDefaultEntries();
		/** Writes the highscores file; its least form writes nothing. */
		void Save();

		/**
			Ranks `item` into `series` above every entry whose score is not higher, and returns its
			index. A kept entry shortens the series to MaxItems (never dropping the new entry) and is
			named by the player, the cursor after its name; an entry that is not kept (cheats that the
			preferences do not allow to count) is only shown at its place.
		*/
		std::int32_t AddNewEntry(std::int32_t series, HighscoreItem&& item, bool keep);

		void SetSelectedSeries(std::int32_t series) noexcept { _selectedSeries = series; }
		std::int32_t GetSelectedSeries() const noexcept { return _selectedSeries; }
		const Haxel::Containers::SmallVector<HighscoreItem, 0>& GetSeries(std::int32_t series) const noexcept { return _series[series]; }
		/** The entry whose name is being edited; -1 when none. */
		std::int32_t GetEditingIndex() const noexcept { return _editingIndex; }
		std::int32_t GetCursorPosition() const noexcept { return _cursorPosition; }
		/** The new entry is only shown, never saved. */
		bool IsNewEntryNotKept() const noexcept { return _notKeptIndex >= 0; }

	private:
		Haxel::Containers::SmallVector<HighscoreItem, 0> _series[SeriesCount];
		std::int32_t _selectedSeries;
		std::int32_t _editingIndex;
		std::int32_t _cursorPosition;
		std::int32_t _notKeptIndex;
	};
}
