#include "Zelk2/UI/ControlScheme.h"

#include "Vorn/Input/InputEvents.h"
#include "Vorn/Input/JoyMapping.h"

#include <initializer_list>

using Vorn::KeySym;
using ButtonName = Vorn::JoyMapping::ButtonName;
using AxisName = Vorn::JoyMapping::AxisName;

namespace Zelk2::UI
{
	ControlScheme::MappingList ControlScheme::_mappings[MaxSupportedPlayers * PlayerActionsCount];

	namespace
	{
		constexpr MappingTarget key(KeySym key)
		{
			return {std::uint32_t(key)};
		}
		constexpr MappingTarget button(std::int32_t pad, ButtonName button)
		{
			return {0x80000000u | std::uint32_t(pad) << 16 | std::uint32_t(button)};
		}
		constexpr MappingTarget axis(std::int32_t pad, AxisName axis, bool negative)
		{
			return {(negative ? 0xE0000000u : 0xC0000000u) | std::uint32_t(pad) << 16 | std::uint32_t(axis)};
		}

		/** The keys of one player; the gamepad targets are the same for every player, on the player's own gamepad. */
		struct PlayerKeys
		{
			KeySym Left, Right, Up, Down, Fire, Jump, Run, ChangeWeapon;
		};

		constexpr PlayerKeys DefaultKeys[ControlScheme::MaxSupportedPlayers] = {
			{KeySym::LEFT, KeySym::RIGHT, KeySym::UP, KeySym::DOWN, KeySym::SPACE, KeySym::V, KeySym::C, KeySym::X},
			{KeySym::A, KeySym::D, KeySym::W, KeySym::S, KeySym::R, KeySym::F, KeySym::G, KeySym::Q},
			{KeySym::KP_4, KeySym::KP_6, KeySym::KP_8, KeySym::KP_5, KeySym::KP_ENTER, KeySym::KP_PLUS, KeySym::KP_MINUS, KeySym::KP_7},
			{KeySym::H, KeySym::K, KeySym::U, KeySym::J, KeySym::O, KeySym::L, KeySym::SEMICOLON, KeySym::Y},
		};
	}

	void ControlScheme::Reset()
	{
		for (MappingList& list : _mappings) {
			list.clear();
		}

		for (std::int32_t p = 0; p < MaxSupportedPlayers; p++) {
			const PlayerKeys& keys = DefaultKeys[p];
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
				for (std::int32_t i = 0; i < 9; i++) {
					set(PlayerAction(std::int32_t(PlayerAction::SwitchToWeapon1) + i), {key(KeySym(std::int32_t(KeySym::N1) + i))});
				}
				set(PlayerAction::SwitchToWeapon10, {key(KeySym::N0)});
			} else {
				set(PlayerAction::Menu, {button(p, ButtonName::Start)});
			}
		}
	}
}
