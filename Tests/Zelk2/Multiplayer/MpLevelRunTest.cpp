// The multiplayer level run whole, headless, on the frame, time-step, clock and pause seams: a local
// split-screen session of four host players in Battle and a server with two test peers each go from
// the level's start through the pre-game, the countdown, the round and its end to the level's restart,
// which the root controller makes as a new level. The session sends nothing on any transport; every
// packet the server sends is decoded and must be well formed. Each run's digest (the level's state
// every frame, the level state and every decoded packet) is the same twice and in a fresh process.

#include "../LevelHandler/InputTestSupport.h"
#include "../LevelHandler/LevelTestSupport.h"
#include "../PreferencesTestSupport.h"
#include "Fixtures/ActorUpdateReader.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"
#include "Fixtures/RunDigest.h"
#include "Fixtures/ServerConfigurationWriter.h"
#include "Fixtures/ServiceTime.h"

#include <Shared/Base/DateTime.h>
#include <Vorn/Graphics/RenderFrame.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServicePause.h>

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using MultiplayerTesting::FakeClock;
using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using MultiplayerTesting::SentPacket;
using MultiplayerTesting::payloadOf;
using MultiplayerTesting::viewOf;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::NetworkState;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::PacketReadResult;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerPacketType;
namespace Packets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	constexpr const char* LevelName = "tests/arena";
	using Zelk2::Multiplayer::LevelState::RoundEnded;
	using Zelk2::Multiplayer::LevelState::RoundRunning;
	/** The frames the end of a round lasts without round results. */
	constexpr float RoundEndFrames = 600.0f;

	/**
		The multiplayer level as the program runs it. The round's end proper (its results, points and
		texts) is not built here yet: a round that ends moves to its end state as that will, so that the
		frame loop goes on from there to the restart.
	*/
	class RunLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		void EndGame(Zelk2::Actors::Player* winner) override
		{
			static_cast<void>(winner);
			endRound();
		}
		void EndGameWithTeam(std::uint8_t team) override
		{
			static_cast<void>(team);
			endRound();
		}

	private:
		void endRound()
		{
			_levelState.store(RoundEnded);
			_gameTimeLeft = RoundEndFrames;
			SetPlayersCanMove(false);
			SendLevelStateToAll();
		}
	};

	// The seams' values: the frame number and the time step.
	std::uint32_t testFrame = 1;

	using Digest = MultiplayerTesting::RunDigest;

	template<class TPacket>
	bool readsWhole(const SentPacket& packet)
	{
		TPacket record;
		return Packets::ReadPacket(viewOf(packet.Bytes), record) == PacketReadResult::Read;
	}

	/**
		Decodes `packet` as a client would and folds what it holds into `digest`; a packet of a type
		no client reads here, or one that is not well formed, fails the test.
	*/
	void decodeInto(const SentPacket& packet, Digest& digest)
	{
		SCOPED_TRACE(testing::Message() << "packet type " << int(packet.Type) << " at frame " << testFrame);
		digest.add(packet.Type);
		digest.add(packet.Channel);
		PacketReader reader(viewOf(packet.Bytes));
		switch (ServerPacketType(packet.Type)) {
			case ServerPacketType::UpdateAllActors: {
				const MultiplayerTesting::ActorUpdate update = MultiplayerTesting::readActorUpdate(packet);
				digest.add(update.Sequence);
				digest.add(update.Frames);
				digest.add(update.Full);
				for (const MultiplayerTesting::ActorUpdateEntry& entry : update.Entries) {
					const std::int64_t fields[] = {entry.Id, entry.Flags, entry.X, entry.Y, entry.Animation, entry.Rotation, entry.ScaleX, entry.ScaleY,
						entry.RendererType};
					digest.add(fields);
					digest.addBytes(entry.Lights);
				}
				return;
			}
			case ServerPacketType::LevelSetProperty: {
				// The level state (1): its number and the time left in hundredths of frames (the players
				// missing in state 3); the game rules (2): five bytes, the health, four numbers and a byte;
				// or the boss bar (12): its health and the largest.
				std::uint8_t kind = 0;
				EXPECT_TRUE(reader.ReadValue(kind));
				if (kind == 1) {
					std::uint8_t state = 0;
					std::int32_t value = 0;
					EXPECT_TRUE(reader.ReadValue(state) && reader.ReadVariableSigned(value));
					EXPECT_TRUE(state >= 3 && state <= 8) << int(state);
				} else if (kind == 2) {
					std::uint8_t bytes[6] = {};
					std::int32_t health = 0;
					std::uint32_t numbers[4] = {};
					for (std::size_t i = 0; i < 5; i++) {
						EXPECT_TRUE(reader.ReadValue(bytes[i]));
					}
					EXPECT_TRUE(reader.ReadVariableSigned(health));
					for (std::uint32_t& number : numbers) {
						EXPECT_TRUE(reader.ReadVariable(number));
					}
					EXPECT_TRUE(reader.ReadValue(bytes[5]));
				} else {
					EXPECT_EQ(kind, 12);
					std::int32_t health = 0;
					std::int32_t maxHealth = 0;
					EXPECT_TRUE(reader.ReadVariableSigned(health) && reader.ReadVariableSigned(maxHealth));
				}
				break;
			}
			case ServerPacketType::PlayerSetProperty: {
				// `Laps` (94): the player's index, its laps and the round's.
				std::uint8_t kind = 0;
				std::uint32_t values[3] = {};
				EXPECT_TRUE(reader.ReadValue(kind) && reader.ReadVariable(values[0]) && reader.ReadVariable(values[1]) && reader.ReadVariable(values[2]));
				EXPECT_EQ(kind, 94);
				break;
			}
			case ServerPacketType::PlayerNotice: {
				// The notice's kind, the peer's id and its name of at most 255 bytes.
				std::uint8_t kind = 0;
				std::uint64_t id = 0;
				std::uint8_t length = 0;
				Haxel::Containers::ArrayView<const std::uint8_t> name;
				EXPECT_TRUE(reader.ReadValue(kind) && reader.ReadVariable(id) && reader.ReadValue(length) && reader.ReadBytes(length, name));
				break;
			}
			case ServerPacketType::ValidateAssets: EXPECT_TRUE(readsWhole<Packets::Server::ValidateAssets>(packet)); return digest.addBytes(packet.Bytes);
			case ServerPacketType::LoadLevel: EXPECT_TRUE(readsWhole<Packets::Server::LoadLevel>(packet)); return digest.addBytes(packet.Bytes);
			case ServerPacketType::ShowInGameLobby: EXPECT_TRUE(readsWhole<Packets::Server::ShowInGameLobby>(packet)); return digest.addBytes(packet.Bytes);
			case ServerPacketType::ShowAlert: EXPECT_TRUE(readsWhole<Packets::Server::ShowAlert>(packet)); return digest.addBytes(packet.Bytes);
			case ServerPacketType::FadeOut: EXPECT_TRUE(readsWhole<Packets::Server::FadeOut>(packet)); return digest.addBytes(packet.Bytes);
			default: ADD_FAILURE() << "a packet no client of this run reads"; return;
		}
		EXPECT_EQ(reader.GetRemaining(), 0u);
		digest.addBytes(packet.Bytes);
	}

	/** What a run went through: the level states in the order they came, the restart, the sends and the digest. */
	struct RunLog
	{
		std::vector<std::int32_t> states;
		std::vector<std::string> changedLevels;
		/** The first player's place as the round began and as it ended, the right key held between. */
		float roundStartX = 0.0f;
		float roundEndX = 0.0f;
		/** The level state of the level the restart made, once it has run its first frames. */
		std::int32_t restartedState = 0;
		std::size_t sends = 0;
		std::uint64_t digest = 0;
	};

	/**
		A level run on a network manager over the test transport, frame by frame, from a configuration
		the test writes: a local session or a server, on a level of two starts over a floor.
	*/
	class LevelRun
	{
	public:
		LevelRun()
		{
			testFrame = 1;
			MpLevelHandler::SetFrameNumberSource([] { return testFrame; });
			Vorn::RenderFrame::SetTimeMultSource([] { return 1.0f; });
			Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t ms) { FakeClock::Advance(std::uint64_t(ms)); });
			// 2026-01-02T03:04:05Z: the configuration's start time and the level's texts see no wall clock.
			Haxel::DateTime::SetNowSource([]() -> std::int64_t { return 1767323045000; });
			_content.writeLevel(LevelName, LevelTesting::textLevel({"......................", "..S.......S.......S...", "######################"}));
		}
		~LevelRun()
		{
			_run.reset();
			_manager.Dispose();
			Haxel::DateTime::SetNowSource(nullptr);
			Zelk2::Multiplayer::ServicePause::SetPauseFunction(nullptr);
			Vorn::RenderFrame::SetTimeMultSource(nullptr);
			MpLevelHandler::SetFrameNumberSource(nullptr);
		}
		LevelRun(const LevelRun&) = delete;
		LevelRun& operator=(const LevelRun&) = delete;

		/** Battle with a second of pre-game and two of round, read from a file as the server reads its own. */
		Zelk2::Multiplayer::ServerConfiguration configuration()
		{
			const std::string path = _preferences.file("session.json");
			EXPECT_TRUE(MultiplayerTesting::writeServerConfiguration(path,
				R"({"ServerName": "Run Server", "IsPrivate": true, "GameMode": "battle", "PreGameSecs": 1, "MaxGameTimeSecs": 2, "MinPlayerCount": 1, "IdleKickTimeSecs": -1})"));
			return NetworkManager::LoadServerConfigurationFromFile(Testing::view(path));
		}

		/** The level of `levelInit` on the manager, its state the first of the log's. */
		bool startLevel(const Zelk2::LevelInitialization& levelInit)
		{
			_run = std::make_unique<LevelTesting::HeadlessLevel<RunLevel>>(&_manager);
			const bool started = _run->start(levelInit);
			_log.states.push_back(level().GetLevelState());
			return started;
		}
		RunLevel& level()
		{
			return *_run->level;
		}

		/**
			Runs a frame; its state goes into the digest, with every packet sent since the last, decoded.
			The first player walks right through the round: the key goes down as the round begins and up
			as it ends.
		*/
		void step()
		{
			const std::int32_t before = level().GetLevelState();
			if (before == RoundRunning && !_walking && _log.roundStartX == 0.0f) {
				_walking = true;
				_log.roundStartX = level().GetPlayers()[0]->_position.X;
				level().OnKeyPressed(LevelTesting::key(Vorn::KeySym::RIGHT));
			} else if (before == RoundEnded && _walking) {
				_walking = false;
				_log.roundEndX = level().GetPlayers()[0]->_position.X;
				level().OnKeyReleased(LevelTesting::key(Vorn::KeySym::RIGHT));
			}
			testFrame++;
			_run->runFrames(1);
			const std::int32_t state = level().GetLevelState();
			if (_log.states.back() != state) {
				_log.states.push_back(state);
			}
			_digest.add(_run->digest());
			_digest.add(state);
			const std::vector<SentPacket> sent = _transport.sent();
			for (; _decoded < sent.size(); _decoded++) {
				decodeInto(sent[_decoded], _digest);
			}
		}

		/**
			Runs frames until the level asks the root controller for its restart (at most `limit`), then
			the new level the restart makes for `afterRestart` frames; the log of the whole run.
		*/
		RunLog runToRestart(std::int32_t limit, std::int32_t afterRestart)
		{
			for (std::int32_t i = 0; i < limit && _run->root.changedLevels.empty(); i++) {
				step();
			}
			_log.changedLevels = _run->root.changedLevels;
			if (_log.changedLevels.empty()) {
				ADD_FAILURE() << "no restart in " << limit << " frames";
				return _log;
			}
			// The root controller makes the level of the change as a new level on the same manager.
			const Zelk2::LevelInitialization next = std::move(_run->root.lastLevelInit);
			_run.reset();
			_log.states.push_back(0);
			EXPECT_TRUE(startLevel(next));
			for (std::int32_t i = 0; i < afterRestart; i++) {
				step();
			}
			_log.restartedState = level().GetLevelState();
			_log.sends = _transport.sent().size();
			_log.digest = _digest.value();
			return _log;
		}

		FakeClock _clock;
		PreferencesTesting::PreferencesFolder _preferences;
		RecordingHandler _handler;
		NetworkManager _manager;
		RecordingTransport _transport{_manager};
		LevelTesting::LevelContent _content;
		std::unique_ptr<LevelTesting::HeadlessLevel<RunLevel>> _run;

	private:
		RunLog _log;
		Digest _digest;
		std::size_t _decoded = 0;
		bool _walking = false;
	};

	/** Enough frames for the pre-game, the countdown, the round and its end, with some to spare. */
	constexpr std::int32_t FrameLimit = 1400;
	/** Frames of the restarted level: past its first tick. */
	constexpr std::int32_t FramesAfterRestart = 4;
	/** From the start through the pre-game, the countdown, the round and its end, then the restarted level. */
	const std::vector<std::int32_t> RoundStates = {1, 2, 4, 5, 6, 7, 8, 0, 1, 2};

	/** Four players at this machine in a split-screen Battle, as the root controller starts one. */
	RunLog runLocalSession()
	{
		LevelRun run;
		run._manager.CreateLocalSession(&run._handler, run.configuration());
		EXPECT_EQ(run._manager.GetState(), NetworkState::LocalSession);
		Zelk2::LevelInitialization levelInit = LevelTesting::levelRecord(LevelName, {1, 2, 3, 1});
		levelInit.IsLocalSession = true;
		levelInit.GameMode = Zelk2::Multiplayer::MpGameMode::Battle;
		EXPECT_TRUE(run.startLevel(levelInit));
		EXPECT_TRUE(run.level().IsLocalSession());
		EXPECT_EQ(run.level().GetPlayers().size(), 4u);
		return run.runToRestart(FrameLimit, FramesAfterRestart);
	}

	/**
		A server with one player of its own and two peers that authenticate, check the level's files,
		load it and choose a character, each by its packets, before the level's first tick.
	*/
	RunLog runServer()
	{
		LevelRun run;
		EXPECT_TRUE(run._manager.CreateServer(&run._handler, run.configuration()));
		EXPECT_TRUE(run.startLevel(LevelTesting::levelRecord(LevelName, {1})));
		EXPECT_TRUE(run.level().IsServer());
		EXPECT_FALSE(run.level().IsLocalSession());

		std::vector<Peer> peers;
		for (const char* name : {"Amber", "Basil"}) {
			const Peer peer = run._transport.makeEnetPeer();
			EXPECT_TRUE(run._transport.connect(peer).IsSuccessful());
			std::shared_ptr<PeerDescriptor> descriptor = run._manager.GetPeerDescriptor(peer);
			EXPECT_NE(descriptor, nullptr);
			if (descriptor == nullptr) {
				return {};
			}
			// The manager's handshake checked the peer's Auth; the level takes the Auth as its sign.
			descriptor->PlayerName = name;
			descriptor->IsAuthenticated = true;
			EXPECT_TRUE(run.level().OnPacketReceived(peer, std::uint8_t(ClientPacketType::Auth), {}));
			EXPECT_EQ(descriptor->LevelState.load(), std::uint32_t(PeerDescriptor::Authenticated));
			peers.push_back(peer);
		}

		// The level's first tick asks the authenticated peers for its files; each holds the server's own.
		for (std::int32_t i = 0; i < 3 && run._transport.sentTo(peers[0], std::uint8_t(ServerPacketType::ValidateAssets)).empty(); i++) {
			run.step();
		}
		Packets::Client::ValidateAssetsResponse answer;
		for (const MpLevelHandler::RequiredAsset& asset : run.level().GetRequiredAssets()) {
			answer.Assets.push_back(Packets::Client::AssetAnswer{std::uint8_t(asset.Type), Haxel::Containers::StringView(asset.Name), asset.Size, asset.Crc32});
		}
		Packets::Client::PlayerReady ready;
		ready.PreferredPlayerType = 1;
		ready.PreferredTeam = 255;
		for (const Peer& peer : peers) {
			EXPECT_EQ(run._transport.sentTo(peer, std::uint8_t(ServerPacketType::ValidateAssets)).size(), 1u);
			EXPECT_TRUE(run.level().OnPacketReceived(peer, std::uint8_t(ClientPacketType::ValidateAssetsResponse), viewOf(payloadOf(answer))));
			EXPECT_EQ(run._transport.sentTo(peer, std::uint8_t(ServerPacketType::LoadLevel)).size(), 1u);
			const std::vector<std::uint8_t> loaded = {0x02};
			EXPECT_TRUE(run.level().OnPacketReceived(peer, std::uint8_t(ClientPacketType::LevelReady), viewOf(loaded)));
			EXPECT_EQ(run._transport.sentTo(peer, std::uint8_t(ServerPacketType::ShowInGameLobby)).size(), 1u);
			EXPECT_TRUE(run.level().OnPacketReceived(peer, std::uint8_t(ClientPacketType::PlayerReady), viewOf(payloadOf(ready))));
		}
		// What spawns a peer's player is not built here yet: the peers are taken as spawned, as that will leave them.
		run._run->root.runCallbacks();
		for (const Peer& peer : peers) {
			std::shared_ptr<PeerDescriptor> descriptor = run._manager.GetPeerDescriptor(peer);
			EXPECT_EQ(descriptor->LevelState.load(), std::uint32_t(PeerDescriptor::LevelLoaded));
			EXPECT_EQ(descriptor->PreferredPlayerType, 1);
			descriptor->LevelState = PeerDescriptor::PlayerSpawned;
		}
		EXPECT_TRUE(run._transport.kicks().empty());

		RunLog log = run.runToRestart(FrameLimit, FramesAfterRestart);
		EXPECT_TRUE(run._transport.kicks().empty());
		// Each peer was told every state from the countdown to the round's end, and was asked for the
		// files at its Auth, at the level's first tick and again by the restarted level.
		for (const Peer& peer : peers) {
			std::vector<std::uint32_t> states;
			for (const SentPacket& packet : run._transport.sentTo(peer, std::uint8_t(ServerPacketType::LevelSetProperty))) {
				if (packet.Bytes.size() > 1 && packet.Bytes[0] == 1) {
					states.push_back(packet.Bytes[1]);
				}
			}
			EXPECT_EQ(states, (std::vector<std::uint32_t>{4, 5, 6, 7, 8}));
			EXPECT_EQ(run._transport.sentTo(peer, std::uint8_t(ServerPacketType::ValidateAssets)).size(), 3u);
			EXPECT_FALSE(run._transport.sentTo(peer, std::uint8_t(ServerPacketType::UpdateAllActors)).empty());
		}
		return log;
	}
}

TEST(MpLevelRunTest, ALocalSessionOfFourPlaysTheRoundThroughToItsRestartWithoutASend)
{
	const RunLog log = runLocalSession();
	EXPECT_EQ(log.states, RoundStates);
	EXPECT_EQ(log.changedLevels, std::vector<std::string>{LevelName});
	// The held key moved the player only while the round ran.
	EXPECT_GT(log.roundEndX, log.roundStartX + 32.0f);
	EXPECT_EQ(log.restartedState, 2);
	EXPECT_EQ(log.sends, 0u);
}

TEST(MpLevelRunTest, AServerWithTwoPeersPassesEveryStateAndSendsOnlyWellFormedPackets)
{
	const RunLog log = runServer();
	EXPECT_EQ(log.states, RoundStates);
	EXPECT_EQ(log.changedLevels, std::vector<std::string>{LevelName});
	// The held key moved the player only while the round ran.
	EXPECT_GT(log.roundEndX, log.roundStartX + 32.0f);
	EXPECT_EQ(log.restartedState, 2);
	EXPECT_GT(log.sends, 0u);
}

TEST(MpLevelRunTest, DigestOfTheRuns)
{
	Testing::PrintDigest(runLocalSession().digest);
	Testing::PrintDigest(runServer().digest);
}

TEST(MpLevelRunTest, TheRunsAreTheSameEveryTimeAndInAFreshProcess)
{
	const std::uint64_t session = runLocalSession().digest;
	const std::uint64_t server = runServer().digest;
	EXPECT_EQ(runLocalSession().digest, session);
	EXPECT_EQ(runServer().digest, server);
	EXPECT_NE(session, server);
	EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheRuns", {session, server}));
}
