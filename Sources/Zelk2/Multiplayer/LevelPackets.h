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
		/** The lobby's extra data, read and discarded. */
		constexpr std::uint32_t MaxLobbyExtraDataLength = 262144;
		constexpr std::uint32_t MaxMetadataPathLength = 512;
		constexpr std::uint32_t MaxPlayerNameLength = 256;
		constexpr std::uint32_t MaxPositionsInRound = 1024;
		constexpr std::uint32_t MaxRoundResults = 10;

		/** `Rpc` (3), both ways: the actor's id and its own bytes after it. */
		struct Rpc
		{
			std::uint32_t ActorId = 0;
			Bytes Data;
		};

		namespace Client
		{
			/** `LevelReady` (11). */
			struct LevelReady
			{
				/** Bit 1 (2): the "Ledge Climbing" preference is on. */
				std::uint8_t Flags = 0;
			};

			/** `ChatMessage` (12): the typed line, commands included. */
			struct ChatMessage
			{
				std::uint32_t SenderActorId = 0;
				std::uint8_t Reserved = 0;
				Text Message;
			};

			/** One answered asset of `ValidateAssetsResponse`, in request order. */
			struct AssetAnswer
			{
				std::uint8_t AssetType = 0;
				Text Path;
				/** 0 when the client has no such file. */
				std::int64_t FileSize = 0;
				/** CRC-32 of the whole file (zlib's); 0 when missing or unreadable. */
				std::uint32_t Crc32 = 0;
			};

			/** `ValidateAssetsResponse` (13). */
			struct ValidateAssetsResponse
			{
				Haxel::Containers::SmallVector<AssetAnswer, 0> Assets;
			};

			/** `PlayerReady` (30). */
			struct PlayerReady
			{
				/** 1 to 3 (`Zelk2::Actors::PlayerType`). */
				std::uint8_t PreferredPlayerType = 0;
				/** 255: automatic. */
				std::uint8_t PreferredTeam = 0;
			};

			/** `PlayerUpdate` (31): positions and speeds already divided by 512. */
			struct PlayerUpdate
			{
				std::uint32_t ActorId = 0;
				/** Milliseconds of the client's monotonic clock. */
				std::uint64_t ClientTime = 0;
				float PositionX = 0.0f;
				float PositionY = 0.0f;
				float SpeedX = 0.0f;
				float SpeedY = 0.0f;
				/** Bits 0-3 the special move, 0x10 facing left, 0x20 visible, 0x40 the copied movement flag, 0x200 continuous jump, 0x1000 menu open, 0x2000 console open. */
				std::uint32_t Flags = 0;
			};

			/** `PlayerKeyPress` (32). */
			struct PlayerKeyPress
			{
				std::uint32_t ActorId = 0;
				/** Bit n: `Zelk2::PlayerAction` n pressed; bit n + 32: from a gamepad. */
				std::uint64_t PressedActions = 0;
			};

			/** `PlayerChangeWeapon` (33). */
			struct PlayerChangeWeapon
			{
				std::uint32_t ActorId = 0;
				std::uint8_t Weapon = 0;
			};

			/** `PlayerSpectateRequest` (34). */
			struct PlayerSpectateRequest
			{
				std::uint32_t ActorId = 0;
				/** 1 starts spectating, 0 stops. */
				std::uint8_t Spectate = 0;
			};

			/** `PlayerAckWarped` (35): as `PlayerUpdate`, without flags. */
			struct PlayerAckWarped
			{
				std::uint32_t ActorId = 0;
				std::uint64_t ClientTime = 0;
				float PositionX = 0.0f;
				float PositionY = 0.0f;
				float SpeedX = 0.0f;
				float SpeedY = 0.0f;
			};

			/** `PlayerChangeCharacter` (36). */
			struct PlayerChangeCharacter
			{
				std::uint32_t ActorId = 0;
				std::uint8_t PlayerType = 0;
			};

			/** `PlayerChangeTeamRequest` (37). */
			struct PlayerChangeTeamRequest
			{
				std::uint8_t Team = 0;
			};
		}

		namespace Server
		{
			/** One required asset of `ValidateAssets`. */
			struct AssetRequest
			{
				std::uint8_t AssetType = 0;
				Text Path;
			};

			/** `ValidateAssets` (72). */
			struct ValidateAssets
			{
				Haxel::Containers::SmallVector<AssetRequest, 0> Assets;
			};

			/** `StreamAsset` (73): begin (1), a chunk (2) or the end (3). */
			struct StreamAsset
			{
				enum Kinds : std::uint8_t
				{
					Begin = 1,
					Data = 2,
					End = 3,
				};

				std::uint8_t Kind = 0;
				/** Begin. */
				std::uint8_t AssetType = 0;
				Text Path;
				std::int64_t TotalSize = 0;
				/** Data. */
				Bytes Chunk;
			};

			/** `LoadLevel` (80). */
			struct LoadLevel
			{
				/** Bit 0 Reforged gameplay, 1 ledge climbing allowed, 2 elimination, 3 spectating allowed, 4 player stacking. */
				std::uint32_t LevelFlags = 0;
				std::uint8_t RoundState = 0;
				std::uint8_t GameMode = 0;
				std::uint8_t Reserved = 0;
				Text LevelName;
				std::int32_t InitialPlayerHealth = 0;
				std::uint32_t MaxGameTimeSecs = 0;
				std::uint32_t TotalKills = 0;
				std::uint32_t TotalLaps = 0;
				std::uint32_t TotalTreasureCollected = 0;
				std::uint8_t AllowedPlayerTypes = 0;
			};

			/** `ShowInGameLobby` (83). */
			struct ShowInGameLobby
			{
				/** Bit 0 apply the settings, 1 show the lobby, 2 a welcome text follows, 3 extra data follows. */
				std::uint8_t Flags = 0;
				/** Bit n-1 for player type n. */
				std::uint8_t AllowedPlayerTypes = 0;
				bool HasWelcomeMessage = false;
				Text WelcomeMessage;
				/** Flags bit 3: bytes the client reads and discards. */
				Bytes ExtraData;
			};

			/** `FadeOut` (84). */
			struct FadeOut
			{
				std::int32_t Frames = 0;
			};

			/** `PlaySfx` (85). */
			struct PlaySfx
			{
				std::uint32_t ActorId = 0;
				/** 1: the sound is kept and stops an earlier one of the same actor and name. */
				std::uint8_t Relative = 0;
				float Gain = 0.0f;
				float Pitch = 0.0f;
				Text Identifier;
			};

			/** `PlayCommonSfx` (86): whole pixels. */
			struct PlayCommonSfx
			{
				std::int32_t PositionX = 0;
				std::int32_t PositionY = 0;
				float Gain = 0.0f;
				float Pitch = 0.0f;
				Text Identifier;
			};

			/** `ShowAlert` (87). */
			struct ShowAlert
			{
				std::uint8_t Reserved = 0;
				Text Message;
			};

			/** `ChatMessage` (88). */
			struct ChatMessage
			{
				/** 0: the server. */
				std::uint32_t SenderActorId = 0;
				/** The in-game console's message type. */
				std::uint8_t MessageType = 0;
				Text Message;
			};

			/** `SetTrigger` (90). */
			struct SetTrigger
			{
				std::uint8_t TriggerId = 0;
				/** Non-zero: on. */
				std::uint8_t State = 0;
			};

			/** `AdvanceTileAnimation` (91). */
			struct AdvanceTileAnimation
			{
				std::int32_t TileX = 0;
				std::int32_t TileY = 0;
				std::int32_t Amount = 0;
			};

			/** `CreateDebris` (93): sprite debris (kind 255) or a particle effect. */
			struct CreateDebris
			{
				static constexpr std::uint8_t SpriteDebris = 255;

				std::uint8_t Kind = 0;
				std::uint32_t ActorId = 0;
				/** Sprite debris. */
				std::uint32_t AnimationState = 0;
				std::int32_t Count = 0;
				/** A particle effect (`Zelk2::Actors::ParticleDebrisEffect`), already divided by 100. */
				float SpeedX = 0.0f;
				float SpeedY = 0.0f;
			};

			/** `StopSfx` (94). */
			struct StopSfx
			{
				std::uint32_t ActorId = 0;
				Text Identifier;
			};

			/** `CreateMirroredActor` (112). */
			struct CreateMirroredActor
			{
				std::uint32_t ActorId = 0;
				/** A 16-bit `Zelk2::EventType`, as sent. */
				std::uint32_t EventType = 0;
				std::uint8_t EventParams[16] = {};
				std::uint32_t ActorFlags = 0;
				std::int32_t TileX = 0;
				std::int32_t TileY = 0;
				std::int32_t Depth = 0;
			};

			/** `ChangeRemoteActorMetadata` (115). */
			struct ChangeRemoteActorMetadata
			{
				std::uint32_t ActorId = 0;
				std::uint8_t Reserved = 0;
				Text MetadataPath;
			};

			/** `MarkRemoteActorAsPlayer` (116). */
			struct MarkRemoteActorAsPlayer
			{
				static constexpr std::uint8_t IsAway = 0x01;
				static constexpr std::uint8_t HasFurColors = 0x02;
				static constexpr std::uint8_t HasTeam = 0x04;

				std::uint32_t ActorId = 0;
				std::uint8_t Flags = 0;
				Text PlayerName;
				std::uint32_t FurColors = 0;
				std::uint8_t Team = 0;
			};

			/** One entry of `UpdatePositionsInRound`. */
			struct PositionInRound
			{
				std::uint32_t ActorId = 0;
				std::uint32_t Position = 0;
				std::uint32_t Score = 0;
			};

			/** `UpdatePositionsInRound` (117). */
			struct UpdatePositionsInRound
			{
				Haxel::Containers::SmallVector<PositionInRound, 0> Entries;
			};

			/** One entry of `SyncRoundResults`. */
			struct RoundResultEntry
			{
				std::uint32_t ActorId = 0;
				std::uint32_t Position = 0;
				std::uint32_t Value = 0;
				std::uint32_t Limit = 0;
				/** The receiver multiplies by 0.001 to get seconds. */
				std::uint32_t TimeMilliseconds = 0;
				bool Finished = false;
				std::uint8_t Team = 0;
				Text PlayerName;
			};

			/** `SyncRoundResults` (121). */
			struct SyncRoundResults
			{
				Haxel::Containers::SmallVector<RoundResultEntry, 0> Entries;
			};

			/** `ResetPlayerProgress` (131), `PlayerWeaponFired` (136), `DestroyRemoteActor` (113): the actor alone. */
			struct ActorOnly
			{
				std::uint32_t ActorId = 0;
			};

			/** `PlayerRespawn` (132). */
			struct PlayerRespawn
			{
				std::uint32_t ActorId = 0;
				float PositionX = 0.0f;
				float PositionY = 0.0f;
			};

			/** `PlayerMoveInstantly` (133). */
			struct PlayerMoveInstantly
			{
				std::uint32_t ActorId = 0;
				float PositionX = 0.0f;
				float PositionY = 0.0f;
				float SpeedX = 0.0f;
				float SpeedY = 0.0f;
				float ExternalForceX = 0.0f;
				float ExternalForceY = 0.0f;
			};

			/** `Reserved134` (134): read and without effect. */
			struct Reserved134
			{
				std::uint32_t ActorId = 0;
				std::uint64_t Value = 0;
			};

			/** `PlayerChangeWeapon` (137). */
			struct PlayerChangeWeapon
			{
				std::uint32_t ActorId = 0;
				std::uint8_t Weapon = 0;
				/** The weapon-change reason. */
				std::uint8_t Reason = 0;
			};

			/** `PlayerTakeDamage` (138). */
			struct PlayerTakeDamage
			{
				std::uint32_t ActorId = 0;
				/** The health after the hit. */
				std::int32_t Health = 0;
				float PushForceX = 0.0f;
			};

			/** `PlayerSetPushingSpeed` (139). */
			struct PlayerSetPushingSpeed
			{
				std::uint32_t ActorId = 0;
				float Speed = 0.0f;
			};

			/** `PlayerOnSpring` (140). */
			struct PlayerOnSpring
			{
				static constexpr std::uint8_t KeepSpeedX = 0x01;
				static constexpr std::uint8_t KeepSpeedY = 0x02;

				std::uint32_t ActorId = 0;
				float PositionX = 0.0f;
				float PositionY = 0.0f;
				float ForceX = 0.0f;
				float ForceY = 0.0f;
				std::uint8_t Flags = 0;
			};

			/** `PlayerLevelChanging` (141). */
			struct PlayerLevelChanging
			{
				/** Instead of a level exit: the warp-in effect. */
				static constexpr std::uint8_t WarpIn = 255;

				std::uint32_t ActorId = 0;
				std::uint8_t ExitType = 0;
			};
		}

		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Rpc& packet);

		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Client::LevelReady& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Client::ChatMessage& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Client::ValidateAssetsResponse& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Client::PlayerReady& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Client::PlayerUpdate& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Client::PlayerKeyPress& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Client::PlayerChangeWeapon& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Client::PlayerSpectateRequest& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Client::PlayerAckWarped& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Client::PlayerChangeCharacter& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Client::PlayerChangeTeamRequest& packet);

		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::ValidateAssets& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::StreamAsset& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::LoadLevel& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::ShowInGameLobby& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::FadeOut& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::PlaySfx& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::PlayCommonSfx& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::ShowAlert& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::ChatMessage& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::SetTrigger& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::AdvanceTileAnimation& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::CreateDebris& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::StopSfx& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::CreateMirroredActor& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::ChangeRemoteActorMetadata& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::MarkRemoteActorAsPlayer& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::UpdatePositionsInRound& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::SyncRoundResults& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::ActorOnly& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::PlayerRespawn& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::PlayerMoveInstantly& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::Reserved134& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::PlayerChangeWeapon& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::PlayerTakeDamage& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::PlayerSetPushingSpeed& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::PlayerOnSpring& packet);
		[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, Server::PlayerLevelChanging& packet);

		/**
			The payload of each record, after the packet's type byte, in the encodings the readers take. The
			sender keeps the bounds; a list or text beyond one is written as it is and refused by the reader.
		*/
		void WritePacket(PacketWriter& writer, const Rpc& packet);
		void WritePacket(PacketWriter& writer, const Client::LevelReady& packet);
		void WritePacket(PacketWriter& writer, const Client::ChatMessage& packet);
		void WritePacket(PacketWriter& writer, const Client::ValidateAssetsResponse& packet);
		void WritePacket(PacketWriter& writer, const Client::PlayerReady& packet);
		void WritePacket(PacketWriter& writer, const Client::PlayerUpdate& packet);
		void WritePacket(PacketWriter& writer, const Client::PlayerKeyPress& packet);
		void WritePacket(PacketWriter& writer, const Client::PlayerChangeWeapon& packet);
		void WritePacket(PacketWriter& writer, const Client::PlayerSpectateRequest& packet);
		void WritePacket(PacketWriter& writer, const Client::PlayerAckWarped& packet);
		void WritePacket(PacketWriter& writer, const Client::PlayerChangeCharacter& packet);
		void WritePacket(PacketWriter& writer, const Client::PlayerChangeTeamRequest& packet);
		void WritePacket(PacketWriter& writer, const Server::ValidateAssets& packet);
		void WritePacket(PacketWriter& writer, const Server::StreamAsset& packet);
		void WritePacket(PacketWriter& writer, const Server::LoadLevel& packet);
		void WritePacket(PacketWriter& writer, const Server::ShowInGameLobby& packet);
		void WritePacket(PacketWriter& writer, const Server::FadeOut& packet);
		void WritePacket(PacketWriter& writer, const Server::PlaySfx& packet);
		void WritePacket(PacketWriter& writer, const Server::PlayCommonSfx& packet);
		void WritePacket(PacketWriter& writer, const Server::ShowAlert& packet);
		void WritePacket(PacketWriter& writer, const Server::ChatMessage& packet);
		void WritePacket(PacketWriter& writer, const Server::SetTrigger& packet);
		void WritePacket(PacketWriter& writer, const Server::AdvanceTileAnimation& packet);
		void WritePacket(PacketWriter& writer, const Server::CreateDebris& packet);
		void WritePacket(PacketWriter& writer, const Server::StopSfx& packet);
		void WritePacket(PacketWriter& writer, const Server::CreateMirroredActor& packet);
		void WritePacket(PacketWriter& writer, const Server::ChangeRemoteActorMetadata& packet);
		void WritePacket(PacketWriter& writer, const Server::MarkRemoteActorAsPlayer& packet);
		void WritePacket(PacketWriter& writer, const Server::UpdatePositionsInRound& packet);
		void WritePacket(PacketWriter& writer, const Server::SyncRoundResults& packet);
		void WritePacket(PacketWriter& writer, const Server::ActorOnly& packet);
		void WritePacket(PacketWriter& writer, const Server::PlayerRespawn& packet);
		void WritePacket(PacketWriter& writer, const Server::PlayerMoveInstantly& packet);
		void WritePacket(PacketWriter& writer, const Server::Reserved134& packet);
		void WritePacket(PacketWriter& writer, const Server::PlayerChangeWeapon& packet);
		void WritePacket(PacketWriter& writer, const Server::PlayerTakeDamage& packet);
		void WritePacket(PacketWriter& writer, const Server::PlayerSetPushingSpeed& packet);
		void WritePacket(PacketWriter& writer, const Server::PlayerOnSpring& packet);
		void WritePacket(PacketWriter& writer, const Server::PlayerLevelChanging& packet);
	}
}
