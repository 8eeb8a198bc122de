// The dedicated server under load and faults: the load driver's bots (Tests/Programs/load-driver)
// against the built program for ZELK2_LOAD_SECONDS seconds (60 by default). The driver judges the
// Reasons, the server's memory and a fresh client at the end; here the server's log must stay below
// 1 MiB, no sanitizer may report, and the server must stop cleanly.

#include "../Zelk2/Multiplayer/Fixtures/LoopbackPort.h"
#include "../Zelk2/Multiplayer/Fixtures/ServerConfigurationWriter.h"

#include <Support/BackgroundProgram.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TEST(ServerLoadTest, A127PlayerServerStaysWholeUnderFloodsJunkAndChurn)
{
	const char* secondsSetting = std::getenv("ZELK2_LOAD_SECONDS");
	const int seconds = (secondsSetting != nullptr ? std::atoi(secondsSetting) : 60);
	Testing::TempDir folder;
	std::filesystem::create_directories(folder.file("Content/Episodes/unknown"));
	ASSERT_TRUE(Testing::WriteFile(folder.file("Content/Episodes/unknown/arena.qzl"), "level"));
	const std::uint16_t port = MultiplayerTesting::FreeUdpPort();
	ASSERT_TRUE(MultiplayerTesting::writeServerConfiguration(folder.file("server.json"),
		"{\"ServerPort\": " + std::to_string(port) + ", \"MaxPlayerCount\": 127, \"IsPrivate\": true, "
		"\"Playlist\": [{\"LevelName\": \"arena\", \"GameMode\": \"battle\"}]}"));
	std::vector<std::string> env = {"DISPLAY", "SDL_VIDEODRIVER=x11", "HOME=" + folder.file("home"), "XDG_CONFIG_HOME=" + folder.file("home/config"),
		"XDG_DATA_HOME=" + folder.file("home/data")};
	// AddressSanitizer keeps freed memory back in quarantine, up to 256 MB of it: the server's memory is
	// then measured with a small one, so that its growth is the server's own.
	const char* sanitizer = std::getenv("ASAN_OPTIONS");
	env.push_back(std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? std::string(sanitizer) + ":" : std::string()) + "quarantine_size_mb=4");

	Testing::BackgroundProgram server(ZELK2_PROGRAM, {"/server", folder.file("server.json")}, env, folder.path(), true);
	ASSERT_TRUE(server.waitForOutput("Creating private server", 60)) << server.out << server.err;

	Testing::BackgroundProgram driver(LOAD_DRIVER, {std::to_string(port), std::to_string(seconds), std::to_string(server.pid())}, {});
	// Both outputs are read while the driver runs, so that neither program ever waits on a full pipe.
	while (driver.isRunning()) {
		driver.drain(10);
		server.drain(10);
	}
	const Testing::ChildResult load = driver.finish(120);
	EXPECT_TRUE(load.exited && load.exitCode == 0) << Testing::describe(load);

	ASSERT_TRUE(server.writeInput("/quit\n"));
	const Testing::ChildResult result = server.finish(120);
	EXPECT_TRUE(result.exited && result.exitCode == 0) << Testing::describe(result);
	const std::size_t logBytes = result.out.size() + result.err.size();
	EXPECT_LT(logBytes, std::size_t(1) << 20) << "the log grew to " << logBytes << " bytes";
	for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
		EXPECT_EQ(result.err.find(report), std::string::npos) << result.err.substr(0, 4000);
	}
	std::printf("%s", load.out.c_str());
	std::printf("load: server log %zu bytes\n", logBytes);
}
