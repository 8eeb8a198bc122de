#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <cstdint>

namespace Zelk2
{
	class LevelHandler;
}

namespace Zelk2::Multiplayer
{
	class MpLevelHandler;
}

namespace Zelk2::UI::Menu
{
	/**
		The first section of the pause menu: "Resume", "Options" and "Save & Exit" in a local game; in an
		online game also "Spectate", "Join Game" or "Change Character", "Disconnect & Exit" to leave, and
		Up on the first entry or a downward swipe opens the scoreboard. The entries are made again every
		time the section is shown. Main thread.
	*/
	class InGameBeginSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x3C7E91A4D25F08B6ull, MenuSection)

		enum class ItemType : std::int32_t
		{
			Resume = 0,
			Spectate = 1,
			/** Also "Join Game" after spectating. */
			ChangeCharacter = 2,
			Options = 3,
			Exit = 4,
		};

		/** One entry: what it does, its translated caption and its centre as last drawn (for touch). */
		struct Item
		{
			ItemType Type = ItemType::Resume;
			Haxel::Containers::String Caption;
			float Y = 0.0f;
		};

		InGameBeginSection();
		~InGameBeginSection() override;

		/** Builds the entries for the game as it is now; the first entry is selected. */
		void OnShow(IMenuContainer* root) override;
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		/** Taps on an entry select or perform it; a downward swipe in an online game opens the scoreboard. */
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;

		const Haxel::Containers::SmallVectorImpl<Item>& GetItems() const noexcept
		{
			return _items;
		}
		std::int32_t GetSelectedIndex() const noexcept
		{
			return _selectedIndex;
		}

	private:
		Haxel::Containers::SmallVector<Item, 5> _items;
		std::int32_t _selectedIndex;
		/** 0 to 1 after each change of the selection. */
		float _animation;
		/** Where the touch began: x as a fraction of the view's width, y in view pixels; (0, 0) while none is active. */
		Vorn::Vector2f _touchStart;
		Vorn::Vector2f _touchLast;
		/** The finger of the current touch. */
		std::int32_t _touchPointer;

		/** Performs the selected entry. */
		void ExecuteSelected();
		/** The level of the pause menu this section is shown by; null in any other container. */
		LevelHandler* GetLevel() const;
		/** The same when it is a multiplayer level. */
		Zelk2::Multiplayer::MpLevelHandler* GetMultiplayerLevel() const;
		/** Whether the level is an online game (neither single player nor local split screen). */
		bool IsOnlineGame() const;
		/** Plays the navigation sound and shows the scoreboard. */
		void OpenScoreboard();
		/** The level goes on; the pause menu closes. */
		void ResumeLevel();
	};
}
