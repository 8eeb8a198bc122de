// The server's answers to a joining client's packets, fed through the level's one entry on the test
// transport: the lobby a loaded level is shown, the check of the client's files against the level's
// list with its kicks, the character the client chooses, and, for a peer whose player stands in a
// running level, its key reports, weapon, character, spectating and team requests, its race laps and
// its calls to the server's actors.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/RecordingTransport.h"

#include <Shared/Base/Format.h>
#include <Shared/IO/Stream.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using MultiplayerTesting::payloadOf;
using MultiplayerTesting::viewOf;
using Haxel::Containers::ArrayView;
using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using MultiplayerTesting::SentPacket;
using Zelk2::Actors::Multiplayer::MpPeerPlayer;
using Zelk2::Multiplayer::AssetType;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PacketReadResult;
using Zelk2::Multiplayer::PacketWriter;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerPacketType;
namespace Packets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	/** The server's level with the state its handlers read in the test's hands. */
	class TestLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		// Replaces the whole list, so a test states what the client's answer is compared with,
		// without loading a level.
		void setRequiredAssets(const std::vector<RequiredAsset>& assets)
		{
			_requiredAssets.clear();
			for (const RequiredAsset& asset : assets) {
				_requiredAssets.push_back(asset);
			}
		}
		std::int32_t bossHealth() const
		{
			return _bossHealth;
		}
		void setBossHealth(std::int32_t health)
		{
			_bossHealth = health;
		}
		// Enters the actor under an id of the test's choosing, where AddActor would pick one. Only
		// the raw pointer is passed, so the caller keeps the actor alive for as long as it is
		// called.
		void addRemotingActor(Zelk2::Actors::ActorBase* actor, std::uint32_t id)
		{
			Vorn::SpinLock::Guard guard(_lock);
			_remotingActors.emplace(actor, RemotingActorInfo{id});
		}

		/** The number of missing files of each stream started, in order. */
		std::vector<std::size_t> streams;

	protected:
		// Notes how many files would be sent and reports success, so the handler goes on as if a
		// stream had begun while no thread starts and no file is opened.
		bool StartAssetStreaming(const Peer& peer, std::shared_ptr<PeerDescriptor> descriptor, Haxel::Containers::SmallVector<const RequiredAsset*, 6>&& missing) override
		{
			static_cast<void>(peer);
			static_cast<void>(descriptor);
			streams.push_back(missing.size());
			return true;
		}
		/** The players are the server's copies of remote participants, as a joining peer's are. */
		std::shared_ptr<Zelk2::Actors::Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			// startWithPeerPlayer casts the level's player to this type, and would fail with any
			// other.
			return std::make_shared<MpPeerPlayer>();
		}
	};

	/** An actor that keeps what its remote calls leave for it to read. */
	class CalledActor : public Zelk2::Actors::ActorBase
	{
	public:
		// Reads to the end of the stream, so bytes too many or too few show in `received`. A call
		// that carries no bytes still counts.
		void OnRpcReceived(Haxel::IO::Stream& src) override
		{
			std::uint8_t byte = 0;
			while (src.Read(&byte, 1) == 1) {
				received.push_back(byte);
			}
			calls++;
		}

		std::vector<std::uint8_t> received;
		std::int32_t calls = 0;
	};

	// A packet that cannot be read fails the test but does not stop it, and what was read so far
	// is returned.
	template<class TPacket>
	TPacket read(const SentPacket& sent)
	{
		TPacket packet;
		EXPECT_EQ(Packets::ReadPacket(viewOf(sent.Bytes), packet), PacketReadResult::Read);
		return packet;
	}

	// Puts the peer into the text with the library's own formatting, so the result can be matched
	// against the lines the handlers log.
	std::string peerLine(const char* format, const Peer& peer)
	{
		const Haxel::Containers::String line = Haxel::format(format, peer);
		return std::string(line.data(), line.size());
	}

	/** The frame number the key reports see. */
	std::uint32_t testFrame = 0;

	// Every test gets its own server and a level that has not been started; the ones that need a
	// player call startWithPeerPlayer first. A packet goes in through receive(), but much of what
	// it causes is put off to the next frame, so a test sees that part only after runCallbacks().
	class MpLevelHandlerClientPacketsTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.WelcomeMessage = "Hello there";
			ASSERT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));
			_run = std::make_unique<LevelTesting::HeadlessLevel<TestLevel>>(&_manager);
			ASSERT_TRUE(_run->level->IsServer());
		}
		void TearDown() override
		{
			// The source is static and would otherwise stay in place for the tests that follow.
			MpLevelHandler::SetFrameNumberSource(nullptr);
			// The level works with the manager it was given, so it goes first.
			_run.reset();
			_manager.Dispose();
		}

		TestLevel& level()
		{
			return *_run->level;
		}
		// The manager's own configuration and not a copy, so a change counts for the next packet.
		Zelk2::Multiplayer::ServerConfiguration& configuration()
		{
			return _manager.GetServerConfiguration();
		}
		/** A peer connected to the server, authenticated, in `state`. */
		std::shared_ptr<PeerDescriptor> joinPeer(Peer& peer, std::uint32_t state)
		{
			peer = _transport.makeEnetPeer();
			EXPECT_TRUE(_transport.connect(peer).IsSuccessful());
			std::shared_ptr<PeerDescriptor> descriptor = _manager.GetPeerDescriptor(peer);
			EXPECT_NE(descriptor, nullptr);
			if (descriptor != nullptr) {
				descriptor->PlayerName = "Tester";
				descriptor->IsAuthenticated = true;
				// Set directly, so a test can begin at any point of the joining without the
				// packets that lead there.
				descriptor->LevelState = state;
			}
			return descriptor;
		}
		/**
			Starts a level whose one player is the copy of a peer's player: the peer has spawned, and the
			player's id is 0.
		*/
		void startWithPeerPlayer()
		{
			_content.writeLevel("tests/arena", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			// The level starts before the peer joins, because a starting level puts the peers it
			// finds back to Authenticated, and this one has to stay spawned.
			ASSERT_TRUE(_run->start(LevelTesting::levelRecord("tests/arena")));
			ASSERT_FALSE(level().GetPlayers().empty());
			_player = static_cast<MpPeerPlayer*>(level().GetPlayers()[0]->CastTo(MpPeerPlayer::TypeId));
			ASSERT_NE(_player, nullptr);
			_descriptor = joinPeer(_peer, PeerDescriptor::PlayerSpawned);
			ASSERT_NE(_descriptor, nullptr);
			// Both directions are linked: the handlers go from the peer's descriptor to its
			// player, and the player back to its descriptor.
			_descriptor->Player = _player;
			_descriptor->PreferredPlayerType = 1;
			_player->_peerDescriptor = _descriptor;
			// The tests below write 0 as the player's id in their packets, so another index would
			// have them all ignored.
			ASSERT_EQ(_player->_playerIndex, 0);
		}

		// The type travels beside the payload, so the payload starts with the packet's first
		// field.
		bool receive(const Peer& peer, ClientPacketType type, const std::vector<std::uint8_t>& payload)
		{
			return level().OnPacketReceived(peer, std::uint8_t(type), viewOf(payload));
		}
		/** `payload` from the peer of the level's player, then the next frame's start, where its action runs. */
		void receiveAndRun(ClientPacketType type, const std::vector<std::uint8_t>& payload)
		{
			EXPECT_TRUE(receive(_peer, type, payload));
			_run->root.runCallbacks();
		}

		RecordingHandler _handler;
		NetworkManager _manager;
		// Takes the manager when it is built, so it must be declared after it.
		RecordingTransport _transport{_manager};
		LevelTesting::LevelContent _content;
		std::unique_ptr<LevelTesting::HeadlessLevel<TestLevel>> _run;
		Peer _peer;
		std::shared_ptr<PeerDescriptor> _descriptor;
		// Owned by the level, so it is valid only until _run is reset.
		MpPeerPlayer* _player = nullptr;
	};
}

TEST_F(MpLevelHandlerClientPacketsTest, ALoadedLevelShowsTheLobbyUntilACharacterIsChosen)
{
	Peer peer;
	std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::LoadingLevel);
	ASSERT_NE(descriptor, nullptr);
	level().setBossHealth(40);

	// Twice without a character: the lobby each time, the state raised once.
	for (int report = 0; report < 2; report++) {
		SCOPED_TRACE(report);
		// The bit 0x02 of the report turns the ledge climb on. The first report raises the state
		// from LoadingLevel to LevelLoaded, and the second finds it there and leaves it.
		EXPECT_TRUE(receive(peer, ClientPacketType::LevelReady, {0x02}));
		EXPECT_EQ(descriptor->LevelState.load(), std::uint32_t(PeerDescriptor::LevelLoaded));
		EXPECT_TRUE(descriptor->EnableLedgeClimb);
	}
	const std::vector<SentPacket> lobbies = _transport.sentTo(peer, std::uint8_t(ServerPacketType::ShowInGameLobby));
	ASSERT_EQ(lobbies.size(), 2u);
	for (const SentPacket& sent : lobbies) {
		const auto lobby = read<Packets::Server::ShowInGameLobby>(sent);
		EXPECT_EQ(lobby.Flags, 7);
		EXPECT_EQ(lobby.AllowedPlayerTypes, 7);
		EXPECT_EQ(std::string(lobby.WelcomeMessage.data(), lobby.WelcomeMessage.size()), "Hello there");
	}
	// The boss bar goes to the peers again with the next frame.
	EXPECT_EQ(level().bossHealth(), 40);
	// The value is still 40 right after the packets, so the reset is an action put off to the
	// frame and not part of receiving.
	_run->root.runCallbacks();
	EXPECT_EQ(level().bossHealth(), -1);

	// With a character chosen, no lobby; before its assets were checked, a warning and nothing else.
	_transport.clear();
	descriptor->PreferredPlayerType = 2;
	EXPECT_TRUE(receive(peer, ClientPacketType::LevelReady, {0x00}));
	// The report's flags are taken over without a lobby too: 0x00 clears what 0x02 had set.
	EXPECT_FALSE(descriptor->EnableLedgeClimb);
	// With the character taken away again, only the peer's state can be what holds the lobby back.
	descriptor->PreferredPlayerType = 0;
	descriptor->LevelState = PeerDescriptor::Authenticated;
	Testing::LogCapture log;
	EXPECT_TRUE(receive(peer, ClientPacketType::LevelReady, {0x02}));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "- Peer is in state 1"));
	EXPECT_EQ(descriptor->LevelState.load(), std::uint32_t(PeerDescriptor::Authenticated));
	// Nothing was sent since the transport was cleared, which covers the report with a character
	// and the one in the wrong state.
	EXPECT_TRUE(_transport.sentTo(peer).empty());

	// A configured text longer than a client reads is cut before a character it would split: the lobby still shows.
	const std::string welcome = std::string(4095, 'w') + "\xC3\xA9 and more";
	// The accented letter takes the bytes 4096 and 4097, so a cut after 4096 bytes would leave
	// half of it. The text therefore ends after the 4095 letters before it.
	_manager.GetServerConfiguration().WelcomeMessage = Haxel::Containers::StringView(welcome.data(), welcome.size());
	descriptor->LevelState = PeerDescriptor::LevelLoaded;
	EXPECT_TRUE(receive(peer, ClientPacketType::LevelReady, {0x00}));
	const std::vector<SentPacket> cut = _transport.sentTo(peer, std::uint8_t(ServerPacketType::ShowInGameLobby));
	ASSERT_EQ(cut.size(), 1u);
	const auto lobby = read<Packets::Server::ShowInGameLobby>(cut[0]);
	EXPECT_EQ(std::string(lobby.WelcomeMessage.data(), lobby.WelcomeMessage.size()), std::string(4095, 'w'));
}

TEST_F(MpLevelHandlerClientPacketsTest, AnAssetAnswerIsCheckedAgainstTheLevelsList)
{
	level().setRequiredAssets({{AssetType::Level, 0x1234ABCDu, "tests/arena", "/srv/arena.qzl", 100},
		{AssetType::TileSet, 0x00C0FFEEu, "Fixture", "/srv/Fixture.qzt", 2000}});
	// The fields are type, name, size and checksum, and both answers agree with the list above in
	// all four. The cases change one of them at a time.
	const Packets::Client::AssetAnswer arena{std::uint8_t(AssetType::Level), "tests/arena", 100, 0x1234ABCDu};
	const Packets::Client::AssetAnswer tiles{std::uint8_t(AssetType::TileSet), "Fixture", 2000, 0x00C0FFEEu};
	// One byte above the limit of 512 that its case is about.
	const std::string longPath(513, 'p');

	// A malformed answer always leads to a kick. A well-formed one loads the level at once when
	// nothing is missing; otherwise it starts a stream if the server allows streaming, or ends in
	// a kick if not.
	const struct
	{
		const char* what;
		std::vector<Packets::Client::AssetAnswer> answers;
		bool streaming;
		/** Missing files, or -1 for a malformed answer. */
		int missing;
		std::optional<Reason> kick;
		bool loadLevel;
	} cases[] = {
		{"every file matches", {arena, tiles}, false, 0, std::nullopt, true},
		{"one answer short", {arena}, false, -1, Reason::InvalidParameter, false},
		{"one too many", {arena, tiles, tiles}, false, -1, Reason::InvalidParameter, false},
		{"a file not asked for", {arena, {std::uint8_t(AssetType::TileSet), "Other", 2000, 0x00C0FFEEu}}, false, -1, Reason::InvalidParameter, false},
		{"a known name of another type", {arena, {std::uint8_t(AssetType::Music), "Fixture", 2000, 0x00C0FFEEu}}, false, -1, Reason::InvalidParameter, false},
		{"a path above 512 bytes", {{std::uint8_t(AssetType::Level), Haxel::Containers::StringView(longPath.data(), longPath.size()), 100, 0}, tiles}, true, -1,
			Reason::InvalidParameter, false},
		{"another checksum, streaming off", {arena, {std::uint8_t(AssetType::TileSet), "Fixture", 2000, 1}}, false, 1, Reason::AssetStreamingNotAllowed, false},
		{"another checksum, streaming on", {arena, {std::uint8_t(AssetType::TileSet), "Fixture", 2000, 1}}, true, 1, std::nullopt, false},
		{"none held, streaming on", {{std::uint8_t(AssetType::Level), "tests/arena", 0, 0}, {std::uint8_t(AssetType::TileSet), "Fixture", 0, 0}}, true, 2,
			std::nullopt, false},
		{"another size, streaming on", {{std::uint8_t(AssetType::Level), "tests/arena", 101, 0x1234ABCDu}, tiles}, true, 1, std::nullopt, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		configuration().AllowAssetStreaming = c.streaming;
		// Each case needs a new peer, because an answer moves the peer to LoadingLevel and a
		// second one would be refused.
		Peer peer;
		std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::Authenticated);
		ASSERT_NE(descriptor, nullptr);
		level().streams.clear();
		Packets::Client::ValidateAssetsResponse answer;
		for (const Packets::Client::AssetAnswer& entry : c.answers) {
			answer.Assets.push_back(entry);
		}
		Testing::LogCapture log;
		EXPECT_TRUE(receive(peer, ClientPacketType::ValidateAssetsResponse, payloadOf(answer)));

		// The peer has answered, whatever the answer says.
		EXPECT_EQ(descriptor->LevelState.load(), std::uint32_t(PeerDescriptor::LoadingLevel));
		// Compared as equal, so the warning must also be absent for a well-formed answer.
		EXPECT_EQ(log.contains(Haxel::TraceLevel::Warning, peerLine("[MP] ClientPacketType::ValidateAssetsResponse [{}] - Malformed packet", peer)), c.missing < 0);
		if (c.missing >= 0) {
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info,
				peerLine("[MP] ClientPacketType::ValidateAssetsResponse [{}] - ", peer) + std::to_string(c.missing) + " missing assets"));
		}
		const std::vector<MultiplayerTesting::KickRecord> kicks = _transport.kicks();
		std::vector<Reason> kicked;
		for (const MultiplayerTesting::KickRecord& kick : kicks) {
			// The transport still holds the kicks of the earlier cases, so only those of this
			// case's peer are taken.
			if (kick.Target == peer) {
				kicked.push_back(kick.KickReason);
			}
		}
		EXPECT_EQ(kicked, c.kick.has_value() ? std::vector<Reason>{*c.kick} : std::vector<Reason>{});
		EXPECT_EQ(_transport.sentTo(peer, std::uint8_t(ServerPacketType::LoadLevel)).size(), c.loadLevel ? 1u : 0u);
		// Streaming must be allowed and a file missing; the -1 of a malformed answer fails the
		// second condition. With no file held, one stream of 2 files starts. With all files held,
		// none does.
		const bool streamed = (c.streaming && c.missing > 0);
		EXPECT_EQ(level().streams, streamed ? std::vector<std::size_t>{std::size_t(c.missing)} : std::vector<std::size_t>{});
	}

	// A second answer is refused whatever it says.
	Peer peer;
	std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::LoadingLevel);
	ASSERT_NE(descriptor, nullptr);
	// The cases above left packets and kicks behind, and the checks at the end want neither.
	_transport.clear();
	Packets::Client::ValidateAssetsResponse answer;
	answer.Assets.push_back(arena);
	answer.Assets.push_back(tiles);
	Testing::LogCapture log;
	EXPECT_TRUE(receive(peer, ClientPacketType::ValidateAssetsResponse, payloadOf(answer)));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, peerLine("[MP] ClientPacketType::ValidateAssetsResponse [{}] - Invalid state (2)", peer)));
	// Both files match, yet LoadLevel is not sent again.
	EXPECT_TRUE(_transport.sent().empty());
	EXPECT_TRUE(_transport.kicks().empty());
}

TEST_F(MpLevelHandlerClientPacketsTest, AClientChoosesItsCharacterBeforeItSpawns)
{
	// The packet holds the character, then the team. A peer whose level state was sent moves on to
	// ReadyToSpawn, while one that has only loaded the level keeps its state and just has its
	// choice noted. A refused packet changes nothing, so its row shows the starting values: type 0
	// and team 2.
	const struct
	{
		const char* what;
		std::uint32_t state;
		bool teamLocked;
		Packets::Client::PlayerReady packet;
		const char* warning;
		std::uint8_t type;
		std::uint8_t team;
		std::uint32_t stateAfter;
	} cases[] = {
		{"the level state was sent", PeerDescriptor::LevelSynchronized, false, {2, 255}, nullptr, 2, 255, PeerDescriptor::ReadyToSpawn},
		{"the level is loaded", PeerDescriptor::LevelLoaded, false, {3, 1}, nullptr, 3, 1, PeerDescriptor::LevelLoaded},
		{"a team locked by an administrator", PeerDescriptor::LevelSynchronized, true, {1, 0}, nullptr, 1, 2, PeerDescriptor::ReadyToSpawn},
		{"no character", PeerDescriptor::LevelSynchronized, false, {0, 1}, "] - Invalid preferred player type", 0, 2, PeerDescriptor::LevelSynchronized},
		{"beyond the characters", PeerDescriptor::LevelSynchronized, false, {4, 1}, "] - Invalid preferred player type", 0, 2, PeerDescriptor::LevelSynchronized},
		{"already spawned", PeerDescriptor::PlayerSpawned, false, {1, 1}, "] - Invalid state", 0, 2, PeerDescriptor::PlayerSpawned},
		{"still loading", PeerDescriptor::LoadingLevel, false, {1, 1}, "] - Invalid state", 0, 2, PeerDescriptor::LoadingLevel},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Peer peer;
		std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, c.state);
		ASSERT_NE(descriptor, nullptr);
		descriptor->IsTeamLocked = c.teamLocked;
		// None of the packets asks for team 2, so it is still there afterwards only if the
		// request's team was not taken.
		descriptor->PreferredTeam = 2;
		Testing::LogCapture log;
		EXPECT_TRUE(receive(peer, ClientPacketType::PlayerReady, payloadOf(c.packet)));
		// The choice is applied here and not while the packet is received, so the checks have to
		// come after it.
		_run->root.runCallbacks();

		EXPECT_EQ(descriptor->PreferredPlayerType, c.type);
		EXPECT_EQ(descriptor->PreferredTeam, c.team);
		EXPECT_EQ(descriptor->LevelState.load(), c.stateAfter);
		// Left open before the closing bracket, because the expected warnings begin with it.
		const std::string prefix = peerLine("[MP] ClientPacketType::PlayerReady [{}", peer);
		if (c.warning != nullptr) {
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, prefix + c.warning));
			// The warning is the only line, so a refused packet is not also logged as accepted.
			EXPECT_EQ(log.records().size(), 1u);
		} else {
			EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 0u);
			// The line names the team asked for: with the locked team it says 0, although the
			// descriptor keeps 2.
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, prefix + "] - name: \"Tester\", type: " + std::to_string(c.packet.PreferredPlayerType) +
																	", team: " + std::to_string(c.packet.PreferredTeam)));
		}
	}
}

TEST_F(MpLevelHandlerClientPacketsTest, AReadyPeerThatTheSynchronisationMovedOnMeanwhileIsNoFault)
{
	// The packet is read on the network thread; before its change runs, the synchronisation of the
	// main thread may take the loaded peer on to spawning, and spawn it.
	for (const std::uint32_t movedTo : {std::uint32_t(PeerDescriptor::ReadyToSpawn), std::uint32_t(PeerDescriptor::PlayerSpawned)}) {
		SCOPED_TRACE(movedTo);
		Peer peer;
		std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, PeerDescriptor::LevelLoaded);
		ASSERT_NE(descriptor, nullptr);
		Testing::LogCapture log;
		Packets::Client::PlayerReady packet = {1, 255};
		EXPECT_TRUE(receive(peer, ClientPacketType::PlayerReady, payloadOf(packet)));
		// Placed between the receiving and the callbacks, this plays the main thread's change
		// while the packet's action is waiting.
		descriptor->LevelState = movedTo;
		_run->root.runCallbacks();

		// The waiting action must not take the peer back to an earlier state.
		EXPECT_EQ(descriptor->LevelState.load(), movedTo);
		// A peer that has spawned before its packet is read gets a warning, as the test above
		// shows. Here the state was right when the packet was read, so there is none.
		EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 0u);
	}
}

TEST_F(MpLevelHandlerClientPacketsTest, KeyReportsWithinAFrameKeepTheEarlierFramesPreviousMask)
{
	startWithPeerPlayer();
	// The function reads the global testFrame and captures nothing, so each report can set the
	// frame it is to be seen in.
	MpLevelHandler::SetFrameNumberSource([]() { return testFrame; });
	// The reports build on one another, so their order matters. The mask with bit 32 set shows
	// that all 64 bits survive: cut to 32 bits it would read 0x02. The last row is the first valid
	// report of frame 12 and gets 0x04 as its previous mask, so the report for id 5 before it did
	// not count as that frame's first.
	const struct
	{
		std::uint32_t frame;
		std::uint32_t actorId;
		std::uint64_t mask;
		std::uint64_t pressed;
		std::uint64_t previous;
	} reports[] = {
		{10, 0, 0x01, 0x01, 0x00},
		// Two more in the same frame: the current mask changes, the previous one stays.
		{10, 0, 0x03, 0x03, 0x00},
		{10, 0, 0x100000002ull, 0x100000002ull, 0x00},
		// The next frame takes the last mask of the earlier one as its previous.
		{11, 0, 0x04, 0x04, 0x100000002ull},
		// Another player's id changes nothing.
		{12, 5, 0xFF, 0x04, 0x100000002ull},
		{12, 0, 0x00, 0x00, 0x04},
	};
	for (const auto& r : reports) {
		SCOPED_TRACE(r.mask);
		// Set before the packet goes in, so that neither the receiving nor the action sees the old
		// frame.
		testFrame = r.frame;
		receiveAndRun(ClientPacketType::PlayerKeyPress, payloadOf(Packets::Client::PlayerKeyPress{r.actorId, r.mask}));
		EXPECT_EQ(_player->_pressedActions, r.pressed);
		EXPECT_EQ(_player->_previousPressedActions, r.previous);
	}
}

TEST_F(MpLevelHandlerClientPacketsTest, AWeaponTheClientCannotSelectIsAnsweredWithTheCurrentOne)
{
	startWithPeerPlayer();
	// Weapon 3 gets ammunition and weapon 5 none, so the same request is granted for one and
	// refused for the other.
	_player->_inventory.weaponAmmo[3] = 256;
	_player->_inventory.weaponAmmo[5] = 0;
	const struct
	{
		std::uint8_t weapon;
		std::uint8_t current;
		std::uint8_t reason;
	} cases[] = {
		// The player's copy on the server confirms every selection it makes.
		{3, 3, 1},
		{10, 3, 2},
		{255, 3, 2},
		{5, 3, 2},
	};
	// The rows share one player: the first selects weapon 3, and that is the current weapon the
	// refused ones are answered with.
	for (const auto& c : cases) {
		SCOPED_TRACE(int(c.weapon));
		_transport.clear();
		receiveAndRun(ClientPacketType::PlayerChangeWeapon, payloadOf(Packets::Client::PlayerChangeWeapon{0, c.weapon}));
		EXPECT_EQ(std::uint8_t(_player->_currentWeapon), c.current);
		const std::vector<SentPacket> answers = _transport.sentTo(_peer, std::uint8_t(ServerPacketType::PlayerChangeWeapon));
		// A granted request is answered as well, with reason 1, and a refused one with reason 2.
		// In both cases the answer names the weapon the server holds, so the client can follow it.
		ASSERT_EQ(answers.size(), 1u);
		const auto answer = read<Packets::Server::PlayerChangeWeapon>(answers[0]);
		EXPECT_EQ(answer.ActorId, 0u);
		EXPECT_EQ(answer.Weapon, c.current);
		EXPECT_EQ(answer.Reason, c.reason);
	}
	// A request naming another player's id is not this peer's to make.
	_transport.clear();
	receiveAndRun(ClientPacketType::PlayerChangeWeapon, payloadOf(Packets::Client::PlayerChangeWeapon{1, 10}));
	// Not even a correction goes out, unlike for a weapon that cannot be selected.
	EXPECT_TRUE(_transport.sent().empty());
}

TEST_F(MpLevelHandlerClientPacketsTest, ACharacterChangeTakesOnlyAnAllowedType)
{
	startWithPeerPlayer();
	// One bit for each character, counted from type 1: 0x03 allows types 1 and 2, and type 3 would
	// need the bit 0x04.
	configuration().AllowedPlayerTypes = 0x03;
	// The preferred type begins at 1, set by startWithPeerPlayer, and carries over from row to
	// row. Types 0 and 4 lie outside the range and are called invalid, while 3 is a real type that
	// the configuration forbids. The last row asks for type 1 under another player's id, so the 2
	// of the row before must remain.
	const struct
	{
		std::uint32_t actorId;
		std::uint8_t type;
		const char* line;
		Haxel::TraceLevel level;
		std::uint8_t preferred;
	} cases[] = {
		{0, 3, "[MP] ClientPacketType::PlayerChangeCharacter [{}] - Player type 3 not allowed", Haxel::TraceLevel::Warning, 1},
		{0, 0, "[MP] ClientPacketType::PlayerChangeCharacter [{}] - Invalid player type", Haxel::TraceLevel::Warning, 1},
		{0, 4, "[MP] ClientPacketType::PlayerChangeCharacter [{}] - Invalid player type", Haxel::TraceLevel::Warning, 1},
		{0, 2, "Player 0 \"Tester\" [{}] changing character to 2", Haxel::TraceLevel::Info, 2},
		{7, 1, nullptr, Haxel::TraceLevel::Info, 2},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(int(c.type));
		Testing::LogCapture log;
		receiveAndRun(ClientPacketType::PlayerChangeCharacter, payloadOf(Packets::Client::PlayerChangeCharacter{c.actorId, c.type}));
		EXPECT_EQ(_descriptor->PreferredPlayerType, c.preferred);
		if (c.line != nullptr) {
			EXPECT_TRUE(log.contains(c.level, peerLine(c.line, _peer)));
		} else {
			// A request for another id is dropped without a line in the log.
			EXPECT_TRUE(log.records().empty());
		}
	}
}

TEST_F(MpLevelHandlerClientPacketsTest, APlayerSpectatesWhenTheServerAllowsIt)
{
	startWithPeerPlayer();
	// The steps run in order on one player, each from the state the one before left. The first
	// asks while spectating is switched off and must leave 0, without a line in the log.
	const struct
	{
		bool enabled;
		std::uint8_t request;
		std::uint8_t stateAfter;
		const char* line;
	} steps[] = {
		{false, 1, 0, nullptr},
		// A spectator at its own request.
		{true, 1, 2, "Player 0 \"Tester\" [{}] started spectating"},
		// A request for what the player does already changes nothing; any value but 0 starts.
		{true, 7, 2, nullptr},
		{true, 0, 0, "Player 0 \"Tester\" [{}] stopped spectating"},
		{true, 0, 0, nullptr},
	};
	for (const auto& s : steps) {
		SCOPED_TRACE(int(s.request));
		configuration().EnableSpectate = s.enabled;
		Testing::LogCapture log;
		receiveAndRun(ClientPacketType::PlayerSpectateRequest, payloadOf(Packets::Client::PlayerSpectateRequest{0, s.request}));
		// Only the low four bits are compared, so the check says nothing of the bits above them.
		EXPECT_EQ(_descriptor->SpectateState & 0x0F, s.stateAfter);
		if (s.line != nullptr) {
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, peerLine(s.line, _peer)));
		} else {
			// A request that changes nothing must not be logged as a change either.
			EXPECT_EQ(log.count(Haxel::TraceLevel::Info), 0u);
		}
	}
}

TEST_F(MpLevelHandlerClientPacketsTest, ATeamChangeIsRefusedUntilTheRoundHasTeams)
{
	startWithPeerPlayer();
	Testing::LogCapture log;
	// This packet carries only the team and no player id, so the player is found through the peer
	// that sent it.
	receiveAndRun(ClientPacketType::PlayerChangeTeamRequest, payloadOf(Packets::Client::PlayerChangeTeamRequest{1}));
	// The request is logged before its outcome is known, so the line is there for a refused one
	// too.
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, peerLine("Player 0 \"Tester\" [{}] requesting team change to 1", _peer)));
	const std::vector<SentPacket> replies = _transport.sentTo(_peer, std::uint8_t(ServerPacketType::ChatMessage));
	ASSERT_EQ(replies.size(), 1u);
	const auto reply = read<Packets::Server::ChatMessage>(replies[0]);
	EXPECT_EQ(reply.MessageType, 7);
	EXPECT_EQ(std::string(reply.Message.data(), reply.Message.size()), "Cannot change team right now");

	// A peer without a player is not heard.
	Peer waiting;
	ASSERT_NE(joinPeer(waiting, PeerDescriptor::LevelSynchronized), nullptr);
	// The first part left a chat reply and a log line. Both are cleared here and below, or the
	// checks for silence would find them.
	_transport.clear();
	log.clear();
	// This peer's descriptor has no player, so the request has nobody to act on and is dropped
	// without a reply.
	EXPECT_TRUE(receive(waiting, ClientPacketType::PlayerChangeTeamRequest, payloadOf(Packets::Client::PlayerChangeTeamRequest{1})));
	_run->root.runCallbacks();
	EXPECT_TRUE(_transport.sent().empty());
	EXPECT_TRUE(log.records().empty());
}

TEST_F(MpLevelHandlerClientPacketsTest, ALapCountsOnlyMoreThan120FramesAfterTheLastOne)
{
	startWithPeerPlayer();
	_run->runFrames(200);
	// Read once after the frames have run. No frame runs later, so every case is measured against
	// the same clock.
	const float elapsed = level().GetElapsedFrames();
	// The limit lies between the first two rows: 120 frames are refused and 121 count. A last lap
	// at elapsed + 10 gives a difference of -10, and it counts too, so a time left over from a
	// later clock does not block the player. The last row lies far enough back but lacks
	// CountsLap, so it changes and logs nothing.
	const struct
	{
		const char* what;
		float lastLap;
		Zelk2::WarpFlags flags;
		std::uint32_t laps;
		const char* line;
	} cases[] = {
		{"120 frames after", elapsed - 120.0f, Zelk2::WarpFlags::CountsLap, 0, "Player 0 \"Tester\" attempted to increment laps twice in a row"},
		{"121 frames after", elapsed - 121.0f, Zelk2::WarpFlags::CountsLap, 1, "Player 0 \"Tester\" finished lap (1)"},
		{"at once", elapsed, Zelk2::WarpFlags::CountsLap, 0, "attempted to increment laps twice in a row"},
		{"a last lap of a later clock", elapsed + 10.0f, Zelk2::WarpFlags::CountsLap | Zelk2::WarpFlags::Fast, 1, "finished lap (1)"},
		{"a warp that is no lap", elapsed - 500.0f, Zelk2::WarpFlags::Fast, 0, nullptr},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		// Set anew for each case, so that a lap counted in one row does not add to the next.
		_descriptor->Laps = 0;
		_descriptor->LastLapTime = c.lastLap;
		// Neither 0 nor complete, so a reset to 0 can be told from a value left alone.
		_descriptor->LapProgress = 0.5f;
		Testing::LogCapture log;
		// Called directly, as a lap comes from the player's warp in the level and not from a
		// packet.
		level().HandlePlayerWarped(_player, _player->_position, c.flags);
		EXPECT_EQ(_descriptor->Laps, c.laps);
		// Only a counted lap moves the time. A refused one keeps the old time, so repeated
		// attempts do not push the next lap further away.
		EXPECT_EQ(_descriptor->LastLapTime, c.laps != 0 ? elapsed : c.lastLap);
		EXPECT_EQ(_descriptor->LapProgress, c.laps != 0 ? 0.0f : 0.5f);
		if (c.line != nullptr) {
			// A counted lap is logged as information and a refused one as a warning.
			EXPECT_TRUE(log.contains(c.laps != 0 ? Haxel::TraceLevel::Info : Haxel::TraceLevel::Warning, c.line));
		} else {
			EXPECT_TRUE(log.records().empty());
		}
	}
}

TEST_F(MpLevelHandlerClientPacketsTest, ACallReachesTheReplicatedActorOfItsId)
{
	startWithPeerPlayer();
	const std::shared_ptr<CalledActor> actor = std::make_shared<CalledActor>();
	// The id the first call below names; the second uses 301, which no actor has.
	level().addRemotingActor(actor.get(), 300);
	const std::vector<std::uint8_t> bytes = {0x11, 0x22, 0x33};

	receiveAndRun(ClientPacketType::Rpc, payloadOf(Packets::Rpc{300, viewOf(bytes)}));
	EXPECT_EQ(actor->calls, 1);
	// The id has been taken off before the actor reads, so it sees exactly the three bytes of the
	// call.
	EXPECT_EQ(actor->received, bytes);

	Testing::LogCapture log;
	receiveAndRun(ClientPacketType::Rpc, payloadOf(Packets::Rpc{301, viewOf(bytes)}));
	// Still 1 from the first call: the unknown id must not fall through to another actor.
	EXPECT_EQ(actor->calls, 1);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, peerLine("[MP] ClientPacketType::Rpc [{}] - id: 301, 3 bytes - Actor not found", _peer)));
}
