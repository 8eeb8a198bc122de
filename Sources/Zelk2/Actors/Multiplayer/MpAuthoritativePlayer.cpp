#include "Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h"

namespace Zelk2::Actors::Multiplayer
{
	MpAuthoritativePlayer::MpAuthoritativePlayer() = default;

	MpAuthoritativePlayer::~MpAuthoritativePlayer() = default;

	bool MpAuthoritativePlayer::IsAttacking() const
	{
		return false;
	}

	bool MpAuthoritativePlayer::OnHandleCollision(ActorBase* other)
	{
		return Player::OnHandleCollision(other);
	}

	bool MpAuthoritativePlayer::IsWeaponTarget(ActorBase* attacker)
	{
		return Player::IsWeaponTarget(attacker);
	}

	void MpAuthoritativePlayer::OnUpdate(float timeMult)
	{
		Player::OnUpdate(timeMult);
	}

	bool MpAuthoritativePlayer::Respawn(const Vorn::Vector2f& pos)
	{
		return Player::Respawn(pos);
	}

	bool MpAuthoritativePlayer::SetModifier(Modifier modifier, std::shared_ptr<ActorBase> decoration)
	{
		return Player::SetModifier(modifier, std::move(decoration));
	}

	bool MpAuthoritativePlayer::TakeDamage(std::int32_t amount, float pushForce, bool ignoreInvulnerable)
	{
		return Player::TakeDamage(amount, pushForce, ignoreInvulnerable);
	}

	bool MpAuthoritativePlayer::AddLives(std::int32_t count)
	{
		return Player::AddLives(count);
	}

	bool MpAuthoritativePlayer::MorphTo(PlayerType type)
	{
		return Player::MorphTo(type);
	}

	bool MpAuthoritativePlayer::SetPlayerType(PlayerType type)
	{
		return Player::SetPlayerType(type);
	}

	bool MpAuthoritativePlayer::SetShield(ShieldType type, float time)
	{
		return Player::SetShield(type, time);
	}

	bool MpAuthoritativePlayer::IncreaseShieldTime(float time)
	{
		return Player::IncreaseShieldTime(time);
	}

	void MpAuthoritativePlayer::DecreaseShieldTime(float time)
	{
		Player::DecreaseShieldTime(time);
	}

	void MpAuthoritativePlayer::reportShield() {}
}
