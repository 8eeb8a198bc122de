// A server level and two client levels in one process, over the in-memory network, driven frame by
// frame with a fixed step on the frame, time-step and clock seams. The clients join as a player's
// program does, by their packets: authentication, the asset answer, the level loaded from the
// server's LoadLevel, the character chosen in the lobby. The level holds walking enemies, pick-ups and
// a crate; in Team Battle with players coloured by team, the host and both clients' players each fire
// Electro and Thunderbolt. Then each client holds its own client player and mirrors of the other
// players, the enemies, the pick-ups and the shots, of the classes the server's actors call for and
// coloured by team; every client lists exactly the (id, metadata path) pairs the server replicates;
// the server draws each remote player 64 ms behind its reports. The run's digest (the clients' remote
// actors: ids, classes, paths, positions) is the same twice and in a fresh process.

#include "../Actors/Fixtures/CreatureContent.h"
#include "../Actors/Fixtures/ObjectContent.h"
#include "../Actors/Player/Fixtures/PlayerContent.h"
#include "../Actors/Player/Fixtures/WeaponShotsContent.h"
#include "../LevelHandler/InputTestSupport.h"
#include "../LevelHandler/LevelTestSupport.h"
#include "../PreferencesTestSupport.h"
#include "Fixtures/InMemoryTransport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/RunDigest.h"
#include "Fixtures/ServerConfigurationWriter.h"
#include "Fixtures/ServiceTime.h"

#include <Shared/Base/DateTime.h>
#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/RenderFrame.h>
#include <Zelk2/Actors/Multiplayer/ElectroShotMirror.h>
#include <Zelk2/Actors/Multiplayer/MpClientPlayer.h>
#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/Actors/Multiplayer/ThunderboltShotMirror.h>
#include <Zelk2/Actors/Collectibles/CollectibleBase.h>
#include <Zelk2/Actors/Enemies/EnemyBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Solid/CrateContainer.h>
#include <Zelk2/Multiplayer/Authentication.h>
#include <Zelk2/Multiplayer/INetworkHandler.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServicePause.h>

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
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
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::Player;
using Zelk2::Actors::WeaponType;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerPacketType;
namespace Mirrors = Zelk2::Actors::Multiplayer;
namespace Packets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	constexpr const char* LevelName = "tests/remote";
	constexpr std::size_t ClientCount = 2;
	/** The delay at which the server draws a remote player behind its reports. */
	constexpr std::uint64_t ProxyDelayMs = 64;

	/**
		A floor with the multiplayer starts at its left; two turtles and a lizard walk on it, gems, a coin
		and food lie about, and a crate stands at its right.
	*/
	const std::vector<std::string> Rows = {
		"#..............................#",
		"#..............................#",
		"#..............................#",
		"#..............................#",
		"#.....g..c......g.....f........#",
		"#.SMM.....t.....l.......t....C.#",
		"################################",
	};

	std::map<char, LevelTesting::Symbol> symbols()
	{
		using LevelTesting::event;
		using Zelk2::EventType;
		return {
			{'t', event(EventType::Turtle)},
			{'l', event(EventType::Lizard)},
			{'g', event(EventType::GemCollectible)},
			{'c', event(EventType::CoinCollectible)},
			{'f', event(EventType::FoodCollectible)},
			{'C', event(EventType::CrateContainer)},
		};
	}

	/** `actor` as `T` by the type query; null for another class and for null. */
	template<class T>
	T* as(ActorBase* actor)
	{
		return (actor != nullptr ? static_cast<T*>(actor->CastTo(T::TypeId)) : nullptr);
	}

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

		/** Server: the (id, metadata path) of every player that does not spectate, by its index, and of every actor it replicates. */
		std::set<std::pair<std::uint32_t, std::string>> replicatedActors()
		{
			std::set<std::pair<std::uint32_t, std::string>> result;
			for (Player* player : GetPlayers()) {
				if (player->_playerType != Zelk2::Actors::PlayerType::Spectator) {
					result.emplace(std::uint32_t(player->_playerIndex), pathOf(player));
				}
			}
			Vorn::SpinLock::Guard guard(_lock);
			for (const auto& [actor, info] : _remotingActors) {
				result.emplace(info.ActorID, pathOf(actor));
			}
			return result;
		}
		/** Server: how many of its replicated actors are enemies, pick-ups and crates. */
		void countReplicated(std::size_t& enemies, std::size_t& pickUps, std::size_t& crates)
		{
			Vorn::SpinLock::Guard guard(_lock);
			for (const auto& [actor, info] : _remotingActors) {
				enemies += (as<Zelk2::Actors::Enemies::EnemyBase>(actor) != nullptr ? 1 : 0);
				pickUps += (as<Zelk2::Actors::Collectibles::CollectibleBase>(actor) != nullptr ? 1 : 0);
				crates += (as<Zelk2::Actors::Solid::CrateContainer>(actor) != nullptr ? 1 : 0);
			}
		}
		/** Client: its remote actors by id. */
		std::map<std::uint32_t, std::shared_ptr<ActorBase>> remoteActors()
		{
			std::map<std::uint32_t, std::shared_ptr<ActorBase>> result;
			Vorn::SpinLock::Guard guard(_lock);
			for (const auto& [id, actor] : _remoteActors) {
				result.emplace(id, actor);
			}
			return result;
		}
		/** Client: the fur colours and team the server sent of player `id`; empty when it sent none. */
		std::optional<std::pair<std::uint32_t, std::uint8_t>> remotePlayer(std::uint32_t id)
		{
			Vorn::SpinLock::Guard guard(_lock);
			const auto found = _remotePlayers.find(id);
			if (found == _remotePlayers.end()) {
				return std::nullopt;
			}
			return std::make_pair(found->second.Colors, found->second.Team);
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

	using Digest = MultiplayerTesting::RunDigest;

	/** The class of a client's remote actor, by type query. */
	const char* classOf(ActorBase* actor)
	{
		if (as<Mirrors::ElectroShotMirror>(actor) != nullptr) {
			return "ElectroShotMirror";
		}
		if (as<Mirrors::ThunderboltShotMirror>(actor) != nullptr) {
			return "ThunderboltShotMirror";
		}
		if (as<Mirrors::RemoteActor>(actor) != nullptr) {
			return "RemoteActor";
		}
		return "mirrored";
	}

	/** A point of a client player's path: where it stood after a frame, at that frame's time. */
	struct Report
	{
		std::uint64_t TimeMs;
		Vorn::Vector2f Position;
	};

	/** What the run found, checked by the tests. */
	struct RunLog
	{
		bool joined = false;
		/** Per client: its own player's id and class, and the server's replicated set without it. */
		std::uint32_t ownIds[ClientCount] = {};
		bool ownIsClientPlayer[ClientCount] = {};
		std::set<std::pair<std::uint32_t, std::string>> expected[ClientCount];
		std::set<std::pair<std::uint32_t, std::string>> listed[ClientCount];
		/** Per client: the classes of its remote actors by their server path, and the other players' colour checks. */
		std::map<std::string, std::set<std::string>> classesByPath[ClientCount];
		std::vector<std::string> colourMismatches;
		/** The players whose weapon did not fire. */
		std::vector<std::string> misfires;
		/** What the server replicated of the level's own: walking enemies, pick-ups and crates. */
		std::size_t enemies = 0;
		std::size_t pickUps = 0;
		std::size_t crates = 0;
		/** The largest distance between where the server drew a remote player and where it stood 64 ms before. */
		float largestProxyError = -1.0f;
		/** Channel 1 packets the links lost. */
		std::size_t lost = 0;
		std::uint64_t digest = 0;
	};

	/** The whole run in one process: the server, its host player, two clients. */
	class RemoteActorsRun
	{
	public:
		explicit RemoteActorsRun(MultiplayerTesting::LinkFaults faults)
		{
			MpLevelHandler::SetFrameNumberSource([] { return testFrame.load(); });
			Vorn::RenderFrame::SetTimeMultSource([] { return 1.0f; });
			Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t ms) { FakeClock::Advance(std::uint64_t(ms)); });
			Haxel::DateTime::SetNowSource([]() -> std::int64_t { return 1767323045000; });
			testFrame = 1;
			auto write = [this](const std::string& path, const std::string& bytes) { _content.folder().Write(path, bytes); };
			CreatureContent::Write(write);
			ObjectContent::Write(write);
			PlayerContent::Write(write);
			WeaponShotsContent::Write(write);
			_content.writeLevel(LevelName, LevelTesting::textLevel(Rows, symbols()));

			_transport = std::make_unique<InMemoryTransport>(_server, faults);
			for (std::size_t i = 0; i < ClientCount; i++) {
				_transport->addClient(_clients[i], i == 0 ? LinkKind::Enet : LinkKind::WebSocket);
			}
		}
		~RemoteActorsRun()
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
		RemoteActorsRun(const RemoteActorsRun&) = delete;
		RemoteActorsRun& operator=(const RemoteActorsRun&) = delete;

		/** Team Battle of two teams, players coloured by team, the round open to late joiners and without a pre-game wait. */
		bool startServer()
		{
			const std::string path = _preferences.file("server.json");
			EXPECT_TRUE(MultiplayerTesting::writeServerConfiguration(path,
				R"({"ServerName": "Remote Run", "IsPrivate": true, "GameMode": "teambattle", "ColorizePlayersByTeam": true, "PreGameSecs": 0, "MinPlayerCount": 1, "MaxGameTimeSecs": 600, "AllowJoinDuringRound": true, "JoinCooldownSecs": 0, "IdleKickTimeSecs": -1, "AllowAssetStreaming": false})"));
			if (!_server.CreateServer(&_serverRelay, NetworkManager::LoadServerConfigurationFromFile(Testing::view(path)))) {
				return false;
			}
			_serverRun = std::make_unique<LevelTesting::HeadlessLevel<RunLevel>>(&_server);
			_serverRelay.setLevel(_serverRun->level);
			for (auto& relay : _clientRelays) {
				relay->_serverLevel = _serverRun->level;
			}
			return _serverRun->start(LevelTesting::levelRecord(LevelName, {1}));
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
					if (Player* player = clientPlayer(i)) {
						_reports[i].push_back(Report{FakeClock::NowMs(), player->_position});
					}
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

		/** The client's path, as the server received it, at `timeMs`, interpolated as the server draws it. */
		std::optional<Vorn::Vector2f> reportedAt(std::size_t i, std::uint64_t timeMs) const
		{
			const std::vector<Report>& reports = _reports[i];
			for (std::size_t k = 1; k < reports.size(); k++) {
				if (reports[k - 1].TimeMs <= timeMs && timeMs <= reports[k].TimeMs) {
					const float dt = float(reports[k].TimeMs - reports[k - 1].TimeMs);
					const float f = (dt > 0.0f ? float(timeMs - reports[k - 1].TimeMs) / dt : 1.0f);
					return reports[k - 1].Position + (reports[k].Position - reports[k - 1].Position) * f;
				}
			}
			return std::nullopt;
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
			// The client's copy of the server's rules, as the server's game-rules packet leaves it.
			Zelk2::Multiplayer::ServerConfiguration& rules = _clients[i].GetServerConfiguration();
			rules.GameMode = levelInit.GameMode;
			rules.ColorizePlayersByTeam = _server.GetServerConfiguration().ColorizePlayersByTeam;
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
		std::vector<Report> _reports[ClientCount];
	};

	/** Frames for both clients to join, at most. */
	constexpr std::int32_t JoinLimit = 240;
	/** Frames for the round to start after the joins, at most: its countdown and some to spare. */
	constexpr std::int32_t RoundStartLimit = 600;
	/** Frames after the joins: the enemies walk, the players settle and start to walk. */
	constexpr std::int32_t SettleFrames = 60;
	/** Frames between the shots and the checks: long enough to deliver them, short enough that they live. */
	constexpr std::int32_t ShotFrames = 3;

	/** Every player of the server fires `weapon` once, with ammunition given for it and the last shot's cooldown over. */
	void fireEverywhere(RemoteActorsRun& run, WeaponType weapon, std::vector<std::string>& misfires)
	{
		for (Player* player : run.server().GetPlayers()) {
			static_cast<void>(player->AddAmmo(weapon, 20));
			player->SetCurrentWeapon(weapon, 0);
			player->_weaponCooldown = 0.0f;
			if (!player->FireWeapon(weapon)) {
				misfires.push_back("player " + std::to_string(player->_playerIndex) + " weapon " + std::to_string(int(weapon)));
			}
		}
	}

	/** The whole run over links of `faults` (by default clean ones): its log, with the digest of what the clients hold. */
	RunLog runRemoteActors(MultiplayerTesting::LinkFaults faults = {})
	{
		RunLog log;
		RemoteActorsRun run(faults);
		EXPECT_TRUE(run.startServer());
		log.joined = run.join(JoinLimit);
		EXPECT_TRUE(log.joined) << "the clients did not get their players";
		if (!log.joined) {
			return log;
		}
		// The round runs: the countdown is over, everybody may move and fire.
		for (std::int32_t frame = 0; frame < RoundStartLimit && run.server().GetLevelState() != Zelk2::Multiplayer::LevelState::RoundRunning; frame++) {
			run.step();
		}
		EXPECT_EQ(run.server().GetLevelState(), Zelk2::Multiplayer::LevelState::RoundRunning);
		// The clients' players walk right, reporting where they are every frame.
		for (std::size_t i = 0; i < ClientCount; i++) {
			run.client(i)->OnKeyPressed(LevelTesting::key(Vorn::KeySym::RIGHT));
		}
		for (std::int32_t frame = 0; frame < SettleFrames; frame++) {
			run.step();
		}
		// The server draws each client's player where that client stood 64 ms before.
		for (std::size_t i = 0; i < ClientCount; i++) {
			Player* proxy = run.serverPlayer(run.client(i)->localActorId());
			EXPECT_NE(as<Mirrors::MpPeerPlayer>(proxy), nullptr) << "client " << i;
			const std::optional<Vorn::Vector2f> behind = run.reportedAt(i, FakeClock::NowMs() - ProxyDelayMs);
			EXPECT_TRUE(behind.has_value());
			if (proxy != nullptr && behind.has_value()) {
				const Vorn::Vector2f drawn = proxy->_renderer.GetPosition();
				log.largestProxyError = std::max(log.largestProxyError, std::hypot(drawn.X - behind->X, drawn.Y - behind->Y));
			}
			run.client(i)->OnKeyReleased(LevelTesting::key(Vorn::KeySym::RIGHT));
		}

		fireEverywhere(run, WeaponType::Electro, log.misfires);
		run.step();
		fireEverywhere(run, WeaponType::Thunderbolt, log.misfires);
		for (std::int32_t frame = 0; frame < ShotFrames; frame++) {
			run.step();
		}
		EXPECT_TRUE(run._transport->drain());

		run.server().countReplicated(log.enemies, log.pickUps, log.crates);
		log.lost = run._transport->lostCount();
		Digest digest;
		const std::set<std::pair<std::uint32_t, std::string>> replicated = run.server().replicatedActors();
		std::map<std::uint32_t, std::string> serverPaths(replicated.begin(), replicated.end());
		for (std::size_t i = 0; i < ClientCount; i++) {
			RunLevel& client = *run.client(i);
			log.ownIds[i] = client.localActorId();
			log.ownIsClientPlayer[i] = (as<Mirrors::MpClientPlayer>(run.clientPlayer(i)) != nullptr);
			for (const auto& entry : replicated) {
				if (entry.first != log.ownIds[i]) {
					log.expected[i].insert(entry);
				}
			}
			for (const auto& [id, actor] : client.remoteActors()) {
				const std::string path = RunLevel::pathOf(actor.get());
				log.listed[i].emplace(id, path);
				const char* className = classOf(actor.get());
				log.classesByPath[i][serverPaths.count(id) != 0 ? serverPaths[id] : path].insert(className);
				digest.add(id);
				digest.addText(className);
				digest.addText(path);
				digest.add(actor->_position.X);
				digest.add(actor->_position.Y);
				// The other players' mirrors are coloured by their team, which the client knows too.
				if (id < 256) {
					const auto player = client.remotePlayer(id);
					Player* original = run.serverPlayer(id);
					const PeerDescriptor* descriptor = (original != nullptr ? run.server().GetPeerDescriptorOf(original) : nullptr);
					const Mirrors::RemoteActor* mirror = as<Mirrors::RemoteActor>(actor.get());
					if (!player.has_value() || descriptor == nullptr || mirror == nullptr) {
						log.colourMismatches.push_back("player " + std::to_string(id) + " on client " + std::to_string(i) + ":" +
							(player.has_value() ? "" : " no record") + (descriptor != nullptr ? "" : " no descriptor on the server") +
							(mirror != nullptr ? "" : " not a mirror"));
					} else if ((mirror->GetFurColor() & 0xFF) != MpLevelHandler::TeamColors[descriptor->Team % 4] || player->second != descriptor->Team) {
						char text[160];
						std::snprintf(text, sizeof(text), "player %u on client %zu: fur 0x%08X, team %u; the server's team %u, first colour %u", id, i,
							mirror->GetFurColor(), unsigned(player->second), unsigned(descriptor->Team), unsigned(MpLevelHandler::TeamColors[descriptor->Team % 4]));
						log.colourMismatches.push_back(text);
					}
				}
			}
		}
		log.digest = digest.value();
		return log;
	}

	/** The classes of a client's remote actors whose server actor has metadata `path`. */
	std::set<std::string> classesOf(const RunLog& log, std::size_t client, const std::string& path)
	{
		const auto found = log.classesByPath[client].find(path);
		return (found != log.classesByPath[client].end() ? found->second : std::set<std::string>());
	}
}

TEST(MpRemoteActorsRunTest, EveryClientHoldsItsOwnPlayerAndMirrorsOfWhatTheServerReplicates)
{
	const RunLog log = runRemoteActors();
	ASSERT_TRUE(log.joined);
	EXPECT_TRUE(log.misfires.empty()) << (log.misfires.empty() ? std::string() : log.misfires.front());
	// The server replicated the level's own actors: the walkers, the pick-ups and the crate.
	EXPECT_GE(log.enemies, 3u);
	EXPECT_GE(log.pickUps, 4u);
	EXPECT_EQ(log.crates, 1u);
	for (std::size_t i = 0; i < ClientCount; i++) {
		SCOPED_TRACE(testing::Message() << "client " << i);
		EXPECT_TRUE(log.ownIsClientPlayer[i]);
		EXPECT_LT(log.ownIds[i], 256u);
		// Every actor and player of the server but its own, by id and metadata path: no more, no less.
		EXPECT_EQ(log.listed[i], log.expected[i]);
		// Three players' shots of each kind, mirrored by the shots' own classes.
		EXPECT_EQ(classesOf(log, i, "Weapon/Electro"), std::set<std::string>{"ElectroShotMirror"});
		EXPECT_EQ(classesOf(log, i, "Weapon/Thunderbolt"), std::set<std::string>{"ThunderboltShotMirror"});
		std::size_t players = 0;
		for (const auto& [id, path] : log.listed[i]) {
			players += (id < 256 ? 1 : 0);
		}
		// The host's player and the other client's.
		EXPECT_EQ(players, 2u);
	}
}

TEST(MpRemoteActorsRunTest, TheOtherPlayersMirrorsAreColouredByTheirTeam)
{
	const RunLog log = runRemoteActors();
	ASSERT_TRUE(log.joined);
	std::string mismatches;
	for (const std::string& mismatch : log.colourMismatches) {
		mismatches += "\n" + mismatch;
	}
	EXPECT_TRUE(log.colourMismatches.empty()) << mismatches;
}

TEST(MpRemoteActorsRunTest, TheServerDrawsEachRemotePlayer64MsBehindItsReports)
{
	const RunLog log = runRemoteActors();
	ASSERT_TRUE(log.joined);
	EXPECT_GE(log.largestProxyError, 0.0f);
	EXPECT_LT(log.largestProxyError, 1.0f);
}

/** A fifth of the updates on channel 1 lost and another fifth late, by a fixed seed. */
const MultiplayerTesting::LinkFaults LossyLinks{0.2, 0.2, 67, 0};

TEST(MpRemoteActorsRunTest, OverLinksThatLoseAndReorderUpdatesTheClientsStillMirrorWhatTheServerReplicates)
{
	const RunLog log = runRemoteActors(LossyLinks);
	ASSERT_TRUE(log.joined);
	EXPECT_GT(log.lost, 0u);
	for (std::size_t i = 0; i < ClientCount; i++) {
		SCOPED_TRACE(testing::Message() << "client " << i);
		EXPECT_EQ(log.listed[i], log.expected[i]);
		EXPECT_EQ(classesOf(log, i, "Weapon/Electro"), std::set<std::string>{"ElectroShotMirror"});
		EXPECT_EQ(classesOf(log, i, "Weapon/Thunderbolt"), std::set<std::string>{"ThunderboltShotMirror"});
	}
}

TEST(MpRemoteActorsRunTest, DigestOfTheRun)
{
	Testing::PrintDigest(runRemoteActors().digest);
	Testing::PrintDigest(runRemoteActors(LossyLinks).digest);
}

TEST(MpRemoteActorsRunTest, TheRunIsTheSameEveryTimeAndInAFreshProcess)
{
	const std::uint64_t clean = runRemoteActors().digest;
	const std::uint64_t lossy = runRemoteActors(LossyLinks).digest;
	EXPECT_EQ(runRemoteActors().digest, clean);
	EXPECT_EQ(runRemoteActors(LossyLinks).digest, lossy);
	EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheRun", {clean, lossy}));
}
