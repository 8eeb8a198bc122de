#include "Zelk2/Actors/Multiplayer/MpPlayer.h"

#include "Zelk2/Multiplayer/PeerDescriptor.h"

namespace Zelk2::Actors::Multiplayer
{
	MpPlayer::MpPlayer() = default;

	MpPlayer::~MpPlayer() = default;

	MpPlayer* MpPlayer::FromActor(ActorBase* actor)
	{
		return (actor != nullptr ? static_cast<MpPlayer*>(actor->CastTo(TypeId)) : nullptr);
	}

	std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> MpPlayer::GetPeerDescriptor() const
	{
		return _peerDescriptor;
	}

	bool MpPlayer::OnActivated(const ActorActivationDetails& details)
	{
		return Player::OnActivated(details);
	}

	bool MpPlayer::IsLedgeClimbEnabled()
	{
		return Player::IsLedgeClimbEnabled();
	}

	void MpPlayer::UpdateSpectator(float timeMult)
	{
		Player::UpdateSpectator(timeMult);
	}
}
