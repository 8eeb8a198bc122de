#pragma once

#include "Shared/Containers/String.h"
#include "Vorn/Base/TimeStamp.h"
#include "Vorn/Base/Uuid.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Multiplayer/Peer.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Multiplayer
{
	/**
		What the game keeps per player: one per connected peer, per local player and for the host itself.
		Held by shared pointer so that a player actor can keep its peer's descriptor after the network
		manager dropped it. Not locked: the network thread writes the connection fields (authentication,
		packet rate), the main thread the round state; the two flags both threads read are atomic.
	*/
	struct PeerDescriptor
	{
		/** Progress of the peer into the level; 5 is not used. */
		enum PeerState : std::uint32_t
		{
			/** The connection is open, not authenticated; also the value after the peer left. */
			Connected = 0,
			/** Authenticated; the asset list was sent. */
			Authenticated = 1,
			/** The asset answer came; assets stream or the level loads. */
			LoadingLevel = 2,
			/** The client reported its level loaded. */
			LevelLoaded = 3,
			/** The level state was sent; the client is in the lobby without a chosen character. */
			LevelSynchronized = 4,
			/** A character is chosen; the player is spawned at the next synchronisation. */
			ReadyToSpawn = 6,
			/** The peer's player exists in the level. */
			PlayerSpawned = 7,
		};

		/** Two players are teammates when their values are equal. */
		std::uint8_t Team = 0;
		/** 255: automatic. */
		std::uint8_t PreferredTeam = 255;
		bool IsTeamLocked = false;
		/** Frames. */
		float TeamChangeCooldown = 0.0f;
		std::uint32_t RankingScore = 0;
		std::uint32_t PositionInRound = 0;
		std::uint32_t TimesKilled = 0;
		std::uint32_t Kills = 0;
		std::uint32_t Laps = 0;
		std::uint32_t TreasureCollected = 0;
		std::uint32_t FinishedPosition = 0;
		Vorn::TimeStamp LapStartTime;
		/** Level frames; the largest finite float means not eliminated. */
		float EliminatedTime = std::numeric_limits<float>::max();
		float LastLapTime = 0.0f;
		float FinishTime = 0.0f;
		float LapProgress = 0.0f;
		/** The peer this descriptor belongs to; emptied when the peer leaves. */
		Peer RemotePeer;
		Vorn::Uuid UniquePlayerID = {};
		std::atomic<bool> IsAuthenticated{false};
		/** When the transport accepted the connection. */
		Vorn::TimeStamp ConnectTime;
		bool IsAdmin = false;
		/** The client's "Ledge Climbing" preference, from its `LevelReady`. */
		bool EnableLedgeClimb = false;
		bool VotedYes = false;
		/** The chosen character (1 to 3). */
		std::uint8_t PreferredPlayerType = 0;
		/** 1 to 32 bytes of UTF-8. */
		Haxel::Containers::String PlayerName;
		/** The client's four fur-colour bytes, the last field of its authentication. */
		std::uint32_t ClientFlags = 0;
		std::uint32_t Points = 0;
		/** PeerState; above 3 means in the game. */
		std::atomic<std::uint32_t> LevelState{Connected};
		/** The player's actor in the current level; a descriptor with a player counts as a player even without a remote peer. */
		Actors::Player* Player = nullptr;
		std::uint64_t LastUpdateTime = 0;
		std::uint64_t PacketWindowStart = 0;
		std::uint32_t PacketCount = 0;
		/** When the peer last had the complete actor state sent; 0 never. */
		std::uint64_t LastForceResyncTime = 0;
		/**
			The level's actions from this peer's packets that wait for the main thread, until each runs or
			is dropped; the level drops the peer's packets while too many wait. Bit 31 (PendingActionsNamed)
			marks that the peer was named for it, until none waits any more.
		*/
		std::atomic<std::uint32_t> PendingActions{0};
		static constexpr std::uint32_t PendingActionsNamed = 0x80000000u;
		float CheatScore = 0.0f;
		std::uint64_t CheatScoreUpdateTime = 0;
		std::uint64_t FirstViolationTime = 0;
		std::uint32_t ViolationCount = 0;
		std::uint64_t LastCheatNoticeTime = 0;
		bool CheatNoticeSent = false;
		bool KickedByAntiCheat = false;
		std::uint64_t LastSpeedReportTime = 0;
		float LastValidPosition[2] = {};
		bool HasLastValidPosition = false;
		float MoveBudget = 0.0f;
		std::uint64_t MoveBudgetTime = 0;
		std::uint64_t ClockWindowStart = 0;
		std::int64_t ClockMinOffset = std::numeric_limits<std::int64_t>::max();
		std::int64_t ClockPrevMinOffset = std::numeric_limits<std::int64_t>::max();
		/** Frames. */
		float IdleTime = 0.0f;
		float JoinCooldown = 0.0f;
		/** Low 4 bits: 0 playing, else spectating (1: set by the server); bit 0x10: free camera allowed. */
		std::uint8_t SpectateState = 0;
		PlayerCarryOver CarryOver;
		/** Set with CarryOver; only then is the progress kept for a reconnection. */
		bool HasProgression = false;
		Vorn::TimeStamp DisconnectTime;
		/**
			A number of this connection alone, counted up by the network manager: what other players are
			told of the peer instead of the transport's handle, which is a heap address.
		*/
		std::uint64_t ConnectionNumber = 0;
	};
}
