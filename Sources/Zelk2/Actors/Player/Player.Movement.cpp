// How the character turns input into speed: the run flag, walking, running and friction, swimming and
// flying input, the gravity of each state, jumping with its button's small machine (late, double and
// continuous jumps, the copter ears and the crouch moves a press starts), crouching and looking up,
// the Legacy limits of the movement step and the hitbox. The numbers are the character's physics
// (PlayerPhysics.h).

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Zelk2/Events/EventMap.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zelk2::Actors
{
	using namespace PlayerAnimationStates;
	using namespace PlayerPhysics;

	namespace
	{
		/** The slipperiness of an ice tile counts up to this. */
		constexpr std::uint8_t MostSlipperiness = 3;

		// Zero counts as positive, so the result is never 0.
		float signOf(float value) noexcept
		{
			return (value < 0.0f ? -1.0f : 1.0f);
		}

		/** |value| reduced by `amount`, never below 0, sign kept. */
		float towardsZero(float value, float amount) noexcept
		{
			const float magnitude = std::max(0.0f, std::fabs(value) - amount);
			return (value < 0.0f ? -magnitude : magnitude);
		}
	}

	void Player::UpdateRunFlag()
	{
		const bool pressed = _level->IsActionPressed(this, PlayerAction::Run, true);
		if (!PreferencesCache::ToggleRunAction) {
			_isRunning = pressed;
		} else if (!_toggleRunArmed) {
			// In toggle mode the flag follows the button until the first press, which arms the
			// toggle and starts the run. From then on each new press flips it, and releasing the
			// button changes nothing. The arming press cannot flip it as well, since the branches
			// exclude each other.
			_isRunning = pressed;
			_toggleRunArmed = pressed;
		} else if (_level->IsActionHit(this, PlayerAction::Run, true)) {
			_isRunning = !_isRunning;
		}
	}

	// Works through the states from the strongest to the weakest: a dash, an outside push, Ivra's
	// Legacy dash, a buttstomp, no steering, and last ordinary steering. Each returns when it is
	// done, so the order decides which one sets the speed.
	void Player::UpdateHorizontalMovement(float timeMult)
	{
		const bool reforged = _level->IsReforged();

		// A Legacy Run release keeps the running speed a little longer.
		if (!reforged) {
			if (_isRunning) {
				// Refilled on each running frame, so the countdown starts when the run ends.
				_runReleaseTime = Legacy::RunReleaseFrames;
			} else if (_runReleaseTime > 0.0f) {
				_runReleaseTime -= timeMult;
				if (_runReleaseTime <= 0.0f) {
					_runReleaseTime = 0.0f;
					// When the time is up the speed is cut to walking speed at once. A dash, an
					// outside push and a sidekick set their own speed and are spared.
					if (!(_dashTime > 0.0f) && !(_externalPushTime > 0.0f) && _currentSpecialMove != SpecialMoveType::Sidekick) {
						_velocity.X = std::clamp(_velocity.X, -Legacy::WalkSpeed, Legacy::WalkSpeed);
					}
				}
			}
		}

		const float axis = _level->GetHorizontalAxis(this);
		if (_dashTime > 0.0f) {
			_isMoving = true;
			_wasMoving = true;
			_dashTime -= timeMult;
			if (std::fabs(_velocity.X) <= 1.0f) {
				// A dash ends early once the character is slower than 1, for instance at a wall.
				// At exactly 1 it goes on until its time is up.
				if (std::fabs(_velocity.X) < 1.0f) {
					_dashTime = 0.0f;
				}
				if (!reforged && _dashTime <= 0.0f) {
					const float limit = (_isRunning ? Legacy::RunSpeed : Legacy::WalkSpeed);
					_velocity.X = std::clamp(_velocity.X, -limit, limit);
				}
			} else if (!reforged && _revUpDashActive) {
				// In a Legacy rev-up dash the facing follows the stick, so the character can look
				// against its travel. In other dashes it follows the speed.
				if (std::fabs(axis) > SteeringDeadZone) {
					SetFacingLeft(axis < 0.0f);
				}
			} else {
				SetFacingLeft(_velocity.X < 0.0f);
			}
			return;
		}
		// Neither steering nor friction touches the speed while an outside push lasts.
		if (_externalPushTime > 0.0f) {
			return;
		}

		bool allowed = _controllable && _controllableExternal && !_isLifting && _suspendType != SuspendType::SwingingVine;
		if (allowed && _playerType == PlayerType::Zivo && _level->IsActionPressed(this, PlayerAction::Fire, true)) {
			// A zivo stands still while Fire is held: it falls through to the friction below
			// instead of steering.
			allowed = false;
		}

		if (!reforged && _playerType == PlayerType::Ivra && _currentSpecialMove == SpecialMoveType::Sidekick) {
			// Only the facing is steered here. UpdateSpeedLimits builds the dash's speed from the
			// facing, so turning around also turns the dash.
			if (allowed && std::fabs(axis) > SteeringDeadZone) {
				SetFacingLeft(axis < 0.0f);
			}
			return;
		}

		if (_currentSpecialMove == SpecialMoveType::Buttstomp) {
			if (reforged) {
				// Reforged steers in proportion to the stick, so half a tilt gives half the speed.
				// Legacy knows only standing still or full steering speed beyond the dead zone.
				_velocity.X = (allowed ? axis : 0.0f) * Reforged::ButtstompSteerSpeed * (_isRunning ? Reforged::ButtstompRunSteerFactor : 1.0f);
			} else if (!allowed || std::fabs(axis) <= SteeringDeadZone) {
				_velocity.X = 0.0f;
			} else {
				_velocity.X = signOf(axis) * (_isRunning ? Legacy::ButtstompRunSteerSpeed : Legacy::ButtstompSteerSpeed);
			}
			return;
		}

		if (!allowed || std::fabs(axis) <= SteeringDeadZone) {
			// In a flight without control and in a sidekick, letting go of the stick must not slow
			// the character, so friction is skipped.
			if (_noControlFlightTime > 0.0f || _currentSpecialMove == SpecialMoveType::Sidekick) {
				return;
			}
			const bool fast = _isRunning || _runReleaseTime > 0.0f;
			float f;
			if (reforged) {
				f = Reforged::Friction;
			} else if (IsGrounded() && [&] {
						   std::uint8_t* params = nullptr;
						   Events::EventMap* events = _level->GetEventMap();
						   return events != nullptr && events->GetEventByPosition(_position.X, _position.Y, &params) == EventType::Slippery;
					   }()) {
				std::uint8_t* params = nullptr;
				_level->GetEventMap()->GetEventByPosition(_position.X, _position.Y, &params);
				// Missing parameters count as 0, and a tile that gives 5 is treated as 3. Each
				// step lowers the friction, so the cap keeps the reduction bounded.
				const float p = float(std::min<std::uint8_t>(params != nullptr ? params[0] : 0, MostSlipperiness));
				f = (fast ? Legacy::IceRunFriction - p * Legacy::IceRunFrictionPerSlipperiness
						  : Legacy::IceWalkFriction - p * Legacy::IceWalkFrictionPerSlipperiness);
			} else {
				f = (fast ? Legacy::RunFriction : Legacy::WalkFriction);
			}
			_velocity.X = towardsZero(_velocity.X, f * timeMult);

			if (!reforged) {
				const std::int32_t belt = (IsGrounded() ? GetBeltAcceleration() : 0);
				if (belt != 0) {
					const float s = float(belt);
					const float limitBase = (_isRunning ? (s < 0.0f ? s - Legacy::BeltRunBonus : s + Legacy::BeltRunBonus) : s);
					const float limit = limitBase * Legacy::BeltLimitFactor;
					// The belt works in its own direction only. With s = 2 the speed is held
					// between 0 and 2 times the limit factor, so a slide to the left is stopped at
					// once. Running widens the limit on the belt's side.
					_velocity.X =
						std::clamp(_velocity.X + s * Legacy::BeltAcceleration * timeMult, std::min(0.0f, limit), std::max(0.0f, limit));
					_wasOnBelt = true;
				} else if (_wasOnBelt) {
					// A belt may have carried the character faster than it can run, so the first
					// frame off it brings the speed back into the normal range.
					const float limit = (_isRunning ? Legacy::RunSpeed : Legacy::WalkSpeed);
					_velocity.X = std::clamp(_velocity.X, -limit, limit);
					_wasOnBelt = false;
				}
			}
			_isMoving = false;
			// _isMoving ends with the steering, while _wasMoving lasts through the slide until the
			// character is almost still.
			if (std::fabs(_velocity.X) < StillSpeed) {
				_wasMoving = false;
			}
			if (reforged && std::fabs(_velocity.X) > Reforged::WalkSpeed) {
				SetFacingLeft(_velocity.X < 0.0f);
			}
			return;
		}

		if (_animation != nullptr && (_animation->State & (StateCrouch | StateLookUp)) != 0) {
			SetAnimation(AnimState(_animation->State & ~(StateCrouch | StateLookUp)));
		}
		bool left = (axis < 0.0f);
		// Dizziness swaps the sides. As both the facing and the acceleration go by `left`, the
		// character turns and walks against the stick.
		if (_dizzyTime > 0.0f) {
			left = !left;
		}
		if (left != IsFacingLeft()) {
			_pushFramesLeft = 0.0f;
			if (_activeModifier == Modifier::Airboard) {
				_airboardTurnSound = PlaySfx(PlayerSounds::AirboardTurnStart, 2.0f, 0.8f);
			}
		}
		SetFacingLeft(left);
		_isMoving = true;
		_wasMoving = true;

		const bool fast = _isRunning || (!reforged && _runReleaseTime > 0.0f);
		float a = (reforged ? Reforged::Acceleration : (fast ? Legacy::RunAcceleration : Legacy::WalkAcceleration));
		float limit;
		// The first case that fits sets the top speed, so dizziness and the zivo's slow walk also
		// hold in water, on a hook and while running.
		if (_dizzyTime > 0.0f || _playerType == PlayerType::Zivo) {
			limit = SlowWalkSpeed;
		} else if (reforged && _waterSurfaceY >= 0 && _playerType != PlayerType::Ivra) {
			limit = Reforged::WaterSurfaceWalkSpeed;
		} else if (!reforged && _inWater) {
			a = Legacy::SwimAcceleration;
			// One step of acceleration is added on top of the swimming speed, as
			// UpdateVerticalInput does for its own bound.
			limit = (_isRunning ? Legacy::SwimRunFactor : 1.0f) * Legacy::SwimSpeed + Legacy::SwimAcceleration;
		} else if (_suspendType == SuspendType::Hook) {
			// Holding Fire on a hook stops the character at once: with a limit of 0 the clamp
			// below leaves no speed.
			if (_isFireHeld) {
				_velocity.X = 0.0f;
				limit = 0.0f;
			} else {
				limit = (reforged ? Reforged::HookSpeed : Legacy::HookSpeed) *
					(_isRunning ? (reforged ? Reforged::HookRunFactor : Legacy::HookRunFactor) : 1.0f);
			}
		} else if (_suspendType == SuspendType::Vine) {
			// A vine allows no sideways travel, but the facing has already been turned above.
			return;
		} else if (!IsGrounded() && _airSideAcceleration > 0.0f) {
			// After a double jump out of a side spring, TryDoubleJump has left this acceleration,
			// and it replaces the walking one until the character lands or it is cleared.
			limit = Legacy::RunSpeed;
			a = _airSideAcceleration;
		} else if (fast) {
			limit = (reforged ? Reforged::RunSpeed : Legacy::RunSpeed);
		} else {
			limit = (reforged ? Reforged::WalkSpeed : Legacy::WalkSpeed);
		}
		// The bound follows the stick: at half a tilt the top speed is half the limit. A greater
		// speed is cut to it in this frame, without friction.
		const float bound = limit * std::fabs(axis);
		_velocity.X = std::clamp(_velocity.X + (left ? -a : a) * timeMult, -bound, bound);

		if (IsGrounded()) {
			_isLookingUp = false;
			_isCrouching = false;
		}
	}

	void Player::UpdateVerticalInput(float timeMult)
	{
		const bool reforged = _level->IsReforged();
		const float axis = _level->GetVerticalAxis(this);
		const bool copter = (_activeModifier == Modifier::Copter || _activeModifier == Modifier::LizardCopter);

		if (!reforged && copter && !_inWater) {
			// Up is negative. Climbing builds up speed frame by frame, while pushing down sets the
			// fixed descent speed immediately.
			if (axis < -FlyingDeadZone) {
				_velocity.Y = std::max(_velocity.Y - Legacy::CopterClimbAcceleration * timeMult, -Legacy::SpeedLimit);
			} else if (axis > FlyingDeadZone) {
				_velocity.Y = Legacy::CopterDescentSpeed;
			} else if (_velocity.Y < 0.0f) {
				const bool held = _level->IsActionPressed(this, PlayerAction::Jump, true);
				const float rate = (held ? Legacy::CopterRiseBrakeJumpHeld : Legacy::CopterRiseBrake);
				// The brake stops exactly at 0 and does not run on into a fall. Sinking starts
				// with the next call, in the branch below.
				_velocity.Y = std::min(0.0f, _velocity.Y + rate * timeMult);
			} else {
				_velocity.Y = std::min(Legacy::MostFallSpeed, _velocity.Y + Legacy::CopterSinkAcceleration * timeMult);
			}
		} else if (!reforged && _inWater) {
			// In a float area this function leaves the swimmer's vertical speed alone.
			if (!_isInFloatArea) {
				float magnitude = std::fabs(axis);
				if (magnitude > FlyingDeadZone) {
					float a, b;
					if (_isRunning) {
						magnitude *= Legacy::SwimRunFactor;
						a = (axis > 0.0f ? Legacy::SwimRunDownAcceleration : -Legacy::SwimRunUpAcceleration);
						b = (axis > 0.0f ? Legacy::SwimRunDownAcceleration : Legacy::SwimRunUpAcceleration);
					} else {
						a = (axis > 0.0f ? Legacy::SwimDownAcceleration : -Legacy::SwimUpAcceleration);
						b = (axis > 0.0f ? Legacy::SwimDownAcceleration : Legacy::SwimUpAcceleration);
					}
					// `b` is the size of one step of acceleration, allowed on top of the scaled
					// swimming speed. Running enlarges both parts.
					const float bound = magnitude * Legacy::SwimSpeed + b;
					_velocity.Y = std::clamp(_velocity.Y + a * timeMult, -bound, bound);
				} else {
					// Without input the swimmer slowly sinks. A faster rise left from swimming is
					// cut to the sinking limit straight away.
					_velocity.Y = std::clamp(_velocity.Y + Legacy::WaterGravity * timeMult, -Legacy::MostSinkSpeed, Legacy::MostSinkSpeed);
				}
				if (_velocity.Y > 0.0f && IsGrounded()) {
					_velocity.Y = 0.0f;
				}
			}
		} else if (std::fabs(axis) <= FlyingDeadZone) {
			_velocity.Y = towardsZero(_velocity.Y, FlyingBrake * timeMult);
		} else {
			// `k` holds the direction and strength of the acceleration, `m` the top speed. Up and
			// down differ for the airboard and the lizard's copter, which climb and dive at
			// different rates.
			float k, m;
			if (_activeModifier == Modifier::Airboard) {
				k = (axis > 0.0f ? 1.0f : -AirboardClimbFactor);
				m = FlyingSpeed;
			} else if (_activeModifier == Modifier::LizardCopter) {
				k = (axis > 0.0f ? LizardCopterDiveFactor : -LizardCopterClimbFactor);
				m = (axis > 0.0f ? FlyingSpeed : LizardCopterClimbSpeed);
			} else {
				k = (axis > 0.0f ? 1.0f : -1.0f);
				m = FlyingSpeed;
			}
			const float bound = m * std::fabs(axis);
			_velocity.Y = std::clamp(_velocity.Y + timeMult * FlyingAcceleration * k, -bound, bound);
		}

		if (_activeModifier == Modifier::LizardCopter && _level->IsActionHit(this, PlayerAction::Jump, true)) {
			SetModifier(Modifier::None);
			// Letting go of the lizard. The crouch flag keeps a Down button that is still held
			// from starting a buttstomp in UpdateOnFootInput, and the jump counts as held so that
			// its release is noticed.
			_isCrouching = true;
			_isJumpHeld = true;
		}
	}

	// Reforged uses the gravity it is given. In Legacy the first case that fits wins: float area,
	// water, uppercut, falling, and last the rise of a jump, which depends on the button.
	float Player::GetEffectiveGravity(bool isRising, float gravity)
	{
		if (_level == nullptr || _level->IsReforged()) {
			return gravity;
		}
		// A buttstomp is the one move that still falls through a float area.
		if (_isInFloatArea && _currentSpecialMove != SpecialMoveType::Buttstomp) {
			return 0.0f;
		}
		if (_position.Y >= _level->GetWaterLevel()) {
			return Legacy::WaterGravity;
		}
		if (_uppercutTime > 0.0f) {
			return Legacy::UppercutGravity;
		}
		if (!isRising) {
			return Legacy::FallGravity;
		}
		const bool jumpPressed = _level->IsActionPressed(this, PlayerAction::Jump, true);
		// UpdateJump clears both flags, so a jump starts with the light rising gravity. Releasing
		// the button sets _isJumpCut and brings the stronger gravity below, which shortens the
		// jump. A new press in the air can clear the cut again.
		if ((_isJumpCutArmed && jumpPressed) || (!_isJumpCutArmed && !_isJumpCut)) {
			return Legacy::RiseGravity;
		}
		// The cut rise slows differently near its top, once the speed is at or below
		// CutRiseTopSpeed.
		return (std::fabs(_velocity.Y) > Legacy::CutRiseTopSpeed ? Legacy::CutRiseGravity : Legacy::CutRiseTopGravity);
	}

	void Player::UpdateJump(float timeMult)
	{
		if (_transition != nullptr && _transition->State == std::uint32_t(UppercutEndTransition)) {
			DiscardTransition();
		}
		_isFreefall = false;
		SetState(ActorState::Grounded, false);
		if (_animation != nullptr && (_animation->State & (StateCrouch | StateLookUp)) != 0) {
			SetAnimation(AnimState(_animation->State & ~(StateCrouch | StateLookUp)));
		}
		PlaySfx(PlayerSounds::Jump);
		_jumpCooldown = JumpCooldownFrames;
		// Lets go of whatever carries the character, or it would stay tied to it while jumping.
		_carryingObject = nullptr;
		SetState(ActorState::Solid, false);
		SetState(ActorState::Gravity, true);

		if (!_level->IsReforged()) {
			// The run adds to the jump in full, so the jump rises higher the faster the character
			// goes. Standing still, only JumpSpeed is left.
			_velocity.Y = -(std::fabs(_velocity.X) * Legacy::JumpSpeedPerRunSpeed + Legacy::JumpSpeed);
			if (_revUpDashActive && _dashTime > 0.0f) {
				_velocity.Y -= Legacy::RevUpDashJumpBonus;
			}
			_isJumpCut = false;
			_isJumpCutArmed = false;
			// UpdateJumpButton allows a new press in the air to undo the cut only for jumps marked
			// here or in TryDoubleJump.
			_isJumpFromButton = true;
		} else {
			// Only the speed above walking pace makes the jump stronger. The std::max keeps a slow
			// walk from weakening it.
			_velocity.Y = -Reforged::JumpSpeed - std::max(0.0f, (std::fabs(_velocity.X) - Reforged::WalkSpeed) * Reforged::JumpSpeedPerRunSpeed);
			if (_playerType == PlayerType::Ivra) {
				_velocity.Y *= Reforged::IvraJumpFactor;
			}
			// A shorter frame gets more lift: at a timeMult of 1 the second term is 0, at 0.5 it
			// adds half of the per-frame step.
			_liftForce = -Reforged::JumpLift - (1.0f - timeMult) * Reforged::JumpLiftPerFrameStep;
		}
	}

	void Player::UpdateOnFootInput(float timeMult, bool groundedAtFrameStart)
	{
		const bool reforged = _level->IsReforged();
		const bool grounded = IsGrounded();
		const bool hanging = (_suspendType == SuspendType::Hook || _suspendType == SuspendType::Vine);

		// Up: looking up.
		if (!_level->IsActionPressed(this, PlayerAction::Up, true)) {
			if (_isLookingUp) {
				_isLookingUp = false;
				if (_animation != nullptr && (_animation->State & StateLookUp) != 0) {
					SetAnimation(AnimState(_animation->State & ~StateLookUp));
				}
			}
		} else if (!_isLookingUp && !(_dizzyTime > 0.0f) && ((grounded && groundedAtFrameStart) || hanging) && !_isLifting &&
				   std::fabs(_velocity.X) < Epsilon) {
			// On the ground this needs contact both at the frame's start and now, so the frame of
			// a landing does not yet look up.
			_isLookingUp = true;
			const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
			// Of the old state only the jumping and falling bits are kept, so looking up while
			// hanging or in the air keeps its base pose.
			SetAnimation(AnimState((state & (StateJump | StateFall)) | StateLookUp));
		}

		// Down: crouching on the ground, the buttstomp in the air.
		const PlayerAction downAction = (grounded ? PlayerAction::Down : PlayerAction::Buttstomp);
		// Walking off an edge while crouched must not leave the crouch pose on a falling
		// character. During a special move the pose is left alone.
		if (!reforged && !grounded && _currentSpecialMove == SpecialMoveType::None && _animation != nullptr && (_animation->State & StateCrouch) != 0) {
			SetAnimation(AnimState(_animation->State & ~StateCrouch));
		}
		if (!_level->IsActionPressed(this, downAction, true)) {
			if (_isCrouching) {
				_isCrouching = false;
				if (_animation != nullptr && (_animation->State & StateCrouch) != 0) {
					SetAnimation(AnimState(_animation->State & ~StateCrouch));
				}
			}
		} else if (_suspendType != SuspendType::SwingingVine && !(_dizzyTime > 0.0f)) {
			if (hanging) {
				if (IsContinuousJumpEnabled() || _level->IsActionHit(this, downAction, true)) {
					// Marked as crouching so that the same hold of the button does not start a
					// buttstomp as soon as the character has dropped from the hook or vine.
					_isCrouching = true;
					MoveBy(Vorn::Vector2f(0.0f, HangDropDistance));
					_suspendType = SuspendType::None;
					SetState(ActorState::Gravity, true);
					_hangCooldown = HangReleaseCooldown;
					if (!reforged) {
						_velocity.Y = Legacy::HangDropSpeed;
					}
				}
			} else if (grounded && groundedAtFrameStart) {
				EndRevUp();
				const bool dashing = (_revUpDashActive || _isSpringDash) && _dashTime > 0.0f;
				// Reforged wants the character to stand still before it crouches. Legacy only
				// wants the stick at rest, so it can crouch while sliding, but not in a running
				// dash.
				const bool canCrouch = (reforged ? std::fabs(_velocity.X) < Epsilon && !_isLifting
												 : std::fabs(_level->GetHorizontalAxis(this)) <= SteeringDeadZone && !dashing && !_isLifting);
				if (canCrouch) {
					_isCrouching = true;
					SetAnimation(AnimState(_firingPoseTime > 0.0f ? StateCrouch | StateFire : StateCrouch));
				}
			} else if (!grounded && !_isCrouching && _playerType != PlayerType::Zivo) {
				// Reached only in the air and without the crouch flag, so a button held since
				// letting go of a hook has to be released first.
				StartButtstomp();
			}
		}

		// Runs last, because it reads the crouch pose that the Down handling above may just have
		// set or cleared.
		UpdateJumpButton(timeMult);
	}

	void Player::UpdateJumpButton(float timeMult)
	{
		const bool reforged = _level->IsReforged();
		const bool hanging = (_suspendType == SuspendType::Hook || _suspendType == SuspendType::Vine);

		if (!_level->IsActionPressed(this, PlayerAction::Jump, true)) {
			// The flag makes the release count once; later frames without the button change
			// nothing.
			if (_isJumpHeld) {
				_isJumpHeld = false;
				if (_liftForce < 0.0f) {
					_liftForce = 0.0f;
				}
				// A spring's jump keeps its height whatever the button does, so releasing it does
				// not cut the rise.
				if (!_isSpringJump) {
					_isJumpCut = true;
				}
				// Opens the short time in which Legacy accepts the next press as a double jump.
				_jumpReleaseTime = JumpReleaseFrames;
			}
			return;
		}

		const bool hit = _level->IsActionHit(this, PlayerAction::Jump, true);
		if (reforged && hit) {
			EndRevUp();
		}
		if (IsGrounded() || reforged) {
			_isAirJumpPressFresh = true;
		} else {
			// Read before the time is restarted below: a press that follows another within
			// AirJumpPressFrames is not fresh, and TryCopterEars does not open the ears for it.
			_isAirJumpPressFresh = (_airJumpPressTime <= 0.0f);
			if (hit) {
				_airJumpPressTime = Legacy::AirJumpPressFrames;
				if (_isJumpFromButton) {
					_isJumpCut = false;
				}
			}
		}

		if (hit) {
			_isJumpHeld = true;
			if (!hanging) {
				if (_jumpCooldown > 0.0f) {
					// Pressing during the cooldown cannot start anything, but it still refills the
					// time of ears that are already open.
					if (!IsGrounded() && _copterFramesLeft > 0.0f) {
						_copterFramesLeft = CopterEarsFrames;
					}
					return;
				}
				const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
				const bool crouched = (state & StateCrouch) != 0;
				if (_isLifting && IsGrounded() && _currentSpecialMove == SpecialMoveType::None) {
					ThrowPlayerOnHead();
					return;
				}
				// A crouch that slides gives an ordinary jump instead of a crouch move. In Legacy
				// so does a crouch for which _wasCrouching is not set yet.
				if (crouched && IsGrounded() && (std::fabs(_velocity.X) >= CrouchJumpSpeed || (!reforged && !_wasCrouching))) {
					_isCrouching = false;
					UpdateJump(timeMult);
					return;
				}
				if ((reforged && crouched) || (!reforged && _wasCrouching && IsGrounded())) {
					// The crouch moves.
					if (_playerType == PlayerType::Zelk) {
						StartUppercut();
					} else if (_playerType == PlayerType::Brix) {
						StartSidekick();
					} else if (_playerType == PlayerType::Ivra) {
						StartSidekickDash();
					}
					return;
				}
				// If Brix starts a double jump the press is done with. Otherwise it goes on to the
				// checks below, as it does after the copter ears.
				if (_playerType == PlayerType::Brix) {
					if (!IsGrounded() && TryDoubleJump(timeMult)) {
						return;
					}
				} else if (_playerType == PlayerType::Zelk || _playerType == PlayerType::Ivra) {
					TryCopterEars();
				}
			}
		}

		// A swinging vine holds the character by its carrier link: letting go is the character's own
		// doing, and the vine must not take it back before it is clear of the tip.
		const bool swinging = (_suspendType == SuspendType::SwingingVine);
		if (hanging || swinging) {
			// With continuous jumps a held button is enough to let go; without them it takes a new
			// press.
			if (!IsContinuousJumpEnabled() && !hit) {
				return;
			}
			SetState(ActorState::Gravity, true);
			_suspendType = SuspendType::None;
			// The vine also tilts the character, so the carrier link and the rotation are both
			// undone.
			if (swinging) {
				_carryingObject = nullptr;
				_renderer.SetRotation(0.0f);
				_springCooldown = SwingingVineLetGoFrames;
			} else {
				_hangCooldown = HangReleaseCooldown;
				if (!reforged) {
					Tiles::TileCollisionParams params;
					params.Downwards = false;
					// A collision-tested move, since the tile above the hook or vine may leave no
					// room for the lift.
					TryMoveByWithParams(params, 0.0f, -Legacy::HangJumpLift);
				}
			}
			// The cleared cooldown and the Grounded flag let the test below start a normal jump in
			// this same frame. With Down held that jump is skipped and the character just lets go.
			_jumpCooldown = 0.0f;
			_canDoubleJump = true;
			SetState(ActorState::Grounded, true);
		}

		if (IsGrounded() && _currentSpecialMove == SpecialMoveType::None && _jumpCooldown <= 0.0f &&
			!_level->IsActionPressed(this, PlayerAction::Down, true) && (IsContinuousJumpEnabled() || hit)) {
			UpdateJump(timeMult);
		}
	}

	void Player::ThrowPlayerOnHead()
	{
		const bool reforged = _level->IsReforged();
		const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
		SetState(ActorState::Grounded, false);
		if ((state & (StateCrouch | StateLookUp)) != 0) {
			SetAnimation(AnimState(state & ~(StateCrouch | StateLookUp)));
		}
		PlaySfx(PlayerSounds::Jump);
		_isLifting = false;
		// Both flags go off so that the two players do not block each other during the throw. The
		// transition's end switches BlockedBySolids back on, but not Solid.
		SetState(ActorState::Solid | ActorState::BlockedBySolids, false);
		_carryingObject = nullptr;
		_controllable = false;
		_jumpCooldown = ThrowCooldownFrames;
		_velocity.Y = -ThrowJumpSpeed;
		_liftForce = -ThrowLift;
		for (Player* other : _level->GetPlayers()) {
			// The other player must both be standing on a player and be carried by this one;
			// others near by are passed over.
			if (other == this || !other->_isStandingOnPlayer || other->_carryingObject != this) {
				continue;
			}
			if (!reforged) {
				other->_carryingObject = nullptr;
				other->_isStandingOnPlayer = false;
				if (other->_suspendType == SuspendType::SwingingVine) {
					other->_suspendType = SuspendType::None;
					other->SetState(ActorState::Gravity, true);
					other->_renderer.SetRotation(0.0f);
				}
				other->SetState(ActorState::Grounded, false);
				// Thrown as high as a standing jump.
				other->_velocity.Y = -Legacy::JumpSpeed;
				other->_isJumpCut = false;
				other->_isSpringJump = false;
			} else {
				// The thrower moves away from the other player: one to its left sends it to the
				// right.
				_velocity.X = (other->_position.X < _position.X ? Reforged::ThrowPushSpeed : -Reforged::ThrowPushSpeed);
			}
			// One player is thrown at a time, even if more than one matches.
			break;
		}
		// The transition cannot be cancelled because its callback is what gives back the control
		// taken above.
		SetUncancellableTransition(ThrowTransition, [this]() {
			_controllable = true;
			SetState(ActorState::BlockedBySolids, true);
		});
	}

	bool Player::TryDoubleJump(float timeMult)
	{
		const bool reforged = _level->IsReforged();
		if (!_canDoubleJump) {
			return false;
		}
		// Legacy asks for three things: no spring jump, a fall already under way when the frame
		// began, and a press shortly after the last release of the button.
		if (!reforged && (_isSpringJump || !(_speedYAtFrameStart > 0.0f) || !(_jumpReleaseTime > 0.0f))) {
			return false;
		}
		// Used up here; UpdateJumpButton grants it again when the character lets go of a hook or
		// vine.
		_canDoubleJump = false;
		_isFreefall = false;
		if (!reforged) {
			_liftForce = 0.0f;
			_isJumpCut = false;
			_isJumpCutArmed = false;
			// The sideways speed is dropped altogether. What a spring gave comes back as
			// acceleration through _airSideAcceleration below, and the boost is cleared so that it
			// counts once.
			_velocity = Vorn::Vector2f(0.0f, -Legacy::DoubleJumpSpeed);
			_isJumpFromButton = true;
			if (_springSideBoost > 0.0f) {
				_airSideAcceleration = _springSideBoost * Legacy::SpeedUnit * Legacy::AirSideAccelerationPerBoost;
				_springSideBoost = 0.0f;
			}
		} else {
			_liftForce = -Reforged::DoubleJumpLift - (1.0f - timeMult) * Reforged::DoubleJumpLiftPerFrameStep;
			// Worked out before the sideways speed is reduced in the next statement, so a fast run
			// still makes the jump stronger.
			_velocity.Y =
				-Reforged::DoubleJumpSpeed - std::max(0.0f, (std::fabs(_velocity.X) - Reforged::WalkSpeed) * Reforged::JumpSpeedPerRunSpeed);
			_velocity.X =
				std::clamp(_velocity.X * Reforged::DoubleJumpKeptSideSpeed, -Reforged::DoubleJumpMostSideSpeed, Reforged::DoubleJumpMostSideSpeed);
		}
		PlaySfx(PlayerSounds::DoubleJump);
		SetUncancellableTransition(DoubleJumpTransition);
		return true;
	}

	void Player::TryCopterEars()
	{
		const bool reforged = _level->IsReforged();
		// Legacy goes by the speed at the frame's start, so a change made to _velocity during this
		// frame does not decide whether the ears open.
		const float fall = (reforged ? _velocity.Y : _speedYAtFrameStart);
		const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
		if (!(fall > CopterEarsLeastFallSpeed) || IsGrounded() || (state & (StateFall | StateCopter)) == 0) {
			return;
		}
		// Ears that are already open can be renewed by each press. Opening them takes a fresh
		// press, and a fall that is not yet too fast.
		if (!reforged && !((state & StateCopter) != 0 || (_isAirJumpPressFresh && fall < Legacy::CopterEarsMostFallSpeed))) {
			return;
		}
		SetState(ActorState::Gravity, false);
		// The ears only brake: a fall faster than their speed is cut to it, a slower one stays as
		// it is.
		_velocity.Y = std::min(_velocity.Y, reforged ? Reforged::CopterEarsFallSpeed : Legacy::CopterEarsFallSpeed);
		_pushForce.Y = 0.0f;
		if ((state & StateCopter) == 0) {
			SetAnimation(AnimState(StateCopter));
		}
		_isFlightCheat = false;
		// Starts the time that UpdateCopterEars counts down. Calling this again during the hover
		// fills it up to the full amount.
		_copterFramesLeft = CopterEarsFrames;
		if (_copterSound == nullptr) {
			_copterSound = PlaySfxAtPositionEx(PlayerSounds::Copter, SfxLoop, 0.6f, 1.5f);
		}
	}

	// Sets the limits that the Legacy movement step works with. They depend on this frame's speed,
	// move and ground, so they have to be renewed before each step.
	void Player::UpdateSpeedLimits(float timeMult)
	{
		if (_velocity.Y >= 0.0f) {
			_isJumpCutArmed = false;
		}
		const bool flight = (_noControlFlightTime > 0.0f);
		// The wider limit also applies to a fast rise, so a strong launch is not cut down, while a
		// fall outside a flight stays at the narrower one.
		const float fastY = ((flight || _velocity.Y < -Legacy::VerticalSpeedLimit) ? Legacy::SpeedLimit : Legacy::VerticalSpeedLimit);
		auto travelRate = [&] {
			if (flight) {
				return std::max(Legacy::MostTravelRate, std::fabs(_velocity.X));
			}
			const std::int32_t belt = (IsGrounded() ? GetBeltAcceleration() : 0);
			if (belt != 0) {
				// The limit is raised to what the belt alone can give plus walking speed, or the
				// step would hold back a character walking along with a fast belt.
				return std::max(Legacy::MostTravelRate, std::fabs(float(belt)) * Legacy::BeltLimitFactor + Legacy::WalkSpeed);
			}
			if (_isPoleDash && _dashTime > 0.0f) {
				return std::max(Legacy::MostTravelRate, std::fabs(_velocity.X));
			}
			// This helper also ends the pole dash, once its time is over and neither a flight nor
			// a belt has answered first.
			_isPoleDash = false;
			return Legacy::MostTravelRate;
		};
		if (_currentSpecialMove == SpecialMoveType::None) {
			_maxRiseRate = Legacy::MostRiseRate;
			_maxVelocityY = fastY;
			_maxVelocityX = Legacy::SpeedLimit;
			_maxTravelRateX = travelRate();
		} else {
			_maxRiseRate = 0.0f;
			_maxVelocityY = fastY;
			const bool sidekick = (_currentSpecialMove == SpecialMoveType::Sidekick);
			_maxVelocityX = (sidekick ? Legacy::SidekickSpeedLimit : Legacy::SpeedLimit);
			if (sidekick && _sidekickTime > 0.0f) {
				// What is left of the sidekick, as a rate for this frame: 6 left at a timeMult of
				// 0.5 gives 12, and 12 times 0.5 is again the 6. The least divisor of 0.01
				// prevents a division by zero.
				const float rate = _sidekickTime / std::max(0.01f, timeMult);
				if (_playerType == PlayerType::Ivra) {
					_maxTravelRateX = rate;
					_sidekickElapsed += timeMult;
					// The speed grows with the square of the elapsed time: after 2 frames it is 4
					// times IvraDashAcceleration, after 3 frames 9 times. Because it is set anew
					// on each call, earlier changes to it are lost.
					_velocity.X = (IsFacingLeft() ? -1.0f : 1.0f) * Legacy::IvraDashAcceleration * _sidekickElapsed * _sidekickElapsed;
				} else {
					_maxTravelRateX = std::min(rate, Legacy::MostTravelRate);
				}
			} else {
				_maxTravelRateX = travelRate();
			}
		}
		_fallStepUp = Legacy::FallStepUp;
		if (flight) {
			_maxVelocityY = std::max(_maxVelocityY, Legacy::SpeedLimit);
			_maxVelocityX = std::max(_maxVelocityX, Legacy::SpeedLimit);
			if (_maxTravelRateX > 0.0f) {
				// A flight may travel as fast as its own speed. A rate of 0 is left alone rather
				// than raised.
				_maxTravelRateX = std::max(_maxTravelRateX, std::fabs(_velocity.X));
			}
		}
	}

	void Player::OnUpdateHitbox()
	{
		if (_playerType == PlayerType::Spectator) {
			// A spectator gets an empty box in place of a body.
			_hitbox = Vorn::AABBf();
			return;
		}
		const float x = _position.X;
		const float y = _position.Y;
		if (_level != nullptr && _level->IsReforged()) {
			// The two modes differ in width and height, but the feet lie FeetBelow under the
			// position in both.
			_hitbox = Vorn::AABBf(x - Reforged::HitboxHalfWidth, y - Reforged::HitboxAbove, x + Reforged::HitboxHalfWidth, y + FeetBelow);
		} else {
			_hitbox = Vorn::AABBf(x - Legacy::HitboxHalfWidth, y - Legacy::HitboxAbove, x + Legacy::HitboxHalfWidth, y + FeetBelow);
		}
	}

	std::int32_t Player::GetBeltAcceleration()
	{
		Events::EventMap* events = (_level != nullptr ? _level->GetEventMap() : nullptr);
		if (events == nullptr) {
			return 0;
		}
		// Looks one tile, 32 units, below the character's position, where the ground it stands on
		// lies.
		const float y = _position.Y + 32.0f;
		// Written as a negated test so that a coordinate that is not a number is refused too.
		// Negative ones must go before the cast, which would turn -0.5 into tile 0.
		if (!(_position.X >= 0.0f && y >= 0.0f)) {
			return 0;
		}
		// Capped while still a float, because casting a value beyond the int32 range is undefined.
		// The size check below then turns away a tile outside the map.
		const std::int32_t tx = std::int32_t(std::min(_position.X / 32.0f, 1.0e6f));
		const std::int32_t ty = std::int32_t(std::min(y / 32.0f, 1.0e6f));
		if (tx >= events->GetWidth() || ty >= events->GetHeight()) {
			return 0;
		}
		std::uint8_t* params = nullptr;
		if (events->GetEventByTile(tx, ty, &params) != EventType::Push || params == nullptr) {
			return 0;
		}
		// The two sides are set against each other, positive meaning right: 5 in params[3] and 2
		// in params[2] give 3. Equal values give 0, which the callers treat as no belt.
		return std::int32_t(params[3]) - std::int32_t(params[2]);
	}
}
