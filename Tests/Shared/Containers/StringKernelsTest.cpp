/*
 * Runs the string kernels for case conversion, case-insensitive comparison, replacement and
 * character search in their scalar, 16-byte and 32-byte variants, and checks the results against
 * known answers. The parameterized tests consult the processor's features first, then fetch a
 * kernel by variant and feed it seeded bytes at many lengths and offsets. Expected results come
 * from the scalar kernel, from a byte-by-byte reference or from fixed text. Bytes beside the
 * range, or protected pages, reveal work outside it. The remaining tests cover how a variant is
 * chosen from feature flags, and the public entry points that use the chosen kernels.
 */
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Shared/Base/CpuFeatures.h>
#include <Shared/Containers/StringKernels.h>
#include <Shared/Containers/StringUtils.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace Haxel::Containers;
using namespace Haxel::Containers::Implementation;
using Haxel::Implementation::CpuFeatures;
using Haxel::Implementation::GetCpuFeatures;

namespace Haxel::Containers::Implementation
{
	// googletest finds PrintTo by argument-dependent lookup, so it cannot live in the anonymous
	// namespace with the other helpers. A value other than the first two enumerators prints as
	// Vector32.
	void PrintTo(StringKernelVariant variant, std::ostream* out)
	{
		*out << (variant == StringKernelVariant::Scalar ? "Scalar" : variant == StringKernelVariant::Vector16 ? "Vector16" : "Vector32");
	}
}

namespace
{
	// 129 is 4 * 32 + 1, so the lengths run from empty through several full vectors of either
	// width, with every possible remainder in between.
	constexpr std::size_t MaxLength = 129;
	// Upper bound for the offsets added to a buffer start; buffers reserve this many bytes on top
	// of MaxLength so that the largest offset, 63, still fits.
	constexpr std::size_t Alignments = 64;

	// Groups kernels by the processor features they need. Case also covers the case-insensitive
	// comparison, which is tested under the same requirement.
	enum class Operation
	{
		Case,
		Replace,
		FindCharacter,
	};

	// Whether this processor can run a variant of an operation.
	bool supported(Operation operation, StringKernelVariant variant)
	{
		const CpuFeatures& f = GetCpuFeatures();
		switch (variant) {
			case StringKernelVariant::Scalar:
				return true;
			case StringKernelVariant::Vector16:
				// The same width needs different features per operation: a processor with SSE2 but
				// neither SSE4.1 nor BMI1 can run the 16-byte case kernels, but not the 16-byte
				// replace or search.
				return operation == Operation::Case ? f.sse2 : operation == Operation::Replace ? f.sse41 : (f.sse2 && f.bmi1);
			case StringKernelVariant::Vector32:
				// BMI1 is a separate feature bit that AVX2 does not imply, so the search has to
				// ask for both.
				return f.avx2 && (operation != Operation::FindCharacter || f.bmi1);
		}
		return false;
	}

	// The result becomes the suffix of the instantiated test names, which googletest requires to
	// be unique and non-empty, so each enumerator needs its own text here.
	const char* variantName(StringKernelVariant variant)
	{
		switch (variant) {
			case StringKernelVariant::Scalar: return "Scalar";
			case StringKernelVariant::Vector16: return "Vector16";
			case StringKernelVariant::Vector32: return "Vector32";
		}
		return "?";
	}

	// Bytes of every value, letters and the edges of the letter ranges frequent.
	std::vector<char> mixedBytes(std::size_t count, std::uint32_t seed)
	{
		// The elements are unsigned char, so sizeof(edges) is also their count and can serve as
		// the modulus below.
		static const unsigned char edges[] = {'@', 'A', 'M', 'Z', '[', '`', 'a', 'm', 'z', '{', 0x80, 0xC1, 0xDA, 0xE1, 0xFA, 0xFF, 0x00, 0x20};
		// The sequence of std::mt19937 is fixed by the C++ standard, so a length and alignment
		// printed by a failing test reproduce the same bytes.
		std::mt19937 random(seed);
		std::vector<char> bytes(count);
		for (char& b : bytes) {
			const unsigned r = unsigned(random());
			// The lowest bit chooses the source and higher bits choose the value. For example, r =
			// 7 is odd and picks edges[3], which is 'Z', while r = 0x4100 is even and gives the
			// plain byte 0x41.
			b = char((r & 1) != 0 ? edges[(r >> 1) % sizeof(edges)] : (r >> 8) & 0xFF);
		}
		return bytes;
	}

	// memcpy with a size of 0 still wants valid pointers; an empty vector has none.
	void copyBytes(char* to, const char* from, std::size_t size)
	{
		if (size != 0) {
			std::memcpy(to, from, size);
		}
	}

	// The size test comes first because memcmp, like memcpy, wants valid pointers even for 0
	// bytes. Two empty ranges count as equal.
	bool sameBytes(const char* a, const char* b, std::size_t size)
	{
		return size == 0 || std::memcmp(a, b, size) == 0;
	}

	/** Two pages of data between PROT_NONE guard pages: any access before or after the range faults. */
	class GuardedBuffer
	{
	public:
		GuardedBuffer()
		{
			// Protection works on whole pages, so the layout is computed from the page size of the
			// running system: guard, data, data, guard.
			_page = std::size_t(sysconf(_SC_PAGESIZE));
			_base = static_cast<char*>(mmap(nullptr, 4 * _page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
			if (_base != MAP_FAILED) {
				mprotect(_base, _page, PROT_NONE);
				mprotect(_base + 3 * _page, _page, PROT_NONE);
			}
		}
		// One munmap over all four pages also releases the two protected ones. A failed mapping
		// leaves nothing to release.
		~GuardedBuffer()
		{
			if (_base != MAP_FAILED) {
				munmap(_base, 4 * _page);
			}
		}
		// Must be checked before a pointer is taken from the buffer, since both accessors compute
		// from _base without looking at it.
		bool valid() const { return _base != MAP_FAILED; }
		/** `size` bytes ending exactly at the trailing guard page. */
		char* endingAtGuard(std::size_t size) const { return _base + 3 * _page - size; }
		/** `size` bytes starting exactly after the leading guard page. */
		char* startingAtGuard() const { return _base + _page; }

	private:
		// With 4096-byte pages the data covers offsets 4096 to 12287. A 5-byte range at the
		// trailing guard starts at 12283 and ends with byte 12287. Requests must stay within two
		// pages, and for size 0 the pointer is the guard itself and must not be read.
		std::size_t _page = 0;
		char* _base = static_cast<char*>(MAP_FAILED);
	};

	// Reference definitions written byte by byte from the contract, independent of the kernels.
	bool referenceEqualsIgnoreCase(const char* a, const char* b, std::size_t size)
	{
		for (std::size_t i = 0; i < size; i++) {
			const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
			const bool xUpper = x >= 'A' && x <= 'Z', yUpper = y >= 'A' && y <= 'Z';
			const bool xLower = x >= 'a' && x <= 'z', yLower = y >= 'a' && y <= 'z';
			// A distance of 0x20 alone is not enough: '@' (0x40) and '`' (0x60) are that far apart
			// but are not letters. Requiring one upper and one lower letter keeps such pairs
			// different.
			const bool sameLetter = (xUpper && yLower && x + 0x20 == y) || (xLower && yUpper && x == y + 0x20);
			if (x != y && !sameLetter) {
				return false;
			}
		}
		return true;
	}

	// Upper and lower ASCII letters differ only in bit 0x20, so 'A' (0x41) becomes 'a' (0x61) and
	// back. Other bytes, including those from 0x80 up, are returned as they are.
	char flipCase(char c)
	{
		const unsigned char u = static_cast<unsigned char>(c);
		if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) {
			return char(u ^ 0x20);
		}
		return c;
	}

	// The parameter is the variant under test. Each test states the operation it needs, because
	// one variant may be runnable for one operation and not for another.
	class StringKernelVariantTest : public ::testing::TestWithParam<StringKernelVariant>
	{
	protected:
		void requireSupport(Operation operation)
		{
			if (!supported(operation, GetParam())) {
				ZELK2_SKIP_INAPPLICABLE("The processor lacks the features of this variant");
			}
		}
	};
}

// Both directions are compared with the scalar kernel on the same input. CaseConversionKnownText
// complements this with results that do not come from a kernel.
TEST_P(StringKernelVariantTest, CaseConversionMatchesScalarAtEveryLengthAndAlignment)
{
	requireSupport(Operation::Case);
	for (const bool lower : {true, false}) {
		const CaseKernel kernel = lower ? lowercaseKernel(GetParam()) : uppercaseKernel(GetParam());
		const CaseKernel scalar = lower ? lowercaseKernel(StringKernelVariant::Scalar) : uppercaseKernel(StringKernelVariant::Scalar);
		// The two extra bytes leave room for a marker on each side. At alignment 63 and length 129
		// the text starts at index 64 and the trailing marker is index 193 of 195 bytes.
		std::vector<char> buffer(MaxLength + Alignments + 2);
		for (std::size_t alignment = 0; alignment < Alignments; alignment++) {
			for (std::size_t length = 0; length <= MaxLength; length++) {
				// The factor 131 is larger than any alignment, so no two combinations of length
				// and alignment share a seed.
				const std::vector<char> source = mixedBytes(length, std::uint32_t(length * 131 + alignment));
				std::vector<char> expected = source;
				scalar(expected.data(), length);

				// Refilled in every round, because the previous round left converted text where
				// the markers of this one may fall.
				std::memset(buffer.data(), 'Q', buffer.size());
				char* data = buffer.data() + 1 + alignment;
				copyBytes(data, source.data(), length);
				kernel(data, length);
				ASSERT_TRUE(sameBytes(data, expected.data(), length)) << "lower " << lower << " length " << length << " alignment " << alignment;
				// Bytes around the range are untouched ('Q' would be lowered).
				ASSERT_EQ(data[-1], 'Q');
				ASSERT_EQ(data[length], 'Q');
			}
		}
	}
}

TEST_P(StringKernelVariantTest, CaseConversionKnownText)
{
	requireSupport(Operation::Case);
	struct Case
	{
		std::string input;
		std::string lower;
		std::string upper;
	};
	// The text is 113 bytes long, enough for several vectors of either width. Its second half
	// starts at byte 57, so the same characters meet the kernel at other positions within a
	// vector.
	const std::string longText = "Mixed Case Text With UTF-8 \xC3\x84 and symbols @[`{ repeated. Mixed Case Text With UTF-8 \xC3\x84 and symbols @[`{ repeated.";
	std::string longLower = longText, longUpper = longText;
	// The expected texts are built by plain range checks rather than by a kernel, so this test can
	// also judge the scalar variant.
	for (char& c : longLower) {
		c = (c >= 'A' && c <= 'Z') ? char(c + 0x20) : c;
	}
	for (char& c : longUpper) {
		c = (c >= 'a' && c <= 'z') ? char(c - 0x20) : c;
	}
	const Case cases[] = {
		{"Hello, World 123", "hello, world 123", "HELLO, WORLD 123"},
		{"\xC3\x84", "\xC3\x84", "\xC3\x84"},
		{"\xC3\xA4\xE0\xC0", "\xC3\xA4\xE0\xC0", "\xC3\xA4\xE0\xC0"},
		{longText, longLower, longUpper},
	};
	for (const Case& c : cases) {
		std::string lower = c.input, upper = c.input;
		lowercaseKernel(GetParam())(lower.data(), lower.size());
		uppercaseKernel(GetParam())(upper.data(), upper.size());
		EXPECT_EQ(lower, c.lower);
		EXPECT_EQ(upper, c.upper);
	}
	// Size 0 changes nothing and accepts a null pointer.
	lowercaseKernel(GetParam())(nullptr, 0);
	uppercaseKernel(GetParam())(nullptr, 0);
}

// Starts from two texts that differ in the case of every letter and must compare equal, then
// disturbs one position at a time. With the rest matching, the answer depends only on the changed
// pair, so a position that a kernel fails to examine shows up.
TEST_P(StringKernelVariantTest, EqualsIgnoreCaseMatchesReferenceAtEveryLengthPositionAndAlignment)
{
	requireSupport(Operation::Case);
	const EqualsIgnoreCaseKernel kernel = equalsIgnoreCaseKernel(GetParam());
	std::vector<char> bufferA(MaxLength + Alignments), bufferB(MaxLength + Alignments);
	// Differences that must be rejected, and one that must be accepted ('q' against 'Q').
	const struct
	{
		char a;
		char b;
	} changes[] = {{'q', 'Q'}, {'a', 'b'}, {'@', '`'}, {'[', '{'}, {'0', '\x10'}, {'\xC0', '\xE0'}, {'\xFA', '\xDA'}};
	// Offsets 0 to 32 cover every position relative to a 32-byte boundary.
	for (std::size_t alignment = 0; alignment < 33; alignment++) {
		for (std::size_t length = 0; length <= MaxLength; length++) {
			const std::vector<char> source = mixedBytes(length, std::uint32_t(length + 1000 * alignment));
			char* a = bufferA.data() + alignment;
			// Multiplying by 7 gives the two texts different offsets: 3 pairs with 21, and 10
			// pairs with 70 % 64 = 6. They coincide only at 0 and 32, so a kernel cannot rely on
			// both being aligned alike.
			char* b = bufferB.data() + (alignment * 7) % Alignments;
			copyBytes(a, source.data(), length);
			for (std::size_t i = 0; i < length; i++) {
				b[i] = flipCase(source[i]);
			}
			ASSERT_TRUE(kernel(a, b, length)) << "length " << length << " alignment " << alignment;
			for (std::size_t position = 0; position < length; position++) {
				for (const auto& change : changes) {
					// Both bytes are put back after each change; otherwise an earlier rejected
					// pair would make all later comparisons false and hide errors.
					const char savedA = a[position], savedB = b[position];
					a[position] = change.a;
					b[position] = change.b;
					const bool expected = referenceEqualsIgnoreCase(a, b, length);
					ASSERT_EQ(kernel(a, b, length), expected) << "length " << length << " position " << position << " alignment " << alignment;
					// The comparison has to be symmetric, so the swapped call must give the same
					// answer.
					ASSERT_EQ(kernel(b, a, length), expected);
					a[position] = savedA;
					b[position] = savedB;
				}
			}
		}
	}
}

// Tries all 65536 pairs of byte values, which settles the letter ranges completely, whereas the
// previous test samples only a few critical pairs.
TEST_P(StringKernelVariantTest, EqualsIgnoreCaseEveryBytePair)
{
	requireSupport(Operation::Case);
	const EqualsIgnoreCaseKernel kernel = equalsIgnoreCaseKernel(GetParam());
	// The pair sits in the first, a middle and the last lane of 1-, 16-, 32- and 40-byte texts.
	for (std::size_t length : {1u, 16u, 32u, 40u}) {
		// The filler differs in case but matches, so only the pair under test decides the result.
		// 40 bytes are one 32-byte vector plus 8, which puts the last position, 39, beyond the
		// first full vector.
		std::string a(length, 'k'), b(length, 'K');
		for (std::size_t position : {std::size_t(0), length / 2, length - 1}) {
			for (int x = 0; x < 256; x++) {
				for (int y = 0; y < 256; y++) {
					a[position] = char(x);
					b[position] = char(y);
					const bool expected = referenceEqualsIgnoreCase(a.data(), b.data(), length);
					ASSERT_EQ(kernel(a.data(), b.data(), length), expected) << std::hex << x << " " << y << std::dec << " length " << length << " position " << position;
				}
			}
			// Restores the matching filler, because the loops end on x = y = 255 and the next
			// position must be the only one that varies.
			a[position] = 'k';
			b[position] = 'K';
		}
	}
	EXPECT_TRUE(kernel(nullptr, nullptr, 0));
	EXPECT_TRUE(kernel("Content-Type", "content-type", 12));
}

// Moves a single backslash through every position of every length and compares with the scalar
// kernel. The markers around the text are backslashes too, so a replacement outside the range
// would turn them into '/'.
TEST_P(StringKernelVariantTest, ReplaceMatchesScalarAtEveryLengthAndAlignment)
{
	requireSupport(Operation::Replace);
	const ReplaceKernel kernel = replaceKernel(GetParam());
	const ReplaceKernel scalar = replaceKernel(StringKernelVariant::Scalar);
	std::vector<char> buffer(MaxLength + Alignments + 2);
	for (std::size_t alignment = 0; alignment < 33; alignment++) {
		for (std::size_t length = 0; length <= MaxLength; length++) {
			std::vector<char> source = mixedBytes(length, std::uint32_t(length * 17 + alignment));
			for (std::size_t position = 0; position <= length; position++) {
				// No occurrence (position == length) or one at `position` plus whatever the bytes hold.
				std::vector<char> text = source;
				// Backslashes among the random bytes are removed first, so the text holds exactly
				// the one set below, or none when position equals length.
				for (char& c : text) {
					c = (c == '\\' ? 'x' : c);
				}
				if (position < length) {
					text[position] = '\\';
				}
				std::vector<char> expected = text;
				scalar(expected.data(), length, '\\', '/');

				std::memset(buffer.data(), '\\', buffer.size());
				char* data = buffer.data() + 1 + alignment;
				copyBytes(data, text.data(), length);
				kernel(data, length, '\\', '/');
				ASSERT_TRUE(sameBytes(data, expected.data(), length)) << "length " << length << " alignment " << alignment << " position " << position;
				ASSERT_EQ(data[-1], '\\');
				ASSERT_EQ(data[length], '\\');
			}
		}
	}
}

TEST_P(StringKernelVariantTest, ReplaceKnownText)
{
	requireSupport(Operation::Replace);
	const ReplaceKernel kernel = replaceKernel(GetParam());
	std::string path;
	// Builds "\dirdir\dirdir..." in periods of 7 characters. After 14 periods (98 characters)
	// another "\" and "dir" bring it to 102, and the resize cuts it to 100 so that it ends in
	// "\d".
	for (int i = 0; path.size() < 100; i++) {
		path += (i % 3 == 0 ? "\\" : "dir");
	}
	path.resize(100);
	std::string expected = path;
	for (char& c : expected) {
		c = (c == '\\' ? '/' : c);
	}
	std::string replaced = path;
	kernel(replaced.data(), replaced.size(), '\\', '/');
	EXPECT_EQ(replaced, expected);

	// Replacing a character by itself changes nothing; size 0 changes nothing.
	std::string same = path;
	kernel(same.data(), same.size(), '\\', '\\');
	EXPECT_EQ(same, path);
	kernel(nullptr, 0, 'a', 'b');

	// Every byte a match, including the 0x80-0xFF range.
	std::string all(129, '\xE9');
	kernel(all.data(), all.size(), '\xE9', 'e');
	EXPECT_EQ(all, std::string(129, 'e'));
}

// The search must return the first occurrence and must ignore matches just outside the range. Both
// are checked for every position of every length.
TEST_P(StringKernelVariantTest, FindCharacterMatchesScalarAtEveryLengthPositionAndAlignment)
{
	requireSupport(Operation::FindCharacter);
	const FindCharacterKernel kernel = findCharacterKernel(GetParam());
	std::vector<char> buffer(MaxLength + Alignments + 2, '*');
	for (std::size_t alignment = 0; alignment < Alignments; alignment++) {
		char* data = buffer.data() + 1 + alignment;
		for (std::size_t length = 0; length <= MaxLength; length++) {
			std::vector<char> source = mixedBytes(length, std::uint32_t(length * 29 + alignment));
			// The random text must not contain '*' itself, or the expected position would no
			// longer be the one set by the loop.
			for (char& c : source) {
				c = (c == '*' ? '+' : c);
			}
			copyBytes(data, source.data(), length);
			// The searched character sits just outside the range on both sides.
			data[-1] = '*';
			data[length] = '*';
			ASSERT_EQ(kernel(data, length, '*'), nullptr) << "length " << length << " alignment " << alignment;
			for (std::size_t first = 0; first < length; first++) {
				data[first] = '*';
				ASSERT_EQ(kernel(data, length, '*'), data + first) << "length " << length << " alignment " << alignment << " first " << first;
				// A second occurrence later, possibly in bytes that the last vector overlaps.
				if (first + 1 < length) {
					// The condition keeps the second match apart from the first. With length 20
					// and first = 3 there are matches at 3 and 19, and the result must be 3.
					data[length - 1] = '*';
					ASSERT_EQ(kernel(data, length, '*'), data + first);
					data[length - 1] = source[length - 1];
				}
				data[first] = source[first];
			}
		}
	}
	EXPECT_EQ(kernel(nullptr, 0, 'a'), nullptr);
	// 0xFF is negative where char is signed, so this checks that the byte is compared by its bits.
	// The size 4 leaves out the terminator.
	const char high[] = "abc\xFF";
	EXPECT_EQ(kernel(high, 4, '\xFF'), high + 3);
}

// An access beyond the range hits a protected page and ends the process instead of failing an
// assertion. This also catches stray reads, which the marker bytes of the other tests cannot show.
TEST_P(StringKernelVariantTest, NothingIsTouchedPastEitherEnd)
{
	// Two buffers are needed because the comparison reads two texts, and each of them should end
	// or start at a guard.
	GuardedBuffer first, second;
	ASSERT_TRUE(first.valid() && second.valid());
	const StringKernelVariant variant = GetParam();
	// Support is looked up per operation, so a processor that can run only some kernels of this
	// variant still tests those.
	const bool caseSupported = supported(Operation::Case, variant);
	const bool replaceSupported = supported(Operation::Replace, variant);
	const bool findSupported = supported(Operation::FindCharacter, variant);
	if (!caseSupported && !replaceSupported && !findSupported) {
		ZELK2_SKIP_INAPPLICABLE("The processor lacks the features of this variant");
	}
	for (std::size_t length = 0; length <= MaxLength; length++) {
		SCOPED_TRACE(length);
		const std::vector<char> source = mixedBytes(length, std::uint32_t(length));
		std::string lowered(source.begin(), source.end()), flipped;
		lowercaseKernel(StringKernelVariant::Scalar)(lowered.data(), lowered.size());
		// The lowered text has no upper-case letters left, so flipping it yields the upper-case
		// form, which must equal it when case is ignored.
		for (char c : lowered) {
			flipped.push_back(flipCase(c));
		}
		// Ending at the trailing guard, then starting at the leading one.
		for (int placement = 0; placement < 2; placement++) {
			char* a = placement == 0 ? first.endingAtGuard(length) : first.startingAtGuard();
			char* b = placement == 0 ? second.endingAtGuard(length) : second.startingAtGuard();
			if (length != 0) {
				copyBytes(a, source.data(), length);
				copyBytes(b, flipped.data(), length);
			}
			if (caseSupported) {
				// Going up and then down ends in the lower-case text whatever the input was: 'q'
				// becomes 'Q' and then 'q', and 'Q' stays and then becomes 'q'.
				uppercaseKernel(variant)(a, length);
				lowercaseKernel(variant)(a, length);
				EXPECT_EQ(std::string(a, length), lowered);
				EXPECT_TRUE(equalsIgnoreCaseKernel(variant)(a, b, length));
			}
			if (replaceSupported) {
				// Replacing 'z' by itself keeps the text while the kernel still works through the
				// range.
				replaceKernel(variant)(a, length, 'z', 'z');
			}
			if (findSupported) {
				// A byte that never occurs forces a scan of the whole range.
				for (std::size_t i = 0; i < length; i++) {
					a[i] = (a[i] == '\x01' ? '\x02' : a[i]);
				}
				EXPECT_EQ(findCharacterKernel(variant)(a, length, '\x01'), nullptr);
			}
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Variants, StringKernelVariantTest,
	::testing::Values(StringKernelVariant::Scalar, StringKernelVariant::Vector16, StringKernelVariant::Vector32),
	[](const ::testing::TestParamInfo<StringKernelVariant>& info) { return std::string(variantName(info.param)); });

// Feeds invented feature sets to the selection functions, so every outcome is checked whatever
// processor runs the test. A higher feature implies the lower ones: SSE4.2 alone is enough for the
// 16-byte replace. BMI1 is never implied, so without it the search stays scalar even with AVX2.
TEST(StringKernelDispatchTest, SelectionRules)
{
	// Takes a function that sets flags and returns the filled structure, so that each table row
	// can be written as one expression.
	auto features = [](auto set) {
		CpuFeatures f;
		set(f);
		return f;
	};
	using V = StringKernelVariant;
	struct Case
	{
		const char* name;
		CpuFeatures features;
		V caseVariant;
		V replaceVariant;
		V findVariant;
	};
	const Case cases[] = {
		{"nothing", CpuFeatures{}, V::Scalar, V::Scalar, V::Scalar},
		{"SSE2", features([](CpuFeatures& f) { f.sse2 = true; }), V::Vector16, V::Scalar, V::Scalar},
		{"SSE2 + BMI1", features([](CpuFeatures& f) { f.sse2 = f.bmi1 = true; }), V::Vector16, V::Scalar, V::Vector16},
		{"SSSE3 only", features([](CpuFeatures& f) { f.ssse3 = true; }), V::Vector16, V::Scalar, V::Scalar},
		{"SSE4.1", features([](CpuFeatures& f) { f.sse2 = f.sse41 = true; }), V::Vector16, V::Vector16, V::Scalar},
		{"SSE4.2 only", features([](CpuFeatures& f) { f.sse42 = true; }), V::Vector16, V::Vector16, V::Scalar},
		{"AVX only", features([](CpuFeatures& f) { f.avx = true; }), V::Vector16, V::Vector16, V::Scalar},
		{"AVX2 without BMI1", features([](CpuFeatures& f) { f.sse2 = f.sse41 = f.avx = f.avx2 = true; }), V::Vector32, V::Vector32, V::Scalar},
		{"AVX2 + BMI1", features([](CpuFeatures& f) { f.sse2 = f.sse41 = f.avx = f.avx2 = f.bmi1 = true; }), V::Vector32, V::Vector32, V::Vector32},
		{"AVX-512F alone", features([](CpuFeatures& f) { f.avx512f = true; }), V::Vector32, V::Vector32, V::Scalar},
		{"AVX-512F + BMI1", features([](CpuFeatures& f) { f.avx512f = f.bmi1 = true; }), V::Vector32, V::Vector32, V::Vector32},
		{"BMI1 alone", features([](CpuFeatures& f) { f.bmi1 = true; }), V::Scalar, V::Scalar, V::Scalar},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(selectCaseKernel(c.features), c.caseVariant);
		EXPECT_EQ(selectReplaceKernel(c.features), c.replaceVariant);
		EXPECT_EQ(selectFindCharacterKernel(c.features), c.findVariant);
	}
}

// Compares function pointers: each bound kernel must be the one that the selection functions name
// for the features of the running processor.
TEST(StringKernelDispatchTest, ResolversPickTheBestVariantOfThisProcessor)
{
	const CpuFeatures& f = GetCpuFeatures();
	const BoundStringKernels bound = boundStringKernels();
	EXPECT_EQ(bound.lowercase, lowercaseKernel(selectCaseKernel(f)));
	EXPECT_EQ(bound.uppercase, uppercaseKernel(selectCaseKernel(f)));
	EXPECT_EQ(bound.equalsIgnoreCase, equalsIgnoreCaseKernel(selectCaseKernel(f)));
	EXPECT_EQ(bound.replace, replaceKernel(selectReplaceKernel(f)));
	EXPECT_EQ(bound.findCharacter, findCharacterKernel(selectFindCharacterKernel(f)));
	// Every x86-64 processor has SSE2, so the case kernels are never scalar here.
	EXPECT_NE(selectCaseKernel(f), StringKernelVariant::Scalar);
	if (f.avx2) {
		EXPECT_EQ(selectCaseKernel(f), StringKernelVariant::Vector32);
	}
	if (!f.bmi1) {
		EXPECT_EQ(selectFindCharacterKernel(f), StringKernelVariant::Scalar);
	}
}

// The steps share one text, so each expectation builds on the result of the step before it and
// their order matters.
TEST(StringKernelDispatchTest, EntryPointsGiveTheContractResults)
{
	std::string text = "Hello, World 123 \xC3\x84";
	StringUtils::lowercaseInPlace(text.data(), text.size());
	EXPECT_EQ(text, "hello, world 123 \xC3\x84");
	StringUtils::uppercaseInPlace(text.data(), text.size());
	EXPECT_EQ(text, "HELLO, WORLD 123 \xC3\x84");
	StringUtils::replaceAllInPlace(text.data(), text.size(), ' ', '_');
	EXPECT_EQ(text, "HELLO,_WORLD_123_\xC3\x84");
	EXPECT_TRUE(StringUtils::equalsIgnoreCase("Content-Type", "content-type", 12));
	EXPECT_FALSE(StringUtils::equalsIgnoreCase("@", "`", 1));
	EXPECT_EQ(Implementation::stringFindCharacter(text.data(), text.size(), '_'), text.data() + 6);
	// The text does start with 'H', so a null result shows that size 0 is respected.
	EXPECT_EQ(Implementation::stringFindCharacter(text.data(), 0, 'H'), nullptr);
}
