/*
 * Builds the main menu's entries, moves a selection through them by keys or touch, and carries out
 * the chosen one. OnShow decides from the content state which entries exist. OnDraw lays them out
 * and stores the height of each, which OnTouchEvent then tests taps against, so touch depends on a
 * draw having come first. Fire and a tap on the selected entry both lead to ExecuteSelected.
 * "Continue" only sets a flag and a timer there; OnUpdate runs the timer down and then asks the
 * root to resume.
 */
#include "Zelk2/UI/Menu/BeginSection.h"

#include "Shared/IO/FileSystem.h"
#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/AboutSection.h"
#include "Zelk2/UI/Menu/EpisodeSelectSection.h"
#include "Zelk2/UI/Menu/HighscoresSection.h"
#include "Zelk2/UI/Menu/Core/MainMenu.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/Menu/Options/OptionsSection.h"
#include "Zelk2/UI/Menu/Multiplayer/PlayMultiplayerSection.h"
#include "Zelk2/UI/SafeArea.h"

#include <algorithm>
#include <cmath>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Vorn::Colorf;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** 40 steps of 0.025 sum to a little more than 1 in single precision: the view counts as closed this close to 0. */
		constexpr float ClosedSlack = 1.0e-5f;

		/** Entries of these types need the converted content. */
		bool needsContent(BeginSection::ItemType type)
		{
			// Relies on the order of the enum: Continue (0) to Options (4) need content, About (5)
			// and Quit (6) do not. A new type has to be numbered on the right side of Options.
			return std::int32_t(type) <= std::int32_t(BeginSection::ItemType::Options);
		}
	}

	BeginSection::BeginSection()
		: _selectedIndex(0), _animation(0.0f), _transitionTime(0.0f), _isPlayable(true), _shouldStart(false), _alreadyStarted(false)
	{
	}

	BeginSection::~BeginSection() = default;

	String BeginSection::ShortenHomePath(StringView path, StringView home)
	{
		if (home.empty()) {
			return String(path);
		}
		// The closing "/" makes the match end at a folder boundary: with the home "/home/user",
		// the path "/home/user2/Games" stays as it is.
		const String prefix = (home.hasSuffix("/") ? String(home) : String::concatenate(home, "/"));
		if (!path.hasPrefix(prefix)) {
			return String(path);
		}
		// The home folder's final "/" stays: "/home/user/Games/" becomes "~/Games/".
		return String::concatenate("~", path.exceptPrefix(prefix.size() - 1));
	}

	String BeginSection::AbsoluteSourcePath()
	{
		return FileSystem::GetAbsolutePath(ContentResolver::Get().GetSourcePath());
	}

	void BeginSection::OnShow(IMenuContainer* root)
	{
		MenuSection::OnShow(root);
		// Without a main menu or its root controller the flag keeps its earlier value, which is
		// true after construction.
		if (MainMenu* menu = root->As<MainMenu>(); menu != nullptr && menu->GetRootController() != nullptr) {
			_isPlayable = (menu->GetRootController()->GetStateFlags() & RootControllerFlags::IsPlayable) != 0;
		}
		// Rebuilding on each show translates the captions anew and asks again for a resumable
		// state. The selected index is kept and only clamped once the list is complete.
		_items.clear();
		_animation = 0.0f;

		Vorn::I18n& i18n = Vorn::I18n::Get();
		auto add = [this, &i18n](ItemType type, const char* caption) {
			Item& item = _items.emplace_back();
			item.Type = type;
			item.Caption = i18n.GetTranslation(caption);
		};
		if (_isPlayable && root->HasResumableState()) {
			add(ItemType::Continue, "Continue");
		}
		// Without content neither "Continue" nor "Play Multiplayer" is added, so this is entry 0
		// then. OnDraw and OnTouchEvent count on that when they let index 0 stand for the notice.
		add(ItemType::PlayStory, "Play Story");
		if (_isPlayable) {
			add(ItemType::PlayMultiplayer, "Play Multiplayer");
		}
		add(ItemType::Highscores, "Highscores");
		add(ItemType::Options, "Options");
		add(ItemType::About, "About");
		add(ItemType::Quit, "Quit");
		// The list may have become shorter (the resume file went while a subsection was open): the last entry stands in.
		_selectedIndex = std::clamp(_selectedIndex, 0, std::int32_t(_items.size()) - 1);

		if (_isPlayable) {
			return;
		}
		const StringView sourceFolder = ContentResolver::Get().GetSourcePath();
		String absolute = AbsoluteSourcePath();
		// The notice needs a full path even when the lookup gives none, so one is built from the
		// working directory.
		if (absolute.empty()) {
			absolute = FileSystem::CombinePath(FileSystem::GetWorkingDirectory(), sourceFolder);
		}
		if (sourceFolder.hasSuffix("/") && !StringView(absolute).hasSuffix("/")) {
			// Shown as a folder, as the resolver names it.
			absolute = String::concatenate(absolute, "/");
		}
		_sourcePath = ShortenHomePath(absolute, FileSystem::GetHomeDirectory());
	}

	// For direct jumps, by Menu or by touch; resetting the animation makes the new entry pop in
	// from the start. The index is not checked here, so callers pass one that exists.
	void BeginSection::Select(std::int32_t index, float gain)
	{
		_root->PlaySfx(MenuSelectSound, gain);
		_animation = 0.0f;
		_selectedIndex = index;
	}

	void BeginSection::OnUpdate(float timeMult)
	{
		if (_animation < 1.0f) {
			// From 0 this takes 63 updates at a timeMult of 1 (1 / 0.016 = 62.5).
			_animation = std::min(_animation + 0.016f * timeMult, 1.0f);
		}
		bool up, down, stepped;
		HandleNavigationRepeat(timeMult, up, down, stepped);

		if (_shouldStart) {
			// The circle closes in 40 updates at a timeMult of 1. The return at the end of this
			// block keeps Fire, Menu and navigation from acting meanwhile.
			_transitionTime -= 0.025f * timeMult;
			if (_transitionTime <= ClosedSlack && !_alreadyStarted && std::size_t(_selectedIndex) < _items.size() &&
				_items[std::size_t(_selectedIndex)].Type == ItemType::Continue) {
				// The timer goes on falling after this, so the flag is what limits the resume to a
				// single call.
				_alreadyStarted = true;
				_root->ResumeSavedState();
			}
			return;
		}
		if (_root->ActionHit(PlayerAction::Fire)) {
			ExecuteSelected();
			return;
		}
		const std::int32_t count = std::int32_t(_items.size());
		if (_root->ActionHit(PlayerAction::Menu)) {
			// Menu only moves the selection to "Quit"; leaving still takes Fire or a tap on it.
			if (count > 0 && _items.back().Type == ItemType::Quit && _selectedIndex != count - 1) {
				Select(count - 1, 0.6f);
			}
			return;
		}
		if (count == 0 || (!up && !down)) {
			return;
		}
		if (stepped) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
		}
		_animation = 0.0f;
		// Wraps at both ends: with 7 entries, up from 0 gives 6 and down from 6 gives 0. Up wins
		// when both are set.
		_selectedIndex = (up ? (_selectedIndex > 0 ? _selectedIndex - 1 : count - 1) : (_selectedIndex + 1 < count ? _selectedIndex + 1 : 0));
	}

	void BeginSection::ExecuteSelected()
	{
		// The cast turns a negative index into a huge one, so this single comparison covers both
		// ends and an empty list.
		if (std::size_t(_selectedIndex) >= _items.size()) {
			return;
		}
		auto open = [this](std::unique_ptr<MenuSection> section) {
			_root->PlaySfx(MenuSelectSound, 0.6f);
			_root->SwitchToSection(std::move(section));
		};
		switch (_items[std::size_t(_selectedIndex)].Type) {
			case ItemType::Continue:
				if (_isPlayable) {
					// Nothing is resumed yet: OnUpdate does it when the timer has run out.
					_shouldStart = true;
					_transitionTime = 1.0f;
				}
				break;
			case ItemType::PlayStory:
				if (_isPlayable) {
					open(std::make_unique<EpisodeSelectSection>(EpisodeSelectMode::Story, false));
				} else {
					String folder = AbsoluteSourcePath();
					// Falls back to the path as configured, so that there is still a folder to
					// create and open.
					if (folder.empty()) {
						folder = ContentResolver::Get().GetSourcePath();
					}
					// A folder that cannot be made cannot be opened either: no sound then.
					(void)FileSystem::CreateDirectories(folder);
					if (FileSystem::OpenDirectoryInFileManager(folder)) {
						_root->PlaySfx(MenuSelectSound, 0.6f);
					}
				}
				break;
			case ItemType::PlayMultiplayer:
				if (_isPlayable) {
					open(std::make_unique<PlayMultiplayerSection>());
				}
				break;
			case ItemType::Highscores:
				if (_isPlayable) {
					auto section = std::make_unique<HighscoresSection>();
					// Loaded and filled before it is handed over, because the move leaves
					// `section` empty.
					section->Load();
					section->FillDefaultEntries();
					open(std::move(section));
				}
				break;
			case ItemType::Options:
				if (_isPlayable) {
					open(std::make_unique<OptionsSection>());
				}
				break;
			case ItemType::About:
				open(std::make_unique<AboutSection>());
				break;
			case ItemType::Quit:
				Vorn::GetApplication().Quit();
				break;
		}
	}

	void BeginSection::OnDraw(Canvas* canvas)
	{
		const Vorn::Vector2i view = canvas->ViewSize;
		const float viewHeight = float(view.Y);
		// Runs from 0 at a view height of 272 to 1 at 400, taking the top margin from 24 to 10; a
		// height of 336 gives 0.5 and a margin of 17.
		const float t = (viewHeight - 272.0f) / 128.0f;
		// The notice counts as two more entries, which tightens the spacing to make room for it.
		const float count = float(_items.size() + (_isPlayable ? 0 : 2));
		float top = (t < 0.0f ? 24.0f : (t > 1.0f ? 10.0f : 24.0f - 14.0f * t));
		if (!_isPlayable) {
			top += (viewHeight >= 252.0f ? 50.0f : 60.0f);
		}
		const float safeHeight = ApplySafeArea(Vorn::Rectf(0.0f, 0.0f, float(view.X), viewHeight), view).H;
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float centerX = float(bounds.X) + 0.5f * float(bounds.W);
		const float firstY = float(bounds.Y) + top + 0.2f * safeHeight / count;
		// With 7 entries and a safe height of 272 this is 0.54 * 272 / 7 + 6, about 27 pixels from
		// one centre to the next.
		const float step = 0.54f * safeHeight / count + 6.0f;

		std::int32_t charOffset = 0;
		if (!_isPlayable) {
			Vorn::I18n& i18n = Vorn::I18n::Get();
			if (_selectedIndex == 0) {
				_root->DrawElement(MenuElement::Glow, 0, centerX, 0.96f * firstY - 26.0f, 600, Alignment::Center, Colorf(1.0f, 1.0f, 1.0f, 0.16f), 26.0f,
					12.0f, true, true);
			}
			_root->DrawStringShadow(i18n.GetTranslation("\f[c:#704a4a]This game requires original \f[c:#9e7056]Zelk Tervane 2\f[c:#704a4a] files!"),
				charOffset, centerX, firstY - 40.0f, 700, Alignment::Bottom, Font::DefaultColor, 1.0f, 0.7f, 0.4f, 0.4f, 0.4f, 0.8f, 1.2f);
			_root->DrawStringShadow(i18n.GetTranslation("Make sure Zelk Tervane 2 files are present in following path:"), charOffset, centerX,
				firstY - 20.0f, 700, Alignment::Center, Colorf(0.44f, 0.29f, 0.29f, 0.5f), 0.8f, 0.7f, 0.4f, 0.4f, 0.4f, 0.8f, 1.2f);
			_root->DrawStringShadow(_sourcePath, charOffset, centerX, firstY - 10.0f, 700, Alignment::Top, Colorf(0.44f, 0.44f, 0.44f, 0.5f), 0.8f, 0.7f,
				0.4f, 0.4f, 0.4f, 0.8f, 1.2f);
		}

		float y = firstY;
		for (std::size_t i = 0; i < _items.size(); i++, y += step) {
			Item& item = _items[i];
			// Stored before the `continue` below, so the entry replaced by the notice can still be
			// tapped.
			item.Y = y;
			const bool selected = (std::int32_t(i) == _selectedIndex);
			if (!_isPlayable && needsContent(item.Type)) {
				if (i == 0) {
					// The notice stands in its place.
					continue;
				}
				if (selected) {
					const float width = _root->MeasureString(item.Caption, 0.9f, 1.0f, 1.0f).X;
					_root->DrawElement(MenuElement::Glow, 0, centerX, y, 600, Alignment::Center, Colorf(1.0f, 1.0f, 1.0f, 0.2f), (30.0f + width) * 0.06f, 4.0f,
						true, true);
				}
				_root->DrawStringShadow(item.Caption, charOffset, centerX, y, 700, Alignment::Center, Colorf(0.51f, 0.51f, 0.51f, 0.35f), 0.9f, 0.0f, 4.0f,
					4.0f, 0.4f, 1.0f, 1.0f);
			} else if (selected) {
				// Grows from 0.5 to 1.1 along the elastic curve; both end values are set directly,
				// without calling the easing.
				const float size = (_animation <= 0.0f ? 0.5f : (_animation >= 1.0f ? 1.1f : 0.6f * EaseOutElastic(_animation) + 0.5f));
				_root->DrawStringGlow(item.Caption, charOffset, centerX, y, 710, Alignment::Center, Font::RandomColor, size, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f,
					1.0f);
			} else {
				_root->DrawStringShadow(item.Caption, charOffset, centerX, y, 700, Alignment::Center, Font::DefaultColor, 0.9f, 0.0f, 4.0f, 4.0f, 0.4f,
					1.0f, 1.0f);
			}
		}
	}

	void BeginSection::OnDrawOverlay(Canvas* canvas)
	{
		if (_shouldStart) {
			DrawTransitionOverlay(canvas, _transitionTime);
		}
	}

	void BeginSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		Vorn::Vector2f position;
		// The width check also protects the division below.
		if (_shouldStart || event.type != Vorn::TouchEventType::Down || viewSize.X <= 0 || !GetChangedTouchPosition(event, viewSize, position)) {
			return;
		}
		const float x = position.X / float(viewSize.X);
		for (std::size_t i = 0; i < _items.size(); i++) {
			// The notice is drawn above the first entry's centre, up to 40 pixels and more, so its
			// band is taller. Where bands overlap, the earlier entry takes the tap.
			const float halfHeight = (i == 0 && !_isPlayable ? 60.0f : 22.0f);
			if (std::abs(x - 0.5f) < 0.22f && std::abs(position.Y - _items[i].Y) < halfHeight) {
				// A first tap selects and a second one executes. Horizontally the middle 44% of
				// the view counts, such as 112 to 288 at a width of 400.
				if (std::int32_t(i) == _selectedIndex) {
					ExecuteSelected();
				} else {
					Select(std::int32_t(i), 0.5f);
				}
				return;
			}
		}
	}
}
