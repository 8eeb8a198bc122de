/*
 * Lets one player's key and gamepad bindings be edited in a grid of actions and slots. Activating
 * a slot starts a timed capture, during which key events and per-update gamepad comparisons feed
 * the same function, which accepts, ignores or recognises the offered code. The selected row comes
 * from the list and the selected column is kept here, so each change of row has to clamp the
 * column to that row's bindings. Edits act on the live control scheme at once and are written to
 * the preferences when the section is destroyed. Drawing and touch share one cached column layout.
 */
#include "Zelk2/UI/Menu/Options/RemapControlsSection.h"

#include "Shared/Base/Format.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Input/IInputManager.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/GamepadButtonLabels.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/Menu/Core/MenuItems.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Vorn::JoyMapping;

namespace Zelk2::UI::Menu
{
	namespace
	{
		constexpr float RowHeight = 25.0f;
		constexpr std::int32_t ActionCount = ControlScheme::PlayerActionsCount;
		constexpr std::int32_t MenuRow = std::int32_t(PlayerAction::Menu);
		/** The button whose glyph the removal hint shows: Y, which removes. */
		constexpr std::int32_t RemoveButton = 3;
		const Vorn::Colorf WaitingColor(0.62f, 0.44f, 0.34f, 0.5f);

		/** The captions of the actions Left to Console; the weapons are "Weapon {}". */
		constexpr const char* ActionCaptions[] = {
			"Left", "Right", "Up", "Down", "Buttstomp", "Fire", "Jump", "Run", "Change Weapon", "Back", "Toggle Console",
		};

		// Returns a reference into the live control scheme, so changes made through it need no
		// copying back.
		ControlScheme::MappingList& bindings(std::int32_t player, std::int32_t action) noexcept
		{
			return ControlScheme::GetMappings(player, PlayerAction(action));
		}

		/** Down and Buttstomp may share a binding. */
		bool mayShare(std::int32_t a, std::int32_t b) noexcept
		{
			const std::int32_t down = std::int32_t(PlayerAction::Down);
			const std::int32_t stomp = std::int32_t(PlayerAction::Buttstomp);
			return (a == down && b == stomp) || (a == stomp && b == down);
		}

		// The selected slot grows from half to full size as columnTime runs from 0 to 1. Resetting
		// _columnTime to 0 is what replays the effect.
		float selectedScale(float columnTime) noexcept
		{
			if (columnTime <= 0.0f) {
				return 0.5f;
			}
			if (columnTime >= 1.0f) {
				return 1.0f;
			}
			return 0.5f + 0.5f * EaseOutElastic(columnTime);
		}
	}

	// The index is clamped because it selects a player's mapping lists throughout the section;
	// with four supported players, for example, 7 becomes 3.
	RemapControlsSection::RemapControlsSection(std::int32_t playerIndex)
		: _maxCaptionWidth(0.0f), _selectedColumn(0), _playerIndex(std::clamp(playerIndex, 0, ControlScheme::MaxSupportedPlayers - 1)), _waitTime(0.0f),
		  _promptTime(0.0f), _columnTime(0.0f), _isDirty(false), _waitingForInput(false), _listView(nullptr)
	{
	}

	RemapControlsSection::~RemapControlsSection()
	{
		// One save covers the whole visit, however many bindings were changed.
		if (_isDirty) {
			_isDirty = false;
			PreferencesCache::Save();
		}
	}

	// Slot positions are column centres, and captions get 6 pixels of space before the first
	// column. In a view 400 wide, b is 200, c is 40 and d, the left edge of the first column, is
	// 142. A widest caption of 70 fits from 60 (60 + 70 + 6 = 136), so nothing moves. One of 100
	// makes the captions start at 36 instead, with the columns unchanged.
	RemapColumnLayout RemapControlsSection::ComputeLayout(float viewWidth, float maxCaptionWidth) noexcept
	{
		RemapColumnLayout layout;
		const float b = viewWidth / 2.0f;
		const float c = 0.2f * b;
		const float d = 0.81f * b - c / 2.0f;
		const float m = maxCaptionWidth;
		layout.ViewWidth = viewWidth;
		if (0.3f * b + m + 6.0f <= d) {
			layout.CaptionX = 0.3f * b;
			layout.FirstColumnX = 0.81f * b;
			layout.ColumnWidth = c;
			layout.CaptionMaxWidth = d - 6.0f - 0.3f * b;
			return layout;
		}
		// The captions move left, but not nearer than 10 to the edge.
		const float g = std::max(d - 6.0f - m, 10.0f);
		const float a = m + g + 6.0f;
		layout.CaptionX = g;
		if (a <= d) {
			layout.FirstColumnX = 0.81f * b;
			layout.ColumnWidth = c;
			layout.CaptionMaxWidth = d - 6.0f - g;
		} else {
			// The slots move right and narrow; the sixth ends 10 pixels before the edge.
			const float k = std::max(28.0f, (viewWidth - 10.0f - a) / 6.0f);
			layout.ColumnWidth = std::min(c, k);
			layout.FirstColumnX = viewWidth - 10.0f - 5.5f * layout.ColumnWidth;
			layout.CaptionMaxWidth = layout.FirstColumnX - layout.ColumnWidth / 2.0f - 6.0f - g;
		}
		return layout;
	}

	void RemapControlsSection::EnsureLayout(float viewWidth)
	{
		// The width of the view is the sole cache key, so _maxCaptionWidth must be final before
		// the first layout. OnShow ensures that by measuring all captions while it builds the
		// list.
		if (_layout.ViewWidth != viewWidth) {
			_layout = ComputeLayout(viewWidth, _maxCaptionWidth);
		}
	}

	NavigationFlags RemapControlsSection::GetNavigationFlags()
	{
		return (_waitingForInput ? NavigationFlags::None : NavigationFlags::AllowAll);
	}

	// Returns -1 while there is no list or no valid selection; callers must test for it before
	// using the result as an action.
	std::int32_t RemapControlsSection::SelectedAction() const noexcept
	{
		if (_listView == nullptr || _listView->SelectedIndex < 0 || _listView->SelectedIndex >= std::int32_t(_rowActions.size())) {
			return -1;
		}
		return _rowActions[std::size_t(_listView->SelectedIndex)];
	}

	void RemapControlsSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		if (_list != nullptr) {
			return;
		}
		auto list = std::make_unique<ScrollableMenuList>();
		Vorn::I18n& i18n = Vorn::I18n::Get();
		for (std::int32_t action = 0; action < ActionCount; action++) {
			// Actions past the caption table are weapons numbered from 1: the table has 11
			// entries, so action 11 becomes "Weapon 1".
			const String caption = (action < std::int32_t(std::size(ActionCaptions)) ? String(i18n.GetTranslation(ActionCaptions[action]))
																					: FormatTranslated("Weapon {}", action - std::int32_t(std::size(ActionCaptions)) + 1));
			const float width = root->MeasureString(caption, 0.8f, 1.0f, 1.0f).X;
			// The width is measured at scale 0.8, and longer captions are drawn smaller. A width
			// of 160 gets scale 0.68 and so takes 160 * 0.68 / 0.8 = 136, which is the figure that
			// counts towards the maximum.
			const float scale = (width <= 120.0f ? 0.8f : (width <= 150.0f ? 0.72f : 0.68f));
			_maxCaptionWidth = std::max(_maxCaptionWidth, width * scale / 0.8f);
			_rowActions.push_back(action);

			const std::int32_t row = std::int32_t(list->Items.size());
			auto item = std::make_unique<MenuCustomItem>(RowHeight);
			item->Draw = [this, action, caption, width, scale](IMenuContainer*, Canvas* canvas, const Vorn::Rectf& rect, std::int32_t&, bool selected,
							 float) { DrawRow(action, caption, width, scale, canvas, rect, selected); };
			item->OnActivate = [this] { StartCapture(); };
			item->OnSelectedCallback = [this, action] {
				const std::int32_t count = std::int32_t(bindings(_playerIndex, action).size());
				// Rows differ in their number of bindings. Coming from column 4 to a row with two
				// bindings selects column 2, the "+" slot, so the column never points past the
				// place where a binding can be appended.
				_selectedColumn = std::min({_selectedColumn, count, MaxSlots - 1});
				_columnTime = 0.0f;
			};
			item->OnTouch = [this, row](Vorn::Vector2f position, Vorn::Vector2f viewSize) { TouchRow(row, position, viewSize); };
			list->Items.push_back(std::move(item));
		}
		list->SetSelectedIndex(0, false);
		// A plain pointer to the list that _list owns from the next line on; it gives access to
		// SelectedIndex without a cast.
		_listView = list.get();
		_list = std::move(list);
	}

	void RemapControlsSection::StartCapture()
	{
		const std::int32_t action = SelectedAction();
		// The first binding of the Menu row is fixed: it can be neither replaced here nor removed
		// in RemoveSelected.
		if (action < 0 || (action == MenuRow && _selectedColumn == 0)) {
			return;
		}
		_columnTime = 0.0f;
		_waitingForInput = true;
		_waitTime = CaptureFrames;
		_promptTime = 0.0f;
		const Vorn::IInputManager* input = GetMenuInputManager();
		std::int32_t pad = 0;
		for (std::int32_t slot = 0; slot < JoyMapping::MaxMappedJoysticks && input != nullptr; slot++) {
			// Snapshots are numbered by connected pads, not by slots: with pads in slots 0 and 2
			// they are entries 0 and 1. ExamineGamepads counts the same way, and the two must stay
			// in step.
			if (!input->isJoyPresent(slot)) {
				continue;
			}
			const JoyMapping::MappedJoystickState* state = JoyMapping::GetMappedState(slot);
			// Records what is already held, so the button that activated the row is not taken as
			// the new binding. A pad without a mapped state counts as having nothing pressed.
			_padSnapshots[pad++] = (state != nullptr ? *state : JoyMapping::MappedJoystickState{});
		}
	}

	// Ends the wait without touching a binding, so it serves for cancelling and timing out as well
	// as after an assignment.
	void RemapControlsSection::EndCapture()
	{
		_root->PlaySfx(MenuSelectSound, 0.5f);
		_waitingForInput = false;
	}

	// Tries to put a code into the selected slot. Taken and Unchanged end the capture, while
	// Ignored leaves it open so the player can press something else.
	RemapControlsSection::OfferResult RemapControlsSection::Offer(std::int32_t action, std::uint32_t code)
	{
		const MappingTarget target{code};
		bool usedElsewhere = false;
		for (std::int32_t other = 0; other < ActionCount; other++) {
			const ControlScheme::MappingList& list = bindings(_playerIndex, other);
			for (std::size_t slot = 0; slot < list.size(); slot++) {
				if (!(list[slot] == target)) {
					continue;
				}
				// The selected slot already holds this code, so the capture ends with nothing to
				// save or apply.
				if (other == action && std::int32_t(slot) == _selectedColumn) {
					EndCapture();
					return OfferResult::Unchanged;
				}
				// The same code in another slot of the same action also counts as used, because
				// mayShare is false for two equal actions. A key on Down can still be given to
				// Buttstomp.
				if (!mayShare(action, other)) {
					usedElsewhere = true;
				}
			}
		}
		if (usedElsewhere) {
			return OfferResult::Ignored;
		}
		ControlScheme::MappingList& list = bindings(_playerIndex, action);
		// An existing binding is replaced, otherwise the code is appended. The column is kept at
		// most equal to the list's size, so appending lands exactly in the selected "+" slot.
		if (_selectedColumn < std::int32_t(list.size())) {
			list[std::size_t(_selectedColumn)] = target;
		} else {
			list.push_back(target);
		}
		_isDirty = true;
		EndCapture();
		_root->ApplyPreferencesChanged(ChangedPreferencesType::ControlScheme);
		return OfferResult::Taken;
	}

	void RemapControlsSection::ExamineGamepads()
	{
		const std::int32_t action = SelectedAction();
		const Vorn::IInputManager* input = GetMenuInputManager();
		if (action < 0 || input == nullptr) {
			return;
		}
		std::int32_t pad = 0;
		for (std::int32_t slot = 0; slot < JoyMapping::MaxMappedJoysticks; slot++) {
			if (!input->isJoyPresent(slot)) {
				continue;
			}
			// The index advances for each connected pad, even one without a mapped state, to match
			// the numbering in StartCapture.
			const std::int32_t k = pad++;
			const JoyMapping::MappedJoystickState* mapped = JoyMapping::GetMappedState(slot);
			const JoyMapping::MappedJoystickState current = (mapped != nullptr ? *mapped : JoyMapping::MappedJoystickState{});
			JoyMapping::MappedJoystickState& snapshot = _padSnapshots[k];
			const std::uint32_t padBits = std::uint32_t(k) << 16;
			for (std::int32_t button = 0; button < JoyMapping::ButtonNameCount; button++) {
				// A press counts only on the change from released to pressed since the last
				// snapshot. The code holds the top bit, the pad from bit 16 and the button in the
				// low bits: button 3 on pad 1 is 0x80010003.
				if (current.pressedButtons[button] && !snapshot.pressedButtons[button]) {
					const OfferResult result = Offer(action, 0x80000000u | padBits | std::uint32_t(button));
					if (result == OfferResult::Taken) {
						snapshot = current;
					}
					// The capture has ended, so no further input may be offered in this pass. An
					// ignored button lets the search go on.
					if (result != OfferResult::Ignored) {
						return;
					}
				}
			}
			for (std::int32_t axis = 0; axis < JoyMapping::AxisNameCount; axis++) {
				const float value = current.axesValues[axis];
				// The axis has to cross the threshold during the capture: moving from 0.4 to 0.6
				// counts, while a trigger already at 0.7 must first fall back to 0.5 or less.
				if (std::abs(value) > 0.5f && std::abs(snapshot.axesValues[axis]) <= 0.5f) {
					// The direction is part of the code, so both halves of an axis can be bound
					// apart: axis 2 of pad 0 is 0xC0000002 when positive and 0xE0000002 when
					// negative.
					const std::uint32_t side = (value >= 0.0f ? 0xC0000000u : 0xE0000000u);
					const OfferResult result = Offer(action, side | padBits | std::uint32_t(axis));
					if (result == OfferResult::Taken) {
						snapshot = current;
					}
					if (result != OfferResult::Ignored) {
						return;
					}
				}
			}
			// Remembering this state keeps an ignored button from being offered again while held,
			// and lets it count anew after a release.
			snapshot = current;
		}
	}

	void RemapControlsSection::RemoveSelected(std::int32_t action)
	{
		if (action < 0 || (action == MenuRow && _selectedColumn == 0)) {
			return;
		}
		ControlScheme::MappingList& list = bindings(_playerIndex, action);
		// The "+" slot holds nothing to remove.
		if (_selectedColumn >= std::int32_t(list.size())) {
			return;
		}
		// Later bindings move one column left while _selectedColumn stays, so it now names the
		// next binding, or the "+" if the last one was removed.
		list.erase(list.begin() + _selectedColumn);
		_isDirty = true;
		_root->PlaySfx(MenuSelectSound, 0.5f);
		_root->ApplyPreferencesChanged(ChangedPreferencesType::ControlScheme);
	}

	void RemapControlsSection::OnUpdate(float timeMult)
	{
		if (_root == nullptr) {
			return;
		}
		// At a timeMult of 1 the slot effect takes about 63 updates and the prompt's entrance 10.
		_columnTime = std::min(_columnTime + 0.016f * timeMult, 1.0f);
		_promptTime = std::min(_promptTime + 0.1f * timeMult, 1.0f);

		// During a capture the base update is skipped, so the inputs being assigned do not also
		// move the list. The time left is tested before it is reduced, and running out cancels
		// without a change.
		if (_waitingForInput) {
			if (_waitTime <= 0.0f) {
				EndCapture();
				return;
			}
			_waitTime -= timeMult;
			ExamineGamepads();
			return;
		}

		ScrollableMenuSection::OnUpdate(timeMult);
		// The base update may have activated the row and started a capture; the same input must
		// not go on to move the column or remove a binding.
		if (_waitingForInput || _root == nullptr) {
			return;
		}
		const std::int32_t action = SelectedAction();
		if (action < 0) {
			return;
		}
		// With two bindings the columns run from 0 to 2, where 2 is the "+"; Left from 0 wraps to
		// 2 and Right from 2 wraps to 0. A full row stops at MaxSlots - 1.
		const std::int32_t last = std::min(std::int32_t(bindings(_playerIndex, action).size()), MaxSlots - 1);
		if (_root->ActionHit(PlayerAction::ChangeWeapon)) {
			RemoveSelected(action);
		} else if (_root->ActionHit(PlayerAction::Left)) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_columnTime = 0.0f;
			_selectedColumn = (_selectedColumn <= 0 ? last : _selectedColumn - 1);
		} else if (_root->ActionHit(PlayerAction::Right)) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_columnTime = 0.0f;
			_selectedColumn = (_selectedColumn >= last ? 0 : _selectedColumn + 1);
		}
	}

	void RemapControlsSection::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		const std::int32_t action = SelectedAction();
		if (!_waitingForInput || action < 0) {
			ScrollableMenuSection::OnKeyPressed(event);
			return;
		}
		// Tested before the code is offered, so Escape cancels the capture and cannot be assigned
		// here.
		if (event.sym == Vorn::KeySym::ESCAPE) {
			EndCapture();
			return;
		}
		// Only codes that name a key can be bound: anything else could never be drawn or matched.
		const std::int32_t code = std::int32_t(event.sym);
		if (code < 0 || code >= Vorn::KeySymCount) {
			return;
		}
		(void)Offer(action, std::uint32_t(code));
	}

	void RemapControlsSection::OnBackPressed()
	{
		if (_root == nullptr) {
			return;
		}
		// Back first cancels a running capture; the section is left only when none is running.
		if (_waitingForInput) {
			EndCapture();
			return;
		}
		_root->PlaySfx(MenuSelectSound, 0.5f);
		_root->LeaveSection();
	}

	void RemapControlsSection::TouchRow(std::int32_t row, Vorn::Vector2f position, Vorn::Vector2f viewSize)
	{
		if (_root == nullptr || row < 0 || row >= std::int32_t(_rowActions.size())) {
			return;
		}
		EnsureLayout(viewSize.X);
		// u is measured from the left edge of the first column, while FirstColumnX is its centre.
		// With a centre of 162 and a width of 40, a touch at 230 gives u = 88 and slot 2.
		const float u = position.X - (_layout.FirstColumnX - _layout.ColumnWidth / 2.0f);
		if (u < 0.0f || u >= float(MaxSlots) * _layout.ColumnWidth) {
			return;
		}
		const std::int32_t action = _rowActions[std::size_t(row)];
		const std::int32_t slot = std::int32_t(std::floor(u / _layout.ColumnWidth));
		const std::int32_t count = std::int32_t(bindings(_playerIndex, action).size());
		// A slot equal to count is the "+"; the empty places after it do not react.
		if (slot > count) {
			return;
		}
		const bool selectedSlot = (_listView != nullptr && _listView->SelectedIndex == row && slot == _selectedColumn);
		const bool fixedSlot = (action == MenuRow && slot == 0);
		// Touching a slot once selects it, a second touch starts the capture, and a third during
		// the capture cancels it and removes the binding. On the "+" the third touch just cancels.
		if (selectedSlot && _waitingForInput) {
			EndCapture();
			if (!fixedSlot && slot < count) {
				RemoveSelected(action);
			}
		} else if (selectedSlot) {
			if (!fixedSlot) {
				_root->PlaySfx(MenuSelectSound, 0.5f);
				StartCapture();
			}
		} else {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_columnTime = 0.0f;
			_waitingForInput = false;
			if (_listView != nullptr) {
				// Has to come before the column is stored: the row's selection callback clamps
				// _selectedColumn to its old value's limit and would otherwise alter the touched
				// slot.
				_listView->SetSelectedIndex(row, false);
			}
			_selectedColumn = slot;
		}
	}

	void RemapControlsSection::DrawRow(std::int32_t action, StringView caption, float captionWidth, float captionScale, Canvas* canvas,
		const Vorn::Rectf& rect, bool selected)
	{
		if (_root == nullptr || canvas == nullptr) {
			return;
		}
		const float viewWidth = float(canvas->ViewSize.X);
		EnsureLayout(viewWidth);
		const float y = rect.Y + rect.H * 0.5f;
		const ControlScheme::MappingList& list = bindings(_playerIndex, action);
		const std::int32_t count = std::int32_t(list.size());
		std::int32_t charOffset = 0;

		if (selected) {
			_root->DrawElement(MenuElement::Glow, 0, viewWidth / 2.0f, y, 400, Alignment::Center, Vorn::Colorf(1.0f, 1.0f, 1.0f, 0.1f), 26.0f, 5.0f, true);
		}
		float scale = captionScale;
		// captionWidth was measured at scale 0.8, hence the conversion. A width of 100 with 76
		// available is drawn at 76 * 0.8 / 100 = 0.608; the scale does not go below 0.5.
		if (captionWidth * captionScale / 0.8f > _layout.CaptionMaxWidth && captionWidth > 0.0f) {
			scale = std::max(0.5f, _layout.CaptionMaxWidth * 0.8f / captionWidth);
		}
		const Vorn::Colorf captionColor = (!selected ? Font::DefaultColor : (_waitingForInput ? WaitingColor : Vorn::Colorf(0.48f, 0.48f, 0.48f, 0.5f)));
		_root->DrawStringShadow(caption, charOffset, _layout.CaptionX, y, 500, Alignment::Left, captionColor, scale, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f, 1.0f);

		const GamepadButtonLabels style = GamepadButtonLabels(PreferencesCache::GamepadButtonLabels);
		const Vorn::IInputManager* input = GetMenuInputManager();
		const float activeScale = selectedScale(_columnTime);
		auto slotText = [&](StringView text, float x, bool isSelected, const Vorn::Colorf& selectedColor) {
			if (isSelected) {
				_root->DrawStringShadow(text, charOffset, x, y, 590, Alignment::Center, selectedColor, activeScale, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f, 1.0f);
			} else {
				_root->DrawStringShadow(text, charOffset, x, y, 580, Alignment::Center, Font::DefaultColor, 0.8f, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f, 1.0f);
			}
		};

		const std::int32_t shown = std::min(count, MaxSlots);
		for (std::int32_t i = 0; i < shown; i++) {
			const float x = _layout.FirstColumnX + float(i) * _layout.ColumnWidth;
			const bool isSelected = (selected && i == _selectedColumn);
			// The fixed first binding of Menu is drawn fainter when selected, as a sign that it
			// cannot be changed.
			const Vorn::Colorf selectedColor =
				(_waitingForInput ? WaitingColor : Vorn::Colorf(Font::RandomColor.R, Font::RandomColor.G, Font::RandomColor.B, (action == MenuRow && i == 0) ? 0.36f : 0.5f));
			const MappingTargetLook look = DescribeMappingTarget(list[std::size_t(i)], style, input);
			if (look.Type == MappingTargetLook::Kind::Key) {
				slotText(look.KeyName, x, isSelected, selectedColor);
			} else if (look.Type == MappingTargetLook::Kind::Gamepad) {
				_root->DrawElement(AnimState(look.Glyph), 0, x + 2.0f, y + 2.0f, 580, Alignment::Center, Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.16f));
				_root->DrawElement(AnimState(look.Glyph), 0, x, y, 600, Alignment::Center, Vorn::Colorf(1.0f, 1.0f, 1.0f, 1.0f));
				// A tally of ones tells the pads apart: "1" the first, "11" the second...
				char tally[16] = {};
				// Pad 2 shows "111". The count stops at 15, which keeps the text within the
				// buffer.
				const std::int32_t ones = std::min(look.Pad + 1, std::int32_t(sizeof(tally)) - 1);
				std::memset(tally, '1', std::size_t(ones));
				_root->DrawStringShadow(StringView(tally, std::size_t(ones)), charOffset, x + 4.0f, y - 5.0f, 700, Alignment::Left, Font::DefaultColor, 0.75f,
					0.0f, 4.0f, 4.0f, 0.4f, 0.6f, 1.0f);
				if (look.SignText[0] != '\0') {
					_root->DrawStringShadow(StringView(look.SignText, std::strlen(look.SignText)), charOffset, x - 10.0f, y + 6.0f, 700, Alignment::Left,
						Font::DefaultColor, 0.75f, 0.0f, 4.0f, 4.0f, 0.4f, 0.9f, 1.0f);
				}
				// A glyph is not scaled or coloured by the selection, so brackets around it show
				// that state, set closer together in narrow columns.
				if (isSelected) {
					slotText(_layout.ColumnWidth < 36.0f ? StringView("<  >") : StringView("<    >"), x, true, selectedColor);
				}
			}
		}

		// The "+" where the next binding goes, right after the last one.
		const float plusX = _layout.FirstColumnX + float(count) * _layout.ColumnWidth + 2.0f;
		if (selected && _selectedColumn == count) {
			_root->DrawStringShadow("+", charOffset, plusX, y, 590, Alignment::Center,
				_waitingForInput ? WaitingColor : Vorn::Colorf(0.44f, 0.62f, 0.34f, 0.5f), activeScale, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f, 1.0f);
		} else {
			_root->DrawStringShadow("+", charOffset, plusX, y, 580, Alignment::Center, Vorn::Colorf(0.42f, 0.42f, 0.42f, 0.42f), 0.8f, 0.0f, 4.0f, 4.0f,
				0.4f, 1.0f, 1.0f);
		}
	}

	void RemapControlsSection::OnDraw(Canvas* canvas)
	{
		if (_root == nullptr || canvas == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float cx = float(bounds.X) + float(bounds.W) * 0.5f;
		const float top = float(bounds.Y + 31);
		float bottom = float(bounds.Y + bounds.H);
		DrawMenuPanel(_root, cx, top, bottom - 42.0f);
		std::int32_t charOffset = 0;
		_root->DrawStringShadow(FormatTranslated("Remap Controls for Player {}", _playerIndex + 1), charOffset, cx, top - 21.0f, 700, Alignment::Center,
			Vorn::Colorf(0.46f, 0.46f, 0.46f, 0.5f), 0.9f, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f, 1.0f);
		// Low views push the texts at the bottom 9 pixels further down; the panel above is already
		// drawn with the unshifted value.
		if (canvas->ViewSize.Y <= 299) {
			bottom -= 9.0f;
		}
		const float left = float(bounds.X) + 6.0f;
		const float right = float(bounds.X + bounds.W) - 6.0f;
		Vorn::I18n& i18n = Vorn::I18n::Get();

		if (_waitingForInput) {
			const StringView prompt = i18n.GetTranslation("Press any key or button to assign");
			const float t = _promptTime;
			const float width = _root->MeasureString(prompt, 0.7f, 0.9f).X;
			// A prompt wider than the space between the margins shrinks to fit: 400 wide in 300
			// gives 0.7 * 300 / 400 = 0.525.
			const float scale = (width > 0.0f ? std::min(0.7f, 0.7f * (right - left) / width) : 0.7f);
			// Rises quickly and then settles: at t = 0.5 eased is 0.875, so the prompt is already
			// 15.75 of its 18 pixels up.
			const float eased = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
			_root->DrawStringShadow(prompt, charOffset, cx, bottom - eased * 18.0f, 700, Alignment::Center,
				Vorn::Colorf(Font::DefaultColor.R, Font::DefaultColor.G, Font::DefaultColor.B, std::clamp(t, 0.0f, 1.0f)), scale, 0.4f, 0.0f, 0.0f, 0.4f,
				0.9f, 1.0f);
			return;
		}
		const std::int32_t action = SelectedAction();
		if (action < 0) {
			return;
		}
		const std::int32_t count = std::int32_t(bindings(_playerIndex, action).size());
		if (!(_selectedColumn < count || _selectedColumn == MaxSlots - 1) || (action == MenuRow && _selectedColumn == 0)) {
			return;
		}
		char first[96];
		const StringView changeWeapon = i18n.GetTranslation("Change Weapon");
		// The caption is cut to 64 bytes so that the closing colour code and the separator still
		// fit: with 21 bytes around it, the text takes at most 85 of the 95 allowed.
		const std::size_t firstLength = Haxel::formatInto(first, sizeof(first) - 1, "\f[c:#d0705d]{}\f[/c] \xe2\x94\x82",
			changeWeapon.prefix(std::min<std::size_t>(changeWeapon.size(), 64)));
		const StringView firstText(first, firstLength);
		const StringView secondText = i18n.GetTranslation("to remove assignment");
		float scale = 0.7f;
		float w1 = _root->MeasureString(firstText, 0.7f, 0.9f).X;
		float w2 = _root->MeasureString(secondText, 0.7f, 0.9f).X;
		// The 23 is the room around the glyph, 15 on its left and 8 on its right. When the line is
		// too wide, both texts and their measured widths shrink by the same factor.
		const float f = (right - left) / (23.0f + w1 + w2);
		if (f < 1.0f) {
			scale *= f, w1 *= f, w2 *= f;
		}
		const float y = bottom - 18.0f;
		// The glyph stays at the centre unless one of the texts would cross its margin, in which
		// case it shifts sideways. If both limits conflict, the right one wins.
		const float gx = std::min(right - 8.0f - w2, std::max(left + 15.0f + w1, cx));
		_root->DrawStringShadow(firstText, charOffset, gx - 15.0f, y, 700, Alignment::Right, Font::DefaultColor, scale, 0.4f, 4.0f, 4.0f, 0.4f, 0.9f, 1.0f);
		const std::int32_t glyph = GetGamepadButtonGlyph(GamepadButtonLabels(PreferencesCache::GamepadButtonLabels), RemoveButton);
		// With no glyph for this button the two texts keep their places and the gap stays empty.
		if (glyph != 0) {
			_root->DrawElement(AnimState(glyph), 0, gx, y + 2.0f, 580, Alignment::Center, Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.16f), 0.8f, 0.8f);
			_root->DrawElement(AnimState(glyph), 0, gx - 2.0f, y, 600, Alignment::Center, Vorn::Colorf(1.0f, 1.0f, 1.0f, 1.0f), 0.8f, 0.8f);
		}
		_root->DrawStringShadow(secondText, charOffset, gx + 8.0f, y, 700, Alignment::Left, Font::DefaultColor, scale, 0.4f, 4.0f, 4.0f, 0.4f, 0.9f, 1.0f);
	}
}
