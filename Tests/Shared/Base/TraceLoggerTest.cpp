/*
 * Checks the trace logger from its static write functions through the rings and the backend to the
 * attached sinks. Most tests attach a sink, write from one or more threads, call Flush() and then
 * compare what the sink has stored. Records of level Error and above need no Flush(), because the
 * write itself waits for the sinks. The logger is one per process, so each test has to detach its
 * sinks before it ends. Tests that initialise the logger, fill its rings or end the process run in
 * a forked child and report back through exit code and output.
 */
#include <Support/TestSupport.h>

#include <Shared/Base/Log.h>
#include <Shared/Base/TraceLogger.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using Haxel::TraceLevel;
using Haxel::TraceLogger;

namespace
{
	using Testing::str;

	// Wall-clock time since the epoch as one number: 2 s and 5 ns give 2,000,000,005.
	std::int64_t realtimeNanoseconds()
	{
		struct timespec ts;
		clock_gettime(CLOCK_REALTIME, &ts);
		return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
	}

	/** Keeps every record it receives; counts its flushes. */
	class RecordingSink : public Haxel::ITraceSink
	{
	public:
		// Holds strings of its own, because the views passed to the callback do not own their
		// text.
		struct Entry
		{
			TraceLevel level;
			std::uint64_t timestamp;
			std::string threadId;
			std::string function;
			std::string message;
		};

		void OnTraceReceived(TraceLevel level, std::uint64_t timestamp, Haxel::Containers::StringView threadId,
			Haxel::Containers::StringView function, Haxel::Containers::StringView message) override
		{
			// The callback usually runs on the backend thread while a test reads from another, so
			// both sides take the lock.
			std::lock_guard<std::mutex> guard(_lock);
			_entries.push_back({level, timestamp, str(threadId), str(function), str(message)});
		}

		void OnTraceFlushed() override
		{
			_flushes++;
		}

		/** What has arrived so far, without flushing the logger. */
		std::vector<Entry> Entries() const
		{
			// Returns a copy made under the lock, so callers can walk it while further records
			// arrive.
			std::lock_guard<std::mutex> guard(_lock);
			return _entries;
		}

		std::vector<std::string> Messages() const
		{
			std::vector<std::string> messages;
			// Goes through Entries() without holding the lock here: the mutex is not recursive,
			// and locking it a second time on the same thread would hang.
			for (const Entry& entry : Entries()) {
				messages.push_back(entry.message);
			}
			return messages;
		}

		bool Has(const std::string& message) const
		{
			for (const Entry& entry : Entries()) {
				if (entry.message == message) {
					return true;
				}
			}
			return false;
		}

		int Flushes() const { return _flushes.load(); }

	private:
		// Mutable so that the const readers can lock it.
		mutable std::mutex _lock;
		std::vector<Entry> _entries;
		std::atomic<int> _flushes{0};
	};

	/** A sink attached for the lifetime of the object. */
	class AttachedSink : public RecordingSink
	{
	public:
		// Records can arrive as soon as this constructor has run. A class that overrides the
		// callbacks should therefore not derive from this one, since they could come before its
		// own part exists; such sinks are attached by hand once complete.
		AttachedSink() { TraceLogger::AddSink(this); }
		// Runs before the members of RecordingSink are destroyed, so the records still delivered
		// during removal find the list and the lock intact.
		~AttachedSink() override { TraceLogger::RemoveSink(this); }
	};

	void write(TraceLevel level, const std::string& message)
	{
		// Callers pass temporary strings, so the logger must have its own copy of the text by the
		// time this returns.
		TraceLogger::Write(level, "void write()", message.data(), message.size());
	}

	/**
		Runs `body` in a forked child, where it finds the logger as this process left it but can change
		it freely; the body returns an empty text on success, else what went wrong.
	*/
	void expectInChild(const std::function<std::string()>& body)
	{
		const Testing::ChildResult result = Testing::RunInChild([&] {
			// Test assertions made in the child would not reach the parent's results, so a failure
			// travels as text on stderr together with exit code 1.
			const std::string failure = body();
			if (!failure.empty()) {
				std::fprintf(stderr, "%s\n", failure.c_str());
				return 1;
			}
			return 0;
		}, {.timeoutSeconds = 60});
		// False when the child did not end by itself, for example after a signal; the exit code
		// says nothing in that case.
		EXPECT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
		EXPECT_EQ(result.exitCode, 0) << result.err;
	}

	std::string expectMessages(const RecordingSink& sink, const std::vector<std::string>& expected)
	{
		const std::vector<std::string> messages = sink.Messages();
		// Order and number both count: a record that arrives twice or too early is a mismatch too.
		if (messages == expected) {
			return "";
		}
		std::string failure = "messages:";
		for (const std::string& m : messages) {
			failure += " [" + m + "]";
		}
		failure += "\nexpected:";
		for (const std::string& m : expected) {
			failure += " [" + m + "]";
		}
		return failure;
	}

	// Registered before anything logs, so that it runs after the logger's own exit handler.
	std::atomic<bool> g_logAtExit{false};
	void logAtExit()
	{
		// Stays silent unless the flag is set, which only the child of the exit test does; other
		// processes end without these records.
		if (g_logAtExit) {
			LOGI("late info {}", 1);
			LOGE("late error {}", 2);
		}
	}
	// The comma expression registers the handler while the constant is initialised, before main()
	// runs. Exit handlers run in reverse order of registration, so an early one runs late.
	const int g_logAtExitRegistered = (std::atexit(&logAtExit), 0);
}

TEST(TraceLoggerTest, RecordsReachTheSinkWithTheirFields)
{
	AttachedSink sink;
	// Attaching a sink is what starts the backend.
	ASSERT_TRUE(TraceLogger::IsRunning());
	const std::int64_t before = realtimeNanoseconds();
	TraceLogger::Write(TraceLevel::Info, "void Game::Start(int)", "hello", 5);
	TraceLogger::Write(TraceLevel::Verbose, nullptr, "", 0);
	TraceLogger::WriteWarning("void Game::Warn()", "careful", 7);
	// The last record, with no Warning after it that could release it, so its arrival shows that
	// it was not held back.
	TraceLogger::Write(TraceLevel::Debug, "void Game::Debug()", "not held without a backtrace", 28);
	TraceLogger::Flush();
	const std::int64_t after = realtimeNanoseconds();

	const std::vector<RecordingSink::Entry> entries = sink.Entries();
	ASSERT_EQ(entries.size(), 4u);
	struct Expected
	{
		TraceLevel level;
		const char* function;
		const char* message;
	};
	const Expected expected[] = {
		{TraceLevel::Info, "void Game::Start(int)", "hello"},
		{TraceLevel::Verbose, "", ""},
		{TraceLevel::Warning, "void Game::Warn()", "careful"},
		{TraceLevel::Debug, "void Game::Debug()", "not held without a backtrace"},
	};
	for (std::size_t i = 0; i < entries.size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(entries[i].level, expected[i].level);
		EXPECT_EQ(entries[i].function, expected[i].function);
		EXPECT_EQ(entries[i].message, expected[i].message);
		// The logger names the thread by its real id, on the main thread as well.
		EXPECT_EQ(entries[i].threadId, std::to_string(::gettid()));
		// The record's time and clock_gettime() need not agree exactly, so one millisecond is
		// allowed on either side.
		EXPECT_GE(std::int64_t(entries[i].timestamp), before - 1'000'000);
		EXPECT_LE(std::int64_t(entries[i].timestamp), after + 1'000'000);
		if (i > 0) {
			EXPECT_GE(entries[i].timestamp, entries[i - 1].timestamp);
		}
	}
	EXPECT_GE(sink.Flushes(), 1);
}

TEST(TraceLoggerTest, OutOfRangeLevelsAndMissingMessagesArriveSafely)
{
	AttachedSink sink;
	// 255 marks a flush request inside a ring: a caller's level never becomes one, not even one whose
	// lowest byte is 255; such records arrive as Fatal (and wait like one).
	TraceLogger::Write(TraceLevel(255), "void f()", "as fatal", 8);
	TraceLogger::Write(TraceLevel(0x1FF), "void f()", "also fatal", 10);
	// A null message arrives empty, whatever length came with it.
	TraceLogger::Write(TraceLevel::Info, "void f()", nullptr, 5);
	TraceLogger::Flush();
	const std::vector<RecordingSink::Entry> entries = sink.Entries();
	ASSERT_EQ(entries.size(), 3u);
	EXPECT_EQ(entries[0].level, TraceLevel::Fatal);
	EXPECT_EQ(entries[0].message, "as fatal");
	EXPECT_EQ(entries[1].level, TraceLevel::Fatal);
	EXPECT_EQ(entries[1].message, "also fatal");
	EXPECT_EQ(entries[2].level, TraceLevel::Info);
	EXPECT_EQ(entries[2].message, "");
	// A null message costs only the text; level and function still arrive.
	EXPECT_EQ(entries[2].function, "void f()");
}

TEST(TraceLoggerTest, MacrosFormatAndNameTheirFunction)
{
	AttachedSink sink;
	LOGI("{} + {} = {}", 1, 2, 3);
	TraceLogger::WriteFormatted(TraceLevel::Warning, "void direct()", "{}-{}", "a", 7);
	TraceLogger::Flush();
	const std::vector<RecordingSink::Entry> entries = sink.Entries();
	ASSERT_EQ(entries.size(), 2u);
	EXPECT_EQ(entries[0].message, "1 + 2 = 3");
	// The macro takes the name of the function around it. A test body is compiled as a member
	// function whose full name holds more than the test's name, so only that part is searched for.
	EXPECT_NE(entries[0].function.find("MacrosFormatAndNameTheirFunction"), std::string::npos) << entries[0].function;
	EXPECT_EQ(entries[1].message, "a-7");
	EXPECT_EQ(entries[1].function, "void direct()");
}

TEST(TraceLoggerTest, ErrorAndAboveReturnOnlyAfterTheSinksHaveTheRecord)
{
	AttachedSink sink;
	using Entry = void (*)(const char*, const char*, std::size_t);
	// A null entry means the general Write() with the level as argument, so both ways in are
	// tested for the same wait.
	struct Case
	{
		TraceLevel level;
		Entry entry;
	};
	const Case cases[] = {
		{TraceLevel::Error, &TraceLogger::WriteError},
		{TraceLevel::Assert, &TraceLogger::WriteAssert},
		{TraceLevel::Fatal, &TraceLogger::WriteFatal},
		{TraceLevel::Error, nullptr},
		{TraceLevel::Fatal, nullptr},
	};
	for (const Case& c : cases) {
		// Differs for each case, such as "waited 5 fixed" and "waited 5 any" for Error, so an
		// older record cannot pass for the new one.
		const std::string message = "waited " + std::to_string(int(c.level)) + (c.entry != nullptr ? " fixed" : " any");
		SCOPED_TRACE(message);
		// An Info record does not wait by itself. It must still arrive first, because the wait for
		// the next record covers what was queued before it.
		TraceLogger::WriteInfo("void info()", "before", 6);
		const int flushes = sink.Flushes();
		if (c.entry != nullptr) {
			c.entry("void f()", message.data(), message.size());
		} else {
			write(c.level, message);
		}
		// No Flush() here: the call itself waited.
		const std::vector<RecordingSink::Entry> entries = sink.Entries();
		// The sink keeps the records of earlier rounds too, so only the last two entries belong to
		// this case.
		ASSERT_GE(entries.size(), 2u);
		EXPECT_EQ(entries[entries.size() - 2].message, "before");
		EXPECT_EQ(entries.back().message, message);
		EXPECT_EQ(entries.back().level, c.level);
		EXPECT_GT(sink.Flushes(), flushes);
	}
}

TEST(TraceLoggerTest, SixteenThreadsLoseNothingAndKeepTheirOrder)
{
	constexpr int threads = 16;
	constexpr int perThread = 100000;

	// Checks on arrival instead of keeping 1.6 million messages.
	class CheckingSink : public Haxel::ITraceSink
	{
	public:
		void OnTraceReceived(TraceLevel, std::uint64_t, Haxel::Containers::StringView, Haxel::Containers::StringView, Haxel::Containers::StringView message) override
		{
			int thread = -1, sequence = -1;
			const std::string m = str(message);
			// Both numbers must be read and the thread must be in range before it is used as an
			// index into next.
			if (std::sscanf(m.c_str(), "thread %d record %d", &thread, &sequence) != 2 || thread < 0 || thread >= threads) {
				malformed++;
				return;
			}
			if (sequence != next[thread]) {
				outOfOrder++;
			}
			// Continues from the record that came, so one gap counts once: if 7 is expected and 9
			// arrives, outOfOrder rises by one and 10 is expected next.
			next[thread] = sequence + 1;
			received++;
		}
		void OnTraceFlushed() override {}

		// These counters have no lock. That works because records are delivered one at a time and
		// the test reads them only after RemoveSink().
		int next[threads] = {};
		long received = 0, outOfOrder = 0, malformed = 0;
	} sink;

	TraceLogger::AddSink(&sink);
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; t++) {
		workers.emplace_back([t] {
			// The longest text, "thread 15 record 99999", has 22 characters. The buffer is
			// overwritten in every round, so a record must not refer to it after Write() returns.
			char message[64];
			for (int i = 0; i < perThread; i++) {
				const int length = std::snprintf(message, sizeof(message), "thread %d record %d", t, i);
				TraceLogger::Write(TraceLevel::Info, "void worker()", message, std::size_t(length));
			}
		});
	}
	// All threads must have finished writing before the flush, or later records would be missing
	// from the count.
	for (std::thread& worker : workers) {
		worker.join();
	}
	TraceLogger::Flush();
	TraceLogger::RemoveSink(&sink);

	EXPECT_EQ(sink.received, long(threads) * perThread);
	EXPECT_EQ(sink.outOfOrder, 0);
	EXPECT_EQ(sink.malformed, 0);
	for (int t = 0; t < threads; t++) {
		// The last record of a thread carries 99999, so the next one expected is 100000.
		EXPECT_EQ(sink.next[t], perThread) << "thread " << t;
	}
}

TEST(TraceLoggerTest, ThreadsLoggingInAlternationArriveInThatOrder)
{
	AttachedSink sink;
	constexpr int rounds = 200;
	std::atomic<int> turn{0};
	auto player = [&](int self) {
		for (int i = 0; i < rounds; i++) {
			// Thread 0 writes on even turns and thread 1 on odd ones. The turn moves on only after
			// the write has returned, so each record is complete before the other thread starts
			// the next.
			while (turn.load() % 2 != self) {
				std::this_thread::yield();
			}
			write(TraceLevel::Info, std::string(self == 0 ? "ping " : "pong ") + std::to_string(i));
			turn++;
		}
	};
	std::thread a(player, 0), b(player, 1);
	a.join();
	b.join();
	TraceLogger::Flush();

	const std::vector<RecordingSink::Entry> entries = sink.Entries();
	ASSERT_EQ(entries.size(), std::size_t(2 * rounds));
	for (int i = 0; i < 2 * rounds; i++) {
		// Position 5 is odd and 5 / 2 is 2, so "pong 2" belongs there.
		EXPECT_EQ(entries[std::size_t(i)].message, std::string(i % 2 == 0 ? "ping " : "pong ") + std::to_string(i / 2));
		if (i > 0) {
			// Equal times are allowed, since two records can fall on the same clock value.
			EXPECT_GE(entries[std::size_t(i)].timestamp, entries[std::size_t(i) - 1].timestamp);
		}
	}
	EXPECT_NE(entries[0].threadId, entries[1].threadId);
}

TEST(TraceLoggerTest, FlushFromASecondThreadReturnsAfterTheSinksFlushed)
{
	AttachedSink sink;
	bool seen = false;
	int flushes = 0;
	std::thread([&] {
		write(TraceLevel::Info, "from the second thread");
		TraceLogger::Flush();
		// Looked up right after Flush() and on the same thread; a check after the join could also
		// pass for a record that arrived too late.
		seen = sink.Has("from the second thread");
		flushes = sink.Flushes();
	}).join();
	EXPECT_TRUE(seen);
	EXPECT_GE(flushes, 1);

	// Nothing new reached the sinks: a flush on its own returns all the same.
	TraceLogger::Flush();
	TraceLogger::Flush();
}

TEST(TraceLoggerTest, ThreadThatLogsOnceAndExitsIsStillShown)
{
	AttachedSink sink;
	for (int i = 0; i < 20; i++) {
		// Each thread has ended before the next one starts, and the only flush comes after all
		// twenty are gone, so their records must outlive them.
		std::thread([i] { write(TraceLevel::Info, "short-lived " + std::to_string(i)); }).join();
	}
	TraceLogger::Flush();
	for (int i = 0; i < 20; i++) {
		EXPECT_TRUE(sink.Has("short-lived " + std::to_string(i))) << i;
	}
}

TEST(TraceLoggerTest, RecordLargerThanTheRingReachesTheSinkWhole)
{
	AttachedSink sink;
	std::string large(300000, 'x');
	// Marks every 1000th character with a letter that moves on: 'a' at 0, 'b' at 1000, and 'a'
	// again at 26000. A piece that is missing or in the wrong place then makes the text differ,
	// which plain 'x' would hide.
	for (std::size_t i = 0; i < large.size(); i += 1000) {
		large[i] = char('a' + (i / 1000) % 26);
	}
	write(TraceLevel::Info, "small before");
	write(TraceLevel::Info, large);
	write(TraceLevel::Info, "small after");
	TraceLogger::Flush();
	const std::vector<std::string> messages = sink.Messages();
	ASSERT_EQ(messages.size(), 3u);
	EXPECT_EQ(messages[0], "small before");
	// Compared as a condition so that a failure prints the size and not 300,000 characters.
	EXPECT_TRUE(messages[1] == large) << "size " << messages[1].size();
	EXPECT_EQ(messages[2], "small after");
}

TEST(TraceLoggerTest, RemovingTheLastSinkDrainsThenStopsTheBackend)
{
	RecordingSink sink;
	TraceLogger::AddSink(&sink);
	for (int i = 0; i < 1000; i++) {
		write(TraceLevel::Info, "queued " + std::to_string(i));
	}
	// There is no Flush() before this, so the removal itself has to deliver the thousand records.
	TraceLogger::RemoveSink(&sink);
	// Holds only if no other sink is attached in the process, which is why earlier tests must have
	// removed theirs.
	EXPECT_FALSE(TraceLogger::IsRunning());
	EXPECT_EQ(sink.Entries().size(), 1000u);
	EXPECT_EQ(sink.Entries().back().message, "queued 999");

	// Logged while no sink is attached: kept, and shown once one is.
	write(TraceLevel::Info, "while detached");
	AttachedSink second;
	EXPECT_TRUE(TraceLogger::IsRunning());
	TraceLogger::Flush();
	EXPECT_TRUE(second.Has("while detached"));
	// A removed sink receives nothing more, even after the backend has started again for another
	// one.
	EXPECT_EQ(sink.Entries().size(), 1000u);
}

TEST(TraceLoggerTest, EverySinkReceivesEveryRecord)
{
	AttachedSink first;
	AttachedSink second;
	write(TraceLevel::Info, "to both");
	{
		AttachedSink third;
		write(TraceLevel::Error, "to all three");
		// Only this record is looked for: "to both" may still have been queued when the third sink
		// was attached, so whether that one reaches it is open.
		EXPECT_TRUE(third.Has("to all three"));
	}
	// An Error waits for the sinks, so the lists can be compared without a flush.
	write(TraceLevel::Error, "after the third left");
	EXPECT_EQ(first.Messages(), (std::vector<std::string>{"to both", "to all three", "after the third left"}));
	EXPECT_EQ(second.Messages(), first.Messages());
}

TEST(TraceLoggerTest, SinkThatLogsFromItsCallbackDoesNotDeadlock)
{
	class EchoingSink : public RecordingSink
	{
	public:
		void OnTraceReceived(TraceLevel level, std::uint64_t timestamp, Haxel::Containers::StringView threadId,
			Haxel::Containers::StringView function, Haxel::Containers::StringView message) override
		{
			// Stores the record first. The sink's lock is released again when this call returns,
			// so logging below happens without holding it.
			RecordingSink::OnTraceReceived(level, timestamp, threadId, function, message);
			// The echo's text is not "trigger", so it causes no further echo.
			if (str(message) == "trigger") {
				// On the backend thread: an Error must not wait for itself.
				LOGE("echo of {}", str(message).c_str());
			}
		}
	} sink;
	TraceLogger::AddSink(&sink);
	write(TraceLevel::Error, "trigger");
	// The echo was logged by the backend after the trigger; it follows once its turn comes.
	for (int i = 0; i < 500 && !sink.Has("echo of trigger"); i++) {
		// One flush may finish before the echo has been delivered, so this repeats with pauses of
		// 1 ms, up to 500 times.
		TraceLogger::Flush();
		usleep(1000);
	}
	TraceLogger::RemoveSink(&sink);
	EXPECT_TRUE(sink.Has("echo of trigger"));
}

TEST(TraceLoggerTest, FormatMistakesInsideASinkDoNotFeedBackIntoIt)
{
	// A sink that formats with a broken format string would otherwise log an Assert record per
	// record it receives, which it receives again, without end.
	class BadlyFormattingSink : public RecordingSink
	{
	public:
		void OnTraceReceived(TraceLevel level, std::uint64_t timestamp, Haxel::Containers::StringView threadId,
			Haxel::Containers::StringView function, Haxel::Containers::StringView message) override
		{
			RecordingSink::OnTraceReceived(level, timestamp, threadId, function, message);
			char buffer[64];
			// The format specifier does not fit the number, and this happens for each record
			// received, so a report sent back to this sink would multiply.
			Haxel::formatInto(buffer, sizeof(buffer), "broken {:q}", 1);
		}
	} sink;
	TraceLogger::AddSink(&sink);
	write(TraceLevel::Info, "only record");
	// The absence of a record cannot be waited for, so fifty flushes with pauses give a feedback
	// loop time to show.
	for (int i = 0; i < 50; i++) {
		TraceLogger::Flush();
		usleep(1000);
	}
	TraceLogger::RemoveSink(&sink);
	EXPECT_EQ(sink.Messages(), std::vector<std::string>{"only record"});
}

TEST(TraceLoggerTest, DebugRecordsWaitForTheNextWarningOrWorse)
{
	// Initialising changes how Debug records are treated for the rest of the process, so it is
	// done in a child.
	expectInChild([] {
		RecordingSink sink;
		TraceLogger::Initialize(&sink);
		// A second call with the same sink must have no effect; if the sink were attached twice,
		// each message would appear twice in the lists below.
		TraceLogger::Initialize(&sink);
		if (!TraceLogger::IsInitialized() || TraceLogger::GetStartTime() <= 0) {
			return std::string("not initialised");
		}
		// One more than the eight that are kept: the ninth pushes out "debug 1", so the expected
		// list starts with "debug 2".
		for (int i = 1; i <= 9; i++) {
			write(TraceLevel::Debug, "debug " + std::to_string(i));
		}
		TraceLogger::Flush();
		if (!sink.Entries().empty()) {
			return "Debug records were shown without a Warning\n" + expectMessages(sink, {});
		}
		write(TraceLevel::Warning, "warning");
		write(TraceLevel::Verbose, "verbose");
		for (int i = 10; i <= 12; i++) {
			write(TraceLevel::Debug, "debug " + std::to_string(i));
		}
		// Neither Verbose nor Info releases held records, so 10 to 12 must still be missing after
		// the flush.
		write(TraceLevel::Info, "info does not release");
		TraceLogger::Flush();
		std::string failure = expectMessages(sink, {"debug 2", "debug 3", "debug 4", "debug 5", "debug 6", "debug 7", "debug 8", "debug 9",
			"warning", "verbose", "info does not release"});
		if (!failure.empty()) {
			return failure;
		}
		write(TraceLevel::Error, "error");
		// The Error releases only what was held since the Warning, ahead of itself; 2 to 9 are not
		// shown again. No flush is needed because an Error waits.
		failure = expectMessages(sink, {"debug 2", "debug 3", "debug 4", "debug 5", "debug 6", "debug 7", "debug 8", "debug 9",
			"warning", "verbose", "info does not release", "debug 10", "debug 11", "debug 12", "error"});
		// The sink is a local variable and has to be detached before it goes out of scope.
		TraceLogger::RemoveSink(&sink);
		TraceLogger::ClearInitialized();
		if (TraceLogger::IsInitialized()) {
			return std::string("still initialised");
		}
		return failure;
	});
}

TEST(TraceLoggerTest, FlushBeforeAnySinkReturnsAtOnce)
{
	expectInChild([] {
		if (TraceLogger::IsRunning()) {
			return std::string("a backend runs without a sink");
		}
		TraceLogger::Flush();
		write(TraceLevel::Info, "early info");
		// With no sink there is nobody to wait for, so even an Error has to return; otherwise the
		// child would hang until its time limit.
		write(TraceLevel::Error, "early error");
		TraceLogger::Flush();

		// They waited in the ring and show up once a sink is attached.
		AttachedSink sink;
		TraceLogger::Flush();
		return expectMessages(sink, {"early info", "early error"});
	});
}

TEST(TraceLoggerTest, RecordsLoggedAfterTheBackendStoppedAtExitAreWritten)
{
	// The sink prints to standard output; the child exits through exit(), so the logger's exit
	// handler stops the backend and the handler registered before it logs afterwards.
	class PrintingSink : public Haxel::ITraceSink
	{
	public:
		void OnTraceReceived(TraceLevel level, std::uint64_t, Haxel::Containers::StringView, Haxel::Containers::StringView, Haxel::Containers::StringView message) override
		{
			// Prints the level as a number; the expected output has 3 for Info and 5 for Error.
			std::printf("%d %s\n", int(level), str(message).c_str());
		}
		void OnTraceFlushed() override { std::fflush(stdout); }
	};
	const Testing::ChildResult result = Testing::RunInChild([] {
		// Never destroyed: a static sink would be destroyed by the exit handlers before the late records arrive.
		static PrintingSink& sink = *new PrintingSink();
		TraceLogger::AddSink(&sink);
		write(TraceLevel::Info, "before exit");
		// Set in the child's memory only, so the parent's own exit stays silent.
		g_logAtExit = true;
		// Unlike _exit(), this runs the exit handlers, which the test is about. The return below
		// is never reached but gives the lambda its int result.
		std::exit(0);
		return 1;
	}, {.timeoutSeconds = 60});
	EXPECT_TRUE(result.exited) << result.err;
	EXPECT_EQ(result.exitCode, 0) << result.err;
	EXPECT_EQ(result.out, "3 before exit\n3 late info 1\n5 late error 2\n") << result.err;
}

TEST(TraceLoggerTest, ForkedChildOfARunningLoggerWritesSynchronously)
{
	AttachedSink sink;
	write(TraceLevel::Info, "in the parent");
	// The reference leads to the child's own copy of the sink, because memory is separate after a
	// fork. What the child logs therefore must not show up in the parent's sink.
	expectInChild([&sink] {
		// The backend did not come along: the child's records reach its copy of the sink at once.
		if (TraceLogger::IsRunning()) {
			return std::string("backend reported running in the child");
		}
		write(TraceLevel::Error, "child error");
		// Checked without a flush, since an Error must be written before the call returns; the
		// Info record below is checked after one.
		if (!sink.Has("child error")) {
			return std::string("the Error was not written before returning");
		}
		write(TraceLevel::Info, "child info");
		TraceLogger::Flush();
		if (!sink.Has("child info")) {
			return std::string("an Info record of the child was not shown after Flush()");
		}
		return std::string();
	});
	TraceLogger::Flush();
	EXPECT_TRUE(sink.Has("in the parent"));
	EXPECT_FALSE(sink.Has("child error"));

	// The parent's backend is unaffected.
	write(TraceLevel::Error, "parent error");
	EXPECT_TRUE(sink.Has("parent error"));
}

TEST(TraceLoggerTest, RingsWithoutASinkStopGrowingAtTheirLimit)
{
	expectInChild([] {
		// About 55 MB of records with nobody reading: the ring keeps the first 16 MiB or so.
		constexpr int count = 250000;
		const std::string padding(200, '.');
		for (int i = 0; i < count; i++) {
			write(TraceLevel::Info, std::to_string(i) + padding);
		}
		const std::uint64_t dropped = TraceLogger::GetDroppedRecordCount();
		// Zero would mean that the ring has no limit, and the full count that it kept nothing.
		if (dropped == 0 || dropped >= std::uint64_t(count)) {
			return "dropped " + std::to_string(dropped);
		}
		AttachedSink sink;
		TraceLogger::Flush();
		const std::vector<std::string> messages = sink.Messages();
		// Each record must be either shown or counted as dropped, so the two numbers add up to
		// 250,000.
		if (messages.size() != count - dropped) {
			return "shown " + std::to_string(messages.size()) + ", dropped " + std::to_string(dropped);
		}
		// The earliest record is still there, so a full ring turns new records away and does not
		// overwrite old ones. The list cannot be empty here, because fewer records were dropped
		// than written.
		if (messages.front() != "0" + padding) {
			return "the first record was not kept: " + messages.front();
		}
		// With a sink attached nothing is dropped.
		constexpr int more = 50000;
		for (int i = 0; i < more; i++) {
			write(TraceLevel::Info, std::to_string(i) + padding);
		}
		TraceLogger::Flush();
		// The drop count covers the whole process and does not start again when a sink is
		// attached, so it has to stay at its earlier value while all 50,000 new records arrive.
		if (TraceLogger::GetDroppedRecordCount() != dropped || sink.Messages().size() != messages.size() + more) {
			return std::string("records were dropped while a sink was attached");
		}
		return std::string();
	});
}
