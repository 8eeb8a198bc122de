// The dedicated server's console: lines split, trimmed and handed on in order, long lines cut at
// the buffer, "/exit" and "/quit" ending it, and the end of input reported once.

#include <Zelk2/ServerConsole.h>

#include "../Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using Haxel::Containers::String;
using Zelk2::ServerConsole;

namespace
{
	struct ConsoleRun
	{
		std::vector<std::string> lines;
		bool quit = false;
		std::size_t warnings = 0;
	};

	/** Feeds `input` through a pipe (closed afterwards) to a console and collects what it hands on. */
	ConsoleRun runConsole(const std::string& input)
	{
		Testing::KeepFuzzSeed("ServerConsoleFuzzer", input);
		int fds[2];
		EXPECT_EQ(pipe(fds), 0);
		// A writer of its own: the input may be larger than the pipe holds.
		std::thread writer([&] {
			std::size_t written = 0;
			while (written < input.size()) {
				const ssize_t n = write(fds[1], input.data() + written, input.size() - written);
				if (n <= 0) {
					break;
				}
				written += std::size_t(n);
			}
			close(fds[1]);
		});

		ConsoleRun run;
		Testing::LogCapture log;
		{
			ServerConsole console(fds[0]);
			Haxel::Containers::Function<void(String&&)> onLine = [&](String&& line) { run.lines.push_back(Testing::str(line)); };
			Haxel::Containers::Function<void()> onQuit = [&] { run.quit = true; };
			console.Run(onLine, onQuit);
		}
		close(fds[0]);
		writer.join();
		run.warnings = log.count(Haxel::TraceLevel::Warning);
		EXPECT_EQ(run.warnings, log.contains(Haxel::TraceLevel::Warning, "Failed to read from stdin") ? 1u : 0u);
		return run;
	}
}

TEST(ServerConsoleTest, LinesAreTrimmedAndHandedOnInOrder)
{
	const ConsoleRun run = runConsole("  kick 3 \r\n\n\t\nhello all\n/exit now\nlast line without feed");
	EXPECT_EQ(run.lines, (std::vector<std::string>{"kick 3", "hello all", "/exit now", "last line without feed"}));
	EXPECT_FALSE(run.quit);
	EXPECT_EQ(run.warnings, 1u);
}

TEST(ServerConsoleTest, ExitAndQuitEndTheConsole)
{
	for (const char* input : {"say hi\n  /quit \r\nnever read\n", "/exit\nnever read\n"}) {
		const ConsoleRun run = runConsole(input);
		EXPECT_TRUE(run.quit) << input;
		EXPECT_EQ(run.warnings, 0u) << input;
		EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "never read"), run.lines.end());
	}
}

TEST(ServerConsoleTest, LongLineIsCutAtTheBuffer)
{
	const std::string longLine(5000, 'a');
	const ConsoleRun run = runConsole(longLine + "\nnext\n");
	ASSERT_EQ(run.lines.size(), 3u);
	EXPECT_EQ(run.lines[0], std::string(ServerConsole::BufferSize, 'a'));
	EXPECT_EQ(run.lines[1], std::string(5000 - ServerConsole::BufferSize, 'a'));
	EXPECT_EQ(run.lines[2], "next");
}

TEST(ServerConsoleTest, EmptyInputWarnsOnce)
{
	const ConsoleRun run = runConsole("");
	EXPECT_TRUE(run.lines.empty());
	EXPECT_FALSE(run.quit);
	EXPECT_EQ(run.warnings, 1u);
}
