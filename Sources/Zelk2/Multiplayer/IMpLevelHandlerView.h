#pragma once

#include "Shared/Containers/ArrayView.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Multiplayer
{
	struct PeerDescriptor;
	struct ServerConfiguration;

	/**
		What the rules of a game mode see of the multiplayer level: its configuration, its players with
		their descriptors, the teams and flags, the spawn points, the level's clock and the end of the
		round. The multiplayer level handler is the only one to answer it, each operation by its own of
		the same name; the rules object it owns holds it for no longer than the level lives. Main thread.
	*/
	class IMpLevelHandlerView
	{
	public:
		virtual ~IMpLevelHandlerView() = default;

		virtual ServerConfiguration* GetServerConfiguration() = 0;
		virtual Haxel::Containers::ArrayView<Actors::Player* const> GetPlayers() = 0;
		/** Null for a player that no participant owns. */
		virtual PeerDescriptor* GetPeerDescriptorOf(Actors::Player* player) = 0;
		/** Whether the player's participant spectates. */
		virtual bool GetPeerDescriptorFlag(Actors::Player* player) = 0;
		virtual std::uint8_t GetTeamCount() = 0;
		virtual std::uint32_t GetTeamScore(std::uint8_t team) = 0;
		virtual std::uint8_t GetFlagCount() = 0;
		/** Defined for teams below GetFlagCount(). */
		virtual std::uint8_t GetFlagState(std::uint8_t team) = 0;
		virtual Vorn::Vector2f GetSpawnPointForPlayer(Actors::Player* player) = 0;
		virtual float GetElapsedFrames() const = 0;
		virtual void EndGame(Actors::Player* winner) = 0;
		virtual void EndGameWithTeam(std::uint8_t team) = 0;

	protected:
		IMpLevelHandlerView() = default;
		IMpLevelHandlerView(const IMpLevelHandlerView&) = default;
		IMpLevelHandlerView& operator=(const IMpLevelHandlerView&) = default;
	};
}
