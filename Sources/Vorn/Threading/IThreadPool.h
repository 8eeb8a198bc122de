#pragma once

// The engine's interface to a pool of worker threads. The service locator hands out whichever pool
// is registered (a real ThreadPool, or a null pool that runs nothing), so callers never test for one.

#include <memory>

namespace Vorn
{
	/** One unit of work for a pool; owned by a unique pointer from creation until a worker deletes it. */
	class IThreadCommand
	{
	public:
		virtual ~IThreadCommand() = default;

		/** Runs on one of the pool's worker threads, at most once, outside every lock of the pool. */
		virtual void Execute() = 0;
	};

	/** A pool that runs queued commands on threads of its own. */
	class IThreadPool
	{
	public:
		virtual ~IThreadPool() = default;

		/**
			Offers a command to the pool. A pool that takes it leaves `threadCommand` null; one that does
			not (a null pool) leaves it with the caller, who then destroys it unexecuted. A command taken
			may still be destroyed without running when the pool is destroyed first.
		*/
		virtual void EnqueueCommand(std::unique_ptr<IThreadCommand>&& threadCommand) = 0;
	};
}
