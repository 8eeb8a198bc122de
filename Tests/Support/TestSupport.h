#pragma once

// Helpers shared by every test: temporary folders, child processes, whole-file reads and
// a scoped capture of log records.

#include <Shared/Base/Log.h>
#include <Shared/Containers/StringView.h>
#include <Shared/Base/TraceLogger.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct pollfd;
struct timespec;

namespace Testing
{
	/** A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction. */
	class TempDir
	{
	public:
		TempDir();
		~TempDir();
		TempDir(const TempDir&) = delete;
		TempDir& operator=(const TempDir&) = delete;

		const std::string& path() const { return _path; }
		/** The path of `name` inside the folder (nothing is created). */
		std::string file(const std::string& name) const { return _path + "/" + name; }

	private:
		std::string _path;
	};

	/** What a child process did: its exit status or the signal that ended it, and its output. */
	struct ChildResult
	{
		bool exited = false;      // ended through exit()/_exit() or a return from main
		int exitCode = -1;        // valid when exited
		int signal = 0;           // the terminating signal when !exited
		std::string out;          // everything written to standard output
		std::string err;          // everything written to standard error
	};

	struct ChildOptions
	{
		std::vector<std::string> env;   // "NAME=value" entries added to (or replacing in) the environment
		std::string stdinText;          // written to the child's standard input, which is then closed
		int timeoutSeconds = 60;        // the child is killed with SIGKILL after this long
	};

	/** Runs `body` in a forked child; its return value becomes the exit status. */
	ChildResult RunInChild(const std::function<int()>& body, const ChildOptions& options = {});

	/** Starts a program (argv[0] is looked up on PATH) and waits for it. */
	ChildResult RunProgram(const std::vector<std::string>& argv, const ChildOptions& options = {});

	/** The lines of `text` without their "\n"; a last line without one still counts, an empty text has none. */
	std::vector<std::string> SplitLines(const std::string& text);

	/** A view of a test's text, without flags (the view does not know about std::string's zero byte). */
	inline Haxel::Containers::StringView view(const std::string& text)
	{
		return Haxel::Containers::StringView(text.data(), text.size());
	}

	/** The characters of a view as a std::string; a null view gives an empty one. */
	inline std::string str(Haxel::Containers::StringView view)
	{
		return std::string(view.data() != nullptr ? view.data() : "", view.size());
	}

	/** Whether anything (a link included, not followed) stands at `path`. */
	bool PathExists(const std::string& path);

	/** Whole contents of a file, or an empty string when it cannot be read. */
	std::string ReadFile(const std::string& path);
	/** Writes (replaces) a file; returns false on failure. */
	bool WriteFile(const std::string& path, const std::string& contents);

	/**
		Fixture writers hand the files they make to the fuzz targets as seeds through this: when the
		environment variable ZELK2_FUZZ_SEEDS names a folder, `contents` is written to
		<folder>/<fuzzer>/<hash of the contents> (e.g. "Fuzz/Seeds" of the source tree, refreshed by
		running the tests with it set), so the same fixture gives the same file. Otherwise nothing
		happens.
	*/
	void KeepFuzzSeed(const std::string& fuzzer, const std::string& contents);

	/** Child-process plumbing shared by RunInChild(), RunProgram() and the pseudo-terminal runner. */
	namespace Implementation
	{
		/** In a child: applies "NAME=value" (set) and "NAME" (unset) entries to the environment. */
		void ApplyEnvironment(const std::vector<std::string>& env);
		/**
			After poll(): when entry `index` of `fds` (-1: not polled) is readable or hung up, reads once
			from it into `into`; clears `open` at its end or on a lasting error (EIO on a terminal's
			master side: the last holder of the terminal closed it).
		*/
		void DrainPolled(const struct pollfd* fds, int index, bool& open, std::string& into);
		/** True (after killing `pid` with SIGKILL and noting it in `err`) once more than `timeoutSeconds` passed since `start`. */
		bool KillAfterTimeout(int pid, const struct timespec& start, const struct timespec& now, int timeoutSeconds, std::string& err);
		/** Waits for `pid` to end (EINTR-safe) and returns its wait status. */
		int WaitForExit(int pid);
		/** Decodes a wait status into how the child ended. */
		void DecodeExitStatus(int status, bool& exited, int& exitCode, int& signal);
	}

	/** A log record as a test sees it. */
	struct LogRecord
	{
		Haxel::TraceLevel level;
		std::string function;
		std::string message;
	};

	/**
		Collects every log record that reaches the trace logger's sinks while it exists: a sink added
		on construction and removed on destruction. Every reader first flushes the logger, so it sees
		all that the calling thread logged before the call. One instance at a time.
	*/
	class LogCapture : public Haxel::ITraceSink
	{
	public:
		LogCapture();
		~LogCapture() override;
		LogCapture(const LogCapture&) = delete;
		LogCapture& operator=(const LogCapture&) = delete;

		std::vector<LogRecord> records() const;
		/** True when some record's message contains `text` (at `level`, when given). */
		bool contains(const std::string& text) const;
		bool contains(Haxel::TraceLevel level, const std::string& text) const;
		std::size_t count(Haxel::TraceLevel level) const;
		/** Flushes, then forgets every record received so far. */
		void clear();

		void OnTraceReceived(Haxel::TraceLevel level, std::uint64_t timestamp, Haxel::Containers::StringView threadId,
			Haxel::Containers::StringView function, Haxel::Containers::StringView message) override;
		void OnTraceFlushed() override {}

	private:
		mutable std::mutex _lock;
		std::vector<LogRecord> _records;
	};
}
