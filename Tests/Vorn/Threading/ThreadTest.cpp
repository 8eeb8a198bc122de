/*
 * Starts real threads through Thread and checks their kernel names, joining, moving, detaching,
 * failed starts and alternate signal stacks. Each thread function gets its data as an untyped
 * pointer, mostly to an object in the test's own frame, and the test waits on a Gate or joins
 * before it reads the results. Threads that outlive their owner get a heap-allocated shared
 * reference instead. The stack overflow runs in a child process, because it ends the process it
 * happens in.
 */
#include "Vorn/Threading/ThreadTestSupport.h"

#include <Support/TestSupport.h>

#include <Vorn/Threading/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using Haxel::TraceLevel;
using Vorn::Thread;

namespace
{
	/** A one-shot signal between threads. */
	class Gate
	{
	public:
		void Open()
		{
			// Setting the flag under the lock keeps a waiter from missing it between its check and
			// its sleep. Nothing shuts the gate again, so later waits return at once.
			std::lock_guard<std::mutex> guard(_lock);
			_open = true;
			_changed.notify_all();
		}

		/** False when the gate stayed shut for 30 seconds. */
		bool Wait()
		{
			std::unique_lock<std::mutex> guard(_lock);
			return _changed.wait_for(guard, std::chrono::seconds(30), [this] { return _open; });
		}

	private:
		std::mutex _lock;
		std::condition_variable _changed;
		bool _open = false;
	};

	// `tid` needs no atomic: it is written before `named` opens and read after the wait on it.
	// `release` keeps the thread alive meanwhile, as its /proc entry vanishes when it exits.
	struct NamingJob
	{
		std::string name;
		pid_t tid = 0;
		Gate named;
		Gate release;
	};

	void nameItself(void* argument)
	{
		NamingJob& job = *static_cast<NamingJob*>(argument);
		Thread::SetCurrentName(Testing::view(job.name));
		job.tid = ::gettid();
		job.named.Open();
		job.release.Wait();
	}

	TEST(ThreadTest, ThreadNamesItselfAndTheKernelShowsTheName)
	{
		struct Case
		{
			const char* name;
			const char* shown;
		};
		// The kernel keeps 15 bytes of a name, so the 23 of "Parallel Initialization" become
		// "Parallel Initia". In the last case 15 bytes would split the eighth letter, so seven
		// letters, 14 bytes, remain.
		const Case cases[] = {
			{"Audio decoding", "Audio decoding"},
			{"Parallel Initialization", "Parallel Initia"},
			// 16 bytes of two-byte letters: the cut never keeps half a letter.
			{"\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C", "\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			NamingJob job;
			job.name = c.name;
			Thread thread;
			ASSERT_TRUE(thread.Run(&nameItself, &job));
			ASSERT_TRUE(job.named.Wait());
			EXPECT_EQ(ThreadTesting::taskFile(job.tid, "comm"), c.shown);
			job.release.Open();
			EXPECT_TRUE(thread.Join());
		}
	}

	/** Shared by the dropped threads, which outlive every owner: each holds its own reference. */
	struct DroppedJob
	{
		static constexpr int Expected = 32;
		// Opened after the starting loop, when every owner is gone, so that no thread looks at its
		// detach state too early.
		Gate ownerDropped;
		std::atomic<int> finished{0};
		std::atomic<int> detached{0};
		Gate allFinished;
	};

	void reportDetachState(void* argument)
	{
		// Takes over the heap-allocated reference and deletes it on return, which keeps the job
		// alive for this thread even if the test has already left.
		const std::unique_ptr<std::shared_ptr<DroppedJob>> reference(static_cast<std::shared_ptr<DroppedJob>*>(argument));
		DroppedJob& job = **reference;
		job.ownerDropped.Wait();
		pthread_attr_t attributes;
		// Starting from joinable makes a failed query count as not detached, so it fails the test
		// instead of passing unnoticed.
		int state = PTHREAD_CREATE_JOINABLE;
		if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
			::pthread_attr_getdetachstate(&attributes, &state);
			::pthread_attr_destroy(&attributes);
		}
		if (state == PTHREAD_CREATE_DETACHED) {
			job.detached.fetch_add(1);
		}
		// fetch_add returns the old value, so just the thread that gets 31 opens the gate.
		// `detached` is raised before `finished`, so its count is complete by then.
		if (job.finished.fetch_add(1) + 1 == DroppedJob::Expected) {
			job.allFinished.Open();
		}
	}

	// Whichever side lets go last (the owner right after Run, or the thread before its function
	// starts), the thread ends up detached and runs its function to the end.
	TEST(ThreadTest, DroppedThreadRunsToTheEndDetached)
	{
		const auto job = std::make_shared<DroppedJob>();
		for (int i = 0; i < DroppedJob::Expected; i++) {
			Thread thread;
			// The copy is allocated because the reference travels as a raw pointer; the thread
			// frees it. `thread` is destroyed unjoined at the end of each pass.
			ASSERT_TRUE(thread.Run(&reportDetachState, new std::shared_ptr<DroppedJob>(job)));
		}
		job->ownerDropped.Open();
		ASSERT_TRUE(job->allFinished.Wait());
		EXPECT_EQ(job->finished.load(), DroppedJob::Expected);
		EXPECT_EQ(job->detached.load(), DroppedJob::Expected);
	}

	void countCall(void* argument)
	{
		static_cast<std::atomic<int>*>(argument)->fetch_add(1);
	}

	TEST(ThreadTest, JoinIsTrueOnlyForTheJoinThatWaited)
	{
		Thread neverStarted;
		// Join reports false when there is no thread to wait for, be it never started, already
		// joined or moved away.
		EXPECT_FALSE(neverStarted.Join());

		std::atomic<int> calls{0};
		Thread thread;
		ASSERT_TRUE(thread.Run(&countCall, &calls));
		EXPECT_TRUE(thread.Join());
		EXPECT_EQ(calls.load(), 1);
		EXPECT_FALSE(thread.Join());
	}

	TEST(ThreadTest, MovedThreadIsJoinedThroughItsNewOwner)
	{
		std::atomic<int> calls{0};
		Thread first;
		ASSERT_TRUE(first.Run(&countCall, &calls));

		Thread second(std::move(first));
		// The moved-from object has given up its thread, so this returns false and leaves the join
		// to the new owner.
		EXPECT_FALSE(first.Join());

		Thread third;
		third = std::move(second);
		EXPECT_FALSE(second.Join());
		EXPECT_TRUE(third.Join());
		EXPECT_EQ(calls.load(), 1);
	}

	// A refused thread (here: a default stack no system can map) leaves the Thread empty.
	TEST(ThreadTest, FailedStartIsLoggedAndLeavesTheThreadEmpty)
	{
		// The default attributes belong to the whole process, so they are saved here and put back
		// before any result is checked.
		pthread_attr_t previous;
		ASSERT_EQ(::pthread_getattr_default_np(&previous), 0);
		pthread_attr_t huge;
		::pthread_attr_init(&huge);
		// 2^46 bytes are 64 TiB for one stack.
		ASSERT_EQ(::pthread_attr_setstacksize(&huge, std::size_t{1} << 46), 0);
		ASSERT_EQ(::pthread_setattr_default_np(&huge), 0);

		Testing::LogCapture log;
		std::atomic<int> calls{0};
		Thread thread;
		const bool started = thread.Run(&countCall, &calls);

		::pthread_setattr_default_np(&previous);
		::pthread_attr_destroy(&huge);
		::pthread_attr_destroy(&previous);

		EXPECT_FALSE(started);
		EXPECT_FALSE(thread.Join());
		EXPECT_EQ(calls.load(), 0);
		// pthread_create reports EAGAIN for lack of resources, which includes a stack it cannot
		// allocate.
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "pthread_create() failed with error " + std::to_string(EAGAIN)));

		// The object is still usable for a start that succeeds.
		EXPECT_TRUE(thread.Run(&countCall, &calls));
		EXPECT_TRUE(thread.Join());
		EXPECT_EQ(calls.load(), 1);
	}

	struct SignalStackReport
	{
		bool enabled = false;
		void* base = nullptr;
		std::size_t size = 0;
	};

	void reportSignalStack(void* argument)
	{
		SignalStackReport& report = *static_cast<SignalStackReport*>(argument);
		stack_t current;
		// A null first argument only queries the current alternate stack and changes nothing.
		if (::sigaltstack(nullptr, &current) == 0) {
			report.enabled = (current.ss_flags & SS_DISABLE) == 0;
			report.base = current.ss_sp;
			report.size = current.ss_size;
		}
	}

	void exitThroughPthreadExit(void* argument)
	{
		// Reported first, since pthread_exit does not return.
		reportSignalStack(argument);
		::pthread_exit(nullptr);
	}

	bool isMapped(void* address)
	{
		unsigned char residency;
		// mincore fails with ENOMEM for an unmapped page. Any other error, such as EINVAL for an
		// address that is not page-aligned, counts as mapped, so it cannot pass for a released
		// stack.
		return ::mincore(address, 1, &residency) == 0 || errno != ENOMEM;
	}

	TEST(ThreadTest, EveryThreadHasItsOwnSignalStackWhileItRuns)
	{
		// One body returns normally and the other leaves through pthread_exit, so the signal
		// stack's release is checked on both ways out.
		const Thread::ThreadFuncDelegate bodies[] = {&reportSignalStack, &exitThroughPthreadExit};
		for (Thread::ThreadFuncDelegate body : bodies) {
			SignalStackReport report;
			Thread thread;
			ASSERT_TRUE(thread.Run(body, &report));
			ASSERT_TRUE(thread.Join());
			EXPECT_TRUE(report.enabled);
			EXPECT_EQ(report.size, Thread::AlternateSignalStackSize);
			// Released at thread exit, also when the thread left through pthread_exit.
			ASSERT_NE(report.base, nullptr);
			EXPECT_FALSE(isMapped(report.base));
		}
	}

	void onOverflow(int, siginfo_t*, void*)
	{
		stack_t current;
		// SS_ONSTACK is set only while the calling thread is executing on its alternate stack. The
		// exit code carries the answer to the parent: 42 for yes, 43 for no.
		const bool onSignalStack = ::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) != 0;
		// write and _exit may be called from a signal handler, unlike the buffered output
		// functions.
		static const char message[] = "handler ran\n";
		(void)!::write(STDOUT_FILENO, message, sizeof(message) - 1);
		::_exit(onSignalStack ? 42 : 43);
	}

	/** Never false; read through a volatile so that the recursion below is not seen as endless. */
	volatile bool g_keepRecursing = true;

	[[gnu::noinline]] int recurse(int depth)
	{
		// Each call takes at least 4096 bytes of stack, and writing to both ends makes the
		// recursion touch the guard area instead of stepping over it.
		volatile char frame[4096];
		frame[0] = char(depth);
		frame[sizeof(frame) - 1] = char(depth);
		if (!g_keepRecursing) {
			return 0;
		}
		// Reading the frame after the inner call prevents a tail call, which would reuse one frame
		// and never exhaust the stack.
		return recurse(depth + 1) + frame[0] + frame[sizeof(frame) - 1];
	}

	void overflowStack(void*)
	{
		(void)recurse(0);
	}

	// The fault a crash handler most needs a separate stack for: the thread's own stack is gone.
	TEST(ThreadTest, StackOverflowOnAThreadRunsTheHandlerOnTheSignalStack)
	{
		const Testing::ChildResult result = Testing::RunInChild([] {
			struct sigaction action{};
			action.sa_sigaction = &onOverflow;
			// Without SA_ONSTACK the kernel would have to put the handler's frame on the exhausted
			// stack, and the process would die without running it.
			action.sa_flags = SA_SIGINFO | SA_ONSTACK;
			sigemptyset(&action.sa_mask);
			::sigaction(SIGSEGV, &action, nullptr);
			::sigaction(SIGBUS, &action, nullptr);
			Thread thread;
			// Exit code 2 means the thread did not start, and 3 that it ended without a fault;
			// both differ from the handler's codes.
			if (!thread.Run(&overflowStack, nullptr)) {
				return 2;
			}
			(void)thread.Join();
			return 3;
		});
		EXPECT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
		EXPECT_EQ(result.exitCode, 42) << result.out << result.err;
	}
}
