#pragma once

// One POSIX thread running a plain function with one pointer argument.
//
// The Thread object and the running thread share a small heap record with a reference count that
// starts at 2; whichever side lets go last frees it, detaching the thread first when nobody joined
// it. An owner may therefore drop its Thread while the thread still runs: the thread finishes its
// function and nothing leaks.
//
// Every thread started here runs with its own alternate signal stack, installed before the function
// is called and removed when the thread ends, so a fatal-signal handler registered with SA_ONSTACK
// still has a stack to run on when the thread overflows its own.

#include "Shared/Containers/StringView.h"

#include <atomic>
#include <cstddef>

namespace Vorn
{
	class Thread
	{
	public:
		/** The body of a thread; runs on the new thread with the argument given to Run(). */
		using ThreadFuncDelegate = void (*)(void* argument);

		/** Reserved (not committed) for each thread's alternate signal stack; the pages a handler touches become real. */
		static constexpr std::size_t AlternateSignalStackSize = 1024 * 1024;
		/** The longest thread name the platform keeps; longer names are cut. */
		static constexpr std::size_t MaxNameLength = 15;

		/** Empty: no thread. */
		Thread() noexcept : _sharedBlock(nullptr) {}
		/** Drops the owner's reference; a thread still running goes on and is detached by whichever side lets go last. */
		~Thread();

		Thread(const Thread&) = delete;
		Thread& operator=(const Thread&) = delete;
		/** Takes over the other's thread; `other` becomes empty. */
		Thread(Thread&& other) noexcept;
		/** Lets go of this object's thread (as the destructor does), then takes over the other's. */
		Thread& operator=(Thread&& other) noexcept;

		/**
			Starts a thread that calls `function(argument)`. True when the thread was created; on failure
			logs "pthread_create() failed with error {}" at the Fatal level, stays empty and returns false.
			Meant to be called once per object; a thread this object still held is let go of first.
		*/
		[[nodiscard]] bool Run(ThreadFuncDelegate function, void* argument);

		/** Waits for the thread to end. True only when it was joined by this call; false when empty, already joined or the join failed. */
		[[nodiscard]] bool Join();

		/** Names the calling thread for debuggers and /proc (".../task/<tid>/comm"); only the first 15 bytes are kept. */
		static void SetCurrentName(Haxel::Containers::StringView name);

	private:
		struct SharedBlock;

		/** The entry handed to pthread_create; `sharedBlock` is the record made by Run(). Returns null. */
		static void* WrapperFunction(void* sharedBlock);
		/** Drops one reference; the last one detaches the thread when it was not joined and frees the record. */
		static void Release(SharedBlock* sharedBlock);

		std::atomic<SharedBlock*> _sharedBlock;
	};
}
