#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Input/JoyMapping.h"
#include "Zelk2/PlayerAction.h"

#include <cstdint>

namespace Vorn
{
	class BitArray;
	class IInputManager;
}

namespace Zelk2::UI
{
	/**
		One binding: bit 31 clear, an engine key code; bit 31 set, a gamepad target with the gamepad
		in bits 16-27, bit 30 for an axis (bit 29 its negative half) and the button or axis in bits
		0-15 (0xFFFF none).
	*/
	struct MappingTarget
	{
		std::uint32_t Data;

		friend constexpr bool operator==(const MappingTarget& a, const MappingTarget& b) noexcept = default;
	};

	/**
		The keyboard and gamepad bindings of every action of the four local players. The lists are
		global: the preferences store saves and restores them, the remapping menu edits them and the
		level reads them. Main thread only.
	*/
	class ControlScheme
	{
	public:
		static constexpr std::int32_t MaxSupportedPlayers = 4;
		static constexpr std::int32_t PlayerActionsCount = 21;

		/** Targets in insertion order; three fit without a heap allocation. */
		using MappingList = Haxel::Containers::SmallVector<MappingTarget, 3>;

		ControlScheme() = delete;

		/** Actions that FetchPressedActions() evaluates: Left to Console. */
		static constexpr std::int32_t MenuActionsCount = 11;
		/** Gamepad slots of the input manager that hold mapped gamepads. */
		static constexpr std::int32_t MaxGamepads = Vorn::JoyMapping::MaxMappedJoysticks;

		using GamepadState = Vorn::JoyMapping::MappedJoystickState;

		/** Empties every list and fills the default keys and gamepad targets of each player. */
		static void Reset();

		/**
			The actions Left to Console (bit n for PlayerAction n) that any of the four players' bindings
			hold now, as menus and cinematics read them: `pressedKeys` by engine key code and gamepad n
			of the bindings as `gamepadStates`[n] (targets of gamepads at or past `gamepadCount` are
			ignored). Gamepad buttons count by fixed rules: Y is ChangeWeapon, B or Start Menu, A or X
			Fire, whatever the bindings say; Left, Right, Up and Down take their bound button. Jump,
			Return and keypad Enter count as Fire, Delete as ChangeWeapon. `allowKeyboard` and
			`allowGamepads` false leave that kind of input out.
		*/
		static std::uint32_t FetchPressedActions(const Vorn::BitArray& pressedKeys, const GamepadState* const* gamepadStates, std::int32_t gamepadCount,
			bool allowKeyboard = true, bool allowGamepads = true);
		/**
			The connected mapped gamepads among the input manager's first MaxGamepads slots, in slot order:
			the n-th one found is gamepad n of the bindings. Returns how many were written to `states`.
		*/
		static std::int32_t CollectGamepads(const Vorn::IInputManager& inputManager, const GamepadState* (&states)[MaxGamepads]);
		/** The input manager's slot of gamepad `gamepadNumber` of the bindings, counted as CollectGamepads() counts; -1 when it is not connected. */
		static std::int32_t FindGamepadSlot(const Vorn::IInputManager& inputManager, std::int32_t gamepadNumber);

		/** The list of one player (0 to MaxSupportedPlayers - 1) and one action, for reading and editing. */
		static MappingList& GetMappings(std::int32_t playerIndex, PlayerAction action) noexcept
		{
			return _mappings[playerIndex * PlayerActionsCount + std::int32_t(action)];
		}

	private:
		/** Indexed player × PlayerActionsCount + action. */
		static MappingList _mappings[MaxSupportedPlayers * PlayerActionsCount];
	};
}
