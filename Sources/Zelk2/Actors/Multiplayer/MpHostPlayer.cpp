#include "Zelk2/Actors/Multiplayer/MpHostPlayer.h"

#include "Zelk2/PreferencesCache/PreferencesCache.h"

namespace Zelk2::Actors::Multiplayer
{
	MpHostPlayer::MpHostPlayer() = default;

	MpHostPlayer::~MpHostPlayer() = default;

	void MpHostPlayer::OnUpdate(float timeMult)
	{
		TryStandOnPlayer(timeMult, true);
		MpAuthoritativePlayer::OnUpdate(timeMult);
	}

	void MpHostPlayer::OnWeaponFired()
	{
		Player::OnWeaponFired();
	}

	void MpHostPlayer::SetCurrentWeapon(WeaponType weapon, std::int32_t reason)
	{
		if (weapon >= WeaponType::Count) {
			return;
		}
		// A weapon picked up is only selected when the player wants it; the host has no client to tell.
		if (reason == 3 && !PreferencesCache::SwitchToNewWeapon) {
			return;
		}
		_currentWeapon = weapon;
	}
}
