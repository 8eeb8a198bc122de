#pragma once

// The controllable character: its whole state, the small enumerations it shares with the pick-ups and the level, and its
// virtual operations after the thirty of ActorBase in their fixed order. Its physics are named once, in PlayerPhysics.h
// (both rule sets) with PlayerPhysicsLegacy.h and PlayerPhysicsReforged.h; each concern has its own source file:
// - the model, activation and the ending: Player.cpp
// - the frame, the movement step, water, the fire button and the spectator: Player.Update.cpp
// - the timers and what each does when it runs out, the speed trail among them: Player.Timers.cpp
// - the animation choice, with the braking machine, idling, ledges and the hang sway: Player.Animation.cpp
// - the run flag, walking, running, friction, swimming and flying input, gravity and jumping: Player.Movement.cpp
// - recolouring, the muzzle flash, the shield overlay, the lights and the sparkles: Player.Drawing.cpp
// - the buttstomp, uppercut, sidekicks and the rev-up with its dust: Player.SpecialMoves.cpp
// - score, health, lives, ammunition, upgrades, gems, shields, modifiers, morphs, the bird and the
//   weapon choice: Player.Inventory.cpp
// - contacts with other actors, floors, ceilings and walls, springs, stacking and the ledge climb:
//   Player.Contacts.cpp
// - damage, invulnerability, freezing, dying, the checkpoint return, respawning, leaving a level and
//   warps: Player.Damage.cpp
// - the copter ears' hover, hanging from hooks and vines, and the poles: Player.Hanging.cpp
// - the event tiles crossed in a frame and the float-up, belt and water-surface areas: Player.EventTiles.cpp
// - firing: the cost, the cooldown, the aim, the shots of every weapon and the shooting pose: Player.Weapons.cpp
// - the state record and what the player carries into the next level: Player.Snapshot.cpp

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/Player/PlayerInventory.h"
#include "Zelk2/Actors/PlayerType.h"
#include "Zelk2/Actors/WeaponType.h"
#include "Zelk2/ExitType.h"
#include "Zelk2/LevelInitialization.h"

#include <cstdint>
#include <iterator>
#include <memory>

namespace Vorn
{
	class RenderCommand;
}

namespace Zelk2::Actors::Environment
{
	class Bird;
}

namespace Zelk2::Actors
{
	/** The special move a player is making. */
	enum class SpecialMoveType : std::uint8_t
	{
		None = 0,
		Buttstomp = 1,
		Uppercut = 2,
		Sidekick = 3,
	};

	/** The shield a player wears. */
	enum class ShieldType : std::uint8_t
	{
		None = 0,
		Fire = 1,
		Water = 2,
		Lightning = 3,
	};

	/**
		Spawned by the level with the parameter bytes (player type, player index); the index is the
		slot of the level-initialisation record the player came from. The level never deactivates it;
		dying, respawning and level changes reuse the same object. Main thread.
	*/
	class Player : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Player, ActorBase)

		/** A movement modifier worn. */
		enum class Modifier : std::uint8_t
		{
			None = 0,
			Airboard = 1,
			Copter = 2,
			LizardCopter = 3,
		};

		/** How the character hangs; the tile map's hang values are these numbers (it names its 1 after vines, its 2 after hooks). */
		enum class SuspendType : std::uint8_t
		{
			None = 0,
			/** The character may move along it. */
			Hook = 1,
			/** The character hangs in place. */
			Vine = 2,
			SwingingVine = 3,
		};

		/** The muzzle flash and the shield overlay: made on first use, reused every frame. */
		struct ShieldCommands
		{
			std::unique_ptr<Vorn::RenderCommand> Behind;
			std::unique_ptr<Vorn::RenderCommand> Front;
		};

		/** One row of the character table. */
		struct CharacterInfo
		{
			Haxel::Containers::StringView MetadataPath;
			float FlashScale;
			std::int32_t BoredAnimations;
		};

		/** The metadata of every character, for the spawner's preload. */
		static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Interactive/PlayerZelk", "Interactive/PlayerBrix",
			"Interactive/PlayerIvra", "Interactive/PlayerZivo"};
		/**
			The metadata of each weapon's shots, by `WeaponType`: requested ahead of a weapon that may fire
			soon. Each path is the shot class's own (Player.Inventory.cpp).
		*/
		static const Haxel::Containers::StringView WeaponMetadataPaths[std::size_t(WeaponType::Count)];

		/** One swing around a pole: its completion swings again or lets go. */
		struct PoleSwing
		{
			bool Horizontal;
			/** Towards positive x (horizontal pole) or positive y (vertical pole). */
			bool Positive;
			/** The speed the character came with, along the pole's swing. */
			float EntrySpeed;
			std::int32_t SwingsLeft;
		};

		/**
			Test seam: the muzzle flash's own generator is seeded with `seed` from its next use on; 0 restores
			the seeding from the system clock. The flash's random value serves the drawing alone, so it never
			draws from the shared generator.
		*/
		static void SetWeaponFlashSeed(std::uint64_t seed) noexcept;

		/** The row of `type`: Zelk, Brix, Ivra, Zivo, and a fallback for any other value. */
		static const CharacterInfo& GetCharacterInfo(PlayerType type) noexcept;

		Player();
		~Player() override;

		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		bool CanBeDeactivated() override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		void OnUpdateHitbox() override;
		bool OnDraw(Vorn::RenderQueue& queue) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		void OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		void OnHitFloor(float timeMult) override;
		void OnHitCeiling(float timeMult) override;
		void OnHitWall(float timeMult) override;
		float GetEffectiveGravity(bool isRising, float gravity) override;

		// The character's own virtual operations, in their fixed order.

		/** The "Continuous Jump" preference: a held jump jumps again on landing and lets go of hooks. */
		virtual bool IsContinuousJumpEnabled();
		/** The "Ledge Climbing" preference. */
		virtual bool IsLedgeClimbEnabled();
		/** The level is being left through `exitType`; called every frame with null and None until it returns true. */
		virtual bool OnLevelChanging(ActorBase* initiator, ExitType exitType);
		/** Takes what the player carried out of the previous level, left through `exitType`. */
		virtual void ReceiveLevelCarryOver(ExitType exitType, const PlayerCarryOver& carryOver);
		/** What the player carries into the next level. */
		virtual PlayerCarryOver PrepareLevelCarryOver();
		/** Comes back to life at `pos`; false unless the player waits dead and hidden, as a level that did not bring it back leaves it. */
		virtual bool Respawn(const Vorn::Vector2f& pos);
		/** Moves the player to `pos`, at once or through the warp animations, and tells the level with every flag given. */
		virtual void WarpToPosition(const Vorn::Vector2f& pos, WarpFlags flags);
		/** What every animated warp does first: no special move, no gravity, invulnerable, still and upright. */
		void PrepareForWarp();
		/** The end of a warp's arrival: vulnerable, falling and in control again, or frozen with WarpFlags::Freeze. */
		void EndWarpArrival(WarpFlags flags);
		virtual bool SetModifier(Modifier modifier, std::shared_ptr<ActorBase> decoration = {});
		virtual void SetFlightCheat(bool enabled);
		/** False (and nothing happens) without an amount, without health, while invulnerable unless `ignoreInvulnerable`, or while leaving the level. */
		virtual bool TakeDamage(std::int32_t amount, float pushForce = 0.0f, bool ignoreInvulnerable = false);
		virtual bool Freeze(float time);
		virtual void SetInvulnerability(float time, std::int32_t type);
		virtual void AddScore(std::int32_t amount);
		virtual bool AddHealth(std::int32_t amount);
		virtual bool AddLives(std::int32_t count);
		virtual bool AddAmmo(WeaponType weapon, std::int16_t count);
		virtual void AddWeaponUpgrade(WeaponType weapon, std::uint8_t upgradeBits);
		virtual bool MorphTo(PlayerType type);
		/** Turns the player into another character. */
		virtual bool SetPlayerType(PlayerType type);
		virtual bool SetDizzyTime(float time);
		/**
			Sets the sugar rush to `frames`; a rush that was not running starts: the player glows, a pending
			outline switch is dropped (it would undo the glow) and the level starts the rush's music.
		*/
		void StartSugarRush(float frames);
		virtual bool SetShield(ShieldType type, float time);
		virtual bool IncreaseShieldTime(float time);
		virtual void DecreaseShieldTime(float time);
		/** The spectator's frame: a free camera moved by the axes. */
		virtual void UpdateSpectator(float timeMult);
		virtual void SetPushingSpeed(float timeMult, float speed);
		virtual void OnSpring(const Vorn::Vector2f& springPos, const Vorn::Vector2f& force, bool keepSpeedX, bool keepSpeedY, bool& removeSpecialMove);
		virtual void OnWaterSplash(const Vorn::Vector2f& pos, bool small);
		/** True when the player should show the shooting pose. */
		virtual bool FireWeapon(WeaponType weapon);
		virtual void OnWeaponFired();
		/** Selects a weapon; `reason` tells the player's own handling why. */
		virtual void SetCurrentWeapon(WeaponType weapon, std::int32_t reason);

		// The frame (Player.Update.cpp), its timers (Player.Timers.cpp) and its animation choice (Player.Animation.cpp).

		void UpdatePhysics(float timeMult);
		void UpdateTimersAndAnimation(float timeMult);
		void UpdateAnimationState(float timeMult);
		void UpdateBrakeState(bool standingStill);
		void UpdateFireInput(bool canFire);
		void StopWeaponLoopSound();

		// Movement and jumping (Player.Movement.cpp).

		/** The run flag from the Run action, held or toggled by the "Toggle Run" preference. */
		void UpdateRunFlag();
		void UpdateHorizontalMovement(float timeMult);
		void UpdateVerticalInput(float timeMult);
		/** The on-foot Up, Down and Jump handling, with whether the character was grounded and crouched when the frame began. */
		void UpdateOnFootInput(float timeMult, bool groundedAtFrameStart);
		void UpdateJump(float timeMult);
		/** The Legacy limits of the movement step, written before it. */
		void UpdateSpeedLimits(float timeMult);
		std::int32_t GetBeltAcceleration();
		/** Grounded: the Grounded bit or something carrying the character. */
		bool IsGrounded() const noexcept
		{
			return GetState(ActorState::Grounded) || _carryingObject != nullptr;
		}

		// Special moves and rev-up (Player.SpecialMoves.cpp); hanging and poles (Player.Hanging.cpp); event tiles (Player.EventTiles.cpp).

		/** The running move's frame, then the copter ears' hover. */
		void UpdateSpecialMove(float timeMult);
		void UpdateRevUp(float timeMult);
		void EndRevUp();
		static void CreateRevUpParticles(ILevelHandler* level, Resources::Metadata* metadata, const Vorn::Vector2f& pos, std::uint16_t layer,
			bool facingLeft, float intensity);
		void StartSidekickDash();
		/** An airborne Buttstomp press starts the move. */
		void StartButtstomp();
		/** Zelk's crouch move. */
		void StartUppercut();
		/** Brix's crouch move. */
		void StartSidekick();
		void EndSpecialMove();
		/** Whether a touch by the character counts as an attack on what it touches. */
		bool IsInDamagingState();
		/** Takes the pole of the event tile met at `pos`; false, with nothing changed, when the character cannot take it. */
		bool StartPole(bool horizontal, const Vorn::Vector2f& pos);
		/** The completion of the first swing around a pole. */
		void ContinuePoleSwing(const PoleSwing& swing);
		/** The completion of every later swing: another swing, or the release with its boost. */
		void UpdatePole(const PoleSwing& swing);
		/** The hang search of the frame: attaching, re-attaching or letting go. */
		void UpdateHanging(float timeMult);
		/** Applies the event tile at `pos`; `flags` bit 0 entering it, bit 1 staying in it. True when the walk along the path must stop. */
		bool HandleEventTiles(std::uint32_t flags, bool& canFire, std::int32_t& waterSurfaceY, Vorn::Vector2f pos);
		/** The event-tile step of the frame: the tiles crossed since its start, the float-up, belt and water-surface areas; the answer is whether the character may fire. */
		bool UpdateEventTiles(float timeMult);

		// Contacts (Player.Contacts.cpp).

		/** Pushes this player and `other` apart when their hitboxes overlap; false when they do not (or, `horizontalOnly`, not sideways). */
		bool ResolvePlayerOverlap(Player* other, bool horizontalOnly);
		/** Stands on the player found at the feet (snapping onto it with `snap`); true while standing on one. */
		bool TryStandOnPlayer(float timeMult, bool snap);
		/** Whether the space below the character is open: a buttstomp may start, a warp arrives in free fall. */
		bool HasFreeSpaceBelow();

		// Damage, dying and warps (Player.Damage.cpp).

		/** SetInvulnerability() that never shortens a running invulnerability and keeps its effect. */
		void ExtendInvulnerability(float time, std::int32_t type);
		void PlayDyingSequence();

		// Inventory (Player.Inventory.cpp).

		void SwitchToNextWeapon();
		/** Adds `count` gems of kind `gemType` (0 to 3) with the rising pick-up sound of a streak. */
		void AddGems(std::uint8_t gemType, std::int32_t count);
		/** A bird companion of `birdType` at `pos`, replacing the one the player had; true. */
		bool SpawnBird(std::uint8_t birdType, const Vorn::Vector2f& pos);

		// Weapons (Player.Weapons.cpp).

		/**
			Where a shot starts (whole pixels, two layers below the player), the gun spot it flies from and
			its angle, after the shooting pose is shown. The Thunderbolt's beam asks it every frame to follow
			the gun.
		*/
		void GetAimedWeaponSpot(Vorn::Vector3i& initialPos, Vorn::Vector2f& gunspotPos, float& angle);
		/** The shooting variant of the animation shown, or the nearest one that has a gun spot. */
		void SetShootingAnimation();
		void FireWeaponBlaster();
		void FireWeaponBouncer();
		void FireWeaponFreezer();
		void FireWeaponSeeker();
		void FireWeaponRF();
		void FireWeaponToaster();
		void FireWeaponTNT();
		void FireWeaponPepper();
		void FireWeaponElectro();
		/** True: the beam is always fired once the caller allowed it. */
		bool FireWeaponThunderbolt();
		void FireWeaponShieldFire();
		void FireWeaponShieldWater();
		void FireWeaponShieldLightning();

		// Palette, drawing and lights (Player.Drawing.cpp).

		/** The colour to recolour with, 0 for none. */
		std::uint32_t ShouldUsePlayerPalette();
		void RefreshColorPalette();
		static void DrawShieldEffect(Vorn::RenderQueue& queue, ShieldType type, Resources::Metadata* metadata, const Vorn::Vector2f& pos,
			std::uint16_t layer, ShieldCommands& commands, float shieldTime, float levelTime);
		static void CreateSparkleDebris(ILevelHandler* level, Resources::Metadata* metadata, const Vorn::Vector2f& pos, std::uint16_t layer);
		/** The shield overlay's alpha: it fades over the last 100 frames of shield time. */
		static float GetShieldOverlayAlpha(float shieldTime) noexcept;
		/** The shield overlay's scale: 0.6 at the end of the shield time, growing to 1 over the 25 frames before. */
		static float GetShieldOverlayScale(float shieldTime) noexcept;
		/** Whether the muzzle flash is drawn: flash time left, out of water, no transition, a gun spot and the flash animation. */
		bool IsWeaponFlashShown() const;

		/** Trail lights added in one frame at most; a position that jumped farther is not traced. */
		static constexpr std::int32_t MaxTrailLightsPerFrame = 16;
		/** Points of the path sampled for event tiles in one frame at most. */
		static constexpr std::int32_t MaxEventTileSamples = 16;
		/** The event tile visited last before any is: no tile of a map. */
		static constexpr Vorn::Vector2i NoEventTile = Vorn::Vector2i(INT32_MIN, INT32_MIN);
		/** `_invulnerableTrailTime` while no afterimage trail runs. */
		static constexpr float NoInvulnerableTrail = -1.0e12f;

		ActorBase* _carryingObject;
		std::int32_t _playerIndex;
		float _speedYAtFrameStart;
		float _jumpReleaseTime;
		float _pinballPaddleTime;
		float _controllableTimeout;
		float _revUpCharge;
		float _revUpHoldCharge;
		std::int32_t _revUpTaps;
		float _revUpHoldTime;
		float _revUpFullTime;
		float _revUpParticleTime;
		float _revUpRecoverTime;
		std::int32_t _brakeState;
		float _swingPhase;
		float _revUpLaunchTime;
		float _revUpLaunchSpeed;
		float _revUpSoundTime;
		float _revUpSoundPitch;
		float _copterFramesLeft;
		float _firingPoseTime;
		float _pushFramesLeft;
		float _waterTransitionCooldown;
		std::int32_t _waterSurfaceY;
		float _pinballLockTime;
		float _springCooldown;
		std::uint32_t _furColor;
		std::int32_t _paletteSlot;
		std::uint8_t _levelEntryFlags;
		PlayerType _playerType;
		/** The character a zivo turns back into. */
		PlayerType _playerTypeOriginal;
		PlayerType _playerTypeInitial;
		SpecialMoveType _currentSpecialMove;
		std::int32_t _levelExiting;
		Modifier _activeModifier;
		bool _isMoving;
		bool _wasMoving;
		bool _wasOnBelt;
		bool _wasPushing;
		bool _sidekickPushed;
		float _springSideBoost;
		float _airSideAcceleration;
		float _springLaunchTime;
		bool _isSidekickProbing;
		bool _controllable;
		bool _controllableExternal;
		bool _isLookingUp;
		bool _isCrouching;
		bool _isJumpHeld;
		bool _isFireHeld;
		bool _isRunning;
		bool _toggleRunArmed;
		bool _isRevving;
		bool _isRevUpFull;
		bool _isRevUpAnimation;
		bool _isRevUpSoundPlaying;
		bool _isOnPole;
		bool _isPushing;
		bool _isFreefall;
		bool _inWater;
		bool _isLifting;
		bool _isSpringJump;
		bool _isFlightCheat;
		bool _isBrakeTransition;
		bool _isOnLedge;
		bool _isStartingBrakeTransition;
		bool _isSwayAnimation;
		bool _canDoubleJump;
		bool _isJumpFromButton;
		float _airJumpPressTime;
		bool _isAirJumpPressFresh;
		float _sidekickDelay;
		bool _canFireInSidekick;
		bool _isStandingOnPlayer;
		bool _isCarryingPlayer;
		std::shared_ptr<Vorn::AudioBufferPlayer> _copterSound;
		std::shared_ptr<Vorn::AudioBufferPlayer> _airboardSound;
		std::shared_ptr<Vorn::AudioBufferPlayer> _airboardTurnSound;
		std::shared_ptr<Vorn::AudioBufferPlayer> _revUpSound;
		std::int32_t _lives;
		std::int32_t _score;
		PlayerInventory _inventory;
		PlayerInventory _checkpointInventory;
		Vorn::Vector2f _checkpointPos;
		float _checkpointAmbientLight;
		/** The ambient light the player's view fades towards. */
		float _ambientLightTarget;
		float _sugarRushLeft;
		float _sugarRushSparkleTime;
		float _invulnerableTrailTime;
		std::int32_t _levelStartGems[4];
		std::int32_t _gemStreak;
		float _gemStreakTime;
		float _bonusWarpCooldown;
		std::shared_ptr<Environment::Bird> _bird;
		std::shared_ptr<ActorBase> _modifierActor;
		Haxel::Containers::SmallVector<LightEmitter, 0> _trail;
		std::unique_ptr<Vorn::RenderCommand> _weaponFlashCommand;
		ShieldCommands _shieldCommands;
		std::shared_ptr<Vorn::AudioBufferPlayer> _weaponLoopSound;
		Vorn::Vector2i _lastPoleTile;
		Vorn::Vector2f _lastTrailPosition;
		float _hangCooldown;
		float _invulnerableTime;
		float _blinkTime;
		float _jumpCooldown;
		float _idleTime;
		float _landingSoundCooldown;
		float _dashTime;
		bool _isPoleDash;
		bool _isSpringDash;
		bool _revUpDashActive;
		float _runReleaseTime;
		float _sidekickTime;
		float _sidekickElapsed;
		float _externalPushTime;
		float _uppercutTime;
		float _poleCooldown;
		float _noControlFlightTime;
		float _dizzyTime;
		float _shieldTime;
		float _weaponFlashTime;
		std::uint16_t _weaponFlashRandom;
		float _weaponCooldown;
		SuspendType _suspendType;
		ShieldType _activeShield;
		WeaponType _currentWeapon;
		std::uint8_t _weaponLoopSoundType;
		std::int32_t _outlineRequest;
		bool _isJumpCut;
		bool _poleEnteredBySpring;
		bool _isJumpCutArmed;
		bool _isInFloatArea;
		bool _wasCrouching;
		bool _isWeaponsEnabled;
		bool _isInBonusWarpArea;
		/** The event tile visited last, so that a tile is entered once however long the character stays; NoEventTile after a warp or a death. */
		Vorn::Vector2i _lastEventTile;
		/** Standing on an exit not left yet (back from a special level): an end-of-level event under the player is ignored. */
		bool _isOnUnleftExit;

	private:
		/** `value` truncated to whole pixels, kept inside the int32 range (0 for a value that is not a number): the water level and positions come from saved states. */
		static std::int32_t WholePixels(float value) noexcept;
		/** The character's metadata, for palette use when it is recoloured. */
		void RequestCharacterMetadata();
		/** The copter ears' hover, at the end of the special-move update. */
		void UpdateCopterEars(float timeMult);
		/** The rev-up's reset: charge, taps, times and flags, the sped-up animation and the "RevUp" sound. */
		void ResetRevUp();
		/** The renderer plays the shown animation at its own duration again. */
		void RestoreAnimationDuration();
		/** Sends the bird companion away (it flies off) and lets go of it. */
		void SendBirdAway();
		/** A hurting contact: damage, or the shield takes it. */
		void TakeHurtingContact(float pushForce);
		/** The ledge climb a wall bump may start; false when it does not. */
		bool TryLedgeClimb();
		/** A hold on a swinging vine ends: the character falls free. */
		void EndSwingingVineHold();
		/** The end of the dying animation: game over, or the checkpoint with the inventory restored. */
		void AfterDying();
		/** The arrival of an animated warp at `pos`, after the departure. */
		void ArriveFromWarp(const Vorn::Vector2f& pos, WarpFlags flags);
		/** The movement bookkeeping a warp or a respawn clears. */
		void ClearMovementBookkeeping();
		/** The level exit's walking animation, while the character walks out or waits. */
		void UpdateLevelExitAnimation();
		/** The exit animation starts: `transition` over a still character, Hide() at its end. */
		void StartLevelExitTransition(AnimState transition);
		/** Stops a sound player the character holds, under `identifier`, and lets it go. */
		void StopHeldSound(std::shared_ptr<Vorn::AudioBufferPlayer>& sound, Haxel::Containers::StringView identifier);
		/** The water step of the frame. */
		void UpdateWater(float timeMult);
		/** The speed trail of the timer step. */
		void UpdateTrail(float timeMult);
		/** Whether the character's metadata has the animation of `state`. */
		bool HasAnimation(AnimState state) const;
		/** The jump button, after Up and Down. */
		void UpdateJumpButton(float timeMult);
		/** The Brix double jump; false when it is not allowed. */
		bool TryDoubleJump(float timeMult);
		/** The jump of a character lifting another player: it throws the one on its head. */
		void ThrowPlayerOnHead();
		/** The Zelk and Ivra copter ears. */
		void TryCopterEars();
		/** The idle time towards a bored animation. */
		void UpdateIdle(float timeMult);
		/** The teetering on a ledge, for an idle character. */
		void UpdateLedge();
		/** The hang sway of hooks, vines and the lizard copter. */
		void UpdateHangSway(float timeMult);
		/** Starts a brake transition, marking it so that the one it replaces does nothing. */
		void StartBrakeTransition(AnimState state);
		/** The completion of a brake transition: advances the machine while standing still persists. */
		void OnBrakeTransitionEnded();
		/** Standing still, as the last animation choice found it. */
		bool _isStandingStill;
	};
}
