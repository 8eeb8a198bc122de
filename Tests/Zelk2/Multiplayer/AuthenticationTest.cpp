// The connection's own packets, read and written apart from any transport: an authentication and
// the server's answer, each cut at every length, and what the writers put on the wire.

#include "Fixtures/AuthPacketWriter.h"

#include <Zelk2/Multiplayer/Authentication.h>
#include <Zelk2/Multiplayer/NetworkManager.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using Haxel::Containers::ArrayView;
using Haxel::Containers::String;
using Testing::str;
using Zelk2::Multiplayer::AuthRequest;
using Zelk2::Multiplayer::AuthVerdict;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerConfiguration;

namespace
{
	// The length goes in unchecked against the vector's size, so callers must keep it at or below
	// bytes.size().
	ArrayView<const std::uint8_t> viewOf(const std::vector<std::uint8_t>& bytes, std::size_t length)
	{
		return ArrayView<const std::uint8_t>(bytes.data(), length);
	}

	// Copies from the start of the buffer for GetSize() bytes, so no rewind is needed after
	// writing.
	std::vector<std::uint8_t> bytesOf(const Haxel::IO::MemoryStream& stream)
	{
		return std::vector<std::uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
	}
}

TEST(AuthenticationTest, AnAuthenticationCutAtEveryLengthIsAnsweredAsIfTheRestWereMissing)
{
	ServerConfiguration configuration;
	configuration.ServerPassword = "pw";
	MultiplayerTesting::AuthFields fields;
	fields.Password = "pw";
	fields.Name = "Somebody";
	const std::vector<std::uint8_t> whole = MultiplayerTesting::writeAuthPayload(fields);
	// Four bytes of magic, then the version: its highest set bit is bit 49, and 50 bits at 7 per
	// byte take 8 bytes.
	const std::size_t versionEnd = 4 + 8;
	// The id (16), password length (1), "pw" (2), name length (1) and "Somebody" (8) bring this to
	// 40. The reserved length, a one-byte chat id and four bytes of colors follow, so the whole
	// payload is 46.
	const std::size_t nameEnd = versionEnd + 16 + 1 + 2 + 1 + 8;
	for (std::size_t length = 0; length <= whole.size(); length++) {
		SCOPED_TRACE(length);
		// Declared inside the loop so that no length sees values left by the one before.
		AuthRequest request;
		String idText;
		const AuthVerdict verdict = Zelk2::Multiplayer::CheckAuthRequest(viewOf(whole, length), configuration, request, idText);
		// Reason 3 is expected below 12 bytes, 8 from 12 to 39, 4 from 40 to 45, and 0 only for
		// all 46.
		const std::uint32_t expected = (length < versionEnd ? 3 : (length < nameEnd ? 8 : (length < whole.size() ? 4 : 0)));
		EXPECT_EQ(std::uint32_t(verdict.RefusalReason), expected);
		// True only from 40 to 45: the name has been read whole, yet the packet is refused.
		EXPECT_EQ(verdict.NamesPlayer, length >= nameEnd && expected != 0);
		if (expected == 0) {
			EXPECT_EQ(str(request.PlayerName), "Somebody");
			EXPECT_EQ(request.ClientFlags, fields.Colors);
			EXPECT_EQ(str(idText), MultiplayerTesting::idText(fields.Id));
		}
	}
}

TEST(AuthenticationTest, ALengthThatClaimsMoreThanThePacketHoldsIsNoName)
{
	ServerConfiguration configuration;
	// Built by hand because writeAuthPayload takes the password length from the real string and
	// could not overstate it.
	std::vector<std::uint8_t> packet = {'Z', '2', 'S', ' '};
	MultiplayerTesting::writeVariable(packet, MultiplayerTesting::ProtocolVersion);
	packet.resize(packet.size() + 16, 0);
	// A password of 4 GiB, as a var-uint32 can say.
	MultiplayerTesting::writeVariable(packet, 0xFFFFFFFFu);
	// One byte stands where 4294967295 are claimed.
	packet.push_back('x');
	AuthRequest request;
	String idText;
	EXPECT_EQ(Zelk2::Multiplayer::CheckAuthRequest(viewOf(packet, packet.size()), configuration, request, idText).RefusalReason, Reason::InvalidPlayerName);
}

TEST(AuthenticationTest, AnAnswerCutAtEveryLengthNeverAccepts)
{
	Vorn::Uuid serverId{};
	// Distinct bytes 1 to 16 make a shifted or swapped byte show up.
	for (std::uint8_t i = 0; i < 16; i++) {
		serverId.Bytes[i] = std::uint8_t(i + 1);
	}
	Haxel::IO::MemoryStream stream(64);
	Zelk2::Multiplayer::WriteAuthResponse(stream, serverId, 0x1CEE);
	const std::vector<std::uint8_t> whole = bytesOf(stream);
	MultiplayerTesting::AuthResponseFields fields;
	// Only 14 bytes of the id travel; the port takes the place of the last two.
	std::memcpy(fields.ServerId.data(), serverId.Bytes, 14);
	fields.Port = 0x1CEE;
	EXPECT_EQ(whole, MultiplayerTesting::writeAuthResponsePayload(fields));
	for (std::size_t length = 0; length <= whole.size(); length++) {
		SCOPED_TRACE(length);
		Vorn::Uuid read{};
		// Starts true, so the reader has to clear it for every length below 17.
		bool hasServerId = true;
		const bool accepted = Zelk2::Multiplayer::ReadAuthResponse(viewOf(whole, length), read, hasServerId);
		EXPECT_EQ(accepted, length == whole.size());
		// Flags (1), id (14) and port (2) make 17, so from 17 to 32 bytes the id is known although
		// the answer is not accepted.
		EXPECT_EQ(hasServerId, length >= 17);
		if (hasServerId) {
			EXPECT_EQ(std::memcmp(read.Bytes, serverId.Bytes, 14), 0);
			// The port 0x1CEE is sent low byte first.
			EXPECT_EQ(read.Bytes[14], 0xEE);
			EXPECT_EQ(read.Bytes[15], 0x1C);
		}
	}
}

TEST(AuthenticationTest, TheClientsPacketIsTheOneTheFixtureWrites)
{
	MultiplayerTesting::AuthFields fields;
	fields.Password = "secret";
	fields.Name = "Player";
	// Needs 30 bits, so it is written as five variable-length bytes rather than the default's one.
	fields.ChatUserId = 987654321;
	Vorn::Uuid id;
	std::memcpy(id.Bytes, fields.Id.data(), 16);
	Haxel::IO::MemoryStream stream(64);
	Zelk2::Multiplayer::WriteAuthRequest(stream, id, "secret", "Player", fields.ChatUserId, fields.Colors);
	EXPECT_EQ(bytesOf(stream), MultiplayerTesting::writeAuthPayload(fields));
	EXPECT_TRUE(Zelk2::Multiplayer::EqualsInConstantTime("same", "same"));
	// A prefix must not count as equal, whichever side is shorter, even when it is empty.
	EXPECT_FALSE(Zelk2::Multiplayer::EqualsInConstantTime("same", "sam"));
	EXPECT_FALSE(Zelk2::Multiplayer::EqualsInConstantTime("", "x"));
}
