/*
 * Runs thread pools of zero, one, two, sixteen and the default number of workers, and checks where
 * commands run, in what order, and what becomes of them at shutdown. Commands report through
 * counters or flags that the test body owns, so those are declared before the pool and must
 * outlive it. A test usually polls a counter while the pool is alive, then destroys the pool and
 * reads the final counts, since only then can no worker change them. Workers are observed from
 * outside through /proc, which ties the tests to Linux.
 */
#include "Vorn/Threading/ThreadTestSupport.h"

#include <Support/TestSupport.h>

#include <Vorn/Threading/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Vorn::IThreadCommand;
using Vorn::IThreadPool;
using Vorn::ThreadPool;

namespace
{
	using ThreadTesting::taskFile;

	/** Threads of this process whose kernel name is `name`. */
	std::size_t threadsNamed(const std::string& name)
	{
		std::size_t count = 0;
		DIR* dir = ::opendir("/proc/self/task");
		while (dirent* entry = ::readdir(dir)) {
			// Skipping dot entries keeps "." and ".." away from std::stol, which would throw on
			// them. The kernel keeps only 15 bytes of a thread name, so a longer `name` never
			// matches.
			if (entry->d_name[0] != '.' && taskFile(pid_t(std::stol(entry->d_name)), "comm") == name) {
				count++;
			}
		}
		::closedir(dir);
		return count;
	}

	/** Polls `condition` for up to 30 seconds. */
	template<class Condition>
	bool eventually(Condition condition)
	{
		// A steady clock keeps the limit unaffected by changes to the system time.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while (!condition()) {
			if (std::chrono::steady_clock::now() > deadline) {
				return false;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return true;
	}

	/** What became of a set of commands: how many ran and how many were destroyed, and where. */
	struct Tally
	{
		std::atomic<int> executed{0};
		std::atomic<int> destroyed{0};
		// Commands destroyed on a different thread from the one that ran them.
		std::atomic<int> destroyedElsewhere{0};
		std::atomic<int> ranOnCaller{0};
		// Taken when the Tally is constructed, so it must be created on the thread that
		// ranOnCaller is meant to detect.
		pid_t caller = ::gettid();
	};

	class CountingCommand : public IThreadCommand
	{
	public:
		explicit CountingCommand(Tally& tally) : _tally(tally) {}

		~CountingCommand() override
		{
			// Zero means Execute never ran: a command discarded from the queue counts as
			// destroyed, but not as destroyed elsewhere.
			if (_executedOn != 0 && _executedOn != ::gettid()) {
				_tally.destroyedElsewhere.fetch_add(1);
			}
			_tally.destroyed.fetch_add(1);
		}

		void Execute() override
		{
			_executedOn = ::gettid();
			if (_executedOn == _tally.caller) {
				_tally.ranOnCaller.fetch_add(1);
			}
			// Counted last, so a test that sees the expected number also sees the ranOnCaller
			// counts of those commands.
			_tally.executed.fetch_add(1);
		}

	private:
		Tally& _tally;
		pid_t _executedOn = 0;
	};

	/** Occupies a worker until opened. */
	class BlockingCommand : public IThreadCommand
	{
	public:
		// Kept outside the command because the pool owns the command, while the test still needs
		// the flags. Both flags are guarded by `lock`.
		struct State
		{
			std::mutex lock;
			std::condition_variable changed;
			bool started = false;
			bool open = false;
		};

		explicit BlockingCommand(State& state) : _state(state) {}

		void Execute() override
		{
			std::unique_lock<std::mutex> guard(_state.lock);
			_state.started = true;
			_state.changed.notify_all();
			// Waiting releases the lock, which lets the test take it to set `open`. The predicate
			// covers spurious wakeups and an `open` that was set beforehand.
			_state.changed.wait(guard, [this] { return _state.open; });
		}

	private:
		State& _state;
	};

	TEST(ThreadPoolTest, OneNamedWorkerPerOnlineProcessor)
	{
		const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
		// sysconf returns -1 on failure, which would turn into a huge count in the cast below.
		ASSERT_GT(processors, 0);
		{
			ThreadPool pool;
			EXPECT_TRUE(eventually([&] { return threadsNamed(ThreadPool::WorkerName) == std::size_t(processors); }))
				<< threadsNamed(ThreadPool::WorkerName) << " workers";
		}
		// Polled because a thread's /proc entry can linger briefly after the thread has been
		// joined.
		EXPECT_TRUE(eventually([] { return threadsNamed(ThreadPool::WorkerName) == 0; }));
	}

	// Commands may be queued from many threads at once (also from commands) and each runs exactly
	// once, on a worker, where it is also destroyed.
	TEST(ThreadPoolTest, SixteenWorkersRunEveryCommandOnceFromManyProducers)
	{
		constexpr int Producers = 8;
		constexpr int PerProducer = 500;
		Tally tally;
		{
			ThreadPool pool(16);

			// Queues a CountingCommand from inside a worker. It does not touch the tally itself,
			// so each Forwarding still adds just one to the counts.
			class Forwarding : public IThreadCommand
			{
			public:
				Forwarding(IThreadPool& pool, Tally& tally) : _pool(pool), _tally(tally) {}
				void Execute() override
				{
					std::unique_ptr<IThreadCommand> next = std::make_unique<CountingCommand>(_tally);
					_pool.EnqueueCommand(std::move(next));
					// std::move alone changes nothing; the null pointer shows that the call took
					// ownership.
					EXPECT_TRUE(next == nullptr);
				}

			private:
				IThreadPool& _pool;
				Tally& _tally;
			};

			std::vector<std::thread> producers;
			for (int p = 0; p < Producers; p++) {
				producers.emplace_back([&] {
					for (int i = 0; i < PerProducer; i++) {
						std::unique_ptr<IThreadCommand> command;
						// Even steps queue a counting command directly, odd ones through
						// Forwarding. Both end in one CountingCommand, so 8 producers with 500
						// steps each give 4000.
						if (i % 2 == 0) {
							command = std::make_unique<CountingCommand>(tally);
						} else {
							command = std::make_unique<Forwarding>(pool, tally);
						}
						pool.EnqueueCommand(std::move(command));
					}
				});
			}
			for (std::thread& producer : producers) {
				producer.join();
			}
			// Must be reached while the pool is alive, because shutdown discards whatever is still
			// queued, including commands that were forwarded late.
			ASSERT_TRUE(eventually([&] { return tally.executed.load() == Producers * PerProducer; }));
		}
		// Read again after shutdown, so that a command run a second time would show. The destroyed
		// count is final only now, as a command counts as executed before its destructor runs.
		EXPECT_EQ(tally.executed.load(), Producers * PerProducer);
		EXPECT_EQ(tally.destroyed.load(), Producers * PerProducer);
		EXPECT_EQ(tally.ranOnCaller.load(), 0);
		EXPECT_EQ(tally.destroyedElsewhere.load(), 0);
	}

	TEST(ThreadPoolTest, OneWorkerRunsCommandsInQueueOrder)
	{
		// Has no lock: the single worker is the only writer, and the test reads it after the
		// acquire load of `done` has seen all 100 release increments.
		std::vector<int> order;
		std::atomic<int> done{0};
		{
			ThreadPool pool(1);
			class Append : public IThreadCommand
			{
			public:
				Append(std::vector<int>& order, std::atomic<int>& done, int value) : _order(order), _done(done), _value(value) {}
				void Execute() override
				{
					_order.push_back(_value);
					_done.fetch_add(1, std::memory_order_release);
				}

			private:
				std::vector<int>& _order;
				std::atomic<int>& _done;
				int _value;
			};
			for (int i = 0; i < 100; i++) {
				pool.EnqueueCommand(std::make_unique<Append>(order, done, i));
			}
			ASSERT_TRUE(eventually([&] { return done.load(std::memory_order_acquire) == 100; }));
		}
		ASSERT_EQ(order.size(), 100u);
		for (int i = 0; i < 100; i++) {
			EXPECT_EQ(order[std::size_t(i)], i);
		}
	}

	// The worker is busy when the pool is destroyed: what is still queued then is destroyed, never run.
	TEST(ThreadPoolTest, ShutdownDestroysQueuedCommandsWithoutRunningThem)
	{
		Tally tally;
		BlockingCommand::State blocker;
		auto pool = std::make_unique<ThreadPool>(1);
		pool->EnqueueCommand(std::make_unique<BlockingCommand>(blocker));
		{
			std::unique_lock<std::mutex> guard(blocker.lock);
			// Once the only worker is inside the blocking command, nothing queued below can be
			// started.
			ASSERT_TRUE(blocker.changed.wait_for(guard, std::chrono::seconds(30), [&] { return blocker.started; }));
		}
		for (int i = 0; i < 10; i++) {
			pool->EnqueueCommand(std::make_unique<CountingCommand>(tally));
		}

		// Destroy on another thread; once it sleeps in the join (the quit flag is set by then), let the
		// worker go.
		std::atomic<pid_t> destroyerTid{0};
		std::thread destroyer([&] {
			destroyerTid.store(::gettid());
			pool.reset();
		});
		ASSERT_TRUE(eventually([&] { return destroyerTid.load() != 0; }));
		ASSERT_TRUE(eventually([&] {
			// The state letter follows the thread name, which stands in parentheses and may
			// contain some itself, hence the search for the last one. In "123 (name) S" the last
			// ')' is at index 9 and the state at 11; 'S' means sleeping.
			const std::string stat = taskFile(destroyerTid.load(), "stat");
			const std::size_t close = stat.rfind(')');
			return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
		}));
		{
			std::lock_guard<std::mutex> guard(blocker.lock);
			blocker.open = true;
			blocker.changed.notify_all();
		}
		destroyer.join();

		EXPECT_EQ(tally.executed.load(), 0);
		EXPECT_EQ(tally.destroyed.load(), 10);
	}

	TEST(ThreadPoolTest, PoolWithoutWorkersOnlyDestroysCommands)
	{
		Tally tally;
		{
			ThreadPool pool(0);
			for (int i = 0; i < 5; i++) {
				pool.EnqueueCommand(std::make_unique<CountingCommand>(tally));
			}
			// With no worker to take them, the commands stay queued until the pool's destructor.
			EXPECT_EQ(tally.destroyed.load(), 0);
		}
		EXPECT_EQ(tally.executed.load(), 0);
		EXPECT_EQ(tally.destroyed.load(), 5);
	}

	TEST(ThreadPoolTest, NullCommandIsReportedAndNotQueued)
	{
		Tally tally;
		Testing::LogCapture log;
		{
			ThreadPool pool(2);
			std::unique_ptr<IThreadCommand> nothing;
			pool.EnqueueCommand(std::move(nothing));
			pool.EnqueueCommand(std::make_unique<CountingCommand>(tally));
			// Waits for the destruction, which comes after Execute, so a valid command queued
			// behind the null one is known to be finished.
			ASSERT_TRUE(eventually([&] { return tally.destroyed.load() == 1; }));
		}
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Assert, "Assertion (threadCommand) failed at \""));
		EXPECT_EQ(tally.executed.load(), 1);
		EXPECT_EQ(tally.destroyed.load(), 1);
	}
}
