#pragma once

// Views over text: a pointer and a size word whose two top bits carry what the view knows about
// its characters. Functions take views and hand them to C interfaces without copying when the
// zero byte is known to follow (see String::borrowNullTerminated).
//
// A string literal passed where a view is expected becomes a view with both flags at no cost:
// any argument of type `const char[N]` is taken to be a literal, that is a static, constant,
// zero-terminated array whose last element is the terminator (size N - 1, `Global` and
// `NullTerminated` set). Do not pass a local `const char` buffer that way; pass its pointer
// (`StringView{buffer}` measures it with strlen) or a pointer and a size. Mutable `char` arrays
// are never taken as literals: they are measured with strlen.

#include "Shared/Base/Flags.h"
#include "Shared/Containers/ArrayView.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Haxel::Containers
{
	/** What a view knows about its characters, kept in the two top bits of its size word. */
	enum class StringViewFlags : std::size_t
	{
		None = 0,
		/** The byte at data[size] is a zero byte of the same storage. */
		NullTerminated = std::size_t{1} << 62,
		/** The characters are in static storage and stay valid for the whole run. */
		Global = std::size_t{1} << 63,
	};

	HX_ENUM_FLAGS(StringViewFlags)

	template<class T>
	class BasicStringView;

	/** A view of constant characters. */
	using StringView = BasicStringView<const char>;
	/** A view of characters that may be changed in place. */
	using MutableStringView = BasicStringView<char>;

	class String;

	namespace Implementation
	{
		/** Bits 0-61 of a size word. */
		inline constexpr std::size_t StringSizeMask = ~(std::size_t(StringViewFlags::NullTerminated) | std::size_t(StringViewFlags::Global));
		/** Both flag bits of a size word. */
		inline constexpr std::size_t StringFlagsMask = ~StringSizeMask;

		/**
			Pointer to the first byte of [data, data + size) equal to `c`, or null (also for size 0).
			Bound to the best implementation for the processor when the program is loaded.
		*/
		const char* stringFindCharacter(const char* data, std::size_t size, char c);

		/** Pointer to the first occurrence of the needle in the haystack, or null; an empty needle is never found. */
		const char* stringFindString(const char* data, std::size_t size, const char* needle, std::size_t needleSize);
	}

	/**
		A pointer and a size word: bits 0-61 the size in bytes, bit 62 `NullTerminated`, bit 63 `Global`.
		The flags never take part in a size, a comparison or a hash.

		Sub-views (prefix, suffix, trimmed, a found match, partition pieces) keep `Global`, and keep
		`NullTerminated` only when they end where this view ends. Not-found results carry no flags.
		A default-constructed view and a view of a null pointer are the null view: data null, size 0,
		`Global` set.
	*/
	template<class T>
	class BasicStringView
	{
		static_assert(std::is_same_v<T, char> || std::is_same_v<T, const char>, "BasicStringView is over char or const char");

	public:
		/** The null view. */
		constexpr BasicStringView() noexcept : _data(nullptr), _sizePlusFlags(std::size_t(StringViewFlags::Global)) {}
		/** The null view. */
		constexpr BasicStringView(std::nullptr_t) noexcept : BasicStringView() {}

		/** A view of `size` bytes at `data` with the given flags; `size` must fit in 62 bits. */
		constexpr BasicStringView(T* data, std::size_t size, StringViewFlags flags = StringViewFlags::None) noexcept
			: _data(data), _sizePlusFlags((size & Implementation::StringSizeMask) | std::size_t(flags)) {}

		/**
			A string literal: size N - 1, `Global` and `NullTerminated`. Only `const char` arrays are taken
			as literals (see the top of this file); a `char` buffer goes to the C-string constructor.
		*/
		template<class U, std::size_t N, std::enable_if_t<std::is_same_v<U, const char> && std::is_convertible_v<U*, T*>, int> = 0>
		constexpr BasicStringView(U (&literal)[N]) noexcept
			: _data(literal), _sizePlusFlags((N - 1) | std::size_t(StringViewFlags::Global | StringViewFlags::NullTerminated)) {}

		/**
			A C string: size = strlen, `NullTerminated`. A null pointer gives the null view.
			(A template so that literals prefer the array constructor above.)
		*/
		template<class U, std::enable_if_t<std::is_pointer_v<U> && std::is_convertible_v<U, T*>, int> = 0>
		constexpr BasicStringView(U data) noexcept
			: _data(data), _sizePlusFlags(data != nullptr
				? (__builtin_strlen(data) | std::size_t(StringViewFlags::NullTerminated))
				: std::size_t(StringViewFlags::Global)) {}

		/** A mutable view converts to a constant one, flags kept. */
		template<class U, std::enable_if_t<std::is_same_v<U, char> && std::is_same_v<T, const char>, int> = 0>
		constexpr BasicStringView(BasicStringView<U> other) noexcept : _data(other.data()), _sizePlusFlags(other.sizeWord()) {}

		/** The bytes of an array view, without flags. */
		constexpr explicit BasicStringView(ArrayView<T> bytes) noexcept : _data(bytes.data()), _sizePlusFlags(bytes.size() & Implementation::StringSizeMask) {}

		constexpr T* data() const noexcept { return _data; }
		constexpr std::size_t size() const noexcept { return _sizePlusFlags & Implementation::StringSizeMask; }
		constexpr bool empty() const noexcept { return size() == 0; }
		constexpr StringViewFlags flags() const noexcept { return StringViewFlags(_sizePlusFlags & Implementation::StringFlagsMask); }
		/** The raw size word, size and flags together. */
		constexpr std::size_t sizeWord() const noexcept { return _sizePlusFlags; }
		constexpr bool isNullTerminated() const noexcept { return (_sizePlusFlags & std::size_t(StringViewFlags::NullTerminated)) != 0; }
		constexpr bool isGlobal() const noexcept { return (_sizePlusFlags & std::size_t(StringViewFlags::Global)) != 0; }

		constexpr T* begin() const noexcept { return _data; }
		constexpr T* end() const noexcept { return _data + size(); }
		/** The caller keeps i < size(). */
		constexpr T& operator[](std::size_t i) const noexcept { return _data[i]; }
		/** The caller keeps the view non-empty. */
		constexpr T& front() const noexcept { return _data[0]; }
		/** The caller keeps the view non-empty. */
		constexpr T& back() const noexcept { return _data[size() - 1]; }

		/** The bytes, without flags. */
		constexpr operator ArrayView<T>() const noexcept { return ArrayView<T>(_data, size()); }

		/** Bytes [begin, end); the caller keeps begin <= end <= size(). */
		constexpr BasicStringView slice(std::size_t begin, std::size_t end) const noexcept
		{
			return BasicStringView(_data + begin, end - begin, keptFlags(end));
		}
		/** Bytes [begin, end) given as pointers into this view. (A template so that slice(0, 0) picks the index form.) */
		template<class P, std::enable_if_t<std::is_same_v<P, T*>, int> = 0>
		constexpr BasicStringView slice(P begin, P end) const noexcept
		{
			return slice(std::size_t(begin - _data), std::size_t(end - _data));
		}
		/** The first n bytes; the caller keeps n <= size(). */
		constexpr BasicStringView prefix(std::size_t n) const noexcept { return slice(0, n); }
		/** Everything up to `end`, a pointer into this view. (A template so that prefix(0) picks the count form.) */
		template<class P, std::enable_if_t<std::is_same_v<P, T*>, int> = 0>
		constexpr BasicStringView prefix(P end) const noexcept { return slice(_data, end); }
		/** The last n bytes; the caller keeps n <= size(). */
		constexpr BasicStringView suffix(std::size_t n) const noexcept { return slice(size() - n, size()); }
		/** Everything after the first n bytes; the caller keeps n <= size(). */
		constexpr BasicStringView exceptPrefix(std::size_t n) const noexcept { return slice(n, size()); }
		/** Everything but the last n bytes; the caller keeps n <= size(). */
		constexpr BasicStringView exceptSuffix(std::size_t n) const noexcept { return slice(0, size() - n); }

		/** The view after `prefix`, both flags kept; logs "String doesn't begin with specified prefix" and gives the null view when it is not there. */
		BasicStringView exceptPrefix(StringView prefix) const;
		/** The view without `suffix`; logs "String doesn't end with specified suffix" and gives the null view when it is not there. */
		BasicStringView exceptSuffix(StringView suffix) const;

		/** Size at least the prefix's and equal bytes at the start; an empty prefix gives true. */
		bool hasPrefix(StringView prefix) const noexcept;
		bool hasPrefix(char c) const noexcept { return size() != 0 && _data[0] == c; }
		/** Size at least the suffix's and equal bytes at the end; an empty suffix gives true. */
		bool hasSuffix(StringView suffix) const noexcept;
		bool hasSuffix(char c) const noexcept { return size() != 0 && _data[size() - 1] == c; }

		/** Without leading and trailing bytes of " \t\f\v\r\n". All-whitespace text gives an empty view at its end. */
		BasicStringView trimmed() const noexcept;
		/** Without leading and trailing bytes that occur in `characters`. */
		BasicStringView trimmed(StringView characters) const noexcept;
		/** Without leading bytes of " \t\f\v\r\n"; flags kept. */
		BasicStringView trimmedPrefix() const noexcept;
		/** Without leading bytes that occur in `characters`; flags kept. */
		BasicStringView trimmedPrefix(StringView characters) const noexcept;
		/** Without trailing bytes of " \t\f\v\r\n". */
		BasicStringView trimmedSuffix() const noexcept;
		/** Without trailing bytes that occur in `characters`. */
		BasicStringView trimmedSuffix(StringView characters) const noexcept;

		/**
			A view of length 1 at the first `c` (through the processor-dispatched search), or
			(fallback, 0) without flags when there is none.
		*/
		BasicStringView find(char c, T* fallback = nullptr) const noexcept
		{
			const std::size_t n = size();
			if (n == 0) {
				return BasicStringView(fallback, 0);
			}
			const char* found = Implementation::stringFindCharacter(_data, n, c);
			if (found == nullptr) {
				return BasicStringView(fallback, 0);
			}
			T* at = _data + (found - _data);
			return slice(at, at + 1);
		}
		/** A view of length 1 at the last `c`, or (fallback, 0) without flags; a view with null data never matches. */
		BasicStringView findLast(char c, T* fallback = nullptr) const noexcept;
		/** A view of the first match of `needle`; a miss or an empty needle gives (null, 0) without flags. */
		BasicStringView find(StringView needle) const noexcept;

		bool contains(char c) const noexcept { return find(c).data() != nullptr; }
		/** An empty needle gives false. */
		bool contains(StringView needle) const noexcept { return find(needle).data() != nullptr; }

		/**
			Three views around the first `c`: before it, the character itself, after it. When `c` is not
			there: the whole view, then two empty views at its end, each with this view's flags.
		*/
		std::array<BasicStringView, 3> partition(char c) const noexcept;

	private:
		// Flags of a sub-view that ends at byte `end`: `Global` always, `NullTerminated` only at the end.
		constexpr StringViewFlags keptFlags(std::size_t end) const noexcept
		{
			std::size_t kept = std::size_t(StringViewFlags::Global);
			if (end == size()) {
				kept |= std::size_t(StringViewFlags::NullTerminated);
			}
			return StringViewFlags(_sizePlusFlags & kept);
		}

		T* _data;
		std::size_t _sizePlusFlags;
	};

	extern template class BasicStringView<const char>;
	extern template class BasicStringView<char>;

	/** Equal sizes (flags ignored) and equal bytes. A literal equals a String with the same bytes. */
	inline bool operator==(StringView a, StringView b) noexcept
	{
		const std::size_t size = a.size();
		return size == b.size() && (size == 0 || std::memcmp(a.data(), b.data(), size) == 0);
	}
	inline bool operator!=(StringView a, StringView b) noexcept
	{
		return !(a == b);
	}
	/** Byte-wise as unsigned bytes over the shorter size; on a tie the shorter view is less. */
	bool operator<(StringView a, StringView b) noexcept;

	namespace Literals
	{
		/** "text"_s: a view of the literal with `Global` and `NullTerminated` set. */
		constexpr StringView operator""_s(const char* data, std::size_t size) noexcept
		{
			return StringView(data, size, StringViewFlags::Global | StringViewFlags::NullTerminated);
		}
	}
}
