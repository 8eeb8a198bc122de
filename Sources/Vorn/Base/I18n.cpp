/*
 * Loads a gettext binary message catalog into memory and answers text lookups from it, including
 * the choice among plural forms. A load reads the file into one buffer, checks the table positions
 * against its size, then looks up the catalog header and parses its plural rule into a token tree.
 * Lookups go through FindEntry, by hash table or bisection, to EntryText, which returns views
 * straight into that buffer, so they last only until a later load replaces it or Unload drops it.
 * The plural rule is evaluated when a plural lookup finds a translation. Language names come from
 * a separate constant table and need no catalog.
 */
#include "Vorn/Base/I18n.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::Containers::StringViewFlags;

namespace Vorn
{
	namespace
	{
		// The two constants are the same four bytes in opposite order. Reading the second one
		// means the file was written with the other byte order, and ReadWord then swaps every
		// word.
		constexpr std::uint32_t Magic = 0x950412de;
		constexpr std::uint32_t SwappedMagic = 0xde120495;

		using Token = I18n::ExpressionToken;
		using Kind = I18n::ExpressionKind;

		/** The string hash every gettext catalog's hash table is built with. */
		std::uint32_t hashString(const char* text)
		{
			// Must give the same result as the tool that wrote the table, or ids land in the wrong
			// slots. "ab" gives 0x61, then 0x610 + 0x62 = 0x672.
			std::uint32_t h = 0;
			for (; *text != '\0'; text++) {
				h = (h << 4) + static_cast<unsigned char>(*text);
				const std::uint32_t g = h & 0xF0000000u;
				// The top four bits are folded back into bits 4 to 7 and then cleared, so the next
				// shift by four loses nothing.
				if (g != 0) {
					h ^= g >> 24;
					h ^= g;
				}
			}
			return h;
		}

		std::unique_ptr<Token> makeToken(Kind kind, std::int32_t value = 0)
		{
			auto token = std::make_unique<Token>();
			token->Kind = kind;
			token->Value = value;
			return token;
		}

		/** n != 1: the rule of catalogs that state none (or a broken one). */
		std::unique_ptr<Token> defaultPluralExpression()
		{
			auto token = makeToken(Kind::NotEqual);
			token->Left = makeToken(Kind::Variable);
			token->Right = makeToken(Kind::Number, 1);
			return token;
		}

		/** A parsed sub-expression and the height of its tree. */
		struct Parsed
		{
			// Null in a default-constructed Parsed, which has height 0; the parse functions always
			// hand back a token.
			std::unique_ptr<Token> token;
			std::int32_t height = 0;
		};

		/**
			Recursive descent over a view: only ' ' is skipped between tokens, every two-operand level is
			left-associative, and "&&" and "||" share one level. Malformed parts become Invalid tokens.
			Nesting and tree height are both bounded; past the bound parsing stops at once and the whole
			expression is refused.
		*/
		class PluralParser
		{
		public:
			// Keeps pointers into the text and copies nothing, so the text must outlive the
			// parser.
			explicit PluralParser(StringView text) : _p(text.data()), _end(text.data() + text.size()) {}

			std::unique_ptr<Token> Parse()
			{
				if (_p == nullptr) {
					return nullptr;
				}
				Parsed result = ParseExpression();
				SkipBlanks();
				const char next = Peek();
				// The rule may be followed by more header text, so a semicolon, a line end or the
				// end of the view closes it. Anything else left over, as the x in "n>1 x", refuses
				// the whole rule.
				if (_tooDeep || !(next == '\0' || next == '\n' || next == '\r' || next == ';')) {
					return nullptr;
				}
				return std::move(result.token);
			}

		private:
			char Peek(std::size_t ahead = 0) const
			{
				// Reading past the end yields a zero byte, so the parse functions can look one or
				// two characters ahead without checking the length themselves.
				return std::size_t(_end - _p) > ahead ? _p[ahead] : '\0';
			}

			void SkipBlanks()
			{
				while (_p != _end && *_p == ' ') {
					_p++;
				}
			}

			static Parsed Invalid()
			{
				// An Invalid token consumes no input and raises no error here;
				// ParsePluralExpression finds it later through isValidExpression and drops the
				// tree.
				return {makeToken(Kind::Invalid), 1};
			}

			/** A node one above its highest child; past the bound the whole expression is too deep. */
			Parsed Node(Kind kind, std::int32_t childHeight)
			{
				// For "n%10==1 ? 0 : 1" the leaves have height 1, the remainder 2, the comparison
				// 3 and the conditional 4. Long chains such as n+n+n grow in height without any
				// nesting, which is why height is bounded apart from _nesting.
				Parsed node{makeToken(kind), childHeight + 1};
				if (node.height > I18n::MaxExpressionDepth) {
					_tooDeep = true;
				}
				return node;
			}

			Parsed Binary(Kind kind, Parsed left, Parsed right)
			{
				Parsed node = Node(kind, std::max(left.height, right.height));
				node.token->Left = std::move(left.token);
				node.token->Right = std::move(right.token);
				return node;
			}

			// expression := logic [ '?' expression ':' expression ]
			Parsed ParseExpression()
			{
				// Each parenthesis or conditional branch re-enters here, so this counter bounds
				// the parser's own recursion. _tooDeep is never reset, so the counter need not be
				// restored on this exit.
				if (_tooDeep || ++_nesting > I18n::MaxExpressionDepth) {
					_tooDeep = true;
					return Invalid();
				}
				Parsed condition = ParseLogic();
				SkipBlanks();
				if (!_tooDeep && Peek() == '?') {
					_p++;
					// Both branches are full expressions, so "a ? b : c ? d : e" groups as a ? b :
					// (c ? d : e).
					Parsed left = ParseExpression();
					SkipBlanks();
					// Without ':' the missing branch is Invalid, which refuses the whole expression.
					Parsed right;
					if (Peek() == ':') {
						_p++;
						right = ParseExpression();
					} else {
						right = Invalid();
					}
					Parsed node = Node(Kind::Conditional, std::max({condition.height, left.height, right.height}));
					node.token->Condition = std::move(condition.token);
					node.token->Left = std::move(left.token);
					node.token->Right = std::move(right.token);
					_nesting--;
					return node;
				}
				_nesting--;
				return condition;
			}

			// logic := comparison { ( "&&" | "||" ) comparison }
			Parsed ParseLogic()
			{
				Parsed left = ParseComparison();
				while (!_tooDeep) {
					SkipBlanks();
					Kind kind;
					if (Peek() == '&' && Peek(1) == '&') {
						kind = Kind::And;
					} else if (Peek() == '|' && Peek(1) == '|') {
						kind = Kind::Or;
					} else {
						break;
					}
					_p += 2;
					// The result so far becomes the left operand of the next operator, which makes
					// the chain left-associative. Each round consumes an operator first, so the
					// loop advances even when the operand turns out Invalid.
					left = Binary(kind, std::move(left), ParseComparison());
				}
				return left;
			}

			// comparison := sum { ( "==" | "!=" | "<" | "<=" | ">" | ">=" ) sum }
			Parsed ParseComparison()
			{
				Parsed left = ParseSum();
				while (!_tooDeep) {
					SkipBlanks();
					const char c = Peek();
					// Looked up before choosing the kind so that "<=" is taken whole; reading only
					// '<' would leave '=' for the operand, which would become Invalid.
					const bool followedByEquals = Peek(1) == '=';
					Kind kind;
					std::size_t length = 1;
					if (c == '=' && followedByEquals) {
						kind = Kind::Equal;
						length = 2;
					} else if (c == '!' && followedByEquals) {
						kind = Kind::NotEqual;
						length = 2;
					} else if (c == '<') {
						kind = followedByEquals ? Kind::LessOrEqual : Kind::Less;
						length = followedByEquals ? 2 : 1;
					} else if (c == '>') {
						kind = followedByEquals ? Kind::GreaterOrEqual : Kind::Greater;
						length = followedByEquals ? 2 : 1;
					} else {
						break;
					}
					_p += length;
					left = Binary(kind, std::move(left), ParseSum());
				}
				return left;
			}

			// sum := product { ( '+' | '-' ) product }
			Parsed ParseSum()
			{
				Parsed left = ParseProduct();
				while (!_tooDeep) {
					SkipBlanks();
					const char c = Peek();
					if (c != '+' && c != '-') {
						break;
					}
					_p++;
					// A minus after a complete operand is always subtraction, so "n-1" never
					// reaches the negative number case in ParsePrimary.
					left = Binary(c == '+' ? Kind::Add : Kind::Subtract, std::move(left), ParseProduct());
				}
				return left;
			}

			// product := primary { ( '*' | '/' | '%' ) primary }
			Parsed ParseProduct()
			{
				Parsed left = ParsePrimary();
				while (!_tooDeep) {
					SkipBlanks();
					const char c = Peek();
					Kind kind;
					if (c == '*') {
						kind = Kind::Multiply;
					} else if (c == '/') {
						kind = Kind::Divide;
					} else if (c == '%') {
						kind = Kind::Remainder;
					} else {
						break;
					}
					_p++;
					left = Binary(kind, std::move(left), ParsePrimary());
				}
				return left;
			}

			// primary := '(' expression ')' | 'n' | number | '-' number
			Parsed ParsePrimary()
			{
				if (_tooDeep) {
					return Invalid();
				}
				SkipBlanks();
				const char c = Peek();
				if (c == '(') {
					_p++;
					Parsed inner = ParseExpression();
					SkipBlanks();
					if (Peek() != ')') {
						// A missing ')' discards the inner tree, however well formed, so the
						// unbalanced rule is refused.
						return Invalid();
					}
					_p++;
					return inner;
				}
				if (c == 'n') {
					_p++;
					return {makeToken(Kind::Variable), 1};
				}
				const bool negative = (c == '-');
				// The digit must follow the minus directly: "-1" is a number, while "- 1" and "-n"
				// are Invalid.
				const char first = negative ? Peek(1) : c;
				if (first < '0' || first > '9') {
					return Invalid();
				}
				if (negative) {
					_p++;
				}
				// Wraps like the 32-bit arithmetic it feeds.
				std::uint32_t value = 0;
				while (Peek() >= '0' && Peek() <= '9') {
					// 4294967295 ends up as -1 once converted to the signed token value.
					value = value * 10u + std::uint32_t(*_p - '0');
					_p++;
				}
				if (negative) {
					value = 0u - value;
				}
				return {makeToken(Kind::Number, std::int32_t(value)), 1};
			}

			const char* _p;
			const char* _end;
			std::int32_t _nesting = 0;
			bool _tooDeep = false;
		};

		/** The kinds that take a Left and a Right operand. */
		constexpr bool isBinary(Kind kind) noexcept
		{
			// Depends on the declaration order of ExpressionKind: each two-operand kind, And and
			// Or included, must lie between Add and Greater, and no other kind may. A kind added
			// outside that range would be refused by isValidExpression and evaluate.
			return std::int32_t(kind) >= std::int32_t(Kind::Add) && std::int32_t(kind) <= std::int32_t(Kind::Greater);
		}

		/** True when no token of the tree is Invalid, every operator has its operands and the tree is within depth. */
		bool isValidExpression(const Token* token, std::int32_t depth)
		{
			// The null check covers missing operands too, since the calls below pass child
			// pointers without testing them.
			if (token == nullptr || depth > I18n::MaxExpressionDepth) {
				return false;
			}
			switch (token->Kind) {
				case Kind::Number:
				case Kind::Variable:
					return true;
				case Kind::Conditional:
					return isValidExpression(token->Condition.get(), depth + 1) && isValidExpression(token->Left.get(), depth + 1) &&
						isValidExpression(token->Right.get(), depth + 1);
				default:
					return isBinary(token->Kind) && isValidExpression(token->Left.get(), depth + 1) &&
						isValidExpression(token->Right.get(), depth + 1);
			}
		}

		/** Sets `tooDeep` (and gives up on the branch) past MaxExpressionDepth. */
		std::int32_t evaluate(const Token* token, std::int32_t n, std::int32_t depth, bool& tooDeep)
		{
			// Repeats the checks of isValidExpression because EvaluatePluralExpression accepts a
			// tree from its caller, not just one that ParsePluralExpression has passed.
			if (depth > I18n::MaxExpressionDepth) {
				tooDeep = true;
				return I18n::InvalidExpressionValue;
			}
			if (token == nullptr) {
				return I18n::InvalidExpressionValue;
			}
			switch (token->Kind) {
				case Kind::Number:
					return token->Value;
				case Kind::Variable:
					return n;
				case Kind::Conditional:
					// Only the chosen branch is evaluated. With "n%10==1 ? 0 : 1" and n = 21, the
					// remainder is 1, the comparison gives 1 and the result is form 0.
					if (evaluate(token->Condition.get(), n, depth + 1, tooDeep) != 0) {
						return evaluate(token->Left.get(), n, depth + 1, tooDeep);
					}
					return evaluate(token->Right.get(), n, depth + 1, tooDeep);
				default:
					break;
			}

			if (!isBinary(token->Kind) || token->Left == nullptr || token->Right == nullptr) {
				return I18n::InvalidExpressionValue;
			}
			const std::int32_t left = evaluate(token->Left.get(), n, depth + 1, tooDeep);
			// As in C, the right operand of "&&" and "||" is evaluated only when the left one leaves the answer open.
			if (token->Kind == Kind::And) {
				return left != 0 && evaluate(token->Right.get(), n, depth + 1, tooDeep) != 0 ? 1 : 0;
			}
			if (token->Kind == Kind::Or) {
				return left != 0 || evaluate(token->Right.get(), n, depth + 1, tooDeep) != 0 ? 1 : 0;
			}
			const std::int32_t right = evaluate(token->Right.get(), n, depth + 1, tooDeep);
			switch (token->Kind) {
				// Wrapping arithmetic through unsigned values: overflow has no undefined behaviour here.
				case Kind::Add: return std::int32_t(std::uint32_t(left) + std::uint32_t(right));
				case Kind::Subtract: return std::int32_t(std::uint32_t(left) - std::uint32_t(right));
				case Kind::Multiply: return std::int32_t(std::uint32_t(left) * std::uint32_t(right));
				// A rule that divides by zero for some n has no meaningful value there; 0 keeps it harmless.
				case Kind::Divide: return (right == 0 || (right == -1 && left == I18n::InvalidExpressionValue)) ? 0 : left / right;
				// The remainder by -1 is 0 for every left operand, and computing it for the
				// smallest 32-bit value would be undefined, so it is answered without dividing.
				case Kind::Remainder: return (right == 0 || right == -1) ? 0 : left % right;
				case Kind::Equal: return left == right ? 1 : 0;
				case Kind::NotEqual: return left != right ? 1 : 0;
				case Kind::Less: return left < right ? 1 : 0;
				case Kind::LessOrEqual: return left <= right ? 1 : 0;
				case Kind::GreaterOrEqual: return left >= right ? 1 : 0;
				case Kind::Greater: return left > right ? 1 : 0;
				default: return I18n::InvalidExpressionValue;
			}
		}

		// The code is a lowercase two-letter key, compared with strcmp; the name is UTF-8 text for
		// display.
		struct Language
		{
			const char* code;
			const char* name;
		};

		// Sorted by code, for bisection.
		constexpr Language Languages[] = {
			{"af", "Afrikaans"},
			{"ar", "Arabic"},
			{"be", "БЕЛАРУСКАЯ"},
			{"bg", "БЪЛГАРСКИ"},
			{"cs", "Čeština"},
			{"da", "Dansk"},
			{"de", "Deutsch"},
			{"el", "Ελληνική"},
			{"en", "English"},
			{"es", "Español"},
			{"et", "Eesti"},
			{"fi", "Suomi"},
			{"fr", "Français"},
			{"gl", "Galego"},
			{"gr", "Greek"},
			{"he", "Hebrew"},
			{"hr", "Hrvatski"},
			{"hu", "Magyar"},
			{"it", "Italiano"},
			{"lt", "Lietuvių"},
			{"lv", "Latviešu"},
			{"mo", "ЛИМБА МОЛДОВЕНЯСКЭ"},
			{"nb", "Norsk (Bokmål)"},
			{"nl", "Nederlands"},
			{"nn", "Norsk (Nynorsk)"},
			{"no", "Norsk"},
			{"pl", "Polski"},
			{"pt", "Português"},
			{"ro", "Română"},
			{"ru", "РУССКИЙ"},
			{"sk", "Slovenčina"},
			{"sl", "Slovenščina"},
			{"sr", "Srpski"},
			{"sv", "Svenska"},
			{"tr", "Türkçe"},
			{"ua", "УКРАЇНСЬКА"},
		};
	}

	I18n::I18n()
		: _size(0), _stringCount(0), _idTableOffset(0), _translationTableOffset(0), _hashSize(0), _hashTableOffset(0), _hasHashTable(false),
		  _swapped(false)
	{
	}

	I18n::~I18n() = default;

	I18n& I18n::Get()
	{
		// Constructed on the first call, and initialised just once even if several threads arrive
		// together.
		static I18n instance;
		return instance;
	}

	bool I18n::LoadFromFile(StringView path)
	{
		return LoadFromFile(std::make_unique<Haxel::IO::FileStream>(path, Haxel::IO::FileAccess::Read | Haxel::IO::FileAccess::RegularOnly, 8192), path);
	}

	bool I18n::LoadFromFile(std::unique_ptr<Haxel::IO::Stream> stream, StringView path)
	{
		if (stream == nullptr) {
			return false;
		}
		const std::int64_t size = stream->GetSize();
		// Returns before any member changes, so a catalog loaded earlier stays in use. The header
		// words read below reach byte 28, so MinFileSize must not be less than that. A size of
		// zero or less fails without a log line.
		if (size < MinFileSize || size > MaxFileSize) {
			if (size > 0) {
				LOGE("Translation \"{}\" is corrupted", path);
			}
			return false;
		}

		// One zero byte past the end, so that every string the checks below let through is terminated.
		_data = std::make_unique<char[]>(std::size_t(size) + 1);
		_size = std::uint32_t(size);
		// A short read leaves the rest of the buffer zero, as make_unique clears it, and the
		// comparison of filled with size below then rejects the file.
		const std::int64_t filled = stream->ReadFully(_data.get(), size);

		std::uint32_t magic;
		std::memcpy(&magic, _data.get(), sizeof(magic));
		// Has to be set before the first ReadWord, which consults it.
		_swapped = (magic == SwappedMagic);
		// With an unknown magic these stay zero, and the zero string count fails the check below.
		// They are 64 bits wide for the sums: a count of 0x20000000 times 8 would be cut to 0 in
		// 32 bits.
		std::uint64_t stringCount = 0;
		std::uint64_t idTable = 0;
		std::uint64_t translationTable = 0;
		std::uint64_t hashSize = 0;
		std::uint64_t hashTable = 0;
		if (magic == Magic || magic == SwappedMagic) {
			stringCount = ReadWord(8);
			idTable = ReadWord(12);
			translationTable = ReadWord(16);
			hashSize = ReadWord(20);
			hashTable = ReadWord(24);
		}
		// FindEntry divides by the hash size minus 2, so a table with fewer than three slots is
		// ignored and bisection is used instead.
		const bool hasHashTable = (hashSize >= 3);
		// 64-bit sums: no 32-bit field can wrap them past the size.
		const bool valid = filled == size && stringCount != 0 && idTable + 8 * stringCount <= std::uint64_t(size) &&
			translationTable + 8 * stringCount <= std::uint64_t(size) && (!hasHashTable || hashTable + 4 * hashSize <= std::uint64_t(size));
		if (!valid) {
			LOGE("Translation \"{}\" is corrupted", path);
			// The buffer was already replaced, so the previous catalog is gone and the object
			// returns to its unloaded state.
			Clear();
			return false;
		}

		_stringCount = std::uint32_t(stringCount);
		_idTableOffset = std::uint32_t(idTable);
		_translationTableOffset = std::uint32_t(translationTable);
		_hasHashTable = hasHashTable;
		_hashSize = hasHashTable ? std::uint32_t(hashSize) : 0;
		_hashTableOffset = hasHashTable ? std::uint32_t(hashTable) : 0;

		_pluralExpression = nullptr;
		// Runs the normal lookup, so the counts and offsets above must already be set.
		const StringView header = LookupTranslation("");
		// Does not match inside "nplurals=2", where an 's' stands before the '='. From
		// "nplurals=2; plural=n>1;" the parser receives "n>1;" and stops at the semicolon.
		const StringView rule = header.find("plural=");
		if (!rule.empty()) {
			const StringView afterRule = header.exceptPrefix(std::size_t(rule.end() - header.data()));
			_pluralExpression = ParsePluralExpression(afterRule);
		}
		// After a successful load the expression is never null, which GetTranslationPlural relies
		// on.
		if (_pluralExpression == nullptr) {
			_pluralExpression = defaultPluralExpression();
		}

		LOGI("Translation \"{}\" loaded", path);
		return true;
	}

	StringView I18n::LookupTranslation(const char* messageId) const
	{
		if (_data == nullptr || messageId == nullptr) {
			return {};
		}
		const std::int64_t index = FindEntry(messageId);
		if (index < 0) {
			return {};
		}
		// The view spans the whole entry; for a plural entry that includes all its forms with the
		// zero bytes between them.
		return EntryText(_translationTableOffset, std::uint32_t(index));
	}

	StringView I18n::GetTranslation(const char* messageId) const
	{
		const StringView translation = LookupTranslation(messageId);
		// An entry with an empty translation counts as untranslated. The fallback views the
		// caller's own string, which must then outlive the result.
		if (!translation.empty()) {
			return translation;
		}
		return StringView(messageId);
	}

	StringView I18n::GetTranslationPlural(const char* singular, const char* plural, std::int32_t n) const
	{
		const StringView translation = LookupTranslation(singular);
		// This also covers the unloaded state, so the null plural expression left by Clear is
		// never evaluated here. Untranslated text uses the rule n == 1 whatever the catalog
		// states.
		if (translation.empty()) {
			return StringView(n == 1 ? singular : plural);
		}

		const std::int32_t form = EvaluatePluralExpression(_pluralExpression.get(), n);
		if (form < 0) {
			return {};
		}
		StringView rest = translation;
		// Forms are stored one after another with zero bytes between. For "jour", zero, "jours"
		// and form 1, the first round skips five bytes and the second finds no separator, so it
		// returns "jours". Form 2 runs out of separators and gives an empty view.
		for (std::int32_t i = 0;; i++) {
			const StringView separator = rest.find('\0');
			if (i == form) {
				return separator.data() != nullptr ? rest.prefix(separator.data()) : rest;
			}
			if (separator.data() == nullptr) {
				return {};
			}
			rest = rest.exceptPrefix(std::size_t(separator.data() - rest.data()) + 1);
		}
	}

	std::int32_t I18n::EvaluatePluralExpression(const ExpressionToken* token, std::int32_t n)
	{
		bool tooDeep = false;
		const std::int32_t value = evaluate(token, n, 0, tooDeep);
		// The flag overrides the value, since operators above the abandoned branch may have turned
		// it into an ordinary number.
		return tooDeep ? InvalidExpressionValue : value;
	}

	std::unique_ptr<I18n::ExpressionToken> I18n::ParsePluralExpression(StringView text)
	{
		std::unique_ptr<ExpressionToken> parsed = PluralParser(text).Parse();
		// Gives null for malformed, too deep or absent text; the caller then supplies its own
		// rule.
		return isValidExpression(parsed.get(), 0) ? std::move(parsed) : nullptr;
	}

	StringView I18n::GetLanguageName(StringView code)
	{
		const StringView language = TryRemoveLanguageSpecifiers(code);
		// Every listed code has two letters; anything else (an empty or one-letter code included) is
		// not listed rather than a prefix of some entry.
		if (language.size() != 2) {
			return {};
		}
		char lowered[3];
		for (std::size_t i = 0; i < 2; i++) {
			const char c = language[i];
			// Lowers ASCII letters only, independent of the C locale. Other characters stay as
			// they are and simply match no entry.
			lowered[i] = (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
		}
		lowered[2] = '\0';

		std::size_t low = 0;
		std::size_t high = sizeof(Languages) / sizeof(Languages[0]);
		// Searches the half-open range from low to high. "de" is compared with "it", "es", "cs",
		// "el" and then "de" among the 36 entries.
		while (low < high) {
			const std::size_t middle = low + (high - low) / 2;
			const int order = std::strcmp(Languages[middle].code, lowered);
			if (order == 0) {
				return StringView(Languages[middle].name, std::strlen(Languages[middle].name), StringViewFlags::Global | StringViewFlags::NullTerminated);
			}
			if (order < 0) {
				low = middle + 1;
			} else {
				high = middle;
			}
		}
		return {};
	}

	StringView I18n::TryRemoveLanguageSpecifiers(StringView locale)
	{
		for (std::size_t i = 0; i < locale.size(); i++) {
			const char c = locale[i];
			if (c == '-' || c == '_' || c == '.' || c == '@') {
				// Cuts at the first separator: "en_US.UTF-8" gives "en" and "sr@latin" gives "sr".
				// A leading separator gives an empty view.
				return locale.prefix(i);
			}
		}
		return locale;
	}

	std::int64_t I18n::FindEntry(const char* messageId) const
	{
		if (_hasHashTable) {
			const std::size_t idLength = std::strlen(messageId);
			const std::uint32_t hash = hashString(messageId);
			std::uint32_t slot = hash % _hashSize;
			// Double hashing as gettext writes it: hash 1650 in a table of 7 slots starts at slot
			// 5 with step 1 + 1650 % 5 = 1, so it probes 5, 6, 0 and so on. The step stays below
			// the table size, so one subtraction is enough to wrap the slot.
			const std::uint32_t step = 1 + hash % (_hashSize - 2);
			// Each slot at most once: a table with no empty slot ends the search instead of cycling.
			for (std::uint32_t probe = 0; probe < _hashSize; probe++) {
				const std::uint32_t entry = ReadWord(std::uint64_t(_hashTableOffset) + 4 * std::uint64_t(slot));
				// Slots hold the string index plus one, so zero marks an empty slot and proves the
				// id absent.
				if (entry == 0) {
					return -1;
				}
				const std::uint32_t index = entry - 1;
				// An index beyond the string count is passed over and the probing goes on, as a
				// later slot may still hold the id.
				if (index < _stringCount) {
					const StringView id = EntryText(_idTableOffset, index);
					// A plural entry's id is longer (singular, zero byte, plural); the comparison ends at
					// the first zero byte either way.
					if (id.data() != nullptr && id.size() >= idLength && std::strcmp(id.data(), messageId) == 0) {
						return index;
					}
				}
				slot += step;
				if (slot >= _hashSize) {
					slot -= _hashSize;
				}
			}
			return -1;
		}

		std::uint32_t low = 0;
		std::uint32_t high = _stringCount;
		// Works only if the catalog stores its ids in strcmp order.
		while (low < high) {
			const std::uint32_t middle = low + (high - low) / 2;
			const StringView id = EntryText(_idTableOffset, middle);
			if (id.data() == nullptr) {
				// A damaged entry tells nothing about where the id lies.
				return -1;
			}
			const int order = std::strcmp(messageId, id.data());
			if (order == 0) {
				return middle;
			}
			if (order < 0) {
				high = middle;
			} else {
				low = middle + 1;
			}
		}
		return -1;
	}

	StringView I18n::EntryText(std::uint32_t tableOffset, std::uint32_t index) const
	{
		const std::uint64_t entry = std::uint64_t(tableOffset) + 8 * std::uint64_t(index);
		const std::uint32_t length = ReadWord(entry);
		const std::uint32_t offset = ReadWord(entry + 4);
		// Comparing the offset first keeps the subtraction from wrapping. Adding instead would
		// fail: with size 100, offset 90 and length 0xFFFFFFF0, the 32-bit sum is 74 and would
		// pass.
		if (offset > _size || length > _size - offset) {
			return {};
		}
		// The appended zero byte terminates text that ends exactly at the end of the file.
		const char* text = _data.get() + offset;
		// Reading text[length] stays inside the buffer, which is one byte longer than the file.
		// The flag is set only when that byte really is zero.
		return StringView(text, length, text[length] == '\0' ? StringViewFlags::NullTerminated : StringViewFlags::None);
	}

	std::uint32_t I18n::ReadWord(std::uint64_t offset) const
	{
		std::uint32_t word;
		// Copied bytewise because a catalog may place its tables at unaligned offsets. There is no
		// range check here: the caller must ensure that four bytes from the offset lie within the
		// buffer.
		std::memcpy(&word, _data.get() + offset, sizeof(word));
		return _swapped ? __builtin_bswap32(word) : word;
	}

	void I18n::Unload()
	{
		Clear();
	}

	void I18n::Clear()
	{
		// Frees the text that earlier lookups returned views of. From here on LookupTranslation
		// returns empty views, and GetTranslation falls back to the message ids.
		_data = nullptr;
		_size = 0;
		_stringCount = 0;
		_idTableOffset = 0;
		_translationTableOffset = 0;
		_hashSize = 0;
		_hashTableOffset = 0;
		_hasHashTable = false;
		_swapped = false;
		_pluralExpression = nullptr;
	}
}
