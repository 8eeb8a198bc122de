#include "Vorn/Threading/Thread.h"

#include "Shared/Base/Log.h"

#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Vorn
{
	/** Shared by the Thread object and the running thread; the last holder frees it. */
	struct Thread::SharedBlock
	{
		/** Holders: the Thread object, the running thread and a Join() in progress. */
		std::atomic<std::int32_t> refCount;
		/** Written by pthread_create; 0 once joined. Read by the other side only after the last release. */
		pthread_t handle;
		ThreadFuncDelegate function;
		void* argument;
	};

	namespace
	{
		/** The calling thread's own signal stack and the one it replaced, restored at thread exit. */
		struct AlternateSignalStack
		{
			void* mapping = nullptr;
			std::size_t mappingSize = 0;
			stack_t previous{};
			bool installed = false;
		};

		/**
			Maps the stack with one inaccessible page below it, so that a handler that runs out of its
			signal stack faults instead of writing over a neighbour, and registers it for the calling
			thread. A failure leaves the thread without one: its handlers then run on the thread's stack.
		*/
		void installAlternateSignalStack(AlternateSignalStack& stack)
		{
			const long pageSizeValue = ::sysconf(_SC_PAGESIZE);
			const std::size_t pageSize = pageSizeValue > 0 ? std::size_t(pageSizeValue) : 4096;
			const std::size_t mappingSize = Thread::AlternateSignalStackSize + pageSize;
			void* mapping = ::mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
			if (mapping == MAP_FAILED) {
				return;
			}
			::mprotect(mapping, pageSize, PROT_NONE);

			stack_t ownStack{};
			ownStack.ss_sp = static_cast<char*>(mapping) + pageSize;
			ownStack.ss_size = Thread::AlternateSignalStackSize;
			ownStack.ss_flags = 0;
			if (::sigaltstack(&ownStack, &stack.previous) != 0) {
				::munmap(mapping, mappingSize);
				return;
			}
			stack.mapping = mapping;
			stack.mappingSize = mappingSize;
			stack.installed = true;
		}

		/** Puts back the stack the thread had before (usually none) and unmaps ours; runs on return and on pthread_exit. */
		void removeAlternateSignalStack(void* argument)
		{
			AlternateSignalStack& stack = *static_cast<AlternateSignalStack*>(argument);
			if (!stack.installed) {
				return;
			}
			stack_t previous = stack.previous;
			previous.ss_flags &= SS_DISABLE;
			if ((previous.ss_flags & SS_DISABLE) != 0) {
				previous.ss_sp = nullptr;
				previous.ss_size = 0;
			}
			if (::sigaltstack(&previous, nullptr) != 0) {
				// Still registered: unmapping it would leave a signal to run on freed memory.
				return;
			}
			::munmap(stack.mapping, stack.mappingSize);
			stack.installed = false;
		}
	}

	Thread::~Thread()
	{
		SharedBlock* sharedBlock = _sharedBlock.exchange(nullptr, std::memory_order_acq_rel);
		if (sharedBlock != nullptr) {
			Release(sharedBlock);
		}
	}

	Thread::Thread(Thread&& other) noexcept : _sharedBlock(other._sharedBlock.exchange(nullptr, std::memory_order_acq_rel))
	{
	}

	Thread& Thread::operator=(Thread&& other) noexcept
	{
		if (this != &other) {
			SharedBlock* previous = _sharedBlock.exchange(other._sharedBlock.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_acq_rel);
			if (previous != nullptr) {
				Release(previous);
			}
		}
		return *this;
	}

	bool Thread::Run(ThreadFuncDelegate function, void* argument)
	{
		SharedBlock* previous = _sharedBlock.exchange(nullptr, std::memory_order_acq_rel);
		if (previous != nullptr) {
			Release(previous);
		}

		SharedBlock* sharedBlock = new SharedBlock{};
		sharedBlock->refCount.store(2, std::memory_order_relaxed);
		sharedBlock->function = function;
		sharedBlock->argument = argument;
		_sharedBlock.store(sharedBlock, std::memory_order_release);

		const int error = ::pthread_create(&sharedBlock->handle, nullptr, &Thread::WrapperFunction, sharedBlock);
		if (error != 0) {
			_sharedBlock.store(nullptr, std::memory_order_relaxed);
			delete sharedBlock;
			LOGF("pthread_create() failed with error {}", error);
			return false;
		}
		return true;
	}

	bool Thread::Join()
	{
		SharedBlock* sharedBlock = _sharedBlock.load(std::memory_order_acquire);
		if (sharedBlock == nullptr) {
			return false;
		}

		// The join holds its own reference while it waits, so the record outlives the wait whatever
		// the thread does meanwhile.
		sharedBlock->refCount.fetch_add(1, std::memory_order_relaxed);
		bool joined = false;
		if (sharedBlock->handle != 0 && ::pthread_join(sharedBlock->handle, nullptr) == 0) {
			sharedBlock->handle = 0;
			joined = true;
		}
		Release(sharedBlock);
		return joined;
	}

	void Thread::SetCurrentName(Haxel::Containers::StringView name)
	{
		char buffer[MaxNameLength + 1];
		std::size_t length = name.size() < MaxNameLength ? name.size() : MaxNameLength;
		if (length < name.size()) {
			// Never keep half of a UTF-8 sequence.
			while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
				length--;
			}
		}
		if (length > 0) {
			std::memcpy(buffer, name.data(), length);
		}
		buffer[length] = '\0';
		::pthread_setname_np(::pthread_self(), buffer);
	}

	void* Thread::WrapperFunction(void* argument)
	{
		SharedBlock* sharedBlock = static_cast<SharedBlock*>(argument);
		const ThreadFuncDelegate function = sharedBlock->function;
		void* const functionArgument = sharedBlock->argument;
		// Let go before running the function: from here on only the owner may still touch the record.
		Release(sharedBlock);

		AlternateSignalStack alternateStack;
		installAlternateSignalStack(alternateStack);
		pthread_cleanup_push(&removeAlternateSignalStack, &alternateStack);
		function(functionArgument);
		pthread_cleanup_pop(1);
		return nullptr;
	}

	void Thread::Release(SharedBlock* sharedBlock)
	{
		if (sharedBlock->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			if (sharedBlock->handle != 0) {
				::pthread_detach(sharedBlock->handle);
			}
			delete sharedBlock;
		}
	}
}
