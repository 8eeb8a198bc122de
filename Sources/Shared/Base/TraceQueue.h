#pragma once

// Per-thread record rings of the trace logger.
//
// Every thread that logs owns a TraceThreadContext with a single-producer, single-consumer byte
// ring (TraceQueue): the thread appends packed records without any lock, the logger's backend
// alone reads them. A full ring is never overwritten: the producer chains a node of twice the
// capacity and moves on, and the consumer follows once the old node is drained. The process-wide
// TraceContextRegistry lists the contexts so that the backend can find them.
//
// Threads: "producer" functions are called by the owning thread only, "consumer" functions by
// whoever currently acts as the logger's backend (one thread at a time, see TraceLogger).

#include "Shared/Base/SpinLock.h"
#include "Shared/Containers/String.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Haxel
{
	class TraceClock;

	/**
		One record as it lies in a ring, packed without alignment in native (little-endian) order:
		level (1 byte), counter reading (8), function-signature address (8), message length (4), then
		the message bytes without a terminator. A record is always contiguous in memory.
	*/
	struct TraceRecord
	{
		static constexpr std::size_t HeaderSize = 21;
		/** The level byte of a flush request; it never reaches a sink. */
		static constexpr std::uint8_t FlushMarker = 255;

		std::uint8_t level;
		std::uint64_t tsc;
		/** The signature text, or for a flush request the address of the requester's completion counter. */
		std::uintptr_t function;
		std::uint32_t length;
		const char* message;

		std::size_t GetSize() const { return HeaderSize + length; }

		/** Decodes the record that starts at `at`. */
		static TraceRecord Read(const std::uint8_t* at)
		{
			TraceRecord record;
			record.level = at[0];
			std::memcpy(&record.tsc, at + 1, 8);
			std::memcpy(&record.function, at + 9, 8);
			std::memcpy(&record.length, at + 17, 4);
			record.message = reinterpret_cast<const char*>(at + HeaderSize);
			return record;
		}
	};

	/**
		One node of a thread's ring: `capacity` bytes (a power of two) in a mapping of twice that size,
		so that a record starting near the end runs on into the second half instead of wrapping.
		Positions only grow; a byte lives at storage + (position & mask).
	*/
	class alignas(128) TraceQueue
	{
	public:
		/** The first node of every thread. */
		static constexpr std::uint64_t DefaultCapacity = 131072;
		/** No node grows beyond 2 GiB; a record must fit in an empty node of at most this size. */
		static constexpr std::uint64_t MaxCapacity = std::uint64_t{1} << 31;
		/** Ends a message that was cut to fit the largest node. */
		static constexpr char TruncationMarker[] = " [... message truncated]";

		/**
			A new node with its ring allocated; null when the memory cannot be mapped. `capacityLimit`
			(a power of two, at most MaxCapacity) bounds this node and every node chained after it.
		*/
		[[nodiscard]] static TraceQueue* Create(std::uint64_t requestedCapacity, bool hugePages, std::uint64_t capacityLimit = MaxCapacity);
		/** Unmaps the ring and frees the node. Null does nothing. */
		static void Destroy(TraceQueue* node);

		TraceQueue() = default;
		~TraceQueue();
		TraceQueue(const TraceQueue&) = delete;
		TraceQueue& operator=(const TraceQueue&) = delete;

		/**
			Maps the ring: the requested capacity rounded up to a power of two, with 2 MB huge pages when
			asked and available. The first `capacity` bytes are touched so that writing never faults.
		*/
		[[nodiscard]] bool Allocate(std::uint64_t requestedCapacity, bool hugePages);

		/**
			Producer: appends one record and returns the node the producer writes to from now on (this
			one, or a newer one chained after it when the record did not fit). Never drops the record:
			a message longer than the largest node can hold is cut and ends with TruncationMarker.
		*/
		[[nodiscard]] TraceQueue* Push(std::uint8_t level, std::uint64_t tsc, std::uintptr_t function, const char* message, std::size_t length)
		{
			if (!Fits(length)) [[unlikely]] {
				return Grow(level, tsc, function, message, length);
			}
			Append(level, tsc, function, message, std::uint32_t(length), false);
			return this;
		}

		/** Producer: true when a record with a message of `length` bytes fits in this node now. */
		bool Fits(std::size_t length)
		{
			if (length > _maxMessageLength) {
				return false;
			}
			const std::uint64_t size = TraceRecord::HeaderSize + length;
			if (_writeLimit - _writePos < size) {
				_writeLimit = _publishedRead.load(std::memory_order_acquire) + _capacity;
			}
			return _writeLimit - _writePos >= size;
		}

		/** Producer's slow path of Push(): chain a larger node, or wait for the consumer at the largest size. */
		[[nodiscard]] TraceQueue* Grow(std::uint8_t level, std::uint64_t tsc, std::uintptr_t function, const char* message, std::size_t length);

		/** Consumer: the start of the next unread record in this node, or null when it is drained for now. */
		const std::uint8_t* Peek()
		{
			if (_readPos == _lastSeenWrite) {
				_lastSeenWrite = _publishedWrite.load(std::memory_order_acquire);
				if (_readPos == _lastSeenWrite) {
					return nullptr;
				}
			}
			return _storage + (_readPos & _mask);
		}

		/** Consumer: marks `bytes` (whole records) as read; the producer sees it at the next publication. */
		void Consume(std::uint64_t bytes)
		{
			_readPos += bytes;
		}

		/**
			Consumer: tells the producer how far it may write, once the read position has advanced by at
			least the commit batch since the last time, or has caught up with the producer.
		*/
		void PublishReadPosition()
		{
			if (_readPos - _lastPublishedRead >= _commitBatch || _readPos == _lastSeenWrite) {
				ForcePublishReadPosition();
			}
		}

		void ForcePublishReadPosition()
		{
			_publishedRead.store(_readPos, std::memory_order_release);
			_lastPublishedRead = _readPos;
		}

		/** The node the producer moved on to, or null while it still writes here. */
		TraceQueue* GetNext() const { return _next.load(std::memory_order_acquire); }

		std::uint64_t GetCapacity() const { return _capacity; }
		std::uint64_t GetCapacityLimit() const { return _capacityLimit; }
		bool UsesHugePages() const { return _hugePages; }
		/** Longest message stored whole; longer ones are cut to this length. */
		std::uint64_t GetMaxMessageLength() const { return _maxMessageLength; }

	private:
		static void WriteRecord(std::uint8_t* at, std::uint8_t level, std::uint64_t tsc, std::uintptr_t function, const char* message, std::uint32_t length, bool truncated);
		/** Producer: writes a record that is known to fit at the write position and publishes it. */
		void Append(std::uint8_t level, std::uint64_t tsc, std::uintptr_t function, const char* message, std::uint32_t length, bool truncated)
		{
			WriteRecord(_storage + (_writePos & _mask), level, tsc, function, message, length, truncated);
			_writePos += TraceRecord::HeaderSize + length;
			_publishedWrite.store(_writePos, std::memory_order_release);
		}
		[[nodiscard]] bool TryWriteHere(std::uint8_t level, std::uint64_t tsc, std::uintptr_t function, const char* message, std::uint32_t length, bool truncated);
		[[nodiscard]] TraceQueue* TryChain(std::uint64_t recordSize, std::uint8_t level, std::uint64_t tsc, std::uintptr_t function, const char* message, std::uint32_t length, bool truncated);

		// Read-mostly: set once by Allocate().
		std::atomic<TraceQueue*> _next{nullptr};
		std::uint64_t _capacity = 0;
		std::uint64_t _mask = 0;
		std::uint64_t _commitBatch = 0;
		std::uint64_t _capacityLimit = MaxCapacity;
		std::uint64_t _maxMessageLength = 0;
		std::uint8_t* _storage = nullptr;
		bool _hugePages = false;

		// Producer's line.
		alignas(128) std::atomic<std::uint64_t> _publishedWrite{0};
		std::uint64_t _writePos = 0;
		std::uint64_t _writeLimit = 0;

		// Consumer's line.
		alignas(128) std::atomic<std::uint64_t> _publishedRead{0};
		std::uint64_t _readPos = 0;
		std::uint64_t _lastSeenWrite = 0;
		std::uint64_t _lastPublishedRead = 0;
	};

	/** A decoded record, waiting in its thread's event buffer for its turn to reach the sinks. */
	struct TraceEvent
	{
		/** Nanoseconds since the Unix epoch. */
		std::uint64_t timestamp = 0;
		/** The raw counter the writer read: the order between threads, which resyncing the clock never changes. */
		std::uint64_t tsc = 0;
		/** The signature text; for a flush request the completion counter's address. */
		const char* function = nullptr;
		Containers::String message;
		std::uint32_t level = 0;
	};

	/** FIFO of decoded events with free-running head and tail counters; doubles, keeping the order, when full. */
	class TraceEventBuffer
	{
	public:
		static constexpr std::size_t InitialCapacity = 256;

		TraceEventBuffer();
		~TraceEventBuffer();
		TraceEventBuffer(const TraceEventBuffer&) = delete;
		TraceEventBuffer& operator=(const TraceEventBuffer&) = delete;

		bool IsEmpty() const { return _head == _tail; }
		std::size_t GetSize() const { return std::size_t(_tail - _head); }
		std::size_t GetCapacity() const { return _mask + 1; }

		/** The oldest event; the caller keeps the buffer non-empty. */
		TraceEvent& Front() { return _events[_head & _mask]; }
		void PopFront() { _head++; }

		/** The free entry after the newest event, for the caller to fill; it counts once Commit() is called. */
		TraceEvent& Next();
		void Commit() { _tail++; }

	private:
		TraceEvent* _events;
		std::size_t _mask;
		std::uint64_t _head = 0;
		std::uint64_t _tail = 0;
	};

	/**
		What the logger keeps per thread that has logged: the producer's current node, the consumer's
		oldest node, the decoded events and the thread id. Shared, through reference counts, by the
		thread and the registry; it outlives its thread until the backend has drained and removed it.
	*/
	class alignas(128) TraceThreadContext
	{
	public:
		/** Pulling stops once a context buffers more than this many decoded events. */
		static constexpr std::size_t MaxBufferedEvents = 32767;

		TraceThreadContext(TraceQueue* node, Containers::String threadId);
		~TraceThreadContext();
		TraceThreadContext(const TraceThreadContext&) = delete;
		TraceThreadContext& operator=(const TraceThreadContext&) = delete;

		/** The calling thread's context, or null before its first log call. */
		static TraceThreadContext* GetCurrent();
		/**
			The calling thread's context, created and registered on first use (thread id from gettid,
			one node of TraceQueue::DefaultCapacity). Null only when no memory could be mapped.
		*/
		static TraceThreadContext* GetOrCreateCurrent();

		void AddReference() { _references.fetch_add(1, std::memory_order_relaxed); }
		/** Drops a reference; the last one frees every node, the events and the thread id. */
		void ReleaseReference();

		/** Producer: appends one record (see TraceQueue::Push). */
		void Write(std::uint8_t level, std::uint64_t tsc, std::uintptr_t function, const char* message, std::size_t length)
		{
			_producer = _producer->Push(level, tsc, function, message, length);
		}

		/** Producer: capacity of the node being written. */
		std::uint64_t GetProducerCapacity() const { return _producer->GetCapacity(); }
		/** Producer: true when the record fits without chaining a new node. */
		bool FitsWithoutGrowing(std::size_t length) { return _producer->Fits(length); }

		/** Producer: number of the flush request about to be written; it is complete once GetFlushesCompleted() reaches it. */
		std::uint64_t NextFlushRequest() { return ++_flushesRequested; }
		/** The counter that the consumer raises by one per flush request it has handled, in order. */
		std::atomic<std::uint64_t>* GetFlushCompletionCounter() { return &_flushesCompleted; }
		std::uint64_t GetFlushesCompleted() const { return _flushesCompleted.load(std::memory_order_acquire); }

		/** Thread exit: no more records will come. */
		void Invalidate() { _valid.store(false, std::memory_order_release); }
		bool IsValid() const { return _valid.load(std::memory_order_acquire); }

		/**
			Consumer: the next unread record, moving on to (and freeing the drained) older nodes as the
			producer left them; null when nothing is waiting.
		*/
		const std::uint8_t* NextRecord();
		/** Consumer: marks the record returned by NextRecord() as read. */
		void ConsumeRecord(std::uint64_t bytes) { _consumer->Consume(bytes); }
		void PublishReadPosition() { _consumer->PublishReadPosition(); }
		/** Consumer: true when no record waits in the ring. */
		bool IsRingEmpty() { return NextRecord() == nullptr; }
		/** Consumer: the thread is gone and everything it logged has been handed on. */
		bool IsFinished();

		/**
			Consumer: decodes waiting records into the event buffer, oldest first, converting their
			counter readings with `clock`. Stops at a record stamped later than `cutoffNanoseconds` (it
			stays unread), at MaxBufferedEvents, or after one node's capacity of bytes. Returns the
			number of buffered events.
		*/
		std::size_t PullRecords(TraceClock& clock, std::int64_t cutoffNanoseconds);

		TraceEventBuffer& GetEvents() { return _events; }
		const Containers::String& GetThreadId() const { return _threadId; }

	private:
		// Producer's line.
		TraceQueue* _producer;
		std::uint64_t _flushesRequested = 0;
		std::atomic<bool> _valid{true};
		std::atomic<std::uint32_t> _references{0};

		// Consumer's line.
		alignas(128) TraceQueue* _consumer;
		std::atomic<std::uint64_t> _flushesCompleted{0};
		TraceEventBuffer _events;
		Containers::String _threadId;
	};

	/** A growable list of context pointers, in insertion order. */
	class TraceContextList
	{
	public:
		TraceContextList() = default;
		~TraceContextList();
		TraceContextList(const TraceContextList&) = delete;
		TraceContextList& operator=(const TraceContextList&) = delete;

		std::size_t GetSize() const { return _size; }
		TraceThreadContext* operator[](std::size_t i) const { return _items[i]; }
		TraceThreadContext** begin() const { return _items; }
		TraceThreadContext** end() const { return _items + _size; }

		void Append(TraceThreadContext* context);
		/** Removes the entry at `index`, keeping the order of the others. */
		void EraseAt(std::size_t index);
		/** Index of `context`, or GetSize() when absent. */
		std::size_t IndexOf(const TraceThreadContext* context) const;
		void Clear() { _size = 0; }

	private:
		TraceThreadContext** _items = nullptr;
		std::size_t _size = 0;
		std::size_t _capacity = 0;
	};

	/**
		The process-wide list of contexts. Locked only when a thread logs for the first time and when
		the backend refreshes its cache or removes a context. Never destroyed, so that threads still
		logging while the process exits find it intact.
	*/
	class TraceContextRegistry
	{
	public:
		static TraceContextRegistry& Get();

		/** Appends a context (taking a reference) and tells the backend to refresh its cache. */
		void Register(TraceThreadContext* context);
		/** A registered thread has exited. */
		void NoteInvalidated() { _invalidated.fetch_add(1, std::memory_order_acq_rel); }
		std::uint32_t GetInvalidatedCount() const { return _invalidated.load(std::memory_order_acquire); }

		/** Consumer: when contexts were added since the last call, copies every registered one into `cache`, in order. */
		void RefreshCache(TraceContextList& cache);
		/** Consumer: forces the next RefreshCache() to copy. */
		void RequestRefresh() { _newContext.store(1, std::memory_order_release); }

		/**
			Consumer: while some thread has exited, removes the first finished context (in cache order)
			from the registry and from `cache` and drops the registry's reference.
		*/
		void RemoveFinished(TraceContextList& cache);

		/** Marks every context except `keep` as belonging to a thread that has exited (the child side of fork). */
		void OrphanAllExcept(const TraceThreadContext* keep);

		Vorn::SpinLock& GetLock() { return _lock; }

	private:
		TraceContextRegistry() = default;

		TraceContextList _contexts;
		Vorn::SpinLock _lock;
		std::atomic<std::uint8_t> _newContext{0};
		// 32 bits so that many threads exiting while no backend runs can never wrap it to zero.
		std::atomic<std::uint32_t> _invalidated{0};
	};
}
