#include "Zelk2/Actors/Multiplayer/MpHostPlayer.h"

namespace Zelk2::Actors::Multiplayer
{
	MpHostPlayer::MpHostPlayer() = default;

	MpHostPlayer::~MpHostPlayer() = default;
}
