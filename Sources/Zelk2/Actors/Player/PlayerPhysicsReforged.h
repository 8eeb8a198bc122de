#pragma once

// The character's physics in Reforged gameplay, where it differs from the values both rule sets share.
// Units: pixels, pixels per frame, pixels per frame², frames at 60 per second.

namespace Zelk2::Actors::PlayerPhysics::Reforged
{
	/** The hitbox around the position: this far to each side and above (below: FeetBelow). */
	constexpr float HitboxHalfWidth = 11.0f;
	constexpr float HitboxAbove = 10.0f;

	// Walking and running.

	/** The walking limit; a jump or a double jump from faster rises higher, and faster the character turns to where it slides. */
	constexpr float WalkSpeed = 4.0f;
	constexpr float RunSpeed = 9.0f;
	constexpr float Acceleration = 0.2f;
	constexpr float Friction = 0.22f;
	/** The walking limit in a water-surface tile (but Ivra's). */
	constexpr float WaterSurfaceWalkSpeed = 3.6f;
	/** The sideways speed a buttstomp steers with per unit of the axis, and what running multiplies it by. */
	constexpr float ButtstompSteerSpeed = 0.2f;
	constexpr float ButtstompRunSteerFactor = 2.6f;
	/** Moving along a hook, and what running multiplies it by. */
	constexpr float HookSpeed = 2.0f;
	constexpr float HookRunFactor = 1.6f;

	// Jumping: a rise held up by an internal upward force, less of it the longer the frame.

	constexpr float JumpSpeed = 3.6f;
	/** The part of the speed beyond WalkSpeed a jump or a double jump adds to its rise. */
	constexpr float JumpSpeedPerRunSpeed = 0.3f;
	constexpr float IvraJumpFactor = 1.3f;
	constexpr float JumpLift = 1.02f;
	constexpr float JumpLiftPerFrameStep = 0.07f;
	constexpr float DoubleJumpSpeed = 0.6f;
	constexpr float DoubleJumpLift = 1.15f;
	constexpr float DoubleJumpLiftPerFrameStep = 0.1f;
	/** A double jump keeps this part of the sideways speed, at most DoubleJumpMostSideSpeed. */
	constexpr float DoubleJumpKeptSideSpeed = 0.4f;
	constexpr float DoubleJumpMostSideSpeed = 1.0f;
	/** Throwing the player on the head pushes the thrower away from it at this speed. */
	constexpr float ThrowPushSpeed = 5.0f;
	/** The copter ears' hover: the fall it allows. */
	constexpr float CopterEarsFallSpeed = 1.5f;

	// Special moves.

	constexpr float ButtstompSpeed = 9.0f;
	constexpr float UppercutPush = 1.4f;
	constexpr float UppercutSpeed = 2.0f;
	/** The uppercut ends once the rise is slower than this. */
	constexpr float UppercutEndSpeed = 2.0f;
	constexpr float SidekickControlFrames = 60.0f;
	constexpr float SidekickSpeed = 14.4f;
	constexpr float SidekickDashSpeed = 9.3f;

	// Contacts and springs.

	/** The speed a solid object is pushed at, and the character's own pushing speed per unit of it (× the time step). */
	constexpr float PushSpeed = 0.5f;
	constexpr float PushingSpeedFactor = 1.2f;
	/** A vertical spring: the speed beyond its force, and its push without gravity per unit of its force. */
	constexpr float SpringExtraSpeed = 4.0f;
	constexpr float SpringPushWithoutGravity = 0.14f;
	/** A sideways spring: the speed beyond its force, and its push per unit of its force. */
	constexpr float SideSpringExtraSpeed = 1.0f;
	constexpr float SideSpringPush = 0.6f;
	constexpr float SpringDashFrames = 100.0f;

	// Poles: the release's push and speed, and the part of the entry speed it adds.

	constexpr float VerticalPolePush = 1.3f;
	constexpr float VerticalPoleSpeed = 4.0f;
	constexpr float VerticalPoleEntrySpeedFactor = 1.4f;
	constexpr float HorizontalPolePush = 10.0f;
	constexpr float HorizontalPoleSpeed = 10.0f;
	constexpr float HorizontalPoleEntrySpeedFactor = 0.2f;

	// Event tiles.

	/** A float-up area pushes a character with gravity up by this many times the level's gravity. */
	constexpr float FloatUpPushFactor = 2.0f;
	/** What an area belt and a belt floor move the character by per unit of their parameters. */
	constexpr float BeltAreaSpeed = 0.7f;
	constexpr float BeltFloorSpeed = 0.7f;
	/** What a belt floor adds to the sideways speed per unit of its parameters. */
	constexpr float BeltFloorAcceleration = 0.1f;

	// Copters.

	constexpr float CopterFrames = 600.0f;
	constexpr float LizardCopterFrames = 180.0f;

	// The animation choice.

	/** Faster than this the character shows running. */
	constexpr float RunAnimationSpeed = 4.0f;
	/** An idle character gets bored after this. */
	constexpr float BoredFrames = 600.0f;
}
