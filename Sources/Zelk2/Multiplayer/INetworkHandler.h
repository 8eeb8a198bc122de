#pragma once

#include "Shared/Containers/ArrayView.h"

#include <cstdint>

namespace Zelk2::Multiplayer
{
	/** One connected remote end; empty (null) means the local side itself. */
	struct Peer
	{
		void* Handle = nullptr;

		explicit operator bool() const noexcept { return Handle != nullptr; }
		friend bool operator==(const Peer& a, const Peer& b) noexcept = default;
	};

	/** Why a connection was refused or ended. */
	enum class Reason : std::uint32_t
	{
		Unknown = 0,
		Disconnected = 1,
		InvalidParameter = 2,
		IncompatibleVersion = 3,
		AuthFailed = 4,
		InvalidPassword = 5,
		ServerIsFull = 6,
		ServerNotReady = 7,
		ServerStopped = 8,
		ConnectionLost = 9,
		ConnectionTimedOut = 10,
		Kicked = 11,
		Banned = 12,
	};

	/** What a handler answers to a new peer. */
	struct ConnectionResult
	{
		bool IsSuccessful = true;
		Reason FailureReason = Reason::Unknown;
	};

	/** How the transport reports to its handler; every call comes on the transport's network thread. */
	class INetworkHandler
	{
	public:
		virtual ~INetworkHandler() = default;

		virtual ConnectionResult OnPeerConnected(const Peer& peer, std::uint32_t connectData) = 0;
		virtual void OnPeerDisconnected(const Peer& peer, Reason reason) = 0;
		virtual void OnPacketReceived(const Peer& peer, std::uint8_t channel, std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> data) = 0;
	};
}
