#pragma once

// The entries list sections are made of: a link that runs an action, a choice that steps through
// values, a value the section draws itself, a slider, a text field and an entry its section draws
// and handles entirely. Sections build them in OnShow(), give them callbacks that read and change
// what they stand for, and move them into their list.

#include "Shared/Containers/Function.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/UI/Menu/Core/MenuList.h"
#include "Zelk2/UI/Menu/Core/MenuTextInput.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	/** How far the selected entry's caption and arrows have opened: Value moves to Target while the entry is selected. */
	struct SelectionAnimation
	{
		float Value = 0.0f;
		float Target = 1.0f;
		/** Per frame. */
		float Speed = 0.016f;

		/** Moves Value towards Target by Speed × timeMult, stopping there. */
		void Update(float timeMult) noexcept;
		/** Starts from 0 again. */
		void Restart() noexcept;
	};

	/**
		The base of the captioned entries: the caption (translated by the section) and its selection
		animation, which moves while the entry is selected and starts again whenever it becomes
		selected. Callbacks left empty are skipped. Main thread; the callbacks must not outlive the
		section, which owns the list.
	*/
	class MenuAnimatedItem : public MenuListItem
	{
	public:
		Haxel::Containers::String Caption;
		SelectionAnimation Animation;

		explicit MenuAnimatedItem(Haxel::Containers::StringView caption);

		/** Advances the selection animation while selected. */
		void OnUpdate(float timeMult) override;
		void OnSelected() override;
	};

	/** A caption that runs an action when chosen. */
	class MenuLinkItem : public MenuAnimatedItem
	{
	public:
		Haxel::Containers::Function<void()> Action;
		float Height;

		MenuLinkItem(Haxel::Containers::StringView caption, Haxel::Containers::Function<void()>&& action, float height);

		float GetHeight() override;
		void OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset) override;
		/** Runs Action; the list has sounded already. */
		void Activate(IMenuContainer* root) override;
	};

	/** A caption with a value below it that Left, Right, Select or a tap steps through. */
	class MenuChoiceItem : public MenuAnimatedItem
	{
	public:
		/** Drawn greyed; takes Left, Right and Select without effect and without sound. */
		bool Disabled;
		Haxel::Containers::Function<Haxel::Containers::StringView()> GetValueText;
		/** -1 or +1. */
		Haxel::Containers::Function<void(std::int32_t)> Change;
		/** Extra distance of the arrows from the centre. */
		float ArrowSpread;
		/** The height at full size; 4 pixels less at the smallest. */
		float BaseHeight;

		MenuChoiceItem(Haxel::Containers::StringView caption, Haxel::Containers::Function<Haxel::Containers::StringView()>&& getValueText,
			Haxel::Containers::Function<void(std::int32_t)>&& change, float baseHeight);

		/** BaseHeight - 4 × (1 - SizeFactor). */
		float GetHeight() override;
		void OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset) override;
		/** Left steps back, Right and Select forward; any of them is used, even without effect. */
		bool OnHandleInput(const MenuListInput& input, IMenuContainer* root) override;
		/** A tap on the selected entry steps back on its left half and forward on its right half. */
		bool OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root) override;
	};

	/** A caption with a value that the section draws itself. */
	class MenuCustomValueItem : public MenuAnimatedItem
	{
	public:
		bool Disabled;
		float ArrowSpread;
		/** (container, character offset, selected, disabled, x, y): draws the value centred on (x, y). */
		Haxel::Containers::Function<void(IMenuContainer*, std::int32_t&, bool, bool, float, float)> DrawValue;
		/** -1 or +1; without it Select calls OnActivate instead. */
		Haxel::Containers::Function<void(std::int32_t)> Change;
		Haxel::Containers::Function<void(const MenuListInput&)> OnActivate;
		float Height;

		MenuCustomValueItem(Haxel::Containers::StringView caption, float height);

		float GetHeight() override;
		void OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset) override;
		bool OnHandleInput(const MenuListInput& input, IMenuContainer* root) override;
		bool OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root) override;
	};

	/** A caption with a bar of 33 steps for a value from 0 to 1; a held direction repeats faster and faster. */
	class MenuSliderItem : public MenuAnimatedItem
	{
	public:
		/** How many bars the slider has. */
		static constexpr std::int32_t BarCount = 33;
		/** The step of one press. */
		static constexpr float Step = 0.03f;

		Haxel::Containers::Function<float()> GetValue;
		/** Takes -Step or +Step; it clamps and stores the value itself. */
		Haxel::Containers::Function<void(float)> Change;
		/** 0 to 1; a held direction steps again once it is high enough. */
		float RepeatTime;
		/** 0 to 10: each step brings the next repeat closer. */
		std::int32_t RepeatSteps;

		MenuSliderItem(Haxel::Containers::StringView caption, Haxel::Containers::Function<float()>&& getValue, Haxel::Containers::Function<void(float)>&& change);

		/** 14 × SizeFactor + 50. */
		float GetHeight() override;
		/** The selection animation and the repeat clock. */
		void OnUpdate(float timeMult) override;
		void OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset) override;
		/** A direction hit steps at once; held, again after 53 frames, then every 5. */
		bool OnHandleInput(const MenuListInput& input, IMenuContainer* root) override;
		/** On the selected slider, a finger near the middle steps towards its side. */
		bool OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root) override;

		/** How many of the bars a value fills: round(value × 33), halves away from zero, clamped. */
		static std::int32_t FilledBars(float value) noexcept;
	};

	/**
		A caption with an editable text below it. Choosing it starts editing with the current value;
		while it edits, its list hands it every input: Select and Return commit a text that is not
		empty, Escape leaves without committing, the editing keys and typed text change the text.
	*/
	class MenuTextInputItem : public MenuAnimatedItem
	{
	public:
		/** The value shown while not editing, and the start of an edit. */
		Haxel::Containers::Function<Haxel::Containers::String()> GetText;
		/** Without it editing is always possible. */
		Haxel::Containers::Function<bool()> CanEdit;
		/** Whether Prefix is drawn left of the value. */
		Haxel::Containers::Function<bool()> ShowPrefix;
		Haxel::Containers::Function<void(Haxel::Containers::StringView)> Commit;
		/** True when editing starts, false when it ends. */
		Haxel::Containers::Function<void(bool)> EditingChanged;
		Haxel::Containers::String Prefix;
		bool Disabled;
		float Height;
		MenuTextInput Input;
		bool Editing;

		MenuTextInputItem(Haxel::Containers::StringView caption, float height);

		float GetHeight() override;
		void OnUpdate(float timeMult) override;
		void OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset) override;
		/** While editing: Select commits, and every input is used. */
		bool OnHandleInput(const MenuListInput& input, IMenuContainer* root) override;
		/** Starts editing, unless it edits already, is disabled or CanEdit refuses. */
		void Activate(IMenuContainer* root) override;
		/** While editing: Return commits, Escape cancels, the editing keys edit. */
		bool OnKeyPressed(const Vorn::KeyboardEvent& event, IMenuContainer* root) override;
		/** While editing: inserts the typed character unless the text would grow too long. */
		void OnTextInput(const Vorn::TextInputEvent& event) override;
		bool IsEditing() override;

		/** The result of the screen keyboard, where the application offers one. */
		void OnScreenKeyboardText(Haxel::Containers::StringView text);
		/** Shows the screen keyboard again with the edited text, where the application offers one. */
		void ShowScreenKeyboard();

	private:
		/** Commits a text that is not empty; an empty one keeps the field editing. */
		void CommitEditing(IMenuContainer* root);
		/** Leaves editing. */
		void StopEditing();
	};

	/** An entry its section draws and handles entirely. */
	class MenuCustomItem : public MenuListItem
	{
	public:
		/** (container, canvas, rectangle, character offset, selected, animation value). */
		Haxel::Containers::Function<void(IMenuContainer*, Canvas*, const Vorn::Rectf&, std::int32_t&, bool, float)> Draw;
		Haxel::Containers::Function<void()> OnActivate;
		Haxel::Containers::Function<void()> OnSelectedCallback;
		/** (finger position, view size), both in view pixels: a tap on the entry. */
		Haxel::Containers::Function<void(Vorn::Vector2f, Vorn::Vector2f)> OnTouch;
		SelectionAnimation Animation;
		float Height;

		explicit MenuCustomItem(float height);

		float GetHeight() override;
		void OnUpdate(float timeMult) override;
		void OnDraw(IMenuContainer* root, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t& charOffset) override;
		/** A tap goes to OnTouch, when set, and is used. */
		bool OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, IMenuContainer* root) override;
		void Activate(IMenuContainer* root) override;
		void OnSelected() override;
	};
}
