#pragma once

// A network handler that records what the transport reports, answers connections as the test says,
// and lets the test wait (on a condition, with a deadline) until some report arrived. Every member is
// shared with the network thread under one lock.

#include <Zelk2/Multiplayer/INetworkHandler.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace MultiplayerTesting
{
	struct HandlerEvent
	{
		enum Kind
		{
			Connected,
			Disconnected,
			Packet,
		};

		Kind EventKind;
		Zelk2::Multiplayer::Peer EventPeer;
		/** The connect data or the Reason. */
		std::uint32_t Value = 0;
		std::uint8_t Channel = 0;
		std::uint8_t Type = 0;
		std::vector<std::uint8_t> Payload;
	};

	class RecordingHandler : public Zelk2::Multiplayer::INetworkHandler
	{
	public:
		using ConnectedCallback = std::function<Zelk2::Multiplayer::ConnectionResult(const Zelk2::Multiplayer::Peer&, std::uint32_t)>;
		using DisconnectedCallback = std::function<void(const Zelk2::Multiplayer::Peer&, Zelk2::Multiplayer::Reason)>;

		/**
			Called inside OnPeerConnected(), before the event is recorded, so that a test that saw the
			event sees what the callback did; accepts when not set. Any thread may set it while the
			transport runs.
		*/
		void SetOnConnected(ConnectedCallback callback)
		{
			std::lock_guard<std::mutex> lock(_lock);
			_onConnected = std::move(callback);
		}

		/** Called inside OnPeerDisconnected(), before the event is recorded, as SetOnConnected()'s. */
		void SetOnDisconnected(DisconnectedCallback callback)
		{
			std::lock_guard<std::mutex> lock(_lock);
			_onDisconnected = std::move(callback);
		}

		Zelk2::Multiplayer::ConnectionResult OnPeerConnected(const Zelk2::Multiplayer::Peer& peer, std::uint32_t connectData) override
		{
			ConnectedCallback callback;
			{
				std::lock_guard<std::mutex> lock(_lock);
				callback = _onConnected;
			}
			const Zelk2::Multiplayer::ConnectionResult result = (callback ? callback(peer, connectData) : Zelk2::Multiplayer::ConnectionResult());
			record(HandlerEvent{HandlerEvent::Connected, peer, connectData});
			return result;
		}

		void OnPeerDisconnected(const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::Reason reason) override
		{
			DisconnectedCallback callback;
			{
				std::lock_guard<std::mutex> lock(_lock);
				callback = _onDisconnected;
			}
			if (callback) {
				callback(peer, reason);
			}
			record(HandlerEvent{HandlerEvent::Disconnected, peer, std::uint32_t(reason)});
		}

		void OnPacketReceived(const Zelk2::Multiplayer::Peer& peer, std::uint8_t channel, std::uint8_t packetType,
			Haxel::Containers::ArrayView<const std::uint8_t> data) override
		{
			record(HandlerEvent{HandlerEvent::Packet, peer, 0, channel, packetType, std::vector<std::uint8_t>(data.begin(), data.end())});
		}

		std::vector<HandlerEvent> Events() const
		{
			std::lock_guard<std::mutex> lock(_lock);
			return _events;
		}

		/** The recorded events of one kind. */
		std::vector<HandlerEvent> Events(HandlerEvent::Kind kind) const
		{
			std::lock_guard<std::mutex> lock(_lock);
			return eventsOf(kind);
		}

		/** Waits until `count` events of `kind` are recorded; false when `timeoutMs` passed first. */
		bool WaitFor(HandlerEvent::Kind kind, std::size_t count = 1, int timeoutMs = 15000) const
		{
			std::unique_lock<std::mutex> lock(_lock);
			return _recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return eventsOf(kind).size() >= count; });
		}

	private:
		void record(HandlerEvent&& event)
		{
			{
				std::lock_guard<std::mutex> lock(_lock);
				_events.push_back(std::move(event));
			}
			_recorded.notify_all();
		}

		/** Under `_lock`. */
		std::vector<HandlerEvent> eventsOf(HandlerEvent::Kind kind) const
		{
			std::vector<HandlerEvent> result;
			for (const HandlerEvent& event : _events) {
				if (event.EventKind == kind) {
					result.push_back(event);
				}
			}
			return result;
		}

		mutable std::mutex _lock;
		mutable std::condition_variable _recorded;
		std::vector<HandlerEvent> _events;
		ConnectedCallback _onConnected;
		DisconnectedCallback _onDisconnected;
	};
}
