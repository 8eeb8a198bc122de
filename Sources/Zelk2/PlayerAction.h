#pragma once

#include <cstdint>

namespace Zelk2
{
	/** What a player can do, in binding order; the numbers index the stored control bindings and never change. */
	enum class PlayerAction : std::int32_t
	{
		Left = 0,
		Right,
		Up,
		Down,
		Buttstomp,
		Fire,
		Jump,
		Run,
		ChangeWeapon,
		Menu,
		Console,
		SwitchToWeapon1,
		SwitchToWeapon2,
		SwitchToWeapon3,
		SwitchToWeapon4,
		SwitchToWeapon5,
		SwitchToWeapon6,
		SwitchToWeapon7,
		SwitchToWeapon8,
		SwitchToWeapon9,
		SwitchToWeapon10,
	};
}
