#pragma once

#include "Zelk2/Actors/Multiplayer/MpPlayer.h"

namespace Zelk2::Actors::Multiplayer
{
	/**
		A player as the server keeps it, for a participant on this machine or a remote one: the server
		alone decides what happens to it and tells the participant's client.
	*/
	class MpAuthoritativePlayer : public MpPlayer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::MpAuthoritativePlayer, MpPlayer)

		MpAuthoritativePlayer();
		~MpAuthoritativePlayer() override;
	};
}
