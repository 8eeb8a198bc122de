#pragma once

// The base of the many sections that are a titled, scrolling list of entries.

#include "Shared/Containers/String.h"
#include "Zelk2/UI/Menu/Core/MenuList.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <memory>

namespace Zelk2::UI::Menu
{
	/**
		A titled list in the menu panel: it routes the menu actions, keys, text and touch to its
		list and draws the list cut to the inside of the panel. A derived section builds `_title` and
		`_list` in its first OnShow() and selects the first selectable entry; it overrides
		OnBackPressed() when leaving needs more than popping. Main thread.
	*/
	class ScrollableMenuSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x3DC82609021CA0A2ull, MenuSection)

		ScrollableMenuSection();
		~ScrollableMenuSection() override;

		/** The inside of the panel: (x, y + 30, width, height - 71) of the content bounds. */
		Vorn::Recti GetClipRectangle(const Vorn::Recti& contentBounds) override;
		/** Menu goes back; otherwise the list's update, navigation with repeat and the frame's input. */
		void OnUpdate(float timeMult) override;
		/** The panel and the title; the entries are drawn on the clipped layer. */
		void OnDraw(Canvas* canvas) override;
		void OnDrawClipped(Canvas* canvas) override;
		void OnKeyPressed(const Vorn::KeyboardEvent& event) override;
		void OnTextInput(const Vorn::TextInputEvent& event) override;
		/** A first finger down in the top 80 view pixels goes back; anything else goes to the list. */
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;
		/** Gamepads only while an entry edits text, so that typed keys are not menu actions. */
		NavigationFlags GetNavigationFlags() override;
		/** Sounds "MenuSelect" and leaves the section. */
		virtual void OnBackPressed();

		ScrollableMenuList* GetList() const noexcept
		{
			return _list.get();
		}

	protected:
		/** The caption above the panel; empty for none. */
		Haxel::Containers::String _title;
		/** Null until the derived section builds it. */
		std::unique_ptr<ScrollableMenuList> _list;
	};
}
