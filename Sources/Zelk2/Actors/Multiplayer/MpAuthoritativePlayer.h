#pragma once

#include "Zelk2/Actors/Multiplayer/MpPlayer.h"

#include <memory>

namespace Zelk2::Actors::Multiplayer
{
	/**
		A player as the server keeps it, for a participant on this machine or a remote one: the server
		alone decides what happens to it (contacts between players, damage, shields, sugar rush) and
		tells the participants' clients.
	*/
	class MpAuthoritativePlayer : public MpPlayer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::MpAuthoritativePlayer, MpPlayer)

		/** Frames an attacker is remembered after its last hit. */
		static constexpr float AttackerMemoryFrames = 300.0f;
		/** Frames between two position packets of players pushed apart. */
		static constexpr float PushApartCooldownFrames = 6.0f;

		MpAuthoritativePlayer();
		~MpAuthoritativePlayer() override;

		/** Whether the player hurts what it touches: a running attack move, or sugar rush. */
		bool IsAttacking() const;

		bool OnHandleCollision(ActorBase* other) override;
		bool IsWeaponTarget(ActorBase* attacker) override;
		void OnUpdate(float timeMult) override;
		bool Respawn(const Vorn::Vector2f& pos) override;
		bool SetModifier(Modifier modifier, std::shared_ptr<ActorBase> decoration = {}) override;
		bool TakeDamage(std::int32_t amount, float pushForce = 0.0f, bool ignoreInvulnerable = false) override;
		bool AddLives(std::int32_t count) override;
		bool MorphTo(PlayerType type) override;
		bool SetPlayerType(PlayerType type) override;
		bool SetShield(ShieldType type, float time) override;
		bool IncreaseShieldTime(float time) override;
		void DecreaseShieldTime(float time) override;

		/** The player that hurt this one last; kept for AttackerMemoryFrames after the hit. */
		std::shared_ptr<Player> _lastAttacker;
		/** Frames left until the last attacker is forgotten. */
		float _attackerMemoryLeft = 0.0f;
		/**
			Damage is allowed, which is also to say the player's client stands where the server last put it:
			cleared when the player dies and when the server moves the player to a place the client must
			acknowledge, set again when the player is back in play. While it is clear the player takes no
			damage and is no weapon's target.
		*/
		bool _positionConfirmed = true;
		/** Set by a respawn or a warp; the next actor update marks the player's record so mirrors restart their history. */
		bool _teleported = false;
		/** Frames until two overlapping players may send their positions again. */
		float _pushApartCooldown = 0.0f;
		/** Set by the first update, which lets the player take part in actor collisions. */
		bool _firstUpdateDone = false;
		/** The sugar-rush state last reported to the peers. */
		bool _sugarRushReported = false;

	protected:
		/** Sends the shield's type and time to the peers when the level is a server outside a local session. */
		void reportShield();
		/** Whether `attacker` may hurt this player: any player with friendly fire, else one of another team. */
		bool isOpponent(const MpPlayer& attacker) const;
	};
}
