#pragma once

// The owning text of the whole code base: 24 bytes, always null-terminated, up to 22 characters
// inline. Longer text lives in an array-new buffer or in a buffer taken over with its own deleter;
// a String can also borrow the characters of a null-terminated view without copying.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/StringView.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Haxel::Containers
{
	/** Selects the String constructor that leaves the characters for the caller to fill. */
	struct UninitializedTag
	{
		explicit constexpr UninitializedTag() = default;
	};
	inline constexpr UninitializedTag Uninitialized{};

	namespace Implementation
	{
		/** Bytes a piece of String::concatenate() adds. */
		inline std::size_t concatenatedSize(StringView piece) noexcept { return piece.size(); }
		inline std::size_t concatenatedSize(char) noexcept { return 1; }

		/** Copies a piece's bytes to `cursor` and advances it past them. */
		inline void appendToCursor(char*& cursor, StringView piece) noexcept
		{
			const std::size_t size = piece.size();
			if (size != 0) {
				__builtin_memcpy(cursor, piece.data(), size);
				cursor += size;
			}
		}
		inline void appendToCursor(char*& cursor, char c) noexcept
		{
			*cursor++ = c;
		}
	}

	/**
		Owning, always null-terminated text in 24 bytes, in one of two forms told apart by bit 6 (0x40)
		of byte 23:

		- small (bit set): bytes 0-21 the characters, byte 23 = size | 0x40, byte `size` the terminator;
		  used for sizes up to 22 only;
		- large (bit clear): data pointer, deleter (null: array-new buffer released with array-delete),
		  size word (bits 0-61 size, bit 62 clear, bit 63 `Global` for borrowed static characters).

		A String that took over or borrowed a buffer stays large whatever its size, and so does a copy
		of it. All 24 bytes zero is the null state: what a moved-from String or a failed construction
		holds; data() is null, size() 0 and destruction does nothing. A String is used by one thread at
		a time; a borrowed one is valid only while the borrowed characters are.
	*/
	class String
	{
	public:
		/** Releases a taken-over buffer; called with (data, size) on destruction. */
		using Deleter = void (*)(char*, std::size_t);

		/** Longest text stored inline. */
		static constexpr std::size_t SmallSizeMax = 22;

		/**
			A String over the characters of a view with `NullTerminated` set, without copying (large form,
			a deleter that frees nothing, the view's `Global` kept); a copy when the zero byte is not
			known to be there. The way to hand a view to a C interface: literals and views of Strings
			cost nothing.
		*/
		static String borrowNullTerminated(StringView view);

		/**
			One new String from the pieces in order, each a view (or anything that converts to one: a
			String, a literal) or a single char. The total is computed first; at most one allocation.
		*/
		template<class... Pieces>
		static String concatenate(const Pieces&... pieces)
		{
			const std::size_t total = (std::size_t{0} + ... + Implementation::concatenatedSize(pieces));
			String result{Uninitialized, total};
			[[maybe_unused]] char* cursor = result.data();
			(Implementation::appendToCursor(cursor, pieces), ...);
			return result;
		}

		/** Small and empty. */
		String() noexcept;
		/**
			Copies `size` bytes: up to 22 inline, otherwise into an array-new buffer. A null pointer with
			size 0 gives an empty String; with a larger size it logs "Received a null string of size {}"
			and gives the null state.
		*/
		String(const char* data, std::size_t size);
		/** Copies the view's characters (flags ignored), as String(const char*, std::size_t). */
		String(StringView view);
		String(MutableStringView view);
		/** Copies a C string; a null pointer gives an empty String. */
		String(const char* cstring);
		/**
			Takes over a buffer of `size` characters plus a zero byte at data[size] without copying;
			always the large form. On destruction `deleter(data, size)` is called, or array-delete when
			`deleter` is null. A null pointer or a missing zero byte logs "Can only take ownership of a
			non-null null-terminated array" and gives the null state (the buffer is not kept).
		*/
		String(char* data, std::size_t size, Deleter deleter);
		/** `size` characters for the caller to fill, terminator already written (inline up to 22). */
		String(UninitializedTag, std::size_t size);

		/** Copies the characters; a copy of a large String is large, owns an array-new buffer and is never `Global`. */
		String(const String& other);
		/** Takes the three words; `other` is left in the null state. */
		String(String&& other) noexcept;
		~String();

		/** Releases this String's storage, then copies as the copy constructor. Self-assignment changes nothing. */
		String& operator=(const String& other);
		/** Exchanges the contents; `other` later releases what this String held. */
		String& operator=(String&& other) noexcept;

		char* data() noexcept { return isSmall() ? _small.data : _large.data; }
		const char* data() const noexcept { return isSmall() ? _small.data : _large.data; }
		std::size_t size() const noexcept
		{
			return isSmall() ? std::size_t(_small.size & SmallSizeBits) : (_large.size & Implementation::StringSizeMask);
		}
		bool empty() const noexcept { return size() == 0; }
		/** True for the inline form. */
		bool isSmall() const noexcept { return (_small.size & SmallFlag) != 0; }
		/** The deleter of a large String (null for array-new buffers and for small Strings). */
		Deleter deleter() const noexcept { return isSmall() ? nullptr : _large.deleter; }

		char* begin() noexcept { return data(); }
		const char* begin() const noexcept { return data(); }
		char* end() noexcept { return data() + size(); }
		const char* end() const noexcept { return data() + size(); }
		/** The caller keeps i <= size() (index size() is the terminator). */
		char& operator[](std::size_t i) noexcept { return data()[i]; }
		char operator[](std::size_t i) const noexcept { return data()[i]; }

		/** (data, size | NullTerminated | Global when borrowed from static characters). */
		operator StringView() const noexcept { return StringView(data(), size(), viewFlags()); }
		/** (data, size | NullTerminated | Global when borrowed from static characters). */
		operator MutableStringView() noexcept { return MutableStringView(data(), size(), viewFlags()); }
		/** (data, size), no flags. */
		operator ArrayView<const char>() const noexcept { return ArrayView<const char>(data(), size()); }

		/** (data, n): `NullTerminated` only when n is the size. The caller keeps n <= size(). */
		StringView prefix(std::size_t n) const noexcept { return StringView(*this).prefix(n); }
		/** (data + n, size - n) with `NullTerminated`. The caller keeps n <= size(). */
		StringView exceptPrefix(std::size_t n) const noexcept { return StringView(*this).exceptPrefix(n); }
		/** See BasicStringView::partition(). */
		std::array<StringView, 3> partition(char c) const noexcept { return StringView(*this).partition(c); }
		/** True when `needle` occurs; an empty needle gives false. */
		bool contains(StringView needle) const noexcept { return StringView(*this).contains(needle); }
		bool contains(char c) const noexcept { return StringView(*this).contains(c); }
		bool hasPrefix(StringView prefix) const noexcept { return StringView(*this).hasPrefix(prefix); }
		bool hasSuffix(StringView suffix) const noexcept { return StringView(*this).hasSuffix(suffix); }
		StringView find(char c) const noexcept { return StringView(*this).find(c); }
		StringView find(StringView needle) const noexcept { return StringView(*this).find(needle); }
		StringView trimmed() const noexcept { return StringView(*this).trimmed(); }

		/** Byte-wise as unsigned bytes over the shorter size; on a tie the shorter String is less. */
		bool operator<(const String& other) const noexcept;

		/**
			Appends `b` to the left operand, whose content becomes the concatenation (inline when it fits,
			else one new array-new buffer), and returns a copy of that content.
		*/
		friend String operator+(String&& a, StringView b);

	private:
		static constexpr std::uint8_t SmallFlag = 0x40;
		static constexpr std::uint8_t SmallSizeBits = 0x3F;

		StringViewFlags viewFlags() const noexcept
		{
			std::size_t flags = std::size_t(StringViewFlags::NullTerminated);
			if (!isSmall()) {
				flags |= _large.size & std::size_t(StringViewFlags::Global);
			}
			return StringViewFlags(flags);
		}

		/** Installs a new array-new buffer of `size` characters, terminator written, and returns it; nothing held before is released. */
		char* allocateLarge(std::size_t size);
		void release() noexcept;
		void setNull() noexcept;

		struct Large
		{
			char* data;
			Deleter deleter;
			std::size_t size;
		};
		struct Small
		{
			char data[23];
			std::uint8_t size;
		};
		union
		{
			Large _large;
			Small _small;
		};
	};

	static_assert(sizeof(String) == 24, "String is 24 bytes");

	/** concatenate(a, b) of any two views (or Strings, literals). */
	inline String operator+(StringView a, StringView b)
	{
		return String::concatenate(a, b);
	}
}
