#pragma once

// The controllable character. This is its least form: what the level reads and writes of a
// player when it spawns one and hands over what the previous level left it. Movement, input,
// weapons and drawing come with the player's own work.

#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/PlayerType.h"
#include "Zelk2/Actors/WeaponType.h"
#include "Zelk2/ExitType.h"
#include "Zelk2/LevelInitialization.h"

#include <cstdint>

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

	/**
		Spawned by the level with the parameter bytes (player type, player index); the index is the
		slot of the level-initialisation record the player came from. Main thread.
	*/
	class Player : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Player, ActorBase)

		Player();
		~Player() override;

		bool OnActivated(const ActorActivationDetails& details) override;

		/** The level is being left through `exitType`; called every frame with null and None until it returns true. */
		virtual bool OnLevelChanging(ActorBase* initiator, ExitType exitType);
		/** Takes what the player carried out of the previous level, left through `exitType`. */
		virtual void ReceiveLevelCarryOver(ExitType exitType, const PlayerCarryOver& carryOver);
		/** What the player carries into the next level. */
		virtual PlayerCarryOver PrepareLevelCarryOver();
		/** Turns the player into another character. */
		virtual void SetPlayerType(PlayerType playerType);
		/** Selects a weapon; `reason` tells the player's own handling why (none yet). */
		virtual void SetCurrentWeapon(WeaponType weaponType, std::int32_t reason);
		/** Moves the player to `pos` and tells the level; the least form has no warp animation. */
		virtual void WarpToPosition(const Vorn::Vector2f& pos, WarpFlags flags);

		// What the level's cheats and checkpoints change; the least form only keeps the values.

		/** Takes `amount` of health (all of it for a huge amount); `ignoreInvulnerability` hurts through invulnerability. */
		virtual bool TakeDamage(std::int32_t amount, float pushForce, bool ignoreInvulnerability);
		/** Keeps the player invulnerable for `frames` frames of kind `type`. */
		virtual void SetInvulnerability(float frames, std::uint8_t type);
		virtual void AddAmmo(WeaponType weaponType, std::int16_t count);
		virtual void AddLives(std::int32_t count);
		virtual void AddWeaponUpgrade(WeaponType weaponType, std::uint8_t upgrade);
		/** Turns the player into `playerType`; false when the change is refused. */
		virtual bool MorphTo(PlayerType playerType);
		/** Shield type 0 to 4 (0 removes it) for `frames` frames. */
		virtual void SetShield(std::uint8_t shieldType, float frames);
		virtual void SetFlightCheat(bool enabled);
		/** The player's movement modifier; `decoration` is the actor that shows it, or null. */
		virtual void SetModifier(std::uint8_t modifier, ActorBase* decoration);
		/** A bird companion of `birdType` at `pos`; false when the player has one. */
		virtual bool SpawnBird(std::uint8_t birdType, const Vorn::Vector2f& pos);

		std::int32_t _playerIndex;
		PlayerType _playerType;
		/** The character the player had before its last change of character. */
		PlayerType _playerTypeOriginal;
		std::int32_t _lives;
		std::int32_t _score;
		std::int32_t _coins;
		std::int32_t _foodEaten;
		std::int32_t _gems[4];
		std::uint16_t _weaponAmmo[std::size_t(WeaponType::Count)];
		std::uint8_t _weaponUpgrades[std::size_t(WeaponType::Count)];
		WeaponType _currentWeapon;
		/** The ambient light the player's view fades towards. */
		float _ambientLightTarget;
		Vorn::Vector2f _checkpointPos;
		float _checkpointLight;
		/** The character the player becomes at its checkpoint. */
		PlayerType _checkpointPlayerType;
		// The checkpoint's copy of the inventory, from the coins to the upgrades.
		std::int32_t _checkpointCoins;
		std::int32_t _checkpointFoodEaten;
		std::int32_t _checkpointGems[4];
		std::uint16_t _checkpointWeaponAmmo[std::size_t(WeaponType::Count)];
		std::uint8_t _checkpointWeaponUpgrades[std::size_t(WeaponType::Count)];
		/** Gems gained in a special level, added when the player returns from it. */
		std::int32_t _gemsPending[4];
		/** Gems taken in a row, and the frames until the row ends. */
		std::int32_t _gemsStack;
		float _gemsTimer;
		/** Frames of sugar rush left. */
		float _sugarRushLeft;
		/** Frames of invulnerability left, and its kind. */
		float _invulnerableTime;
		std::uint8_t _invulnerableType;
		std::uint8_t _activeShield;
		float _activeShieldTime;
		std::uint8_t _activeModifier;
		bool _isFlightCheat;
		bool _hasBird;
		/** Standing on an exit not left yet: an end-of-level event under the player is ignored. */
		bool _isOnUnleftExit;
		// What the legacy camera reads of the player's motion; the player's own movement keeps them.
		SpecialMoveType _currentSpecialMove;
		/** The player runs (the Run action). */
		bool _isRunning;
		/** A rev-up dash: set with its time when the dash is launched. */
		bool _isRevUp;
		float _revUpTime;
		/** Frames the player keeps running after a dash. */
		float _runTimeAfterDash;
	};
}
