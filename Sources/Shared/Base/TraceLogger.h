#pragma once

// The process-wide asynchronous logger.
//
// A log call copies one record into a ring that belongs to the calling thread alone and returns:
// no lock, no allocation, no system call after the thread's first call. Error, Assert and Fatal
// return only after the record has reached every sink. One backend thread drains all rings,
// merges them in timestamp order, converts the counter readings to wall-clock time and hands each
// record to the sinks; Debug records are held back (the last eight) and shown just before the
// next Warning or worse, once Initialize() has set that up.
//
// The backend runs from the AddSink() that adds the first sink until the RemoveSink() that removes
// the last one, or until the process exits. Records logged while no sink is attached wait in the
// rings and are shown once one is (up to UnconsumedCapacityLimit bytes per thread; later ones are
// counted and dropped, so that a process without sinks cannot fill its memory with them).
// Removing the last sink first hands it what is still in the rings. Records logged after the
// backend stopped at exit (from static destructors, from threads still running) are written
// synchronously to the sinks that remain, and so are records of a child process forked while the
// backend was running.
//
// Code logs through the macros of Log.h; this header is for sinks, start-up and tests.

#include "Shared/Base/Log.h"
#include "Shared/Base/TraceClock.h"
#include "Shared/Base/TraceQueue.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <pthread.h>

namespace Haxel
{
	/**
		Receives the logger's records. Both operations are called by one thread at a time, never
		concurrently with each other: the backend thread, or after exit the thread that logs.
		A sink must not add or remove sinks from inside these calls.
	*/
	class ITraceSink
	{
	public:
		virtual ~ITraceSink() = default;

		/**
			One record. `timestamp` is in nanoseconds since the Unix epoch; `function` is the signature
			text the record was logged with (empty when there was none). The views are valid only
			during the call.
		*/
		virtual void OnTraceReceived(TraceLevel level, std::uint64_t timestamp, Containers::StringView threadId, Containers::StringView function, Containers::StringView message) = 0;

		/** Write out whatever is buffered: the backend has run out of records, or someone waits in Flush(). */
		virtual void OnTraceFlushed() = 0;
	};

	/** The last Debug records, held until a record at the release level or above shows them. */
	struct TraceBacktrace
	{
		static constexpr std::size_t DefaultCapacity = 8;

		struct Entry
		{
			Containers::String threadId;
			TraceEvent event;
		};

		std::size_t capacity = DefaultCapacity;
		/** Index of the oldest entry once the backtrace is full. */
		std::size_t start = 0;
		std::size_t count = 0;
		Entry entries[DefaultCapacity];
	};

	class TraceLogger
	{
	public:
		/** The logger, constructed on first use by any thread. It is never freed; at exit its backend stops. */
		static TraceLogger& Get();

		/**
			Writes one record into the calling thread's ring, creating the thread's context on its first
			call. Never drops a record while a sink is attached (a full ring grows); false only when the
			record could not be kept at all.
		*/
		[[nodiscard]] static bool Enqueue(TraceLevel level, std::uint64_t tsc, const char* function, const char* message, std::size_t length);

		/**
			Logs a finished message under `function` (a signature text that stays valid for the whole run).
			Levels above Warning return only after the sinks have the record.
		*/
		static void Write(TraceLevel level, const char* function, const char* message, std::size_t length);

		static void WriteInfo(const char* function, const char* message, std::size_t length);
		static void WriteWarning(const char* function, const char* message, std::size_t length);
		static void WriteError(const char* function, const char* message, std::size_t length);
		/** Failed checks; returns after the record is written and never ends the process. */
		static void WriteAssert(const char* function, const char* message, std::size_t length);
		/** Failed fatal checks; returns after the record is written and never ends the process. */
		static void WriteFatal(const char* function, const char* message, std::size_t length);

		/** Formats with the "{}" formatter into 8192 bytes on the caller's stack (longer text is cut), then Write(). */
		template<class... Args>
		static void WriteFormatted(TraceLevel level, const char* function, const char* format, const Args&... args)
		{
			Implementation::writeLogFormatted(level, function, format, args...);
		}

		/**
			Returns once everything this thread logged before the call, and everything other threads
			logged with an earlier timestamp, has reached the sinks and the sinks have been flushed.
			Returns at once when no backend runs, and on the backend thread itself.
		*/
		static void Flush();

		/** Appends a sink; the first one starts the backend thread (this call returns once it runs). */
		static void AddSink(ITraceSink* sink);
		/** Removes a sink; removing the last one stops the backend after it has drained every ring. */
		static void RemoveSink(ITraceSink* sink);

		/**
			The start-up call of the program: once until ClearInitialized(), records the start time of
			the run, detects what the console can show, makes Debug records wait for the next Warning or
			worse (the last eight are kept) and adds `application` as a sink.
		*/
		static void Initialize(ITraceSink* application);
		static bool IsInitialized();
		/** The last step of shutdown, after the application has removed itself as a sink. */
		static void ClearInitialized();
		/** Unix time in milliseconds at which Initialize() first ran (minus 1, not below 0); 0 before that. */
		static std::int64_t GetStartTime();

		/** True while the backend thread runs. */
		static bool IsRunning();
		/** Records refused because no sink was attached for so long that the thread's ring reached its limit. */
		static std::uint64_t GetDroppedRecordCount();

		/** While no backend runs, a thread's ring grows up to this size; records beyond are dropped. */
		static constexpr std::uint64_t UnconsumedCapacityLimit = 16 * 1024 * 1024;

		TraceLogger(const TraceLogger&) = delete;
		TraceLogger& operator=(const TraceLogger&) = delete;

	private:
		TraceLogger();
		~TraceLogger() = delete;

		class OutsideConsumerLock;

		static void* BackendEntry(void* self);
		static void ShutdownAtExit();
		static void PrepareFork();
		static void ParentAfterFork();
		static void ChildAfterFork();

		void BackendThread();
		void FlushImpl();
		void Wake();
		void WaitForWake();
		void WaitForWakeSlice();
		void AfterEnqueue(TraceLevel level);
		void DrainSynchronously();

		// The consumer operations below run under _consumerLock.
		void EnsureClock();
		void MaybeResync();
		std::size_t PullRecords(std::int64_t cutoffNanoseconds);
		void ProcessEvents(std::size_t buffered);
		bool PopOldestRecord();
		bool AllEmpty();
		bool SomeContextStarved();
		void DispatchToSinks(const Containers::String& threadId, const TraceEvent& event);
		void FlushSinks();
		void StoreInBacktrace(const Containers::String& threadId, TraceEvent& event);
		void ReleaseBacktrace();

		// Serialises AddSink(), RemoveSink(), the exit handler and fork: starting and stopping the backend.
		std::mutex _controlLock;
		// Held by whoever acts as the consumer (the backend while it works, or a synchronous writer);
		// guards the sinks, the backtrace, the clock and the context cache.
		std::mutex _consumerLock;
		// Threads other than the backend waiting for _consumerLock.
		std::atomic<std::uint32_t> _consumerWaiters{0};

		Containers::SmallVector<ITraceSink*, 1> _sinks;
		TraceBacktrace* _backtrace = nullptr;
		TraceLevel _backtraceReleaseLevel = TraceLevel::Unknown;
		TraceClock _clock;
		bool _clockReady = false;
		TraceContextList _contextCache;
		std::int64_t _lastResync = 0;
		std::int64_t _idleSince = 0;
		bool _outputSinceFlush = false;
		/** A step back of the converted time up to this long comes from resyncing, not from the wall clock. */
		static constexpr std::uint64_t MaxSmoothedStepNanoseconds = 1'000'000;
		/** The time of the last record handed on, which a resync does not take later ones below. */
		std::uint64_t _lastTimestamp = 0;
		pthread_t _backendThread{};

		// Read on every log call; written only when the backend starts or stops.
		alignas(64) std::atomic<bool> _backendAlive{false};
		std::atomic<bool> _synchronous{false};
		std::atomic<bool> _exiting{false};
		std::atomic<std::uint8_t> _running{0};
		std::atomic<std::uint64_t> _droppedRecords{0};

		// Exchanged by producers to wake the backend: a futex word on its own line.
		alignas(64) std::atomic<std::uint32_t> _wake{0};
	};
}
