/*
 * Keeps one score table per series, shows one table at a time and lets the player type the name of
 * a new result. Load reads the tables, FillDefaultEntries fills those still empty, and
 * InsertNewEntry places a result by score and opens it for editing; these belong before the first
 * OnShow, which builds the rows from the current series. While editing, keys, text, touches and
 * the screen keyboard all change the entry the list has selected, so navigation is held back until
 * FinishEditing saves. _seriesIndex and the list's selection together name the current entry, and
 * a change of series rebuilds the list.
 */
#include "Zelk2/UI/Menu/HighscoresSection.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Shared/Base/Utf8.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/HighscoreDefaults.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/Menu/Core/MenuItems.h"

#include <algorithm>
#include <cmath>

#include <unistd.h>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileAccess;
using Haxel::IO::FileStream;
using Haxel::IO::FileSystem;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** Touches above this many view pixels finish editing, or go back. */
		constexpr float BackBandHeight = 80.0f;
		/** "Overwrite Episode Completion": results with cheats count only with "Always". */
		constexpr std::uint8_t OverwriteAlways = 0;

		const Vorn::Colorf TitleColor(0.46f, 0.46f, 0.46f, 0.5f);
		const Vorn::Colorf SelectedColor(0.48f, 0.48f, 0.48f, 0.5f);

		void playSound(IMenuContainer* root)
		{
			if (root != nullptr) {
				root->PlaySfx(MenuSelectSound, 0.5f);
			}
		}

		/** "{}:{:.2}:{:.2}" of hours, minutes and seconds. */
		String formatPlayTime(std::uint64_t milliseconds)
		{
			// Whole seconds, rounded down: 3725999 ms gives 3725 s, thus 1 hour, 2 minutes and 5
			// seconds. Hours are not wrapped at 24.
			const std::uint64_t seconds = milliseconds / 1000;
			return Haxel::format("{}:{:.2}:{:.2}", seconds / 3600, (seconds / 60) % 60, seconds % 60);
		}
	}

	// _unrankedPosition counts from 1, unlike the indices beside it; -1 means that no result is
	// unranked.
	HighscoresSection::HighscoresSection()
		: _seriesIndex(0), _unrankedPosition(-1), _unrankedSeries(-1), _newEntryIndex(0), _textCursor(0), _cursorTime(0.0f), _isEditing(false),
			_listView(nullptr)
	{
	}

	HighscoresSection::~HighscoresSection()
	{
		// An edit cut short by tearing the menu down leaves no screen keyboard behind.
		if (_isEditing) {
			static_cast<void>(Vorn::GetApplication().HideScreenKeyboard());
		}
	}

	// The table lies in the same directory as the preferences file, so it follows ConfigPath.
	String HighscoresSection::GetFilePath()
	{
		return FileSystem::CombinePath(FileSystem::GetDirectoryName(PreferencesCache::ConfigPath), Formats::HighscoresFileName);
	}

	// A file that is absent or cannot be opened is passed over silently, as on a first start;
	// content that cannot be read is logged.
	void HighscoresSection::Load()
	{
		const String path = GetFilePath();
		if (!FileSystem::FileExists(path)) {
			return;
		}
		FileStream stream(path, FileAccess::Read | FileAccess::RegularOnly, 8192);
		if (!stream.IsValid()) {
			return;
		}
		if (!Formats::ReadHighscores(stream, _series)) {
			LOGW("\"{}\" is not a highscores file this program reads; the built-in entries are shown", path);
		}
	}

	// Works per series: one that already holds an entry gets no built-in rows. A result inserted
	// into an empty series before this call would therefore keep the defaults out. Rows are
	// appended in table order without sorting, so the table must list them by falling score for
	// InsertNewEntry to find the right place.
	void HighscoresSection::FillDefaultEntries()
	{
		for (std::int32_t series = 0; series < SeriesCount; series++) {
			if (!_series[series].empty()) {
				continue;
			}
			for (const HighscoreDefaults::Row& row : HighscoreDefaults::Series[series]) {
				HighscoreEntry entry;
				entry.Name = row.Name;
				entry.UserId = ~std::uint64_t(0);
				entry.Flags = HighscoreEntry::FlagBuiltIn;
				entry.PlayerType = row.PlayerType;
				entry.Difficulty = 2;
				entry.Lives = row.Lives;
				entry.Score = row.Score;
				std::copy(std::begin(row.Gems), std::end(row.Gems), entry.Gems);
				_series[series].push_back(std::move(entry));
			}
		}
	}

	bool HighscoresSection::Save()
	{
		// Written beside the file and moved over it only when complete: a failed save keeps the last good one.
		const String path = GetFilePath();
		// The process id keeps two running instances from writing to the same partial file.
		const String partialPath = Haxel::format("{}.{}.tmp", path, std::int32_t(::getpid()));
		bool written;
		{
			// The inner block closes the stream before the file is moved or removed.
			FileStream stream(partialPath, FileAccess::Write | FileAccess::RegularOnly, 8192);
			if (!stream.IsValid()) {
				LOGE("Cannot write \"{}\"", partialPath);
				return false;
			}
			written = Formats::WriteHighscores(stream, _series);
			// Flush stands first so that it runs even after a failed write, and an error that
			// shows up only when the buffer is written out also counts as failure.
			written = stream.Flush() && written;
		}
		if (written && !FileSystem::Move(partialPath, path)) {
			LOGE("Cannot replace \"{}\"", path);
			written = false;
		}
		// Reached after a failed write as well as a failed move, so neither leaves the partial
		// file behind.
		if (!written) {
			FileSystem::RemoveFile(partialPath);
		}
		return written;
	}

	// Appends without looking at the score; the caller answers for the order. An entry for an
	// unknown series is dropped.
	void HighscoresSection::AddEntry(std::int32_t series, HighscoreEntry&& entry)
	{
		if (series >= 0 && series < SeriesCount) {
			_series[series].push_back(std::move(entry));
		}
	}

	// Returns the entry's index, or -1 for an unknown series. Besides inserting, it switches to
	// that series and remembers the index, which OnShow uses to select the row.
	std::int32_t HighscoresSection::InsertNewEntry(std::int32_t series, HighscoreEntry&& entry)
	{
		if (series < 0 || series >= SeriesCount) {
			return -1;
		}
		HighscoreSeries& entries = _series[series];
		std::size_t index = 0;
		// Expects falling scores. The strict comparison puts a new result above equal ones: 500 in
		// 900, 500, 100 goes to index 1.
		while (index < entries.size() && entries[index].Score > entry.Score) {
			index++;
		}
		// Both values are read now because the entry is moved from below.
		const std::size_t nameLength = entry.Name.size();
		const bool cheated = (entry.Flags & HighscoreEntry::FlagCheatsUsed) != 0;
		if (index == entries.size()) {
			AddEntry(series, std::move(entry));
		} else {
			entries.insert(entries.begin() + index, std::move(entry));
		}

		_seriesIndex = series;
		_newEntryIndex = std::int32_t(index);
		// A result that does not count is listed but gets no place: the table is not trimmed, no
		// name is asked for, and FinishEditing will not save while _unrankedPosition is set.
		if (cheated && PreferencesCache::OverwriteEpisodeEnd != OverwriteAlways) {
			_unrankedPosition = std::int32_t(index) + 1;
			_unrankedSeries = series;
			return std::int32_t(index);
		}
		// Drops the lowest entries beyond the limit, but never the new one. A result that comes
		// last in a full table stays as one entry too many, so that it can still be named and
		// seen; DrawEntry gives it no number.
		while (entries.size() > MaxItems && entries.size() - 1 != index) {
			entries.pop_back();
		}
		_textCursor = nameLength;
		_cursorTime = 0.0f;
		_isEditing = true;
		return std::int32_t(index);
	}

	// Replaces the list, which destroys the old rows and their callbacks, so it must not be called
	// from inside one of them. Each row keeps just its index and looks the entry up when drawn,
	// which is why an edited name shows without a rebuild.
	void HighscoresSection::RebuildList()
	{
		auto list = std::make_unique<ScrollableMenuList>();
		const HighscoreSeries& entries = _series[_seriesIndex];
		for (std::size_t i = 0; i < entries.size(); i++) {
			auto item = std::make_unique<MenuCustomItem>(RowHeight);
			const std::int32_t index = std::int32_t(i);
			item->Draw = [this, index](IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t&, bool selected, float) {
				(void)root;
				DrawEntry(this, canvas, float(canvas != nullptr ? canvas->ViewSize.X : (_root != nullptr ? _root->GetViewSize().X : 0)), rect, selected,
					index);
			};
			list->Items.push_back(std::move(item));
		}
		list->SelectedIndex = (entries.empty() ? -1 : 0);
		// Taken before the move, which leaves `list` empty; _list owns the object from then on.
		_listView = list.get();
		_list = std::move(list);
	}

	void HighscoresSection::OnShow(IMenuContainer* root)
	{
		_root = root;
		if (_list != nullptr) {
			return;
		}
		_title = String();
		RebuildList();
		// Index 0 needs nothing, since RebuildList already selected the first row.
		if (_newEntryIndex > 0) {
			// The rows have no layout yet: the list centres the new entry at its next draw.
			_listView->SetSelectedIndex(_newEntryIndex, true);
		}
	}

	// Null before the first OnShow and for an empty series. The pointer goes stale once entries
	// are added to or removed from the series, so fetch it anew instead of keeping it.
	HighscoreEntry* HighscoresSection::GetSelectedEntry()
	{
		if (_listView == nullptr) {
			return nullptr;
		}
		const std::int32_t selected = _listView->SelectedIndex;
		HighscoreSeries& entries = _series[_seriesIndex];
		return (selected >= 0 && std::size_t(selected) < entries.size() ? &entries[selected] : nullptr);
	}

	void HighscoresSection::OnUpdate(float timeMult)
	{
		if (_root == nullptr || _listView == nullptr) {
			return;
		}
		_listView->OnUpdate(timeMult);

		// Editing takes the whole update, so up, down, left and right cannot move away from the
		// entry being named.
		if (_isEditing) {
			if (_root->ActionHit(PlayerAction::ChangeWeapon) && Vorn::GetApplication().CanShowScreenKeyboard()) {
				playSound(_root);
				ToggleScreenKeyboard();
				return;
			}
			// Leaves editing even with an empty name, which FinishEditing then does not save.
			// Fire, below, is ignored until there is a name.
			if (_root->ActionHit(PlayerAction::Menu) || _root->ActionHit(PlayerAction::Run)) {
				playSound(_root);
				FinishEditing();
				return;
			}
			if (_root->ActionHit(PlayerAction::Fire)) {
				if (const HighscoreEntry* entry = GetSelectedEntry(); entry != nullptr && !entry->Name.empty()) {
					playSound(_root);
					FinishEditing();
					return;
				}
			}
			_cursorTime += timeMult;
			return;
		}

		if (_root->ActionHit(PlayerAction::Menu)) {
			playSound(_root);
			_root->LeaveSection();
			return;
		}
		bool up, down, stepped;
		HandleNavigationRepeat(timeMult, up, down, stepped);
		const std::int32_t count = std::int32_t(_series[_seriesIndex].size());
		if (up || down) {
			if (count == 0) {
				return;
			}
			// The sound depends on `stepped`, while the selection moves on every reported up or
			// down.
			if (stepped) {
				playSound(_root);
			}
			std::int32_t selected = _listView->SelectedIndex;
			// Wraps at both ends: with 5 entries, up from 0 goes to 4 and down from 4 goes to 0.
			selected = (up ? (selected <= 0 ? count - 1 : selected - 1) : (selected >= count - 1 ? 0 : selected + 1));
			_listView->SetSelectedIndex(selected, false);
		} else if (_root->ActionHit(PlayerAction::Left)) {
			SwitchSeries(-1);
		} else if (_root->ActionHit(PlayerAction::Right)) {
			SwitchSeries(1);
		}
	}

	// Goes round in both directions: -1 from series 0 leads to the last one. The rebuilt list
	// starts at its first row, so callers must not switch during an edit, or the typing would go
	// to another entry.
	void HighscoresSection::SwitchSeries(std::int32_t direction)
	{
		playSound(_root);
		_seriesIndex += direction;
		if (_seriesIndex < 0) {
			_seriesIndex = SeriesCount - 1;
		} else if (_seriesIndex >= SeriesCount) {
			_seriesIndex = 0;
		}
		RebuildList();
	}

	void HighscoresSection::FinishEditing()
	{
		_isEditing = false;
		const HighscoreEntry* entry = GetSelectedEntry();
		// An empty name or an unranked result anywhere in the tables keeps the file as it is; the
		// edit ends either way.
		if (entry != nullptr && !entry->Name.empty() && _unrankedPosition < 0) {
			static_cast<void>(Save());
		}
		static_cast<void>(Vorn::GetApplication().HideScreenKeyboard());
	}

	void HighscoresSection::ToggleScreenKeyboard()
	{
		Vorn::Application& application = Vorn::GetApplication();
		if (application.IsScreenKeyboardVisible()) {
			static_cast<void>(application.HideScreenKeyboard());
			return;
		}
		HighscoreEntry* entry = GetSelectedEntry();
		if (entry == nullptr) {
			return;
		}
		// The callback may run after this method has returned, so it holds indices instead of the
		// entry's address and checks them against the series again.
		const std::int32_t series = _seriesIndex;
		const std::int32_t index = _listView->SelectedIndex;
		static_cast<void>(application.ShowScreenKeyboard(entry->Name, [this, series, index](StringView text) {
			if (std::size_t(index) >= _series[series].size()) {
				return;
			}
			// Cut to whole characters: the keyboard may hand back any length.
			std::size_t length = std::min(text.size(), std::size_t(MaxNameLength));
			// A byte of the form 10xxxxxx continues a UTF-8 character. If the first byte cut off
			// is one, the cut lies inside a character, so it moves back to that character's start:
			// a two-byte letter straddling the limit is dropped whole. The size test avoids
			// reading past an uncut text.
			while (length > 0 && length < text.size() && (std::uint8_t(text[length]) & 0xC0) == 0x80) {
				length--;
			}
			_series[series][index].Name = String(text.prefix(length));
			_textCursor = length;
			_cursorTime = 0.0f;
		}));
	}

	void HighscoresSection::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		if (!_isEditing) {
			return;
		}
		HighscoreEntry* entry = GetSelectedEntry();
		if (entry == nullptr) {
			return;
		}
		String& name = entry->Name;
		const std::size_t size = name.size();
		// The cursor is a byte offset and may lie beyond a name that has since become shorter.
		_textCursor = std::min(_textCursor, size);
		switch (event.sym) {
			case Vorn::KeySym::BACKSPACE:
				if (_textCursor > 0) {
					// Steps back a whole character, not a byte: with the cursor at 3 behind a
					// two-byte letter, `start` is 1 and both bytes go.
					const std::size_t start = Haxel::Utf8::PrevChar(name.data(), size, _textCursor).second;
					name = String(StringView(name).prefix(start)) + StringView(name).exceptPrefix(_textCursor);
					_textCursor = start;
				}
				_cursorTime = 0.0f;
				break;
			case Vorn::KeySym::DELETE:
				if (_textCursor < size) {
					const std::size_t end = Haxel::Utf8::NextChar(name.data(), size, _textCursor).second;
					name = String(StringView(name).prefix(_textCursor)) + StringView(name).exceptPrefix(end);
				}
				_cursorTime = 0.0f;
				break;
			case Vorn::KeySym::LEFT:
				if (_textCursor > 0) {
					_textCursor = Haxel::Utf8::PrevChar(name.data(), size, _textCursor).second;
				}
				_cursorTime = 0.0f;
				break;
			case Vorn::KeySym::RIGHT:
				if (_textCursor < size) {
					_textCursor = Haxel::Utf8::NextChar(name.data(), size, _textCursor).second;
				}
				_cursorTime = 0.0f;
				break;
			case Vorn::KeySym::RETURN:
				if (!name.empty()) {
					playSound(_root);
					FinishEditing();
				}
				break;
			// Ends the edit but does not undo it: a name typed so far is kept and saved like one
			// confirmed with Return, which in turn refuses an empty name.
			case Vorn::KeySym::ESCAPE:
				playSound(_root);
				FinishEditing();
				break;
			default:
				break;
		}
	}

	void HighscoresSection::OnTextInput(const Vorn::TextInputEvent& event)
	{
		// A single UTF-8 character takes 1 to 4 bytes; other lengths are ignored.
		if (!_isEditing || event.length <= 0 || event.length > 4) {
			return;
		}
		HighscoreEntry* entry = GetSelectedEntry();
		if (entry == nullptr) {
			return;
		}
		String& name = entry->Name;
		// The limit counts bytes, not characters. Input that does not fit is refused whole, so no
		// character is split: with one byte left, a two-byte letter is not added.
		if (name.size() + std::size_t(event.length) > MaxNameLength) {
			return;
		}
		_textCursor = std::min(_textCursor, name.size());
		name = String::concatenate(StringView(name).prefix(_textCursor), StringView(event.text, std::size_t(event.length)), StringView(name).exceptPrefix(_textCursor));
		_textCursor += std::size_t(event.length);
		_cursorTime = 0.0f;
	}

	void HighscoresSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		if (_root == nullptr) {
			return;
		}
		Vorn::Vector2f position;
		if (event.type == Vorn::TouchEventType::Down && GetChangedTouchPosition(event, viewSize, position)) {
			const float x = (viewSize.X > 0 ? position.X / float(viewSize.X) : 0.0f);
			if (_isEditing) {
				// During an edit the top band finishes it and the left fifth of the view toggles
				// the screen keyboard; other touches are swallowed.
				if (position.Y < BackBandHeight) {
					playSound(_root);
					FinishEditing();
				} else if (x < 0.2f && Vorn::GetApplication().CanShowScreenKeyboard()) {
					playSound(_root);
					ToggleScreenKeyboard();
				}
				return;
			}
			if (position.Y >= BackBandHeight) {
				const float titleLine = float(_root->GetContentBounds().Y + 31);
				// Beside the title, touches outside the middle fifth switch the series; over the
				// list just the outer 15 % on each side do. At x = 0.2 the distance is 0.3: enough
				// at the title, but over the list the touch goes on to the base class.
				const float margin = (position.Y > titleLine ? 0.35f : 0.1f);
				if (std::abs(x - 0.5f) > margin) {
					SwitchSeries(x < 0.5f ? -1 : 1);
					return;
				}
			}
		}
		// Moves and releases are held back too, so a drag during an edit cannot reach the list and
		// its selection.
		if (_isEditing) {
			return;
		}
		ScrollableMenuSection::OnTouchEvent(event, viewSize);
	}

	NavigationFlags HighscoresSection::GetNavigationFlags()
	{
		// Keeps the keyboard from steering the menu while its keys are typing a name; gamepad
		// actions still reach OnUpdate.
		return (_isEditing ? NavigationFlags::AllowGamepads : NavigationFlags::AllowAll);
	}

	// The first press during an edit only finishes it; the next one leaves.
	void HighscoresSection::OnBackPressed()
	{
		if (_root == nullptr) {
			return;
		}
		playSound(_root);
		if (_isEditing) {
			FinishEditing();
		} else {
			_root->LeaveSection();
		}
	}

	void HighscoresSection::OnDraw(Canvas* canvas)
	{
		(void)canvas;
		if (_root == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float centerX = float(bounds.X) + float(bounds.W) * 0.5f;
		const float top = float(bounds.Y + 31);
		DrawMenuPanel(_root, centerX, top, float(bounds.Y + bounds.H - 42));

		Vorn::I18n& i18n = Vorn::I18n::Get();
		String title;
		if (_seriesIndex == 0) {
			title = String(i18n.GetTranslation("Highscores for \f[c:#d0705d]Base game\f[/c]"));
		} else {
			const char* name = (_seriesIndex == 1 ? "Shareware Demo" : (_seriesIndex == 2 ? "The Quiet Archive" : "Unknown"));
			// The sentence is translated and the series name is inserted as it stands.
			title = i18n.GetTranslationFormatted("Highscores for \f[c:#d0705d]{}\f[/c]", name);
		}
		std::int32_t charOffset = 0;
		_root->DrawStringShadow(title, charOffset, centerX, top - 21.0f, 700, Alignment::Center, TitleColor, 0.9f, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f);
		_root->DrawStringShadow("<", charOffset, centerX - 170.0f, top - 21.0f, 700, Alignment::Right, TitleColor, 0.8f, 1.1f, -1.1f, 0.4f, 0.4f);
		_root->DrawStringShadow(">", charOffset, centerX + 180.0f, top - 21.0f, 700, Alignment::Right, TitleColor, 0.8f, 1.1f, 1.1f, 0.4f, 0.4f);
	}

	void HighscoresSection::OnDrawOverlay(Canvas* canvas)
	{
		(void)canvas;
		if (_root == nullptr || !_isEditing || !Vorn::GetApplication().CanShowScreenKeyboard()) {
			return;
		}
		// Grows from 0 at a view height of 272 to 1 at 400, lifting the icon from 16 to 34 pixels
		// above the content. At 336, t is 0.5 and the icon sits 25 pixels above.
		const float t = std::clamp((float(_root->GetViewSize().Y) - 272.0f) / 128.0f, 0.0f, 1.0f);
		const float y = float(_root->GetContentBounds().Y) - (12.0f + 18.0f * t) - 4.0f;
		_root->DrawElement(MenuElement::Glow, 0, 72.0f, y, 580, Alignment::Center, Vorn::Colorf(1.0f, 1.0f, 1.0f, 0.16f), 4.0f, 8.0f, true);
		// The same picture in faint black, 2 pixels lower and on a lower layer, serves as a
		// shadow.
		_root->DrawElement(MenuElement::ScreenKeyboard, -1, 72.0f, y + 2.0f, 590, Alignment::Center, Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.2f));
		_root->DrawElement(MenuElement::ScreenKeyboard, -1, 72.0f, y, 600, Alignment::Center, Vorn::Colorf(1.0f, 1.0f, 1.0f, 1.0f));
	}

	void HighscoresSection::DrawEntry(HighscoresSection* section, Canvas* canvas, float viewWidth, const Vorn::Rectf& rect, bool selected, std::int32_t index)
	{
		(void)canvas;
		IMenuContainer* root = section->_root;
		const HighscoreSeries& entries = section->_series[section->_seriesIndex];
		if (root == nullptr || index < 0 || std::size_t(index) >= entries.size()) {
			return;
		}
		const HighscoreEntry& entry = entries[index];
		// Columns are multiples of half the view width. At 800 wide h is 400: the place ends at
		// 128, the name starts at 144, the score ends at 424, the gems start at 472 and the time
		// ends at 688.
		const float h = viewWidth * 0.5f;
		const float y = rect.Y + rect.H * 0.5f;
		const Vorn::Colorf& textColor = (selected ? SelectedColor : Font::DefaultColor);
		std::int32_t charOffset = 0;

		if (selected) {
			root->DrawElement(MenuElement::Glow, 0, h, y, 400, Alignment::Center, Vorn::Colorf(1.0f, 1.0f, 1.0f, 0.1f), 26.0f, 5.0f, true);
		}

		// In a series holding an unranked result, that row has no place and the rows below keep their index.
		std::int32_t place = index + 1;
		// With _unrankedPosition 3, rows 0 and 1 show 1 and 2, row 2 gets 0 and thus no number,
		// and row 3 shows 3.
		if (section->_unrankedPosition > 0 && section->_unrankedSeries == section->_seriesIndex) {
			if (index == section->_unrankedPosition - 1) {
				place = 0;
			} else if (index > section->_unrankedPosition - 1) {
				place = index;
			}
		}
		if (place > 0 && place <= std::int32_t(MaxItems)) {
			const String text = Haxel::format("{}.", place);
			root->DrawStringShadow(text, charOffset, 0.36f * h - 16.0f, y, 500, Alignment::Right, textColor, 0.8f, 0.0f, 4.0f, 4.0f, 0.4f, 0.8f);
		}

		const bool editing = (selected && section->_isEditing);
		const bool cheated = (entry.Flags & HighscoreEntry::FlagCheatsUsed) != 0;
		Vorn::Colorf nameColor = Font::DefaultColor;
		// The order matters: the editing colour hides the cheat tint, which otherwise shows in one
		// shade for the selected row and another for the rest.
		if (editing) {
			nameColor = Vorn::Colorf(0.62f, 0.44f, 0.34f, 0.5f);
		} else if (selected && cheated) {
			nameColor = Vorn::Colorf(0.6f, 0.43f, 0.43f, 0.5f);
		} else if (selected) {
			nameColor = SelectedColor;
		} else if (cheated) {
			nameColor = Vorn::Colorf(0.48f, 0.38f, 0.34f, 0.5f);
		}
		const float nameX = 0.36f * h;
		root->DrawStringShadow(entry.Name, charOffset, nameX, y, 500, Alignment::Left, nameColor, 0.8f, 0.0f, 4.0f, 4.0f, 0.4f, 0.8f);
		const Vorn::Vector2f nameSize = root->MeasureString(entry.Name, 0.8f, 0.8f);
		if (entry.Lives < 1) {
			root->DrawElement(MenuElement::LastLifeMark, 0, nameX + nameSize.X + 12.0f, y - 2.0f, 500, Alignment::Center, Vorn::Colorf(1.0f, 1.0f, 1.0f, 1.0f));
		}
		if (editing) {
			const std::size_t cursor = std::min(section->_textCursor, entry.Name.size());
			// Measures the text before the cursor with the same scale and spacing as the drawn
			// name; other values would let the caret drift from the letters.
			const float caretX = nameX + root->MeasureString(StringView(entry.Name).prefix(cursor), 0.8f, 0.8f).X;
			// The negative half of the sine is clamped to 0, so the caret is hidden for half of
			// each cycle of about 63 time units. Since edits set _cursorTime to 0, it fades in
			// anew after each one.
			const float alpha = std::clamp(1.4f * std::sin(0.1f * section->_cursorTime), 0.0f, 0.8f);
			root->DrawSolid(caretX, y - 1.0f, 520, Alignment::Center, Vorn::Vector2f(1.0f, 12.0f), Vorn::Colorf(1.0f, 1.0f, 1.0f, alpha));
		}

		const String score = Haxel::format("{}", entry.Score);
		root->DrawStringShadow(score, charOffset, 1.06f * h, y, 500, Alignment::Right, textColor, 0.9f, 0.0f, 4.0f, 4.0f, 0.4f, 0.8f);

		root->DrawElement(MenuElement::Gem, 0, 1.18f * h - 6.0f, y, 500, Alignment::Right, Vorn::Colorf(1.0f, 1.0f, 1.0f, 0.8f), 0.46f, 0.46f);
		const String gems = Haxel::format("{} \u00B7 {} \u00B7 {} \u00B7 {}", entry.Gems[0], entry.Gems[1], entry.Gems[2], entry.Gems[3]);
		root->DrawStringShadow(gems, charOffset, 1.18f * h, y, 500, Alignment::Left, textColor, 0.8f, 0.0f, 4.0f, 4.0f, 0.4f, 0.8f);
		const float gemsEnd = 1.18f * h + root->MeasureString(gems, 0.8f, 0.8f).X;

		// Times under a second are left out, and so is a time whose clock would come too close to
		// the gem counts. At h = 400 the counts must end before 608.
		if (entry.ElapsedMilliseconds >= 1000 && 1.58f * h - 12.0f > gemsEnd + 12.0f) {
			root->DrawElement(MenuElement::Clock, 0, 1.58f * h - 6.0f, y, 500, Alignment::Right, Vorn::Colorf(1.0f, 1.0f, 1.0f, 1.0f), 0.55f, 0.55f);
			const String time = formatPlayTime(entry.ElapsedMilliseconds);
			root->DrawStringShadow(time, charOffset, 1.72f * h, y, 500, Alignment::Right, textColor, 0.8f, 0.0f, 4.0f, 4.0f, 0.4f, 0.8f);
		}
	}
}
