// The built program as a server's owner and a player start it: "/server" with a configuration file
// that includes another, bots speaking the protocol over raw ENet and raw WebSocket, a webhook and LAN
// discovery, and "/connect" with the wrong password, the player's program run by the program driver in
// a window under the test run's X server. A public server announces itself to the whole network, so
// every run is made in a private network namespace of its own.

#include "../Zelk2/LevelHandler/LevelTestSupport.h"
#include "../Zelk2/Multiplayer/Fixtures/AuthPacketWriter.h"
#include "../Zelk2/Multiplayer/Fixtures/EnetBot.h"
#include "../Zelk2/Multiplayer/Fixtures/LoopbackPort.h"
#include "../Zelk2/Multiplayer/Fixtures/ServerConfigurationWriter.h"
#include "../Zelk2/Multiplayer/Fixtures/WebSocketBot.h"

#include <Zelk2/Multiplayer/ServerDiscovery.h>

#include "ScreenTestSupport.h"
#include "ServerSetup.h"

#include <Support/BackgroundProgram.h>
#include <Support/LocalHttpServer.h>
#include <Support/PrivateNetwork.h>
#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

using MultiplayerTesting::AuthFields;
using MultiplayerTesting::EnetBot;
using ServerTesting::ServerSetup;

namespace
{
	const std::string Program = ZELK2_PROGRAM;
	constexpr std::uint8_t AuthType = 10;
	constexpr std::uint8_t AuthResponseType = 70;

	/** Connects `bot` and authenticates with `password`; the answer's type, or the kick's Reason + 1000. */
	int authenticate(EnetBot& bot, std::uint16_t port, const std::string& password, std::uint8_t idByte)
	{
		if (!bot.Connect(port)) {
			return -1;
		}
		AuthFields fields;
		fields.Password = password;
		fields.Id[15] = idByte;
		bot.Send(MultiplayerTesting::withType(AuthType, MultiplayerTesting::writeAuthPayload(fields)));
		if (!bot.PumpUntil([&bot] { return bot.disconnected || bot.Find(AuthResponseType) != nullptr; }, 20000)) {
			return -1;
		}
		return (bot.Find(AuthResponseType) != nullptr ? AuthResponseType : 1000 + int(bot.disconnectData));
	}
}

TEST(ServerProgramTest, ADedicatedServerAdmitsRefusesAndStopsItsPlayers)
{
	ZELK2_IN_PRIVATE_NETWORK(VethPair);
	ServerSetup setup;
	Testing::BackgroundProgram server(Program, {"/server", setup.configuration()}, setup.environment("server", {"DISPLAY", "SDL_VIDEODRIVER=x11"}),
		setup.path(), true);
	ASSERT_TRUE(server.waitForOutput("Creating public server \"Included\" on port " + std::to_string(setup.port) + "...", 60)) << server.out << server.err;
	EXPECT_NE(server.out.find("rules.json\" because of $include directive"), std::string::npos) << server.out;

	EnetBot first;
	EnetBot wrongPassword;
	EnetBot second;
	EnetBot third;
	EXPECT_EQ(authenticate(first, setup.port, "secret", 1), AuthResponseType);
	EXPECT_EQ(authenticate(wrongPassword, setup.port, "guess", 2), 1007);
	EXPECT_EQ(authenticate(second, setup.port, "secret", 3), AuthResponseType);
	ASSERT_TRUE(third.Connect(setup.port));
	EXPECT_EQ(third.WaitForDisconnect(), 11);

	ASSERT_TRUE(server.writeInput("/quit\n"));
	EXPECT_EQ(first.WaitForDisconnect(), 13);
	EXPECT_EQ(second.WaitForDisconnect(), 13);
	const Testing::ChildResult result = server.finish(60);
	EXPECT_TRUE(result.exited && result.exitCode == 0) << Testing::describe(result);
	EXPECT_NE(result.out.find("]: Server is full (2/2 players)"), std::string::npos) << result.out;
	EXPECT_NE(result.out.find("]: Invalid password"), std::string::npos) << result.out;
	EXPECT_EQ(result.out.find("guess"), std::string::npos) << "a password never reaches the log";
	EXPECT_NE(result.out.find("Peer authenticated as \"Bot\" (127.0.0.1) ["), std::string::npos) << result.out;
}

TEST(ServerProgramTest, AClientWithTheWrongPasswordIsShownWhy)
{
	ZELK2_REQUIRE_DISPLAY();
	// The namespace keeps the X server's socket in the file system within reach.
	ZELK2_IN_PRIVATE_NETWORK(VethPair);
	ServerSetup setup;
	Testing::BackgroundProgram server(Program, {"/server", setup.configuration()}, setup.environment("server", {"DISPLAY", "SDL_VIDEODRIVER=x11"}),
		setup.path(), true);
	ASSERT_TRUE(server.waitForOutput("Creating public server", 60)) << server.out << server.err;

	// The player's program, started as a player starts it, in a window under the test run's X server:
	// what its main menu shows once the server has sent it away is what the player reads.
	Testing::ProgramDriver::Options options;
	options.arguments = {"/connect", "127.0.0.1:" + std::to_string(setup.port), "wrong"};
	options.maxFrames = 3000;
	Testing::ProgramDriver client(options);
	std::int32_t shownAt = -1;
	std::string shown;
	const Testing::ProgramDriver::Result result = client.run([&](Testing::DriverContext& context) {
		const std::string message = ScreenTesting::shownMessage(context.root());
		if (shownAt < 0 && !message.empty()) {
			shownAt = context.frame();
			shown = message;
			// Reports are lines: the message's line breaks travel as "\\n".
			std::string line = "shown: ";
			for (char c : message) {
				line += (c == '\n' ? std::string("\\n") : std::string(1, c));
			}
			context.report(line);
			context.report(context.root().GetNetworkManager() == nullptr ? "network game ended" : "network game still running");
		}
		// It stays: nothing replaces the menu or the message later.
		if (shownAt >= 0 && context.frame() == shownAt + 60) {
			context.report("still shown: " + std::string(message == shown ? "yes" : "no"));
			context.quit();
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();
	EXPECT_EQ(result.reports, (std::vector<std::string>{
		"shown: \f[c:#704a4a]Cannot connect to the server!\f[/c]\\n\\n\\nInvalid password specified.", "network game ended", "still shown: yes"}))
		<< result.describe();
	EXPECT_NE(result.out.find("Preparing connection to \"127.0.0.1:" + std::to_string(setup.port) + "\"..."), std::string::npos) << result.out;
	EXPECT_NE(result.out.find("Connection to the server ended: Invalid password specified (7)"), std::string::npos) << result.out;

	ASSERT_TRUE(server.writeInput("/quit\n"));
	const Testing::ChildResult serverResult = server.finish(60);
	EXPECT_TRUE(serverResult.exited && serverResult.exitCode == 0) << Testing::describe(serverResult);
	EXPECT_NE(serverResult.out.find("]: Invalid password"), std::string::npos) << serverResult.out;
}

TEST(ServerProgramTest, WebSocketAndUdpPlayersTheWebhookAndLanDiscoveryMeetInOneServer)
{
	ZELK2_IN_PRIVATE_NETWORK(VethPair);
	Testing::LocalHttpServer webhook([](const Testing::LocalHttpServer::Request&) { return Testing::LocalHttpServer::Reply(); });
	const std::uint16_t wsPort = MultiplayerTesting::FreeTcpPort();
	ServerSetup setup(", \"WsPort\": " + std::to_string(wsPort) + ", \"WebhookUrl\": \"" + webhook.url("/hook/token") + "\", \"MaxPlayerCount\": 3");
	Testing::BackgroundProgram server(Program, {"/server", setup.configuration()}, setup.environment("server", {"DISPLAY", "SDL_VIDEODRIVER=x11"}),
		setup.path(), true);
	ASSERT_TRUE(server.waitForOutput("WebSocket transport starting on port " + std::to_string(wsPort), 60)) << server.out << server.err;

	// Two players over UDP, one over WebSocket.
	EnetBot first;
	EnetBot second;
	EXPECT_EQ(authenticate(first, setup.port, "secret", 1), AuthResponseType);
	EXPECT_EQ(authenticate(second, setup.port, "secret", 2), AuthResponseType);
	MultiplayerTesting::WebSocketBot web;
	ASSERT_TRUE(web.Connect(wsPort));
	ASSERT_TRUE(web.Handshake(wsPort, {"haxel-v0xdea00001"}));
	AuthFields fields;
	fields.Password = "secret";
	fields.Id[15] = 3;
	fields.Name = "WebBot";
	const std::vector<std::uint8_t> auth = MultiplayerTesting::withType(AuthType, MultiplayerTesting::writeAuthPayload(fields));
	ASSERT_TRUE(web.SendBytes(MultiplayerTesting::WebSocketBot::Frame(MultiplayerTesting::WebSocketBot::Binary, std::string(auth.begin(), auth.end()))));
	MultiplayerTesting::WebSocketFrame answer;
	ASSERT_TRUE(web.ReadFrameOf(MultiplayerTesting::WebSocketBot::Binary, answer, 20000));
	EXPECT_EQ(answer.Payload[0], AuthResponseType);

	// A client on this network finds the server over both families, with its level's display name.
	class Found : public Zelk2::Multiplayer::IServerObserver
	{
	public:
		void OnServerFound(Zelk2::Multiplayer::ServerDescription&& description) override
		{
			std::lock_guard<std::mutex> lock(mutex);
			found.push_back(std::move(description));
		}
		std::mutex mutex;
		std::vector<Zelk2::Multiplayer::ServerDescription> found;
	} found;
	{
		Zelk2::Multiplayer::ServerDiscovery discovery(&found);
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (std::chrono::steady_clock::now() < deadline) {
			{
				std::lock_guard<std::mutex> lock(found.mutex);
				if (found.found.size() >= 2) {
					break;
				}
			}
			// The players keep answering their server meanwhile.
			first.Pump(10);
			second.Pump(10);
		}
	}
	ASSERT_GE(found.found.size(), 2u);
	for (const auto& description : found.found) {
		EXPECT_EQ(Testing::str(description.Name), "Included");
		EXPECT_EQ(Testing::str(description.LevelName), "Arena of Dunes");
		EXPECT_EQ(description.CurrentPlayerCount, 3u);
		EXPECT_EQ(description.WsPort, wsPort);
		EXPECT_FALSE(description.IsWss);
		EXPECT_EQ(description.Flags, 0x80000001u);
	}

	// One leaves; the server stops.
	second.Disconnect(1);
	ASSERT_TRUE(server.waitForOutput("Peer disconnected \"Bot\"", 30)) << server.out;
	ASSERT_TRUE(server.writeInput("/quit\n"));
	EXPECT_EQ(first.WaitForDisconnect(), 13);
	{
		MultiplayerTesting::WebSocketFrame close;
		ASSERT_TRUE(web.ReadFrameOf(MultiplayerTesting::WebSocketBot::Close, close, 20000));
		EXPECT_EQ(close.CloseCode(), 4013);
	}
	const Testing::ChildResult result = server.finish(60);
	EXPECT_TRUE(result.exited && result.exitCode == 0) << Testing::describe(result);

	std::string posted;
	for (const Testing::LocalHttpServer::Request& request : webhook.requests()) {
		EXPECT_EQ(request.Target, "/hook/token");
		posted += request.Body;
	}
	EXPECT_NE(posted.find("**Included** is now online and accepting players"), std::string::npos) << posted;
	EXPECT_NE(posted.find("**Bot** left the server (2/3)"), std::string::npos) << posted;
	EXPECT_NE(posted.find("**Included** has been stopped"), std::string::npos) << posted;
	// The webhook's token never reaches the log.
	EXPECT_EQ(result.out.find("/hook/token"), std::string::npos);
}
