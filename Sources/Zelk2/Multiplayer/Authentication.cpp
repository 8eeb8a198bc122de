/*
 * Writes and reads the two packets that open a connection. The client's WriteAuthRequest produces
 * the fields in exactly the order CheckAuthRequest consumes them, and WriteAuthResponse pairs with
 * ReadAuthResponse in the same way, so a change to one side needs the same change to the other.
 * The server's check stops at the first failure, and that order decides which reason the peer
 * gets.
 */
#include "Zelk2/Multiplayer/Authentication.h"

#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketReader.h"

#include <cstring>

using Haxel::Containers::ArrayView;
using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		constexpr char Magic[4] = {'Z', '2', 'S', ' '};

		AuthVerdict refuse(Reason reason, const char* logText, bool namesPlayer)
		{
			return AuthVerdict{reason, logText, namesPlayer};
		}
	}

	bool EqualsInConstantTime(StringView a, StringView b) noexcept
	{
		// Starting from the length comparison keeps a text and the same text with trailing zero
		// bytes different, although the loop pads the shorter one with zeros.
		std::uint8_t difference = (a.size() == b.size() ? 0 : 1);
		const std::size_t length = (a.size() > b.size() ? a.size() : b.size());
		for (std::size_t i = 0; i < length; i++) {
			const std::uint8_t x = (i < a.size() ? std::uint8_t(a[i]) : 0);
			const std::uint8_t y = (i < b.size() ? std::uint8_t(b[i]) : 0);
			// Differences are gathered instead of returning at the first one, so the position of a
			// mismatch does not change the running time.
			difference |= std::uint8_t(x ^ y);
		}
		return difference == 0;
	}

	AuthVerdict CheckAuthRequest(ArrayView<const std::uint8_t> data, const ServerConfiguration& configuration, AuthRequest& request, String& idText)
	{
		PacketReader reader(data);
		ArrayView<const std::uint8_t> magic;
		std::uint64_t version = 0;
		// The order matters: magic points at packet bytes only after ReadBytes succeeded. The
		// version must match exactly here; no range is accepted.
		if (!reader.ReadBytes(sizeof(Magic), magic) || std::memcmp(magic.data(), Magic, sizeof(Magic)) != 0 || !reader.ReadVariable(version) ||
			version != Authentication::ProtocolVersion) {
			return refuse(Reason::IncompatibleVersion, "Incompatible protocol version", false);
		}

		ArrayView<const std::uint8_t> id;
		// A packet cut inside the id or the password gets the same reason as an empty name or one
		// of 33 bytes.
		if (!reader.ReadBytes(sizeof(request.UniquePlayerID.Bytes), id) || !reader.ReadText<std::uint32_t>(request.Password) ||
			!reader.ReadText<std::uint8_t>(request.PlayerName) || request.PlayerName.empty() ||
			request.PlayerName.size() > Authentication::MaxPlayerNameLength) {
			return refuse(Reason::InvalidPlayerName, "Invalid player name", false);
		}
		std::memcpy(request.UniquePlayerID.Bytes, id.data(), sizeof(request.UniquePlayerID.Bytes));
		// The lists below hold ids as text, so the id is formatted before they are searched.
		// Earlier refusals leave idText untouched.
		idText = NetworkManager::FormatUniquePlayerId(request.UniquePlayerID);

		if (configuration.BannedUniquePlayerIDs.contains(StringView(idText))) {
			return refuse(Reason::Banned, "Banned by unique player ID", true);
		}
		// An empty whitelist admits everyone. The ban list was searched first, so an id on both
		// lists is refused as banned.
		if (!configuration.WhitelistedUniquePlayerIDs.empty() && !configuration.WhitelistedUniquePlayerIDs.contains(StringView(idText))) {
			return refuse(Reason::NotInWhitelist, "Not in whitelist", true);
		}
		// With no password configured, whatever the client sent is ignored.
		if (!configuration.ServerPassword.empty() && !EqualsInConstantTime(configuration.ServerPassword, request.Password)) {
			return refuse(Reason::InvalidPassword, "Invalid password", true);
		}

		StringView reserved;
		// The reserved text has to be read to reach the chat user id behind it.
		const bool hasChatUserId = reader.ReadText<std::uint8_t>(reserved) && reader.ReadVariable(request.ChatUserId);
		// This comes before the malformed check, so a zero id with the flags missing asks for the
		// chat user, while a packet cut before the id is a protocol violation.
		if (hasChatUserId && configuration.RequiresDiscordAuth && request.ChatUserId == 0) {
			return refuse(Reason::RequiresAuthProvider, "Discord authentication is required", true);
		}
		if (!hasChatUserId || !reader.ReadValue(request.ClientFlags)) {
			return refuse(Reason::ProtocolViolation, "Malformed authentication", true);
		}
		return AuthVerdict();
	}

	void WriteAuthRequest(Haxel::IO::MemoryStream& stream, const Vorn::Uuid& uniquePlayerId, StringView password, StringView playerName,
		std::uint64_t chatUserId, std::uint32_t clientFlags)
	{
		// The length is sent as one byte. Uncapped, a name of 300 bytes would announce 44 and the
		// reader would take the rest for the next fields.
		const StringView name = playerName.prefix(playerName.size() < 255 ? playerName.size() : 255);
		stream.Write(Magic, sizeof(Magic));
		stream.WriteVariableUint64(Authentication::ProtocolVersion);
		stream.Write(uniquePlayerId.Bytes, sizeof(uniquePlayerId.Bytes));
		// The password's length is a variable-length number, unlike the name's single byte; the
		// reader's ReadText types reflect this.
		stream.WriteVariableUint32(std::uint32_t(password.size()));
		stream.Write(password.data(), std::int64_t(password.size()));
		stream.WriteValue<std::uint8_t>(std::uint8_t(name.size()));
		stream.Write(name.data(), std::int64_t(name.size()));
		// The reserved text, always empty.
		stream.WriteValue<std::uint8_t>(0);
		stream.WriteVariableUint64(chatUserId);
		stream.WriteValue<std::uint32_t>(clientFlags);
	}

	void WriteAuthResponse(Haxel::IO::MemoryStream& stream, const Vorn::Uuid& serverId, std::uint16_t port)
	{
		stream.WriteValue<std::uint8_t>(Authentication::ResponseHasRange);
		// The port fills the last two bytes of the identity, which the reader takes as one block.
		stream.Write(serverId.Bytes, 14);
		stream.WriteValue<std::uint16_t>(port);
		// Lowest and highest accepted version: the same value twice makes a range of one.
		stream.WriteVariableUint64(Authentication::ProtocolVersion);
		stream.WriteVariableUint64(Authentication::ProtocolVersion);
	}

	bool ReadAuthResponse(ArrayView<const std::uint8_t> data, Vorn::Uuid& serverId, bool& hasServerId)
	{
		PacketReader reader(data);
		std::uint8_t flags = 0;
		ArrayView<const std::uint8_t> identity;
		hasServerId = false;
		if (!reader.ReadValue(flags) || !reader.ReadBytes(sizeof(serverId.Bytes), identity)) {
			return false;
		}
		std::memcpy(serverId.Bytes, identity.data(), sizeof(serverId.Bytes));
		// Set before the version test, so a caller can learn the identity of a server that it
		// cannot join.
		hasServerId = true;
		std::uint64_t lowest = 0;
		std::uint64_t highest = 0;
		// An answer without the range flag counts as not accepting this version. Both ends of the
		// range are included.
		return (flags & Authentication::ResponseHasRange) != 0 && reader.ReadVariable(lowest) && reader.ReadVariable(highest) &&
			lowest <= Authentication::ProtocolVersion && Authentication::ProtocolVersion <= highest;
	}
}
