#pragma once

// Writers of the connection's packets as a client and a server put them on the wire, written apart
// from the readers: the authentication (`Auth`, 10) and its answer (`AuthResponse`, 70). What they
// write is kept as seeds of AuthPacketFuzzer, whose first byte says which reader the rest is for.

#include <Support/TestSupport.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace MultiplayerTesting
{
	/** The protocol version 3.9.0, packed. */
	constexpr std::uint64_t ProtocolVersion = 0x0003000900000000ull;

	/** The fields of an authentication packet; the defaults are a valid one. */
	struct AuthFields
	{
		std::string Magic = "Z2S ";
		std::uint64_t Version = ProtocolVersion;
		std::array<std::uint8_t, 16> Id = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01};
		std::string Password;
		std::string Name = "Bot";
		std::string Reserved;
		std::uint64_t ChatUserId = 0;
		std::uint32_t Colors = 0x11223344;
	};

	/** The answer to an authentication. */
	struct AuthResponseFields
	{
		std::uint8_t Flags = 1;
		std::array<std::uint8_t, 14> ServerId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
		std::uint16_t Port = 7438;
		std::uint64_t Lowest = ProtocolVersion;
		std::uint64_t Highest = ProtocolVersion;
	};

	/** Which reader of AuthPacketFuzzer a seed is for. */
	enum class AuthSeedKind : std::uint8_t
	{
		Authentication = 0,
		Response = 1,
	};

	inline void writeVariable(std::vector<std::uint8_t>& out, std::uint64_t value)
	{
		do {
			std::uint8_t byte = std::uint8_t(value & 0x7F);
			value >>= 7;
			if (value != 0) {
				byte |= 0x80;
			}
			out.push_back(byte);
		} while (value != 0);
	}

	template<class T>
	void writeLittleEndian(std::vector<std::uint8_t>& out, T value)
	{
		for (std::size_t i = 0; i < sizeof(T); i++) {
			out.push_back(std::uint8_t(std::uint64_t(value) >> (8 * i)));
		}
	}

	inline void keepSeed(AuthSeedKind kind, const std::vector<std::uint8_t>& payload)
	{
		std::string seed(1, char(kind));
		seed.append(payload.begin(), payload.end());
		Testing::KeepFuzzSeed("AuthPacketFuzzer", seed);
	}

	/** The payload of `Auth`, after its type byte. */
	inline std::vector<std::uint8_t> writeAuthPayload(const AuthFields& fields)
	{
		std::vector<std::uint8_t> out(fields.Magic.begin(), fields.Magic.end());
		writeVariable(out, fields.Version);
		out.insert(out.end(), fields.Id.begin(), fields.Id.end());
		writeVariable(out, fields.Password.size());
		out.insert(out.end(), fields.Password.begin(), fields.Password.end());
		out.push_back(std::uint8_t(fields.Name.size()));
		out.insert(out.end(), fields.Name.begin(), fields.Name.end());
		out.push_back(std::uint8_t(fields.Reserved.size()));
		out.insert(out.end(), fields.Reserved.begin(), fields.Reserved.end());
		writeVariable(out, fields.ChatUserId);
		writeLittleEndian(out, fields.Colors);
		keepSeed(AuthSeedKind::Authentication, out);
		return out;
	}

	/** The payload of `AuthResponse`, after its type byte. */
	inline std::vector<std::uint8_t> writeAuthResponsePayload(const AuthResponseFields& fields)
	{
		std::vector<std::uint8_t> out;
		out.push_back(fields.Flags);
		out.insert(out.end(), fields.ServerId.begin(), fields.ServerId.end());
		writeLittleEndian(out, fields.Port);
		if ((fields.Flags & 1) != 0) {
			writeVariable(out, fields.Lowest);
			writeVariable(out, fields.Highest);
		}
		keepSeed(AuthSeedKind::Response, out);
		return out;
	}

	/** A whole packet: the type byte, then the payload. */
	inline std::vector<std::uint8_t> withType(std::uint8_t type, const std::vector<std::uint8_t>& payload)
	{
		std::vector<std::uint8_t> packet{type};
		packet.insert(packet.end(), payload.begin(), payload.end());
		return packet;
	}

	/** The 39-character text of an id, as the configuration's lists hold it. */
	inline std::string idText(const std::array<std::uint8_t, 16>& id)
	{
		static const char digits[] = "0123456789ABCDEF";
		std::string text;
		for (std::size_t i = 0; i < id.size(); i++) {
			if (i > 0 && i % 2 == 0) {
				text += ':';
			}
			text += digits[id[i] >> 4];
			text += digits[id[i] & 15];
		}
		return text;
	}
}
