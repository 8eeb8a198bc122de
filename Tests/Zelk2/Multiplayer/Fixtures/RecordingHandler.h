#pragma once

// A network handler that records what the transport reports, answers connections as the test says,
// and lets the test wait (with a deadline) until some report arrived.

#include <Zelk2/Multiplayer/INetworkHandler.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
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
		/** Called inside OnPeerConnected(); accepts when not set. */
		std::function<Zelk2::Multiplayer::ConnectionResult(const Zelk2::Multiplayer::Peer&, std::uint32_t)> onConnected;
		/** Called inside OnPeerDisconnected(), after the event is recorded. */
		std::function<void(const Zelk2::Multiplayer::Peer&, Zelk2::Multiplayer::Reason)> onDisconnected;

		Zelk2::Multiplayer::ConnectionResult OnPeerConnected(const Zelk2::Multiplayer::Peer& peer, std::uint32_t connectData) override
		{
			record(HandlerEvent{HandlerEvent::Connected, peer, connectData});
			return (onConnected ? onConnected(peer, connectData) : Zelk2::Multiplayer::ConnectionResult());
		}

		void OnPeerDisconnected(const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::Reason reason) override
		{
			record(HandlerEvent{HandlerEvent::Disconnected, peer, std::uint32_t(reason)});
			if (onDisconnected) {
				onDisconnected(peer, reason);
			}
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
			std::vector<HandlerEvent> result;
			for (const HandlerEvent& event : Events()) {
				if (event.EventKind == kind) {
					result.push_back(event);
				}
			}
			return result;
		}

		/** Waits until `count` events of `kind` are recorded; false when `timeoutMs` passed first. */
		bool WaitFor(HandlerEvent::Kind kind, std::size_t count = 1, int timeoutMs = 15000) const
		{
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
			while (Events(kind).size() < count) {
				if (std::chrono::steady_clock::now() > deadline) {
					return false;
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
			return true;
		}

	private:
		void record(HandlerEvent&& event)
		{
			std::lock_guard<std::mutex> lock(_lock);
			_events.push_back(std::move(event));
		}

		mutable std::mutex _lock;
		std::vector<HandlerEvent> _events;
	};
}
