// Player input: each frame the keys held, the connected gamepads and the touch controls become
// every player's actions and two analog axes, which actors, the HUD and the menus read through the
// input queries; the Menu and Console actions of the first player open the pause menu and the
// console.

#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Vorn/Application.h"
#include "Vorn/Input/IInputManager.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/UI/ControlScheme.h"
#include "Zelk2/UI/HUD.h"
#include "Zelk2/UI/InGameConsole.h"
#include "Zelk2/UI/Menu/Core/InGameMenu.h"

#include <algorithm>
#include <cmath>

using Zelk2::Actors::Player;
using Zelk2::UI::ControlScheme;

namespace Zelk2
{
	namespace
	{
		/** A stick pushed this far produces its action from rest... */
		constexpr float StickPressThreshold = 0.85f;
		/** ...and keeps an action it produced the frame before down to here. */
		constexpr float StickHoldThreshold = 0.4f;
		/** Triggers (axes 4 and above) count from the first touch. */
		constexpr float TriggerPressThreshold = 0.02f;
		constexpr std::int32_t FirstTriggerAxis = 4;
		/** Stick values below this are rest; the rest of the travel is spread over 0 to 1. */
		constexpr float AxisDeadZone = 0.1f;
		constexpr float AxisLiveRange = 0.8f;

		// Binding codes: a key code, or a gamepad target with its gamepad number in bits 16 to 27.
		constexpr std::uint32_t GamepadBinding = 0x80000000u;
		constexpr std::uint32_t AxisBinding = 0x40000000u;
		constexpr std::uint32_t NegativeHalf = 0x20000000u;
		/** Bits a + GamepadActionShift of PressedActions mark actions that came from a gamepad. */
		constexpr std::uint32_t GamepadActionShift = 32;

		/** Set by the test seam; null uses the application's. */
		Vorn::IInputManager* inputManagerOverride = nullptr;

		constexpr std::uint64_t actionBit(std::int32_t action) noexcept
		{
			return std::uint64_t(1) << std::uint32_t(action);
		}

		/** Axis `axis` of `input` as actors read it: the frozen one while the weapon wheel holds it, nothing while the console is open or without a record. */
		float axisOf(const UI::InGameConsole* console, const LevelHandler::PlayerInput* input, std::int32_t axis) noexcept
		{
			if ((console != nullptr && console->IsVisible()) || input == nullptr) {
				return 0.0f;
			}
			return (input->AxesFrozen ? input->FrozenAxes[axis] : input->Axes[axis]);
		}

		/** A stick value past the dead zone, rescaled to 0..1 with its sign kept. */
		float rescaleAxis(float value) noexcept
		{
			float magnitude = (std::fabs(value) - AxisDeadZone) / AxisLiveRange;
			// Not a number, or within the dead zone: at rest.
			if (!(magnitude > 0.0f)) {
				return 0.0f;
			}
			// The end of the live range is full deflection, not a rounding step short of it.
			if (magnitude >= 1.0f - 1.0e-6f) {
				magnitude = 1.0f;
			}
			return (value < 0.0f ? -magnitude : magnitude);
		}
	}

	void LevelHandler::SetInputManager(Vorn::IInputManager* inputManager) noexcept
	{
		inputManagerOverride = inputManager;
	}

	Vorn::IInputManager* LevelHandler::GetInputManager() noexcept
	{
		return (inputManagerOverride != nullptr ? inputManagerOverride : Vorn::GetApplication().GetInputManager());
	}

	LevelHandler::PlayerInput* LevelHandler::FindPlayerInput(Player* player) noexcept
	{
		// A player index comes from the player's activation bytes: one past the four records reaches none.
		const std::int32_t index = (player != nullptr ? player->_playerIndex : 0);
		if (index < 0 || index >= LevelInitialization::MaxPlayerCount) {
			return nullptr;
		}
		return &_playerInputs[index];
	}

	void LevelHandler::ProcessPlayerInput()
	{
		const ControlScheme::GamepadState* gamepads[ControlScheme::MaxGamepads] = {};
		std::int32_t gamepadCount = 0;
		if (const Vorn::IInputManager* input = GetInputManager()) {
			gamepadCount = ControlScheme::CollectGamepads(*input, gamepads);
		}

		for (std::int32_t p = 0; p < ControlScheme::MaxSupportedPlayers; p++) {
			PlayerInput& input = _playerInputs[p];
			const bool wheelOpen = (_hud != nullptr && _hud->GetWeaponWheelState(p) > 0);
			std::uint64_t pressed = 0;
			float x = 0.0f;
			float y = 0.0f;

			for (std::int32_t a = 0; a < ControlScheme::PlayerActionsCount; a++) {
				const std::uint64_t bit = actionBit(a);
				const std::uint64_t gamepadBit = actionBit(a + GamepadActionShift);
				bool stopped = false;
				for (const UI::MappingTarget& target : ControlScheme::GetMappings(p, PlayerAction(a))) {
					const std::uint32_t code = target.Data;
					if ((code & GamepadBinding) == 0) {
						if (code < std::uint32_t(PressedKeyCount) && _pressedKeys.test(code)) {
							pressed |= bit;
							stopped = true;
							break;
						}
						continue;
					}
					const std::int32_t pad = std::int32_t((code >> 16) & 0x0FFFu);
					if (pad >= gamepadCount || gamepads[pad] == nullptr) {
						continue;
					}
					const ControlScheme::GamepadState& state = *gamepads[pad];
					const std::int32_t index = std::int16_t(code & 0xFFFFu);
					if ((code & AxisBinding) == 0) {
						if (index >= 0 && index < Vorn::JoyMapping::ButtonNameCount && state.pressedButtons[index]) {
							pressed |= bit | gamepadBit;
							stopped = true;
							break;
						}
						continue;
					}

					float value = (index >= 0 && index < Vorn::JoyMapping::AxisNameCount ? state.axesValues[index] : 0.0f);
					if ((code & NegativeHalf) != 0) {
						value = -value;
					}
					if (!wheelOpen) {
						const bool heldFromGamepad = (input.PressedActions & (bit | gamepadBit)) == (bit | gamepadBit);
						const float threshold = (index >= FirstTriggerAxis ? TriggerPressThreshold
																		   : (heldFromGamepad ? StickHoldThreshold : StickPressThreshold));
						if (value >= threshold) {
							pressed |= bit | gamepadBit;
						}
					}
					if (a <= std::int32_t(PlayerAction::Down) && value > AxisDeadZone) {
						switch (PlayerAction(a)) {
							case PlayerAction::Left: if (x < AxisDeadZone) { x = std::min(x, -value); } break;
							case PlayerAction::Right: if (x > -AxisDeadZone) { x = std::max(x, value); } break;
							case PlayerAction::Up: if (y < AxisDeadZone) { y = std::min(y, -value); } break;
							default: if (y > -AxisDeadZone) { y = std::max(y, value); } break;
						}
					}
				}
				// A key or button moves at full deflection.
				if (stopped && !wheelOpen && a <= std::int32_t(PlayerAction::Down)) {
					switch (PlayerAction(a)) {
						case PlayerAction::Left: x = -1.0f; break;
						case PlayerAction::Right: x = 1.0f; break;
						case PlayerAction::Up: y = -1.0f; break;
						default: y = 1.0f; break;
					}
				}
			}

			input.PressedActionsLast = input.PressedActions;
			input.PressedActions = pressed;
			input.Axes[0] = rescaleAxis(x);
			input.Axes[1] = rescaleAxis(y);
		}

		// The touch controls belong to the first player.
		PlayerInput& first = _playerInputs[0];
		first.PressedActions |= _overrideActions;
		if (_overrideLeftRight != 0.0f || _overrideUpDown != 0.0f) {
			first.Axes[0] = _overrideLeftRight;
			first.Axes[1] = _overrideUpDown;
		} else {
			if ((_overrideActions & actionBit(std::int32_t(PlayerAction::Right))) != 0) {
				first.Axes[0] = 1.0f;
			} else if ((_overrideActions & actionBit(std::int32_t(PlayerAction::Left))) != 0) {
				first.Axes[0] = -1.0f;
			}
			if ((_overrideActions & actionBit(std::int32_t(PlayerAction::Down))) != 0) {
				first.Axes[1] = 1.0f;
			} else if ((_overrideActions & actionBit(std::int32_t(PlayerAction::Up))) != 0) {
				first.Axes[1] = -1.0f;
			}
		}

		const bool consoleOpen = (_console != nullptr && _console->IsVisible());
		bool isGamepad;
		if (IsActionHit(nullptr, PlayerAction::Menu, true)) {
			if (consoleOpen) {
				HideConsole();
			} else if (_nextLevelType == ExitType::None) {
				PauseGame();
			}
		} else if (IsActionHitEx(nullptr, PlayerAction::Console, true, isGamepad)) {
			if (!consoleOpen) {
				ShowConsole();
			} else if (isGamepad) {
				// The keyboard's console key is the console's own to handle while it is open.
				HideConsole();
			}
		}
	}

	bool LevelHandler::IsActionPressed(Player* player, PlayerAction action, bool includeGamepads)
	{
		bool isGamepad;
		return IsActionPressedEx(player, action, includeGamepads, isGamepad);
	}

	bool LevelHandler::IsActionPressedEx(Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad)
	{
		// Every source answers whatever `includeGamepads` says.
		static_cast<void>(includeGamepads);
		isGamepad = false;
		const std::int32_t a = std::int32_t(action);
		if (a < 0 || a >= ControlScheme::PlayerActionsCount) {
			return false;
		}
		if (_console != nullptr && _console->IsVisible() && action != PlayerAction::Menu && action != PlayerAction::Console) {
			return false;
		}
		const PlayerInput* input = FindPlayerInput(player);
		if (input == nullptr || (input->PressedActions & actionBit(a)) == 0) {
			return false;
		}
		isGamepad = (input->PressedActions & actionBit(a + GamepadActionShift)) != 0;
		return true;
	}

	bool LevelHandler::IsActionHit(Player* player, PlayerAction action, bool includeGamepads)
	{
		bool isGamepad;
		return IsActionHitEx(player, action, includeGamepads, isGamepad);
	}

	bool LevelHandler::IsActionHitEx(Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad)
	{
		if (!IsActionPressedEx(player, action, includeGamepads, isGamepad)) {
			return false;
		}
		const PlayerInput* input = FindPlayerInput(player);
		if ((input->PressedActionsLast & actionBit(std::int32_t(action))) != 0) {
			isGamepad = false;
			return false;
		}
		return true;
	}

	float LevelHandler::GetHorizontalAxis(Player* player)
	{
		return axisOf(_console.get(), FindPlayerInput(player), 0);
	}

	float LevelHandler::GetVerticalAxis(Player* player)
	{
		return axisOf(_console.get(), FindPlayerInput(player), 1);
	}

	void LevelHandler::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		const std::int32_t code = std::int32_t(event.sym);
		if (code >= 0 && code < PressedKeyCount) {
			_pressedKeys.set(std::uint64_t(code), true);
		}
		// The open pause menu takes the keys; it may close itself, so it is kept alive for the call.
		if (std::shared_ptr<UI::Menu::InGameMenu> menu = _pauseMenu) {
			menu->OnKeyPressed(event);
			return;
		}
		if (_console != nullptr && _console->IsVisible()) {
			_console->OnKeyPressed(event);
		}
	}

	void LevelHandler::OnKeyReleased(const Vorn::KeyboardEvent& event)
	{
		const std::int32_t code = std::int32_t(event.sym);
		if (code >= 0 && code < PressedKeyCount) {
			_pressedKeys.set(std::uint64_t(code), false);
		}
		if (std::shared_ptr<UI::Menu::InGameMenu> menu = _pauseMenu) {
			menu->OnKeyReleased(event);
		}
	}

	void LevelHandler::OnTouchEvent(const Vorn::TouchEvent& event)
	{
		if (std::shared_ptr<UI::Menu::InGameMenu> menu = _pauseMenu) {
			menu->OnTouchEvent(event, menu->GetViewSize());
			return;
		}
		if (_hud == nullptr) {
			return;
		}
		Vorn::Vector2f joystick(_overrideLeftRight, _overrideUpDown);
		_hud->HandleTouchEvent(event, _overrideActions, joystick);
		_overrideLeftRight = joystick.X;
		_overrideUpDown = joystick.Y;
	}
}
