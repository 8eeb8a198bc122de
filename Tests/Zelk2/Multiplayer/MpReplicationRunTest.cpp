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
#include "Fixtures/ActorUpdateReader.h"
#include "Fixtures/InMemorySession.h"
#include "Fixtures/InMemoryTransport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/RunDigest.h"
#include "Fixtures/ServerConfigurationWriter.h"
#include "Fixtures/SharedState.h"

#include <Zelk2/Actors/Enemies/EnemyBase.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/PacketEncoding.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ProtocolTables.h>
#include <Zelk2/UI/Multiplayer/MpHUD.h>

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using Haxel::Containers::ArrayView;
using MultiplayerTesting::as;
using MultiplayerTesting::SharedActor;
using MultiplayerTesting::SharedState;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::Player;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::LevelPropertyType;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerPacketType;
namespace Mirrors = Zelk2::Actors::Multiplayer;

namespace
{
	constexpr const char* LevelName = "tests/walkers";
	constexpr std::size_t ClientCount = MultiplayerTesting::SessionClientCount;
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

	/** The frozen time the server's ice gives every turtle: longer than any run. */
	constexpr float FrozenFrames = 1.0e6f;

	/** The multiplayer level with what the run reads of its tables. */
	class RunLevel : public MultiplayerTesting::SessionLevel
	{
	public:
		using SessionLevel::SessionLevel;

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
	};

	/** The whole game in one process: the server, its host player, two clients. */
	class ReplicationRun : public MultiplayerTesting::InMemorySession<RunLevel>
	{
	public:
		explicit ReplicationRun(MultiplayerTesting::LinkFaults faults) : InMemorySession(faults)
		{
			auto write = [this](const std::string& path, const std::string& bytes) { _content.folder().Write(path, bytes); };
			CreatureContent::Write(write);
			PlayerContent::Write(write);
			_content.writeLevel(LevelName, LevelTesting::textLevel(rows(), symbols()));
		}

		/** Battle, two teams for a team mode, players coloured by team, the round open to late joiners and without a pre-game wait. */
		bool startServer()
		{
			return startServerOf(
				R"({"ServerName": "Replication Run", "IsPrivate": true, "GameMode": "battle", "TeamCount": 2, "ColorizePlayersByTeam": true, "PreGameSecs": 0, "MinPlayerCount": 1, "MaxGameTimeSecs": 600, "AllowJoinDuringRound": true, "JoinCooldownSecs": 0, "IdleKickTimeSecs": -1, "AllowAssetStreaming": false})",
				LevelName);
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

	protected:
		/** The level plays the configuration's rules, as the program starts it. */
		void prepareServerLevel(Zelk2::LevelInitialization& levelInit) override
		{
			levelInit.IsReforged = _server.GetServerConfiguration().ReforgedGameplay;
		}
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
		log.joined = MultiplayerTesting::joinRunningRound(run, JoinLimit, RoundStartLimit);
		if (!log.joined) {
			return log;
		}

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
