/*
 * Runs a menu page made of a title, a panel and a scrolling list. Each frame OnUpdate() gathers
 * the menu actions into one MenuListInput for the list, while keys, text and touches are passed on
 * as they arrive. The Add...() methods append entries whose callbacks may hold references to the
 * caller's settings. The list can be null, so the update, draw and event methods check for it, but
 * the Add...() methods do not. The Menu action and a touch in the top band both go through
 * OnBackPressed().
 */
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

#include "Vorn/Base/I18n.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/Menu/Core/MenuItems.h"

#include <utility>

using Haxel::Containers::Function;
using Haxel::Containers::StringView;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** A touch this close to the top of the view goes back. */
		constexpr float BackBandHeight = 80.0f;
	}

	ScrollableMenuSection::ScrollableMenuSection() = default;

	ScrollableMenuSection::~ScrollableMenuSection()
	{
		// The list before the title: the reverse order of declaration, as every section frees what it owns.
		_list.reset();
		_title = Haxel::Containers::String();
	}

	Vorn::Recti ScrollableMenuSection::GetClipRectangle(const Vorn::Recti& contentBounds)
	{
		// One pixel larger than the panel of OnDraw() at top and bottom: for Y 0 and height 300
		// the clip runs from 30 to 259, the panel from 31 to 258.
		return Vorn::Recti(contentBounds.X, contentBounds.Y + 30, contentBounds.W, contentBounds.H - 71);
	}

	void ScrollableMenuSection::OnUpdate(float timeMult)
	{
		if (_root == nullptr) {
			return;
		}
		// Going back comes first and ends the frame, so the list gets no input once the section is
		// being left.
		if (_root->ActionHit(PlayerAction::Menu)) {
			OnBackPressed();
			return;
		}
		if (_list == nullptr) {
			return;
		}
		_list->OnUpdate(timeMult);
		MenuListInput input;
		// Up and Down come with key repeat; Left, Right and Select count only on the frame of the
		// hit, with the held state of Left and Right passed beside them.
		HandleNavigationRepeat(timeMult, input.Up, input.Down, input.Stepped);
		input.Left = _root->ActionHit(PlayerAction::Left);
		input.Right = _root->ActionHit(PlayerAction::Right);
		input.Select = _root->ActionHit(PlayerAction::Fire);
		input.LeftHeld = _root->ActionPressed(PlayerAction::Left);
		input.RightHeld = _root->ActionPressed(PlayerAction::Right);
		_list->OnHandleInput(input, _root);
	}

	void ScrollableMenuSection::OnDraw(Canvas* canvas)
	{
		(void)canvas;
		if (_root == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float centerX = float(bounds.X) + float(bounds.W) * 0.5f;
		DrawMenuPanel(_root, centerX, float(bounds.Y + 31), float(bounds.Y + bounds.H - 42));
		if (!_title.empty()) {
			std::int32_t charOffset = 0;
			_root->DrawStringShadow(_title, charOffset, centerX, float(bounds.Y + 10), 700, Alignment::Center, Vorn::Colorf(0.46f, 0.46f, 0.46f, 0.5f),
				0.9f, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f, 1.0f);
		}
	}

	void ScrollableMenuSection::OnDrawClipped(Canvas* canvas)
	{
		if (_list == nullptr || _root == nullptr) {
			return;
		}
		const Vorn::Recti clip = GetClipRectangle(_root->GetContentBounds());
		std::int32_t charOffset = 0;
		_list->OnDraw(_root, canvas, Vorn::Rectf(float(clip.X), float(clip.Y), float(clip.W), float(clip.H)), charOffset);
	}

	void ScrollableMenuSection::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		if (_list != nullptr) {
			_list->OnKeyPressed(event, _root);
		}
	}

	void ScrollableMenuSection::OnTextInput(const Vorn::TextInputEvent& event)
	{
		if (_list != nullptr) {
			_list->OnTextInput(event);
		}
	}

	void ScrollableMenuSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		Vorn::Vector2f position;
		if (event.type == Vorn::TouchEventType::Down && GetChangedTouchPosition(event, viewSize, position) && position.Y < BackBandHeight) {
			OnBackPressed();
			return;
		}
		if (_list != nullptr) {
			_list->OnTouchEvent(event, viewSize, _root);
		}
	}

	NavigationFlags ScrollableMenuSection::GetNavigationFlags()
	{
		return (_list != nullptr && _list->IsEditing() ? NavigationFlags::AllowGamepads : NavigationFlags::AllowAll);
	}

	MenuLinkItem& ScrollableMenuSection::AddLink(StringView caption, Function<void()>&& action, float height)
	{
		auto item = std::make_unique<MenuLinkItem>(caption, std::move(action), height);
		// Taken before the move, which leaves `item` null; the entry itself stays where it is on
		// the heap.
		MenuLinkItem& added = *item;
		_list->Items.push_back(std::move(item));
		return added;
	}

	MenuChoiceItem& ScrollableMenuSection::AddChoice(StringView caption, Function<StringView()>&& valueText, Function<void(std::int32_t)>&& change,
		const MenuChoiceStyle& style)
	{
		auto item = std::make_unique<MenuChoiceItem>(caption, std::move(valueText), std::move(change), style.Height);
		item->ArrowSpread = style.ArrowSpread;
		item->Disabled = style.Disabled;
		MenuChoiceItem& added = *item;
		_list->Items.push_back(std::move(item));
		return added;
	}

	MenuChoiceItem& ScrollableMenuSection::AddToggle(StringView caption, bool& preference, bool& changed, Function<void()>&& afterChange,
		const MenuChoiceStyle& style)
	{
		// Both callbacks work on references, so `preference` and `changed` must outlive the entry.
		// The step's direction is ignored, as there are just two states.
		return AddChoice(
			caption, [&preference] { return EnabledText(preference); },
			[&preference, &changed, afterChange = std::move(afterChange)](std::int32_t) {
				preference = !preference;
				changed = true;
				if (afterChange) {
					afterChange();
				}
			},
			style);
	}

	MenuChoiceItem& ScrollableMenuSection::AddValueChoice(StringView caption, std::uint8_t& value, Haxel::Containers::ArrayView<const char* const> valueTexts,
		bool& changed, Function<void()>&& afterChange, const MenuChoiceStyle& style)
	{
		// `value` and `changed` are held by reference and `valueTexts` as a view, so what they
		// refer to must outlive the entry. With no texts there would be nothing to index and a
		// division by zero.
		return AddChoice(
			caption, [&value, valueTexts] { return Vorn::I18n::Get().GetTranslation(valueTexts[value < valueTexts.size() ? value : 0]); },
			[&value, &changed, count = std::int32_t(valueTexts.size()), afterChange = std::move(afterChange)](std::int32_t direction) {
				// Adding `count` keeps the sum from going negative: of 3 values, -1 from 0 gives
				// (0 - 1 + 3) % 3 = 2, and +1 from 2 gives 6 % 3 = 0.
				value = std::uint8_t((std::int32_t(value) + direction + count) % count);
				changed = true;
				if (afterChange) {
					afterChange();
				}
			},
			style);
	}

	StringView ScrollableMenuSection::EnabledText(bool value)
	{
		return Vorn::I18n::Get().GetTranslation(value ? "Enabled" : "Disabled");
	}

	void ScrollableMenuSection::OnBackPressed()
	{
		if (_root == nullptr) {
			return;
		}
		_root->PlaySfx(MenuSelectSound, 0.5f);
		_root->LeaveSection();
	}
}
