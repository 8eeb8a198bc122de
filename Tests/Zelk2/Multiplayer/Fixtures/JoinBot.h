#pragma once

// A player's program as a server meets it while joining a running level, over raw ENet or raw
// WebSocket alike: it authenticates, answers the asset list from files the test names (or answers
// it wrongly on purpose), reports its level loaded and its character chosen, moves its player, and
// decodes every packet the server sends as it arrives, with the level packets' own readers where
// the tables hold the layout and field by field where a client's handler reads it itself. What it
// learns is kept (its own player, the remote actors and players, the level's state, the players'
// properties); a packet it cannot read whole fails the calling test. The protocol steps are written
// once, in JoinBot; a BotTransport only moves whole packets (type byte and payload) in and out.
// Bots run on the thread that pumps them; several are pumped together by PumpUntil(). Loopback only.
// Link zlib.

#include "ActorUpdateReader.h"
#include "AuthPacketWriter.h"
#include "EnetBot.h"
#include "SharedState.h"
#include "WebSocketBot.h"

#include <Zelk2/Multiplayer/Authentication.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>
#include <Zelk2/Multiplayer/ProtocolTables.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace MultiplayerTesting
{
	/** One whole packet: its type byte, then its payload. */
	using BotPacket = std::vector<std::uint8_t>;

	/** How a bot reaches the server: whole packets out and in, and how the connection ended. */
	class BotTransport
	{
	public:
		virtual ~BotTransport() = default;

		/** Connects to 127.0.0.1:`port` and completes the transport's own handshake. */
		virtual bool Connect(std::uint16_t port) = 0;
		/** Sends one packet on the reliable channel. */
		virtual bool Send(const BotPacket& packet) = 0;
		/** Waits up to `timeoutMs` for traffic and appends every whole packet that arrived. */
		virtual void Pump(int timeoutMs, std::vector<BotPacket>& received) = 0;
		/** Whether the server ended the connection. */
		virtual bool IsClosed() const = 0;
		/** The Reason the server ended the connection with; -1 while it stands or when none came. */
		virtual std::int64_t CloseReason() const = 0;
		/** As Pump(), with the channel each packet came on beside it; a transport of one channel gives 0. */
		virtual void PumpWithChannels(int timeoutMs, std::vector<BotPacket>& received, std::vector<std::uint8_t>& channels)
		{
			Pump(timeoutMs, received);
			channels.resize(received.size(), 0);
		}
		/** Loses a seeded `share` of what arrives on channel 1; false for a transport without that channel. */
		virtual bool DropOnChannelOne(double share, std::uint64_t seed)
		{
			static_cast<void>(share);
			static_cast<void>(seed);
			return false;
		}
		/** How many packets DropOnChannelOne() lost. */
		virtual std::size_t DroppedOnChannelOne() const
		{
			return 0;
		}
	};

	/** A connection of EnetBot: the Reason is the disconnection's data. */
	class EnetBotTransport final : public BotTransport
	{
	public:
		bool Connect(std::uint16_t port) override
		{
			return _bot.Connect(port);
		}
		bool Send(const BotPacket& packet) override
		{
			if (_bot.disconnected) {
				return false;
			}
			_bot.Send(packet, 0);
			return true;
		}
		void Pump(int timeoutMs, std::vector<BotPacket>& received) override
		{
			_bot.Pump(timeoutMs);
			for (EnetBot::Received& packet : _bot.received) {
				received.push_back(std::move(packet.Bytes));
			}
			_bot.received.clear();
		}
		bool IsClosed() const override
		{
			return _bot.disconnected;
		}
		std::int64_t CloseReason() const override
		{
			return (_bot.disconnected ? std::int64_t(_bot.disconnectData) : -1);
		}
		void PumpWithChannels(int timeoutMs, std::vector<BotPacket>& received, std::vector<std::uint8_t>& channels) override
		{
			_bot.Pump(timeoutMs);
			for (EnetBot::Received& packet : _bot.received) {
				received.push_back(std::move(packet.Bytes));
				channels.push_back(packet.Channel);
			}
			_bot.received.clear();
		}
		bool DropOnChannelOne(double share, std::uint64_t seed) override
		{
			_bot.DropOnChannelOne(share, seed);
			return true;
		}
		std::size_t DroppedOnChannelOne() const override
		{
			return _bot.droppedOnChannelOne;
		}

	private:
		EnetBot _bot;
	};

	/** A connection of WebSocketBot: one binary message per packet; the Reason is the close code less 4000. */
	class WebSocketBotTransport final : public BotTransport
	{
	public:
		/** The subprotocol a client of this protocol offers. */
		static constexpr const char* Subprotocol = "haxel-v0xdea00001";

		bool Connect(std::uint16_t port) override
		{
			return _bot.Connect(port) && _bot.Handshake(port, {Subprotocol});
		}
		bool Send(const BotPacket& packet) override
		{
			return !_closed && _bot.SendBytes(WebSocketBot::Frame(WebSocketBot::Binary, std::string(packet.begin(), packet.end())));
		}
		void Pump(int timeoutMs, std::vector<BotPacket>& received) override
		{
			WebSocketFrame frame;
			// The first frame may be waited for; what follows it is taken as far as it has arrived.
			int wait = timeoutMs;
			while (!_closed && _bot.ReadFrame(frame, wait)) {
				wait = 0;
				switch (frame.Opcode) {
					case WebSocketBot::Binary:
						received.emplace_back(frame.Payload.begin(), frame.Payload.end());
						break;
					case WebSocketBot::Ping:
						static_cast<void>(_bot.SendBytes(WebSocketBot::Frame(WebSocketBot::Pong, std::string(frame.Payload.begin(), frame.Payload.end()))));
						break;
					case WebSocketBot::Close:
						_closed = true;
						_closeCode = frame.CloseCode();
						break;
					default:
						break;
				}
			}
		}
		bool IsClosed() const override
		{
			return _closed;
		}
		std::int64_t CloseReason() const override
		{
			return (_closed && _closeCode >= 4000 ? std::int64_t(_closeCode) - 4000 : -1);
		}

	private:
		WebSocketBot _bot;
		bool _closed = false;
		std::uint16_t _closeCode = 0;
	};

	enum class BotTransportKind
	{
		Enet,
		WebSocket,
	};

	inline const char* nameOf(BotTransportKind kind)
	{
		return (kind == BotTransportKind::Enet ? "Enet" : "WebSocket");
	}

	/** The size and CRC-32 (zlib's, in 8192-byte steps) of a file; 0 and 0 when it cannot be read. */
	struct FileCheck
	{
		std::int64_t Size = 0;
		std::uint32_t Crc32 = 0;
	};

	inline FileCheck checkFile(const std::string& path)
	{
		FileCheck check;
		std::ifstream in(path, std::ios::binary);
		if (path.empty() || !in) {
			return check;
		}
		uLong crc = crc32(0L, Z_NULL, 0);
		char buffer[8192];
		while (in) {
			in.read(buffer, sizeof(buffer));
			const std::streamsize got = in.gcount();
			if (got <= 0) {
				break;
			}
			crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), uInt(got));
			check.Size += got;
		}
		check.Crc32 = std::uint32_t(crc);
		return check;
	}

	/** The bot's own player, as `CreateControllablePlayer` made it. */
	struct BotPlayer
	{
		bool Created = false;
		std::uint32_t Id = 0;
		std::uint8_t PlayerType = 0;
		std::int32_t Health = 0;
		/** Bit 0 its control is enabled, bit 1 it may move. */
		std::uint8_t Flags = 0;
		std::uint8_t Team = 0;
		/** Whole pixels, where the server put it. */
		std::int32_t X = 0;
		std::int32_t Y = 0;
		bool HasProgression = false;
		Zelk2::Multiplayer::LevelPackets::Server::CarryOver Progression;
	};

	/** An actor of the server the bot was told of: described (`CreateRemoteActor`) or made from its event (`CreateMirroredActor`). */
	struct BotRemoteActor
	{
		bool Mirrored = false;
		std::int32_t X = 0;
		std::int32_t Y = 0;
		std::int32_t Depth = 0;
		std::uint32_t State = 0;
		std::string MetadataPath;
		std::uint32_t EventType = 0;
	};

	/** One packet that described, made or destroyed a remote actor (111, 112 or 113), in arrival order. */
	struct BotReplication
	{
		std::uint8_t Type = 0;
		std::uint32_t ActorId = 0;
		/** 111: the metadata path; 112 and 113: empty. */
		std::string MetadataPath;
		/** 112: the event the actor is made from; else 0. */
		std::uint32_t EventType = 0;
	};

	/** A remote actor that `MarkRemoteActorAsPlayer` made a player. */
	struct BotRemotePlayer
	{
		std::uint8_t Flags = 0;
		std::string Name;
		std::uint32_t FurColors = 0;
		std::uint8_t Team = 0;
	};

	/** One decoded packet, in arrival order: its type, the property it sets (0 when none) and the actor it concerns (0 when none). */
	struct BotEvent
	{
		std::uint8_t Type = 0;
		std::uint8_t Property = 0;
		std::uint32_t ActorId = 0;
	};

	class JoinBot
	{
	public:
		/** The local file a listed asset (type, path) is answered from; empty when the bot has none. */
		using AssetFiles = std::function<std::string(std::uint8_t assetType, std::string_view path)>;
		/** The files of a client that holds the content folder `content`, found there as a client finds them. */
		static AssetFiles ContentFiles(std::string content)
		{
			return [content = std::move(content)](std::uint8_t assetType, std::string_view path) -> std::string {
				switch (assetType) {
					case 1: return content + "/Episodes/" + std::string(path) + ".qzl";
					case 2: return content + "/Tilesets/" + std::string(path) + ".qzt";
					case 3: return content + "/Music/" + std::string(path);
					default: return {};
				}
			};
		}

		/** How the bot answers the asset list. */
		enum class AssetAnswer
		{
			/** The size and CRC-32 of each named file. */
			Matching,
			/** As Matching, but every CRC-32 is off by one bit. */
			WrongCrc,
		};

		/** `idByte` makes the bot's player id its own; two bots of one server need two. */
		JoinBot(BotTransportKind kind, std::string name, std::uint8_t idByte) : _name(std::move(name)), _idByte(idByte)
		{
			if (kind == BotTransportKind::Enet) {
				_transport = std::make_unique<EnetBotTransport>();
			} else {
				_transport = std::make_unique<WebSocketBotTransport>();
			}
		}

		JoinBot(const JoinBot&) = delete;
		JoinBot& operator=(const JoinBot&) = delete;

		const std::string& Name() const { return _name; }

		/** Connects and authenticates with `password`; true once the server's `AuthResponse` came. */
		bool Authenticate(std::uint16_t port, const std::string& password, int timeoutMs = 20000)
		{
			if (!_transport->Connect(port)) {
				return false;
			}
			AuthFields fields;
			fields.Password = password;
			fields.Name = _name;
			fields.Id[15] = _idByte;
			SendRaw(withType(std::uint8_t(Zelk2::Multiplayer::ClientPacketType::Auth), writeAuthPayload(fields)));
			return WaitFor(Zelk2::Multiplayer::ServerPacketType::AuthResponse, timeoutMs);
		}

		/** Sends a whole packet as it is. */
		bool SendRaw(const BotPacket& packet)
		{
			return _transport->Send(packet);
		}

		/** Sends `record` as a packet of `type`, written by the level packets' own writer. */
		template<class TRecord>
		bool Send(Zelk2::Multiplayer::ClientPacketType type, const TRecord& record)
		{
			Zelk2::Multiplayer::PacketWriter writer;
			Zelk2::Multiplayer::LevelPackets::WritePacket(writer, record);
			const auto payload = writer.GetPayload();
			BotPacket packet{std::uint8_t(type)};
			packet.insert(packet.end(), payload.begin(), payload.end());
			return SendRaw(packet);
		}

		/**
			Waits for the server's next `ValidateAssets` (one that no earlier call answered: every level
			asks again) and answers it with a `ValidateAssetsResponse` naming each listed asset in list
			order, with the size and CRC-32 of the file `files` names for it.
		*/
		bool AnswerAssets(const AssetFiles& files, AssetAnswer how = AssetAnswer::Matching, int timeoutMs = 20000)
		{
			using Zelk2::Multiplayer::ServerPacketType;
			Zelk2::Multiplayer::LevelPackets::Server::ValidateAssets request;
			const std::size_t from = _assetsAnsweredUpTo;
			if (!PumpUntil({this}, [&] { return FindAfter(ServerPacketType::ValidateAssets, from) != nullptr || IsClosed(); }, timeoutMs) ||
				!DecodeAfter(ServerPacketType::ValidateAssets, from, request)) {
				return false;
			}
			_assetsAnsweredUpTo = std::size_t(FindAfter(ServerPacketType::ValidateAssets, from) - _received.data()) + 1;
			Zelk2::Multiplayer::LevelPackets::Client::ValidateAssetsResponse answer;
			for (const auto& asset : request.Assets) {
				const FileCheck check = checkFile(files(asset.AssetType, std::string_view(asset.Path.data(), asset.Path.size())));
				auto& entry = answer.Assets.emplace_back();
				entry.AssetType = asset.AssetType;
				entry.Path = asset.Path;
				entry.FileSize = check.Size;
				entry.Crc32 = (how == AssetAnswer::WrongCrc ? check.Crc32 ^ 1u : check.Crc32);
			}
			return Send(Zelk2::Multiplayer::ClientPacketType::ValidateAssetsResponse, answer);
		}

		/** `LevelReady`; flags bit 1: the "Ledge Climbing" preference is on. */
		bool SendLevelReady(std::uint8_t flags = 0)
		{
			Zelk2::Multiplayer::LevelPackets::Client::LevelReady packet;
			packet.Flags = flags;
			return Send(Zelk2::Multiplayer::ClientPacketType::LevelReady, packet);
		}

		/** `PlayerReady` with the chosen player type and team (255: automatic). */
		bool SendPlayerReady(std::uint8_t playerType, std::uint8_t team)
		{
			Zelk2::Multiplayer::LevelPackets::Client::PlayerReady packet;
			packet.PreferredPlayerType = playerType;
			packet.PreferredTeam = team;
			return Send(Zelk2::Multiplayer::ClientPacketType::PlayerReady, packet);
		}

		/** Takes what has arrived, waiting up to `timeoutMs` for the first of it. */
		void Pump(int timeoutMs = 0)
		{
			_transport->PumpWithChannels(timeoutMs, _received, _channels);
			for (; _decoded < _received.size(); _decoded++) {
				decode(_received[_decoded]);
			}
		}

		/** Pumps until a packet of `type` has arrived; false when the connection ended or `timeoutMs` passed first. */
		bool WaitFor(Zelk2::Multiplayer::ServerPacketType type, int timeoutMs = 20000)
		{
			return PumpUntil({this}, [&] { return Find(type) != nullptr || IsClosed(); }, timeoutMs) && Find(type) != nullptr;
		}

		/** Waits for the server to end the connection; its Reason, or -1 when it stood for `timeoutMs`. */
		std::int64_t WaitForClose(int timeoutMs = 20000)
		{
			static_cast<void>(PumpUntil({this}, [&] { return IsClosed(); }, timeoutMs));
			return _transport->CloseReason();
		}

		bool IsClosed() const
		{
			return _transport->IsClosed();
		}

		/** The first packet of `type` received, or null. */
		const BotPacket* Find(Zelk2::Multiplayer::ServerPacketType type) const
		{
			return FindAfter(type, 0);
		}

		/** How many packets arrived so far: a mark for FindAfter(). */
		std::size_t Mark() const
		{
			return _received.size();
		}

		/** The first packet of `type` received at or after the mark `from`, or null. */
		const BotPacket* FindAfter(Zelk2::Multiplayer::ServerPacketType type, std::size_t from) const
		{
			for (std::size_t i = from; i < _received.size(); i++) {
				if (!_received[i].empty() && _received[i][0] == std::uint8_t(type)) {
					return &_received[i];
				}
			}
			return nullptr;
		}

		/** The types of every packet received, in arrival order. */
		std::vector<std::uint8_t> ReceivedTypes() const
		{
			std::vector<std::uint8_t> types;
			for (const BotPacket& packet : _received) {
				types.push_back(packet.empty() ? 0 : packet[0]);
			}
			return types;
		}

		/**
			Reads the first received packet of `type` into `record` with the level packets' own reader;
			false when none came or it does not read whole. Texts of `record` point into the bot's copy.
		*/
		template<class TRecord>
		bool Decode(Zelk2::Multiplayer::ServerPacketType type, TRecord& record) const
		{
			return DecodeAfter(type, 0, record);
		}

		/** As Decode(), for the first packet of `type` at or after the mark `from`. */
		template<class TRecord>
		bool DecodeAfter(Zelk2::Multiplayer::ServerPacketType type, std::size_t from, TRecord& record) const
		{
			const BotPacket* packet = FindAfter(type, from);
			return packet != nullptr && readRecord(*packet, record);
		}

		/** `PlayerUpdate` of the bot's own player at (`x`, `y`) pixels; its clock advances a frame's 16 ms a report. */
		bool SendPlayerUpdate(float x, float y, float speedX = 0.0f, float speedY = 0.0f, std::uint32_t flags = 0x20)
		{
			Zelk2::Multiplayer::LevelPackets::Client::PlayerUpdate packet;
			packet.ActorId = _player.Id;
			_clientTimeMs += 16;
			packet.ClientTime = _clientTimeMs;
			packet.PositionX = x;
			packet.PositionY = y;
			packet.SpeedX = speedX;
			packet.SpeedY = speedY;
			packet.Flags = flags;
			return _player.Created && Send(Zelk2::Multiplayer::ClientPacketType::PlayerUpdate, packet);
		}

		/** `PlayerKeyPress` of the bot's own player: bit n for `Zelk2::PlayerAction` n held. */
		bool SendKeyPress(std::uint64_t pressedActions)
		{
			Zelk2::Multiplayer::LevelPackets::Client::PlayerKeyPress packet;
			packet.ActorId = _player.Id;
			packet.PressedActions = pressedActions;
			return _player.Created && Send(Zelk2::Multiplayer::ClientPacketType::PlayerKeyPress, packet);
		}

		/** `PlayerChangeWeapon` of the bot's own player to `weapon` (`Zelk2::Actors::WeaponType`). */
		bool SendChangeWeapon(std::uint8_t weapon)
		{
			Zelk2::Multiplayer::LevelPackets::Client::PlayerChangeWeapon packet;
			packet.ActorId = _player.Id;
			packet.Weapon = weapon;
			return _player.Created && Send(Zelk2::Multiplayer::ClientPacketType::PlayerChangeWeapon, packet);
		}

		/** The bot's own player; `Created` is false until the server made it. */
		const BotPlayer& Player() const { return _player; }
		/** Every actor the bot was told of and that was not destroyed since, by network id. */
		const std::map<std::uint32_t, BotRemoteActor>& RemoteActors() const { return _remoteActors; }
		/** Every remote actor that was marked a player, by network id. */
		const std::map<std::uint32_t, BotRemotePlayer>& RemotePlayers() const { return _remotePlayers; }
		/** Every packet decoded so far, one a packet in arrival order: a mark of Mark() indexes it too. */
		const std::vector<BotEvent>& Events() const { return _events; }

		/** The level's state from the last `LevelSetProperty`/`LevelState`; -1 before one came. */
		std::int32_t LevelState() const { return _levelState; }
		/** The value that came with it: the players missing while waiting, else the frames left, times 100. */
		std::int32_t LevelStateValue() const { return _levelStateValue; }
		/** The weather type and intensity from the last `LevelSetProperty`/`Weather`. */
		std::pair<std::uint8_t, std::uint8_t> Weather() const { return {_weatherType, _weatherIntensity}; }
		/** The music path from the last `LevelSetProperty`/`Music`; empty before one came. */
		const std::string& Music() const { return _music; }
		/** The frames of every `FadeOut`, in arrival order. */
		const std::vector<std::int32_t>& FadeOuts() const { return _fadeOuts; }
		/** The actor updates, in arrival order. */
		const std::vector<ActorUpdate>& ActorUpdates() const { return _actorUpdates; }
		/** Every 111, 112 and 113 decoded so far, in arrival order. */
		const std::vector<BotReplication>& Replications() const { return _replications; }

		/**
			The ids of the latest actor update by its sequence (updates on the unsequenced channel may come
			out of order): every player that does not spectate and every actor the server replicated at
			that tick. Empty before one came.
		*/
		std::set<std::uint32_t> LatestUpdateIds() const
		{
			const ActorUpdate* latest = nullptr;
			for (const ActorUpdate& update : _actorUpdates) {
				if (latest == nullptr || update.Sequence >= latest->Sequence) {
					latest = &update;
				}
			}
			std::set<std::uint32_t> ids;
			if (latest != nullptr) {
				for (const ActorUpdateEntry& entry : latest->Entries) {
					ids.insert(entry.Id);
				}
			}
			return ids;
		}

		/**
			Where the actor updates last put `actorId`, in pixels: the entry of the latest update (by its
			sequence, as updates on the unsequenced channel may come out of order) that moved it; false
			when none did.
		*/
		bool LastUpdatedPosition(std::uint32_t actorId, float& x, float& y) const
		{
			bool found = false;
			std::uint32_t latest = 0;
			for (const ActorUpdate& update : _actorUpdates) {
				for (const ActorUpdateEntry& entry : update.Entries) {
					if (entry.Id == actorId && (entry.Flags & 0x01) != 0 && (!found || update.Sequence >= latest)) {
						found = true;
						latest = update.Sequence;
						x = float(entry.X) / 512.0f;
						y = float(entry.Y) / 512.0f;
					}
				}
			}
			return found;
		}

		/** The bytes after the actor id of the last `PlayerSetProperty` of (`actorId`, `property`); null when none came. */
		const std::vector<std::uint8_t>* PlayerProperty(std::uint32_t actorId, Zelk2::Multiplayer::PlayerPropertyType property) const
		{
			const auto found = _playerProperties.find({actorId, std::uint8_t(property)});
			return (found != _playerProperties.end() ? &found->second : nullptr);
		}

		/** How many `PlayerSetProperty` packets of (`actorId`, `property`) came. */
		std::size_t PlayerPropertyCount(std::uint32_t actorId, Zelk2::Multiplayer::PlayerPropertyType property) const
		{
			std::size_t count = 0;
			for (const BotEvent& event : _events) {
				count += (event.Type == std::uint8_t(Zelk2::Multiplayer::ServerPacketType::PlayerSetProperty) && event.Property == std::uint8_t(property) &&
							 event.ActorId == actorId
							 ? 1
							 : 0);
			}
			return count;
		}

		/**
			Loses a seeded `share` of what arrives on channel 1, as a lossy link would; false over WebSocket,
			whose one channel is reliable.
		*/
		bool DropOnChannelOne(double share, std::uint64_t seed)
		{
			return _transport->DropOnChannelOne(share, seed);
		}
		/** How many channel 1 packets the drop lost. */
		std::size_t DroppedOnChannelOne() const
		{
			return _transport->DroppedOnChannelOne();
		}
		/**
			From now on the bot follows the updates' sequence as a client does: an update past the next
			number shows that one went missing, and the bot asks for a full one (`ForceResyncActors`).
		*/
		void ResyncOnGaps()
		{
			_resyncOnGaps = true;
		}
		/** How many `ForceResyncActors` the bot sent. */
		std::size_t ResyncsSent() const
		{
			return _resyncsSent;
		}
		/** The channel each received packet came on, in arrival order: a mark of Mark() indexes it too. */
		const std::vector<std::uint8_t>& Channels() const
		{
			return _channels;
		}
		/** Every rules packet (LevelSetProperty of sub-kind 2) in arrival order, with the mark of the packet after it. */
		const std::vector<std::pair<std::size_t, RulesPacket>>& RulesPackets() const
		{
			return _rulesPackets;
		}
		/** Every round state the server sent, in arrival order, with the mark of the packet after it. */
		const std::vector<std::pair<std::size_t, std::int32_t>>& LevelStates() const
		{
			return _levelStates;
		}
		/** The team the bot last heard of for player `id`: its own from the rules, another's from its properties or marking; 255 when none. */
		std::uint8_t TeamOf(std::uint32_t id) const
		{
			if (id == _player.Id && _player.Created) {
				return (!_rulesPackets.empty() ? _rulesPackets.back().second.OwnTeam : _player.Team);
			}
			if (const std::vector<std::uint8_t>* team = PlayerProperty(id, Zelk2::Multiplayer::PlayerPropertyType::Team); team != nullptr && !team->empty()) {
				return team->front();
			}
			const auto found = _remotePlayers.find(id);
			return (found != _remotePlayers.end() ? found->second.Team : std::uint8_t(255));
		}
		/**
			What the bot holds of the shared state as of its full update of `sequence`: the game mode and
			keys of the last rules packet, the last round state, every player's team, and every actor of
			that update with the metadata path it was described with (empty for its own player, which is
			described to the others only) and the update's position. Empty when no such update came.
		*/
		std::optional<SharedState> StateAtFullUpdate(std::uint32_t sequence) const
		{
			const ActorUpdate* update = nullptr;
			for (const ActorUpdate& candidate : _actorUpdates) {
				if (candidate.Full && candidate.Sequence == sequence) {
					update = &candidate;
				}
			}
			if (update == nullptr) {
				return std::nullopt;
			}
			SharedState state;
			if (!_rulesPackets.empty()) {
				state.Rules = _rulesPackets.back().second.Keys;
				state.GameMode = state.Rules.GameMode;
			}
			state.LevelState = _levelState;
			for (const ActorUpdateEntry& entry : update->Entries) {
				SharedActor& actor = state.Actors[entry.Id];
				if (const auto described = _remoteActors.find(entry.Id); described != _remoteActors.end()) {
					actor.MetadataPath = described->second.MetadataPath;
				}
				if ((entry.Flags & 0x01) != 0) {
					actor.X = entry.X;
					actor.Y = entry.Y;
				}
				if (entry.Id < 256) {
					state.Teams[entry.Id] = TeamOf(entry.Id);
				}
			}
			return state;
		}
		/** The sequences of the full updates received, in arrival order. */
		std::vector<std::uint32_t> FullUpdateSequences() const
		{
			std::vector<std::uint32_t> sequences;
			for (const ActorUpdate& update : _actorUpdates) {
				if (update.Full) {
					sequences.push_back(update.Sequence);
				}
			}
			return sequences;
		}

		/** Pumps every bot of `bots` in turn until `condition` holds; false when `timeoutMs` passed first. */
		static bool PumpUntil(std::initializer_list<JoinBot*> bots, const std::function<bool()>& condition, int timeoutMs = 20000)
		{
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
			while (!condition()) {
				if (std::chrono::steady_clock::now() > deadline) {
					return false;
				}
				for (JoinBot* bot : bots) {
					bot->Pump(bots.size() > 1 ? 1 : 5);
				}
			}
			return true;
		}

	private:
		template<class TRecord>
		static bool readRecord(const BotPacket& packet, TRecord& record)
		{
			return Zelk2::Multiplayer::LevelPackets::ReadPacket(Zelk2::Multiplayer::LevelPackets::Bytes(packet.data() + 1, packet.size() - 1), record) ==
				   Zelk2::Multiplayer::PacketReadResult::Read;
		}

		static std::string textOf(Zelk2::Multiplayer::LevelPackets::Text text)
		{
			return std::string(text.data(), text.size());
		}

		static std::string describe(const BotPacket& packet)
		{
			std::ostringstream out;
			const char* name = (packet.empty() ? nullptr : Zelk2::Multiplayer::GetPacketName(Zelk2::Multiplayer::ServerPacketType(packet[0])));
			out << (name != nullptr ? name : "unknown packet") << " (" << (packet.empty() ? -1 : int(packet[0])) << "), " << packet.size() << " bytes:";
			for (std::size_t i = 0; i < packet.size() && i < 64; i++) {
				out << ' ' << int(packet[i]);
			}
			return out.str();
		}

		/** Reads one arrived packet and keeps what it says; one it cannot read whole fails the test. */
		void decode(const BotPacket& packet)
		{
			namespace LP = Zelk2::Multiplayer::LevelPackets;
			using Type = Zelk2::Multiplayer::ServerPacketType;
			if (packet.empty()) {
				ADD_FAILURE() << _name << " received an empty packet";
				return;
			}
			BotEvent event;
			event.Type = packet[0];
			const Zelk2::Multiplayer::LevelPackets::Bytes payload(packet.data() + 1, packet.size() - 1);
			bool read = false;
			switch (Type(packet[0])) {
				case Type::Ping: read = true; break;
				case Type::AuthResponse: {
					Vorn::Uuid serverId;
					bool hasServerId = false;
					read = Zelk2::Multiplayer::ReadAuthResponse(payload, serverId, hasServerId);
					break;
				}
				case Type::PlayerNotice: read = readPlayerNotice(payload); break;
				case Type::Rpc: read = readAs<LP::Rpc>(packet, event); break;
				case Type::ValidateAssets: read = readAs<LP::Server::ValidateAssets>(packet, event); break;
				case Type::StreamAsset: read = readAs<LP::Server::StreamAsset>(packet, event); break;
				case Type::LoadLevel: read = readAs<LP::Server::LoadLevel>(packet, event); break;
				case Type::LevelSetProperty: read = readLevelProperty(payload, event); break;
				case Type::ShowInGameLobby: read = readAs<LP::Server::ShowInGameLobby>(packet, event); break;
				case Type::FadeOut: {
					LP::Server::FadeOut fade;
					read = readRecord(packet, fade);
					if (read) {
						_fadeOuts.push_back(fade.Frames);
					}
					break;
				}
				case Type::PlaySfx: read = readAs<LP::Server::PlaySfx>(packet, event); break;
				case Type::PlayCommonSfx: read = readAs<LP::Server::PlayCommonSfx>(packet, event); break;
				case Type::ShowAlert: read = readAs<LP::Server::ShowAlert>(packet, event); break;
				case Type::ChatMessage: read = readAs<LP::Server::ChatMessage>(packet, event); break;
				// The tile map's resumable state is the tile map's own format; a client hands it on whole.
				case Type::SyncTileMap: read = (payload.size() > 0); break;
				case Type::SetTrigger: read = readAs<LP::Server::SetTrigger>(packet, event); break;
				case Type::AdvanceTileAnimation: read = readAs<LP::Server::AdvanceTileAnimation>(packet, event); break;
				case Type::CreateDebris: read = readAs<LP::Server::CreateDebris>(packet, event); break;
				case Type::StopSfx: read = readAs<LP::Server::StopSfx>(packet, event); break;
				case Type::CreateControllablePlayer: read = readControllablePlayer(payload, event); break;
				case Type::CreateRemoteActor: {
					LP::Server::CreateRemoteActor actor;
					read = readRecord(packet, actor) && lightsReadWhole(actor.Lights);
					if (read) {
						event.ActorId = actor.ActorId;
						BotRemoteActor& kept = _remoteActors[actor.ActorId];
						kept = BotRemoteActor{};
						kept.X = actor.PositionX;
						kept.Y = actor.PositionY;
						kept.Depth = actor.Depth;
						kept.State = actor.State;
						kept.MetadataPath = textOf(actor.MetadataPath);
						_replications.push_back(BotReplication{std::uint8_t(Type::CreateRemoteActor), actor.ActorId, kept.MetadataPath, 0});
					}
					break;
				}
				case Type::CreateMirroredActor: {
					LP::Server::CreateMirroredActor actor;
					read = readRecord(packet, actor);
					if (read) {
						event.ActorId = actor.ActorId;
						BotRemoteActor& kept = _remoteActors[actor.ActorId];
						kept = BotRemoteActor{};
						kept.Mirrored = true;
						kept.X = actor.TileX;
						kept.Y = actor.TileY;
						kept.Depth = actor.Depth;
						kept.State = actor.ActorFlags;
						kept.EventType = actor.EventType;
						_replications.push_back(BotReplication{std::uint8_t(Type::CreateMirroredActor), actor.ActorId, {}, actor.EventType});
					}
					break;
				}
				case Type::DestroyRemoteActor: {
					LP::Server::ActorOnly actor;
					read = readRecord(packet, actor);
					if (read) {
						event.ActorId = actor.ActorId;
						_remoteActors.erase(actor.ActorId);
						_remotePlayers.erase(actor.ActorId);
						_replications.push_back(BotReplication{std::uint8_t(Type::DestroyRemoteActor), actor.ActorId, {}, 0});
					}
					break;
				}
				case Type::UpdateAllActors: {
					// The reader fails the test itself when the body does not inflate or read whole.
					SentPacket sent;
					sent.Channel = Zelk2::Multiplayer::NetworkChannel(_decoded < _channels.size() ? _channels[_decoded] : 0);
					sent.Bytes.assign(packet.begin() + 1, packet.end());
					_actorUpdates.push_back(readActorUpdate(sent));
					followSequence(_actorUpdates.back());
					read = true;
					break;
				}
				case Type::ChangeRemoteActorMetadata: read = readAs<LP::Server::ChangeRemoteActorMetadata>(packet, event); break;
				case Type::MarkRemoteActorAsPlayer: {
					LP::Server::MarkRemoteActorAsPlayer mark;
					read = readRecord(packet, mark);
					if (read) {
						event.ActorId = mark.ActorId;
						BotRemotePlayer& kept = _remotePlayers[mark.ActorId];
						kept.Flags = mark.Flags;
						kept.Name = textOf(mark.PlayerName);
						kept.FurColors = mark.FurColors;
						kept.Team = mark.Team;
					}
					break;
				}
				case Type::UpdatePositionsInRound: read = readAs<LP::Server::UpdatePositionsInRound>(packet, event); break;
				case Type::SyncMinimapTrack: read = readMinimapTrack(payload); break;
				case Type::SyncTeamScores: read = readTeamScores(payload); break;
				case Type::SyncRoundResults: read = readAs<LP::Server::SyncRoundResults>(packet, event); break;
				case Type::PlayerSetProperty: read = readPlayerProperty(payload, event); break;
				case Type::ResetPlayerProgress:
				case Type::PlayerWeaponFired: read = readAs<LP::Server::ActorOnly>(packet, event); break;
				case Type::PlayerRespawn: read = readAs<LP::Server::PlayerRespawn>(packet, event); break;
				case Type::PlayerMoveInstantly: read = readAs<LP::Server::PlayerMoveInstantly>(packet, event); break;
				case Type::Reserved134: read = readAs<LP::Server::Reserved134>(packet, event); break;
				case Type::PlayerChangeWeapon: read = readAs<LP::Server::PlayerChangeWeapon>(packet, event); break;
				case Type::PlayerTakeDamage: read = readAs<LP::Server::PlayerTakeDamage>(packet, event); break;
				case Type::PlayerSetPushingSpeed: read = readAs<LP::Server::PlayerSetPushingSpeed>(packet, event); break;
				case Type::PlayerOnSpring: read = readAs<LP::Server::PlayerOnSpring>(packet, event); break;
				case Type::PlayerLevelChanging: read = readAs<LP::Server::PlayerLevelChanging>(packet, event); break;
				// The scoreboard's layout belongs to the scoreboard, which no client of these tests reads yet.
				case Type::SyncScoreboard: read = true; break;
				default: break;
			}
			if (!read) {
				ADD_FAILURE() << _name << " cannot decode " << describe(packet);
			}
			_events.push_back(event);
		}

		/** Reads `packet` as a `TRecord`; the actor it concerns goes to `event` when the record names one. */
		template<class TRecord>
		static bool readAs(const BotPacket& packet, BotEvent& event)
		{
			TRecord record;
			if (!readRecord(packet, record)) {
				return false;
			}
			if constexpr (requires { record.ActorId; }) {
				event.ActorId = std::uint32_t(record.ActorId);
			}
			return true;
		}

		/** A light list: a count of at most 16, then each light's record with its optional extra value. */
		static bool lightsReadWhole(Zelk2::Multiplayer::LevelPackets::Bytes lights)
		{
			Zelk2::Multiplayer::PacketReader reader(lights);
			std::uint8_t count = 0;
			if (!reader.ReadValue(count) || count > 16) {
				return false;
			}
			for (std::uint8_t i = 0; i < count; i++) {
				Zelk2::Multiplayer::LevelPackets::Bytes record;
				if (!reader.ReadBytes(10, record)) {
					return false;
				}
				if ((record[7] & 0x80) != 0 && !reader.ReadBytes(2, record)) {
					return false;
				}
			}
			return reader.GetRemaining() == 0;
		}

		static bool readPlayerNotice(Zelk2::Multiplayer::LevelPackets::Bytes payload)
		{
			Zelk2::Multiplayer::PacketReader reader(payload);
			std::uint8_t kind = 0;
			std::uint64_t id = 0;
			Zelk2::Multiplayer::LevelPackets::Text name;
			return reader.ReadValue(kind) && reader.ReadVariable(id) && reader.ReadText<std::uint8_t>(name) && reader.GetRemaining() == 0;
		}

		bool readLevelProperty(Zelk2::Multiplayer::LevelPackets::Bytes payload, BotEvent& event)
		{
			using Property = Zelk2::Multiplayer::LevelPropertyType;
			Zelk2::Multiplayer::PacketReader reader(payload);
			std::uint8_t property = 0;
			if (!reader.ReadValue(property)) {
				return false;
			}
			event.Property = property;
			switch (Property(property)) {
				case Property::LevelState: {
					std::uint8_t state = 0;
					std::int32_t value = 0;
					if (!reader.ReadValue(state) || !reader.ReadVariableSigned(value)) {
						return false;
					}
					_levelState = state;
					_levelStateValue = value;
					_levelStates.emplace_back(_decoded + 1, std::int32_t(state));
					break;
				}
				case Property::Weather:
					if (!reader.ReadValue(_weatherType) || !reader.ReadValue(_weatherIntensity)) {
						return false;
					}
					break;
				case Property::Music: {
					std::uint8_t flags = 0;
					Zelk2::Multiplayer::LevelPackets::Text path;
					if (!reader.ReadValue(flags) || !reader.ReadText<std::uint32_t>(path)) {
						return false;
					}
					_music = textOf(path);
					break;
				}
				case Property::BossHealth: {
					std::int32_t health = 0;
					std::int32_t maxHealth = 0;
					if (!reader.ReadVariableSigned(health) || !reader.ReadVariableSigned(maxHealth)) {
						return false;
					}
					break;
				}
				case Property::Rules: {
					const std::optional<RulesPacket> rules = readRulesPacket(payload);
					if (rules.has_value()) {
						_rulesPackets.emplace_back(_decoded + 1, *rules);
					}
					return rules.has_value();
				}
				// The level text and the overtime are read by the round's own handlers; their bytes are kept as sent.
				case Property::LevelText:
				case Property::Overtime: return true;
				default: return false;
			}
			return reader.GetRemaining() == 0;
		}

		/** A client's check of the updates' order: a full update sets the sequence, a gap asks for one. */
		void followSequence(const ActorUpdate& update)
		{
			if (update.Full || !_sequenceKnown) {
				_sequenceKnown = true;
				_lastSequence = update.Sequence;
				return;
			}
			if (update.Sequence <= _lastSequence) {
				return;
			}
			if (update.Sequence > _lastSequence + 1 && _resyncOnGaps) {
				_resyncsSent += (SendRaw(BotPacket{std::uint8_t(Zelk2::Multiplayer::ClientPacketType::ForceResyncActors)}) ? 1 : 0);
			}
			_lastSequence = update.Sequence;
		}

		bool readControllablePlayer(Zelk2::Multiplayer::LevelPackets::Bytes payload, BotEvent& event)
		{
			Zelk2::Multiplayer::PacketReader reader(payload);
			BotPlayer player;
			if (!reader.ReadVariable(player.Id) || !reader.ReadValue(player.PlayerType) || !reader.ReadVariableSigned(player.Health) ||
				!reader.ReadValue(player.Flags) || !reader.ReadValue(player.Team) || !reader.ReadVariableSigned(player.X) ||
				!reader.ReadVariableSigned(player.Y)) {
				return false;
			}
			std::uint8_t hasProgression = 0;
			if (!reader.ReadValue(hasProgression)) {
				return false;
			}
			player.HasProgression = (hasProgression != 0);
			if (player.HasProgression) {
				Zelk2::Multiplayer::LevelPackets::Bytes rest;
				if (!reader.ReadBytes(reader.GetRemaining(), rest) ||
					Zelk2::Multiplayer::LevelPackets::ReadPacket(rest, player.Progression) != Zelk2::Multiplayer::PacketReadResult::Read) {
					return false;
				}
			} else if (reader.GetRemaining() != 0) {
				return false;
			}
			player.Created = true;
			event.ActorId = player.Id;
			_player = player;
			return true;
		}

		static bool readMinimapTrack(Zelk2::Multiplayer::LevelPackets::Bytes payload)
		{
			Zelk2::Multiplayer::PacketReader reader(payload);
			std::int32_t value = 0;
			for (int i = 0; i < 4; i++) {
				if (!reader.ReadVariableSigned(value)) {
					return false;
				}
			}
			std::uint32_t checkpoints = 0;
			if (!reader.ReadVariable(checkpoints) || checkpoints > payload.size()) {
				return false;
			}
			for (std::uint32_t i = 0; i < checkpoints; i++) {
				std::uint32_t order = 0;
				std::uint8_t group = 0;
				if (!reader.ReadVariableSigned(value) || !reader.ReadVariableSigned(value) || !reader.ReadVariable(order) || !reader.ReadValue(group)) {
					return false;
				}
			}
			std::uint32_t markers = 0;
			if (!reader.ReadVariable(markers) || markers > payload.size()) {
				return false;
			}
			for (std::uint32_t i = 0; i < markers; i++) {
				if (!reader.ReadVariableSigned(value) || !reader.ReadVariableSigned(value)) {
					return false;
				}
			}
			return reader.GetRemaining() == 0;
		}

		static bool readTeamScores(Zelk2::Multiplayer::LevelPackets::Bytes payload)
		{
			Zelk2::Multiplayer::PacketReader reader(payload);
			std::uint8_t teams = 0;
			if (!reader.ReadValue(teams) || teams > 4) {
				return false;
			}
			std::uint32_t score = 0;
			for (std::uint8_t i = 0; i < teams; i++) {
				if (!reader.ReadVariable(score)) {
					return false;
				}
			}
			std::uint8_t withFlags = 0;
			if (!reader.ReadValue(withFlags)) {
				return false;
			}
			for (std::uint8_t i = 0; withFlags != 0 && i < teams; i++) {
				std::uint8_t state = 0;
				std::int32_t value = 0;
				std::uint32_t carrier = 0;
				if (!reader.ReadValue(state) || !reader.ReadVariableSigned(value) || !reader.ReadVariableSigned(value) || !reader.ReadVariableSigned(value) ||
					!reader.ReadVariableSigned(value) || !reader.ReadVariable(carrier)) {
					return false;
				}
			}
			return reader.GetRemaining() == 0;
		}

		/** The bytes each property takes after the actor id; -1 for one whose length its own handler knows. */
		static int propertyLength(Zelk2::Multiplayer::PlayerPropertyType property)
		{
			using Property = Zelk2::Multiplayer::PlayerPropertyType;
			switch (property) {
				case Property::PlayerType:
				case Property::CanMove:
				case Property::SpectateState:
				case Property::Team: return 1;
				case Property::AmbientLight: return 5;
				case Property::WeaponAmmo: return 3;
				case Property::WeaponUpgrades: return 2;
				default: return -1;
			}
		}

		bool readPlayerProperty(Zelk2::Multiplayer::LevelPackets::Bytes payload, BotEvent& event)
		{
			using Property = Zelk2::Multiplayer::PlayerPropertyType;
			Zelk2::Multiplayer::PacketReader reader(payload);
			std::uint8_t property = 0;
			std::uint32_t actorId = 0;
			if (!reader.ReadValue(property) || !reader.ReadVariable(actorId)) {
				return false;
			}
			event.Property = property;
			event.ActorId = actorId;
			const std::size_t at = payload.size() - reader.GetRemaining();
			std::int32_t value = 0;
			bool whole = true;
			switch (Property(property)) {
				case Property::Shield: {
					std::uint8_t shield = 0;
					whole = reader.ReadValue(shield) && reader.ReadVariableSigned(value) && reader.GetRemaining() == 0;
					break;
				}
				case Property::SugarRush: whole = reader.ReadVariableSigned(value) && reader.GetRemaining() == 0; break;
				case Property::CameraLimit:
					for (int i = 0; i < 4 && whole; i++) {
						whole = reader.ReadVariableSigned(value);
					}
					whole = whole && reader.GetRemaining() == 0;
					break;
				default: {
					const int length = propertyLength(Property(property));
					whole = (length < 0 || reader.GetRemaining() == std::size_t(length));
					break;
				}
			}
			if (whole) {
				_playerProperties[{actorId, property}] = std::vector<std::uint8_t>(payload.begin() + at, payload.end());
			}
			return whole;
		}

		std::string _name;
		std::uint8_t _idByte;
		std::unique_ptr<BotTransport> _transport;
		// Packets are kept whole for as long as the bot lives, so that decoded texts stay valid.
		std::vector<BotPacket> _received;
		std::vector<std::uint8_t> _channels;
		std::size_t _decoded = 0;
		// The packets up to here hold the asset lists already answered.
		std::size_t _assetsAnsweredUpTo = 0;
		std::vector<BotEvent> _events;
		BotPlayer _player;
		std::map<std::uint32_t, BotRemoteActor> _remoteActors;
		std::map<std::uint32_t, BotRemotePlayer> _remotePlayers;
		std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<std::uint8_t>> _playerProperties;
		std::int32_t _levelState = -1;
		std::int32_t _levelStateValue = 0;
		std::uint8_t _weatherType = 0;
		std::uint8_t _weatherIntensity = 0;
		std::string _music;
		std::vector<std::int32_t> _fadeOuts;
		std::vector<ActorUpdate> _actorUpdates;
		std::vector<BotReplication> _replications;
		std::vector<std::pair<std::size_t, RulesPacket>> _rulesPackets;
		std::vector<std::pair<std::size_t, std::int32_t>> _levelStates;
		bool _resyncOnGaps = false;
		bool _sequenceKnown = false;
		std::uint32_t _lastSequence = 0;
		std::size_t _resyncsSent = 0;
		// The bot's own monotonic clock for its reports, in milliseconds: a frame's worth a report.
		std::uint64_t _clientTimeMs = 0;
	};
}
