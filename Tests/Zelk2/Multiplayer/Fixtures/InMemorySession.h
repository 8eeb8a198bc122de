#pragma once

// The whole game in one process over the in-memory network: a server level with its host player and
// two client levels, driven frame by frame with a fixed step on the frame, time-step and clock seams.
// The clients join as a player's program does, by their packets: authentication, the asset answer,
// the level loaded from the server's LoadLevel, the character chosen in the lobby.
//
// A run derives its level from `SessionLevel` (which shares the process's one content cache between
// the three levels) and itself from `InMemorySession<Level>`: it writes its content in its constructor,
// starts the server with its configuration by `startServerOf`, and adds what it keeps of each frame or
// each level start through the hooks; `joinRunningRound` brings it to its running round.

#include "../../LevelHandler/LevelTestSupport.h"
#include "../../PreferencesTestSupport.h"
#include "InMemoryTransport.h"
#include "LevelPacketBytes.h"
#include "ServerConfigurationWriter.h"
#include "ServiceTime.h"

#include <Shared/Base/DateTime.h>
#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/RenderFrame.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/Authentication.h>
#include <Zelk2/Multiplayer/INetworkHandler.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServicePause.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace MultiplayerTesting
{
	/** How many clients a session joins to its server. */
	constexpr std::size_t SessionClientCount = 2;

	/** `actor` as `T` by the type query; null for another class and for null. */
	template<class T>
	T* as(Zelk2::Actors::ActorBase* actor)
	{
		return (actor != nullptr ? static_cast<T*>(actor->CastTo(T::TypeId)) : nullptr);
	}

	/**
		The multiplayer level as the program runs it. Three levels share this process's one content
		cache, which a level start empties of whatever that level does not ask for: each start here first
		marks what the other levels hold as in use, as their own processes would keep it.
	*/
	class SessionLevel : public Zelk2::Multiplayer::MpLevelHandler
	{
	public:
		template<class... Args>
		explicit SessionLevel(Args&&... args) : MpLevelHandler(std::forward<Args>(args)...)
		{
			living().push_back(this);
		}
		~SessionLevel() override
		{
			std::erase(living(), this);
		}

		std::uint32_t localActorId() const
		{
			return _localActorId.load();
		}

		static std::string pathOf(const Zelk2::Actors::ActorBase* actor)
		{
			return (actor != nullptr && actor->_metadata != nullptr ? Testing::str(actor->_metadata->Path) : std::string());
		}

	protected:
		void AttachComponents(Zelk2::LevelDescriptor&& descriptor) override
		{
			MpLevelHandler::AttachComponents(std::move(descriptor));
			for (SessionLevel* other : living()) {
				if (other != this) {
					other->markContentInUse();
				}
			}
		}

	private:
		static std::vector<SessionLevel*>& living()
		{
			static std::vector<SessionLevel*> levels;
			return levels;
		}
		void markContentInUse()
		{
			if (_commonResources != nullptr) {
				_commonResources->MarkReferenced();
			}
			for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : GetActors()) {
				if (actor->_metadata != nullptr) {
					actor->_metadata->MarkReferenced();
				}
			}
		}
	};

	/**
		What the dedicated server's root does with the connection: authentication by the manager's own
		check, then every packet to the level that runs.
	*/
	class ServerRelay final : public Zelk2::Multiplayer::INetworkHandler
	{
	public:
		explicit ServerRelay(Zelk2::Multiplayer::NetworkManager& manager) : _manager(manager) {}

		void setLevel(std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> level)
		{
			std::lock_guard<std::mutex> lock(_lock);
			_level = std::move(level);
		}

		Zelk2::Multiplayer::ConnectionResult OnPeerConnected(const Zelk2::Multiplayer::Peer& peer, std::uint32_t connectData) override
		{
			static_cast<void>(peer);
			return (connectData == Zelk2::Multiplayer::Authentication::ConnectDataClient
						? Zelk2::Multiplayer::ConnectionResult()
						: Zelk2::Multiplayer::ConnectionResult(Zelk2::Multiplayer::Reason::IncompatibleVersion));
		}
		void OnPeerDisconnected(const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::Reason reason) override
		{
			static_cast<void>(reason);
			if (std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> level = current()) {
				level->OnPeerDisconnected(peer);
			}
		}
		void OnPacketReceived(const Zelk2::Multiplayer::Peer& peer, std::uint8_t channel, std::uint8_t packetType,
			Haxel::Containers::ArrayView<const std::uint8_t> data) override
		{
			static_cast<void>(channel);
			if (packetType == std::uint8_t(Zelk2::Multiplayer::ClientPacketType::Auth) && !authenticate(peer, data)) {
				return;
			}
			if (std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> level = current()) {
				EXPECT_TRUE(level->OnPacketReceived(peer, packetType, data)) << "a packet the server level refused: " << int(packetType);
			}
		}

	private:
		std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> current()
		{
			std::lock_guard<std::mutex> lock(_lock);
			return _level;
		}

		bool authenticate(const Zelk2::Multiplayer::Peer& peer, Haxel::Containers::ArrayView<const std::uint8_t> data)
		{
			const std::shared_ptr<const Zelk2::Multiplayer::ServerConfiguration> configuration = _manager.GetServerConfigurationSnapshot();
			Zelk2::Multiplayer::AuthRequest request;
			Haxel::Containers::String idText;
			const Zelk2::Multiplayer::AuthVerdict verdict = Zelk2::Multiplayer::CheckAuthRequest(data, *configuration, request, idText);
			std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> descriptor = _manager.GetPeerDescriptor(peer);
			EXPECT_TRUE(verdict.IsAccepted()) << verdict.LogText;
			if (!verdict.IsAccepted() || descriptor == nullptr) {
				_manager.Kick(peer, verdict.RefusalReason);
				return false;
			}
			descriptor->UniquePlayerID = request.UniquePlayerID;
			descriptor->PlayerName = request.PlayerName;
			descriptor->ClientFlags = request.ClientFlags;
			descriptor->IsAuthenticated.store(true);
			return true;
		}

		Zelk2::Multiplayer::NetworkManager& _manager;
		std::mutex _lock;
		std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> _level;
	};

	/** What the client keeps of the server's LoadLevel; the record views the packet, which goes. */
	struct LevelToLoad
	{
		std::string Name;
		std::uint32_t LevelFlags = 0;
		std::uint8_t GameMode = 0;
	};

	/**
		What a player's program does with its connection: it authenticates once connected, answers the
		asset list from the files it holds, keeps the server's LoadLevel for the test to make the level
		of (on its main thread, as the root controller does), chooses its character when the lobby shows,
		and hands every other packet to its level.
	*/
	class ClientRelay final : public Zelk2::Multiplayer::INetworkHandler
	{
	public:
		ClientRelay(Zelk2::Multiplayer::NetworkManager& manager, std::string name, std::uint8_t idByte)
			: _manager(manager), _name(std::move(name)), _idByte(idByte)
		{
		}

		void setLevel(std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> level)
		{
			std::lock_guard<std::mutex> lock(_lock);
			_level = std::move(level);
		}
		/** The server's level, whose files are this client's. */
		void setServerLevel(std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> level)
		{
			_serverLevel = std::move(level);
		}
		/** The level the server asked for, once; empty until it did. */
		std::optional<LevelToLoad> takeLoadLevel()
		{
			std::lock_guard<std::mutex> lock(_lock);
			std::optional<LevelToLoad> result = std::move(_loadLevel);
			_loadLevel.reset();
			return result;
		}
		const std::string& name() const
		{
			return _name;
		}

		Zelk2::Multiplayer::ConnectionResult OnPeerConnected(const Zelk2::Multiplayer::Peer& peer, std::uint32_t connectData) override
		{
			static_cast<void>(peer);
			static_cast<void>(connectData);
			Vorn::Uuid id = {};
			id.Bytes[15] = _idByte;
			Haxel::IO::MemoryStream auth(64);
			Zelk2::Multiplayer::WriteAuthRequest(auth, id, {}, Haxel::Containers::StringView(_name.data(), _name.size()), 0, 0);
			_manager.SendTo(Zelk2::Multiplayer::Peer(), std::uint8_t(Zelk2::Multiplayer::ClientPacketType::Auth),
				Haxel::Containers::ArrayView<const std::uint8_t>(auth.GetBuffer(), std::size_t(auth.GetSize())));
			return {};
		}
		void OnPeerDisconnected(const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::Reason reason) override
		{
			static_cast<void>(peer);
			ADD_FAILURE() << _name << " was disconnected: " << int(reason);
		}
		void OnPacketReceived(const Zelk2::Multiplayer::Peer& peer, std::uint8_t channel, std::uint8_t packetType,
			Haxel::Containers::ArrayView<const std::uint8_t> data) override
		{
			namespace Packets = Zelk2::Multiplayer::LevelPackets;
			using Zelk2::Multiplayer::ServerPacketType;
			static_cast<void>(channel);
			switch (ServerPacketType(packetType)) {
				case ServerPacketType::AuthResponse: return;
				case ServerPacketType::ValidateAssets: return answerAssets(data);
				case ServerPacketType::LoadLevel: {
					Packets::Server::LoadLevel packet;
					EXPECT_EQ(Packets::ReadPacket(data, packet), Zelk2::Multiplayer::PacketReadResult::Read);
					std::lock_guard<std::mutex> lock(_lock);
					_loadLevel = LevelToLoad{Testing::str(packet.LevelName), packet.LevelFlags, packet.GameMode};
					return;
				}
				default: break;
			}
			std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> level;
			{
				std::lock_guard<std::mutex> lock(_lock);
				level = _level;
			}
			if (level == nullptr) {
				return;
			}
			EXPECT_TRUE(level->OnPacketReceived(peer, packetType, data)) << _name << " refused a packet: " << int(packetType);
			if (packetType == std::uint8_t(ServerPacketType::ShowInGameLobby)) {
				// The lobby's choice: the first character, the team the server picks.
				Packets::Client::PlayerReady ready;
				ready.PreferredPlayerType = 1;
				ready.PreferredTeam = 255;
				sendRecord(Zelk2::Multiplayer::ClientPacketType::PlayerReady, ready);
			}
		}

	private:
		template<class TRecord>
		void sendRecord(Zelk2::Multiplayer::ClientPacketType type, const TRecord& record)
		{
			const std::vector<std::uint8_t> payload = payloadOf(record);
			_manager.SendTo(Zelk2::Multiplayer::Peer(), std::uint8_t(type), viewOf(payload));
		}

		/**
			Each listed file as the client holds it: a client of this process reads the server's own
			content, so the size and CRC-32 of each are the server's.
		*/
		void answerAssets(Haxel::Containers::ArrayView<const std::uint8_t> data)
		{
			namespace Packets = Zelk2::Multiplayer::LevelPackets;
			Packets::Server::ValidateAssets request;
			EXPECT_EQ(Packets::ReadPacket(data, request), Zelk2::Multiplayer::PacketReadResult::Read);
			Packets::Client::ValidateAssetsResponse answer;
			for (const Packets::Server::AssetRequest& asset : request.Assets) {
				Packets::Client::AssetAnswer entry{asset.AssetType, asset.Path, 0, 0};
				for (const Zelk2::Multiplayer::MpLevelHandler::RequiredAsset& held : _serverLevel->GetRequiredAssets()) {
					if (std::uint8_t(held.Type) == asset.AssetType && Haxel::Containers::StringView(held.Name) == asset.Path) {
						entry.FileSize = held.Size;
						entry.Crc32 = held.Crc32;
					}
				}
				answer.Assets.push_back(entry);
			}
			sendRecord(Zelk2::Multiplayer::ClientPacketType::ValidateAssetsResponse, answer);
		}

		Zelk2::Multiplayer::NetworkManager& _manager;
		const std::string _name;
		const std::uint8_t _idByte;
		std::mutex _lock;
		std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> _level;
		std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> _serverLevel;
		std::optional<LevelToLoad> _loadLevel;
	};

	/**
		The server, its host player and the clients, over links of the faults given. The first client
		joins over ENet, the other over WebSocket.
	*/
	template<class Level>
	class InMemorySession
	{
	public:
		static constexpr std::size_t ClientCount = SessionClientCount;

		explicit InMemorySession(LinkFaults faults)
		{
			Zelk2::Multiplayer::MpLevelHandler::SetFrameNumberSource([] { return _frame.load(); });
			Vorn::RenderFrame::SetTimeMultSource([] { return 1.0f; });
			Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t ms) { FakeClock::Advance(std::uint64_t(ms)); });
			Haxel::DateTime::SetNowSource([]() -> std::int64_t { return 1767323045000; });
			_frame = 1;
			_transport = std::make_unique<InMemoryTransport>(_server, faults);
			for (std::size_t i = 0; i < ClientCount; i++) {
				_transport->addClient(_clients[i], i == 0 ? LinkKind::Enet : LinkKind::WebSocket);
			}
		}
		virtual ~InMemorySession()
		{
			for (auto& relay : _clientRelays) {
				relay->setLevel(nullptr);
			}
			_serverRelay.setLevel(nullptr);
			_transport->stop();
			for (auto& relay : _clientRelays) {
				relay->setServerLevel(nullptr);
			}
			for (auto& run : _clientRuns) {
				run.reset();
			}
			_serverRun.reset();
			for (Zelk2::Multiplayer::NetworkManager& client : _clients) {
				client.Dispose();
			}
			_server.Dispose();
			Haxel::DateTime::SetNowSource(nullptr);
			Zelk2::Multiplayer::ServicePause::SetPauseFunction(nullptr);
			Vorn::RenderFrame::SetTimeMultSource(nullptr);
			Zelk2::Multiplayer::MpLevelHandler::SetFrameNumberSource(nullptr);
		}
		InMemorySession(const InMemorySession&) = delete;
		InMemorySession& operator=(const InMemorySession&) = delete;

		/** Both clients connect and join: until each holds its own player, at most `limit` frames. */
		bool join(std::int32_t limit)
		{
			for (std::size_t i = 0; i < ClientCount; i++) {
				_clients[i].CreateClient(_clientRelays[i].get(), "127.0.0.1", 7438, Zelk2::Multiplayer::Authentication::ConnectDataClient);
				if (!_transport->connect(i, Zelk2::Multiplayer::Authentication::ConnectDataClient).IsSuccessful()) {
					ADD_FAILURE() << "client " << i << " was refused";
					return false;
				}
			}
			for (std::int32_t frame = 0; frame < limit; frame++) {
				step();
				if (clientPlayer(0) != nullptr && clientPlayer(1) != nullptr) {
					return true;
				}
			}
			// How far each got: the server's view of the peer, the client's level, its own player's packet.
			for (std::size_t i = 0; i < ClientCount; i++) {
				std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> descriptor = _server.GetPeerDescriptor(_transport->serverPeerOf(i));
				std::size_t ownPlayerPackets = 0;
				for (const DeliveredPacket& packet : _transport->delivered()) {
					ownPlayerPackets += (packet.Client == i && !packet.ToServer &&
						packet.Type == std::uint8_t(Zelk2::Multiplayer::ServerPacketType::CreateControllablePlayer));
				}
				ADD_FAILURE() << "client " << i << ": peer state " << (descriptor != nullptr ? int(descriptor->LevelState.load()) : -1)
							  << ", level " << (_clientRuns[i] != nullptr ? "started" : "not started") << ", " << ownPlayerPackets
							  << " CreateControllablePlayer";
			}
			return false;
		}

		/**
			A frame of the whole game: the server's, then each client's (a client whose LoadLevel came makes
			its level first), each followed by the deliveries it caused. The clock moves 50 ms every three
			frames, as at 60 a second.
		*/
		void step()
		{
			_frame++;
			FakeClock::Advance(_frame % 3 == 0 ? 16 : 17);
			_serverRun->runFrames(1);
			EXPECT_TRUE(_transport->pump());
			for (std::size_t i = 0; i < ClientCount; i++) {
				if (std::optional<LevelToLoad> load = _clientRelays[i]->takeLoadLevel()) {
					startClientLevel(i, *load);
				}
				if (_clientRuns[i] != nullptr) {
					_clientRuns[i]->runFrames(1);
					afterClientFrame(i);
				}
				EXPECT_TRUE(_transport->pump());
			}
		}

		Level& server()
		{
			return *_serverRun->level;
		}
		Level* client(std::size_t i)
		{
			return (_clientRuns[i] != nullptr ? _clientRuns[i]->level.get() : nullptr);
		}
		/** The client's own player, of whichever class its level made. */
		Zelk2::Actors::Player* clientPlayer(std::size_t i)
		{
			Level* level = client(i);
			if (level == nullptr || level->GetPlayers().empty()) {
				return nullptr;
			}
			return level->GetPlayers()[0];
		}
		/** The server's player of id `id`; null when it has none. */
		Zelk2::Actors::Player* serverPlayer(std::uint32_t id)
		{
			for (Zelk2::Actors::Player* player : server().GetPlayers()) {
				if (std::uint32_t(player->_playerIndex) == id) {
					return player;
				}
			}
			return nullptr;
		}

		std::unique_ptr<InMemoryTransport> _transport;

	protected:
		/** Makes the server of the configuration `json` and starts its level `levelName`. */
		bool startServerOf(const std::string& json, const char* levelName)
		{
			const std::string path = _preferences.file("server.json");
			EXPECT_TRUE(writeServerConfiguration(path, json));
			if (!_server.CreateServer(&_serverRelay, Zelk2::Multiplayer::NetworkManager::LoadServerConfigurationFromFile(Testing::view(path)))) {
				return false;
			}
			_serverRun = std::make_unique<LevelTesting::HeadlessLevel<Level>>(&_server);
			_serverRelay.setLevel(_serverRun->level);
			for (auto& relay : _clientRelays) {
				relay->setServerLevel(_serverRun->level);
			}
			Zelk2::LevelInitialization levelInit = LevelTesting::levelRecord(levelName, {1});
			prepareServerLevel(levelInit);
			return _serverRun->start(levelInit);
		}

		/** What a run sets of the server level's start beyond its name and its host player. */
		virtual void prepareServerLevel(Zelk2::LevelInitialization& levelInit)
		{
			static_cast<void>(levelInit);
		}
		/** What a run sets before client `i` starts its level; by default the client's copy of the rules is left to the server's rules packets. */
		virtual void prepareClientLevel(std::size_t i, const Zelk2::LevelInitialization& levelInit)
		{
			static_cast<void>(i);
			static_cast<void>(levelInit);
		}
		/** What a run keeps of client `i` after each of its frames. */
		virtual void afterClientFrame(std::size_t i)
		{
			static_cast<void>(i);
		}

		FakeClock _clock;
		PreferencesTesting::PreferencesFolder _preferences;
		LevelTesting::LevelContent _content;
		Zelk2::Multiplayer::NetworkManager _server;
		Zelk2::Multiplayer::NetworkManager _clients[ClientCount];

	private:
		void startClientLevel(std::size_t i, const LevelToLoad& load)
		{
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = Testing::view(load.Name);
			levelInit.IsLocalSession = false;
			levelInit.GameMode = Zelk2::Multiplayer::MpGameMode(load.GameMode);
			levelInit.IsReforged = (load.LevelFlags & 0x01) != 0;
			prepareClientLevel(i, levelInit);
			_clientRuns[i] = std::make_unique<LevelTesting::HeadlessLevel<Level>>(&_clients[i]);
			_clientRelays[i]->setLevel(_clientRuns[i]->level);
			EXPECT_TRUE(_clientRuns[i]->start(levelInit)) << "client " << i;
		}

		/** The frame number seam's value. */
		static inline std::atomic<std::uint32_t> _frame{1};

		ServerRelay _serverRelay{_server};
		std::unique_ptr<ClientRelay> _clientRelays[ClientCount] = {
			std::make_unique<ClientRelay>(_clients[0], "Amber", 0x31), std::make_unique<ClientRelay>(_clients[1], "Basil", 0x32)};
		std::unique_ptr<LevelTesting::HeadlessLevel<Level>> _serverRun;
		std::unique_ptr<LevelTesting::HeadlessLevel<Level>> _clientRuns[ClientCount];
	};

	/**
		Starts `run`'s server, joins its clients in at most `joinLimit` frames and runs it until the round
		runs, at most `roundLimit` frames; false when the clients did not get their players.
	*/
	template<class Run>
	bool joinRunningRound(Run& run, std::int32_t joinLimit, std::int32_t roundLimit)
	{
		EXPECT_TRUE(run.startServer());
		const bool joined = run.join(joinLimit);
		EXPECT_TRUE(joined) << "the clients did not get their players";
		if (!joined) {
			return false;
		}
		for (std::int32_t frame = 0; frame < roundLimit && run.server().GetLevelState() != Zelk2::Multiplayer::LevelState::RoundRunning; frame++) {
			run.step();
		}
		EXPECT_EQ(run.server().GetLevelState(), Zelk2::Multiplayer::LevelState::RoundRunning);
		return true;
	}
}
