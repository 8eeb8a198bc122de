/*
 * Ties a player character to the participant that owns it and to the multiplayer level it is in.
 * The creator sets the descriptor before activation, because activation reads the carry-over from
 * it. The level is looked up again at each use, and where it is not a multiplayer one, ledge
 * climbing and spectating fall back to the single-player code.
 */
#include "Zelk2/Actors/Multiplayer/MpPlayer.h"

#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/Actors/Weapons/TNT.h"
#include "Zelk2/ExitType.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/PlayerAction.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

namespace Zelk2::Actors::Multiplayer
{
	MpPlayer::MpPlayer() = default;

	MpPlayer::~MpPlayer() = default;

	MpPlayer* MpPlayer::FromActor(ActorBase* actor)
	{
		if (actor == nullptr) {
			return nullptr;
		}
		if (MpPlayer* player = actor->As<MpPlayer>()) {
			return player;
		}
		// A hit by a shot or a charge is its owner's.
		const std::shared_ptr<ActorBase>* owner = nullptr;
		// Shots and charges share no owner field here, so a pointer to whichever field applies is
		// kept; pointing at it also avoids copying the shared pointer.
		if (Weapons::ShotBase* shot = actor->As<Weapons::ShotBase>()) {
			owner = &shot->_owner;
		} else if (Weapons::TNT* charge = actor->As<Weapons::TNT>()) {
			owner = &charge->_owner;
		}
		return (owner != nullptr && *owner != nullptr ? (*owner)->As<MpPlayer>() : nullptr);
	}

	std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> MpPlayer::GetPeerDescriptor() const
	{
		return _peerDescriptor;
	}

	Zelk2::Multiplayer::MpLevelHandler* MpPlayer::GetMultiplayerLevel() const
	{
		return (_level != nullptr ? _level->As<Zelk2::Multiplayer::MpLevelHandler>() : nullptr);
	}

	bool MpPlayer::OnActivated(const ActorActivationDetails& details)
	{
		const bool result = Player::OnActivated(details);
		// Applied after the base activation, so that the base's setup cannot overwrite what is
		// carried over.
		if (_peerDescriptor != nullptr && _peerDescriptor->HasProgression) {
			ReceiveLevelCarryOver(ExitType::Normal, _peerDescriptor->CarryOver);
		}
		return result;
	}

	bool MpPlayer::IsLedgeClimbEnabled()
	{
		Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel();
		if (level == nullptr) {
			return Player::IsLedgeClimbEnabled();
		}
		const Zelk2::Multiplayer::ServerConfiguration* configuration = level->GetServerConfiguration();
		// A multiplayer level without a configuration refuses the climb, whereas no multiplayer
		// level at all leaves the decision to the base class.
		return configuration != nullptr && configuration->AllowLedgeClimb && PreferencesCache::EnableLedgeClimbing;
	}

	void MpPlayer::UpdateSpectator(float timeMult)
	{
		Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel();
		// A remote participant's proxy is moved by its own client's camera.
		const bool followsPlayers = (CastTo(TypeIds::MpHostPlayer) != nullptr || CastTo(TypeIds::MpClientPlayer) != nullptr);
		if (level == nullptr || !followsPlayers) {
			Player::UpdateSpectator(timeMult);
			return;
		}

		Vorn::Vector2f target;
		// Fire is tested before a target is required, so it can start following from the free
		// camera. Left, Right and Run take effect here only while someone is followed.
		if (level->IsActionHit(this, PlayerAction::Fire, true)) {
			level->CycleSpectatedPlayer(+1);
		} else if (level->GetSpectateTarget(target)) {
			if (level->IsActionHit(this, PlayerAction::Right, true)) {
				level->CycleSpectatedPlayer(+1);
			} else if (level->IsActionHit(this, PlayerAction::Left, true)) {
				level->CycleSpectatedPlayer(-1);
			} else if (level->IsActionHit(this, PlayerAction::Run, true)) {
				level->StopSpectatingPlayer();
			}
		}

		// Asked again because the input above may have changed or dropped the target; without one,
		// the free camera takes over in the same frame.
		if (level->GetSpectateTarget(target)) {
			SetPosition(target);
			_framePosition = target;
			return;
		}
		Player::UpdateSpectator(timeMult);
	}
}
