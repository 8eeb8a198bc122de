// The five processor-dispatched text operations: a scalar implementation that defines the result,
// a 16-byte vector one and a 32-byte vector one, and the GNU indirect-function resolvers that bind
// each entry point once, while the dynamic loader relocates the program.
//
// Resolver rules (the loader runs them before relocation is complete, before any constructor):
// they call only functions of this translation unit with internal linkage (plain relative calls),
// read no global data (no tables of function pointers, which would need relocations themselves),
// and are neither sanitizer- or coverage-instrumented nor stack-protected (HX_BEFORE_RELOCATION).
// The resolvers themselves have external but hidden names: an ifunc must name a function that the
// compiler emits (clang drops unreferenced internal ones), and hidden keeps them out of the
// dynamic symbol table, so nothing outside the program can bind to them.
//
// Shape of the vector implementations (V = 16 or 32): below V bytes a 32-byte implementation
// defers to the 16-byte one, which works byte by byte (the comparison: 8-byte words). From V bytes
// up: one unaligned vector at the start, aligned vectors from the first aligned address after the
// start while a whole vector fits, one unaligned vector ending exactly at the end when the aligned
// part stopped short of it. No access ever leaves [data, data + size). The last vector overlaps
// bytes already handled, which is harmless: case conversion and replacement give the same bytes
// when applied twice, and the search found nothing in the overlapped bytes.

#include "Shared/Containers/StringKernels.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/Containers/StringView.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// The target attributes enable extra instructions for a single function, so the rest of the file
// keeps the baseline instruction set and can run on a processor without them.
#define HX_TARGET_SSE41 __attribute__((target("sse4.1")))
#define HX_TARGET_BMI __attribute__((target("bmi")))
// Lists bmi besides avx2 because the 32-byte search uses tzcnt. AVX2 includes SSE4.1, so functions
// marked this way can also inline the SSE4.1 and BMI helpers: a callee is only inlined into a
// caller whose target covers its own.
#define HX_TARGET_AVX2 __attribute__((target("avx2,bmi")))
#define HX_RESOLVER __attribute__((visibility("hidden")))

namespace Haxel::Containers::Implementation
{
	namespace
	{
		using Haxel::Implementation::CpuFeatures;

		/** The first V-aligned address after `data` (char or const char). */
		template<std::size_t V, class C>
		inline C* firstAlignedAfter(C* data) noexcept
		{
			// The result lies 1 to V bytes past `data`, even when `data` is aligned: for V = 16,
			// 0x1003 gives 0x1010 and 0x1000 also gives 0x1010. One unaligned vector at `data`
			// therefore covers every byte skipped, and with size >= V the result is never past the
			// end.
			return reinterpret_cast<C*>((reinterpret_cast<std::uintptr_t>(data) + V) & ~std::uintptr_t(V - 1));
		}

		// ---- Scalar ---------------------------------------------------------------------------

		void lowercaseScalar(char* data, std::size_t size)
		{
			for (std::size_t i = 0; i < size; i++) {
				const unsigned char b = static_cast<unsigned char>(data[i]);
				// The cast back to unsigned char makes one comparison test both bounds: 'Z' gives
				// 25 and passes, '[' gives 26 and fails, and '@' wraps to 255 and fails.
				if (static_cast<unsigned char>(b - 'A') < 26) {
					data[i] = static_cast<char>(b + 0x20);
				}
			}
		}

		void uppercaseScalar(char* data, std::size_t size)
		{
			for (std::size_t i = 0; i < size; i++) {
				const unsigned char b = static_cast<unsigned char>(data[i]);
				if (static_cast<unsigned char>(b - 'a') < 26) {
					data[i] = static_cast<char>(b - 0x20);
				}
			}
		}

		// Copies `b` into all eight bytes of a word: 0x20 gives 0x2020202020202020. No product
		// byte exceeds 0xFF, so nothing carries into its neighbour.
		constexpr std::uint64_t Bytes(std::uint8_t b) noexcept
		{
			return std::uint64_t(b) * 0x0101010101010101ull;
		}

		// Eight byte pairs at once: every differing byte must differ only in bit 5 and, with bit 5
		// set, be in 'a'-'z'.
		inline bool wordEqualsIgnoreCase(std::uint64_t x, std::uint64_t y) noexcept
		{
			const std::uint64_t diff = x ^ y;
			if (diff == 0) {
				return true;
			}
			// A difference in a bit other than bit 5 cannot be a case difference. Past this test
			// `diff` holds only 0x20 or 0 in each byte, which the shift further down relies on.
			if ((diff & ~Bytes(0x20)) != 0) {
				return false;
			}
			const std::uint64_t high = Bytes(0x80);
			// Setting bit 5 gives the same value from `x` or from `y` wherever they differ only in
			// that bit, so testing `x` alone is enough.
			const std::uint64_t lowered = x | Bytes(0x20);
			// Bit 7 is cleared so the additions below stay inside their byte. Bytes that had it
			// set are excluded again when `letter` is formed.
			const std::uint64_t low7 = lowered & Bytes(0x7F);
			// High bit of each byte: low7 >= 'a', low7 >= 'z' + 1 (no carries: low7 < 0x80, addend < 0x80).
			const std::uint64_t atLeastA = (low7 + Bytes(0x80 - 'a')) & high;
			// The addend is 5: 'z' (0x7A) becomes 0x7F and leaves the high bit clear, '{' (0x7B)
			// becomes 0x80 and sets it. The addend for 'a' is 0x1F, which takes 0x61 exactly to
			// 0x80.
			const std::uint64_t pastZ = (low7 + Bytes(0x80 - 'z' - 1)) & high;
			// `~lowered` rejects bytes from 0x80 up. Without it 0xC1 would count as a letter,
			// since it lowers to 0xE1 and its low seven bits are those of 'a'.
			const std::uint64_t letter = atLeastA & ~pastZ & ~lowered & high;
			// Moves bit 5 of each byte to bit 7, where `letter` has its flags. No other bits are
			// set in `diff`, so none cross into the next byte.
			const std::uint64_t differing = (diff << 2) & high;
			// Every differing byte must be a letter. '@' (0x40) and '`' (0x60) also differ only in
			// 0x20, but 0x60 + 0x1F is 0x7F, so they are not flagged as letters and the words are
			// unequal.
			return (differing & ~letter) == 0;
		}

		inline std::uint64_t loadWord(const char* data) noexcept
		{
			std::uint64_t word;
			// A copy rather than a pointer cast, because `data` may have any alignment and reading
			// chars through a uint64_t pointer would break the aliasing rules.
			std::memcpy(&word, data, 8);
			return word;
		}

		// Loads fewer than 8 bytes without reading past them. The unused bytes are zero in both
		// words of a comparison, so they count as equal. `size` must not exceed 8.
		inline std::uint64_t loadPartialWord(const char* data, std::size_t size) noexcept
		{
			std::uint64_t word = 0;
			if (size != 0) {
				std::memcpy(&word, data, size);
			}
			return word;
		}

		// Compares whole 8-byte words, then one partial word: 11 bytes take one full word and one
		// of 3 bytes. Also serves the vector comparisons for sizes below 16; being inlined, it is
		// compiled for the instruction set of each caller.
		[[gnu::always_inline]] inline bool equalsIgnoreCaseWords(const char* a, const char* b, std::size_t size)
		{
			std::size_t i = 0;
			for (; i + 8 <= size; i += 8) {
				if (!wordEqualsIgnoreCase(loadWord(a + i), loadWord(b + i))) {
					return false;
				}
			}
			const std::size_t rest = size - i;
			return rest == 0 || wordEqualsIgnoreCase(loadPartialWord(a + i, rest), loadPartialWord(b + i, rest));
		}

		bool equalsIgnoreCaseScalar(const char* a, const char* b, std::size_t size)
		{
			return equalsIgnoreCaseWords(a, b, size);
		}

		[[gnu::always_inline]] inline void replaceBytes(char* data, std::size_t size, char search, char replacement)
		{
			for (std::size_t i = 0; i < size; i++) {
				if (data[i] == search) {
					data[i] = replacement;
				}
			}
		}

		void replaceScalar(char* data, std::size_t size, char search, char replacement)
		{
			replaceBytes(data, size, search, replacement);
		}

		const char* findCharacterScalar(const char* data, std::size_t size, char c)
		{
			// memchr needs a valid pointer even for a length of zero, so an empty range does not
			// reach it.
			if (size == 0) {
				return nullptr;
			}
			return static_cast<const char*>(std::memchr(data, static_cast<unsigned char>(c), size));
		}

		// ---- 16-byte vectors ------------------------------------------------------------------

		// Adds `delta` to every lane whose byte minus `first`, as an unsigned byte, is below 26.
		inline __m128i shiftLetters16(__m128i v, char first, char delta) noexcept
		{
			// Lane subtraction wraps, so bytes below `first` become large unsigned offsets and
			// fail the range test, as in the scalar code.
			const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(first));
			// SSE2 has no unsigned "less than" for bytes, so the test is min(offset, 25) ==
			// offset. Offset 25 ('Z' for 'A') stays 25 and passes; offset 26 ('[') becomes 25 and
			// fails.
			const __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(25)), offset);
			// The mask is all ones or all zeros per lane, so the AND leaves either `delta` or 0 to
			// add.
			return _mm_add_epi8(v, _mm_and_si128(inRange, _mm_set1_epi8(delta)));
		}

		// `First` and `Delta` are compile-time constants: 'A' with 0x20 lowers, 'a' with -0x20
		// raises. A converted letter falls outside the range starting at `First`, which is why an
		// overlapping second pass leaves it alone.
		template<char First, char Delta>
		[[gnu::always_inline]] inline void convertCase16(char* data, std::size_t size) noexcept
		{
			if (size < 16) {
				for (std::size_t i = 0; i < size; i++) {
					// The subtraction is done in int, so the cast back to a byte is what makes
					// values below `First` wrap to large numbers and fail.
					if (static_cast<unsigned char>(data[i] - First) < 26) {
						data[i] = static_cast<char>(data[i] + Delta);
					}
				}
				return;
			}
			char* const end = data + size;
			// With `data` at 0x1003 and size 40 the end is 0x102B. This vector covers
			// 0x1003-0x1012, the aligned loop handles 0x1010-0x101F, and the closing vector covers
			// 0x101B-0x102A.
			_mm_storeu_si128(reinterpret_cast<__m128i*>(data), shiftLetters16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), First, Delta));
			char* p = firstAlignedAfter<16>(data);
			// `p` starts no later than `end` and advances only while a whole vector remains, so
			// the difference is never negative. The loop must use aligned addresses:
			// _mm_store_si128 faults on others.
			for (; end - p >= 16; p += 16) {
				__m128i* at = reinterpret_cast<__m128i*>(p);
				_mm_store_si128(at, shiftLetters16(_mm_load_si128(at), First, Delta));
			}
			// Equal pointers mean the aligned loop finished exactly at the end. Otherwise 1 to 15
			// bytes remain, and stepping back from `end` stays in range because size is at least
			// 16.
			if (p != end) {
				__m128i* at = reinterpret_cast<__m128i*>(end - 16);
				_mm_storeu_si128(at, shiftLetters16(_mm_loadu_si128(at), First, Delta));
			}
		}

		void lowercaseSse2(char* data, std::size_t size)
		{
			convertCase16<'A', 0x20>(data, size);
		}

		void uppercaseSse2(char* data, std::size_t size)
		{
			// Adding -0x20 to a byte lane takes 'a' (0x61) to 'A' (0x41).
			convertCase16<'a', -0x20>(data, size);
		}

		// All-ones in the lanes that pass: equal bytes, or the same letter in the other case (the
		// bytes differ only in 0x20 and the one with 0x20 set is in 'a'-'z').
		inline __m128i acceptedLanes16(__m128i a, __m128i b) noexcept
		{
			const __m128i equal = _mm_cmpeq_epi8(a, b);
			// Marks lanes that differ in bit 5 and nothing else. Given that, `a | 0x20` equals `b
			// | 0x20`, so the letter test needs only `a`.
			const __m128i caseBit = _mm_cmpeq_epi8(_mm_xor_si128(a, b), _mm_set1_epi8(0x20));
			// (a | 0x20) - 'a' below 26 as unsigned, tested as signed after moving the range to -128.
			const __m128i shifted = _mm_add_epi8(_mm_or_si128(a, _mm_set1_epi8(0x20)), _mm_set1_epi8(char(-128 - 'a')));
			// SSE2 compares bytes only as signed. After the shift 'a' is -128 and 'z' is -103,
			// both below the limit of -102; '{' is exactly -102 and fails, and '`' wraps to 127
			// and fails.
			const __m128i letter = _mm_cmpgt_epi8(_mm_set1_epi8(char(-128 + 26)), shifted);
			// `letter` alone proves nothing about `b`, so it counts only where `caseBit` holds.
			// Non-letters pass only through `equal`.
			return _mm_or_si128(equal, _mm_and_si128(caseBit, letter));
		}

		inline bool allLanes16(__m128i lanes) noexcept
		{
			// movemask collects the top bit of each of the 16 lanes, so 0xFFFF means that every
			// lane was accepted.
			return _mm_movemask_epi8(lanes) == 0xFFFF;
		}

		inline __m128i load16(const char* p) noexcept
		{
			return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
		}

		[[gnu::always_inline]] inline bool equalsIgnoreCase16(const char* a, const char* b, std::size_t size)
		{
			if (size < 16) {
				return equalsIgnoreCaseWords(a, b, size);
			}
			// Checks the unaligned head before any loop, so strings that differ early return after
			// one vector.
			if (!allLanes16(acceptedLanes16(load16(a), load16(b)))) {
				return false;
			}
			// Aligned on `a`; `b` is read unaligned at the same offsets. Four vectors per test.
			const char* const end = a + size;
			const char* p = firstAlignedAfter<16>(a);
			for (; end - p >= 64; p += 64) {
				const __m128i* at = reinterpret_cast<const __m128i*>(p);
				// `p - a` is the offset common to both strings. Only `a` is known to be aligned at
				// it, so `b` needs the unaligned load.
				const __m128i ok0 = acceptedLanes16(_mm_load_si128(at), load16(b + (p - a)));
				const __m128i ok1 = acceptedLanes16(_mm_load_si128(at + 1), load16(b + (p - a) + 16));
				const __m128i ok2 = acceptedLanes16(_mm_load_si128(at + 2), load16(b + (p - a) + 32));
				const __m128i ok3 = acceptedLanes16(_mm_load_si128(at + 3), load16(b + (p - a) + 48));
				// The AND keeps a lane set only if it was accepted in all four vectors, so a
				// single test covers 64 bytes.
				if (!allLanes16(_mm_and_si128(_mm_and_si128(ok0, ok1), _mm_and_si128(ok2, ok3)))) {
					return false;
				}
			}
			for (; end - p >= 16; p += 16) {
				if (!allLanes16(acceptedLanes16(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), load16(b + (p - a))))) {
					return false;
				}
			}
			if (p != end) {
				// Both loads start at offset size - 16, so the lanes still pair bytes of equal
				// index.
				return allLanes16(acceptedLanes16(load16(end - 16), load16(b + size - 16)));
			}
			return true;
		}

		HX_TARGET_SSE41 inline __m128i blendReplace16(__m128i v, __m128i search, __m128i replacement) noexcept
		{
			// The blend takes `replacement` where the top bit of the mask lane is set, which is
			// each lane equal to `search`. This instruction is what raises the requirement from
			// SSE2 to SSE4.1.
			return _mm_blendv_epi8(v, replacement, _mm_cmpeq_epi8(v, search));
		}

		// Inlined into both the SSE4.1 and the AVX2 implementation. Only the 64-byte loop skips
		// writing when nothing matches; the first, single and last vectors are stored regardless,
		// so the range must be writable even without a match.
		[[gnu::always_inline]] HX_TARGET_SSE41 inline void replace16(char* data, std::size_t size, char search, char replacement)
		{
			if (size < 16) {
				replaceBytes(data, size, search, replacement);
				return;
			}
			const __m128i s = _mm_set1_epi8(search);
			const __m128i r = _mm_set1_epi8(replacement);
			char* const end = data + size;
			_mm_storeu_si128(reinterpret_cast<__m128i*>(data), blendReplace16(load16(data), s, r));
			char* p = firstAlignedAfter<16>(data);
			for (; end - p >= 64; p += 64) {
				__m128i* at = reinterpret_cast<__m128i*>(p);
				const __m128i v0 = _mm_load_si128(at), v1 = _mm_load_si128(at + 1), v2 = _mm_load_si128(at + 2), v3 = _mm_load_si128(at + 3);
				const __m128i m0 = _mm_cmpeq_epi8(v0, s), m1 = _mm_cmpeq_epi8(v1, s), m2 = _mm_cmpeq_epi8(v2, s), m3 = _mm_cmpeq_epi8(v3, s);
				// Text without the character is only read.
				if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3))) != 0) {
					// One match anywhere in the block stores all four vectors. Those without a
					// match write back the values just loaded.
					_mm_store_si128(at, _mm_blendv_epi8(v0, r, m0));
					_mm_store_si128(at + 1, _mm_blendv_epi8(v1, r, m1));
					_mm_store_si128(at + 2, _mm_blendv_epi8(v2, r, m2));
					_mm_store_si128(at + 3, _mm_blendv_epi8(v3, r, m3));
				}
			}
			for (; end - p >= 16; p += 16) {
				__m128i* at = reinterpret_cast<__m128i*>(p);
				_mm_store_si128(at, blendReplace16(_mm_load_si128(at), s, r));
			}
			if (p != end) {
				_mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16), blendReplace16(load16(end - 16), s, r));
			}
		}

		// Index of the lowest set bit. `mask` must be nonzero: tzcnt gives 32 for zero, which
		// would point beyond the vector. Each caller has established this first.
		HX_TARGET_BMI inline unsigned firstBit(unsigned mask) noexcept
		{
			return _tzcnt_u32(mask);
		}

		// Bit i of the result stands for p[i]: a single match at p[5] gives 0x20, from which
		// firstBit returns 5.
		HX_TARGET_BMI inline unsigned match16(const char* p, __m128i c) noexcept
		{
			return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), c)));
		}

		// Gives the first occurrence or null. Vectors are examined strictly from start to end and
		// the lowest bit is taken in each, so changing the order would return a later match.
		[[gnu::always_inline]] HX_TARGET_BMI inline const char* findCharacter16(const char* data, std::size_t size, char c)
		{
			if (size < 16) {
				for (std::size_t i = 0; i < size; i++) {
					if (data[i] == c) {
						return data + i;
					}
				}
				return nullptr;
			}
			const __m128i needle = _mm_set1_epi8(c);
			const char* const end = data + size;
			if (unsigned mask = match16(data, needle)) {
				return data + firstBit(mask);
			}
			const char* p = firstAlignedAfter<16>(data);
			for (; end - p >= 64; p += 64) {
				const __m128i* at = reinterpret_cast<const __m128i*>(p);
				const __m128i m0 = _mm_cmpeq_epi8(_mm_load_si128(at), needle);
				const __m128i m1 = _mm_cmpeq_epi8(_mm_load_si128(at + 1), needle);
				const __m128i m2 = _mm_cmpeq_epi8(_mm_load_si128(at + 2), needle);
				const __m128i m3 = _mm_cmpeq_epi8(_mm_load_si128(at + 3), needle);
				// The OR only tells that the block holds a match. The masks are then examined in
				// address order to find the earliest one.
				if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3))) != 0) {
					if (unsigned mask = unsigned(_mm_movemask_epi8(m0))) {
						return p + firstBit(mask);
					}
					if (unsigned mask = unsigned(_mm_movemask_epi8(m1))) {
						return p + 16 + firstBit(mask);
					}
					if (unsigned mask = unsigned(_mm_movemask_epi8(m2))) {
						return p + 32 + firstBit(mask);
					}
					// No test is needed here: the OR was nonzero and m0 to m2 were empty, so m3
					// has a bit set.
					return p + 48 + firstBit(unsigned(_mm_movemask_epi8(m3)));
				}
			}
			for (; end - p >= 16; p += 16) {
				if (unsigned mask = match16(p, needle)) {
					return p + firstBit(mask);
				}
			}
			if (p != end) {
				if (unsigned mask = match16(end - 16, needle)) {
					return end - 16 + firstBit(mask);
				}
			}
			return nullptr;
		}

		bool equalsIgnoreCaseSse2(const char* a, const char* b, std::size_t size)
		{
			return equalsIgnoreCase16(a, b, size);
		}

		HX_TARGET_SSE41 void replaceSse41(char* data, std::size_t size, char search, char replacement)
		{
			replace16(data, size, search, replacement);
		}

		// Needs BMI1 in addition to SSE2, because firstBit uses tzcnt. chooseFindCharacter checks
		// bmi1 for this reason.
		HX_TARGET_BMI const char* findCharacterSse2(const char* data, std::size_t size, char c)
		{
			return findCharacter16(data, size, c);
		}

		// ---- 32-byte vectors ------------------------------------------------------------------

		HX_TARGET_AVX2 inline __m256i load32(const char* p) noexcept
		{
			return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
		}

		HX_TARGET_AVX2 inline __m256i shiftLetters32(__m256i v, char first, char delta) noexcept
		{
			const __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8(first));
			// The same minimum test as in shiftLetters16, since AVX2 also lacks an unsigned byte
			// comparison.
			const __m256i inRange = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(25)), offset);
			return _mm256_add_epi8(v, _mm256_and_si256(inRange, _mm256_set1_epi8(delta)));
		}

		template<char First, char Delta>
		HX_TARGET_AVX2 inline void convertCase32(char* data, std::size_t size) noexcept
		{
			// Sizes 16 to 31 still run as vectors in the 16-byte code; only those below 16 go byte
			// by byte.
			if (size < 32) {
				convertCase16<First, Delta>(data, size);
				return;
			}
			char* const end = data + size;
			// With `data` at 0x2008 and size 70 the end is 0x204E. This vector covers
			// 0x2008-0x2027, the aligned loop handles 0x2020-0x203F, and the closing vector covers
			// 0x202E-0x204D.
			_mm256_storeu_si256(reinterpret_cast<__m256i*>(data), shiftLetters32(load32(data), First, Delta));
			char* p = firstAlignedAfter<32>(data);
			for (; end - p >= 32; p += 32) {
				__m256i* at = reinterpret_cast<__m256i*>(p);
				_mm256_store_si256(at, shiftLetters32(_mm256_load_si256(at), First, Delta));
			}
			if (p != end) {
				_mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 32), shiftLetters32(load32(end - 32), First, Delta));
			}
		}

		HX_TARGET_AVX2 void lowercaseAvx2(char* data, std::size_t size)
		{
			convertCase32<'A', 0x20>(data, size);
		}

		HX_TARGET_AVX2 void uppercaseAvx2(char* data, std::size_t size)
		{
			convertCase32<'a', -0x20>(data, size);
		}

		HX_TARGET_AVX2 inline __m256i acceptedLanes32(__m256i a, __m256i b) noexcept
		{
			const __m256i equal = _mm256_cmpeq_epi8(a, b);
			const __m256i caseBit = _mm256_cmpeq_epi8(_mm256_xor_si256(a, b), _mm256_set1_epi8(0x20));
			const __m256i shifted = _mm256_add_epi8(_mm256_or_si256(a, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(char(-128 - 'a')));
			// The same signed range test as in acceptedLanes16, so the limits must change in both
			// places together.
			const __m256i letter = _mm256_cmpgt_epi8(_mm256_set1_epi8(char(-128 + 26)), shifted);
			return _mm256_or_si256(equal, _mm256_and_si256(caseBit, letter));
		}

		HX_TARGET_AVX2 inline bool allLanes32(__m256i lanes) noexcept
		{
			// A full mask comes back as the int -1, hence the conversion before comparing with 32
			// set bits.
			return unsigned(_mm256_movemask_epi8(lanes)) == 0xFFFFFFFFu;
		}

		HX_TARGET_AVX2 bool equalsIgnoreCaseAvx2(const char* a, const char* b, std::size_t size)
		{
			if (size < 32) {
				return equalsIgnoreCase16(a, b, size);
			}
			if (!allLanes32(acceptedLanes32(load32(a), load32(b)))) {
				return false;
			}
			const char* const end = a + size;
			const char* p = firstAlignedAfter<32>(a);
			// Four 32-byte vectors share one test, so a mismatch is noticed at the end of its
			// 128-byte block. The answer does not depend on where in the block it was.
			for (; end - p >= 128; p += 128) {
				const __m256i* at = reinterpret_cast<const __m256i*>(p);
				const __m256i ok0 = acceptedLanes32(_mm256_load_si256(at), load32(b + (p - a)));
				const __m256i ok1 = acceptedLanes32(_mm256_load_si256(at + 1), load32(b + (p - a) + 32));
				const __m256i ok2 = acceptedLanes32(_mm256_load_si256(at + 2), load32(b + (p - a) + 64));
				const __m256i ok3 = acceptedLanes32(_mm256_load_si256(at + 3), load32(b + (p - a) + 96));
				if (!allLanes32(_mm256_and_si256(_mm256_and_si256(ok0, ok1), _mm256_and_si256(ok2, ok3)))) {
					return false;
				}
			}
			for (; end - p >= 32; p += 32) {
				if (!allLanes32(acceptedLanes32(_mm256_load_si256(reinterpret_cast<const __m256i*>(p)), load32(b + (p - a))))) {
					return false;
				}
			}
			if (p != end) {
				return allLanes32(acceptedLanes32(load32(end - 32), load32(b + size - 32)));
			}
			return true;
		}

		HX_TARGET_AVX2 inline __m256i replace32(__m256i v, __m256i search, __m256i replacement) noexcept
		{
			return _mm256_blendv_epi8(v, replacement, _mm256_cmpeq_epi8(v, search));
		}

		HX_TARGET_AVX2 void replaceAvx2(char* data, std::size_t size, char search, char replacement)
		{
			if (size < 32) {
				replace16(data, size, search, replacement);
				return;
			}
			const __m256i s = _mm256_set1_epi8(search);
			const __m256i r = _mm256_set1_epi8(replacement);
			char* const end = data + size;
			_mm256_storeu_si256(reinterpret_cast<__m256i*>(data), replace32(load32(data), s, r));
			char* p = firstAlignedAfter<32>(data);
			for (; end - p >= 128; p += 128) {
				__m256i* at = reinterpret_cast<__m256i*>(p);
				const __m256i v0 = _mm256_load_si256(at), v1 = _mm256_load_si256(at + 1), v2 = _mm256_load_si256(at + 2), v3 = _mm256_load_si256(at + 3);
				const __m256i m0 = _mm256_cmpeq_epi8(v0, s), m1 = _mm256_cmpeq_epi8(v1, s), m2 = _mm256_cmpeq_epi8(v2, s), m3 = _mm256_cmpeq_epi8(v3, s);
				// testz gives 1 when the AND of its arguments is zero. Against all ones that means
				// no lane matched, so the negation enters the block only when there is something
				// to replace.
				if (!_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3)), _mm256_set1_epi8(-1))) {
					_mm256_store_si256(at, _mm256_blendv_epi8(v0, r, m0));
					_mm256_store_si256(at + 1, _mm256_blendv_epi8(v1, r, m1));
					_mm256_store_si256(at + 2, _mm256_blendv_epi8(v2, r, m2));
					_mm256_store_si256(at + 3, _mm256_blendv_epi8(v3, r, m3));
				}
			}
			for (; end - p >= 32; p += 32) {
				__m256i* at = reinterpret_cast<__m256i*>(p);
				_mm256_store_si256(at, replace32(_mm256_load_si256(at), s, r));
			}
			if (p != end) {
				_mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 32), replace32(load32(end - 32), s, r));
			}
		}

		HX_TARGET_AVX2 inline unsigned match32(const char* p, __m256i c) noexcept
		{
			// A match in lane 31 sets the sign bit of the int that movemask returns; as unsigned
			// it is simply bit 31.
			return unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load32(p), c)));
		}

		HX_TARGET_AVX2 const char* findCharacterAvx2(const char* data, std::size_t size, char c)
		{
			if (size < 32) {
				return findCharacter16(data, size, c);
			}
			const __m256i needle = _mm256_set1_epi8(c);
			const char* const end = data + size;
			if (unsigned mask = match32(data, needle)) {
				return data + _tzcnt_u32(mask);
			}
			const char* p = firstAlignedAfter<32>(data);
			for (; end - p >= 128; p += 128) {
				const __m256i* at = reinterpret_cast<const __m256i*>(p);
				const __m256i m0 = _mm256_cmpeq_epi8(_mm256_load_si256(at), needle);
				const __m256i m1 = _mm256_cmpeq_epi8(_mm256_load_si256(at + 1), needle);
				const __m256i m2 = _mm256_cmpeq_epi8(_mm256_load_si256(at + 2), needle);
				const __m256i m3 = _mm256_cmpeq_epi8(_mm256_load_si256(at + 3), needle);
				if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3))) != 0) {
					if (unsigned mask = unsigned(_mm256_movemask_epi8(m0))) {
						return p + _tzcnt_u32(mask);
					}
					if (unsigned mask = unsigned(_mm256_movemask_epi8(m1))) {
						return p + 32 + _tzcnt_u32(mask);
					}
					if (unsigned mask = unsigned(_mm256_movemask_epi8(m2))) {
						return p + 64 + _tzcnt_u32(mask);
					}
					// Reached only when the combined mask was nonzero and the three earlier
					// vectors were empty, so tzcnt gets a nonzero value.
					return p + 96 + _tzcnt_u32(unsigned(_mm256_movemask_epi8(m3)));
				}
			}
			for (; end - p >= 32; p += 32) {
				if (unsigned mask = match32(p, needle)) {
					return p + _tzcnt_u32(mask);
				}
			}
			if (p != end) {
				if (unsigned mask = match32(end - 32, needle)) {
					return end - 32 + _tzcnt_u32(mask);
				}
			}
			return nullptr;
		}

		// ---- Selection ------------------------------------------------------------------------
		// Shared by the resolvers and the public selection functions, hence HX_BEFORE_RELOCATION.
		// Only branches and relative addresses: no data, no calls outside this file.

		HX_BEFORE_RELOCATION inline bool anyVector16(const CpuFeatures& f) noexcept
		{
			// Each later extension implies SSE2, so one flag of the group is enough to allow the
			// 16-byte case and comparison code.
			return f.sse2 || f.sse3 || f.ssse3 || f.sse41 || f.sse42 || f.avx;
		}

		HX_BEFORE_RELOCATION inline StringKernelVariant chooseCase(const CpuFeatures& f) noexcept
		{
			if (f.avx2 || f.avx512f) {
				return StringKernelVariant::Vector32;
			}
			return anyVector16(f) ? StringKernelVariant::Vector16 : StringKernelVariant::Scalar;
		}

		HX_BEFORE_RELOCATION inline StringKernelVariant chooseReplace(const CpuFeatures& f) noexcept
		{
			if (f.avx2 || f.avx512f) {
				return StringKernelVariant::Vector32;
			}
			// SSE2, SSE3 and SSSE3 are not enough, as the blend needs SSE4.1. A processor that
			// stops at SSSE3 gets Scalar here but Vector16 from chooseCase.
			return (f.sse41 || f.sse42 || f.avx) ? StringKernelVariant::Vector16 : StringKernelVariant::Scalar;
		}

		HX_BEFORE_RELOCATION inline StringKernelVariant chooseFindCharacter(const CpuFeatures& f) noexcept
		{
			// Tested before the vector widths because both vector searches use tzcnt. A processor
			// with AVX2 but no BMI1 therefore gets the scalar search, which is memchr.
			if (!f.bmi1) {
				return StringKernelVariant::Scalar;
			}
			if (f.avx2 || f.avx512f) {
				return StringKernelVariant::Vector32;
			}
			return anyVector16(f) ? StringKernelVariant::Vector16 : StringKernelVariant::Scalar;
		}

		HX_BEFORE_RELOCATION inline CaseKernel lowercaseFor(StringKernelVariant v) noexcept
		{
			// A value that is neither vector variant falls through to the scalar function, so the
			// result is never null. The other four mappings work the same way.
			return v == StringKernelVariant::Vector32 ? lowercaseAvx2 : v == StringKernelVariant::Vector16 ? lowercaseSse2 : lowercaseScalar;
		}
		HX_BEFORE_RELOCATION inline CaseKernel uppercaseFor(StringKernelVariant v) noexcept
		{
			return v == StringKernelVariant::Vector32 ? uppercaseAvx2 : v == StringKernelVariant::Vector16 ? uppercaseSse2 : uppercaseScalar;
		}
		HX_BEFORE_RELOCATION inline EqualsIgnoreCaseKernel equalsIgnoreCaseFor(StringKernelVariant v) noexcept
		{
			return v == StringKernelVariant::Vector32 ? equalsIgnoreCaseAvx2 : v == StringKernelVariant::Vector16 ? equalsIgnoreCaseSse2 : equalsIgnoreCaseScalar;
		}
		HX_BEFORE_RELOCATION inline ReplaceKernel replaceFor(StringKernelVariant v) noexcept
		{
			// Vector16 means the SSE4.1 function here, unlike the other mappings, so the variant
			// must come from chooseReplace and not from chooseCase.
			return v == StringKernelVariant::Vector32 ? replaceAvx2 : v == StringKernelVariant::Vector16 ? replaceSse41 : replaceScalar;
		}
		HX_BEFORE_RELOCATION inline FindCharacterKernel findCharacterFor(StringKernelVariant v) noexcept
		{
			return v == StringKernelVariant::Vector32 ? findCharacterAvx2 : v == StringKernelVariant::Vector16 ? findCharacterSse2 : findCharacterScalar;
		}
	}

	// The ifunc attribute names its resolver by symbol string. C linkage keeps the symbol equal to
	// the plain name, whatever namespace surrounds it.
	extern "C"
	{
		// Run by the dynamic loader while it relocates the program.
		HX_BEFORE_RELOCATION HX_RESOLVER CaseKernel haxelResolveLowercaseInPlace()
		{
			// Each resolver detects the features for itself, since a result shared between them
			// would have to live in global data.
			return lowercaseFor(chooseCase(Haxel::Implementation::DetectCpuFeatures()));
		}
		HX_BEFORE_RELOCATION HX_RESOLVER CaseKernel haxelResolveUppercaseInPlace()
		{
			return uppercaseFor(chooseCase(Haxel::Implementation::DetectCpuFeatures()));
		}
		HX_BEFORE_RELOCATION HX_RESOLVER EqualsIgnoreCaseKernel haxelResolveEqualsIgnoreCase()
		{
			// Uses the rule of the case conversions, because the comparison comes in the same SSE2
			// and AVX2 forms.
			return equalsIgnoreCaseFor(chooseCase(Haxel::Implementation::DetectCpuFeatures()));
		}
		HX_BEFORE_RELOCATION HX_RESOLVER ReplaceKernel haxelResolveReplaceAllInPlace()
		{
			return replaceFor(chooseReplace(Haxel::Implementation::DetectCpuFeatures()));
		}
		HX_BEFORE_RELOCATION HX_RESOLVER FindCharacterKernel haxelResolveStringFindCharacter()
		{
			return findCharacterFor(chooseFindCharacter(Haxel::Implementation::DetectCpuFeatures()));
		}
	}

	// There is no body to define: calls go to the address the resolver returned. The signature
	// must match the pointer type that the resolver returns.
	const char* stringFindCharacter(const char* data, std::size_t size, char c) __attribute__((ifunc("haxelResolveStringFindCharacter")));

	// Applies the rule to the features passed in and detects nothing, so the choice for a
	// different processor can be computed too.
	StringKernelVariant selectCaseKernel(const CpuFeatures& features) noexcept
	{
		return chooseCase(features);
	}

	StringKernelVariant selectReplaceKernel(const CpuFeatures& features) noexcept
	{
		return chooseReplace(features);
	}

	StringKernelVariant selectFindCharacterKernel(const CpuFeatures& features) noexcept
	{
		return chooseFindCharacter(features);
	}

	// Only hands out an address, so asking for Vector32 works on any processor; the feature
	// requirement applies when the pointer is called.
	CaseKernel lowercaseKernel(StringKernelVariant variant) noexcept
	{
		return lowercaseFor(variant);
	}

	CaseKernel uppercaseKernel(StringKernelVariant variant) noexcept
	{
		return uppercaseFor(variant);
	}

	EqualsIgnoreCaseKernel equalsIgnoreCaseKernel(StringKernelVariant variant) noexcept
	{
		return equalsIgnoreCaseFor(variant);
	}

	ReplaceKernel replaceKernel(StringKernelVariant variant) noexcept
	{
		return replaceFor(variant);
	}

	FindCharacterKernel findCharacterKernel(StringKernelVariant variant) noexcept
	{
		return findCharacterFor(variant);
	}

	// The initializers follow the member order of BoundStringKernels. lowercase and uppercase have
	// the same type, so swapping them would still compile.
	BoundStringKernels boundStringKernels() noexcept
	{
		// The resolvers are pure: asked again, they give what they gave the loader.
		return {haxelResolveLowercaseInPlace(), haxelResolveUppercaseInPlace(), haxelResolveEqualsIgnoreCase(),
			haxelResolveReplaceAllInPlace(), haxelResolveStringFindCharacter()};
	}
}

namespace Haxel::Containers::StringUtils
{
	// The resolver is found by its string name alone, although it was declared in another
	// namespace. The two case resolvers return the same type, so the compiler would accept one
	// name in place of the other.
	void lowercaseInPlace(char* data, std::size_t size) __attribute__((ifunc("haxelResolveLowercaseInPlace")));
	void uppercaseInPlace(char* data, std::size_t size) __attribute__((ifunc("haxelResolveUppercaseInPlace")));
	bool equalsIgnoreCase(const char* a, const char* b, std::size_t size) __attribute__((ifunc("haxelResolveEqualsIgnoreCase")));
	void replaceAllInPlace(char* data, std::size_t size, char search, char replacement) __attribute__((ifunc("haxelResolveReplaceAllInPlace")));
}
