// Every level packet type over the real transport on 127.0.0.1, both ways, to and from a raw ENet bot
// and a raw WebSocket bot: each arrives on its channel with its payload's fields decoding to the
// values written, in every encoding of the protocol.

#include "Fixtures/EnetBot.h"
#include "Fixtures/LoopbackPort.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/TransportListing.h"
#include "Fixtures/WebSocketBot.h"

#include <Zelk2/Multiplayer/NetworkManagerBase.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Haxel::Containers::ArrayView;
using MultiplayerTesting::EnetBot;
using MultiplayerTesting::HandlerEvent;
using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::WebSocketBot;
using MultiplayerTesting::WebSocketFrame;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManagerBase;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::PacketWriter;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::ServerPacketType;

namespace ProtocolTables = Zelk2::Multiplayer::ProtocolTables;

namespace
{
	class WireServer : public NetworkManagerBase
	{
	public:
		~WireServer() override
		{
			Dispose();
		}

		using NetworkManagerBase::StartWsServer;
	};

	/** The fields every sample carries, one of each encoding, made different for every type. */
	struct Sample
	{
		std::uint32_t ActorId;
		std::uint64_t Time;
		std::int32_t Signed;
		float Gain;
		float Position;
		float Speed;
		float Centi;
		std::string Text;
	};

	Sample sampleOf(std::uint8_t type)
	{
		return Sample{256u + type * 1000u, 0x1122334455ull * type, -int(type) * 70000, 0.5f + type / 64.0f, -1.5f - type, 2.25f, 0.5f,
			"t" + std::to_string(type) + "\xC3\xA9"};
	}

	std::vector<std::uint8_t> packetOf(std::uint8_t type)
	{
		const Sample sample = sampleOf(type);
		PacketWriter writer;
		writer.WriteValue<std::uint8_t>(type);
		writer.WriteVariableUint32(sample.ActorId);
		writer.WriteVariableUint64(sample.Time);
		writer.WriteVariableInt32(sample.Signed);
		writer.WriteHalf(sample.Gain);
		writer.WriteFixed512<std::int32_t>(sample.Position);
		writer.WriteFixed512<std::int16_t>(sample.Speed);
		writer.WriteCenti(sample.Centi);
		writer.WriteText(sample.Text.c_str());
		const ArrayView<const std::uint8_t> bytes = writer.GetPayload();
		return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
	}

	/** Reads what arrived (after its type byte) and compares every field with what was written. */
	void expectSample(std::uint8_t type, const std::vector<std::uint8_t>& payload)
	{
		SCOPED_TRACE("type " + std::to_string(type));
		const Sample sample = sampleOf(type);
		PacketReader reader(ArrayView<const std::uint8_t>(payload.data(), payload.size()));
		std::uint32_t actorId = 0;
		std::uint64_t time = 0;
		std::int32_t value = 0;
		float gain = 0.0f, position = 0.0f, speed = 0.0f, centi = 0.0f;
		Haxel::Containers::StringView text;
		ASSERT_TRUE(reader.ReadVariable(actorId) && reader.ReadVariable(time) && reader.ReadVariableSigned(value) && reader.ReadHalf(gain) &&
					reader.ReadFixed512<std::int32_t>(position) && reader.ReadFixed512<std::int16_t>(speed) && reader.ReadCenti(centi) &&
					reader.ReadText<std::uint32_t>(text));
		EXPECT_EQ(actorId, sample.ActorId);
		EXPECT_EQ(time, sample.Time);
		EXPECT_EQ(value, sample.Signed);
		EXPECT_EQ(gain, sample.Gain);
		EXPECT_EQ(position, sample.Position);
		EXPECT_EQ(speed, sample.Speed);
		EXPECT_EQ(centi, sample.Centi);
		EXPECT_EQ(std::string(text.data(), text.size()), sample.Text);
		EXPECT_EQ(reader.GetRemaining(), 0u);
	}

	/** Every type of a table but the connection's ping, which the transport and the root controller answer themselves. */
	template<class TType, std::size_t N>
	std::vector<const ProtocolTables::PacketRow<TType>*> levelRows(const ProtocolTables::PacketRow<TType> (&rows)[N])
	{
		std::vector<const ProtocolTables::PacketRow<TType>*> result;
		for (const auto& row : rows) {
			if (std::uint8_t(row.Value) != 1) {
				result.push_back(&row);
			}
		}
		return result;
	}
}

TEST(LevelPacketsWireTest, EveryTypeDecodesToTheSameValuesOverEnetAndWebSocket)
{
	RecordingHandler handler;
	WireServer server;
	const std::uint16_t udpPort = MultiplayerTesting::FreeUdpPort();
	const std::uint16_t wsPort = MultiplayerTesting::FreeTcpPort();
	ASSERT_TRUE(server.CreateServer(&handler, udpPort));
	ASSERT_TRUE(server.StartWsServer(wsPort, {}, {}));

	EnetBot enetBot;
	ASSERT_TRUE(enetBot.Connect(udpPort));
	ASSERT_TRUE(handler.WaitFor(HandlerEvent::Connected, 1));
	const Peer enetPeer = handler.Events(HandlerEvent::Connected)[0].EventPeer;
	WebSocketBot wsBot;
	ASSERT_TRUE(wsBot.Connect(wsPort) && wsBot.Handshake(wsPort, {"haxel-v0xdea00001"}));
	ASSERT_TRUE(handler.WaitFor(HandlerEvent::Connected, 2));
	const Peer wsPeer = handler.Events(HandlerEvent::Connected)[1].EventPeer;
	ASSERT_TRUE(MultiplayerTesting::WaitForListing(server, enetPeer, true));
	ASSERT_TRUE(MultiplayerTesting::WaitForListing(server, wsPeer, true));

	// Client to server, each bot in turn: the server hears every packet in order, on its channel.
	const auto clientRows = levelRows(ProtocolTables::ClientPackets);
	for (const auto* row : clientRows) {
		enetBot.Send(packetOf(std::uint8_t(row->Value)), std::uint8_t(row->Channel));
		ASSERT_TRUE(wsBot.SendBytes(WebSocketBot::Frame(WebSocketBot::Binary, [&] {
			const std::vector<std::uint8_t> bytes = packetOf(std::uint8_t(row->Value));
			return std::string(bytes.begin(), bytes.end());
		}())));
	}
	enetBot.Pump(0);
	ASSERT_TRUE(handler.WaitFor(HandlerEvent::Packet, 2 * clientRows.size()));
	// Unsequenced packets may overtake the others: each is matched by its type.
	std::size_t fromEnet = 0;
	std::size_t fromWs = 0;
	for (const HandlerEvent& packet : handler.Events(HandlerEvent::Packet)) {
		const auto* row = Zelk2::Multiplayer::FindPacketRow(ClientPacketType(packet.Type));
		ASSERT_NE(row, nullptr) << int(packet.Type);
		if (packet.EventPeer == enetPeer) {
			fromEnet++;
			EXPECT_EQ(packet.Channel, std::uint8_t(row->Channel)) << row->Name;
		} else {
			EXPECT_EQ(packet.EventPeer, wsPeer);
			fromWs++;
		}
		expectSample(packet.Type, packet.Payload);
	}
	EXPECT_EQ(fromEnet, clientRows.size());
	EXPECT_EQ(fromWs, clientRows.size());

	// Server to client, on each type's channel (the actors' update on both of its own).
	const auto serverRows = levelRows(ProtocolTables::ServerPackets);
	std::vector<std::pair<std::uint8_t, NetworkChannel>> sent;
	for (const auto* row : serverRows) {
		sent.emplace_back(std::uint8_t(row->Value), row->Channel);
		if (row->SenderPicksChannel) {
			sent.emplace_back(std::uint8_t(row->Value), row->OtherChannel);
		}
	}
	for (const auto& [type, channel] : sent) {
		const std::vector<std::uint8_t> packet = packetOf(type);
		server.SendToAll(channel, type, ArrayView<const std::uint8_t>(packet.data() + 1, packet.size() - 1));
	}
	// Unsequenced packets may come in any order: each is found by its type and channel.
	ASSERT_TRUE(enetBot.PumpUntil([&] { return enetBot.received.size() >= sent.size(); }));
	for (const auto& [type, channel] : sent) {
		bool found = false;
		for (const EnetBot::Received& received : enetBot.received) {
			if (!received.Bytes.empty() && received.Bytes[0] == type && received.Channel == std::uint8_t(channel)) {
				found = true;
				expectSample(type, std::vector<std::uint8_t>(received.Bytes.begin() + 1, received.Bytes.end()));
			}
		}
		EXPECT_TRUE(found) << "type " << int(type) << " on channel " << int(channel);
	}
	for (const auto& [type, channel] : sent) {
		static_cast<void>(channel);
		WebSocketFrame frame;
		ASSERT_TRUE(wsBot.ReadFrameOf(WebSocketBot::Binary, frame));
		ASSERT_FALSE(frame.Payload.empty());
		ASSERT_EQ(frame.Payload[0], type);
		expectSample(type, std::vector<std::uint8_t>(frame.Payload.begin() + 1, frame.Payload.end()));
	}
}
