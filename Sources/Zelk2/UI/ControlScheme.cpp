/*
 * Turns held keys and gamepad states into the set of actions that menus and cinematics react to. A
 * static table keeps a list of targets for each player and action; Reset() fills it with defaults
 * and FetchPressedActions() walks it. Gamepad targets name a gamepad by its place among the mapped
 * ones, not by its slot: CollectGamepads() builds the array in that order and FindGamepadSlot()
 * turns a number back into a slot. While the lists are empty, only the fixed keys Return, keypad
 * Enter and Delete have an effect.
 */
#include "Zelk2/UI/ControlScheme.h"

#include "Vorn/Base/BitArray.h"
#include "Vorn/Input/IInputManager.h"
#include "Vorn/Input/InputEvents.h"
#include "Vorn/Input/JoyMapping.h"

#include <initializer_list>

using Vorn::KeySym;
using ButtonName = Vorn::JoyMapping::ButtonName;
using AxisName = Vorn::JoyMapping::AxisName;

namespace Zelk2::UI
{
	// One flat array of 4 × 21 lists; those of player 2 start at index 42.
	ControlScheme::MappingList ControlScheme::_mappings[MaxSupportedPlayers * PlayerActionsCount];

	namespace
	{
		// A key code must stay below bit 31, because that bit being clear is what marks a target
		// as a key.
		constexpr MappingTarget key(KeySym key)
		{
			return {std::uint32_t(key)};
		}
		// Button 3 on gamepad 1 becomes 0x80010003. The gamepad number has 12 bits; a larger one
		// would run into the flag bits.
		constexpr MappingTarget button(std::int32_t pad, ButtonName button)
		{
			return {0x80000000u | std::uint32_t(pad) << 16 | std::uint32_t(button)};
		}
		// The negative half of axis 1 on gamepad 2 becomes 0xE0020001, and its positive half
		// 0xC0020001.
		constexpr MappingTarget axis(std::int32_t pad, AxisName axis, bool negative)
		{
			return {(negative ? 0xE0000000u : 0xC0000000u) | std::uint32_t(pad) << 16 | std::uint32_t(axis)};
		}

		/** The keys of one player; the gamepad targets are the same for every player, on the player's own gamepad. */
		struct PlayerKeys
		{
			KeySym Left, Right, Up, Down, Fire, Jump, Run, ChangeWeapon;
		};

		// Each row is a player index and follows the member order of PlayerKeys. All members have
		// the same type, so swapped entries would compile and bind the wrong action.
		constexpr PlayerKeys DefaultKeys[ControlScheme::MaxSupportedPlayers] = {
			{KeySym::LEFT, KeySym::RIGHT, KeySym::UP, KeySym::DOWN, KeySym::SPACE, KeySym::V, KeySym::C, KeySym::X},
			{KeySym::A, KeySym::D, KeySym::W, KeySym::S, KeySym::R, KeySym::F, KeySym::G, KeySym::Q},
			{KeySym::KP_4, KeySym::KP_6, KeySym::KP_8, KeySym::KP_5, KeySym::KP_ENTER, KeySym::KP_PLUS, KeySym::KP_MINUS, KeySym::KP_7},
			{KeySym::H, KeySym::K, KeySym::U, KeySym::J, KeySym::O, KeySym::L, KeySym::SEMICOLON, KeySym::Y},
		};
	}

	void ControlScheme::Reset()
	{
		// The defaults below are appended, so without this a second call would leave each target
		// in its list twice.
		for (MappingList& list : _mappings) {
			list.clear();
		}

		for (std::int32_t p = 0; p < MaxSupportedPlayers; p++) {
			const PlayerKeys& keys = DefaultKeys[p];
			// The player index also serves as the gamepad number, so each player starts out bound
			// to the gamepad of the same number.
			auto set = [p](PlayerAction action, std::initializer_list<MappingTarget> targets) {
				MappingList& list = GetMappings(p, action);
				for (const MappingTarget& target : targets) {
					list.push_back(target);
				}
			};

			set(PlayerAction::Left, {key(keys.Left), button(p, ButtonName::DPadLeft), axis(p, AxisName::LeftX, true)});
			set(PlayerAction::Right, {key(keys.Right), button(p, ButtonName::DPadRight), axis(p, AxisName::LeftX, false)});
			set(PlayerAction::Up, {key(keys.Up), button(p, ButtonName::DPadUp), axis(p, AxisName::LeftY, true)});
			set(PlayerAction::Down, {key(keys.Down), button(p, ButtonName::DPadDown), axis(p, AxisName::LeftY, false)});
			set(PlayerAction::Buttstomp, {key(keys.Down), button(p, ButtonName::DPadDown), axis(p, AxisName::LeftY, false)});
			set(PlayerAction::Fire, {key(keys.Fire), button(p, ButtonName::X), axis(p, AxisName::RightTrigger, false)});
			set(PlayerAction::Jump, {key(keys.Jump), button(p, ButtonName::A)});
			set(PlayerAction::Run, {key(keys.Run), button(p, ButtonName::B), axis(p, AxisName::LeftTrigger, false)});
			set(PlayerAction::ChangeWeapon, {key(keys.ChangeWeapon), button(p, ButtonName::Y)});
			if (p == 0) {
				// Only the first player has the keyboard's menu, console and weapon keys.
				set(PlayerAction::Menu, {key(KeySym::ESCAPE), button(p, ButtonName::Start)});
				set(PlayerAction::Console, {key(KeySym::BACKQUOTE), key(KeySym::T)});
				// Counts on the weapon actions and the keys N1 to N9 having consecutive values.
				// The last step, i = 8, pairs N9 with the ninth weapon; N0 is set separately for
				// the tenth.
				for (std::int32_t i = 0; i < 9; i++) {
					set(PlayerAction(std::int32_t(PlayerAction::SwitchToWeapon1) + i), {key(KeySym(std::int32_t(KeySym::N1) + i))});
				}
				set(PlayerAction::SwitchToWeapon10, {key(KeySym::N0)});
			} else {
				set(PlayerAction::Menu, {button(p, ButtonName::Start)});
			}
		}
	}

	namespace
	{
		/** Whether one binding's gamepad target counts as pressed for `action` on `state`. */
		bool gamepadTargetPressed(std::uint32_t code, PlayerAction action, const ControlScheme::GamepadState& state)
		{
			// The value 0xFFFF, meaning no button or axis, fails the range checks below and so
			// never counts as pressed in a direction or on an axis.
			const std::uint32_t index = code & 0xFFFFu;
			if ((code & 0x40000000u) != 0) {
				if (index >= std::uint32_t(Vorn::JoyMapping::AxisNameCount)) {
					return false;
				}
				// Flipping the sign lets one threshold serve both halves. A stick at -0.7 reads as
				// 0.7 for the negative half and is pressed, but stays -0.7 for the positive half
				// and is not.
				const float value = ((code & 0x20000000u) != 0 ? -state.axesValues[index] : state.axesValues[index]);
				// Sticks count from 0.4 of their travel, triggers from the first touch.
				return value >= (index <= std::uint32_t(AxisName::RightY) ? 0.4f : 0.02f);
			}
			auto down = [&state](ButtonName button) {
				return state.pressedButtons[std::int32_t(button)];
			};
			// Outside the four directions the bound button itself is not looked at; the target
			// only has to exist and name the gamepad. With Fire bound to X, pressing A on that
			// gamepad gives Fire as well.
			switch (action) {
				case PlayerAction::Left:
				case PlayerAction::Right:
				case PlayerAction::Up:
				case PlayerAction::Down:
					return index < std::uint32_t(Vorn::JoyMapping::ButtonNameCount) && state.pressedButtons[index];
				// Menus answer to the usual buttons whatever the bindings of the game say.
				case PlayerAction::ChangeWeapon: return down(ButtonName::Y);
				case PlayerAction::Menu: return down(ButtonName::B) || down(ButtonName::Start);
				case PlayerAction::Fire: return down(ButtonName::A) || down(ButtonName::X);
				// Buttons bound to the remaining actions, such as Jump or Run, report nothing
				// here; their axis targets were already handled above.
				default: return false;
			}
		}

		std::uint32_t bit(PlayerAction action)
		{
			return 1u << std::uint32_t(action);
		}
	}

	std::uint32_t ControlScheme::FetchPressedActions(const Vorn::BitArray& pressedKeys, const GamepadState* const* gamepadStates,
		std::int32_t gamepadCount, bool allowKeyboard, bool allowGamepads)
	{
		std::uint32_t pressed = 0;
		for (std::int32_t player = 0; player < MaxSupportedPlayers; player++) {
			// Stops before the weapon actions, so their number keys are not reported.
			for (std::int32_t a = 0; a < MenuActionsCount; a++) {
				const PlayerAction action = PlayerAction(a);
				for (const MappingTarget& target : GetMappings(player, action)) {
					const std::uint32_t code = target.Data;
					bool active;
					if ((code & 0x80000000u) == 0) {
						active = allowKeyboard && pressedKeys.test(code);
					} else {
						const std::int32_t pad = std::int32_t((code >> 16) & 0x0FFFu);
						// The order matters: the number is checked against the count before the
						// entry is read, and the entry against null before it is used.
						active = allowGamepads && pad < gamepadCount && gamepadStates[pad] != nullptr &&
							gamepadTargetPressed(code, action, *gamepadStates[pad]);
					}
					if (active) {
						pressed |= bit(action);
						// One held target is enough, so the rest of this action's list is skipped.
						// The other players are still visited, but can only set the same bit
						// again.
						break;
					}
				}
			}
		}
		// Fire is added and the Jump bit stays, so a caller can still tell the two apart.
		if ((pressed & bit(PlayerAction::Jump)) != 0) {
			pressed |= bit(PlayerAction::Fire);
		}
		if (allowKeyboard) {
			// These keys are tested apart from the lists, so they confirm even when no Fire target
			// is bound.
			if (pressedKeys.test(std::uint32_t(KeySym::RETURN)) || pressedKeys.test(std::uint32_t(KeySym::KP_ENTER))) {
				pressed |= bit(PlayerAction::Fire);
			}
			if (pressedKeys.test(std::uint32_t(KeySym::DELETE))) {
				pressed |= bit(PlayerAction::ChangeWeapon);
			}
		}
		return pressed;
	}

	namespace
	{
		/** Whether the input manager's slot holds a connected gamepad with a mapping: only those count as gamepads of the bindings. */
		bool isMappedGamepad(const Vorn::IInputManager& inputManager, std::int32_t slot)
		{
			const Vorn::JoyMapping::ActiveMapping* mapping = Vorn::JoyMapping::GetActiveMapping(slot);
			// The mapping may be null, so it is tested before its validity flag is read.
			return inputManager.isJoyPresent(slot) && mapping != nullptr && mapping->isValid;
		}
	}

	std::int32_t ControlScheme::CollectGamepads(const Vorn::IInputManager& inputManager, const GamepadState* (&states)[MaxGamepads])
	{
		std::int32_t count = 0;
		for (std::int32_t slot = 0; slot < MaxGamepads; slot++) {
			if (isMappedGamepad(inputManager, slot)) {
				// Packs the gamepads without gaps. If only slots 0 and 2 qualify, they become
				// gamepads 0 and 1 and the result is 2. Entries past the count are left untouched,
				// so callers that read them must clear the array first.
				states[count++] = Vorn::JoyMapping::GetMappedState(slot);
			}
		}
		return count;
	}

	std::int32_t ControlScheme::FindGamepadSlot(const Vorn::IInputManager& inputManager, std::int32_t gamepadNumber)
	{
		std::int32_t count = 0;
		for (std::int32_t slot = 0; slot < MaxGamepads; slot++) {
			// The count rises only for slots that qualify, because the right side of the condition
			// is not evaluated for others. With slots 0 and 2 mapped, number 1 gives slot 2 and
			// number 2 gives -1.
			if (isMappedGamepad(inputManager, slot) && count++ == gamepadNumber) {
				return slot;
			}
		}
		return -1;
	}
}
