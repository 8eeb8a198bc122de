#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Primitives/Rect.h"
#include "Zelk2/Episode.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	/** What the chosen episode is for. */
	enum class EpisodeSelectMode : std::int32_t
	{
		/** A story game, from "Play Story". */
		Story = 0,
		/** A local split-screen game, from the multiplayer menu. */
		LocalSplitscreen = 1,
		/** A new public or private server, from the multiplayer menu. */
		CreateServer = 2,
	};

	/**
		The list of episodes. The constructor finds them in the content roots (user content, content,
		cache; the first file of a name wins), decides for each whether it can be played, continued or
		has been completed, and orders them; the list shows them with the selected one's picture
		behind, and the chosen one goes on to the start-game options, the split-screen setup, the
		server options or the custom level list. An episode with a continuation can be continued at
		once, or restarted through its "Restart episode" option (Right, or a tap right of it).
		Main thread.
	*/
	class EpisodeSelectSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x27969B142A677C0Bull, ScrollableMenuSection)

		/** Bits of ItemData::Flags. */
		enum EpisodeDataFlags : std::uint32_t
		{
			/** The episode may be started. */
			IsAvailable = 0x01,
			/** Its first level cannot be found: it cannot be chosen. */
			IsMissing = 0x02,
			/** Its completion record has its completed bit. */
			IsCompleted = 0x04,
			/** A continuation record exists for it. */
			CanContinue = 0x08,
			/** It was completed with cheats. */
			CompletedWithCheats = 0x10,
			/** Its first level lies in the folder "unknown" rather than in the episode's own. */
			LevelsInUnknown = 0x20,
			/** The entry stands for the custom level list. */
			IsCustomLevels = 0x40,
		};

		/** One episode of the list. */
		struct ItemData
		{
			/** As read from the episode file, with its pictures. */
			Episode Description;
			/** EpisodeDataFlags. */
			std::uint32_t Flags = 0;
		};

		/** Scans the episodes; `privateServer` matters only for CreateServer. */
		EpisodeSelectSection(EpisodeSelectMode mode, bool privateServer);
		~EpisodeSelectSection() override;

		/** The first time, builds the list with the first entry selected; afterwards keeps list and selection. */
		void OnShow(IMenuContainer* root) override;
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		/** The pictures, then the list; "No episode found!" without entries. */
		void OnDrawClipped(Canvas* canvas) override;
		/** The closing circle while a continuation is about to start. */
		void OnDrawOverlay(Canvas* canvas) override;
		/** Ignored while a continuation is about to start. */
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;

		/** Acts on the selected entry. */
		void ExecuteSelected();
		/** Starts the selected episode from its continuation record. */
		void ContinueEpisode();

		/** Draws entry `index` of `section` into `rect` (its name or title image, lock, continue and completion marks). */
		static void DrawEpisodeEntry(EpisodeSelectSection* section, Canvas* canvas, std::int32_t index, bool selected, const Vorn::Rectf& rect,
			std::int32_t& charOffset);
		/** Exchanges two entries, moving their descriptions and pictures without copying. */
		static void SwapItems(ItemData& a, ItemData& b) noexcept;

		const Haxel::Containers::SmallVectorImpl<ItemData>& GetItems() const noexcept
		{
			return _items;
		}
		/** The selected entry's index; -1 without entries. */
		std::int32_t GetSelectedIndex() const noexcept;
		EpisodeSelectMode GetMode() const noexcept
		{
			return _mode;
		}
		bool IsExpanded() const noexcept
		{
			return _expanded;
		}
		bool IsContinuing() const noexcept
		{
			return _shouldContinue;
		}
		float GetSlideOffset() const noexcept
		{
			return _slideOffset;
		}

	private:
		/** 0 to 1; grows while the "Restart episode" option is shown. */
		float _expandedAnimation;
		/** 1 to 0 while a continuation is about to start. */
		float _fadeOutTime;
		/** The entry whose picture is being replaced; -1 when no change animates. */
		std::int32_t _animatingFromIndex;
		/** -1 or +1 right after a selection change by keys, easing to 0. */
		float _slideOffset;
		/** 0 to 1 after every selection change. */
		float _selectionTime;
		EpisodeSelectMode _mode;
		bool _privateServer;
		bool _expanded;
		bool _shouldContinue;
		/** The list of _list, not owned. */
		ScrollableMenuList* _listView;
		Haxel::Containers::SmallVector<ItemData, 1> _items;

		/** Reads the episodes of every root and orders them. */
		void ScanEpisodes();
		/** Sets the flags of a freshly read entry. */
		static void ClassifyEpisode(ItemData& item);
		/** Numbers the unplaced episodes after the placed ones and sorts by position. */
		void OrderEpisodes();
		/** A tap at horizontal view position `x` on entry `index`. */
		void OnEntryTouched(std::int32_t index, float x, float viewWidth);
		/** Selects entry `index` after a key or a tap, with its sound. */
		void SelectEntry(std::int32_t index);
		/** "episode/first level", or "unknown/first level" for an episode whose levels lie there. */
		static Haxel::Containers::String FirstLevelPath(const ItemData& item);
		/** The picture behind the list, `slide` view pixels right of its place. */
		void DrawBackgroundImage(const Vorn::Texture& texture, float x, float y, float grow, float extraHeight, std::uint16_t z, float tint, float alpha,
			float slide);
	};
}
