// A server level and two client levels in one process, over the in-memory network, driven frame by
// frame with a fixed step on the frame, time-step and clock seams. The clients join as a player's
// program does, by their packets. The level holds 200 walking turtles; once they have walked a while
// the server's Freezer ice holds them still (frozen actors keep their place), and 30 frames later every
// client's mirror stands where the server last sent it. Over links that lose a tenth of channel 1, the
// clients ask for a resynchronisation and the server answers with full updates on channel 0. The host's
// "/set mode tb" restarts the round in Team Battle: every client counts "3", "2", "1", "Go!" down and
// each rules packet carries its receiver's own team. The shared state (game mode, round state, rule
// keys, teams, replicated actors with their paths and positions) is the same on the server and every
// client, and its digest is the same twice and in a fresh process.

#include "../Actors/Fixtures/CreatureContent.h"
#include "../Actors/Player/Fixtures/PlayerContent.h"
#include "../LevelHandler/InputTestSupport.h"
#include "../LevelHandler/LevelTestSupport.h"
#include "../PreferencesTestSupport.h"
#include "Fixtures/ActorUpdateReader.h"
#include "Fixtures/InMemoryTransport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/RunDigest.h"
#include "Fixtures/ServerConfigurationWriter.h"
#include "Fixtures/ServiceTime.h"
#include "Fixtures/SharedState.h"

#include <Shared/Base/DateTime.h>
#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/RenderFrame.h>
#include <Zelk2/Actors/Enemies/EnemyBase.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/Authentication.h>
#include <Zelk2/Multiplayer/INetworkHandler.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketEncoding.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ProtocolTables.h>
#include <Zelk2/Multiplayer/ServicePause.h>
#include <Zelk2/UI/Multiplayer/MpHUD.h>

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using Haxel::Containers::ArrayView;
using MultiplayerTesting::FakeClock;
using MultiplayerTesting::InMemoryTransport;
using MultiplayerTesting::LinkKind;
using MultiplayerTesting::SharedActor;
using MultiplayerTesting::SharedState;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::Player;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::LevelPropertyType;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerPacketType;
namespace Mirrors = Zelk2::Actors::Multiplayer;
namespace Packets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	constexpr const char* LevelName = "tests/walkers";
	constexpr std::size_t ClientCount = 2;
	constexpr std::size_t TurtleCount = 200;

	/**
		Five shelves of 40 turtles each, over a room where the players start, every turtle
		within the distance at which the level spawns the events around a player.
	*/
	std::vector<std::string> rows()
	{
		const std::string wall(44, '#');
		const std::string air = "#" + std::string(42, '.') + "#";
		const std::string turtles = "#." + std::string(40, 't') + ".#";
		std::vector<std::string> result;
		for (int shelf = 0; shelf < 5; shelf++) {
			result.push_back(air);
			result.push_back(turtles);
			result.push_back(wall);
		}
		// A room high enough for a player to stand and jump in.
		for (int row = 0; row < 4; row++) {
			result.push_back(air);
		}
		// Starts far enough apart that no player lands on another's head when the round sends them there.
		result.push_back("#............M..M..M.S..M..M..M............#");
		result.push_back(wall);
		return result;
	}

	std::map<char, LevelTesting::Symbol> symbols()
	{
		return {{'t', LevelTesting::event(Zelk2::EventType::Turtle)}};
	}

	/** `actor` as `T` by the type query; null for another class and for null. */
	template<class T>
	T* as(ActorBase* actor)
	{
		return (actor != nullptr ? static_cast<T*>(actor->CastTo(T::TypeId)) : nullptr);
	}

	/** The frozen time the server's ice gives every turtle: longer than any run. */
	constexpr float FrozenFrames = 1.0e6f;

	// The seams' values.
	std::atomic<std::uint32_t> testFrame{1};

	/**
		The multiplayer level as the program runs it, with what the run reads of its tables. Three levels
		share this process's one content cache, which a level start empties of whatever that level does
		not ask for: each start here first marks what the other levels hold as in use, as their own
		processes would keep it.
	*/
	class RunLevel : public MpLevelHandler
	{
	public:
		template<class... Args>
		explicit RunLevel(Args&&... args) : MpLevelHandler(std::forward<Args>(args)...)
		{
			living().push_back(this);
		}
		~RunLevel() override
		{
			std::erase(living(), this);
		}

		/**
			Server: every player that does not spectate, by its index, and every actor it replicates, with
			its metadata path and the position it last sent of it; and every player's team.
		*/
		void serverActors(SharedState& state)
		{
			for (Player* player : GetPlayers()) {
				if (player->_playerType == Zelk2::Actors::PlayerType::Spectator) {
					continue;
				}
				const std::uint32_t id = std::uint32_t(player->_playerIndex);
				state.Actors[id] = SharedActor{pathOf(player), Zelk2::Multiplayer::ToFixed512(player->_position.X),
					Zelk2::Multiplayer::ToFixed512(player->_position.Y)};
				if (const PeerDescriptor* descriptor = GetPeerDescriptorOf(player)) {
					state.Teams[id] = descriptor->Team;
				}
			}
			Vorn::SpinLock::Guard guard(_lock);
			for (const auto& [actor, info] : _remotingActors) {
				state.Actors[info.ActorID] = SharedActor{pathOf(actor), info.LastPosX, info.LastPosY};
			}
		}
		/** Server: how many of its replicated actors are enemies. */
		std::size_t replicatedEnemies()
		{
			std::size_t enemies = 0;
			Vorn::SpinLock::Guard guard(_lock);
			for (const auto& [actor, info] : _remotingActors) {
				enemies += (as<Zelk2::Actors::Enemies::EnemyBase>(actor) != nullptr ? 1 : 0);
			}
			return enemies;
		}
		/** Server: the Freezer's ice on every enemy, for longer than the run: none walks on. */
		void freezeEnemies()
		{
			for (const std::shared_ptr<ActorBase>& actor : GetActors()) {
				if (as<Zelk2::Actors::Enemies::EnemyBase>(actor.get()) != nullptr) {
					actor->_freezeFrames = FrozenFrames;
				}
			}
		}
		/**
			Client: its own player (without a position: the client moves it itself) and every remote actor by
			id, each mirror where the newest entry of its history puts it; and the team of every player.
		*/
		void clientActors(SharedState& state)
		{
			if (!GetPlayers().empty()) {
				state.Actors[localActorId()] = SharedActor{pathOf(GetPlayers()[0]), std::nullopt, std::nullopt};
			}
			Vorn::SpinLock::Guard guard(_lock);
			for (const auto& [id, actor] : _remoteActors) {
				SharedActor& shared = state.Actors[id];
				shared.MetadataPath = pathOf(actor.get());
				if (const Mirrors::RemoteActor* mirror = as<Mirrors::RemoteActor>(actor.get())) {
					const Vorn::Vector2f newest = mirror->_history[(mirror->_historyIndex - 1) & Mirrors::RemoteActor::HistoryMask].Pos;
					shared.X = Zelk2::Multiplayer::ToFixed512(newest.X);
					shared.Y = Zelk2::Multiplayer::ToFixed512(newest.Y);
				}
			}
			for (const auto& [id, player] : _remotePlayers) {
				state.Teams[id] = player.Team;
			}
		}
		/** Client: the countdown its HUD was asked to show, oldest first; empty without a HUD. */
		std::vector<std::int32_t> shownCountdown() const
		{
			std::vector<std::int32_t> shown;
			if (_hud != nullptr) {
				for (std::int32_t n : static_cast<const Zelk2::UI::Multiplayer::MpHUD*>(_hud.get())->GetShownCountdown()) {
					shown.push_back(n);
				}
			}
			return shown;
		}
		bool hasHud() const
		{
			return _hud != nullptr;
		}
		std::uint32_t localActorId() const
		{
			return _localActorId.load();
		}

		static std::string pathOf(const ActorBase* actor)
		{
			return (actor != nullptr && actor->_metadata != nullptr ? Testing::str(actor->_metadata->Path) : std::string());
		}

	protected:
		void AttachComponents(Zelk2::LevelDescriptor&& descriptor) override
		{
			MpLevelHandler::AttachComponents(std::move(descriptor));
			for (RunLevel* other : living()) {
				if (other != this) {
					other->markContentInUse();
				}
			}
		}

	private:
		static std::vector<RunLevel*>& living()
		{
			static std::vector<RunLevel*> levels;
			return levels;
		}
		void markContentInUse()
		{
			if (_commonResources != nullptr) {
				_commonResources->MarkReferenced();
			}
			for (const std::shared_ptr<ActorBase>& actor : GetActors()) {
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
		explicit ServerRelay(NetworkManager& manager) : _manager(manager) {}

		void setLevel(std::shared_ptr<RunLevel> level)
		{
			std::lock_guard<std::mutex> lock(_lock);
			_level = std::move(level);
		}

		ConnectionResult OnPeerConnected(const Peer& peer, std::uint32_t connectData) override
		{
			static_cast<void>(peer);
			return (connectData == Zelk2::Multiplayer::Authentication::ConnectDataClient ? ConnectionResult()
																					   : ConnectionResult(Reason::IncompatibleVersion));
		}
		void OnPeerDisconnected(const Peer& peer, Reason reason) override
		{
			static_cast<void>(reason);
			if (std::shared_ptr<RunLevel> level = current()) {
				level->OnPeerDisconnected(peer);
			}
		}
		void OnPacketReceived(const Peer& peer, std::uint8_t channel, std::uint8_t packetType, ArrayView<const std::uint8_t> data) override
		{
			static_cast<void>(channel);
			if (packetType == std::uint8_t(ClientPacketType::Auth) && !authenticate(peer, data)) {
				return;
			}
			if (std::shared_ptr<RunLevel> level = current()) {
				EXPECT_TRUE(level->OnPacketReceived(peer, packetType, data)) << "a packet the server level refused: " << int(packetType);
			}
		}

	private:
		std::shared_ptr<RunLevel> current()
		{
			std::lock_guard<std::mutex> lock(_lock);
			return _level;
		}

		bool authenticate(const Peer& peer, ArrayView<const std::uint8_t> data)
		{
			const std::shared_ptr<const Zelk2::Multiplayer::ServerConfiguration> configuration = _manager.GetServerConfigurationSnapshot();
			Zelk2::Multiplayer::AuthRequest request;
			Haxel::Containers::String idText;
			const Zelk2::Multiplayer::AuthVerdict verdict = Zelk2::Multiplayer::CheckAuthRequest(data, *configuration, request, idText);
			std::shared_ptr<PeerDescriptor> descriptor = _manager.GetPeerDescriptor(peer);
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

		NetworkManager& _manager;
		std::mutex _lock;
		std::shared_ptr<RunLevel> _level;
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
		ClientRelay(NetworkManager& manager, std::string name, std::uint8_t idByte) : _manager(manager), _name(std::move(name)), _idByte(idByte) {}

		void setLevel(std::shared_ptr<RunLevel> level)
		{
			std::lock_guard<std::mutex> lock(_lock);
			_level = std::move(level);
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

		ConnectionResult OnPeerConnected(const Peer& peer, std::uint32_t connectData) override
		{
			static_cast<void>(peer);
			static_cast<void>(connectData);
			Vorn::Uuid id = {};
			id.Bytes[15] = _idByte;
			Haxel::IO::MemoryStream auth(64);
			Zelk2::Multiplayer::WriteAuthRequest(auth, id, {}, Haxel::Containers::StringView(_name.data(), _name.size()), 0, 0);
			_manager.SendTo(Peer(), std::uint8_t(ClientPacketType::Auth), ArrayView<const std::uint8_t>(auth.GetBuffer(), std::size_t(auth.GetSize())));
			return {};
		}
		void OnPeerDisconnected(const Peer& peer, Reason reason) override
		{
			static_cast<void>(peer);
			ADD_FAILURE() << _name << " was disconnected: " << int(reason);
		}
		void OnPacketReceived(const Peer& peer, std::uint8_t channel, std::uint8_t packetType, ArrayView<const std::uint8_t> data) override
		{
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
			std::shared_ptr<RunLevel> level;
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
				sendRecord(ClientPacketType::PlayerReady, ready);
			}
		}

	private:
		template<class TRecord>
		void sendRecord(ClientPacketType type, const TRecord& record)
		{
			const std::vector<std::uint8_t> payload = MultiplayerTesting::payloadOf(record);
			_manager.SendTo(Peer(), std::uint8_t(type), MultiplayerTesting::viewOf(payload));
		}

		/**
			Each listed file as the client holds it: a client of this process reads the server's own
			content, so the size and CRC-32 of each are the server's.
		*/
		void answerAssets(ArrayView<const std::uint8_t> data)
		{
			Packets::Server::ValidateAssets request;
			EXPECT_EQ(Packets::ReadPacket(data, request), Zelk2::Multiplayer::PacketReadResult::Read);
			Packets::Client::ValidateAssetsResponse answer;
			for (const Packets::Server::AssetRequest& asset : request.Assets) {
				Packets::Client::AssetAnswer entry{asset.AssetType, asset.Path, 0, 0};
				for (const MpLevelHandler::RequiredAsset& held : _serverLevel->GetRequiredAssets()) {
					if (std::uint8_t(held.Type) == asset.AssetType && Haxel::Containers::StringView(held.Name) == asset.Path) {
						entry.FileSize = held.Size;
						entry.Crc32 = held.Crc32;
					}
				}
				answer.Assets.push_back(entry);
			}
			sendRecord(ClientPacketType::ValidateAssetsResponse, answer);
		}

	public:
		/** The server's level, whose files are this client's. */
		std::shared_ptr<RunLevel> _serverLevel;

	private:
		NetworkManager& _manager;
		const std::string _name;
		const std::uint8_t _idByte;
		std::mutex _lock;
		std::shared_ptr<RunLevel> _level;
		std::optional<LevelToLoad> _loadLevel;
	};


	/** The whole game in one process: the server, its host player, two clients. */
	class ReplicationRun
	{
	public:
		explicit ReplicationRun(MultiplayerTesting::LinkFaults faults)
		{
			MpLevelHandler::SetFrameNumberSource([] { return testFrame.load(); });
			Vorn::RenderFrame::SetTimeMultSource([] { return 1.0f; });
			Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t ms) { FakeClock::Advance(std::uint64_t(ms)); });
			Haxel::DateTime::SetNowSource([]() -> std::int64_t { return 1767323045000; });
			testFrame = 1;
			auto write = [this](const std::string& path, const std::string& bytes) { _content.folder().Write(path, bytes); };
			CreatureContent::Write(write);
			PlayerContent::Write(write);
			_content.writeLevel(LevelName, LevelTesting::textLevel(rows(), symbols()));

			_transport = std::make_unique<InMemoryTransport>(_server, faults);
			for (std::size_t i = 0; i < ClientCount; i++) {
				_transport->addClient(_clients[i], i == 0 ? LinkKind::Enet : LinkKind::WebSocket);
			}
		}
		~ReplicationRun()
		{
			for (auto& relay : _clientRelays) {
				relay->setLevel(nullptr);
			}
			_serverRelay.setLevel(nullptr);
			_transport->stop();
			for (auto& relay : _clientRelays) {
				relay->_serverLevel.reset();
			}
			for (auto& run : _clientRuns) {
				run.reset();
			}
			_serverRun.reset();
			for (NetworkManager& client : _clients) {
				client.Dispose();
			}
			_server.Dispose();
			Haxel::DateTime::SetNowSource(nullptr);
			Zelk2::Multiplayer::ServicePause::SetPauseFunction(nullptr);
			Vorn::RenderFrame::SetTimeMultSource(nullptr);
			MpLevelHandler::SetFrameNumberSource(nullptr);
		}
		ReplicationRun(const ReplicationRun&) = delete;
		ReplicationRun& operator=(const ReplicationRun&) = delete;

		/** Battle, two teams for a team mode, players coloured by team, the round open to late joiners and without a pre-game wait. */
		bool startServer()
		{
			const std::string path = _preferences.file("server.json");
			EXPECT_TRUE(MultiplayerTesting::writeServerConfiguration(path,
				R"({"ServerName": "Replication Run", "IsPrivate": true, "GameMode": "battle", "TeamCount": 2, "ColorizePlayersByTeam": true, "PreGameSecs": 0, "MinPlayerCount": 1, "MaxGameTimeSecs": 600, "AllowJoinDuringRound": true, "JoinCooldownSecs": 0, "IdleKickTimeSecs": -1, "AllowAssetStreaming": false})"));
			if (!_server.CreateServer(&_serverRelay, NetworkManager::LoadServerConfigurationFromFile(Testing::view(path)))) {
				return false;
			}
			_serverRun = std::make_unique<LevelTesting::HeadlessLevel<RunLevel>>(&_server);
			_serverRelay.setLevel(_serverRun->level);
			for (auto& relay : _clientRelays) {
				relay->_serverLevel = _serverRun->level;
			}
			// The level plays the configuration's rules, as the program starts it.
			Zelk2::LevelInitialization levelInit = LevelTesting::levelRecord(LevelName, {1});
			levelInit.IsReforged = _server.GetServerConfiguration().ReforgedGameplay;
			return _serverRun->start(levelInit);
		}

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
				std::shared_ptr<PeerDescriptor> descriptor = _server.GetPeerDescriptor(_transport->serverPeerOf(i));
				std::size_t ownPlayerPackets = 0;
				for (const MultiplayerTesting::DeliveredPacket& packet : _transport->delivered()) {
					ownPlayerPackets += (packet.Client == i && !packet.ToServer && packet.Type == std::uint8_t(ServerPacketType::CreateControllablePlayer));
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
			testFrame++;
			FakeClock::Advance(testFrame % 3 == 0 ? 16 : 17);
			_serverRun->runFrames(1);
			EXPECT_TRUE(_transport->pump());
			for (std::size_t i = 0; i < ClientCount; i++) {
				if (std::optional<LevelToLoad> load = _clientRelays[i]->takeLoadLevel()) {
					startClientLevel(i, *load);
				}
				if (_clientRuns[i] != nullptr) {
					_clientRuns[i]->runFrames(1);
				}
				EXPECT_TRUE(_transport->pump());
			}
		}

		RunLevel& server()
		{
			return *_serverRun->level;
		}
		RunLevel* client(std::size_t i)
		{
			return (_clientRuns[i] != nullptr ? _clientRuns[i]->level.get() : nullptr);
		}
		/** The client's own player, of whichever class its level made. */
		Player* clientPlayer(std::size_t i)
		{
			RunLevel* level = client(i);
			if (level == nullptr || level->GetPlayers().empty()) {
				return nullptr;
			}
			return level->GetPlayers()[0];
		}
		/** The server's player of id `id`; null when it has none. */
		Player* serverPlayer(std::uint32_t id)
		{
			for (Player* player : server().GetPlayers()) {
				if (std::uint32_t(player->_playerIndex) == id) {
					return player;
				}
			}
			return nullptr;
		}

		/** What the server holds of the shared state. */
		SharedState serverState()
		{
			SharedState state;
			const Zelk2::Multiplayer::ServerConfiguration& configuration = _server.GetServerConfiguration();
			state.GameMode = std::uint8_t(configuration.GameMode);
			state.LevelState = server().GetLevelState();
			state.Rules = MultiplayerTesting::ruleKeysOf(configuration);
			server().serverActors(state);
			return state;
		}
		/** What client `i` holds of it: its copy of the rules, its own team as the server gave it, its mirrors. */
		SharedState clientState(std::size_t i)
		{
			SharedState state;
			const Zelk2::Multiplayer::ServerConfiguration& configuration = _clients[i].GetServerConfiguration();
			state.GameMode = std::uint8_t(configuration.GameMode);
			state.LevelState = client(i)->GetLevelState();
			state.Rules = MultiplayerTesting::ruleKeysOf(configuration);
			client(i)->clientActors(state);
			if (std::shared_ptr<PeerDescriptor> own = _clients[i].GetLocalPeerDescriptor()) {
				state.Teams[client(i)->localActorId()] = own->Team;
			}
			return state;
		}
		/** The team the server gave client `i`'s peer; 255 without a descriptor. */
		std::uint8_t teamOnServer(std::size_t i)
		{
			std::shared_ptr<PeerDescriptor> descriptor = _server.GetPeerDescriptor(_transport->serverPeerOf(i));
			return (descriptor != nullptr ? descriptor->Team : std::uint8_t(255));
		}

		std::unique_ptr<InMemoryTransport> _transport;

	private:
		void startClientLevel(std::size_t i, const LevelToLoad& load)
		{
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = Testing::view(load.Name);
			levelInit.IsLocalSession = false;
			levelInit.GameMode = Zelk2::Multiplayer::MpGameMode(load.GameMode);
			levelInit.IsReforged = (load.LevelFlags & 0x01) != 0;
			// The client's copy of the rules is left to the server's rules packets.
			_clientRuns[i] = std::make_unique<LevelTesting::HeadlessLevel<RunLevel>>(&_clients[i]);
			_clientRelays[i]->setLevel(_clientRuns[i]->level);
			EXPECT_TRUE(_clientRuns[i]->start(levelInit)) << "client " << i;
		}

		FakeClock _clock;
		PreferencesTesting::PreferencesFolder _preferences;
		LevelTesting::LevelContent _content;
		NetworkManager _server;
		NetworkManager _clients[ClientCount];
		ServerRelay _serverRelay{_server};
		std::unique_ptr<ClientRelay> _clientRelays[ClientCount] = {
			std::make_unique<ClientRelay>(_clients[0], "Amber", 0x31), std::make_unique<ClientRelay>(_clients[1], "Basil", 0x32)};
		std::unique_ptr<LevelTesting::HeadlessLevel<RunLevel>> _serverRun;
		std::unique_ptr<LevelTesting::HeadlessLevel<RunLevel>> _clientRuns[ClientCount];
	};


	/** Frames for both clients to join, at most. */
	constexpr std::int32_t JoinLimit = 240;
	/** Frames for the round to start after the joins, at most: its countdown and some to spare. */
	constexpr std::int32_t RoundStartLimit = 300;
	/** Frames the turtles walk before the ice holds them. */
	constexpr std::int32_t WalkFrames = 40;
	/** Frames after the last movement before the mirrors are compared with the server's last positions. */
	constexpr std::int32_t StillFrames = 30;
	/** Frames for the restarted round's countdown to run out: three seconds and some to spare. */
	constexpr std::int32_t CountdownFrames = 3 * 60 + 30;

	/** What the run found, checked by the tests. */
	struct GameLog
	{
		bool joined = false;
		std::size_t replicatedEnemies = 0;
		/** Per client: its mirrors after the turtles froze that do not stand where the server last sent them. */
		std::vector<std::string> stale[ClientCount];
		/** Per client: how many mirrors it held then. */
		std::size_t mirrors[ClientCount] = {};
		/** Channel 1 packets the links lost. */
		std::size_t lost = 0;
		/** Per client: its ForceResyncActors after its first full update, and the full updates on channel 0 it got after the first of those. */
		std::size_t resyncs[ClientCount] = {};
		std::size_t fullUpdatesAfterResync[ClientCount] = {};
		/** Whether the server took "/set mode tb", and its game mode after it. */
		bool commandTaken = false;
		std::uint8_t gameModeAfterCommand = 0;
		/** Per client: whether its level has a HUD, and the countdown it showed after the command. */
		bool hasHud[ClientCount] = {};
		std::vector<std::int32_t> countdownAfterCommand[ClientCount];
		/** Per client: the own-team byte of every rules packet it got after the command, and its team on the server. */
		std::vector<std::uint8_t> rulesTeams[ClientCount];
		std::size_t unreadableRules[ClientCount] = {};
		std::uint8_t teamOnServer[ClientCount] = {};
		/** The shared state at the end: the server's, and each client's with the server's as that client cannot know it. */
		SharedState serverState;
		SharedState clientStates[ClientCount];
		SharedState expectedStates[ClientCount];
		std::uint64_t digest = 0;
	};

	/** The server's state as client `i`, whose own player moves itself, holds it: that player without a position. */
	SharedState asSeenBy(SharedState state, std::uint32_t ownId)
	{
		if (auto own = state.Actors.find(ownId); own != state.Actors.end()) {
			own->second.X.reset();
			own->second.Y.reset();
		}
		return state;
	}

	/** The whole run over links of `faults` (by default clean ones). */
	GameLog runGame(MultiplayerTesting::LinkFaults faults = {})
	{
		GameLog log;
		ReplicationRun run(faults);
		EXPECT_TRUE(run.startServer());
		log.joined = run.join(JoinLimit);
		EXPECT_TRUE(log.joined) << "the clients did not get their players";
		if (!log.joined) {
			return log;
		}
		for (std::int32_t frame = 0; frame < RoundStartLimit && run.server().GetLevelState() != Zelk2::Multiplayer::LevelState::RoundRunning; frame++) {
			run.step();
		}
		EXPECT_EQ(run.server().GetLevelState(), Zelk2::Multiplayer::LevelState::RoundRunning);

		// The turtles walk, then the ice holds them: nothing moves any more.
		for (std::int32_t frame = 0; frame < WalkFrames; frame++) {
			run.step();
		}
		run.server().freezeEnemies();
		for (std::int32_t frame = 0; frame < StillFrames; frame++) {
			run.step();
		}
		log.replicatedEnemies = run.server().replicatedEnemies();
		{
			const SharedState server = run.serverState();
			for (std::size_t i = 0; i < ClientCount; i++) {
				const SharedState client = run.clientState(i);
				const std::uint32_t ownId = run.client(i)->localActorId();
				for (const auto& [id, held] : client.Actors) {
					if (id == ownId) {
						continue;
					}
					log.mirrors[i]++;
					const auto sent = server.Actors.find(id);
					if (sent == server.Actors.end() || held.X != sent->second.X || held.Y != sent->second.Y) {
						log.stale[i].push_back(std::to_string(id) + " at (" + std::to_string(held.X.value_or(-1)) + ", " + std::to_string(held.Y.value_or(-1)) +
							"), sent " + (sent != server.Actors.end() ? "(" + std::to_string(sent->second.X.value_or(-1)) + ", " + std::to_string(sent->second.Y.value_or(-1)) + ")" : "never"));
					}
				}
			}
		}

		// The host restarts the round in Team Battle.
		std::size_t countdownMarks[ClientCount] = {};
		for (std::size_t i = 0; i < ClientCount; i++) {
			log.hasHud[i] = run.client(i)->hasHud();
			countdownMarks[i] = run.client(i)->shownCountdown().size();
		}
		const std::size_t deliveredMark = run._transport->delivered().size();
		log.commandTaken = run.server().ProcessCommand(Peer(), Haxel::Containers::StringView("/set mode tb"), true);
		log.gameModeAfterCommand = std::uint8_t(run.serverState().GameMode);
		for (std::int32_t frame = 0; frame < CountdownFrames; frame++) {
			run.step();
		}
		EXPECT_TRUE(run._transport->drain());
		for (std::size_t i = 0; i < ClientCount; i++) {
			const std::vector<std::int32_t> shown = run.client(i)->shownCountdown();
			log.countdownAfterCommand[i].assign(shown.begin() + std::ptrdiff_t(std::min(countdownMarks[i], shown.size())), shown.end());
			log.teamOnServer[i] = run.teamOnServer(i);
		}

		const std::vector<MultiplayerTesting::DeliveredPacket> delivered = run._transport->delivered();
		bool fullSeen[ClientCount] = {};
		for (std::size_t k = 0; k < delivered.size(); k++) {
			const MultiplayerTesting::DeliveredPacket& packet = delivered[k];
			const std::size_t i = packet.Client;
			if (packet.ToServer && packet.Type == std::uint8_t(ClientPacketType::ForceResyncActors)) {
				// The first update a joining client gets may be a partial one, which it answers with a request.
				log.resyncs[i] += (fullSeen[i] ? 1 : 0);
			} else if (!packet.ToServer && packet.Type == std::uint8_t(ServerPacketType::UpdateAllActors)) {
				MultiplayerTesting::SentPacket sent;
				sent.Channel = packet.Channel;
				sent.Bytes = packet.Bytes;
				const bool full = MultiplayerTesting::readActorUpdate(sent).Full;
				fullSeen[i] = fullSeen[i] || full;
				log.fullUpdatesAfterResync[i] += (full && packet.Channel == NetworkChannel::Main && log.resyncs[i] > 0 ? 1 : 0);
			} else if (!packet.ToServer && k >= deliveredMark && packet.Type == std::uint8_t(ServerPacketType::LevelSetProperty) && !packet.Bytes.empty() &&
					   packet.Bytes[0] == std::uint8_t(LevelPropertyType::Rules)) {
				const auto rules = MultiplayerTesting::readRulesPacket(ArrayView<const std::uint8_t>(packet.Bytes.data(), packet.Bytes.size()));
				if (rules.has_value()) {
					log.rulesTeams[i].push_back(rules->OwnTeam);
				} else {
					log.unreadableRules[i]++;
				}
			}
		}
		log.lost = run._transport->lostCount();

		MultiplayerTesting::RunDigest digest;
		log.serverState = run.serverState();
		log.serverState.foldInto(digest);
		for (std::size_t i = 0; i < ClientCount; i++) {
			log.clientStates[i] = run.clientState(i);
			log.expectedStates[i] = asSeenBy(log.serverState, run.client(i)->localActorId());
			log.clientStates[i].foldInto(digest);
		}
		log.digest = digest.value();
		return log;
	}

	/** A tenth of the updates on channel 1 lost, by a fixed seed. */
	const MultiplayerTesting::LinkFaults LossyLinks{0.1, 0.0, 68, 0};

	const GameLog& cleanGame()
	{
		static const GameLog log = runGame();
		return log;
	}
	const GameLog& lossyGame()
	{
		static const GameLog log = runGame(LossyLinks);
		return log;
	}

	std::string listed(const std::vector<std::string>& lines)
	{
		std::string text;
		for (std::size_t i = 0; i < lines.size() && i < 8; i++) {
			text += "\n" + lines[i];
		}
		return text + (lines.size() > 8 ? "\n..." : "");
	}
}

TEST(MpReplicationRunTest, ThirtyFramesAfterTheTurtlesFreezeEveryMirrorStandsWhereTheServerLastSentIt)
{
	const GameLog& log = cleanGame();
	ASSERT_TRUE(log.joined);
	EXPECT_EQ(log.replicatedEnemies, TurtleCount);
	for (std::size_t i = 0; i < ClientCount; i++) {
		SCOPED_TRACE(testing::Message() << "client " << i);
		// The turtles, the host's player and the other client's.
		EXPECT_EQ(log.mirrors[i], TurtleCount + 2);
		EXPECT_TRUE(log.stale[i].empty()) << log.stale[i].size() << " stale:" << listed(log.stale[i]);
	}
}

TEST(MpReplicationRunTest, OverLinksThatLoseATenthOfChannelOneTheClientsAskForFullUpdatesOnChannelZero)
{
	const GameLog& log = lossyGame();
	ASSERT_TRUE(log.joined);
	EXPECT_GT(log.lost, 0u);
	for (std::size_t i = 0; i < ClientCount; i++) {
		SCOPED_TRACE(testing::Message() << "client " << i);
		EXPECT_GT(log.resyncs[i], 0u);
		EXPECT_GT(log.fullUpdatesAfterResync[i], 0u);
	}
	// Over clean links nobody has to ask once it holds a full update.
	for (std::size_t i = 0; i < ClientCount; i++) {
		EXPECT_EQ(cleanGame().resyncs[i], 0u) << "client " << i;
	}
}

TEST(MpReplicationRunTest, TheHostsSetModeTbCountsTheRoundDownOnEveryClientAndEachRulesPacketCarriesItsPeersOwnTeam)
{
	const GameLog& log = cleanGame();
	ASSERT_TRUE(log.joined);
	EXPECT_TRUE(log.commandTaken);
	EXPECT_EQ(log.gameModeAfterCommand, std::uint8_t(Zelk2::Multiplayer::MpGameMode::TeamBattle));
	for (std::size_t i = 0; i < ClientCount; i++) {
		SCOPED_TRACE(testing::Message() << "client " << i);
		ASSERT_TRUE(log.hasHud[i]);
		EXPECT_EQ(log.countdownAfterCommand[i], (std::vector<std::int32_t>{3, 2, 1, 0}));
		EXPECT_LT(log.teamOnServer[i], 2u);
		EXPECT_FALSE(log.rulesTeams[i].empty());
		EXPECT_EQ(log.unreadableRules[i], 0u);
		for (std::uint8_t team : log.rulesTeams[i]) {
			EXPECT_EQ(team, log.teamOnServer[i]);
		}
	}
}

TEST(MpReplicationRunTest, TheServerAndEveryClientHoldTheSameSharedState)
{
	for (const GameLog* log : {&cleanGame(), &lossyGame()}) {
		SCOPED_TRACE(log == &cleanGame() ? "clean links" : "lossy links");
		ASSERT_TRUE(log->joined);
		EXPECT_EQ(log->serverState.GameMode, std::uint8_t(Zelk2::Multiplayer::MpGameMode::TeamBattle));
		EXPECT_EQ(log->serverState.LevelState, Zelk2::Multiplayer::LevelState::RoundRunning);
		EXPECT_EQ(log->serverState.Teams.size(), 3u);
		for (std::size_t i = 0; i < ClientCount; i++) {
			SCOPED_TRACE(testing::Message() << "client " << i);
			EXPECT_TRUE(log->clientStates[i] == log->expectedStates[i]) << "client / server:" << log->clientStates[i].differencesFrom(log->expectedStates[i]);
		}
	}
}

TEST(MpReplicationRunTest, DigestOfTheRun)
{
	Testing::PrintDigest(runGame().digest);
	Testing::PrintDigest(runGame(LossyLinks).digest);
}

TEST(MpReplicationRunTest, TheRunIsTheSameEveryTimeAndInAFreshProcess)
{
	const std::uint64_t clean = cleanGame().digest;
	const std::uint64_t lossy = lossyGame().digest;
	EXPECT_EQ(runGame().digest, clean);
	EXPECT_EQ(runGame(LossyLinks).digest, lossy);
	EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheRun", {clean, lossy}));
}
