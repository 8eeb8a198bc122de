#pragma once

// The animation state bits and transitions the player's concern files choose from, and the sounds of
// the characters' metadata they play, named once for all of them. The player's own .cpp files include
// this, and the pick-ups that play their pick-up sounds on the character that takes them.

#include "Zelk2/Actors/ActorContent.h"
#include "Zelk2/Actors/Player/Player.h"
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
	/** Reforged: from walking into running. */
	constexpr AnimState RunStartTransition = AnimState(0x40000001);
	constexpr AnimState LandingTransition = AnimState(0x40000002);
	/** Leaving the ground from standing. */
	constexpr AnimState JumpStartTransition = AnimState(0x40000003);
	/** The end of a firing pose: standing, hanging, under the copter ears and in the air. */
	constexpr AnimState ShootEndTransition = AnimState(0x40000004);
	constexpr AnimState HangShootEndTransition = AnimState(0x40000005);
	constexpr AnimState CopterShootEndTransition = AnimState(0x40000006);
	constexpr AnimState AirShootEndTransition = AnimState(0x40000030);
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
	/** The muzzle flash drawn at the gun spot. */
	constexpr AnimState WeaponFlashAnimation = AnimState(0x20000026);
	/** The pinball paddle's pose, which is also the walk bits of a dash with the jump bit. */
	constexpr AnimState PinballPose = AnimState(StateWalkBits | StateJump);
	/** The dust a rev-up throws. */
	constexpr AnimState RevUpDustAnimation = AnimState(0x4F000010);
	/** The hurt pose, also played as a transition. */
	constexpr AnimState HurtTransition = AnimState(StateHurt);

	/**
		Every state the character's metadata answers, by name: the poses the frame composes from the
		bits above (the walk bits, firing, the air and hanging, crouching and looking up), the poses of
		their own, and the transitions.
	*/
	inline constexpr ContentState States[] = {
		{"Idle", AnimState(0)},
		{"Walk", AnimState(1)},
		{"Run", AnimState(2)},
		{"Dash", AnimState(3)},
		{"Jump", AnimState(StateJump)},
		{"JumpWalk", AnimState(StateJump | 1)},
		{"JumpRun", AnimState(StateJump | 2)},
		{"PinballPose", PinballPose},
		{"Fall", AnimState(StateFall)},
		{"FallWalk", AnimState(StateFall | 1)},
		{"FallRun", AnimState(StateFall | 2)},
		{"FallDash", AnimState(StateFall | 3)},
		{"Hang", AnimState(StateHang)},
		{"HangWalk", AnimState(StateHang | 1)},
		{"Shoot", AnimState(StateFire)},
		{"WalkShoot", AnimState(StateFire | 1)},
		{"RunShoot", AnimState(StateFire | 2)},
		{"DashShoot", AnimState(StateFire | 3)},
		{"JumpShoot", AnimState(StateJump | StateFire)},
		{"FallShoot", AnimState(StateFall | StateFire)},
		{"HangShoot", AnimState(StateHang | StateFire)},
		{"Crouch", AnimState(StateCrouch)},
		{"CrouchShoot", AnimState(StateCrouch | StateFire)},
		{"LookUp", AnimState(StateLookUp)},
		{"LookUpShoot", AnimState(StateLookUp | StateFire)},
		{"JumpLookUp", AnimState(StateJump | StateLookUp)},
		{"FallLookUp", AnimState(StateFall | StateLookUp)},
		{"HangLookUp", AnimState(StateHang | StateLookUp)},
		{"Dizzy", AnimState(StateDizzy)},
		{"Buttstomp", AnimState(StateButtstomp)},
		{"SpecialPose", AnimState(StateSpecialPose)},
		{"Airboard", AnimState(StateAirboard)},
		{"Hurt", HurtTransition},
		{"Swim", AnimState(StateSwim)},
		{"Copter", AnimState(StateCopter)},
		{"CopterShoot", AnimState(StateCopter | StateFire)},
		{"Push", AnimState(StatePush)},
		{"SwingingVine", AnimState(StateSwingingVine)},
		{"Freefall", AnimState(StateFreefall)},
		{"Lift", AnimState(StateLift)},
		/** Also the double jump's transition. */
		{"SpringRise", AnimState(StateSpringRise)},
		{"RevUp", AnimState(StateRevUp)},
		{"BrakeStop", BrakeStopTransition},
		{"RunStart", RunStartTransition},
		{"Landing", LandingTransition},
		{"JumpStart", JumpStartTransition},
		{"ShootEnd", ShootEndTransition},
		{"HangShootEnd", HangShootEndTransition},
		{"CopterShootEnd", CopterShootEndTransition},
		{"AirShootEnd", AirShootEndTransition},
		{"SpecialWindUp", SpecialWindUpTransition},
		{"SpecialFollowThrough", SpecialFollowThroughTransition},
		{"UppercutEnd", UppercutEndTransition},
		{"ButtstompWindUp", ButtstompWindUpTransition},
		{"Dying", DyingTransition},
		{"WarpOut", WarpOutTransition},
		{"WarpIn", WarpInTransition},
		{"LevelExit", LevelExitTransition},
		{"WarpOutFalling", WarpOutFallingTransition},
		{"WarpInFalling", WarpInFallingTransition},
		{"BrakeSlow", BrakeSlowTransition},
		{"ButtstompLand", ButtstompLandTransition},
		{"LiftStart", LiftTransition},
		{"Throw", ThrowTransition},
		{"Ledge", LedgeTransition},
		{"LedgeClimb", LedgeClimbTransition},
		{"RevUpStart", RevUpStartTransition},
		{"RevUpLaunch", RevUpLaunchTransition},
		{"Brake", BrakeTransition},
		{"Sway", SwayTransition},
		{"SidekickDash", SidekickDashTransition},
		{"BackToShape", BackToShapeTransition},
		{"ZivoFromZelk", FirstZivoTransformTransition},
		{"ZivoFromBrix", AnimState(std::uint32_t(FirstZivoTransformTransition) + 1)},
		{"ZivoFromIvra", AnimState(std::uint32_t(FirstZivoTransformTransition) + 2)},
		{"Bored1", FirstBoredAnimation},
		{"Bored2", AnimState(std::uint32_t(FirstBoredAnimation) + 1)},
		{"Bored3", AnimState(std::uint32_t(FirstBoredAnimation) + 2)},
		{"Bored4", AnimState(std::uint32_t(FirstBoredAnimation) + 3)},
		{"Bored5", AnimState(std::uint32_t(FirstBoredAnimation) + 4)},
		{"WeaponFlash", WeaponFlashAnimation},
		{"RevUpDust", RevUpDustAnimation},
	};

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
	/** Played on the character by the pick-ups that take no sound of their own (coins, food and drink, fast fire). */
	inline constexpr const char* PickupCoin = "PickupCoin";
	inline constexpr const char* PickupDrink = "PickupDrink";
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
	/** One for each bored idle animation, in order. */
	inline constexpr const char* IdleBored[] = {"IdleBored1", "IdleBored2", "IdleBored3", "IdleBored4", "IdleBored5"};

	inline constexpr Haxel::Containers::StringView Sounds[] = {Airboard, AirboardTurnEnd, AirboardTurnStart, BonusWarpNotEnoughCoins, Buttstomp,
		Buttstomp2, ChangeWeapon, Copter, Die, DoubleJump, EndOfLevel, EndOfLevel1, Hurt, HurtSoft, Jump, Land, Ledge, PickupAmmo, PickupCoin,
		PickupDrink, PickupFood, PickupGem, PickupMaxCarrot, PickupOneUp, RevUp, RevUpLaunch, Sidekick, Spring, Tongue, Transform, WarpIn, WarpOut,
		WeaponThunderbolt, WeaponThunderboltEnd, WeaponToaster, IdleBored[0], IdleBored[1], IdleBored[2], IdleBored[3], IdleBored[4]};
}

namespace Zelk2::Actors::PlayerAnimationStates
{
	/** The characters' table: every character's file answers every state and sound. */
	inline constexpr ContentTable Table{.Owner = "Player", .MetadataPaths = Player::MetadataPaths, .States = States, .Sounds = PlayerSounds::Sounds};
}
