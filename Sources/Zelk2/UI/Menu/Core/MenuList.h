#pragma once

// The entries of list sections and the lists that hold them: selection and navigation with key
// repeat, vertical layout and scrolling, touch taps, drags and momentum, and navigation sounds.

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Input/InputEvents.h"
#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>
#include <memory>

namespace Zelk2::UI
{
	class Canvas;
}

namespace Zelk2::UI::Menu
{
	class IMenuContainer;

	/** This frame's menu input, as a list section builds it for its list. */
	struct MenuListInput
	{
		/** A navigation step, repeats included. */
		bool Up = false;
		bool Down = false;
		/** Hit this frame (Left, Right, Fire). */
		bool Left = false;
		bool Right = false;
		bool Select = false;
		/** Held this frame. */
		bool LeftHeld = false;
		bool RightHeld = false;
		/** A navigation step was made this frame: a selection change then sounds. */
		bool Stepped = false;
	};

	/** The base of every list entry and of the lists themselves. Main thread. */
	class MenuListItem
	{
	public:
		/** Where the entry was last laid out (x, top y, width, height) in view pixels; taps test it. */
		Vorn::Rectf Rect;
		/** Navigation skips entries that cannot be selected. */
		bool Selectable;
		/** Set by the list every frame for the entry at its selected index. */
		bool Selected;
		/** Invisible entries take no room and are neither drawn nor selected. */
		bool Visible;
		/** Extra room above the entry. */
		float Spacing;
		/** 0..1, set by the list every draw: entries grow with the view. */
		float SizeFactor;

		MenuListItem();
		MenuListItem(const MenuListItem&) = delete;
		MenuListItem& operator=(const MenuListItem&) = delete;
		virtual ~MenuListItem();

		virtual float GetHeight();
		virtual void OnUpdate(float timeMult);
		/** Stores `rect` in Rect and draws the entry into it. */
		virtual void OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset);
		/** True when the entry used the input. */
		virtual bool OnHandleInput(const MenuListInput& input, IMenuContainer* root);
		/** Only for a tap inside the entry; true when the entry used it. */
		virtual bool OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root);
		/** The entry was chosen (Fire, or a tap on the selected entry). */
		virtual void Activate(IMenuContainer* root);
		/** The selection just moved to this entry. */
		virtual void OnSelected();
		virtual bool OnKeyPressed(const Vorn::KeyboardEvent& event, IMenuContainer* root);
		virtual void OnTextInput(const Vorn::TextInputEvent& event);
		/** True while the entry takes all input (a text being typed). */
		virtual bool IsEditing();
	};

	/** An entry that holds entries and a selection; it neither draws nor scrolls. */
	class MenuList : public MenuListItem
	{
	public:
		/** Owned, freed last first. */
		Haxel::Containers::SmallVector<std::unique_ptr<MenuListItem>, 6> Items;
		/** -1 when nothing is selected. */
		std::int32_t SelectedIndex;

		MenuList();
		~MenuList() override;

		/** The visible entries' heights and spacings. */
		float GetHeight() override;
		/** Marks the selected entry, then updates every entry. */
		void OnUpdate(float timeMult) override;
		/** Editing entries take the input; Up and Down move the selection; Select activates the selected entry. */
		bool OnHandleInput(const MenuListInput& input, IMenuContainer* root) override;
		bool OnKeyPressed(const Vorn::KeyboardEvent& event, IMenuContainer* root) override;
		void OnTextInput(const Vorn::TextInputEvent& event) override;
		bool IsEditing() override;
		/** Scrolls just far enough to show the selected entry. */
		virtual void EnsureSelectedVisible();
		/** Asks to centre the selected entry at the next draw. */
		virtual void RequestScrollToSelection();

		/**
			Selects `index` unless it is outside the list or cannot be selected; `center` centres it at
			the next draw, otherwise the list scrolls just far enough to show it at once.
		*/
		void SetSelectedIndex(std::int32_t index, bool center);
		/**
			Moves the selection to the next selectable, visible entry in `direction` (+1 or -1),
			wrapping around; nothing when there is no other. Sounds "MenuSelect" when `playSound`.
		*/
		void MoveSelection(std::int32_t direction, IMenuContainer* root, bool playSound);

		/** The selected entry; null when none is. */
		MenuListItem* GetSelectedItem() const noexcept;
	};

	/** The list every list section uses: laid out, scrolled and dragged. */
	class ScrollableMenuList : public MenuList
	{
	public:
		float PaddingBase;
		/** 0 or less when scrolled; half the free room when the content fits. */
		float Scroll;
		float ContentHeight;
		float VisibleHeight;
		float VisibleTop;
		/** View pixels; TouchStart (0, 0) means no touch in progress. */
		Vorn::Vector2f TouchStart;
		Vorn::Vector2f TouchLast;
		/** Frames since the last touch-down. */
		float TouchTime;
		/** Remaining speed of a flicked list; 0 for none. */
		float Momentum;
		/** -1, 0 or +1: the direction of the last drag. */
		std::int8_t Direction;
		bool IsScrollable;
		/** Centre the selected entry at the next draw. */
		bool ScrollToSelection;

		ScrollableMenuList();
		~ScrollableMenuList() override;

		/** Momentum, the touch clock, then MenuList::OnUpdate(). */
		void OnUpdate(float timeMult) override;
		/** Lays the entries out from the top of `clip` and draws those near it. */
		void OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& clip, std::int32_t& charOffset) override;
		/** Taps select or activate, drags scroll; true for down, up and move events. */
		bool OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root) override;
		void EnsureSelectedVisible() override;
		void RequestScrollToSelection() override;
	};
}
