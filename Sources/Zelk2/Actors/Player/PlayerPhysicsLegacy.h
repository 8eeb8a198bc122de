#pragma once

// The character's physics in Legacy gameplay: the legacy game's 70 Hz values converted to 60 Hz,
// speeds × 70/60, accelerations × (70/60)², frame counts × 60/70, written as the converted numbers
// the movement uses (the comments give the legacy value where it helps to recognise one). Each
// value is spelt as the movement has always used it: another spelling of the same number
// (35.0f / 3.0f for 11.666666f) is another float, and every recorded run would change.
// Units: pixels, pixels per frame, pixels per frame², frames at 60 per second.

namespace Zelk2::Actors::PlayerPhysics::Legacy
{
	/** One legacy pixel per legacy frame in pixels per frame (70/60): the unit of tube, belt and animation speeds. */
	constexpr float SpeedUnit = 1.1666666f;
	/** The legacy game's frames per second, in which its animations count their frames. */
	constexpr float FramesPerSecond = 70.0f;

	/** The hitbox around the position: this far to each side and above (below: FeetBelow). */
	constexpr float HitboxHalfWidth = 10.0f;
	constexpr float HitboxAbove = 8.0f;

	// Walking and running.

	/** The walking limit (4 × 70/60), and where a run release, a dash or a push comes down to. */
	constexpr float WalkSpeed = 4.6666665f;
	/** The running limit (16 × 70/60). */
	constexpr float RunSpeed = 18.666666f;
	constexpr float WalkAcceleration = 0.24922688f;
	constexpr float RunAcceleration = 0.49845377f;
	/** How long the running speed stays after Run is released (16 legacy frames). */
	constexpr float RunReleaseFrames = 13.714286f;
	constexpr float WalkFriction = 0.16615126f;
	constexpr float RunFriction = 0.5815294f;
	/** On ice: the friction less this much per step of the tile's slipperiness. */
	constexpr float IceWalkFriction = 0.08307563f;
	constexpr float IceWalkFrictionPerSlipperiness = 0.016615124f;
	constexpr float IceRunFriction = 0.24922688f;
	constexpr float IceRunFrictionPerSlipperiness = 0.051922265f;
	/** The sideways speed a buttstomp steers with. */
	constexpr float ButtstompSteerSpeed = 0.213623046875f;
	constexpr float ButtstompRunSteerSpeed = 0.42724609375f;

	// A belt floor: its acceleration per unit of the tile's parameters, and the limit it drives to
	// (the belt's acceleration, 8 more when running, times this factor).

	constexpr float BeltAcceleration = 0.6805555f;
	constexpr float BeltRunBonus = 8.0f;
	constexpr float BeltLimitFactor = 1.75f;
	/** What an area belt moves the character by per unit of its parameters (0.5 × 70/60). */
	constexpr float BeltAreaSpeed = 0.5833333f;
	/** What a belt floor moves the character by per unit of its parameters (70/60). */
	constexpr float BeltFloorSpeed = 1.1666666f;

	// Swimming.

	constexpr float SwimAcceleration = 0.08506944f;
	/** The swimming limit per unit of the axis (2 × 70/60); running doubles the axis. */
	constexpr float SwimSpeed = 2.3333333f;
	constexpr float SwimRunFactor = 2.0f;
	constexpr float SwimDownAcceleration = 0.1914062f;
	constexpr float SwimUpAcceleration = 0.1488715f;
	constexpr float SwimRunDownAcceleration = 0.3615451f;
	constexpr float SwimRunUpAcceleration = 0.3190104f;
	/** A swimmer that does not steer sinks, at most this fast. */
	constexpr float MostSinkSpeed = 2.3546007f;

	// Hooks.

	/** Moving along a hook (2 × 70/60); running doubles it. */
	constexpr float HookSpeed = 2.3333333f;
	constexpr float HookRunFactor = 2.0f;
	/** Dropping off a hook with Down (4 × 70/60). */
	constexpr float HangDropSpeed = 4.6666665f;
	/** A jump off a hook first lifts the character this far. */
	constexpr float HangJumpLift = 12.0f;

	// The copter modifiers.

	/** Up: the climb's acceleration, to at most SpeedLimit (0.25 × (70/60)²). */
	constexpr float CopterClimbAcceleration = 0.3402778f;
	/** Down: the speed it sinks at (1.0625 × 70/60). */
	constexpr float CopterDescentSpeed = 1.2395833f;
	/** Neither: a rise comes to a stop by these, slower while Jump is held. */
	constexpr float CopterRiseBrakeJumpHeld = 0.3402778f;
	constexpr float CopterRiseBrake = 1.0208333f;
	/** Neither: a fall grows by this up to MostFallSpeed. */
	constexpr float CopterSinkAcceleration = 0.08506944f;

	// Gravity by state (0.125, 0.375, 0.875, 0.625, 0.03125 and 0.015625 × (70/60)²).

	constexpr float FallGravity = 0.1701389f;
	/** A rise from the button while Jump is held, and any rise that is not a cut one. */
	constexpr float RiseGravity = 0.5104166f;
	/** A rise whose Jump was released: heavier while fast, so that a tapped jump is lower. */
	constexpr float CutRiseGravity = 1.1909722f;
	constexpr float CutRiseTopGravity = 0.8506944f;
	/** Below this rising speed a cut rise has reached its top. */
	constexpr float CutRiseTopSpeed = 1.1666666f;
	constexpr float UppercutGravity = 0.0425347f;
	/** Below the water level, and a swimmer that does not steer. */
	constexpr float WaterGravity = 0.02126736f;
	/** A rise that turned into a fall this slow (per time step) starts the fall at the lower speed. */
	constexpr float RiseEndFallSpeed = 0.17013888f;
	constexpr float RiseEndMostFallSpeed = 1.1909722f;

	// Jumping.

	/** A standing jump's speed (10 × 70/60); a thrown player rises as fast. */
	constexpr float JumpSpeed = 11.666666f;
	/** The part of the running speed a jump adds to its rise. */
	constexpr float JumpSpeedPerRunSpeed = 0.25f;
	/** A jump out of a rev-up dash rises this much faster. */
	constexpr float RevUpDashJumpBonus = 3.7f;
	/** Brix's double jump (8 × 70/60). */
	constexpr float DoubleJumpSpeed = 9.333333f;
	/** What the boost of a sideways spring gives a double jump as sideways acceleration, after SpeedUnit. */
	constexpr float AirSideAccelerationPerBoost = 0.03125f;
	/** A new airborne press is fresh again after this long (12.5 legacy frames). */
	constexpr float AirJumpPressFrames = 10.714286f;
	/** The copter ears open only on a fall slower than this. */
	constexpr float CopterEarsMostFallSpeed = 2.8072915f;
	/** The copter ears' hover: the fall it allows and what it adds to it a frame. */
	constexpr float CopterEarsFallSpeed = 1.17578125f;
	constexpr float CopterEarsGravity = 0.01063368f;

	// The limits of the movement step, written before it.

	/** The rise rate and the travel rate without a special move (8 × 70/60). */
	constexpr float MostRiseRate = 9.333333f;
	constexpr float MostTravelRate = 9.333333f;
	/** The speed limit of both axes (32 × 70/60): sideways always, vertically in a flight or a fast rise. */
	constexpr float SpeedLimit = 37.333332f;
	/** The vertical limit otherwise, and the rise faster than which the limit is SpeedLimit. */
	constexpr float VerticalSpeedLimit = 16.0f;
	constexpr float SidekickSpeedLimit = 49.291664f;
	constexpr float FallStepUp = 20.0f;
	/** After the movement step: falls are capped at these (12 and 10 × 70/60, in a float-up area 4 × 70/60). */
	constexpr float MostFallSpeed = 14.0f;
	constexpr float ButtstompSpeed = 11.666666f;
	constexpr float FloatAreaButtstompSpeed = 4.6666665f;

	// Special moves.

	/** A buttstomp out of a rev-up dash keeps its speed, less this. */
	constexpr float ButtstompDashSlowdown = 4.666675f;
	constexpr float UppercutSpeed = 7.692708f;
	/** The uppercut's rise, during which it attacks (30 legacy frames). */
	constexpr float UppercutFrames = 25.714287f;
	constexpr float SidekickControlFrames = 120.0f;
	constexpr float SidekickSpeed = 18.666666f;
	/** A Brix or Zelk sidekick travels this far (pixels), and this far a frame while it pushes a block. */
	constexpr float SidekickDistance = 440.0f;
	constexpr float PushedSidekickStep = 9.333333f;
	/** Below this a sidekick's distance counts as spent. */
	constexpr float SidekickDistanceSpent = 0.015625f;
	/** Ivra's sidekick dash: its start speed and distance, its step while it pushes a block, and its growth (speed = this × frames²). */
	constexpr float IvraDashSpeed = 49.291664f;
	constexpr float IvraDashDistance = 204.75f;
	constexpr float PushedIvraDashStep = 19.906248f;
	constexpr float IvraDashAcceleration = 0.39699072f;
	/** After this a held Down and Jump dash again (35 legacy frames). */
	constexpr float IvraDashRepeatFrames = 30.000002f;

	// Contacts, springs and poles.

	/** A stomp on an enemy bounces the character up this fast (13 × 70/60). */
	constexpr float StompBounceSpeed = 15.166666f;
	/** The pushing speed against a solid object. */
	constexpr float PushSpeed = 0.4375f;
	/** A sideways spring stronger than RunSpeed keeps its speed this long before the running limit (4 legacy frames). */
	constexpr float SpringLaunchFrames = 3.4285715f;
	constexpr float SpringDashFrames = 80.0f;
	/** A vertical pole's throw: the entry speed and this (15.625 × 70/60). */
	constexpr float VerticalPoleSpeed = 18.229166f;
	/** A horizontal pole's dash: the entry speed and this, at most the most (8 and 20 × 70/60). */
	constexpr float HorizontalPoleSpeed = 9.333333f;
	constexpr float HorizontalPoleMostSpeed = 23.333332f;
	/** A float-up area lifts a falling character at this speed (8 × 70/60). */
	constexpr float FloatUpSpeed = 9.333333f;
	/** After a warp's arrival, control comes back after this (2 legacy frames). */
	constexpr float WarpArrivalControlFrames = 1.7142857f;

	// Copters.

	/** The lizard copter's time (279 legacy frames). */
	constexpr float LizardCopterFrames = 239.14287f;

	// The animation choice.

	/** Faster than this the character shows running (8 × 70/60). */
	constexpr float RunAnimationSpeed = 9.333333f;
	/** An idle character gets bored after this (140 legacy frames). */
	constexpr float BoredFrames = 120.00001f;
	/** The landing animation: its frame count × this in seconds. */
	constexpr float LandingFrameSeconds = 3.85f / 70.0f;
}
