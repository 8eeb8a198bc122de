#pragma once

// The character's physics and the timers of its rules, named once for every concern file and the
// tests: what both rule sets share here, what differs in PlayerPhysics::Legacy and
// PlayerPhysics::Reforged. A value both rule sets apply is here even when it began as a Legacy
// conversion (the jump release's 30 legacy frames). Each value is spelt as the code has always used
// it: another spelling of the same number is another float, and every recorded run would change.
// Units: pixels, pixels per frame, pixels per frame², frames at 60 per second.

#include "Zelk2/Actors/Player/PlayerPhysicsLegacy.h"
#include "Zelk2/Actors/Player/PlayerPhysicsReforged.h"

#include <cstdint>

namespace Zelk2::Actors::PlayerPhysics
{
	// Input.

	/** The horizontal axis steers beyond this; within it the character stands, crouches or revs up. */
	constexpr float SteeringDeadZone = 0.4f;
	/** The vertical axis of a swimming or flying character, and the spectator's axes, count beyond this. */
	constexpr float FlyingDeadZone = 0.3f;

	// The body.

	/** The feet below the position: the hitbox's bottom. */
	constexpr float FeetBelow = 20.0f;
	/** The tile under the feet is looked for this far below the position (the stomp tile, a hurting floor). */
	constexpr float FootProbeBelow = 24.0f;
	/** A hurting ceiling is looked for this far above the position, a hurting wall this far to the side. */
	constexpr float HeadProbeAbove = 4.0f;
	constexpr float WallProbeReach = 16.0f;
	/** The strip under the hitbox that tells whether something holds the feet. */
	constexpr float GroundProbeHeight = 0.5f;

	// Walking.

	/** Slower than this a character that stopped steering has stopped moving. */
	constexpr float StillSpeed = 0.001f;
	/** The walking limit of a dizzy character and of the zivo. */
	constexpr float SlowWalkSpeed = 2.4f;
	/** A crouched character this fast jumps instead of making its crouch move. */
	constexpr float CrouchJumpSpeed = 1.1666666f;

	// Swimming and flying: the vertical input.

	constexpr float FlyingAcceleration = 0.2f;
	constexpr float FlyingSpeed = 4.0f;
	/** Without vertical input the vertical speed comes to rest by this. */
	constexpr float FlyingBrake = 0.22f;
	/** The airboard climbs at this part of the acceleration; the lizard copter dives and climbs faster, and climbs to a higher speed. */
	constexpr float AirboardClimbFactor = 0.2f;
	constexpr float LizardCopterDiveFactor = 2.0f;
	constexpr float LizardCopterClimbFactor = 4.0f;
	constexpr float LizardCopterClimbSpeed = 8.0f;
	/** The copter modifier's time in Legacy gameplay and with the flight cheat: no end. */
	constexpr float EndlessCopterFrames = 1000000.0f;
	/** Taking the airboard lifts the character this far. */
	constexpr float AirboardLift = 16.0f;

	// Jumping.

	/** No new jump for this long after one. */
	constexpr float JumpCooldownFrames = 10.0f;
	/** A released Jump counts as just released this long (30 legacy frames): a Legacy double jump needs it. */
	constexpr float JumpReleaseFrames = 25.714287f;
	/** The copter ears hover this long, and open only on a fall faster than this. */
	constexpr float CopterEarsFrames = 70.0f;
	constexpr float CopterEarsLeastFallSpeed = 0.01f;
	/** Throwing the player standing on the head: the thrower's cooldown, rise and upward force. */
	constexpr float ThrowCooldownFrames = 12.0f;
	constexpr float ThrowJumpSpeed = 3.0f;
	constexpr float ThrowLift = 0.88f;

	// Hanging.

	/** No hanging for this long after letting go of a hang, and after a jump off or a drop from one. */
	constexpr float HangLetGoCooldown = 8.0f;
	constexpr float HangReleaseCooldown = 6.0f;
	/** Down drops a hanging character this far; so does leaving the level. */
	constexpr float HangDropDistance = 4.0f;
	/** After a jump off a swinging vine, no vine takes the character for this long. */
	constexpr float SwingingVineLetGoFrames = 30.0f;
	/** The hang search looks this far to each side of the character. */
	constexpr float HangSearchHalfWidth = 14.0f;
	/**
		Its box from the hands' row: the top this far above the hands and the bottom this far below
		(negative: above them too). Falling, the top is |speed y| × the time step higher; rising, the
		bottom is that far below the hands, less HangSearchRisingBottomMargin.
	*/
	constexpr float HangSearchTopFalling = 10.0f;
	constexpr float HangSearchBottomFalling = -8.0f;
	constexpr float HangSearchTopStill = 6.0f;
	constexpr float HangSearchBottomStill = -4.0f;
	constexpr float HangSearchTopAirborne = 12.0f;
	constexpr float HangSearchRisingBottomMargin = 4.0f;

	// Poles.

	/** The same pole tile takes the character again only after this long on it, or after leaving it. */
	constexpr float PoleTakenCooldown = 80.0f;
	constexpr float PoleLeftCooldown = 10.0f;
	/** Control is off for at most this long per swing, and for this long after the release. */
	constexpr float PoleSwingControlFrames = 80.0f;
	constexpr float PoleReleaseControlFrames = 4.0f;
	/** The swings after the first. */
	constexpr std::int32_t PoleSwings = 2;
	/** A vertical release moves the character this far; a horizontal one lifts it by at most this many pixels and dashes this long. */
	constexpr float PoleReleaseDistance = 16.0f;
	constexpr std::int32_t PoleReleaseMostLift = 5;
	constexpr float PoleReleaseDashFrames = 60.0f;

	// The movement step.

	/** A solid object is looked for this far ahead, from this far below the hitbox's top to this far above its bottom. */
	constexpr float PushProbeReach = 4.0f;
	constexpr float PushProbeBelowTop = 8.0f;
	constexpr float PushProbeAboveBottom = 14.0f;
	/** A pushed object moves again after this. */
	constexpr float PushCooldownFrames = 6.0f;
	/** What stands on the head is looked for from this far above the hitbox's top to this far below it. */
	constexpr float LiftProbeAbove = 20.0f;
	constexpr float LiftProbeBelowTop = 6.0f;
	/** The speed a sugar rush breaks tiles with. */
	constexpr float SugarRushDestructSpeed = 64.0f;
	/** Without gravity an upward push fades by this. */
	constexpr float FloatingPushDecay = 0.002f;
	constexpr std::int32_t ScorePerDestroyedTile = 50;

	// Water.

	/** No water entry or exit for this long after one. */
	constexpr float WaterTransitionFrames = 20.0f;
	/** Leaving water pushes the character up by this. */
	constexpr float WaterExitLift = 0.6f;
	/** A swimmer tilts towards where it swims by at most this (60°). */
	constexpr float MostSwimTilt = 1.0471976f;

	// Special moves.

	constexpr float SidekickPush = 8.0f;
	constexpr float SidekickDashPush = 4.0f;
	constexpr float SidekickDashControlFrames = 40.0f;
	/** After a sidekick control stays off this long. */
	constexpr float SidekickEndControlFrames = 10.0f;
	/** A sidekick ends when the character is slower than this. */
	constexpr float SidekickStopSpeed = 0.01f;

	// The rev-up: taps add charge, a held Run adds a little more, charge fades while Run is up.

	constexpr float RevUpTapCharge = 3.4f;
	constexpr float RevUpMostHeldCharge = 4.0f;
	constexpr float RevUpChargeRate = 0.15f;
	constexpr float RevUpHoldFrames = 18.0f;
	constexpr float RevUpRevvingCharge = 9.0f;
	constexpr std::int32_t RevUpRevvingTaps = 3;
	constexpr float RevUpFullCharge = 14.0f;
	/** Frames of full charge to the fastest launch. */
	constexpr float RevUpFullFrames = 77.0f;
	constexpr float RevUpLeastLaunchSpeed = 8.1667f;
	constexpr float RevUpLaunchSpeedRange = 10.5f;
	constexpr float RevUpDelayedLaunchFrames = 19.2f;
	/** The launch transition of a delayed launch starts this many frames before it. */
	constexpr float RevUpLaunchTransitionFrames = 5.2f;
	constexpr float RevUpDashFrames = 274.0f;
	constexpr float RevUpRunReleaseFrames = 276.0f;
	/** At full charge the rev-up's animation, its sound and its dust run this many times faster, and one more. */
	constexpr float RevUpMostSpeedUp = 6.0f;
	constexpr float RevUpDustFrames = 6.8f;
	/** The "RevUp" sound starts at this pitch and rises by the step with each tap, up to the highest. */
	constexpr float RevUpSoundPitch = 0.9f;
	constexpr float RevUpSoundPitchStep = 0.006f;
	constexpr float RevUpHighestSoundPitch = 1.04f;

	// Contacts.

	/** Running this fast into a frozen enemy breaks it. */
	constexpr float FrozenEnemyBreakSpeed = 9.0f;
	/** A frozen enemy that survives throws the runner back up at least this fast. */
	constexpr float FrozenBounceSpeed = 4.0f;
	/** A stomp that breaks a shell, or a Reforged stomp on an enemy, bounces back this part of the fall. */
	constexpr float StompBounceFactor = 0.6f;
	constexpr float StompInvulnerableFrames = 60.0f;
	/** A sugar rush's attack bounces a grounded character up with this push and speed, any other back by this part of its fall. */
	constexpr float SugarRushBounceLift = 0.6f;
	constexpr float SugarRushBounceSpeed = 1.5f;
	constexpr float SugarRushBounceFactor = 0.5f;
	/** A hurting enemy pushes the character away by this; a hurting tile by this part of its speed. */
	constexpr float HurtPush = 4.0f;
	constexpr float HurtTilePushFactor = 0.25f;
	/** Two overlapping players give way by half the overlap, at most this a call, and part at least this fast. */
	constexpr float OverlapMostStep = 4.0f;
	constexpr float OverlapLeastImpulse = 5.0f;
	constexpr float OverlapImpulseFactor = 1.5f;
	/** The feet sink this far into the top of the player they stand on, so that the next frame finds it again. */
	constexpr float StandSinkDepth = 4.0f;
	/** The box below that decides a free fall: this far to each side, from this far above the position to this far below. */
	constexpr float FreeSpaceHalfWidth = 14.0f;
	constexpr float FreeSpaceAbove = 4.0f;
	constexpr float FreeSpaceBelow = 120.0f;
	/** "Land" is not repeated for this long, and not in the first frames of a level. */
	constexpr float LandingSoundCooldownFrames = 30.0f;
	constexpr float LandingSoundCooldownAtStart = 5.0f;
	/** The chance that a landing throws dust. */
	constexpr float LandingDustChance = 0.6f;
	/** A wall bump or a push keeps the pushing pose this long. */
	constexpr float PushFrames = 12.0f;
	/** Springs are ignored for this long after a launch. */
	constexpr float SpringCooldownFrames = 10.0f;
	/** A vertical spring draws the character this part of the way to its centre. */
	constexpr float SpringCentring = 0.3f;
	/** A sideways spring takes control away this long. */
	constexpr float SideSpringControlFrames = 2.0f;
	/** A bonus warp or a level exit that wants more coins says so at most this often. */
	constexpr float BonusWarpRetryFrames = 400.0f;

	// The ledge climb, from a wall bump: the probes this far ahead of the hitbox, the rise to the ledge's
	// top, the steps onto it and the landing after it.

	constexpr float LedgeClimbReach = 8.0f;
	/** Above the ledge must be free this far up; the ledge and the wall below it must be blocked at these heights. */
	constexpr float LedgeClimbClearAbove = 48.0f;
	constexpr float LedgeClimbLedgeAbove = 40.0f;
	constexpr float LedgeClimbWallAbove = 16.0f;
	constexpr float LedgeClimbWallBelow = 20.0f;
	/** The room above the character, narrower than its hitbox by this on each side. */
	constexpr float LedgeClimbInset = 2.0f;
	/** The ledge's top is looked for from this far above, up to LedgeClimbMostLift pixels higher. */
	constexpr float LedgeClimbTopAbove = 42.0f;
	constexpr std::int32_t LedgeClimbMostLift = 6;
	/** The climb's rise: the level's gravity less this, at least this fast. */
	constexpr float LedgeClimbLift = 1.4f;
	constexpr float LedgeClimbLeastRise = 0.5f;
	/** The climb steps this far onto the ledge, and this far more at its end; a hurt during it steps back. */
	constexpr float LedgeClimbStep = 6.0f;
	constexpr float LedgeClimbEndStep = 4.0f;
	/** At its end the character is lifted to the first free height, at most this many pixels. */
	constexpr std::int32_t LedgeClimbMostStepUp = 23;
	constexpr float LedgeClimbLandingCooldown = 60.0f;

	// Damage, warps and the level's end.

	/** A hurt throws the character up this fast. */
	constexpr float HurtJumpSpeed = 6.5f;
	/** A frozen arrival (a level entry or a warp that says so) holds the character in ice this long. */
	constexpr float FrozenArrivalFrames = 100.0f;
	/** A character entering through a warp appears after this, or this after a fast exit. */
	constexpr float WarpEntryFrames = 55.0f;
	constexpr float FastWarpEntryFrames = 5.0f;
	/** Leaving the level: the shield lasts at most this; a hanging character falls off and hangs nowhere for this. */
	constexpr float LevelExitMostShieldFrames = 70.0f;
	constexpr float LevelExitHangCooldown = 60.0f;
	/** The longest walk out of a level, and the wait for a warp-out. */
	constexpr float LevelExitWalkFrames = 300.0f;
	constexpr float LevelExitWarpWaitFrames = 100.0f;

	// Event tiles.

	/** A tube's speed per unit of its parameters (70/60), and how long its flight lasts with and without tile collisions. */
	constexpr float TubeSpeedUnit = 1.1666666f;
	constexpr float TubeFlightFrames = 600.0f;
	constexpr float TubeShortFlightFrames = 13.714286f;
	/** A float-up area lifts the copter ears by this many times the level's gravity, and anything at most this fast. */
	constexpr float CopterFloatUpFactor = 8.0f;
	constexpr float FloatUpMostRiseSpeed = 6.0f;
	/** An area belt is looked for at the hitbox's corners, this far out. */
	constexpr float BeltProbeMargin = 2.0f;

	// Timers.

	/** The hurt blink's half period. */
	constexpr float BlinkFrames = 3.0f;
	/** A sugar rush's sparkles come at random, at most this far apart. */
	constexpr float SparkleMostFrames = 4.0f;

	// The animation choice.

	/** Braking slower than this goes on to its slow and stopping transitions. */
	constexpr float BrakeSlowSpeed = 1.1666666f;
	/** The hang sway's cycle; it sways in its second half. */
	constexpr float SwayCycleFrames = 120.00001f;
	constexpr float SwayHalfCycleFrames = 60.000004f;
	/** The ledge's probes under the back and the front of the hitbox: from this far in to this far in, from this far above the feet to this far below. */
	constexpr float LedgeProbeNear = 2.0f;
	constexpr float LedgeProbeFar = 4.0f;
	constexpr float LedgeProbeAboveFeet = 10.0f;
	constexpr float LedgeProbeBelowFeet = 28.0f;

	// Firing.

	/** The shooting pose stays this long after a shot. */
	constexpr float FiringPoseFrames = 20.0f;
	/** A weapon chosen by its key or as the next one waits this long before it fires. */
	constexpr float WeaponSelectCooldown = 1.0f;
	/** The zivo's tongue: only while slower than this in every speed and push, and control is off this long. */
	constexpr float ZivoStillSpeed = 0.1f;
	constexpr float ZivoTongueFrames = 120.0f;
	/** A morph into or out of the zivo takes control away this long. */
	constexpr float MorphControlFrames = 120.0f;

	// The spectator.

	constexpr float SpectatorSpeed = 8.0f;
	/** Run doubles the spectator's speed (and Jump halves it). */
	constexpr float SpectatorRunFactor = 2.0f;
}
