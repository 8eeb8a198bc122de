// The payloads of a level's packets read into their records: every kind of field in its place, a
// short payload read as the protocol reads it, and each stated bound at its edge, refused before the
// bytes it claims are trusted. What is read is kept as seeds of LevelPacketFuzzer.

#include "Fixtures/LevelPacketSeeds.h"

#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/PacketWriter.h>
#include <Zelk2/Multiplayer/ProtocolTables.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

using Haxel::Containers::ArrayView;
using MultiplayerTesting::PacketDirection;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::PacketReadResult;
using Zelk2::Multiplayer::PacketWriter;
using Zelk2::Multiplayer::ServerPacketType;

namespace LevelPackets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	std::vector<std::uint8_t> payloadOf(const std::function<void(PacketWriter&)>& write)
	{
		PacketWriter writer;
		write(writer);
		const ArrayView<const std::uint8_t> payload = writer.GetPayload();
		return std::vector<std::uint8_t>(payload.begin(), payload.end());
	}

	ArrayView<const std::uint8_t> viewOf(const std::vector<std::uint8_t>& bytes)
	{
		return ArrayView<const std::uint8_t>(bytes.data(), bytes.size());
	}

	std::string textOf(Haxel::Containers::StringView text)
	{
		return std::string(text.data(), text.size());
	}

	/**
		Reads `payload` as `T`, keeping it as a seed of the packet `type`. The record's texts view the
		payload's bytes, so a copy of them is kept to the end of the test program.
	*/
	template<class T>
	PacketReadResult read(PacketDirection direction, std::uint8_t type, const std::vector<std::uint8_t>& payload, T& packet)
	{
		static std::deque<std::vector<std::uint8_t>> kept;
		MultiplayerTesting::KeepLevelPacketSeed(direction, type, payload);
		return LevelPackets::ReadPacket(viewOf(kept.emplace_back(payload)), packet);
	}

	template<class T>
	PacketReadResult readClient(ClientPacketType type, const std::vector<std::uint8_t>& payload, T& packet)
	{
		return read(PacketDirection::FromClient, std::uint8_t(type), payload, packet);
	}

	template<class T>
	PacketReadResult readServer(ServerPacketType type, const std::vector<std::uint8_t>& payload, T& packet)
	{
		return read(PacketDirection::FromServer, std::uint8_t(type), payload, packet);
	}

	void writeRoundResult(PacketWriter& w, std::uint32_t actorId, const std::string& name)
	{
		w.WriteVariableUint32(actorId);
		w.WriteVariableUint32(1);
		w.WriteVariableUint32(7);
		w.WriteVariableUint32(10);
		w.WriteVariableUint32(61500);
		w.WriteValue<std::uint8_t>(1);
		w.WriteValue<std::uint8_t>(2);
		w.WriteText(name.c_str());
	}
}

TEST(LevelPacketsTest, APlayerUpdateReadsEveryFieldInItsEncoding)
{
	const std::vector<std::uint8_t> payload = payloadOf([](PacketWriter& w) {
		w.WriteVariableUint32(3);
		w.WriteVariableUint64(0x123456789Aull);
		w.WriteFixed512<std::int32_t>(-100.25f);
		w.WriteFixed512<std::int32_t>(2048.5f);
		w.WriteFixed512<std::int16_t>(-4.0f);
		w.WriteFixed512<std::int16_t>(0.5f);
		w.WriteVariableUint32(0x2010 | 2);
	});
	LevelPackets::Client::PlayerUpdate update;
	ASSERT_EQ(readClient(ClientPacketType::PlayerUpdate, payload, update), PacketReadResult::Read);
	EXPECT_EQ(update.ActorId, 3u);
	EXPECT_EQ(update.ClientTime, 0x123456789Aull);
	EXPECT_EQ(update.PositionX, -100.25f);
	EXPECT_EQ(update.PositionY, 2048.5f);
	EXPECT_EQ(update.SpeedX, -4.0f);
	EXPECT_EQ(update.SpeedY, 0.5f);
	EXPECT_EQ(update.Flags, 0x2012u);
}

TEST(LevelPacketsTest, AShortPayloadReadsItsMissingNumbersAsZero)
{
	// Cut inside the position x: it and everything after it read as 0, as the sender's stream ran out.
	std::vector<std::uint8_t> payload = payloadOf([](PacketWriter& w) {
		w.WriteVariableUint32(3);
		w.WriteVariableUint64(99);
		w.WriteFixed512<std::int32_t>(1.0f);
		w.WriteFixed512<std::int32_t>(1.0f);
	});
	payload.resize(4);
	LevelPackets::Client::PlayerAckWarped ack;
	ack.PositionY = 5.0f;
	ASSERT_EQ(readClient(ClientPacketType::PlayerAckWarped, payload, ack), PacketReadResult::Read);
	EXPECT_EQ(ack.ActorId, 3u);
	EXPECT_EQ(ack.ClientTime, 99u);
	EXPECT_EQ(ack.PositionX, 0.0f);
	EXPECT_EQ(ack.PositionY, 0.0f);

	// A sound without its identifier plays nothing by name, but is no broken packet.
	LevelPackets::Server::PlaySfx sound;
	ASSERT_EQ(readServer(ServerPacketType::PlaySfx, {7, 1}, sound), PacketReadResult::Read);
	EXPECT_EQ(sound.ActorId, 7u);
	EXPECT_EQ(sound.Relative, 1);
	EXPECT_TRUE(sound.Identifier.empty());
}

TEST(LevelPacketsTest, ServerPacketsReadHalvesHundredthsAndOptionalFields)
{
	LevelPackets::Server::PlaySfx sound;
	ASSERT_EQ(readServer(ServerPacketType::PlaySfx, payloadOf([](PacketWriter& w) {
		w.WriteVariableUint32(300);
		w.WriteValue<std::uint8_t>(0);
		w.WriteHalf(0.5f);
		w.WriteHalf(1.25f);
		w.WriteText("Jump");
	}),
				  sound),
		PacketReadResult::Read);
	EXPECT_EQ(sound.ActorId, 300u);
	EXPECT_EQ(sound.Gain, 0.5f);
	EXPECT_EQ(sound.Pitch, 1.25f);
	EXPECT_EQ(textOf(sound.Identifier), "Jump");

	LevelPackets::Server::CreateDebris particles;
	ASSERT_EQ(readServer(ServerPacketType::CreateDebris, payloadOf([](PacketWriter& w) {
		w.WriteValue<std::uint8_t>(2);
		w.WriteVariableUint32(256);
		w.WriteCenti(-1.5f);
		w.WriteCenti(3.25f);
	}),
				  particles),
		PacketReadResult::Read);
	EXPECT_EQ(particles.ActorId, 256u);
	EXPECT_FLOAT_EQ(particles.SpeedX, -1.5f);
	EXPECT_FLOAT_EQ(particles.SpeedY, 3.25f);

	LevelPackets::Server::CreateDebris sprites;
	ASSERT_EQ(readServer(ServerPacketType::CreateDebris, payloadOf([](PacketWriter& w) {
		w.WriteValue<std::uint8_t>(255);
		w.WriteVariableUint32(257);
		w.WriteVariableUint32(0x40000018u);
		w.WriteVariableInt32(-2);
	}),
				  sprites),
		PacketReadResult::Read);
	EXPECT_EQ(sprites.AnimationState, 0x40000018u);
	EXPECT_EQ(sprites.Count, -2);

	LevelPackets::Server::MarkRemoteActorAsPlayer player;
	ASSERT_EQ(readServer(ServerPacketType::MarkRemoteActorAsPlayer, payloadOf([](PacketWriter& w) {
		w.WriteVariableUint32(2);
		w.WriteValue<std::uint8_t>(0x04 | 0x01);
		w.WriteText("Rin");
		w.WriteValue<std::uint8_t>(1);
	}),
				  player),
		PacketReadResult::Read);
	EXPECT_EQ(textOf(player.PlayerName), "Rin");
	// Without bit 1 no colours come, so the team is the next byte.
	EXPECT_EQ(player.FurColors, 0u);
	EXPECT_EQ(player.Team, 1);

	LevelPackets::Server::SyncRoundResults results;
	ASSERT_EQ(readServer(ServerPacketType::SyncRoundResults, payloadOf([](PacketWriter& w) {
		w.WriteVariableUint32(2);
		writeRoundResult(w, 0, "A");
		writeRoundResult(w, 1, "B");
	}),
				  results),
		PacketReadResult::Read);
	ASSERT_EQ(results.Entries.size(), 2u);
	EXPECT_EQ(textOf(results.Entries[1].PlayerName), "B");
	EXPECT_FLOAT_EQ(results.Entries[0].TimeSeconds, 61.5f);
	EXPECT_TRUE(results.Entries[0].Finished);
	EXPECT_EQ(results.Entries[0].Team, 2);
}

TEST(LevelPacketsTest, AnAssetAnswerListsEveryAssetInOrder)
{
	LevelPackets::Client::ValidateAssetsResponse answer;
	ASSERT_EQ(readClient(ClientPacketType::ValidateAssetsResponse, payloadOf([](PacketWriter& w) {
		w.WriteVariableUint32(2);
		w.WriteValue<std::uint8_t>(1);
		w.WriteText("Music/a.it");
		w.WriteVariableInt64(4096);
		w.WriteValue<std::uint32_t>(0xCAFEF00Du);
		w.WriteValue<std::uint8_t>(2);
		w.WriteText("Tilesets/b");
		w.WriteVariableInt64(0);
		w.WriteValue<std::uint32_t>(0);
	}),
				  answer),
		PacketReadResult::Read);
	ASSERT_EQ(answer.Assets.size(), 2u);
	EXPECT_EQ(textOf(answer.Assets[0].Path), "Music/a.it");
	EXPECT_EQ(answer.Assets[0].FileSize, 4096);
	EXPECT_EQ(answer.Assets[0].Crc32, 0xCAFEF00Du);
	EXPECT_EQ(answer.Assets[1].AssetType, 2);
	EXPECT_EQ(answer.Assets[1].FileSize, 0);
}

/** A payload at the edge of one of its bounds, and what reading it must answer. */
struct BoundCase
{
	const char* Name;
	PacketDirection Direction;
	std::uint8_t Type;
	std::function<void(PacketWriter&)> Write;
	PacketReadResult Expected;
};

namespace
{
	template<class T>
	PacketReadResult readAs(const std::vector<std::uint8_t>& payload)
	{
		T packet;
		return LevelPackets::ReadPacket(viewOf(payload), packet);
	}

	PacketReadResult readByType(PacketDirection direction, std::uint8_t type, const std::vector<std::uint8_t>& payload)
	{
		if (direction == PacketDirection::FromClient) {
			switch (ClientPacketType(type)) {
				case ClientPacketType::ValidateAssetsResponse: return readAs<LevelPackets::Client::ValidateAssetsResponse>(payload);
				default: break;
			}
		} else {
			switch (ServerPacketType(type)) {
				case ServerPacketType::StreamAsset: return readAs<LevelPackets::Server::StreamAsset>(payload);
				case ServerPacketType::ShowInGameLobby: return readAs<LevelPackets::Server::ShowInGameLobby>(payload);
				case ServerPacketType::PlaySfx: return readAs<LevelPackets::Server::PlaySfx>(payload);
				case ServerPacketType::ShowAlert: return readAs<LevelPackets::Server::ShowAlert>(payload);
				case ServerPacketType::ChatMessage: return readAs<LevelPackets::Server::ChatMessage>(payload);
				case ServerPacketType::StopSfx: return readAs<LevelPackets::Server::StopSfx>(payload);
				case ServerPacketType::ChangeRemoteActorMetadata: return readAs<LevelPackets::Server::ChangeRemoteActorMetadata>(payload);
				case ServerPacketType::MarkRemoteActorAsPlayer: return readAs<LevelPackets::Server::MarkRemoteActorAsPlayer>(payload);
				case ServerPacketType::UpdatePositionsInRound: return readAs<LevelPackets::Server::UpdatePositionsInRound>(payload);
				case ServerPacketType::SyncRoundResults: return readAs<LevelPackets::Server::SyncRoundResults>(payload);
				default: break;
			}
		}
		ADD_FAILURE() << "no reader for type " << int(type);
		return PacketReadResult::Read;
	}

	std::function<void(PacketWriter&)> soundWithName(std::uint32_t length)
	{
		return [length](PacketWriter& w) {
			w.WriteVariableUint32(1);
			w.WriteValue<std::uint8_t>(0);
			w.WriteHalf(1.0f);
			w.WriteHalf(1.0f);
			w.WriteText(std::string(length, 's').c_str());
		};
	}

	std::function<void(PacketWriter&)> lobbyWithExtraData(std::uint32_t length)
	{
		return [length](PacketWriter& w) {
			w.WriteValue<std::uint8_t>(0x08 | 0x02);
			w.WriteValue<std::uint8_t>(0x07);
			w.WriteBlob(viewOf(std::vector<std::uint8_t>(length, 0xAB)));
		};
	}

	std::function<void(PacketWriter&)> chatOf(std::uint32_t length)
	{
		return [length](PacketWriter& w) {
			w.WriteVariableUint32(0);
			w.WriteValue<std::uint8_t>(0);
			w.WriteText(std::string(length, 'c').c_str());
		};
	}

	std::function<void(PacketWriter&)> roundResults(std::uint32_t count, std::uint32_t nameLength)
	{
		return [count, nameLength](PacketWriter& w) {
			w.WriteVariableUint32(count);
			for (std::uint32_t i = 0; i < count; i++) {
				writeRoundResult(w, i, std::string(nameLength, 'n'));
			}
		};
	}

	std::function<void(PacketWriter&)> assetAnswerWithPath(std::uint32_t length)
	{
		return [length](PacketWriter& w) {
			w.WriteVariableUint32(1);
			w.WriteValue<std::uint8_t>(1);
			w.WriteText(std::string(length, 'p').c_str());
			w.WriteVariableInt64(1);
			w.WriteValue<std::uint32_t>(1);
		};
	}

	std::function<void(PacketWriter&)> textPacket(std::uint32_t actorId, bool withReservedByte, std::uint32_t length)
	{
		return [=](PacketWriter& w) {
			if (actorId != 0) {
				w.WriteVariableUint32(actorId);
			}
			if (withReservedByte) {
				w.WriteValue<std::uint8_t>(0);
			}
			w.WriteText(std::string(length, 't').c_str());
		};
	}

	std::vector<BoundCase> boundCases()
	{
		const auto server = PacketDirection::FromServer;
		const auto client = PacketDirection::FromClient;
		const auto Read = PacketReadResult::Read;
		const auto Malformed = PacketReadResult::Malformed;
		const auto Dropped = PacketReadResult::Dropped;
		const std::uint8_t playSfx = std::uint8_t(ServerPacketType::PlaySfx);
		const std::uint8_t lobby = std::uint8_t(ServerPacketType::ShowInGameLobby);
		const std::uint8_t chat = std::uint8_t(ServerPacketType::ChatMessage);
		const std::uint8_t results = std::uint8_t(ServerPacketType::SyncRoundResults);
		const std::uint8_t positions = std::uint8_t(ServerPacketType::UpdatePositionsInRound);
		const std::uint8_t stream = std::uint8_t(ServerPacketType::StreamAsset);
		const std::uint8_t assets = std::uint8_t(ClientPacketType::ValidateAssetsResponse);
		return {
			{"SoundName128", server, playSfx, soundWithName(128), Read},
			{"SoundName129", server, playSfx, soundWithName(129), Malformed},
			{"StopSfxName129", server, std::uint8_t(ServerPacketType::StopSfx), textPacket(5, false, 129), Malformed},
			{"LobbyExtraData262144", server, lobby, lobbyWithExtraData(262144), Read},
			{"LobbyExtraData262145", server, lobby, lobbyWithExtraData(262145), Malformed},
			{"LobbyWelcome4097", server, lobby,
				[](PacketWriter& w) {
					w.WriteValue<std::uint8_t>(0x04);
					w.WriteValue<std::uint8_t>(0x07);
					w.WriteText(std::string(4097, 'w').c_str());
				},
				Malformed},
			{"LobbyExtraDataCut", server, lobby,
				[](PacketWriter& w) {
					w.WriteValue<std::uint8_t>(0x08);
					w.WriteValue<std::uint8_t>(0x07);
					w.WriteVariableUint32(10);
					w.WriteValue<std::uint8_t>(1);
				},
				Malformed},
			{"Chat1024", server, chat, chatOf(1024), Read},
			{"Chat1025", server, chat, chatOf(1025), Dropped},
			{"ChatEmpty", server, chat, chatOf(0), Dropped},
			{"ChatLongerThanLeft", server, chat,
				[](PacketWriter& w) {
					w.WriteVariableUint32(0);
					w.WriteValue<std::uint8_t>(0);
					w.WriteVariableUint32(20);
					w.WriteValue<std::uint8_t>('x');
				},
				Malformed},
			{"Alert1025", server, std::uint8_t(ServerPacketType::ShowAlert), textPacket(0, true, 1025), Malformed},
			{"Metadata512", server, std::uint8_t(ServerPacketType::ChangeRemoteActorMetadata), textPacket(9, true, 512), Read},
			{"Metadata513", server, std::uint8_t(ServerPacketType::ChangeRemoteActorMetadata), textPacket(9, true, 513), Malformed},
			{"PlayerName257", server, std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer), textPacket(9, true, 257), Malformed},
			{"RoundResults10", server, results, roundResults(10, 1), Read},
			{"RoundResults11", server, results, roundResults(11, 1), Malformed},
			{"RoundResultName1025", server, results, roundResults(1, 1025), Malformed},
			{"Positions1024", server, positions,
				[](PacketWriter& w) {
					w.WriteVariableUint32(1024);
					for (int i = 0; i < 1024 * 3; i++) {
						w.WriteVariableUint32(1);
					}
				},
				Read},
			{"Positions1025", server, positions,
				[](PacketWriter& w) {
					w.WriteVariableUint32(1025);
					for (int i = 0; i < 1025 * 3; i++) {
						w.WriteVariableUint32(1);
					}
				},
				Malformed},
			// A count of 4 GiB over a few bytes is refused before anything is made for it.
			{"PositionsCountBeyondBytes", server, positions,
				[](PacketWriter& w) {
					w.WriteVariableUint32(100);
					w.WriteVariableUint32(1);
				},
				Malformed},
			{"StreamChunkLongerThanLeft", server, stream,
				[](PacketWriter& w) {
					w.WriteValue<std::uint8_t>(2);
					w.WriteVariableInt64(5);
					w.WriteValue<std::uint32_t>(0);
				},
				Malformed},
			{"StreamChunkNegative", server, stream,
				[](PacketWriter& w) {
					w.WriteValue<std::uint8_t>(2);
					w.WriteVariableInt64(-1);
				},
				Malformed},
			{"AssetPath512", client, assets, assetAnswerWithPath(512), Read},
			{"AssetPath513", client, assets, assetAnswerWithPath(513), Malformed},
			{"AssetCountBeyondBytes", client, assets,
				[](PacketWriter& w) {
					w.WriteVariableUint32(0xFFFFFFFFu);
					w.WriteValue<std::uint32_t>(0);
				},
				Malformed},
		};
	}
}

class LevelPacketBoundTest : public testing::TestWithParam<BoundCase>
{
};

TEST_P(LevelPacketBoundTest, ReadsAsTheBoundSays)
{
	const BoundCase& bound = GetParam();
	const std::vector<std::uint8_t> payload = payloadOf(bound.Write);
	MultiplayerTesting::KeepLevelPacketSeed(bound.Direction, bound.Type, payload);
	EXPECT_EQ(readByType(bound.Direction, bound.Type, payload), bound.Expected);
}

INSTANTIATE_TEST_SUITE_P(Bounds, LevelPacketBoundTest, testing::ValuesIn(boundCases()),
	[](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.Name); });
