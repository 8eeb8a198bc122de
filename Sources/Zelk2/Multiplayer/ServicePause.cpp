/*
 * One process-wide atomic pointer decides on each call whether a pause sleeps or runs a
 * replacement function.
 */
#include "Zelk2/Multiplayer/ServicePause.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace Zelk2::Multiplayer
{
	namespace
	{
		std::atomic<ServicePause::PauseFunction> pauseFunction{nullptr};
	}

	void ServicePause::For(std::int32_t milliseconds)
	{
		// One load serves both the test and the call, so a concurrent reset cannot null it between
		// them.
		if (PauseFunction function = pauseFunction.load(std::memory_order_relaxed)) {
			function(milliseconds);
			return;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
	}

	void ServicePause::SetPauseFunction(PauseFunction function) noexcept
	{
		pauseFunction.store(function, std::memory_order_relaxed);
	}
}
