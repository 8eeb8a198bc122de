/*
 * Gives tests temporary folders, child processes with captured output, file helpers and a log
 * sink. RunInChild() and RunProgram() differ in the callback they pass to runForked(), which
 * forks, feeds standard input and collects both outputs in one poll() loop, then reaps the child.
 * The helpers in Implementation do that loop's reading, time limit and status decoding. LogCapture
 * is filled by OnTraceReceived(), and its readers flush the logger before they take the lock.
 */
#include "TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace Testing
{
	TempDir::TempDir()
	{
		const char* base = std::getenv("TMPDIR");
		std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/zelk2-test-XXXXXX";
		// mkdtemp() fills in the X's in place, so it needs a writable, zero-terminated copy. If it
		// fails, _path stays empty and the destructor removes nothing.
		std::vector<char> buffer(pattern.begin(), pattern.end());
		buffer.push_back('\0');
		if (::mkdtemp(buffer.data()) != nullptr) {
			_path = buffer.data();
		}
	}

	TempDir::~TempDir()
	{
		if (!_path.empty()) {
			std::error_code ec;
			// Make read-only folders writable again so that everything can be removed.
			for (auto it = std::filesystem::recursive_directory_iterator(_path, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
				// Links are left out because changing permissions through one would alter its
				// target, which may lie outside the folder. A real folder gets its rights before
				// the increment descends into it.
				if (it->is_directory(ec) && !it->is_symlink(ec)) {
					std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
				}
			}
			std::filesystem::permissions(_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
			std::filesystem::remove_all(_path, ec);
		}
	}

	namespace Implementation
	{
		void ApplyEnvironment(const std::vector<std::string>& env)
		{
			for (const std::string& entry : env) {
				// The first "=" splits the entry, so a value may hold more of them: "A=b=c" sets A
				// to "b=c".
				std::size_t eq = entry.find('=');
				if (eq == std::string::npos) {
					::unsetenv(entry.c_str());
				} else {
					::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
				}
			}
		}

		void DrainPolled(const struct pollfd* fds, int index, bool& open, std::string& into)
		{
			// A hang-up still goes through read(): bytes left in the pipe are collected first, and
			// only a later read() returning 0 clears `open`.
			if (index >= 0 && (fds[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
				char buffer[65536];
				ssize_t got = ::read(fds[index].fd, buffer, sizeof(buffer));
				if (got > 0) {
					into.append(buffer, std::size_t(got));
				} else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
					open = false;
				}
			}
		}

		bool KillAfterTimeout(int pid, const struct timespec& start, const struct timespec& now, int timeoutSeconds, std::string& err)
		{
			// Whole seconds are compared: with a limit of 60 and a start at 100.9 s, the kill
			// comes once the clock reads 161, 60.1 s later.
			if (now.tv_sec - start.tv_sec <= timeoutSeconds) {
				return false;
			}
			::kill(pid, SIGKILL);
			err += "\n[test support: child killed after timeout]\n";
			return true;
		}

		int WaitForExit(int pid)
		{
			int status = 0;
			while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
			}
			return status;
		}

		void DecodeExitStatus(int status, bool& exited, int& exitCode, int& signal)
		{
			if (WIFEXITED(status)) {
				exited = true;
				exitCode = WEXITSTATUS(status);
			} else if (WIFSIGNALED(status)) {
				signal = WTERMSIG(status);
			}
		}
	}

	using namespace Implementation;

	namespace
	{
		ChildResult runForked(const std::function<void()>& inChild, const ChildOptions& options)
		{
			ChildResult result;
			int outPipe[2], errPipe[2], inPipe[2];
			// O_CLOEXEC closes these descriptors at exec while the dup2() copies stay open, so an
			// executed program holds no write end of its own input pipe and can see its end.
			if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0) {
				result.err = "pipe() failed";
				return result;
			}
			// Text still buffered at the fork would be copied into the child and come out again in
			// its captured output.
			std::fflush(stdout);
			std::fflush(stderr);
			pid_t pid = ::fork();
			if (pid < 0) {
				result.err = "fork() failed";
				return result;
			}
			if (pid == 0) {
				::dup2(inPipe[0], STDIN_FILENO);
				::dup2(outPipe[1], STDOUT_FILENO);
				::dup2(errPipe[1], STDERR_FILENO);
				ApplyEnvironment(options.env);
				// Both callbacks passed in here end the process themselves; the lines after this
				// keep a child whose callback returns from running on into the parent's code.
				inChild();
				std::fflush(stdout);
				std::fflush(stderr);
				::_exit(127);
			}
			::close(inPipe[0]);
			::close(outPipe[1]);
			::close(errPipe[1]);

			// Feed standard input without blocking on a child that does not read it.
			std::size_t written = 0;
			const std::string& input = options.stdinText;
			if (input.empty()) {
				::close(inPipe[1]);
				// -1 marks the write end as closed: the loop no longer polls it and the clean-up
				// does not close it twice.
				inPipe[1] = -1;
			} else {
				::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
			}

			struct timespec start;
			::clock_gettime(CLOCK_MONOTONIC, &start);
			bool outOpen = true, errOpen = true;
			// Runs until both outputs reach their end; input not yet written does not keep it
			// going.
			while (outOpen || errOpen) {
				struct pollfd fds[3];
				int n = 0;
				int outIdx = -1, errIdx = -1, inIdx = -1;
				if (outOpen) { fds[n] = {outPipe[0], POLLIN, 0}; outIdx = n++; }
				if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIdx = n++; }
				if (inPipe[1] >= 0) { fds[n] = {inPipe[1], POLLOUT, 0}; inIdx = n++; }
				// Wakes at least every 200 ms, so the time limit is checked even while the child
				// is silent.
				int r = ::poll(fds, nfds_t(n), 200);
				struct timespec now;
				::clock_gettime(CLOCK_MONOTONIC, &now);
				if (KillAfterTimeout(pid, start, now, options.timeoutSeconds, result.err)) {
					break;
				}
				if (r <= 0) {
					continue;
				}
				DrainPolled(fds, outIdx, outOpen, result.out);
				DrainPolled(fds, errIdx, errOpen, result.err);
				if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
					// A pipe may take only part of the input: if 65536 of 100000 bytes go in, the
					// next round sends the remaining 34464.
					ssize_t w = ::write(inPipe[1], input.data() + written, input.size() - written);
					if (w > 0) {
						written += std::size_t(w);
					}
					// A lasting error counts the rest as written, so the branch below closes the
					// pipe.
					if (w < 0 && errno != EAGAIN && errno != EINTR) {
						written = input.size();
					}
					if (written >= input.size()) {
						::close(inPipe[1]);
						inPipe[1] = -1;
					}
				}
			}
			// Still open when the loop ended before all the input was taken, as after a timeout.
			if (inPipe[1] >= 0) {
				::close(inPipe[1]);
			}
			::close(outPipe[0]);
			::close(errPipe[0]);

			DecodeExitStatus(WaitForExit(pid), result.exited, result.exitCode, result.signal);
			return result;
		}
	}

	ChildResult RunInChild(const std::function<int()>& body, const ChildOptions& options)
	{
		return runForked([&]() {
			int code = body();
			// _exit() does not flush stdio, so anything the body printed would be lost without
			// this.
			std::fflush(stdout);
			std::fflush(stderr);
			::_exit(code);
		}, options);
	}

	ChildResult RunProgram(const std::vector<std::string>& argv, const ChildOptions& options)
	{
		return runForked([&]() {
			std::vector<char*> args;
			for (const std::string& a : argv) {
				args.push_back(const_cast<char*>(a.c_str()));
			}
			args.push_back(nullptr);
			::execvp(args[0], args.data());
			// Reached only when execvp() fails; the message ends up in the result's `err`.
			std::fprintf(stderr, "exec %s failed: %s\n", args[0], std::strerror(errno));
			::_exit(127);
		}, options);
	}

	std::vector<std::string> SplitLines(const std::string& text)
	{
		std::vector<std::string> lines;
		// "a\n\nb" gives "a", "" and "b". For "a\n" the start moves to 2, the text's size, so no
		// empty last line is added.
		std::size_t start = 0;
		while (start < text.size()) {
			std::size_t end = text.find('\n', start);
			if (end == std::string::npos) {
				end = text.size();
			}
			lines.push_back(text.substr(start, end - start));
			start = end + 1;
		}
		return lines;
	}

	bool PathExists(const std::string& path)
	{
		struct stat info;
		return ::lstat(path.c_str(), &info) == 0;
	}

	std::string ReadFile(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		std::ostringstream ss;
		ss << in.rdbuf();
		return ss.str();
	}

	bool WriteFile(const std::string& path, const std::string& contents)
	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out.write(contents.data(), std::streamsize(contents.size()));
		return bool(out);
	}

	void KeepFuzzSeed(const std::string& fuzzer, const std::string& contents)
	{
		const char* root = std::getenv("ZELK2_FUZZ_SEEDS");
		if (root == nullptr || root[0] == '\0') {
			return;
		}
		// FNV-1a: a stable name, the same in every run and build.
		std::uint64_t hash = 0xCBF29CE484222325ull;
		for (char c : contents) {
			// The cast keeps bytes above 127 from being sign-extended where char is signed, which
			// would change the name between platforms.
			hash = (hash ^ std::uint8_t(c)) * 0x100000001B3ull;
		}
		char name[17];
		std::snprintf(name, sizeof(name), "%016llx", static_cast<unsigned long long>(hash));
		// Only this last folder is created; the root has to exist already.
		const std::string folder = std::string(root) + "/" + fuzzer;
		::mkdir(folder.c_str(), 0755);
		if (!WriteFile(folder + "/" + name, contents)) {
			std::fprintf(stderr, "Cannot write the fuzz seed %s/%s\n", folder.c_str(), name);
		}
	}

	LogCapture::LogCapture()
	{
		// Records logged before this capture existed may still wait in the rings; deliver and drop
		// them so a test sees only what happened while it captured.
		Haxel::TraceLogger::AddSink(this);
		Haxel::TraceLogger::Flush();
		clear();
	}

	LogCapture::~LogCapture()
	{
		Haxel::TraceLogger::Flush();
		Haxel::TraceLogger::RemoveSink(this);
	}

	void LogCapture::OnTraceReceived(Haxel::TraceLevel level, std::uint64_t, Haxel::Containers::StringView,
		Haxel::Containers::StringView function, Haxel::Containers::StringView message)
	{
		std::lock_guard<std::mutex> guard(_lock);
		// The views are copied into strings so that a record does not depend on the logger's
		// buffers after this call.
		_records.push_back({level, std::string(function.data(), function.size()), std::string(message.data(), message.size())});
	}

	std::vector<LogRecord> LogCapture::records() const
	{
		// Flushed before locking: delivery runs OnTraceReceived(), which takes the same
		// non-recursive mutex and would deadlock if this thread held it.
		Haxel::TraceLogger::Flush();
		std::lock_guard<std::mutex> guard(_lock);
		return _records;
	}

	bool LogCapture::contains(const std::string& text) const
	{
		Haxel::TraceLogger::Flush();
		std::lock_guard<std::mutex> guard(_lock);
		for (const LogRecord& r : _records) {
			if (r.message.find(text) != std::string::npos) {
				return true;
			}
		}
		return false;
	}

	bool LogCapture::contains(Haxel::TraceLevel level, const std::string& text) const
	{
		Haxel::TraceLogger::Flush();
		std::lock_guard<std::mutex> guard(_lock);
		for (const LogRecord& r : _records) {
			// One record has to match both; the level in one and the text in another is not
			// enough.
			if (r.level == level && r.message.find(text) != std::string::npos) {
				return true;
			}
		}
		return false;
	}

	std::size_t LogCapture::count(Haxel::TraceLevel level) const
	{
		Haxel::TraceLogger::Flush();
		std::lock_guard<std::mutex> guard(_lock);
		std::size_t n = 0;
		for (const LogRecord& r : _records) {
			// Counts exactly this level, not the more severe ones too.
			n += (r.level == level ? 1 : 0);
		}
		return n;
	}

	void LogCapture::clear()
	{
		// Without the flush, records still waiting would arrive after the clearing and look new.
		Haxel::TraceLogger::Flush();
		std::lock_guard<std::mutex> guard(_lock);
		_records.clear();
	}
}
