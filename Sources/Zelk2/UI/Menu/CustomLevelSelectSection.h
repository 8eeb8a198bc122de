#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Threading/Thread.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Vorn
{
	class Texture;
}

namespace Zelk2::UI::Menu
{
	/**
		The levels of no episode: every level file in the folder "Episodes/unknown" of the content
		roots (user content, content, cache; the first file of a name wins), read on a thread of its own
		so that the menu stays responsive while they arrive. Each row shows the file name and the level's
		name with its author, the selected one a small picture when its file carries one; the chosen
		level goes on to the start-game options, the split-screen setup or the server options, where a
		server may also start from its playlist.

		The entries are shared with the scanning thread under `_itemsLock`: the thread reads a file
		without it and holds it only to append the entry and, at the end, to sort them; the main thread
		holds it while it reads or changes the entries or the selection. The translated "{} by {}" is
		made on the main thread, from the name and author the thread left. Created and used on the main
		thread; its destructor stops the scan after the file being read and waits for the thread.
	*/
	class CustomLevelSelectSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0xB6C006B43155FD43ull, MenuSection)

		/** What the list offers in server mode to start from the server's playlist. */
		static constexpr Haxel::Containers::StringView PlaylistEntry = ":playlist";
		/** The picture is loaded once the selection has rested this long on a level, in frames. */
		static constexpr float PreviewDelay = 15.0f;

		/** One level of the list. */
		struct ItemData
		{
			/** The file name without extension, or PlaylistEntry. */
			Haxel::Containers::String LevelName;
			/** What the second column shows: the level's name, with its author once the main thread has formatted it. */
			Haxel::Containers::String DisplayName;
			/** The file's full path; empty for PlaylistEntry. */
			Haxel::Containers::String LevelPath;
			/** Where its row was last drawn. */
			float Y = 0.0f;
			/** Left by the scanning thread until the main thread formats "{} by {}"; empty afterwards. */
			Haxel::Containers::String Author;
		};

		/** Called on the scanning thread after each file it has read; null by default. A test seam. */
		using FileScannedHook = void (*)(CustomLevelSelectSection& section, Haxel::Containers::StringView path);

		/**
			Takes the content roots and the unlock switch as they are now; scans nothing until
			StartIndexing(). `multiplayer`: split screen or a server, which list multiplayer levels;
			`privateServer` only for a server; `localSplitscreen` for split screen.
		*/
		CustomLevelSelectSection(bool multiplayer, bool privateServer, bool localSplitscreen);
		/** Stops the scan before its next file and waits for the thread. */
		~CustomLevelSelectSection() override;

		/** Starts the scanning thread; the creator calls it before handing the section to its container. False when no thread could be made. */
		[[nodiscard]] bool StartIndexing();
		/**
			The scanning procedure: the playlist entry in server mode, every level of the roots through
			AddLevel(), then the entries sorted by LevelName, the selected one kept selected. Runs on the
			scanning thread; tests also call it directly. Stops before the next file once the section is
			being destroyed, then sorting nothing.
		*/
		void ScanLevels();
		/** True once ScanLevels() has ended, sorted or stopped. */
		bool IsIndexingComplete() const noexcept
		{
			return _indexingComplete.load(std::memory_order_acquire);
		}

		/** The list area: the content bounds without the title and the footer. */
		Vorn::Recti GetClipRectangle(const Vorn::Recti& contentBounds) override;
		void OnShow(IMenuContainer* root) override;
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		void OnDrawClipped(Canvas* canvas) override;
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;

		/**
			Reads the level file at `path` and appends its entry: only ".qzl" files that open and carry a
			valid level header, hidden levels only with everything unlocked, multiplayer levels only for
			a multiplayer list. Any thread.
		*/
		void AddLevel(Haxel::Containers::StringView path);
		/** Starts the selected entry: the start-game options, the split-screen setup or the server options. */
		void ExecuteSelected();
		/** Scrolls the selected row into view, its position taken `offset` pixels further on. */
		void EnsureVisible(float offset);
		/** Loads the picture of entry `index`, dropping the one shown; without a usable "PRVW" chunk none is shown. Main thread. */
		void LoadPreview(std::int32_t index);

		/** The number of entries now. */
		std::size_t GetItemCount() const;
		/** A copy of entry `index`, which must exist. */
		ItemData GetItem(std::size_t index) const;
		/** The selected entry; -1 once the section is being destroyed. */
		std::int32_t GetSelectedIndex() const noexcept
		{
			return _selectedIndex.load(std::memory_order_relaxed);
		}
		float GetScrollOffset() const noexcept
		{
			return _scrollOffset;
		}
		/** The picture shown for GetPreviewLevel(); null when there is none. */
		const Vorn::Texture* GetPreviewTexture() const noexcept
		{
			return _previewTexture.get();
		}
		Vorn::Vector2i GetPreviewSize() const noexcept
		{
			return _previewSize;
		}
		Haxel::Containers::StringView GetPreviewLevel() const noexcept
		{
			return _previewLevel;
		}
		bool GetMultiplayer() const noexcept
		{
			return _multiplayer;
		}
		bool GetPrivateServer() const noexcept
		{
			return _privateServer;
		}
		bool GetLocalSplitscreen() const noexcept
		{
			return _localSplitscreen;
		}

		static void SetFileScannedHook(FileScannedHook hook);

	private:
		/** The levels, appended by the scanning thread; under `_itemsLock`. */
		Haxel::Containers::SmallVector<ItemData, 1> _items;
		bool _multiplayer;
		bool _privateServer;
		bool _localSplitscreen;
		/** Written by the main thread under `_itemsLock`, and by the scan's sort; -1 tells the scanning thread to stop. */
		std::atomic<std::int32_t> _selectedIndex;
		float _selectionAnimation;
		float _scrollOffset;
		float _contentHeight;
		float _visibleHeight;
		/** (0, 0) while no touch is active. */
		Vorn::Vector2f _touchStart;
		Vorn::Vector2f _touchLast;
		float _touchTime;
		float _touchSpeed;
		std::int32_t _pressedCount;
		float _noiseCooldown;
		std::int8_t _touchDirection;
		Vorn::Thread _indexingThread;
		std::unique_ptr<Vorn::Texture> _previewTexture;
		Vorn::Vector2i _previewSize;
		Haxel::Containers::String _previewLevel;
		float _previewLoadTime;

		/** Guards `_items`, `_formattedCount` and the main thread's writes of `_selectedIndex`. */
		mutable std::mutex _itemsLock;
		/** Entries before this one need no "{} by {}"; the sort starts the main thread over. */
		std::size_t _formattedCount;
		/** The content roots in lookup order, taken on the main thread. */
		Haxel::Containers::String _roots[3];
		/** Hidden levels are listed: everything is unlocked. */
		bool _unlockHidden;
		std::atomic<bool> _indexingComplete;

		static void IndexingThread(void* section);
		/** Sorts the entries by LevelName and keeps the selected entry selected; with `_itemsLock` held. */
		void SortItemsLocked();
		/** Formats the display names the scanning thread left; main thread, with `_itemsLock` held. */
		void FormatDisplayNamesLocked();
		/** Moves the selection by `direction` with its sound and scrolling; at least two entries, with `_itemsLock` held. */
		void MoveSelectionLocked(std::int32_t direction);
		/** EnsureVisible() with `_itemsLock` held. */
		void EnsureVisibleLocked(float offset);
		/** Inertia of a drag once the finger has left. */
		void UpdateTouchInertia(float timeMult);
		/** A tap at `_touchLast` of a view `viewWidth` wide. */
		void OnTap(float viewWidth);
		/** The picture beside the selected row, whose name column starts at `nameColumn`. */
		void DrawPreview(float x, float nameColumn, float rowY);
	};
}
