/*
 * Lists the level files found in up to three content roots and starts the chosen one. After
 * StartIndexing(), a second thread runs ScanLevels(), which appends entries to `_items` and sorts
 * them at the end, while the main thread can already draw and select among them. `_itemsLock`
 * guards the entries; methods ending in Locked, and DrawPreview(), expect the caller to hold it.
 * `_selectedIndex` is also the stop signal: the destructor sets it to -1 and joins the thread.
 * Drawing stores the row positions that key scrolling and taps read afterwards.
 */
#include "Zelk2/UI/Menu/CustomLevelSelectSection.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Formats/LevelPreview.h"
#include "Zelk2/Formats/LevelReader.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Multiplayer/CreateServerOptionsSection.h"
#include "Zelk2/UI/Menu/Multiplayer/LocalSplitscreenSection.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/Menu/StartGameOptionsSection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Vorn::Colorf;
using Vorn::Vector2f;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** Level files are opened with this much buffering. */
		constexpr std::int32_t LevelFileBuffer = 8192;
		/** A touch this close to the top of the view goes back. */
		constexpr float BackBandHeight = 80.0f;
		/** Rows are this far apart. */
		constexpr float RowHeight = 20.0f;
		/** A release this close to where the touch began, this soon, is a tap. */
		constexpr float TapDistance = 10.0f;
		constexpr float TapFrames = 60.0f;
		/** A tap this close to a row's middle, vertically, is on that row. */
		constexpr float TapReach = 22.0f;
		/** A drag's speed is kept in these units: pixels per frame ÷ 0.004. */
		constexpr float SpeedUnit = 0.004f;
		/** What the drag's speed loses every frame; the float just above 28. */
		const float SpeedDecay = std::bit_cast<float>(0x41E00001u);

		// Shared by all sections and read on the scanning thread, hence atomic; null means no
		// hook.
		std::atomic<CustomLevelSelectSection::FileScannedHook> fileScannedHook{nullptr};

		/** Byte-wise over the common prefix, then the shorter first. */
		bool levelNameLess(const String& a, const String& b)
		{
			// Bytes decide, so capitals go first: "Zoo" stands before "ant", and "Cave" before
			// "Cave2". An empty name skips memcmp(), as its data pointer need not be valid.
			const std::size_t common = std::min(a.size(), b.size());
			const int order = (common > 0 ? std::memcmp(a.data(), b.data(), common) : 0);
			return (order != 0 ? order < 0 : a.size() < b.size());
		}

		/** 0 before the selection animation starts, 1 once it has ended, the elastic curve between. */
		float easedSelection(float animation)
		{
			return (animation <= 0.0f ? 0.0f : (animation >= 1.0f ? 1.0f : EaseOutElastic(animation)));
		}
	}

	// Only prepares the state; the scan waits for StartIndexing(). The unlock preference is copied
	// here, like the roots, so the scanning thread does not read it from the cache while it runs.
	CustomLevelSelectSection::CustomLevelSelectSection(bool multiplayer, bool privateServer, bool localSplitscreen)
		: _multiplayer(multiplayer), _privateServer(privateServer), _localSplitscreen(localSplitscreen), _selectedIndex(0), _selectionAnimation(0.0f),
			_scrollOffset(0.0f), _contentHeight(0.0f), _visibleHeight(0.0f), _touchTime(0.0f), _touchSpeed(0.0f), _pressedCount(0), _noiseCooldown(0.0f),
			_touchDirection(0), _previewSize(0, 0), _previewLoadTime(0.0f), _formattedCount(0), _unlockHidden(PreferencesCache::AllowCheatsUnlock),
			_indexingComplete(false)
	{
		// The scanning thread reads copies: the resolver's paths belong to the main thread.
		const ContentResolver& resolver = ContentResolver::Get();
		_roots[0] = resolver.GetUserContentPath();
		_roots[1] = resolver.GetContentPath();
		_roots[2] = resolver.GetCachePath();
	}

	CustomLevelSelectSection::~CustomLevelSelectSection()
	{
		// The order matters: -1 makes ScanLevels() stop before its next file, and the join keeps
		// the members alive until the thread has left them.
		_selectedIndex.store(-1, std::memory_order_release);
		// False when no thread was started: the scan was never running.
		static_cast<void>(_indexingThread.Join());
	}

	void CustomLevelSelectSection::SetFileScannedHook(FileScannedHook hook)
	{
		fileScannedHook.store(hook);
	}

	bool CustomLevelSelectSection::StartIndexing()
	{
		return _indexingThread.Run(&CustomLevelSelectSection::IndexingThread, this);
	}

	void CustomLevelSelectSection::IndexingThread(void* section)
	{
		Vorn::Thread::SetCurrentName("Level indexing");
		static_cast<CustomLevelSelectSection*>(section)->ScanLevels();
	}

	void CustomLevelSelectSection::ScanLevels()
	{
		if (_multiplayer && !_localSplitscreen) {
			ItemData playlist;
			playlist.LevelName = PlaylistEntry;
			std::lock_guard lock(_itemsLock);
			_items.push_back(std::move(playlist));
		}

		std::unordered_set<std::string> seen;
		for (const String& root : _roots) {
			if (root.empty()) {
				continue;
			}
			const String folder = FileSystem::CombinePath({root, "Episodes", "unknown"});
			for (StringView path : FileSystem::Directory(folder, FileSystem::EnumerationOptions::SkipDirectories)) {
				// Stopped by the section's end, or by the program's before the main thread gets to it.
				if (_selectedIndex.load(std::memory_order_acquire) < 0 || Vorn::Application::IsTerminationRequested()) {
					_indexingComplete.store(true, std::memory_order_release);
					return;
				}
				const StringView fileName = FileSystem::GetFileName(path);
				// The first root with a file name wins, in the order user content, content, cache.
				// The name is noted before AddLevel() judges the file, so a rejected file still
				// hides its namesakes in later roots.
				if (!seen.emplace(fileName.data(), fileName.size()).second) {
					continue;
				}
				AddLevel(path);
				// Runs on the scanning thread with no lock held, for rejected files too.
				if (FileScannedHook hook = fileScannedHook.load()) {
					hook(*this, path);
				}
			}
		}

		if (_selectedIndex.load(std::memory_order_acquire) >= 0) {
			std::lock_guard lock(_itemsLock);
			SortItemsLocked();
		}
		// Stored last, with release order, so a thread that reads true with acquire order also
		// sees the finished list.
		_indexingComplete.store(true, std::memory_order_release);
	}

	// With selection 0 on "b" in the list b, c, a, the sort gives a, b, c and the index becomes 1.
	// The main thread changes the selection under the same lock, so only the destructor's -1 can
	// arrive in between.
	void CustomLevelSelectSection::SortItemsLocked()
	{
		// The selection follows its level through the sort; the playlist entry is the one without a path.
		std::int32_t selected = _selectedIndex.load(std::memory_order_relaxed);
		const bool hasSelection = (selected >= 0 && std::size_t(selected) < _items.size());
		String selectedName, selectedPath;
		if (hasSelection) {
			selectedName = _items[std::size_t(selected)].LevelName;
			selectedPath = _items[std::size_t(selected)].LevelPath;
		}
		std::sort(_items.begin(), _items.end(), [](const ItemData& a, const ItemData& b) { return levelNameLess(a.LevelName, b.LevelName); });
		if (hasSelection) {
			for (std::size_t i = 0; i < _items.size(); i++) {
				if (StringView(_items[i].LevelPath) == StringView(selectedPath) && StringView(_items[i].LevelName) == StringView(selectedName)) {
					// Not over the destructor's -1.
					_selectedIndex.compare_exchange_strong(selected, std::int32_t(i));
					break;
				}
			}
		}
		// Entries moved: the main thread looks at every one again for names still to format.
		_formattedCount = 0;
	}

	// Runs on the scanning thread. Opening and reading happen without the lock, which is taken
	// just to append, so a slow file does not hold up drawing.
	void CustomLevelSelectSection::AddLevel(StringView path)
	{
		if (FileSystem::GetExtension(path) != "qzl") {
			return;
		}
		std::unique_ptr<Haxel::IO::FileStream> stream = FileSystem::OpenRead(path, LevelFileBuffer);
		HX_ASSERT(stream->IsValid(), , "Cannot open file for reading");

		Formats::LevelFileHeader header;
		if (!Formats::LevelReader::ReadHeader(*stream, header)) {
			LOGW("Level \"{}\" has invalid signature or unsupported version", path);
			return;
		}
		// Hidden levels need the unlock and multiplayer levels a multiplayer list; a level with
		// neither flag is listed in both kinds of list.
		if ((header.LevelFlags & Formats::LevelFlags::Hidden) != 0 && !_unlockHidden) {
			return;
		}
		if ((header.LevelFlags & Formats::LevelFlags::Multiplayer) != 0 && !_multiplayer) {
			return;
		}

		ItemData item;
		Formats::ReadLevelNames(*stream, header, path, item.DisplayName, item.Author);
		item.LevelName = FileSystem::GetFileNameWithoutExtension(FileSystem::GetFileName(path));
		item.LevelPath = path;
		std::lock_guard lock(_itemsLock);
		_items.push_back(std::move(item));
	}

	// Joins name and author once per entry: "Caves" and "X" become "Caves by X" in English, and
	// the emptied Author keeps a second pass from joining again. `_formattedCount` skips the
	// entries already seen, until a sort sets it back to 0.
	void CustomLevelSelectSection::FormatDisplayNamesLocked()
	{
		for (std::size_t i = _formattedCount; i < _items.size(); i++) {
			ItemData& item = _items[i];
			if (!item.Author.empty()) {
				item.DisplayName = FormatTranslated2("{} by {}", item.DisplayName, item.Author);
				item.Author = String();
			}
		}
		_formattedCount = _items.size();
	}

	std::size_t CustomLevelSelectSection::GetItemCount() const
	{
		std::lock_guard lock(_itemsLock);
		return _items.size();
	}

	// Returns a copy, as the scanning thread may move the entries once the lock is released.
	// `index` is not checked; one below an earlier GetItemCount() stays in range, since entries
	// are never removed, but a sort may put another level there.
	CustomLevelSelectSection::ItemData CustomLevelSelectSection::GetItem(std::size_t index) const
	{
		std::lock_guard lock(_itemsLock);
		return _items[index];
	}

	Vorn::Recti CustomLevelSelectSection::GetClipRectangle(const Vorn::Recti& contentBounds)
	{
		return Vorn::Recti(contentBounds.X, contentBounds.Y + 30, contentBounds.W, contentBounds.H - 71);
	}

	void CustomLevelSelectSection::OnShow(IMenuContainer* root)
	{
		MenuSection::OnShow(root);
		// Also holds back the key repeat in OnUpdate(), which waits for this animation.
		_selectionAnimation = 0.0f;
	}

	void CustomLevelSelectSection::OnUpdate(float timeMult)
	{
		if (_root == nullptr) {
			return;
		}
		if (_selectionAnimation < 1.0f) {
			_selectionAnimation = std::min(_selectionAnimation + 0.016f * timeMult, 1.0f);
		}
		UpdateTouchInertia(timeMult);
		if (_noiseCooldown > 0.0f) {
			_noiseCooldown -= timeMult;
		}

		std::int32_t previewIndex = -1;
		std::size_t count;
		{
			std::lock_guard lock(_itemsLock);
			FormatDisplayNamesLocked();
			count = _items.size();
			const std::int32_t selected = _selectedIndex.load(std::memory_order_relaxed);
			if (selected >= 0 && std::size_t(selected) < count && StringView(_items[std::size_t(selected)].LevelPath) != StringView(_previewLevel)) {
				// Counts only while the selected path differs from the last one loaded. The wait
				// keeps fast scrolling from reading a file at every step, and the file is read
				// after this block, without the lock.
				_previewLoadTime += timeMult;
				if (_previewLoadTime > PreviewDelay) {
					_previewLoadTime = 0.0f;
					previewIndex = selected;
				}
			}
		}
		if (previewIndex >= 0) {
			LoadPreview(previewIndex);
		}

		if (_root->ActionHit(PlayerAction::Menu)) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_root->LeaveSection();
			return;
		}
		if (count == 0) {
			return;
		}
		if (_root->ActionHit(PlayerAction::Fire)) {
			ExecuteSelected();
		} else if (count >= 2) {
			std::lock_guard lock(_itemsLock);
			// The selection animation doubles as the repeat clock. The first step sets
			// `_pressedCount` to 6, so the next comes at 1 - 0.576 = 0.424, 27 frames on at 0.016
			// a frame. The count then stays at 10, giving 0.04 and a step every 3 frames, until
			// both directions are released.
			const float repeatAt = 1.0f - 0.096f * float(_pressedCount);
			if (_root->ActionPressed(PlayerAction::Up)) {
				if (_root->ActionHit(PlayerAction::Up) || _selectionAnimation >= repeatAt) {
					MoveSelectionLocked(-1);
				}
			} else if (_root->ActionPressed(PlayerAction::Down)) {
				if (_root->ActionHit(PlayerAction::Down) || _selectionAnimation >= repeatAt) {
					MoveSelectionLocked(1);
				}
			} else {
				_pressedCount = 0;
			}
		}
		_touchTime += timeMult;
	}

	// Needs `_root` and a list that is not empty. Past either end the selection wraps: of 5
	// levels, Up from 0 goes to 4.
	void CustomLevelSelectSection::MoveSelectionLocked(std::int32_t direction)
	{
		// Held keys can step every 3 frames, so the sound is limited to once in 10.
		if (_noiseCooldown <= 0.0f) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_noiseCooldown = 10.0f;
		}
		_selectionAnimation = 0.0f;
		const std::int32_t last = std::int32_t(_items.size()) - 1;
		const std::int32_t selected = std::clamp(_selectedIndex.load(std::memory_order_relaxed), 0, last);
		std::int32_t next = selected + direction;
		// Looks half a row beyond the new entry, so that the list scrolls before the selection
		// reaches the edge; a wrap goes without this lead.
		float offset = 10.0f * float(direction);
		if (next < 0 || next > last) {
			next = (direction < 0 ? last : 0);
			offset = 0.0f;
		}
		_selectedIndex.store(next, std::memory_order_relaxed);
		EnsureVisibleLocked(offset);
		_pressedCount = std::min(_pressedCount + 6, 10);
	}

	// Coasts the list after a drag. A speed of 500 units moves it 500 * 0.004 = 2 pixels a frame
	// and, losing about 28 a frame, runs out after 18 frames. At either end the list turns back
	// with a fifth of the speed. While a finger is down the speed still falls, but does not move
	// the list.
	void CustomLevelSelectSection::UpdateTouchInertia(float timeMult)
	{
		if (_touchSpeed <= 0.0f) {
			return;
		}
		const bool touching = (_touchStart.X != 0.0f || _touchStart.Y != 0.0f);
		if (!touching && _contentHeight > _visibleHeight) {
			const float candidate = _scrollOffset + float(_touchDirection) * _touchSpeed * SpeedUnit * timeMult;
			const float end = _visibleHeight - _contentHeight;
			if (_touchDirection < 0 && candidate < end) {
				_scrollOffset = end;
				_touchDirection = 1;
				_touchSpeed *= 0.2f;
			} else if (_touchDirection > 0 && candidate > 0.0f) {
				_scrollOffset = 0.0f;
				_touchDirection = -1;
				_touchSpeed *= 0.2f;
			} else {
				_scrollOffset = candidate;
			}
		}
		_touchSpeed = std::max(_touchSpeed - SpeedDecay * timeMult, 0.0f);
	}

	void CustomLevelSelectSection::EnsureVisible(float offset)
	{
		std::lock_guard lock(_itemsLock);
		EnsureVisibleLocked(offset);
	}

	// Relies on the row's Y from the last draw. With bounds from 0 to 300 the limits are 41 and
	// 248: a row at 243 reached downwards counts as 253, so the list moves up by 5. An offset
	// beyond the list's ends is brought back by the next OnDrawClipped().
	void CustomLevelSelectSection::EnsureVisibleLocked(float offset)
	{
		const std::int32_t selected = _selectedIndex.load(std::memory_order_relaxed);
		if (_root == nullptr || selected < 0 || std::size_t(selected) >= _items.size()) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const std::int32_t y = std::int32_t(_items[std::size_t(selected)].Y + offset);
		// Screen rows grow downwards: a row above the list's top scrolls the list down, one below its bottom up.
		if (y < bounds.Y + 41) {
			_scrollOffset += float(bounds.Y + 41 - y);
		} else if (y > bounds.Y + bounds.H - 52) {
			_scrollOffset += float(bounds.Y + bounds.H - 52 - y);
		}
	}

	void CustomLevelSelectSection::ExecuteSelected()
	{
		if (_root == nullptr) {
			return;
		}
		String level;
		{
			std::lock_guard lock(_itemsLock);
			const std::int32_t selected = _selectedIndex.load(std::memory_order_relaxed);
			if (selected < 0 || std::size_t(selected) >= _items.size()) {
				return;
			}
			const ItemData& item = _items[std::size_t(selected)];
			// The file caves.qzl is passed on as "unknown/caves", the playlist entry by its bare
			// name.
			level = (item.LevelPath.empty() ? String(item.LevelName) : String::concatenate("unknown/", item.LevelName));
		}
		_root->PlaySfx(MenuSelectSound, 0.6f);
		// Tested before `_multiplayer`, since both may be set.
		if (_localSplitscreen) {
			_root->SwitchToSection(std::make_unique<LocalSplitscreenSection>(level, StringView(), StringView()));
		} else if (_multiplayer) {
			_root->SwitchToSection(std::make_unique<CreateServerOptionsSection>(level, StringView(), _privateServer));
		} else {
			_root->SwitchToSection(std::make_unique<StartGameOptionsSection>(level, StringView()));
		}
	}

	void CustomLevelSelectSection::LoadPreview(std::int32_t index)
	{
		// The old picture goes first, so an early return below leaves no preview.
		_previewTexture.reset();
		_previewSize = Vorn::Vector2i(0, 0);
		{
			std::lock_guard lock(_itemsLock);
			// Checked anew, as the lock was free after the caller chose `index`. If a sort has put
			// another level there, OnUpdate() finds the paths different and loads again.
			if (index < 0 || std::size_t(index) >= _items.size()) {
				return;
			}
			// Set before the file is read: a level without a usable preview then matches the
			// selection in OnUpdate() and is not tried again and again.
			_previewLevel = _items[std::size_t(index)].LevelPath;
		}
		if (_previewLevel.empty()) {
			return;
		}
		std::unique_ptr<Haxel::IO::FileStream> stream = FileSystem::OpenRead(_previewLevel, LevelFileBuffer);
		if (!stream->IsValid()) {
			return;
		}
		Formats::LevelPreview preview;
		if (!Formats::ReadLevelPreview(*stream, preview)) {
			return;
		}
		auto texture = std::make_unique<Vorn::Texture>();
		if (!texture->Initialize("LevelPreview", Vorn::PixelFormat::RGBA8, preview.Width, preview.Height) ||
			!texture->UploadSubImage(preview.Pixels.get(), 0, 0, preview.Width, preview.Height)) {
			return;
		}
		texture->SetMinFiltering(Vorn::SamplerFilter::Linear);
		texture->SetMagFiltering(Vorn::SamplerFilter::Nearest);
		_previewTexture = std::move(texture);
		_previewSize = Vorn::Vector2i(preview.Width, preview.Height);
	}

	void CustomLevelSelectSection::OnDraw(Canvas* canvas)
	{
		(void)canvas;
		if (_root == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float centerX = float(bounds.X) + float(bounds.W) * 0.5f;
		DrawMenuPanel(_root, centerX, float(bounds.Y + 31), float(bounds.Y + bounds.H - 42));
		std::int32_t charOffset = 0;
		_root->DrawStringShadow(Vorn::I18n::Get().GetTranslation("Play Custom Levels"), charOffset, centerX, float(bounds.Y + 10), 700,
			Alignment::Center, Colorf(0.46f, 0.46f, 0.46f, 0.5f), 0.9f, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f);
	}

	void CustomLevelSelectSection::OnDrawClipped(Canvas* canvas)
	{
		(void)canvas;
		if (_root == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float x = float(bounds.X);
		const float w = float(bounds.W);
		const float centerX = x + w * 0.5f;
		const float top = float(bounds.Y + 31);
		const float bottom = float(bounds.Y + bounds.H - 42);
		std::int32_t charOffset = 0;

		// Held for the whole drawing, so the scan cannot add or move entries under the loop.
		std::lock_guard lock(_itemsLock);
		if (_items.empty()) {
			_root->DrawStringShadow(Vorn::I18n::Get().GetTranslation("No custom level found!"), charOffset, centerX, float(bounds.Y) + 0.33f * float(bounds.H),
				700, Alignment::Center, Colorf(0.62f, 0.44f, 0.34f, 0.5f), 0.9f, 0.4f, 0.6f, 0.6f, 0.8f, 0.88f);
			return;
		}

		_visibleHeight = bottom - top;
		// Brings whatever keys and touches added back into range. With bounds 300 high and 20
		// levels, 258 - 31 = 227 of 412 pixels are visible, so the offset lies between -185 and 0;
		// a list that fits stays at 0. `_contentHeight` is still that of the previous draw.
		_scrollOffset = (_contentHeight > _visibleHeight ? std::clamp(_scrollOffset, _visibleHeight - _contentHeight, 0.0f) : 0.0f);
		// Under a width of 460 the names start 20 pixels from the edge, which leaves no room for a
		// preview; at 460 they start at 115.
		const float nameColumn = (w < 460.0f ? x + 20.0f : x + 0.25f * w);
		const float displayColumn = (w < 460.0f ? x + 0.44f * w : x + 0.52f * w);
		const std::int32_t selected = _selectedIndex.load(std::memory_order_relaxed);
		const StringView playlistCaption = Vorn::I18n::Get().GetTranslation("Create server from playlist");

		float rowY = top + 12.0f + _scrollOffset;
		for (std::size_t i = 0; i < _items.size(); i++, rowY += RowHeight) {
			ItemData& item = _items[i];
			// Stored before the row can be skipped, as EnsureVisibleLocked() and OnTap() read the
			// rows out of sight too.
			item.Y = rowY;
			if (rowY <= top - RowHeight || rowY >= bottom + RowHeight) {
				continue;
			}
			const bool isPlaylist = item.LevelPath.empty();
			const StringView name = (isPlaylist ? playlistCaption : StringView(item.LevelName));
			if (std::int32_t(i) == selected) {
				_root->DrawElement(MenuElement::Glow, 0, centerX, rowY, 400, Alignment::Center, Colorf(1.0f, 1.0f, 1.0f, 0.2f), 26.0f, 3.0f, true);
				const float eased = easedSelection(_selectionAnimation);
				// The name grows from 0.7 to 0.82 while it slides in from the right: a display
				// name of 20 bytes starts it 5 pixels off.
				const float scale = 0.7f + 0.12f * eased;
				const float shift = 0.25f * float(item.DisplayName.size()) * (1.0f - eased);
				_root->DrawStringShadow(name, charOffset, nameColumn + shift, rowY, 710, Alignment::Left, Font::RandomColor, scale, 0.7f, 1.1f, 1.1f, 0.4f,
					0.9f);
				DrawPreview(x, nameColumn, rowY);
			} else {
				_root->DrawStringShadow(name, charOffset, nameColumn, rowY, 700, Alignment::Left, Font::DefaultColor, 0.7f, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f);
			}
			if (!isPlaylist) {
				_root->DrawStringShadow(item.DisplayName, charOffset, displayColumn, rowY, 708, Alignment::Left, Font::DefaultColor, 0.7f, 0.0f, 4.0f, 4.0f,
					0.4f, 1.0f);
			}
		}

		_contentHeight = 12.0f + RowHeight * float(_items.size());
		if (_items.front().Y < 41.0f) {
			DrawScrollShade(_root, centerX, top);
		}
		if (_items.back().Y > bottom - 10.0f) {
			DrawScrollShade(_root, centerX, bottom);
		}
	}

	void CustomLevelSelectSection::DrawPreview(float x, float nameColumn, float rowY)
	{
		const std::int32_t selected = _selectedIndex.load(std::memory_order_relaxed);
		// Until OnUpdate() loads the new level, the texture may belong to the previous selection;
		// it is not drawn beside the wrong name.
		if (_previewTexture == nullptr || _previewSize.X <= 0 || _previewSize.Y <= 0 ||
			StringView(_items[std::size_t(selected)].LevelPath) != StringView(_previewLevel)) {
			return;
		}
		// The gap between 6 pixels from the left edge and 8 before the names: 115 - 14 = 101 at a
		// width of 460, cut to 96. In the narrow layout it is 6, too little to draw.
		const float width = std::min(std::round(nameColumn - 8.0f - (x + 6.0f)), 96.0f);
		if (width < 40.0f) {
			return;
		}
		const float height = std::round(float(_previewSize.Y) * width / float(_previewSize.X));
		const float left = std::round(nameColumn - 8.0f - width);
		const float top = std::round(rowY - height / 2.0f);
		// A soft shadow of four overlapping rectangles, darker towards the picture. The largest
		// has the lowest layer number and reaches 6 pixels past each side, before the shift of 1
		// right and 2 down.
		for (std::int32_t n = 4; n >= 1; n--) {
			const float spread = 1.5f * float(n);
			_root->DrawSolid(left - spread + 1.0f, top - spread + 2.0f, std::uint16_t(494 - n), Alignment::TopLeft,
				Vector2f(width + 3.0f * float(n), height + 3.0f * float(n)), Colorf(0.0f, 0.0f, 0.0f, 0.12f));
		}
		_root->DrawSolid(left - 1.0f, top - 1.0f, 495, Alignment::TopLeft, Vector2f(width + 2.0f, height + 2.0f), Colorf(0.0f, 0.0f, 0.0f, 0.5f));
		_root->DrawTexture(*_previewTexture, left, top, 500, Alignment::TopLeft, Vector2f(width, height), Colorf(1.0f, 1.0f, 1.0f, 1.0f));
	}

	void CustomLevelSelectSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		if (_root == nullptr) {
			return;
		}
		// A `_touchStart` of (0, 0) means that no finger is followed. A start kept by Down has a Y
		// of at least 80, so it cannot be mistaken for that.
		const bool touching = (_touchStart.X != 0.0f || _touchStart.Y != 0.0f);
		Vector2f position;
		switch (event.type) {
			case Vorn::TouchEventType::Down: {
				if (!GetChangedTouchPosition(event, viewSize, position)) {
					return;
				}
				if (position.Y < BackBandHeight) {
					_root->PlaySfx(MenuSelectSound, 0.5f);
					_root->LeaveSection();
					return;
				}
				_touchStart = position;
				_touchLast = position;
				_touchTime = 0.0f;
				break;
			}
			case Vorn::TouchEventType::Move: {
				if (!touching || !GetChangedTouchPosition(event, viewSize, position)) {
					return;
				}
				const float delta = position.Y - _touchLast.Y;
				if (_contentHeight > _visibleHeight && delta != 0.0f) {
					_scrollOffset += delta;
					float carried;
					// A turn of the finger drops the old speed; moves of 0.1 pixel or less do not
					// count as a turn.
					if ((delta < -0.1f && _touchDirection >= 0) || (delta > 0.1f && _touchDirection <= 0)) {
						_touchDirection = (delta < 0.0f ? -1 : 1);
						carried = 0.0f;
					} else {
						carried = 0.8f * _touchSpeed;
					}
					// A fifth of the new movement joins four fifths of the old speed. A first move
					// of 10 pixels gives 500 units, or 2 pixels a frame; more such moves, leaving
					// the decay aside, approach 2500 units, the finger's own 10 pixels.
					_touchSpeed = std::abs(delta) * 0.2f / SpeedUnit + carried;
				}
				_touchLast = position;
				break;
			}
			case Vorn::TouchEventType::Up: {
				if (!touching) {
					return;
				}
				const float dx = _touchLast.X - _touchStart.X;
				const float dy = _touchLast.Y - _touchStart.Y;
				_touchStart = Vector2f();
				// Compared as squares: 6 pixels across and 8 down make 100, which is just still a
				// tap.
				if (dx * dx + dy * dy <= TapDistance * TapDistance && _touchTime <= TapFrames) {
					OnTap(float(viewSize.X));
				}
				break;
			}
			default: break;
		}
	}

	// A tap on another row selects it, and a tap on the selected row starts it. Taps 150 pixels or
	// more from the middle of the view do nothing.
	void CustomLevelSelectSection::OnTap(float viewWidth)
	{
		if (std::abs(_touchLast.X - viewWidth * 0.5f) >= 150.0f) {
			return;
		}
		bool execute = false;
		{
			std::lock_guard lock(_itemsLock);
			// Rows lie 20 pixels apart, so a tap is within reach of two of them: the nearer one is meant
			// (the first of two as near), never the row above the one under the finger.
			std::int32_t tapped = -1;
			float nearest = TapReach;
			for (std::size_t i = 0; i < _items.size(); i++) {
				const float distance = std::abs(_items[i].Y - _touchLast.Y);
				if (distance < nearest) {
					nearest = distance;
					tapped = std::int32_t(i);
				}
			}
			if (tapped < 0) {
				return;
			}
			if (tapped == _selectedIndex.load(std::memory_order_relaxed)) {
				execute = true;
			} else {
				_root->PlaySfx(MenuSelectSound, 0.5f);
				_selectedIndex.store(tapped, std::memory_order_relaxed);
				_selectionAnimation = 0.0f;
				EnsureVisibleLocked(0.0f);
			}
		}
		// Left until the lock is released, as ExecuteSelected() takes it too.
		if (execute) {
			ExecuteSelected();
		}
	}
}
