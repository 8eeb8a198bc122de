/*
 * Implements searching, trimming, splitting and ordering for text views, and the storage handling
 * behind the owning String. The view functions copy no characters: they compute offsets and return
 * sub-views of the same memory. String's constructors settle on the inline form, a heap buffer, an
 * adopted buffer or the all-zero null state, and release() later relies on that choice.
 * allocateLarge() and setNull() overwrite the fields without freeing anything, so they may run
 * only on a String that owns no buffer at that moment.
 */
#include "Shared/Containers/String.h"

#include "Shared/Base/Log.h"

#include <cstring>
#include <new>

namespace Haxel::Containers
{
	namespace
	{
		// The deleter of borrowed Strings: the characters belong to someone else.
		void keepBorrowedCharacters(char*, std::size_t) {}

		// A fixed ASCII set, so the result doesn't depend on the locale and bytes above 127 are
		// simply not whitespace.
		constexpr bool isWhitespace(char c) noexcept
		{
			return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
		}

		bool isOneOf(char c, StringView characters) noexcept
		{
			return characters.size() != 0 && std::memchr(characters.data(), c, characters.size()) != nullptr;
		}

		// Negative, zero or positive like memcmp. "ab" against "abc" ties over 2 bytes, so the
		// sizes decide and the result is -1. With an empty side memcmp is skipped, since its
		// pointer may be null.
		int compareBytes(StringView a, StringView b) noexcept
		{
			const std::size_t shorter = (a.size() < b.size() ? a.size() : b.size());
			// memcmp compares as unsigned char.
			const int result = (shorter != 0 ? std::memcmp(a.data(), b.data(), shorter) : 0);
			if (result != 0) {
				return result;
			}
			return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
		}
	}

	namespace Implementation
	{
		const char* stringFindString(const char* data, std::size_t size, const char* needle, std::size_t needleSize)
		{
			// Also keeps the subtraction for `maxStart` from wrapping around.
			if (needleSize == 0 || needleSize > size) {
				return nullptr;
			}
			const std::size_t lastIndex = needleSize - 1;
			const char last = needle[lastIndex];
			// Distance to the previous occurrence of the needle's last byte inside the needle,
			// computed on the first partial match only (0 = not computed yet).
			std::size_t skip = 0;
			const std::size_t maxStart = size - needleSize;
			std::size_t p = 0;
			while (p <= maxStart) {
				// The window's last byte is tested first; the whole needle is compared only when
				// it matches.
				if (data[p + lastIndex] != last) {
					p++;
					continue;
				}
				if (std::memcmp(data + p, needle, needleSize) == 0) {
					return data + p;
				}
				if (skip == 0) {
					// The text byte under the window's end is known to equal `last`, so the next
					// possible match must put an earlier `last` of the needle there. For "abcab"
					// the previous 'b' is 3 bytes back, giving a skip of 3; with no earlier
					// occurrence the window moves by the whole needle.
					skip = needleSize;
					for (std::size_t k = 1; k < needleSize; k++) {
						if (needle[lastIndex - k] == last) {
							skip = k;
							break;
						}
					}
				}
				p += skip;
			}
			return nullptr;
		}
	}

	// ---- BasicStringView --------------------------------------------------------------------

	template<class T>
	BasicStringView<T> BasicStringView<T>::exceptPrefix(StringView prefix) const
	{
		// Once the check holds, prefix.size() is at most size(), as the overload taking a count
		// needs.
		HX_ASSERT(hasPrefix(prefix), {}, "String doesn't begin with specified prefix");
		return exceptPrefix(prefix.size());
	}

	template<class T>
	BasicStringView<T> BasicStringView<T>::exceptSuffix(StringView suffix) const
	{
		HX_ASSERT(hasSuffix(suffix), {}, "String doesn't end with specified suffix");
		return exceptSuffix(suffix.size());
	}

	template<class T>
	bool BasicStringView<T>::hasPrefix(StringView prefix) const noexcept
	{
		const std::size_t n = prefix.size();
		return size() >= n && (n == 0 || std::memcmp(_data, prefix.data(), n) == 0);
	}

	template<class T>
	bool BasicStringView<T>::hasSuffix(StringView suffix) const noexcept
	{
		const std::size_t n = suffix.size();
		const std::size_t own = size();
		// The size test has to come first: `own - n` would wrap for a suffix longer than the view.
		return own >= n && (n == 0 || std::memcmp(_data + own - n, suffix.data(), n) == 0);
	}

	template<class T>
	BasicStringView<T> BasicStringView<T>::trimmed() const noexcept
	{
		return trimmedPrefix().trimmedSuffix();
	}

	template<class T>
	BasicStringView<T> BasicStringView<T>::trimmed(StringView characters) const noexcept
	{
		return trimmedPrefix(characters).trimmedSuffix(characters);
	}

	template<class T>
	BasicStringView<T> BasicStringView<T>::trimmedPrefix() const noexcept
	{
		const std::size_t n = size();
		std::size_t begin = 0;
		while (begin < n && isWhitespace(_data[begin])) {
			begin++;
		}
		// If everything was whitespace, `begin` equals the size and the result is an empty view at
		// the end.
		return exceptPrefix(begin);
	}

	template<class T>
	BasicStringView<T> BasicStringView<T>::trimmedPrefix(StringView characters) const noexcept
	{
		const std::size_t n = size();
		std::size_t begin = 0;
		while (begin < n && isOneOf(_data[begin], characters)) {
			begin++;
		}
		return exceptPrefix(begin);
	}

	template<class T>
	BasicStringView<T> BasicStringView<T>::trimmedSuffix() const noexcept
	{
		std::size_t end = size();
		while (end > 0 && isWhitespace(_data[end - 1])) {
			end--;
		}
		return prefix(end);
	}

	template<class T>
	BasicStringView<T> BasicStringView<T>::trimmedSuffix(StringView characters) const noexcept
	{
		std::size_t end = size();
		while (end > 0 && isOneOf(_data[end - 1], characters)) {
			end--;
		}
		return prefix(end);
	}

	template<class T>
	BasicStringView<T> BasicStringView<T>::findLast(char c, T* fallback) const noexcept
	{
		if (_data != nullptr) {
			// `i` is one past the byte examined, so the unsigned counter can stop at 0 without
			// wrapping.
			for (std::size_t i = size(); i > 0; i--) {
				if (_data[i - 1] == c) {
					return slice(i - 1, i);
				}
			}
		}
		return BasicStringView(fallback, 0);
	}

	template<class T>
	BasicStringView<T> BasicStringView<T>::find(StringView needle) const noexcept
	{
		const char* found = Implementation::stringFindString(_data, size(), needle.data(), needle.size());
		// An empty needle ends up here too, as the search reports it as not found.
		if (found == nullptr) {
			return BasicStringView(nullptr, 0);
		}
		const std::size_t begin = std::size_t(found - _data);
		return slice(begin, begin + needle.size());
	}

	// Splits at the first `c`: "a=b" with '=' gives "a", "=" and "b". Without a match the whole
	// view comes first, followed by two empty views at its end.
	template<class T>
	std::array<BasicStringView<T>, 3> BasicStringView<T>::partition(char c) const noexcept
	{
		const std::size_t n = size();
		const char* found = (n != 0 ? Implementation::stringFindCharacter(_data, n, c) : nullptr);
		if (found == nullptr) {
			const BasicStringView atEnd = exceptPrefix(n);
			return {*this, atEnd, atEnd};
		}
		const std::size_t p = std::size_t(found - _data);
		return {prefix(p), slice(p, p + 1), exceptPrefix(p + 1)};
	}

	// The member templates are defined in this source file, so other sources can link only against
	// the instantiations made here.
	template class BasicStringView<const char>;
	template class BasicStringView<char>;

	bool operator<(StringView a, StringView b) noexcept
	{
		return compareBytes(a, b) < 0;
	}

	// ---- String -----------------------------------------------------------------------------

	String::String() noexcept
	{
		std::memset(static_cast<void*>(this), 0, sizeof(String));
		// The flag is what separates an empty String from the null state, which is all zeros.
		_small.size = SmallFlag;
	}

	String::String(const char* data, std::size_t size) : String(Uninitialized, data != nullptr ? size : 0)
	{
		if (data == nullptr && size != 0) {
			// The delegated constructor was given size 0 and made an inline String, so there is no
			// buffer to lose here.
			setNull();
			HX_ASSERT(false, , "Received a null string of size {}", size);
		}
		if (size != 0) {
			std::memcpy(this->data(), data, size);
		}
	}

	String::String(StringView view) : String(view.data(), view.size()) {}

	String::String(MutableStringView view) : String(view.data(), view.size()) {}

	String::String(const char* cstring) : String(cstring, cstring != nullptr ? std::strlen(cstring) : 0) {}

	String::String(char* data, std::size_t size, Deleter deleter)
	{
		// Reads data[size], so the caller's array must have at least size + 1 readable bytes.
		if (data == nullptr || data[size] != '\0') {
			setNull();
			HX_ASSERT(false, , "Can only take ownership of a non-null null-terminated array");
		}
		_large.data = data;
		_large.deleter = deleter;
		// The mask clears the two top bits; a set bit 62 would make the String read as small.
		_large.size = size & Implementation::StringSizeMask;
	}

	String::String(UninitializedTag, std::size_t size)
	{
		if (size <= SmallSizeMax) {
			// Zero everything first, so a copy into it needs no per-byte decisions and byte `size` is the terminator.
			std::memset(static_cast<void*>(this), 0, sizeof(String));
			// Size 22 is stored as 0x16 | 0x40 = 0x56, with its terminator in byte 22, just before
			// this one.
			_small.size = std::uint8_t(size | SmallFlag);
		} else {
			allocateLarge(size);
		}
	}

	String String::borrowNullTerminated(StringView view)
	{
		if (!view.isNullTerminated()) {
			return String(view);
		}
		// The cast is needed because the large form stores a mutable pointer; the deleter never
		// touches the characters.
		String result(const_cast<char*>(view.data()), view.size(), keepBorrowedCharacters);
		if (result._large.data != nullptr) {
			// The constructor masked the flag bits away, so `Global` is added afterwards. The null
			// state is skipped to stay all zero.
			result._large.size |= std::size_t(view.flags() & StringViewFlags::Global);
		}
		return result;
	}

	String::String(const String& other)
	{
		if (other.isSmall()) {
			std::memcpy(static_cast<void*>(this), &other, sizeof(String));
		} else if (other._large.data == nullptr) {
			// A copy of the null state is null too.
			setNull();
		} else {
			// size() strips the `Global` bit, which must not carry over to a heap copy.
			const std::size_t size = other.size();
			std::memcpy(allocateLarge(size), other._large.data, size);
		}
	}

	String::String(String&& other) noexcept
	{
		std::memcpy(static_cast<void*>(this), &other, sizeof(String));
		// Without this both Strings would release the same buffer.
		other.setNull();
	}

	String::~String()
	{
		release();
	}

	String& String::operator=(const String& other)
	{
		// On self-assignment the release would free the characters about to be copied.
		if (this != &other) {
			release();
			new (this) String(other);
		}
		return *this;
	}

	String& String::operator=(String&& other) noexcept
	{
		// Swaps the raw 24 bytes, which works for every form because no field points into the
		// object itself.
		unsigned char own[sizeof(String)];
		std::memcpy(own, static_cast<void*>(this), sizeof(String));
		std::memcpy(static_cast<void*>(this), &other, sizeof(String));
		std::memcpy(static_cast<void*>(&other), own, sizeof(String));
		return *this;
	}

	// Leaves the fields as they were, so a caller that keeps the object must overwrite them. The
	// null state reaches the array-delete with a null pointer, which does nothing.
	void String::release() noexcept
	{
		if (isSmall()) {
			return;
		}
		if (_large.deleter != nullptr) {
			_large.deleter(_large.data, _large.size & Implementation::StringSizeMask);
		} else {
			delete[] _large.data;
		}
	}

	char* String::allocateLarge(std::size_t size)
	{
		char* buffer = new char[size + 1];
		buffer[size] = '\0';
		_large.data = buffer;
		_large.deleter = nullptr;
		_large.size = size;
		return buffer;
	}

	void String::setNull() noexcept
	{
		std::memset(static_cast<void*>(this), 0, sizeof(String));
	}

	bool String::operator<(const String& other) const noexcept
	{
		return compareBytes(*this, other) < 0;
	}

	String operator+(String&& a, StringView b)
	{
		const std::size_t extra = b.size();
		if (extra == 0) {
			return String(a);
		}
		const std::size_t size = a.size();
		const std::size_t total = size + extra;
		// 20 + 2 characters still fit inline, 20 + 3 do not. A large operand always gets a new
		// buffer, even for a short total.
		if (a.isSmall() && total <= String::SmallSizeMax) {
			// Even if `b` views this operand, its bytes lie before `size`, so source and
			// destination don't overlap.
			std::memcpy(a._small.data + size, b.data(), extra);
			a._small.data[total] = '\0';
			a._small.size = std::uint8_t(total | String::SmallFlag);
		} else {
			// `b` may view the operand's own characters: both are copied before the old storage goes,
			// which the exchange hands to `joined` for release.
			String joined;
			// `joined` is still small and owns nothing, so overwriting its fields leaks nothing.
			char* buffer = joined.allocateLarge(total);
			if (size != 0) {
				std::memcpy(buffer, a.data(), size);
			}
			std::memcpy(buffer + size, b.data(), extra);
			a = std::move(joined);
		}
		return String(a);
	}
}
