/*
 * Turns held keys and gamepad input into a bit mask of menu actions that sections query. Each
 * update moves the last frame's bits to the upper half and fills the lower half, so a new press is
 * a bit set below but not above.
 */
#include "Zelk2/UI/Menu/Core/MenuContainerBase.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"

#include "Vorn/Application.h"
#include "Vorn/Input/IInputManager.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

namespace Zelk2::UI::Menu
{
	bool MenuContainerBase::ActionPressed(PlayerAction action)
	{
		const std::uint32_t bit = 1u << std::uint32_t(action);
		// Actions from 16 up are refused, because their bits would read the previous frame's half.
		return std::uint32_t(action) < 16 && (_pressedActions & bit) != 0;
	}

	bool MenuContainerBase::ActionHit(PlayerAction action)
	{
		const std::uint32_t bit = 1u << std::uint32_t(action);
		return std::uint32_t(action) < 16 && (_pressedActions & bit) != 0 && (_pressedActions & (bit << 16)) == 0;
	}

	void MenuContainerBase::UpdatePressedActions()
	{
		// Without an input manager the count stays 0 and only the keys are evaluated.
		const ControlScheme::GamepadState* states[ControlScheme::MaxGamepads] = {};
		std::int32_t count = 0;
		if (const Vorn::IInputManager* input = GetMenuInputManager()) {
			count = ControlScheme::CollectGamepads(*input, states);
		}
		UpdatePressedActions(states, count);
	}

	void MenuContainerBase::UpdatePressedActions(const ControlScheme::GamepadState* const* gamepadStates, std::int32_t gamepadCount)
	{
		// This frame's bits become the previous frame's; this frame starts empty.
		_pressedActions <<= 16;

		MenuSection* current = GetCurrentSection();
		const NavigationFlags flags = (current != nullptr ? current->GetNavigationFlags() : NavigationFlags::AllowAll);
		const std::uint32_t pressed = ControlScheme::FetchPressedActions(GetPressedKeys(), gamepadStates, gamepadCount,
			HasFlag(flags, NavigationFlags::AllowKeyboard), HasFlag(flags, NavigationFlags::AllowGamepads));
		_pressedActions |= (pressed & 0xFFFFu);

		if (flags != _lastNavigationFlags) {
			// In the frame where a section changes what it listens to, nothing counts as newly pressed.
			_lastNavigationFlags = flags;
			// Copies the current bits over the history: 0x0005 becomes 0x00050005, so
			// ActionPressed() still reports both actions while ActionHit() reports neither.
			_pressedActions = (_pressedActions & 0xFFFFu) | (_pressedActions << 16);
		}
	}
}
