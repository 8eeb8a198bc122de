// The dedicated server under load and faults: the load driver's bots (Tests/Programs/load-driver, 95
// players over ENet) and the WebSocket load driver's (Tests/Programs/ws-load-driver, 32 players over
// WebSocket and the WebSocket junk) against the built program for ZELK2_LOAD_SECONDS seconds (60 by
// default), while its webhook answers 429, 500 or nothing by turns. The drivers judge the Reasons, the
// server's memory and a fresh client at the end; here the server's log must stay below 1 MiB, no
// sanitizer may report, and the server must stop cleanly.

#include "../Zelk2/LevelHandler/LevelTestSupport.h"
#include "../Zelk2/Multiplayer/Fixtures/LoopbackPort.h"
#include "../Zelk2/Multiplayer/Fixtures/ServerConfigurationWriter.h"

#include <Support/BackgroundProgram.h>
#include <Support/LocalHttpServer.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <string>

TEST(ServerLoadTest, A127PlayerServerStaysWholeUnderFloodsJunkAndChurn)
{
	const char* secondsSetting = std::getenv("ZELK2_LOAD_SECONDS");
	const int seconds = (secondsSetting != nullptr ? std::atoi(secondsSetting) : 60);
	Testing::TempDir folder;
	ASSERT_TRUE(LevelTesting::writeContentLevel(folder.file("Content"), "unknown/arena"));
	const std::uint16_t port = MultiplayerTesting::FreeUdpPort();
	const std::uint16_t wsPort = MultiplayerTesting::FreeTcpPort();
	// A webhook service that is rate-limited, broken or silent, by turns.
	std::atomic<int> posts{0};
	Testing::LocalHttpServer webhook([&posts](const Testing::LocalHttpServer::Request&) {
		Testing::LocalHttpServer::Reply reply;
		switch (posts++ % 3) {
			case 0:
				reply.Status = 429;
				reply.Headers = {{"Retry-After", "1"}};
				break;
			case 1:
				reply.Status = 500;
				break;
			default:
				reply.How = Testing::LocalHttpServer::Reply::Drop;
				break;
		}
		return reply;
	});
	ASSERT_TRUE(MultiplayerTesting::writeServerConfiguration(folder.file("server.json"),
		"{\"ServerPort\": " + std::to_string(port) + ", \"WsPort\": " + std::to_string(wsPort) + ", \"WebhookUrl\": \"" + webhook.url("/hook") +
			"\", \"MaxPlayerCount\": 127, \"IsPrivate\": true, \"Playlist\": [{\"LevelName\": \"arena\", \"GameMode\": \"battle\"}]}"));
	std::vector<std::string> env = {"DISPLAY", "SDL_VIDEODRIVER=x11", "HOME=" + folder.file("home"), "XDG_CONFIG_HOME=" + folder.file("home/config"),
		"XDG_DATA_HOME=" + folder.file("home/data")};
	// AddressSanitizer keeps freed memory back in quarantine, up to 256 MB of it: the server's memory is
	// then measured with a small one, so that its growth is the server's own.
	const char* sanitizer = std::getenv("ASAN_OPTIONS");
	env.push_back(std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? std::string(sanitizer) + ":" : std::string()) + "quarantine_size_mb=4");

	Testing::BackgroundProgram server(ZELK2_PROGRAM, {"/server", folder.file("server.json")}, env, folder.path(), true);
	ASSERT_TRUE(server.waitForOutput("Creating private server", 60)) << server.out << server.err;

	// The WebSocket players take their seats before the UDP driver starts: its churn holds seats for a
	// moment each, and a WebSocket player that came in such a moment on a slow machine found the server
	// full. Together the two drivers' players fill the server exactly.
	Testing::BackgroundProgram wsDriver(WS_LOAD_DRIVER, {std::to_string(wsPort), std::to_string(seconds), "32"}, {});
	ASSERT_TRUE(wsDriver.waitForOutput("players joined", 120)) << wsDriver.out << wsDriver.err;
	Testing::BackgroundProgram driver(LOAD_DRIVER, {std::to_string(port), std::to_string(seconds), std::to_string(server.pid()), "95"}, {});
	// Every output is read while the drivers run, so that no program ever waits on a full pipe.
	while (driver.isRunning() || wsDriver.isRunning()) {
		driver.drain(10);
		wsDriver.drain(10);
		server.drain(10);
	}
	const Testing::ChildResult load = driver.finish(120);
	EXPECT_TRUE(load.exited && load.exitCode == 0) << Testing::describe(load);
	const Testing::ChildResult wsLoad = wsDriver.finish(120);
	EXPECT_TRUE(wsLoad.exited && wsLoad.exitCode == 0) << Testing::describe(wsLoad);

	// A server that is gone is described below with what it printed.
	EXPECT_TRUE(server.writeInput("/quit\n"));
	const Testing::ChildResult result = server.finish(120);
	EXPECT_TRUE(result.exited && result.exitCode == 0) << Testing::describe(result);
	const std::size_t logBytes = result.out.size() + result.err.size();
	EXPECT_LT(logBytes, std::size_t(1) << 20) << "the log grew to " << logBytes << " bytes";
	for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
		EXPECT_EQ(result.err.find(report), std::string::npos) << result.err.substr(0, 4000);
	}
	std::printf("%s", load.out.c_str());
	std::printf("%s", wsLoad.out.c_str());
	std::printf("load: server log %zu bytes, %d webhook posts answered 429, 500 or not at all\n", logBytes, posts.load());
	EXPECT_GT(posts.load(), 0);
}
