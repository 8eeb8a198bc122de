// The character's damaging moves and its rev-up: the buttstomp (with the gems a stomp tile throws),
// Zelk's uppercut, Brix's sidekick and Ivra's sidekick dash, how each runs and ends, whether a touch
// counts as an attack, and the rev-up machine that turns tapped and held Run into a dash, with the
// dust it throws. The numbers of the moves are the character's physics (PlayerPhysics.h).

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/Events/EventSpawner.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/DestructibleDebris.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors
{
	using namespace PlayerAnimationStates;
	using namespace PlayerPhysics;

	namespace
	{
		/**
			The gems a stomp tile throws: red ones with the time-out of thrown gems, each at a random
			spread (x in ±StompGemSpreadX, y from StompGemLeastSpreadY to StompGemMostSpreadY), placed at
			that spread times the offsets and pushed by it.
		*/
		constexpr std::int32_t StompGemCount = 8;
		constexpr std::uint8_t ThrownRedGemParams[EventParameterSize] = {0, 5};
		constexpr float StompGemSpreadX = 12.0f;
		// Y grows downwards, so this range throws nearly upwards. Multiplied by the offsets, a gem
		// starts up to 48 pixels to either side, and from 4 pixels above to 0.4 below the player's
		// position, before rounding.
		constexpr float StompGemLeastSpreadY = -2.0f;
		constexpr float StompGemMostSpreadY = 0.2f;
		constexpr float StompGemOffsetX = 4.0f;
		constexpr float StompGemOffsetY = 2.0f;

		/** One frame at 60 per second, in seconds. */
		constexpr float FrameSeconds = 0.016666668f;

		float facingSign(const ActorBase& actor) noexcept
		{
			return (actor.IsFacingLeft() ? -1.0f : 1.0f);
		}

		// Compares the whole state, not single bits, and takes a null entry as not showing, so
		// callers can pass `_transition` unchecked.
		bool isShowing(const Resources::AnimationEntry* entry, AnimState state) noexcept
		{
			return entry != nullptr && entry->State == std::uint32_t(state);
		}
	}

	// Runs in two phases: the character first hangs still in the wind-up with gravity off, then
	// the transition's callback sets the falling speed and turns gravity back on.
	// UpdateSpecialMove ends the stomp on landing.
	void Player::StartButtstomp()
	{
		_isCrouching = true;
		if (!_level->IsReforged() && _revUpDashActive && _dashTime > 0.0f) {
			// A Legacy rev-up dash carries on into the stomp, a little slower.
			const float speed = std::max(0.0f, std::fabs(_velocity.X) - Legacy::ButtstompDashSlowdown);
			// The slowdown is taken from the size of the speed and the sign put back afterwards.
			// With the floor at 0, a dash slower than the slowdown stops instead of turning round.
			_velocity.X = (_velocity.X < 0.0f ? -speed : speed);
		} else {
			_velocity.X = 0.0f;
		}
		// Vertical speed, push and lift are cleared together; any one left over would carry the
		// character up or down during the wind-up. Gravity stays off until the callback, or until
		// EndSpecialMove if the stomp ends first.
		_velocity.Y = 0.0f;
		_pushForce.Y = 0.0f;
		_liftForce = 0.0f;
		SetState(ActorState::Gravity, false);
		if (_metadata != nullptr) {
			SetAnimation(AnimState(StateButtstomp));
		}
		_currentSpecialMove = SpecialMoveType::Buttstomp;
		SetTransition(ButtstompWindUpTransition, true, [this]() {
			_velocity.Y = (_level->IsReforged() ? Reforged::ButtstompSpeed : Legacy::ButtstompSpeed);
			SetState(ActorState::Gravity, true);
			if (_metadata != nullptr) {
				SetAnimation(AnimState(StateButtstomp));
			}
			PlaySfxAtPositionEx(PlayerSounds::Buttstomp, 0, 1.0f, 0.8f);
			PlaySfxAtPosition(PlayerSounds::Buttstomp2, 1.0f);
		});
	}

	// Takes control away, plays the wind-up and launches from the callback. Control comes back
	// through EndSpecialMove, which UpdateSpecialMove calls when the rise is over.
	void Player::StartUppercut()
	{
		_controllable = false;
		if (_metadata != nullptr) {
			SetAnimation(AnimState(StateSpecialPose));
		}
		_controllableTimeout = 0.0f;
		_currentSpecialMove = SpecialMoveType::Uppercut;
		SetTransition(SpecialWindUpTransition, true, [this]() {
			// The two modes measure the rise differently, and UpdateSpecialMove relies on it:
			// Reforged ends by the remaining upward speed, Legacy by `_uppercutTime`, which has to
			// be set here for the Legacy move to last and to do damage.
			if (_level->IsReforged()) {
				_pushForce.Y = -Reforged::UppercutPush;
				_velocity.Y = -Reforged::UppercutSpeed;
			} else {
				_velocity.Y = -Legacy::UppercutSpeed;
				_pushForce.Y = 0.0f;
				_uppercutTime = Legacy::UppercutFrames;
			}
			SetState(ActorState::Grounded, false);
			_controllable = false;
			_controllableTimeout = 0.0f;
			_currentSpecialMove = SpecialMoveType::Uppercut;
			SetTransition(SpecialFollowThroughTransition, true);
		});
	}

	// The kick starts from the callback, and the facing is read there, so its direction is the one
	// the character has when the wind-up finishes, not when the move was asked for.
	void Player::StartSidekick()
	{
		const bool reforged = _level->IsReforged();
		_controllable = false;
		_controllableTimeout = (reforged ? Reforged::SidekickControlFrames : Legacy::SidekickControlFrames);
		if (_metadata != nullptr) {
			SetAnimation(AnimState(StateSpecialPose));
		}
		_currentSpecialMove = SpecialMoveType::Sidekick;
		SetTransition(SpecialWindUpTransition, true, [this]() {
			const bool reforged = _level->IsReforged();
			const float d = facingSign(*this);
			_pushForce.X = SidekickPush * d;
			_velocity.X = (reforged ? Reforged::SidekickSpeed : Legacy::SidekickSpeed) * d;
			// Legacy gives the kick a distance to use up. Reforged leaves `_sidekickTime` alone,
			// so with it at 0 UpdateSpecialMove ends the kick by regained control or low speed
			// instead.
			if (!reforged) {
				_sidekickTime = Legacy::SidekickDistance;
			}
			// Without gravity the kick flies level. EndSpecialMove turns gravity back on, so every
			// way out of the move has to pass through it.
			SetState(ActorState::Grounded | ActorState::Gravity, false);
			_currentSpecialMove = SpecialMoveType::Sidekick;
			SetTransition(SpecialFollowThroughTransition, true);
		});
		PlaySfx(PlayerSounds::Sidekick, 1.0f, 1.0f);
	}

	// Shares SpecialMoveType::Sidekick with the ordinary sidekick, so UpdateSpecialMove tells the
	// two apart by `_playerType`. Reforged waits for a wind-up before it sets the speed; Legacy
	// sets speed and distance in this call.
	void Player::StartSidekickDash()
	{
		_controllable = false;
		_controllableTimeout = SidekickDashControlFrames;
		if (_metadata != nullptr) {
			SetAnimation(AnimState(StateSpecialPose));
		}
		_currentSpecialMove = SpecialMoveType::Sidekick;
		if (_level->IsReforged()) {
			SetTransition(SpecialWindUpTransition, true, [this]() {
				const float d = facingSign(*this);
				_canFireInSidekick = false;
				_pushForce.X = SidekickDashPush * d;
				_velocity.X = Reforged::SidekickDashSpeed * d;
				SetState(ActorState::Grounded | ActorState::Gravity, false);
			});
			return;
		}
		// Legacy: the dash starts at once; the movement's limits accelerate it while it runs.
		SetTransition(SidekickDashTransition, true);
		const float d = facingSign(*this);
		_canFireInSidekick = false;
		_pushForce.X = SidekickDashPush * d;
		_velocity.X = Legacy::IvraDashSpeed * d;
		_sidekickTime = Legacy::IvraDashDistance;
		// EndSpecialMove clears the elapsed time but not the delay set next, so the delay stays as
		// it is when the dash ends.
		_sidekickElapsed = 0.0f;
		_sidekickDelay = Legacy::IvraDashRepeatFrames;
	}

	// Decides whether the running move is over and what follows it: landing effects for a stomp, a
	// jump or a slower walk for a sidekick. The copter ears are updated on each call, whatever the
	// move.
	void Player::UpdateSpecialMove(float timeMult)
	{
		const bool reforged = _level->IsReforged();
		const bool hanging = (_suspendType != SuspendType::None);
		switch (_currentSpecialMove) {
			case SpecialMoveType::Buttstomp: {
				// Besides landing, a carrying object or something to hang from also stops the
				// fall.
				if (!(GetState(ActorState::Grounded) || _carryingObject != nullptr || hanging)) {
					break;
				}
				// Ends the move first, so that gravity and the pose are already back to normal
				// when the landing below sets its own transition and control state.
				EndSpecialMove();
				// Neither hanging nor a spring counts as a landing: no tile is stomped and no
				// landing transition plays.
				if (hanging || _isSpringJump) {
					_controllable = true;
					break;
				}
				Events::EventMap* events = _level->GetEventMap();
				// Floor rather than a plain cast, so that positions left of or above the map do
				// not fall into tile 0: X = 100 gives tile 3, X = -10 gives tile -1. The limit
				// checked below comes before the casts, because casting a float outside the int
				// range is undefined; a NaN fails that check too.
				const float tileY = std::floor((_position.Y + FootProbeBelow) / 32.0f);
				const float tileX = std::floor(_position.X / 32.0f);
				std::uint8_t* params = nullptr;
				// Beyond the int range no event map reaches anyway.
				if (events != nullptr && std::fabs(tileX) < 1.0e6f && std::fabs(tileY) < 1.0e6f &&
					events->GetEventByTile(std::int32_t(tileX), std::int32_t(tileY), &params) == EventType::GemStomp) {
					// The event is emptied before the gems are thrown, so a second stomp on the
					// same tile finds nothing.
					events->WriteEventTile(std::int32_t(tileX), std::int32_t(tileY), EventType::Empty, ActorState::None, nullptr);
					Events::EventSpawner* spawner = _level->GetEventSpawner();
					Vorn::RandomGenerator& random = Vorn::Random();
					for (std::int32_t i = 0; i < StompGemCount; i++) {
						const float rx = random.NextFloatRange(-StompGemSpreadX, StompGemSpreadX);
						const float ry = random.NextFloatRange(StompGemLeastSpreadY, StompGemMostSpreadY);
						// Comes after the two draws, so the random generator advances equally with
						// or without a spawner.
						if (spawner == nullptr) {
							continue;
						}
						const Vorn::Vector3i at(WholePixels(_position.X + StompGemOffsetX * rx), WholePixels(_position.Y + StompGemOffsetY * ry),
							std::int32_t(_renderer.GetLayer()) - 10);
						std::shared_ptr<ActorBase> gem = spawner->SpawnEvent(EventType::GemCollectible, ThrownRedGemParams, at);
						if (gem != nullptr) {
							// The push has to be added before AddActor, since the pointer is moved
							// into the level there and `gem` is empty afterwards.
							gem->_pushForce.X += rx;
							gem->_pushForce.Y += ry;
							_level->AddActor(std::move(gem));
						}
					}
				}
				// Legacy leaves control as it is while the landing plays. Reforged locks it, and
				// the callback of the landing transition is what gives it back.
				if (!reforged) {
					SetTransition(ButtstompLandTransition, true);
				} else {
					_controllable = false;
					SetUncancellableTransition(ButtstompLandTransition, [this]() { _controllable = true; });
				}
				break;
			}
			case SpecialMoveType::Uppercut: {
				// The end is not judged while a transition runs. During the wind-up the upward
				// speed or `_uppercutTime` is not set yet, so the test below would end the
				// uppercut before it began.
				if (_transition != nullptr || _animation == nullptr || (_animation->State & StateSpecialPose) == 0) {
					break;
				}
				// Upwards is negative: the Reforged rise is over once its speed has dropped below
				// UppercutEndSpeed, while still moving up.
				if (reforged ? _velocity.Y > -Reforged::UppercutEndSpeed : _uppercutTime <= 0.0f) {
					EndSpecialMove();
				}
				break;
			}
			case SpecialMoveType::Sidekick: {
				const bool ivra = (_playerType == PlayerType::Ivra);
				bool ends = false;
				if (_sidekickTime > 0.0f) {
					// A pushed kick uses up a fixed step per frame; otherwise the distance really
					// covered since `_framePosition` counts. Against a wall that distance is 0, so
					// the budget stops shrinking and the low-speed test further down ends the
					// kick.
					const float travelled = (_sidekickPushed ? (ivra ? Legacy::PushedIvraDashStep : Legacy::PushedSidekickStep) * timeMult
															 : std::fabs(_position.X - _framePosition.X));
					_sidekickTime -= travelled;
					if (_sidekickTime < Legacy::SidekickDistanceSpent) {
						_pushForce.X = 0.0f;
						_sidekickTime = 0.0f;
						bool jumped = false;
						// In Legacy, Brix and Zelk can turn the end of the kick into a jump by
						// holding Jump, provided they stand on something: a carrying object, or
						// solid tiles or actors in a thin strip right under the hitbox.
						if (!reforged && (_playerType == PlayerType::Brix || _playerType == PlayerType::Zelk) &&
							_level->IsActionPressed(this, PlayerAction::Jump, true)) {
							bool standing = (_carryingObject != nullptr);
							if (!standing) {
								Tiles::TileCollisionParams params;
								params.Downwards = true;
								const Vorn::AABBf strip(_hitbox.L, _hitbox.B, _hitbox.R, _hitbox.B + GroundProbeHeight);
								standing = !_level->IsPositionEmpty(this, strip, params, nullptr);
							}
							if (standing) {
								UpdateJump(timeMult);
								jumped = true;
							}
						}
						// A jump skips this limit, so the kick's speed is not cut here. Otherwise
						// Ivra stops dead and the others are brought down to walking or running
						// speed; a slower speed passes unchanged.
						if (!jumped) {
							if (ivra) {
								_velocity.X = 0.0f;
							} else {
								// Reforged gameplay too comes down to the Legacy walking limit.
								const float limit = (!reforged && _isRunning ? Legacy::RunSpeed : Legacy::WalkSpeed);
								_velocity.X = std::clamp(_velocity.X, -limit, limit);
							}
						}
						// If a transition still runs in the frame the distance is spent, the move
						// stays on. `_sidekickTime` is 0 by then, so later frames take the outer
						// else branch, which ends it by control or speed.
						ends = (_transition == nullptr);
					} else {
						ends = (_transition == nullptr && (_controllable || std::fabs(_velocity.X) < SidekickStopSpeed));
					}
				} else {
					ends = (_transition == nullptr && (_controllable || std::fabs(_velocity.X) < SidekickStopSpeed));
				}
				if (ends) {
					// Has to come before the two lines below: EndSpecialMove sets the time-out to
					// SidekickEndControlFrames, and this path replaces it with 0 so that control
					// is back at once.
					EndSpecialMove();
					_controllable = true;
					_controllableTimeout = 0.0f;
					// EndSpecialMove has already cancelled the kick's own transition, so the
					// closing one can start. It plays at half the frame duration, twice as fast,
					// and is left out while hanging and for Ivra's Legacy dash.
					if (!hanging && !(!reforged && ivra) &&
						SetUncancellableTransition(UppercutEndTransition) && _renderer._duration > 0.0f) {
						_renderer._duration *= 0.5f;
					}
				}
				break;
			}
			default: break;
		}

		UpdateCopterEars(timeMult);
	}

	// Undoes what the Start methods set up: gravity, pose, control and the counters of the move.
	// `_currentSpecialMove` is cleared last because the branches above read it to choose what to
	// undo.
	void Player::EndSpecialMove()
	{
		SetState(ActorState::Gravity, true);
		if (_metadata != nullptr && _animation != nullptr && (_animation->State & (StateButtstomp | StateSpecialPose)) != 0) {
			// Removes just the two move bits, so other bits of the animation state, whatever they
			// are, carry on.
			SetAnimation(AnimState(_animation->State & ~(StateButtstomp | StateSpecialPose)));
		}
		if (_currentSpecialMove == SpecialMoveType::Uppercut) {
			if (_suspendType == SuspendType::None) {
				SetUncancellableTransition(UppercutEndTransition);
			}
			_controllable = true;
			_uppercutTime = 0.0f;
			// An upward push left over would go on lifting the character after the uppercut; a
			// downward one is kept.
			if (_pushForce.Y < 0.0f) {
				_pushForce.Y = 0.0f;
			}
		} else if (_currentSpecialMove == SpecialMoveType::Sidekick) {
			CancelTransition();
			_controllable = true;
			_controllableTimeout = SidekickEndControlFrames;
			_sidekickTime = 0.0f;
			_sidekickElapsed = 0.0f;
		}
		_currentSpecialMove = SpecialMoveType::None;
	}

	// Sugar rush wins over everything else. A stomp's wind-up does no damage in either mode.
	// Reforged then accepts any running move, wind-ups included, while Legacy wants time or
	// distance left on an uppercut or sidekick, which excludes their wind-ups. Without a level the
	// Legacy rules apply.
	bool Player::IsInDamagingState()
	{
		if (_sugarRushLeft > 0.0f) {
			return true;
		}
		if (_currentSpecialMove == SpecialMoveType::Buttstomp && isShowing(_transition, ButtstompWindUpTransition)) {
			return false;
		}
		if (_level != nullptr && _level->IsReforged()) {
			return _currentSpecialMove != SpecialMoveType::None;
		}
		switch (_currentSpecialMove) {
			case SpecialMoveType::Buttstomp: return true;
			case SpecialMoveType::Uppercut: return _uppercutTime > 0.0f;
			case SpecialMoveType::Sidekick: return _sidekickTime > 0.0f;
			default: return false;
		}
	}

	// Works in stages, each returning before the next: a pending delayed launch, the conditions
	// for revving, the charge from Run, then the full rev-up and its launch. `_revUpCharge` and
	// `_revUpTaps` lead to `_isRevving`, a higher charge to `_isRevUpFull`, and the release of Run
	// to the dash.
	void Player::UpdateRevUp(float timeMult)
	{
		const float d = facingSign(*this);
		const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);

		// A delayed launch: the rev-up pose, the launch transition, then the dash.
		if (_revUpLaunchTime > 0.0f) {
			// Keeping the time from before the step catches the moment the limit is crossed, so
			// the launch transition starts once whatever the frame length. Were the limit 10, a
			// step from 10.5 to 9.5 would start it and one from 9.5 to 8.5 would not.
			const float before = _revUpLaunchTime;
			_revUpLaunchTime -= timeMult;
			if (!_isRevUpAnimation && (state & StateRevUp) != 0) {
				_isRevUpAnimation = true;
				_currentSpecialMove = SpecialMoveType::None;
				SetTransition(RevUpStartTransition, true);
			}
			if (before > RevUpLaunchTransitionFrames && _revUpLaunchTime <= RevUpLaunchTransitionFrames) {
				_currentSpecialMove = SpecialMoveType::None;
				SetTransition(RevUpLaunchTransition, true);
			}
			if (_revUpLaunchTime <= 0.0f) {
				PlaySfxAtPosition(PlayerSounds::RevUpLaunch, 1.0f);
				_isRevUpSoundPlaying = false;
				_pushForce.X = 0.0f;
				_dashTime = RevUpDashFrames;
				_isPoleDash = false;
				_isSpringDash = false;
				_revUpDashActive = true;
				_runReleaseTime = RevUpRunReleaseFrames;
				// The stored speed already carries its sign from when Run was let go, so turning
				// during the delay does not turn the dash.
				_velocity.X = _revUpLaunchSpeed;
				_revUpLaunchTime = 0.0f;
				_revUpLaunchSpeed = 0.0f;
			}
			// While a launch is pending the conditions below are not looked at; ResetRevUp is what
			// calls it off.
			return;
		}

		const bool canRev = _controllable && _controllableExternal && !_isLifting && _suspendType == SuspendType::None &&
			_activeModifier == Modifier::None && !_inWater && !(_dizzyTime > 0.0f) && std::fabs(_level->GetHorizontalAxis(this)) <= SteeringDeadZone;
		if (!canRev) {
			ResetRevUp();
			return;
		}
		if (!IsGrounded()) {
			// A short hop keeps the rev-up as it is; anything faster lets it go.
			const bool keeps = (_currentSpecialMove == SpecialMoveType::None || _currentSpecialMove == SpecialMoveType::Buttstomp) &&
				std::fabs(_velocity.X) < 1.0f;
			if (!keeps) {
				ResetRevUp();
			}
			return;
		}
		if (_currentSpecialMove != SpecialMoveType::None || !(std::fabs(_velocity.X) < 1.0f)) {
			ResetRevUp();
			return;
		}

		// Each tap adds a fixed charge and opens a new allowance for holding. Holding fills it
		// gradually, the last step trimmed to what remains, so one long press cannot add more than
		// RevUpMostHeldCharge.
		const bool hit = _level->IsActionHit(this, PlayerAction::Run, true);
		if (hit) {
			_revUpTaps++;
			_revUpCharge += RevUpTapCharge;
			_revUpHoldCharge = 0.0f;
			_revUpHoldTime = RevUpHoldFrames;
		} else if (_level->IsActionPressed(this, PlayerAction::Run, true)) {
			const float added = std::min(RevUpMostHeldCharge - _revUpHoldCharge, RevUpChargeRate * timeMult);
			if (added > 0.0f) {
				_revUpCharge += added;
				_revUpHoldCharge += added;
			}
			_revUpHoldTime = RevUpHoldFrames;
		} else {
			// Without Run the charge drains at the rate holding adds it. The hold time runs down
			// only while revving, and its end is what releases the dash.
			if (_revUpCharge > 0.0f) {
				_revUpCharge = std::max(0.0f, _revUpCharge - RevUpChargeRate * timeMult);
			}
			if (_isRevving) {
				_revUpHoldTime -= timeMult;
			}
		}

		// Both flags latch: once set, a draining charge does not clear them, only a launch or a
		// reset does. Charge alone is not enough for revving, the taps must be there too.
		if (_revUpCharge >= RevUpRevvingCharge && _revUpTaps >= RevUpRevvingTaps) {
			_isRevving = true;
		}
		if (_isRevving && _revUpCharge >= RevUpFullCharge) {
			_isRevUpFull = true;
		}
		if (!_isRevving && !_isRevUpFull) {
			// When the charge has drained away the taps are forgotten with it, so slow, scattered
			// taps do not add up to a rev-up.
			if (_revUpCharge <= 0.0f) {
				ResetRevUp();
			}
			return;
		}

		if (!_isRevUpFull) {
			if (_revUpHoldTime > 0.0f) {
				if (_revUpCharge <= 0.0f) {
					ResetRevUp();
				}
				return;
			}
			// Revving but never full: the launch comes after a short delay, at the least speed.
			const float f = std::min(_revUpFullTime / RevUpFullFrames, 1.0f);
			// `_revUpFullTime` grows only while the rev-up is full, so f is 0 here and the speed
			// comes out as RevUpLeastLaunchSpeed in the facing direction.
			_revUpLaunchSpeed = (f * RevUpLaunchSpeedRange + RevUpLeastLaunchSpeed) * d;
			_wasMoving = false;
			_revUpLaunchTime = RevUpDelayedLaunchFrames;
			RestoreAnimationDuration();
			// The full time goes with the charge: a later rev-up starts its own count.
			_revUpCharge = 0.0f;
			_revUpHoldCharge = 0.0f;
			_revUpHoldTime = 0.0f;
			_revUpFullTime = 0.0f;
			_revUpTaps = 0;
			_isRevving = false;
			_isRevUpFull = false;
			_isRevUpAnimation = false;
			_revUpSoundTime = 0.0f;
			_revUpSoundPitch = RevUpSoundPitch;
			_revUpRecoverTime = RevUpDelayedLaunchFrames;
			return;
		}

		// The time spent full drives everything that follows through f, from 0 to 1 over
		// RevUpFullFrames: animation speed, sound interval, dust and launch speed.
		_revUpFullTime += timeMult;
		const float f = std::min(_revUpFullTime / RevUpFullFrames, 1.0f);
		const float speedUp = RevUpMostSpeedUp * f + 1.0f;
		if (_revUpHoldTime > 0.0f) {
			if (!_isRevUpAnimation && (state & StateRevUp) != 0) {
				_isRevUpAnimation = true;
				_currentSpecialMove = SpecialMoveType::None;
				SetTransition(RevUpStartTransition, true);
			}
			// Left alone while a transition shows, as the renderer then runs on that entry's
			// timing. Dividing the entry's own FrameDuration, not the current one, keeps the
			// speed-up from compounding each frame.
			if (_transition == nullptr && _animation != nullptr && (_animation->State & StateRevUp) != 0 && _animation->FrameDuration > 0.0f) {
				_renderer._duration = _animation->FrameDuration / speedUp;
			}
			if (_revUpSoundTime > 0.0f) {
				_revUpSoundTime -= timeMult;
			}
			if (hit) {
				if (_revUpSoundTime <= 0.0f) {
					if (_revUpSound != nullptr) {
						_revUpSound->stop();
					}
					_revUpSound = PlaySfxAtPositionEx(PlayerSounds::RevUp, 1, 0.5f, _revUpSoundPitch);
					_isRevUpSoundPlaying = true;
					const Resources::AnimationEntry* pose = (_metadata != nullptr ? _metadata->FindAnimation(AnimState(StateRevUp)) : nullptr);
					// The next sound waits for one animation frame at the current speed: a
					// FrameDuration of 0.1 s is 6 frames, and with a speedUp of 2 the wait is 3.
					// Without a usable pose the wait is 0 and each tap sounds.
					_revUpSoundTime = (pose != nullptr && pose->FrameDuration > 0.0f ? (pose->FrameDuration / FrameSeconds) / speedUp : 0.0f);
				}
				// The pitch rises with every tap while full, also with those too quick for a new
				// sound, up to its ceiling.
				_revUpSoundPitch = std::min(_revUpSoundPitch + RevUpSoundPitchStep, RevUpHighestSoundPitch);
			}
			_revUpParticleTime -= timeMult;
			if (_revUpParticleTime <= 0.0f) {
				_revUpParticleTime = RevUpDustFrames / speedUp;
				CreateRevUpParticles(_level, _metadata, _position, _renderer.GetLayer(), IsFacingLeft(), f);
			}
			return;
		}

		// Run left alone while full: the launch is immediate.
		PlaySfxAtPosition(PlayerSounds::RevUpLaunch, 1.0f);
		_isRevUpSoundPlaying = false;
		_isPoleDash = false;
		_isSpringDash = false;
		_pushForce.X = 0.0f;
		_dashTime = RevUpDashFrames;
		_revUpDashActive = true;
		_runReleaseTime = RevUpRunReleaseFrames;
		_revUpLaunchTime = 0.0f;
		_revUpLaunchSpeed = 0.0f;
		_wasMoving = false;
		// Has to use f before the full time is cleared below. Half of RevUpFullFrames spent full
		// gives f = 0.5: the least speed plus half the range.
		_velocity.X = (RevUpLaunchSpeedRange * f + RevUpLeastLaunchSpeed) * d;
		RestoreAnimationDuration();
		_revUpCharge = 0.0f;
		_revUpHoldCharge = 0.0f;
		_revUpHoldTime = 0.0f;
		_revUpFullTime = 0.0f;
		_revUpTaps = 0;
		_isRevving = false;
		_isRevUpFull = false;
		_isRevUpAnimation = false;
		_revUpSoundTime = 0.0f;
		_revUpSoundPitch = RevUpSoundPitch;
		_currentSpecialMove = SpecialMoveType::None;
		_revUpRecoverTime = RevUpLaunchTransitionFrames;
		SetTransition(RevUpLaunchTransition, true);
	}

	void Player::EndRevUp()
	{
		// With nothing charged, full or pending there is nothing to end. Returning early also
		// keeps `_revUpRecoverTime`, which a launch has just set and ResetRevUp would clear.
		if (_revUpCharge <= 0.0f && !_isRevUpFull && !(_revUpLaunchTime > 0.0f)) {
			return;
		}
		ResetRevUp();
	}

	// Drops a rev-up at whatever stage it is, a pending delayed launch included, and stops its
	// sound. It leaves a dash that has already started alone.
	void Player::ResetRevUp()
	{
		// Only a full rev-up speeds the animation up: a reset of anything less leaves the renderer
		// alone, so that the frame's other speed changes (walking, swimming) stand.
		const bool spedUp = _isRevUpFull;
		_revUpCharge = 0.0f;
		_revUpHoldCharge = 0.0f;
		_revUpTaps = 0;
		_revUpHoldTime = 0.0f;
		_revUpFullTime = 0.0f;
		_revUpRecoverTime = 0.0f;
		_revUpLaunchTime = 0.0f;
		_revUpLaunchSpeed = 0.0f;
		_isRevving = false;
		_isRevUpFull = false;
		_isRevUpAnimation = false;
		_revUpSoundTime = 0.0f;
		_revUpSoundPitch = RevUpSoundPitch;
		if (spedUp) {
			RestoreAnimationDuration();
		}
		if (_isRevUpSoundPlaying) {
			_isRevUpSoundPlaying = false;
			_level->StopSfx(this, PlayerSounds::RevUp, _revUpSound.get());
			_revUpSound = nullptr;
		}
	}

	// Undoes the rev-up's faster playback. A running transition is what the renderer shows, so its
	// duration goes before the animation's.
	void Player::RestoreAnimationDuration()
	{
		const Resources::AnimationEntry* shown = (_transition != nullptr ? _transition : _animation);
		if (shown != nullptr && shown->FrameDuration >= 0.0f) {
			_renderer._duration = shown->FrameDuration;
		}
	}

	// Throws a few bits of dust behind the character as debris in the tile map. It does nothing
	// when the tile map, the metadata or the dust graphics are not there, so a missing resource
	// just means no dust.
	void Player::CreateRevUpParticles(ILevelHandler* level, Resources::Metadata* metadata, const Vorn::Vector2f& pos, std::uint16_t layer,
		bool facingLeft, float intensity)
	{
		Tiles::TileMap* tileMap = (level != nullptr ? level->GetTileMap() : nullptr);
		if (tileMap == nullptr || metadata == nullptr) {
			return;
		}
		const Resources::AnimationEntry* animation = metadata->FindAnimation(RevUpDustAnimation);
		if (animation == nullptr || animation->Graphics == nullptr) {
			return;
		}
		const Resources::GenericGraphicResource& graphics = *animation->Graphics;
		// Uses the texture's real size where there is one, otherwise the size from the sheet's
		// layout. At least 1, because the texture coordinates below are divided by it.
		const float sheetW = float(std::max(graphics.Texture != nullptr ? std::int32_t(graphics.Texture->GetWidth())
																		 : (graphics.SheetWidth > 0 ? graphics.SheetWidth
																									: graphics.FrameConfiguration.X * graphics.FrameSize.X),
			1));
		const float sheetH = float(std::max(graphics.Texture != nullptr ? std::int32_t(graphics.Texture->GetHeight())
																		 : graphics.FrameConfiguration.Y * graphics.FrameSize.Y,
			1));
		const std::int32_t sheetFrames = graphics.GetSheetFrameCount();

		Vorn::RandomGenerator& random = Vorn::Random();
		const float f = intensity;
		// The longer the rev-up has been full, the more dust: the spread is 2 at an intensity of
		// 0, 3 at 0.5 and 4 at 1.
		const std::int32_t spread = std::int32_t(std::floor(2.0f * f)) + 2;
		const std::int32_t count = 1 + (spread > 0 ? std::int32_t(random.Next(0u, std::uint32_t(spread))) : 0);
		// The dust flies backwards.
		const float k = (facingLeft ? 1.0f : -1.0f);
		for (std::int32_t i = 0; i < count; i++) {
			std::int32_t frame = animation->FrameOffset + (animation->FrameCount > 0 ? std::int32_t(random.Next(0u, std::uint32_t(animation->FrameCount))) : 0);
			// Keeps the frame inside the sheet even when the animation's offset and count reach
			// past it; a sheet with no frames gives 0.
			frame = std::clamp(frame, 0, std::max(sheetFrames - 1, 0));
			const Vorn::Recti rect = graphics.GetFrameRect(frame);
			const float r1 = random.NextFloat();
			const float size = random.NextFloatRange(1.5f, 3.0f);
			const float angle = random.NextFloatRange(-0.6f, 0.2f);
			const float r2 = random.NextFloat();
			const float r3 = random.NextFloat();
			// At an intensity of 0 this runs from 1.44 to 2.88 as r2 goes from 0 to 1; at full
			// intensity both double.
			const float magnitude = (1.44f + 1.44f * r2) * (1.0f + f);

			Tiles::DestructibleDebris debris;
			debris.PosX = pos.X + (4.0f + 2.0f * r1) * k;
			debris.PosY = pos.Y + 18.0f;
			// Subtracted as a signed number and held at 0: for layer 1 the result would be -1,
			// which becomes 65535 in 16 bits and puts the dust at the far end of the depth range.
			debris.Depth = std::uint16_t(std::max(std::int32_t(layer) - 2, 0));
			debris.SizeX = size;
			debris.SizeY = size;
			if (!graphics.Frames.empty()) {
				const auto& entry = graphics.Frames[std::size_t(frame)];
				debris.PivotX = float(entry.OffsetX - graphics.Hotspot.X);
				debris.PivotY = float(entry.OffsetY - graphics.Hotspot.Y);
			}
			debris.SpeedX = std::cos(angle) * k * magnitude;
			// Negative whatever the angle's sign, so each bit starts upwards, by at least 0.05 of
			// its magnitude, before the positive acceleration pulls it down.
			debris.SpeedY = (-std::fabs(std::sin(angle)) * 0.5f - (0.05f + 0.2f * r3)) * magnitude;
			debris.AccelerationX = 0.0f;
			debris.AccelerationY = 0.22f;
			debris.Scale = 1.0f;
			debris.ScaleSpeed = -0.004f;
			debris.Angle = random.NextFloatRange(0.0f, 2.0f * std::numbers::pi_v<float>);
			debris.AngleSpeed = random.NextFloatRange(-0.4f, 0.4f);
			debris.Alpha = 1.0f;
			debris.AlphaSpeed = random.NextFloatRange(-0.016f, -0.011f);
			debris.Time = 48.0f;
			debris.Elasticity = 0.45f;
			// Scale and bias are fractions of the sheet: a frame 32 pixels wide at 64 on a sheet
			// of 256 gives 0.125 and 0.25.
			debris.TexScaleX = float(rect.W) / sheetW;
			debris.TexBiasX = float(rect.X) / sheetW;
			debris.TexScaleY = float(rect.H) / sheetH;
			debris.TexBiasY = float(rect.Y) / sheetH;
			// A plain pointer, so the debris does not keep the texture alive; the graphics have to
			// outlast it.
			debris.DiffuseTexture = graphics.Texture.get();
			debris.PaletteOffset = (graphics.HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(animation->PaletteOffset) : -1);
			debris.CollisionAction = Tiles::DestructibleDebris::BounceOnTiles | Tiles::DestructibleDebris::Additive;
			// Checked after the draws, so the particle setting does not change how far the random
			// generator advances.
			if (PreferencesCache::ParticleQuality != 0) {
				tileMap->AddDebris(debris);
			}
		}
	}
}
