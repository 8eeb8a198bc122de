// The built program as a user starts it: its banner, the dedicated server, signals and failures.

#include <Shared/IO/MemoryStream.h>
#include <Shared/IO/PakWriter.h>
#include <Vorn/ProgramBanner.h>

#include <Support/BackgroundProgram.h>
#include <Support/PseudoTerminal.h>
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include "../Zelk2/LevelHandler/LevelTestSupport.h"
#include "../Zelk2/Multiplayer/Fixtures/LoopbackPort.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
	// Stands before the other constants and the test bodies that use it; objects in one source
	// file are initialised in the order of their definition.
	const std::string Program = ZELK2_PROGRAM;
	const std::string PlainVersion = "Zelk\xc2\xb2 Solvane 3.9.0\n";

	/** The user's folders in a temporary place: a started program writes its configuration there, not in the real home. */
	std::vector<std::string> withUserFolders(std::vector<std::string> env)
	{
		// Created on the first call, which already happens while NoDisplay below is initialised,
		// and then shared by later calls. The tests that use these folders therefore see the same
		// configuration directory; a test that needs a special configuration makes its own home.
		static const Testing::TempDir home;
		env.push_back("HOME=" + home.path());
		env.push_back("XDG_CONFIG_HOME=" + home.file("config"));
		env.push_back("XDG_DATA_HOME=" + home.file("data"));
		return env;
	}

	/** No display: anything that tried to open a window would fail. */
	const std::vector<std::string> NoDisplay = withUserFolders({"DISPLAY", "SDL_VIDEODRIVER=x11"});

	using Testing::describe;

	/** The built program started in the background. */
	class BackgroundProgram : public Testing::BackgroundProgram
	{
	public:
		// Fixes the executable, so the tests give just arguments, environment and, where it
		// matters, the folder to start in.
		BackgroundProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& env, const std::string& workingDirectory = {})
			: Testing::BackgroundProgram(Program, arguments, env, workingDirectory)
		{
		}
	};

	/**
		What a dedicated server needs to run: a working folder whose "Content" holds one level, and a
		configuration that plays it on a free port of its own.
	*/
	class ServerFolder
	{
	public:
		ServerFolder()
		{
			// The level goes in before the configuration that names it. It is written as
			// "unknown/arena", while the playlist asks for "arena".
			LevelTesting::writeContentLevel(_folder.file("Content"), "unknown/arena");
			// The port is chosen anew for each folder and written into the file, so a server does
			// not depend on one fixed port being free.
			Testing::WriteFile(configuration(), "{\"ServerPort\": " + std::to_string(MultiplayerTesting::FreeUdpPort()) +
				", \"Playlist\": [{\"LevelName\": \"arena\", \"GameMode\": \"coop\"}]}");
		}

		const std::string& path() const { return _folder.path(); }
		// Returned by value because the path is put together on each call, whereas path() refers
		// to the string held by _folder.
		std::string configuration() const { return _folder.file("server.json"); }

	private:
		Testing::TempDir _folder;
	};

	TEST(ProgramTest, VersionAnywhereOnTheCommandLinePrintsTheTitleAndExits)
	{
		const std::vector<std::vector<std::string>> commandLines = {
			{"--version"},
			{"/server", "--version"},
			{"--version", "/fullscreen"},
			{"a", "b", "--version"},
		};
		for (const auto& arguments : commandLines) {
			// The executable's path takes the place of argv[0], so the arguments under test start
			// at index 1 as they would from a shell.
			std::vector<std::string> argv{Program};
			argv.insert(argv.end(), arguments.begin(), arguments.end());
			SCOPED_TRACE(argv.back());
			// A colour TERM does not matter while the output is a pipe.
			std::vector<std::string> env = NoDisplay;
			env.push_back("TERM=xterm-256color");
			const Testing::ChildResult result = Testing::RunProgram(argv, Testing::ChildOptions{env});
			EXPECT_TRUE(result.exited && result.exitCode == 0) << describe(result);
			EXPECT_EQ(result.out, PlainVersion);
			// Nothing may be written to the error stream either: the version is the whole output,
			// which lets scripts read it.
			EXPECT_EQ(result.err, "");
		}
	}

	TEST(ProgramTest, ATerminalShowsTheLogoWhenItHasColours)
	{
		const struct
		{
			// A whole environment entry, not just the terminal's name; the last case is the bare
			// name without a value.
			const char* term;
			bool colors;
		} cases[] = {
			{"TERM=xterm-256color", true},
			{"TERM=screen-256color", true},
			{"TERM=xterm-truecolor", true},
			{"TERM=konsole-24bit", true},
			{"TERM=rxvt-xpm", true},
			{"TERM=xterm", false},
			{"TERM=dumb", false},
			{"TERM", false},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.term);
			Testing::TerminalChildOptions options;
			options.env = {c.term, "DISPLAY", "SDL_VIDEODRIVER=x11"};
			// The callback runs in the child on the terminal. A successful execv never returns, so
			// the 127 is reached just when the program could not be started, and the exit code
			// check then fails.
			const Testing::TerminalChildResult result = Testing::RunOnTerminal([]() {
				// The argument type of execv asks for pointers to mutable characters, though it
				// does not change them; the null entry ends the list.
				char* argv[] = {const_cast<char*>(Program.c_str()), const_cast<char*>("--version"), nullptr};
				::execv(argv[0], argv);
				return 127;
			}, options);
			EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
			if (c.colors) {
				const Haxel::Containers::StringView logo = Vorn::ProgramBanner::GetLogo();
				const Haxel::Containers::String banner = Vorn::ProgramBanner::FormatVersion(true);
				// The comparison is exact: the logo comes first, directly followed by the coloured
				// version text, with nothing before, between or after.
				EXPECT_EQ(result.terminal, std::string(logo.data(), logo.size()) + std::string(banner.data(), banner.size()));
			} else {
				EXPECT_EQ(result.terminal, PlainVersion);
			}
		}
	}

	TEST(ProgramTest, TheDedicatedServerRunsWithoutWindowAndEndsCleanlyOnASignal)
	{
		const struct
		{
			const char* argument;
			int signal;
			const char* message;
		} cases[] = {
			{"--server", SIGTERM, "Received termination signal to shut down the application"},
			{"/server", SIGINT, "Received interrupt signal to shut down the application"},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.argument);
			// Declared before the program, so it is destroyed after it and the level and
			// configuration exist for as long as the server may read them.
			ServerFolder folder;
			BackgroundProgram program({c.argument, folder.configuration()}, NoDisplay, folder.path());
			// The signal has to meet a running server. Sent during startup, it could end the
			// process before the messages checked below were written.
			ASSERT_TRUE(program.waitForOutput("Creating public server", 60)) << program.out << program.err;
			program.signal(c.signal);
			const Testing::ChildResult result = program.finish(30);
			// An exit code of 0 shows that the signal was handled: a process killed by its default
			// action would not count as exited.
			EXPECT_TRUE(result.exited && result.exitCode == 0) << describe(result);
			EXPECT_NE(result.out.find("Starting as a dedicated server"), std::string::npos);
			EXPECT_NE(result.out.find("Zelk\xc2\xb2 Solvane v3.9.0 initializing..."), std::string::npos);
			// The windowed program puts "(SDL2)" into its title line, so its absence shows that
			// the server came up without that part.
			EXPECT_EQ(result.out.find("(SDL2)"), std::string::npos);
			EXPECT_NE(result.out.find(c.message), std::string::npos);
			EXPECT_NE(result.out.find("Application is shutting down"), std::string::npos);
			EXPECT_NE(result.out.find("Unregistering all services"), std::string::npos);
		}
	}

	TEST(ProgramTest, TwoSignalsEndTheProgramAtOnce)
	{
		ServerFolder folder;
		BackgroundProgram program({"--server", folder.configuration()}, NoDisplay, folder.path());
		ASSERT_TRUE(program.waitForOutput("Creating public server", 60)) << program.out << program.err;
		// Two different signals can both be pending, whereas two pending copies of one standard
		// signal would merge into one and the second would be lost.
		program.signal(SIGINT);
		program.signal(SIGTERM);
		const Testing::ChildResult result = program.finish(30);
		// Here the process must be ended by a signal and not by an orderly exit, the opposite of
		// the single-signal test above.
		EXPECT_FALSE(result.exited) << describe(result);
		// Which of two signals sent so closely together takes effect last is not fixed, so either
		// one is accepted.
		EXPECT_TRUE(result.signal == SIGINT || result.signal == SIGTERM) << describe(result);
	}

	TEST(ProgramTest, AWindowedRunEndsCleanlyOnASignal)
	{
		ZELK2_REQUIRE_DISPLAY();
		// Uses fresh variables instead of NoDisplay, which would keep the window from opening.
		BackgroundProgram program({}, Testing::withGlDriverKept(withUserFolders({"SDL_VIDEODRIVER=x11"}), ZELK2_GL_DRIVER_KEEPER));
		// The game's first screen is up once the root controller has gone to the main menu.
		ASSERT_TRUE(program.waitForOutput("Going to main menu", 60)) << program.out << program.err;
		program.signal(SIGTERM);
		const Testing::ChildResult result = program.finish(30);
		EXPECT_TRUE(result.exited && result.exitCode == 0) << describe(result);
		EXPECT_NE(result.out.find("Zelk\xc2\xb2 Solvane v3.9.0 (SDL2) initializing..."), std::string::npos);
		EXPECT_NE(result.out.find("Rendering resources disposed"), std::string::npos);
		EXPECT_NE(result.out.find("Unregistering all services"), std::string::npos);
		// Compared with an empty list rather than tested for emptiness, so a failure prints the
		// messages themselves.
		EXPECT_EQ(Testing::validationMessages(result), std::vector<std::string>{});
	}

	TEST(ProgramTest, ThePakExtractionToolQuitsBeforeAWindowOpens)
	{
		// No display is needed: the tool runs and the program ends during pre-initialisation.
		const Testing::ChildResult result = Testing::RunProgram({Program, "/extract-pak", "missing.pak", "out"}, Testing::ChildOptions{NoDisplay});
		// A missing pak is reported as text alone; the exit status stays 0, so a caller cannot
		// tell it from success by the status.
		EXPECT_TRUE(result.exited && result.exitCode == 0) << describe(result);
		// The two streams are joined because the test does not care on which of them the message
		// appears.
		EXPECT_NE((result.out + result.err).find("\"missing.pak\" not found"), std::string::npos) << describe(result);
		EXPECT_EQ(result.out.find("Core components initialized"), std::string::npos);
	}

	TEST(ProgramTest, TheDedicatedServerQuitsWhenItsConsoleSaysSo)
	{
		ServerFolder folder;
		Testing::ChildOptions options{NoDisplay};
		// The first line is not a request to quit and must not stop the server. The second has
		// blanks around the command and a carriage return before the newline, and still has to be
		// recognised.
		options.stdinText = "status\n  /quit \r\n";
		// The shell receives the folder as $0, the program as $1 and the configuration as $2, so
		// the paths are never parsed as shell code. With exec the program replaces the shell, and
		// the status seen here is its own; if cd fails, it is not started at all.
		const Testing::ChildResult result =
			Testing::RunProgram({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" /server \"$2\"", folder.path(), Program, folder.configuration()}, options);
		EXPECT_TRUE(result.exited && result.exitCode == 0) << describe(result);
		EXPECT_NE(result.out.find("Creating public server"), std::string::npos) << describe(result);
		EXPECT_NE(result.out.find("Application is shutting down"), std::string::npos) << describe(result);
	}

	TEST(ProgramTest, TheDedicatedServerKeepsAConfigurationOfANewerVersion)
	{
		// A newer build's file: this one cannot read it, and must not lose it when it saves its own.
		const Testing::TempDir home;
		// Lies under the directory given as XDG_CONFIG_HOME below, where the program looks for its
		// settings. The home is private to this test, so the unreadable file does not reach the
		// others.
		const std::string folder = home.file("config/Zelk\xc2\xb2 Solvane");
		ASSERT_TRUE(std::filesystem::create_directories(folder));
		// The tenth byte is 0x14, or 20, the revision named in the expected message. The text
		// after it stands for content that this build cannot interpret.
		const std::string newer = std::string("\xEF\xBB\xBF\xF0\x9F\xA5\x95\x20\x04\x14", 10) + "settings of a later revision";
		ASSERT_TRUE(Testing::WriteFile(folder + "/Zelk2.config", newer));

		Testing::ChildOptions options{{"DISPLAY", "SDL_VIDEODRIVER=x11", "HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.file("config"),
			"XDG_DATA_HOME=" + home.file("data")}};
		options.stdinText = "/quit\n";
		const Testing::ChildResult result = Testing::RunProgram({Program, "/server"}, options);
		EXPECT_TRUE(result.exited && result.exitCode == 0) << describe(result);
		// The backup has to match the whole old file byte for byte, not just its beginning.
		EXPECT_EQ(Testing::ReadFile(folder + "/Zelk2.config.bak"), newer);
		// The program then saves a file of its own under the usual name; its tenth byte is 0x13,
		// one less than in the newer file.
		EXPECT_EQ(Testing::ReadFile(folder + "/Zelk2.config").substr(0, 10), std::string("\xEF\xBB\xBF\xF0\x9F\xA5\x95\x20\x04\x13", 10));
		EXPECT_NE((result.out + result.err).find("Configuration \"" + folder + "/Zelk2.config\" is of revision 20, written by a newer version; it is kept as \"" +
					  folder + "/Zelk2.config.bak\""),
			std::string::npos)
			<< describe(result);
	}

	TEST(ProgramTest, ThePakExtractionToolUnpacksANestedPak)
	{
		Testing::TempDir folder;
		{
			// The writer lives in a scope of its own, so it is finished and destroyed before
			// another process opens the pak.
			Haxel::IO::PakWriter writer(Testing::view(folder.file("nested.pak")), false, false, false);
			for (const char* path : {"top.txt", "Deep/er/inside.txt"}) {
				// Each file's content is its own path, so swapped or mixed-up entries show when
				// they are read back. strlen leaves out the terminating null.
				Haxel::IO::MemoryStream source(path, std::int64_t(std::strlen(path)));
				ASSERT_TRUE(writer.AddFile(source, path, Haxel::IO::PakPreferredCompression::Deflate));
			}
			ASSERT_TRUE(writer.Finalize());
		}
		const Testing::ChildResult result =
			Testing::RunProgram({Program, "/extract-pak", folder.file("nested.pak"), folder.file("out")}, Testing::ChildOptions{NoDisplay});
		EXPECT_TRUE(result.exited && result.exitCode == 0) << describe(result);
		EXPECT_EQ(Testing::ReadFile(folder.file("out/top.txt")), "top.txt");
		EXPECT_EQ(Testing::ReadFile(folder.file("out/Deep/er/inside.txt")), "Deep/er/inside.txt");
		// The folders "Deep" and "er" are created on the way but do not count as extracted files.
		EXPECT_NE(result.out.find("2 files extracted successfully, 0 files failed with error"), std::string::npos) << describe(result);
	}

	TEST(ProgramTest, StartupWithoutAWindowFailsWithANonZeroStatus)
	{
		const Testing::ChildResult result = Testing::RunProgram({Program}, Testing::ChildOptions{NoDisplay});
		// Checked apart from the code: the program must end by itself and not be killed by a
		// signal, as it would be in a crash.
		EXPECT_TRUE(result.exited) << describe(result);
		EXPECT_EQ(result.exitCode, 1) << describe(result);
		EXPECT_NE(result.err.find("Cannot start without a window and its rendering context"), std::string::npos) << result.err;
		EXPECT_EQ(result.out.find("Core components initialized"), std::string::npos);
	}
}
