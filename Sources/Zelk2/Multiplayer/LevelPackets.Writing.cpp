// The senders' side of the level packets' layouts: each record's fields in wire order.

#include "Zelk2/Multiplayer/LevelPackets.h"

#include "Zelk2/Multiplayer/PacketWriter.h"

namespace Zelk2::Multiplayer::LevelPackets
{
	void WritePacket(PacketWriter& writer, const Rpc& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteBytes(packet.Data);
	}

	void WritePacket(PacketWriter& writer, const Client::LevelReady& packet)
	{
		writer.WriteValue<std::uint8_t>(packet.Flags);
	}

	void WritePacket(PacketWriter& writer, const Client::ChatMessage& packet)
	{
		writer.WriteVariableUint32(packet.SenderActorId);
		writer.WriteValue<std::uint8_t>(packet.Reserved);
		writer.WriteText(packet.Message);
	}

	void WritePacket(PacketWriter& writer, const Client::ValidateAssetsResponse& packet)
	{
		writer.WriteVariableUint32(std::uint32_t(packet.Assets.size()));
		for (const Client::AssetAnswer& asset : packet.Assets) {
			writer.WriteValue<std::uint8_t>(asset.AssetType);
			writer.WriteText(asset.Path);
			writer.WriteVariableInt64(asset.FileSize);
			writer.WriteValue<std::uint32_t>(asset.Crc32);
		}
	}

	void WritePacket(PacketWriter& writer, const Client::PlayerReady& packet)
	{
		writer.WriteValue<std::uint8_t>(packet.PreferredPlayerType);
		writer.WriteValue<std::uint8_t>(packet.PreferredTeam);
	}

	void WritePacket(PacketWriter& writer, const Client::PlayerUpdate& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteVariableUint64(packet.ClientTime);
		writer.WriteFixed512<std::int32_t>(packet.PositionX);
		writer.WriteFixed512<std::int32_t>(packet.PositionY);
		writer.WriteFixed512<std::int16_t>(packet.SpeedX);
		writer.WriteFixed512<std::int16_t>(packet.SpeedY);
		writer.WriteVariableUint32(packet.Flags);
	}

	void WritePacket(PacketWriter& writer, const Client::PlayerKeyPress& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteVariableUint64(packet.PressedActions);
	}

	void WritePacket(PacketWriter& writer, const Client::PlayerChangeWeapon& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteValue<std::uint8_t>(packet.Weapon);
	}

	void WritePacket(PacketWriter& writer, const Client::PlayerSpectateRequest& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteValue<std::uint8_t>(packet.Spectate);
	}

	void WritePacket(PacketWriter& writer, const Client::PlayerAckWarped& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteVariableUint64(packet.ClientTime);
		writer.WriteFixed512<std::int32_t>(packet.PositionX);
		writer.WriteFixed512<std::int32_t>(packet.PositionY);
		writer.WriteFixed512<std::int16_t>(packet.SpeedX);
		writer.WriteFixed512<std::int16_t>(packet.SpeedY);
	}

	void WritePacket(PacketWriter& writer, const Client::PlayerChangeCharacter& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteValue<std::uint8_t>(packet.PlayerType);
	}

	void WritePacket(PacketWriter& writer, const Client::PlayerChangeTeamRequest& packet)
	{
		writer.WriteValue<std::uint8_t>(packet.Team);
	}

	void WritePacket(PacketWriter& writer, const Server::ValidateAssets& packet)
	{
		writer.WriteVariableUint32(std::uint32_t(packet.Assets.size()));
		for (const Server::AssetRequest& asset : packet.Assets) {
			writer.WriteValue<std::uint8_t>(asset.AssetType);
			writer.WriteText(asset.Path);
		}
	}

	void WritePacket(PacketWriter& writer, const Server::StreamAsset& packet)
	{
		writer.WriteValue<std::uint8_t>(packet.Kind);
		switch (packet.Kind) {
			case Server::StreamAsset::Begin:
				writer.WriteValue<std::uint8_t>(packet.AssetType);
				writer.WriteText(packet.Path);
				writer.WriteVariableInt64(packet.TotalSize);
				break;
			case Server::StreamAsset::Data:
				writer.WriteVariableInt64(std::int64_t(packet.Chunk.size()));
				writer.WriteBytes(packet.Chunk);
				break;
			default:
				break;
		}
	}

	void WritePacket(PacketWriter& writer, const Server::LoadLevel& packet)
	{
		writer.WriteVariableUint32(packet.LevelFlags);
		writer.WriteValue<std::uint8_t>(packet.RoundState);
		writer.WriteValue<std::uint8_t>(packet.GameMode);
		writer.WriteValue<std::uint8_t>(packet.Reserved);
		writer.WriteText(packet.LevelName);
		writer.WriteVariableInt32(packet.InitialPlayerHealth);
		writer.WriteVariableUint32(packet.MaxGameTimeSecs);
		writer.WriteVariableUint32(packet.TotalKills);
		writer.WriteVariableUint32(packet.TotalLaps);
		writer.WriteVariableUint32(packet.TotalTreasureCollected);
		writer.WriteValue<std::uint8_t>(packet.AllowedPlayerTypes);
	}

	void WritePacket(PacketWriter& writer, const Server::ShowInGameLobby& packet)
	{
		writer.WriteValue<std::uint8_t>(packet.Flags);
		writer.WriteValue<std::uint8_t>(packet.AllowedPlayerTypes);
		if ((packet.Flags & 0x04) != 0) {
			writer.WriteText(packet.WelcomeMessage);
		}
		if ((packet.Flags & 0x08) != 0) {
			writer.WriteBlob(packet.ExtraData);
		}
	}

	void WritePacket(PacketWriter& writer, const Server::FadeOut& packet)
	{
		writer.WriteVariableInt32(packet.Frames);
	}

	void WritePacket(PacketWriter& writer, const Server::PlaySfx& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteValue<std::uint8_t>(packet.Relative);
		writer.WriteHalf(packet.Gain);
		writer.WriteHalf(packet.Pitch);
		writer.WriteText(packet.Identifier);
	}

	void WritePacket(PacketWriter& writer, const Server::PlayCommonSfx& packet)
	{
		writer.WriteVariableInt32(packet.PositionX);
		writer.WriteVariableInt32(packet.PositionY);
		writer.WriteHalf(packet.Gain);
		writer.WriteHalf(packet.Pitch);
		writer.WriteText(packet.Identifier);
	}

	void WritePacket(PacketWriter& writer, const Server::ShowAlert& packet)
	{
		writer.WriteValue<std::uint8_t>(packet.Reserved);
		writer.WriteText(packet.Message);
	}

	void WritePacket(PacketWriter& writer, const Server::ChatMessage& packet)
	{
		writer.WriteVariableUint32(packet.SenderActorId);
		writer.WriteValue<std::uint8_t>(packet.MessageType);
		writer.WriteText(packet.Message);
	}

	void WritePacket(PacketWriter& writer, const Server::SetTrigger& packet)
	{
		writer.WriteValue<std::uint8_t>(packet.TriggerId);
		writer.WriteValue<std::uint8_t>(packet.State);
	}

	void WritePacket(PacketWriter& writer, const Server::AdvanceTileAnimation& packet)
	{
		writer.WriteVariableInt32(packet.TileX);
		writer.WriteVariableInt32(packet.TileY);
		writer.WriteVariableInt32(packet.Amount);
	}

	void WritePacket(PacketWriter& writer, const Server::CreateDebris& packet)
	{
		writer.WriteValue<std::uint8_t>(packet.Kind);
		writer.WriteVariableUint32(packet.ActorId);
		if (packet.Kind == Server::CreateDebris::SpriteDebris) {
			writer.WriteVariableUint32(packet.AnimationState);
			writer.WriteVariableInt32(packet.Count);
		} else {
			writer.WriteCenti(packet.SpeedX);
			writer.WriteCenti(packet.SpeedY);
		}
	}

	void WritePacket(PacketWriter& writer, const Server::StopSfx& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteText(packet.Identifier);
	}

	void WritePacket(PacketWriter& writer, const Server::CreateMirroredActor& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteVariableUint32(packet.EventType);
		writer.WriteBytes(Bytes(packet.EventParams, sizeof(packet.EventParams)));
		writer.WriteVariableUint32(packet.ActorFlags);
		writer.WriteVariableInt32(packet.TileX);
		writer.WriteVariableInt32(packet.TileY);
		writer.WriteVariableInt32(packet.Depth);
	}

	void WritePacket(PacketWriter& writer, const Server::ChangeRemoteActorMetadata& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteValue<std::uint8_t>(packet.Reserved);
		writer.WriteText(packet.MetadataPath);
	}

	void WritePacket(PacketWriter& writer, const Server::MarkRemoteActorAsPlayer& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteValue<std::uint8_t>(packet.Flags);
		writer.WriteText(packet.PlayerName);
		if ((packet.Flags & Server::MarkRemoteActorAsPlayer::HasFurColors) != 0) {
			writer.WriteValue<std::uint32_t>(packet.FurColors);
		}
		if ((packet.Flags & Server::MarkRemoteActorAsPlayer::HasTeam) != 0) {
			writer.WriteValue<std::uint8_t>(packet.Team);
		}
	}

	void WritePacket(PacketWriter& writer, const Server::UpdatePositionsInRound& packet)
	{
		writer.WriteVariableUint32(std::uint32_t(packet.Entries.size()));
		for (const Server::PositionInRound& entry : packet.Entries) {
			writer.WriteVariableUint32(entry.ActorId);
			writer.WriteVariableUint32(entry.Position);
			writer.WriteVariableUint32(entry.Score);
		}
	}

	void WritePacket(PacketWriter& writer, const Server::SyncRoundResults& packet)
	{
		writer.WriteVariableUint32(std::uint32_t(packet.Entries.size()));
		for (const Server::RoundResultEntry& entry : packet.Entries) {
			writer.WriteVariableUint32(entry.ActorId);
			writer.WriteVariableUint32(entry.Position);
			writer.WriteVariableUint32(entry.Value);
			writer.WriteVariableUint32(entry.Limit);
			writer.WriteVariableUint32(entry.TimeMilliseconds);
			writer.WriteValue<std::uint8_t>(entry.Finished ? 1 : 0);
			writer.WriteValue<std::uint8_t>(entry.Team);
			writer.WriteText(entry.PlayerName);
		}
	}

	void WritePacket(PacketWriter& writer, const Server::ActorOnly& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
	}

	void WritePacket(PacketWriter& writer, const Server::PlayerRespawn& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteFixed512<std::int32_t>(packet.PositionX);
		writer.WriteFixed512<std::int32_t>(packet.PositionY);
	}

	void WritePacket(PacketWriter& writer, const Server::PlayerMoveInstantly& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteFixed512<std::int32_t>(packet.PositionX);
		writer.WriteFixed512<std::int32_t>(packet.PositionY);
		writer.WriteFixed512<std::int16_t>(packet.SpeedX);
		writer.WriteFixed512<std::int16_t>(packet.SpeedY);
		writer.WriteFixed512<std::int16_t>(packet.ExternalForceX);
		writer.WriteFixed512<std::int16_t>(packet.ExternalForceY);
	}

	void WritePacket(PacketWriter& writer, const Server::Reserved134& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteVariableUint64(packet.Value);
	}

	void WritePacket(PacketWriter& writer, const Server::PlayerChangeWeapon& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteValue<std::uint8_t>(packet.Weapon);
		writer.WriteValue<std::uint8_t>(packet.Reason);
	}

	void WritePacket(PacketWriter& writer, const Server::PlayerTakeDamage& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteVariableInt32(packet.Health);
		writer.WriteFixed512<std::int16_t>(packet.PushForceX);
	}

	void WritePacket(PacketWriter& writer, const Server::PlayerSetPushingSpeed& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteFixed512<std::int32_t>(packet.Speed);
	}

	void WritePacket(PacketWriter& writer, const Server::PlayerOnSpring& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteFixed512<std::int32_t>(packet.PositionX);
		writer.WriteFixed512<std::int32_t>(packet.PositionY);
		writer.WriteFixed512<std::int16_t>(packet.ForceX);
		writer.WriteFixed512<std::int16_t>(packet.ForceY);
		writer.WriteValue<std::uint8_t>(packet.Flags);
	}

	void WritePacket(PacketWriter& writer, const Server::PlayerLevelChanging& packet)
	{
		writer.WriteVariableUint32(packet.ActorId);
		writer.WriteValue<std::uint8_t>(packet.ExitType);
	}
}
