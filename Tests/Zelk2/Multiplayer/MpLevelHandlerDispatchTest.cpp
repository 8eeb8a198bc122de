// Every level packet through the level's one entry, on the test transport and a fake clock: the
// server's rate limit per peer and its authentication gate, the type ranges of both sides, the end of
// a client's level once the server orders the next one, the bounds of the payloads with their
// warnings, and the actions posted to the main thread, run in the order they were posted.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/ControllablePlayerBytes.h"
#include "Fixtures/NullRootController.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/RecordingTransport.h"
#include "Fixtures/ServiceTime.h"

#include <Zelk2/Actors/Multiplayer/MpClientPlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Tiles/TileMap.h>
#include <Zelk2/UI/HUD.h>
#include <Zelk2/UI/InGameConsole.h>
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
#include <string>
#include <vector>

using MultiplayerTesting::payloadOf;
using MultiplayerTesting::viewOf;
using Haxel::Containers::ArrayView;
using MultiplayerTesting::FakeClock;
using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PacketWriter;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerPacketType;
namespace Packets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	// The tail of the server's warning, shared by the checks. The text before it names the peer,
	// so the tests look for this part as a substring.
	const std::string RateLimitWarning = "exceeded the packet rate limit, dropping further packets this second";

	/** A root controller that keeps what the level posts until the test runs it, as the next frame would. */
	class QueueingRootController : public MultiplayerTesting::NullRootController
	{
	public:
		// Nothing runs here: a test can count what a packet posted before any of it takes effect.
		// The owner is kept weak, so the queue does not keep a level alive.
		void InvokeAsyncWithOwner(std::weak_ptr<void>&& owner, Haxel::Containers::Function<void()>&& callback) override
		{
			_pending.push_back(Pending{std::move(owner), std::move(callback)});
		}

		std::size_t pendingCount() const
		{
			return _pending.size();
		}
		void runPending()
		{
			// The queue is moved out before it is run. An action that posts another one then adds
			// to the emptied `_pending` instead of the vector being walked, and the new one waits
			// for the next call.
			std::vector<Pending> pending = std::move(_pending);
			_pending.clear();
			for (Pending& entry : pending) {
				// The lock keeps the owner alive while its callback runs. An entry whose owner has
				// expired is skipped, and it is gone from the queue all the same.
				if (std::shared_ptr<void> owner = entry.Owner.lock()) {
					entry.Callback();
				}
			}
		}

	private:
		struct Pending
		{
			std::weak_ptr<void> Owner;
			Haxel::Containers::Function<void()> Callback;
		};
		std::vector<Pending> _pending;
	};

	/** The level with its flags in the test's hands. */
	class TestLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		// Reading the request also clears it, so a second call tells whether a new request came
		// since the first. A test that leaves a request untaken would see it again in its next
		// check.
		bool takeFullUpdateRequest()
		{
			return _forceFullUpdate.exchange(false);
		}
		// Gives a client level its own actor id without loading a level or creating a player,
		// which is enough to test how packets are sorted by actor.
		void setLocalActorId(std::uint32_t id)
		{
			_localActorId = id;
		}
		Zelk2::UI::HUD* hud() const
		{
			return _hud.get();
		}
	};

	/** A client level writing down the warps it hears of. */
	class ClientPlayerLevel : public TestLevel
	{
	public:
		using TestLevel::TestLevel;

		// The flags are noted before the base class handles the warp, so `warps` holds them in the
		// order of the calls.
		void HandlePlayerWarped(Zelk2::Actors::Player* player, const Vorn::Vector2f& prevPos, Zelk2::WarpFlags flags) override
		{
			warps.push_back(flags);
			TestLevel::HandlePlayerWarped(player, prevPos, flags);
		}

		std::vector<Zelk2::WarpFlags> warps;
	};

	// The view points into `text` and does not own it. The string has to outlive every packet
	// struct holding the view, until `payloadOf` has written the bytes; hence the named strings in
	// the tests rather than temporaries.
	Haxel::Containers::StringView textOf(const std::string& text)
	{
		return Haxel::Containers::StringView(text.data(), text.size());
	}

	class MpLevelHandlerDispatchTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			// The level was created with a pointer to the manager, so it is released before the
			// manager is disposed of.
			_level.reset();
			_manager.Dispose();
		}

		void startServer()
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.WsPort = 7439;
			ASSERT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));
			_level = Zelk2::IScreenHandler::Create<TestLevel>(&_root, &_manager);
			ASSERT_TRUE(_level->IsServer());
		}
		void startClient()
		{
			_manager.CreateClient(&_handler, "127.0.0.1", 7438, 0);
			const Peer server = _transport.makeEnetPeer();
			// The connection is made before the level is created, so the level starts on a manager
			// that already has its server. `_server` is set last and is the sender the short
			// `receive` uses.
			ASSERT_TRUE(_transport.connect(server).IsSuccessful());
			_level = Zelk2::IScreenHandler::Create<TestLevel>(&_root, &_manager);
			ASSERT_FALSE(_level->IsServer());
			_server = server;
		}
		/** A peer connected to the server, authenticated, in `state`. */
		std::shared_ptr<PeerDescriptor> joinPeer(Peer& peer, std::uint32_t state, bool authenticated = true)
		{
			peer = _transport.makeEnetPeer();
			EXPECT_TRUE(_transport.connect(peer).IsSuccessful());
			std::shared_ptr<PeerDescriptor> descriptor = _manager.GetPeerDescriptor(peer);
			// A function that returns a value cannot use the ASSERT macros, so a missing
			// descriptor is recorded here and returned as null. The tests assert on the result
			// before they go on.
			EXPECT_NE(descriptor, nullptr);
			if (descriptor != nullptr) {
				descriptor->PlayerName = "Flooder";
				// The fields are written straight into the descriptor instead of going through the
				// handshake, so a test can start a peer in whatever state it needs, including
				// combinations such as connected but not authenticated.
				descriptor->IsAuthenticated = authenticated;
				descriptor->LevelState = state;
			}
			return descriptor;
		}
		// Hands the packet directly to the level and returns the level's own answer: whether it
		// took the packet. True does not mean that the packet had an effect, since dropped packets
		// are answered true as well; the tests tell the two apart by the posted actions and the
		// log.
		bool receive(const Peer& peer, std::uint8_t type, const std::vector<std::uint8_t>& payload = {})
		{
			return _level->OnPacketReceived(peer, type, viewOf(payload));
		}
		bool receive(std::uint8_t type, const std::vector<std::uint8_t>& payload = {})
		{
			return receive(_server, type, payload);
		}

		// Declared first, so it is constructed before the manager, the transport and the level and
		// destroyed after them.
		FakeClock _clock;
		QueueingRootController _root;
		RecordingHandler _handler;
		NetworkManager _manager;
		// Holds a reference to the manager and so has to be declared after it.
		RecordingTransport _transport{_manager};
		// The fixture's strong reference. Resetting it lets the weak owners in the root
		// controller's queue expire.
		std::shared_ptr<TestLevel> _level;
		Peer _server;
	};
}

TEST_F(MpLevelHandlerDispatchTest, APeerHas300PacketsASecondAndIsNamedOnceWhenItSendsMore)
{
	startServer();
	Peer peer;
	ASSERT_NE(joinPeer(peer, PeerDescriptor::PlayerSpawned), nullptr);
	Testing::LogCapture log;
	// A type the server has no case for answers false once it passed the limit, true when the limit took it.
	constexpr std::uint8_t Unhandled = 38;
	// The packets go out at 0, 3, 6 and so on up to 897 ms, and the clock stands at 900 ms after
	// the loop. All 300 lie in one window, so the next packet is number 301 of the same second.
	for (int i = 0; i < 300; i++) {
		ASSERT_FALSE(receive(peer, Unhandled)) << i;
		FakeClock::Advance(3);
	}
	EXPECT_FALSE(log.contains(RateLimitWarning));
	EXPECT_TRUE(receive(peer, Unhandled));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Peer \"Flooder\" [") && log.contains(RateLimitWarning));
	log.clear();
	// Further packets of the same window are still taken by the limit, but the warning is not
	// repeated: the log was cleared just before and stays without it.
	EXPECT_TRUE(receive(peer, Unhandled));
	EXPECT_TRUE(receive(peer, Unhandled));
	EXPECT_FALSE(log.contains(RateLimitWarning));

	// 900 ms went by in the window; 1000 ms after its first packet a new one opens.
	FakeClock::Advance(99);
	// 900 + 99 = 999 ms since the window opened, so the packet is still over the limit. One
	// millisecond later the window is 1000 ms old and a new one starts.
	EXPECT_TRUE(receive(peer, Unhandled));
	FakeClock::Advance(1);
	EXPECT_FALSE(receive(peer, Unhandled));
	// The packet just above was the first of the new window, so the count starts at 1 and the loop
	// sends the remaining 299.
	for (int i = 1; i < 300; i++) {
		ASSERT_FALSE(receive(peer, Unhandled)) << i;
	}
	EXPECT_TRUE(receive(peer, Unhandled));
	// The log was cleared after the first warning, so this one belongs to the second window: the
	// peer is named once per window, not once for good.
	EXPECT_TRUE(log.contains(RateLimitWarning));

	// A peer the manager does not know is not counted: each of its `Auth` is taken and answered.
	log.clear();
	const Peer stranger = _transport.makeWebSocketPeer();
	// 400 is well past the 300 a known peer may send. A packet stopped by the limit would be
	// answered true too, so it is the missing warning after the loop that shows nothing was
	// counted.
	for (int i = 0; i < 400; i++) {
		ASSERT_TRUE(receive(stranger, std::uint8_t(ClientPacketType::Auth))) << i;
	}
	EXPECT_FALSE(log.contains(RateLimitWarning));
}

TEST_F(MpLevelHandlerDispatchTest, TheServerTakesOnlyAuthenticatedPeersAndTheClientsTypes)
{
	startServer();
	Peer playing, loading;
	std::shared_ptr<PeerDescriptor> inGame = joinPeer(playing, PeerDescriptor::LevelSynchronized);
	std::shared_ptr<PeerDescriptor> notYet = joinPeer(loading, PeerDescriptor::Connected, false);
	ASSERT_NE(inGame, nullptr);
	ASSERT_NE(notYet, nullptr);
	const std::vector<std::uint8_t> keyPress = payloadOf(Packets::Client::PlayerKeyPress{1, 0x11});

	// `result` is the level's answer and `posted` the number of actions waiting afterwards. The
	// first two rows are both answered true, and only `posted` tells the packet that was handled
	// from the one that was dropped. The order of the rows matters: the third authenticates the
	// `loading` peer, so the row that needs it unauthenticated has to come before.
	const struct
	{
		const char* what;
		Peer* from;
		std::uint8_t type;
		std::vector<std::uint8_t> payload;
		bool result;
		std::size_t posted;
	} cases[] = {
		{"a level packet of an authenticated peer", &playing, 32, keyPress, true, 1},
		{"the same of a peer not authenticated is dropped", &loading, 32, keyPress, true, 0},
		{"its authentication is taken, and the console told", &loading, 10, {}, true, 1},
		{"below the level's types", &playing, 2, {}, false, 0},
		{"above the client's types", &playing, 38, {}, false, 0},
		{"a server type", &playing, 88, {}, false, 0},
		{"a type the protocol does not know", &playing, 14, {}, false, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(receive(*c.from, c.type, c.payload), c.result);
		EXPECT_EQ(_root.pendingCount(), c.posted);
		// Empties the queue, so the next row's count starts at zero.
		_root.runPending();
	}
	// The third row moved this peer on from `Connected`; the dropped key press before it had no
	// part in that, as it posted nothing.
	EXPECT_EQ(notYet->LevelState.load(), std::uint32_t(PeerDescriptor::Authenticated));
}

TEST_F(MpLevelHandlerDispatchTest, OnlyAPeerInGameCallsActorsOrAsksForAllOfThemOnceASecond)
{
	startServer();
	Peer playing, loaded;
	ASSERT_NE(joinPeer(playing, PeerDescriptor::PlayerSpawned), nullptr);
	ASSERT_NE(joinPeer(loaded, PeerDescriptor::LevelLoaded), nullptr);
	constexpr std::uint8_t Resync = std::uint8_t(ClientPacketType::ForceResyncActors);
	constexpr std::uint8_t Rpc = std::uint8_t(ClientPacketType::Rpc);
	// Taking the request also clears the one a new level starts with. Otherwise the check after
	// the `loaded` peer's packet below would find that one and fail.
	EXPECT_TRUE(_level->takeFullUpdateRequest()) << "the first update of a level is complete";

	// The peer has loaded the level but is not in game yet, so its packet is taken and no update
	// is requested.
	EXPECT_TRUE(receive(loaded, Resync));
	EXPECT_FALSE(_level->takeFullUpdateRequest());
	EXPECT_TRUE(receive(playing, Resync));
	EXPECT_TRUE(_level->takeFullUpdateRequest());
	FakeClock::Advance(999);
	EXPECT_TRUE(receive(playing, Resync));
	EXPECT_FALSE(_level->takeFullUpdateRequest());
	// Now 1000 ms have passed since the request that was granted, and only 1 ms since the one
	// refused at 999 ms. That this one is granted shows that a refused request does not restart
	// the wait.
	FakeClock::Advance(1);
	EXPECT_TRUE(receive(playing, Resync));
	EXPECT_TRUE(_level->takeFullUpdateRequest());

	Testing::LogCapture log;
	// No actor has the id 300. Whether the actor exists is looked up when the posted action runs,
	// so the packet is still accepted and queued, and the warning comes from `runPending`.
	const std::vector<std::uint8_t> call = payloadOf(Packets::Rpc{300, {}});
	EXPECT_TRUE(receive(loaded, Rpc, call));
	EXPECT_EQ(_root.pendingCount(), 0u);
	EXPECT_TRUE(receive(playing, Rpc, call));
	ASSERT_EQ(_root.pendingCount(), 1u);
	_root.runPending();
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "id: 300, 0 bytes - Actor not found"));

	// A call carries at most 4 KiB.
	std::vector<std::uint8_t> large(4096, 0);
	EXPECT_TRUE(receive(playing, Rpc, large));
	EXPECT_EQ(_root.pendingCount(), 1u);
	_root.runPending();
	// With 4097 bytes the packet is refused before anything is posted. It is still answered true,
	// so the empty queue and the warning are what show the refusal.
	large.push_back(0);
	EXPECT_TRUE(receive(playing, Rpc, large));
	EXPECT_EQ(_root.pendingCount(), 0u);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "[MP] ClientPacketType::Rpc - Malformed packet"));
}

TEST_F(MpLevelHandlerDispatchTest, ALevelIsReadyOnlyAfterItsAssetsWereChecked)
{
	startServer();
	// `state` is the peer's state before the report and `after` the one expected once it is
	// handled. Flags of 2 turn the ledge climb preference on and 0 leaves it off. The third row
	// comes from a peer that has not reached `LoadingLevel`: neither its state nor its preference
	// changes.
	const struct
	{
		std::uint32_t state;
		std::uint8_t flags;
		std::uint32_t after;
		bool ledgeClimb;
	} cases[] = {
		{PeerDescriptor::LoadingLevel, 2, PeerDescriptor::LevelLoaded, true},
		{PeerDescriptor::LoadingLevel, 0, PeerDescriptor::LevelLoaded, false},
		{PeerDescriptor::Authenticated, 2, PeerDescriptor::Authenticated, false},
		// A report from further on keeps the state and still takes the preference.
		{PeerDescriptor::LevelSynchronized, 2, PeerDescriptor::LevelSynchronized, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.state);
		// A new peer for each row, because the descriptor keeps both its state and its preference
		// from one packet to the next.
		Peer peer;
		std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer, c.state);
		ASSERT_NE(descriptor, nullptr);
		EXPECT_TRUE(receive(peer, std::uint8_t(ClientPacketType::LevelReady), {c.flags}));
		EXPECT_EQ(descriptor->LevelState.load(), c.after);
		EXPECT_EQ(descriptor->EnableLedgeClimb, c.ledgeClimb);
	}
}

TEST_F(MpLevelHandlerDispatchTest, AClientTakesTheServersTypesUntilTheNextLevelIsOrdered)
{
	startClient();
	const std::vector<std::uint8_t> alert = payloadOf(Packets::Server::ShowAlert{0, "Welcome"});
	for (const std::uint8_t type : {std::uint8_t(2), std::uint8_t(92), std::uint8_t(135), std::uint8_t(142), std::uint8_t(255)}) {
		// The cast makes the trace print a number; a `std::uint8_t` would be printed as a
		// character.
		SCOPED_TRACE(int(type));
		EXPECT_FALSE(receive(type));
	}
	EXPECT_TRUE(receive(std::uint8_t(ServerPacketType::ShowAlert), alert));
	EXPECT_TRUE(receive(std::uint8_t(ServerPacketType::Reserved134), payloadOf(Packets::Server::Reserved134{0, 5})));
	// Both packets were taken, but only the alert posted an action.
	EXPECT_EQ(_root.pendingCount(), 1u);

	// The order to load is itself answered false. After it, the very packets that were taken above
	// are answered false too. The alert queued before stays in the queue, so the count at the end
	// is still 1.
	EXPECT_FALSE(receive(std::uint8_t(ServerPacketType::LoadLevel), payloadOf(Packets::Server::LoadLevel{})));
	EXPECT_FALSE(receive(std::uint8_t(ServerPacketType::ShowAlert), alert));
	EXPECT_FALSE(receive(std::uint8_t(ServerPacketType::Reserved134), payloadOf(Packets::Server::Reserved134{0, 5})));
	EXPECT_EQ(_root.pendingCount(), 1u);
}

TEST_F(MpLevelHandlerDispatchTest, APayloadBeyondItsBoundsIsDroppedWithItsWarning)
{
	startClient();
	// One byte past the 1024 that the chat rows below show to fit. The same string serves as the
	// alert text, the chat line and the name in the round results.
	const std::string longName(1025, 'n');
	Packets::Server::ShowInGameLobby lobby;
	lobby.Flags = 0x08;
	// 256 KiB and one byte. The lobby rows view the first 262144 bytes for the payload that fits
	// and the whole blob for the one that does not.
	const std::vector<std::uint8_t> blob(262145, 0x5A);
	Packets::Server::UpdatePositionsInRound positions;
	positions.Entries.resize(1025);
	Packets::Server::SyncRoundResults elevenResults;
	elevenResults.Entries.resize(11);
	Packets::Server::SyncRoundResults longNamed;
	longNamed.Entries.resize(2);
	// Only the second entry has the long name, so the packet has to be refused after a valid first
	// entry has been read.
	longNamed.Entries[1].PlayerName = textOf(longName);
	Packets::Server::ShowInGameLobby welcome;
	welcome.Flags = 0x04;
	welcome.HasWelcomeMessage = true;
	const std::string welcomeText(4097, 'w');
	welcome.WelcomeMessage = textOf(welcomeText);
	const std::string longSound(129, 's');
	const std::string longPath(513, 'p');
	const std::string longPlayer(257, 'q');
	const std::string chatLine(1024, 'c');

	// `payloadOf` writes the bytes out at once, so pointing `ExtraData` at the longer view
	// afterwards leaves `lobbyFits` as it is. The table then writes the same struct again with the
	// longer view.
	lobby.ExtraData = ArrayView<const std::uint8_t>(blob.data(), 262144);
	const std::vector<std::uint8_t> lobbyFits = payloadOf(lobby);
	lobby.ExtraData = ArrayView<const std::uint8_t>(blob.data(), blob.size());

	// `warning` has three meanings. Null: the packet is accepted, posts one action and logs no
	// warning. A text: it is dropped with exactly one log record, a warning holding that text. An
	// empty string: it is dropped and nothing at all is logged.
	const struct
	{
		ServerPacketType type;
		std::vector<std::uint8_t> payload;
		const char* warning;
	} cases[] = {
		{ServerPacketType::ShowInGameLobby, lobbyFits, nullptr},
		{ServerPacketType::ShowInGameLobby, payloadOf(lobby), "[MP] ServerPacketType::ShowInGameLobby - Malformed packet"},
		{ServerPacketType::ShowInGameLobby, payloadOf(welcome), "[MP] ServerPacketType::ShowInGameLobby - Malformed packet"},
		{ServerPacketType::PlaySfx, payloadOf(Packets::Server::PlaySfx{1, 0, 1.0f, 1.0f, textOf(longSound)}), "[MP] ServerPacketType::PlaySfx - Malformed packet"},
		{ServerPacketType::PlayCommonSfx, payloadOf(Packets::Server::PlayCommonSfx{1, 2, 1.0f, 1.0f, textOf(longSound)}),
			"[MP] ServerPacketType::PlayCommonSfx - Malformed packet"},
		{ServerPacketType::StopSfx, payloadOf(Packets::Server::StopSfx{1, textOf(longSound)}), "[MP] ServerPacketType::StopSfx - Malformed packet"},
		{ServerPacketType::ShowAlert, payloadOf(Packets::Server::ShowAlert{0, textOf(longName)}), "[MP] ServerPacketType::ShowAlert - Malformed packet"},
		{ServerPacketType::ChangeRemoteActorMetadata, payloadOf(Packets::Server::ChangeRemoteActorMetadata{300, 0, textOf(longPath)}),
			"[MP] ServerPacketType::ChangeRemoteActorMetadata - Malformed packet"},
		{ServerPacketType::MarkRemoteActorAsPlayer, payloadOf(Packets::Server::MarkRemoteActorAsPlayer{300, 0, textOf(longPlayer), 0, 0}),
			"[MP] ServerPacketType::MarkRemoteActorAsPlayer - Malformed packet"},
		{ServerPacketType::UpdatePositionsInRound, payloadOf(positions), "[MP] ServerPacketType::UpdatePositionsInRound - Malformed packet"},
		{ServerPacketType::SyncRoundResults, payloadOf(elevenResults), "[MP] ServerPacketType::SyncRoundResults - Malformed packet"},
		{ServerPacketType::SyncRoundResults, payloadOf(longNamed), "[MP] ServerPacketType::SyncRoundResults - Malformed packet"},
		// A chat line of 1 to 1024 bytes is shown; an empty or longer one goes without a word.
		{ServerPacketType::ChatMessage, payloadOf(Packets::Server::ChatMessage{0, 4, textOf(chatLine)}), nullptr},
		{ServerPacketType::ChatMessage, payloadOf(Packets::Server::ChatMessage{0, 4, ""}), ""},
		{ServerPacketType::ChatMessage, payloadOf(Packets::Server::ChatMessage{0, 4, textOf(longName)}), ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(Zelk2::Multiplayer::GetPacketName(c.type));
		SCOPED_TRACE(c.payload.size());
		// A capture for each row, so the counts below cover this packet alone.
		Testing::LogCapture log;
		// A malformed packet is answered true like a good one: it belongs to the level even though
		// its content is thrown away.
		EXPECT_TRUE(receive(std::uint8_t(c.type), c.payload));
		if (c.warning == nullptr) {
			EXPECT_EQ(_root.pendingCount(), 1u);
			EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 0u);
		} else {
			EXPECT_EQ(_root.pendingCount(), 0u);
			// Counts records of every level, so a dropped packet cannot leave an extra message at
			// another level unnoticed.
			EXPECT_EQ(log.records().size(), (*c.warning != '\0' ? 1u : 0u));
			if (*c.warning != '\0') {
				EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, c.warning));
			}
		}
		_root.runPending();
	}
}

TEST_F(MpLevelHandlerDispatchTest, EventsOfAnotherPlayerAreTakenAndIgnored)
{
	startClient();
	_level->setLocalActorId(2);
	// The first field of each packet is the actor id. `mine` carries 2, the local actor set above,
	// and `other` a different id; the fields after it are the same in both.
	const struct
	{
		ServerPacketType type;
		std::vector<std::uint8_t> mine;
		std::vector<std::uint8_t> other;
	} cases[] = {
		{ServerPacketType::ResetPlayerProgress, payloadOf(Packets::Server::ActorOnly{2}), payloadOf(Packets::Server::ActorOnly{3})},
		{ServerPacketType::PlayerRespawn, payloadOf(Packets::Server::PlayerRespawn{2, 64, 64}), payloadOf(Packets::Server::PlayerRespawn{3, 64, 64})},
		{ServerPacketType::PlayerMoveInstantly, payloadOf(Packets::Server::PlayerMoveInstantly{2, 1, 2, 3, 4, 5, 6}),
			payloadOf(Packets::Server::PlayerMoveInstantly{1, 1, 2, 3, 4, 5, 6})},
		{ServerPacketType::PlayerWeaponFired, payloadOf(Packets::Server::ActorOnly{2}), payloadOf(Packets::Server::ActorOnly{0})},
		{ServerPacketType::PlayerChangeWeapon, payloadOf(Packets::Server::PlayerChangeWeapon{2, 3, 0}), payloadOf(Packets::Server::PlayerChangeWeapon{7, 3, 0})},
		{ServerPacketType::PlayerTakeDamage, payloadOf(Packets::Server::PlayerTakeDamage{2, 0, 0}), payloadOf(Packets::Server::PlayerTakeDamage{4, 0, 0})},
		{ServerPacketType::PlayerSetPushingSpeed, payloadOf(Packets::Server::PlayerSetPushingSpeed{2, 1}),
			payloadOf(Packets::Server::PlayerSetPushingSpeed{300, 1})},
		{ServerPacketType::PlayerOnSpring, payloadOf(Packets::Server::PlayerOnSpring{2, 1, 2, 3, 4, 0}), payloadOf(Packets::Server::PlayerOnSpring{5, 1, 2, 3, 4, 0})},
		{ServerPacketType::PlayerLevelChanging, payloadOf(Packets::Server::PlayerLevelChanging{2, 255}),
			payloadOf(Packets::Server::PlayerLevelChanging{9, 255})},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(Zelk2::Multiplayer::GetPacketName(c.type));
		// The other player's packet goes first, while the queue is empty. The 0 after it shows
		// that it posted nothing, and the 1 after the second packet then belongs to that one
		// alone.
		EXPECT_TRUE(receive(std::uint8_t(c.type), c.other));
		EXPECT_EQ(_root.pendingCount(), 0u);
		EXPECT_TRUE(receive(std::uint8_t(c.type), c.mine));
		EXPECT_EQ(_root.pendingCount(), 1u);
		// No level is loaded: the actions find no player and do nothing.
		_root.runPending();
	}
}

TEST_F(MpLevelHandlerDispatchTest, PostedActionsRunInTheOrderThePacketsCame)
{
	startClient();
	_level->setLocalActorId(2);
	for (const char* line : {"first line", "second line", "third line"}) {
		EXPECT_TRUE(receive(std::uint8_t(ServerPacketType::ChatMessage), payloadOf(Packets::Server::ChatMessage{1, 4, line})));
	}
	// The capture starts after the three packets were received, so it sees only what their actions
	// write when they run.
	Testing::LogCapture log;
	_root.runPending();
	std::vector<std::string> seen;
	for (const Testing::LogRecord& record : log.records()) {
		for (const char* line : {"first line", "second line", "third line"}) {
			// Each hit is added in the order of the log, repeats included, so a line written twice
			// would fail the comparison below just as a wrong order would.
			if (record.message.find(line) != std::string::npos) {
				seen.push_back(line);
			}
		}
	}
	EXPECT_EQ(seen, (std::vector<std::string>{"first line", "second line", "third line"}));

	// A player's line of the client's own player is shown as its own; another's keeps its type.
	for (const std::uint32_t sender : {2u, 1u}) {
		EXPECT_TRUE(receive(std::uint8_t(ServerPacketType::ChatMessage), payloadOf(Packets::Server::ChatMessage{sender, 4, "mine or not"})));
		_root.runPending();
		const ArrayView<const Zelk2::UI::ConsoleMessage> history = Zelk2::UI::InGameConsole::GetHistory();
		// Has to stop the test here: with an empty history `size() - 1` would wrap around and
		// index far out of range.
		ASSERT_FALSE(history.empty());
		EXPECT_EQ(std::int32_t(history[history.size() - 1].Level), sender == 2 ? 1 : 4);
	}

	// An action of a level that is gone by the next frame is dropped.
	EXPECT_TRUE(receive(std::uint8_t(ServerPacketType::ChatMessage), payloadOf(Packets::Server::ChatMessage{1, 4, "fourth line"})));
	// Drops the last strong reference while the action is still queued. The lock in `runPending`
	// then fails and the callback is never called.
	_level.reset();
	log.clear();
	_root.runPending();
	EXPECT_FALSE(log.contains("fourth line"));
}

TEST_F(MpLevelHandlerDispatchTest, TheClientsOwnPlayerTakesTheServersDamageAndRespawn)
{
	// This test needs a real level with a player, so it does without `startClient`. `run` brings
	// its own level and root controller, while `_level` and `_root` of the fixture stay unused.
	_manager.CreateClient(&_handler, "127.0.0.1", 7438, 0);
	_server = _transport.makeEnetPeer();
	ASSERT_TRUE(_transport.connect(_server).IsSuccessful());
	LevelTesting::LevelContent content;
	// Each character is a tile of 32 by 32. The `S` is in column 2 of row 1, so its centre is at 2
	// * 32 + 16 = 80 and 32 + 16 = 48, the position the player is created at below.
	content.writeLevel("tests/arena", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
	LevelTesting::HeadlessLevel<TestLevel> run(&_manager);
	ASSERT_TRUE(run.start(LevelTesting::levelRecord("tests/arena")));
	TestLevel& level = *run.level;
	// The server gives the client its player, at the level's start.
	ASSERT_TRUE(level.OnPacketReceived(_server, std::uint8_t(ServerPacketType::CreateControllablePlayer),
		viewOf(MultiplayerTesting::controllablePlayerPayload(0, 1, 5, 0x03, 0, 80, 48))));
	// The player is created by a posted action, so the level's list is only looked at after the
	// callbacks ran.
	run.root.runCallbacks();
	ASSERT_FALSE(level.GetPlayers().empty());
	Zelk2::Actors::Player* player = level.GetPlayers()[0];
	const auto send = [&](ServerPacketType type, const std::vector<std::uint8_t>& payload) {
		EXPECT_TRUE(level.OnPacketReceived(_server, std::uint8_t(type), viewOf(payload)));
		// The frame also runs the posted action, so the effect of the packet can be checked right
		// after `send`.
		run.runFrames(1);
	};

	// The server sends the health after the hit: the player loses the difference, or everything at 0.
	player->_hitPoints = 5;
	// The second field is the health that remains, not the damage: from 5 down to 3 the player
	// loses 2.
	send(ServerPacketType::PlayerTakeDamage, payloadOf(Packets::Server::PlayerTakeDamage{0, 3, 0}));
	EXPECT_EQ(player->_hitPoints, 3);
	// Far more health than the hit would take: only health 0 kills, and a player without a dying
	// animation is back at its start at once, with its health restored.
	player->_hitPoints = 1000000;
	send(ServerPacketType::PlayerTakeDamage, payloadOf(Packets::Server::PlayerTakeDamage{0, 0, 0}));
	// Full health rather than 0: the death and the return to the start both took place within the
	// one frame that `send` runs.
	EXPECT_EQ(player->_hitPoints, player->_maxHitPoints);

	// A living player is not respawned, and the server hears nothing; a waiting one is, and acknowledges.
	_transport.clear();
	player->_hitPoints = 3;
	// Gravity and collisions on and invulnerability off make the player count as living. Further
	// down the same two calls with the values swapped make it one that waits for its respawn.
	player->SetState(Zelk2::Actors::ActorState::Gravity | Zelk2::Actors::ActorState::ActorCollisions | Zelk2::Actors::ActorState::TileCollisions, true);
	player->SetState(Zelk2::Actors::ActorState::Invulnerable, false);
	send(ServerPacketType::PlayerRespawn, payloadOf(Packets::Server::PlayerRespawn{0, 160, 32}));
	EXPECT_TRUE(_transport.sentTo(_server, std::uint8_t(ClientPacketType::PlayerAckWarped)).empty());
	player->SetState(Zelk2::Actors::ActorState::Gravity | Zelk2::Actors::ActorState::ActorCollisions | Zelk2::Actors::ActorState::TileCollisions, false);
	player->SetState(Zelk2::Actors::ActorState::Invulnerable, true);
	EXPECT_TRUE(level.OnPacketReceived(_server, std::uint8_t(ServerPacketType::PlayerRespawn), viewOf(payloadOf(Packets::Server::PlayerRespawn{0, 160, 32}))));
	// Only the callbacks run, without a frame, so what is checked next is what the action itself
	// did. The fake clock is not advanced by the test either, which is why the time in the
	// acknowledgement can be compared exactly.
	run.root.runCallbacks();
	const std::vector<MultiplayerTesting::SentPacket> acks = _transport.sentTo(_server, std::uint8_t(ClientPacketType::PlayerAckWarped));
	ASSERT_EQ(acks.size(), 1u);
	Packets::Client::PlayerAckWarped ack;
	// Reads the acknowledgement back from the bytes that were sent, so its written form is checked
	// too. It has to repeat the position of the respawn packet, 160 and 32.
	ASSERT_EQ(Packets::ReadPacket(viewOf(acks[0].Bytes), ack), Zelk2::Multiplayer::PacketReadResult::Read);
	EXPECT_EQ(ack.ActorId, 0u);
	EXPECT_EQ(ack.PositionX, 160.0f);
	EXPECT_EQ(ack.PositionY, 32.0f);
	EXPECT_EQ(ack.ClientTime, FakeClock::NowMs());

	// The server moves the player where it says, with the speed and force it gives.
	EXPECT_TRUE(level.OnPacketReceived(_server, std::uint8_t(ServerPacketType::PlayerMoveInstantly),
		viewOf(payloadOf(Packets::Server::PlayerMoveInstantly{0, 200, 40, 2, -3, 1, 0.5f}))));
	run.root.runCallbacks();
	// After the actor id the packet holds three pairs: position 200 and 40, speed 2 and -3, force
	// 1 and 0.5.
	EXPECT_EQ(player->_position, Vorn::Vector2f(200, 40));
	EXPECT_EQ(player->_velocity, Vorn::Vector2f(2, -3));
	EXPECT_EQ(player->_pushForce, Vorn::Vector2f(1, 0.5f));

	// A trigger of the tile map follows the server's.
	Zelk2::Tiles::TileMap* tileMap = level.GetTileMap();
	ASSERT_NE(tileMap, nullptr);
	EXPECT_TRUE(level.OnPacketReceived(_server, std::uint8_t(ServerPacketType::SetTrigger), viewOf(payloadOf(Packets::Server::SetTrigger{5, 7}))));
	// Receiving the packet does not touch the tile map yet; the trigger changes when the posted
	// action runs. Its new state is sent as 7, and anything but 0 would be hard to mistake for a
	// cleared trigger.
	EXPECT_FALSE(tileMap->GetTrigger(5));
	run.root.runCallbacks();
	EXPECT_TRUE(tileMap->GetTrigger(5));

	// The server closes the level: after the frames it names, or at once.
	ASSERT_NE(level.hud(), nullptr);
	EXPECT_TRUE(level.OnPacketReceived(_server, std::uint8_t(ServerPacketType::FadeOut), viewOf(payloadOf(Packets::Server::FadeOut{0}))));
	run.root.runCallbacks();
	EXPECT_EQ(level.hud()->GetTransitionState(), Zelk2::UI::HUD::TransitionState::FadeOut);
	// The delay of 780 is sent while the immediate fade is already under way, and the HUD goes
	// over to waiting all the same: the later order replaces the earlier one.
	EXPECT_TRUE(level.OnPacketReceived(_server, std::uint8_t(ServerPacketType::FadeOut), viewOf(payloadOf(Packets::Server::FadeOut{780}))));
	run.root.runCallbacks();
	EXPECT_EQ(level.hud()->GetTransitionState(), Zelk2::UI::HUD::TransitionState::WaitForFadeOut);
}

TEST_F(MpLevelHandlerDispatchTest, AnInstantMoveCompletesAPendingWarpInAndIsAFastWarpOtherwise)
{
	_manager.CreateClient(&_handler, "127.0.0.1", 7438, 0);
	_server = _transport.makeEnetPeer();
	ASSERT_TRUE(_transport.connect(_server).IsSuccessful());
	LevelTesting::LevelContent content;
	content.writeLevel("tests/arena", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
	LevelTesting::HeadlessLevel<ClientPlayerLevel> run(&_manager);
	ASSERT_TRUE(run.start(LevelTesting::levelRecord("tests/arena")));
	ClientPlayerLevel& level = *run.level;
	ASSERT_TRUE(level.OnPacketReceived(_server, std::uint8_t(ServerPacketType::CreateControllablePlayer),
		viewOf(MultiplayerTesting::controllablePlayerPayload(0, 1, 5, 0x03, 0, 80, 48))));
	run.root.runCallbacks();
	ASSERT_FALSE(level.GetPlayers().empty());
	// `_warpPending` is a field of the client's own player class, so the actor is converted first;
	// null would mean that the level created another kind of player.
	auto* player = Zelk2::Actors::Multiplayer::MpClientPlayer::FromActor(level.GetPlayers()[0]);
	ASSERT_NE(player, nullptr);
	// Unlike the helper of the test before, this one runs the callbacks without a frame, so each
	// check sees the player just as the packet left it.
	const auto send = [&](ServerPacketType type, const std::vector<std::uint8_t>& payload) {
		EXPECT_TRUE(level.OnPacketReceived(_server, std::uint8_t(type), viewOf(payload)));
		run.root.runCallbacks();
	};
	// The same bytes are sent twice below. What differs between the two is only whether a warp is
	// pending on the player.
	const std::vector<std::uint8_t> move = payloadOf(Packets::Server::PlayerMoveInstantly{0, 200, 40, 0, 0, 0, 0});

	// The server's copy warped (exit type 255): the player leaves in place and waits for where to.
	send(ServerPacketType::PlayerLevelChanging, payloadOf(Packets::Server::PlayerLevelChanging{0, 255}));
	EXPECT_TRUE(player->_warpPending);
	send(ServerPacketType::PlayerMoveInstantly, move);
	// The first move uses up the pending warp, which is what makes the second one an instant move.
	EXPECT_FALSE(player->_warpPending);
	EXPECT_EQ(player->_position, Vorn::Vector2f(200, 40));
	// Without a pending warp-in the same move is an instant one.
	send(ServerPacketType::PlayerMoveInstantly, move);
	// Exactly two warps: the `PlayerLevelChanging` packet reports none of its own, the move that
	// completes it reports `Default`, and the repeated move reports `Fast`.
	EXPECT_EQ(level.warps, (std::vector<Zelk2::WarpFlags>{Zelk2::WarpFlags::Default, Zelk2::WarpFlags::Fast}));
}

TEST_F(MpLevelHandlerDispatchTest, TheRoundFindsTheFlagBasesAndTheRacePointsAmongTheEvents)
{
	startServer();
	using LevelTesting::event;
	using Zelk2::EventType;
	LevelTesting::LevelContent content;
	// Bases of teams 1, 0, 1 again and 3 (one team too many), warp origins with and without the race
	// mark, a level end and two checkpoints.
	content.writeLevel("tests/track",
		LevelTesting::textLevel({"..b.a.c.d.", ".S.w.v.e..", "..k.l.....", "##########"},
			{{'a', event(EventType::CtfBase, {0})}, {'b', event(EventType::CtfBase, {1})}, {'c', event(EventType::CtfBase, {1})},
				{'d', event(EventType::CtfBase, {3})}, {'w', event(EventType::WarpOrigin, {0, 0, 1})}, {'v', event(EventType::WarpOrigin, {0, 0, 0})},
				{'e', event(EventType::EndOfLevel, {})}, {'k', event(EventType::RaceWaypoint, {2, 7})}, {'l', event(EventType::RaceWaypoint, {1, 0})}}));
	LevelTesting::HeadlessLevel<TestLevel> run(&_manager);
	ASSERT_TRUE(run.start(LevelTesting::levelRecord("tests/track")));
	Zelk2::Events::EventMap* eventMap = run.level->GetEventMap();
	ASSERT_NE(eventMap, nullptr);

	// The arrays have room for `MaxTeamCount` teams although the scan is asked for 3, so the test
	// can also see that nothing is written for a team past that number.
	Vorn::Vector2f bases[MpLevelHandler::MaxTeamCount] = {};
	bool found[MpLevelHandler::MaxTeamCount] = {};
	MpLevelHandler::ScanFlagBases(*eventMap, 3, bases, found);
	EXPECT_TRUE(found[0]);
	EXPECT_TRUE(found[1]);
	EXPECT_FALSE(found[2]);
	// The base `d` names team 3, and with 3 teams the valid numbers are 0 to 2, so it is left out.
	// Team 2 is not found either, because the map has no base for it.
	EXPECT_FALSE(found[3]);
	EXPECT_EQ(bases[0], Vorn::Vector2f(4 * 32, -8));
	// Team 1 has two bases, `b` in column 2 and `c` in column 6. The first one met in the row is
	// kept: x is 64, not 192. Both expected positions lie 8 above the top of row 0.
	EXPECT_EQ(bases[1], Vorn::Vector2f(2 * 32, -8));

	for (const bool withExtraPoints : {false, true}) {
		SCOPED_TRACE(withExtraPoints);
		// New containers for each pass, so the sizes are those of a single scan.
		Haxel::Containers::SmallVector<Vorn::Vector2i, 0> candidates, extraPoints;
		Haxel::Containers::SmallVector<Zelk2::Multiplayer::RaceCheckpoint, 0> checkpoints;
		MpLevelHandler::ScanRacePoints(*eventMap, withExtraPoints, candidates, extraPoints, checkpoints);
		// The candidates come row by row from left to right: the marked warp origin `w`, the level
		// end `e`, then the checkpoints `k` and `l`. The warp origin `v` at (5, 1) has no race
		// mark and is missing in both passes; `withExtraPoints` changes only the other list.
		EXPECT_EQ(std::vector<Vorn::Vector2i>(candidates.begin(), candidates.end()),
			(std::vector<Vorn::Vector2i>{{3, 1}, {7, 1}, {2, 2}, {4, 2}}));
		EXPECT_EQ(extraPoints.size(), withExtraPoints ? 1u : 0u);
		ASSERT_EQ(checkpoints.size(), 2u);
		EXPECT_EQ(checkpoints[0].TileX, 2);
		EXPECT_EQ(checkpoints[0].TileY, 2);
		EXPECT_EQ(checkpoints[0].Order, 2);
		EXPECT_EQ(checkpoints[0].Group, 7);
		// The checkpoints keep the order of the map and are not sorted: `k` with order 2 stands
		// before `l` with order 1.
		EXPECT_EQ(checkpoints[1].Order, 1);
	}
}

TEST_F(MpLevelHandlerDispatchTest, EachPeerFilterPassesThePeersItNames)
{
	startServer();
	Peer connected, loaded, inLobby, playing;
	ASSERT_NE(joinPeer(connected, PeerDescriptor::Connected, false), nullptr);
	ASSERT_NE(joinPeer(loaded, PeerDescriptor::LevelLoaded), nullptr);
	ASSERT_NE(joinPeer(inLobby, PeerDescriptor::LevelSynchronized), nullptr);
	ASSERT_NE(joinPeer(playing, PeerDescriptor::PlayerSpawned), nullptr);
	const Peer stranger = _transport.makeWebSocketPeer();
	// The order here is the order of the columns in `passes` below. The stranger has an address
	// but never connected, so the manager has no descriptor for it.
	const Peer* const peers[] = {&connected, &loaded, &inLobby, &playing, &stranger};

	// Some rows differ in one peer only. `loaded` is not in game and passes the second filter just
	// because it is the captured one, while `playing` is in game and fails the third for the same
	// reason. The "connected" filter turns down the first peer, which is in the state `Connected`
	// but not authenticated. `IsOtherPeer` compares with the captured peer alone, so even the
	// stranger passes it.
	const struct
	{
		const char* what;
		MpLevelHandler::PeerFilter filter;
		std::vector<bool> passes;
	} cases[] = {
		{"in game", _level->IsPeerInGame(), {false, false, true, true, false}},
		{"in game or the captured one", _level->IsPeerInGameOrSelf(loaded), {false, true, true, true, false}},
		{"another in game", _level->IsOtherPeerInGame(playing), {false, false, true, false, false}},
		{"level loaded", _level->IsPeerLevelLoaded(), {false, true, true, true, false}},
		{"connected", _level->IsPeerConnected(), {false, true, true, true, false}},
		{"authenticated", _level->IsPeerAuthenticated(), {false, true, true, true, false}},
		{"another", MpLevelHandler::IsOtherPeer(inLobby), {true, true, false, true, true}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		// The answers are collected and compared as a whole, so a failure prints the full row and
		// shows which peers were let through.
		std::vector<bool> passes;
		for (const Peer* peer : peers) {
			passes.push_back(c.filter(*peer));
		}
		EXPECT_EQ(passes, c.passes);
	}
}
