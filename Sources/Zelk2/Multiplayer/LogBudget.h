#pragma once

#include "Shared/Base/SpinLock.h"
#include "Vorn/Base/TimeStamp.h"

#include <cstdint>

namespace Zelk2::Multiplayer
{
	/**
		How many lines a stream of log lines that outside peers can cause may write: a burst, then a
		steady rate (a token bucket), so that peers connecting, failing and leaving as fast as they can
		never grow the log without end. The first line allowed after some were held back says how many.
		Any thread.
	*/
	class LogBudget
	{
	public:
		LogBudget(std::uint32_t burst, float linesPerSecond) noexcept;

		/** Whether one more line may be written now; false counts it as held back. */
		[[nodiscard]] bool TryTake();

	private:
		Vorn::SpinLock _lock;
		std::uint32_t _burst;
		float _linesPerSecond;
		float _available;
		Vorn::TimeStamp _lastRefill;
		std::uint64_t _heldBack;
	};
}
