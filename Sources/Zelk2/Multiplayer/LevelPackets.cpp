#include "Zelk2/Multiplayer/LevelPackets.h"

#include "Zelk2/Multiplayer/PacketReader.h"

#include <type_traits>

namespace Zelk2::Multiplayer::LevelPackets
{
	namespace
	{
		/**
			The fields of one payload in the protocol's terms over PacketReader, read as the sender's
			stream reads a short payload: a fixed-width number cut by the end reads as 0, a variable one
			as the groups before the end, and nothing more is read after it; a text or a block longer
			than what is left, or beyond its bound, marks the payload malformed.
		*/
		class FieldSource
		{
		public:
			explicit FieldSource(Bytes payload) noexcept : _reader(payload), _malformed(false), _dropped(false) {}

			template<class T>
			T Value() noexcept
			{
				T value{};
				if (!_reader.ReadValue(value)) {
					value = T{};
					drain();
				}
				return value;
			}
			template<class T>
			T Variable() noexcept
			{
				T value = 0;
				if constexpr (std::is_signed_v<T>) {
					if (!_reader.ReadVariableSigned(value)) {
						drain();
					}
				} else {
					if (!_reader.ReadVariable(value)) {
						drain();
					}
				}
				return value;
			}
			std::uint32_t ActorId() noexcept
			{
				return Variable<std::uint32_t>();
			}
			float Half() noexcept
			{
				float value = 0.0f;
				if (!_reader.ReadHalf(value)) {
					value = 0.0f;
					drain();
				}
				return value;
			}
			template<class T>
			float Fixed512() noexcept
			{
				float value = 0.0f;
				if (!_reader.ReadFixed512<T>(value)) {
					value = 0.0f;
					drain();
				}
				return value;
			}
			float Centi() noexcept
			{
				float value = 0.0f;
				if (!_reader.ReadCenti(value)) {
					value = 0.0f;
					drain();
				}
				return value;
			}
			/** A text of at most `maxLength` bytes; a text missing entirely is empty. */
			Text ReadText(std::uint32_t maxLength) noexcept
			{
				Text text;
				if (_reader.GetRemaining() == 0) {
					return text;
				}
				if (!_reader.ReadText<std::uint32_t>(text)) {
					_malformed = true;
					drain();
					return Text();
				}
				if (text.size() > maxLength) {
					_malformed = true;
					return Text();
				}
				return text;
			}
			/** `length` bytes that must all be there. */
			Bytes Block(std::uint64_t length) noexcept
			{
				Bytes bytes;
				if (length > _reader.GetRemaining() || !_reader.ReadBytes(std::size_t(length), bytes)) {
					_malformed = true;
					drain();
					return Bytes();
				}
				return bytes;
			}
			/** Everything left. */
			Bytes Rest() noexcept
			{
				Bytes bytes;
				static_cast<void>(_reader.ReadBytes(_reader.GetRemaining(), bytes));
				return bytes;
			}
			/**
				A count of list entries of at least `minEntrySize` bytes each: above `bound`, or more than the
				bytes left could hold, is malformed, before anything is allocated for them.
			*/
			std::uint32_t Count(std::uint32_t bound, std::size_t minEntrySize) noexcept
			{
				const std::uint32_t count = Variable<std::uint32_t>();
				if (count > bound || count > _reader.GetRemaining() / minEntrySize) {
					_malformed = true;
					drain();
					return 0;
				}
				return count;
			}
			void MarkMalformed() noexcept
			{
				_malformed = true;
			}
			void MarkDropped() noexcept
			{
				_dropped = true;
			}
			bool IsMalformed() const noexcept
			{
				return _malformed;
			}
			PacketReadResult Result() const noexcept
			{
				return (_malformed ? PacketReadResult::Malformed : (_dropped ? PacketReadResult::Dropped : PacketReadResult::Read));
			}

		private:
			void drain() noexcept
			{
				Bytes ignored;
				static_cast<void>(_reader.ReadBytes(_reader.GetRemaining(), ignored));
			}

			PacketReader _reader;
			bool _malformed;
			bool _dropped;
		};

		constexpr std::uint32_t Unbounded = 0xFFFFFFFFu;
	}

	PacketReadResult ReadPacket(Bytes payload, Rpc& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.Data = source.Rest();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Client::LevelReady& packet)
	{
		FieldSource source(payload);
		packet.Flags = source.Value<std::uint8_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Client::ChatMessage& packet)
	{
		FieldSource source(payload);
		packet.SenderActorId = source.ActorId();
		packet.Reserved = source.Value<std::uint8_t>();
		packet.Message = source.ReadText(Unbounded);
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Client::ValidateAssetsResponse& packet)
	{
		FieldSource source(payload);
		packet.Assets.clear();
		// Type, path length, size and CRC: seven bytes at the least.
		const std::uint32_t count = source.Count(Unbounded, 7);
		packet.Assets.reserve(count);
		for (std::uint32_t i = 0; i < count && !source.IsMalformed(); i++) {
			Client::AssetAnswer& asset = packet.Assets.emplace_back();
			asset.AssetType = source.Value<std::uint8_t>();
			asset.Path = source.ReadText(MaxAssetPathLength);
			asset.FileSize = source.Variable<std::int64_t>();
			asset.Crc32 = source.Value<std::uint32_t>();
		}
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Client::PlayerReady& packet)
	{
		FieldSource source(payload);
		packet.PreferredPlayerType = source.Value<std::uint8_t>();
		packet.PreferredTeam = source.Value<std::uint8_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Client::PlayerUpdate& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.ClientTime = source.Variable<std::uint64_t>();
		packet.PositionX = source.Fixed512<std::int32_t>();
		packet.PositionY = source.Fixed512<std::int32_t>();
		packet.SpeedX = source.Fixed512<std::int16_t>();
		packet.SpeedY = source.Fixed512<std::int16_t>();
		packet.Flags = source.Variable<std::uint32_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Client::PlayerKeyPress& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.PressedActions = source.Variable<std::uint64_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Client::PlayerChangeWeapon& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.Weapon = source.Value<std::uint8_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Client::PlayerSpectateRequest& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.Spectate = source.Value<std::uint8_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Client::PlayerAckWarped& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.ClientTime = source.Variable<std::uint64_t>();
		packet.PositionX = source.Fixed512<std::int32_t>();
		packet.PositionY = source.Fixed512<std::int32_t>();
		packet.SpeedX = source.Fixed512<std::int16_t>();
		packet.SpeedY = source.Fixed512<std::int16_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Client::PlayerChangeCharacter& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.PlayerType = source.Value<std::uint8_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Client::PlayerChangeTeamRequest& packet)
	{
		FieldSource source(payload);
		packet.Team = source.Value<std::uint8_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::ValidateAssets& packet)
	{
		FieldSource source(payload);
		packet.Assets.clear();
		// Type and path length: two bytes at the least.
		const std::uint32_t count = source.Count(Unbounded, 2);
		packet.Assets.reserve(count);
		for (std::uint32_t i = 0; i < count && !source.IsMalformed(); i++) {
			Server::AssetRequest& asset = packet.Assets.emplace_back();
			asset.AssetType = source.Value<std::uint8_t>();
			asset.Path = source.ReadText(Unbounded);
		}
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::StreamAsset& packet)
	{
		FieldSource source(payload);
		packet.Kind = source.Value<std::uint8_t>();
		switch (packet.Kind) {
			case Server::StreamAsset::Begin:
				packet.AssetType = source.Value<std::uint8_t>();
				packet.Path = source.ReadText(Unbounded);
				packet.TotalSize = source.Variable<std::int64_t>();
				break;
			case Server::StreamAsset::Data: {
				const std::int64_t length = source.Variable<std::int64_t>();
				if (length < 0) {
					source.MarkMalformed();
				} else {
					packet.Chunk = source.Block(std::uint64_t(length));
				}
				break;
			}
			default:
				break;
		}
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::LoadLevel& packet)
	{
		FieldSource source(payload);
		packet.LevelFlags = source.Variable<std::uint32_t>();
		packet.RoundState = source.Value<std::uint8_t>();
		packet.GameMode = source.Value<std::uint8_t>();
		packet.Reserved = source.Value<std::uint8_t>();
		packet.LevelName = source.ReadText(Unbounded);
		packet.InitialPlayerHealth = source.Variable<std::int32_t>();
		packet.MaxGameTimeSecs = source.Variable<std::uint32_t>();
		packet.TotalKills = source.Variable<std::uint32_t>();
		packet.TotalLaps = source.Variable<std::uint32_t>();
		packet.TotalTreasureCollected = source.Variable<std::uint32_t>();
		packet.AllowedPlayerTypes = source.Value<std::uint8_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::ShowInGameLobby& packet)
	{
		FieldSource source(payload);
		packet.Flags = source.Value<std::uint8_t>();
		packet.AllowedPlayerTypes = source.Value<std::uint8_t>();
		packet.HasWelcomeMessage = (packet.Flags & 0x04) != 0;
		packet.WelcomeMessage = (packet.HasWelcomeMessage ? source.ReadText(MaxWelcomeMessageLength) : Text());
		if ((packet.Flags & 0x08) != 0) {
			// The client discards it; only its length is checked.
			const std::uint32_t length = source.Variable<std::uint32_t>();
			if (length > MaxLobbyExtraDataLength) {
				source.MarkMalformed();
			} else {
				packet.ExtraData = source.Block(length);
			}
		}
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::FadeOut& packet)
	{
		FieldSource source(payload);
		packet.Frames = source.Variable<std::int32_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::PlaySfx& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.Relative = source.Value<std::uint8_t>();
		packet.Gain = source.Half();
		packet.Pitch = source.Half();
		packet.Identifier = source.ReadText(MaxSoundNameLength);
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::PlayCommonSfx& packet)
	{
		FieldSource source(payload);
		packet.PositionX = source.Variable<std::int32_t>();
		packet.PositionY = source.Variable<std::int32_t>();
		packet.Gain = source.Half();
		packet.Pitch = source.Half();
		packet.Identifier = source.ReadText(MaxSoundNameLength);
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::ShowAlert& packet)
	{
		FieldSource source(payload);
		packet.Reserved = source.Value<std::uint8_t>();
		packet.Message = source.ReadText(MaxMessageLength);
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::ChatMessage& packet)
	{
		FieldSource source(payload);
		packet.SenderActorId = source.ActorId();
		packet.MessageType = source.Value<std::uint8_t>();
		// Bytes that are not there are a broken packet; an empty or too long line is only dropped.
		packet.Message = source.ReadText(Unbounded);
		if (packet.Message.empty() || packet.Message.size() > MaxMessageLength) {
			packet.Message = Text();
			source.MarkDropped();
		}
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::SetTrigger& packet)
	{
		FieldSource source(payload);
		packet.TriggerId = source.Value<std::uint8_t>();
		packet.State = source.Value<std::uint8_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::AdvanceTileAnimation& packet)
	{
		FieldSource source(payload);
		packet.TileX = source.Variable<std::int32_t>();
		packet.TileY = source.Variable<std::int32_t>();
		packet.Amount = source.Variable<std::int32_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::CreateDebris& packet)
	{
		FieldSource source(payload);
		packet.Kind = source.Value<std::uint8_t>();
		packet.ActorId = source.ActorId();
		if (packet.Kind == Server::CreateDebris::SpriteDebris) {
			packet.AnimationState = source.Variable<std::uint32_t>();
			packet.Count = source.Variable<std::int32_t>();
		} else {
			packet.SpeedX = source.Centi();
			packet.SpeedY = source.Centi();
		}
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::StopSfx& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.Identifier = source.ReadText(MaxSoundNameLength);
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::CreateMirroredActor& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.EventType = source.Variable<std::uint32_t>();
		for (std::uint8_t& param : packet.EventParams) {
			param = source.Value<std::uint8_t>();
		}
		packet.ActorFlags = source.Variable<std::uint32_t>();
		packet.TileX = source.Variable<std::int32_t>();
		packet.TileY = source.Variable<std::int32_t>();
		packet.Depth = source.Variable<std::int32_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::ChangeRemoteActorMetadata& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.Reserved = source.Value<std::uint8_t>();
		packet.MetadataPath = source.ReadText(MaxMetadataPathLength);
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::MarkRemoteActorAsPlayer& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.Flags = source.Value<std::uint8_t>();
		packet.PlayerName = source.ReadText(MaxPlayerNameLength);
		packet.FurColors = ((packet.Flags & Server::MarkRemoteActorAsPlayer::HasFurColors) != 0 ? source.Value<std::uint32_t>() : 0);
		packet.Team = ((packet.Flags & Server::MarkRemoteActorAsPlayer::HasTeam) != 0 ? source.Value<std::uint8_t>() : 0);
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::UpdatePositionsInRound& packet)
	{
		FieldSource source(payload);
		packet.Entries.clear();
		const std::uint32_t count = source.Count(MaxPositionsInRound, 3);
		packet.Entries.reserve(count);
		for (std::uint32_t i = 0; i < count; i++) {
			Server::PositionInRound& entry = packet.Entries.emplace_back();
			entry.ActorId = source.ActorId();
			entry.Position = source.Variable<std::uint32_t>();
			entry.Score = source.Variable<std::uint32_t>();
		}
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::SyncRoundResults& packet)
	{
		FieldSource source(payload);
		packet.Entries.clear();
		// Five numbers, two bytes and a name's length.
		const std::uint32_t count = source.Count(MaxRoundResults, 8);
		packet.Entries.reserve(count);
		for (std::uint32_t i = 0; i < count && !source.IsMalformed(); i++) {
			Server::RoundResultEntry& entry = packet.Entries.emplace_back();
			entry.ActorId = source.ActorId();
			entry.Position = source.Variable<std::uint32_t>();
			entry.Value = source.Variable<std::uint32_t>();
			entry.Limit = source.Variable<std::uint32_t>();
			entry.TimeMilliseconds = source.Variable<std::uint32_t>();
			entry.Finished = (source.Value<std::uint8_t>() != 0);
			entry.Team = source.Value<std::uint8_t>();
			entry.PlayerName = source.ReadText(MaxMessageLength);
		}
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::ActorOnly& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::PlayerRespawn& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.PositionX = source.Fixed512<std::int32_t>();
		packet.PositionY = source.Fixed512<std::int32_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::PlayerMoveInstantly& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.PositionX = source.Fixed512<std::int32_t>();
		packet.PositionY = source.Fixed512<std::int32_t>();
		packet.SpeedX = source.Fixed512<std::int16_t>();
		packet.SpeedY = source.Fixed512<std::int16_t>();
		packet.ExternalForceX = source.Fixed512<std::int16_t>();
		packet.ExternalForceY = source.Fixed512<std::int16_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::Reserved134& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.Value = source.Variable<std::uint64_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::PlayerChangeWeapon& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.Weapon = source.Value<std::uint8_t>();
		packet.Reason = source.Value<std::uint8_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::PlayerTakeDamage& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.Health = source.Variable<std::int32_t>();
		packet.PushForceX = source.Fixed512<std::int16_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::PlayerSetPushingSpeed& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.Speed = source.Fixed512<std::int32_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::PlayerOnSpring& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.PositionX = source.Fixed512<std::int32_t>();
		packet.PositionY = source.Fixed512<std::int32_t>();
		packet.ForceX = source.Fixed512<std::int16_t>();
		packet.ForceY = source.Fixed512<std::int16_t>();
		packet.Flags = source.Value<std::uint8_t>();
		return source.Result();
	}

	PacketReadResult ReadPacket(Bytes payload, Server::PlayerLevelChanging& packet)
	{
		FieldSource source(payload);
		packet.ActorId = source.ActorId();
		packet.ExitType = source.Value<std::uint8_t>();
		return source.Result();
	}
}
