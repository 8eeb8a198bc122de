#pragma once

// A server level started with several of the host's own players, each with a peer descriptor of its
// own as the server gives its peers', for the tests of what the level does with its players.

#include "LevelSession.h"

#include <Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace MultiplayerTesting
{
	/**
		Starts `session`'s level of `record` with `playerCount` of the host's players, all of the first
		one's type, and gives each a descriptor. The level makes its players the server's own kind.
	*/
	template<class Level>
	void startWithHostPlayers(LevelSession<Level>& session, Zelk2::LevelInitialization record, std::size_t playerCount)
	{
		for (std::size_t i = 1; i < playerCount; i++) {
			record.PlayerCarryOvers[i].Type = record.PlayerCarryOvers[0].Type;
		}
		EXPECT_TRUE(session.run->start(std::move(record)));
		EXPECT_EQ(session.level().GetPlayers().size(), playerCount);
		for (Zelk2::Actors::Player* player : session.level().GetPlayers()) {
			auto& mpPlayer = *static_cast<Zelk2::Actors::Multiplayer::MpAuthoritativePlayer*>(
				player->CastTo(Zelk2::Actors::Multiplayer::MpAuthoritativePlayer::TypeId));
			mpPlayer._peerDescriptor = std::make_shared<Zelk2::Multiplayer::PeerDescriptor>();
			mpPlayer._peerDescriptor->Player = &mpPlayer;
		}
	}
}
