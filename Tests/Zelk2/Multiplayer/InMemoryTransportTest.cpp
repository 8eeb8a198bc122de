// The network in one process that the end-to-end runs stand on: a server manager and two client
// managers joined by its links. Packets cross both ways on the transport's own thread while the test
// pumps; channel 0 arrives whole and in order however bad the links; channel 1 loses and reorders as
// the seed draws it, the same every time for one seed; latency waits on the clock seam alone.

#include "Fixtures/InMemoryTransport.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/ServiceTime.h"

#include <Zelk2/Multiplayer/NetworkManager.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using Haxel::Containers::ArrayView;
using MultiplayerTesting::FakeClock;
using MultiplayerTesting::HandlerEvent;
using MultiplayerTesting::InMemoryTransport;
using MultiplayerTesting::LinkFaults;
using MultiplayerTesting::LinkKind;
using MultiplayerTesting::RecordingHandler;
using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::NetworkState;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerConfiguration;

namespace
{
	ServerConfiguration makeConfiguration()
	{
		ServerConfiguration configuration;
		configuration.SetDefaults();
		// Set after SetDefaults, so that the defaults cannot overwrite it.
		configuration.IsPrivate = true;
		return configuration;
	}

	// Copies nothing: the vector has to outlive the use of the view.
	ArrayView<const std::uint8_t> viewOf(const std::vector<std::uint8_t>& bytes)
	{
		return ArrayView<const std::uint8_t>(bytes.data(), bytes.size());
	}

	/** A recording handler that, once given its manager, answers every packet below 100 on the network thread with its type + 100. */
	struct EchoingHandler : RecordingHandler
	{
		void OnPacketReceived(const Peer& peer, std::uint8_t channel, std::uint8_t type, ArrayView<const std::uint8_t> data) override
		{
			RecordingHandler::OnPacketReceived(peer, channel, type, data);
			// The limit keeps an answer from being answered again, as its type is 100 or more. It
			// also keeps the sum within a byte: 99 becomes 199 at most.
			if (echoFrom != nullptr && type < 100) {
				echoFrom->SendTo(peer, std::uint8_t(type + 100), data);
			}
		}
		// Null until a test sets it, and till then the handler only records. It is a plain pointer
		// read on the network thread, so it is set before any client connects.
		NetworkManager* echoFrom = nullptr;
	};

	/** A server and two clients, one over ENet and one over WebSocket, connected through one transport. */
	struct Network
	{
		explicit Network(LinkFaults faults = {})
		{
			// The transport is given the managers themselves, not copies. The order of the
			// addClient calls fixes the indices that connect, disconnect and serverPeerOf take: 0
			// is the ENet client, 1 the WebSocket one.
			transport = std::make_unique<InMemoryTransport>(server, faults);
			transport->addClient(clients[0], LinkKind::Enet);
			transport->addClient(clients[1], LinkKind::WebSocket);
			EXPECT_TRUE(server.CreateServer(&serverHandler, makeConfiguration()));
			for (std::size_t i = 0; i < 2; i++) {
				// The tests bring the link up afterwards, through transport->connect; the refusal
				// test first changes the server's answer in between.
				clients[i].CreateClient(&clientHandlers[i], "127.0.0.1", 7438, 0);
			}
		}
		~Network()
		{
			// The transport's thread has to end first; otherwise it could still deliver to a
			// manager that is being disposed of.
			transport->stop();
			for (NetworkManager& client : clients) {
				client.Dispose();
			}
			server.Dispose();
		}
		// The managers hold pointers to the handlers in this object, so a copy would go on
		// reporting to the original's handlers.
		Network(const Network&) = delete;
		Network& operator=(const Network&) = delete;

		void connectAll()
		{
			for (std::size_t i = 0; i < 2; i++) {
				// The second argument reaches the server's handler as the value of its Connected
				// event: 0x100 for client 0 and 0x101 for client 1.
				EXPECT_TRUE(transport->connect(i, std::uint32_t(0x100 + i)).IsSuccessful());
			}
		}

		/** The first byte of every packet of `type` that `handler` got on `channel`, in arrival order. */
		static std::vector<std::uint8_t> arrived(const RecordingHandler& handler, std::uint8_t type, NetworkChannel channel)
		{
			std::vector<std::uint8_t> result;
			for (const HandlerEvent& event : handler.Events(HandlerEvent::Packet)) {
				// Packets without a payload are passed over, since there is no first byte to read.
				if (event.Type == type && event.Channel == std::uint8_t(channel) && !event.Payload.empty()) {
					result.push_back(event.Payload[0]);
				}
			}
			return result;
		}

		// Declared first, so it exists before the managers and the transport and is destroyed
		// after them.
		FakeClock clock;
		EchoingHandler serverHandler;
		RecordingHandler clientHandlers[2];
		NetworkManager server;
		NetworkManager clients[2];
		// Declared last, so it is destroyed first, while the managers it was given still exist.
		std::unique_ptr<InMemoryTransport> transport;
	};

	/** Sends 200 numbered packets each way on both channels, interleaved, and pumps after every tenth. */
	void sendNumbered(Network& network)
	{
		for (std::uint8_t i = 0; i < 200; i++) {
			const std::vector<std::uint8_t> payload = {i};
			// Types tell the streams apart: 20 and 21 go to the server, 30 and 31 to the clients,
			// the even ones on channel 0 and the odd ones on channel 1. On a client, the default
			// Peer stands for the server.
			network.clients[0].SendTo(Peer(), 20, viewOf(payload));
			network.clients[0].SendToAll(NetworkChannel::UnreliableUpdates, 21, viewOf(payload));
			network.server.SendToAll(NetworkChannel::Main, 30, viewOf(payload));
			network.server.SendToAll(NetworkChannel::UnreliableUpdates, 31, viewOf(payload));
			// Pumps after 9, 19 and so on up to 199, twenty times, so ten packets of each type are
			// under way at a time and can overtake one another.
			if (i % 10 == 9) {
				EXPECT_TRUE(network.transport->pump());
			}
		}
		// Packets still held back or sent again need to arrive before the caller looks at what was
		// recorded.
		EXPECT_TRUE(network.transport->drain());
	}

	// The numbers 0 to count - 1, as sendNumbered puts them into the payloads. They are bytes, so
	// a count above 256 would start again at 0.
	std::vector<std::uint8_t> countTo(std::size_t count)
	{
		std::vector<std::uint8_t> result;
		for (std::size_t i = 0; i < count; i++) {
			result.push_back(std::uint8_t(i));
		}
		return result;
	}
}

TEST(InMemoryTransportTest, ClientsConnectAndPacketsCrossBothWays)
{
	Network network;
	network.connectAll();
	for (std::size_t i = 0; i < 2; i++) {
		EXPECT_EQ(network.clients[i].GetState(), NetworkState::ClientConnected);
		EXPECT_EQ(network.clientHandlers[i].Events(HandlerEvent::Connected).size(), 1u);
		// A descriptor on the server shows that it took the peer in; connecting on the client's
		// side alone would not prove that.
		EXPECT_NE(network.server.GetPeerDescriptor(network.transport->serverPeerOf(i)), nullptr);
	}
	const Peer enet = network.transport->serverPeerOf(0);
	const Peer ws = network.transport->serverPeerOf(1);
	EXPECT_NE(enet.EnetPeer, nullptr);
	// The two kinds of link are told apart by the peer: ENet sets the pointer, WebSocket leaves it
	// null and has a connection id other than 0.
	EXPECT_EQ(ws.EnetPeer, nullptr);
	EXPECT_NE(ws.WsConnectionId, 0u);
	const Haxel::Containers::String address = network.server.GetPeerAddress(ws);
	EXPECT_EQ(std::string(address.data(), address.size()), "127.0.0.1");
	const std::vector<HandlerEvent> connections = network.serverHandler.Events(HandlerEvent::Connected);
	ASSERT_EQ(connections.size(), 2u);
	EXPECT_EQ(connections[0].Value, 0x100u);
	EXPECT_EQ(connections[1].Value, 0x101u);

	// Nothing crosses until the test pumps.
	const std::vector<std::uint8_t> payload = {7, 8};
	network.clients[1].SendTo(Peer(), 15, viewOf(payload));
	network.server.SendTo(enet, 64, viewOf(payload));
	// The filter lets one peer through, so type 65 must reach the WebSocket client and leave the
	// ENet client with type 64 alone.
	network.server.SendToFiltered([&](const Peer& peer) { return peer == ws; }, NetworkChannel::Main, 65, viewOf(payload));
	EXPECT_TRUE(network.serverHandler.Events(HandlerEvent::Packet).empty());
	ASSERT_TRUE(network.transport->pump());

	const std::vector<HandlerEvent> atServer = network.serverHandler.Events(HandlerEvent::Packet);
	ASSERT_EQ(atServer.size(), 1u);
	EXPECT_EQ(atServer[0].EventPeer, ws);
	EXPECT_EQ(atServer[0].Type, 15);
	EXPECT_EQ(atServer[0].Payload, payload);
	const std::vector<HandlerEvent> atEnet = network.clientHandlers[0].Events(HandlerEvent::Packet);
	ASSERT_EQ(atEnet.size(), 1u);
	EXPECT_EQ(atEnet[0].Type, 64);
	const std::vector<HandlerEvent> atWs = network.clientHandlers[1].Events(HandlerEvent::Packet);
	ASSERT_EQ(atWs.size(), 1u);
	EXPECT_EQ(atWs[0].Type, 65);
	// One packet to the server and one to each client; what was exchanged for connecting is not in
	// this count.
	EXPECT_EQ(network.transport->delivered().size(), 3u);
}

TEST(InMemoryTransportTest, AnAnswerSentFromAHandlerCrossesInTheSamePump)
{
	Network network;
	// Set before the clients connect, so the network thread cannot be inside the handler while the
	// pointer changes.
	network.serverHandler.echoFrom = &network.server;
	network.connectAll();
	const std::vector<std::uint8_t> payload = {3};
	network.clients[0].SendTo(Peer(), 9, viewOf(payload));
	// One pump has to carry both ways: type 9 to the server, and the answer 109 that its handler
	// sends while the pump is still running.
	ASSERT_TRUE(network.transport->pump());
	const std::vector<HandlerEvent> answers = network.clientHandlers[0].Events(HandlerEvent::Packet);
	ASSERT_EQ(answers.size(), 1u);
	EXPECT_EQ(answers[0].Type, 109);
	EXPECT_EQ(answers[0].Payload, payload);
}

TEST(InMemoryTransportTest, ARefusedClientHearsTheServersReason)
{
	Network network;
	// Has to be in place before connect, because the server asks it while the client is coming in.
	network.serverHandler.SetOnConnected([](const Peer&, std::uint32_t) { return ConnectionResult(Reason::ServerIsFull); });
	const ConnectionResult answer = network.transport->connect(0);
	EXPECT_FALSE(answer.IsSuccessful());
	EXPECT_EQ(answer.GetReason(), Reason::ServerIsFull);
	EXPECT_EQ(network.clients[0].GetState(), NetworkState::None);
	// The refused client hears of it as a disconnection, with the server's reason as the event's
	// value.
	const std::vector<HandlerEvent> departures = network.clientHandlers[0].Events(HandlerEvent::Disconnected);
	ASSERT_EQ(departures.size(), 1u);
	EXPECT_EQ(departures[0].Value, std::uint32_t(Reason::ServerIsFull));
	// A refused link carries nothing.
	network.clients[0].SendTo(Peer(), 11, {});
	ASSERT_TRUE(network.transport->pump());
	EXPECT_TRUE(network.serverHandler.Events(HandlerEvent::Packet).empty());
}

TEST(InMemoryTransportTest, AKickOrADepartureReachesBothSides)
{
	Network network;
	network.connectAll();
	const Peer enet = network.transport->serverPeerOf(0);
	network.server.Kick(enet, Reason::Kicked);
	ASSERT_TRUE(network.transport->pump());
	// After the kick the server has forgotten the peer, so the old Peer value finds no descriptor.
	EXPECT_EQ(network.server.GetPeerDescriptor(enet), nullptr);
	EXPECT_EQ(network.clients[0].GetState(), NetworkState::None);
	const std::vector<HandlerEvent> kicked = network.clientHandlers[0].Events(HandlerEvent::Disconnected);
	ASSERT_EQ(kicked.size(), 1u);
	EXPECT_EQ(kicked[0].Value, std::uint32_t(Reason::Kicked));

	// The departure is in the server's events as soon as this returns; no pump stands between the
	// call and the checks.
	network.transport->disconnect(1, Reason::DisconnectedByUser);
	const std::vector<HandlerEvent> departures = network.serverHandler.Events(HandlerEvent::Disconnected);
	// The server's handler hears of the client it kicked as well as of the one that left, in that
	// order.
	ASSERT_EQ(departures.size(), 2u);
	EXPECT_EQ(departures[0].Value, std::uint32_t(Reason::Kicked));
	EXPECT_EQ(departures[1].EventPeer, network.transport->serverPeerOf(1));
	EXPECT_EQ(departures[1].Value, std::uint32_t(Reason::DisconnectedByUser));
	EXPECT_EQ(network.clients[1].GetState(), NetworkState::None);
}

TEST(InMemoryTransportTest, ChannelZeroArrivesWholeAndInOrderOnBadLinks)
{
	// The values are two fault rates for loss and reordering, the seed, and the latency, here
	// none.
	Network network(LinkFaults{0.4, 0.4, 99, 0});
	network.connectAll();
	sendNumbered(network);
	EXPECT_EQ(Network::arrived(network.serverHandler, 20, NetworkChannel::Main), countTo(200));
	EXPECT_EQ(Network::arrived(network.clientHandlers[0], 30, NetworkChannel::Main), countTo(200));
	EXPECT_EQ(Network::arrived(network.clientHandlers[1], 30, NetworkChannel::Main), countTo(200));
	// Without a lost packet the checks above would hold on a clean link too and prove nothing
	// about repair.
	EXPECT_GT(network.transport->lostCount(), 0u);
}

TEST(InMemoryTransportTest, ChannelOneLosesAndReordersAsTheSeedDraws)
{
	struct Outcome
	{
		std::vector<std::uint8_t> toServer;
		std::vector<std::uint8_t> toClient;
	};
	// Builds a new network for each run, so the draws start afresh from the seed. The results are
	// copied out before the network is torn down.
	auto run = [](LinkFaults faults) {
		Network network(faults);
		network.connectAll();
		sendNumbered(network);
		return Outcome{Network::arrived(network.serverHandler, 21, NetworkChannel::UnreliableUpdates),
			Network::arrived(network.clientHandlers[0], 31, NetworkChannel::UnreliableUpdates)};
	};

	// A clean link carries channel 1 as it is.
	const Outcome clean = run(LinkFaults{});
	EXPECT_EQ(clean.toServer, countTo(200));
	EXPECT_EQ(clean.toClient, countTo(200));

	const Outcome first = run(LinkFaults{0.25, 0.25, 7, 0});
	const Outcome again = run(LinkFaults{0.25, 0.25, 7, 0});
	// Differs from the two runs before in the seed alone, so a different arrival can come only
	// from the draws.
	const Outcome other = run(LinkFaults{0.25, 0.25, 8, 0});
	EXPECT_EQ(first.toServer, again.toServer);
	EXPECT_EQ(first.toClient, again.toClient);
	EXPECT_NE(first.toServer, other.toServer);
	for (const std::vector<std::uint8_t>* arrived : {&first.toServer, &first.toClient}) {
		// Some are lost, none twice; some come after a later one.
		EXPECT_LT(arrived->size(), 190u);
		// With a quarter of 200 packets lost, about 150 arrive; the limits of 100 and 190 leave
		// room for the draw and still rule out a clean link.
		EXPECT_GT(arrived->size(), 100u);
		std::vector<bool> seen(200, false);
		std::size_t late = 0;
		for (std::size_t i = 0; i < arrived->size(); i++) {
			// The payload's number is the index. It stays below 200, as sendNumbered sends nothing
			// higher.
			EXPECT_FALSE(seen[(*arrived)[i]]);
			seen[(*arrived)[i]] = true;
			// Counts each step down from one arrival to the next: 3, 5, 4, 6 gives one late
			// packet. A gap left by a loss is a step up and does not count.
			late += (i > 0 && (*arrived)[i] < (*arrived)[i - 1]) ? 1 : 0;
		}
		EXPECT_GT(late, 0u);
	}
}

TEST(InMemoryTransportTest, LatencyWaitsOnTheClockSeamAlone)
{
	Network network(LinkFaults{0.0, 0.0, 0, 64});
	// Connecting takes the latency too: the clock moves the answer on.
	static_cast<void>(network.transport->connect(0));
	// connect comes back before the answer is there, so its result is dropped above and the state
	// is asked instead.
	EXPECT_EQ(network.clients[0].GetState(), NetworkState::ClientConnecting);
	ASSERT_TRUE(network.transport->advance(64));
	EXPECT_EQ(network.clients[0].GetState(), NetworkState::ClientConnected);

	const std::vector<std::uint8_t> payload = {1};
	network.server.SendTo(network.transport->serverPeerOf(0), 50, viewOf(payload));
	// Stops one short of the latency of 64, and the next step makes it full: the packet is due
	// exactly at 64, neither earlier nor one step later.
	ASSERT_TRUE(network.transport->advance(63));
	EXPECT_TRUE(network.clientHandlers[0].Events(HandlerEvent::Packet).empty());
	ASSERT_TRUE(network.transport->advance(1));
	EXPECT_EQ(network.clientHandlers[0].Events(HandlerEvent::Packet).size(), 1u);
}
