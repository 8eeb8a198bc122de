// A player joining a running level of the built program's dedicated server, over ENet and over
// WebSocket alike: join bots answer the asset list rightly or wrongly, report their level loaded and
// choose a character, and one floods the server while another joins. Each test starts one server
// that listens on both transports and runs its cases over each in turn. The server announces itself,
// so every run is made in a private network namespace of its own.

#include "../Zelk2/Multiplayer/Fixtures/JoinBot.h"

#include "RunningServer.h"

#include <Support/BackgroundProgram.h>
#include <Support/PrivateNetwork.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

using MultiplayerTesting::BotTransportKind;
using MultiplayerTesting::JoinBot;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerPacketType;
namespace LevelPackets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	constexpr BotTransportKind Transports[] = {BotTransportKind::Enet, BotTransportKind::WebSocket};
	constexpr const char* WelcomeMessage = "Welcome to the dunes";

	/** The lines of `output` that hold every one of `parts`. */
	std::size_t linesWith(const std::string& output, std::initializer_list<std::string_view> parts)
	{
		std::size_t count = 0;
		for (std::size_t start = 0; start < output.size();) {
			const std::size_t end = std::min(output.find('\n', start), output.size());
			const std::string_view line(output.data() + start, end - start);
			bool all = true;
			for (std::string_view part : parts) {
				all = all && line.find(part) != std::string_view::npos;
			}
			count += (all ? 1 : 0);
			start = end + 1;
		}
		return count;
	}

	/** A server on both transports that lets no asset be downloaded. */
	class JoinServer : public ServerTesting::RunningServer
	{
	public:
		JoinServer()
			: RunningServer(ServerTesting::ServerTransports::EnetAndWebSocket,
				  ", \"MaxPlayerCount\": 8, \"AllowAssetStreaming\": false, \"WelcomeMessage\": \"" + std::string(WelcomeMessage) + "\"", "battle",
				  [](const std::string&) { return true; })
		{
		}

		/** Listening on both transports; the tests wait for the level where they need it. */
		bool start()
		{
			return program.waitForOutput("WebSocket transport starting on port " + std::to_string(wsPort), 60);
		}

		std::uint16_t portOf(BotTransportKind kind) const
		{
			return (kind == BotTransportKind::Enet ? setup.port : wsPort);
		}

		/** Pumps `bots` and reads the server's output until `condition` holds; false after `timeoutMs`. */
		bool waitFor(std::initializer_list<JoinBot*> bots, const std::function<bool()>& condition, int timeoutMs = 20000)
		{
			return RunningServer::waitFor(bots, condition, timeoutMs);
		}

		/** The server's output lines so far that hold every one of `parts`. */
		std::size_t countLines(std::initializer_list<std::string_view> parts) const
		{
			return linesWith(program.out, parts);
		}
	};

	/** The rate limit's warnings about `name` in `output`. */
	std::size_t rateWarnings(const std::string& output, const std::string& name)
	{
		return linesWith(output, {"Peer \"" + name + "\" [", "] exceeded the packet rate limit, dropping further packets this second"});
	}

	/** A packet the server reads and drops, which leaves a line in its log: a chat line shorter than it claims. */
	MultiplayerTesting::BotPacket malformedChatLine()
	{
		return {std::uint8_t(ClientPacketType::ChatMessage), 0, 0, 100};
	}
	constexpr std::string_view MalformedChatLine = "[MP] ClientPacketType::ChatMessage - Malformed packet";

	/** What the server takes from one peer in one window of a second. */
	constexpr std::size_t PacketsPerWindow = 300;
	/** A burst of a flood: more than a window takes. */
	constexpr int FloodBurst = 400;

	/** `count` packets that the server takes without a word. */
	void sendQuietPackets(JoinBot& bot, int count)
	{
		for (int i = 0; i < count; i++) {
			bot.SendRaw({std::uint8_t(ClientPacketType::ForceResyncActors)});
		}
	}
}

TEST(ServerJoinTest, AJoiningPlayerIsCheckedLoadedAndShownTheLobbyOverBothTransports)
{
	ZELK2_IN_PRIVATE_NETWORK(LoopbackOnly);
	JoinServer server;
	ASSERT_TRUE(server.start()) << server.program.out << server.program.err;

	for (const BotTransportKind kind : Transports) {
		SCOPED_TRACE(MultiplayerTesting::nameOf(kind));
		const std::string suffix = MultiplayerTesting::nameOf(kind);
		const std::uint8_t idBase = (kind == BotTransportKind::Enet ? 0x10 : 0x20);

		// A file that differs from the server's, where nothing may be downloaded: sent away.
		JoinBot wrong(kind, "Wrong" + suffix, idBase + 1);
		ASSERT_TRUE(wrong.Authenticate(server.portOf(kind), "secret"));
		ASSERT_TRUE(wrong.AnswerAssets(server.files(), JoinBot::AssetAnswer::WrongCrc)) << server.program.out;
		EXPECT_EQ(wrong.WaitForClose(), std::int64_t(Reason::AssetStreamingNotAllowed));
		EXPECT_EQ(wrong.Find(ServerPacketType::LoadLevel), nullptr);

		// Every file as the server's: told to load the level.
		JoinBot joiner(kind, "Joiner" + suffix, idBase + 2);
		ASSERT_TRUE(joiner.Authenticate(server.portOf(kind), "secret"));
		ASSERT_TRUE(joiner.AnswerAssets(server.files())) << server.program.out;
		ASSERT_TRUE(server.waitFor({&joiner}, [&] { return joiner.Find(ServerPacketType::LoadLevel) != nullptr || joiner.IsClosed(); }));
		LevelPackets::Server::LoadLevel load;
		ASSERT_TRUE(joiner.Decode(ServerPacketType::LoadLevel, load));
		EXPECT_EQ(load.AllowedPlayerTypes, 7);

		// Its level loaded, it is shown the lobby with the server's welcome.
		ASSERT_TRUE(joiner.SendLevelReady());
		ASSERT_TRUE(joiner.WaitFor(ServerPacketType::ShowInGameLobby));
		LevelPackets::Server::ShowInGameLobby lobby;
		ASSERT_TRUE(joiner.Decode(ServerPacketType::ShowInGameLobby, lobby));
		EXPECT_EQ(lobby.Flags, 7);
		EXPECT_EQ(lobby.AllowedPlayerTypes, 7);
		EXPECT_EQ(std::string_view(lobby.WelcomeMessage.data(), lobby.WelcomeMessage.size()), WelcomeMessage);

		// Its character chosen in the state a loaded level gives, the server takes it.
		ASSERT_TRUE(joiner.SendPlayerReady(2, 1));
		const std::string ready = "] - name: \"" + joiner.Name() + "\", type: 2, team: 1";
		EXPECT_TRUE(server.waitFor({&joiner}, [&] { return server.countLines({"[MP] ClientPacketType::PlayerReady [", ready}) == 1; }))
			<< server.program.out;
		EXPECT_FALSE(joiner.IsClosed());
	}

	Testing::ChildResult result;
	EXPECT_TRUE(server.stop(result)) << Testing::describe(result);
	EXPECT_EQ(result.out.find("- Invalid state"), std::string::npos) << result.out;
	EXPECT_EQ(result.out.find("- Malformed packet"), std::string::npos) << result.out;
}

TEST(ServerJoinTest, AFloodingPlayerIsWarnedOnceAWindowWhileAnotherJoinsOverBothTransports)
{
	ZELK2_IN_PRIVATE_NETWORK(LoopbackOnly);
	JoinServer server;
	ASSERT_TRUE(server.start()) << server.program.out << server.program.err;

	// Every packet a flooder sent, its authentication and probes too: the bound on its warnings.
	std::size_t flooderSent[std::size(Transports)] = {};
	for (std::size_t t = 0; t < std::size(Transports); t++) {
		const BotTransportKind kind = Transports[t];
		SCOPED_TRACE(MultiplayerTesting::nameOf(kind));
		const std::string suffix = MultiplayerTesting::nameOf(kind);
		const std::uint8_t idBase = (kind == BotTransportKind::Enet ? 0x30 : 0x40);

		JoinBot flooder(kind, "Flooder" + suffix, idBase + 1);
		ASSERT_TRUE(flooder.Authenticate(server.portOf(kind), "secret"));
		std::size_t& sent = flooderSent[t];
		sent = 1;
		JoinBot steady(kind, "Steady" + suffix, idBase + 2);
		auto flood = [&] {
			sendQuietPackets(flooder, FloodBurst);
			sent += FloodBurst;
		};
		auto warnings = [&] { return rateWarnings(server.program.out, flooder.Name()); };
		// A flood goes on until the server warns: however the bursts fall into its windows, one
		// window meets more than the limit. The pause between bursts only paces the sending.
		auto floodUntilWarned = [&](std::size_t count) {
			for (int burst = 0; burst < 80; burst++) {
				flood();
				if (server.waitFor({&flooder, &steady}, [&] { return warnings() >= count; }, 250)) {
					return true;
				}
			}
			return false;
		};

		// The other player joins all the way to the lobby, each of its steps behind a burst of the flood.
		flood();
		ASSERT_TRUE(steady.Authenticate(server.portOf(kind), "secret"));
		flood();
		ASSERT_TRUE(steady.AnswerAssets(server.files())) << server.program.out;
		flood();
		ASSERT_TRUE(server.waitFor({&flooder, &steady}, [&] { return steady.Find(ServerPacketType::LoadLevel) != nullptr || steady.IsClosed(); }));
		ASSERT_NE(steady.Find(ServerPacketType::LoadLevel), nullptr) << server.program.out;
		flood();
		ASSERT_TRUE(steady.SendLevelReady());
		ASSERT_TRUE(server.waitFor({&flooder, &steady}, [&] { return steady.Find(ServerPacketType::ShowInGameLobby) != nullptr || steady.IsClosed(); }));
		LevelPackets::Server::ShowInGameLobby lobby;
		ASSERT_TRUE(steady.Decode(ServerPacketType::ShowInGameLobby, lobby)) << server.program.out;
		EXPECT_EQ(lobby.Flags, 7);
		ASSERT_TRUE(floodUntilWarned(1)) << server.program.out;

		// The flooder's packets are dropped until a later window takes one, which is read: everything
		// it sent before has then been counted, and its next flood is warned once more.
		bool taken = false;
		for (int attempt = 0; attempt < 100 && !taken; attempt++) {
			const std::size_t before = server.countLines({MalformedChatLine});
			ASSERT_TRUE(flooder.SendRaw(malformedChatLine()));
			sent++;
			taken = server.waitFor({&flooder, &steady}, [&] { return server.countLines({MalformedChatLine}) > before; }, 200);
		}
		ASSERT_TRUE(taken) << server.program.out;
		ASSERT_TRUE(floodUntilWarned(warnings() + 1)) << server.program.out;

		EXPECT_FALSE(flooder.IsClosed());
		EXPECT_FALSE(steady.IsClosed());
	}

	Testing::ChildResult result;
	EXPECT_TRUE(server.stop(result)) << Testing::describe(result);
	for (std::size_t t = 0; t < std::size(Transports); t++) {
		const std::string suffix = MultiplayerTesting::nameOf(Transports[t]);
		// One warning a window at most, and a window warns only past its limit: never more warnings
		// than the flood held windows of more than the limit, whatever the machine's speed.
		const std::size_t warned = rateWarnings(result.out, "Flooder" + suffix);
		EXPECT_GE(warned, 2u) << result.out;
		EXPECT_LE(warned, flooderSent[t] / (PacketsPerWindow + 1)) << "of " << flooderSent[t] << " packets\n" << result.out;
		EXPECT_EQ(rateWarnings(result.out, "Steady" + suffix), 0u) << result.out;
	}
}
