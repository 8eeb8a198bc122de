#pragma once

// A one-byte busy-waiting lock for critical sections of a few instructions (a registry append,
// a pointer swap). It never sleeps and never enters the kernel, so it is safe where a blocking
// lock is not wanted, and wasteful anywhere the holder may be descheduled for long.
//
// It lives in the foundation because the logger's thread registry needs it, but it is part of the
// engine's vocabulary, hence the Vorn namespace.

#include <atomic>
#include <cstdint>

namespace Vorn
{
	/**
		0 free, 1 held. Not re-entrant and without an owner: a thread that locks it twice spins for
		ever, and any thread may unlock it.
	*/
	class SpinLock
	{
	public:
		class Guard;

		constexpr SpinLock() noexcept = default;
		SpinLock(const SpinLock&) = delete;
		SpinLock& operator=(const SpinLock&) = delete;

		/** Spins until the lock is taken. Reads first so that waiters do not bounce the cache line. */
		void Lock() noexcept
		{
			for (;;) {
				while (_state.load(std::memory_order_relaxed) != 0) {
				}
				if (_state.exchange(1, std::memory_order_acq_rel) == 0) {
					return;
				}
			}
		}

		/** Takes the lock when it is free; false, without waiting, when another thread holds it. */
		[[nodiscard]] bool TryLock() noexcept
		{
			return _state.load(std::memory_order_relaxed) == 0 && _state.exchange(1, std::memory_order_acq_rel) == 0;
		}

		void Unlock() noexcept
		{
			_state.store(0, std::memory_order_release);
		}

		/** True while some thread holds the lock (a snapshot, for checks and tests). */
		bool IsLocked() const noexcept
		{
			return _state.load(std::memory_order_relaxed) != 0;
		}

	private:
		std::atomic<std::uint8_t> _state{0};
	};

	static_assert(sizeof(SpinLock) == 1, "SpinLock must stay one byte");

	/** Holds a SpinLock from construction until Unlock() or the end of its scope, whichever comes first. */
	class SpinLock::Guard
	{
	public:
		explicit Guard(SpinLock& lock) noexcept : _lock(&lock), _locked(true)
		{
			lock.Lock();
		}

		~Guard()
		{
			Unlock();
		}

		Guard(const Guard&) = delete;
		Guard& operator=(const Guard&) = delete;

		/** Takes the lock again after an early Unlock(); does nothing while held. */
		void Lock() noexcept
		{
			if (!_locked) {
				_lock->Lock();
				_locked = true;
			}
		}

		/** Releases the lock early; later calls, and the destructor, do nothing. */
		void Unlock() noexcept
		{
			if (_locked) {
				_lock->Unlock();
				_locked = false;
			}
		}

		bool IsLocked() const noexcept
		{
			return _locked;
		}

	private:
		SpinLock* _lock;
		bool _locked;
	};
}
