// How the character is hurt and what protects it (invulnerability, the bird companion), freezing and
// dizziness, the dying sequence with its corpse, the game over or the return to the checkpoint,
// respawning, leaving a level by walking out or through a warp-out, and travelling through warps.
// The level decides what losing a life means; the character plays the sequences in their order.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Zelk2/Actors/Environment/Bird.h"
#include "Zelk2/Actors/Environment/PlayerCorpse.h"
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
		/** Lives at or above this never run out. */
		constexpr std::int32_t UnlimitedLives = 255;
		/** A bird sent away flies off for this long before it disappears. */
		constexpr float BirdLeaveFrames = 300.0f;
		/** A warp farther than this starts the speed trail again where the player arrives. */
		constexpr float TrailBreakDistance = 250.0f;
		/** The state a player waits in, dead and hidden, for Respawn(): of these bits only Invulnerable is set. */
		constexpr ActorState WaitingMask = ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions | ActorState::Invulnerable;
		// Switched back on when a hit throws the player up and when the player returns to the
		// checkpoint. Invulnerable is left out because both callers settle it separately.
		constexpr ActorState AliveBits = ActorState::Gravity | ActorState::BlockedBySolids | ActorState::TileCollisions;

		bool isShowing(const Resources::AnimationEntry* entry, AnimState state) noexcept
		{
			return entry != nullptr && entry->State == std::uint32_t(state);
		}

		// True when the two values share at least one bit, so a combined flag would match on any
		// of its bits.
		bool hasFlag(WarpFlags flags, WarpFlags flag) noexcept
		{
			return (std::uint32_t(flags) & std::uint32_t(flag)) != 0;
		}
	}

	// Returns true only when the hit counted. A ledge climb or copter is dropped first, then the
	// bird may soften the blow, then health is taken, and last the player is either left to the
	// dying sequence or thrown back, hurt and briefly invulnerable.
	bool Player::TakeDamage(std::int32_t amount, float pushForce, bool ignoreInvulnerable)
	{
		// A player who is already dead or on the way out of the level can't be hurt, even when
		// invulnerability is ignored. The null check on the level covers the unguarded uses of it
		// further down.
		if (amount <= 0 || _hitPoints <= 0 || (GetState(ActorState::Invulnerable) && !ignoreInvulnerable) || _levelExiting != 0 || _level == nullptr) {
			return false;
		}

		if (isShowing(_transition, LedgeClimbTransition)) {
			// The climb is dropped half way: back off the ledge.
			DiscardTransition();
			// The step goes against the facing direction: a player facing left is moved right, and
			// the other way round.
			MoveBy(Vorn::Vector2f(IsFacingLeft() ? LedgeClimbStep : -LedgeClimbStep, 0.0f));
		} else if ((_activeModifier == Modifier::Copter || _activeModifier == Modifier::LizardCopter) && !_isFlightCheat) {
			SetModifier(Modifier::None);
		}

		if (_bird != nullptr) {
			// The bird takes the hit and flies away.
			SendBirdAway();
			// The extra point pays for one point of damage and has to be added before the fatal
			// test. With 1 hit point and an amount of 1 the player stands at 2, so the hit does
			// not kill; an amount of 2 still does.
			_hitPoints++;
		}

		// Whether this hit is the last: the dying sequence may even bring the player back at its checkpoint
		// within the call (without a dying animation), and the hurt below is not for that player.
		const bool fatal = (amount >= _hitPoints);
		DecreaseHealth(amount, nullptr);

		_velocity.X = 0.0f;
		_liftForce = 0.0f;
		_firingPoseTime = 0.0f;
		_dashTime = 0.0f;
		// A release time within RunReleaseFrames survives the hit; only a longer one is reset.
		if (_runReleaseTime > Legacy::RunReleaseFrames) {
			_runReleaseTime = 0.0f;
		}
		EndRevUp();
		if (!_isFlightCheat) {
			_copterFramesLeft = 0.0f;
		}
		_pushFramesLeft = 0.0f;
		_isOnPole = false;
		SetState(ActorState::Grounded, false);

		// A fatal hit only clears the remaining speed and plays the sound. Starting the hurt
		// transition here would take control away from a player who may already stand at the
		// checkpoint.
		if (fatal) {
			_velocity.Y = 0.0f;
			_pushForce.X = 0.0f;
			PlaySfx(PlayerSounds::Die, 1.3f);
			return true;
		}

		_pushForce.X = pushForce;
		// Y grows downwards, so the negative speed throws the player up. In water or under a
		// modifier the vertical speed and the state bits stay as they are, and only the sideways
		// push applies.
		if (!_inWater && _activeModifier == Modifier::None) {
			_velocity.Y = -HurtJumpSpeed;
			SetState(AliveBits, true);
			if (_metadata != nullptr) {
				SetAnimation(AnimState(0));
			}
		}
		_controllable = false;
		_currentSpecialMove = SpecialMoveType::None;
		// Cleared so that a countdown left from earlier does not give control back before the hurt
		// transition ends and its callback does.
		_controllableTimeout = 0.0f;
		SetUncancellableTransition(HurtTransition, [this]() { _controllable = true; });
		// Extending instead of setting keeps a longer protection that is already running; type 1
		// asks for blinking.
		ExtendInvulnerability(_level->GetHurtInvulnerableTime(), 1);
		PlaySfx(PlayerSounds::Hurt);
		_level->PlayerExecuteRumble(this, "Hurt");
		return true;
	}

	// Cuts the link on both sides, so neither object refers to the other afterwards. Calling it
	// without a bird does nothing, which lets OnLevelChanging call it each time.
	void Player::SendBirdAway()
	{
		if (_bird == nullptr) {
			return;
		}
		Environment::Bird& bird = *_bird;
		bird._player = nullptr;
		bird._cooldown = BirdLeaveFrames;
		// A bird caught in the middle of a dive is brought back to its plain pose, levelled out
		// and stopped from hitting anything on its way off.
		if (bird._diveTime > 0.0f) {
			if (bird._metadata != nullptr) {
				bird.SetAnimation(AnimState(0));
			}
			bird.SetState(ActorState::ActorCollisions, false);
			bird._diveTime = 0.0f;
			bird._renderer.SetRotation(0.0f);
		}
		_bird = nullptr;
	}

	// Replaces whatever time was running, even with a shorter one; ExtendInvulnerability is the
	// variant that keeps the longer. Type 2 shows a trail, type 1 blinks, and a time of zero or
	// less ends the effect.
	void Player::SetInvulnerability(float time, std::int32_t type)
	{
		const bool running = (_invulnerableTime > 0.0f);
		if (time <= 0.0f) {
			// Only a timed invulnerability is ended here. A flag set without a time, as warps and
			// dying do, stays on until their own code clears it.
			if (running) {
				SetState(ActorState::Invulnerable, false);
				_invulnerableTime = 0.0f;
				_invulnerableTrailTime = NoInvulnerableTrail;
				_renderer.SetVisitEnabled(true);
			}
			return;
		}
		if (type == 2) {
			if (running) {
				// Blinking may have hidden the sprite at this very moment, and the trail effect
				// needs it in sight.
				_renderer.SetVisitEnabled(true);
			}
			// A trail that is already running keeps its time; only a new one starts at 1.
			if (!(_invulnerableTrailTime > NoInvulnerableTrail)) {
				_invulnerableTrailTime = 1.0f;
			}
		} else {
			_invulnerableTrailTime = NoInvulnerableTrail;
			// Blinking starts at once for type 1; any other type shows nothing.
			_blinkTime = (type == 1 ? 0.0f : -1.0f);
		}
		SetState(ActorState::Invulnerable, true);
		_invulnerableTime = time;
	}

	// Never shortens the protection. Asking for 80 with type 1 while 200 is left on a trail gives
	// 200 with type 2.
	void Player::ExtendInvulnerability(float time, std::int32_t type)
	{
		if (!(time > 0.0f)) {
			return;
		}
		if (_invulnerableTime > 0.0f) {
			// The running effect stays, and so does the longer of the two times.
			if (_invulnerableTrailTime > NoInvulnerableTrail) {
				type = 2;
			} else if (type != 2 && _blinkTime >= 0.0f) {
				// A running blink is kept over a type that shows nothing, while a request for the
				// trail replaces the blink.
				type = 1;
			}
			time = std::max(time, _invulnerableTime);
		}
		SetInvulnerability(time, type);
	}

	// A positive time starts a freeze or replaces the running one, even by a shorter one; zero or
	// less thaws. It returns false only for a dying player, so a thaw with nothing frozen also
	// returns true.
	bool Player::Freeze(float time)
	{
		if (isShowing(_transition, DyingTransition)) {
			return false;
		}
		if (time > 0.0f) {
			_renderer._paused = true;
			_controllable = false;
			// The control timeout and the freeze get the same length, so control and movement come
			// back together.
			_controllableTimeout = time;
			_freezeFrames = time;
			return true;
		}
		if (_freezeFrames > 0.0f) {
			_controllable = true;
			_controllableTimeout = 0.0f;
			// The ice breaks through the frozen countdown, on the next frame: shards, sound and the
			// normal look come back with it, as for any thaw.
			_freezeFrames = std::min(_freezeFrames, Epsilon);
		}
		return true;
	}

	// Called again during a rush, it only replaces the remaining time. The renderer change and the
	// notice to the level belong to the start and happen once.
	void Player::StartSugarRush(float frames)
	{
		const bool wasRunning = (_sugarRushLeft > 0.0f);
		_sugarRushLeft = frames;
		if (!wasRunning) {
			_renderer.SetRendererType(RendererType::PartialWhiteMask);
			_outlineRequest = 0;
			if (_level != nullptr) {
				_level->ActivateSugarRush(this);
			}
		}
	}

	// Returns true when the player was not dizzy before the call, whatever the new time is, so
	// clearing a dizziness that was not there also returns true.
	bool Player::SetDizzyTime(float time)
	{
		const bool wasDizzy = (_dizzyTime > 0.0f);
		_dizzyTime = time;
		return !wasDizzy;
	}

	// Starts dying at once, or for a zivo after the change back to the original character. The
	// check for a dying transition keeps a second call from starting the sequence again.
	bool Player::OnPerish(ActorBase* collider)
	{
		static_cast<void>(collider);
		if (isShowing(_transition, DyingTransition)) {
			return false;
		}
		// Whatever played is dropped unfinished: its end (a warp's arrival, a move's launch) is not for the dying.
		DiscardTransition();
		// Set without a time, so no countdown ends it; it lasts until AfterDying or Respawn clears
		// it.
		SetState(ActorState::Invulnerable, true);
		if (_playerType != PlayerType::Zivo) {
			PlayDyingSequence();
			return false;
		}
		// A zivo turns back into its character first, then dies as it.
		_playerType = _playerTypeOriginal;
		// The metadata has to come before the palette, because RefreshColorPalette looks at the
		// sprites in the metadata to see whether they can be recoloured.
		RequestCharacterMetadata();
		RefreshColorPalette();
		if (_animation != nullptr && _metadata != nullptr) {
			const std::uint32_t state = _animation->State;
			// The entry was found for the zivo's sprites. Only its state number is carried over,
			// and the same pose is looked up again for the restored character.
			_animation = nullptr;
			SetAnimation(AnimState(state));
		}
		_currentSpecialMove = SpecialMoveType::None;
		_controllable = false;
		_controllableTimeout = 0.0f;
		SetUncancellableTransition(BackToShapeTransition, [this]() { PlayDyingSequence(); });
		// The player is never removed: dying, the corpse and the return reuse it.
		return false;
	}

	// Silences the held sounds and clears motion, timers, modifier and shield, then plays the
	// dying transition, whose end runs AfterDying.
	void Player::PlayDyingSequence()
	{
		_lastTrailPosition = _position;
		if (_revUpSound != nullptr || _isRevUpSoundPlaying) {
			StopHeldSound(_revUpSound, PlayerSounds::RevUp);
			_isRevUpSoundPlaying = false;
		}
		StopWeaponLoopSound();
		StopHeldSound(_copterSound, PlayerSounds::Copter);
		StopHeldSound(_airboardSound, PlayerSounds::Airboard);
		StopHeldSound(_airboardTurnSound, PlayerSounds::AirboardTurnStart);

		SetState(ActorState::Grounded, false);
		_velocity = Vorn::Vector2f();
		_pushForce = Vorn::Vector2f();
		_liftForce = 0.0f;
		_copterFramesLeft = 0.0f;
		_firingPoseTime = 0.0f;
		_pushFramesLeft = 0.0f;
		_weaponCooldown = 0.0f;
		_controllableTimeout = 0.0f;
		_dashTime = 0.0f;
		// Zeroed directly, because SetInvulnerability would also clear the Invulnerable flag that
		// OnPerish has just set.
		_invulnerableTime = 0.0f;
		_poleCooldown = 0.0f;
		_lastEventTile = NoEventTile;
		_isOnPole = false;

		SetDizzyTime(0.0f);
		SetModifier(Modifier::None);
		SetShield(ShieldType::None, 0.0f);

		_controllable = false;
		_controllableTimeout = 0.0f;
		_currentSpecialMove = SpecialMoveType::None;
		// The clearing above has to be finished by now: without a dying animation AfterDying runs
		// inside this call and sets up the player anew.
		SetUncancellableTransition(DyingTransition, [this]() { AfterDying(); });
		PlaySfx(PlayerSounds::Die, 1.3f);
		if (_level != nullptr) {
			_level->PlayerExecuteRumble(this, "Die");
		}
	}

	// Ends in one of three ways: game over, a return to the checkpoint, or a hidden wait for
	// Respawn. Only the last two leave a corpse.
	void Player::AfterDying()
	{
		if (_level == nullptr) {
			return;
		}
		_velocity = Vorn::Vector2f();
		_pushForce = Vorn::Vector2f();
		_liftForce = 0.0f;
		_lastEventTile = NoEventTile;
		_dashTime = 0.0f;
		_carryingObject = nullptr;

		// The life being lost is still counted here, so 1 means the last one. In a local session 1
		// becomes 0 and the game is over, 3 becomes 2, and 255 stays 255. Outside a local session
		// a player with 1 life goes on without losing it.
		if (_lives < 2 && _level->IsLocalSession()) {
			_lives = 0;
			_renderer.SetVisitEnabled(false);
			_level->HandleGameOver(this);
			return;
		}
		if (_lives >= 2 && _lives < UnlimitedLives) {
			_lives--;
		}

		// Back to what the player had at the checkpoint, less the Blaster's power-up and fast fire.
		const std::int32_t foodEaten = _inventory.foodEaten;
		_inventory = _checkpointInventory;
		// In legacy gameplay the food eaten since the checkpoint still counts; in Reforged the
		// count goes back with the rest of the inventory.
		if (!_level->IsReforged()) {
			_inventory.foodEaten = foodEaten;
		}
		_inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)] = 0;
		// The restored inventory may hold no ammo for the weapon in hand. The range test comes
		// first because the weapon is used as an index.
		if (_currentWeapon >= WeaponType::Count || _inventory.weaponAmmo[std::size_t(_currentWeapon)] == 0) {
			SetCurrentWeapon(WeaponType::Blaster, 2);
		}

		if (_sugarRushLeft > 0.0f) {
			_sugarRushLeft = 0.0f;
			_renderer.SetRendererType(RendererType::Default);
		}

		const std::uint32_t furColor = ShouldUsePlayerPalette();
		// Byte 0 is the character, byte 1 the facing, and bytes 2 to 5 the colour from its lowest
		// byte: 0x11223344 is stored as 0x44, 0x33, 0x22, 0x11.
		const std::uint8_t params[EventParameterSize] = {std::uint8_t(_playerType), std::uint8_t(IsFacingLeft() ? 1 : 0), std::uint8_t(furColor & 0xFF),
			std::uint8_t((furColor >> 8) & 0xFF), std::uint8_t((furColor >> 16) & 0xFF), std::uint8_t((furColor >> 24) & 0xFF)};
		// The corpse is made before the morph is undone and before the player is moved, so it
		// shows the character that died, at the place of death.
		std::shared_ptr<Environment::PlayerCorpse> corpse = std::make_shared<Environment::PlayerCorpse>();
		ActorActivationDetails details;
		details.Level = _level;
		details.Position = Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) - 40);
		details.EventParams = params;
		corpse->Initialize(details);
		_level->AddActor(std::move(corpse));

		if (_playerType != _playerTypeInitial && _playerType != PlayerType::Spectator && _playerTypeInitial != PlayerType::Spectator) {
			// A morph is undone.
			SetPlayerType(_playerTypeInitial);
		}
		if (_metadata != nullptr) {
			SetAnimation(AnimState(0));
		}

		if (_level->HandlePlayerDied(this, nullptr)) {
			_hitPoints = _maxHitPoints;
			// The time was zeroed when dying began, so a positive one was granted since then, and
			// its flag has to stay.
			if (!(_invulnerableTime > 0.0f)) {
				SetState(ActorState::Invulnerable, false);
			}
			SetState(AliveBits, true);
			_controllable = true;
			SetPosition(_checkpointPos);
			_level->SetAmbientLight(this, _checkpointAmbientLight);
		} else {
			_controllable = false;
			_renderer.SetVisitEnabled(false);
			_invulnerableTime = 0.0f;
			// Together with the next line this builds exactly the state that Respawn tests for;
			// changing a bit here without WaitingMask would make Respawn refuse the player.
			SetState(ActorState::Invulnerable, true);
			SetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions, false);
		}
	}

	// Brings back a player left waiting by AfterDying and returns false for anyone else.
	bool Player::Respawn(const Vorn::Vector2f& pos)
	{
		// Being invulnerable is not enough: a living player with Gravity or a collision bit still
		// set is turned away.
		if ((_state & WaitingMask) != ActorState::Invulnerable) {
			return false;
		}
		_hitPoints = _maxHitPoints;
		SetPosition(pos);
		_controllable = true;
		_renderer.SetVisitEnabled(true);
		SetState(ActorState::Invulnerable, false);
		SetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions, true);
		ClearMovementBookkeeping();
		return true;
	}

	// Forgets jumps, dashes, springs and pushes in progress, so they don't carry on where the
	// player reappears. Speeds are not touched; PrepareForWarp clears those itself.
	void Player::ClearMovementBookkeeping()
	{
		_isJumpFromButton = false;
		_isJumpCut = false;
		_isJumpCutArmed = false;
		_isSpringJump = false;
		_poleEnteredBySpring = false;
		_isInFloatArea = false;
		_isPoleDash = false;
		_isSpringDash = false;
		_revUpDashActive = false;
		_springSideBoost = 0.0f;
		_airSideAcceleration = 0.0f;
		_springLaunchTime = 0.0f;
		_runReleaseTime = 0.0f;
		_sidekickTime = 0.0f;
		_sidekickElapsed = 0.0f;
		_externalPushTime = 0.0f;
	}

	// Meant to be called again until it returns true. _levelExiting holds the progress: 0 not
	// started, 1 walking out, 2 waiting to warp, 3 playing the last transition, 4 done. Any value
	// but 0 also makes TakeDamage refuse hits.
	bool Player::OnLevelChanging(ActorBase* initiator, ExitType exitType)
	{
		if (_playerType == PlayerType::Spectator) {
			_levelExiting = 4;
			return true;
		}
		if (_shieldTime > LevelExitMostShieldFrames) {
			_shieldTime = LevelExitMostShieldFrames;
		}
		SendBirdAway();

		switch (_levelExiting) {
			case 3: return false;
			case 4: return true;
			case 1: {
				// The walk ends with its own animation only when the player stands almost still on
				// the ground. If that has not happened when the wait runs out, the warp-out is
				// played instead.
				if (IsGrounded() && std::fabs(_velocity.X) < 1.0f && std::fabs(_velocity.Y) < 1.0f) {
					// Set before the transition starts, because the transition's end moves it on
					// to 4 and must not be overwritten.
					_levelExiting = 3;
					DiscardTransition();
					_controllable = false;
					_controllableTimeout = 0.0f;
					_currentSpecialMove = SpecialMoveType::None;
					if (!SetUncancellableTransition(LevelExitTransition, [this]() {
							_renderer.SetVisitEnabled(false);
							_levelExiting = 4;
						})) {
						// Without the animation the player stays in sight to the end.
						_renderer.SetVisitEnabled(true);
					}
					const std::size_t players = (_level != nullptr ? _level->GetPlayers().size() : 1);
					// Each player plays the sound, so the volume is shared: with four players each
					// gets 0.25. The lower bound of 1 prevents a division by zero for an empty
					// list.
					PlaySfx(PlayerSounds::EndOfLevel1, 1.0f / float(std::max<std::size_t>(players, 1)));
					_liftForce = 0.0f;
					SetState(ActorState::Gravity, false);
					_velocity = Vorn::Vector2f();
					_pushForce = Vorn::Vector2f();
				} else if (_poleCooldown <= 0.0f) {
					_levelExiting = 3;
					DiscardTransition();
					StartLevelExitTransition(_isFreefall ? WarpOutFallingTransition : WarpOutTransition);
				} else {
					UpdateLevelExitAnimation();
				}
				return false;
			}
			case 2: {
				if (_poleCooldown <= 0.0f) {
					_levelExiting = 3;
					DiscardTransition();
					StartLevelExitTransition(_isFreefall || _inWater ? WarpOutFallingTransition : WarpOutTransition);
				} else {
					UpdateLevelExitAnimation();
				}
				return false;
			}
			default: break;
		}

		// The first call.
		if (_hitPoints <= 0) {
			_levelExiting = 4;
			return true;
		}
		if (_suspendType != SuspendType::None) {
			// A hanging player is let down a little, and the cooldown keeps it from catching hold
			// again straight away.
			MoveBy(Vorn::Vector2f(0.0f, HangDropDistance));
			_suspendType = SuspendType::None;
			_hangCooldown = LevelExitHangCooldown;
		}
		_controllable = false;
		SetState(ActorState::Gravity | ActorState::Invulnerable, true);
		_copterFramesLeft = 0.0f;
		_firingPoseTime = 0.0f;
		_pushFramesLeft = 0.0f;
		// The flag set above stays on without a timer, so protection lasts until the level is
		// left.
		_invulnerableTime = 0.0f;
		if (_sugarRushLeft > 1.0f) {
			// Cut to 1 instead of 0, so the rush still ends through its normal countdown.
			_sugarRushLeft = 1.0f;
		}
		_renderer.SetVisitEnabled(true);

		const ExitType kind = (exitType & ExitType::TypeMask);
		const bool warpOut = (kind == ExitType::Warp || kind == ExitType::Bonus || kind == ExitType::Boss);
		if ((exitType & ExitType::FastTransition) != ExitType::FastTransition) {
			// One player sounds for the whole group: the one who started the exit, or the first
			// when nobody did.
			if (initiator == this || (initiator == nullptr && _playerIndex == 0)) {
				PlaySfx(PlayerSounds::EndOfLevel);
			}
			if (!warpOut && !_inWater) {
				_levelExiting = 1;
				SetFacingLeft(false);
				// The pole timer serves as the exit's waiting time from here on.
				_poleCooldown = LevelExitWalkFrames;
			} else {
				_levelExiting = 2;
				_poleCooldown = LevelExitWarpWaitFrames;
			}
			return false;
		}
		if (warpOut) {
			// A fast warp skips only the wait: with the timer at 0, the next call starts the
			// warp-out transition.
			_levelExiting = 2;
			_poleCooldown = 0.0f;
			return false;
		}
		_levelExiting = 4;
		return true;
	}

	// Shared by the walk that ran out of time and by the warp exit. The caller must set
	// _levelExiting to 3 beforehand; the end of the transition hides the player and sets 4.
	void Player::StartLevelExitTransition(AnimState transition)
	{
		_controllable = false;
		_controllableTimeout = 0.0f;
		_currentSpecialMove = SpecialMoveType::None;
		SetUncancellableTransition(transition, [this]() {
			_renderer.SetVisitEnabled(false);
			_levelExiting = 4;
		});
		const std::size_t players = (_level != nullptr ? _level->GetPlayers().size() : 1);
		PlaySfx(PlayerSounds::WarpIn, 1.0f / float(std::max<std::size_t>(players, 1)));
		if (_level != nullptr) {
			_level->PlayerExecuteRumble(this, "Warp");
		}
		_liftForce = 0.0f;
		SetState(ActorState::Gravity, false);
		_velocity = Vorn::Vector2f();
		_pushForce = Vorn::Vector2f();
	}

	void Player::UpdateLevelExitAnimation()
	{
		if (_metadata == nullptr) {
			return;
		}
		const std::uint32_t previous = (_animation != nullptr ? _animation->State : 0);
		// The mask clears the lowest five bits among others, so adding 1 for walking can't carry
		// into the bits that are kept.
		std::uint32_t state = previous & 0xFFF03F60;
		if (std::fabs(_velocity.X) > Epsilon) {
			state += 1;
		}
		if (!IsGrounded()) {
			state += (_velocity.Y < 0.0f ? StateJump : StateFall);
		}
		SetAnimation(AnimState(state));
		// The landing is shown only for a player who comes down without sideways movement and with
		// no other pose bits left.
		if (IsGrounded() && state == 0 && (previous == StateFall || previous == StateFreefall)) {
			SetTransition(LandingTransition, true);
		}
	}

	// A fast warp moves the player at once and plays nothing. Any other goes through
	// PrepareForWarp and then ArriveFromWarp, either directly or when the warp-in animation has
	// ended.
	void Player::WarpToPosition(const Vorn::Vector2f& pos, WarpFlags flags)
	{
		// Flags the player does not read (the race's lap mark) reach the level unchanged.
		const Vorn::Vector2f previous = _position;
		if (hasFlag(flags, WarpFlags::Fast)) {
			SetPosition(pos);
			const Vorn::Vector2f moved = _position - previous;
			// Squares are compared to save a root: a move of (300, 0) gives 90000, above 62500,
			// and restarts the trail, while (200, 100) gives 50000 and does not.
			if (moved.X * moved.X + moved.Y * moved.Y > TrailBreakDistance * TrailBreakDistance) {
				_lastTrailPosition = pos;
			}
			if (_level != nullptr) {
				_level->HandlePlayerWarped(this, previous, flags);
			}
			return;
		}

		PrepareForWarp();
		if (hasFlag(flags, WarpFlags::SkipWarpIn)) {
			ArriveFromWarp(pos, flags);
			return;
		}
		PlaySfx(PlayerSounds::WarpIn);
		if (_level != nullptr) {
			_level->PlayerExecuteRumble(this, "Warp");
		}
		_controllable = false;
		_controllableTimeout = 0.0f;
		_currentSpecialMove = SpecialMoveType::None;
		// Position and flags are captured by value because the callback may run long after this
		// call has returned.
		SetUncancellableTransition(_isFreefall ? WarpOutFallingTransition : WarpOutTransition, [this, pos, flags]() { ArriveFromWarp(pos, flags); });
	}

	// Holds the player still, weightless and invulnerable until EndWarpArrival undoes it.
	void Player::PrepareForWarp()
	{
		if (_currentSpecialMove != SpecialMoveType::None) {
			EndSpecialMove();
		}
		SetState(ActorState::Gravity, false);
		SetState(ActorState::Invulnerable, true);
		if (_metadata != nullptr && _animation != nullptr && (_animation->State & (StateButtstomp | StateSpecialPose)) != 0) {
			SetAnimation(AnimState(_animation->State & ~(StateButtstomp | StateSpecialPose)));
		}
		_liftForce = 0.0f;
		_velocity = Vorn::Vector2f();
		_pushForce = Vorn::Vector2f();
		_firingPoseTime = 0.0f;
		// Legacy gameplay keeps the remaining copter time through the warp, and the arrival then
		// leaves gravity off for it.
		if (_level != nullptr && _level->IsReforged()) {
			_copterFramesLeft = 0.0f;
		}
		_pushFramesLeft = 0.0f;
		_renderer.SetRotation(0.0f);
		ClearMovementBookkeeping();
	}

	// Gives back what PrepareForWarp took. Gravity stays off while a modifier or copter time still
	// carries the player, and a frozen arrival gets its control back from the thaw instead.
	void Player::EndWarpArrival(WarpFlags flags)
	{
		SetState(ActorState::Invulnerable, false);
		if (_activeModifier == Modifier::None && !(_copterFramesLeft > 0.0f)) {
			SetState(ActorState::Gravity, true);
		}
		if (hasFlag(flags, WarpFlags::Freeze)) {
			Freeze(FrozenArrivalFrames);
		} else {
			_controllable = true;
			UpdateAnimationState(0.0f);
		}
	}

	void Player::ArriveFromWarp(const Vorn::Vector2f& pos, WarpFlags flags)
	{
		const Vorn::Vector2f previous = _position;
		Tiles::TileCollisionParams params;
		TryMoveTo(pos, 0x2, params);
		// Takes the position actually reached, which need not be the one asked for.
		_lastTrailPosition = _position;
		PlaySfx(PlayerSounds::WarpOut);
		if (_level == nullptr) {
			return;
		}
		_level->PlayerExecuteRumble(this, "Warp");
		_level->HandlePlayerWarped(this, previous, flags);
		// Judged after the move, since the space below the destination decides which arrival
		// animation fits.
		_isFreefall = _isFreefall || HasFreeSpaceBelow();
		_controllable = false;
		_currentSpecialMove = SpecialMoveType::None;
		_controllableTimeout = 0.0f;
		SetUncancellableTransition(_isFreefall ? WarpInFallingTransition : WarpInTransition, [this, flags]() { EndWarpArrival(flags); });
		if (!_level->IsReforged() && !hasFlag(flags, WarpFlags::Freeze)) {
			// Legacy gameplay gives the player back at once, after a moment's pause.
			SetState(ActorState::Invulnerable, false);
			if (_activeModifier == Modifier::None && !(_copterFramesLeft > 0.0f)) {
				SetState(ActorState::Gravity, true);
			}
			// The arrival animation goes on playing, and its end runs EndWarpArrival, which sets
			// the same state again.
			_controllableTimeout = Legacy::WarpArrivalControlFrames;
		}
	}
}
