// The root controller's network side on 127.0.0.1. As a server: admitting and refusing connections,
// the checks of an authentication in their order and its answer, an authentication that waits for a
// level while every other peer is served, what a refused WebSocket connection sends behind its
// upgrade, the ping, the lines of refusals and bans under a burst, reconnections and departures;
// bots speak raw ENet or WebSocket to it. As a client: its authentication, its reading of the
// answer, the server's identity that content loading reads meanwhile (also under ThreadSanitizer),
// and the main menu with the Reason's message when the server ends the connection; a raw ENet host
// plays its server.

#include "../Zelk2/ContentTestSupport.h"
#include "../Zelk2/LevelHandler/LevelTestSupport.h"
#include "../Zelk2/Multiplayer/Fixtures/AuthPacketWriter.h"
#include "../Zelk2/Multiplayer/Fixtures/EnetBot.h"
#include "../Zelk2/Multiplayer/Fixtures/LoopbackPort.h"
#include "../Zelk2/Multiplayer/Fixtures/ServiceTime.h"
#include "../Zelk2/Multiplayer/Fixtures/WebSocketBot.h"
#include "ScreenTestSupport.h"

#include <Shared/IO/FileSystem.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>
#include <Zelk2/UI/Menu/SimpleMessageSection.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <enet/enet.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using MultiplayerTesting::AuthFields;
using MultiplayerTesting::AuthResponseFields;
using MultiplayerTesting::EnetBot;
using MultiplayerTesting::FakeClock;
using Testing::str;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::Reason;

namespace
{
	// The first byte of a packet is its type, in both directions. An authentication therefore goes
	// out as 10 followed by its fields, and the helpers below sort received packets by comparing
	// Bytes[0] with these values.
	constexpr std::uint8_t PingType = 1;
	constexpr std::uint8_t AuthType = 10;
	constexpr std::uint8_t AuthResponseType = 70;
	constexpr std::uint8_t PlayerNoticeType = 71;

	// Two ids from here differ exactly when their last bytes do, and the fixed first byte keeps an
	// id from being all zeros even for idWith(0). idWith(3) is 5A, fourteen zero bytes, 03.
	std::array<std::uint8_t, 16> idWith(std::uint8_t last)
	{
		std::array<std::uint8_t, 16> id{};
		id[0] = 0x5A;
		id[15] = last;
		return id;
	}

	/** One ping of `bot` answered by the server; false when no answer came. */
	bool pingRoundTrip(EnetBot& bot)
	{
		// Counts over everything the bot has received since it connected, because `received` keeps
		// the answers of earlier rounds as well.
		const auto answers = [&bot] {
			std::size_t count = 0;
			for (const EnetBot::Received& packet : bot.received) {
				count += (!packet.Bytes.empty() && packet.Bytes[0] == PingType ? 1 : 0);
			}
			return count;
		};
		// Taken before the send. Merely looking for a ping in `received` would succeed at once
		// from the second round on, so the wait is for the count to grow past this value.
		const std::size_t before = answers();
		bot.Send({PingType});
		return bot.PumpUntil([&] { return answers() > before; });
	}

	/**
		Returns once the server's network thread has begun a pass after the call: the second of two round
		trips in a row is handled by a pass that began after the first one's answer was sent.
	*/
	bool networkThreadPassed(EnetBot& bot)
	{
		return pingRoundTrip(bot) && pingRoundTrip(bot);
	}

	/** The descriptor of the first remote peer named `name`; empty when there is none. */
	std::shared_ptr<PeerDescriptor> descriptorNamed(NetworkManager& manager, const std::string& name)
	{
		// The guard lives until the function returns, while the shared pointer handed back keeps
		// the descriptor alive. A test can thus go on watching LevelState without holding the
		// guard.
		NetworkManager::PeersGuard peers = manager.GetPeers();
		for (const auto& entry : peers) {
			if (!entry.first.IsEmpty() && str(entry.second->PlayerName) == name) {
				return entry.second;
			}
		}
		return nullptr;
	}

	/** Runs the root controller's frames until `condition` holds or the deadline passes. */
	bool runFramesUntil(GameEventHandler& root, const std::function<bool()>& condition, int timeoutMs = 10000)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		// The condition is tested before the first frame and again after each one, so no frame
		// runs when it already holds, and a condition that becomes true in the last frame wins
		// over the deadline.
		while (!condition()) {
			if (std::chrono::steady_clock::now() > deadline) {
				return false;
			}
			root.OnBeginFrame();
			// Leaves the network thread some time between frames; what it has received shows in
			// the controller's state only as frames go on.
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return true;
	}

	// Gives each test its own root controller and a content folder with one playable level. A
	// server test calls startServer for the port and then lets bots in, mostly through
	// authenticate; a client test calls ConnectToServer on `_root` against a StubServer. The
	// network thread works on its own, so tests wait for a packet, a peer count or a log line
	// before they look at the server's state.
	class GameEventHandlerNetworkTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The player name is static state shared by the whole process and a client test
			// overwrites it, so it is kept here and put back in TearDown.
			_savedName = Zelk2::PreferencesCache::PlayerName;
			_root = ScreenTesting::makeRootController();
			LevelTesting::writeLevelResources(_content, true);
			// The path that the level name "unknown/arena" in startServer leads to.
			_content.WriteContent("Episodes/unknown/arena.qzl", LevelTesting::playableLevelFile());
		}

		void TearDown() override
		{
			// The controller goes first: it is gone when the name is put back, and also when the
			// folders it works with are destroyed after TearDown.
			_root.reset();
			Zelk2::PreferencesCache::PlayerName = _savedName;
		}

		/** A server with `configuration`'s checks playing the fixture level on a free port; the level runs when `startLevel`. */
		std::uint16_t startServer(Zelk2::Multiplayer::ServerConfiguration configuration, bool startLevel = true)
		{
			Zelk2::Multiplayer::ServerInitialization init;
			// Port 0 makes the system pick a free port, which GetBoundPort reports once the server
			// is up. This and the next line override whatever the caller's configuration holds.
			configuration.ServerPort = 0;
			configuration.IsPrivate = true;
			init.Configuration = std::move(configuration);
			init.InitialLevel.LevelName = "unknown/arena";
			init.InitialLevel.IsLocalSession = false;
			// EXPECT and not ASSERT, here and below: GoogleTest's ASSERT macros return without a
			// value, so they do not compile in a function that returns the port.
			EXPECT_TRUE(_root->CreateServer(std::move(init)));
			// CreateServer only queues the start of the level and the next frame carries it out.
			// Without that frame the server already takes connections while no level is there to
			// take players in.
			if (startLevel) {
				_root->OnBeginFrame();
				EXPECT_NE(_root->GetCurrentMpHandler(), nullptr);
			}
			return _root->GetNetworkManager()->GetBoundPort();
		}

		// The base that tests alter before they hand it to startServer. It has no password and no
		// bans, so an authentication passes unless a test adds a check.
		static Zelk2::Multiplayer::ServerConfiguration defaults()
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.ApplyPlaceholders();
			return configuration;
		}

		/** Connects `bot`, sends `fields` as its authentication and waits for the answer or the kick. */
		void authenticate(EnetBot& bot, std::uint16_t port, const AuthFields& fields)
		{
			// A failing ASSERT leaves this helper but not the test that called it. Callers that
			// need an accepted peer therefore look for the answer themselves afterwards.
			ASSERT_TRUE(bot.Connect(port));
			bot.Send(MultiplayerTesting::withType(AuthType, MultiplayerTesting::writeAuthPayload(fields)));
			// Either outcome ends the wait, so the same helper serves accepted and refused peers;
			// which of the two it was is for the caller to check.
			ASSERT_TRUE(bot.PumpUntil([&bot] { return bot.disconnected || bot.Find(AuthResponseType) != nullptr; }));
		}

		ScreenTesting::PreferencesFolder _preferences;
		ContentTesting::ContentFolder _content;
		LevelTesting::WithoutTileTextures _withoutTileTextures;
		std::unique_ptr<GameEventHandler> _root;
		Haxel::Containers::String _savedName;
	};
}

TEST_F(GameEventHandlerNetworkTest, AnUnknownConnectionValueAndAFullServerAreRefused)
{
	Zelk2::Multiplayer::ServerConfiguration configuration = defaults();
	configuration.MaxPlayerCount = 8;
	const std::uint16_t port = startServer(std::move(configuration));

	Testing::LogCapture log;
	// Offers a value one above the two that are admitted further down. The transport still
	// connects, and the refusal follows as a disconnect that carries the reason.
	EnetBot wrongVersion;
	ASSERT_TRUE(wrongVersion.Connect(port, 0xDEA00002u));
	EXPECT_EQ(wrongVersion.WaitForDisconnect(), std::int64_t(Reason::IncompatibleVersion));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "]: Incompatible protocol version"));

	std::vector<std::unique_ptr<EnetBot>> bots;
	// None of the eight authenticates: a connection alone takes up a place.
	for (std::uint32_t i = 0; i < 8; i++) {
		bots.push_back(std::make_unique<EnetBot>());
		// The older connection value is admitted too.
		ASSERT_TRUE(bots.back()->Connect(port, i == 0 ? 0xDEA00000u : 0xDEA00001u));
	}
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	// A bot can see its connection established before the server's thread has counted it. Without
	// this wait the ninth could arrive while fewer than eight are counted and be let in.
	while (_root->GetNetworkManager()->GetPeerCount() < 8 && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::yield();
	}
	ASSERT_EQ(_root->GetNetworkManager()->GetPeerCount(), 8u);
	// With MaxPlayerCount at 8, eight counted peers already mean full, so the ninth is the first
	// to be refused.
	EnetBot ninth;
	ASSERT_TRUE(ninth.Connect(port));
	EXPECT_EQ(ninth.WaitForDisconnect(), std::int64_t(Reason::ServerIsFull));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "]: Server is full (8/8 players)"));
}

TEST_F(GameEventHandlerNetworkTest, AuthenticationChecksComeInTheirOrder)
{
	const auto banned = idWith(1);
	const auto listed = idWith(2);
	const auto admin = idWith(3);
	const auto stranger = idWith(4);
	Zelk2::Multiplayer::ServerConfiguration configuration = defaults();
	configuration.ServerPassword = "secret";
	configuration.RequiresDiscordAuth = true;
	// The banned id is put in the whitelist as well, so that its refusal can come from nothing but
	// the ban.
	for (const auto& id : {banned, listed, admin}) {
		configuration.WhitelistedUniquePlayerIDs.emplace(Haxel::Containers::String(Testing::view(MultiplayerTesting::idText(id))), Haxel::Containers::String());
	}
	configuration.BannedUniquePlayerIDs.emplace(Haxel::Containers::String(Testing::view(MultiplayerTesting::idText(banned))), Haxel::Containers::String());
	configuration.AdminUniquePlayerIDs.emplace(Haxel::Containers::String(Testing::view(MultiplayerTesting::idText(admin))), Haxel::Containers::String());
	const std::uint16_t port = startServer(std::move(configuration));

	// Passes every check of this server. Each case below starts from a copy and spoils one field,
	// or two for the banned id, so the reason that comes back tells which check answered.
	AuthFields good;
	good.Id = listed;
	good.Password = "secret";
	good.ChatUserId = 42;
	const std::vector<std::uint8_t> whole = MultiplayerTesting::writeAuthPayload(good);

	const struct
	{
		const char* what;
		std::function<void(AuthFields&)> change;
		// Written as the bare number that travels in the disconnect, so a renumbered Reason would
		// fail here even if its name stayed the same.
		std::int64_t reason;
		const char* message;
	} cases[] = {
		{"another magic", [](AuthFields& f) { f.Magic = "Z2S!"; }, 3, "Incompatible protocol version"},
		{"version 3.8.0", [](AuthFields& f) { f.Version = 0x0003000800000000ull; }, 3, "Incompatible protocol version"},
		{"an empty name", [](AuthFields& f) { f.Name.clear(); }, 8, "Invalid player name"},
		{"a name of 33 bytes", [](AuthFields& f) { f.Name = std::string(33, 'n'); }, 8, "Invalid player name"},
		// A banned id fails before the whitelist and the password would.
		{"a banned id", [&](AuthFields& f) { f.Id = banned; f.Password = "wrong"; }, 20, "Banned by unique player ID"},
		{"an id not in the whitelist", [&](AuthFields& f) { f.Id = stranger; }, 9, "Not in whitelist"},
		{"a wrong password", [](AuthFields& f) { f.Password = "Secret"; }, 7, "Invalid password"},
		{"a password that is longer", [](AuthFields& f) { f.Password = "secret!"; }, 7, "Invalid password"},
		{"no chat user", [](AuthFields& f) { f.ChatUserId = 0; }, 10, "Discord authentication is required"},
	};
	// One capture spans all the cases, because the search for passwords after the loop has to see
	// the lines of each of them.
	Testing::LogCapture log;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		// A fresh copy per case, so that no change carries over into the next one.
		AuthFields fields = good;
		c.change(fields);
		EnetBot bot;
		authenticate(bot, port, fields);
		EXPECT_EQ(bot.WaitForDisconnect(), c.reason);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, c.message));
	}
	// Passwords never reach the log.
	for (const Testing::LogRecord& record : log.records()) {
		// The two spellings cover all passwords sent above that resemble the real one: "secret" is
		// also found inside "secret!", and "Secret" is the guess with the wrong capital.
		EXPECT_EQ(record.message.find("secret"), std::string::npos) << record.message;
		EXPECT_EQ(record.message.find("Secret"), std::string::npos) << record.message;
	}

	// Cut anywhere, a packet is answered as if the fields from the cut on were missing.
	for (std::size_t length = 0; length < whole.size(); length++) {
		SCOPED_TRACE(length);
		EnetBot bot;
		ASSERT_TRUE(bot.Connect(port));
		// The type byte is always present and `length` counts payload bytes after it; length 0
		// sends the type alone.
		std::vector<std::uint8_t> cut{AuthType};
		cut.insert(cut.end(), whole.begin(), whole.begin() + std::ptrdiff_t(length));
		// Keeps the cut payload, without its type byte, as an authentication seed.
		MultiplayerTesting::keepSeed(MultiplayerTesting::AuthSeedKind::Authentication, std::vector<std::uint8_t>(cut.begin() + 1, cut.end()));
		bot.Send(cut);
		// The magic takes 4 bytes and the version 8. Then come the id with 16, the password and
		// the name, each behind one length byte. With "secret" and the default name "Bot" the name
		// ends at 12 + 16 + 1 + 6 + 1 + 3 = 39.
		const std::size_t versionEnd = 4 + 8;
		const std::size_t nameEnd = versionEnd + 16 + 1 + good.Password.size() + 1 + good.Name.size();
		// Lengths 0 to 11 lack a whole version and give 3. Lengths 12 to 38 give 8, even when the
		// cut is in the password, because the name is checked before it. From 39 on the name is
		// whole and the reason is 4, not the 10 of a complete packet without a chat user.
		const std::int64_t expected = (length < versionEnd ? 3 : (length < nameEnd ? 8 : 4));
		EXPECT_EQ(bot.WaitForDisconnect(), expected);
	}
}

TEST_F(GameEventHandlerNetworkTest, AnAcceptedPeerIsAnsweredWithTheServersIdentityAndRange)
{
	Zelk2::Multiplayer::ServerConfiguration configuration = defaults();
	configuration.AdminUniquePlayerIDs.emplace(Haxel::Containers::String(Testing::view(MultiplayerTesting::idText(idWith(3)))), Haxel::Containers::String());
	const std::uint16_t port = startServer(std::move(configuration));

	Testing::LogCapture log;
	AuthFields fields;
	fields.Id = idWith(3);
	// The longest name that is accepted; the test above has 33 bytes refused.
	fields.Name = std::string(32, 'N');
	// Without a server password any password goes.
	fields.Password = "anything";
	EnetBot bot;
	authenticate(bot, port, fields);
	const EnetBot::Received* answer = bot.Find(AuthResponseType);
	ASSERT_NE(answer, nullptr);
	const Vorn::Uuid& id = _root->GetNetworkManager()->GetServerConfiguration().UniqueServerID;
	// After the type comes a flags byte, where 1 says that a version range follows the identity.
	std::vector<std::uint8_t> expected{AuthResponseType, 1};
	// The first 14 bytes of the server's id are sent as they are and the last two are replaced by
	// the port, low byte first. Port 7438 is 0x1D0E and would be sent as 0E 1D.
	expected.insert(expected.end(), id.Bytes, id.Bytes + 14);
	expected.push_back(std::uint8_t(port & 0xFF));
	expected.push_back(std::uint8_t(port >> 8));
	// Lowest and highest accepted version, in this order. Both are the current one, so the range
	// holds a single version.
	MultiplayerTesting::writeVariable(expected, MultiplayerTesting::ProtocolVersion);
	MultiplayerTesting::writeVariable(expected, MultiplayerTesting::ProtocolVersion);
	EXPECT_EQ(answer->Bytes, expected);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Peer authenticated as \"" + fields.Name + "\" (127.0.0.1) [Admin] ["));

	NetworkManager::PeersGuard peers = _root->GetNetworkManager()->GetPeers();
	std::shared_ptr<PeerDescriptor> descriptor;
	for (const auto& entry : peers) {
		// Skips the entry without a remote peer. One bot is connected, so what remains is its
		// descriptor.
		if (!entry.first.IsEmpty()) {
			descriptor = entry.second;
		}
	}
	ASSERT_NE(descriptor, nullptr);
	EXPECT_EQ(str(descriptor->PlayerName), fields.Name);
	EXPECT_TRUE(descriptor->IsAdmin);
	EXPECT_TRUE(descriptor->IsAuthenticated.load());
	// The colors sent in the authentication are what the descriptor keeps as its flags.
	EXPECT_EQ(descriptor->ClientFlags, fields.Colors);
	// The running level took the player in.
	EXPECT_EQ(descriptor->LevelState.load(), std::uint32_t(PeerDescriptor::Authenticated));
}

TEST_F(GameEventHandlerNetworkTest, WebSocketPeersAreAnsweredAsUdpPeersAre)
{
	Zelk2::Multiplayer::ServerConfiguration configuration = defaults();
	configuration.ServerPassword = "secret";
	configuration.MaxPlayerCount = 2;
	configuration.WsPort = MultiplayerTesting::FreeTcpPort();
	configuration.BannedUniquePlayerIDs.emplace(Haxel::Containers::String(Testing::view(MultiplayerTesting::idText(idWith(9)))), Haxel::Containers::String());
	// Read before the configuration is moved into startServer, which returns the UDP port and not
	// this one.
	const std::uint16_t wsPort = configuration.WsPort;
	startServer(std::move(configuration));

	// Each bot offers the client's subprotocol, authenticates in one binary message and reads the answer or the close.
	const auto authenticateOverWebSocket = [&](MultiplayerTesting::WebSocketBot& bot, const AuthFields& fields, MultiplayerTesting::WebSocketFrame& frame) {
		if (!bot.Connect(wsPort) || !bot.Handshake(wsPort, {"haxel-v0xdea00001"})) {
			return false;
		}
		// The message holds the same bytes as the ENet packet, type first, so both transports lead
		// to the same reading of the fields.
		const std::vector<std::uint8_t> packet = MultiplayerTesting::withType(AuthType, MultiplayerTesting::writeAuthPayload(fields));
		return bot.SendBytes(MultiplayerTesting::WebSocketBot::Frame(MultiplayerTesting::WebSocketBot::Binary, std::string(packet.begin(), packet.end()))) &&
			   bot.ReadFrame(frame, 10000);
	};
	AuthFields fields;
	fields.Password = "secret";
	fields.Id = idWith(1);
	// Stays connected to the end of the test and holds one of the two places throughout.
	MultiplayerTesting::WebSocketBot accepted;
	MultiplayerTesting::WebSocketFrame frame;
	ASSERT_TRUE(authenticateOverWebSocket(accepted, fields, frame));
	EXPECT_EQ(frame.Opcode, MultiplayerTesting::WebSocketBot::Binary);
	ASSERT_FALSE(frame.Payload.empty());
	EXPECT_EQ(frame.Payload[0], AuthResponseType);

	const struct
	{
		std::uint8_t idByte;
		const char* password;
		// The close code is 4000 plus the reason: the wrong password's 7 becomes 4007 and the
		// ban's 20 becomes 4020. The close text is the one meant for the player and differs from
		// what the log says.
		std::uint16_t closeCode;
		const char* text;
	} cases[] = {
		{2, "guess", 4007, "Invalid password specified"},
		{9, "secret", 4020, "Banned by server"},
	};
	for (const auto& c : cases) {
		// Lives for one iteration, so that the second place it takes up is given back for the next
		// case and for the UDP player.
		MultiplayerTesting::WebSocketBot bot;
		fields.Id = idWith(c.idByte);
		fields.Password = c.password;
		ASSERT_TRUE(authenticateOverWebSocket(bot, fields, frame));
		EXPECT_EQ(frame.Opcode, MultiplayerTesting::WebSocketBot::Close);
		EXPECT_EQ(frame.CloseCode(), c.closeCode);
		EXPECT_EQ(frame.CloseText(), c.text);
	}

	// A second player over UDP fills the server; a third over WebSocket is refused when it connects.
	AuthFields second;
	second.Password = "secret";
	second.Id = idWith(3);
	EnetBot udp;
	// Peers of both transports count towards the same limit: one over WebSocket and this one over
	// UDP make two of two.
	authenticate(udp, _root->GetNetworkManager()->GetBoundPort(), second);
	ASSERT_NE(udp.Find(AuthResponseType), nullptr);
	MultiplayerTesting::WebSocketBot third;
	ASSERT_TRUE(third.Connect(wsPort));
	// The upgrade itself succeeds. The refusal comes after it as a close frame, which lets a
	// client read the code and the text.
	ASSERT_TRUE(third.Handshake(wsPort, {"haxel-v0xdea00001"}));
	ASSERT_TRUE(third.ReadFrameOf(MultiplayerTesting::WebSocketBot::Close, frame, 10000));
	EXPECT_EQ(frame.CloseCode(), 4011);
	EXPECT_EQ(frame.CloseText(), "Server is full or busy");
}

TEST_F(GameEventHandlerNetworkTest, AnAuthenticationWaitsForALevelWhileEveryOtherPeerIsServed)
{
	// Replaces the clock before the server starts, so that the time between attempts passes only
	// when the test advances it.
	FakeClock clock;
	startServer(defaults(), false);
	const std::uint16_t port = _root->GetNetworkManager()->GetBoundPort();
	std::vector<std::unique_ptr<EnetBot>> others;
	for (int i = 0; i < 8; i++) {
		others.push_back(std::make_unique<EnetBot>());
		ASSERT_TRUE(others.back()->Connect(port));
	}

	Testing::LogCapture log;
	EnetBot waiting;
	authenticate(waiting, port, AuthFields());
	// The answer is sent although no level runs. It means that the checks were passed, not that a
	// level took the player in.
	ASSERT_NE(waiting.Find(AuthResponseType), nullptr);
	// No level runs and the clock stands still: the authentication is held, and the others go on as before.
	for (int round = 0; round < 20; round++) {
		for (std::size_t i = 0; i < others.size(); i++) {
			ASSERT_TRUE(pingRoundTrip(*others[i])) << "round " << round << ", peer " << i;
		}
	}
	waiting.Pump();
	EXPECT_FALSE(waiting.disconnected);

	// Ten attempts in all, half a second apart on the clock seam; only the tenth that fails kicks.
	for (int attempt = 2; attempt <= 10; attempt++) {
		waiting.Pump();
		// Checked before the clock moves on: here attempt 9 has failed at the latest and the peer
		// must still be connected.
		ASSERT_FALSE(waiting.disconnected) << attempt;
		clock.Advance(500);
		// Makes sure the thread has seen this step of the clock before the next one. Two steps
		// seen in a single pass could count as one attempt, and the tenth would then not be
		// reached.
		ASSERT_TRUE(networkThreadPassed(*others[0])) << attempt;
	}
	EXPECT_EQ(waiting.WaitForDisconnect(), std::int64_t(Reason::ServerNotReady));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Peer kicked \"Bot\" (127.0.0.1) ["));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "]: No level took the player in"));
	for (auto& other : others) {
		EXPECT_TRUE(pingRoundTrip(*other));
	}
}

TEST_F(GameEventHandlerNetworkTest, AHeldAuthenticationIsTakenAsSoonAsTheLevelRuns)
{
	// The clock stands still: only the level's coming can hand the packet on.
	FakeClock clock;
	startServer(defaults(), false);
	AuthFields fields;
	fields.Name = "Early";
	EnetBot early;
	authenticate(early, _root->GetNetworkManager()->GetBoundPort(), fields);
	// Held across the start of the level, so both states below are read from the same peer.
	const std::shared_ptr<PeerDescriptor> descriptor = descriptorNamed(*_root->GetNetworkManager(), "Early");
	ASSERT_NE(descriptor, nullptr);
	// Authenticated towards the server but not yet in a level: the state stays at Connected while
	// the packet is held.
	EXPECT_EQ(descriptor->LevelState.load(), std::uint32_t(PeerDescriptor::Connected));

	// The queued start of the server's level.
	_root->OnBeginFrame();
	ASSERT_NE(_root->GetCurrentMpHandler(), nullptr);
	ASSERT_TRUE(early.PumpUntil([&] { return descriptor->LevelState.load() == std::uint32_t(PeerDescriptor::Authenticated); }));
	EXPECT_FALSE(early.disconnected);
}

TEST_F(GameEventHandlerNetworkTest, AnAuthenticationBehindARefusedUpgradeReachesNobody)
{
	Zelk2::Multiplayer::ServerConfiguration configuration = defaults();
	// The player below fills the server alone, so each WebSocket connection after it meets a full
	// one.
	configuration.MaxPlayerCount = 1;
	configuration.WsPort = MultiplayerTesting::FreeTcpPort();
	const std::uint16_t wsPort = configuration.WsPort;
	const std::uint16_t port = startServer(std::move(configuration));
	AuthFields first;
	first.Name = "First";
	EnetBot player;
	authenticate(player, port, first);
	ASSERT_NE(player.Find(AuthResponseType), nullptr);

	// Opened after the first player is in, so that the lines searched for below can only come from
	// the refused connections.
	Testing::LogCapture log;
	AuthFields late;
	late.Id = idWith(8);
	late.Name = "Late";
	const std::vector<std::uint8_t> auth = MultiplayerTesting::withType(AuthType, MultiplayerTesting::writeAuthPayload(late));
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		// The upgrade and the authentication in one write: the frame is there before the refusal.
		MultiplayerTesting::WebSocketBot bot;
		ASSERT_TRUE(bot.Connect(wsPort));
		ASSERT_TRUE(bot.SendBytes(MultiplayerTesting::WebSocketBot::HandshakeRequest(wsPort, {"haxel-v0xdea00001"}) +
								  MultiplayerTesting::WebSocketBot::Frame(MultiplayerTesting::WebSocketBot::Binary, std::string(auth.begin(), auth.end()))));
		ASSERT_TRUE(bot.ReadHandshakeAnswer());
		MultiplayerTesting::WebSocketFrame frame;
		// The first frame must be the close. An answer to the authentication, had there been one,
		// would be read here in its place.
		ASSERT_TRUE(bot.ReadFrame(frame, 10000));
		EXPECT_EQ(frame.Opcode, MultiplayerTesting::WebSocketBot::Close);
		EXPECT_EQ(frame.CloseCode(), 4011);
		// The player already in is served all the while.
		ASSERT_TRUE(pingRoundTrip(player));
	}
	// The absence of a line proves something only once the server has worked off what the three
	// connections sent, and two pings in a row make sure of that.
	ASSERT_TRUE(networkThreadPassed(player));
	// "Late" is the name inside the packet, so any line with it would mean that the authentication
	// had been read.
	for (const char* line : {"Reached unreachable code", "Late", "No level took the player in"}) {
		EXPECT_FALSE(log.contains(line)) << line;
	}
	EXPECT_EQ(log.count(Haxel::TraceLevel::Assert), 0u);
	EXPECT_FALSE(player.disconnected);
}

TEST_F(GameEventHandlerNetworkTest, ABanIsInTheLogWhateverCameBeforeIt)
{
	// The budget of lines about peers refills by the clock seam alone.
	FakeClock clock;
	Zelk2::Multiplayer::ServerConfiguration configuration = defaults();
	configuration.BannedUniquePlayerIDs.emplace(Haxel::Containers::String(Testing::view(MultiplayerTesting::idText(idWith(7)))), Haxel::Containers::String());
	const std::uint16_t port = startServer(std::move(configuration));
	// Never authenticates. It stays to show that the network thread has made a pass, and it is the
	// one peer left when the banned one is gone.
	EnetBot witness;
	ASSERT_TRUE(witness.Connect(port));

	Testing::LogCapture log;
	// Peers that come and go spend the budget: a line as each comes and another as it goes.
	for (int i = 0; i < 40; i++) {
		EnetBot passing;
		ASSERT_TRUE(passing.Connect(port)) << i;
		passing.Disconnect(std::uint32_t(Reason::DisconnectedByUser));
	}
	ASSERT_TRUE(networkThreadPassed(witness));
	// The later matches for the ban must come from the ban itself, so none may be there yet.
	EXPECT_FALSE(log.contains("Banned"));

	AuthFields fields;
	fields.Id = idWith(7);
	fields.Name = "Banned";
	EnetBot banned;
	authenticate(banned, port, fields);
	EXPECT_EQ(banned.WaitForDisconnect(), std::int64_t(Reason::Banned));
	// Waits until the departure has been handled too. Were the clock advanced earlier, the line
	// about the departure might not be written in the pass that follows.
	ASSERT_TRUE(witness.PumpUntil([this] { return _root->GetNetworkManager()->GetPeerCount() == 1; }));
	// The ban and the departure it caused are counted by their kinds and written within a second.
	clock.Advance(1000);
	ASSERT_TRUE(networkThreadPassed(witness));
	// With the budget spent, the lines name the kind and a count instead of the player and its
	// address.
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Peer kicked: Banned by unique player ID (and 1 more)"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Peer disconnected: Banned by server (and 1 more)"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "lines about peers were not logged"));
}

TEST_F(GameEventHandlerNetworkTest, APingIsAnsweredWithAnEmptyPing)
{
	const std::uint16_t port = startServer(defaults());
	EnetBot bot;
	ASSERT_TRUE(bot.Connect(port));
	// The extra byte shows that the payload is not echoed: the answer is the type byte alone.
	bot.Send({PingType, 0xEE});
	ASSERT_TRUE(bot.PumpUntil([&bot] { return bot.Find(PingType) != nullptr; }));
	EXPECT_EQ(bot.Find(PingType)->Bytes, std::vector<std::uint8_t>{PingType});
}

TEST_F(GameEventHandlerNetworkTest, ADepartureIsAnnouncedToTheOthersWithoutTheTransportsHandle)
{
	const std::uint16_t port = startServer(defaults());
	AuthFields stayingFields;
	stayingFields.Id = idWith(1);
	stayingFields.Name = "Staying";
	AuthFields leavingFields;
	leavingFields.Id = idWith(2);
	leavingFields.Name = "Leaving";
	EnetBot staying;
	EnetBot leaving;
	authenticate(staying, port, stayingFields);
	authenticate(leaving, port, leavingFields);
	// Stays 0 when no peer of that name is found, which the assertion after the block catches.
	std::uint64_t leavingNumber = 0;
	{
		// The block ends the guard's life before anybody disconnects, so the network thread is not
		// kept from the peers while it handles the departures.
		NetworkManager::PeersGuard peers = _root->GetNetworkManager()->GetPeers();
		for (const auto& entry : peers) {
			if (str(entry.second->PlayerName) == "Leaving") {
				leavingNumber = entry.second->ConnectionNumber;
			}
		}
	}
	ASSERT_NE(leavingNumber, 0u);

	// One that never authenticated leaves without a word to anyone.
	{
		// Leaves before the named player does, so a wrongly sent notice about it would be among
		// those collected below.
		EnetBot anonymous;
		ASSERT_TRUE(anonymous.Connect(port));
		anonymous.Disconnect(1);
	}
	leaving.Disconnect(1);
	// The staying player heard of the other's arrival (kind 1) and hears of its departure (kind 2) once, both by its number.
	auto noticesOf = [&staying](std::uint8_t kind) {
		std::vector<std::vector<std::uint8_t>> found;
		for (const auto& packet : staying.received) {
			if (packet.Bytes.size() > 1 && packet.Bytes[0] == PlayerNoticeType && packet.Bytes[1] == kind) {
				found.push_back(packet.Bytes);
			}
		}
		return found;
	};
	ASSERT_TRUE(staying.PumpUntil([&] { return !noticesOf(2).empty(); }));
	// A notice is the type, the kind, the player's number in variable length, the length of the
	// name and the name, here 7 and "Leaving".
	std::vector<std::uint8_t> expected{PlayerNoticeType, 2};
	MultiplayerTesting::writeVariable(expected, leavingNumber);
	expected.push_back(7);
	expected.insert(expected.end(), {'L', 'e', 'a', 'v', 'i', 'n', 'g'});
	// The wait above ends at the first departure notice. These further 50 ms give a second one, or
	// one about the anonymous peer, the time to arrive and break the comparison.
	staying.Pump(50);
	EXPECT_EQ(noticesOf(2), std::vector<std::vector<std::uint8_t>>{expected});
	// Arrival and departure differ in the kind byte alone, so the same bytes serve again. That
	// this is the sole arrival notice also shows that the staying player is not told of its own.
	expected[1] = 1;
	EXPECT_EQ(noticesOf(1), std::vector<std::vector<std::uint8_t>>{expected});
}

TEST_F(GameEventHandlerNetworkTest, APlayerWhoComesBackWithinTheWindowGetsItsProgressionBack)
{
	const std::uint16_t port = startServer(defaults());
	AuthFields fields;
	fields.Id = idWith(9);
	fields.Name = "Returning";
	{
		EnetBot first;
		authenticate(first, port, fields);
		{
			// Writes the progression straight into the descriptor, as if rounds had been played.
			// The values differ from one another where possible, so that a mix-up of fields shows,
			// and the guard ends before the player leaves.
			NetworkManager::PeersGuard peers = _root->GetNetworkManager()->GetPeers();
			for (const auto& entry : peers) {
				if (!entry.first.IsEmpty()) {
					PeerDescriptor& d = *entry.second;
					d.Team = 2;
					d.PreferredTeam = 1;
					d.PositionInRound = 4;
					d.Points = 30;
					// This is what makes the log line below say "(as spectator)".
					d.SpectateState = 1;
					d.CarryOver.Type = 255;
					d.CarryOver.Score = 1200;
					d.PreferredPlayerType = 2;
					d.HasProgression = true;
				}
			}
		}
		first.Disconnect(std::uint32_t(Reason::ConnectionLost));
	}
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	// The same id comes back next, so the first connection has to be gone, and its progression
	// kept, before the second one authenticates.
	while (_root->GetNetworkManager()->GetPeerCount() != 0 && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::yield();
	}

	Testing::LogCapture log;
	EnetBot again;
	authenticate(again, port, fields);
	// The line is matched in two halves because the part in brackets between them is not compared.
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Peer \"Returning\" ["));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "] reconnected, restoring progression (as spectator)"));
	NetworkManager::PeersGuard peers = _root->GetNetworkManager()->GetPeers();
	for (const auto& entry : peers) {
		if (!entry.first.IsEmpty()) {
			const PeerDescriptor& d = *entry.second;
			EXPECT_EQ(d.Team, 2);
			EXPECT_EQ(d.PreferredTeam, 1);
			EXPECT_EQ(d.PositionInRound, 4u);
			EXPECT_EQ(d.Points, 30u);
			EXPECT_EQ(d.SpectateState, 1);
			EXPECT_EQ(d.CarryOver.Score, 1200);
			// The carried player type is none (255): the kept preference stays.
			EXPECT_EQ(d.PreferredPlayerType, 2);
			EXPECT_TRUE(d.HasProgression);
		}
	}
}

namespace
{
	/** A raw ENet host on 127.0.0.1 playing the server of a client under test. */
	class StubServer
	{
	public:
		StubServer()
		{
			enet_initialize();
			// Zeroed, so the port is 0 and the system picks a free one. ENet writes the port it
			// got back into the host's address, where Port() reads it.
			ENetAddress address{};
			enet_address_set_host_ip(&address, "127.0.0.1");
			// Room for 4 peers with 2 channels each; the two zeros leave the bandwidth unlimited
			// in both directions.
			_host = enet_host_create(&address, 4, 2, 0, 0);
		}
		~StubServer()
		{
			enet_host_destroy(_host);
			enet_deinitialize();
		}

		std::uint16_t Port() const
		{
			return _host->address.port;
		}

		/** Pumps until the client's first packet arrives; its bytes, or empty after the deadline. */
		std::vector<std::uint8_t> WaitForPacket(int timeoutMs = 10000)
		{
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
			while (std::chrono::steady_clock::now() < deadline) {
				ENetEvent event;
				if (enet_host_service(_host, &event, 5) > 0) {
					if (event.type == ENET_EVENT_TYPE_CONNECT) {
						// Send and Kick use this peer, so WaitForPacket has to have seen the
						// connection before either is called.
						_peer = event.peer;
						connectData = event.data;
					} else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
						// Copied out first: ENet hands a received packet over to the receiver, and
						// its data is gone once it is destroyed.
						std::vector<std::uint8_t> bytes(event.packet->data, event.packet->data + event.packet->dataLength);
						enet_packet_destroy(event.packet);
						return bytes;
					}
				}
			}
			return {};
		}

		void Send(const std::vector<std::uint8_t>& bytes)
		{
			// ENet takes the packet over when it is queued. The flush sends it at once, since
			// nothing services this host after the call.
			enet_peer_send(_peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
			enet_host_flush(_host);
		}

		void Kick(std::uint32_t reason)
		{
			// This only queues the disconnect. The loop services the host so that it is sent and
			// acknowledged, and gives up after 50 waits of at most 10 ms, about half a second.
			enet_peer_disconnect(_peer, reason);
			for (int i = 0; i < 50; i++) {
				ENetEvent event;
				if (enet_host_service(_host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) {
					return;
				}
			}
		}

		std::uint32_t connectData = 0;

	private:
		ENetHost* _host = nullptr;
		ENetPeer* _peer = nullptr;
	};

	/** The message section on top of the current main menu; null when there is none. */
	Zelk2::UI::Menu::SimpleMessageSection* shownMessage(GameEventHandler& root)
	{
		auto* menu = (root.GetCurrentHandler() != nullptr ? root.GetCurrentHandler()->As<Zelk2::UI::Menu::MainMenu>() : nullptr);
		auto* top = (menu != nullptr ? menu->GetCurrentSection() : nullptr);
		return (top != nullptr ? top->As<Zelk2::UI::Menu::SimpleMessageSection>() : nullptr);
	}
}

TEST_F(GameEventHandlerNetworkTest, AClientAuthenticatesWithItsShortenedNameAndThePassword)
{
	// 40 bytes are cut to 31 before they are sent, one below the 32 that a server still accepts.
	Zelk2::PreferencesCache::PlayerName = std::string(40, 'p').c_str();
	StubServer server;
	// The address names the stub's port and 7438 is passed beside it. That the packet reaches the
	// stub shows that the port in the address is used.
	_root->ConnectToServer(Testing::view("127.0.0.1:" + std::to_string(server.Port())), 7438, "pass word");
	const std::vector<std::uint8_t> packet = server.WaitForPacket();
	// The newer of the two connection values that the server admits.
	EXPECT_EQ(server.connectData, 0xDEA00001u);
	AuthFields expected;
	std::memcpy(expected.Id.data(), Zelk2::PreferencesCache::UniquePlayerID.Bytes, 16);
	expected.Password = "pass word";
	expected.Name = std::string(31, 'p');
	expected.Colors = Zelk2::PreferencesCache::PlayerColors;
	// Compares the whole packet, so fields not set here must be sent with the defaults of
	// AuthFields.
	EXPECT_EQ(packet, MultiplayerTesting::withType(AuthType, MultiplayerTesting::writeAuthPayload(expected)));
}

TEST_F(GameEventHandlerNetworkTest, AnAnswerOutsideTheRangeEndsTheConnectionWithTheVersionMessage)
{
	const struct
	{
		const char* what;
		std::function<void(AuthResponseFields&)> change;
		// The length the answer is cut to, type byte included, or 0 to send it whole. Type, flags
		// and identity take 1 + 1 + 16 = 18 bytes, so 20 ends two bytes into the range and 9 ends
		// inside the identity.
		std::size_t cut;
		bool accepted;
	} cases[] = {
		{"the version in range", [](AuthResponseFields&) {}, 0, true},
		{"no range", [](AuthResponseFields& f) { f.Flags = 0; }, 0, false},
		{"3.10.0 to 3.11.0", [](AuthResponseFields& f) { f.Lowest = 0x0003000A00000000ull; f.Highest = 0x0003000B00000000ull; }, 0, false},
		{"an answer cut in the range", [](AuthResponseFields&) {}, 20, false},
		{"an answer cut in the identity", [](AuthResponseFields&) {}, 9, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		// Starts each case from a fresh main menu, so that the message of the case before cannot
		// be taken for this one's. The frame after it carries the change out.
		_root->GoToMainMenu(false);
		_root->OnBeginFrame();
		StubServer server;
		_root->ConnectToServer(Testing::view("127.0.0.1:" + std::to_string(server.Port())), 7438, "");
		// Also records the peer that Send needs, besides showing that the client has
		// authenticated.
		ASSERT_FALSE(server.WaitForPacket().empty());
		Testing::LogCapture log;
		AuthResponseFields fields;
		c.change(fields);
		std::vector<std::uint8_t> answer = MultiplayerTesting::withType(AuthResponseType, MultiplayerTesting::writeAuthResponsePayload(fields));
		if (c.cut != 0) {
			answer.resize(c.cut);
		}
		server.Send(answer);
		if (c.accepted) {
			// Content loading asks for the server's files on the main thread while the network thread
			// stores the identity that names their folder: 14 bytes of the server's, then its port 7438.
			NetworkManager& manager = *_root->GetNetworkManager();
			// The folder's name is the identity in hex: bytes 01 to 0e, then port 7438 = 0x1D0E as
			// 0e 1d. The file is there before the first question, so an empty path can only mean
			// that the identity is not stored yet.
			_content.Write("Downloads/0102030405060708090a0b0c0d0e0e1d/Episodes/unknown/served.qzl", "level");
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
			while (manager.OnOverrideContentPath("Episodes/unknown/served.qzl").empty() && std::chrono::steady_clock::now() < deadline) {
				std::this_thread::yield();
			}
			EXPECT_FALSE(manager.OnOverrideContentPath("Episodes/unknown/served.qzl").empty());
			// A copy, so the four checks look at one identity even though the network thread is
			// the one that writes it.
			const Vorn::Uuid identity = manager.GetServerIdentity();
			EXPECT_EQ(identity.Bytes[0], 1);
			EXPECT_EQ(identity.Bytes[13], 14);
			EXPECT_EQ(identity.Bytes[14], 7438 & 0xFF);
			EXPECT_EQ(identity.Bytes[15], 7438 >> 8);
			// The accepted client stays connected; GoToMainMenu at the top of the next case ends
			// its session.
			continue;
		}
		// The network thread notices the refusal, but the menu and its message are put up by
		// frames, so frames have to run here.
		ASSERT_TRUE(runFramesUntil(*_root, [this] { return shownMessage(*_root) != nullptr; }));
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Server does not accept protocol version 3.9.0, disconnecting"));
		EXPECT_NE(str(shownMessage(*_root)->GetText()).find("Your client version is not compatible with the server."), std::string::npos);
		EXPECT_EQ(_root->GetNetworkManager(), nullptr);
	}
}

TEST_F(GameEventHandlerNetworkTest, AClientThatIsSentAwayShowsTheReasonsMessageOnTheMainMenu)
{
	const struct
	{
		Reason reason;
		// Null means that the player left by choice and the main menu comes up without a message.
		const char* message;
	} cases[] = {
		{Reason::Kicked, "You have been \f[c:#907050]kicked\f[/c] off the server."},
		{Reason::InvalidPassword, "\f[c:#704a4a]Cannot connect to the server!\f[/c]\n\n\nInvalid password specified."},
		{Reason::DisconnectedByUser, nullptr},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::uint32_t(c.reason));
		_root->GoToMainMenu(false);
		_root->OnBeginFrame();
		StubServer server;
		_root->ConnectToServer(Testing::view("127.0.0.1:" + std::to_string(server.Port())), 7438, "");
		ASSERT_FALSE(server.WaitForPacket().empty());
		server.Kick(std::uint32_t(c.reason));
		// Waits for the network manager to go and not for a message, because the last case shows
		// none. By then the main menu is the current handler, which the next lines rely on.
		ASSERT_TRUE(runFramesUntil(*_root, [this] { return _root->GetNetworkManager() == nullptr; }));
		auto* menu = _root->GetCurrentHandler()->As<Zelk2::UI::Menu::MainMenu>();
		ASSERT_NE(menu, nullptr);
		if (c.message == nullptr) {
			EXPECT_EQ(shownMessage(*_root), nullptr);
		} else {
			ASSERT_NE(shownMessage(*_root), nullptr);
			EXPECT_NE(str(shownMessage(*_root)->GetText()).find(c.message), std::string::npos) << str(shownMessage(*_root)->GetText());
		}
	}
}
