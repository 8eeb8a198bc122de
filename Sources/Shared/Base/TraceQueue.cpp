/*
 * Moves log records from the threads that write them to a single consumer; once a thread has its
 * context, appending takes no lock. The first use creates the context with one ring and registers
 * it, and a node that is full is left behind for a larger one chained to it. The consumer reads
 * from the oldest node, decodes into an event buffer and publishes how far it has read, which
 * gives the writer room again. An exiting thread only marks its context; the consumer removes it
 * once ring and buffer are empty, and reference counts decide when it is freed.
 */
#include "TraceQueue.h"
#include "TraceClock.h"

#include "Shared/Base/Format.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace Haxel
{
	namespace
	{
		constexpr std::uint64_t HugePageSize = 2 * 1024 * 1024;
		// Room in front of the ring for its bookkeeping, keeping the ring on a 128-byte boundary.
		constexpr std::uint64_t MappingSlack = 144;
		constexpr std::uint64_t MinCapacity = 64;

		std::uint64_t roundUpToPowerOfTwo(std::uint64_t value)
		{
			// A power of two comes back unchanged, 100 becomes 128, and 0 gives 1. Masking
			// positions with capacity - 1 depends on this rounding.
			std::uint64_t result = 1;
			while (result < value) {
				result <<= 1;
			}
			return result;
		}

		thread_local TraceThreadContext* t_currentContext = nullptr;
		// Has no destructor, so it can still be read when other thread-exit handlers log after the
		// owner below is gone.
		thread_local bool t_contextOwnerGone = false;

		/** Runs the thread-exit handler of a thread that has logged. */
		struct CurrentContextOwner
		{
			TraceThreadContext* context = nullptr;

			~CurrentContextOwner()
			{
				t_contextOwnerGone = true;
				if (context != nullptr) {
					// A later log call on this thread must create a new context instead of writing
					// into one already marked as finished.
					t_currentContext = nullptr;
					context->Invalidate();
					TraceContextRegistry::Get().NoteInvalidated();
					// The thread's own reference goes last: once the count above is raised, the
					// consumer may drop the registry's reference, and only this one still keeps
					// the context alive.
					context->ReleaseReference();
					context = nullptr;
				}
			}
		};

		thread_local CurrentContextOwner t_contextOwner;
	}

	// ---------------------------------------------------------------------------------------------
	// TraceQueue

	TraceQueue* TraceQueue::Create(std::uint64_t requestedCapacity, bool hugePages, std::uint64_t capacityLimit)
	{
		capacityLimit = roundUpToPowerOfTwo(capacityLimit < MinCapacity ? MinCapacity : capacityLimit);
		if (capacityLimit > MaxCapacity) {
			capacityLimit = MaxCapacity;
		}
		if (requestedCapacity > capacityLimit) {
			requestedCapacity = capacityLimit;
		}
		TraceQueue* node = new TraceQueue();
		node->_capacityLimit = capacityLimit;
		// A limit of 64 leaves 64 - 1 - 21 = 42 bytes of text, still more than the 24-byte
		// truncation marker. The 2 GiB limit leaves 2147483626, so a stored length always fits the
		// 32-bit field.
		node->_maxMessageLength = capacityLimit - 1 - TraceRecord::HeaderSize;
		if (!node->Allocate(requestedCapacity, hugePages)) {
			delete node;
			return nullptr;
		}
		return node;
	}

	void TraceQueue::Destroy(TraceQueue* node)
	{
		delete node;
	}

	TraceQueue::~TraceQueue()
	{
		// Null when Allocate() failed, so Create() can delete such a node without unmapping
		// anything.
		if (_storage != nullptr) {
			std::uint64_t header[2];
			std::memcpy(header, _storage - 16, sizeof(header));
			::munmap(_storage - header[0], header[1]);
		}
	}

	bool TraceQueue::Allocate(std::uint64_t requestedCapacity, bool hugePages)
	{
		const std::uint64_t capacity = roundUpToPowerOfTwo(requestedCapacity < MinCapacity ? MinCapacity : requestedCapacity);
		// A record is never larger than the capacity, so one that starts near the ring's end
		// finishes inside the second half. The slack covers the 16 bookkeeping bytes plus up to
		// 127 bytes of alignment.
		std::uint64_t length = 2 * capacity + MappingSlack;
		void* mapping = MAP_FAILED;
		if (hugePages) {
			const std::uint64_t hugeLength = (length + HugePageSize - 1) & ~(HugePageSize - 1);
			mapping = ::mmap(nullptr, hugeLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
			if (mapping != MAP_FAILED) {
				// Unmapping huge pages needs the rounded length, so that is what gets stored. A
				// ring of 131072 bytes needs 262288, which becomes 2097152 here.
				length = hugeLength;
			}
		}
		if (mapping == MAP_FAILED) {
			mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
			if (mapping == MAP_FAILED) {
				return false;
			}
		}

		// The ring starts at the first 128-byte boundary at least 16 bytes in; those 16 bytes keep
		// what munmap needs.
		auto* base = static_cast<std::uint8_t*>(mapping);
		const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(base) + 16 + 127) & ~std::uintptr_t(127);
		_storage = reinterpret_cast<std::uint8_t*>(start);
		const std::uint64_t header[2] = {std::uint64_t(_storage - base), length};
		std::memcpy(_storage - 16, header, sizeof(header));
		// Touch the first half now so that the producer's hot path never page-faults.
		std::memset(_storage, 0, capacity);

		_capacity = capacity;
		_mask = capacity - 1;
		// Five percent of the ring, 6553 bytes for 131072: the consumer publishes in such steps,
		// so the producer's view of the read position is not disturbed for every record.
		_commitBatch = capacity * 5 / 100;
		// Keeps what was asked for, not what was obtained: after a fallback to normal pages, nodes
		// chained later still try huge pages first.
		_hugePages = hugePages;
		_publishedWrite.store(0, std::memory_order_relaxed);
		_publishedRead.store(0, std::memory_order_relaxed);
		_writePos = 0;
		// Write and read positions run on without wrapping, so equal positions mean empty and a
		// distance of one capacity means full; no byte has to stay unused to tell them apart.
		_writeLimit = capacity;
		_readPos = 0;
		_lastSeenWrite = 0;
		_lastPublishedRead = 0;
		return true;
	}

	void TraceQueue::WriteRecord(std::uint8_t* at, std::uint8_t level, std::uint64_t tsc, std::uintptr_t function, const char* message, std::uint32_t length, bool truncated)
	{
		// The offsets 0, 1, 9, 17 and 21 must match TraceRecord::Read(). Fields are copied
		// bytewise because a record can start at any address.
		at[0] = level;
		std::memcpy(at + 1, &tsc, 8);
		std::memcpy(at + 9, &function, 8);
		std::memcpy(at + 17, &length, 4);
		std::uint8_t* text = at + TraceRecord::HeaderSize;
		if (!truncated) {
			// An empty message may come with a null pointer, which memcpy must not be given even
			// for zero bytes.
			if (length != 0) {
				std::memcpy(text, message, length);
			}
			return;
		}
		constexpr std::uint32_t markerLength = sizeof(TruncationMarker) - 1;
		// The length already includes the marker: with 42 bytes available, 18 come from the
		// message and 24 from the marker.
		const std::uint32_t kept = length - markerLength;
		std::memcpy(text, message, kept);
		std::memcpy(text + kept, TruncationMarker, markerLength);
	}

	bool TraceQueue::TryWriteHere(std::uint8_t level, std::uint64_t tsc, std::uintptr_t function, const char* message, std::uint32_t length, bool truncated)
	{
		const std::uint64_t size = TraceRecord::HeaderSize + length;
		// Acquire pairs with the consumer's release store, so the consumer has finished with the
		// bytes before they are overwritten here.
		_writeLimit = _publishedRead.load(std::memory_order_acquire) + _capacity;
		if (_writeLimit - _writePos < size) {
			return false;
		}
		Append(level, tsc, function, message, length, truncated);
		return true;
	}

	TraceQueue* TraceQueue::TryChain(std::uint64_t recordSize, std::uint8_t level, std::uint64_t tsc, std::uintptr_t function, const char* message, std::uint32_t length, bool truncated)
	{
		std::uint64_t capacity = _capacity * 2;
		// Leaving a 131072-byte node with a 300000-byte message, the record takes 300021 bytes:
		// 262144 is too small, so the new node gets 524288.
		while (capacity < recordSize + 1) {
			capacity *= 2;
		}
		// Also ends growth for a node already at the limit, since doubling always exceeds it;
		// Grow() then waits instead.
		if (capacity > _capacityLimit) {
			return nullptr;
		}
		TraceQueue* next = Create(capacity, _hugePages, _capacityLimit);
		if (next == nullptr) {
			return nullptr;
		}
		// A fresh node of at least recordSize + 1 bytes always takes the record.
		(void)next->TryWriteHere(level, tsc, function, message, length, truncated);
		// The consumer that sees the link re-checks this node, whose every record is published already.
		_next.store(next, std::memory_order_release);
		// Once the link is visible the consumer may drain and free this node at any moment, so no
		// member may be touched after the store.
		return next;
	}

	TraceQueue* TraceQueue::Grow(std::uint8_t level, std::uint64_t tsc, std::uintptr_t function, const char* message, std::size_t length)
	{
		// A message that would not fit even in an empty node of the largest size is cut, so that the
		// producer can always go on once the consumer has caught up.
		bool truncated = false;
		if (length > _maxMessageLength) {
			length = _maxMessageLength;
			truncated = true;
		}
		const std::uint32_t length32 = std::uint32_t(length);
		const std::uint64_t size = TraceRecord::HeaderSize + length;
		// Push() sends an overlong message here without looking at the free space, so its cut form
		// may still fit. For other lengths Fits() has just found too little room.
		if (truncated && TryWriteHere(level, tsc, function, message, length32, truncated)) {
			return this;
		}

		if (TraceQueue* next = TryChain(size, level, tsc, function, message, length32, truncated)) {
			return next;
		}
		// At the largest size (or out of memory): wait for the consumer to make room.
		for (;;) {
			// Has no timeout: the thread stays here until the consumer publishes progress.
			// Chaining is tried again each round because a failed mapping may succeed later.
			Implementation::SleepNanoseconds(800);
			if (TryWriteHere(level, tsc, function, message, length32, truncated)) {
				return this;
			}
			if (TraceQueue* next = TryChain(size, level, tsc, function, message, length32, truncated)) {
				return next;
			}
		}
	}

	// ---------------------------------------------------------------------------------------------
	// TraceEventBuffer

	TraceEventBuffer::TraceEventBuffer() : _events(new TraceEvent[InitialCapacity]), _mask(InitialCapacity - 1) {}

	TraceEventBuffer::~TraceEventBuffer()
	{
		delete[] _events;
	}

	TraceEvent& TraceEventBuffer::Next()
	{
		if (GetSize() == GetCapacity()) {
			const std::size_t capacity = GetCapacity();
			auto* events = new TraceEvent[capacity * 2];
			for (std::size_t i = 0; i < capacity; i++) {
				// Unrolls the ring so that the oldest event lands at index 0. With 256 entries and
				// a head of 300, the first one moved is at 300 & 255 = 44. References handed out
				// earlier by Front() or Next() are invalid afterwards.
				events[i] = std::move(_events[(_head + i) & _mask]);
			}
			delete[] _events;
			_events = events;
			_mask = capacity * 2 - 1;
			_head = 0;
			_tail = capacity;
		}
		// The entry may still hold an event that was popped earlier, so the caller has to set
		// every field before Commit().
		return _events[_tail & _mask];
	}

	// ---------------------------------------------------------------------------------------------
	// TraceThreadContext

	TraceThreadContext::TraceThreadContext(TraceQueue* node, Containers::String threadId)
		: _producer(node), _consumer(node), _threadId(std::move(threadId)) {}

	TraceThreadContext::~TraceThreadContext()
	{
		// Nodes before this one were freed while draining, and the producer's node is the last in
		// the chain, so this walk reaches all that remain.
		TraceQueue* node = _consumer;
		while (node != nullptr) {
			TraceQueue* next = node->GetNext();
			TraceQueue::Destroy(node);
			node = next;
		}
	}

	void TraceThreadContext::ReleaseReference()
	{
		if (_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			delete this;
		}
	}

	TraceThreadContext* TraceThreadContext::GetCurrent()
	{
		return t_currentContext;
	}

	TraceThreadContext* TraceThreadContext::GetOrCreateCurrent()
	{
		if (t_currentContext != nullptr) [[likely]] {
			return t_currentContext;
		}
		TraceQueue* node = TraceQueue::Create(TraceQueue::DefaultCapacity, false);
		if (node == nullptr) {
			return nullptr;
		}
		auto* context = new TraceThreadContext(node, format("{}", ::gettid()));
		// One reference for this thread, dropped by the exit handler; the registry takes its own.
		context->AddReference();
		// After the exit handler has run nobody would invalidate a new context, so it is not
		// handed to the owner; it stays valid and registered, and the consumer keeps draining it.
		if (!t_contextOwnerGone) {
			t_contextOwner.context = context;
		}
		t_currentContext = context;
		TraceContextRegistry::Get().Register(context);
		return context;
	}

	// Does not advance the read position: repeated calls return the same record until
	// ConsumeRecord(). A chained node received its first record before it was linked, so the pass
	// after a move finds one.
	const std::uint8_t* TraceThreadContext::NextRecord()
	{
		for (;;) {
			if (const std::uint8_t* record = _consumer->Peek()) {
				return record;
			}
			TraceQueue* next = _consumer->GetNext();
			if (next == nullptr) {
				return nullptr;
			}
			// The producer may have written a last record just before it moved on.
			if (const std::uint8_t* record = _consumer->Peek()) {
				return record;
			}
			_consumer->ForcePublishReadPosition();
			TraceQueue::Destroy(_consumer);
			_consumer = next;
		}
	}

	bool TraceThreadContext::IsFinished()
	{
		// Validity first: the thread cleared it after its last record, so that record is visible now.
		return !IsValid() && _events.IsEmpty() && NextRecord() == nullptr;
	}

	std::size_t TraceThreadContext::PullRecords(TraceClock& clock, std::int64_t cutoffNanoseconds)
	{
		// Taken from the node current at the start, even if the loop moves on to a larger one; it
		// bounds the work for one thread, so that a busy one cannot hold up the others.
		const std::uint64_t readLimit = _consumer->GetCapacity();
		std::uint64_t bytesRead = 0;
		// The test lets in one event beyond 32767, so at most 32768 are buffered. That equals 256
		// doubled seven times, and the buffer never has to grow past it.
		while (_events.GetSize() <= MaxBufferedEvents) {
			const std::uint8_t* at = NextRecord();
			if (at == nullptr) {
				break;
			}
			const TraceRecord record = TraceRecord::Read(at);
			const std::int64_t timestamp = clock.Convert(record.tsc);
			if (timestamp > cutoffNanoseconds) {
				// Too recent: another thread may still be writing an older record.
				break;
			}
			TraceEvent& event = _events.Next();
			event.level = record.level;
			event.timestamp = std::uint64_t(timestamp);
			event.tsc = record.tsc;
			event.function = reinterpret_cast<const char*>(record.function);
			// A flush request carries its completion counter in the function field and has no text
			// to decode.
			if (record.level == TraceRecord::FlushMarker) {
				event.message = Containers::String();
			} else {
				event.message = Containers::String(record.message, record.length);
			}
			_events.Commit();
			// Must follow the decoding, because record.message points into the ring and the
			// producer may reuse those bytes once the read position is published.
			ConsumeRecord(record.GetSize());
			bytesRead += record.GetSize();
			if (bytesRead >= readLimit) {
				break;
			}
		}
		PublishReadPosition();
		return _events.GetSize();
	}

	// ---------------------------------------------------------------------------------------------
	// TraceContextList

	TraceContextList::~TraceContextList()
	{
		// Frees only the array of pointers; the contexts themselves live by their reference
		// counts.
		std::free(_items);
	}

	void TraceContextList::Append(TraceThreadContext* context)
	{
		if (_size == _capacity) {
			const std::size_t capacity = (_capacity == 0 ? 8 : _capacity * 2);
			auto* items = static_cast<TraceThreadContext**>(std::realloc(_items, capacity * sizeof(TraceThreadContext*)));
			if (items == nullptr) {
				// Losing a context would lose its thread's records for good.
				std::abort();
			}
			_items = items;
			_capacity = capacity;
		}
		_items[_size++] = context;
	}

	void TraceContextList::EraseAt(std::size_t index)
	{
		for (std::size_t i = index + 1; i < _size; i++) {
			_items[i - 1] = _items[i];
		}
		_size--;
	}

	std::size_t TraceContextList::IndexOf(const TraceThreadContext* context) const
	{
		for (std::size_t i = 0; i < _size; i++) {
			if (_items[i] == context) {
				return i;
			}
		}
		return _size;
	}

	// ---------------------------------------------------------------------------------------------
	// TraceContextRegistry

	TraceContextRegistry& TraceContextRegistry::Get()
	{
		// Never destroyed: threads that log while the process exits must still find it.
		alignas(TraceContextRegistry) static unsigned char storage[sizeof(TraceContextRegistry)];
		static TraceContextRegistry* registry = new (storage) TraceContextRegistry();
		return *registry;
	}

	void TraceContextRegistry::Register(TraceThreadContext* context)
	{
		// Taken before the context is listed, so the consumer never finds an entry whose reference
		// is still missing.
		context->AddReference();
		{
			Vorn::SpinLock::Guard guard(_lock);
			_contexts.Append(context);
		}
		// Raised after the append: set earlier, the consumer could clear it, copy a list without
		// this context and not look again until another thread registers.
		_newContext.store(1, std::memory_order_release);
	}

	void TraceContextRegistry::RefreshCache(TraceContextList& cache)
	{
		// The plain load keeps the frequent case free of writes. Clearing the flag before copying
		// means a registration during the copy raises it again and causes another refresh.
		if (_newContext.load(std::memory_order_acquire) == 0 || _newContext.exchange(0, std::memory_order_acq_rel) == 0) {
			return;
		}
		cache.Clear();
		Vorn::SpinLock::Guard guard(_lock);
		for (TraceThreadContext* context : _contexts) {
			cache.Append(context);
		}
	}

	void TraceContextRegistry::RemoveFinished(TraceContextList& cache)
	{
		// Repeats until the count is zero or no cached context is finished. With two exited
		// threads, one still holding records, the first pass removes one and the second returns
		// with the count at 1, so a later call tries again.
		while (GetInvalidatedCount() != 0) {
			std::size_t index = 0;
			while (index < cache.GetSize() && !cache[index]->IsFinished()) {
				index++;
			}
			if (index == cache.GetSize()) {
				return;
			}
			TraceThreadContext* context = cache[index];
			{
				Vorn::SpinLock::Guard guard(_lock);
				const std::size_t registered = _contexts.IndexOf(context);
				if (registered < _contexts.GetSize()) {
					_contexts.EraseAt(registered);
				}
				_invalidated.fetch_sub(1, std::memory_order_acq_rel);
			}
			cache.EraseAt(index);
			// Comes after both lists have forgotten the pointer, since this may free the context
			// with its nodes.
			context->ReleaseReference();
		}
	}

	void TraceContextRegistry::OrphanAllExcept(const TraceThreadContext* keep)
	{
		Vorn::SpinLock::Guard guard(_lock);
		for (TraceThreadContext* context : _contexts) {
			// Contexts already invalid were counted when their threads exited; counting them twice
			// would keep the count above zero after all are removed.
			if (context != keep && context->IsValid()) {
				context->Invalidate();
				_invalidated.fetch_add(1, std::memory_order_acq_rel);
			}
		}
	}
}
