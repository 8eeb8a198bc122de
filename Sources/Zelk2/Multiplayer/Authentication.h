#pragma once

// The connection's own packets: a client's authentication (`ClientPacketType::Auth`) and the server's
// answer (`ServerPacketType::AuthResponse`), written and read. Both are peer input on the reading
// side: every length is checked against the bytes that are left, and a packet cut anywhere is read
// as if the fields from the cut on were missing. The root controller sends, logs and kicks.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Base/Uuid.h"
#include "Zelk2/Multiplayer/ProtocolTables.h"

#include <cstdint>

namespace Zelk2::Multiplayer
{
	struct ServerConfiguration;

	namespace Authentication
	{
		/** The protocol version this program speaks, 3.9.0 packed, and its text. */
		inline constexpr std::uint64_t ProtocolVersion = 0x0003000900000000ull;
		inline constexpr const char ProtocolVersionText[] = "3.9.0";
		/** The longest player name, in bytes. */
		inline constexpr std::size_t MaxPlayerNameLength = 32;
		/** The connection values a server admits, and the one its clients send. */
		inline constexpr std::uint32_t ConnectDataServer = 0xDEA00000u;
		inline constexpr std::uint32_t ConnectDataClient = 0xDEA00001u;
		/** Bit 0 of the answer's flags: a range of accepted versions follows. */
		inline constexpr std::uint8_t ResponseHasRange = 0x01;
	}

	/** What a client tells its server; the texts view the packet they were read from. */
	struct AuthRequest
	{
		Vorn::Uuid UniquePlayerID = {};
		Haxel::Containers::StringView Password;
		Haxel::Containers::StringView PlayerName;
		std::uint64_t ChatUserId = 0;
		std::uint32_t ClientFlags = 0;
	};

	/** The server's verdict on an authentication, with the reason its log line gives. */
	struct AuthVerdict
	{
		/** 0 when accepted, else the Reason the peer is kicked with. */
		Reason RefusalReason = Reason(0);
		/** The end of the log line of a refusal ("Invalid password"); null when accepted. */
		const char* LogText = nullptr;
		/** Whether the log line names the player (the name had been read by then). */
		bool NamesPlayer = false;

		bool IsAccepted() const noexcept
		{
			return std::uint32_t(RefusalReason) == 0;
		}
	};

	/**
		Reads `data`, the payload of an authentication, into `request` and makes the server's checks in
		their order: the magic and the version (3), a name of 1 to 32 bytes (8), the banned ids (20), the
		whitelist (9), the password (7, compared in constant time), the chat user when one is required
		(10); a packet that ends before its last fields gives 4. `idText` receives the id's text when it
		was read.
	*/
	AuthVerdict CheckAuthRequest(Haxel::Containers::ArrayView<const std::uint8_t> data, const ServerConfiguration& configuration,
		AuthRequest& request, Haxel::Containers::String& idText);

	/** Writes a client's authentication payload, the name as given (at most 255 bytes are sent). */
	void WriteAuthRequest(Haxel::IO::MemoryStream& stream, const Vorn::Uuid& uniquePlayerId, Haxel::Containers::StringView password,
		Haxel::Containers::StringView playerName, std::uint64_t chatUserId, std::uint32_t clientFlags);

	/** Writes the server's answer: its identity (14 bytes of `serverId`, then `port`) and the range of versions it accepts. */
	void WriteAuthResponse(Haxel::IO::MemoryStream& stream, const Vorn::Uuid& serverId, std::uint16_t port);

	/**
		Reads the server's answer: true when it accepts this program's version. `serverId` receives the
		identity when the answer holds it whole (and `hasServerId` says so).
	*/
	bool ReadAuthResponse(Haxel::Containers::ArrayView<const std::uint8_t> data, Vorn::Uuid& serverId, bool& hasServerId);

	/** Byte for byte, lengths included, in a time that depends on neither text's contents. */
	bool EqualsInConstantTime(Haxel::Containers::StringView a, Haxel::Containers::StringView b) noexcept;
}
