#include "Zelk2/Actors/Multiplayer/MpClientPlayer.h"

#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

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
		return MpPlayer::OnActivated(details);
	}

	bool MpClientPlayer::OnPerish(ActorBase* collider)
	{
		return Player::OnPerish(collider);
	}

	void MpClientPlayer::OnUpdate(float timeMult)
	{
		Player::OnUpdate(timeMult);
	}

	bool MpClientPlayer::Respawn(const Vorn::Vector2f& pos)
	{
		return Player::Respawn(pos);
	}

	void MpClientPlayer::OnWaterSplash(const Vorn::Vector2f& pos, bool small)
	{
		Player::OnWaterSplash(pos, small);
	}

	bool MpClientPlayer::FireWeapon(WeaponType weapon)
	{
		return Player::FireWeapon(weapon);
	}

	void MpClientPlayer::SetCurrentWeapon(WeaponType weapon, std::int32_t reason)
	{
		Player::SetCurrentWeapon(weapon, reason);
	}
}
