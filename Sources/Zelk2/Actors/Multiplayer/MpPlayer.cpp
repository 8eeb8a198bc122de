#include "Zelk2/Actors/Multiplayer/MpPlayer.h"

namespace Zelk2::Actors::Multiplayer
{
	MpPlayer::MpPlayer() = default;

	MpPlayer::~MpPlayer() = default;

	MpPlayer* MpPlayer::FromActor(ActorBase* actor)
	{
		return (actor != nullptr ? static_cast<MpPlayer*>(actor->CastTo(TypeId)) : nullptr);
	}
}
