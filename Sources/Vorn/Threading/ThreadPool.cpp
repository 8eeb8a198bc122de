#include "Vorn/Threading/ThreadPool.h"

#include "Shared/Base/Log.h"

#include <unistd.h>
#include <utility>

namespace Vorn
{
	namespace
	{
		std::size_t onlineProcessorCount()
		{
			const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
			return count > 0 ? std::size_t(count) : 0;
		}
	}

	ThreadPool::ThreadPool() : ThreadPool(onlineProcessorCount())
	{
	}

	ThreadPool::ThreadPool(std::size_t workerCount)
	{
		::pthread_mutex_init(&_mutex, nullptr);
		::pthread_cond_init(&_condition, nullptr);
		_context.queue = &_queue;
		_context.mutex = &_mutex;
		_context.condition = &_condition;
		_context.quit = false;

		// A worker that could not be started leaves an empty Thread behind (its failure is logged);
		// the others carry the load.
		_workers.reserve(workerCount);
		for (std::size_t i = 0; i < workerCount; i++) {
			(void)_workers.emplace_back().Run(&ThreadPool::WorkerFunction, &_context);
		}
	}

	ThreadPool::~ThreadPool()
	{
		::pthread_mutex_lock(&_mutex);
		_context.quit = true;
		::pthread_mutex_unlock(&_mutex);
		::pthread_cond_broadcast(&_condition);

		for (Thread& worker : _workers) {
			// A worker that never started has nothing to join.
			(void)worker.Join();
		}
		_workers.clear();

		// One at a time, out of the list first, so that a destructor may still queue (and so end up
		// destroyed here too) without touching a list being torn down.
		while (!_queue.empty()) {
			const std::unique_ptr<IThreadCommand> command = std::move(_queue.front());
			_queue.pop_front();
		}

		::pthread_cond_destroy(&_condition);
		::pthread_mutex_destroy(&_mutex);
	}

	void ThreadPool::EnqueueCommand(std::unique_ptr<IThreadCommand>&& threadCommand)
	{
		HX_DEBUG_ASSERT(threadCommand);
		if (threadCommand == nullptr) {
			return;
		}

		::pthread_mutex_lock(&_mutex);
		_queue.push_back(std::move(threadCommand));
		::pthread_cond_broadcast(&_condition);
		::pthread_mutex_unlock(&_mutex);
	}

	void ThreadPool::WorkerFunction(void* workerContext)
	{
		Thread::SetCurrentName(WorkerName);
		WorkerContext& context = *static_cast<WorkerContext*>(workerContext);

		while (true) {
			::pthread_mutex_lock(context.mutex);
			while (context.queue->empty()) {
				if (context.quit) {
					::pthread_mutex_unlock(context.mutex);
					return;
				}
				::pthread_cond_wait(context.condition, context.mutex);
			}
			if (context.quit) {
				::pthread_mutex_unlock(context.mutex);
				return;
			}
			std::unique_ptr<IThreadCommand> command = std::move(context.queue->front());
			context.queue->pop_front();
			::pthread_mutex_unlock(context.mutex);

			// Destroyed at the end of the iteration, outside the lock like its execution.
			command->Execute();
		}
	}
}
