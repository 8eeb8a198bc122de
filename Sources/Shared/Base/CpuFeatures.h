#pragma once

// Processor features read with cpuid and xgetbv.
//
// DetectCpuFeatures() is safe to run from an indirect-function resolver, which the dynamic loader
// calls while it is still relocating the program: it calls no function, reads no global data, is
// instrumented neither by the sanitizers nor for coverage and has no stack protector. Everything
// else should ask GetCpuFeatures(), which detects once and keeps the result.

#include <cstdint>

// For code that runs before relocation is complete (indirect-function resolvers and what they call):
// no sanitizer instrumentation, no coverage instrumentation (its hooks are calls into the runtime),
// no stack protector.
#if defined(__clang__)
#define HX_BEFORE_RELOCATION __attribute__((no_sanitize("address", "undefined", "thread", "coverage"), no_stack_protector))
#elif defined(__GNUC__)
#define HX_BEFORE_RELOCATION __attribute__((no_sanitize("address", "undefined", "thread"), no_sanitize_coverage, no_stack_protector))
#endif

namespace Haxel::Implementation
{
	/** The processor features the string kernels and the trace clock care about. */
	struct CpuFeatures
	{
		// Declared so that it can carry the attributes: unoptimised builds would otherwise call an
		// instrumented out-of-line copy from DetectCpuFeatures().
		[[gnu::always_inline]] HX_BEFORE_RELOCATION constexpr CpuFeatures() noexcept = default;

		bool sse2 = false;
		bool sse3 = false;
		bool ssse3 = false;
		bool sse41 = false;
		bool sse42 = false;
		bool popcnt = false;
		/** The processor has AVX and the system saves XMM and YMM state. */
		bool avx = false;
		bool f16c = false;
		bool fma = false;
		bool avx2 = false;
		bool bmi1 = false;
		bool bmi2 = false;
		/** The processor has AVX-512F and the system saves opmask and ZMM state. */
		bool avx512f = false;
		bool lzcnt = false;
	};

	/** The features detected once for this process. */
	const CpuFeatures& GetCpuFeatures() noexcept;

	namespace CpuId
	{
		struct Registers
		{
			std::uint32_t eax, ebx, ecx, edx;
		};

		[[gnu::always_inline]] HX_BEFORE_RELOCATION static inline Registers Query(std::uint32_t leaf, std::uint32_t subleaf) noexcept
		{
			Registers r;
			__asm__ volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
			return r;
		}

		/** XCR0; only valid to execute when OSXSAVE (leaf 1 ECX bit 27) is set. */
		[[gnu::always_inline]] HX_BEFORE_RELOCATION static inline std::uint64_t ReadXcr0() noexcept
		{
			std::uint32_t low, high;
			__asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
			return (std::uint64_t(high) << 32) | low;
		}

		[[gnu::always_inline]] HX_BEFORE_RELOCATION static inline bool Bit(std::uint32_t value, unsigned bit) noexcept
		{
			return ((value >> bit) & 1u) != 0;
		}
	}

	/**
		Reads the features afresh. Internal linkage and no outside calls, so that a resolver in the same
		translation unit reaches it with a plain relative call before relocation is done.
	*/
	HX_BEFORE_RELOCATION static inline CpuFeatures DetectCpuFeatures() noexcept
	{
		using namespace CpuId;
		CpuFeatures f;
		const std::uint32_t maxLeaf = Query(0, 0).eax;
		if (maxLeaf < 1) {
			return f;
		}
		const Registers leaf1 = Query(1, 0);
		f.sse2 = Bit(leaf1.edx, 26);
		f.sse3 = Bit(leaf1.ecx, 0);
		f.ssse3 = Bit(leaf1.ecx, 9);
		f.sse41 = Bit(leaf1.ecx, 19);
		f.sse42 = Bit(leaf1.ecx, 20);
		f.popcnt = Bit(leaf1.ecx, 23);

		const bool osxsaveAndAvx = Bit(leaf1.ecx, 27) && Bit(leaf1.ecx, 28);
		const std::uint64_t xcr0 = (Bit(leaf1.ecx, 27) ? ReadXcr0() : 0);
		f.avx = osxsaveAndAvx && (xcr0 & 0x6) == 0x6;
		if (f.avx) {
			f.f16c = Bit(leaf1.ecx, 29);
			f.fma = Bit(leaf1.ecx, 12);
			if (maxLeaf >= 7) {
				const Registers leaf7 = Query(7, 0);
				f.avx2 = Bit(leaf7.ebx, 5);
				f.bmi1 = Bit(leaf7.ebx, 3);
				f.bmi2 = Bit(leaf7.ebx, 8);
				f.avx512f = Bit(leaf7.ebx, 16) && (xcr0 & 0xE6) == 0xE6;
			}
		}

		if (Query(0x80000000u, 0).eax >= 0x80000001u) {
			f.lzcnt = Bit(Query(0x80000001u, 0).ecx, 5);
		}
		return f;
	}
}
