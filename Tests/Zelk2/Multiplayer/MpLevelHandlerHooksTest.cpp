// The level's hooks as a multiplayer level replicates them, over the test transport: a client's
// console sends cheats and chat to the server and keeps "/help" to itself; the host's console runs
// "/" lines as an administrator's and relays any other as its colour-marked chat line to the
// connected peers and the webhook; a sound of an actor without a network id waits one frame for one;
// the level change follows the rules, the playlist and the exit's fast bit; a client drops the events
// the server alone runs and Cooperation edits its own; each packet reaches the peers of its filter;
// and a text longer than the receivers take is refused with a warning.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"
#include "Fixtures/ServiceTime.h"

#include <Shared/Base/DateTime.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/EventType.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/Multiplayer/GameModes/GameModeRules.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServicePause.h>

#include <Support/LocalHttpServer.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::EventType;
using Zelk2::ExitType;
using Zelk2::WeatherType;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::Player;
using Zelk2::Actors::Multiplayer::MpAuthoritativePlayer;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::ExitAction;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::PacketReadResult;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
namespace Packets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	// It adds nothing to ActorBase. The level cases need only an address to look up, and its
	// network id comes solely from what a case puts into the level's tables.
	class StillActor : public ActorBase
	{
	};

	/** Rules that answer one exit action. */
	class ExitRules : public Zelk2::Multiplayer::CooperationRules
	{
	public:
		explicit ExitRules(ExitAction action) : _action(action) {}
		// Looks at neither the level nor the player, so a case decides what BeginLevelChange is
		// told whatever the configured game mode would have answered.
		ExitAction OnPlayerReachedExit(Zelk2::Multiplayer::IMpLevelHandlerView&, Zelk2::Actors::Multiplayer::MpPlayer*) const override
		{
			return _action;
		}

	private:
		ExitAction _action;
	};

	/** The level with its tables in the test's hands; the operations of the round and the commands are recorded. */
	class HooksLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_gameModeRules;
		using MpLevelHandler::_localActorId;
		using MpLevelHandler::_multiplayerSpawnPoints;
		using MpLevelHandler::_nextLevelName;
		using MpLevelHandler::_nextLevelType;
		using MpLevelHandler::_pendingSfx;
		using MpLevelHandler::_playlistLevelPending;
		using MpLevelHandler::_remoteActors;
		using MpLevelHandler::_remotingActors;
		using MpLevelHandler::_totalTreasureInLevel;
		using MpLevelHandler::_weatherIntensity;
		using MpLevelHandler::_weatherType;
		using MpLevelHandler::GetDifficultyForLoading;
		using MpLevelHandler::GetLevelText;

		// Writes the state directly, so a case can put a freshly started level into a running
		// round (7) without playing through what leads there.
		void setLevelState(std::int32_t state)
		{
			_levelState = state;
		}
		/** Gives `actor` the network id `id`, as the server's registration does. */
		void registerActor(ActorBase* actor, std::uint32_t id)
		{
			// Only the id is filled in. The table is keyed by the raw pointer and doesn't keep the
			// actor alive, so an entry must be erased before its actor dies if the level is to go
			// on being used.
			RemotingActorInfo info;
			info.ActorID = id;
			_remotingActors.emplace(actor, std::move(info));
		}

		// Records who ran the line instead of running it: an empty peer is the host itself. A
		// host's "/kick 3" thus becomes "host admin /kick 3". The base class is not called, so no
		// command has an effect here, and true reports the line as handled.
		bool ProcessCommand(const Peer& peer, Haxel::Containers::StringView line, bool isAdmin) override
		{
			calls.push_back(std::string(peer.IsEmpty() ? "host" : "peer") + (isAdmin ? " admin " : " ") + Testing::str(line));
			return true;
		}
		void CalculatePositionsInRound(bool forceSend) override
		{
			calls.push_back(forceSend ? "positions forced" : "positions");
		}
		// The base class is not called, so the round goes on after the recorded end. The winner is
		// named by player index: "end 0" for the first player, "end none" for a null winner.
		void EndGame(Player* winner) override
		{
			calls.push_back(winner != nullptr ? "end " + std::to_string(winner->_playerIndex) : "end none");
		}
		// Unlike the other recorders, this one runs the real handler first, so a "warped" entry
		// means that the level's own work for the warp is already done.
		void HandlePlayerWarped(Player* player, const Vorn::Vector2f& prevPos, Zelk2::WarpFlags flags) override
		{
			MpLevelHandler::HandlePlayerWarped(player, prevPos, flags);
			calls.push_back("warped " + std::to_string(player->_playerIndex) + " " + std::to_string(std::uint32_t(flags)));
		}

		// One list shared by the recording overrides, so it also shows their order, as in
		// "positions" before "end 0". A new level starts with an empty one.
		std::vector<std::string> calls;

	protected:
		// Makes the authoritative type for each index and in each role, a client's level included.
		// The cast in joinPeer relies on this.
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpAuthoritativePlayer>();
		}
	};

	using Role = MultiplayerTesting::SessionRole;
	using Session = MultiplayerTesting::LevelSession<HooksLevel>;

	template<class TPacket>
	TPacket decoded(const SentPacket& sent)
	{
		TPacket packet;
		// The check is an EXPECT because a function that returns a value can't use ASSERT. After a
		// failed read the packet is still returned, and the caller's field checks fail as well.
		EXPECT_EQ(Packets::ReadPacket(viewOf(sent.Bytes), packet), PacketReadResult::Read);
		return packet;
	}

	// Keeps the order of sending, so comparing the result checks the sequence of packets as well
	// as their kinds.
	std::vector<std::uint8_t> typesOf(const std::vector<SentPacket>& sent)
	{
		std::vector<std::uint8_t> types;
		for (const SentPacket& packet : sent) {
			types.push_back(packet.Type);
		}
		return types;
	}

	class MpLevelHandlerHooksTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			_configuration.SetDefaults();
			_configuration.IsPrivate = true;
			_configuration.GameMode = MpGameMode::Battle;
		}
		void TearDown() override
		{
			// The session goes first, while the seams it may use are still in place. Both seams
			// are static and outlive the fixture, so leaving them set would carry this test's time
			// into the next one.
			_session.reset();
			Zelk2::Multiplayer::ServicePause::SetPauseFunction(nullptr);
			Haxel::DateTime::SetNowSource(nullptr);
		}

		/** A level of `level` in `role` on `_configuration`, with a player of each of `playerTypes`. */
		HooksLevel& start(Role role, Fixtures::LevelFile level, std::initializer_list<std::uint8_t> playerTypes = {1})
		{
			// Without this reset, the assignment below would build the new session while the old
			// one was still alive, and the two would overlap.
			_session.reset();
			// The session takes a copy, so `_configuration` survives the move and serves the next
			// start in the same test. A setting must be changed before start(): later changes
			// don't reach a running session.
			ServerConfiguration configuration = _configuration;
			_session = std::make_unique<Session>(role, std::move(configuration));
			// The file has to be on disk before the run starts, because the level record names it.
			// Later starts in a test overwrite it under the same name.
			_content.writeLevel("tests/hooks", level);
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/hooks", playerTypes)));
			// The parameter `level` hides the method of that name, hence the `this->`.
			return this->level();
		}
		HooksLevel& start(Role role, std::initializer_list<std::uint8_t> playerTypes = {1})
		{
			return start(role, LevelTesting::textLevel({"..........", "..S.......", "##########"}), playerTypes);
		}
		// The reference belongs to the current session. Another start() destroys that level, so
		// call this again afterwards instead of keeping the result.
		HooksLevel& level()
		{
			return *_session->run->level;
		}
		MultiplayerTesting::RecordingTransport& transport()
		{
			return _session->transport;
		}
		/** A peer of the server in `state`; it owns player `index` when one is given. */
		Peer joinPeer(std::uint32_t state, std::int32_t index = -1)
		{
			const Peer peer = transport().makeEnetPeer();
			// Connecting through the transport makes the manager create the descriptor, which is
			// then edited in place. Jumping straight to a state skips the handshake. The
			// connection itself may leave packets in the record, so callers clear the transport
			// after joining and before the step they check.
			EXPECT_TRUE(transport().connect(peer).IsSuccessful());
			const std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(peer);
			EXPECT_NE(descriptor, nullptr);
			if (descriptor != nullptr) {
				descriptor->PlayerName = "Visitor";
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = state;
				if (index >= 0) {
					// Player and descriptor must point at each other, as the level can go from
					// either one to the other. The index must be that of an existing player; with
					// the default of -1 the peer is a spectator of the test that owns nobody.
					auto* player = static_cast<MpAuthoritativePlayer*>(level().GetPlayers()[std::size_t(index)]->CastTo(MpAuthoritativePlayer::TypeId));
					player->_peerDescriptor = descriptor;
					descriptor->Player = player;
				}
			}
			return peer;
		}

		ServerConfiguration _configuration;
		LevelTesting::LevelContent _content;
		// Declared last and so destroyed before the content, which keeps the level files in place
		// for as long as a session could read them.
		std::unique_ptr<Session> _session;
	};
}

TEST_F(MpLevelHandlerHooksTest, AClientSendsCheatsAndChatToTheServerAndKeepsHelpAndOverlongLinesToItself)
{
	start(Role::Client);
	level()._localActorId = 7;
	// This pair sits on both sides of the limit: a line of exactly MaxMessageLength bytes is sent,
	// and one byte more is refused on the client.
	const std::string longest(Packets::MaxMessageLength, 'c');
	const std::string overlong(Packets::MaxMessageLength + 1, 'c');
	const struct
	{
		std::string line;
		bool sent;
		// Text expected in the log, read only for lines that aren't sent; it is null for the
		// others.
		const char* shown;
	} cases[] = {
		// A cheat the client could run goes to the server, which decides.
		{"ztgod", true, nullptr},
		{"hello there", true, nullptr},
		{longest, true, nullptr},
		{"/help", false, "For more information, visit the official website:"},
		{overlong, false, "The message is too long"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line.substr(0, 16));
		transport().clear();
		Testing::LogCapture log;
		// True in all five cases: a refused line also counts as handled, so the result doesn't
		// tell whether anything was sent.
		EXPECT_TRUE(level().HandleConsoleCommand(Testing::view(c.line)));
		const std::vector<SentPacket> sent = transport().sent();
		if (!c.sent) {
			EXPECT_EQ(sent.size(), 0u);
			EXPECT_TRUE(log.contains(c.shown));
			continue;
		}
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(sent[0].Type, std::uint8_t(ClientPacketType::ChatMessage));
		const auto chat = decoded<Packets::Client::ChatMessage>(sent[0]);
		EXPECT_EQ(chat.SenderActorId, 7u);
		EXPECT_EQ(chat.Reserved, 0);
		EXPECT_EQ(Testing::str(chat.Message), c.line);
	}
}

TEST_F(MpLevelHandlerHooksTest, AHostsSlashLineIsAnAdministratorsCommandAndAnyOtherItsChatLineToTheConnectedPeersAndTheWebhook)
{
	// The webhook's delivery paces itself through the pause seam, which moves the clock seam on instead of waiting.
	MultiplayerTesting::FakeClock clock;
	// The delivery's waits move the fake clock by the same number of milliseconds, so paced
	// delivery costs no real time.
	Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t ms) { MultiplayerTesting::FakeClock::Advance(std::uint64_t(ms)); });
	Haxel::DateTime::SetNowSource([]() -> std::int64_t { return 1766019723000; });
	Testing::LocalHttpServer endpoint([](const Testing::LocalHttpServer::Request&) { return Testing::LocalHttpServer::Reply(); });
	_configuration.WebhookUrl = Testing::view("http://127.0.0.1:" + std::to_string(endpoint.port()) + "/hook");
	_configuration.WebhookEvents = 4095;
	start(Role::Server);
	_session->manager.GetOrCreateLocalPeerDescriptor(0)->PlayerName = "Host";
	// The three peers differ only in their level state, as joinPeer marks all of them
	// authenticated. The chat line needs at least the Authenticated state: `loading` sits exactly
	// on that bound and `bare` just under it.
	const Peer loading = joinPeer(PeerDescriptor::Authenticated);
	const Peer playing = joinPeer(PeerDescriptor::PlayerSpawned);
	const Peer bare = joinPeer(PeerDescriptor::Connected);
	transport().clear();

	EXPECT_TRUE(level().HandleConsoleCommand("/kick 3"));
	EXPECT_EQ(level().calls, std::vector<std::string>{"host admin /kick 3"});
	EXPECT_EQ(transport().sent().size(), 0u);

	EXPECT_TRUE(level().HandleConsoleCommand("hello all"));
	for (const Peer& peer : {loading, playing}) {
		const std::vector<SentPacket> sent = transport().sentTo(peer);
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(sent[0].Type, std::uint8_t(ServerPacketType::ChatMessage));
		const auto chat = decoded<Packets::Server::ChatMessage>(sent[0]);
		EXPECT_EQ(chat.SenderActorId, 0u);
		EXPECT_EQ(chat.MessageType, 4);
		EXPECT_EQ(Testing::str(chat.Message), "\f[c:#907060]Host:\f[/c] hello all");
	}
	EXPECT_EQ(transport().sentTo(bare).size(), 0u);
	// Still only the "/kick 3" entry: the chat line never went through ProcessCommand.
	EXPECT_EQ(level().calls.size(), 1u);

	// The server's online event comes first; the chat line is the administrator's.
	const std::string expected = "\xF0\x9F\x92\xAC\xE2\x80\x83\xF0\x9F\x9B\xA1\xEF\xB8\x8F\xE2\x80\x83**Host:** hello all";
	std::string posted;
	// Delivery is asynchronous, so this polls. Each attempt waits for one request more than have
	// arrived, then joins the bodies of all requests again. If the chat line arrived before the
	// count was taken, the wait may run out, but the search still finds it; that is why the wait's
	// result is ignored.
	for (int attempt = 0; attempt < 8 && posted.find(expected) == std::string::npos; attempt++) {
		static_cast<void>(endpoint.waitForRequests(endpoint.requests().size() + 1, 2000));
		posted.clear();
		for (const Testing::LocalHttpServer::Request& request : endpoint.requests()) {
			posted += request.Body;
		}
	}
	EXPECT_NE(posted.find(expected), std::string::npos) << posted;
	// The session ends while the endpoint is still listening, so a delivery that is under way has
	// somewhere to go.
	_session.reset();

	// A local session shows the line and has nobody to send it to.
	_configuration.WebhookUrl = {};
	start(Role::LocalSession);
	transport().clear();
	Testing::LogCapture log;
	EXPECT_TRUE(level().HandleConsoleCommand("just us"));
	// Only the end of the line is compared, because this session's local player was given no name
	// here.
	EXPECT_TRUE(log.contains(": just us"));
	EXPECT_EQ(transport().sent().size(), 0u);
}

TEST_F(MpLevelHandlerHooksTest, TheWeatherThereIsAlreadySendsNothingAndAChangeReachesThePeersThatLoadedTheLevel)
{
	start(Role::Server);
	const Peer loaded = joinPeer(PeerDescriptor::LevelLoaded);
	const Peer authenticated = joinPeer(PeerDescriptor::Authenticated);
	const WeatherType type = level()._weatherType;
	const std::uint8_t intensity = level()._weatherIntensity;
	transport().clear();

	level().SetWeather(type, intensity);
	EXPECT_EQ(transport().sent().size(), 0u);

	// Picks a type that differs from the present one, whichever that is: 1 becomes 2, and anything
	// else becomes 1. The case so doesn't depend on the weather the level starts with.
	const WeatherType rain = WeatherType(std::uint8_t(type) == 1 ? 2 : 1);
	level().SetWeather(rain, 9);
	EXPECT_EQ(level()._weatherType, rain);
	EXPECT_EQ(level()._weatherIntensity, 9);
	const std::vector<SentPacket> sent = transport().sentTo(loaded);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].Type, std::uint8_t(ServerPacketType::LevelSetProperty));
	// The first byte, 13, selects the weather among the level's properties; the level text uses 10
	// and the music 11. The type and the intensity follow as one byte each.
	EXPECT_EQ(sent[0].Bytes, (std::vector<std::uint8_t>{13, std::uint8_t(rain), 9}));
	EXPECT_EQ(transport().sentTo(authenticated).size(), 0u);
}

TEST_F(MpLevelHandlerHooksTest, ASoundOfAnActorWithoutIdReachesThePeersNextFrameOrNeverAndAStopBeforeThenTakesItBack)
{
	start(Role::Server);
	const Peer peer = joinPeer(PeerDescriptor::PlayerSpawned);
	// Decodes the transport's record anew at each call, so the same lambda can be used before and
	// after a frame.
	const auto soundsSent = [&]() {
		std::vector<std::pair<std::uint32_t, std::string>> sounds;
		for (const SentPacket& sent : transport().sentTo(peer, std::uint8_t(ServerPacketType::PlaySfx))) {
			const auto packet = decoded<Packets::Server::PlaySfx>(sent);
			sounds.emplace_back(packet.ActorId, Testing::str(packet.Identifier));
		}
		return sounds;
	};
	const struct
	{
		const char* name;
		bool idByNextFrame;
		// In the case that sets this the actor does get its id in time, so the silence can only
		// come from the stop and not from a missing id.
		bool stoppedBefore;
		std::vector<std::pair<std::uint32_t, std::string>> sent;
	} cases[] = {
		{"an id by the next frame", true, false, {{300, "Spring"}}},
		{"still no id", false, false, {}},
		{"stopped before", true, true, {}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto actor = std::make_shared<StillActor>();
		transport().clear();
		// It plays on the server at once; nothing goes out yet.
		static_cast<void>(level().PlaySfx(actor.get(), "Spring", nullptr, Vorn::Vector3f(), false, 1, 0.5f, 1.0f));
		EXPECT_EQ(soundsSent().size(), 0u);
		// The sound waits in `_pendingSfx` because the actor has no id to put on the wire.
		ASSERT_EQ(level()._pendingSfx.size(), 1u);
		if (c.stoppedBefore) {
			// A stop takes back only the sound with the same identifier. "Other" leaves the
			// waiting entry alone, and "Spring" removes it.
			level().StopSfx(actor.get(), "Other", nullptr);
			EXPECT_EQ(level()._pendingSfx.size(), 1u);
			level().StopSfx(actor.get(), "Spring", nullptr);
			EXPECT_EQ(level()._pendingSfx.size(), 0u);
		}
		if (c.idByNextFrame) {
			level().registerActor(actor.get(), 300);
		}
		// One frame settles the entry either way: it is sent if the actor has an id by now and
		// dropped if not. The list is empty afterwards in all three cases.
		_session->run->runFrames(1);
		EXPECT_EQ(soundsSent(), c.sent);
		EXPECT_EQ(level()._pendingSfx.size(), 0u);
		// The peer never heard of a sound that was taken back while waiting, so no StopSfx may go
		// out for it.
		EXPECT_EQ(transport().sentTo(peer, std::uint8_t(ServerPacketType::StopSfx)).size(), 0u);
		// A second frame shows that a sent sound isn't repeated and that a dropped one doesn't
		// turn up late.
		_session->run->runFrames(1);
		EXPECT_EQ(soundsSent(), c.sent);
		// The actor is freed at the end of this pass. A later actor could be given the same
		// address and would then inherit id 300 from a leftover entry, which would spoil the case
		// without an id.
		level()._remotingActors.erase(actor.get());
	}
}

TEST_F(MpLevelHandlerHooksTest, APlayersOwnSoundSkipsItsClientUnlessTheClientCannotPlayItItself)
{
	start(Role::Server, {1, 2});
	const Peer owner = joinPeer(PeerDescriptor::PlayerSpawned, 1);
	const Peer other = joinPeer(PeerDescriptor::PlayerSpawned);
	const Peer loading = joinPeer(PeerDescriptor::LevelLoaded);
	Player* player = level().GetPlayers()[1];
	// A player is named on the wire by its player index, so it needs no registerActor call and its
	// sounds go out at once.
	const std::uint32_t index = std::uint32_t(player->_playerIndex);
	const struct
	{
		const char* identifier;
		// The peers that must get the sound. The owner is left out for "Jump", which its client
		// plays by itself, but is included for "PickupGem".
		std::vector<Peer> reached;
	} cases[] = {
		{"Jump", {other}},
		{"PickupGem", {owner, other}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.identifier);
		transport().clear();
		static_cast<void>(level().PlaySfx(player, c.identifier, nullptr, Vorn::Vector3f(), false, 0, 1.0f, 0.75f));
		level().StopSfx(player, c.identifier, nullptr);
		for (const Peer& peer : {owner, other, loading}) {
			const bool reached = std::find(c.reached.begin(), c.reached.end(), peer) != c.reached.end();
			const std::vector<SentPacket> sent = transport().sentTo(peer);
			// 85 is the start of the sound and 94 its stop. The stop follows the same filter as
			// the start, so a peer gets both in that order or neither. `loading` gets neither,
			// since LevelLoaded isn't enough for sounds.
			ASSERT_EQ(typesOf(sent), reached ? (std::vector<std::uint8_t>{85, 94}) : std::vector<std::uint8_t>{});
			if (reached) {
				const auto played = decoded<Packets::Server::PlaySfx>(sent[0]);
				EXPECT_EQ(played.ActorId, index);
				EXPECT_EQ(played.Gain, 1.0f);
				EXPECT_EQ(played.Pitch, 0.75f);
				EXPECT_EQ(Testing::str(played.Identifier), c.identifier);
				const auto stopped = decoded<Packets::Server::StopSfx>(sent[1]);
				EXPECT_EQ(stopped.ActorId, index);
				EXPECT_EQ(Testing::str(stopped.Identifier), c.identifier);
			}
		}
	}
	EXPECT_EQ(level()._pendingSfx.size(), 0u);
}

TEST_F(MpLevelHandlerHooksTest, AnExitFollowsTheRulesThePlaylistAndItsFastBit)
{
	const struct
	{
		const char* name;
		ExitAction action;
		ExitType exit;
		const char* next;
		std::size_t playlist;
		std::int32_t index;
		/** -1: no `FadeOut`. */
		std::int32_t fadeFrames;
		// Only ":end" and ":credits" with a playlist move the index, and it wraps: with three
		// entries, 2 goes to 0 and 0 goes to 1. Without a playlist it stays at 0.
		std::int32_t indexAfter;
		bool levelChanges;
		std::vector<std::string> calls;
	} cases[] = {
		{"a normal exit", ExitAction::ChangeLevel, ExitType::Normal, "tests/next", 0, 0, 320, 0, true, {}},
		{"a fast exit", ExitAction::ChangeLevel, ExitType::Warp | ExitType::FastTransition, "tests/next", 0, 0, -1, 0, true, {}},
		{"the episode's end at the last of three", ExitAction::ChangeLevel, ExitType::Normal, ":end", 3, 2, 320, 0, true, {}},
		{"the credits in the middle of three", ExitAction::ChangeLevel, ExitType::Normal, ":credits", 3, 0, 320, 1, true, {}},
		{"the episode's end without a playlist", ExitAction::ChangeLevel, ExitType::Normal, ":end", 0, 0, 320, 0, true, {}},
		{"an ignored exit", ExitAction::Ignore, ExitType::Normal, "tests/next", 0, 0, -1, 0, false, {}},
		{"the end of the round", ExitAction::PlayerWins, ExitType::Normal, "tests/next", 0, 0, -1, 0, false, {"positions", "end 0"}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// `_configuration` lives through all the cases, so the entries of the case before must go
		// first. Default entries will do, because only their number matters here.
		_configuration.Playlist.clear();
		for (std::size_t i = 0; i < c.playlist; i++) {
			_configuration.Playlist.push_back(Zelk2::Multiplayer::PlaylistEntry{});
		}
		_configuration.PlaylistIndex = c.index;
		start(Role::Server);
		const Peer loaded = joinPeer(PeerDescriptor::LevelLoaded);
		const Peer authenticated = joinPeer(PeerDescriptor::Authenticated);
		level().setLevelState(7);
		// Replaces the rules that the level got at its start, so the case's action decides. This
		// has to come after start(), which builds a new level.
		level()._gameModeRules = std::make_unique<ExitRules>(c.action);
		transport().clear();

		level().BeginLevelChange(level().GetPlayers()[0], c.exit, c.next);

		EXPECT_EQ(level().calls, c.calls);
		EXPECT_EQ(level()._nextLevelType != ExitType::None, c.levelChanges);
		if (c.levelChanges) {
			EXPECT_EQ(Testing::str(level()._nextLevelName), c.next);
		}
		// Read from the manager, because the session moved on its own copy; `_configuration` still
		// holds the index from before.
		EXPECT_EQ(_session->manager.GetServerConfiguration().PlaylistIndex, c.indexAfter);
		EXPECT_EQ(level()._playlistLevelPending, c.playlist != 0);
		const std::vector<SentPacket> fades = transport().sentTo(loaded, std::uint8_t(ServerPacketType::FadeOut));
		if (c.fadeFrames < 0) {
			EXPECT_EQ(fades.size(), 0u);
		} else {
			ASSERT_EQ(fades.size(), 1u);
			EXPECT_EQ(decoded<Packets::Server::FadeOut>(fades[0]).Frames, c.fadeFrames);
		}
		EXPECT_EQ(transport().sentTo(authenticated).size(), 0u);
	}

	// A race's exit sends its player back to a start, where the warp counts a lap, and changes nothing else.
	start(Role::Server);
	// With a single start left there is only one place the warp can lead to, so the position
	// checked below is certain.
	level()._multiplayerSpawnPoints.clear();
	level()._multiplayerSpawnPoints.push_back(Zelk2::Multiplayer::MultiplayerSpawnPoint{Vorn::Vector2f(200.0f, 24.0f), 0});
	level().setLevelState(7);
	level()._gameModeRules = std::make_unique<ExitRules>(ExitAction::ReturnToSpawn);
	level().BeginLevelChange(level().GetPlayers()[0], ExitType::Normal, "tests/next");
	// The warp takes some frames to finish. The loop ends at the first recorded call, and the
	// limit of 120 keeps a warp that never comes from hanging the test.
	for (int frame = 0; frame < 120 && level().calls.empty(); frame++) {
		_session->run->runFrames(1);
	}
	EXPECT_EQ(level().calls, std::vector<std::string>{"warped 0 " + std::to_string(std::uint32_t(Zelk2::WarpFlags::CountsLap))});
	EXPECT_EQ(level().GetPlayers()[0]->_position.X, 200.0f);
	EXPECT_EQ(level()._nextLevelType, ExitType::None);

	// Outside a running round, without rules, with a change pending or on a client, an exit does nothing.
	const std::function<void(HooksLevel&)> without[] = {
		[](HooksLevel& level) { level.setLevelState(2); },
		[](HooksLevel& level) { level._gameModeRules.reset(); },
		[](HooksLevel& level) { level._nextLevelType = ExitType::Bonus; },
	};
	for (const auto& change : without) {
		start(Role::Server);
		const Peer loaded = joinPeer(PeerDescriptor::LevelLoaded);
		level().setLevelState(7);
		level()._gameModeRules = std::make_unique<ExitRules>(ExitAction::ChangeLevel);
		// Applied after a setup in which the exit would work, so the one thing changed is what
		// stops it.
		change(level());
		// The last change leaves Bonus pending. Comparing with the value from before shows that
		// the new exit doesn't replace it with Normal.
		const ExitType before = level()._nextLevelType;
		transport().clear();
		level().BeginLevelChange(level().GetPlayers()[0], ExitType::Normal, "tests/next");
		EXPECT_EQ(level()._nextLevelType, before);
		EXPECT_EQ(transport().sentTo(loaded).size(), 0u);
	}
	start(Role::Client);
	level().setLevelState(7);
	level()._gameModeRules = std::make_unique<ExitRules>(ExitAction::ChangeLevel);
	transport().clear();
	level().BeginLevelChange(level().GetPlayers()[0], ExitType::Normal, "tests/next");
	EXPECT_EQ(level()._nextLevelType, ExitType::None);
	EXPECT_EQ(transport().sent().size(), 0u);
}

namespace
{
	/** A level whose far right holds events of every kind the roles treat apart, out of the players' reach; its floor is a pit. */
	Fixtures::LevelFile eventLevel()
	{
		using LevelTesting::event;
		// A letter's place in its row is its tile: 'h' is character 49 of row 1, counted from 0,
		// so its event appears as "13@49,1:0" in the expected lists. Moving a letter means
		// changing those lists too.
		Fixtures::LevelFile level = LevelTesting::textLevel(
			{
				"............................................................",
				"..S..............................................hkcebw.rtAa",
				"...............................................uMNgGRx......",
				"############################################################",
			},
			{
				{'h', event(EventType::Hurt)},
				{'k', event(EventType::KillZone)},
				{'c', event(EventType::CameraLimit)},
				{'e', event(EventType::EndOfLevel)},
				{'b', event(EventType::ActivateBoss)},
				{'w', event(EventType::WeaponsControl)},
				{'r', event(EventType::RollingRockTrigger)},
				{'t', event(EventType::TriggerZone)},
				{'A', event(EventType::Airboard, {3})},
				{'a', event(EventType::Airboard, {9})},
				{'u', event(EventType::OneUpCollectible, {2})},
				{'M', event(EventType::MultiplayerStart, {0})},
				{'N', event(EventType::MultiplayerStart, {1})},
				{'g', event(EventType::GemCollectible, {2})},
				{'G', event(EventType::GemGiant)},
				{'R', event(EventType::GemRing)},
				{'x', event(EventType::GemCrate, {1, 1, 1, 1})},
			});
		level.levelFlags = 0x03;
		return level;
	}

	/** Every event of the map with its tile and first parameter, in the map's order. */
	std::vector<std::string> eventsOf(Zelk2::Events::EventMap& eventMap)
	{
		std::vector<std::string> events;
		eventMap.ForEachEvent([&](Zelk2::Events::EventMap::EventTile& tile, std::int32_t tx, std::int32_t ty) {
			// The player's start is skipped along with empty tiles, so the lists hold just the
			// events at the far right. An entry reads type, column, row and first parameter:
			// "63@58,1:3" is type 63 at column 58 of row 1 with parameter 3. Further parameters,
			// such as the crate's other three, aren't compared.
			if (tile.Type != EventType::Empty && tile.Type != EventType::PlayerStart) {
				events.push_back(std::to_string(int(tile.Type)) + "@" + std::to_string(tx) + "," + std::to_string(ty) + ":" + std::to_string(tile.Params[0]));
			}
			return true;
		});
		return events;
	}
}

TEST_F(MpLevelHandlerHooksTest, AClientLeavesTheServersEventsOutAndCooperationTurnsExtraLivesIntoCarrotsAndShortensAirboards)
{
	const std::vector<std::string> ownEvents = {"63@58,1:3", "63@59,1:9", "115@47,2:2", "2@48,2:0", "2@49,2:1", "108@50,2:2", "109@51,2:0",
		"110@52,2:0", "124@53,2:1"};
	// These all stand on row 1 to the left of the airboards at columns 58 and 59, which open the
	// other list. Putting this list in front of that one therefore gives the map's order, row by
	// row.
	const std::vector<std::string> serverEvents = {"13@49,1:0", "17@50,1:0", "19@51,1:0", "25@52,1:0", "27@53,1:0", "31@54,1:0", "66@56,1:0", "38@57,1:0"};
	// Takes the first list by value, so appending to it leaves the shared lists unchanged for the
	// next case.
	const auto with = [](std::vector<std::string> first, const std::vector<std::string>& then) {
		first.insert(first.end(), then.begin(), then.end());
		return first;
	};
	const struct
	{
		const char* name;
		Role role;
		MpGameMode mode;
		// Under Cooperation the extra life 115 with parameter 2 becomes 112 with parameter 1. The
		// airboard's 9 is cut to 4, while the one with 3 stays as it is.
		std::vector<std::string> events;
		bool pit;
	} cases[] = {
		{"a client", Role::Client, MpGameMode::Battle, ownEvents, false},
		{"a server in Battle", Role::Server, MpGameMode::Battle, with(serverEvents, ownEvents), true},
		{"a server in Cooperation", Role::Server, MpGameMode::Cooperation,
			with(serverEvents, {"63@58,1:3", "63@59,1:4", "112@47,2:1", "2@48,2:0", "2@49,2:1", "108@50,2:2", "109@51,2:0", "110@52,2:0", "124@53,2:1"}), true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		_configuration.GameMode = c.mode;
		start(c.role, eventLevel());
		Zelk2::Events::EventMap* eventMap = level().GetEventMap();
		ASSERT_NE(eventMap, nullptr);
		EXPECT_EQ(eventsOf(*eventMap), c.events);
		// Asks for a tile below the last row, where no event was placed: a server answers KillZone
		// for the pit, and a client finds nothing there.
		EXPECT_EQ(eventMap->GetEventByTile(3, eventMap->GetHeight() + 1, nullptr), c.pit ? EventType::KillZone : EventType::Empty);
		EXPECT_TRUE(level().GetDifficultyForLoading().MultiplayerEvents);
		if (c.role != Role::Server) {
			continue;
		}
		// The spawn points stand a tile's top 8 pixels higher; the treasure counts 10, 8, 8 and 17.
		ASSERT_EQ(level()._multiplayerSpawnPoints.size(), 2u);
		// The first start is at tile (48, 2), so its position is (1536, 56).
		EXPECT_EQ(level()._multiplayerSpawnPoints[0].Position, Vorn::Vector2f(48 * 32, 2 * 32 - 8));
		// The team comes from the event's first parameter, which is 1 for the second start.
		EXPECT_EQ(level()._multiplayerSpawnPoints[1].Team, 1);
		EXPECT_EQ(level()._totalTreasureInLevel, 10 + 8 + 8 + 17);
	}
}

TEST_F(MpLevelHandlerHooksTest, EachHookReachesThePeersOfItsFilterWithItsPayload)
{
	start(Role::Server);
	const Peer playing = joinPeer(PeerDescriptor::PlayerSpawned);
	const Peer lobby = joinPeer(PeerDescriptor::LevelSynchronized);
	const Peer loaded = joinPeer(PeerDescriptor::LevelLoaded);
	const Peer authenticated = joinPeer(PeerDescriptor::Authenticated);
	const auto actor = std::make_shared<StillActor>();
	level().registerActor(actor.get(), 300);
	const std::uint8_t rpcData[] = {9, 8, 7};

	const struct
	{
		const char* name;
		std::function<void()> hook;
		ServerPacketType type;
		// True when a peer in the LevelLoaded state gets the packet as well. That holds for the
		// remote call and the level text; the other hooks need a peer that is synchronized or has
		// spawned.
		bool levelLoadedEnough;
		// The exact bytes. Id 300 is a variable-length integer, 0xAC 0x02 (44 + 2 * 128). Signed
		// values are zigzag coded: tile 3, -2, 1 gives 6, 3, 2. Debris speed is first scaled by
		// 100, so 1.5 becomes 150 and then 300, whose bytes match the id's by chance, and -0.25
		// becomes -25 and then 49 (0x31). A sound's position drops its fraction: 10.9 gives 10,
		// sent as 20, and -3.5 gives -3, sent as 5. Gain and pitch are half floats, where 1.0 is
		// 0x3C00 with the low byte first.
		std::vector<std::uint8_t> payload;
	} cases[] = {
		{"a remote call", [&] { level().SendPacket(actor.get(), Haxel::Containers::ArrayView<const std::uint8_t>(rpcData, 3)); }, ServerPacketType::Rpc, true,
			{0xAC, 0x02, 9, 8, 7}},
		{"particle debris", [&] { level().HandleCreateParticleDebrisOnPerish(actor.get(), Zelk2::Actors::ParticleDebrisEffect(2), Vorn::Vector2f(1.5f, -0.25f)); },
			ServerPacketType::CreateDebris, false, {2, 0xAC, 0x02, 0xAC, 0x02, 0x31}},
		{"sprite debris", [&] { level().HandleCreateSpriteDebris(actor.get(), Zelk2::AnimState(5), 3); }, ServerPacketType::CreateDebris, false,
			{255, 0xAC, 0x02, 5, 6}},
		{"a common sound", [&] { static_cast<void>(level().PlayCommonSfx("Bonus", Vorn::Vector3f(10.9f, -3.5f, 0.0f), 1.0f, 1.0f)); },
			ServerPacketType::PlayCommonSfx, false, {20, 5, 0x00, 0x3C, 0x00, 0x3C, 5, 'B', 'o', 'n', 'u', 's'}},
		{"a trigger", [&] { level().SetTrigger(4, true); }, ServerPacketType::SetTrigger, false, {4, 1}},
		{"a level text", [&] { level().OverrideLevelText(3, "Hi"); }, ServerPacketType::LevelSetProperty, true, {10, 3, 2, 'H', 'i'}},
		{"the music", [&] { static_cast<void>(level().BeginPlayMusic("Music/boss", false, true)); }, ServerPacketType::LevelSetProperty, false,
			{11, 2, 10, 'M', 'u', 's', 'i', 'c', '/', 'b', 'o', 's', 's'}},
		{"a destructible tile", [&] { level().OnTileDestructed(3, -2, 1); }, ServerPacketType::AdvanceTileAnimation, false, {6, 3, 2}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		transport().clear();
		c.hook();
		for (const Peer& peer : {playing, lobby, loaded, authenticated}) {
			const bool reached = (peer == playing || peer == lobby || (peer == loaded && c.levelLoadedEnough));
			const std::vector<SentPacket> sent = transport().sentTo(peer);
			ASSERT_EQ(sent.size(), reached ? 1u : 0u);
			if (reached) {
				EXPECT_EQ(sent[0].Type, std::uint8_t(c.type));
				EXPECT_EQ(sent[0].Bytes, c.payload);
			}
		}
	}
	// The text is the level's own too; a text id beyond the table grows it.
	EXPECT_EQ(Testing::str(level().GetLevelText(3, -1, 0)), "Hi");
}

TEST_F(MpLevelHandlerHooksTest, AnActorWithoutNetworkIdIsNamedOnTheWireByNoneOfItsHooks)
{
	start(Role::Server);
	const Peer peer = joinPeer(PeerDescriptor::PlayerSpawned);
	const auto unknown = std::make_shared<StillActor>();
	const auto zero = std::make_shared<StillActor>();
	// Registered, but with id 0, which counts as having none. The hooks must treat it just like an
	// actor missing from the table.
	level().registerActor(zero.get(), 0);
	const std::uint8_t data[] = {1};
	for (ActorBase* actor : {static_cast<ActorBase*>(unknown.get()), static_cast<ActorBase*>(zero.get())}) {
		transport().clear();
		Testing::LogCapture log;
		level().SendPacket(actor, Haxel::Containers::ArrayView<const std::uint8_t>(data, 1));
		level().HandleCreateParticleDebrisOnPerish(actor, Zelk2::Actors::ParticleDebrisEffect(1), Vorn::Vector2f());
		level().HandleCreateSpriteDebris(actor, Zelk2::AnimState(1), 1);
		EXPECT_EQ(transport().sentTo(peer).size(), 0u);
		std::size_t warnings = 0;
		for (const Testing::LogRecord& record : log.records()) {
			warnings += (record.level == Haxel::TraceLevel::Warning && record.message == "Remote actor not found" ? 1 : 0);
		}
		// One warning for each of the three hooks, so none of them drops its packet silently.
		EXPECT_EQ(warnings, 3u);
	}

	// A client finds its mirror's id by walking its mirrors, and sends its call to the server.
	start(Role::Client);
	const auto mirror = std::make_shared<StillActor>();
	// This table runs from id to actor, the reverse of `_remotingActors`, so the level has to
	// search its values to find 812 for the mirror.
	level()._remoteActors.emplace(812u, mirror);
	transport().clear();
	level().SendPacket(mirror.get(), Haxel::Containers::ArrayView<const std::uint8_t>(data, 1));
	const std::vector<SentPacket> sent = transport().sent();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].Type, std::uint8_t(ClientPacketType::Rpc));
	const auto rpc = decoded<Packets::Rpc>(sent[0]);
	EXPECT_EQ(rpc.ActorId, 812u);
	EXPECT_EQ(std::vector<std::uint8_t>(rpc.Data.begin(), rpc.Data.end()), std::vector<std::uint8_t>{1});
	level()._remoteActors.clear();
}

TEST_F(MpLevelHandlerHooksTest, ATextLongerThanTheClientsTakeIsRefusedWithAWarningAndTheLargestIsSent)
{
	start(Role::Server);
	// The name is part of the chat line's length, so it must be the same as the one in
	// `chatMarkup`.
	_session->manager.GetOrCreateLocalPeerDescriptor(0)->PlayerName = "Host";
	const Peer peer = joinPeer(PeerDescriptor::PlayerSpawned);
	const auto actor = std::make_shared<StillActor>();
	level().registerActor(actor.get(), 300);
	// The host's chat line carries its colour marks and name around the typed line.
	const std::size_t chatMarkup = std::string("\f[c:#907060]Host:\f[/c] ").size();

	const struct
	{
		const char* name;
		const char* packet;
		std::size_t length;
		// The limit quoted in the warning. It differs from `length` only for the chat line, where
		// the 23 bytes of colour marks, name and space take their share: the typed text may have
		// at most the bound less 23.
		std::uint32_t bound;
		std::function<void(const std::string&)> send;
	} cases[] = {
		{"a sound", "PlaySfx", Packets::MaxSoundNameLength, Packets::MaxSoundNameLength,
			[&](const std::string& text) { static_cast<void>(level().PlaySfx(actor.get(), Testing::view(text), nullptr, Vorn::Vector3f(), false, 0, 1.0f, 1.0f)); }},
		{"a common sound", "PlayCommonSfx", Packets::MaxSoundNameLength, Packets::MaxSoundNameLength,
			[&](const std::string& text) { static_cast<void>(level().PlayCommonSfx(Testing::view(text), Vorn::Vector3f(), 1.0f, 1.0f)); }},
		{"a level text", "LevelSetProperty", Packets::MaxLevelTextLength, Packets::MaxLevelTextLength,
			[&](const std::string& text) { level().OverrideLevelText(5, Testing::view(text)); }},
		{"a music path", "LevelSetProperty", Packets::MaxAssetPathLength, Packets::MaxAssetPathLength,
			[&](const std::string& text) { static_cast<void>(level().BeginPlayMusic(Testing::view(text), false, false)); }},
		{"a chat line", "ChatMessage", Packets::MaxMessageLength - chatMarkup, Packets::MaxMessageLength,
			[&](const std::string& text) { static_cast<void>(level().HandleConsoleCommand(Testing::view(text))); }},
	};
	for (const auto& c : cases) {
		// The largest text goes first, so it is already stored when the longer one is refused. The
		// check of the level text after the loop depends on this order.
		for (const std::size_t extra : {0u, 1u}) {
			SCOPED_TRACE(std::string(c.name) + (extra != 0 ? ", a byte longer" : ", the largest"));
			const std::string text(c.length + extra, 'm');
			transport().clear();
			Testing::LogCapture log;
			c.send(text);
			EXPECT_EQ(transport().sentTo(peer).size(), extra == 0 ? 1u : 0u);
			if (extra == 0) {
				EXPECT_FALSE(log.contains(Haxel::TraceLevel::Warning, "[MP] ServerPacketType::"));
				continue;
			}
			// The warning counts the text as it would be sent. For the chat line that includes the
			// markup: (bound - 23 + 1) + 23 is again bound + 1.
			const std::size_t sentLength = c.bound + 1;
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, std::string("[MP] ServerPacketType::") + c.packet + " - Text of " + std::to_string(sentLength) +
																	 " bytes is longer than the " + std::to_string(c.bound) + " bytes a client takes, not sent"));
		}
	}
	// The host keeps what its clients got: the refused level text was not stored.
	EXPECT_EQ(Testing::str(level().GetLevelText(5, -1, 0)).size(), Packets::MaxLevelTextLength);
	// The refused sound wasn't put in the queue either, so no later frame tries to send it again.
	EXPECT_EQ(level()._pendingSfx.size(), 0u);
}
