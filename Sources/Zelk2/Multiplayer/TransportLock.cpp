#include "Zelk2/Multiplayer/TransportLock.h"

#include <time.h>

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
	}

	void TransportLock::Lock() noexcept
	{
		if (_locked) {
			return;
		}
		for (std::uint32_t tries = 0; !_lock->TryLock(); tries++) {
			if (tries < SpinTries) {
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
