#pragma once

// What the protocol tables say of one packet type: its name, for the log lines that name a packet,
// and the channel its sender puts it on.

#include "Zelk2/Multiplayer/ProtocolTables.h"

#include <cstddef>

namespace Zelk2::Multiplayer
{
	namespace Implementation
	{
		template<class TType, std::size_t N>
		constexpr const ProtocolTables::PacketRow<TType>* findPacketRow(const ProtocolTables::PacketRow<TType> (&rows)[N], TType type) noexcept
		{
			for (const ProtocolTables::PacketRow<TType>& row : rows) {
				if (row.Value == type) {
					return &row;
				}
			}
			return nullptr;
		}
	}

	/** The row of a packet type; null for a value the protocol gives no meaning. */
	constexpr const ProtocolTables::PacketRow<ClientPacketType>* FindPacketRow(ClientPacketType type) noexcept
	{
		return Implementation::findPacketRow(ProtocolTables::ClientPackets, type);
	}
	constexpr const ProtocolTables::PacketRow<ServerPacketType>* FindPacketRow(ServerPacketType type) noexcept
	{
		return Implementation::findPacketRow(ProtocolTables::ServerPackets, type);
	}

	/**
		The channel packets of `type` travel on. A type whose sender picks the channel for each send
		(`UpdateAllActors`) answers its first, reliable one; a value without meaning answers Main.
	*/
	template<class TType>
	constexpr NetworkChannel GetPacketChannel(TType type) noexcept
	{
		const auto* row = FindPacketRow(type);
		return (row != nullptr ? row->Channel : NetworkChannel::Main);
	}

	/** The enumerator's name ("PlaySfx"); null for a value without meaning. */
	template<class TType>
	constexpr const char* GetPacketName(TType type) noexcept
	{
		const auto* row = FindPacketRow(type);
		return (row != nullptr ? row->Name : nullptr);
	}
}
