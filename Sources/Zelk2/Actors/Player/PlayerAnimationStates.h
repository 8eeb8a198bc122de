#pragma once

// The animation state bits and transitions the player's concern files choose from, named once for
// all of them. Only the player's own .cpp files include this.

#include "Zelk2/AnimState.h"

#include <cstdint>

namespace Zelk2::Actors::PlayerAnimationStates
{
	/** Speeds below this count as standing. */
	constexpr float Epsilon = 1.1920929e-07f;

	constexpr std::uint32_t StateWalkBits = 0x3;
	constexpr std::uint32_t StateJump = 0x4;
	constexpr std::uint32_t StateFall = 0x8;
	constexpr std::uint32_t StateHang = 0xC;
	constexpr std::uint32_t StateFire = 0x10;
	constexpr std::uint32_t StateCrouch = 0x20;
	constexpr std::uint32_t StateLookUp = 0x40;
	constexpr std::uint32_t StateDizzy = 0x80;
	constexpr std::uint32_t StateAirboard = 0x400;
	constexpr std::uint32_t StateHurt = 0x800;
	constexpr std::uint32_t StateSwim = 0x1000;
	constexpr std::uint32_t StateCopter = 0x2000;
	constexpr std::uint32_t StatePush = 0x4000;
	constexpr std::uint32_t StateSwingingVine = 0x8000;
	constexpr std::uint32_t StateFreefall = 0x10000;
	constexpr std::uint32_t StateLift = 0x20000;
	constexpr std::uint32_t StateSpringRise = 0x40000;
	constexpr std::uint32_t StateRevUp = 0x80000;

	constexpr AnimState BrakeStopTransition = AnimState(0x40000000);
	constexpr AnimState UppercutEndTransition = AnimState(0x40000009);
	constexpr AnimState DyingTransition = AnimState(0x4000000F);
	constexpr AnimState BrakeSlowTransition = AnimState(0x40000020);
	constexpr AnimState LiftTransition = AnimState(0x40000023);
	constexpr AnimState ThrowTransition = AnimState(0x40000024);
	constexpr AnimState LedgeTransition = AnimState(0x40000025);
	constexpr AnimState BrakeTransition = AnimState(0x40000029);
	constexpr AnimState SwayTransition = AnimState(0x4000002A);
	constexpr AnimState BackToShapeTransition = AnimState(0x40000040);
	constexpr AnimState DoubleJumpTransition = AnimState(0x40000);
}
