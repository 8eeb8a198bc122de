/*
 * Lets a waiter sleep on a counter that each notification raises, using the counter itself as the
 * futex word. WaitFor() returns early when the counter has moved past `seen`, and remembers
 * whether it had, which decides if the next wait polls first. That memory is a plain bool, so one
 * thread at a time may wait.
 */
#include "Zelk2/Multiplayer/WakeSignal.h"

#include <chrono>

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
		/** How long a busy waiter watches the sequence before it sleeps. */
		constexpr std::chrono::microseconds WatchTime(50);

		long futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value, const timespec* timeout) noexcept
		{
			static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
			return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, timeout, nullptr, 0);
		}
	}

	void WakeSignal::Notify() noexcept
	{
		_sequence.fetch_add(1, std::memory_order_seq_cst);
		if (_sleepers.load(std::memory_order_seq_cst) != 0) {
			futex(_sequence, FUTEX_WAKE_PRIVATE, 0x7FFFFFFF, nullptr);
		}
	}

	void WakeSignal::WaitFor(std::uint32_t seen, std::int32_t milliseconds) noexcept
	{
		if (_busy) {
			const auto until = std::chrono::steady_clock::now() + WatchTime;
			do {
				for (int i = 0; i < 32; i++) {
					if (_sequence.load(std::memory_order_acquire) != seen) {
						return;
					}
#if defined(__SSE2__)
					_mm_pause();
#endif
				}
			} while (std::chrono::steady_clock::now() < until);
		}

		// Announced before the kernel compares the word: a Notify() that still reads zero sleepers
		// has already raised the sequence, so this futex call does not sleep.
		_sleepers.fetch_add(1, std::memory_order_seq_cst);
		// The kernel sleeps only while the word still holds `seen`, so a notification is never missed.
		const timespec timeout = {milliseconds / 1000, long(milliseconds % 1000) * 1'000'000};
		futex(_sequence, FUTEX_WAIT_PRIVATE, seen, &timeout);
		_sleepers.fetch_sub(1, std::memory_order_seq_cst);
		// After a plain time-out the sequence still equals `seen`, so the next wait goes straight
		// to sleep.
		_busy = (_sequence.load(std::memory_order_acquire) != seen);
	}
}
