#pragma once

// The server's record that makes a client's mirror, as the client tests send it: visible, at the
// depth of the level's actors, unscaled and drawn plainly; a test changes what it is about.

#include <Shared/Containers/ArrayView.h>
#include <Shared/Containers/StringView.h>
#include <Zelk2/Multiplayer/LevelPackets.h>

#include <cstdint>

namespace MultiplayerTesting
{
	/** A visible mirror `actorId` of `path` at (`x`, `y`) pixels with the light list `lights`, which the record views. */
	inline Zelk2::Multiplayer::LevelPackets::Server::CreateRemoteActor visibleMirrorRecord(std::uint32_t actorId, std::int32_t x, std::int32_t y,
		Haxel::Containers::StringView path, Haxel::Containers::ArrayView<const std::uint8_t> lights)
	{
		Zelk2::Multiplayer::LevelPackets::Server::CreateRemoteActor record;
		record.ActorId = actorId;
		record.Flags = 0x04;
		record.PositionX = x;
		record.PositionY = y;
		record.Depth = 300;
		record.MetadataPath = path;
		record.ScaleX = 1.0f;
		record.ScaleY = 1.0f;
		record.RendererType = 0;
		record.Lights = lights;
		return record;
	}
}
