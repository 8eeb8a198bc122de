// The character's frame in its fixed order: the level entry, the movement step around the actor's
// own, hanging, the special move, water, event tiles, the timers, input and the weapon choice; the
// animation choice with its braking machine, idling, ledges and the hang sway; the fire button and
// the spectator's free camera.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/CommonContent.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Solid/SolidObjectBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/DestructibleDebris.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using Zelk2::Tiles::TileDestructType;

namespace Zelk2::Actors
{
	using namespace PlayerAnimationStates;

	namespace
	{
		// The frame's own states beside the shared ones.
		constexpr std::uint32_t KeptStateBits = 0xFFF03F60;
		constexpr std::uint32_t FiringPoseEndExcluded = 0x61703;

		constexpr AnimState InvulnerableTrailAnimation = AnimState(0x20000010);

		/** Legacy frames of the landing animation: its frame count × 3.85 / 70 seconds. */
		constexpr float LegacyLandingFrameSeconds = 3.85f / 70.0f;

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
			_controllableTimeout -= timeMult;
			if (_controllableTimeout > 0.0f) {
				return;
			}
			const std::uint8_t flags = _levelEntryFlags;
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
			SetUncancellableTransition(_isFreefall ? WarpInFallingTransition : WarpInTransition, [this, flags]() {
				SetState(ActorState::Gravity, true);
				if ((flags & 0x40) != 0) {
					if (_metadata != nullptr) {
						SetAnimation(AnimState(StateFreefall));
					}
					Freeze(100.0f);
				} else {
					_controllable = true;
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

		const bool groundedAtFrameStart = IsGrounded();
		_speedYAtFrameStart = _velocity.Y;
		_wasCrouching = (_animation != nullptr && (_animation->State & StateCrouch) != 0);

		UpdatePhysics(timeMult);

		if (_revUpRecoverTime > 0.0f) {
			_revUpRecoverTime = std::max(0.0f, _revUpRecoverTime - timeMult);
		}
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

		if (_hangCooldown > 0.0f) {
			_hangCooldown -= timeMult;
		} else if (_suspendType != SuspendType::SwingingVine && _activeModifier == Modifier::None) {
			UpdateHanging(timeMult);
		}

		UpdateSpecialMove(timeMult);
		UpdateWater(timeMult);

		const bool canFire = UpdateEventTiles(timeMult);

		UpdateTimersAndAnimation(timeMult);
		UpdateRunFlag();

		if (_hitPoints >= 1) {
			UpdateHorizontalMovement(timeMult);
			if (_landingSoundCooldown > 0.0f) {
				_landingSoundCooldown -= timeMult;
			}

			const bool inControl = _controllable && _controllableExternal;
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
			if (_activeModifier == Modifier::Airboard) {
				PlaySfx(PlayerSounds::AirboardTurnEnd, 2.0f, 0.8f);
			}
			_airboardTurnSound = nullptr;
		}

		// Weapon selection: Legacy gameplay selects even without control, a zivo never.
		if ((_controllable || !reforged) && _playerType != PlayerType::Zivo) {
			bool isGamepad = false;
			if (_level->IsActionHitEx(this, PlayerAction::ChangeWeapon, true, isGamepad)) {
				if (!isGamepad || PreferencesCache::WeaponWheel == 0) {
					SwitchToNextWeapon();
				}
			} else {
				for (std::int32_t i = 0; i < std::int32_t(WeaponType::Count); i++) {
					if (!_level->IsActionHit(this, PlayerAction(std::int32_t(PlayerAction::SwitchToWeapon1) + i), true)) {
						continue;
					}
					if (_inventory.weaponAmmo[std::size_t(i)] == 0) {
						PlaySfx(PlayerSounds::ChangeWeapon);
					} else {
						StopWeaponLoopSound();
						SetCurrentWeapon(WeaponType(i), 1);
						_weaponCooldown = 1.0f;
					}
				}
			}
		}
	}

	void Player::UpdateWater(float timeMult)
	{
		const float waterLevel = _level->GetWaterLevel();
		if (!_inWater) {
			if (_position.Y >= waterLevel && _waterTransitionCooldown <= 0.0f) {
				_inWater = true;
				_waterTransitionCooldown = 20.0f;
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
				float duration = _animation->FrameDuration * float(_renderer._frameCount);
				const float speed = std::fabs(_velocity.X);
				if (speed <= 4.0f) {
					duration *= 1.4f - speed * 0.1f;
				}
				_renderer._duration = duration;
			}
			return;
		}
		if (_position.Y < waterLevel && _waterTransitionCooldown <= 0.0f) {
			RefreshAnimation();
			SetState(ActorState::Gravity | ActorState::Grounded, true);
			_inWater = false;
			_waterTransitionCooldown = 20.0f;
			_pushForce.Y = -0.6f;
			_renderer.SetRotation(0.0f);
			if (_metadata != nullptr) {
				SetAnimation(AnimState(StateJump));
			}
			OnWaterSplash(Vorn::Vector2f(_position.X, waterLevel), false);
			return;
		}
		SetState(ActorState::Gravity, false);
		const float speed = std::sqrt(_velocity.X * _velocity.X + _velocity.Y * _velocity.Y);
		if (std::fabs(_velocity.X) > 1.0f || std::fabs(_velocity.Y) > 1.0f) {
			// The sprite points where it swims, mirrored to face right.
			float dx = _velocity.X;
			if (dx == 0.0f) {
				dx = (IsFacingLeft() ? -Epsilon : Epsilon);
			}
			float angle = std::atan2(_velocity.Y, std::fabs(dx));
			if (dx < 0.0f) {
				angle = -angle;
			}
			if (angle <= -std::numbers::pi_v<float>) {
				angle += 2.0f * std::numbers::pi_v<float>;
			}
			_renderer.SetRotation(std::clamp(angle, -1.0471976f, 1.0471976f));
		}
		if (_transition == nullptr && _animation != nullptr && _renderer._frameCount > 0) {
			_renderer._duration = std::max(0.4f, _animation->FrameDuration * float(_renderer._frameCount) + 1.0f - speed * 0.26f);
		}
		static_cast<void>(timeMult);
	}

	void Player::UpdatePhysics(float timeMult)
	{
		const bool reforged = _level->IsReforged();
		SetState(ActorState::Moved, true);
		if (!reforged) {
			UpdateSpeedLimits(timeMult);
		}

		if (!isOneOf(_transition, {0x40000013, 0x40000014, 0x40000017, 0x40000018})) {
			const Vorn::Recti limit = _level->GetCameraLimitX();
			if (limit.W > 0) {
				_position.X = std::clamp(_position.X, float(limit.X), float(limit.X) + float(limit.W));
			}
		}

		if (_carryingObject != nullptr) {
			_velocity.Y = 0.0f;
			_pushForce.Y = 0.0f;
			_liftForce = 0.0f;
		}

		_wasPushing = false;
		_sidekickPushed = false;
		if (_pushFramesLeft > 0.0f) {
			_pushFramesLeft -= timeMult;
		} else {
			_isPushing = false;
		}

		// Pushing solid objects.
		const bool sidekickFrame = !reforged && (_sidekickTime > 0.0f || _isSidekickProbing);
		if (sidekickFrame || (IsGrounded() && _controllable && _isMoving)) {
			const float side = (IsFacingLeft() ? -4.0f : 4.0f);
			const Vorn::AABBf box(_hitbox.L + side, _hitbox.T + 8.0f, _hitbox.R + side, _hitbox.B - 14.0f);
			Tiles::TileCollisionParams params;
			params.Downwards = (_velocity.Y >= 0.0f);
			ActorBase* collider = nullptr;
			if (!_level->IsPositionEmpty(this, box, params, &collider) && collider != nullptr) {
				Solid::SolidObjectBase* solid = collider->As<Solid::SolidObjectBase>();
				if (solid != nullptr && solid->_isPushable) {
					SetState(ActorState::Solid, false);
					if (_sidekickTime > 0.0f) {
						_sidekickPushed = true;
					} else if (sidekickFrame) {
						// The frame after a sidekick ends the push it started.
						solid->_pushTime = 0.0f;
					} else {
						const float push = (reforged ? 0.5f : 0.4375f) * (IsFacingLeft() ? -1.0f : 1.0f);
						if (solid->_pushTime > 0.0f) {
							solid->_pushTime = 6.0f;
						} else if (solid->Push(timeMult, push)) {
							solid->_pushTime = 6.0f;
							solid->_pushSpeed = push;
						}
						SetPushingSpeed(timeMult, push);
					}
					SetState(ActorState::Solid, true);
				}
			}
		}
		_isSidekickProbing = (!reforged && _sidekickTime > 0.0f);

		// Lifting what stands on the character's head.
		if (GetState(ActorState::Solid)) {
			bool onHead = false;
			bool playerOnHead = false;
			const Vorn::AABBf box(_hitbox.L, _hitbox.T - 20.0f, _hitbox.R, _hitbox.T + 6.0f);
			Tiles::TileCollisionParams params;
			params.DestructType = TileDestructType::IgnoreSolidTiles;
			ActorBase* collider = nullptr;
			if (!_level->IsPositionEmpty(this, box, params, &collider) && collider != nullptr) {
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
			speed = 64.0f;
		} else if (std::fabs(_velocity.X) > Epsilon || std::fabs(_velocity.Y) > Epsilon) {
			flags = flags | TileDestructType::Speed;
			speed = std::max(std::fabs(_velocity.X), std::fabs(_velocity.Y));
		}
		params.DestructType = flags;
		params.Speed = speed;
		const bool risingAtStart = (_velocity.Y < 0.0f);
		UpdateMovement(timeMult, params);

		if (!reforged) {
			if (risingAtStart && GetState(ActorState::Gravity) && _velocity.Y >= 0.17013888f * timeMult && _velocity.Y <= 1.1909722f * timeMult) {
				_velocity.Y = 0.17013888f * timeMult;
			}
			if (_velocity.Y < 0.0f && GetState(ActorState::Gravity) && _suspendType == SuspendType::None) {
				// A one-way floor under a rising character: it holds only what moves down onto it. Jump
				// pressed there jumps again at once, as from the floor.
				const Vorn::AABBf strip(_hitbox.L, _hitbox.B, _hitbox.R, _hitbox.B + 0.5f);
				Tiles::TileCollisionParams rising;
				rising.Downwards = false;
				Tiles::TileCollisionParams falling;
				falling.Downwards = true;
				const bool emptyRising = _level->IsPositionEmpty(this, strip, rising, nullptr);
				const bool emptyFalling = _level->IsPositionEmpty(this, strip, falling, nullptr);
				if (emptyRising && !emptyFalling && _controllable && _currentSpecialMove == SpecialMoveType::None &&
					!_level->IsActionPressed(this, PlayerAction::Down, true) && _level->IsActionPressed(this, PlayerAction::Jump, true)) {
					_canDoubleJump = true;
					UpdateJump(timeMult);
				}
			}
			const Vorn::Recti limit = _level->GetCameraLimitX();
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
			_pushForce.Y = std::min(0.0f, _pushForce.Y + 0.002f * timeMult);
		}

		if (!reforged && _velocity.Y > 0.0f) {
			float cap = 14.0f;
			if (_currentSpecialMove == SpecialMoveType::Buttstomp) {
				cap = (_isInFloatArea ? 4.6666665f : 11.666666f);
			}
			_velocity.Y = std::min(_velocity.Y, cap);
		}

		if (params.TilesDestroyed > 0) {
			AddScore(params.TilesDestroyed * 50);
			_level->PlayerExecuteRumble(this, "BreakTile");
		}

		OnUpdateHitbox();

		if (_freezeFrames > 0.0f) {
			_freezeFrames -= timeMult;
			if (_freezeFrames > 0.0f) {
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

	void Player::UpdateTimersAndAnimation(float timeMult)
	{
		const bool reforged = _level->IsReforged();

		if (_invulnerableTime > 0.0f) {
			_invulnerableTime -= timeMult;
			if (_invulnerableTime <= 0.0f) {
				_invulnerableTime = 0.0f;
				SetState(ActorState::Invulnerable, false);
				_renderer.SetVisitEnabled(true);
				_invulnerableTrailTime = -1.0e12f;
			} else if (_invulnerableTrailTime > -1.0e12f) {
				_invulnerableTrailTime -= timeMult;
				if (_invulnerableTrailTime <= 0.0f) {
					_invulnerableTrailTime += 1.0f;
					Tiles::TileMap* tileMap = _level->GetTileMap();
					const Resources::AnimationEntry* trail = (_metadata != nullptr ? _metadata->FindAnimation(InvulnerableTrailAnimation) : nullptr);
					if (tileMap != nullptr && trail != nullptr && trail->Graphics != nullptr && PreferencesCache::ParticleQuality != 0) {
						const Resources::GenericGraphicResource& graphics = *trail->Graphics;
						const Vorn::Recti rect = graphics.GetFrameRect(trail->FrameOffset);
						const float sheetW = float(std::max(graphics.Texture != nullptr ? graphics.Texture->GetWidth() : graphics.SheetWidth, 1));
						const float sheetH = float(std::max(graphics.Texture != nullptr ? graphics.Texture->GetHeight() : 1, 1));
						Tiles::DestructibleDebris debris;
						debris.PosX = _position.X;
						debris.PosY = _position.Y;
						debris.Depth = std::uint16_t(std::max(std::int32_t(_renderer.GetLayer()) - 2, 0));
						debris.SizeX = float(rect.W);
						debris.SizeY = float(rect.H);
						debris.PivotX = float(rect.W) * 0.5f - float(graphics.Hotspot.X);
						debris.PivotY = float(rect.H) * 0.5f - float(graphics.Hotspot.Y);
						debris.Scale = 0.9f;
						debris.ScaleSpeed = -0.014f;
						debris.Alpha = 0.7f;
						debris.AlphaSpeed = -0.016f;
						debris.Time = 160.0f;
						debris.Elasticity = 0.8f;
						debris.TexScaleX = float(rect.W) / sheetW;
						debris.TexBiasX = float(rect.X) / sheetW;
						debris.TexScaleY = float(rect.H) / sheetH;
						debris.TexBiasY = float(rect.Y) / sheetH;
						debris.DiffuseTexture = graphics.Texture.get();
						debris.PaletteOffset =
							(graphics.HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(trail->PaletteOffset) : -1);
						debris.CollisionAction = Tiles::DestructibleDebris::Additive;
						tileMap->AddDebris(debris);
					}
				}
			} else if ((_transition != nullptr && (_transition->State & StateHurt) != 0) || _blinkTime < 0.0f) {
				_renderer.SetVisitEnabled(true);
			} else {
				_blinkTime -= timeMult;
				if (_blinkTime <= 0.0f) {
					_renderer.SetVisitEnabled(!_renderer.IsVisitEnabled());
					_blinkTime = 3.0f;
				}
			}
		}

		if (_controllableTimeout > 0.0f) {
			_controllableTimeout -= timeMult;
			_controllable = false;
			if (_controllableTimeout <= 0.0f) {
				_controllableTimeout = 0.0f;
				_controllable = true;
				if (_isOnPole) {
					Tiles::TileCollisionParams params;
					for (std::int32_t i = 0; i < 5; i++) {
						if (TryMoveByWithParams(params, 0.0f, -1.0f)) {
							break;
						}
					}
					SetState(ActorState::Gravity, true);
					_isOnPole = false;
					_wasMoving = false;
					_controllableTimeout = 4.0f;
					_poleCooldown = 10.0f;
				}
			}
		}

		auto countDown = [timeMult](float& timer) {
			if (timer > 0.0f) {
				timer -= timeMult;
				return timer <= 0.0f;
			}
			return false;
		};

		countDown(_jumpCooldown);
		if (_sidekickDelay > 0.0f) {
			_sidekickDelay -= timeMult;
			if (_sidekickDelay <= 0.0f) {
				const bool eligible = !reforged && _playerType == PlayerType::Ivra && _level->IsActionPressed(this, PlayerAction::Down, true) &&
					_level->IsActionPressed(this, PlayerAction::Jump, true);
				if (eligible) {
					if (_controllableExternal && (_currentSpecialMove == SpecialMoveType::None || _currentSpecialMove == SpecialMoveType::Sidekick) &&
						_suspendType == SuspendType::None && _activeModifier == Modifier::None && !_inWater && !(_dizzyTime > 0.0f) && IsGrounded()) {
						StartSidekickDash();
					} else {
						_sidekickDelay = Epsilon;
					}
				} else {
					_sidekickDelay = 0.0f;
				}
			}
		}
		countDown(_pinballLockTime);
		countDown(_springCooldown);
		if (_uppercutTime > 0.0f) {
			_uppercutTime = std::max(0.0f, _uppercutTime - timeMult);
		}
		countDown(_jumpReleaseTime);
		countDown(_pinballPaddleTime);
		countDown(_airJumpPressTime);
		if (countDown(_springLaunchTime)) {
			_velocity.X = std::clamp(_velocity.X, -18.666666f, 18.666666f);
		}
		if (countDown(_externalPushTime)) {
			_velocity.X = std::clamp(_velocity.X, -4.6666665f, 4.6666665f);
		}
		countDown(_weaponCooldown);
		countDown(_bonusWarpCooldown);
		countDown(_poleCooldown);
		if (countDown(_gemStreakTime)) {
			_gemStreak = 0;
		}
		countDown(_waterTransitionCooldown);

		if (countDown(_firingPoseTime) && _animation != nullptr && (_animation->State & FiringPoseEndExcluded) == 0 && !_isBrakeTransition &&
			!_isOnPole) {
			const std::uint32_t state = _animation->State;
			if ((state & StateJump) != 0 && (state & StateFall) != 0) {
				SetTransition(HangShootEndTransition, true);
			} else if ((state & StateCopter) != 0) {
				SetAnimation(AnimState(StateCopter));
				SetTransition(CopterShootEndTransition, true);
			} else if ((state & (StateJump | StateFall)) != 0) {
				SetTransition(AirShootEndTransition, true);
			} else if ((state & StateCrouch) != 0) {
				SetAnimation(AnimState(StateCrouch));
			} else {
				SetTransition(ShootEndTransition, true);
			}
		}

		countDown(_weaponFlashTime);
		countDown(_dizzyTime);
		if (countDown(_shieldTime)) {
			_activeShield = ShieldType::None;
		}

		if (_sugarRushLeft > 0.0f) {
			_sugarRushLeft -= timeMult;
			if (_sugarRushLeft <= 0.0f) {
				_renderer.SetRendererType(RendererType::Default);
			} else {
				_sugarRushSparkleTime -= timeMult;
				if (_sugarRushSparkleTime <= 0.0f) {
					_sugarRushSparkleTime = Vorn::Random().NextFloatRange(0.0f, 4.0f);
					CreateSparkleDebris(_level, _metadata, _position, _renderer.GetLayer());
				}
			}
		}

		if (_outlineRequest == 1) {
			if (_renderer.GetRendererType() == RendererType::Default) {
				_renderer.SetRendererType(RendererType::Outline);
			}
			_outlineRequest = 2;
		} else if (_outlineRequest == 3) {
			if (_renderer.GetRendererType() == RendererType::Outline) {
				_renderer.SetRendererType(RendererType::Default);
			}
			_outlineRequest = 0;
		}

		if (_activeModifier == Modifier::Copter || _activeModifier == Modifier::LizardCopter) {
			_copterFramesLeft -= timeMult;
			if (_copterFramesLeft <= 0.0f) {
				_isFlightCheat = false;
				SetModifier(Modifier::None);
			} else if (_modifierActor != nullptr) {
				_modifierActor->SetPosition(_position);
			}
		}

		const Vorn::Vector3f soundPos(_position.X, _position.Y, 0.0f);
		const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
		if (_copterSound != nullptr) {
			if ((state & StateCopter) == 0) {
				_copterSound->stop();
				_copterSound = nullptr;
			} else {
				_copterSound->setPosition(soundPos);
				_copterSound->setGain(0.8f);
			}
		}
		if (_revUpSound != nullptr) {
			if (_revUpSound->isPlaying()) {
				_revUpSound->setPosition(soundPos);
				_revUpSound->setGain(0.8f);
			} else {
				_revUpSound = nullptr;
			}
		}
		if (_airboardSound != nullptr) {
			if ((state & StateAirboard) == 0) {
				_airboardSound->stop();
				_airboardSound = nullptr;
			} else {
				_airboardSound->setPosition(soundPos);
				_airboardSound->setGain(0.8f);
			}
		}

		UpdateTrail(timeMult);

		if (countDown(_noControlFlightTime)) {
			SetState(ActorState::TileCollisions | ActorState::Gravity, true);
			_controllable = true;
			const float limit = (_isRunning ? 18.666666f : 4.6666665f);
			_velocity.X = std::clamp(_velocity.X, -limit, limit);
		}
	}

	void Player::UpdateTrail(float timeMult)
	{
		if (!PreferencesCache::ShowPlayerTrails) {
			_trail.clear();
			_lastTrailPosition = _position;
			return;
		}
		for (std::size_t i = 0; i < _trail.size();) {
			LightEmitter& light = _trail[i];
			light.Intensity -= 0.04f * timeMult;
			light.Brightness -= 0.04f * timeMult;
			light.RadiusFar -= 0.4f * timeMult;
			if (light.RadiusFar <= 0.0f) {
				light = _trail.back();
				_trail.pop_back();
			} else {
				i++;
			}
		}

		const float speedSquared = _velocity.X * _velocity.X + _velocity.Y * _velocity.Y;
		const bool fast = _dashTime > 0.0f || _currentSpecialMove == SpecialMoveType::Uppercut || speedSquared > (_isRunning ? 36.0f : 100.0f);
		if (_noControlFlightTime > 0.0f || !fast) {
			_lastTrailPosition = _position;
			return;
		}
		// One light every 10 pixels of the path; a position that jumped far (a warp, a carrier) is not traced
		// beyond the cap: the trail starts again where the character is.
		const Vorn::Vector2f path = _position - _lastTrailPosition;
		const float length = std::sqrt(path.X * path.X + path.Y * path.Y);
		if (!(length >= 10.0f)) {
			return;
		}
		const Vorn::Vector2f step = path * (10.0f / length);
		std::int32_t added = 0;
		float travelled = 10.0f;
		while (travelled <= length && added < MaxTrailLightsPerFrame) {
			_lastTrailPosition = _lastTrailPosition + step;
			LightEmitter& light = _trail.emplace_back();
			light.Pos = _lastTrailPosition;
			light.Intensity = 0.5f;
			light.Brightness = 0.8f;
			light.RadiusNear = 0.0f;
			light.RadiusFar = 28.0f;
			added++;
			travelled += 10.0f;
		}
		if (travelled <= length) {
			_lastTrailPosition = _position;
		}
	}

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

		const bool standingStill = (oldState & StateCrouch) == 0 && !(_firingPoseTime > 0.0f) && !uppercutEnd && grounded && _controllable &&
			_currentSpecialMove == SpecialMoveType::None && _suspendType == SuspendType::None && _activeModifier == Modifier::None && !_inWater &&
			!(_revUpLaunchTime > 0.0f) && !_isRevUpFull && _revUpRecoverTime <= 0.0f && _dashTime <= 0.0f && std::fabs(axis) <= 0.4f;
		const bool sliding = standingStill && _brakeState == 0 && _velocity.X != 0.0f;
		const bool firing = _isFireHeld;

		std::uint32_t state;
		bool special = true;
		if (_inWater) {
			state = StateSwim;
		} else if (_activeModifier == Modifier::Airboard) {
			state = StateAirboard;
		} else if (_activeModifier == Modifier::Copter) {
			state = (firing ? StateCopter | StateFire : StateCopter);
		} else if (_activeModifier == Modifier::LizardCopter) {
			state = (firing ? 0x1C : StateHang);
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
			state = oldState & KeptStateBits;
			const float speed = std::fabs(_velocity.X);
			if (!sliding) {
				if (speed > (reforged ? 4.0f : 9.333333f)) {
					state |= 3;
				} else if (!reforged && (speed > 4.6666665f || _dashTime > 0.0f)) {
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
				state &= ~(StateJump | StateFall | StateFreefall | StateSpringRise);
				if (_velocity.Y < 0.0f) {
					state |= (_isSpringJump ? StateSpringRise : StateJump);
				} else {
					state |= (_isFreefall ? StateFreefall : StateFall);
					_isSpringJump = false;
				}
			} else if (!hanging) {
				if (_dizzyTime > 0.0f) {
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
				SetTransition(RunStartTransition, true);
			} else if ((oldState == StateFall || oldState == StateFreefall) && state == 0) {
				if (SetTransition(LandingTransition, true) && !reforged && _renderer._frameCount > 0) {
					_renderer._duration = float(_renderer._frameCount) * LegacyLandingFrameSeconds;
				}
			}
		}

		if (!special && state == 0) {
			UpdateIdle(timeMult);
			if (_brakeState == 0 && !sliding && _carryingObject == nullptr && std::fabs(_velocity.X) < 1.0f && std::fabs(_velocity.Y) < 1.0f) {
				UpdateLedge();
			}
		} else {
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
			float duration = -1.0f;
			if ((state & StateWalkBits) != 0 && (state & 0x1000C) == 0) {
				duration = float(_renderer._frameCount) * std::max(1.0f, 12.0f - std::fabs(_velocity.X) / 1.1666666f) / 70.0f;
			} else if ((state & StateSpringRise) != 0) {
				duration = float(_renderer._frameCount) * std::clamp(12.0f - std::fabs(_velocity.Y) / 1.1666666f, 2.0f, 8.0f) / 70.0f;
			}
			if (duration > 0.0f && duration != _renderer._duration) {
				if (_renderer._duration > 0.0f) {
					_renderer._time *= duration / _renderer._duration;
				}
				_renderer._duration = duration;
			}
		}
	}

	void Player::UpdateIdle(float timeMult)
	{
		const bool reforged = _level->IsReforged();
		if (reforged || _transition == nullptr) {
			_idleTime += timeMult;
		}
		if (!(_idleTime > (reforged ? 600.0f : 120.00001f))) {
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
		if (SetTransition(AnimState(std::uint32_t(FirstBoredAnimation) + std::uint32_t(n)), true)) {
			PlaySfx(PlayerSounds::IdleBored[n]);
		}
	}

	void Player::UpdateLedge()
	{
		if (_isOnLedge || !HasAnimation(LedgeTransition)) {
			return;
		}
		Tiles::TileCollisionParams params;
		params.Downwards = true;
		const Vorn::AABBf backLeft(_hitbox.L + 2.0f, _hitbox.B - 10.0f, _hitbox.L + 4.0f, _hitbox.B + 28.0f);
		const Vorn::AABBf frontRight(_hitbox.R - 4.0f, _hitbox.B - 10.0f, _hitbox.R - 2.0f, _hitbox.B + 28.0f);
		const Vorn::AABBf& back = (IsFacingLeft() ? frontRight : backLeft);
		const Vorn::AABBf& front = (IsFacingLeft() ? backLeft : frontRight);
		Tiles::TileCollisionParams frontParams = params;
		if (_level->IsPositionEmpty(this, back, params, nullptr) || !_level->IsPositionEmpty(this, front, frontParams, nullptr)) {
			return;
		}
		_isOnLedge = true;
		const bool repeats = (_playerType == PlayerType::Brix);
		SetTransition(LedgeTransition, true, [this, repeats]() {
			if (repeats) {
				_isOnLedge = false;
			}
		});
		PlaySfx(PlayerSounds::Ledge);
	}

	void Player::UpdateHangSway(float timeMult)
	{
		_swingPhase = std::fmod(_swingPhase + timeMult, 120.00001f);
		if (_activeModifier == Modifier::LizardCopter) {
			if (_transition != nullptr && _transition->State == 0x40000005) {
				_isSwayAnimation = false;
			} else if (_transition == nullptr) {
				_isSwayAnimation = false;
			}
		}
		const bool sway = (_swingPhase >= 60.000004f);
		if (sway == _isSwayAnimation) {
			return;
		}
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
		if (!_isStandingStill) {
			return;
		}
		switch (_brakeState) {
			case 1:
				if (std::fabs(_velocity.X) < 1.1666666f) {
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
				if (_velocity.X != 0.0f && HasAnimation(BrakeTransition)) {
					_brakeState = 1;
					StartBrakeTransition(BrakeTransition);
				}
				break;
			case 2:
				if (std::fabs(_velocity.X) < 1.1666666f && !_isBrakeTransition) {
					_brakeState = 3;
					StartBrakeTransition(BrakeStopTransition);
				}
				break;
			case 4:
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
				const bool still = _transition == nullptr && std::fabs(_velocity.X) < 0.1f && std::fabs(_velocity.Y) < 0.1f &&
					std::fabs(_pushForce.X) < 0.1f && std::fabs(_pushForce.Y) < 0.1f;
				if (still) {
					PlaySfx(PlayerSounds::Tongue);
					_controllable = false;
					_controllableTimeout = 120.0f;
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
			const bool cooledDown = (_weaponCooldown <= 0.0f);
			if (!FireWeapon(_currentWeapon)) {
				return;
			}
			if (!reforged && _playerType == PlayerType::Ivra && _currentSpecialMove == SpecialMoveType::Sidekick) {
				_canFireInSidekick = true;
			}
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
			_firingPoseTime = 20.0f;
			if (_weaponLoopSound != nullptr) {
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
			_weaponCooldown = 0.0f;
		}
		if (_weaponLoopSoundType != 255) {
			const bool thunderbolt = (_weaponLoopSoundType == std::uint8_t(WeaponType::Thunderbolt));
			StopWeaponLoopSound();
			if (thunderbolt) {
				PlaySfx(PlayerSounds::WeaponThunderboltEnd, 0.8f, 1.0f);
				_level->PlayerExecuteRumble(this, "Fire");
			}
		}
	}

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
		_weaponLoopSound = nullptr;
	}

	void Player::UpdateSpectator(float timeMult)
	{
		if (_level == nullptr) {
			return;
		}
		const float h = _level->GetHorizontalAxis(this);
		const float v = _level->GetVerticalAxis(this);
		float dx = (std::fabs(h) > 0.3f ? h * 8.0f : 0.0f);
		float dy = (std::fabs(v) > 0.3f ? v * 8.0f : 0.0f);
		if (_level->IsActionPressed(this, PlayerAction::Run, true)) {
			dx *= 2.0f;
			dy *= 2.0f;
		} else if (_level->IsActionPressed(this, PlayerAction::Jump, true)) {
			dx *= 0.5f;
			dy *= 0.5f;
		}
		const Vorn::Recti limit = _level->GetCameraLimitX();
		Vorn::Vector2f pos(_position.X + dx * timeMult, _position.Y + dy * timeMult);
		pos.X = std::clamp(pos.X, float(limit.X), float(limit.X) + float(std::max(limit.W, 0)));
		pos.Y = std::clamp(pos.Y, float(limit.Y), float(limit.Y) + float(std::max(limit.H, 0)));
		SetPosition(pos);
	}
}
