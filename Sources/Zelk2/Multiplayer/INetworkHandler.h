#pragma once

#include "Shared/Containers/ArrayView.h"
#include "Zelk2/Multiplayer/Peer.h"
#include "Zelk2/Multiplayer/ProtocolTables.h"

#include <cstdint>

namespace Zelk2::Multiplayer
{
	/**
		The answer to a new connection, one 32-bit value: all bits set accepts, any other value is the
		Reason of the refusal.
	*/
	class ConnectionResult
	{
	public:
		static constexpr std::uint32_t AcceptedValue = 0xFFFFFFFFu;

		/** Accepted. */
		constexpr ConnectionResult() noexcept : _value(AcceptedValue) {}
		/** Refused with `reason`. */
		constexpr ConnectionResult(Reason reason) noexcept : _value(std::uint32_t(reason)) {}

		constexpr bool IsSuccessful() const noexcept
		{
			return _value == AcceptedValue;
		}
		/** The refusal's Reason; meaningless when accepted. */
		constexpr Reason GetReason() const noexcept
		{
			return Reason(_value);
		}
		constexpr std::uint32_t GetValue() const noexcept
		{
			return _value;
		}

	private:
		std::uint32_t _value;
	};

	/**
		How the transport reports to its handler. Every call comes on the transport's network thread,
		with no lock of the transport held, so a handler may send and kick from inside it.
	*/
	class INetworkHandler
	{
	public:
		virtual ~INetworkHandler() = default;

		virtual ConnectionResult OnPeerConnected(const Peer& peer, std::uint32_t connectData) = 0;
		virtual void OnPeerDisconnected(const Peer& peer, Reason reason) = 0;
		/** `data` is the payload after the type byte, valid only during the call. */
		virtual void OnPacketReceived(const Peer& peer, std::uint8_t channel, std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> data) = 0;
		/**
			Once per pass of a server's network thread: after each event it handles, and at least once
			per idle pause. What the handler holds back for another attempt (a packet nothing could take
			yet) is tried again here, on the thread that delivers the packets, rather than by waiting
			inside OnPacketReceived() while every other peer waits too.
		*/
		virtual void OnNetworkPass() {}
	};
}
