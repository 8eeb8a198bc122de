#pragma once

// The base of every actor that hurts or is hurt like an enemy: enemies, their projectiles and
// companions, hazards and, through the boss base, every boss. It settles damage from shots, TNT,
// falling poles and push boxes, the freezing rules, the short hurt blink, the score for the player
// who killed it, health by difficulty, the random drop of a dying enemy, a walker's start, its
// settling onto the ground and its step, and the enemy's part of the state record.

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Enemies
{
	/** Never made bare: every enemy class builds it inside its own creator. */
	class EnemyBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::EnemyBase, ActorBase)

		/** Frames of the hurt blink after a hit that leaves the enemy alive. */
		static constexpr float HurtBlinkFrames = 6.0f;

		EnemyBase();
		~EnemyBase() override;

		/** Damage by shots, TNT and (in Reforged gameplay) falling poles and push boxes; then the freezing rules. */
		bool OnHandleCollision(ActorBase* other) override;
		/** False while invulnerable, else `_isWeaponTarget`. */
		bool IsWeaponTarget(ActorBase* attacker) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** Starts the hurt blink, unless frozen. */
		void OnHealthChanged(ActorBase* collider) override;
		/** The score to the collider, then the base's dying handling. */
		bool OnPerish(ActorBase* collider) override;
		/** The movement step, the hitbox, the freeze countdown and the blink countdown. */
		void OnUpdate(float timeMult) override;

		/** Health and maximum health from `baseHealth`: 60 % on Easy, 140 % on Hard, never below 1. */
		virtual void SetHealthByDifficulty(std::int32_t baseHealth);

		/** Gives `_scoreValue` to the player behind `collider` (itself, or the owner of its shot or charge) and clears it. */
		void AddScoreToCollider(ActorBase* collider);
		/** Half of the time nothing; else a carrot, a fast-fire pick-up or a gem where the enemy stands. */
		void TryGenerateRandomDrop();
		/** At activation: moves a walker up out of the ground, or down onto it by at most 40 pixels. */
		void PlaceOnGround();
		/** Whether a walker may step `offsetX` pixels sideways: no wall, no stop marker, ground ahead. */
		bool CanMoveToPosition(float offsetX);

		/** Homing shots and explosives aim at the enemy. */
		bool _isWeaponTarget;
		/** A player touching the enemy is hurt. */
		bool _canHurtPlayer;
		/** Points for the player who kills it; set by each class, cleared once given. */
		std::uint32_t _scoreValue;
		/** Frames left of the hurt blink. */
		float _hurtBlinkTime;

	protected:
		/** A walker's vertical speed under this counts as none. */
		static constexpr float Epsilon = 1.1920929e-07f;

		/** What a walker starts with: its health before the difficulty, its score, its look and its pace. */
		struct WalkerStart
		{
			std::int32_t BaseHealth;
			std::uint32_t Score;
			Haxel::Containers::StringView MetadataPath;
			AnimState Walk;
			/** Pixels per frame, to the side it faces. */
			float Speed;
		};

		/**
			One frame of the hurt blink: when it runs out the enemy is drawn plainly again. The standard step
			runs it after the frozen time; an enemy with its own step runs it where its rules say.
		*/
		void CountDownHurtBlink(float timeMult);
		/**
			The frame start of an enemy that moves by its own rules, without the standard step: the hitbox,
			the hurt blink, then the frozen time. True while still frozen: nothing else happens this frame.
		*/
		bool StartFrameWithoutMovement(float timeMult);

		/**
			A walker's activation: health and score, its metadata, a random facing, its walk at its pace,
			then, when it falls and meets tiles, PlaceOnGround(). The state bits that change how it meets
			the ground (the short tile probe) are set before.
		*/
		void StartWalker(const WalkerStart& start);
		/**
			The walker's step, on the ground: refused for the first time, it turns about and walks at `speed`
			the other way; refused again, it rises 2 pixels. True when it turned.
		*/
		bool TakeWalkerStep(float speed, bool& stuck);
		/**
			The walker's step for a class with a rule of its own for a refused step: true when the step of
			4 × the horizontal speed is refused for the first time (that rule applies then); refused again,
			the walker rises 2 pixels.
		*/
		bool IsWalkerStepBlocked(bool& stuck);
		/** `value` by facing: negative when facing left. */
		float ByFacing(float value) const noexcept
		{
			return (IsFacingLeft() ? -value : value);
		}
		/** The first player in the level's order with health whose centre distance d has minDistance < d and d < maxDistance (or d <= it). */
		Player* FindFirstLivingPlayer(float minDistance, float maxDistance, bool maxInclusive);
		/** A coordinate truncated to whole pixels, kept inside the int32 range (0 for one that is not a number). */
		static std::int32_t WholePixels(float value) noexcept;
		/** Stores `value` in `target` when it is finite; false when it was refused. */
		static bool ApplyStoredFloat(float& target, float value) noexcept;
		/** One warning for a state record whose fields of the class were not all applied. */
		void WarnRefusedState(const char* className) const;

		/** The standard dying of an enemy: debris, the common "Splat", the random drop, the score, the base's handling. */
		bool PerishAsEnemy(ActorBase* collider);
	};
}
