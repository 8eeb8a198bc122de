#pragma once

// The highscores of single-player games: three series kept in "Highscores.list" beside the
// preferences file, shown as a list, and the name of a new result entered at the end of a game.

#include "Shared/Containers/String.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/Formats/HighscoresFile.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

#include <cstddef>
#include <cstdint>

namespace Zelk2::UI::Menu
{
	using Formats::HighscoreEntry;
	using Formats::HighscoreSeries;

	/**
		The list section of the highscores. The begin section opens it on a new object after Load()
		and FillDefaultEntries(); the root controller does the same at the end of a single-player game
		and then hands it the result through InsertNewEntry(), which selects it and, when it counts,
		opens its name for editing. Only finishing that edit with a name writes the file; browsing
		never does. Main thread.
	*/
	class HighscoresSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x3B6E9D1F4A2C8E57ull, ScrollableMenuSection)
		static constexpr std::int32_t SeriesCount = Formats::HighscoreSeriesCount;
		/** Entries a series keeps. */
		static constexpr std::uint32_t MaxItems = Formats::MaxHighscoreEntries;
		/** Bytes of an entered name. */
		static constexpr std::uint32_t MaxNameLength = 24;
		/** Of each row. */
		static constexpr float RowHeight = 25.0f;

		HighscoresSection();
		~HighscoresSection() override;

		/** Builds the list of the shown series once and selects the new entry, if any. */
		void OnShow(IMenuContainer* root) override;
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		/** The screen keyboard's button while editing, where the application has one. */
		void OnDrawOverlay(Canvas* canvas) override;
		void OnKeyPressed(const Vorn::KeyboardEvent& event) override;
		void OnTextInput(const Vorn::TextInputEvent& event) override;
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;
		/** Keyboard keys type while editing and are not menu actions then. */
		NavigationFlags GetNavigationFlags() override;
		/** Finishes editing, or leaves when not editing. */
		void OnBackPressed() override;

		/** Reads the highscores file into the empty series; a missing or foreign file reads nothing. */
		void Load();
		/** Gives every empty series its ten built-in entries. */
		void FillDefaultEntries();
		/**
			Writes the highscores file: into a temporary file beside it, then moved over it, so that a
			save that fails keeps the file as it was. False (logged) when it could not be written.
		*/
		bool Save();
		/** Appends `entry` at the end of `series`. */
		void AddEntry(std::int32_t series, HighscoreEntry&& entry);
		/**
			Ranks the result of a finished game into `series`, above every entry whose score is not
			higher, shows that series and selects the entry. A cheated result counts only while the
			"Overwrite Episode Completion" preference is "Always": otherwise it is shown unranked, never
			named and never written. A result that counts is named by the player (the caret after its
			name) and the series is cut back to MaxItems entries, keeping the new one even below the
			tenth place, where it is shown but not written. Returns its index.
		*/
		std::int32_t InsertNewEntry(std::int32_t series, HighscoreEntry&& entry);

		/**
			Draws row `index` of the shown series on the centre line of `rect` in a canvas view `viewWidth`
			wide: the place, the name (with its caret while edited), a mark after it when no lives were
			left, the score, the gems and the play time.
		*/
		static void DrawEntry(HighscoresSection* section, Canvas* canvas, float viewWidth, const Vorn::Rectf& rect, bool selected, std::int32_t index);

		/** The path of the highscores file: beside the preferences file. */
		static Haxel::Containers::String GetFilePath();

		std::int32_t GetSelectedSeries() const noexcept
		{
			return _seriesIndex;
		}
		const HighscoreSeries& GetSeries(std::int32_t series) const noexcept
		{
			return _series[series];
		}
		bool IsEditing() const noexcept
		{
			return _isEditing;
		}
		std::size_t GetCursorPosition() const noexcept
		{
			return _textCursor;
		}
		/** One-based place of an unranked result in its series; -1 when there is none. */
		std::int32_t GetUnrankedPosition() const noexcept
		{
			return _unrankedPosition;
		}
		std::int32_t GetNewEntryIndex() const noexcept
		{
			return _newEntryIndex;
		}

	private:
		HighscoreSeries _series[SeriesCount];
		std::int32_t _seriesIndex;
		std::int32_t _unrankedPosition;
		std::int32_t _unrankedSeries;
		std::int32_t _newEntryIndex;
		std::size_t _textCursor;
		float _cursorTime;
		bool _isEditing;
		/** The base section's list, as its rows are rebuilt. */
		ScrollableMenuList* _listView;

		/** A new list of the shown series' rows, the first selected. */
		void RebuildList();
		void SwitchSeries(std::int32_t direction);
		void FinishEditing();
		void ToggleScreenKeyboard();
		/** The entry of the selected row of the shown series; null without one. */
		HighscoreEntry* GetSelectedEntry();
	};
}
