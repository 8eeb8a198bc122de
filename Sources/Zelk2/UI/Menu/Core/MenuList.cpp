/*
 * Runs a vertical menu list: it moves a selection among owned entries, passes input on to the
 * selected one, and scrolls by drag, flick or selection change. Input and touch change the
 * selected index and the scroll offset. Each draw then measures the entries, bounds the offset and
 * stores every visible entry's rectangle. Taps and scrolling to the selection read those
 * rectangles, so they work from the layout of the last draw. The base entry supplies neutral
 * defaults, which let an entry override just what it needs.
 */
#include "Zelk2/UI/Menu/Core/MenuList.h"

#include "Zelk2/UI/Menu/Core/IMenuContainer.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** Items more than this far outside the visible rectangle are laid out but not drawn. */
		constexpr float DrawMargin = 40.0f;
		/** A tap moves at most 10 view pixels and ends within 60 frames. */
		constexpr float TapDistanceSquared = 100.0f;
		constexpr float TapFrames = 60.0f;
	}

	MenuListItem::MenuListItem() : Selectable(true), Selected(false), Visible(true), Spacing(0.0f), SizeFactor(1.0f) {}

	MenuListItem::~MenuListItem() = default;

	float MenuListItem::GetHeight()
	{
		return 0.0f;
	}

	void MenuListItem::OnUpdate(float timeMult)
	{
		(void)timeMult;
	}

	void MenuListItem::OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset)
	{
		(void)root;
		(void)canvas;
		(void)charOffset;
		// Overrides must keep storing this: tap tests and EnsureSelectedVisible() read Rect, not
		// the drawing itself.
		Rect = rect;
	}

	bool MenuListItem::OnHandleInput(const MenuListInput& input, IMenuContainer* root)
	{
		(void)input;
		(void)root;
		// False lets the list go on to its own handling of Select.
		return false;
	}

	bool MenuListItem::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root)
	{
		(void)event;
		(void)viewSize;
		(void)root;
		return false;
	}

	void MenuListItem::Activate(IMenuContainer* root)
	{
		(void)root;
	}

	void MenuListItem::OnSelected() {}

	bool MenuListItem::OnKeyPressed(const Vorn::KeyboardEvent& event, IMenuContainer* root)
	{
		(void)event;
		(void)root;
		return false;
	}

	void MenuListItem::OnTextInput(const Vorn::TextInputEvent& event)
	{
		(void)event;
	}

	bool MenuListItem::IsEditing()
	{
		return false;
	}

	MenuList::MenuList() : SelectedIndex(-1) {}

	MenuList::~MenuList()
	{
		while (!Items.empty()) {
			Items.pop_back();
		}
	}

	MenuListItem* MenuList::GetSelectedItem() const noexcept
	{
		// An index left beyond the end, for instance after entries were removed, counts as no
		// selection.
		return (SelectedIndex >= 0 && std::size_t(SelectedIndex) < Items.size() ? Items[std::size_t(SelectedIndex)].get() : nullptr);
	}

	float MenuList::GetHeight()
	{
		float height = 0.0f;
		for (const std::unique_ptr<MenuListItem>& item : Items) {
			if (item->Visible) {
				height += item->GetHeight() + item->Spacing;
			}
		}
		return height;
	}

	void MenuList::OnUpdate(float timeMult)
	{
		for (std::size_t i = 0; i < Items.size(); i++) {
			// Set before the entry's own update, so that anything it does only while selected
			// follows this frame's selection.
			Items[i]->Selected = (std::int32_t(i) == SelectedIndex);
			Items[i]->OnUpdate(timeMult);
		}
	}

	bool MenuList::OnHandleInput(const MenuListInput& input, IMenuContainer* root)
	{
		if (Items.empty()) {
			return false;
		}
		MenuListItem* selected = GetSelectedItem();
		if (selected != nullptr && selected->IsEditing()) {
			// An editing entry gets the input before navigation is looked at, so Up and Down
			// cannot move the selection away from it.
			return selected->OnHandleInput(input, root);
		}
		if (input.Up) {
			MoveSelection(-1, root, input.Stepped);
			return true;
		}
		if (input.Down) {
			MoveSelection(+1, root, input.Stepped);
			return true;
		}
		// The entry comes before the list's Select handling: one that uses Select itself causes
		// neither the sound nor Activate() here.
		if (selected != nullptr && selected->OnHandleInput(input, root)) {
			return true;
		}
		if (input.Select && selected != nullptr) {
			// Unlike MoveSelection(), this path does not test root, so callers must pass a valid
			// container.
			root->PlaySfx(MenuSelectSound, 0.6f);
			selected->Activate(root);
			return true;
		}
		return false;
	}

	bool MenuList::OnKeyPressed(const Vorn::KeyboardEvent& event, IMenuContainer* root)
	{
		MenuListItem* selected = GetSelectedItem();
		return selected != nullptr && selected->OnKeyPressed(event, root);
	}

	void MenuList::OnTextInput(const Vorn::TextInputEvent& event)
	{
		if (MenuListItem* selected = GetSelectedItem()) {
			selected->OnTextInput(event);
		}
	}

	bool MenuList::IsEditing()
	{
		MenuListItem* selected = GetSelectedItem();
		return selected != nullptr && selected->IsEditing();
	}

	void MenuList::EnsureSelectedVisible() {}

	void MenuList::RequestScrollToSelection() {}

	void MenuList::SetSelectedIndex(std::int32_t index, bool center)
	{
		// A refused index leaves the old selection in place. An accepted one does not call
		// OnSelected(), unlike a move by key or tap.
		if (index < 0 || std::size_t(index) >= Items.size() || !Items[std::size_t(index)]->Selectable || !Items[std::size_t(index)]->Visible) {
			return;
		}
		SelectedIndex = index;
		if (center) {
			RequestScrollToSelection();
		} else {
			EnsureSelectedVisible();
		}
	}

	void MenuList::MoveSelection(std::int32_t direction, IMenuContainer* root, bool playSound)
	{
		const std::int32_t count = std::int32_t(Items.size());
		// Navigation needs a starting point: with nothing selected it does nothing until
		// SetSelectedIndex() or a tap picks an entry.
		if (SelectedIndex < 0 || count == 0) {
			return;
		}
		std::int32_t index = SelectedIndex;
		std::int32_t found = -1;
		// Trying count times ends back on the starting entry, so a list with no other candidate
		// finds the current selection and leaves below without sound or callback.
		for (std::int32_t tried = 0; tried < count; tried++) {
			// Adding count - 1 steps back without a negative remainder: with 5 entries, index 0
			// gives (0 + 4) % 5 = 4.
			index = (index + (direction < 0 ? count - 1 : 1)) % count;
			const MenuListItem& item = *Items[std::size_t(index)];
			if (item.Selectable && item.Visible) {
				found = index;
				break;
			}
		}
		if (found < 0 || found == SelectedIndex) {
			return;
		}
		SelectedIndex = found;
		Items[std::size_t(found)]->OnSelected();
		if (playSound && root != nullptr) {
			root->PlaySfx(MenuSelectSound, 0.5f);
		}
		EnsureSelectedVisible();
	}

	ScrollableMenuList::ScrollableMenuList()
		: PaddingBase(8.0f), Scroll(0.0f), ContentHeight(0.0f), VisibleHeight(0.0f), VisibleTop(0.0f), TouchTime(0.0f), Momentum(0.0f), Direction(0),
			IsScrollable(false), ScrollToSelection(false)
	{
	}

	ScrollableMenuList::~ScrollableMenuList() = default;

	void ScrollableMenuList::OnUpdate(float timeMult)
	{
		if (Momentum > 0.0f) {
			const bool touching = (TouchStart.X != 0.0f || TouchStart.Y != 0.0f);
			if (!touching && IsScrollable) {
				// Direction carries the sign and Momentum the size: a Momentum of 500 moves the
				// list 2 pixels in a frame with timeMult 1.
				const float next = Scroll + float(Direction) * Momentum * 0.004f * timeMult;
				const float lowest = VisibleHeight - ContentHeight;
				// Hitting either end bounces back at a fifth of the speed.
				if (Direction < 0 && next < lowest) {
					Scroll = lowest;
					Direction = 1;
					Momentum *= 0.2f;
				} else if (Direction > 0 && next > 0.0f) {
					Scroll = 0.0f;
					Direction = -1;
					Momentum *= 0.2f;
				} else {
					Scroll = next;
				}
			}
			// This also runs while a finger is down, so holding still before letting go wears the
			// flick off. From 500 it reaches 0 in 18 frames at timeMult 1.
			Momentum = std::max(0.0f, Momentum - 28.0f * timeMult);
		}
		TouchTime += timeMult;
		MenuList::OnUpdate(timeMult);
	}

	void ScrollableMenuList::OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& clip, std::int32_t& charOffset)
	{
		const float viewHeight = (root != nullptr ? float(root->GetViewSize().Y) : 0.0f);
		// Grows from 0 at a view height of 272 to 1 at 400; 336 gives 0.5. Without a container the
		// height counts as 0, and so does the factor.
		const float sizeFactor = std::clamp((viewHeight - 272.0f) / 128.0f, 0.0f, 1.0f);
		float sum = 0.0f;
		float first = -1.0f;
		for (const std::unique_ptr<MenuListItem>& item : Items) {
			// Must precede GetHeight(), as entries may derive their height from SizeFactor.
			item->SizeFactor = sizeFactor;
			if (item->Visible) {
				const float height = item->GetHeight();
				if (first < 0.0f) {
					first = height;
				}
				sum += height + item->Spacing;
			}
		}
		if (first < 0.0f) {
			first = 0.0f;
		}
		VisibleTop = clip.Y;
		VisibleHeight = clip.H;

		const float padding = PaddingBase * (0.25f + 0.75f * sizeFactor);
		ContentHeight = 2.0f * padding + sum;
		// When negative, this is the lowest allowed Scroll: 200 visible and 300 of content give
		// -100. When positive, half of it centres the content: 200 and 120 give an offset of 40.
		const float free = VisibleHeight - ContentHeight;
		if (free < 0.0f) {
			IsScrollable = true;
			// Dragging and EnsureSelectedVisible() change Scroll without limits; this brings it
			// back into range before anything is placed.
			Scroll = std::clamp(Scroll, free, 0.0f);
			if (ScrollToSelection) {
				ScrollToSelection = false;
				if (SelectedIndex >= 0 && std::size_t(SelectedIndex) < Items.size()) {
					float before = 0.0f;
					for (std::int32_t i = 0; i < SelectedIndex; i++) {
						if (Items[std::size_t(i)]->Visible) {
							before += Items[std::size_t(i)]->GetHeight() + Items[std::size_t(i)]->Spacing;
						}
					}
					// Solves the layout below for the Scroll that puts the entry's middle line at
					// half the visible height. With 200 visible, a first height of 40, padding 8
					// and 120 before it, that is 100 - 20 - 8 - 120 = -48. Near either end the
					// clamp wins over centring.
					Scroll = std::clamp(VisibleHeight * 0.5f - first * 0.5f - padding - before, free, 0.0f);
				}
			}
		} else {
			IsScrollable = false;
			Scroll = free * 0.5f;
			ScrollToSelection = false;
		}

		// y is the middle line of an entry, not its top, hence the half height of the first
		// visible entry here.
		float y = clip.Y + padding + first * 0.5f + Scroll;
		for (std::size_t i = 0; i < Items.size(); i++) {
			MenuListItem& item = *Items[i];
			if (!item.Visible) {
				continue;
			}
			y += item.Spacing;
			const float height = item.GetHeight();
			const Vorn::Rectf rect(clip.X, y - height * 0.5f, clip.W, height);
			// Set again because input or a tap may have moved the selection since the last update.
			item.Selected = (std::int32_t(i) == SelectedIndex);
			if (y > clip.Y - DrawMargin && y < clip.Y + clip.H + DrawMargin) {
				item.OnDraw(root, canvas, rect, charOffset);
			} else {
				// Entries that are not drawn still need a current rectangle, or
				// EnsureSelectedVisible() could not scroll to them.
				item.Rect = rect;
			}
			y += height;
		}

		if (IsScrollable && root != nullptr) {
			const float centerX = clip.X + clip.W * 0.5f;
			// A shade marks content hidden beyond that edge; the half pixel keeps it from showing
			// at the very end of the range.
			if (Scroll < -0.5f) {
				DrawScrollShade(root, centerX, clip.Y);
			}
			if (Scroll > free + 0.5f) {
				DrawScrollShade(root, centerX, clip.Y + clip.H);
			}
		}
	}

	bool ScrollableMenuList::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root)
	{
		const bool touching = (TouchStart.X != 0.0f || TouchStart.Y != 0.0f);
		Vorn::Vector2f position;
		switch (event.type) {
			case Vorn::TouchEventType::Down: {
				TouchTime = 0.0f;
				if (GetChangedTouchPosition(event, viewSize, position)) {
					TouchStart = position;
					TouchLast = position;
				}
				return true;
			}
			case Vorn::TouchEventType::Move: {
				if (touching && GetChangedTouchPosition(event, viewSize, position)) {
					if (IsScrollable) {
						const float dy = position.Y - TouchLast.Y;
						if (dy != 0.0f) {
							Scroll += dy;
							const std::int8_t direction = (dy < -0.1f ? -1 : (dy > 0.1f ? 1 : 0));
							// A change of direction drops the old speed, while moving on the same
							// way builds it up: two moves of 10 pixels give 500, then 500 + 0.8 ×
							// 500 = 900, decay aside. Moves of 0.1 or less keep the direction.
							if (direction != 0 && Direction != direction) {
								Momentum = 50.0f * std::abs(dy);
								Direction = direction;
							} else {
								Momentum = 50.0f * std::abs(dy) + 0.8f * Momentum;
							}
						}
					}
					TouchLast = position;
				}
				return true;
			}
			case Vorn::TouchEventType::Up: {
				if (!touching) {
					return true;
				}
				const float dx = TouchLast.X - TouchStart.X;
				const float dy = TouchLast.Y - TouchStart.Y;
				// Only the end points count, not the path between them: 6 across and 8 down is 36
				// + 64 = 100, still a tap.
				const bool tap = (dx * dx + dy * dy <= TapDistanceSquared && TouchTime <= TapFrames);
				// Ends the touch before any entry is called, and lets OnUpdate() scroll with the
				// remaining Momentum.
				TouchStart = Vorn::Vector2f();
				if (!tap) {
					return true;
				}
				// The finger that went up is no longer listed: the entries see it where the tap ended.
				Vorn::TouchEvent tapEvent = event;
				if (!GetChangedTouchPosition(event, viewSize, position) && viewSize.X > 0 && viewSize.Y > 0) {
					// With no pointers left the copy gets one, in slot 0; with the array full, the
					// last pointer is overwritten rather than written past the end.
					tapEvent.count = std::clamp(event.count + 1, 1, Vorn::TouchEvent::MaxPointers);
					Vorn::TouchEvent::Pointer& pointer = tapEvent.pointers[tapEvent.count - 1];
					pointer.id = event.actionIndex;
					// Pointer positions are fractions of the view: 100 in a view 400 wide becomes
					// 0.25. The size test above prevents a division by zero.
					pointer.x = TouchLast.X / float(viewSize.X);
					pointer.y = TouchLast.Y / float(viewSize.Y);
					pointer.pressure = 0.0f;
				}
				for (std::size_t i = 0; i < Items.size(); i++) {
					MenuListItem& item = *Items[i];
					const Vorn::Rectf& rect = item.Rect;
					if (!item.Selectable || !item.Visible || TouchLast.X < rect.X || TouchLast.X > rect.X + rect.W || TouchLast.Y < rect.Y ||
						TouchLast.Y > rect.Y + rect.H) {
						continue;
					}
					// The entry may take the tap first; then the list neither selects, activates
					// nor sounds. Otherwise a first tap selects the entry and a tap on the
					// selected one activates it. The first entry hit ends the search.
					if (item.OnTouchEvent(tapEvent, viewSize, root)) {
						break;
					}
					if (std::int32_t(i) == SelectedIndex) {
						root->PlaySfx(MenuSelectSound, 0.6f);
						item.Activate(root);
					} else {
						SelectedIndex = std::int32_t(i);
						item.OnSelected();
						root->PlaySfx(MenuSelectSound, 0.5f);
						EnsureSelectedVisible();
					}
					break;
				}
				return true;
			}
			default:
				return false;
		}
	}

	void ScrollableMenuList::EnsureSelectedVisible()
	{
		MenuListItem* selected = GetSelectedItem();
		if (!IsScrollable || selected == nullptr) {
			return;
		}
		const float top = selected->Rect.Y;
		const float height = selected->Rect.H;
		const float half = height * 0.5f;
		// The entry keeps half its height away from both edges.
		if (VisibleTop > top - half) {
			// With VisibleTop 100 and an entry 40 high at 90, the wanted top is 120, so Scroll
			// grows by 100 - 70 = 30. The next draw clamps the result and updates Rect.
			Scroll += VisibleTop - (top - half);
		} else if (top + height + half > VisibleTop + VisibleHeight) {
			Scroll -= (top + height + half) - (VisibleTop + VisibleHeight);
		}
	}

	void ScrollableMenuList::RequestScrollToSelection()
	{
		ScrollToSelection = true;
	}
}
