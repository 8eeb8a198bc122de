#pragma once

// Runs code in a child process whose standard output is a pseudo-terminal, with the parent playing
// the terminal: it collects what the child writes there and answers the background-colour query.

#include "TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace Testing
{
	/** The query a 24-bit terminal is asked for its background colour. */
	inline constexpr const char BackgroundQuery[] = "\x1b]11;?\x07";

	struct TerminalChildOptions
	{
		/** "NAME=value" sets, "NAME" unsets; applied after NO_COLOR, FORCE_COLOR, COLORTERM and TERM were removed. */
		std::vector<std::string> env;
		/** Written to the terminal once the background query shows up, when `answerQuery` is set. */
		bool answerQuery = false;
		std::string reply;
		/** How long the terminal takes to answer. */
		int replyDelayMilliseconds = 0;
		/** Standard input is a pipe holding `pipedInput` (then closed) instead of the terminal. */
		bool stdinFromPipe = false;
		std::string pipedInput;
		int timeoutSeconds = 30;
	};

	struct TerminalChildResult
	{
		bool exited = false;
		int exitCode = -1;
		int signal = 0;
		/** Every byte the child wrote to the terminal (no output processing: "\n" stays "\n"). */
		std::string terminal;
		/** Standard error, a pipe. */
		std::string err;
		/** What the child sent through ReportFromChild(). */
		std::string report;
		/** The background query was seen on the terminal. */
		bool queried = false;
	};

	namespace Implementation
	{
		inline int g_reportFd = -1;
	}

	/** In the child: passes text to the parent's TerminalChildResult::report. */
	inline void ReportFromChild(const std::string& text)
	{
		const char* data = text.data();
		std::size_t left = text.size();
		while (left != 0) {
			const ssize_t n = ::write(Implementation::g_reportFd, data, left);
			if (n <= 0) {
				if (n < 0 && errno == EINTR) {
					continue;
				}
				return;
			}
			data += n;
			left -= std::size_t(n);
		}
	}

	/** Runs `body` in a forked child on a fresh pseudo-terminal; its return value is the exit status. */
	inline TerminalChildResult RunOnTerminal(const std::function<int()>& body, const TerminalChildOptions& options = {})
	{
		TerminalChildResult result;
		int master = -1, slave = -1;
		if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
			result.err = "openpty() failed";
			return result;
		}
		struct termios modes;
		::tcgetattr(slave, &modes);
		modes.c_oflag &= ~tcflag_t(OPOST);
		::tcsetattr(slave, TCSANOW, &modes);

		int errPipe[2], reportPipe[2], inPipe[2] = {-1, -1};
		if (::pipe(errPipe) != 0 || ::pipe(reportPipe) != 0 || (options.stdinFromPipe && ::pipe(inPipe) != 0)) {
			result.err = "pipe() failed";
			return result;
		}
		if (options.stdinFromPipe) {
			// Small enough for the pipe's buffer.
			if (::write(inPipe[1], options.pipedInput.data(), options.pipedInput.size()) != ssize_t(options.pipedInput.size())) {
				result.err = "cannot fill standard input";
				return result;
			}
			::close(inPipe[1]);
		}

		std::fflush(stdout);
		std::fflush(stderr);
		const pid_t pid = ::fork();
		if (pid < 0) {
			result.err = "fork() failed";
			return result;
		}
		if (pid == 0) {
			::close(master);
			::dup2(options.stdinFromPipe ? inPipe[0] : slave, STDIN_FILENO);
			::dup2(slave, STDOUT_FILENO);
			::dup2(errPipe[1], STDERR_FILENO);
			::close(errPipe[0]);
			::close(reportPipe[0]);
			Implementation::g_reportFd = reportPipe[1];
			for (const char* name : {"NO_COLOR", "FORCE_COLOR", "COLORTERM", "TERM"}) {
				::unsetenv(name);
			}
			Implementation::ApplyEnvironment(options.env);
			const int code = body();
			std::fflush(stdout);
			std::fflush(stderr);
			::_exit(code);
		}
		::close(slave);
		::close(errPipe[1]);
		::close(reportPipe[1]);
		if (options.stdinFromPipe) {
			::close(inPipe[0]);
		}

		struct timespec start;
		::clock_gettime(CLOCK_MONOTONIC, &start);
		struct timespec queriedAt = start;
		bool masterOpen = true, errOpen = true, reportOpen = true, answered = false, reaped = false;
		int status = 0;
		while (masterOpen || errOpen || reportOpen) {
			struct pollfd fds[3];
			int n = 0, masterIdx = -1, errIdx = -1, reportIdx = -1;
			if (masterOpen) { fds[n] = {master, POLLIN, 0}; masterIdx = n++; }
			if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIdx = n++; }
			if (reportOpen) { fds[n] = {reportPipe[0], POLLIN, 0}; reportIdx = n++; }
			// Whatever the child wrote before it was reaped is readable by the next poll.
			const bool reapedBeforePoll = reaped;
			const int ready = ::poll(fds, nfds_t(n), 50);
			struct timespec now;
			::clock_gettime(CLOCK_MONOTONIC, &now);
			if (Implementation::KillAfterTimeout(pid, start, now, options.timeoutSeconds, result.err)) {
				break;
			}
			if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
				reaped = true;
			}
			// Once the child is gone and nothing more comes, stop (a grandchild may keep the pipes open).
			if (ready < 0 || (ready == 0 && reapedBeforePoll)) {
				if (ready < 0 && errno == EINTR) {
					continue;
				}
				break;
			}
			if (ready > 0) {
				Implementation::DrainPolled(fds, masterIdx, masterOpen, result.terminal);
				Implementation::DrainPolled(fds, errIdx, errOpen, result.err);
				Implementation::DrainPolled(fds, reportIdx, reportOpen, result.report);
			}
			if (!result.queried && result.terminal.find(BackgroundQuery) != std::string::npos) {
				result.queried = true;
				queriedAt = now;
			}
			const std::int64_t sinceQuery = std::int64_t(now.tv_sec - queriedAt.tv_sec) * 1000 + (now.tv_nsec - queriedAt.tv_nsec) / 1'000'000;
			if (result.queried && options.answerQuery && !answered && sinceQuery >= options.replyDelayMilliseconds) {
				answered = true;
				if (::write(master, options.reply.data(), options.reply.size()) != ssize_t(options.reply.size())) {
					result.err += "\n[test support: cannot write the reply]\n";
				}
			}
		}
		::close(master);
		::close(errPipe[0]);
		::close(reportPipe[0]);

		if (!reaped) {
			status = Implementation::WaitForExit(pid);
		}
		Implementation::DecodeExitStatus(status, result.exited, result.exitCode, result.signal);
		return result;
	}
}
