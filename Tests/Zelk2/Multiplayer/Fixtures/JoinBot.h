#pragma once

// A player's program as a server meets it while joining a running level, over raw ENet or raw
// WebSocket alike: it authenticates, answers the asset list from files the test names (or answers
// it wrongly on purpose), reports its level loaded and its character chosen, and decodes what the
// server sends with the level packets' own readers. The protocol steps are written once, in JoinBot;
// a BotTransport only moves whole packets (type byte and payload) in and out. Bots run on the thread
// that pumps them; several are pumped together by PumpUntil(). Loopback only.

#include "AuthPacketWriter.h"
#include "EnetBot.h"
#include "WebSocketBot.h"

#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/PacketWriter.h>
#include <Zelk2/Multiplayer/ProtocolTables.h>

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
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

	class JoinBot
	{
	public:
		/** The local file a listed asset (type, path) is answered from; empty when the bot has none. */
		using AssetFiles = std::function<std::string(std::uint8_t assetType, std::string_view path)>;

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
			Waits for the server's `ValidateAssets` and answers it with a `ValidateAssetsResponse` naming
			each listed asset in list order, with the size and CRC-32 of the file `files` names for it.
		*/
		bool AnswerAssets(const AssetFiles& files, AssetAnswer how = AssetAnswer::Matching, int timeoutMs = 20000)
		{
			Zelk2::Multiplayer::LevelPackets::Server::ValidateAssets request;
			if (!WaitFor(Zelk2::Multiplayer::ServerPacketType::ValidateAssets, timeoutMs) ||
				!Decode(Zelk2::Multiplayer::ServerPacketType::ValidateAssets, request)) {
				return false;
			}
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
			_transport->Pump(timeoutMs, _received);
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
			for (const BotPacket& packet : _received) {
				if (!packet.empty() && packet[0] == std::uint8_t(type)) {
					return &packet;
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
			const BotPacket* packet = Find(type);
			return packet != nullptr &&
				   Zelk2::Multiplayer::LevelPackets::ReadPacket(Zelk2::Multiplayer::LevelPackets::Bytes(packet->data() + 1, packet->size() - 1), record) ==
					   Zelk2::Multiplayer::PacketReadResult::Read;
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
		std::string _name;
		std::uint8_t _idByte;
		std::unique_ptr<BotTransport> _transport;
		// Packets are kept whole for as long as the bot lives, so that decoded texts stay valid.
		std::vector<BotPacket> _received;
	};
}
