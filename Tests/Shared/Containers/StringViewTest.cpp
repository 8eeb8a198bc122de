/*
 * Pins down what a `StringView` holds and how its flags follow the text through slicing,
 * searching, trimming and partitioning. Global is inherited from the source view, while
 * NullTerminated survives only in a piece that ends where its source ends. Equality ignores both
 * flags, so the tests check text and flags separately. Failed searches give a view without flags,
 * and failed prefix or suffix removal gives a null view and a logged assert.
 */
#include <Support/TestSupport.h>

#include <Shared/Containers/String.h>
#include <Shared/Containers/StringView.h>

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>

using namespace Haxel::Containers;
using namespace Haxel::Containers::Literals;

namespace Haxel::Containers
{
	// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
	// `StringView`. Printing the flags helps because two views can show the same text and still
	// differ in them.
	void PrintTo(StringView view, std::ostream* out)
	{
		*out << '\'' << std::string_view(view.data() != nullptr ? view.data() : "", view.size()) << "' (flags "
			 << (view.isGlobal() ? "G" : "") << (view.isNullTerminated() ? "N" : "") << ')';
	}
}

namespace
{
	constexpr StringViewFlags None = StringViewFlags::None;
	constexpr StringViewFlags NT = StringViewFlags::NullTerminated;
	constexpr StringViewFlags G = StringViewFlags::Global;
	constexpr StringViewFlags Both = StringViewFlags::Global | StringViewFlags::NullTerminated;

	// A view that knows its zero byte but is not global, like one made from a String.
	const char Text[] = "hello world";
	// The pointer must not be null, since `strlen` reads it. NullTerminated is justified because
	// the measured length stops right at the zero byte.
	StringView runtimeView(const char* text) { return StringView(text, std::strlen(text), NT); }
}

TEST(StringViewTest, ConstructionSetsSizeAndFlags)
{
	static const char constantArray[] = "abc";
	char buffer[16] = "xy";
	const char* pointer = Text;

	struct Case
	{
		const char* name;
		StringView view;
		// Null together with a nonzero size means that the address is not checked, as for
		// literals, whose address the table cannot name.
		const void* data;
		std::size_t size;
		StringViewFlags flags;
	};
	const Case cases[] = {
		{"default", StringView(), nullptr, 0, G},
		{"nullptr", StringView(nullptr), nullptr, 0, G},
		{"null C string", StringView(static_cast<const char*>(nullptr)), nullptr, 0, G},
		{"literal", StringView("abc"), nullptr, 3, Both},
		{"_s literal", "abc"_s, nullptr, 3, Both},
		{"const char array taken as a literal", StringView(constantArray), constantArray, 3, Both},
		{"char buffer measured with strlen", StringView(buffer), buffer, 2, NT},
		{"C string pointer", StringView(pointer), Text, 11, NT},
		{"pointer and size", StringView(Text, 5), Text, 5, None},
		{"pointer, size and flags", StringView(Text, 5, G), Text, 5, G},
		{"mutable view", StringView(MutableStringView(buffer)), buffer, 2, NT},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		if (c.data != nullptr || c.size == 0) {
			EXPECT_EQ(static_cast<const void*>(c.view.data()), c.data);
		}
		EXPECT_EQ(c.view.size(), c.size);
		EXPECT_EQ(c.view.flags(), c.flags);
		// The flags live in the size word and never leak into the size.
		EXPECT_EQ(c.view.sizeWord(), c.size | std::size_t(c.flags));
	}
	// Sixteen bytes leave room for a 64-bit pointer and one size word, so the flags cannot move
	// into a field of their own.
	static_assert(sizeof(StringView) == 16);
	static_assert(StringView("abc").size() == 3 && StringView("abc").flags() == Both, "literals are views for free");
}

TEST(StringViewTest, SubViewsKeepGlobalAndNullTerminatedOnlyAtTheEnd)
{
	const StringView literal = "abcdef";
	const StringView local = runtimeView(Text);
	struct Case
	{
		const char* name;
		StringView result;
		StringView expected;
		StringViewFlags flags;
	};
	// `literal.prefix(3)` stops before 'd', not before a zero byte, and so loses NullTerminated,
	// while `literal.suffix(2)` reaches the old end and keeps it. The local view never gains
	// Global, whichever part is taken.
	const Case cases[] = {
		{"prefix shorter", literal.prefix(3), "abc", G},
		{"prefix whole", literal.prefix(6), "abcdef", Both},
		{"suffix", literal.suffix(2), "ef", Both},
		{"exceptPrefix", literal.exceptPrefix(2), "cdef", Both},
		{"exceptSuffix", literal.exceptSuffix(2), "abcd", G},
		{"exceptSuffix none", literal.exceptSuffix(0), "abcdef", Both},
		{"slice middle", literal.slice(1, 3), "bc", G},
		{"slice to end", literal.slice(4, 6), "ef", Both},
		{"local prefix", local.prefix(5), "hello", None},
		{"local exceptPrefix", local.exceptPrefix(6), "world", NT},
		{"null view prefix", StringView().prefix(0), StringView(), G},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.result, c.expected);
		// This needs its own check because `==` on views would accept wrong flags.
		EXPECT_EQ(c.result.flags(), c.flags);
	}
}

TEST(StringViewTest, FindCharacter)
{
	const StringView text = "a/b/c";
	StringView found = text.find('/');
	// The result points into the searched text instead of at a copy, so callers can work out the
	// position from it.
	EXPECT_EQ(found.data(), text.data() + 1);
	EXPECT_EQ(found.size(), 1u);
	EXPECT_EQ(found.flags(), G);

	// The match at index 4 ends where the text ends, so it keeps the terminator flag that the
	// slash at index 1 lost.
	StringView last = text.find('c');
	EXPECT_EQ(last.data(), text.data() + 4);
	EXPECT_EQ(last.flags(), Both);

	// Misses carry no flags and the fallback pointer.
	for (StringView haystack : {text, StringView(), StringView(""), StringView(Text, 0, Both)}) {
		StringView miss = haystack.find('x');
		EXPECT_EQ(miss.data(), nullptr);
		EXPECT_EQ(miss.size(), 0u);
		EXPECT_EQ(miss.flags(), None);
	}
	// The second argument is the pointer returned on a miss. Even when it is the end of a
	// terminated text, the empty result claims no flags.
	EXPECT_EQ(text.find('x', text.end()).data(), text.end());
	EXPECT_EQ(text.find('x', text.end()).flags(), None);
	EXPECT_TRUE(text.contains('b'));
	EXPECT_FALSE(text.contains('x'));
}

TEST(StringViewTest, FindLastCharacter)
{
	const StringView text = "a/b/c";
	StringView found = text.findLast('/');
	EXPECT_EQ(found.data(), text.data() + 3);
	EXPECT_EQ(found.flags(), G);
	EXPECT_EQ(text.findLast('c').flags(), Both);
	// The match is at index 0, so a backward scan has to test the first character before giving
	// up.
	EXPECT_EQ(text.findLast('a').data(), text.data());

	EXPECT_EQ(text.findLast('x').data(), nullptr);
	EXPECT_EQ(text.findLast('x').flags(), None);
	EXPECT_EQ(text.findLast('x', text.begin()).data(), text.begin());
	EXPECT_EQ(StringView().findLast('\0').data(), nullptr);
	// A view of only zero bytes still finds its last one.
	const char zeros[3] = {};
	// Zero bytes count as ordinary content here; the explicit size of 3 sets the limit, not a
	// terminator.
	EXPECT_EQ(StringView(zeros, 3).findLast('\0').data(), zeros + 2);
}

TEST(StringViewTest, FindSubstringCases)
{
	struct Case
	{
		StringView haystack;
		StringView needle;
		std::ptrdiff_t at;   // -1: not found
	};
	// In "abcabcabd" the needle "abcabd" matches five characters from index 0 and then fails, yet
	// the real match starts at 3, inside that partial match. A search that jumped past everything
	// it had compared would miss it. An empty needle counts as not found, even in an empty text.
	const Case cases[] = {
		{"hello world", "world", 6},
		{"hello world", "hello world", 0},
		{"hello world", "hello world!", -1},
		{"hello world", "o", 4},
		{"aaab", "aab", 1},
		{"abcabcabd", "abcabd", 3},
		{"xabxabyab", "yab", 6},
		{"abab", "bab", 1},
		{"ab", "", -1},
		{"", "", -1},
		{StringView(), "a", -1},
		{"abc", "abd", -1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.haystack.data() ? c.haystack.data() : "(null)") + " / " + c.needle.data());
		StringView found = c.haystack.find(c.needle);
		if (c.at < 0) {
			EXPECT_EQ(found.data(), nullptr);
			EXPECT_EQ(found.size(), 0u);
			EXPECT_EQ(found.flags(), None);
			EXPECT_FALSE(c.haystack.contains(c.needle));
		} else {
			EXPECT_EQ(found.data(), c.haystack.data() + c.at);
			EXPECT_EQ(found.size(), c.needle.size());
			// "world" at 6 ends at 6 + 5 = 11, the full size, so both flags are expected. "o" at 4
			// ends at 5 and keeps Global only. The needle's own flags play no part.
			const bool atEnd = std::size_t(c.at) + c.needle.size() == c.haystack.size();
			EXPECT_EQ(found.flags(), atEnd ? Both : G);
		}
	}
}

TEST(StringViewTest, FindSubstringAgreesWithStandardSearch)
{
	// Small alphabets make partial matches and skips frequent.
	std::mt19937 random(1234);
	for (int round = 0; round < 20000; round++) {
		// This is the last letter in use, from 'b' to 'd', which gives alphabets of two to four
		// letters.
		const char alphabet = char('a' + 1 + int(random() % 3));
		// The needle has at least one character because the two searches may differ on an empty
		// one: the standard search finds it at 0. The haystack may be empty or shorter than the
		// needle.
		std::string haystack(random() % 40, 'a'), needle(1 + random() % 6, 'a');
		for (char& c : haystack) {
			c = char('a' + int(random() % unsigned(alphabet - 'a' + 1)));
		}
		for (char& c : needle) {
			c = char('a' + int(random() % unsigned(alphabet - 'a' + 1)));
		}
		const std::size_t expected = std::string_view(haystack).find(needle);
		const char* found = Implementation::stringFindString(haystack.data(), haystack.size(), needle.data(), needle.size());
		// A null result is mapped to `npos` so that misses compare too. The fatal assertion stops
		// at the first mismatch and prints the pair that caused it.
		ASSERT_EQ(found == nullptr ? std::string::npos : std::size_t(found - haystack.data()), expected) << haystack << " / " << needle;
	}
}

TEST(StringViewTest, PrefixAndSuffixTests)
{
	struct Case
	{
		StringView text;
		StringView other;
		bool prefix;
		bool suffix;
	};
	// Empty text is a prefix and suffix of everything, the null view included. A longer text such
	// as "abcd" has to be rejected by size before "abc" is compared with it.
	const Case cases[] = {
		{"abc", "", true, true},
		{"abc", "a", true, false},
		{"abc", "c", false, true},
		{"abc", "abc", true, true},
		{"abc", "abcd", false, false},
		{"", "", true, true},
		{StringView(), "", true, true},
		{StringView(), "a", false, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.text.data() ? c.text.data() : "(null)") + " / " + c.other.data());
		EXPECT_EQ(c.text.hasPrefix(c.other), c.prefix);
		EXPECT_EQ(c.text.hasSuffix(c.other), c.suffix);
	}
	EXPECT_TRUE(StringView("abc").hasPrefix('a'));
	EXPECT_TRUE(StringView("abc").hasSuffix('c'));
	EXPECT_FALSE(StringView().hasPrefix('a'));
}

TEST(StringViewTest, ExceptPrefixAndSuffixByText)
{
	Testing::LogCapture capture;
	const StringView text = "abc";

	StringView rest = text.exceptPrefix("a");
	EXPECT_EQ(rest, "bc");
	EXPECT_EQ(rest.flags(), Both);

	StringView start = text.exceptSuffix("c");
	EXPECT_EQ(start, "ab");
	EXPECT_EQ(start.flags(), G);
	// Removing nothing leaves the end in place, so the terminator flag stays, unlike after
	// removing "c".
	EXPECT_EQ(text.exceptSuffix("").flags(), Both);
	EXPECT_EQ(capture.records().size(), 0u);

	// The failed call logs an assert and returns, so the test can go on and examine the null view.
	StringView badPrefix = text.exceptPrefix("x");
	EXPECT_EQ(badPrefix.data(), nullptr);
	EXPECT_EQ(badPrefix.size(), 0u);
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Assert, "String doesn't begin with specified prefix"));

	// The suffix is longer than the text, so its starting point would lie before the first
	// character.
	StringView badSuffix = text.exceptSuffix("abcd");
	EXPECT_EQ(badSuffix.data(), nullptr);
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Assert, "String doesn't end with specified suffix"));
	EXPECT_EQ(capture.count(Haxel::TraceLevel::Assert), 2u);
}

TEST(StringViewTest, Trimming)
{
	const StringView mixed = " \t x \n";
	StringView trimmed = mixed.trimmed();
	EXPECT_EQ(trimmed, "x");
	EXPECT_EQ(trimmed.data(), mixed.data() + 3);
	EXPECT_EQ(trimmed.flags(), G);

	const StringView spaces = "   ";
	// The front is trimmed first and consumes everything, which leaves an empty view at the end
	// with its terminator flag. Trimming the back first would leave it at the beginning, without
	// that flag.
	StringView empty = spaces.trimmed();
	EXPECT_TRUE(empty.empty());
	EXPECT_EQ(empty.data(), spaces.end());
	EXPECT_EQ(empty.flags(), Both);

	EXPECT_EQ(StringView("\f\v\r\nabc").trimmed().flags(), Both);
	EXPECT_EQ(StringView().trimmed().data(), nullptr);
	EXPECT_EQ(StringView().trimmed().flags(), G);

	// A custom set trims the front only; flags are kept.
	StringView path = StringView("//a/b/").trimmedPrefix("/");
	EXPECT_EQ(path, "a/b/");
	EXPECT_EQ(path.flags(), Both);
	EXPECT_EQ(StringView("xxabcxx").trimmed("x"), "abc");
	EXPECT_EQ(StringView("abc").trimmedPrefix(""), "abc");
	EXPECT_EQ(StringView("  a  ").trimmedPrefix(), "a  ");
	EXPECT_EQ(StringView("  a  ").trimmedSuffix(), "  a");
}

TEST(StringViewTest, Partition)
{
	{
		const StringView text = "a/b";
		auto [before, separator, after] = text.partition('/');
		EXPECT_EQ(before, "a");
		EXPECT_EQ(separator, "/");
		EXPECT_EQ(separator.data(), text.data() + 1);
		EXPECT_EQ(after, "b");
		EXPECT_EQ(before.flags(), G);
		EXPECT_EQ(after.flags(), Both);
	}
	{
		const StringView text = "ab";
		auto pieces = text.partition('/');
		EXPECT_EQ(pieces[0], "ab");
		EXPECT_EQ(pieces[0].flags(), Both);
		// Without a separator, the two remaining pieces are empty but point at the end of the
		// text, not at null as a missed `find` does.
		for (int i : {1, 2}) {
			EXPECT_TRUE(pieces[i].empty());
			EXPECT_EQ(pieces[i].data(), text.end());
			EXPECT_EQ(pieces[i].flags(), Both);
		}
	}
	{
		// Separator at the very end: the third piece is empty and null-terminated.
		const StringView local = runtimeView("key=");
		auto pieces = local.partition('=');
		EXPECT_EQ(pieces[0], "key");
		EXPECT_EQ(pieces[0].flags(), None);
		EXPECT_TRUE(pieces[2].empty());
		EXPECT_EQ(pieces[2].flags(), NT);
	}
	auto nullPieces = StringView().partition('/');
	EXPECT_EQ(nullPieces[0].data(), nullptr);
	EXPECT_EQ(nullPieces[2].size(), 0u);
}

TEST(StringViewTest, ComparisonIgnoresFlags)
{
	// No zero byte follows these three characters, so comparing must stop at the size.
	const char bytes[] = {'a', 'b', 'c'};
	EXPECT_EQ(StringView("abc"), StringView(bytes, 3));
	EXPECT_EQ(StringView(), StringView(""));
	EXPECT_NE(StringView("abc"), StringView("abd"));
	EXPECT_NE(StringView("abc"), StringView("ab"));
	EXPECT_TRUE(StringView("ab") < StringView("abc"));
	EXPECT_TRUE(StringView("abc") < StringView("b"));
	// Bytes are ordered as unsigned: 'z' is 122 and 0xC3 is 195. Where `char` is signed, a plain
	// comparison would see 0xC3 as negative and reverse the order.
	EXPECT_TRUE(StringView("z") < StringView("\xC3"));
	EXPECT_FALSE(StringView("abc") < StringView("abc"));
}

TEST(StringViewTest, MutableViewWritesThrough)
{
	char buffer[] = "abc";
	MutableStringView view = buffer;
	view[1] = 'X';
	// Searching a mutable view gives a mutable piece of the same buffer, so this assignment
	// changes the array itself.
	view.find('c')[0] = 'Y';
	EXPECT_STREQ(buffer, "aXY");
	EXPECT_EQ(view.flags(), NT);
}
