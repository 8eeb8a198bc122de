#pragma once

// Translation catalogs: one GNU gettext ".mo" file (either byte order) held whole in memory, and the
// lookups the game translates its visible texts through.
//
// Every offset and length read from a catalog is checked against the file before it is used, and
// the header's plural expression is parsed with bounded nesting, so a damaged or hostile catalog
// gives missing translations or the default plural rule, never a fault.
//
// Main thread only: the catalog is read and replaced without locks.

#include "Shared/Base/Format.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/Stream.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class I18n
	{
	public:
		/** Kinds of plural-expression tokens; two-operand kinds use Left and Right. */
		enum class ExpressionKind : std::int32_t
		{
			Invalid = 0,
			Number = 1,
			Variable = 2,
			Add = 3,
			Subtract = 4,
			Multiply = 5,
			Divide = 6,
			Remainder = 7,
			And = 8,
			Or = 9,
			Equal = 10,
			NotEqual = 11,
			Less = 12,
			LessOrEqual = 13,
			GreaterOrEqual = 14,
			Greater = 15,
			/** Condition ? Left : Right. */
			Conditional = 16,
		};

		/** One node of a parsed plural expression; owns its children. */
		struct ExpressionToken
		{
			ExpressionKind Kind = ExpressionKind::Invalid;
			/** The value of a Number. */
			std::int32_t Value = 0;
			std::unique_ptr<ExpressionToken> Condition;
			std::unique_ptr<ExpressionToken> Left;
			std::unique_ptr<ExpressionToken> Right;
		};

		/** Files outside 32..16 MiB are refused. */
		static constexpr std::int64_t MinFileSize = 32;
		static constexpr std::int64_t MaxFileSize = 16 * 1024 * 1024;
		/**
			Deepest plural expression accepted, counted both as nested parentheses and conditionals and as
			the height of the token tree; real rules need fewer than 16. A deeper one is refused (the
			default rule applies) so that neither parsing nor evaluation can exhaust the stack.
		*/
		static constexpr std::int32_t MaxExpressionDepth = 64;
		/** What evaluating an invalid token gives. */
		static constexpr std::int32_t InvalidExpressionValue = -2147483647 - 1;

		I18n();
		~I18n();
		I18n(const I18n&) = delete;
		I18n& operator=(const I18n&) = delete;

		/** The process-wide catalog, empty until something is loaded into it; released at exit. */
		static I18n& Get();

		/**
			Loads a catalog, replacing the current one. A missing or empty file gives false and keeps the
			current catalog; a file of a refused size does the same after logging "Translation \"{}\" is
			corrupted". A file that is read but found damaged (bad magic, no strings, tables outside the
			file, cut short) logs the same message and leaves the catalog empty. On success logs
			"Translation \"{}\" loaded" at the Info level.
		*/
		[[nodiscard]] bool LoadFromFile(Haxel::Containers::StringView path);
		/** The same over any stream; `path` only names the catalog in messages. */
		[[nodiscard]] bool LoadFromFile(std::unique_ptr<Haxel::IO::Stream> stream, Haxel::Containers::StringView path);
		/** Forgets the catalog: afterwards every lookup answers its message unchanged. */
		void Unload();

		/**
			The translation of `messageId`, or an empty view when the catalog lacks it (or is empty). The
			view points into the catalog and is valid until the next load; it has `NullTerminated` only
			when the catalog really ends the text with a zero byte.
		*/
		Haxel::Containers::StringView LookupTranslation(const char* messageId) const;
		/** The translation when it is not empty, else `messageId` itself. */
		Haxel::Containers::StringView GetTranslation(const char* messageId) const;

		/** The translation of `formatId` (or the id itself) formatted with the "{}" formatter. */
		template<class... Args>
		Haxel::Containers::String GetTranslationFormatted(const char* formatId, const Args&... args) const
		{
			const Haxel::Containers::String format = Haxel::Containers::String::borrowNullTerminated(GetTranslation(formatId));
			return Haxel::format(format.data(), args...);
		}

		/**
			The plural form for `n`: with a translation of `singular`, the form the catalog's plural rule
			picks (forms are separated by zero bytes, counted from 0), or an empty view when the translation
			has no such form; without one, `singular` for n == 1, else `plural`.
		*/
		Haxel::Containers::StringView GetTranslationPlural(const char* singular, const char* plural, std::int32_t n) const;

		/**
			Evaluates a plural expression for `n` in 32-bit arithmetic that never faults: overflow wraps,
			division and remainder by zero (and INT_MIN / -1) give 0. A null or invalid token, and a tree
			deeper than MaxExpressionDepth, give InvalidExpressionValue.
		*/
		static std::int32_t EvaluatePluralExpression(const ExpressionToken* token, std::int32_t n);

		/**
			Parses the C-like plural rule that starts at `text` (what follows "plural=" in a catalog
			header). Null when the rule is malformed, too deep, or not followed by the end of the text, a
			line break or ';'.
		*/
		[[nodiscard]] static std::unique_ptr<ExpressionToken> ParsePluralExpression(Haxel::Containers::StringView text);

		/** The language's own name for a code such as "de", "pt-BR" or "de_DE.UTF-8"; empty when not listed. */
		static Haxel::Containers::StringView GetLanguageName(Haxel::Containers::StringView code);

		/** `locale` up to its first '-', '_', '.' or '@'; the whole text when it has none. */
		static Haxel::Containers::StringView TryRemoveLanguageSpecifiers(Haxel::Containers::StringView locale);

	private:
		/** Index of the entry whose id is `messageId`, or -1. */
		std::int64_t FindEntry(const char* messageId) const;
		/** The string of table entry `index` (id table or translation table), or a null view when it lies outside the file. */
		Haxel::Containers::StringView EntryText(std::uint32_t tableOffset, std::uint32_t index) const;
		/** A 32-bit word of the file in host order; the caller keeps offset + 4 <= size. */
		std::uint32_t ReadWord(std::uint64_t offset) const;
		void Clear();

		std::unique_ptr<char[]> _data;
		std::uint32_t _size;
		std::uint32_t _stringCount;
		std::uint32_t _idTableOffset;
		std::uint32_t _translationTableOffset;
		std::uint32_t _hashSize;
		std::uint32_t _hashTableOffset;
		/** False when the hash table is too small to use (fewer than 3 slots); lookups then bisect. */
		bool _hasHashTable;
		/** The file is big-endian: every word is swapped as it is read. */
		bool _swapped;
		std::unique_ptr<ExpressionToken> _pluralExpression;
	};
}
