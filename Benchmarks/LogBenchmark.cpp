// The trace logger beside spdlog's asynchronous logger, both writing to a sink that discards, both
// formatting "record {} of thread {}" on the calling thread:
// - LogCall: the cost of one log call on the calling thread, with 1 and 16 threads logging at once.
//   The CPU column is the caller's CPU time per call; with 16 threads the Time column is wall time
//   divided by all calls of all threads (items_per_second is the total rate). Neither side waits for
//   its backend unless its queue is full: spdlog's is bounded and blocks when full, the trace
//   logger's rings grow instead.
// - Backend: records per second that go from one producer through the backend into the sink,
//   measured until the sink has received the last one.
// Both sides of a line log the same number of records per iteration, so after the run our time is
// printed as a ratio of spdlog's for every line and thread count.

#include <Shared/Base/Log.h>
#include <Shared/Base/TraceLogger.h>

#include "BenchmarkSupport.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
	// Bounded per thread and run: the trace logger keeps unread records, so the iteration count is
	// fixed rather than left to the library.
	constexpr int CallsPerThread = 100000;
	constexpr int BackendRecords = 1000000;

	class DiscardingSink : public Haxel::ITraceSink
	{
	public:
		void OnTraceReceived(Haxel::TraceLevel, std::uint64_t, Haxel::Containers::StringView, Haxel::Containers::StringView, Haxel::Containers::StringView message) override
		{
			benchmark::DoNotOptimize(message.data());
			received.store(received.load(std::memory_order_relaxed) + 1, std::memory_order_release);
		}
		void OnTraceFlushed() override {}

		std::atomic<std::uint64_t> received{0};
	};

	class DiscardingSpdlogSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex>
	{
	public:
		std::atomic<std::uint64_t> received{0};

	protected:
		void sink_it_(const spdlog::details::log_msg& message) override
		{
			benchmark::DoNotOptimize(message.payload.data());
			received.store(received.load(std::memory_order_relaxed) + 1, std::memory_order_release);
		}
		void flush_() override {}
	};

	DiscardingSink g_sink;

	struct Spdlog
	{
		std::shared_ptr<DiscardingSpdlogSink> sink = std::make_shared<DiscardingSpdlogSink>();
		std::shared_ptr<spdlog::details::thread_pool> pool = std::make_shared<spdlog::details::thread_pool>(1 << 18, 1);
		std::shared_ptr<spdlog::async_logger> logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);

		void WaitFor(std::uint64_t count)
		{
			while (sink->received.load(std::memory_order_acquire) < count) {
				std::this_thread::yield();
			}
		}
	};

	Spdlog& spdlogPeer()
	{
		static Spdlog peer;
		return peer;
	}

	void LogCall_Haxel(benchmark::State& state)
	{
		if (state.thread_index() == 0) {
			Haxel::TraceLogger::AddSink(&g_sink);
		}
		int i = 0;
		for (auto _ : state) {
			LOGI("record {} of thread {}", i++, state.thread_index());
		}
		state.SetItemsProcessed(state.iterations());
		if (state.thread_index() == 0) {
			// Drains what is left, outside the timed loop.
			Haxel::TraceLogger::RemoveSink(&g_sink);
		}
	}

	void LogCall_spdlog(benchmark::State& state)
	{
		Spdlog& peer = spdlogPeer();
		std::uint64_t target = 0;
		if (state.thread_index() == 0) {
			target = peer.sink->received.load() + std::uint64_t(state.threads()) * CallsPerThread;
		}
		int i = 0;
		for (auto _ : state) {
			peer.logger->info("record {} of thread {}", i++, state.thread_index());
		}
		state.SetItemsProcessed(state.iterations());
		if (state.thread_index() == 0) {
			peer.WaitFor(target);
		}
	}

	void Backend_Haxel(benchmark::State& state)
	{
		Haxel::TraceLogger::AddSink(&g_sink);
		for (auto _ : state) {
			const std::uint64_t target = g_sink.received.load() + BackendRecords;
			for (int i = 0; i < BackendRecords; i++) {
				LOGI("record {} of the batch", i);
			}
			Haxel::TraceLogger::Flush();
			while (g_sink.received.load(std::memory_order_acquire) < target) {
				std::this_thread::yield();
			}
		}
		state.SetItemsProcessed(state.iterations() * BackendRecords);
		Haxel::TraceLogger::RemoveSink(&g_sink);
	}

	void Backend_spdlog(benchmark::State& state)
	{
		Spdlog& peer = spdlogPeer();
		for (auto _ : state) {
			const std::uint64_t target = peer.sink->received.load() + BackendRecords;
			for (int i = 0; i < BackendRecords; i++) {
				peer.logger->info("record {} of the batch", i);
			}
			peer.WaitFor(target);
		}
		state.SetItemsProcessed(state.iterations() * BackendRecords);
	}
}

BENCHMARK(LogCall_Haxel)->Iterations(CallsPerThread)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(LogCall_spdlog)->Iterations(CallsPerThread)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(Backend_Haxel)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Backend_spdlog)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Haxel", "Haxel time / spdlog time (below 1: Haxel is faster)");
}
