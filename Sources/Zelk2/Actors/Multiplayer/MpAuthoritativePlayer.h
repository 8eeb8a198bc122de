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

		/**
			The player's client stands where the server last put it: cleared when the server moves the
			player to a place the client must acknowledge, set again by the acknowledgement. While it is
			clear the player takes no damage.
		*/
		bool _positionConfirmed = true;
	};
}
