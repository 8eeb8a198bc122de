/*
 * Exercises Vorn::SpinLock directly and through its Guard: mutual exclusion between threads,
 * guards that unlock early or lock again, and a release from another thread. The lock's state is
 * read with IsLocked once the threads are joined or while only one thread uses it.
 */
#include <Shared/Base/SpinLock.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(SpinLockTest, ThreadsIncrementingUnderTheLockLoseNothing)
{
	struct Case
	{
		int threads;
		int increments;
		bool useGuard;
	};
	for (const Case& c : {Case{2, 1'000'000, false}, Case{2, 1'000'000, true}, Case{8, 100'000, true}}) {
		SCOPED_TRACE(testing::Message() << c.threads << " threads, guard " << c.useGuard);
		Vorn::SpinLock lock;
		// Deliberately not atomic: two threads inside the lock at once could lose increments, and
		// the sum would fall short of, say, 2 * 1,000,000.
		long long counter = 0;
		const int increments = c.increments;
		std::vector<std::thread> threads;
		for (int t = 0; t < c.threads; t++) {
			threads.emplace_back([&] {
				for (int i = 0; i < increments; i++) {
					if (c.useGuard) {
						Vorn::SpinLock::Guard guard(lock);
						counter++;
					} else {
						lock.Lock();
						counter++;
						lock.Unlock();
					}
				}
			});
		}
		for (std::thread& t : threads) {
			t.join();
		}
		EXPECT_EQ(counter, (long long)c.threads * increments);
		EXPECT_FALSE(lock.IsLocked());
	}
}

TEST(SpinLockTest, GuardUnlockedEarlyReleasesOnlyOnce)
{
	Vorn::SpinLock lock;
	{
		Vorn::SpinLock::Guard guard(lock);
		EXPECT_TRUE(lock.IsLocked());
		EXPECT_TRUE(guard.IsLocked());
		guard.Unlock();
		EXPECT_FALSE(lock.IsLocked());
		EXPECT_FALSE(guard.IsLocked());
		guard.Unlock();

		// Someone else takes the lock now; the guard leaving its scope must not release it.
		lock.Lock();
	}
	EXPECT_TRUE(lock.IsLocked());
	lock.Unlock();
	EXPECT_FALSE(lock.IsLocked());
}

TEST(SpinLockTest, GuardRelocksAfterAnEarlyUnlock)
{
	Vorn::SpinLock lock;
	{
		Vorn::SpinLock::Guard guard(lock);
		guard.Unlock();
		guard.Lock();
		EXPECT_TRUE(lock.IsLocked());
		// The guard already holds the lock, so this must do nothing; really locking again would
		// spin forever.
		guard.Lock();
		EXPECT_TRUE(guard.IsLocked());
	}
	EXPECT_FALSE(lock.IsLocked());
}

TEST(SpinLockTest, WaiterProceedsOnceReleasedByAnotherThread)
{
	// No owner: the thread that releases need not be the one that locked.
	Vorn::SpinLock lock;
	// Taken before the waiter starts, so the waiter can get through only after the releaser's
	// Unlock.
	lock.Lock();
	std::atomic<bool> acquired{false};
	std::thread waiter([&] {
		Vorn::SpinLock::Guard guard(lock);
		acquired = true;
	});
	std::thread releaser([&] { lock.Unlock(); });
	releaser.join();
	waiter.join();
	EXPECT_TRUE(acquired);
	EXPECT_FALSE(lock.IsLocked());
}
