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
	// The bytes are copied out, because the writer and the payload it views are gone when this
	// returns.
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

	// Goes by the size, so the text needs no terminator; inside a payload the next field follows
	// directly.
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
		// A deque, because appending to it leaves the elements already there in place; in a vector
		// the views held by earlier records would dangle once it grew. Each record type has its
		// own list.
		static std::deque<std::vector<std::uint8_t>> kept;
		// Kept before reading, so a payload the reader refuses becomes a seed as well.
		MultiplayerTesting::KeepLevelPacketSeed(direction, type, payload);
		return LevelPackets::ReadPacket(viewOf(kept.emplace_back(payload)), packet);
	}

	template<class T>
	PacketReadResult readClient(ClientPacketType type, const std::vector<std::uint8_t>& payload, T& packet)
	{
		// Client and server types are separate enums, so a number names a packet only together
		// with its direction. These two helpers keep the pair consistent.
		return read(PacketDirection::FromClient, std::uint8_t(type), payload, packet);
	}

	template<class T>
	PacketReadResult readServer(ServerPacketType type, const std::vector<std::uint8_t>& payload, T& packet)
	{
		return read(PacketDirection::FromServer, std::uint8_t(type), payload, packet);
	}

	// One entry of SyncRoundResults in the order the reader expects. The caller writes the count
	// first and must then call this exactly that many times.
	void writeRoundResult(PacketWriter& w, std::uint32_t actorId, const std::string& name)
	{
		w.WriteVariableUint32(actorId);
		w.WriteVariableUint32(1);
		w.WriteVariableUint32(7);
		w.WriteVariableUint32(10);
		// Comes back as TimeMilliseconds.
		w.WriteVariableUint32(61500);
		// The first byte is read as Finished and the next one as Team; they differ here, so
		// exchanging them would show.
		w.WriteValue<std::uint8_t>(1);
		w.WriteValue<std::uint8_t>(2);
		w.WriteText(name.c_str());
	}
}

TEST(LevelPacketsTest, APlayerUpdateReadsEveryFieldInItsEncoding)
{
	const std::vector<std::uint8_t> payload = payloadOf([](PacketWriter& w) {
		w.WriteVariableUint32(3);
		// Needs more than 32 bits, so a reader that cut the time to 32 would fail the comparison.
		w.WriteVariableUint64(0x123456789Aull);
		// The positions and speeds here are whole multiples of 1/512 (-100.25 is -51328/512), so
		// they survive the fixed-point form unchanged and can be compared with EXPECT_EQ.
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

TEST(LevelPacketsTest, AShortPayloadReadsWhatItHoldsAndItsMissingNumbersAsZero)
{
	// Cut inside the position x: it and everything after it read as 0, as the sender's stream ran out
	// there.
	std::vector<std::uint8_t> payload = payloadOf([](PacketWriter& w) {
		w.WriteVariableUint32(3);
		w.WriteVariableUint64(99);
		w.WriteFixed512<std::int32_t>(1.0f);
		w.WriteFixed512<std::int32_t>(1.0f);
	});
	// The actor id 3 and the time 99 are below 128 and take one byte each, so four bytes leave two
	// of the position's four. A number cut in half reads as 0, not as the part that is there.
	payload.resize(4);
	LevelPackets::Client::PlayerAckWarped ack;
	// Set to something other than 0, so that the 0 found after reading must have been written by
	// the reader.
	ack.PositionY = 5.0f;
	ASSERT_EQ(readClient(ClientPacketType::PlayerAckWarped, payload, ack), PacketReadResult::Read);
	EXPECT_EQ(ack.ActorId, 3u);
	EXPECT_EQ(ack.ClientTime, 99u);
	EXPECT_EQ(ack.PositionX, 0.0f);
	EXPECT_EQ(ack.PositionY, 0.0f);

	// Cut inside the client time: the time is the groups before the cut, the rest 0.
	payload = payloadOf([](PacketWriter& w) {
		w.WriteVariableUint32(3);
		w.WriteVariableUint64(300);
		w.WriteFixed512<std::int32_t>(1.0f);
	});
	// The time 300 is sent in groups of seven bits, lowest first: 44, then 2. Two bytes keep the
	// actor id and the first group, so the time reads as 44.
	payload.resize(2);
	ASSERT_EQ(readClient(ClientPacketType::PlayerAckWarped, payload, ack), PacketReadResult::Read);
	EXPECT_EQ(ack.ActorId, 3u);
	EXPECT_EQ(ack.ClientTime, 300u & 0x7Fu);
	EXPECT_EQ(ack.PositionX, 0.0f);

	// A sound without its identifier plays nothing by name, but is no broken packet.
	LevelPackets::Server::PlaySfx sound;
	// The payload ends after the actor id and the Relative byte: gain, pitch and name are all
	// missing, and the packet still counts as read.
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
		// 0.5 and 1.25 are exact in a 16-bit float, so the checks below need no tolerance.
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
	// Hundredths have no exact binary form in general, so these are compared with GoogleTest's
	// float tolerance, unlike the halves above.
	EXPECT_FLOAT_EQ(particles.SpeedX, -1.5f);
	EXPECT_FLOAT_EQ(particles.SpeedY, 3.25f);

	LevelPackets::Server::CreateDebris sprites;
	ASSERT_EQ(readServer(ServerPacketType::CreateDebris, payloadOf([](PacketWriter& w) {
		// The kind decides what follows the actor id: 255 brings an animation state and a count,
		// while kind 2 above brings two speeds.
		w.WriteValue<std::uint8_t>(255);
		w.WriteVariableUint32(257);
		w.WriteVariableUint32(0x40000018u);
		// The count is signed on the wire; a negative one must come back as it was sent and not as
		// a huge positive number.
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
	// The second entry is found only if the first was read to its very end, so its name also
	// checks the length of the entry before it.
	EXPECT_EQ(textOf(results.Entries[1].PlayerName), "B");
	EXPECT_EQ(results.Entries[0].TimeMilliseconds, 61500u);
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
		// A size and checksum of 0 are ordinary values for an asset and do not end the list.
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
	// Becomes the end of the test's name, so it must be unique in the table and use only letters,
	// digits and underscores, as GoogleTest demands.
	const char* Name;
	PacketDirection Direction;
	std::uint8_t Type;
	// Run when the test runs, not when the table is built, so the large payloads do not all exist
	// at once.
	std::function<void(PacketWriter&)> Write;
	PacketReadResult Expected;
};

namespace
{
	// Gives back the result alone. The record may view the payload, but it ends here, before the
	// caller's bytes do. Seeds are not kept at this point; the test does that itself.
	template<class T>
	PacketReadResult readAs(const std::vector<std::uint8_t>& payload)
	{
		T packet;
		return LevelPackets::ReadPacket(viewOf(payload), packet);
	}

	// Picks the record for a packet known only by its number, since a row of the table cannot
	// carry a type. The direction comes first, then the type. Only types with a row in boundCases
	// have a branch, so a row for another type needs a branch here too.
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
		// Marks the test as failed without leaving the function; the value returned after it
		// merely completes the signature and cannot turn the test green.
		ADD_FAILURE() << "no reader for type " << int(type);
		return PacketReadResult::Read;
	}

	// All fields before the name are valid, so the result depends on the name's length alone.
	std::function<void(PacketWriter&)> soundWithName(std::uint32_t length)
	{
		// Captures by value: the function is stored in the table and called long after `length`
		// has gone out of scope.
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
			// Bit 0x08 announces the extra data. Bit 0x04, which would bring a welcome message,
			// stays clear, so the blob follows the next byte directly.
			w.WriteValue<std::uint8_t>(0x08 | 0x02);
			w.WriteValue<std::uint8_t>(0x07);
			w.WriteBlob(viewOf(std::vector<std::uint8_t>(length, 0xAB)));
		};
	}

	// The actor id and the byte after it are valid whatever the length is. Length 0 gives the
	// empty message, which is dropped like one that is too long.
	std::function<void(PacketWriter&)> chatOf(std::uint32_t length)
	{
		return [length](PacketWriter& w) {
			w.WriteVariableUint32(0);
			w.WriteValue<std::uint8_t>(0);
			w.WriteText(std::string(length, 'c').c_str());
		};
	}

	// Writes as many entries as the count claims. So the row with 11 is refused for the limit of
	// 10, not because bytes are missing.
	std::function<void(PacketWriter&)> roundResults(std::uint32_t count, std::uint32_t nameLength)
	{
		return [count, nameLength](PacketWriter& w) {
			w.WriteVariableUint32(count);
			for (std::uint32_t i = 0; i < count; i++) {
				writeRoundResult(w, i, std::string(nameLength, 'n'));
			}
		};
	}

	// One asset whose size and checksum follow the path, so nothing but the path's length can make
	// the answer malformed.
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

	// Covers several packets that are an optional actor id, an optional byte and a text. Actor id
	// 0 means that none is written, as for ShowAlert, whose payload starts with the byte.
	std::function<void(PacketWriter&)> textPacket(std::uint32_t actorId, bool withReservedByte, std::uint32_t length)
	{
		return [=](PacketWriter& w) {
			if (actorId != 0) {
				w.WriteVariableUint32(actorId);
			}
			if (withReservedByte) {
				// For MarkRemoteActorAsPlayer this byte stands where the flags are, so 0 announces
				// no colours and the name comes next.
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
		// Dropped and Malformed are different answers: a chat text that is empty or over 1024 is
		// dropped, while one whose stated length exceeds the bytes left is malformed.
		const auto Dropped = PacketReadResult::Dropped;
		const std::uint8_t playSfx = std::uint8_t(ServerPacketType::PlaySfx);
		const std::uint8_t lobby = std::uint8_t(ServerPacketType::ShowInGameLobby);
		const std::uint8_t chat = std::uint8_t(ServerPacketType::ChatMessage);
		const std::uint8_t results = std::uint8_t(ServerPacketType::SyncRoundResults);
		const std::uint8_t positions = std::uint8_t(ServerPacketType::UpdatePositionsInRound);
		const std::uint8_t stream = std::uint8_t(ServerPacketType::StreamAsset);
		const std::uint8_t assets = std::uint8_t(ClientPacketType::ValidateAssetsResponse);
		// Where a limit has two rows, the first holds the largest size allowed and must be read,
		// the second one more and must be refused: sound names of 128 and 129, for example. The
		// remaining rows claim more than their payload holds, state a negative length, or show the
		// refusing side alone.
		return {
			{"SoundName128", server, playSfx, soundWithName(128), Read},
			{"SoundName129", server, playSfx, soundWithName(129), Malformed},
			{"StopSfxName129", server, std::uint8_t(ServerPacketType::StopSfx), textPacket(5, false, 129), Malformed},
			{"LobbyExtraData262144", server, lobby, lobbyWithExtraData(262144), Read},
			{"LobbyExtraData262145", server, lobby, lobbyWithExtraData(262145), Malformed},
			{"LobbyWelcome4097", server, lobby,
				[](PacketWriter& w) {
					// The flag for the welcome message alone, so the text comes right after the
					// second byte.
					w.WriteValue<std::uint8_t>(0x04);
					w.WriteValue<std::uint8_t>(0x07);
					w.WriteText(std::string(4097, 'w').c_str());
				},
				Malformed},
			{"LobbyExtraDataCut", server, lobby,
				[](PacketWriter& w) {
					w.WriteValue<std::uint8_t>(0x08);
					w.WriteValue<std::uint8_t>(0x07);
					// Claims ten bytes of extra data and brings one. Ten is far below the limit of
					// 262144, so the missing bytes must be what refuses it.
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
					// Claims twenty characters and brings one. Twenty would be allowed for a chat,
					// so the check against the bytes left is the one tested.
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
					// An entry is three numbers and each 1 takes one byte, so 1024 entries make
					// 3072 bytes after the count.
					for (int i = 0; i < 1024 * 3; i++) {
						w.WriteVariableUint32(1);
					}
				},
				Read},
			{"Positions1025", server, positions,
				[](PacketWriter& w) {
					w.WriteVariableUint32(1025);
					// The bytes for all 1025 entries are really there, so only the limit on the
					// count can refuse this payload.
					for (int i = 0; i < 1025 * 3; i++) {
						w.WriteVariableUint32(1);
					}
				},
				Malformed},
			// A count of 4 GiB over a few bytes is refused before anything is made for it.
			{"PositionsCountBeyondBytes", server, positions,
				[](PacketWriter& w) {
					// 100 is within the limit of 1024, but a hundred entries need at least 300
					// bytes and one follows.
					w.WriteVariableUint32(100);
					w.WriteVariableUint32(1);
				},
				Malformed},
			{"StreamChunkLongerThanLeft", server, stream,
				[](PacketWriter& w) {
					w.WriteValue<std::uint8_t>(2);
					// The chunk is said to be five bytes long, and the four bytes of the next
					// value are all that follow: one short.
					w.WriteVariableInt64(5);
					w.WriteValue<std::uint32_t>(0);
				},
				Malformed},
			{"StreamChunkNegative", server, stream,
				[](PacketWriter& w) {
					w.WriteValue<std::uint8_t>(2);
					// The length is a signed number, so it can arrive below 0. It has to be
					// refused before it is used as a size, where -1 would turn into a huge one.
					w.WriteVariableInt64(-1);
				},
				Malformed},
			{"AssetPath512", client, assets, assetAnswerWithPath(512), Read},
			{"AssetPath513", client, assets, assetAnswerWithPath(513), Malformed},
			{"AssetCountBeyondBytes", client, assets,
				[](PacketWriter& w) {
					// The largest count the field can hold, with four bytes behind it. Making room
					// for the entries before comparing the count with the bytes left would ask for
					// billions of records.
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
	// Refused payloads are kept too: they lie right at the limits, where a fuzzer gains most from
	// starting.
	MultiplayerTesting::KeepLevelPacketSeed(bound.Direction, bound.Type, payload);
	EXPECT_EQ(readByType(bound.Direction, bound.Type, payload), bound.Expected);
}

// The last argument names each test after its row instead of its index, as in
// Bounds/LevelPacketBoundTest.ReadsAsTheBoundSays/SoundName128. ValuesIn copies the rows, so the
// temporary table may go.
INSTANTIATE_TEST_SUITE_P(Bounds, LevelPacketBoundTest, testing::ValuesIn(boundCases()),
	[](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.Name); });

/** A record as its sender writes it; written, read back and written again it must give the same bytes. */
struct RoundTripCase
{
	// Ends up in the test's name, so a packet that exists in both directions needs two names, such
	// as ClientChat and ServerChat.
	const char* Name;
	PacketDirection Direction;
	std::uint8_t Type;
	/** The record's payload, then the payload of the record read back from it. */
	std::function<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>()> WriteTwice;
};

namespace
{
	// Writes the sample, reads it into a fresh record and writes that one. A field the reader
	// loses or puts in the wrong place gives other bytes the second time, so the records need no
	// comparison of their own.
	template<class T>
	std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> writeTwice(const T& sample)
	{
		const std::vector<std::uint8_t> first = payloadOf([&](PacketWriter& w) { LevelPackets::WritePacket(w, sample); });
		T back;
		EXPECT_EQ(LevelPackets::ReadPacket(viewOf(first), back), PacketReadResult::Read);
		// The record read back may view the bytes of `first`, so `first` must stay alive until the
		// second writing is done; it is copied into the pair, not moved away.
		return {first, payloadOf([&](PacketWriter& w) { LevelPackets::WritePacket(w, back); })};
	}

	// Hides the record's type behind a function without arguments, so records of different types
	// fit into one table. The sample is copied into that function, but texts and byte views inside
	// it still point at their source.
	template<class T>
	RoundTripCase client(const char* name, ClientPacketType type, T sample)
	{
		return {name, PacketDirection::FromClient, std::uint8_t(type), [sample] { return writeTwice(sample); }};
	}

	template<class T>
	RoundTripCase server(const char* name, ServerPacketType type, T sample)
	{
		return {name, PacketDirection::FromServer, std::uint8_t(type), [sample] { return writeTwice(sample); }};
	}

	// At namespace scope because the samples only view these bytes: they are written when the
	// tests run, long after roundTripCases has returned.
	const std::uint8_t rpcBytes[] = {4, 5, 6};

	std::vector<RoundTripCase> roundTripCases()
	{
		namespace C = LevelPackets::Client;
		namespace S = LevelPackets::Server;
		C::ValidateAssetsResponse answer;
		// The texts are string literals, which last for the whole program, so the views in the
		// samples stay valid.
		answer.Assets.push_back({1, "Music/a.it", 4096, 0xCAFEF00Du});
		answer.Assets.push_back({2, "Tilesets/b", 0, 0});
		S::ValidateAssets request;
		request.Assets.push_back({1, "Music/a.it"});
		request.Assets.push_back({3, "Tilesets/b"});
		S::UpdatePositionsInRound positions;
		positions.Entries.push_back({1, 2, 300});
		// 256 takes two bytes as a variable-length number, so the entry also checks that entries
		// of different lengths are told apart.
		positions.Entries.push_back({256, 1, 7});
		S::SyncRoundResults results;
		results.Entries.push_back({2, 1, 5, 10, 61500, true, 1, "Rin"});
		// The parameters are not named here and are filled by the loop below. The negative tile
		// makes sure its sign survives.
		S::CreateMirroredActor mirrored{.ActorId = 400, .EventType = 0x1234, .ActorFlags = 0x30, .TileX = -3, .TileY = 70, .Depth = 500};
		for (std::uint8_t i = 0; i < 16; i++) {
			// Gives 0, 17, 34 and so on up to 15 * 17 = 255, the largest byte. All sixteen differ,
			// so a parameter lost or moved would show.
			mirrored.EventParams[i] = std::uint8_t(i * 17);
		}
		return {
			client("Rpc", ClientPacketType::Rpc, LevelPackets::Rpc{300, ArrayView<const std::uint8_t>(rpcBytes, 3)}),
			client("LevelReady", ClientPacketType::LevelReady, C::LevelReady{2}),
			client("ClientChat", ClientPacketType::ChatMessage, C::ChatMessage{3, 0, "/kick x"}),
			client("AssetAnswer", ClientPacketType::ValidateAssetsResponse, answer),
			client("PlayerReady", ClientPacketType::PlayerReady, C::PlayerReady{2, 255}),
			client("PlayerUpdate", ClientPacketType::PlayerUpdate, C::PlayerUpdate{3, 123456789, -100.25f, 2048.5f, -4.0f, 0.5f, 0x2012}),
			client("KeyPress", ClientPacketType::PlayerKeyPress, C::PlayerKeyPress{3, 0x0000000500000005ull}),
			client("ClientWeapon", ClientPacketType::PlayerChangeWeapon, C::PlayerChangeWeapon{3, 9}),
			client("Spectate", ClientPacketType::PlayerSpectateRequest, C::PlayerSpectateRequest{3, 1}),
			client("AckWarped", ClientPacketType::PlayerAckWarped, C::PlayerAckWarped{3, 77, 16.0f, -32.5f, 1.0f, -1.0f}),
			client("Character", ClientPacketType::PlayerChangeCharacter, C::PlayerChangeCharacter{3, 2}),
			client("Team", ClientPacketType::PlayerChangeTeamRequest, C::PlayerChangeTeamRequest{1}),
			server("AssetRequest", ServerPacketType::ValidateAssets, request),
			server("StreamBegin", ServerPacketType::StreamAsset, S::StreamAsset{.Kind = S::StreamAsset::Begin, .AssetType = 1, .Path = "a.it", .TotalSize = 9000}),
			server("StreamData", ServerPacketType::StreamAsset, S::StreamAsset{.Kind = S::StreamAsset::Data, .Chunk = ArrayView<const std::uint8_t>(rpcBytes, 3)}),
			server("StreamEnd", ServerPacketType::StreamAsset, S::StreamAsset{.Kind = S::StreamAsset::End}),
			server("LoadLevel", ServerPacketType::LoadLevel, S::LoadLevel{0x1B, 3, 8, 0, "custom/arena1", 5, 600, 10, 3, 100, 7}),
			server("Lobby", ServerPacketType::ShowInGameLobby,
				S::ShowInGameLobby{.Flags = 0x0F, .AllowedPlayerTypes = 7, .HasWelcomeMessage = true, .WelcomeMessage = "Hi", .ExtraData = ArrayView<const std::uint8_t>(rpcBytes, 3)}),
			server("FadeOut", ServerPacketType::FadeOut, S::FadeOut{780}),
			server("PlaySfx", ServerPacketType::PlaySfx, S::PlaySfx{300, 1, 0.5f, 1.25f, "Jump"}),
			server("PlayCommonSfx", ServerPacketType::PlayCommonSfx, S::PlayCommonSfx{-40, 960, 1.0f, 0.75f, "Pickup"}),
			server("ShowAlert", ServerPacketType::ShowAlert, S::ShowAlert{0, "Round starts"}),
			server("ServerChat", ServerPacketType::ChatMessage, S::ChatMessage{0, 4, "hello"}),
			server("SetTrigger", ServerPacketType::SetTrigger, S::SetTrigger{5, 1}),
			server("AdvanceTile", ServerPacketType::AdvanceTileAnimation, S::AdvanceTileAnimation{12, -1, 3}),
			server("SpriteDebris", ServerPacketType::CreateDebris, S::CreateDebris{.Kind = 255, .ActorId = 257, .AnimationState = 0x40000018u, .Count = 4}),
			server("ParticleDebris", ServerPacketType::CreateDebris, S::CreateDebris{.Kind = 1, .ActorId = 257, .SpeedX = -1.5f, .SpeedY = 3.25f}),
			server("StopSfx", ServerPacketType::StopSfx, S::StopSfx{300, "Jump"}),
			server("Mirrored", ServerPacketType::CreateMirroredActor, mirrored),
			server("Metadata", ServerPacketType::ChangeRemoteActorMetadata, S::ChangeRemoteActorMetadata{300, 0, "Interactive/PlayerRin"}),
			server("MarkPlayer", ServerPacketType::MarkRemoteActorAsPlayer, S::MarkRemoteActorAsPlayer{2, 0x07, "Rin", 0x11223344u, 1}),
			server("Positions", ServerPacketType::UpdatePositionsInRound, positions),
			server("RoundResults", ServerPacketType::SyncRoundResults, results),
			server("DestroyRemote", ServerPacketType::DestroyRemoteActor, S::ActorOnly{300}),
			server("Respawn", ServerPacketType::PlayerRespawn, S::PlayerRespawn{2, 320.0f, -16.5f}),
			server("MoveInstantly", ServerPacketType::PlayerMoveInstantly, S::PlayerMoveInstantly{2, 1.0f, 2.0f, 3.0f, -4.0f, 0.5f, -0.5f}),
			server("Reserved134", ServerPacketType::Reserved134, S::Reserved134{2, 0xFFFFFFFFFFull}),
			server("ServerWeapon", ServerPacketType::PlayerChangeWeapon, S::PlayerChangeWeapon{2, 4, 2}),
			server("TakeDamage", ServerPacketType::PlayerTakeDamage, S::PlayerTakeDamage{2, 0, -8.0f}),
			server("PushingSpeed", ServerPacketType::PlayerSetPushingSpeed, S::PlayerSetPushingSpeed{2, 1.5f}),
			server("OnSpring", ServerPacketType::PlayerOnSpring, S::PlayerOnSpring{2, 100.0f, 200.0f, 0.0f, -12.0f, 3}),
			server("LevelChanging", ServerPacketType::PlayerLevelChanging, S::PlayerLevelChanging{2, 255}),
		};
	}
}

class LevelPacketRoundTripTest : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(LevelPacketRoundTripTest, WrittenReadAndWrittenAgainGivesTheSameBytes)
{
	const RoundTripCase& round = GetParam();
	// Called inside the test and not while the table is built, so a failed read in writeTwice is
	// counted against this very case.
	const auto [first, second] = round.WriteTwice();
	// Two empty payloads would be equal as well, so a writer that wrote nothing has to be caught
	// separately.
	EXPECT_FALSE(first.empty());
	EXPECT_EQ(first, second);
	// Reached even after a failed check, as EXPECT does not leave the test. The first payload is
	// enough, because the second has to be the same.
	MultiplayerTesting::KeepLevelPacketSeed(round.Direction, round.Type, first);
}

// Each packet layout becomes a test of its own, named after its row, so a failure points at the
// packet and the other layouts still run.
INSTANTIATE_TEST_SUITE_P(Layouts, LevelPacketRoundTripTest, testing::ValuesIn(roundTripCases()),
	[](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.Name); });
