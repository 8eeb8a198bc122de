#include "Zelk2/Actors/Multiplayer/MpHostPlayer.h"

namespace Zelk2::Actors::Multiplayer
{
	MpHostPlayer::MpHostPlayer() = default;

	MpHostPlayer::~MpHostPlayer() = default;

	void MpHostPlayer::OnUpdate(float timeMult)
	{
		MpAuthoritativePlayer::OnUpdate(timeMult);
	}

	void MpHostPlayer::OnWeaponFired()
	{
		Player::OnWeaponFired();
	}

	void MpHostPlayer::SetCurrentWeapon(WeaponType weapon, std::int32_t reason)
	{
		Player::SetCurrentWeapon(weapon, reason);
	}
}
