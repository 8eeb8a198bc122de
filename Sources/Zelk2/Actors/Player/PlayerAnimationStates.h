#pragma once

// The animation state bits and transitions the player's concern files choose from, and the sounds of
// the characters' metadata they play, named once for all of them. Only the player's own .cpp files
// include this.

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
	constexpr std::uint32_t StateButtstomp = 0x100;
	/** The uppercut's and the sidekick's pose. */
	constexpr std::uint32_t StateSpecialPose = 0x200;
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
	constexpr AnimState LandingTransition = AnimState(0x40000002);
	/** The uppercut's and the sidekick's wind-up, follow-through and recovery. */
	constexpr AnimState SpecialWindUpTransition = AnimState(0x40000007);
	constexpr AnimState SpecialFollowThroughTransition = AnimState(0x40000008);
	constexpr AnimState UppercutEndTransition = AnimState(0x40000009);
	constexpr AnimState ButtstompWindUpTransition = AnimState(0x4000000A);
	constexpr AnimState DyingTransition = AnimState(0x4000000F);
	/** Leaving through a warp or arriving, standing or in free fall. */
	constexpr AnimState WarpOutTransition = AnimState(0x40000013);
	constexpr AnimState WarpInTransition = AnimState(0x40000014);
	constexpr AnimState LevelExitTransition = AnimState(0x40000016);
	constexpr AnimState WarpOutFallingTransition = AnimState(0x40000017);
	constexpr AnimState WarpInFallingTransition = AnimState(0x40000018);
	constexpr AnimState BrakeSlowTransition = AnimState(0x40000020);
	constexpr AnimState ButtstompLandTransition = AnimState(0x40000022);
	constexpr AnimState LiftTransition = AnimState(0x40000023);
	constexpr AnimState ThrowTransition = AnimState(0x40000024);
	constexpr AnimState LedgeTransition = AnimState(0x40000025);
	constexpr AnimState LedgeClimbTransition = AnimState(0x40000026);
	constexpr AnimState RevUpStartTransition = AnimState(0x40000027);
	constexpr AnimState RevUpLaunchTransition = AnimState(0x40000028);
	constexpr AnimState BrakeTransition = AnimState(0x40000029);
	constexpr AnimState SwayTransition = AnimState(0x4000002A);
	constexpr AnimState SidekickDashTransition = AnimState(0x4000002B);
	constexpr AnimState BackToShapeTransition = AnimState(0x40000040);
	constexpr AnimState DoubleJumpTransition = AnimState(0x40000);
	/** Into the zivo from Zelk; Brix and Ivra follow. */
	constexpr AnimState FirstZivoTransformTransition = AnimState(0x60000000);
	/** The bored idle animations, played as transitions: as many as a character has (at most five). */
	constexpr AnimState FirstBoredAnimation = AnimState(0x20000020);
	constexpr std::uint32_t MostBoredAnimations = 5;
	/** The dust a rev-up throws. */
	constexpr AnimState RevUpDustAnimation = AnimState(0x4F000010);
	/** The hurt pose, also played as a transition. */
	constexpr AnimState HurtTransition = AnimState(StateHurt);

	/** Whether `state` is one of the bored idle animations. */
	constexpr bool IsBoredAnimation(std::uint32_t state) noexcept
	{
		return state >= std::uint32_t(FirstBoredAnimation) && state < std::uint32_t(FirstBoredAnimation) + MostBoredAnimations;
	}
}

namespace Zelk2::Actors::PlayerSounds
{
	inline constexpr const char* Airboard = "Airboard";
	inline constexpr const char* AirboardTurnEnd = "AirboardTurnEnd";
	inline constexpr const char* AirboardTurnStart = "AirboardTurnStart";
	inline constexpr const char* BonusWarpNotEnoughCoins = "BonusWarpNotEnoughCoins";
	inline constexpr const char* Buttstomp = "Buttstomp";
	inline constexpr const char* Buttstomp2 = "Buttstomp2";
	inline constexpr const char* ChangeWeapon = "ChangeWeapon";
	inline constexpr const char* Copter = "Copter";
	inline constexpr const char* Die = "Die";
	inline constexpr const char* DoubleJump = "DoubleJump";
	inline constexpr const char* EndOfLevel = "EndOfLevel";
	inline constexpr const char* EndOfLevel1 = "EndOfLevel1";
	inline constexpr const char* HookAttach = "HookAttach";
	inline constexpr const char* Hurt = "Hurt";
	inline constexpr const char* HurtSoft = "HurtSoft";
	inline constexpr const char* Jump = "Jump";
	inline constexpr const char* Land = "Land";
	inline constexpr const char* Ledge = "Ledge";
	inline constexpr const char* PickupAmmo = "PickupAmmo";
	inline constexpr const char* PickupFood = "PickupFood";
	inline constexpr const char* PickupGem = "PickupGem";
	inline constexpr const char* PickupMaxCarrot = "PickupMaxCarrot";
	inline constexpr const char* PickupOneUp = "PickupOneUp";
	inline constexpr const char* Pole = "Pole";
	inline constexpr const char* RevUp = "RevUp";
	inline constexpr const char* RevUpLaunch = "RevUpLaunch";
	inline constexpr const char* Sidekick = "Sidekick";
	inline constexpr const char* Spring = "Spring";
	inline constexpr const char* Tongue = "Tongue";
	inline constexpr const char* Transform = "Transform";
	inline constexpr const char* WarpIn = "WarpIn";
	inline constexpr const char* WarpOut = "WarpOut";
	inline constexpr const char* WeaponBlaster = "WeaponBlaster";
	inline constexpr const char* WeaponThunderbolt = "WeaponThunderbolt";
	inline constexpr const char* WeaponThunderboltEnd = "WeaponThunderboltEnd";
	inline constexpr const char* WeaponThunderboltStart = "WeaponThunderboltStart";
	inline constexpr const char* WeaponToaster = "WeaponToaster";
}
