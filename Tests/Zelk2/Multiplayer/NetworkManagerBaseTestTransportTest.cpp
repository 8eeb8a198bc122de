// The manager on the test transport seam, without a socket: fake peers connect, send and leave as the
// test says, and every send and kick lands in the recording with its peer, channel, type and bytes.

#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"

#include <Zelk2/Multiplayer/NetworkManager.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Haxel::Containers::ArrayView;
using MultiplayerTesting::HandlerEvent;
using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using MultiplayerTesting::SentPacket;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::NetworkState;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerConfiguration;

namespace
{
	// Drives a manager from both ends without a network. A test creates a server or a client, lets
	// fake peers connect, send and leave through RecordingTransport, and reads what the handler
	// and the transport recorded straight afterwards, without waiting. The manager has to be
	// created before the first peer connects, and a kick is only recorded until the transport is
	// told to complete it.
	ServerConfiguration makeConfiguration()
	{
		ServerConfiguration configuration;
		configuration.SetDefaults();
		// Both would open sockets of their own; the transport stands in for them all the same.
		configuration.WsPort = 7439;
		configuration.IsPrivate = false;
		return configuration;
	}

	ArrayView<const std::uint8_t> viewOf(const std::vector<std::uint8_t>& bytes)
	{
		// The view only borrows the bytes, so the vector must outlive it; the tests pass named
		// locals.
		return ArrayView<const std::uint8_t>(bytes.data(), bytes.size());
	}

	class NetworkManagerBaseTestTransportTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			// The transport and the handler are declared after the manager and so destroyed before
			// it. Disposing here ends the manager's work while both still exist.
			_manager.Dispose();
		}

		NetworkManager _manager;
		RecordingTransport _transport{_manager};
		RecordingHandler _handler;
	};
}

TEST_F(NetworkManagerBaseTestTransportTest, AServerSendsAndKicksThroughTheTransport)
{
	ASSERT_TRUE(_manager.CreateServer(&_handler, makeConfiguration()));
	// The configuration asks for a WebSocket port and a public server, yet no port is bound and no
	// discovery is started: the transport replaces them all.
	EXPECT_EQ(_manager.GetBoundPort(), 0);
	EXPECT_EQ(_manager.GetWebSocketPort(), 0);
	EXPECT_EQ(_manager.GetServerDiscovery(), nullptr);

	const Peer enet = _transport.makeEnetPeer();
	const Peer ws = _transport.makeWebSocketPeer();
	ASSERT_TRUE(_transport.connect(enet, 5).IsSuccessful());
	ASSERT_TRUE(_transport.connect(ws).IsSuccessful());
	EXPECT_NE(_manager.GetPeerDescriptor(enet), nullptr);
	EXPECT_NE(_manager.GetPeerDescriptor(ws), nullptr);
	const Haxel::Containers::String address = _manager.GetPeerAddress(ws);
	EXPECT_EQ(std::string(address.data(), address.size()), "127.0.0.1");

	_transport.receive(ws, 31, {1, 2, 3}, NetworkChannel::UnreliableUpdates);
	const std::vector<HandlerEvent> packets = _handler.Events(HandlerEvent::Packet);
	ASSERT_EQ(packets.size(), 1u);
	EXPECT_EQ(packets[0].EventPeer, ws);
	EXPECT_EQ(packets[0].Channel, 1);
	EXPECT_EQ(packets[0].Type, 31);
	EXPECT_EQ(packets[0].Payload, (std::vector<std::uint8_t>{1, 2, 3}));

	const std::vector<std::uint8_t> payload = {9, 8};
	_manager.SendTo(enet, 88, viewOf(payload));
	_manager.SendToAll(NetworkChannel::UnreliableUpdates, 114, viewOf(payload));
	// The filter lets only ws through. In total enet gets 88 and 114, and ws gets 114 and 85.
	_manager.SendToFiltered([&](const Peer& peer) { return peer == ws; }, NetworkChannel::Main, 85, viewOf(payload));

	const std::vector<SentPacket> toEnet = _transport.sentTo(enet);
	ASSERT_EQ(toEnet.size(), 2u);
	EXPECT_EQ(toEnet[0].Type, 88);
	EXPECT_EQ(toEnet[0].Channel, NetworkChannel::Main);
	EXPECT_EQ(toEnet[0].Bytes, payload);
	EXPECT_EQ(toEnet[1].Type, 114);
	EXPECT_EQ(toEnet[1].Channel, NetworkChannel::UnreliableUpdates);
	const std::vector<SentPacket> toWs = _transport.sentTo(ws);
	ASSERT_EQ(toWs.size(), 2u);
	EXPECT_EQ(toWs[0].Type, 114);
	EXPECT_EQ(toWs[1].Type, 85);
	EXPECT_EQ(toWs[1].Channel, NetworkChannel::Main);

	// The kick's Reason is what the handler hears when the departure comes, whatever the transport says.
	_manager.Kick(enet, Reason::AssetStreamingNotAllowed);
	// So far the kick is only a request in the recording; the peer stays connected until
	// completeKicks delivers its departure.
	ASSERT_EQ(_transport.kicks().size(), 1u);
	EXPECT_EQ(_transport.kicks()[0].Target, enet);
	EXPECT_EQ(_transport.kicks()[0].KickReason, Reason::AssetStreamingNotAllowed);
	_transport.completeKicks();
	const std::vector<HandlerEvent> departures = _handler.Events(HandlerEvent::Disconnected);
	ASSERT_EQ(departures.size(), 1u);
	EXPECT_EQ(departures[0].EventPeer, enet);
	EXPECT_EQ(departures[0].Value, std::uint32_t(Reason::AssetStreamingNotAllowed));
	EXPECT_EQ(_manager.GetPeerDescriptor(enet), nullptr);

	// A peer that left is sent nothing more.
	_transport.clear();
	// The recording was emptied just before, so the counts below cover this broadcast alone.
	_manager.SendToAll(NetworkChannel::Main, 84, viewOf(payload));
	EXPECT_TRUE(_transport.sentTo(enet).empty());
	EXPECT_EQ(_transport.sentTo(ws).size(), 1u);
}

TEST_F(NetworkManagerBaseTestTransportTest, ABannedAddressIsRefusedAsOverTheNetwork)
{
	ServerConfiguration configuration = makeConfiguration();
	// The map's key is the banned address, which has to equal the address the fake peer is made
	// with below.
	configuration.BannedIPAddresses.emplace(Haxel::Containers::String("10.0.0.7"), Haxel::Containers::String());
	ASSERT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));

	const Peer banned = _transport.makeEnetPeer("10.0.0.7");
	const Zelk2::Multiplayer::ConnectionResult result = _transport.connect(banned);
	EXPECT_FALSE(result.IsSuccessful());
	EXPECT_EQ(result.GetReason(), Reason::Banned);
	// A refused peer is never listed: it has no descriptor, and the broadcast below finds nobody
	// to send to.
	EXPECT_EQ(_manager.GetPeerDescriptor(banned), nullptr);
	_manager.SendToAll(NetworkChannel::Main, 84, {});
	EXPECT_TRUE(_transport.sent().empty());
}

TEST_F(NetworkManagerBaseTestTransportTest, AClientReachesItsServerThroughTheTransport)
{
	_manager.CreateClient(&_handler, "127.0.0.1", 7438, 0xC0FFEE);
	// The client stays in this state until the transport connects a peer, which then counts as its
	// server.
	EXPECT_EQ(_manager.GetState(), NetworkState::ClientConnecting);
	const Peer server = _transport.makeEnetPeer();
	ASSERT_TRUE(_transport.connect(server).IsSuccessful());
	EXPECT_EQ(_manager.GetState(), NetworkState::ClientConnected);

	const std::vector<std::uint8_t> payload = {1};
	_manager.SendTo(Peer(), 11, viewOf(payload));
	_manager.SendToAll(NetworkChannel::UnreliableUpdates, 31, viewOf(payload));
	const std::vector<SentPacket> sent = _transport.sent();
	ASSERT_EQ(sent.size(), 2u);
	// SendTo hands on the empty Peer as it was given, while SendToAll names the connected server;
	// both mean the same destination.
	EXPECT_EQ(sent[0].To, Peer());
	EXPECT_EQ(sent[0].Type, 11);
	EXPECT_EQ(sent[1].To, server);
	EXPECT_EQ(sent[1].Channel, NetworkChannel::UnreliableUpdates);

	// No kick was queued on this side, so the Reason given by the transport reaches the handler
	// unchanged, and the client returns to None.
	_transport.disconnect(server, Reason::Kicked);
	EXPECT_EQ(_manager.GetState(), NetworkState::None);
	const std::vector<HandlerEvent> departures = _handler.Events(HandlerEvent::Disconnected);
	ASSERT_EQ(departures.size(), 1u);
	EXPECT_EQ(departures[0].Value, std::uint32_t(Reason::Kicked));
}
