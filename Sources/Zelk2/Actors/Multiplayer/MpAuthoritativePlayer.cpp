#include "Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h"

#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"

namespace Zelk2::Actors::Multiplayer
{
	namespace
	{
		/** Shield frames a hit costs; a shield with no more than that left lets the hit through. */
		constexpr float ShieldCostPerHit = 300.0f;
		/** Frames a Freezer shot of an opponent freezes a player. */
		constexpr float FreezerHitFrames = 180.0f;
		/** The sideways push of a hit, away from what hit. */
		constexpr float HitPush = 4.0f;
		/** No remote actor stands for the decoration. */
		constexpr std::uint32_t NoRemoteActor = 0xFFFFFFFFu;
		/** A `PlayerSetProperty` payload's widest var-uint32 or var-int32. */
		constexpr std::int64_t MaxVariableIntSize = 5;

		/** Whether the server's configuration lets players stand on each other. */
		bool playersMayStack(Zelk2::Multiplayer::MpLevelHandler& level)
		{
			const Zelk2::Multiplayer::ServerConfiguration* configuration = level.GetServerConfiguration();
			if (configuration == nullptr) {
				return false;
			}
			if (configuration->PlayerStacking.IsSet) {
				return configuration->PlayerStacking.Value;
			}
			return configuration->GameMode == Zelk2::Multiplayer::MpGameMode::Cooperation;
		}
	}

	MpAuthoritativePlayer::MpAuthoritativePlayer() = default;

	MpAuthoritativePlayer::~MpAuthoritativePlayer() = default;

	bool MpAuthoritativePlayer::IsAttacking() const
	{
		switch (_currentSpecialMove) {
			case SpecialMoveType::Uppercut:
			case SpecialMoveType::Sidekick: return true;
			// The stomp hurts once it falls, not while it winds up.
			case SpecialMoveType::Buttstomp:
				if (_transition == nullptr) {
					return true;
				}
				break;
			default: break;
		}
		return _sugarRushLeft > 0.0f;
	}

	bool MpAuthoritativePlayer::isOpponent(const MpPlayer& attacker) const
	{
		Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel();
		const Zelk2::Multiplayer::ServerConfiguration* configuration = (level != nullptr ? level->GetServerConfiguration() : nullptr);
		if (configuration != nullptr && configuration->FriendlyFire) {
			return true;
		}
		// A player of no participant is nobody's opponent.
		return _peerDescriptor != nullptr && attacker._peerDescriptor != nullptr && _peerDescriptor->Team != attacker._peerDescriptor->Team;
	}

	bool MpAuthoritativePlayer::OnHandleCollision(ActorBase* other)
	{
		Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel();
		if (other == nullptr || level == nullptr) {
			return Player::OnHandleCollision(other);
		}

		MpAuthoritativePlayer* otherPlayer = other->As<MpAuthoritativePlayer>();
		if (otherPlayer != nullptr && _hitPoints > 0 && otherPlayer->_hitPoints > 0 && !IsAttacking() && !otherPlayer->IsAttacking()) {
			// Players that stack are only pushed apart sideways. They are pushed every frame, but their
			// clients hear of it at most every few frames.
			if (ResolvePlayerOverlap(otherPlayer, playersMayStack(*level)) && _pushApartCooldown <= 0.0f) {
				_pushApartCooldown = PushApartCooldownFrames;
				otherPlayer->_pushApartCooldown = PushApartCooldownFrames;
				level->SendPlayerPosition(this);
				level->SendPlayerPosition(otherPlayer);
			}
		}

		MpPlayer* attacker = MpPlayer::FromActor(other);
		if (attacker == nullptr || attacker == this || _hitPoints <= 0 || !isOpponent(*attacker)) {
			// A player's own shot or charge, a team mate, or something no player is behind.
			return Player::OnHandleCollision(other);
		}

		const bool isPlayer = (other->As<Player>() != nullptr);
		if (isPlayer) {
			if (IsAttacking()) {
				// The other player is offered the contact with the roles the other way round.
				return false;
			}
			if (otherPlayer == nullptr || !otherPlayer->IsAttacking()) {
				return true;
			}
		}

		_lastAttacker = std::static_pointer_cast<Player>(attacker->weak_from_this().lock());
		_attackerMemoryLeft = AttackerMemoryFrames;
		if (_shieldTime > ShieldCostPerHit) {
			DecreaseShieldTime(ShieldCostPerHit);
		} else if (other->CastTo(TypeIds::FreezerShot) != nullptr) {
			Freeze(FreezerHitFrames);
		} else {
			TakeDamage(1, _position.X > other->_position.X ? HitPush : -HitPush, false);
		}
		if (!isPlayer) {
			other->Perish();
		}
		return true;
	}

	bool MpAuthoritativePlayer::IsWeaponTarget(ActorBase* attacker)
	{
		if (!_positionConfirmed || _hitPoints <= 0) {
			return false;
		}
		MpPlayer* player = MpPlayer::FromActor(attacker);
		return player != nullptr && player != this && isOpponent(*player);
	}

	void MpAuthoritativePlayer::OnUpdate(float timeMult)
	{
		Player::OnUpdate(timeMult);

		if (!_firstUpdateDone) {
			_firstUpdateDone = true;
			// Players meet actors only once they are in play; a spectator never does.
			if (_playerType != PlayerType::Spectator) {
				SetState(ActorState::ActorCollisions, true);
			}
		}
		if (_pushApartCooldown > 0.0f) {
			_pushApartCooldown -= timeMult;
		}
		if (_attackerMemoryLeft > 0.0f) {
			_attackerMemoryLeft -= timeMult;
			if (_attackerMemoryLeft <= 0.0f) {
				_lastAttacker = nullptr;
			}
		}

		const bool sugarRush = (_sugarRushLeft > 0.0f);
		if (sugarRush != _sugarRushReported) {
			_sugarRushReported = sugarRush;
			Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel();
			if (level != nullptr && _peerDescriptor != nullptr) {
				Zelk2::Multiplayer::PacketWriter writer(1 + 2 * MaxVariableIntSize);
				writer.WriteValue<std::uint8_t>(std::uint8_t(Zelk2::Multiplayer::PlayerPropertyType::SugarRush));
				writer.WriteVariableUint32(std::uint32_t(_playerIndex));
				writer.WriteVariableInt32(sugarRush ? Zelk2::Multiplayer::ToWhole(_sugarRushLeft) : 0);
				level->SendPlayerPropertyToOwnAndInGame(this, writer.GetPayload());
			}
		}
	}

	bool MpAuthoritativePlayer::Respawn(const Vorn::Vector2f& pos)
	{
		// A player that is not waiting dead is left alone.
		if (!Player::Respawn(pos)) {
			return false;
		}
		_teleported = true;
		return true;
	}

	bool MpAuthoritativePlayer::SetModifier(Modifier modifier, std::shared_ptr<ActorBase> decoration)
	{
		const ActorBase* decorationActor = decoration.get();
		if (!Player::SetModifier(modifier, std::move(decoration))) {
			return false;
		}
		Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel();
		if (level == nullptr || !level->IsServer() || level->IsLocalSession()) {
			return true;
		}
		const std::uint32_t id = (decorationActor != nullptr ? level->GetRemotingActorId(decorationActor) : 0);
		Zelk2::Multiplayer::PacketWriter writer(2 + 2 * MaxVariableIntSize);
		writer.WriteValue<std::uint8_t>(std::uint8_t(Zelk2::Multiplayer::PlayerPropertyType::Modifier));
		writer.WriteVariableUint32(std::uint32_t(_playerIndex));
		writer.WriteValue<std::uint8_t>(std::uint8_t(_activeModifier));
		writer.WriteVariableUint32(id != 0 ? id : NoRemoteActor);
		level->SendPlayerPropertyToOwnAndInGame(this, writer.GetPayload());
		return true;
	}

	bool MpAuthoritativePlayer::TakeDamage(std::int32_t amount, float pushForce, bool ignoreInvulnerable)
	{
		if (!_positionConfirmed || !Player::TakeDamage(amount, pushForce, ignoreInvulnerable)) {
			return false;
		}
		if (Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel()) {
			level->HandlePlayerRoasted(this, pushForce);
		}
		return true;
	}

	bool MpAuthoritativePlayer::AddLives(std::int32_t count)
	{
		// Lives mean nothing in a multiplayer round.
		static_cast<void>(count);
		return false;
	}

	bool MpAuthoritativePlayer::MorphTo(PlayerType type)
	{
		if (!Player::MorphTo(type)) {
			return false;
		}
		if (Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel()) {
			level->SyncPlayerTypeChange(this, std::uint8_t(type));
		}
		return true;
	}

	bool MpAuthoritativePlayer::SetPlayerType(PlayerType type)
	{
		if (!Player::SetPlayerType(type)) {
			return false;
		}
		if (Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel()) {
			level->SyncPlayerTypeChange(this, std::uint8_t(type));
		}
		return true;
	}

	bool MpAuthoritativePlayer::SetShield(ShieldType type, float time)
	{
		Player::SetShield(type, time);
		// Only a shield given is reported; taking one away is left to what takes it (a new round, a respawn).
		if (type != ShieldType::None) {
			reportShield();
		}
		return true;
	}

	bool MpAuthoritativePlayer::IncreaseShieldTime(float time)
	{
		if (!Player::IncreaseShieldTime(time)) {
			return false;
		}
		reportShield();
		return true;
	}

	void MpAuthoritativePlayer::DecreaseShieldTime(float time)
	{
		const float before = _shieldTime;
		Player::DecreaseShieldTime(time);
		if (_shieldTime != before) {
			reportShield();
		}
	}

	void MpAuthoritativePlayer::reportShield()
	{
		if (Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel()) {
			level->SendPlayerPropertyToAll(this, std::uint8_t(_activeShield), _shieldTime);
		}
	}
}
