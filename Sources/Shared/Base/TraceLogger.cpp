#include "TraceLogger.h"
#include "Console.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <linux/futex.h>
#include <new>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace Haxel
{
	using Implementation::ReadClockNanoseconds;
	using Implementation::SleepNanoseconds;

	namespace
	{
		constexpr std::int64_t PullCutoffNanoseconds = 250'000;
		constexpr std::size_t BatchThreshold = 4096;
		constexpr std::int64_t IdleYieldNanoseconds = 1'999'999;
		constexpr std::int64_t WaitSliceNanoseconds = 1'000'000;
		constexpr std::int64_t FlushYieldNanoseconds = 4'000'000;

		std::int64_t steadyNanoseconds()
		{
			return ReadClockNanoseconds(CLOCK_MONOTONIC);
		}

		long futexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, const struct timespec* absoluteDeadline)
		{
			if (absoluteDeadline == nullptr) {
				return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
			}
			return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_BITSET_PRIVATE, expected, absoluteDeadline, nullptr, FUTEX_BITSET_MATCH_ANY);
		}

		void futexWakeOne(std::atomic<std::uint32_t>* word)
		{
			::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
		}

		/**
			The full fence of the wake handshake (see Wake()). ThreadSanitizer cannot model fences; its
			builds take the flag with an exchange on every record instead, which needs none.
		*/
		inline void wakeFence()
		{
#if !defined(__SANITIZE_THREAD__)
			std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
		}

		constexpr bool ReadWakeFlagFirst =
#if defined(__SANITIZE_THREAD__)
			false;
#else
			true;
#endif

		// Set on the backend thread for its whole life, and on a thread while it drains the rings
		// synchronously: such a thread must neither wait for a flush nor drain again.
		thread_local bool t_actsAsConsumer = false;

		alignas(TraceLogger) unsigned char g_loggerStorage[sizeof(TraceLogger)];
		std::atomic<TraceLogger*> g_logger{nullptr};

		std::atomic<bool> g_initialized{false};
		std::atomic<std::int64_t> g_startTime{0};
		std::atomic<bool> g_startTimeRecorded{false};
	}

	/** Takes the consumer lock from outside the backend, which lets it in at its next iteration. */
	class TraceLogger::OutsideConsumerLock
	{
	public:
		explicit OutsideConsumerLock(TraceLogger& logger) : _logger(logger)
		{
			_logger._consumerWaiters.fetch_add(1, std::memory_order_acq_rel);
			_logger._consumerLock.lock();
			_logger._consumerWaiters.fetch_sub(1, std::memory_order_acq_rel);
		}
		~OutsideConsumerLock()
		{
			_logger._consumerLock.unlock();
		}
		OutsideConsumerLock(const OutsideConsumerLock&) = delete;
		OutsideConsumerLock& operator=(const OutsideConsumerLock&) = delete;

	private:
		TraceLogger& _logger;
	};

	TraceLogger::TraceLogger()
	{
		_lastResync = steadyNanoseconds();
	}

	TraceLogger& TraceLogger::Get()
	{
		// The object lives in static storage and is never destroyed: threads and static destructors
		// may log until the very end of the process. At exit only the backend stops.
		static TraceLogger* logger = [] {
			auto* created = new (g_loggerStorage) TraceLogger();
			g_logger.store(created, std::memory_order_release);
			std::atexit(&TraceLogger::ShutdownAtExit);
			::pthread_atfork(&TraceLogger::PrepareFork, &TraceLogger::ParentAfterFork, &TraceLogger::ChildAfterFork);
			return created;
		}();
		return *logger;
	}

	// ---------------------------------------------------------------------------------------------
	// Producers

	bool TraceLogger::Enqueue(TraceLevel level, std::uint64_t tsc, const char* function, const char* message, std::size_t length)
	{
		TraceLogger& logger = Get();
		TraceThreadContext* context = TraceThreadContext::GetOrCreateCurrent();
		if (context == nullptr) [[unlikely]] {
			logger._droppedRecords.fetch_add(1, std::memory_order_relaxed);
			return false;
		}
		if (message == nullptr) [[unlikely]] {
			length = 0;
		}
		// The flush marker's level byte is reserved.
		std::uint32_t levelValue = std::uint32_t(level);
		if (levelValue >= TraceRecord::FlushMarker) [[unlikely]] {
			levelValue = std::uint32_t(TraceLevel::Fatal);
		}
		// Nobody drains the rings: let a thread's ring grow to a bound, not without end.
		if (!logger._backendAlive.load(std::memory_order_relaxed) && !logger._synchronous.load(std::memory_order_relaxed)) [[unlikely]] {
			if (context->GetProducerCapacity() >= UnconsumedCapacityLimit && !context->FitsWithoutGrowing(length)) {
				logger._droppedRecords.fetch_add(1, std::memory_order_relaxed);
				return false;
			}
		}
		context->Write(std::uint8_t(levelValue), tsc, reinterpret_cast<std::uintptr_t>(function), message, length);
		return true;
	}

	void TraceLogger::Write(TraceLevel level, const char* function, const char* message, std::size_t length)
	{
		const std::uint64_t tsc = TraceClock::ReadTsc();
		// A record that cannot be kept is counted as dropped.
		(void)Enqueue(level, tsc, function, message, length);
		Get().AfterEnqueue(level);
	}

	void TraceLogger::WriteInfo(const char* function, const char* message, std::size_t length)
	{
		Write(TraceLevel::Info, function, message, length);
	}

	void TraceLogger::WriteWarning(const char* function, const char* message, std::size_t length)
	{
		Write(TraceLevel::Warning, function, message, length);
	}

	void TraceLogger::WriteError(const char* function, const char* message, std::size_t length)
	{
		Write(TraceLevel::Error, function, message, length);
	}

	void TraceLogger::WriteAssert(const char* function, const char* message, std::size_t length)
	{
		Write(TraceLevel::Assert, function, message, length);
	}

	void TraceLogger::WriteFatal(const char* function, const char* message, std::size_t length)
	{
		Write(TraceLevel::Fatal, function, message, length);
	}

	void TraceLogger::AfterEnqueue(TraceLevel level)
	{
		if (level > TraceLevel::Warning) {
			FlushImpl();
		} else if (_synchronous.load(std::memory_order_acquire)) [[unlikely]] {
			DrainSynchronously();
		} else {
			Wake();
		}
	}

	void TraceLogger::Wake()
	{
		// While the backend is busy the flag stays 1 and this is a fence and a read of a shared cache
		// line, not a write that every producer would fight over. The fence pairs with the one the
		// backend issues after clearing the flag: either this thread sees the cleared flag and wakes
		// the backend, or the backend sees the record just written.
		wakeFence();
		if (ReadWakeFlagFirst && _wake.load(std::memory_order_relaxed) != 0) {
			return;
		}
		if (_wake.exchange(1, std::memory_order_acq_rel) == 0) {
			futexWakeOne(&_wake);
		}
	}

	void TraceLogger::Flush()
	{
		Get().FlushImpl();
	}

	void TraceLogger::FlushImpl()
	{
		const std::uint64_t tsc = TraceClock::ReadTsc();
		if (t_actsAsConsumer) {
			return;
		}
		if (_synchronous.load(std::memory_order_acquire)) {
			DrainSynchronously();
			return;
		}
		if (_running.load(std::memory_order_acquire) == 0) {
			return;
		}
		TraceThreadContext* context = TraceThreadContext::GetOrCreateCurrent();
		if (context == nullptr) {
			return;
		}

		// The request is complete once the backend has handled this marker; the counter lives in the
		// context, which outlives any marker still in its ring, so a waiter that gives up (below)
		// leaves nothing dangling behind.
		const std::uint64_t request = context->NextFlushRequest();
		context->Write(TraceRecord::FlushMarker, tsc, reinterpret_cast<std::uintptr_t>(context->GetFlushCompletionCounter()), nullptr, 0);
		Wake();

		const std::int64_t start = steadyNanoseconds();
		while (context->GetFlushesCompleted() < request) {
			if (!_backendAlive.load(std::memory_order_acquire)) {
				// The backend stopped (its final drain may have missed the marker). After exit the
				// remaining sinks are written here; otherwise no sink is left to flush.
				if (_synchronous.load(std::memory_order_acquire)) {
					DrainSynchronously();
				}
				return;
			}
			if (steadyNanoseconds() - start < FlushYieldNanoseconds) {
				sched_yield();
			} else {
				SleepNanoseconds(100);
			}
		}
	}

	// ---------------------------------------------------------------------------------------------
	// Sinks and lifecycle

	void TraceLogger::AddSink(ITraceSink* sink)
	{
		if (sink == nullptr) {
			return;
		}
		TraceLogger& logger = Get();
		std::lock_guard<std::mutex> control(logger._controlLock);
		{
			OutsideConsumerLock consumer(logger);
			logger._sinks.push_back(sink);
		}
		if (logger._exiting.load(std::memory_order_acquire)) {
			// No new threads at exit: whatever is logged from now on is written by its caller.
			logger._synchronous.store(true, std::memory_order_release);
			return;
		}
		if (logger._sinks.size() != 1 || logger._backendAlive.load(std::memory_order_acquire)) {
			return;
		}
		logger._synchronous.store(false, std::memory_order_release);
		logger._running.store(0, std::memory_order_release);
		logger._backendAlive.store(true, std::memory_order_release);
		if (::pthread_create(&logger._backendThread, nullptr, &TraceLogger::BackendEntry, &logger) != 0) {
			// Without a thread every record is written by its caller.
			logger._backendAlive.store(false, std::memory_order_release);
			logger._synchronous.store(true, std::memory_order_release);
			return;
		}
		while (logger._running.load(std::memory_order_acquire) == 0) {
			SleepNanoseconds(100'000);
		}
	}

	void TraceLogger::RemoveSink(ITraceSink* sink)
	{
		TraceLogger& logger = Get();
		std::lock_guard<std::mutex> control(logger._controlLock);
		// The sinks change only under the control lock, which this thread holds.
		std::size_t index = 0;
		while (index < logger._sinks.size() && logger._sinks[index] != sink) {
			index++;
		}
		if (index == logger._sinks.size()) {
			return;
		}
		// The last sink still receives what is in the rings: the backend drains before it stops.
		if (logger._sinks.size() == 1 && logger._running.exchange(0, std::memory_order_acq_rel) != 0) {
			logger.Wake();
			::pthread_join(logger._backendThread, nullptr);
		}
		OutsideConsumerLock consumer(logger);
		logger._sinks[index] = logger._sinks.back();
		logger._sinks.pop_back();
	}

	void TraceLogger::Initialize(ITraceSink* application)
	{
		if (g_initialized.exchange(true, std::memory_order_acq_rel)) {
			return;
		}
		if (!g_startTimeRecorded.exchange(true, std::memory_order_acq_rel)) {
			const std::int64_t now = ReadClockNanoseconds(CLOCK_REALTIME) / 1'000'000 - 1;
			g_startTime.store(now < 0 ? 0 : now, std::memory_order_release);
		}
		Implementation::DetectConsoleCapabilities();
		TraceLogger& logger = Get();
		{
			// Before the sink goes in, so that no Debug record slips through in between.
			OutsideConsumerLock consumer(logger);
			if (logger._backtrace == nullptr) {
				logger._backtrace = new TraceBacktrace();
			}
			logger._backtraceReleaseLevel = TraceLevel::Warning;
		}
		AddSink(application);
	}

	bool TraceLogger::IsInitialized()
	{
		return g_initialized.load(std::memory_order_acquire);
	}

	void TraceLogger::ClearInitialized()
	{
		g_initialized.store(false, std::memory_order_release);
	}

	std::int64_t TraceLogger::GetStartTime()
	{
		return g_startTime.load(std::memory_order_acquire);
	}

	bool TraceLogger::IsRunning()
	{
		return Get()._running.load(std::memory_order_acquire) != 0;
	}

	std::uint64_t TraceLogger::GetDroppedRecordCount()
	{
		return Get()._droppedRecords.load(std::memory_order_relaxed);
	}

	void TraceLogger::ShutdownAtExit()
	{
		TraceLogger& logger = Get();
		{
			std::lock_guard<std::mutex> control(logger._controlLock);
			logger._exiting.store(true, std::memory_order_release);
			if (logger._running.exchange(0, std::memory_order_acq_rel) != 0) {
				logger.Wake();
				if (!t_actsAsConsumer) {
					::pthread_join(logger._backendThread, nullptr);
				}
			}
		}
		// Whatever came in between the backend's last look and now.
		if (logger._synchronous.load(std::memory_order_acquire)) {
			logger.DrainSynchronously();
		}
	}

	// A child of fork() has only the thread that forked: the backend is gone. The locks are taken
	// around fork() so that the child finds every structure consistent and no lock held.
	void TraceLogger::PrepareFork()
	{
		TraceLogger* logger = g_logger.load(std::memory_order_acquire);
		if (logger == nullptr) {
			return;
		}
		logger->_controlLock.lock();
		logger->_consumerWaiters.fetch_add(1, std::memory_order_acq_rel);
		logger->_consumerLock.lock();
		logger->_consumerWaiters.fetch_sub(1, std::memory_order_acq_rel);
		TraceContextRegistry::Get().GetLock().Lock();
	}

	void TraceLogger::ParentAfterFork()
	{
		TraceLogger* logger = g_logger.load(std::memory_order_acquire);
		if (logger == nullptr) {
			return;
		}
		TraceContextRegistry::Get().GetLock().Unlock();
		logger->_consumerLock.unlock();
		logger->_controlLock.unlock();
	}

	void TraceLogger::ChildAfterFork()
	{
		TraceLogger* logger = g_logger.load(std::memory_order_acquire);
		if (logger == nullptr) {
			return;
		}
		TraceContextRegistry& registry = TraceContextRegistry::Get();
		registry.GetLock().Unlock();
		logger->_consumerLock.unlock();
		logger->_controlLock.unlock();

		// The other threads do not exist here; their contexts are drained and then removed.
		registry.OrphanAllExcept(TraceThreadContext::GetCurrent());
		registry.RequestRefresh();
		if (logger->_backendAlive.load(std::memory_order_acquire)) {
			logger->_backendAlive.store(false, std::memory_order_release);
			logger->_running.store(0, std::memory_order_release);
			if (logger->_sinks.size() != 0) {
				logger->_synchronous.store(true, std::memory_order_release);
			}
		}
		t_actsAsConsumer = false;
	}

	// ---------------------------------------------------------------------------------------------
	// Backend

	void* TraceLogger::BackendEntry(void* self)
	{
		static_cast<TraceLogger*>(self)->BackendThread();
		return nullptr;
	}

	void TraceLogger::BackendThread()
	{
		t_actsAsConsumer = true;
		_running.store(1, std::memory_order_release);
		{
			std::lock_guard<std::mutex> consumer(_consumerLock);
			EnsureClock();
			_lastResync = steadyNanoseconds();
		}

		while (_running.load(std::memory_order_acquire) != 0) {
			// A busy backend would take the lock back at once, every time: let a waiting thread in.
			while (_consumerWaiters.load(std::memory_order_acquire) != 0) {
				sched_yield();
			}
			std::unique_lock<std::mutex> consumer(_consumerLock);
			TraceContextRegistry::Get().RefreshCache(_contextCache);
			const std::size_t buffered = PullRecords(ReadClockNanoseconds(CLOCK_REALTIME) - PullCutoffNanoseconds);
			if (buffered != 0) {
				_idleSince = 0;
				ProcessEvents(buffered);
				continue;
			}
			if (_outputSinceFlush) {
				FlushSinks();
			}
			MaybeResync();
			if (AllEmpty()) {
				TraceContextRegistry::Get().RemoveFinished(_contextCache);
				_idleSince = 0;
				consumer.unlock();
				WaitForWake();
				consumer.lock();
				MaybeResync();
				continue;
			}
			// Records are waiting but are too recent to be taken yet.
			const std::int64_t now = steadyNanoseconds();
			if (_idleSince == 0) {
				_idleSince = now;
			}
			const std::int64_t idle = now - _idleSince;
			consumer.unlock();
			if (idle <= IdleYieldNanoseconds) {
				sched_yield();
			} else {
				WaitForWakeSlice();
			}
		}

		// Stopped: hand on everything already in the rings.
		std::unique_lock<std::mutex> consumer(_consumerLock);
		for (;;) {
			TraceContextRegistry::Get().RefreshCache(_contextCache);
			const std::size_t buffered = PullRecords(ReadClockNanoseconds(CLOCK_REALTIME) - PullCutoffNanoseconds);
			if (buffered != 0) {
				ProcessEvents(buffered);
				continue;
			}
			if (AllEmpty()) {
				break;
			}
			consumer.unlock();
			sched_yield();
			consumer.lock();
		}
		if (_outputSinceFlush) {
			FlushSinks();
		}
		TraceContextRegistry::Get().RemoveFinished(_contextCache);
		if (_exiting.load(std::memory_order_acquire) && _sinks.size() != 0) {
			_synchronous.store(true, std::memory_order_release);
		}
		consumer.unlock();
		_backendAlive.store(false, std::memory_order_release);
	}

	void TraceLogger::WaitForWake()
	{
		while (_wake.exchange(0, std::memory_order_seq_cst) == 0) {
			if (futexWait(&_wake, 0, nullptr) != 0 && errno != EINTR) {
				break;
			}
		}
		wakeFence();
	}

	void TraceLogger::WaitForWakeSlice()
	{
		const std::int64_t start = steadyNanoseconds();
		while (_wake.exchange(0, std::memory_order_seq_cst) == 0) {
			const std::int64_t now = steadyNanoseconds();
			if (now - start >= WaitSliceNanoseconds) {
				break;
			}
			const std::int64_t deadline = now + WaitSliceNanoseconds;
			struct timespec absolute = {time_t(deadline / 1'000'000'000), long(deadline % 1'000'000'000)};
			if (futexWait(&_wake, 0, &absolute) != 0 && errno == ETIMEDOUT) {
				break;
			}
		}
		wakeFence();
	}

	void TraceLogger::DrainSynchronously()
	{
		if (t_actsAsConsumer) {
			// A sink that logs: the drain in progress picks the record up.
			return;
		}
		OutsideConsumerLock consumer(*this);
		if (_sinks.size() == 0) {
			return;
		}
		t_actsAsConsumer = true;
		EnsureClock();
		for (;;) {
			TraceContextRegistry::Get().RefreshCache(_contextCache);
			if (PullRecords(INT64_MAX) == 0) {
				break;
			}
			while (PopOldestRecord()) {
			}
		}
		if (_outputSinceFlush) {
			FlushSinks();
		}
		TraceContextRegistry::Get().RemoveFinished(_contextCache);
		t_actsAsConsumer = false;
	}

	void TraceLogger::EnsureClock()
	{
		if (!_clockReady) {
			_clock.Initialize();
			_clockReady = true;
		}
	}

	void TraceLogger::MaybeResync()
	{
		const std::int64_t now = steadyNanoseconds();
		if (now - _lastResync > TraceClock::ResyncPeriodNanoseconds) {
			if (_clock.Resync(TraceClock::DefaultLagLimit)) {
				_lastResync = now;
			}
		}
	}

	std::size_t TraceLogger::PullRecords(std::int64_t cutoffNanoseconds)
	{
		std::size_t buffered = 0;
		for (TraceThreadContext* context : _contextCache) {
			buffered += context->PullRecords(_clock, cutoffNanoseconds);
		}
		return buffered;
	}

	void TraceLogger::ProcessEvents(std::size_t buffered)
	{
		if (buffered < BatchThreshold) {
			PopOldestRecord();
			return;
		}
		// Many waiting: work through them, but stop before a thread whose older records are still
		// in its ring could be overtaken.
		while (PopOldestRecord() && !SomeContextStarved()) {
		}
	}

	bool TraceLogger::AllEmpty()
	{
		for (TraceThreadContext* context : _contextCache) {
			if (!context->GetEvents().IsEmpty() || !context->IsRingEmpty()) {
				return false;
			}
		}
		return true;
	}

	bool TraceLogger::SomeContextStarved()
	{
		for (TraceThreadContext* context : _contextCache) {
			if (context->GetEvents().IsEmpty() && !context->IsRingEmpty()) {
				return true;
			}
		}
		return false;
	}

	bool TraceLogger::PopOldestRecord()
	{
		TraceThreadContext* chosen = nullptr;
		if (_contextCache.GetSize() == 1) {
			if (!_contextCache[0]->GetEvents().IsEmpty()) {
				chosen = _contextCache[0];
			}
		} else {
			// Records are merged by the raw counter, not by the converted time: a resync between
			// converting two threads' records can shift the later one's time below the earlier's.
			std::uint64_t oldest = 0;
			for (TraceThreadContext* context : _contextCache) {
				TraceEventBuffer& events = context->GetEvents();
				// Strictly older wins: on a tie the context listed first goes first.
				if (!events.IsEmpty() && (chosen == nullptr || std::int64_t(events.Front().tsc - oldest) < 0)) {
					chosen = context;
					oldest = events.Front().tsc;
				}
			}
		}
		if (chosen == nullptr) {
			return false;
		}

		TraceEventBuffer& events = chosen->GetEvents();
		TraceEvent& event = events.Front();
		// A resync may move the conversion back by a few microseconds; what the sinks see does not go
		// back for that. A real step of the wall clock (beyond a millisecond) still shows.
		if (event.timestamp < _lastTimestamp && _lastTimestamp - event.timestamp <= MaxSmoothedStepNanoseconds) {
			event.timestamp = _lastTimestamp;
		}
		_lastTimestamp = event.timestamp;
		if (event.level == TraceRecord::FlushMarker) {
			if (_outputSinceFlush) {
				FlushSinks();
			}
			events.PopFront();
			// Complete the request before contexts may be freed: the counter lives in one.
			chosen->GetFlushCompletionCounter()->fetch_add(1, std::memory_order_acq_rel);
			TraceContextRegistry::Get().RemoveFinished(_contextCache);
			return true;
		}
		if (event.level == std::uint32_t(TraceLevel::Debug) && _backtrace != nullptr) {
			StoreInBacktrace(chosen->GetThreadId(), event);
			events.PopFront();
			return true;
		}
		if (_backtraceReleaseLevel != TraceLevel::Unknown && event.level >= std::uint32_t(_backtraceReleaseLevel) && _backtrace != nullptr) {
			ReleaseBacktrace();
		}
		DispatchToSinks(chosen->GetThreadId(), event);
		events.PopFront();
		return true;
	}

	void TraceLogger::DispatchToSinks(const Containers::String& threadId, const TraceEvent& event)
	{
		const Containers::StringView function = (event.function != nullptr ? Containers::StringView(event.function) : Containers::StringView(""));
		// A sink that formats badly must not feed its own format errors back into itself forever.
		Implementation::SuppressFormatReports suppress;
		for (ITraceSink* sink : _sinks) {
			sink->OnTraceReceived(TraceLevel(event.level), event.timestamp, threadId, function, event.message);
		}
		_outputSinceFlush = true;
	}

	void TraceLogger::FlushSinks()
	{
		_outputSinceFlush = false;
		for (ITraceSink* sink : _sinks) {
			sink->OnTraceFlushed();
		}
	}

	void TraceLogger::StoreInBacktrace(const Containers::String& threadId, TraceEvent& event)
	{
		TraceBacktrace& backtrace = *_backtrace;
		TraceBacktrace::Entry* entry;
		if (backtrace.count < backtrace.capacity) {
			entry = &backtrace.entries[(backtrace.start + backtrace.count) % backtrace.capacity];
			backtrace.count++;
		} else {
			entry = &backtrace.entries[backtrace.start];
			backtrace.start = (backtrace.start + 1) % backtrace.count;
		}
		entry->threadId = threadId;
		entry->event.timestamp = event.timestamp;
		entry->event.function = event.function;
		entry->event.level = event.level;
		entry->event.message = std::move(event.message);
	}

	void TraceLogger::ReleaseBacktrace()
	{
		TraceBacktrace& backtrace = *_backtrace;
		for (std::size_t i = 0; i < backtrace.count; i++) {
			const TraceBacktrace::Entry& entry = backtrace.entries[(backtrace.start + i) % backtrace.count];
			DispatchToSinks(entry.threadId, entry.event);
		}
		backtrace.count = 0;
		backtrace.start = 0;
	}
}
