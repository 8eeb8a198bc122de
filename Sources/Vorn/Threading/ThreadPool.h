#pragma once

// A fixed set of worker threads that run queued commands in the order they were queued (each
// command on whichever worker takes it first). Start-up creates one when the configuration asks for
// threads and registers it with the service locator, which owns it until shutdown.

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Threading/IThreadPool.h"
#include "Vorn/Threading/Thread.h"

#include <cstddef>
#include <list>
#include <memory>
#include <pthread.h>

namespace Vorn
{
	class ThreadPool : public IThreadPool
	{
	public:
		/** The name every worker gives its thread. */
		static constexpr const char* WorkerName = "Pool worker";

		/** One worker per online processor (none when the system reports no processors). */
		ThreadPool();
		/** Exactly `workerCount` workers; 0 gives a pool whose commands are only ever destroyed. */
		explicit ThreadPool(std::size_t workerCount);

		/**
			Stops the workers: commands being executed finish, commands not yet taken are never run.
			Returns after every worker has ended, then destroys the commands left in the queue, front to
			back, on the calling thread.
		*/
		~ThreadPool() override;

		ThreadPool(const ThreadPool&) = delete;
		ThreadPool& operator=(const ThreadPool&) = delete;

		/**
			Takes the command and wakes the workers; any thread may call it, also a command being
			executed. A null command logs an assertion and queues nothing.
		*/
		void EnqueueCommand(std::unique_ptr<IThreadCommand>&& threadCommand) override;

	private:
		/** What every worker is given: the pool's queue and its guards. `quit` is read and written under `mutex`. */
		struct WorkerContext
		{
			std::list<std::unique_ptr<IThreadCommand>>* queue;
			pthread_mutex_t* mutex;
			pthread_cond_t* condition;
			bool quit;
		};

		/** Body of each worker: takes commands front first and runs them until the pool quits. */
		static void WorkerFunction(void* workerContext);

		std::list<std::unique_ptr<IThreadCommand>> _queue;
		Haxel::Containers::SmallVector<Thread, 0> _workers;
		pthread_mutex_t _mutex;
		pthread_cond_t _condition;
		WorkerContext _context;
	};
}
