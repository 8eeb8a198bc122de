// The character's model: construction with the defaults of its fields, activation as a character or
// a spectator, the character table and the ending, which gives back what the player holds of the
// level and of the content resolver.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Shared/Base/Log.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Zelk2/Actors/Environment/Bird.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>

namespace Zelk2::Actors
{
	namespace
	{
		// Rows are picked by position in GetCharacterInfo, so the order here and the cases there
		// must change together. The last row shares the sprite path of the first but has a flash
		// scale of 1.0 instead of 1.1 and no bored animations.
		constexpr Player::CharacterInfo Characters[] = {
			{Player::MetadataPaths[0], 1.1f, 5},
			{Player::MetadataPaths[1], 1.6f, 4},
			{Player::MetadataPaths[2], 1.3f, 3},
			{Player::MetadataPaths[3], 1.0f, 0},
			// Any other value: the Zelk sprites without its extras.
			{Player::MetadataPaths[0], 1.0f, 0},
		};

		/** Stops a sound player the character holds and lets it go. */
		void stopAndRelease(std::shared_ptr<Vorn::AudioBufferPlayer>& sound)
		{
			// An empty holder is skipped, so releasing a sound that never started, or releasing
			// one twice, does nothing.
			if (sound != nullptr) {
				sound->stop();
				sound = nullptr;
			}
		}
	}

	// The switch names each character instead of indexing with the number of `type`, so a value
	// outside the enumeration lands on the fallback row and never reads past the table. The
	// reference points into static data and stays valid however long it is kept.
	const Player::CharacterInfo& Player::GetCharacterInfo(PlayerType type) noexcept
	{
		switch (type) {
			case PlayerType::Zelk: return Characters[0];
			case PlayerType::Brix: return Characters[1];
			case PlayerType::Ivra: return Characters[2];
			case PlayerType::Zivo: return Characters[3];
			default: return Characters[4];
		}
	}

	// Members are initialised in their declaration order in Player.h, whatever the order written
	// here, so a new field belongs at the matching place in both. The sound players, the bird, the
	// modifier actor and the render commands are not listed and start empty. The palette slot
	// starts at -1, which lets the destructor run on a player that was never activated.
	Player::Player()
		: _carryingObject(nullptr), _playerIndex(0), _speedYAtFrameStart(0.0f), _jumpReleaseTime(0.0f), _pinballPaddleTime(0.0f),
		  _controllableTimeout(0.0f), _revUpCharge(0.0f), _revUpHoldCharge(0.0f), _revUpTaps(0), _revUpHoldTime(0.0f), _revUpFullTime(0.0f),
		  _revUpParticleTime(0.0f), _revUpRecoverTime(0.0f), _brakeState(0), _swingPhase(0.0f), _revUpLaunchTime(0.0f), _revUpLaunchSpeed(0.0f),
		  _revUpSoundTime(0.0f), _revUpSoundPitch(PlayerPhysics::RevUpSoundPitch), _copterFramesLeft(0.0f), _firingPoseTime(0.0f),
		  _pushFramesLeft(0.0f), _waterTransitionCooldown(0.0f), _waterSurfaceY(-1), _pinballLockTime(0.0f), _springCooldown(0.0f),
		  _furColor(PreferencesCache::PlayerColors), _paletteSlot(-1), _levelEntryFlags(0), _playerType(PlayerType::Zelk),
		  _playerTypeOriginal(PlayerType::Zelk), _playerTypeInitial(PlayerType::Zelk), _currentSpecialMove(SpecialMoveType::None), _levelExiting(0),
		  _activeModifier(Modifier::None), _isMoving(false), _wasMoving(false), _wasOnBelt(false), _wasPushing(false), _sidekickPushed(false),
		  _springSideBoost(0.0f), _airSideAcceleration(0.0f), _springLaunchTime(0.0f), _isSidekickProbing(false), _controllable(true),
		  _controllableExternal(true), _isLookingUp(false), _isCrouching(false), _isJumpHeld(false), _isFireHeld(false), _isRunning(false),
		  _toggleRunArmed(false), _isRevving(false), _isRevUpFull(false), _isRevUpAnimation(false), _isRevUpSoundPlaying(false), _isOnPole(false),
		  _isPushing(false), _isFreefall(false), _inWater(false), _isLifting(false), _isSpringJump(false), _isFlightCheat(false),
		  _isBrakeTransition(false), _isOnLedge(false), _isStartingBrakeTransition(false), _isSwayAnimation(false), _canDoubleJump(true),
		  _isJumpFromButton(false), _airJumpPressTime(0.0f), _isAirJumpPressFresh(true), _sidekickDelay(0.0f), _canFireInSidekick(false),
		  _isStandingOnPlayer(false), _isCarryingPlayer(false), _lives(0), _score(0), _checkpointAmbientLight(1.0f), _ambientLightTarget(1.0f),
		  _sugarRushLeft(0.0f), _sugarRushSparkleTime(0.0f), _invulnerableTrailTime(NoInvulnerableTrail), _levelStartGems{}, _gemStreak(0),
		  _gemStreakTime(0.0f), _bonusWarpCooldown(0.0f), _hangCooldown(0.0f), _invulnerableTime(0.0f), _blinkTime(0.0f), _jumpCooldown(0.0f),
		  _idleTime(0.0f), _landingSoundCooldown(PlayerPhysics::LandingSoundCooldownAtStart), _dashTime(0.0f), _isPoleDash(false),
		  _isSpringDash(false), _revUpDashActive(false), _runReleaseTime(0.0f), _sidekickTime(0.0f), _sidekickElapsed(0.0f), _externalPushTime(0.0f), _uppercutTime(0.0f), _poleCooldown(0.0f),
		  _noControlFlightTime(0.0f), _dizzyTime(0.0f), _shieldTime(0.0f), _weaponFlashTime(0.0f), _weaponFlashRandom(0), _weaponCooldown(0.0f),
		  _suspendType(SuspendType::None), _activeShield(ShieldType::None), _currentWeapon(WeaponType::Blaster), _weaponLoopSoundType(255),
		  _outlineRequest(0), _isJumpCut(false), _poleEnteredBySpring(false), _isJumpCutArmed(false), _isInFloatArea(false), _wasCrouching(false),
		  _isWeaponsEnabled(true), _isInBonusWarpArea(false), _lastEventTile(NoEventTile), _isOnUnleftExit(false), _isStandingStill(false)
	{
	}

	Player::~Player()
	{
		// The bird and the sounds are let go first, while every member still exists. The sounds
		// are stopped directly here, not through the level as StopHeldSound() does.
		SendBirdAway();
		stopAndRelease(_copterSound);
		stopAndRelease(_airboardSound);
		stopAndRelease(_airboardTurnSound);
		stopAndRelease(_revUpSound);
		stopAndRelease(_weaponLoopSound);
		// Slot 0 is a real slot and only a negative number means none, hence the comparison with
		// zero.
		if (_paletteSlot >= 0) {
			ContentResolver::Get().ReleasePlayerPalette(_paletteSlot);
		}
		_paletteSlot = -1;
		_weaponFlashCommand = nullptr;
		_shieldCommands.Behind = nullptr;
		_shieldCommands.Front = nullptr;
		_trail.clear();
		// This drops the player's own reference; the actor lives on if something else still shares
		// it.
		_modifierActor = nullptr;
	}

	bool Player::OnActivated(const ActorActivationDetails& details)
	{
		// Without parameters the player becomes Zelk with index 0. Otherwise two bytes are read,
		// so the block must hold at least that many. The type byte is cast unchecked: a value with
		// no case of its own gets the fallback row of the character table.
		const PlayerType type = (details.EventParams != nullptr ? PlayerType(details.EventParams[0]) : PlayerType::Zelk);
		_playerType = type;
		_playerTypeOriginal = type;
		_playerTypeInitial = type;
		_playerIndex = (details.EventParams != nullptr ? details.EventParams[1] : 0);

		// The path comes from `_playerType`, so the type has to be set before this call.
		RequestCharacterMetadata();
		// Missing metadata does not fail the activation: the starting animation is skipped and the
		// rest of the set-up still runs.
		if (_metadata != nullptr) {
			SetAnimation(AnimState(0x8));
		}
		RefreshColorPalette();

		// Ammunition and upgrades start afresh in every level; coins, food and gems are kept.
		for (PlayerInventory* inventory : {&_inventory, &_checkpointInventory}) {
			// Both inventories are reset, because a return to the checkpoint restores the second
			// one and would otherwise bring old ammunition back.
			std::fill(std::begin(inventory->weaponAmmo), std::end(inventory->weaponAmmo), std::uint16_t(0));
			std::fill(std::begin(inventory->weaponUpgrades), std::end(inventory->weaponUpgrades), std::uint8_t(0));
			// This has to follow the fill, which would set it to zero again. 0xFFFF is the largest
			// count the 16-bit field can hold.
			inventory->weaponAmmo[std::size_t(WeaponType::Blaster)] = 0xFFFF;
		}

		if (type == PlayerType::Spectator) {
			_maxHitPoints = 0;
			_hitPoints = 0;
			_renderer.SetVisitEnabled(false);
			_frameBounds = Vorn::AABBf();
			_hitbox = Vorn::AABBf();
			// One call gives all its flags the same value, so clearing and setting take two calls.
			SetState(ActorState::ShortTileProbe | ActorState::Solid | ActorState::BlockedBySolids, false);
			SetState(ActorState::PassThroughKindred | ActorState::KeepOnCheckpointReturn, true);
		} else {
			SetState(ActorState::PassThroughKindred | ActorState::ShortTileProbe | ActorState::Solid | ActorState::BlockedBySolids |
					ActorState::KeepOnCheckpointReturn,
				true);
			_maxHitPoints = 5;
			_hitPoints = 5;
		}

		_currentWeapon = WeaponType::Blaster;
		// The activation point serves as the first checkpoint until another replaces it.
		_checkpointPos = Vorn::Vector2f(float(details.Position.X), float(details.Position.Y));
		const float ambientLight = (_level != nullptr ? _level->GetDefaultAmbientLight() : 1.0f);
		_checkpointAmbientLight = ambientLight;
		_ambientLightTarget = ambientLight;
		// The trail measures from the spawn point, not from wherever the field stood before.
		_lastTrailPosition = _checkpointPos;
		return true;
	}

	std::int32_t Player::WholePixels(float value) noexcept
	{
		// The largest float below 2^31.
		constexpr float limit = 2147483520.0f;
		// Only NaN differs from itself, and it is sorted out first because std::clamp would pass
		// it through. Converting a float outside the int32 range is undefined, hence the clamp
		// before the cast. The cast drops the fraction towards zero: 12.9 gives 12, -12.9 gives
		// -12, and 1e10 gives 2147483520.
		return (value == value ? std::int32_t(std::clamp(value, -limit, limit)) : 0);
	}

	void Player::StopHeldSound(std::shared_ptr<Vorn::AudioBufferPlayer>& sound, Haxel::Containers::StringView identifier)
	{
		if (sound == nullptr) {
			return;
		}
		// With a level the stop goes through it, under the identifier; without one the sound is
		// stopped directly. The holder is emptied only afterwards, since the level receives a raw
		// pointer that the holder keeps alive during the call.
		if (_level != nullptr) {
			_level->StopSfx(this, identifier, sound.get());
		} else {
			sound->stop();
		}
		sound = nullptr;
	}

	void Player::RequestCharacterMetadata()
	{
		// ShouldUsePlayerPalette() answers with a colour, of which only zero or not matters here.
		// The result may be null, so users of `_metadata` check it first.
		_metadata = ContentResolver::Get().RequestMetadata(GetCharacterInfo(_playerType).MetadataPath, ShouldUsePlayerPalette() != 0);
	}

	bool Player::CanBeDeactivated()
	{
		return false;
	}

	bool Player::IsContinuousJumpEnabled()
	{
		// The preference is read at each call, so a change takes effect at the next question
		// without a new activation.
		return PreferencesCache::EnableContinuousJump;
	}

	bool Player::IsLedgeClimbEnabled()
	{
		return PreferencesCache::EnableLedgeClimbing;
	}

	bool Player::HasAnimation(AnimState state) const
	{
		// Missing metadata and a missing animation give the same answer, so callers need no null
		// check of their own.
		return _metadata != nullptr && _metadata->FindAnimation(state) != nullptr;
	}
}
