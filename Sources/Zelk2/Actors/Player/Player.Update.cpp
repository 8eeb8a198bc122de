// The character's frame in its fixed order: the level entry, the movement step around the actor's
// own, hanging, the special move, water, event tiles, the timers (Player.Timers.cpp), input and the
// weapon choice; the fire button and the spectator's free camera. The animation choice the frame
// makes is Player.Animation.cpp; the numbers are the character's physics (PlayerPhysics.h).

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/CommonContent.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Solid/SolidObjectBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using Zelk2::Tiles::TileDestructType;

namespace Zelk2::Actors
{
	using namespace PlayerAnimationStates;
	using namespace PlayerPhysics;

	namespace
	{
		/** Reforged gameplay plays a slow walk's animation slower: its duration × (the factor − |speed x| × the step). */
		constexpr float SlowWalkDurationFactor = 1.4f;
		// At speed 0 the animation lasts 1.4 times its normal duration, at speed 1 it lasts 1.3
		// times.
		constexpr float SlowWalkDurationPerSpeed = 0.1f;
		/** A swimmer's animation lasts its record's duration and one second, less the step per unit of speed, and at least the shortest. */
		constexpr float SwimDurationPerSpeed = 0.26f;
		constexpr float ShortestSwimDuration = 0.4f;

		// Compares whole state values, not single bits, so a transition that merely shares some
		// bits does not match. No transition matches nothing.
		bool isOneOf(const Resources::AnimationEntry* transition, std::initializer_list<std::uint32_t> states) noexcept
		{
			if (transition == nullptr) {
				return false;
			}
			for (std::uint32_t state : states) {
				if (transition->State == state) {
					return true;
				}
			}
			return false;
		}
	}

	// Movement comes first, then the animation, hanging, special move and water that depend on
	// where it ended, then the timers, and input last. Input thus sees this frame's position and
	// timers, while speed it sets is used by the next frame's movement.
	void Player::OnUpdate(float timeMult)
	{
		if (_playerType == PlayerType::Spectator) {
			UpdateSpectator(timeMult);
			return;
		}
		if (_level == nullptr) {
			return;
		}
		const bool reforged = _level->IsReforged();

		// Entering the level: invisible and still until the timeout, then the warp-out.
		if (_levelEntryFlags != 0) {
			// The entry uses the control timeout for its own wait and must count it here, because
			// the early return keeps the timers from running.
			_controllableTimeout -= timeMult;
			if (_controllableTimeout > 0.0f) {
				return;
			}
			// The callback below runs after the member has been cleared, so it needs its own copy
			// of the flags.
			const std::uint8_t flags = _levelEntryFlags;
			// The 0x40 bit forces the falling arrival; without it, free space under the character
			// decides.
			_isFreefall = ((flags & 0x40) != 0 || HasFreeSpaceBelow());
			_controllable = false;
			_controllableTimeout = 0.0f;
			_currentSpecialMove = SpecialMoveType::None;
			_renderer.SetVisitEnabled(true);
			const std::size_t players = _level->GetPlayers().size();
			// A level without players yet hears it at full gain rather than dividing by zero.
			PlaySfx(PlayerSounds::WarpOut, 1.0f / float(std::max<std::size_t>(players, 1)), 1.0f);
			_level->PlayerExecuteRumble(this, "Warp");
			_levelEntryFlags = 0;
			// Gravity is switched on when the arrival transition ends. A 0x40 arrival then freezes
			// the character and does not return control here; the other kind returns control and
			// picks an animation at once.
			SetUncancellableTransition(_isFreefall ? WarpInFallingTransition : WarpInTransition, [this, flags]() {
				SetState(ActorState::Gravity, true);
				if ((flags & 0x40) != 0) {
					if (_metadata != nullptr) {
						SetAnimation(AnimState(StateFreefall));
					}
					Freeze(FrozenArrivalFrames);
				} else {
					_controllable = true;
					// The same exception as in the main frame: a Legacy double jump that is
					// already falling keeps its transition.
					if (!(_level != nullptr && !_level->IsReforged() && _velocity.Y > 0.0f && _transition != nullptr &&
							_transition->State == std::uint32_t(DoubleJumpTransition))) {
						UpdateAnimationState(0.0f);
					}
				}
			});
		}

		if (_level->CanPlayersStack()) {
			TryStandOnPlayer(timeMult, true);
		}

		// These values are sampled before the movement, which may land the character or change the
		// speed. The ground state goes to the on-foot input further down.
		const bool groundedAtFrameStart = IsGrounded();
		_speedYAtFrameStart = _velocity.Y;
		_wasCrouching = (_animation != nullptr && (_animation->State & StateCrouch) != 0);

		UpdatePhysics(timeMult);

		if (_revUpRecoverTime > 0.0f) {
			_revUpRecoverTime = std::max(0.0f, _revUpRecoverTime - timeMult);
		}
		// While this holds, neither the animation choice nor the brake's cancellation runs, so the
		// double jump's transition plays on during the fall.
		const bool legacyDoubleJumpFall = !reforged && _velocity.Y > 0.0f && _transition != nullptr &&
			_transition->State == std::uint32_t(DoubleJumpTransition);
		if (!legacyDoubleJumpFall) {
			if (_controllable) {
				UpdateAnimationState(timeMult);
			} else if (_brakeState != 0) {
				_brakeState = 0;
				_isBrakeTransition = false;
				CancelTransition();
			}
		}

		// The frame that uses up the cooldown does not look for something to hang on; the next one
		// does.
		if (_hangCooldown > 0.0f) {
			_hangCooldown -= timeMult;
		} else if (_suspendType != SuspendType::SwingingVine && _activeModifier == Modifier::None) {
			UpdateHanging(timeMult);
		}

		UpdateSpecialMove(timeMult);
		UpdateWater(timeMult);

		// Event tiles can forbid firing for this frame. The answer is handed to whichever of the
		// fire input calls below is reached.
		const bool canFire = UpdateEventTiles(timeMult);

		UpdateTimersAndAnimation(timeMult);
		UpdateRunFlag();

		if (_hitPoints >= 1) {
			UpdateHorizontalMovement(timeMult);
			if (_landingSoundCooldown > 0.0f) {
				_landingSoundCooldown -= timeMult;
			}

			const bool inControl = _controllable && _controllableExternal;
			// Without control, or during a buttstomp, movement input is skipped and a held
			// weapon's loop is silenced, except for the Thunderbolt while its firing pose lasts.
			// One case may still fire: Ivra's sidekick in Legacy gameplay.
			if (!inControl || _currentSpecialMove == SpecialMoveType::Buttstomp) {
				if (!(_currentWeapon == WeaponType::Thunderbolt && _firingPoseTime > 0.0f)) {
					StopWeaponLoopSound();
				}
				if (!reforged && _controllableExternal && _playerType == PlayerType::Ivra && _currentSpecialMove == SpecialMoveType::Sidekick) {
					UpdateFireInput(canFire);
				}
			} else if (_inWater || _activeModifier != Modifier::None) {
				UpdateVerticalInput(timeMult);
				UpdateFireInput(canFire);
			} else {
				UpdateOnFootInput(timeMult, groundedAtFrameStart);
				UpdateRevUp(timeMult);
				UpdateFireInput(canFire);
			}
		}

		if (_airboardTurnSound != nullptr && !_airboardTurnSound->isPlaying()) {
			// The closing sound follows the turn sound only if the airboard is still in use when
			// that sound ends.
			if (_activeModifier == Modifier::Airboard) {
				PlaySfx(PlayerSounds::AirboardTurnEnd, 2.0f, 0.8f);
			}
			_airboardTurnSound = nullptr;
		}

		// Weapon selection: Legacy gameplay selects even without control, a zivo never.
		if ((_controllable || !reforged) && _playerType != PlayerType::Zivo) {
			bool isGamepad = false;
			if (_level->IsActionHitEx(this, PlayerAction::ChangeWeapon, true, isGamepad)) {
				// A gamepad's press does not cycle the weapon here when the weapon wheel is
				// enabled.
				if (!isGamepad || PreferencesCache::WeaponWheel == 0) {
					SwitchToNextWeapon();
				}
			} else {
				for (std::int32_t i = 0; i < std::int32_t(WeaponType::Count); i++) {
					// The slot's action is found by adding the index, so the SwitchToWeapon
					// actions must stay consecutive and in the order of WeaponType.
					if (!_level->IsActionHit(this, PlayerAction(std::int32_t(PlayerAction::SwitchToWeapon1) + i), true)) {
						continue;
					}
					// A weapon without ammunition gives only the sound and leaves the current one
					// selected. The loop does not stop at a match, so of several slots pressed
					// together the last one with ammunition wins.
					if (_inventory.weaponAmmo[std::size_t(i)] == 0) {
						PlaySfx(PlayerSounds::ChangeWeapon);
					} else {
						StopWeaponLoopSound();
						SetCurrentWeapon(WeaponType(i), 1);
						_weaponCooldown = WeaponSelectCooldown;
					}
				}
			}
		}
	}

	// Going in and coming out share one cooldown, so a character bobbing at the surface does not
	// switch and splash every frame. The timers count it down later in the frame.
	void Player::UpdateWater(float timeMult)
	{
		const float waterLevel = _level->GetWaterLevel();
		if (!_inWater) {
			if (_position.Y >= waterLevel && _waterTransitionCooldown <= 0.0f) {
				_inWater = true;
				_waterTransitionCooldown = WaterTransitionFrames;
				_isFlightCheat = false;
				if (_activeModifier == Modifier::Airboard || _activeModifier == Modifier::Copter || _activeModifier == Modifier::LizardCopter) {
					SetModifier(Modifier::None);
				}
				_controllable = true;
				if (_currentSpecialMove != SpecialMoveType::None) {
					EndSpecialMove();
				}
				OnWaterSplash(Vorn::Vector2f(_position.X, waterLevel), true);
			} else if (_level->IsReforged() && _transition == nullptr && _animation != nullptr && _animation->State == 1 && _renderer._frameCount > 0) {
				// Computed from the record's frame duration each time, not from the renderer's
				// current value; otherwise the slowing factor would multiply up frame after frame.
				float duration = _animation->FrameDuration * float(_renderer._frameCount);
				const float speed = std::fabs(_velocity.X);
				if (speed <= Reforged::WalkSpeed) {
					duration *= SlowWalkDurationFactor - speed * SlowWalkDurationPerSpeed;
				}
				_renderer._duration = duration;
			}
			return;
		}
		if (_position.Y < waterLevel && _waterTransitionCooldown <= 0.0f) {
			RefreshAnimation();
			// Swimming keeps gravity off, so it has to come back on here or the character would
			// float above the surface.
			SetState(ActorState::Gravity | ActorState::Grounded, true);
			_inWater = false;
			_waterTransitionCooldown = WaterTransitionFrames;
			_pushForce.Y = -WaterExitLift;
			// The swimming tilt stays on the sprite until it is reset.
			_renderer.SetRotation(0.0f);
			if (_metadata != nullptr) {
				SetAnimation(AnimState(StateJump));
			}
			OnWaterSplash(Vorn::Vector2f(_position.X, waterLevel), false);
			return;
		}
		// Repeated in every frame under water because other steps, such as the end of a tube
		// flight, switch gravity on without looking at the water.
		SetState(ActorState::Gravity, false);
		const float speed = std::sqrt(_velocity.X * _velocity.X + _velocity.Y * _velocity.Y);
		// Below this speed on both axes the last tilt is kept, so a nearly still swimmer does not
		// twitch.
		if (std::fabs(_velocity.X) > 1.0f || std::fabs(_velocity.Y) > 1.0f) {
			// The sprite points where it swims, mirrored to face right.
			float dx = _velocity.X;
			if (dx == 0.0f) {
				// With no horizontal speed the facing direction supplies the sign that the
				// mirroring below needs.
				dx = (IsFacingLeft() ? -Epsilon : Epsilon);
			}
			// The angle is taken as if swimming right and negated for the left. A velocity of (-3,
			// 3) gives 45 degrees, then -45, before the limit of MostSwimTilt applies.
			float angle = std::atan2(_velocity.Y, std::fabs(dx));
			if (dx < 0.0f) {
				angle = -angle;
			}
			if (angle <= -std::numbers::pi_v<float>) {
				angle += 2.0f * std::numbers::pi_v<float>;
			}
			_renderer.SetRotation(std::clamp(angle, -MostSwimTilt, MostSwimTilt));
		}
		if (_transition == nullptr && _animation != nullptr && _renderer._frameCount > 0) {
			// At speed 5 the change is 1 - 1.3 = -0.3 seconds, so a fast swimmer's strokes are
			// quicker; the lower bound keeps the duration from reaching zero or less.
			_renderer._duration =
				std::max(ShortestSwimDuration, _animation->FrameDuration * float(_renderer._frameCount) + 1.0f - speed * SwimDurationPerSpeed);
		}
		static_cast<void>(timeMult);
	}

	// Handles the contacts with pushed and lifted objects, moves the character, then corrects the
	// resulting speed and position. The probes use the hitbox as it was before the move.
	void Player::UpdatePhysics(float timeMult)
	{
		const bool reforged = _level->IsReforged();
		SetState(ActorState::Moved, true);
		if (!reforged) {
			UpdateSpeedLimits(timeMult);
		}

		// These four transitions may carry the character past the horizontal limits. A width of
		// zero means no limit, where clamping would pin the character to one spot.
		if (!isOneOf(_transition, {0x40000013, 0x40000014, 0x40000017, 0x40000018})) {
			const Vorn::Recti limit = _level->GetCameraLimitX();
			if (limit.W > 0) {
				_position.X = std::clamp(_position.X, float(limit.X), float(limit.X) + float(limit.W));
			}
		}

		// On a carrier all vertical motion of the character's own is cancelled.
		if (_carryingObject != nullptr) {
			_velocity.Y = 0.0f;
			_pushForce.Y = 0.0f;
			_liftForce = 0.0f;
		}

		_wasPushing = false;
		_sidekickPushed = false;
		if (_pushFramesLeft > 0.0f) {
			// The pushing flag outlives the contact until this time has run out, which keeps it
			// steady through single frames without a touch.
			_pushFramesLeft -= timeMult;
		} else {
			_isPushing = false;
		}

		// Pushing solid objects.
		const bool sidekickFrame = !reforged && (_sidekickTime > 0.0f || _isSidekickProbing);
		if (sidekickFrame || (IsGrounded() && _controllable && _isMoving)) {
			const float side = (IsFacingLeft() ? -PushProbeReach : PushProbeReach);
			// The hitbox shifted to the facing side and shortened at top and bottom, so that it
			// tests what is beside the character.
			const Vorn::AABBf box(_hitbox.L + side, _hitbox.T + PushProbeBelowTop, _hitbox.R + side, _hitbox.B - PushProbeAboveBottom);
			Tiles::TileCollisionParams params;
			params.Downwards = (_velocity.Y >= 0.0f);
			ActorBase* collider = nullptr;
			if (!_level->IsPositionEmpty(this, box, params, &collider) && collider != nullptr) {
				Solid::SolidObjectBase* solid = collider->As<Solid::SolidObjectBase>();
				if (solid != nullptr && solid->_isPushable) {
					// The character is not solid while the object is being handled. Both calls
					// must stay paired: leaving in between would keep it non-solid and also skip
					// the lifting check below.
					SetState(ActorState::Solid, false);
					if (_sidekickTime > 0.0f) {
						_sidekickPushed = true;
					} else if (sidekickFrame) {
						// The frame after a sidekick ends the push it started.
						solid->_pushTime = 0.0f;
					} else {
						const float push = (reforged ? Reforged::PushSpeed : Legacy::PushSpeed) * (IsFacingLeft() ? -1.0f : 1.0f);
						// While the object's push time runs it is only refreshed; Push is called
						// again once that time is used up, and the time restarts only if the push
						// succeeded.
						if (solid->_pushTime > 0.0f) {
							solid->_pushTime = PushCooldownFrames;
						} else if (solid->Push(timeMult, push)) {
							solid->_pushTime = PushCooldownFrames;
							solid->_pushSpeed = push;
						}
						SetPushingSpeed(timeMult, push);
					}
					SetState(ActorState::Solid, true);
				}
			}
		}
		// Remembers this frame's sidekick for the next one. When the sidekick time reaches zero,
		// this is still true for one more probe and is then cleared.
		_isSidekickProbing = (!reforged && _sidekickTime > 0.0f);

		// Lifting what stands on the character's head.
		if (GetState(ActorState::Solid)) {
			bool onHead = false;
			bool playerOnHead = false;
			// A thin box across the top edge of the hitbox; solid tiles are ignored, so a low
			// ceiling does not count as something being lifted.
			const Vorn::AABBf box(_hitbox.L, _hitbox.T - LiftProbeAbove, _hitbox.R, _hitbox.T + LiftProbeBelowTop);
			Tiles::TileCollisionParams params;
			params.DestructType = TileDestructType::IgnoreSolidTiles;
			ActorBase* collider = nullptr;
			if (!_level->IsPositionEmpty(this, box, params, &collider) && collider != nullptr) {
				// An object whose top is lower than the character's is beside it, not on its head.
				if (collider->As<Solid::SolidObjectBase>() != nullptr && collider->_hitbox.T <= _hitbox.T) {
					onHead = true;
				}
			}
			const bool stacking = _level->GetPlayers().size() <= 1 || _level->CanPlayersStack();
			if (stacking) {
				for (Player* other : _level->GetPlayers()) {
					if (other != this && other->_isStandingOnPlayer && other->_carryingObject == this) {
						onHead = true;
						playerOnHead = true;
						break;
					}
				}
			}
			// Lifting needs an almost still vertical speed, so it ends in a jump or fall. The flag
			// makes the transition start once per lift and also blocks firing.
			if (onHead && std::fabs(_velocity.Y) < 1.0f) {
				if (!_isLifting) {
					_isLifting = true;
					SetTransition(LiftTransition, true);
				}
			} else {
				_isLifting = false;
			}
			_isCarryingPlayer = playerOnHead;
		}

		// The movement itself.
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);
		TileDestructType flags;
		// The masks build on one another: 0xC is 0x4 with 0x8 added, 0x4C adds 0x40 as well. The
		// first test wins, so a sugar rush uses 0xC even during a buttstomp.
		if (_currentSpecialMove == SpecialMoveType::Sidekick || _sugarRushLeft > 0.0f) {
			flags = TileDestructType(0xC);
		} else if (_currentSpecialMove == SpecialMoveType::Buttstomp || _currentSpecialMove == SpecialMoveType::Uppercut) {
			flags = TileDestructType(0x4C);
		} else {
			flags = TileDestructType(0x4);
		}
		float speed = 0.0f;
		if (_sugarRushLeft > 0.0f) {
			flags = flags | TileDestructType::Speed;
			speed = SugarRushDestructSpeed;
		} else if (std::fabs(_velocity.X) > Epsilon || std::fabs(_velocity.Y) > Epsilon) {
			flags = flags | TileDestructType::Speed;
			// The faster axis counts: a velocity of (3, -8) gives 8. A sugar rush uses its fixed
			// speed instead, even when standing still.
			speed = std::max(std::fabs(_velocity.X), std::fabs(_velocity.Y));
		}
		params.DestructType = flags;
		params.Speed = speed;
		// Must be read before the movement, which can turn a rise into a fall. The same params
		// object also brings back the number of destroyed tiles.
		const bool risingAtStart = (_velocity.Y < 0.0f);
		UpdateMovement(timeMult, params);

		if (!reforged) {
			// In the frame where a rise turns into a fall, a speed between the two bounds is
			// lowered to the smaller one, so Legacy falls start evenly.
			if (risingAtStart && GetState(ActorState::Gravity) && _velocity.Y >= Legacy::RiseEndFallSpeed * timeMult &&
				_velocity.Y <= Legacy::RiseEndMostFallSpeed * timeMult) {
				_velocity.Y = Legacy::RiseEndFallSpeed * timeMult;
			}
			if (_velocity.Y < 0.0f && GetState(ActorState::Gravity) && _suspendType == SuspendType::None) {
				// A one-way floor under a rising character: it holds only what moves down onto it. Jump
				// pressed there jumps again at once, as from the floor.
				const Vorn::AABBf strip(_hitbox.L, _hitbox.B, _hitbox.R, _hitbox.B + GroundProbeHeight);
				Tiles::TileCollisionParams rising;
				rising.Downwards = false;
				Tiles::TileCollisionParams falling;
				falling.Downwards = true;
				// The same strip is tested twice. A one-way floor is empty for something rising
				// and occupied for something falling, whereas a solid floor is occupied in both.
				const bool emptyRising = _level->IsPositionEmpty(this, strip, rising, nullptr);
				const bool emptyFalling = _level->IsPositionEmpty(this, strip, falling, nullptr);
				if (emptyRising && !emptyFalling && _controllable && _currentSpecialMove == SpecialMoveType::None &&
					!_level->IsActionPressed(this, PlayerAction::Down, true) && _level->IsActionPressed(this, PlayerAction::Jump, true)) {
					_canDoubleJump = true;
					UpdateJump(timeMult);
				}
			}
			const Vorn::Recti limit = _level->GetCameraLimitX();
			// The top of the limits acts as a ceiling. All upward motion is cancelled, or the
			// character would press against it in the following frames.
			if (_position.Y < float(limit.Y)) {
				SetPosition(Vorn::Vector2f(_position.X, float(limit.Y)));
				if (_velocity.Y < 0.0f) {
					_velocity.Y = 0.0f;
				}
				if (_liftForce < 0.0f) {
					_liftForce = 0.0f;
				}
				if (_pushForce.Y < 0.0f) {
					_pushForce.Y = 0.0f;
				}
				OnHitCeiling(timeMult);
			}
		}

		if (!GetState(ActorState::Gravity) && _pushForce.Y < 0.0f) {
			// The upward push shrinks towards zero, and the minimum stops it there: -0.1 with a
			// decay of 0.3 ends at 0, not at a downward 0.2.
			_pushForce.Y = std::min(0.0f, _pushForce.Y + FloatingPushDecay * timeMult);
		}

		if (!reforged && _velocity.Y > 0.0f) {
			float cap = Legacy::MostFallSpeed;
			if (_currentSpecialMove == SpecialMoveType::Buttstomp) {
				cap = (_isInFloatArea ? Legacy::FloatAreaButtstompSpeed : Legacy::ButtstompSpeed);
			}
			_velocity.Y = std::min(_velocity.Y, cap);
		}

		if (params.TilesDestroyed > 0) {
			AddScore(params.TilesDestroyed * ScorePerDestroyedTile);
			_level->PlayerExecuteRumble(this, "BreakTile");
		}

		OnUpdateHitbox();

		if (_freezeFrames > 0.0f) {
			_freezeFrames -= timeMult;
			if (_freezeFrames > 0.0f) {
				// Set again in each frozen frame, so another look set in the meantime does not
				// last.
				_renderer.SetRendererType(RendererType::FrozenMask);
			} else {
				_freezeFrames = 0.0f;
				// The animation goes on where the ice stopped it.
				_renderer._paused = false;
				_renderer.SetRendererType(RendererType::Default);
				const Vorn::Vector3i at(WholePixels(_position.X), WholePixels(_position.Y), _renderer.GetLayer() + 10);
				for (std::int32_t i = 0; i < 10; i++) {
					Explosion::CreateDefault(_level, at, Explosion::IceShard);
				}
				Explosion::CreateDefault(_level, Vorn::Vector3i(at.X, at.Y, _renderer.GetLayer() + 90), Explosion::IceFlash);
				_level->PlayCommonSfx(CommonContent::IceBreak, Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
				_level->PlayerExecuteRumble(this, "Hurt");
			}
		}
	}

	// Firing that is not allowed is treated like a released button: the code falls through to the
	// end, where the held state and the weapon's loop are cleared.
	void Player::UpdateFireInput(bool canFire)
	{
		const bool reforged = _level->IsReforged();
		bool allowed = _isWeaponsEnabled && canFire;
		if (!reforged && _pinballPaddleTime > 0.0f) {
			allowed = false;
		}
		if (!reforged && _playerType == PlayerType::Ivra && _currentSpecialMove == SpecialMoveType::Sidekick && !_canFireInSidekick) {
			allowed = false;
		}
		if (allowed && _level->IsActionPressed(this, PlayerAction::Fire, true) && !_isLifting && _suspendType != SuspendType::SwingingVine &&
			!_isPushing) {
			if (_playerType == PlayerType::Zivo) {
				// Zivo uses the tongue only at rest, with no transition playing and neither speed
				// nor push above the threshold.
				const bool still = _transition == nullptr && std::fabs(_velocity.X) < ZivoStillSpeed && std::fabs(_velocity.Y) < ZivoStillSpeed &&
					std::fabs(_pushForce.X) < ZivoStillSpeed && std::fabs(_pushForce.Y) < ZivoStillSpeed;
				if (still) {
					PlaySfx(PlayerSounds::Tongue);
					_controllable = false;
					// The timeout returns control by itself, so the character is not left stuck if
					// the transition's callback does not run.
					_controllableTimeout = ZivoTongueFrames;
					const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
					SetUncancellableTransition(AnimState(state | StateFire), [this]() { _controllable = true; });
					StopWeaponLoopSound();
				}
				return;
			}
			if (_inventory.weaponAmmo[std::size_t(_currentWeapon)] == 0) {
				return;
			}
			_isFireHeld = true;
			_pushFramesLeft = 0.0f;
			// Noted before firing, since the shot may start a new cooldown. The animation restart
			// and the rumble below then happen per shot, not in every frame the button is held.
			const bool cooledDown = (_weaponCooldown <= 0.0f);
			if (!FireWeapon(_currentWeapon)) {
				return;
			}
			if (!reforged && _playerType == PlayerType::Ivra && _currentSpecialMove == SpecialMoveType::Sidekick) {
				_canFireInSidekick = true;
			}
			// These transitions would cover the shooting animation that is set next.
			if (isOneOf(_transition, {0x40000, 0x40000004, 0x40000005, 0x40000006, 0x40000009, 0x40000030})) {
				DiscardTransition();
			}
			SetShootingAnimation();
			if (cooledDown) {
				if (_renderer._loopMode == 0) {
					_renderer._time = 0.0f;
				}
				const bool weak = (_currentWeapon == WeaponType::Toaster || _currentWeapon == WeaponType::Thunderbolt);
				_level->PlayerExecuteRumble(this, weak ? "FireWeak" : "Fire");
			}
			// Refilled by every successful call, so the pose ends this long after the last one;
			// the timers then play its ending.
			_firingPoseTime = FiringPoseFrames;
			if (_weaponLoopSound != nullptr) {
				// A loop left over from another weapon is stopped; the current weapon's loop moves
				// with the character.
				if (_weaponLoopSoundType != std::uint8_t(_currentWeapon)) {
					StopWeaponLoopSound();
				} else {
					_weaponLoopSound->setPosition(Vorn::Vector3f(_position.X, _position.Y, 0.0f));
					_weaponLoopSound->setGain(0.8f);
				}
			}
			return;
		}

		if (_isFireHeld) {
			_isFireHeld = false;
			// Letting go clears the cooldown, so a new press can fire at once instead of waiting
			// for the held rate.
			_weaponCooldown = 0.0f;
		}
		if (_weaponLoopSoundType != 255) {
			// Must be read before the stop, which resets the type to 255.
			const bool thunderbolt = (_weaponLoopSoundType == std::uint8_t(WeaponType::Thunderbolt));
			StopWeaponLoopSound();
			if (thunderbolt) {
				PlaySfx(PlayerSounds::WeaponThunderboltEnd, 0.8f, 1.0f);
				_level->PlayerExecuteRumble(this, "Fire");
			}
		}
	}

	// The type 255 means that no loop is held, which makes repeated calls harmless. Only two
	// weapons are told apart, so a type other than Thunderbolt is stopped as the Toaster's sound.
	void Player::StopWeaponLoopSound()
	{
		if (_weaponLoopSoundType == 255) {
			return;
		}
		const bool thunderbolt = (_weaponLoopSoundType == std::uint8_t(WeaponType::Thunderbolt));
		_weaponLoopSoundType = 255;
		if (_level != nullptr) {
			_level->StopSfx(this, thunderbolt ? PlayerSounds::WeaponThunderbolt : PlayerSounds::WeaponToaster, _weaponLoopSound.get());
		}
		// Dropped only after the stop call above, which is given the player it refers to.
		_weaponLoopSound = nullptr;
	}

	// Moves freely by the two axes, with no collision test of its own; OnUpdate returns right
	// after it, so none of the normal frame runs.
	void Player::UpdateSpectator(float timeMult)
	{
		if (_level == nullptr) {
			return;
		}
		const float h = _level->GetHorizontalAxis(this);
		const float v = _level->GetVerticalAxis(this);
		// Input inside the dead zone counts as zero, so a stick slightly off centre does not
		// drift. Run takes precedence over Jump, which halves the speed.
		float dx = (std::fabs(h) > FlyingDeadZone ? h * SpectatorSpeed : 0.0f);
		float dy = (std::fabs(v) > FlyingDeadZone ? v * SpectatorSpeed : 0.0f);
		if (_level->IsActionPressed(this, PlayerAction::Run, true)) {
			dx *= SpectatorRunFactor;
			dy *= SpectatorRunFactor;
		} else if (_level->IsActionPressed(this, PlayerAction::Jump, true)) {
			dx *= 0.5f;
			dy *= 0.5f;
		}
		const Vorn::Recti limit = _level->GetCameraLimitX();
		Vorn::Vector2f pos(_position.X + dx * timeMult, _position.Y + dy * timeMult);
		// A negative size is treated as zero, because clamp requires the lower bound not to exceed
		// the upper one.
		pos.X = std::clamp(pos.X, float(limit.X), float(limit.X) + float(std::max(limit.W, 0)));
		pos.Y = std::clamp(pos.Y, float(limit.Y), float(limit.Y) + float(std::max(limit.H, 0)));
		// A spectator that stays put is not moved: dozens of them waiting on one spawn point would
		// otherwise search the collision tree for each other every frame.
		if (pos.X != _position.X || pos.Y != _position.Y) {
			SetPosition(pos);
		}
	}
}
