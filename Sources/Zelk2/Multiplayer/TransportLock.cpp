#include "Zelk2/Multiplayer/TransportLock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** Tries with a processor pause between them (a few microseconds, what a sender holds the lock for), then sleeps. */
		constexpr std::uint32_t SpinTries = 64;
		constexpr long SleepNanoseconds = 50'000;

		long futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value) noexcept
		{
			static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
			return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, nullptr, nullptr, 0);
		}
	}

	void ServiceGate::Leave() noexcept
	{
		_servicing.store(0, std::memory_order_seq_cst);
		if (_waiters.load(std::memory_order_seq_cst) != 0) {
			futex(_servicing, FUTEX_WAKE_PRIVATE, 0x7FFFFFFF);
		}
	}

	void ServiceGate::WaitWhileServicing() noexcept
	{
		_waiters.fetch_add(1, std::memory_order_seq_cst);
		// The kernel sleeps only while the word still says servicing, so a wake-up is never missed.
		while (_servicing.load(std::memory_order_seq_cst) != 0) {
			futex(_servicing, FUTEX_WAIT_PRIVATE, 1);
		}
		_waiters.fetch_sub(1, std::memory_order_seq_cst);
	}

	void TransportLock::Lock() noexcept
	{
		if (_locked) {
			return;
		}
		for (std::uint32_t tries = 0; !_lock->TryLock(); tries++) {
			if (_gate->IsServicing()) {
				_gate->WaitWhileServicing();
			} else if (tries < SpinTries) {
#if defined(__SSE2__)
				_mm_pause();
#endif
			} else {
				const timespec pause = {0, SleepNanoseconds};
				nanosleep(&pause, nullptr);
			}
		}
		_locked = true;
	}
}
