/*
 * Builds the menu list of playable episodes, draws it, and starts the chosen one as a new game, a
 * continued game, a split-screen game or a server. The constructor reads, classifies and orders
 * the episodes once; after that an entry's index stays the same, and the list rows, the selection
 * and the picture animation all refer to entries by that index. Keys and touches both end in
 * ExecuteSelected(), which opens the next section, or for a story with a saved continuation starts
 * a fade that OnUpdate() counts down before it calls ContinueEpisode(). The flags set during
 * classification decide what an entry may do and how it is drawn. The drawing code reads the
 * animation values that OnUpdate() advances and changes none of them.
 */
#include "Zelk2/UI/Menu/EpisodeSelectSection.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Application.h"
#include "Vorn/Audio/IAudioDevice.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/ServiceLocator.h"
#include "Zelk2/ContentNames.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Multiplayer/CreateServerOptionsSection.h"
#include "Zelk2/UI/Menu/CustomLevelSelectSection.h"
#include "Zelk2/UI/Menu/Multiplayer/LocalSplitscreenSection.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/Menu/Core/MenuItems.h"
#include "Zelk2/UI/Menu/StartGameOptionsSection.h"
#include "Zelk2/UI/SafeArea.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <set>
#include <string>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Vorn::Colorf;
using Vorn::Vector2f;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** The entry of the custom level list names this as its first level. */
		constexpr StringView CustomLevelsMarker = ":custom-levels";
		/** The folder of the levels of no episode. */
		constexpr StringView UnknownEpisode = "unknown";
		/** Positions from here on are kept as they are: the last places. */
		constexpr std::uint16_t FixedPositions = 0xFFFD;

		/** 40 steps of 0.025 sum to a little more than 1 in single precision: the view counts as closed this close to 0. */
		constexpr float ClosedSlack = 1.0e-5f;
		/** A taller view leaves more room for the pictures. */
		constexpr std::int32_t PictureHeightBase = 405;

		/** Holds the audio device while the episodes are read, so that no sound stutters through the stall. */
		class AudioHold
		{
		public:
			AudioHold()
			{
				Vorn::ServiceLocator::Get().GetAudioDevice().beginHold();
			}
			~AudioHold()
			{
				Vorn::ServiceLocator::Get().GetAudioDevice().endHold();
			}
			// A copy would call endHold() a second time for a single beginHold().
			AudioHold(const AudioHold&) = delete;
			AudioHold& operator=(const AudioHold&) = delete;
		};

		bool hasFlag(std::uint32_t flags, EpisodeSelectSection::EpisodeDataFlags flag)
		{
			return (flags & std::uint32_t(flag)) != 0;
		}

		/** 0.5 before the focus animation, 1.1 after it, bouncing between. */
		float focusScale(float animation)
		{
			return (animation <= 0.0f ? 0.5f : (animation >= 1.0f ? 1.1f : EaseOutElastic(animation) * 0.6f + 0.5f));
		}

		/** The smooth step (3 - 2t) t² of t = 6 `animation`, 1 from t > 1 on. */
		float revealed(float animation)
		{
			// With `animation` = 1/12, t is 0.5 and the result is 0.5. The value reaches 1 at
			// `animation` = 1/6, so a reveal fed by the 0.016 steps of OnUpdate() is complete
			// after about 11 updates, long before the animation itself ends.
			const float t = 6.0f * animation;
			return (t > 1.0f ? 1.0f : std::max((3.0f - 2.0f * t) * t * t, 0.0f));
		}
	}

	// The scan runs here, before the section has a container, so it must not use `_root`. The list
	// rows are made later, in OnShow().
	EpisodeSelectSection::EpisodeSelectSection(EpisodeSelectMode mode, bool privateServer)
		: _expandedAnimation(0.0f), _fadeOutTime(0.0f), _animatingFromIndex(-1), _slideOffset(0.0f), _selectionTime(0.0f), _mode(mode),
			_privateServer(privateServer), _expanded(false), _shouldContinue(false), _listView(nullptr)
	{
		ScanEpisodes();
	}

	EpisodeSelectSection::~EpisodeSelectSection() = default;

	// Description and flags move together, so the flags found by ClassifyEpisode() stay with their
	// episode while OrderEpisodes() sorts.
	void EpisodeSelectSection::SwapItems(ItemData& a, ItemData& b) noexcept
	{
		std::swap(a.Description, b.Description);
		std::swap(a.Flags, b.Flags);
	}

	// Repeats the choice ClassifyEpisode() made: an episode "a" with first level "b" gives "a/b",
	// or "unknown/b" when LevelsInUnknown is set.
	String EpisodeSelectSection::FirstLevelPath(const ItemData& item)
	{
		const StringView episode = (hasFlag(item.Flags, LevelsInUnknown) ? UnknownEpisode : StringView(item.Description.Name));
		return String::concatenate(episode, "/", item.Description.FirstLevel);
	}

	// Collects the episodes of all roots in lookup order, flags each one as it is read and sorts
	// them at the end. Entries that cannot be read are left out; entries whose first level is
	// missing stay in the list, flagged IsMissing.
	void EpisodeSelectSection::ScanEpisodes()
	{
		// Lives until the method returns, so the hold also covers the level lookups and the sort.
		AudioHold hold;
		ContentResolver& resolver = ContentResolver::Get();
		std::set<std::string> seen;
		// The order is the precedence: for a file name found in several roots, the user's file is
		// taken before the shipped and the cached one.
		const StringView roots[] = {resolver.GetUserContentPath(), resolver.GetContentPath(), resolver.GetCachePath()};
		for (StringView root : roots) {
			if (root.empty()) {
				continue;
			}
			const String folder = FileSystem::CombinePath(root, "Episodes");
			for (StringView path : FileSystem::Directory(folder)) {
				// The scan runs inside one frame: a folder of countless files must not hold a program that is ending.
				if (Vorn::Application::IsTerminationRequested()) {
					// Leaves only this folder. The loop over the roots goes on, but each further
					// folder is left at its first entry, and the episodes already found are still
					// ordered.
					break;
				}
				const StringView fileName = FileSystem::GetFileName(path);
				// The name counts as seen before the file is read, so a file that turns out to be
				// unreadable still hides files of the same name in later roots.
				if (!seen.insert(std::string(fileName.data(), fileName.size())).second) {
					continue;
				}
				if (FileSystem::GetExtension(path) != "qze") {
					continue;
				}
				std::optional<Episode> episode = resolver.GetEpisodeByPath(path, true);
				if (!episode) {
					continue;
				}
				// The reference holds only until the next emplace_back(), so the entry is filled
				// and classified before the loop goes on.
				ItemData& item = _items.emplace_back();
				item.Description = std::move(*episode);
				ClassifyEpisode(item);
			}
		}
		OrderEpisodes();
	}

	// Works in stages, each of which may end it: custom level entry, first level present, episode
	// unlocked, and only then completion and continuation. A locked episode therefore carries
	// neither IsCompleted nor CanContinue, even if records of it exist.
	void EpisodeSelectSection::ClassifyEpisode(ItemData& item)
	{
		Episode& episode = item.Description;
		// The marker is no level name, so it has to be caught before the path checks, which would
		// otherwise flag this entry as missing.
		if (StringView(episode.FirstLevel) == CustomLevelsMarker) {
			item.Flags = IsAvailable | IsCustomLevels;
			episode.DisplayName = Vorn::I18n::Get().GetTranslation("Play Custom Levels");
			return;
		}
		ContentResolver& resolver = ContentResolver::Get();
		const String ownPath = String::concatenate(episode.Name, "/", episode.FirstLevel);
		const String unknownPath = String::concatenate(UnknownEpisode, "/", episode.FirstLevel);
		// The names come from a file: one that would leave the episode folders is not looked up at all.
		if (!IsSafeContentName(ownPath) || !IsSafeContentName(episode.FirstLevel)) {
			LOGW("Episode \"{}\" names a first level outside the episode folders", episode.Name);
			item.Flags = IsMissing;
			return;
		}
		if (!resolver.LevelExists(ownPath)) {
			if (!resolver.LevelExists(unknownPath)) {
				item.Flags = IsMissing;
				return;
			}
			// The episode's own folder has precedence; this flag is set only when the level was
			// found in the shared folder alone, and FirstLevelPath() relies on it.
			item.Flags |= LevelsInUnknown;
		}

		// An episode without a predecessor is open from the start; otherwise the predecessor needs
		// a stored end state with the completed flag.
		if (episode.PreviousEpisode.empty()) {
			item.Flags |= IsAvailable;
		} else if (const EpisodeEndState* previous = PreferencesCache::GetEpisodeEnd(episode.PreviousEpisode, false);
			previous != nullptr && (previous->Flags & EpisodeEndState::FlagCompleted) != 0) {
			item.Flags |= IsAvailable;
		}
		if (!hasFlag(item.Flags, IsAvailable)) {
			return;
		}
		if (const EpisodeEndState* own = PreferencesCache::GetEpisodeEnd(episode.Name, false);
			own != nullptr && (own->Flags & EpisodeEndState::FlagCompleted) != 0) {
			item.Flags |= IsCompleted;
			if ((own->Flags & EpisodeEndState::FlagCheatsUsed) != 0) {
				item.Flags |= CompletedWithCheats;
			}
		}
		// A continuation with an unacceptable level name counts as none, so the entry offers a
		// normal start. The record is checked again when it is used, because it may change while
		// the list is open.
		if (const EpisodeContinuationState* continuation = PreferencesCache::GetEpisodeContinue(episode.Name, false);
			continuation != nullptr && IsSafeContentName(continuation->LevelName)) {
			item.Flags |= CanContinue;
		}
	}

	// Gives every episode without a position (0) one after the highest ordinary position, then
	// sorts. Positions 3, 0, 0xFFFE, 0, 1 become 3, 4, 0xFFFE, 5, 1 and end up as 1, 3, 4, 5,
	// 0xFFFE.
	void EpisodeSelectSection::OrderEpisodes()
	{
		std::uint16_t top = 0;
		for (const ItemData& item : _items) {
			if (item.Description.Position < FixedPositions) {
				top = std::max(top, item.Description.Position);
			}
		}
		// Unplaced episodes follow the placed ones in the order they were found, before the fixed last places.
		std::uint16_t next = top;
		for (ItemData& item : _items) {
			if (item.Description.Position == 0) {
				// The cap at 0xFFFC keeps unplaced episodes in front of the fixed last places.
				// Episodes that reach the cap share that position, and the sort keeps them in the
				// order they were found.
				next = std::uint16_t(std::min<std::uint32_t>(next + 1u, FixedPositions - 1u));
				item.Description.Position = next;
			}
		}
		// An insertion sort that swaps only on a strictly smaller position, so episodes with equal
		// positions keep their order.
		for (std::size_t i = 1; i < _items.size(); i++) {
			for (std::size_t j = i; j > 0 && _items[j].Description.Position < _items[j - 1].Description.Position; j--) {
				SwapItems(_items[j], _items[j - 1]);
			}
		}
	}

	// Returns -1 without episodes, and 0 while the list has not been built yet. Callers that index
	// `_items` with the result must rule out -1 first.
	std::int32_t EpisodeSelectSection::GetSelectedIndex() const noexcept
	{
		if (_listView == nullptr || _items.empty()) {
			return (_items.empty() ? -1 : 0);
		}
		return _listView->SelectedIndex;
	}

	// Builds title and rows on the first call only. A later call finds `_list` in place and keeps
	// its rows and selection.
	void EpisodeSelectSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		if (_list != nullptr) {
			return;
		}
		Vorn::I18n& i18n = Vorn::I18n::Get();
		switch (_mode) {
			case EpisodeSelectMode::Story: _title = i18n.GetTranslation("Play Story"); break;
			case EpisodeSelectMode::LocalSplitscreen: _title = i18n.GetTranslation("Create Local Splitscreen Game"); break;
			case EpisodeSelectMode::CreateServer:
				_title = i18n.GetTranslation(_privateServer ? "Create Private Server" : "Create Public Server");
				break;
		}

		_list = std::make_unique<ScrollableMenuList>();
		_listView = _list.get();
		_list->PaddingBase = 6.0f;
		for (std::size_t i = 0; i < _items.size(); i++) {
			const std::int32_t index = std::int32_t(i);
			auto item = std::make_unique<MenuCustomItem>(32.0f);
			// The row stores an index, not a pointer, and fetches the entry anew on each draw.
			// This relies on `_items` not being reordered once the constructor is done.
			item->Draw = [this, index](IMenuContainer*, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset, bool selected, float) {
				DrawEpisodeEntry(this, canvas, index, selected, rect, charOffset);
			};
			item->OnTouch = [this, index](Vector2f position, Vector2f viewSize) { OnEntryTouched(index, position.X, viewSize.X); };
			_list->Items.push_back(std::move(item));
		}
		if (!_items.empty()) {
			_list->SelectedIndex = 0;
		}
	}

	// Restarts the focus animation and closes an open "Restart episode" choice, so that the choice
	// never carries over to another episode. It starts no picture slide; the keyboard path in
	// OnUpdate() sets that up itself before calling this.
	void EpisodeSelectSection::SelectEntry(std::int32_t index)
	{
		_root->PlaySfx(MenuSelectSound, 0.5f);
		_selectionTime = 0.0f;
		_expanded = false;
		_expandedAnimation = 0.0f;
		_listView->SetSelectedIndex(index, false);
	}

	// Advances the animations first, then handles either the closing fade or the input. At most
	// one action takes effect per update.
	void EpisodeSelectSection::OnUpdate(float timeMult)
	{
		if (_selectionTime < 1.0f) {
			_selectionTime = std::min(_selectionTime + 0.016f * timeMult, 1.0f);
		}
		if (_list != nullptr) {
			_list->OnUpdate(timeMult);
		}
		if (_expanded && _expandedAnimation < 1.0f) {
			_expandedAnimation = std::min(_expandedAnimation + 0.016f * timeMult, 1.0f);
		}
		if (_animatingFromIndex != -1) {
			// Each unit of `timeMult` leaves 93% of the offset, so one update with `timeMult` 2
			// moves as far as two with 1. From 1 the offset falls below 0.01 after 64 unit steps,
			// which ends the slide.
			_slideOffset += (1.0f - std::pow(0.93f, timeMult)) * (0.0f - _slideOffset);
			if (std::abs(_slideOffset) < 0.01f) {
				_animatingFromIndex = -1;
			}
		}
		bool up, down, stepped;
		HandleNavigationRepeat(timeMult, up, down, stepped);

		if (_shouldContinue) {
			// `closing` is true only until the fade crosses the slack, so ContinueEpisode() is
			// called once even though the time keeps falling below it on later updates.
			const bool closing = (_fadeOutTime > ClosedSlack);
			_fadeOutTime -= 0.025f * timeMult;
			if (closing && _fadeOutTime <= ClosedSlack) {
				ContinueEpisode();
			}
			// While the view closes no input is read, so the selection that ContinueEpisode() will
			// look up cannot change.
			return;
		}
		if (_root->ActionHit(PlayerAction::Menu)) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_root->LeaveSection();
			return;
		}
		if (_items.empty() || _listView == nullptr) {
			return;
		}
		if (_root->ActionHit(PlayerAction::Fire)) {
			ExecuteSelected();
			return;
		}
		const std::int32_t selected = GetSelectedIndex();
		if (_root->ActionHit(PlayerAction::Left)) {
			if (_mode != EpisodeSelectMode::CreateServer && _expanded) {
				_root->PlaySfx(MenuSelectSound, 0.5f);
				_expanded = false;
				_expandedAnimation = 0.0f;
			}
		} else if (_root->ActionHit(PlayerAction::Right)) {
			if (_mode != EpisodeSelectMode::CreateServer && !_expanded && selected >= 0 && hasFlag(_items[std::size_t(selected)].Flags, CanContinue)) {
				_root->PlaySfx(MenuSelectSound, 0.5f);
				_expanded = true;
			}
		} else if (_items.size() >= 2 && (up || down)) {
			const std::int32_t count = std::int32_t(_items.size());
			// Wraps at both ends: with 3 entries, up from 0 goes to 2 and down from 2 goes to 0.
			// If both directions are reported, up wins.
			const std::int32_t next = (up ? (selected > 0 ? selected - 1 : count - 1) : (selected + 1 < count ? selected + 1 : 0));
			_animatingFromIndex = selected;
			_slideOffset = (up ? -1.0f : 1.0f);
			SelectEntry(next);
		}
	}

	// The first tap on a row selects it, a further one acts. In a view 400 wide, x from 51 to 349
	// counts; beyond 300, an entry with a continuation opens its restart choice, or restarts if
	// the choice is already open. A tap elsewhere on the row closes an open choice, or else starts
	// the entry.
	void EpisodeSelectSection::OnEntryTouched(std::int32_t index, float x, float viewWidth)
	{
		const float middle = viewWidth * 0.5f;
		if (std::abs(x - middle) > 149.0f || std::size_t(index) >= _items.size()) {
			return;
		}
		if (index != GetSelectedIndex()) {
			SelectEntry(index);
			return;
		}
		if (x > middle + 100.0f && hasFlag(_items[std::size_t(index)].Flags, CanContinue) && _mode != EpisodeSelectMode::CreateServer) {
			if (_expanded) {
				ExecuteSelected();
			} else {
				_root->PlaySfx(MenuSelectSound, 0.5f);
				_expanded = true;
			}
		} else if (_expanded) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_expanded = false;
			_expandedAnimation = 0.0f;
		} else {
			ExecuteSelected();
		}
	}

	void EpisodeSelectSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		if (!_shouldContinue) {
			ScrollableMenuSection::OnTouchEvent(event, viewSize);
		}
	}

	// Checks the entry's flags, then branches in a fixed order: custom levels, server,
	// continuation, new game. The continuation branch either returns or removes the record and
	// falls through to the new game.
	void EpisodeSelectSection::ExecuteSelected()
	{
		const std::int32_t selected = GetSelectedIndex();
		if (selected < 0) {
			return;
		}
		ItemData& item = _items[std::size_t(selected)];
		// Unlocking by cheats opens locked episodes but not missing ones, since those have no
		// first level to load.
		if (hasFlag(item.Flags, IsMissing) || (!hasFlag(item.Flags, IsAvailable) && !PreferencesCache::AllowCheatsUnlock)) {
			return;
		}
		_root->PlaySfx(MenuSelectSound, 0.6f);
		const Episode& episode = item.Description;

		if (hasFlag(item.Flags, IsCustomLevels)) {
			std::unique_ptr<CustomLevelSelectSection> custom;
			switch (_mode) {
				case EpisodeSelectMode::Story: custom = std::make_unique<CustomLevelSelectSection>(false, false, false); break;
				case EpisodeSelectMode::LocalSplitscreen: custom = std::make_unique<CustomLevelSelectSection>(true, false, true); break;
				case EpisodeSelectMode::CreateServer: custom = std::make_unique<CustomLevelSelectSection>(true, _privateServer, false); break;
			}
			// The levels arrive while the list is shown. Without a thread (Run() logs why) the list stays
			// empty and says that no level was found.
			static_cast<void>(custom->StartIndexing());
			_root->SwitchToSection(std::move(custom));
			return;
		}
		const String levelPath = FirstLevelPath(item);
		// Comes before the continuation check, so a server starts from the first level and leaves
		// a saved continuation untouched.
		if (_mode == EpisodeSelectMode::CreateServer) {
			_root->SwitchToSection(std::make_unique<CreateServerOptionsSection>(levelPath, episode.PreviousEpisode, _privateServer));
			return;
		}
		if (hasFlag(item.Flags, CanContinue)) {
			if (!_expanded) {
				if (_mode == EpisodeSelectMode::LocalSplitscreen) {
					// Looked up again because the flag dates from the scan. If the record is gone
					// or its name is no longer accepted, nothing is opened.
					if (const EpisodeContinuationState* continuation = PreferencesCache::GetEpisodeContinue(episode.Name, false);
						continuation != nullptr && IsSafeContentName(continuation->LevelName)) {
						_root->SwitchToSection(std::make_unique<LocalSplitscreenSection>(String::concatenate(episode.Name, "/", continuation->LevelName),
							episode.PreviousEpisode, episode.Name));
					}
				} else {
					// Only starts the fade. At `timeMult` 1 it lasts 40 updates, after which
					// OnUpdate() calls ContinueEpisode().
					_shouldContinue = true;
					_fadeOutTime = 1.0f;
				}
				return;
			}
			// "Restart episode": the continuation goes before the game is set up anew.
			PreferencesCache::RemoveEpisodeContinue(episode.Name);
			// The flag must follow the removed record, or the entry would go on offering a
			// continuation when the player returns to this list.
			item.Flags &= ~std::uint32_t(CanContinue);
			_expandedAnimation = 0.0f;
			_expanded = false;
		}
		if (_mode == EpisodeSelectMode::LocalSplitscreen) {
			_root->SwitchToSection(std::make_unique<LocalSplitscreenSection>(levelPath, episode.PreviousEpisode, StringView()));
		} else {
			_root->SwitchToSection(std::make_unique<StartGameOptionsSection>(levelPath, episode.PreviousEpisode));
		}
	}

	// Runs once the fade has ended, and turns the stored record into the start data of the level.
	// On success `_shouldContinue` stays set, so this section takes no more input.
	void EpisodeSelectSection::ContinueEpisode()
	{
		const std::int32_t selected = GetSelectedIndex();
		if (selected < 0) {
			return;
		}
		ItemData& item = _items[std::size_t(selected)];
		const Episode& episode = item.Description;
		const EpisodeContinuationState* continuation = PreferencesCache::GetEpisodeContinue(episode.Name, false);
		if (continuation == nullptr || !IsSafeContentName(continuation->LevelName)) {
			// The record went (or never named a level of ours) while the view closed: back to the list, nothing starts.
			LOGW("Episode \"{}\" has no continuation to start", episode.Name);
			item.Flags &= ~std::uint32_t(CanContinue);
			_shouldContinue = false;
			_fadeOutTime = 0.0f;
			return;
		}

		LevelInitialization levelInit;
		levelInit.LevelName = String::concatenate(episode.Name, "/", continuation->LevelName);
		levelInit.LastEpisodeName = String();
		levelInit.IsLocalSession = true;
		levelInit.GameMode = Zelk2::Multiplayer::MpGameMode::None;
		// One value carries both: the low four bits are the difficulty, the bits above them the
		// player type. 0x21 gives difficulty 1 and type 2.
		levelInit.Difficulty = GameDifficulty(continuation->PlayerTypeAndDifficulty & 0x0F);
		levelInit.IsReforged = PreferencesCache::EnableReforgedGameplay;
		levelInit.CheatsUsed = (continuation->Flags & EpisodeEndState::FlagCheatsUsed) != 0;
		levelInit.ElapsedMilliseconds = continuation->ElapsedMilliseconds;
		PlayerCarryOver& player = levelInit.PlayerCarryOvers[0];
		player.Type = std::uint8_t(continuation->PlayerTypeAndDifficulty >> 4);
		player.Lives = continuation->Lives;
		player.Score = continuation->Score;
		// The record is packed: its arrays are copied as bytes, never bound to references.
		std::memcpy(player.Gems, continuation->Gems, sizeof(player.Gems));
		// The sizes are those of the destination, so the record's arrays must be at least as
		// large.
		std::memcpy(player.Ammo, continuation->Ammo, sizeof(player.Ammo));
		std::memcpy(player.WeaponUpgrades, continuation->WeaponUpgrades, sizeof(player.WeaponUpgrades));
		_root->ChangeLevel(std::move(levelInit));
	}

	void EpisodeSelectSection::OnDraw(Canvas* canvas)
	{
		ScrollableMenuSection::OnDraw(canvas);
	}

	// `grow` from 0 to 1 adds up to 100 pixels to both sides of the picture, 50 at each edge
	// because it is centred. `extraHeight` stretches the height alone.
	void EpisodeSelectSection::DrawBackgroundImage(const Vorn::Texture& texture, float x, float y, float grow, float extraHeight, std::uint16_t z,
		float tint, float alpha, float slide)
	{
		const Vector2f size(float(texture.GetWidth()) + 100.0f * grow, float(texture.GetHeight()) + extraHeight + 100.0f * grow);
		_root->DrawTexture(texture, x + slide, y, z, Alignment::Center, size, Colorf(tint, tint, tint, alpha));
	}

	void EpisodeSelectSection::OnDrawClipped(Canvas* canvas)
	{
		const Vorn::Vector2i view = canvas->ViewSize;
		if (_items.empty()) {
			std::int32_t charOffset = 0;
			_root->DrawStringShadow(Vorn::I18n::Get().GetTranslation("No episode found!"), charOffset, float(view.X) * 0.5f, float(view.Y) * 0.55f, 700,
				Alignment::Center, Colorf(0.62f, 0.44f, 0.34f, 0.5f), 0.9f, 0.4f, 0.6f, 0.6f, 0.8f, 0.88f, 1.0f);
			return;
		}

		const Vorn::Recti bounds = _root->GetContentBounds();
		const Vorn::Rectf safe = ApplySafeArea(Vorn::Rectf(0.0f, 0.0f, float(view.X), float(view.Y)), view);
		const float x = float(bounds.X) + float(bounds.W) * 0.5f;
		const float y = safe.Y + 0.7f * safe.H;
		const float k = 6.0f * _expandedAnimation;
		const float grow = (k > 1.0f ? 1.0f : std::max((3.0f - 2.0f * k) * k * k, 0.0f));
		// A safe area 505 high gives 100 extra pixels; at 405 or less the picture keeps its own
		// height.
		const float extraHeight = float(std::max(0, std::int32_t(safe.H) - PictureHeightBase));
		const float tint = 0.4f - 0.1f * grow;

		auto drawFrame = [&](const Vorn::Texture& texture) {
			// Two pixels larger than the picture in both directions, which leaves a border of one
			// pixel around it.
			const Vector2f size(float(texture.GetWidth()) + 100.0f * grow + 2.0f, float(texture.GetHeight()) + extraHeight + 100.0f * grow + 2.0f);
			_root->DrawSolid(x, y, 540, Alignment::Center, size, Colorf(1.0f, 1.0f, 1.0f, 0.26f));
		};
		const std::int32_t selected = GetSelectedIndex();
		const Vorn::Texture* current = (selected >= 0 ? _items[std::size_t(selected)].Description.TitleImageLinear.get() : nullptr);
		// The previous picture may belong to the entry selected now, when a tap goes back to it
		// during a slide. It is then left out, so that the same picture is not drawn twice.
		const Vorn::Texture* previous = (_animatingFromIndex >= 0 && _animatingFromIndex != selected && std::size_t(_animatingFromIndex) < _items.size()
				? _items[std::size_t(_animatingFromIndex)].Description.TitleImageLinear.get()
				: nullptr);
		if (previous != nullptr) {
			drawFrame(*previous);
			DrawBackgroundImage(*previous, x, y, grow, extraHeight, 549, tint, 1.0f, 0.0f);
			if (current != nullptr) {
				// The new picture starts 50 pixels to the side at half opacity and settles in the
				// middle at full opacity. With an offset of 0.5 it stands 25 pixels away at 0.75.
				DrawBackgroundImage(*current, x, y, grow, extraHeight, 550, tint, std::clamp(1.0f - 0.5f * std::abs(_slideOffset), 0.0f, 1.0f),
					50.0f * _slideOffset);
			}
		} else if (current != nullptr) {
			drawFrame(*current);
			DrawBackgroundImage(*current, x, y, grow, extraHeight, 550, tint, 1.0f, 0.0f);
		}

		ScrollableMenuSection::OnDrawClipped(canvas);
	}

	void EpisodeSelectSection::OnDrawOverlay(Canvas* canvas)
	{
		if (_shouldContinue) {
			DrawTransitionOverlay(canvas, _fadeOutTime);
		}
	}

	// Draws one row in one of four forms: missing, not selected, selected and playable, or
	// selected and locked. `_selectionTime` and `_expandedAnimation` belong to the section as a
	// whole and are applied only to the selected row.
	void EpisodeSelectSection::DrawEpisodeEntry(EpisodeSelectSection* section, Canvas* canvas, std::int32_t index, bool selected, const Vorn::Rectf& rect,
		std::int32_t& charOffset)
	{
		IMenuContainer* root = section->_root;
		if (root == nullptr || index < 0 || std::size_t(index) >= section->_items.size()) {
			return;
		}
		const ItemData& item = section->_items[std::size_t(index)];
		const Episode& episode = item.Description;
		const float cx = rect.X + rect.W * 0.5f;
		const float cy = rect.Y + rect.H * 0.5f;
		const float focus = section->_selectionTime;
		const float expand = section->_expandedAnimation;
		const float scale = focusScale(focus);
		// The marks are placed by this count instead of the measured text width, so their
		// distances are estimates.
		const float nameLength = float(episode.DisplayName.size());

		if (hasFlag(item.Flags, IsMissing)) {
			const Colorf missing(0.51f, 0.51f, 0.51f, 0.35f);
			if (selected) {
				root->DrawStringGlow(episode.DisplayName, charOffset, cx, cy, 700, Alignment::Center, missing, 0.9f, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f, 1.0f);
			} else {
				root->DrawStringShadow(episode.DisplayName, charOffset, cx, cy, 700, Alignment::Center, missing, 0.9f, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f, 1.0f);
			}
			return;
		}

		const bool playable = hasFlag(item.Flags, IsAvailable) || PreferencesCache::AllowCheatsUnlock;
		if (!selected) {
			root->DrawStringShadow(episode.DisplayName, charOffset, cx, cy, 700, Alignment::Center, Font::DefaultColor, 0.9f, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f,
				1.0f);
		} else if (playable) {
			const float shown = revealed(expand);
			if (const Vorn::Texture* image = episode.TitleImage.get()) {
				// Title pictures are drawn at about half size: 0.55 once the focus animation has
				// ended, and 0.44 when the restart choice is fully shown.
				const float shrink = scale * (1.0f - 0.2f * shown) * 0.5f;
				const Vector2f size(float(image->GetWidth()) * shrink, float(image->GetHeight()) * shrink);
				root->DrawTexture(*image, cx, cy + 2.2f, 708, Alignment::Center, size * 1.02f, Colorf(0.0f, 0.0f, 0.0f, 0.26f - 0.1f * shown));
				const float bright = 1.0f - 0.4f * shown;
				root->DrawTexture(*image, cx, cy, 710, Alignment::Center, size, Colorf(bright, bright, bright, 1.0f));
			} else {
				Colorf color = Font::RandomColor;
				color.A = 0.5f - 0.15f * shown;
				root->DrawStringGlow(episode.DisplayName, charOffset, cx, cy, 710, Alignment::Center, color, scale, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f, 1.0f);
			}
			if (section->_mode != EpisodeSelectMode::CreateServer && hasFlag(item.Flags, CanContinue)) {
				// A name of 10 at scale 1.1 puts the mark at 13 * 2.8 * 1.1 = 40 pixels right of
				// the centre, and at 80 in views wider than 399.
				const float markX = cx + (nameLength + 3.0f) * 2.8f * scale + (canvas != nullptr && canvas->ViewSize.X > 399 ? 40.0f : 0.0f);
				// Rises from 0.3 to 0.5 and meets the constant at focus 0.4, so there is no
				// visible jump.
				const float markAlpha = (focus < 0.4f ? (0.6f + focus) * 0.5f : 0.5f);
				root->DrawStringShadow(">", charOffset, markX - 12.0f * shown, cy, 720, Alignment::Right, Colorf(0.5f, 0.5f, 0.5f, markAlpha), 0.8f);
				if (section->_expanded) {
					const StringView restart = Vorn::I18n::Get().GetTranslation("Restart episode");
					const float width = root->MeasureString(restart, 0.8f).X;
					const float restartScale = (expand <= 0.0f ? 0.0f : (expand >= 1.0f ? 0.8f : EaseOutElastic(expand) * 0.8f));
					const float restartAlpha = (shown < 0.6f ? (shown + 0.4f) * 0.5f : 0.5f);
					root->DrawStringShadow(restart, charOffset, markX + width * 0.5f - 2.0f, cy, 722, Alignment::Center, Colorf(0.62f, 0.44f, 0.34f, restartAlpha),
						restartScale, 0.4f, 0.6f, 0.6f, 0.6f, 0.8f, 1.0f);
				}
			}
		} else {
			Colorf locked = Font::RandomColor;
			locked.A = 0.36f;
			root->DrawStringGlow(episode.DisplayName, charOffset, cx, cy, 710, Alignment::Center, locked, scale, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f, 1.0f);
			// Rises from 0.2 to full opacity at focus 0.4, then drops to 0.5 at focus 0.5 and
			// stays there, so the hint flashes briefly on selection.
			const float hintAlpha = (focus < 0.5f ? std::clamp(2.0f * focus + 0.2f, 0.0f, 1.0f) : 0.5f);
			// Stays null when the required episode is not in the list; the hint then cannot name
			// it and says only that the episode is locked.
			const ItemData* previous = nullptr;
			if (!episode.PreviousEpisode.empty()) {
				for (const ItemData& other : section->_items) {
					if (StringView(other.Description.Name) == StringView(episode.PreviousEpisode)) {
						previous = &other;
						break;
					}
				}
			}
			const String hint = (previous != nullptr
					? Vorn::I18n::Get().GetTranslationFormatted("You must complete \"{}\" first!", previous->Description.DisplayName)
					: String(Vorn::I18n::Get().GetTranslation("Episode is locked!")));
			root->DrawStringShadow(hint, charOffset, cx, cy, 720, Alignment::Center, Colorf(0.66f, 0.42f, 0.32f, hintAlpha), 0.7f * scale, 0.7f, 1.1f, 1.1f,
				0.4f, 0.9f, 1.0f);
		}

		if (hasFlag(item.Flags, IsAvailable) && hasFlag(item.Flags, IsCompleted)) {
			// The mark is tinted black for a completion with cheats, otherwise it keeps its own
			// colours.
			const Colorf color = (hasFlag(item.Flags, CompletedWithCheats) ? Colorf(0.0f, 0.0f, 0.0f, 1.0f) : Colorf(1.0f, 1.0f, 1.0f, 1.0f));
			const float length = nameLength + 3.0f;
			if (selected) {
				const StringView name = episode.Name;
				// Adjusts the distance for single episodes: below 1 the mark moves closer to the
				// centre, above 1 further out.
				const float factor = (name == "prince" || name == "share" ? 0.8f : (name == "flash" ? 1.5f : 1.0f));
				// For a name of 10, scale 1.1 and factor 1 the mark ends 47.2 pixels left of the
				// centre. That matches the unselected row below, so it does not shift once the
				// focus animation has settled. An open restart choice moves it 6.24 pixels
				// inwards.
				const float x = cx + 10.0f - (scale - 0.12f * std::min(6.0f * expand, 1.0f)) * 4.0f * length * factor;
				root->DrawElement(MenuElement::CompletedMark, 0, x, cy - 2.0f, 620, Alignment::Right, color, scale, scale);
			} else {
				root->DrawElement(MenuElement::CompletedMark, 0, cx + 10.0f - 1.1f * 4.0f * length, cy - 2.0f, 610, Alignment::Right, color, 0.7f, 0.7f);
			}
		}
	}
}
