#pragma once

// The payloads of a running level's packets, decoded: the client's packets to the server and those
// of the server's packets whose layout no handler of their own reads. One record per packet, its
// fields in wire order, read by the one ReadPacket() overload of its record and written by its
// WritePacket() overload, so that both ends take the layout from one place.
//
// Reading follows the protocol's rules for a short payload: a number cut by the end of the packet
// reads as 0, and a text missing entirely as empty; a text or block of bytes longer than what is left,
// or a field beyond its stated bound, makes the packet Malformed, and nothing of it may be applied.
// Texts and byte blocks are views into the payload: they live as long as its bytes.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Zelk2::Multiplayer
{
	class PacketWriter;

	/** The outcome of reading one payload. */
	enum class PacketReadResult : std::uint8_t
	{
		Read = 0,
		/** A bound of the layout is broken: dropped with the packet's warning. */
		Malformed = 1,
		/** Out of bounds where the protocol drops without a word (a chat line that is empty or too long). */
		Dropped = 2,
	};

	namespace LevelPackets
	{
		using Bytes = Haxel::Containers::ArrayView<const std::uint8_t>;
		using Text = Haxel::Containers::StringView;

		/** The largest path of an asset, in bytes. */
		constexpr std::uint32_t MaxAssetPathLength = 512;
		/** The largest sound identifier, in bytes. */
		constexpr std::uint32_t MaxSoundNameLength = 128;
		/** The largest alert, chat line and round-result name, in bytes. */
		constexpr std::uint32_t MaxMessageLength = 1024;
		constexpr std::uint32_t MaxWelcomeMessageLength = 4096;
		/** The largest level text a level property sets, in bytes. */
		constexpr std::uint32_t MaxLevelTextLength = 8192;
		/** The lobby's extra data, read and discarded. */
		constexpr std::uint32_t MaxLobbyExtraDataLength = 262144;
		constexpr std::uint32_t MaxMetadataPathLength = 512;
		constexpr std::uint32_t MaxPlayerNameLength = 256;
		constexpr std::uint32_t MaxPositionsInRound = 1024;
		constexpr std::uint32_t MaxRoundResults = 10;
	}
}

// The records, their ReadPacket() and WritePacket() overloads, generated from the layouts' data file
// (LevelPacketLayouts.txt beside this file).
#include "Zelk2/Multiplayer/LevelPacketLayouts.h"
