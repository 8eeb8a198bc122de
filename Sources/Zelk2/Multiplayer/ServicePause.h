#pragma once

#include <cstdint>

namespace Zelk2::Multiplayer
{
	/**
		The pauses of the multiplayer service threads (webhook delivery, LAN discovery and the public
		list) between their steps, in one place so that a test can drive them instead of waiting: the
		threads measure time with Vorn::Clock and sleep only through here.
	*/
	class ServicePause
	{
	public:
		ServicePause() = delete;

		/** Sleeps `milliseconds` on the calling thread, or calls the test's function while one is set. */
		static void For(std::int32_t milliseconds);

		/**
			Test seam: while set, For() calls `function` instead of sleeping (such a function usually moves
			the clock seam's time on by the pause). Null restores sleeping. Not for product code.
		*/
		using PauseFunction = void (*)(std::int32_t milliseconds);
		static void SetPauseFunction(PauseFunction function) noexcept;
	};
}
