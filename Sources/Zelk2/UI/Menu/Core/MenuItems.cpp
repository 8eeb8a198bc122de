/*
 * Draws the entries of a menu list and turns list input and touches into calls of the functions
 * their owner supplied. An entry stores the rectangle it was last drawn in, and the value entries
 * later compare a touch with its centre to choose the direction, so drawing has to come before
 * touch handling. Input and touch handlers return true when they consumed the event. Selecting an
 * entry restarts its animation, which updates advance while it stays selected and drawing reads.
 * Text entry adds an editing state that opens on activation and captures input until it is
 * committed or cancelled.
 */
#include "Zelk2/UI/Menu/Core/MenuItems.h"

#include "Vorn/Application.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/IMenuContainer.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"

#include <algorithm>
#include <cmath>

using Haxel::Containers::StringView;
using Vorn::Colorf;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** The value line lies this far below the caption. */
		constexpr float ValueLineOffset = 22.0f;
		/** Far below one frame's 0.008 of the slider's repeat clock, above what summing it loses. */
		constexpr float RepeatSlack = 1.0e-5f;
		/** The colour of a selected entry's value; its alpha depends on the entry's state. */
		constexpr Colorf SelectedValueColor = Colorf(0.46f, 0.46f, 0.46f, 0.5f);

		float centerX(const Vorn::Rectf& rect)
		{
			return rect.X + rect.W * 0.5f;
		}

		/** The value text as every captioned entry draws it, centred on (x, y). */
		void drawValue(IMenuContainer* root, StringView text, std::int32_t& charOffset, float x, float y, const Colorf& color)
		{
			root->DrawStringShadow(text, charOffset, x, y, 690, Alignment::Center, color, 0.8f, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f, 1.0f);
		}

		/** The colour of a value that is not being edited. */
		Colorf valueColor(bool selected, bool disabled)
		{
			if (!selected) {
				Colorf color = Font::DefaultColor;
				color.A = (disabled ? 0.6f : 1.0f);
				return color;
			}
			Colorf color = SelectedValueColor;
			color.A = (disabled ? 0.36f : 0.5f);
			return color;
		}
	}

	void SelectionAnimation::Update(float timeMult) noexcept
	{
		// The step is limited by Target, so the value lands on it exactly and then rests: at 0.95
		// with a step of 0.1 and a target of 1 it becomes 1, not 1.05.
		if (Value < Target) {
			Value = std::min(Value + Speed * timeMult, Target);
		} else if (Value > Target) {
			Value = std::max(Value - Speed * timeMult, Target);
		}
	}

	void SelectionAnimation::Restart() noexcept
	{
		Value = 0.0f;
		Target = 1.0f;
	}

	MenuAnimatedItem::MenuAnimatedItem(StringView caption) : Caption(caption) {}

	void MenuAnimatedItem::OnUpdate(float timeMult)
	{
		// The animation stands still while the entry is not selected. That does not show, because
		// DrawMenuItemText() ignores it for unselected entries and OnSelected() starts it again
		// from 0.
		if (Selected) {
			Animation.Update(timeMult);
		}
	}

	void MenuAnimatedItem::OnSelected()
	{
		Animation.Restart();
	}

	MenuLinkItem::MenuLinkItem(StringView caption, Haxel::Containers::Function<void()>&& action, float height)
		: MenuAnimatedItem(caption), Action(std::move(action)), Height(height)
	{
	}

	float MenuLinkItem::GetHeight()
	{
		return Height;
	}

	void MenuLinkItem::OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset)
	{
		(void)canvas;
		Rect = rect;
		DrawMenuItemText(root, Caption, charOffset, Selected, false, centerX(rect), rect.Y + rect.H * 0.5f, Animation.Value);
	}

	void MenuLinkItem::Activate(IMenuContainer* root)
	{
		(void)root;
		if (Action) {
			Action();
		}
	}

	MenuChoiceItem::MenuChoiceItem(StringView caption, Haxel::Containers::Function<StringView()>&& getValueText,
		Haxel::Containers::Function<void(std::int32_t)>&& change, float baseHeight)
		: MenuAnimatedItem(caption), Disabled(false), GetValueText(std::move(getValueText)), Change(std::move(change)), ArrowSpread(0.0f),
			BaseHeight(baseHeight)
	{
	}

	float MenuChoiceItem::GetHeight()
	{
		// With SizeFactor 1 the entry has its base height, with 0 it is 4 pixels lower.
		return BaseHeight - 4.0f * (1.0f - SizeFactor);
	}

	void MenuChoiceItem::OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset)
	{
		(void)canvas;
		Rect = rect;
		const float x = centerX(rect);
		// The caption moves up by half of what the row has lost in height: 20 pixels below the top
		// at full height, 18 when the row is 4 pixels shorter.
		const float captionY = rect.Y + 20.0f - (BaseHeight - rect.H) * 0.5f;
		DrawMenuItemText(root, Caption, charOffset, Selected, Disabled, x, captionY, Animation.Value);
		if (!GetValueText) {
			return;
		}
		const float valueY = captionY + ValueLineOffset;
		// The arrows appear under the same conditions under which OnHandleInput() would change the
		// value.
		if (Selected && !Disabled && Change) {
			DrawValueArrows(root, charOffset, x, valueY, Animation.Value, ArrowSpread);
		}
		// The text is asked for on every draw, so it follows the setting without a cached copy.
		// The callback returns a view, so the characters behind it have to outlive this call.
		drawValue(root, GetValueText(), charOffset, x, valueY, valueColor(Selected, Disabled));
	}

	bool MenuChoiceItem::OnHandleInput(const MenuListInput& input, IMenuContainer* root)
	{
		if (!input.Left && !input.Right && !input.Select) {
			return false;
		}
		// A disabled entry, or one without `Change`, still consumes the input, just without sound
		// or effect.
		if (!Disabled && Change) {
			root->PlaySfx(MenuSelectSound, 0.6f);
			Animation.Restart();
			// Select steps forward like Right, and Left wins when several are set.
			Change(input.Left ? -1 : +1);
		}
		return true;
	}

	bool MenuChoiceItem::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root)
	{
		Vorn::Vector2f position;
		// The position is looked up last, once the entry is known to accept a change. The event's
		// type is not examined, so every event passed in for a listed finger makes a step; the
		// caller chooses which ones arrive.
		if (!Selected || Disabled || !Change || !GetChangedTouchPosition(event, viewSize, position)) {
			return false;
		}
		root->PlaySfx(MenuSelectSound, 0.6f);
		Animation.Restart();
		// With a rectangle at 100 and 400 wide the centre is 300: a touch at 299 steps back, one
		// at 300 steps forward.
		Change(position.X < centerX(Rect) ? -1 : +1);
		return true;
	}

	// The constructor takes no callbacks. The owner assigns `Change`, `DrawValue` and `OnActivate`
	// as needed, and each is tested before it is called.
	MenuCustomValueItem::MenuCustomValueItem(StringView caption, float height)
		: MenuAnimatedItem(caption), Disabled(false), ArrowSpread(0.0f), Height(height)
	{
	}

	float MenuCustomValueItem::GetHeight()
	{
		return Height;
	}

	void MenuCustomValueItem::OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset)
	{
		(void)canvas;
		Rect = rect;
		const float x = centerX(rect);
		DrawMenuItemText(root, Caption, charOffset, Selected, Disabled, x, rect.Y + 20.0f, Animation.Value);
		if (Selected && !Disabled && Change) {
			DrawValueArrows(root, charOffset, x, rect.Y + 42.0f, Animation.Value, ArrowSpread);
		}
		if (DrawValue) {
			DrawValue(root, charOffset, Selected, Disabled, x, rect.Y + 42.0f);
		}
	}

	bool MenuCustomValueItem::OnHandleInput(const MenuListInput& input, IMenuContainer* root)
	{
		if (!input.Left && !input.Right && !input.Select) {
			return false;
		}
		if (Disabled) {
			return true;
		}
		// `Change` takes precedence: `OnActivate` is reached only without it, and only through
		// Select. Left and Right are then consumed without effect.
		if (Change) {
			root->PlaySfx(MenuSelectSound, 0.6f);
			Change(input.Left ? -1 : +1);
			Animation.Restart();
		} else if (input.Select && OnActivate) {
			OnActivate(input);
		}
		return true;
	}

	bool MenuCustomValueItem::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root)
	{
		Vorn::Vector2f position;
		if (!Selected || Disabled || !GetChangedTouchPosition(event, viewSize, position)) {
			return false;
		}
		if (Change) {
			root->PlaySfx(MenuSelectSound, 0.6f);
			Animation.Restart();
			Change(position.X < centerX(Rect) ? -1 : +1);
			return true;
		}
		// Without `Change` there is no direction to choose, so a touch anywhere is passed on as if
		// Select had been pressed.
		if (OnActivate) {
			MenuListInput input;
			input.Select = true;
			OnActivate(input);
			return true;
		}
		return false;
	}

	MenuSliderItem::MenuSliderItem(StringView caption, Haxel::Containers::Function<float()>&& getValue, Haxel::Containers::Function<void(float)>&& change)
		: MenuAnimatedItem(caption), GetValue(std::move(getValue)), Change(std::move(change)), RepeatTime(0.0f), RepeatSteps(0)
	{
	}

	float MenuSliderItem::GetHeight()
	{
		// The height is 64 at SizeFactor 1 and 50 at 0; OnDraw() relies on the 64.
		return 14.0f * SizeFactor + 50.0f;
	}

	void MenuSliderItem::OnUpdate(float timeMult)
	{
		MenuAnimatedItem::OnUpdate(timeMult);
		// The repeat clock gains 0.008 per frame at a `timeMult` of 1, so it fills from 0 in 125
		// frames and then stays at 1.
		RepeatTime = std::min(1.0f, RepeatTime + 0.008f * timeMult);
	}

	std::int32_t MenuSliderItem::FilledBars(float value) noexcept
	{
		// The limits are checked while the number is still a float, because converting one that is
		// out of range to an integer is undefined. A value of 1.2 gives BarCount, -0.3 gives 0.
		const float filled = std::round(value * float(BarCount));
		// NaN compares false both ways and so counts as empty.
		return (filled >= float(BarCount) ? BarCount : (filled >= 0.0f ? std::int32_t(filled) : 0));
	}

	void MenuSliderItem::OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset)
	{
		(void)canvas;
		Rect = rect;
		const float x = centerX(rect);
		// A row shrunk from 64 to 50 pixels lifts the caption by 14 * 0.2 = 2.8 pixels.
		const float captionY = rect.Y + 20.0f - (64.0f - rect.H) * 0.2f;
		DrawMenuItemText(root, Caption, charOffset, Selected, false, x, captionY, Animation.Value);
		const float barY = captionY + ValueLineOffset;
		if (Selected) {
			DrawValueArrows(root, charOffset, x, barY, Animation.Value, 0.0f);
		}
		static constexpr char Bars[] = "|||||||||||||||||||||||||||||||||";
		// Changing BarCount means changing the string as well. FilledBars() never exceeds
		// BarCount, so the shorter view below stays inside it.
		static_assert(sizeof(Bars) - 1 == BarCount);
		const std::int32_t filled = FilledBars(GetValue ? GetValue() : 0.0f);
		// The whole scale is drawn dim on the lower layer and the filled part over it. Both start
		// at the same left point, so the bars coincide.
		root->DrawStringShadow(StringView(Bars, BarCount), charOffset, x - 66.0f, barY + 2.0f, 622, Alignment::Left, Colorf(0.38f, 0.37f, 0.34f, 0.34f),
			1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
		root->DrawStringShadow(StringView(Bars, std::size_t(filled)), charOffset, x - 66.0f, barY + 2.0f, 690, Alignment::Left,
			Selected ? Font::RandomColor : Font::DefaultColor, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
	}

	bool MenuSliderItem::OnHandleInput(const MenuListInput& input, IMenuContainer* root)
	{
		// Only the held flags count here. Letting go resets the acceleration, so the next hold
		// starts slowly again.
		if (!input.LeftHeld && !input.RightHeld) {
			RepeatSteps = 0;
			return false;
		}
		// The repeat clock is summed frame by frame: a little slack lets it meet the threshold on the frame it reaches it.
		if (RepeatTime + RepeatSlack >= 1.0f - float(RepeatSteps) * 0.096f || input.Left || input.Right) {
			if (Change) {
				// `Change` receives a signed difference, not the new value, so keeping the value
				// in range is up to the callback. Left wins when both directions are held.
				Change(input.LeftHeld ? -Step : Step);
			}
			root->PlaySfx(MenuSelectSound, 0.6f);
			// Each step shortens the wait for the next. A press acts at once and sets 6, so the
			// threshold drops to 1 - 6 * 0.096 = 0.424, or 53 frames; the second step sets 10, and
			// from then on the threshold is 0.04, or 5 frames.
			RepeatSteps = std::min(RepeatSteps + 6, 10);
			RepeatTime = 0.0f;
		}
		return true;
	}

	bool MenuSliderItem::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root)
	{
		Vorn::Vector2f position;
		if (!Selected || (event.type != Vorn::TouchEventType::Down && event.type != Vorn::TouchEventType::Up) || !GetChangedTouchPosition(event, viewSize, position)) {
			return false;
		}
		const float middle = centerX(Rect);
		// Touches count only near the middle: in a view 720 wide, less than 158.4 pixels to either
		// side of it.
		if (std::abs(position.X - middle) >= 0.22f * float(viewSize.X)) {
			return false;
		}
		if (Change) {
			Change(position.X < middle ? -Step : Step);
		}
		root->PlaySfx(MenuSelectSound, 0.6f);
		return true;
	}

	MenuTextInputItem::MenuTextInputItem(StringView caption, float height) : MenuAnimatedItem(caption), Disabled(false), Height(height), Editing(false) {}

	float MenuTextInputItem::GetHeight()
	{
		return Height;
	}

	void MenuTextInputItem::OnUpdate(float timeMult)
	{
		MenuAnimatedItem::OnUpdate(timeMult);
		if (Editing && Input.IsActive) {
			Input.Update(timeMult);
		}
	}

	void MenuTextInputItem::OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset)
	{
		(void)canvas;
		Rect = rect;
		const float x = centerX(rect);
		const float valueY = rect.Y + 42.0f;
		DrawMenuItemText(root, Caption, charOffset, Selected, Disabled, x, rect.Y + 20.0f, Animation.Value);

		// While editing, the working copy is shown; the owner's text stays as it was until the
		// commit.
		Haxel::Containers::String shown = (Editing ? Input.Text : (GetText ? GetText() : Haxel::Containers::String()));
		// Measured at 0.8, the scale drawValue() draws with, so the width matches what is on
		// screen.
		const float width = root->MeasureString(shown, 0.8f, 1.0f, 1.0f).X;
		const Colorf unedited = valueColor(Selected, Disabled);
		const Colorf color = (Selected && Editing ? Colorf(0.62f, 0.44f, 0.34f, 0.5f) : unedited);
		// The value moves 12 pixels right to make room, and the prefix is centred 5 pixels left of
		// where the unmoved text would begin. It keeps the unedited colour during editing.
		if (ShowPrefix && ShowPrefix()) {
			drawValue(root, shown, charOffset, x + 12.0f, valueY, color);
			if (!Prefix.empty()) {
				root->DrawStringShadow(Prefix, charOffset, x - width * 0.5f - 5.0f, valueY, 690, Alignment::Center, unedited, 1.0f, 0.0f, 4.0f, 4.0f, 0.4f,
					1.0f, 1.0f);
			}
		} else {
			drawValue(root, shown, charOffset, x, valueY, color);
		}

		if (Selected && Editing) {
			// The cursor is limited to the text's length so that the prefix measured next cannot
			// reach past its end.
			const std::size_t cursor = std::min<std::size_t>(Input.Cursor, Input.Text.size());
			const float before = root->MeasureString(StringView(Input.Text).prefix(cursor), 0.8f, 1.0f, 1.0f).X;
			// The caret blinks about every 63 units of CaretTime. It is invisible for the negative
			// half of the sine, and the factor 1.4 with the cap at 0.8 holds it at full strength
			// for much of the other half.
			const float alpha = std::clamp(1.4f * std::sin(0.1f * Input.CaretTime), 0.0f, 0.8f);
			root->DrawSolid(x - width * 0.5f + before + 1.0f, rect.Y + 41.0f, 710, Alignment::Center, Vorn::Vector2f(1.0f, 12.0f),
				Colorf(1.0f, 1.0f, 1.0f, alpha), true);
		}
	}

	bool MenuTextInputItem::OnHandleInput(const MenuListInput& input, IMenuContainer* root)
	{
		// While editing, all list input is consumed, so moving through the list cannot leave the
		// field halfway.
		if (!Editing) {
			return false;
		}
		if (input.Select) {
			CommitEditing(root);
		}
		return true;
	}

	void MenuTextInputItem::Activate(IMenuContainer* root)
	{
		(void)root;
		// Activating again during editing must not reload the text, as that would discard what was
		// typed. Without `CanEdit`, editing is allowed.
		if (Editing || Disabled || (CanEdit && !CanEdit())) {
			return;
		}
		// The text is loaded first because ShowScreenKeyboard() hands Input.Text to the keyboard
		// as its starting text.
		Input.SetText(GetText ? GetText() : Haxel::Containers::String());
		Editing = true;
		if (EditingChanged) {
			EditingChanged(true);
		}
		ShowScreenKeyboard();
	}

	bool MenuTextInputItem::OnKeyPressed(const Vorn::KeyboardEvent& event, IMenuContainer* root)
	{
		if (!Editing) {
			return false;
		}
		switch (event.sym) {
			case Vorn::KeySym::RETURN:
				CommitEditing(root);
				break;
			// Cancelling skips `Commit`, so the owner's text remains unchanged.
			case Vorn::KeySym::ESCAPE:
				root->PlaySfx(MenuSelectSound, 0.5f);
				StopEditing();
				break;
			default:
				if (Input.IsActive) {
					Input.HandleKey(event.sym);
				}
				break;
		}
		// Every key is consumed while editing, including those the field has no use for.
		return true;
	}

	void MenuTextInputItem::OnTextInput(const Vorn::TextInputEvent& event)
	{
		// Lengths of zero or less are rejected before the conversion to an unsigned size. At most
		// 4 bytes are taken, enough for any single UTF-8 character.
		if (Editing && Input.IsActive && event.length > 0) {
			Input.InsertText(StringView(event.text, std::size_t(std::min(event.length, 4))));
		}
	}

	bool MenuTextInputItem::IsEditing()
	{
		return Editing;
	}

	void MenuTextInputItem::OnScreenKeyboardText(StringView text)
	{
		// The keyboard delivers the complete text, so it replaces the field's content instead of
		// being inserted.
		Input.SetText(text);
	}

	void MenuTextInputItem::ShowScreenKeyboard()
	{
		Vorn::Application& application = Vorn::GetApplication();
		// The callback captures `this`, so the entry has to stay alive, at the same address, for
		// as long as the keyboard may report text.
		if (application.CanShowScreenKeyboard()) {
			(void)application.ShowScreenKeyboard(Input.Text, [this](StringView text) { OnScreenKeyboardText(text); });
		}
	}

	void MenuTextInputItem::CommitEditing(IMenuContainer* root)
	{
		// An empty text is not accepted: there is no sound and the field stays open for editing.
		if (!Editing || Input.Text.empty()) {
			return;
		}
		root->PlaySfx(MenuSelectSound, 0.5f);
		// The text is handed over before StopEditing() deactivates the input, so the owner has the
		// new value by the time `EditingChanged` reports the end.
		if (Commit) {
			Commit(Input.Text);
		}
		StopEditing();
	}

	void MenuTextInputItem::StopEditing()
	{
		// Cleared before the callback runs, so IsEditing() already answers false inside it.
		Editing = false;
		Input.Deactivate();
		if (EditingChanged) {
			EditingChanged(false);
		}
	}

	MenuCustomItem::MenuCustomItem(float height) : Height(height) {}

	float MenuCustomItem::GetHeight()
	{
		return Height;
	}

	void MenuCustomItem::OnUpdate(float timeMult)
	{
		if (Selected) {
			Animation.Update(timeMult);
		}
	}

	void MenuCustomItem::OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset)
	{
		Rect = rect;
		// The callback does all the drawing, and gets the selection and animation with the
		// rectangle; without one the entry only takes up its height.
		if (Draw) {
			Draw(root, canvas, rect, charOffset, Selected, Animation.Value);
		}
	}

	bool MenuCustomItem::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root)
	{
		(void)root;
		Vorn::Vector2f position;
		if (!OnTouch || !GetChangedTouchPosition(event, viewSize, position)) {
			return false;
		}
		// Neither the selection nor the rectangle is checked, so the callback gets touches from
		// the whole view, in view pixels, and does its own hit test.
		OnTouch(position, Vorn::Vector2f(float(viewSize.X), float(viewSize.Y)));
		return true;
	}

	void MenuCustomItem::Activate(IMenuContainer* root)
	{
		(void)root;
		if (OnActivate) {
			OnActivate();
		}
	}

	void MenuCustomItem::OnSelected()
	{
		// Restarted before the callback, which therefore sees the animation at 0.
		Animation.Restart();
		if (OnSelectedCallback) {
			OnSelectedCallback();
		}
	}
}
