/*
 * Checks how version texts become one 64-bit number: major in bits 48-63, minor in bits 32-47,
 * patch in bits 0-31. A table pins the parser's result for complete, partial and malformed texts.
 * The other tests cover views that end inside a longer buffer and the ordering that plain integer
 * comparison gets from this layout.
 */
#include <Vorn/Base/PackedVersion.h>

#include <gtest/gtest.h>

#include <cstdint>

TEST(PackedVersionTest, ParsesVersionTexts)
{
	struct Case
	{
		const char* text;
		std::uint64_t expected;
	};
	// A patch that begins with "r" becomes 0x0FFFFFFF whatever follows, and missing parts become
	// 0.
	const Case cases[] = {
		{"3.9.0", 0x0003000900000000ULL},
		{"3.9", 0x0003000900000000ULL},
		{"3", 0x0003000000000000ULL},
		{"3.10.2", 0x0003000A00000002ULL},
		{"3.9.15", 0x000300090000000FULL},
		{"3.9.r1", 0x000300090FFFFFFFULL},
		{"3.9.r", 0x000300090FFFFFFFULL},
		{"3.9.1r", 0x0003000900000001ULL},     // only a leading "r" marks the patch
		{".5.1", 0x0000000500000001ULL},
		{"7..1", 0x0007000000000001ULL},
		{"1.2beta", 0x0001000200000000ULL},
		{"1.2.", 0x0001000200000000ULL},       // empty patch part
		{"1.", 0x0001000000000000ULL},
		{".", 0},
		{"..", 0},
		{"", 0},
		{"abc", 0},
		{"v1.2.3", 0x0000000200000003ULL},     // a part that starts with a letter counts as 0
		{"1.2.3.4", 0x0001000200000003ULL},    // the patch stops at its first non-digit
		{"1.2.3-rc.4", 0x0001000200000003ULL},
		{"65535.65535.4294967295", 0xFFFFFFFFFFFFFFFFULL},
		{"65536.65537.4294967296", 0x0000000100000000ULL}, // parts keep their low bits
		{"1.2.99999999999999999999", 0x00010002630FFFFFULL},  // long digit runs wrap instead of overflowing
	};
	for (const Case& c : cases) {
		EXPECT_EQ(Vorn::ParseVersion(c.text), c.expected) << '"' << c.text << '"';
	}
}

TEST(PackedVersionTest, ReadsOnlyTheViewsBytes)
{
	const char buffer[] = "1.2.345";
	// Five bytes give "1.2.3"; reading on to the terminator would give patch 345 instead.
	EXPECT_EQ(Vorn::ParseVersion(Haxel::Containers::StringView(buffer, 5)), Vorn::PackVersion(1, 2, 3));
	EXPECT_EQ(Vorn::ParseVersion(Haxel::Containers::StringView(buffer, 4)), Vorn::PackVersion(1, 2, 0));
	EXPECT_EQ(Vorn::ParseVersion(Haxel::Containers::StringView(buffer, 1)), Vorn::PackVersion(1, 0, 0));
	EXPECT_EQ(Vorn::ParseVersion(Haxel::Containers::StringView()), 0u);
}

TEST(PackedVersionTest, PackedValuesCompareLikeVersions)
{
	EXPECT_GT(Vorn::ParseVersion("3.10.2"), Vorn::ParseVersion("3.9.15"));
	EXPECT_GT(Vorn::ParseVersion("4.0"), Vorn::ParseVersion("3.65535.4294967295"));
	// The "r" patch is 268435455, so it beats patch 1000 yet stays below minor 10, which sits in
	// higher bits.
	EXPECT_GT(Vorn::ParseVersion("3.9.r1"), Vorn::ParseVersion("3.9.1000"));
	EXPECT_LT(Vorn::ParseVersion("3.9.r1"), Vorn::ParseVersion("3.10"));
	EXPECT_EQ(Vorn::PackVersion(3, 9, 0), 0x0003000900000000ULL);
}
