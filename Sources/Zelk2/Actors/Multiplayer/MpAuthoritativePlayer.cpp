#include "Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h"

namespace Zelk2::Actors::Multiplayer
{
	MpAuthoritativePlayer::MpAuthoritativePlayer() = default;

	MpAuthoritativePlayer::~MpAuthoritativePlayer() = default;
}
