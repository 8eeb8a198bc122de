#include "Zelk2/Actors/Multiplayer/MpClientPlayer.h"

#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/ExitType.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

namespace Zelk2::Actors::Multiplayer
{
	using namespace PlayerAnimationStates;

	MpClientPlayer::MpClientPlayer() : _warpPending(false) {}

	MpClientPlayer::~MpClientPlayer() = default;

	MpClientPlayer* MpClientPlayer::FromActor(ActorBase* actor)
	{
		return (actor != nullptr ? static_cast<MpClientPlayer*>(actor->CastTo(TypeId)) : nullptr);
	}

	void MpClientPlayer::BeginWarpIn()
	{
		PrepareForWarp();
		PlaySfx(PlayerSounds::WarpIn);
		_controllable = false;
		_controllableTimeout = 0.0f;
		_currentSpecialMove = SpecialMoveType::None;
		_warpPending = true;
		SetUncancellableTransition(_isFreefall ? WarpOutFallingTransition : WarpOutTransition, [this]() {
			_controllable = true;
			// The position is late: the player is not seen where it left.
			if (_warpPending) {
				_renderer.SetVisitEnabled(false);
			}
		});
	}

	bool MpClientPlayer::CompleteWarpIn(const Vorn::Vector2f& previous)
	{
		if (!_warpPending) {
			return false;
		}
		_warpPending = false;
		_lastTrailPosition = _position;
		PlaySfx(PlayerSounds::WarpOut, 1.0f, 1.0f);
		if (_level != nullptr) {
			_level->HandlePlayerWarped(this, previous, WarpFlags::Default);
		}
		_renderer.SetVisitEnabled(true);
		_currentSpecialMove = SpecialMoveType::None;
		_isFreefall = (_isFreefall || HasFreeSpaceBelow());
		SetUncancellableTransition(_isFreefall ? WarpInFallingTransition : WarpInTransition, [this]() { EndWarpArrival(WarpFlags::Default); });
		return true;
	}

	bool MpClientPlayer::OnActivated(const ActorActivationDetails& details)
	{
		const bool result = MpPlayer::OnActivated(details);
		// The carry-over is this player's now; a later player of the client starts afresh.
		if (_peerDescriptor != nullptr) {
			_peerDescriptor->HasProgression = false;
		}
		return result;
	}

	bool MpClientPlayer::OnPerish(ActorBase* collider)
	{
		return Player::OnPerish(collider);
	}

	void MpClientPlayer::OnUpdate(float timeMult)
	{
		TryStandOnPlayer(timeMult, true);
		Player::OnUpdate(timeMult);
		// The server ordered a level change: the client runs its own exit sequence.
		if (_levelExiting != 0) {
			OnLevelChanging(nullptr, ExitType::None);
		}
	}

	bool MpClientPlayer::Respawn(const Vorn::Vector2f& pos)
	{
		if (Player::Respawn(pos)) {
			return true;
		}
		// The order came before the player's death did: the level's death handling brings it back there.
		_pendingRespawn = true;
		_pendingRespawnPosition = pos;
		return false;
	}

	void MpClientPlayer::OnWaterSplash(const Vorn::Vector2f& pos, bool small)
	{
		// The server's splash comes as a mirror of its own.
		static_cast<void>(pos);
		static_cast<void>(small);
	}

	bool MpClientPlayer::FireWeapon(WeaponType weapon)
	{
		// The server fires the shot, and the client shows the mirror it gets; here only the pose runs.
		return !(weapon == WeaponType::TNT && _weaponCooldown > 0.0f);
	}

	void MpClientPlayer::SetCurrentWeapon(WeaponType weapon, std::int32_t reason)
	{
		if (weapon == _currentWeapon || weapon >= WeaponType::Count) {
			return;
		}
		const bool skipped = (reason == 3 && !PreferencesCache::SwitchToNewWeapon && _level != nullptr && _level->IsLocalSession());
		if (!skipped) {
			_currentWeapon = weapon;
		}
		// The server keeps the player's weapon too; a change it ordered itself is not sent back.
		if (!_weaponChangeFromServer) {
			if (Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel()) {
				level->HandlePlayerWeaponChanged(this, reason);
			}
		}
	}
}
