/*
 * Shows live data of one gamepad: its name and identity, the mapped state and the raw state.
 * OnUpdate counts the connected gamepads anew each time, handles leaving and switching, and keeps
 * _selectedPad in range; OnDraw then reads the chosen slot directly from the input manager and
 * JoyMapping, so nothing of the gamepad's state is stored here. Touch events reach the same Leave
 * and Step as the keys. _animTime drives the name's entrance and restarts on each visit and each
 * switch.
 */
#include "Zelk2/UI/Menu/Options/InputDiagnosticsSection.h"

#include "Shared/Base/Format.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Input/IInputManager.h"
#include "Vorn/Input/JoyMapping.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/GamepadButtonLabels.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"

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
		constexpr std::int32_t MaxSlots = JoyMapping::MaxMappedJoysticks;
		// Index into pressedButtons, as is the one for Start; both agree with ListedButtons.
		// OnUpdate tests the pair for leaving and OnDraw shows their glyphs in the hint.
		constexpr std::int32_t ButtonBack = 4;
		constexpr std::int32_t ButtonStart = 6;
		const Vorn::Colorf TitleColor(0.46f, 0.46f, 0.46f, 0.5f);
		const Vorn::Colorf HeadingColor(0.62f, 0.44f, 0.34f, 0.5f);

		/** The mapped buttons in the order they are listed, with their names. */
		struct ButtonName
		{
			// Index into pressedButtons of the mapped state.
			std::int32_t Button;
			const char* Name;
		};
		// The order here is the order on screen, not that of the indices: LB, 9, comes before
		// Back, 4.
		constexpr ButtonName ListedButtons[] = {
			{0, "A"}, {1, "B"}, {2, "X"}, {3, "Y"}, {9, "LB"}, {10, "RB"}, {7, "LS"}, {8, "RS"}, {4, "Back"}, {5, "Guide"}, {6, "Start"},
			{11, "Up"}, {12, "Down"}, {13, "Left"}, {14, "Right"}, {15, "Misc1"}, {16, "Paddle1"}, {17, "Paddle2"}, {18, "Paddle3"},
			{19, "Paddle4"}, {20, "Touchpad"},
		};

		/** A text of at most 127 bytes. */
		struct Line
		{
			char Text[128];
			std::size_t Length;

			// Longer results are cut at 127 bytes, which leaves room for the terminator. Text must
			// stay declared before Length, as Length's initialiser writes into it.
			template<class... Args>
			Line(const char* format, const Args&... args) : Length(Haxel::formatInto(Text, sizeof(Text) - 1, format, args...))
			{
				Text[Length] = '\0';
			}
			// The view points into this object. A temporary Line passed to a drawing call lives
			// until that call ends, but its view must not be kept.
			operator StringView() const noexcept
			{
				return StringView(Text, Length);
			}
		};
	}

	InputDiagnosticsSection::InputDiagnosticsSection() : _padCount(0), _selectedPad(0), _animTime(0.0f) {}

	InputDiagnosticsSection::~InputDiagnosticsSection() = default;

	void InputDiagnosticsSection::OnShow(IMenuContainer* root)
	{
		MenuSection::OnShow(root);
		_animTime = 0.0f;
	}

	NavigationFlags InputDiagnosticsSection::GetNavigationFlags()
	{
		return NavigationFlags::AllowKeyboard;
	}

	// Callers do nothing further with the section after this call.
	void InputDiagnosticsSection::Leave()
	{
		_root->PlaySfx(MenuSelectSound, 0.5f);
		_root->LeaveSection();
	}

	void InputDiagnosticsSection::Step(std::int32_t direction)
	{
		_root->PlaySfx(MenuSelectSound, 0.5f);
		_animTime = 0.0f;
		// Adding the count keeps the left operand from going negative: with three gamepads, -1
		// from index 0 gives (0 - 1 + 3) % 3 = 2. The count must not be zero; the callers step
		// only with two or more.
		_selectedPad = (_selectedPad + direction + _padCount) % _padCount;
	}

	void InputDiagnosticsSection::OnUpdate(float timeMult)
	{
		if (_root == nullptr) {
			return;
		}
		if (_animTime < 1.0f) {
			// Runs from 0 to 1 in 63 updates at a timeMult of 1.
			_animTime = std::min(_animTime + 0.016f * timeMult, 1.0f);
		}
		const Vorn::IInputManager* input = GetMenuInputManager();
		// Counted from zero on every update, so gamepads may come and go while the page is open.
		// Without an input manager the count stays 0.
		_padCount = 0;
		bool leave = false;
		for (std::int32_t j = 0; j < MaxSlots; j++) {
			if (input == nullptr || !input->isJoyPresent(j)) {
				continue;
			}
			_padCount++;
			const JoyMapping::MappedJoystickState* state = JoyMapping::GetMappedState(j);
			if (state != nullptr && state->pressedButtons[ButtonStart] && state->pressedButtons[ButtonBack]) {
				// Any gamepad may give the signal, not just the selected one. Leaving waits until
				// the loop is over, so two gamepads holding the buttons still leave once.
				leave = true;
			}
		}
		if (leave) {
			Leave();
			return;
		}
		if (_selectedPad >= _padCount) {
			// When the last of three gamepads is selected and one goes, index 2 becomes 1; with
			// none left it is 0.
			_selectedPad = std::max(_padCount - 1, 0);
		}
		if (_root->ActionHit(PlayerAction::Menu)) {
			Leave();
		} else if (_padCount >= 2) {
			// Looked at only with two or more gamepads, which also protects the modulo in Step.
			if (_root->ActionHit(PlayerAction::Left)) {
				Step(-1);
			} else if (_root->ActionHit(PlayerAction::Right)) {
				Step(+1);
			}
		}
	}

	void InputDiagnosticsSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		// Only a new finger counts; moving and lifting are ignored, so one tap makes one step.
		if (_root == nullptr || (event.type != Vorn::TouchEventType::Down && event.type != Vorn::TouchEventType::PointerDown)) {
			return;
		}
		// The reported count is limited to the size of the pointer array.
		const std::int32_t count = std::min(event.count, Vorn::TouchEvent::MaxPointers);
		for (std::int32_t i = 0; i < count; i++) {
			const Vorn::TouchEvent::Pointer& pointer = event.pointers[i];
			if (pointer.id != event.actionIndex) {
				continue;
			}
			// Pointer positions are fractions of the view, so y is scaled first: the top 80 units
			// leave, about the upper fifth of a view 405 high.
			if (pointer.y * float(viewSize.Y) < 80.0f) {
				Leave();
			} else if (_padCount >= 2 && std::abs(pointer.x - 0.5f) > 0.2f) {
				// Below 0.3 of the width steps back and above 0.7 steps forward; the middle does
				// nothing.
				Step(pointer.x < 0.5f ? -1 : +1);
			}
			return;
		}
	}

	String InputDiagnosticsSection::FormatGuidLine(std::int32_t joyId)
	{
		const Vorn::IInputManager* input = GetMenuInputManager();
		if (input == nullptr) {
			return {};
		}
		const Vorn::JoystickGuid guid = input->joyGuid(joyId);
		// The three special identities get a fixed text and are not looked up in the mappings.
		if (guid == Vorn::JoystickGuid::Default()) {
			return String("GUID: default");
		}
		if (guid == Vorn::JoystickGuid::Hidapi()) {
			return String("GUID: hidapi");
		}
		if (guid == Vorn::JoystickGuid::Xinput()) {
			return String("GUID: xinput");
		}
		const char* name = input->joyName(joyId);
		// Starts from the worst case, which the loop can only improve.
		StringView suffix = " (no mapping)";
		for (const JoyMapping::MappedJoystick& mapping : JoyMapping::GetMappings()) {
			if (mapping.guid == guid) {
				// An equal identity settles the matter: the suffix goes and the search ends.
				suffix = {};
				break;
			}
			if (name != nullptr && std::strncmp(mapping.name, name, JoyMapping::NameSize) == 0) {
				// The same name under another identity is only a hint, so the loop goes on; a
				// later entry may still match exactly.
				suffix = " (similar mapping)";
			}
		}
		// 32 hexadecimal digits and a terminator.
		char hex[33];
		guid.ToString(hex);
		const Line line("GUID: {}{}", StringView(hex, 32), suffix);
		return String(StringView(line));
	}

	void InputDiagnosticsSection::OnDraw(Canvas* canvas)
	{
		if (_root == nullptr || canvas == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float cx = float(bounds.X) + float(bounds.W) * 0.5f;
		const float top = float(bounds.Y + 31);
		const float bottom = float(bounds.Y + bounds.H);
		// Left edge of the text as a share of the centre: bounds from 0 to 720 give cx 360, x0 144
		// and the arrows at 72 and 648.
		const float x0 = 0.4f * cx;
		Vorn::I18n& i18n = Vorn::I18n::Get();

		_root->DrawElementRegion(MenuElement::PanelBody, cx, top - 2.0f, 550, Alignment::Top, Vorn::Colorf(0.0f, 0.0f, 0.0f, 1.0f),
			Vorn::Vector2f(680.0f, 200.0f), Vorn::Vector4f(1.0f, 0.0f, -0.7f, 0.7f));
		_root->DrawElement(MenuElement::PanelEdges, 0, cx, top, 600, Alignment::Center, Vorn::Colorf(1.0f, 1.0f, 1.0f, 1.0f), 1.6f, 1.0f);
		std::int32_t charOffset = 0;
		_root->DrawStringShadow(i18n.GetTranslation("Input Diagnostics"), charOffset, cx, top - 21.0f, 700, Alignment::Center, TitleColor, 0.9f, 0.7f,
			1.1f, 1.1f, 0.4f, 0.9f, 1.0f);

		if (_padCount <= 0) {
			_root->DrawStringShadow(i18n.GetTranslation("No gamepads are detected!"), charOffset, cx, top + 40.0f, 700, Alignment::Top, HeadingColor, 0.9f,
				0.4f, 0.6f, 0.6f, 0.6f, 0.9f, 1.2f);
			// Ends before a slot is read, as there is none to show.
			return;
		}
		// Limited again because OnUpdate returns before its own limit when Back and Start are
		// held, after it has already recounted.
		const std::int32_t j = std::min(_selectedPad, _padCount - 1);
		const Vorn::IInputManager* input = GetMenuInputManager();
		if (input == nullptr) {
			return;
		}

		auto text = [this, &charOffset](StringView value, float x, float y, const Vorn::Colorf& color = Font::DefaultColor) {
			_root->DrawStringShadow(value, charOffset, x, y, 700, Alignment::Left, color, 0.8f, 0.0f, 4.0f, 4.0f, 0.4f, 0.88f, 1.0f);
		};

		// The arrows are fainter with a single gamepad, when they lead nowhere.
		const Vorn::Colorf arrows(0.46f, 0.46f, 0.46f, _padCount >= 2 ? 0.5f : 0.36f);
		_root->DrawStringShadow("<", charOffset, 0.2f * cx, 0.6f * bottom, 700, Alignment::Center, arrows, 0.8f, 0.0f, 4.0f, 4.0f, 0.4f, 0.88f, 1.0f);
		_root->DrawStringShadow(">", charOffset, 1.8f * cx, 0.6f * bottom, 700, Alignment::Center, arrows, 0.8f, 0.0f, 4.0f, 4.0f, 0.4f, 0.88f, 1.0f);

		const char* name = input->joyName(j);
		const Line nameLine("{} ({} axes, {} buttons, {} hats)", StringView(name != nullptr ? name : ""), input->joyNumAxes(j), input->joyNumButtons(j),
			input->joyNumHats(j));
		// The glow and the entrance follow the length of the name: a width of 200 gives o = 10, a
		// slide of e = 5 and v = 13, which puts the glow 49.4 right of x0.
		const float width = _root->MeasureString(nameLine).X;
		const float o = std::floor(0.05f * width);
		const float e = o / 2.0f;
		const float v = o + 3.0f;
		float textX, scale, glowAlpha;
		// The outer branches equal the formula below at q = 0 and q = 1: the scale goes from 0.85
		// to 0.97, and the glow is 0.36 times the scale.
		if (_animTime <= 0.0f) {
			textX = x0 + e, scale = 0.85f, glowAlpha = 0.306f;
		} else if (_animTime >= 1.0f) {
			textX = x0, scale = 0.97f, glowAlpha = 0.3492f;
		} else {
			// The elastic curve overshoots 1 before it settles, so the name briefly passes left of
			// x0 and grows beyond 0.97.
			const float q = EaseOutElastic(_animTime);
			textX = x0 + (1.0f - q) * e, scale = 0.85f + 0.12f * q, glowAlpha = std::clamp(0.36f * scale, 0.0f, 1.0f);
		}
		_root->DrawElement(MenuElement::Glow, 0, x0 + 3.8f * v, top + 20.0f, 600, Alignment::Center, Vorn::Colorf(1.0f, 1.0f, 1.0f, glowAlpha), 0.6f * v,
			6.0f, true, true);
		_root->DrawStringShadow(nameLine, charOffset, textX, top + 20.0f, 700, Alignment::Left, Font::RandomColor, scale, 0.4f, 0.6f, 0.6f, 0.6f, 0.88f,
			1.0f);

		text(FormatGuidLine(j), x0, top + 40.0f, TitleColor);
		text("Mapped State", x0, top + 60.0f, HeadingColor);

		static const JoyMapping::MappedJoystickState NoState{};
		// Slots above 5 and slots without a mapped state use NoState: all axes zero and no button
		// pressed.
		const JoyMapping::MappedJoystickState* mapped = (j <= 5 ? JoyMapping::GetMappedState(j) : nullptr);
		const JoyMapping::MappedJoystickState& state = (mapped != nullptr ? *mapped : NoState);
		constexpr const char* AxisLabels[] = {"LX", "LY", "RX", "RY", "LT", "RT"};
		for (std::int32_t i = 0; i < 6; i++) {
			// Four columns, then a second row 15 lower: the sticks fill the first and LT and RT
			// start the second.
			text(Line("{}: {:.2f}", StringView(AxisLabels[i]), state.axesValues[i]), x0 + float(i % 4) * 110.0f, top + (i < 4 ? 75.0f : 90.0f));
		}
		// Zeroed so that the text is an empty string when no button is pressed.
		char pressed[WordBufferSize] = {};
		for (const ButtonName& button : ListedButtons) {
			if (state.pressedButtons[button.Button]) {
				AppendWord(pressed, button.Name);
			}
		}
		text(StringView(pressed, std::strlen(pressed)), x0, top + 105.0f);

		text("Raw State", x0, top + 125.0f, HeadingColor);
		const Vorn::JoystickState& raw = input->joystickState(j);
		float column = 0.0f;
		float row = 0.0f;
		// Places one value and moves on, wrapping once the column reaches 340. Axes, 110 wide,
		// come four to a row, and buttons and hats, 55 wide, seven.
		auto flow = [&](StringView value, float step) {
			text(value, x0 + column, top + 140.0f + row);
			column += step;
			if (column >= 340.0f) {
				row += 15.0f;
				column = 0.0f;
			}
		};
		auto newRow = [&] {
			// After a full row flow has already wrapped, so a group of exactly four axes leaves no
			// blank row.
			if (column > 0.0f) {
				row += 15.0f;
				column = 0.0f;
			}
		};
		for (std::int32_t i = 0; i < input->joyNumAxes(j); i++) {
			flow(Line("a{}: {:.2f}", i, raw.axisValue(i)), 110.0f);
		}
		newRow();
		for (std::int32_t i = 0; i < input->joyNumButtons(j); i++) {
			flow(Line("b{}: {}", i, raw.isButtonPressed(i) ? 1 : 0), 55.0f);
		}
		newRow();
		for (std::int32_t i = 0; i < input->joyNumHats(j); i++) {
			flow(Line("h{}: {}", i, std::int32_t(raw.hatState(i))), 55.0f);
		}

		// The hint sits 18 units above the bottom, or 27 in views at most 299 high.
		const float y = bottom - 18.0f - (canvas->ViewSize.Y <= 299 ? 9.0f : 0.0f);
		const GamepadButtonLabels style = GamepadButtonLabels(PreferencesCache::GamepadButtonLabels);
		auto glyph = [this, y](std::int32_t animation, float gx) {
			// Zero stands for no glyph, and nothing is drawn.
			if (animation == 0) {
				return;
			}
			// A faint black copy, 2 units lower and in a layer below, acts as the glyph's shadow.
			_root->DrawElement(AnimState(animation), 0, gx, y + 3.0f, 580, Alignment::Center, Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.16f), 0.9f, 0.9f);
			_root->DrawElement(AnimState(animation), 0, gx, y + 1.0f, 600, Alignment::Center, Vorn::Colorf(1.0f, 1.0f, 1.0f, 1.0f), 0.9f, 0.9f);
		};
		glyph(GetGamepadButtonGlyph(style, ButtonBack), cx - 37.0f);
		_root->DrawStringShadow("+", charOffset, cx - 28.0f, y + 1.0f, 700, Alignment::Left, Font::DefaultColor, 0.6f, 0.4f, 0.0f, 0.0f, 0.46f, 0.88f, 1.0f);
		glyph(GetGamepadButtonGlyph(style, ButtonStart), cx - 11.0f);
		_root->DrawStringShadow("to exit", charOffset, cx, y + 1.0f, 700, Alignment::Left, Font::DefaultColor, 0.8f, 0.4f, 0.0f, 0.0f, 0.46f, 0.8f, 1.0f);
	}
}
