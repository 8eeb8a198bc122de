#pragma once

#include "Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h"

#include <cstdint>

namespace Zelk2::Actors::Multiplayer
{
	/**
		The server's copy of a remote participant's player. Its input is the participant's last key
		report: the level stores each report here on the main thread, and answers the player's action
		queries from the current and the previous mask.
	*/
	class MpPeerPlayer : public MpAuthoritativePlayer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::MpPeerPlayer, MpAuthoritativePlayer)

		MpPeerPlayer();
		~MpPeerPlayer() override;

		/** Bit n: `PlayerAction` n is pressed; bit n + 32: that press comes from a gamepad. */
		std::uint64_t _pressedActions;
		/** The mask as it was in the frame before the last report's. */
		std::uint64_t _previousPressedActions;
		/** The frame number in which the previous mask was last taken over. */
		std::uint32_t _pressedActionsFrame;
	};
}
