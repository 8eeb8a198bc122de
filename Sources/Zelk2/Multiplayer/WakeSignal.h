#pragma once

#include <atomic>
#include <cstdint>

namespace Zelk2::Multiplayer
{
	/**
		Wakes a network thread that waits for work: the WebSocket library's threads notify it when they
		queue an event into an empty queue, so that a thread which otherwise pauses between passes takes
		the event at once. A waiter reads Sequence() before it takes the queue and waits with that value,
		so a notification between the two is never lost. Notifying costs one atomic increment while
		nobody sleeps. A waiter that was woken a moment ago watches the sequence briefly before it sleeps,
		since under traffic the next event follows within microseconds and a sleep costs two context
		switches. Linux futexes.
	*/
	class WakeSignal
	{
	public:
		std::uint32_t Sequence() const noexcept
		{
			return _sequence.load(std::memory_order_seq_cst);
		}

		/** Any thread. */
		void Notify() noexcept;

		/** Waits up to `milliseconds` unless a notification came since `seen` was read. */
		void WaitFor(std::uint32_t seen, std::int32_t milliseconds) noexcept;

	private:
		std::atomic<std::uint32_t> _sequence{0};
		std::atomic<std::uint32_t> _sleepers{0};
		/** Whether the last wait ended by a notification: the next one watches before it sleeps. */
		bool _busy = false;
	};
}
