// Arrays, small vectors and callables beside their natural peers, registered side by side with the
// same arguments so the ratio reads off adjacent lines:
// - SmallVector filling its inline room beside absl::InlinedVector and std::vector (no heap for ours),
// - SmallVector growing on the heap, with plain and with string elements, beside std::vector,
// - Array<char> appended byte by byte and in runs beside std::vector<char> and std::string,
// - Function called and moved beside std::function.

#include <Shared/Containers/Array.h>
#include <Shared/Containers/Function.h>
#include <Shared/Containers/SmallVector.h>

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
	void SmallVectorInline(benchmark::State& state) { fillInts<SmallVector<int, 16>>(state); }
	void AbslInlinedVectorInline(benchmark::State& state) { fillInts<absl::InlinedVector<int, 16>>(state); }
	void StdVectorSmall(benchmark::State& state) { fillInts<std::vector<int>>(state); }
	BENCHMARK(SmallVectorInline)->Arg(16);
	BENCHMARK(AbslInlinedVectorInline)->Arg(16);
	BENCHMARK(StdVectorSmall)->Arg(16);

	// Heap growth of trivially copyable elements (realloc for ours).
	void SmallVectorHeapInts(benchmark::State& state) { fillInts<SmallVector<int, 0>>(state); }
	void StdVectorHeapInts(benchmark::State& state) { fillInts<std::vector<int>>(state); }
	BENCHMARK(SmallVectorHeapInts)->Arg(4096);
	BENCHMARK(StdVectorHeapInts)->Arg(4096);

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
	void SmallVectorHeapStrings(benchmark::State& state) { fillStrings<SmallVector<std::string, 0>>(state); }
	void StdVectorHeapStrings(benchmark::State& state) { fillStrings<std::vector<std::string>>(state); }
	BENCHMARK(SmallVectorHeapStrings)->Arg(1024);
	BENCHMARK(StdVectorHeapStrings)->Arg(1024);

	// Byte-by-byte appends: the doubling, then half-again, growth of allocator-owned arrays.
	void ArrayAppendBytes(benchmark::State& state)
	{
		const int count = int(state.range(0));
		for (auto _ : state) {
			Array<char> a;
			for (int i = 0; i < count; i++) {
				a.append(char(i));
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
	void StdVectorPushBytes(benchmark::State& state) { pushBytes<std::vector<char>>(state); }
	void StdStringPushBytes(benchmark::State& state) { pushBytes<std::string>(state); }
	BENCHMARK(ArrayAppendBytes)->Arg(64)->Arg(65536);
	BENCHMARK(StdVectorPushBytes)->Arg(64)->Arg(65536);
	BENCHMARK(StdStringPushBytes)->Arg(64)->Arg(65536);

	// Runs of 16 bytes, as text is gathered (the text before a match, its replacement, ...).
	void ArrayAppendRuns(benchmark::State& state)
	{
		const int count = int(state.range(0));
		const char run[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
		for (auto _ : state) {
			Array<char> a;
			for (int i = 0; i < count; i += 16) {
				a.append(ArrayView<const char>(run));
			}
			benchmark::DoNotOptimize(a.data());
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * count);
	}
	void StdVectorInsertRuns(benchmark::State& state)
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
	BENCHMARK(ArrayAppendRuns)->Arg(65536);
	BENCHMARK(StdVectorInsertRuns)->Arg(65536);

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
	void FunctionCall(benchmark::State& state) { callFunction<Function<int(int)>>(state); }
	void StdFunctionCall(benchmark::State& state) { callFunction<std::function<int(int)>>(state); }
	BENCHMARK(FunctionCall);
	BENCHMARK(StdFunctionCall);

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
	void FunctionMakeAndMove(benchmark::State& state) { makeAndMove<Function<int(int)>>(state); }
	void StdFunctionMakeAndMove(benchmark::State& state) { makeAndMove<std::function<int(int)>>(state); }
	BENCHMARK(FunctionMakeAndMove);
	BENCHMARK(StdFunctionMakeAndMove);
}
