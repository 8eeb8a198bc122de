// How the character turns input into speed: the run flag, walking, running and friction, swimming and
// flying input, the gravity of each state, jumping with its button's small machine (late, double and
// continuous jumps, the copter ears and the crouch moves a press starts), crouching and looking up,
// the Legacy limits of the movement step and the hitbox. Legacy constants are the legacy game's 70 Hz
// values converted to 60 Hz; the comments give the legacy value where it helps to recognise them.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"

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

	namespace
	{
		// Legacy constants: 4 × 70/60, 16 × 70/60 and so on.
		constexpr float LegacyWalkSpeed = 4.6666665f;
		constexpr float LegacyRunSpeed = 18.666666f;
		constexpr float LegacyMaxRise = 9.333333f;
		constexpr float LegacyFastSpeed = 37.333332f;
		constexpr float LegacyRunRelease = 13.714286f;
		constexpr float JumpReleaseWindow = 25.714287f;
		constexpr float AirJumpPressWindow = 10.714286f;
		/** Frames after a jump off a swinging vine before a vine takes the character again. */
		constexpr float SwingingVineLetGoCooldown = 30.0f;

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
			_isRunning = pressed;
			_toggleRunArmed = pressed;
		} else if (_level->IsActionHit(this, PlayerAction::Run, true)) {
			_isRunning = !_isRunning;
		}
	}

	void Player::UpdateHorizontalMovement(float timeMult)
	{
		const bool reforged = _level->IsReforged();

		// A Legacy Run release keeps the running speed a little longer.
		if (!reforged) {
			if (_isRunning) {
				_runReleaseTime = LegacyRunRelease;
			} else if (_runReleaseTime > 0.0f) {
				_runReleaseTime -= timeMult;
				if (_runReleaseTime <= 0.0f) {
					_runReleaseTime = 0.0f;
					if (!(_dashTime > 0.0f) && !(_externalPushTime > 0.0f) && _currentSpecialMove != SpecialMoveType::Sidekick) {
						_velocity.X = std::clamp(_velocity.X, -LegacyWalkSpeed, LegacyWalkSpeed);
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
				if (std::fabs(_velocity.X) < 1.0f) {
					_dashTime = 0.0f;
				}
				if (!reforged && _dashTime <= 0.0f) {
					const float limit = (_isRunning ? LegacyRunSpeed : LegacyWalkSpeed);
					_velocity.X = std::clamp(_velocity.X, -limit, limit);
				}
			} else if (!reforged && _revUpDashActive) {
				if (std::fabs(axis) > 0.4f) {
					SetFacingLeft(axis < 0.0f);
				}
			} else {
				SetFacingLeft(_velocity.X < 0.0f);
			}
			return;
		}
		if (_externalPushTime > 0.0f) {
			return;
		}

		bool allowed = _controllable && _controllableExternal && !_isLifting && _suspendType != SuspendType::SwingingVine;
		if (allowed && _playerType == PlayerType::Zivo && _level->IsActionPressed(this, PlayerAction::Fire, true)) {
			allowed = false;
		}

		if (!reforged && _playerType == PlayerType::Ivra && _currentSpecialMove == SpecialMoveType::Sidekick) {
			if (allowed && std::fabs(axis) > 0.4f) {
				SetFacingLeft(axis < 0.0f);
			}
			return;
		}

		if (_currentSpecialMove == SpecialMoveType::Buttstomp) {
			if (reforged) {
				_velocity.X = (allowed ? axis : 0.0f) * 0.2f * (_isRunning ? 2.6f : 1.0f);
			} else if (!allowed || std::fabs(axis) <= 0.4f) {
				_velocity.X = 0.0f;
			} else {
				_velocity.X = signOf(axis) * (_isRunning ? 0.42724609375f : 0.213623046875f);
			}
			return;
		}

		if (!allowed || std::fabs(axis) <= 0.4f) {
			if (_noControlFlightTime > 0.0f || _currentSpecialMove == SpecialMoveType::Sidekick) {
				return;
			}
			const bool fast = _isRunning || _runReleaseTime > 0.0f;
			float f;
			if (reforged) {
				f = 0.22f;
			} else if (IsGrounded() && [&] {
						   std::uint8_t* params = nullptr;
						   Events::EventMap* events = _level->GetEventMap();
						   return events != nullptr && events->GetEventByPosition(_position.X, _position.Y, &params) == EventType::Slippery;
					   }()) {
				std::uint8_t* params = nullptr;
				_level->GetEventMap()->GetEventByPosition(_position.X, _position.Y, &params);
				const float p = float(std::min<std::uint8_t>(params != nullptr ? params[0] : 0, 3));
				f = (fast ? 0.24922688f - p * 0.051922265f : 0.08307563f - p * 0.016615124f);
			} else {
				f = (fast ? 0.5815294f : 0.16615126f);
			}
			_velocity.X = towardsZero(_velocity.X, f * timeMult);

			if (!reforged) {
				const std::int32_t belt = (IsGrounded() ? GetBeltAcceleration() : 0);
				if (belt != 0) {
					const float s = float(belt);
					const float limitBase = (_isRunning ? (s < 0.0f ? s - 8.0f : s + 8.0f) : s);
					const float limit = limitBase * 1.75f;
					_velocity.X = std::clamp(_velocity.X + s * 0.6805555f * timeMult, std::min(0.0f, limit), std::max(0.0f, limit));
					_wasOnBelt = true;
				} else if (_wasOnBelt) {
					const float limit = (_isRunning ? LegacyRunSpeed : LegacyWalkSpeed);
					_velocity.X = std::clamp(_velocity.X, -limit, limit);
					_wasOnBelt = false;
				}
			}
			_isMoving = false;
			if (std::fabs(_velocity.X) < 0.001f) {
				_wasMoving = false;
			}
			if (reforged && std::fabs(_velocity.X) > 4.0f) {
				SetFacingLeft(_velocity.X < 0.0f);
			}
			return;
		}

		if (_animation != nullptr && (_animation->State & (StateCrouch | StateLookUp)) != 0) {
			SetAnimation(AnimState(_animation->State & ~(StateCrouch | StateLookUp)));
		}
		bool left = (axis < 0.0f);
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
		float a = (reforged ? 0.2f : (fast ? 0.49845377f : 0.24922688f));
		float limit;
		if (_dizzyTime > 0.0f || _playerType == PlayerType::Zivo) {
			limit = 2.4f;
		} else if (reforged && _waterSurfaceY >= 0 && _playerType != PlayerType::Ivra) {
			limit = 3.6f;
		} else if (!reforged && _inWater) {
			a = 0.08506944f;
			limit = (_isRunning ? 2.0f : 1.0f) * 2.3333333f + 0.08506944f;
		} else if (_suspendType == SuspendType::Hook) {
			if (_isFireHeld) {
				_velocity.X = 0.0f;
				limit = 0.0f;
			} else {
				limit = (reforged ? 2.0f : 2.3333333f) * (_isRunning ? (reforged ? 1.6f : 2.0f) : 1.0f);
			}
		} else if (_suspendType == SuspendType::Vine) {
			return;
		} else if (!IsGrounded() && _airSideAcceleration > 0.0f) {
			limit = LegacyRunSpeed;
			a = _airSideAcceleration;
		} else if (fast) {
			limit = (reforged ? 9.0f : LegacyRunSpeed);
		} else {
			limit = (reforged ? 4.0f : LegacyWalkSpeed);
		}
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
			if (axis < -0.3f) {
				_velocity.Y = std::max(_velocity.Y - 0.3402778f * timeMult, -LegacyFastSpeed);
			} else if (axis > 0.3f) {
				_velocity.Y = 1.2395833f;
			} else if (_velocity.Y < 0.0f) {
				const float rate = (_level->IsActionPressed(this, PlayerAction::Jump, true) ? 0.3402778f : 1.0208333f);
				_velocity.Y = std::min(0.0f, _velocity.Y + rate * timeMult);
			} else {
				_velocity.Y = std::min(14.0f, _velocity.Y + 0.08506944f * timeMult);
			}
		} else if (!reforged && _inWater) {
			if (!_isInFloatArea) {
				float magnitude = std::fabs(axis);
				if (magnitude > 0.3f) {
					float a, b;
					if (_isRunning) {
						magnitude *= 2.0f;
						a = (axis > 0.0f ? 0.3615451f : -0.3190104f);
						b = (axis > 0.0f ? 0.3615451f : 0.3190104f);
					} else {
						a = (axis > 0.0f ? 0.1914062f : -0.1488715f);
						b = (axis > 0.0f ? 0.1914062f : 0.1488715f);
					}
					const float bound = magnitude * 2.3333333f + b;
					_velocity.Y = std::clamp(_velocity.Y + a * timeMult, -bound, bound);
				} else {
					_velocity.Y = std::clamp(_velocity.Y + 0.02126736f * timeMult, -2.3546007f, 2.3546007f);
				}
				if (_velocity.Y > 0.0f && IsGrounded()) {
					_velocity.Y = 0.0f;
				}
			}
		} else if (std::fabs(axis) <= 0.3f) {
			_velocity.Y = towardsZero(_velocity.Y, 0.22f * timeMult);
		} else {
			float k, m;
			if (_activeModifier == Modifier::Airboard) {
				k = (axis > 0.0f ? 1.0f : -0.2f);
				m = 4.0f;
			} else if (_activeModifier == Modifier::LizardCopter) {
				k = (axis > 0.0f ? 2.0f : -4.0f);
				m = (axis > 0.0f ? 4.0f : 8.0f);
			} else {
				k = (axis > 0.0f ? 1.0f : -1.0f);
				m = 4.0f;
			}
			const float bound = m * std::fabs(axis);
			_velocity.Y = std::clamp(_velocity.Y + timeMult * 0.2f * k, -bound, bound);
		}

		if (_activeModifier == Modifier::LizardCopter && _level->IsActionHit(this, PlayerAction::Jump, true)) {
			SetModifier(Modifier::None);
			_isCrouching = true;
			_isJumpHeld = true;
		}
	}

	float Player::GetEffectiveGravity(bool isRising, float gravity)
	{
		if (_level == nullptr || _level->IsReforged()) {
			return gravity;
		}
		if (_isInFloatArea && _currentSpecialMove != SpecialMoveType::Buttstomp) {
			return 0.0f;
		}
		if (_position.Y >= _level->GetWaterLevel()) {
			return 0.02126736f;
		}
		if (_uppercutTime > 0.0f) {
			return 0.0425347f;
		}
		if (!isRising) {
			return 0.1701389f;
		}
		const bool jumpPressed = _level->IsActionPressed(this, PlayerAction::Jump, true);
		if ((_isJumpCutArmed && jumpPressed) || (!_isJumpCutArmed && !_isJumpCut)) {
			return 0.5104166f;
		}
		return (std::fabs(_velocity.Y) > 1.1666666f ? 1.1909722f : 0.8506944f);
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
		_jumpCooldown = 10.0f;
		_carryingObject = nullptr;
		SetState(ActorState::Solid, false);
		SetState(ActorState::Gravity, true);

		if (!_level->IsReforged()) {
			_velocity.Y = -(std::fabs(_velocity.X) * 0.25f + 11.666666f);
			if (_revUpDashActive && _dashTime > 0.0f) {
				_velocity.Y -= 3.7f;
			}
			_isJumpCut = false;
			_isJumpCutArmed = false;
			_isJumpFromButton = true;
		} else {
			_velocity.Y = -3.6f - std::max(0.0f, (std::fabs(_velocity.X) - 4.0f) * 0.3f);
			if (_playerType == PlayerType::Ivra) {
				_velocity.Y *= 1.3f;
			}
			_liftForce = -1.02f - (1.0f - timeMult) * 0.07f;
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
			_isLookingUp = true;
			const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
			SetAnimation(AnimState((state & (StateJump | StateFall)) | StateLookUp));
		}

		// Down: crouching on the ground, the buttstomp in the air.
		const PlayerAction downAction = (grounded ? PlayerAction::Down : PlayerAction::Buttstomp);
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
					_isCrouching = true;
					MoveBy(Vorn::Vector2f(0.0f, 4.0f));
					_suspendType = SuspendType::None;
					SetState(ActorState::Gravity, true);
					_hangCooldown = 6.0f;
					if (!reforged) {
						_velocity.Y = 4.6666665f;
					}
				}
			} else if (grounded && groundedAtFrameStart) {
				EndRevUp();
				const bool dashing = (_revUpDashActive || _isSpringDash) && _dashTime > 0.0f;
				const bool canCrouch = (reforged ? std::fabs(_velocity.X) < Epsilon && !_isLifting
												 : std::fabs(_level->GetHorizontalAxis(this)) <= 0.4f && !dashing && !_isLifting);
				if (canCrouch) {
					_isCrouching = true;
					SetAnimation(AnimState(_firingPoseTime > 0.0f ? StateCrouch | StateFire : StateCrouch));
				}
			} else if (!grounded && !_isCrouching && _playerType != PlayerType::Zivo) {
				StartButtstomp();
			}
		}

		UpdateJumpButton(timeMult);
	}

	void Player::UpdateJumpButton(float timeMult)
	{
		const bool reforged = _level->IsReforged();
		const bool hanging = (_suspendType == SuspendType::Hook || _suspendType == SuspendType::Vine);

		if (!_level->IsActionPressed(this, PlayerAction::Jump, true)) {
			if (_isJumpHeld) {
				_isJumpHeld = false;
				if (_liftForce < 0.0f) {
					_liftForce = 0.0f;
				}
				if (!_isSpringJump) {
					_isJumpCut = true;
				}
				_jumpReleaseTime = JumpReleaseWindow;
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
			_isAirJumpPressFresh = (_airJumpPressTime <= 0.0f);
			if (hit) {
				_airJumpPressTime = AirJumpPressWindow;
				if (_isJumpFromButton) {
					_isJumpCut = false;
				}
			}
		}

		if (hit) {
			_isJumpHeld = true;
			if (!hanging) {
				if (_jumpCooldown > 0.0f) {
					if (!IsGrounded() && _copterFramesLeft > 0.0f) {
						_copterFramesLeft = 70.0f;
					}
					return;
				}
				const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
				const bool crouched = (state & StateCrouch) != 0;
				if (_isLifting && IsGrounded() && _currentSpecialMove == SpecialMoveType::None) {
					ThrowPlayerOnHead();
					return;
				}
				if (crouched && IsGrounded() && (std::fabs(_velocity.X) >= 1.1666666f || (!reforged && !_wasCrouching))) {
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
			if (!IsContinuousJumpEnabled() && !hit) {
				return;
			}
			SetState(ActorState::Gravity, true);
			_suspendType = SuspendType::None;
			if (swinging) {
				_carryingObject = nullptr;
				_renderer.SetRotation(0.0f);
				_springCooldown = SwingingVineLetGoCooldown;
			} else {
				_hangCooldown = 6.0f;
				if (!reforged) {
					Tiles::TileCollisionParams params;
					params.Downwards = false;
					TryMoveByWithParams(params, 0.0f, -12.0f);
				}
			}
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
		SetState(ActorState::Solid | ActorState::BlockedBySolids, false);
		_carryingObject = nullptr;
		_controllable = false;
		_jumpCooldown = 12.0f;
		_velocity.Y = -3.0f;
		_liftForce = -0.88f;
		for (Player* other : _level->GetPlayers()) {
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
				other->_velocity.Y = -11.666666f;
				other->_isJumpCut = false;
				other->_isSpringJump = false;
			} else {
				_velocity.X = (other->_position.X < _position.X ? 5.0f : -5.0f);
			}
			break;
		}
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
		if (!reforged && (_isSpringJump || !(_speedYAtFrameStart > 0.0f) || !(_jumpReleaseTime > 0.0f))) {
			return false;
		}
		_canDoubleJump = false;
		_isFreefall = false;
		if (!reforged) {
			_liftForce = 0.0f;
			_isJumpCut = false;
			_isJumpCutArmed = false;
			_velocity = Vorn::Vector2f(0.0f, -9.333333f);
			_isJumpFromButton = true;
			if (_springSideBoost > 0.0f) {
				_airSideAcceleration = _springSideBoost * 1.1666666f * 0.03125f;
				_springSideBoost = 0.0f;
			}
		} else {
			_liftForce = -1.15f - (1.0f - timeMult) * 0.1f;
			_velocity.Y = -0.6f - std::max(0.0f, (std::fabs(_velocity.X) - 4.0f) * 0.3f);
			_velocity.X = std::clamp(_velocity.X * 0.4f, -1.0f, 1.0f);
		}
		PlaySfx(PlayerSounds::DoubleJump);
		SetUncancellableTransition(DoubleJumpTransition);
		return true;
	}

	void Player::TryCopterEars()
	{
		const bool reforged = _level->IsReforged();
		const float fall = (reforged ? _velocity.Y : _speedYAtFrameStart);
		const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
		if (!(fall > 0.01f) || IsGrounded() || (state & (StateFall | StateCopter)) == 0) {
			return;
		}
		if (!reforged && !((state & StateCopter) != 0 || (_isAirJumpPressFresh && fall < 2.8072915f))) {
			return;
		}
		SetState(ActorState::Gravity, false);
		_velocity.Y = std::min(_velocity.Y, reforged ? 1.5f : 1.17578125f);
		_pushForce.Y = 0.0f;
		if ((state & StateCopter) == 0) {
			SetAnimation(AnimState(StateCopter));
		}
		_isFlightCheat = false;
		_copterFramesLeft = 70.0f;
		if (_copterSound == nullptr) {
			_copterSound = PlaySfxAtPositionEx(PlayerSounds::Copter, SfxLoop, 0.6f, 1.5f);
		}
	}

	void Player::UpdateSpeedLimits(float timeMult)
	{
		if (_velocity.Y >= 0.0f) {
			_isJumpCutArmed = false;
		}
		const bool flight = (_noControlFlightTime > 0.0f);
		const float fastY = ((flight || _velocity.Y < -16.0f) ? LegacyFastSpeed : 16.0f);
		auto travelRate = [&] {
			if (flight) {
				return std::max(LegacyMaxRise, std::fabs(_velocity.X));
			}
			const std::int32_t belt = (IsGrounded() ? GetBeltAcceleration() : 0);
			if (belt != 0) {
				return std::max(LegacyMaxRise, std::fabs(float(belt)) * 1.75f + LegacyWalkSpeed);
			}
			if (_isPoleDash && _dashTime > 0.0f) {
				return std::max(LegacyMaxRise, std::fabs(_velocity.X));
			}
			_isPoleDash = false;
			return LegacyMaxRise;
		};
		if (_currentSpecialMove == SpecialMoveType::None) {
			_maxRiseRate = LegacyMaxRise;
			_maxVelocityY = fastY;
			_maxVelocityX = LegacyFastSpeed;
			_maxTravelRateX = travelRate();
		} else {
			_maxRiseRate = 0.0f;
			_maxVelocityY = fastY;
			const bool sidekick = (_currentSpecialMove == SpecialMoveType::Sidekick);
			_maxVelocityX = (sidekick ? 49.291664f : LegacyFastSpeed);
			if (sidekick && _sidekickTime > 0.0f) {
				const float rate = _sidekickTime / std::max(0.01f, timeMult);
				if (_playerType == PlayerType::Ivra) {
					_maxTravelRateX = rate;
					_sidekickElapsed += timeMult;
					_velocity.X = (IsFacingLeft() ? -1.0f : 1.0f) * 0.39699072f * _sidekickElapsed * _sidekickElapsed;
				} else {
					_maxTravelRateX = std::min(rate, LegacyMaxRise);
				}
			} else {
				_maxTravelRateX = travelRate();
			}
		}
		_fallStepUp = 20.0f;
		if (flight) {
			_maxVelocityY = std::max(_maxVelocityY, LegacyFastSpeed);
			_maxVelocityX = std::max(_maxVelocityX, LegacyFastSpeed);
			if (_maxTravelRateX > 0.0f) {
				_maxTravelRateX = std::max(_maxTravelRateX, std::fabs(_velocity.X));
			}
		}
	}

	void Player::OnUpdateHitbox()
	{
		if (_playerType == PlayerType::Spectator) {
			_hitbox = Vorn::AABBf();
			return;
		}
		const float x = _position.X;
		const float y = _position.Y;
		if (_level != nullptr && _level->IsReforged()) {
			_hitbox = Vorn::AABBf(x - 11.0f, y - 10.0f, x + 11.0f, y + 20.0f);
		} else {
			_hitbox = Vorn::AABBf(x - 10.0f, y - 8.0f, x + 10.0f, y + 20.0f);
		}
	}

	std::int32_t Player::GetBeltAcceleration()
	{
		Events::EventMap* events = (_level != nullptr ? _level->GetEventMap() : nullptr);
		if (events == nullptr) {
			return 0;
		}
		const float y = _position.Y + 32.0f;
		if (!(_position.X >= 0.0f && y >= 0.0f)) {
			return 0;
		}
		const std::int32_t tx = std::int32_t(std::min(_position.X / 32.0f, 1.0e6f));
		const std::int32_t ty = std::int32_t(std::min(y / 32.0f, 1.0e6f));
		if (tx >= events->GetWidth() || ty >= events->GetHeight()) {
			return 0;
		}
		std::uint8_t* params = nullptr;
		if (events->GetEventByTile(tx, ty, &params) != EventType::Push || params == nullptr) {
			return 0;
		}
		return std::int32_t(params[3]) - std::int32_t(params[2]);
	}
}
