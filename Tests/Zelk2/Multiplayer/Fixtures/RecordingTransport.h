#pragma once

// A network without sockets for a manager under test: it stands in for ENet and WebSocket through the
// manager's test transport seam, makes fake peers of either kind, feeds their connections, packets and
// departures to the manager as its network thread would (on the calling thread), and records every
// send and kick as (peer, channel, type, bytes) and (peer, Reason). The records are shared with any
// thread that sends, under one lock.

#include <Zelk2/Multiplayer/NetworkManagerBase.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace MultiplayerTesting
{
	struct SentPacket
	{
		Zelk2::Multiplayer::Peer To;
		Zelk2::Multiplayer::NetworkChannel Channel;
		std::uint8_t Type;
		std::vector<std::uint8_t> Bytes;
	};

	struct KickRecord
	{
		Zelk2::Multiplayer::Peer Target;
		Zelk2::Multiplayer::Reason KickReason;
	};

	class RecordingTransport : public Zelk2::Multiplayer::NetworkManagerBase::ITestTransport
	{
	public:
		/** Stands in for `manager`'s network; made before the manager creates its server or client. */
		explicit RecordingTransport(Zelk2::Multiplayer::NetworkManagerBase& manager) : _manager(manager)
		{
			_manager.SetTestTransport(this);
		}
		/** The manager is disposed of by its owner first; only then may the transport go. */
		~RecordingTransport() override = default;

		RecordingTransport(const RecordingTransport&) = delete;
		RecordingTransport& operator=(const RecordingTransport&) = delete;

		/** A new fake ENet peer: a handle no ENet call ever sees, with the address `address`. */
		Zelk2::Multiplayer::Peer makeEnetPeer(const std::string& address = "127.0.0.1")
		{
			std::lock_guard<std::mutex> lock(_lock);
			_nextHandle += 0x40;
			const Zelk2::Multiplayer::Peer peer(reinterpret_cast<ENetPeer*>(_nextHandle));
			_addresses[key(peer)] = address;
			return peer;
		}
		/** A new fake WebSocket peer. */
		Zelk2::Multiplayer::Peer makeWebSocketPeer(const std::string& address = "127.0.0.1")
		{
			std::lock_guard<std::mutex> lock(_lock);
			const Zelk2::Multiplayer::Peer peer = Zelk2::Multiplayer::Peer::FromWebSocket(++_nextWsId);
			_addresses[key(peer)] = address;
			return peer;
		}

		/** `peer` connects (on a client: its server answers); the manager's answer. */
		Zelk2::Multiplayer::ConnectionResult connect(const Zelk2::Multiplayer::Peer& peer, std::uint32_t connectData = 0)
		{
			return _manager.ReportTestConnection(peer, connectData);
		}
		/** A packet of `peer` arrives: `type`, then `payload`. */
		void receive(const Zelk2::Multiplayer::Peer& peer, std::uint8_t type, const std::vector<std::uint8_t>& payload,
			Zelk2::Multiplayer::NetworkChannel channel = Zelk2::Multiplayer::NetworkChannel::Main)
		{
			_manager.ReportTestPacket(peer, std::uint8_t(channel), type,
				Haxel::Containers::ArrayView<const std::uint8_t>(payload.data(), payload.size()));
		}
		/** `peer` leaves; a kick's Reason, when one is queued, is what the manager hears. */
		void disconnect(const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::Reason reason = Zelk2::Multiplayer::Reason::ConnectionLost)
		{
			_manager.ReportTestDisconnection(peer, reason);
		}
		/** Every kicked peer leaves, as ENet completes the disconnections it was asked for. */
		void completeKicks()
		{
			std::vector<KickRecord> pending;
			{
				std::lock_guard<std::mutex> lock(_lock);
				pending.swap(_pendingKicks);
			}
			for (const KickRecord& kick : pending) {
				_manager.ReportTestDisconnection(kick.Target, Zelk2::Multiplayer::Reason::ConnectionLost);
			}
		}

		std::vector<SentPacket> sent() const
		{
			std::lock_guard<std::mutex> lock(_lock);
			return _sent;
		}
		/** What went to `peer`, in order. */
		std::vector<SentPacket> sentTo(const Zelk2::Multiplayer::Peer& peer) const
		{
			std::lock_guard<std::mutex> lock(_lock);
			std::vector<SentPacket> result;
			for (const SentPacket& packet : _sent) {
				if (packet.To == peer) {
					result.push_back(packet);
				}
			}
			return result;
		}
		/** What went to `peer` with packet type `type`, in order. */
		std::vector<SentPacket> sentTo(const Zelk2::Multiplayer::Peer& peer, std::uint8_t type) const
		{
			std::vector<SentPacket> result = sentTo(peer);
			std::erase_if(result, [type](const SentPacket& packet) { return packet.Type != type; });
			return result;
		}
		std::vector<KickRecord> kicks() const
		{
			std::lock_guard<std::mutex> lock(_lock);
			return _kicks;
		}
		/** Forgets the sends and kicks recorded so far. */
		void clear()
		{
			std::lock_guard<std::mutex> lock(_lock);
			_sent.clear();
			_kicks.clear();
		}

		void OnSend(const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::NetworkChannel channel, std::uint8_t packetType,
			Haxel::Containers::ArrayView<const std::uint8_t> payload) override
		{
			std::lock_guard<std::mutex> lock(_lock);
			_sent.push_back(SentPacket{peer, channel, packetType, std::vector<std::uint8_t>(payload.begin(), payload.end())});
		}
		void OnKick(const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::Reason reason) override
		{
			std::lock_guard<std::mutex> lock(_lock);
			_kicks.push_back(KickRecord{peer, reason});
			_pendingKicks.push_back(KickRecord{peer, reason});
		}
		Haxel::Containers::String GetAddress(const Zelk2::Multiplayer::Peer& peer) override
		{
			std::lock_guard<std::mutex> lock(_lock);
			const auto found = _addresses.find(key(peer));
			return (found != _addresses.end() ? Haxel::Containers::String(found->second.c_str()) : Haxel::Containers::String());
		}

	private:
		static std::pair<std::uintptr_t, std::uint64_t> key(const Zelk2::Multiplayer::Peer& peer)
		{
			return {std::uintptr_t(peer.EnetPeer), peer.WsConnectionId};
		}

		Zelk2::Multiplayer::NetworkManagerBase& _manager;
		mutable std::mutex _lock;
		std::uintptr_t _nextHandle = 0x7E57000;
		std::uint64_t _nextWsId = 0;
		std::map<std::pair<std::uintptr_t, std::uint64_t>, std::string> _addresses;
		std::vector<SentPacket> _sent;
		std::vector<KickRecord> _kicks;
		std::vector<KickRecord> _pendingKicks;
	};
}
