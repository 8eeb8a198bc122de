// Strings and string kernels beside their natural peers, in pairs registered side by side with the
// same arguments: String beside std::string, the dispatched character search beside glibc's memchr,
// the dispatched case-insensitive comparison beside strncasecmp. Each pair does the same work per
// iteration; after the run, our time is printed as a ratio of the peer's for every line and size.
// The search and comparison also run each kernel variant the processor supports, shown in the table
// only.

#include <Shared/Base/CpuFeatures.h>
#include <Shared/Containers/String.h>
#include <Shared/Containers/StringKernels.h>
#include <Shared/Containers/StringUtils.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <strings.h>

#include <cctype>

#include <cstring>
#include <string>
#include <vector>

using namespace Haxel::Containers;

namespace
{
	// Repeats a 40-character phrase until it reaches the wanted size, then cuts it: for 64, two
	// appends give 80 characters and resize keeps the first 64. Size 0 gives an empty string.
	// Other benchmarks rely on the content: it mixes upper and lower case, has no '#' and has no
	// null characters.
	std::string textOfLength(std::size_t size)
	{
		std::string text;
		while (text.size() < size) {
			text += "Content-Type: Text/Plain; Charset=UTF-8 ";
		}
		text.resize(size);
		return text;
	}

	// ---- Construction and comparison --------------------------------------------------------

	void StringConstruct_Haxel(benchmark::State& state)
	{
		const std::string source = textOfLength(std::size_t(state.range(0)));
		for (auto _ : state) {
			String s(source.data(), source.size());
			// Handing out the pointer and then clobbering memory makes the compiler treat the
			// characters as read, so it can't drop the construction as dead code. The destructor
			// also runs inside the loop, so its cost is part of the measured time.
			benchmark::DoNotOptimize(s.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations());
	}

	void StringConstruct_Std(benchmark::State& state)
	{
		const std::string source = textOfLength(std::size_t(state.range(0)));
		for (auto _ : state) {
			std::string s(source.data(), source.size());
			benchmark::DoNotOptimize(s.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations());
	}

	void StringCopy_Haxel(benchmark::State& state)
	{
		// Built once, outside the timed loop, so only the copy is measured. Going through c_str()
		// keeps the full length because the text has no null characters.
		const String source = String(textOfLength(std::size_t(state.range(0))).c_str());
		for (auto _ : state) {
			String s(source);
			benchmark::DoNotOptimize(s.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations());
	}

	void StringCopy_Std(benchmark::State& state)
	{
		const std::string source = textOfLength(std::size_t(state.range(0)));
		for (auto _ : state) {
			std::string s(source);
			benchmark::DoNotOptimize(s.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations());
	}

	void StringEquals_Haxel(benchmark::State& state)
	{
		const std::string text = textOfLength(std::size_t(state.range(0)));
		// Equal contents, so no differing byte can end the comparison early.
		const String a(text.c_str()), b(text.c_str());
		for (auto _ : state) {
			benchmark::DoNotOptimize(a == b);
		}
		// Throughput counts the text length once per iteration, although two texts are read: 1,000
		// iterations at 1024 give 1,024,000 bytes.
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}

	void StringEquals_Std(benchmark::State& state)
	{
		// `b` is initialised from the already constructed `a` and owns its own buffer, so the two
		// have equal contents at different addresses.
		const std::string a = textOfLength(std::size_t(state.range(0))), b = a;
		for (auto _ : state) {
			benchmark::DoNotOptimize(a == b);
		}
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}

	void StringLess_Haxel(benchmark::State& state)
	{
		const std::string text = textOfLength(std::size_t(state.range(0)));
		const String a(text.c_str()), b(text.c_str());
		for (auto _ : state) {
			// For equal texts the answer is false, and that is known only once the whole length
			// has been compared.
			benchmark::DoNotOptimize(a < b);
		}
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}

	void StringLess_Std(benchmark::State& state)
	{
		const std::string a = textOfLength(std::size_t(state.range(0))), b = a;
		for (auto _ : state) {
			benchmark::DoNotOptimize(a < b);
		}
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}

	// ---- Character search -------------------------------------------------------------------

	// The searched character is the last byte, so the whole text is scanned.
	template<class Find>
	void runFind(benchmark::State& state, Find find)
	{
		std::string text = textOfLength(std::size_t(state.range(0)));
		// The phrase has no '#', so the only match is at size - 1, for example index 7 for size 8.
		// back() needs a non-empty text; the smallest size registered for the search is 8.
		text.back() = '#';
		for (auto _ : state) {
			// Letting the pointer escape makes the compiler assume the characters may have
			// changed, so it has to search again in each iteration instead of reusing one result.
			benchmark::DoNotOptimize(text.data());
			benchmark::DoNotOptimize(find(text.data(), text.size(), '#'));
		}
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}

	void FindCharacter_Haxel(benchmark::State& state)
	{
		runFind(state, Implementation::stringFindCharacter);
	}

	void FindCharacter_Memchr(benchmark::State& state)
	{
		// memchr takes the character before the size, so the lambda swaps the arguments into the
		// order runFind uses.
		runFind(state, [](const char* data, std::size_t size, char c) { return std::memchr(data, c, size); });
	}

	void FindCharacter_Variant(benchmark::State& state, Implementation::StringKernelVariant variant, bool supported)
	{
		// Must come before the kernel is run: executing instructions the processor lacks would end
		// the whole program. Returning here leaves the benchmark registered but marked with the
		// message.
		if (!supported) {
			state.SkipWithError("The processor lacks this variant");
			return;
		}
		runFind(state, Implementation::findCharacterKernel(variant));
	}

	// ---- Case-insensitive comparison --------------------------------------------------------

	// Equal texts in different case, so the whole length is compared.
	template<class Compare>
	void runEqualsIgnoreCase(benchmark::State& state, Compare compare)
	{
		const std::string a = textOfLength(std::size_t(state.range(0)));
		std::string b = a;
		for (char& c : b) {
			// ASCII upper and lower case letters are 0x20 apart: 'C' (0x43) becomes 'c' (0x63) and
			// 'o' becomes 'O'. Digits, spaces and punctuation stay as they are, so the texts
			// differ in every letter yet still match when case is ignored.
			c = (c >= 'a' && c <= 'z') ? char(c - 0x20) : (c >= 'A' && c <= 'Z') ? char(c + 0x20) : c;
		}
		for (auto _ : state) {
			benchmark::DoNotOptimize(compare(a.data(), b.data(), a.size()));
		}
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}

	void EqualsIgnoreCase_Haxel(benchmark::State& state)
	{
		runEqualsIgnoreCase(state, [](const char* a, const char* b, std::size_t size) {
			return StringUtils::equalsIgnoreCase(a, b, size);
		});
	}

	void EqualsIgnoreCase_Strncasecmp(benchmark::State& state)
	{
		// strncasecmp would stop at a null character, but the text has none, so it covers the full
		// size. Comparing with 0 turns its ordering result into the same yes or no answer as the
		// peer's.
		runEqualsIgnoreCase(state, [](const char* a, const char* b, std::size_t size) { return strncasecmp(a, b, size) == 0; });
	}

	void EqualsIgnoreCase_Variant(benchmark::State& state, Implementation::StringKernelVariant variant, bool supported)
	{
		if (!supported) {
			state.SkipWithError("The processor lacks this variant");
			return;
		}
		runEqualsIgnoreCase(state, Implementation::equalsIgnoreCaseKernel(variant));
	}

	// ---- Case conversion --------------------------------------------------------------------

	void Lowercase_Haxel(benchmark::State& state)
	{
		std::string text = textOfLength(std::size_t(state.range(0)));
		for (auto _ : state) {
			// The text is not restored between iterations, so from the second one on the input is
			// already lowercase. The tolower loop below works under the same condition, which
			// keeps the pair comparable.
			StringUtils::lowercaseInPlace(text.data(), text.size());
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}

	void Lowercase_Tolower(benchmark::State& state)
	{
		std::string text = textOfLength(std::size_t(state.range(0)));
		for (auto _ : state) {
			for (char& c : text) {
				// tolower is undefined for negative values other than EOF, and char may be signed,
				// hence the cast to unsigned char first.
				c = char(std::tolower(static_cast<unsigned char>(c)));
			}
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}

	// Returns a dummy int only so that it can initialise a constant and thereby run before main. A
	// pair shares the name before the underscore and the size; the variants use a slash instead.
	int registerAll()
	{
		using Implementation::StringKernelVariant;
		const auto& f = Haxel::Implementation::GetCpuFeatures();

		for (long size : {10, 20, 64}) {
			benchmark::RegisterBenchmark("StringConstruct_Haxel", StringConstruct_Haxel)->Arg(size);
			benchmark::RegisterBenchmark("StringConstruct_std::string", StringConstruct_Std)->Arg(size);
		}
		for (long size : {10, 20, 64}) {
			benchmark::RegisterBenchmark("StringCopy_Haxel", StringCopy_Haxel)->Arg(size);
			benchmark::RegisterBenchmark("StringCopy_std::string", StringCopy_Std)->Arg(size);
		}
		for (long size : {10, 64, 1024}) {
			benchmark::RegisterBenchmark("StringEquals_Haxel", StringEquals_Haxel)->Arg(size);
			benchmark::RegisterBenchmark("StringEquals_std::string", StringEquals_Std)->Arg(size);
			benchmark::RegisterBenchmark("StringLess_Haxel", StringLess_Haxel)->Arg(size);
			benchmark::RegisterBenchmark("StringLess_std::string", StringLess_Std)->Arg(size);
		}
		// 33 and 129 are one past 32 and 128, so a kernel working in blocks of 16 or 32 bytes is
		// left with a one-byte remainder.
		for (long size : {8, 16, 33, 64, 129, 256, 4096}) {
			benchmark::RegisterBenchmark("FindCharacter_Haxel", FindCharacter_Haxel)->Arg(size);
			benchmark::RegisterBenchmark("FindCharacter_memchr", FindCharacter_Memchr)->Arg(size);
			// The arguments after the function are bound now and passed on after the state, so
			// processor support is decided once, at registration.
			benchmark::RegisterBenchmark("FindCharacter/Vector16", FindCharacter_Variant, StringKernelVariant::Vector16, f.bmi1)->Arg(size);
			benchmark::RegisterBenchmark("FindCharacter/Vector32", FindCharacter_Variant, StringKernelVariant::Vector32, f.avx2 && f.bmi1)->Arg(size);
		}
		for (long size : {8, 16, 33, 64, 129, 256, 4096}) {
			benchmark::RegisterBenchmark("EqualsIgnoreCase_Haxel", EqualsIgnoreCase_Haxel)->Arg(size);
			benchmark::RegisterBenchmark("EqualsIgnoreCase_strncasecmp", EqualsIgnoreCase_Strncasecmp)->Arg(size);
			// The scalar variant is registered as supported on every processor, so it is never
			// skipped.
			benchmark::RegisterBenchmark("EqualsIgnoreCase/Scalar", EqualsIgnoreCase_Variant, StringKernelVariant::Scalar, true)->Arg(size);
			benchmark::RegisterBenchmark("EqualsIgnoreCase/Vector16", EqualsIgnoreCase_Variant, StringKernelVariant::Vector16, f.sse2)->Arg(size);
		}
		for (long size : {16, 256, 4096}) {
			benchmark::RegisterBenchmark("Lowercase_Haxel", Lowercase_Haxel)->Arg(size);
			benchmark::RegisterBenchmark("Lowercase_tolower", Lowercase_Tolower)->Arg(size);
		}
		return 0;
	}

	// Its initialisation performs the registration; the value itself is not used. Removing it
	// would leave main with no benchmarks to run.
	[[maybe_unused]] const int registered = registerAll();
}

int main(int argc, char** argv)
{
	// The result becomes the exit code. A ratio of 0.5 means half the peer's time.
	return Benchmarks::RunWithRatios(argc, argv, "Haxel", "Haxel time / peer time (below 1: Haxel is faster)");
}
