#pragma once

// A network in one process: one server manager and any number of client managers, each on the
// manager's test transport seam, joined by links that carry every send of one side to the other
// side's manager as its network thread would report it (connections, packets, departures). The
// transport owns the thread that delivers; it delivers only while the test pumps, so a test that
// drives its levels on one thread and pumps between frames sees every packet in the same order on
// every run. Channel 0 (reliable) keeps every packet in order; channel 1 (unreliable updates) loses
// and reorders packets as a seeded generator draws them, and every packet may wait a fixed latency
// on the clock seam (FakeClock of ServiceTime.h, which a test using latency holds).

#include "ServiceTime.h"

#include <Zelk2/Multiplayer/NetworkManagerBase.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace MultiplayerTesting
{
	/** What a link does to the packets of channel 1, and how long every packet takes. */
	struct LinkFaults
	{
		/** The share of channel 1 packets lost, from 0 to 1. */
		double Loss = 0.0;
		/** The share of channel 1 packets held back until the next one of their link has gone, from 0 to 1. */
		double Reorder = 0.0;
		/** The generator's seed: the same seed and the same sends lose and reorder the same packets. */
		std::uint64_t Seed = 0;
		/** Every packet arrives this many milliseconds of the clock seam after it was sent. */
		std::uint64_t LatencyMs = 0;
	};

	/** How a client is connected, as the server sees it. */
	enum class LinkKind
	{
		Enet,
		WebSocket,
	};

	/** One packet as it crossed a link, for a test's own checks. */
	struct DeliveredPacket
	{
		/** The client's index. */
		std::size_t Client;
		/** True from the client to the server. */
		bool ToServer;
		Zelk2::Multiplayer::NetworkChannel Channel;
		std::uint8_t Type;
		std::vector<std::uint8_t> Bytes;
	};

	class InMemoryTransport
	{
	public:
		/** Stands in for `server`'s network; made before the manager creates its server. */
		explicit InMemoryTransport(Zelk2::Multiplayer::NetworkManagerBase& server, LinkFaults faults = {})
			: _faults(faults), _random(faults.Seed), _server(*this, server, SIZE_MAX)
		{
			_thread = std::thread([this] { deliverWhilePumped(); });
		}
		/** Stops the thread; the managers are disposed of after this by their owners (see stop()). */
		~InMemoryTransport()
		{
			stop();
		}
		InMemoryTransport(const InMemoryTransport&) = delete;
		InMemoryTransport& operator=(const InMemoryTransport&) = delete;

		/**
			Stands in for `client`'s network, before the manager creates its client; the client's index.
			The server sees it as a peer of `kind` from `address`.
		*/
		std::size_t addClient(Zelk2::Multiplayer::NetworkManagerBase& client, LinkKind kind = LinkKind::Enet, const std::string& address = "127.0.0.1")
		{
			std::lock_guard<std::mutex> lock(_lock);
			const std::size_t index = _clients.size();
			auto link = std::make_unique<Link>(*this, client, index);
			link->Kind = kind;
			link->Address = address;
			if (kind == LinkKind::Enet) {
				link->OnServer = Zelk2::Multiplayer::Peer(reinterpret_cast<ENetPeer*>(std::uintptr_t(0x1A7E000) + 0x40 * (index + 1)));
				link->OnClient = Zelk2::Multiplayer::Peer(reinterpret_cast<ENetPeer*>(std::uintptr_t(0x5E7E000)));
			} else {
				link->OnServer = Zelk2::Multiplayer::Peer::FromWebSocket(index + 1);
				link->OnClient = Zelk2::Multiplayer::Peer::FromWebSocket(1);
			}
			_clients.push_back(std::move(link));
			return index;
		}

		/** The peer the server knows client `index` by. */
		Zelk2::Multiplayer::Peer serverPeerOf(std::size_t index) const
		{
			std::lock_guard<std::mutex> lock(_lock);
			return _clients[index]->OnServer;
		}

		/**
			Client `index` (whose manager is connecting) reaches the server: the server answers first,
			then the client hears of its connection, or of its refusal with the server's Reason. Pumps;
			the server's answer.
		*/
		Zelk2::Multiplayer::ConnectionResult connect(std::size_t index, std::uint32_t connectData = 0)
		{
			{
				std::lock_guard<std::mutex> lock(_lock);
				_clients[index]->Open = true;
				Delivery delivery;
				delivery.What = Delivery::Connect;
				delivery.Client = index;
				delivery.ToServer = true;
				delivery.ConnectData = connectData;
				delivery.DueMs = dueTime();
				_queue.push_back(std::move(delivery));
			}
			pump();
			std::lock_guard<std::mutex> lock(_lock);
			return _clients[index]->Answer.value_or(Zelk2::Multiplayer::ConnectionResult(Zelk2::Multiplayer::Reason::ServerNotReady));
		}

		/** Client `index` goes: after what is already queued, both sides hear of it with `reason`. Pumps. */
		void disconnect(std::size_t index, Zelk2::Multiplayer::Reason reason = Zelk2::Multiplayer::Reason::ConnectionLost)
		{
			{
				std::lock_guard<std::mutex> lock(_lock);
				queueDeparture(index, reason);
			}
			pump();
		}

		/**
			Delivers every packet that is due on the clock seam, and what the deliveries send in turn, until
			none is left; packets held back for reordering stay held. False when the thread did not get
			there within ten seconds (a handler that hangs), never a wait on the clock otherwise.
		*/
		bool pump()
		{
			std::unique_lock<std::mutex> lock(_lock);
			_pumpRequested = true;
			_changed.notify_all();
			return _changed.wait_for(lock, std::chrono::seconds(10), [this] { return !_pumpRequested || _stopping; });
		}

		/** Lets the held-back packets go after all, then pumps: nothing due is left anywhere. */
		bool drain()
		{
			{
				std::lock_guard<std::mutex> lock(_lock);
				for (auto& link : _clients) {
					releaseHeld(*link, true);
					releaseHeld(*link, false);
				}
			}
			return pump();
		}

		/** Moves the clock seam on by `milliseconds`, then pumps what came due. */
		bool advance(std::uint64_t milliseconds)
		{
			FakeClock::Advance(milliseconds);
			return pump();
		}

		/** Stops the deliveries; what is still queued is dropped. The managers may then be disposed of. */
		void stop()
		{
			{
				std::lock_guard<std::mutex> lock(_lock);
				_stopping = true;
				_changed.notify_all();
			}
			if (_thread.joinable()) {
				_thread.join();
			}
		}

		/** Every packet delivered so far, in delivery order. */
		std::vector<DeliveredPacket> delivered() const
		{
			std::lock_guard<std::mutex> lock(_lock);
			return _delivered;
		}
		/** Forgets the delivered packets recorded so far. */
		void clearDelivered()
		{
			std::lock_guard<std::mutex> lock(_lock);
			_delivered.clear();
		}
		/** Channel 1 packets the links lost so far. */
		std::size_t lostCount() const
		{
			std::lock_guard<std::mutex> lock(_lock);
			return _lost;
		}

	private:
		struct Delivery
		{
			enum Kind
			{
				Connect,
				Packet,
				Departure,
			};

			Kind What = Packet;
			std::size_t Client = 0;
			bool ToServer = false;
			Zelk2::Multiplayer::NetworkChannel Channel = Zelk2::Multiplayer::NetworkChannel::Main;
			std::uint8_t Type = 0;
			std::vector<std::uint8_t> Bytes;
			std::uint32_t ConnectData = 0;
			Zelk2::Multiplayer::Reason DepartureReason = Zelk2::Multiplayer::Reason::ConnectionLost;
			std::uint64_t DueMs = 0;
		};

		/** One manager's end of the seam: the server's (index SIZE_MAX) or a client's. */
		struct Link : Zelk2::Multiplayer::NetworkManagerBase::ITestTransport
		{
			Link(InMemoryTransport& owner, Zelk2::Multiplayer::NetworkManagerBase& manager, std::size_t index)
				: Owner(owner), Manager(manager), Index(index)
			{
				Manager.SetTestTransport(this);
			}

			void OnSend(const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::NetworkChannel channel, std::uint8_t packetType,
				Haxel::Containers::ArrayView<const std::uint8_t> payload) override
			{
				Owner.onSend(*this, peer, channel, packetType, payload);
			}
			void OnKick(const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::Reason reason) override
			{
				Owner.onKick(*this, peer, reason);
			}
			Haxel::Containers::String GetAddress(const Zelk2::Multiplayer::Peer& peer) override
			{
				return Owner.addressOf(*this, peer);
			}

			InMemoryTransport& Owner;
			Zelk2::Multiplayer::NetworkManagerBase& Manager;
			const std::size_t Index;
			LinkKind Kind = LinkKind::Enet;
			std::string Address;
			/** The client as its server knows it, and the server as its client knows it. */
			Zelk2::Multiplayer::Peer OnServer;
			Zelk2::Multiplayer::Peer OnClient;
			/** From connect() until a departure: sends cross only while it is open. */
			bool Open = false;
			std::optional<Zelk2::Multiplayer::ConnectionResult> Answer;
			/** A channel 1 packet held back in either direction. */
			std::optional<Delivery> HeldToServer;
			std::optional<Delivery> HeldToClient;
		};

		/** Under `_lock`. */
		std::uint64_t dueTime() const
		{
			return FakeClock::NowMs() + _faults.LatencyMs;
		}

		/** A draw from 0 to 1 of the seeded generator (SplitMix64); under `_lock`. */
		double draw()
		{
			_random += 0x9E3779B97F4A7C15ull;
			std::uint64_t z = _random;
			z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
			z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
			z ^= z >> 31;
			return double(z >> 11) * (1.0 / 9007199254740992.0);
		}

		/** The client link of the server's peer `peer`; null for no client. Under `_lock`. */
		Link* clientOf(const Zelk2::Multiplayer::Peer& peer)
		{
			for (auto& link : _clients) {
				if (link->OnServer == peer) {
					return link.get();
				}
			}
			return nullptr;
		}

		void onSend(Link& from, const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::NetworkChannel channel, std::uint8_t packetType,
			Haxel::Containers::ArrayView<const std::uint8_t> payload)
		{
			std::lock_guard<std::mutex> lock(_lock);
			Link* link = (from.Index == SIZE_MAX ? clientOf(peer) : &from);
			if (link == nullptr || !link->Open || _stopping) {
				return;
			}
			Delivery delivery;
			delivery.Client = link->Index;
			delivery.ToServer = (from.Index != SIZE_MAX);
			delivery.Channel = channel;
			delivery.Type = packetType;
			delivery.Bytes.assign(payload.begin(), payload.end());
			delivery.DueMs = dueTime();
			if (channel != Zelk2::Multiplayer::NetworkChannel::Main) {
				// Every channel 1 packet draws twice, lost or not, so that one decision never shifts the next.
				const bool lost = draw() < _faults.Loss;
				const bool late = draw() < _faults.Reorder;
				if (lost) {
					_lost++;
					return;
				}
				std::optional<Delivery>& held = (delivery.ToServer ? link->HeldToServer : link->HeldToClient);
				if (late && !held.has_value()) {
					held = std::move(delivery);
					return;
				}
				const bool toServer = delivery.ToServer;
				_queue.push_back(std::move(delivery));
				releaseHeld(*link, toServer);
				return;
			}
			_queue.push_back(std::move(delivery));
		}

		/** The packet held back on `link` in that direction goes now. Under `_lock`. */
		void releaseHeld(Link& link, bool toServer)
		{
			std::optional<Delivery>& held = (toServer ? link.HeldToServer : link.HeldToClient);
			if (held.has_value()) {
				held->DueMs = dueTime();
				_queue.push_back(std::move(*held));
				held.reset();
			}
		}

		void onKick(Link& from, const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::Reason reason)
		{
			std::lock_guard<std::mutex> lock(_lock);
			if (Link* link = (from.Index == SIZE_MAX ? clientOf(peer) : &from); link != nullptr && link->Open) {
				queueDeparture(link->Index, reason);
			}
		}

		/** Under `_lock`. */
		void queueDeparture(std::size_t index, Zelk2::Multiplayer::Reason reason)
		{
			Link& link = *_clients[index];
			if (!link.Open) {
				return;
			}
			link.Open = false;
			link.HeldToServer.reset();
			link.HeldToClient.reset();
			Delivery delivery;
			delivery.What = Delivery::Departure;
			delivery.Client = index;
			delivery.DepartureReason = reason;
			delivery.DueMs = dueTime();
			_queue.push_back(std::move(delivery));
		}

		Haxel::Containers::String addressOf(Link& from, const Zelk2::Multiplayer::Peer& peer)
		{
			std::lock_guard<std::mutex> lock(_lock);
			const Link* link = (from.Index == SIZE_MAX ? clientOf(peer) : &from);
			return (link != nullptr ? Haxel::Containers::String(link->Address.c_str()) : Haxel::Containers::String());
		}

		/** The thread: while a pump is asked for, the first due delivery goes, one at a time, outside the lock. */
		void deliverWhilePumped()
		{
			std::unique_lock<std::mutex> lock(_lock);
			while (true) {
				_changed.wait(lock, [this] { return _pumpRequested || _stopping; });
				if (_stopping) {
					return;
				}
				const std::uint64_t now = FakeClock::NowMs();
				auto next = _queue.begin();
				while (next != _queue.end() && next->DueMs > now) {
					++next;
				}
				if (next == _queue.end()) {
					_pumpRequested = false;
					_changed.notify_all();
					continue;
				}
				Delivery delivery = std::move(*next);
				_queue.erase(next);
				Link& client = *_clients[delivery.Client];
				if (delivery.What == Delivery::Packet) {
					_delivered.push_back(DeliveredPacket{delivery.Client, delivery.ToServer, delivery.Channel, delivery.Type, delivery.Bytes});
				}
				lock.unlock();
				deliver(delivery, client);
				lock.lock();
			}
		}

		/** Reports `delivery` to the manager it is for, as its network thread would; outside `_lock`. */
		void deliver(const Delivery& delivery, Link& client)
		{
			using Zelk2::Multiplayer::ConnectionResult;
			const Haxel::Containers::ArrayView<const std::uint8_t> bytes(delivery.Bytes.data(), delivery.Bytes.size());
			switch (delivery.What) {
				case Delivery::Connect: {
					const ConnectionResult answer = _server.Manager.ReportTestConnection(client.OnServer, delivery.ConnectData);
					{
						std::lock_guard<std::mutex> lock(_lock);
						client.Answer = answer;
						if (!answer.IsSuccessful()) {
							client.Open = false;
						}
					}
					if (answer.IsSuccessful()) {
						static_cast<void>(client.Manager.ReportTestConnection(client.OnClient, 0));
					} else {
						client.Manager.ReportTestDisconnection(client.OnClient, answer.GetReason());
					}
					return;
				}
				case Delivery::Packet:
					if (delivery.ToServer) {
						_server.Manager.ReportTestPacket(client.OnServer, std::uint8_t(delivery.Channel), delivery.Type, bytes);
					} else {
						client.Manager.ReportTestPacket(client.OnClient, std::uint8_t(delivery.Channel), delivery.Type, bytes);
					}
					return;
				case Delivery::Departure:
					_server.Manager.ReportTestDisconnection(client.OnServer, delivery.DepartureReason);
					client.Manager.ReportTestDisconnection(client.OnClient, delivery.DepartureReason);
					return;
			}
		}

		const LinkFaults _faults;
		mutable std::mutex _lock;
		std::condition_variable _changed;
		std::uint64_t _random;
		Link _server;
		std::vector<std::unique_ptr<Link>> _clients;
		std::deque<Delivery> _queue;
		std::vector<DeliveredPacket> _delivered;
		std::size_t _lost = 0;
		bool _pumpRequested = false;
		bool _stopping = false;
		std::thread _thread;
	};
}
