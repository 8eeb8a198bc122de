// The animation the character shows, chosen each frame from its state: swimming, the modifiers, the
// vine, the rev-up, lifting and pushing, else walking, running and firing by speed and the air or the
// hang it is in; the transitions between them, the braking machine of a character that stops, the
// bored animations of an idle one, teetering on a ledge and the hang sway.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors
{
	using namespace PlayerAnimationStates;
	using namespace PlayerPhysics;

	namespace
	{
		/** The bits of the current state that the movement's own choice keeps. */
		constexpr std::uint32_t KeptStateBits = 0xFFF03F60;

		/**
			Legacy walking and spring rises last their frame count × this many legacy frames less one per
			legacy unit of speed, never fewer than one frame (walking) or two to eight (a spring rise).
		*/
		constexpr float SlowestMotionFrameTicks = 12.0f;
		constexpr float FastestSpringRiseFrameTicks = 2.0f;
		constexpr float SlowestSpringRiseFrameTicks = 8.0f;
	}

	// Picks one state by priority, sets it, then starts the transition that suits the change from
	// the old state. Idle, ledge, sway and brake handling follow, and the legacy playing speed
	// comes last because it depends on the state and transition now in place.
	void Player::UpdateAnimationState(float timeMult)
	{
		// Fixture levels and levels whose character metadata is missing show nothing: there is nothing to choose from.
		if (_metadata == nullptr) {
			return;
		}
		const bool reforged = _level->IsReforged();
		const std::uint32_t oldState = (_animation != nullptr ? _animation->State : 0);
		const float axis = _level->GetHorizontalAxis(this);
		const bool grounded = IsGrounded();
		const bool hanging = (_suspendType == SuspendType::Hook || _suspendType == SuspendType::Vine);
		const bool uppercutEnd = (_transition != nullptr && _transition->State == 0x40000009);

		// Speed is not part of this test: it means that nothing steers or occupies the character,
		// which may still be sliding. That is the condition under which the brake machine runs.
		const bool standingStill = (oldState & StateCrouch) == 0 && !(_firingPoseTime > 0.0f) && !uppercutEnd && grounded && _controllable &&
			_currentSpecialMove == SpecialMoveType::None && _suspendType == SuspendType::None && _activeModifier == Modifier::None && !_inWater &&
			!(_revUpLaunchTime > 0.0f) && !_isRevUpFull && _revUpRecoverTime <= 0.0f && _dashTime <= 0.0f && std::fabs(axis) <= SteeringDeadZone;
		// The brake state is still last frame's here, as UpdateBrakeState() runs at the end. A
		// slide the machine has not taken up gets no walking or running bits.
		const bool sliding = standingStill && _brakeState == 0 && _velocity.X != 0.0f;
		const bool firing = _isFireHeld;

		std::uint32_t state;
		// The first matching branch wins. Those that leave this set replace the movement's choice
		// entirely and skip the idle, ledge and hang handling below.
		bool special = true;
		if (_inWater) {
			state = StateSwim;
		} else if (_activeModifier == Modifier::Airboard) {
			state = StateAirboard;
		} else if (_activeModifier == Modifier::Copter) {
			state = (firing ? StateCopter | StateFire : StateCopter);
		} else if (_activeModifier == Modifier::LizardCopter) {
			state = (firing ? StateHang | StateFire : StateHang);
			// Called here because the hang sway further down is skipped for special states.
			UpdateHangSway(timeMult);
		} else if (_suspendType == SuspendType::SwingingVine) {
			state = StateSwingingVine;
		} else if ((_isRevUpFull && grounded) || _revUpRecoverTime > 0.0f) {
			state = StateRevUp;
		} else if (_pinballPaddleTime > 0.0f) {
			state = 7;
		} else if (_isLifting || (_isCarryingPlayer && std::fabs(_velocity.X) < 1.0f && std::fabs(_velocity.Y) < 1.0f)) {
			state = StateLift;
		} else if (_isMoving && _pushFramesLeft > 0.0f && _dashTime <= 0.0f && !(_firingPoseTime > 0.0f) &&
				   (_wasPushing || std::fabs(_velocity.X) <= 1.0f)) {
			if (_isBrakeTransition) {
				CancelTransition();
			}
			state = StatePush;
		} else {
			special = false;
			// The mask drops the low five bits, so the speed is judged afresh: after a run (3), a
			// walking speed gives 1, where keeping the old bits would give 3 | 1 = 3.
			state = oldState & KeptStateBits;
			const float speed = std::fabs(_velocity.X);
			if (!sliding) {
				// Tested from the fastest down. Reforged knows only 3 and 1; legacy has 2 between
				// them, which a dash reaches at any speed, and a rev-up dash while running shows
				// 3.
				if (speed > (reforged ? Reforged::RunAnimationSpeed : Legacy::RunAnimationSpeed)) {
					state |= 3;
				} else if (!reforged && (speed > Legacy::WalkSpeed || _dashTime > 0.0f)) {
					state |= (_revUpDashActive && _dashTime > 0.0f ? (_isRunning ? 3 : 2) : 2);
				} else if (firing) {
					state |= (speed > 1.0f ? 1 : StateFire);
				} else if (speed > 0.0f) {
					state |= 1;
				}
			}
			if (_firingPoseTime > 0.0f) {
				state |= StateFire;
			}
			if (!hanging && !grounded) {
				// The old air bits go first, so that a rise turning into a fall does not show
				// both.
				state &= ~(StateJump | StateFall | StateFreefall | StateSpringRise);
				if (_velocity.Y < 0.0f) {
					state |= (_isSpringJump ? StateSpringRise : StateJump);
				} else {
					state |= (_isFreefall ? StateFreefall : StateFall);
					// The spring rise is over once the character stops rising; a later rise shows
					// the plain jump unless the flag is set again.
					_isSpringJump = false;
				}
			} else if (!hanging) {
				if (_dizzyTime > 0.0f) {
					// Assigned rather than added: dizziness on the ground hides walking and
					// firing.
					state = StateDizzy;
				}
			} else {
				state |= StateHang;
			}
		}

		if (state != 0) {
			_idleTime = 0.0f;
		}
		SetAnimation(AnimState(state));
		if (!_isOnPole && state != oldState) {
			if (oldState == 0 && state == StateJump) {
				SetTransition(JumpStartTransition, true);
			} else if (reforged && oldState == 1 && state == 3) {
				// The landing plays only when the character comes down into state 0; touching down
				// while walking, running or firing goes straight on to that state.
				SetTransition(RunStartTransition, true);
			} else if ((oldState == StateFall || oldState == StateFreefall) && state == 0) {
				// The duration may be changed only if the transition really started, otherwise the
				// animation underneath would be retimed.
				if (SetTransition(LandingTransition, true) && !reforged && _renderer._frameCount > 0) {
					_renderer._duration = float(_renderer._frameCount) * Legacy::LandingFrameSeconds;
				}
			}
		}

		if (!special && state == 0) {
			UpdateIdle(timeMult);
			if (_brakeState == 0 && !sliding && _carryingObject == nullptr && std::fabs(_velocity.X) < 1.0f && std::fabs(_velocity.Y) < 1.0f) {
				UpdateLedge();
			}
		} else {
			// Leaving state 0 lets the ledge test run again at the next stop. Only the teetering
			// is cut short here; other transitions play on.
			_isOnLedge = false;
			if (_transition != nullptr && _transition->State == std::uint32_t(LedgeTransition)) {
				CancelTransition();
			}
		}
		if (!special && hanging) {
			UpdateHangSway(timeMult);
		}

		UpdateBrakeState(standingStill);

		// Legacy walking and spring rises play at the speed of the movement.
		if (!reforged && _transition == nullptr && _renderer._frameCount > 0) {
			// Negative means that the duration stays as it is.
			float duration = -1.0f;
			if ((state & StateWalkBits) != 0 && (state & 0x1000C) == 0) {
				// Eight frames at 4 speed units last 8 × (12 - 4) = 64 legacy frames; at 15 units
				// the factor is held at 1, giving 8. The division turns them into seconds.
				duration = float(_renderer._frameCount) * std::max(1.0f, SlowestMotionFrameTicks - std::fabs(_velocity.X) / Legacy::SpeedUnit) /
					Legacy::FramesPerSecond;
			} else if ((state & StateSpringRise) != 0) {
				duration = float(_renderer._frameCount) *
					std::clamp(SlowestMotionFrameTicks - std::fabs(_velocity.Y) / Legacy::SpeedUnit, FastestSpringRiseFrameTicks,
						SlowestSpringRiseFrameTicks) /
					Legacy::FramesPerSecond;
			}
			if (duration > 0.0f && duration != _renderer._duration) {
				if (_renderer._duration > 0.0f) {
					// Keeps the same fraction of the animation, so a change of speed does not jump
					// frames: 0.3 of 0.6 seconds becomes 0.2 of 0.4.
					_renderer._time *= duration / _renderer._duration;
				}
				_renderer._duration = duration;
			}
		}
	}

	void Player::UpdateIdle(float timeMult)
	{
		const bool reforged = _level->IsReforged();
		// In legacy the wait pauses while a transition plays. In reforged it runs on, but if it
		// ends during a transition, nothing plays and a whole new wait begins.
		if (reforged || _transition == nullptr) {
			_idleTime += timeMult;
		}
		if (!(_idleTime > (reforged ? Reforged::BoredFrames : Legacy::BoredFrames))) {
			return;
		}
		_idleTime = 0.0f;
		if (_transition != nullptr) {
			return;
		}
		const std::int32_t count = GetCharacterInfo(_playerType).BoredAnimations;
		if (count <= 0) {
			return;
		}
		const std::int32_t n = std::int32_t(Vorn::Random().Next(0u, std::uint32_t(count)));
		// One number picks both animation and sound, so the bored states must be consecutive and
		// in the order of the sound table.
		if (SetTransition(AnimState(std::uint32_t(FirstBoredAnimation) + std::uint32_t(n)), true)) {
			PlaySfx(PlayerSounds::IdleBored[n]);
		}
	}

	void Player::UpdateLedge()
	{
		// The flag stays set after the teetering starts, which keeps it from restarting every
		// frame.
		if (_isOnLedge || !HasAnimation(LedgeTransition)) {
			return;
		}
		Tiles::TileCollisionParams params;
		params.Downwards = true;
		const Vorn::AABBf backLeft(
			_hitbox.L + LedgeProbeNear, _hitbox.B - LedgeProbeAboveFeet, _hitbox.L + LedgeProbeFar, _hitbox.B + LedgeProbeBelowFeet);
		const Vorn::AABBf frontRight(
			_hitbox.R - LedgeProbeFar, _hitbox.B - LedgeProbeAboveFeet, _hitbox.R - LedgeProbeNear, _hitbox.B + LedgeProbeBelowFeet);
		// The boxes are built by side and named by facing: for a character facing left, the
		// right-hand box is behind it.
		const Vorn::AABBf& back = (IsFacingLeft() ? frontRight : backLeft);
		const Vorn::AABBf& front = (IsFacingLeft() ? backLeft : frontRight);
		Tiles::TileCollisionParams frontParams = params;
		// Teetering needs ground behind and none in front. Each probe has its own parameters, so
		// nothing written by the first query reaches the second.
		if (_level->IsPositionEmpty(this, back, params, nullptr) || !_level->IsPositionEmpty(this, front, frontParams, nullptr)) {
			return;
		}
		_isOnLedge = true;
		const bool repeats = (_playerType == PlayerType::Brix);
		SetTransition(LedgeTransition, true, [this, repeats]() {
			// Clearing the flag lets the next update find the ledge again, so Brix teeters
			// repeatedly while the others do it once per stop.
			if (repeats) {
				_isOnLedge = false;
			}
		});
		PlaySfx(PlayerSounds::Ledge);
	}

	void Player::UpdateHangSway(float timeMult)
	{
		// The first half of the cycle hangs still and the second sways.
		_swingPhase = std::fmod(_swingPhase + timeMult, SwayCycleFrames);
		// With this modifier the flag is dropped when no transition plays, so the comparison below
		// starts the sway again during the second half.
		if (_activeModifier == Modifier::LizardCopter) {
			if (_transition != nullptr && _transition->State == 0x40000005) {
				_isSwayAnimation = false;
			} else if (_transition == nullptr) {
				_isSwayAnimation = false;
			}
		}
		const bool sway = (_swingPhase >= SwayHalfCycleFrames);
		if (sway == _isSwayAnimation) {
			return;
		}
		// Stored before the transition starts, because its completion reads the flag, and also
		// without a sway animation, so that the lookup is not repeated every frame.
		_isSwayAnimation = sway;
		if (sway) {
			if (!HasAnimation(SwayTransition)) {
				return;
			}
			// The completion repeats the sway while the flag stays set; it never recurses: the animation exists.
			SetTransition(SwayTransition, true, [this]() {
				if (_isSwayAnimation && HasAnimation(SwayTransition)) {
					SetTransition(SwayTransition, true);
				}
			});
		} else if (_transition != nullptr && _transition->State == std::uint32_t(SwayTransition)) {
			CancelTransition();
		}
	}

	void Player::StartBrakeTransition(AnimState state)
	{
		if (!HasAnimation(state)) {
			// Nothing to play: the machine goes on as if it had.
			return;
		}
		// A completion that fires inside SetTransition() must not advance the machine, so
		// OnBrakeTransitionEnded() returns at once while this is set.
		_isStartingBrakeTransition = true;
		_isBrakeTransition = true;
		SetTransition(state, true, [this]() { OnBrakeTransitionEnded(); });
		_isStartingBrakeTransition = false;
	}

	void Player::OnBrakeTransitionEnded()
	{
		if (_isStartingBrakeTransition) {
			return;
		}
		_isBrakeTransition = false;
		// Once the character steers or acts again, a late completion must not start another brake.
		if (!_isStandingStill) {
			return;
		}
		// State 1 is the first brake and splits by the speed left at its end. States 2 and 4
		// repeat their own transition, and 3, the final stop, returns the machine to rest.
		switch (_brakeState) {
			case 1:
				if (std::fabs(_velocity.X) < BrakeSlowSpeed) {
					_brakeState = 2;
					StartBrakeTransition(BrakeSlowTransition);
				} else {
					_brakeState = 4;
					StartBrakeTransition(BrakeTransition);
				}
				break;
			case 2: StartBrakeTransition(BrakeSlowTransition); break;
			case 4: StartBrakeTransition(BrakeTransition); break;
			case 3: _brakeState = 0; break;
			default: break;
		}
	}

	void Player::UpdateBrakeState(bool standingStill)
	{
		// Stored before anything is cancelled, so that a completion arriving through
		// CancelTransition() already sees that braking is over.
		_isStandingStill = standingStill;
		if (!standingStill) {
			if (_brakeState != 0) {
				_brakeState = 0;
				if (_isBrakeTransition) {
					_isBrakeTransition = false;
					CancelTransition();
				}
			}
			return;
		}
		switch (_brakeState) {
			case 0:
				// Without a brake animation the machine stays at 0, and the slide goes on without
				// one.
				if (_velocity.X != 0.0f && HasAnimation(BrakeTransition)) {
					_brakeState = 1;
					StartBrakeTransition(BrakeTransition);
				}
				break;
			case 2:
				if (std::fabs(_velocity.X) < BrakeSlowSpeed && !_isBrakeTransition) {
					_brakeState = 3;
					StartBrakeTransition(BrakeStopTransition);
				}
				break;
			case 4:
				// While the character moves, the time is held in the middle of the last frame, at
				// 0.95 of the duration for ten frames, so the brake does not run out. At a
				// standstill the hold ends, and the completion then finds state 0 and does
				// nothing.
				if (_velocity.X == 0.0f) {
					_brakeState = 0;
				} else if (_renderer._frameCount > 0 && _renderer._duration > 0.0f) {
					// Holds the last half frame while still moving.
					_renderer._time = std::min(_renderer._time, _renderer._duration * (1.0f - 0.5f / float(_renderer._frameCount)));
				}
				break;
			default: break;
		}
	}
}
