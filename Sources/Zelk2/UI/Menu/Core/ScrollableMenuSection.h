#pragma once

// The base of the many sections that are a titled, scrolling list of entries.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/Function.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/UI/Menu/Core/MenuList.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <cstdint>
#include <memory>

namespace Zelk2::UI::Menu
{
	class MenuChoiceItem;
	class MenuLinkItem;

	/** How a choice stands in its list. */
	struct MenuChoiceStyle
	{
		/** The height at full size. */
		float Height = 52.0f;
		/** Extra distance of the arrows from the centre, for long value texts. */
		float ArrowSpread = 0.0f;
		/** Drawn greyed, taking its input without effect: what cannot change here. */
		bool Disabled = false;
	};

	/**
		A titled list in the menu panel: it routes the menu actions, keys, text and touch to its
		list and draws the list cut to the inside of the panel. A derived section builds `_title` and
		`_list` in its first OnShow() (the Add...() operations append the usual entries) and selects
		the first selectable entry; it overrides OnBackPressed() when leaving needs more than popping.
		Main thread.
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
		/** The height of a link in most lists. */
		static constexpr float DefaultLinkHeight = 40.0f;

		// Entries appended to `_list`, which must exist; captions are shown as given. The callbacks
		// run while the section lives, which owns the list.
		/** A link that runs `action` when chosen. */
		MenuLinkItem& AddLink(Haxel::Containers::StringView caption, Haxel::Containers::Function<void()>&& action, float height = DefaultLinkHeight);
		/** A link that opens a new `Section` over this one. */
		template<class Section>
		MenuLinkItem& AddSectionLink(Haxel::Containers::StringView caption, float height = DefaultLinkHeight)
		{
			return AddLink(caption, [this] { _root->SwitchToSection(std::make_unique<Section>()); }, height);
		}
		/** A choice over the value text `valueText` gives; `change` takes -1 or +1 (without it the steps do nothing). */
		MenuChoiceItem& AddChoice(Haxel::Containers::StringView caption, Haxel::Containers::Function<Haxel::Containers::StringView()>&& valueText,
			Haxel::Containers::Function<void(std::int32_t)>&& change, const MenuChoiceStyle& style = {});
		/**
			A choice of EnabledText() for `preference`: any step inverts it and sets `changed` (so that
			the section saves on leaving), then runs `afterChange` when there is one.
		*/
		MenuChoiceItem& AddToggle(Haxel::Containers::StringView caption, bool& preference, bool& changed,
			Haxel::Containers::Function<void()>&& afterChange = nullptr, const MenuChoiceStyle& style = {});
		/**
			A choice of `value` among the values 0 to n - 1 that the n `valueTexts` (at least one, kept
			as long as the section, translated when shown) name; a value out of range shows the first.
			A step moves `value` by its direction, wrapping round, and sets `changed`, then runs
			`afterChange` when there is one.
		*/
		MenuChoiceItem& AddValueChoice(Haxel::Containers::StringView caption, std::uint8_t& value, Haxel::Containers::ArrayView<const char* const> valueTexts,
			bool& changed, Haxel::Containers::Function<void()>&& afterChange = nullptr, const MenuChoiceStyle& style = {});
		/** "Enabled" or "Disabled", translated. */
		static Haxel::Containers::StringView EnabledText(bool value);

		/** The caption above the panel; empty for none. */
		Haxel::Containers::String _title;
		/** Null until the derived section builds it. */
		std::unique_ptr<ScrollableMenuList> _list;
	};
}
