// Arrays, small vectors and callables beside their natural peers, registered side by side with the
// same arguments and the same work per iteration; after the run, our time is printed as a ratio of
// each peer's for every line:
// - SmallVector filling its inline room beside absl::InlinedVector and std::vector (no heap for ours),
// - SmallVector growing on the heap, with plain and with string elements, beside std::vector,
// - Array<char> appended byte by byte and in runs beside std::vector<char> and std::string,
// - Function called and moved beside std::function.

#include <Shared/Containers/Array.h>
#include <Shared/Containers/Function.h>
#include <Shared/Containers/SmallVector.h>

#include "BenchmarkSupport.h"

#include <absl/container/inlined_vector.h>
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

using namespace Haxel::Containers;

namespace
{
	template<class Vector>
	void fillInts(benchmark::State& state)
	{
		const int count = int(state.range(0));
		for (auto _ : state) {
			Vector v;
			for (int i = 0; i < count; i++) {
				v.push_back(i);
			}
			benchmark::DoNotOptimize(v.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * count);
	}

	// Inline room: 16 elements, filled to 16.
	void SmallVectorInline_Haxel(benchmark::State& state) { fillInts<SmallVector<int, 16>>(state); }
	void SmallVectorInline_AbslInlinedVector(benchmark::State& state) { fillInts<absl::InlinedVector<int, 16>>(state); }
	void SmallVectorInline_StdVector(benchmark::State& state) { fillInts<std::vector<int>>(state); }
	BENCHMARK(SmallVectorInline_Haxel)->Arg(16);
	BENCHMARK(SmallVectorInline_AbslInlinedVector)->Arg(16);
	BENCHMARK(SmallVectorInline_StdVector)->Arg(16);

	// Heap growth of trivially copyable elements (realloc for ours).
	void SmallVectorHeapInts_Haxel(benchmark::State& state) { fillInts<SmallVector<int, 0>>(state); }
	void SmallVectorHeapInts_StdVector(benchmark::State& state) { fillInts<std::vector<int>>(state); }
	BENCHMARK(SmallVectorHeapInts_Haxel)->Arg(4096);
	BENCHMARK(SmallVectorHeapInts_StdVector)->Arg(4096);

	template<class Vector>
	void fillStrings(benchmark::State& state)
	{
		const int count = int(state.range(0));
		const std::string text(32, 'x');
		for (auto _ : state) {
			Vector v;
			for (int i = 0; i < count; i++) {
				v.push_back(text);
			}
			benchmark::DoNotOptimize(v.data());
		}
		state.SetItemsProcessed(state.iterations() * count);
	}

	// Heap growth of elements moved one by one.
	void SmallVectorHeapStrings_Haxel(benchmark::State& state) { fillStrings<SmallVector<std::string, 0>>(state); }
	void SmallVectorHeapStrings_StdVector(benchmark::State& state) { fillStrings<std::vector<std::string>>(state); }
	BENCHMARK(SmallVectorHeapStrings_Haxel)->Arg(1024);
	BENCHMARK(SmallVectorHeapStrings_StdVector)->Arg(1024);

	// Byte-by-byte appends: the doubling, then half-again, growth of allocator-owned arrays.
	void ArrayAppendBytes_Haxel(benchmark::State& state)
	{
		const int count = int(state.range(0));
		for (auto _ : state) {
			Array<char> a;
			for (int i = 0; i < count; i++) {
				(void)a.append(char(i));
			}
			benchmark::DoNotOptimize(a.data());
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * count);
	}

	template<class Bytes>
	void pushBytes(benchmark::State& state)
	{
		const int count = int(state.range(0));
		for (auto _ : state) {
			Bytes a;
			for (int i = 0; i < count; i++) {
				a.push_back(char(i));
			}
			benchmark::DoNotOptimize(a.data());
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * count);
	}
	void ArrayAppendBytes_StdVector(benchmark::State& state) { pushBytes<std::vector<char>>(state); }
	void ArrayAppendBytes_StdString(benchmark::State& state) { pushBytes<std::string>(state); }
	BENCHMARK(ArrayAppendBytes_Haxel)->Arg(64)->Arg(65536);
	BENCHMARK(ArrayAppendBytes_StdVector)->Arg(64)->Arg(65536);
	BENCHMARK(ArrayAppendBytes_StdString)->Arg(64)->Arg(65536);

	// Runs of 16 bytes, as text is gathered (the text before a match, its replacement, ...).
	void ArrayAppendRuns_Haxel(benchmark::State& state)
	{
		const int count = int(state.range(0));
		const char run[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
		for (auto _ : state) {
			Array<char> a;
			for (int i = 0; i < count; i += 16) {
				(void)a.append(ArrayView<const char>(run));
			}
			benchmark::DoNotOptimize(a.data());
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * count);
	}
	void ArrayAppendRuns_StdVector(benchmark::State& state)
	{
		const int count = int(state.range(0));
		const char run[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
		for (auto _ : state) {
			std::vector<char> a;
			for (int i = 0; i < count; i += 16) {
				a.insert(a.end(), std::begin(run), std::end(run));
			}
			benchmark::DoNotOptimize(a.data());
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * count);
	}
	BENCHMARK(ArrayAppendRuns_Haxel)->Arg(65536);
	BENCHMARK(ArrayAppendRuns_StdVector)->Arg(65536);

	template<class F>
	void callFunction(benchmark::State& state)
	{
		int offset = 3;
		F f([&offset](int v) { return v + offset; });
		int sum = 0;
		for (auto _ : state) {
			benchmark::DoNotOptimize(f);
			sum += f(sum & 7);
		}
		benchmark::DoNotOptimize(sum);
		state.SetItemsProcessed(state.iterations());
	}
	void FunctionCall_Haxel(benchmark::State& state) { callFunction<Function<int(int)>>(state); }
	void FunctionCall_StdFunction(benchmark::State& state) { callFunction<std::function<int(int)>>(state); }
	BENCHMARK(FunctionCall_Haxel);
	BENCHMARK(FunctionCall_StdFunction);

	// Making and moving a callable whose state needs destruction (heap-held in both).
	template<class F>
	void makeAndMove(benchmark::State& state)
	{
		const std::string text(40, 'y');
		for (auto _ : state) {
			F f([text](int v) { return int(text.size()) + v; });
			F moved(std::move(f));
			benchmark::DoNotOptimize(moved(1));
		}
		state.SetItemsProcessed(state.iterations());
	}
	void FunctionMakeAndMove_Haxel(benchmark::State& state) { makeAndMove<Function<int(int)>>(state); }
	void FunctionMakeAndMove_StdFunction(benchmark::State& state) { makeAndMove<std::function<int(int)>>(state); }
	BENCHMARK(FunctionMakeAndMove_Haxel);
	BENCHMARK(FunctionMakeAndMove_StdFunction);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Haxel", "Haxel time / peer time (below 1: Haxel is faster)");
}
