#include "Zelk2/Actors/Multiplayer/MpPeerPlayer.h"

namespace Zelk2::Actors::Multiplayer
{
	MpPeerPlayer::MpPeerPlayer() : _pressedActions(0), _previousPressedActions(0), _pressedActionsFrame(0) {}

	MpPeerPlayer::~MpPeerPlayer() = default;
}
