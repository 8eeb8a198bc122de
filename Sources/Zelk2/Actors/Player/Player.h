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
