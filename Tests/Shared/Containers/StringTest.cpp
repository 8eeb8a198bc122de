/*
 * Checks the String class: its inline and heap storage, ownership and deleters, borrowed literals,
 * copy and move, views, concatenation and ordering. Replacement array-new operators count
 * allocations, and the tests compare that count before and after an operation. Helpers copy out
 * the raw bytes of a String to check its in-memory layout, and a recording deleter shows when and
 * with what a buffer is released. Refused arguments are observed through captured log records. The
 * counters and the deleter log are shared by all tests, so tests use differences or reset them
 * first.
 */
#include <Support/TestSupport.h>

#include <Shared/Containers/String.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

using namespace Haxel::Containers;
using namespace Haxel::Containers::Literals;

// Array-new is counted so that tests can tell which operations allocate and how much. Every form
// of operator new[]/delete[] is replaced together so that allocation and release always pair.
namespace
{
	// Only array-new adds to these. std::string allocates through the plain operator new, so using
	// it inside a measured section does not disturb the count.
	std::size_t g_arrayNewCount = 0;
	std::size_t g_lastArrayNewBytes = 0;

	void* countedArrayNew(std::size_t bytes) noexcept
	{
		g_arrayNewCount++;
		g_lastArrayNewBytes = bytes;
		// malloc(0) may return null, which would look like a failed allocation, so at least one
		// byte is requested.
		return std::malloc(bytes != 0 ? bytes : 1);
	}
}

// This form must not return null, so exhaustion ends the program here. The nothrow form below
// passes the null on to its caller.
void* operator new[](std::size_t bytes)
{
	void* p = countedArrayNew(bytes);
	if (p == nullptr) {
		std::abort();
	}
	return p;
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
	return countedArrayNew(bytes);
}
void operator delete[](void* p) noexcept
{
	std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
	std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
	std::free(p);
}

namespace Haxel::Containers
{
	void PrintTo(const String& s, std::ostream* out)
	{
		*out << '\'' << std::string_view(s.data() != nullptr ? s.data() : "(null)", s.size()) << '\'';
	}
}

namespace
{
	/** Counts array-new calls while it lives. */
	struct AllocationCounter
	{
		// The initializer takes a snapshot at construction and count() returns the distance from
		// it. Starting at 7 with the global now at 9 gives 2. Nothing is reset, so several
		// counters can be alive at once.
		std::size_t start = g_arrayNewCount;
		std::size_t count() const { return g_arrayNewCount - start; }
	};

	// Copying the object into a byte array makes its representation readable without going through
	// the accessors of String.
	unsigned char rawByte(const String& s, std::size_t i)
	{
		unsigned char bytes[sizeof(String)];
		std::memcpy(bytes, static_cast<const void*>(&s), sizeof(String));
		return bytes[i];
	}

	// True only for the null state. An empty small String fails this test because its byte 23 is
	// 0x40.
	bool allBytesZero(const String& s)
	{
		for (std::size_t i = 0; i < sizeof(String); i++) {
			if (rawByte(s, i) != 0) {
				return false;
			}
		}
		return true;
	}

	// A deleter that records what it was called with and frees with array-delete.
	struct DeleterLog
	{
		// Static because the deleter is a plain function pointer without a context. The values
		// outlive a test, so a test that checks them has to call Reset first.
		static inline int calls = 0;
		static inline char* data = nullptr;
		static inline std::size_t size = 0;
		static void Delete(char* d, std::size_t s)
		{
			calls++;
			data = d;
			size = s;
			// Only buffers from array-new may be paired with this deleter; newBuffer supplies such
			// buffers.
			delete[] d;
		}
		static void Reset() { calls = 0; data = nullptr; size = 0; }
	};

	// Returns a terminated copy that the caller must release with array-delete or hand to a
	// String. The terminator is part of the allocation but not of the size passed on.
	char* newBuffer(const char* text)
	{
		const std::size_t size = std::strlen(text);
		char* buffer = new char[size + 1];
		std::memcpy(buffer, text, size + 1);
		return buffer;
	}
}

TEST(StringTest, DefaultIsSmallAndEmpty)
{
	String s;
	EXPECT_TRUE(s.isSmall());
	EXPECT_TRUE(s.empty());
	// The characters of a small String lie inside the object, starting at its first byte.
	EXPECT_EQ(s.data(), reinterpret_cast<const char*>(&s));
	EXPECT_EQ(rawByte(s, 23), 0x40);
	for (std::size_t i = 0; i < 23; i++) {
		EXPECT_EQ(rawByte(s, i), 0) << i;
	}
	static_assert(sizeof(String) == 24);
}

// The 24 bytes of a small String hold up to 22 characters, the terminator and, in byte 23, the
// size combined with 0x40. For 22 characters that is 0x16 | 0x40 = 0x56. One character more needs
// an allocation of 24 bytes, including the terminator.
TEST(StringTest, SmallUpTo22CharactersLargeFrom23)
{
	const std::string source(100, 'x');
	struct Case
	{
		std::size_t size;
		bool small;
	};
	for (Case c : {Case{0, true}, Case{1, true}, Case{3, true}, Case{21, true}, Case{22, true}, Case{23, false}, Case{100, false}}) {
		SCOPED_TRACE(c.size);
		AllocationCounter allocations;
		String s(source.data(), c.size);
		EXPECT_EQ(s.isSmall(), c.small);
		EXPECT_EQ(s.size(), c.size);
		EXPECT_EQ(StringView(s), StringView(source.data(), c.size));
		EXPECT_EQ(s.data()[c.size], '\0');
		if (c.small) {
			EXPECT_EQ(allocations.count(), 0u);
			EXPECT_EQ(rawByte(s, 23), c.size | 0x40);
			EXPECT_EQ(s.data(), reinterpret_cast<const char*>(&s));
			// The copying constructors zero every byte from the size up to byte 22.
			for (std::size_t i = c.size; i < 23; i++) {
				EXPECT_EQ(rawByte(s, i), 0) << i;
			}
		} else {
			EXPECT_EQ(allocations.count(), 1u);
			EXPECT_EQ(g_lastArrayNewBytes, c.size + 1);
			// A null deleter marks a buffer that is released with array-delete.
			EXPECT_EQ(s.deleter(), nullptr);
		}
	}
	// The boundary named exactly: byte 23 of a 22-character String is 0x56 and byte 22 the terminator.
	String s22(source.data(), 22);
	EXPECT_EQ(rawByte(s22, 23), 0x56);
	EXPECT_EQ(rawByte(s22, 22), 0);
}

// A null pointer with a nonzero size logs an assertion and yields the all-zero state, whose data
// is null. With size 0 it is an ordinary empty String and logs nothing, so the record count moves
// only for the sizes 5 and 7.
TEST(StringTest, NullPointerGivesEmptyOrNullState)
{
	Testing::LogCapture capture;
	String empty(nullptr, 0);
	EXPECT_TRUE(empty.isSmall());
	EXPECT_TRUE(empty.empty());
	EXPECT_EQ(capture.records().size(), 0u);

	String failed(nullptr, 5);
	EXPECT_TRUE(allBytesZero(failed));
	EXPECT_EQ(failed.data(), nullptr);
	EXPECT_EQ(failed.size(), 0u);
	EXPECT_FALSE(failed.isSmall());
	ASSERT_EQ(capture.records().size(), 1u);
	EXPECT_EQ(capture.records()[0].level, Haxel::TraceLevel::Assert);
	EXPECT_EQ(capture.records()[0].message, "Received a null string of size 5");

	String fromView(StringView(nullptr, 7));
	EXPECT_EQ(fromView.data(), nullptr);
	EXPECT_TRUE(capture.contains("Received a null string of size 7"));

	// The null view and a null C string are simply empty.
	EXPECT_TRUE(String(StringView()).isSmall());
	EXPECT_TRUE(String(static_cast<const char*>(nullptr)).isSmall());
	EXPECT_EQ(capture.records().size(), 2u);
}

TEST(StringTest, TakingOverABufferStaysLarge)
{
	DeleterLog::Reset();
	// Allocated before the counter starts, so the single allocation counted below belongs to the
	// copy.
	char* buffer = newBuffer("abc");
	{
		String owner(buffer, 3, DeleterLog::Delete);
		EXPECT_FALSE(owner.isSmall());
		EXPECT_EQ(owner.data(), buffer);
		EXPECT_EQ(owner.size(), 3u);
		EXPECT_EQ(owner.deleter(), &DeleterLog::Delete);

		AllocationCounter allocations;
		String copy(owner);
		// The copy of a large String is large too, even with 3 characters, and allocates 3 + 1
		// bytes. It does not take over the deleter, since its buffer is its own.
		EXPECT_FALSE(copy.isSmall());
		EXPECT_NE(copy.data(), buffer);
		EXPECT_EQ(copy.deleter(), nullptr);
		EXPECT_EQ(allocations.count(), 1u);
		EXPECT_EQ(g_lastArrayNewBytes, 4u);
		EXPECT_EQ(StringView(copy), "abc");
		EXPECT_EQ(DeleterLog::calls, 0);
	}
	// The scope has ended: the owner called the deleter once with its buffer and size, and the
	// copy released its own buffer without it.
	EXPECT_EQ(DeleterLog::calls, 1);
	EXPECT_EQ(DeleterLog::data, buffer);
	EXPECT_EQ(DeleterLog::size, 3u);

	// A null deleter means array-delete (checked by the address sanitizer).
	String arrayNew(newBuffer("hello"), 5, nullptr);
	EXPECT_EQ(StringView(arrayNew), "hello");
}

// A refused buffer leaves the String in the all-zero state and drops the deleter, so the caller
// still owns the memory. Unlike the copying constructor, this one also refuses null with size 0.
TEST(StringTest, TakingOverRequiresANullTerminatedBuffer)
{
	DeleterLog::Reset();
	Testing::LogCapture capture;
	// Four elements make the byte at index 3 readable. It holds 'd' instead of zero, which is why
	// size 3 is refused.
	char unterminated[] = {'a', 'b', 'c', 'd'};
	const struct
	{
		char* data;
		std::size_t size;
	} cases[] = {{nullptr, 0}, {nullptr, 3}, {unterminated, 3}};
	for (const auto& c : cases) {
		String s(c.data, c.size, DeleterLog::Delete);
		EXPECT_TRUE(allBytesZero(s));
		EXPECT_EQ(s.deleter(), nullptr);
	}
	EXPECT_EQ(DeleterLog::calls, 0);
	EXPECT_EQ(capture.count(Haxel::TraceLevel::Assert), 3u);
	EXPECT_TRUE(capture.contains("Can only take ownership of a non-null null-terminated array"));
}

TEST(StringTest, BorrowingALiteralAllocatesNothing)
{
	AllocationCounter allocations;
	const StringView literal = "a literal longer than twenty-two characters";
	// The String points at the characters of the literal. Copying them inline would change the
	// data pointer, so even a two-character literal is not small.
	String borrowed = String::borrowNullTerminated(literal);
	EXPECT_EQ(allocations.count(), 0u);
	EXPECT_FALSE(borrowed.isSmall());
	EXPECT_EQ(borrowed.data(), literal.data());
	EXPECT_EQ(StringView(borrowed).flags(), StringViewFlags::Global | StringViewFlags::NullTerminated);

	// Short literals stay borrowed too.
	String shortOne = String::borrowNullTerminated("ab"_s);
	EXPECT_FALSE(shortOne.isSmall());
	EXPECT_EQ(allocations.count(), 0u);

	// A String's own view is null-terminated but not global.
	String owner("text that lives in a heap buffer");
	// A second counter, because creating owner has itself allocated.
	AllocationCounter ownerAllocations;
	// Shares the buffer of owner, so it may only be used while owner lives and keeps that buffer.
	// Declared later, it is destroyed first.
	String ownerBorrow = String::borrowNullTerminated(owner);
	EXPECT_EQ(ownerAllocations.count(), 0u);
	EXPECT_EQ(ownerBorrow.data(), owner.data());
	EXPECT_EQ(StringView(ownerBorrow).flags(), StringViewFlags::NullTerminated);

	// A copy of a borrowed String owns its characters and is no longer global.
	String copy(borrowed);
	EXPECT_NE(copy.data(), literal.data());
	EXPECT_FALSE(copy.isSmall());
	EXPECT_EQ(StringView(copy).flags(), StringViewFlags::NullTerminated);
}

// The byte after the prefix is 'd', not zero, so the memory cannot be used as a terminated string.
// The characters are copied, and the copy brings its own terminator.
TEST(StringTest, BorrowingAViewWithoutTheZeroByteCopies)
{
	const StringView literal = "abcdef";
	const StringView prefix = literal.prefix(3);
	ASSERT_FALSE(prefix.isNullTerminated());
	String copy = String::borrowNullTerminated(prefix);
	EXPECT_TRUE(copy.isSmall());
	EXPECT_NE(copy.data(), literal.data());
	EXPECT_EQ(StringView(copy), "abc");
	EXPECT_EQ(copy.data()[3], '\0');
}

TEST(StringTest, CopyAndMoveSemantics)
{
	String large("this is long enough for the heap");
	String& alias = large;
	// Self-assignment must leave the content intact. Releasing the old buffer before copying from
	// it would lose the text.
	large = alias;
	EXPECT_EQ(StringView(large), "this is long enough for the heap");

	String small("short");
	small = large;
	EXPECT_FALSE(small.isSmall());
	EXPECT_NE(small.data(), large.data());
	large = String("tiny");
	EXPECT_TRUE(large.isSmall());
	EXPECT_EQ(StringView(large), "tiny");

	// Move construction leaves the source in the all-zero null state, not as an empty small
	// String. That state can be copied, which gives null again, and it can be assigned to.
	String moved(std::move(small));
	EXPECT_EQ(StringView(moved), "this is long enough for the heap");
	EXPECT_EQ(small.size(), 0u);
	EXPECT_EQ(small.data(), nullptr);
	EXPECT_TRUE(allBytesZero(small));
	String copyOfNull(small);
	EXPECT_EQ(copyOfNull.data(), nullptr);
	small = String("reused");
	EXPECT_EQ(StringView(small), "reused");

	// Move assignment exchanges: the source now holds (and will release) the old content.
	String target("old content that is long enough");
	String source("new");
	target = std::move(source);
	EXPECT_EQ(StringView(target), "new");
	EXPECT_EQ(StringView(source), "old content that is long enough");
}

// Only the size and the terminator are set; the characters are unspecified until written, so the
// test fills them before comparing.
TEST(StringTest, UninitializedLeavesRoomAndTerminator)
{
	for (std::size_t size : {0u, 5u, 22u, 23u, 64u}) {
		SCOPED_TRACE(size);
		String s(Uninitialized, size);
		EXPECT_EQ(s.size(), size);
		EXPECT_EQ(s.isSmall(), size <= 22);
		EXPECT_EQ(s.data()[size], '\0');
		std::memset(s.data(), 'q', size);
		EXPECT_EQ(StringView(s), StringView(std::string(size, 'q').c_str()));
	}
}

TEST(StringTest, ViewsAndSubViews)
{
	String s("abc/def");
	StringView view = s;
	EXPECT_EQ(view.data(), s.data());
	EXPECT_EQ(view.flags(), StringViewFlags::NullTerminated);
	MutableStringView mutableView = s;
	// The write goes through to the String, so the later expectations read "Abc".
	mutableView[0] = 'A';
	EXPECT_EQ(s[0], 'A');
	ArrayView<const char> bytes = s;
	EXPECT_EQ(bytes.data(), s.data());
	EXPECT_EQ(bytes.size(), 7u);

	EXPECT_EQ(s.prefix(3), "Abc");
	// The flag depends on where a view ends: the first 3 of 7 characters are followed by '/',
	// whereas a view reaching the end of the String is followed by its terminator.
	EXPECT_EQ(s.prefix(3).flags(), StringViewFlags::None);
	EXPECT_EQ(s.prefix(7).flags(), StringViewFlags::NullTerminated);
	EXPECT_EQ(s.exceptPrefix(4), "def");
	EXPECT_EQ(s.exceptPrefix(4).flags(), StringViewFlags::NullTerminated);

	auto pieces = s.partition('/');
	EXPECT_EQ(pieces[0], "Abc");
	EXPECT_EQ(pieces[2], "def");
	EXPECT_EQ(pieces[2].flags(), StringViewFlags::NullTerminated);

	EXPECT_TRUE(s.contains("c/d"));
	EXPECT_FALSE(s.contains("x"));
	EXPECT_FALSE(s.contains(""));

	// Global survives into the views of a borrowed literal.
	String borrowed = String::borrowNullTerminated("x/y");
	EXPECT_EQ(borrowed.prefix(1).flags(), StringViewFlags::Global);
	EXPECT_EQ(borrowed.exceptPrefix(2).flags(), StringViewFlags::Global | StringViewFlags::NullTerminated);

	EXPECT_TRUE(String("abc") == "abc");
	EXPECT_TRUE("abc" == String("abc"));
	EXPECT_TRUE(String("abc") != "abd");
}

TEST(StringTest, Concatenate)
{
	const String dir("a/directory/that/is/long");
	const StringView name = "file.txt";
	struct Case
	{
		const char* name;
		String result;
		const char* expected;
	};
	AllocationCounter allocations;
	// The results are created directly in the array without copies that would add to the count.
	// The operand dir has 24 characters and is itself allocated, but before the counter starts.
	// Adding "file.txt" gives 32 characters, and adding '/' and 'x' gives 26.
	Case cases[] = {
		{"view + view", String::concatenate("ab"_s, "cd"_s), "abcd"},
		{"String + view", String::concatenate(dir, name), "a/directory/that/is/longfile.txt"},
		{"String + char + String", String::concatenate(dir, '/', String("x")), "a/directory/that/is/long/x"},
		{"String + char + String + view", String::concatenate(String("a"), '.', String("b"), ".c"_s), "a.b.c"},
		{"view + view + view", String::concatenate("dir"_s, "/"_s, name), "dir/file.txt"},
		{"nothing", String::concatenate(), ""},
	};
	// Only the two results longer than 22 characters allocated, once each.
	EXPECT_EQ(allocations.count(), 2u);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(StringView(c.result), c.expected);
		EXPECT_EQ(c.result.isSmall(), std::strlen(c.expected) <= 22);
		EXPECT_EQ(c.result.data()[c.result.size()], '\0');
	}
	EXPECT_EQ(StringView(String("ab") + "cd"), "abcd");
	EXPECT_EQ(StringView(StringView("ab") + StringView("cd")), "abcd");
}

// Appending to an rvalue works in the operand itself, so afterwards both the operand and the
// result read as the joined text. The cases cover each way an operand can hold its characters.
// Only the small one ends up small, because the others stay large even with 6 characters.
TEST(StringTest, AppendingToAnRvalue)
{
	DeleterLog::Reset();
	struct Case
	{
		const char* name;
		String operand;
	};
	Case cases[] = {
		{"small", String("abc")},
		{"large from array-new", String(newBuffer("abc"), 3, nullptr)},
		{"taken over", String(newBuffer("abc"), 3, DeleterLog::Delete)},
		{"borrowed", String::borrowNullTerminated("abc")},
	};
	for (Case& c : cases) {
		SCOPED_TRACE(c.name);
		String result = std::move(c.operand) + "def";
		EXPECT_EQ(StringView(result), "abcdef");
		// The operand itself holds the concatenation.
		EXPECT_EQ(StringView(c.operand), "abcdef");
		EXPECT_EQ(c.operand.isSmall(), std::string_view(c.name) == "small");
		EXPECT_EQ(c.operand.data()[6], '\0');
	}
	// The operands are still alive here, so the one call came from the append, which replaced the
	// taken-over buffer.
	EXPECT_EQ(DeleterLog::calls, 1);

	// 20 characters plus 3 make 23, the first size that no longer fits inline.
	String longer("twenty characters!!!");
	String grown = std::move(longer) + "abc";
	EXPECT_FALSE(grown.isSmall());
	EXPECT_EQ(StringView(grown), "twenty characters!!!abc");

	String unchanged("keep");
	EXPECT_EQ(StringView(std::move(unchanged) + ""), "keep");
	EXPECT_EQ(StringView(unchanged), "keep");

	// Appending a view of the operand's own characters.
	String self("a string long enough to be large");
	// std::move is only a cast, so the view still refers to the operand's buffer. The append must
	// read those characters before it releases the buffer.
	String doubled = std::move(self) + StringView(self);
	EXPECT_EQ(StringView(doubled), "a string long enough to be largea string long enough to be large");
}

// Bytes compare as unsigned values: 'z' is 0x7A and sorts before 0xC3, which would be negative as
// a signed char and reverse the order. The first difference decides before the length does, so
// "abc" is less than "b", and a proper prefix is less than the longer text.
TEST(StringTest, Ordering)
{
	struct Case
	{
		const char* a;
		const char* b;
		bool less;
	};
	const Case cases[] = {
		{"ab", "abc", true},
		{"abc", "ab", false},
		{"abc", "b", true},
		{"z", "\xC3\xA9", true},
		{"\xC3\xA9", "z", false},
		{"same", "same", false},
		{"", "a", true},
		{"", "", false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.a) + " < " + c.b);
		EXPECT_EQ(String(c.a) < String(c.b), c.less);
	}
}
