#pragma once

// A client's own player: moved by local input, while the server decides what happens to it. So far
// only the warp the server orders is here: the player leaves in place when the server's copy warps,
// and appears when the new position comes in a packet of its own.

#include "Zelk2/Actors/Multiplayer/MpPlayer.h"

namespace Zelk2::Actors::Multiplayer
{
	class MpClientPlayer : public MpPlayer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::MpClientPlayer, MpPlayer)

		MpClientPlayer();
		~MpClientPlayer() override;

		/** The client player that `actor` is; null for any other actor and for null. */
		static MpClientPlayer* FromActor(ActorBase* actor);

		/**
			The server's copy of this player warped: the departure runs here without moving, and the player
			stays hidden at its end until the new position comes.
		*/
		void BeginWarpIn();
		/**
			The new position of a warp came and the player stands there already: it appears, and the level
			hears of the warp (`previous`: where it stood before). False, doing nothing, when no warp was
			pending.
		*/
		bool CompleteWarpIn(const Vorn::Vector2f& previous);

		/** Set by BeginWarpIn() until the new position comes. */
		bool _warpPending;
	};
}
