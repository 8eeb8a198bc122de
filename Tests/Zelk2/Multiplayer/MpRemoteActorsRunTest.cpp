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
#include "Fixtures/InMemorySession.h"
#include "Fixtures/InMemoryTransport.h"
#include "Fixtures/RunDigest.h"
#include "Fixtures/ServiceTime.h"

#include <Zelk2/Actors/Multiplayer/ElectroShotMirror.h>
#include <Zelk2/Actors/Multiplayer/MpClientPlayer.h>
#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/Actors/Multiplayer/ThunderboltShotMirror.h>
#include <Zelk2/Actors/Collectibles/CollectibleBase.h>
#include <Zelk2/Actors/Enemies/EnemyBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Solid/CrateContainer.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using MultiplayerTesting::as;
using MultiplayerTesting::FakeClock;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::Player;
using Zelk2::Actors::WeaponType;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::PeerDescriptor;
namespace Mirrors = Zelk2::Actors::Multiplayer;

namespace
{
	constexpr const char* LevelName = "tests/remote";
	constexpr std::size_t ClientCount = MultiplayerTesting::SessionClientCount;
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

	/** The multiplayer level with what the run reads of its tables. */
	class RunLevel : public MultiplayerTesting::SessionLevel
	{
	public:
		using SessionLevel::SessionLevel;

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
	class RemoteActorsRun : public MultiplayerTesting::InMemorySession<RunLevel>
	{
	public:
		explicit RemoteActorsRun(MultiplayerTesting::LinkFaults faults) : InMemorySession(faults)
		{
			auto write = [this](const std::string& path, const std::string& bytes) { _content.folder().Write(path, bytes); };
			CreatureContent::Write(write);
			ObjectContent::Write(write);
			PlayerContent::Write(write);
			WeaponShotsContent::Write(write);
			_content.writeLevel(LevelName, LevelTesting::textLevel(Rows, symbols()));
		}

		/** Team Battle of two teams, players coloured by team, the round open to late joiners and without a pre-game wait. */
		bool startServer()
		{
			return startServerOf(
				R"({"ServerName": "Remote Run", "IsPrivate": true, "GameMode": "teambattle", "ColorizePlayersByTeam": true, "PreGameSecs": 0, "MinPlayerCount": 1, "MaxGameTimeSecs": 600, "AllowJoinDuringRound": true, "JoinCooldownSecs": 0, "IdleKickTimeSecs": -1, "AllowAssetStreaming": false})",
				LevelName);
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

	protected:
		/** The client's copy of the server's rules, as the server's game-rules packet leaves it. */
		void prepareClientLevel(std::size_t i, const Zelk2::LevelInitialization& levelInit) override
		{
			Zelk2::Multiplayer::ServerConfiguration& rules = _clients[i].GetServerConfiguration();
			rules.GameMode = levelInit.GameMode;
			rules.ColorizePlayersByTeam = _server.GetServerConfiguration().ColorizePlayersByTeam;
		}
		/** Where the client's player stood after the frame, at that frame's time. */
		void afterClientFrame(std::size_t i) override
		{
			if (Player* player = clientPlayer(i)) {
				_reports[i].push_back(Report{FakeClock::NowMs(), player->_position});
			}
		}

	private:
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
		// The round runs: the countdown is over, everybody may move and fire.
		log.joined = MultiplayerTesting::joinRunningRound(run, JoinLimit, RoundStartLimit);
		if (!log.joined) {
			return log;
		}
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
