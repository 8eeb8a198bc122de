#include <Support/MoCatalogWriter.h>
#include <Support/TestSupport.h>

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Base/I18n.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using Haxel::TraceLevel;
using Haxel::Containers::StringView;
using Vorn::I18n;

namespace
{
	using Testing::str;

	// The rule of three-form languages (Czech, Polish, Russian style).
	const char* const SlavicRule =
		"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";

	std::string headerWithRule(const std::string& rule)
	{
		return "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: " + rule + "\n";
	}

	// ----- Catalog files -------------------------------------------------------------------

	std::uint32_t word(const std::string& file, std::size_t offset)
	{
		std::uint32_t value;
		std::memcpy(&value, file.data() + offset, 4);
		return value;
	}

	void setWord(std::string& file, std::size_t offset, std::uint32_t value)
	{
		std::memcpy(file.data() + offset, &value, 4);
	}

	/** The same catalog in the other byte order: header, both tables and the hash table swapped, strings kept. */
	std::string swapped(std::string file)
	{
		const std::uint32_t count = word(file, 8);
		const std::uint32_t ids = word(file, 12);
		const std::uint32_t translations = word(file, 16);
		const std::uint32_t hashSize = word(file, 20);
		const std::uint32_t hashTable = word(file, 24);
		auto swapWords = [&](std::size_t offset, std::size_t words) {
			for (std::size_t i = 0; i < words; i++) {
				setWord(file, offset + 4 * i, __builtin_bswap32(word(file, offset + 4 * i)));
			}
		};
		swapWords(0, 7);
		swapWords(ids, 2 * std::size_t(count));
		swapWords(translations, 2 * std::size_t(count));
		swapWords(hashTable, hashSize);
		return file;
	}

	/**
		A catalog written here, without a hash table, for files no tool would make: ids are sorted and
		stored as given (a plural id is "singular\0plural"). The header is the entry with the empty id.
	*/
	std::string buildCatalog(std::map<std::string, std::string> entries)
	{
		const std::string file = Testing::WriteMoCatalog(entries);
		Testing::KeepFuzzSeed("MoCatalogFuzzer", file);
		return file;
	}

	std::string plural(const std::string& singular, const std::string& pluralText)
	{
		return singular + '\0' + pluralText;
	}

	/** Plural forms as a catalog stores them: separated by zero bytes. */
	std::string forms(const std::vector<std::string>& list)
	{
		std::string text;
		for (std::size_t i = 0; i < list.size(); i++) {
			if (i != 0) {
				text += '\0';
			}
			text += list[i];
		}
		return text;
	}

	bool loadBytes(I18n& catalog, const std::string& bytes, const char* name = "test.mo")
	{
		auto stream = std::make_unique<Haxel::IO::MemoryStream>(static_cast<const void*>(bytes.data()), std::int64_t(bytes.size()));
		return catalog.LoadFromFile(std::move(stream), name);
	}

	// ----- Catalogs made by msgfmt, in both byte orders and with and without a hash table ----------

	class CatalogFiles : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite()
		{
			_dir = new Testing::TempDir();
			std::string po =
				"msgid \"\"\n"
				"msgstr \"\"\n"
				"\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
				"\"Plural-Forms: " + std::string(SlavicRule) + "\\n\"\n\n"
				"msgid \"Hello\"\nmsgstr \"Ahoj\"\n\n"
				"msgid \"{} apples on {}\"\nmsgstr \"{} jablek na {}\"\n\n"
				"msgid \"Untranslated\"\nmsgstr \"\"\n\n"
				"msgid \"One file\"\nmsgid_plural \"{} files\"\n"
				"msgstr[0] \"{} soubor\"\nmsgstr[1] \"{} soubory\"\nmsgstr[2] \"{} souborů\"\n\n"
				"msgid \"Two forms only\"\nmsgid_plural \"Many\"\n"
				"msgstr[0] \"Jedna\"\nmsgstr[1] \"Dvě\"\n\n";
			for (int i = 0; i < 60; i++) {
				po += "msgid \"Text " + std::to_string(i) + "\"\nmsgstr \"Překlad " + std::to_string(i) + "\"\n\n";
			}
			const std::string poPath = _dir->file("cs.po");
			ASSERT_TRUE(Testing::WriteFile(poPath, po));

			const struct
			{
				const char* name;
				bool hash;
			} variants[] = {{"hashed.mo", true}, {"bisected.mo", false}};
			for (const auto& variant : variants) {
				std::vector<std::string> argv = {"msgfmt", "-o", _dir->file(variant.name), poPath};
				if (!variant.hash) {
					argv.insert(argv.begin() + 1, "--no-hash");
				}
				const Testing::ChildResult result = Testing::RunProgram(argv);
				ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
				const std::string little = Testing::ReadFile(_dir->file(variant.name));
				ASSERT_EQ(word(little, 0), 0x950412deu);
				ASSERT_EQ(word(little, 20) >= 3, variant.hash);
				ASSERT_TRUE(Testing::WriteFile(_dir->file(std::string("be-") + variant.name), swapped(little)));
				Testing::KeepFuzzSeed("MoCatalogFuzzer", little);
				Testing::KeepFuzzSeed("MoCatalogFuzzer", swapped(little));
			}
		}

		static void TearDownTestSuite()
		{
			delete _dir;
			_dir = nullptr;
		}

		static Testing::TempDir* _dir;
	};

	Testing::TempDir* CatalogFiles::_dir = nullptr;

	TEST_F(CatalogFiles, EveryByteOrderAndLookupGivesTheSameAnswers)
	{
		for (const char* name : {"hashed.mo", "be-hashed.mo", "bisected.mo", "be-bisected.mo"}) {
			SCOPED_TRACE(name);
			I18n catalog;
			Testing::LogCapture log;
			ASSERT_TRUE(catalog.LoadFromFile(_dir->file(name).c_str()));
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Translation \"" + _dir->file(name) + "\" loaded"));

			EXPECT_EQ(str(catalog.GetTranslation("Hello")), "Ahoj");
			EXPECT_TRUE(catalog.GetTranslation("Hello").isNullTerminated());
			for (int i = 0; i < 60; i++) {
				const std::string id = "Text " + std::to_string(i);
				EXPECT_EQ(str(catalog.GetTranslation(id.c_str())), "Překlad " + std::to_string(i));
			}

			// A missing text, and one whose translation is empty, come back as the id itself.
			const char* missing = "Not in the catalog";
			EXPECT_TRUE(catalog.LookupTranslation(missing).empty());
			EXPECT_EQ(catalog.GetTranslation(missing).data(), missing);
			EXPECT_EQ(catalog.GetTranslation(missing).size(), std::strlen(missing));
			const char* untranslated = "Untranslated";
			EXPECT_EQ(catalog.GetTranslation(untranslated).data(), untranslated);
			// The singular of a plural entry is its id (the view holds every form; the first comes first);
			// the plural text is not.
			EXPECT_EQ(std::string(catalog.GetTranslation("One file").data()), "{} soubor");
			EXPECT_EQ(str(catalog.GetTranslation("{} files")), "{} files");

			EXPECT_EQ(str(catalog.GetTranslationFormatted("{} apples on {}", 7, "stole")), "7 jablek na stole");
			EXPECT_EQ(str(catalog.GetTranslationFormatted("{} pears", 3)), "3 pears");

			const std::pair<std::int32_t, const char*> plurals[] = {
				{1, "{} soubor"}, {21, "{} soubor"},
				{2, "{} soubory"}, {3, "{} soubory"}, {4, "{} soubory"}, {22, "{} soubory"},
				{5, "{} souborů"}, {11, "{} souborů"}, {12, "{} souborů"}, {25, "{} souborů"}, {0, "{} souborů"},
			};
			for (const auto& [n, expected] : plurals) {
				EXPECT_EQ(str(catalog.GetTranslationPlural("One file", "{} files", n)), expected) << "n = " << n;
			}
			// A form the translation lacks gives an empty text.
			EXPECT_EQ(str(catalog.GetTranslationPlural("Two forms only", "Many", 1)), "Jedna");
			EXPECT_TRUE(catalog.GetTranslationPlural("Two forms only", "Many", 5).empty());
			// Without a translation: singular for exactly one.
			EXPECT_EQ(str(catalog.GetTranslationPlural("One cat", "{} cats", 1)), "One cat");
			EXPECT_EQ(str(catalog.GetTranslationPlural("One cat", "{} cats", 2)), "{} cats");
		}
	}

	TEST_F(CatalogFiles, RefusedFilesAreReportedAndKeepOrEmptyTheCatalog)
	{
		I18n catalog;
		ASSERT_TRUE(catalog.LoadFromFile(_dir->file("hashed.mo").c_str()));

		// A missing or empty file is refused without a word from the catalog; what was loaded stays.
		Testing::LogCapture log;
		EXPECT_FALSE(catalog.LoadFromFile(_dir->file("missing.mo").c_str()));
		ASSERT_TRUE(Testing::WriteFile(_dir->file("empty.mo"), ""));
		EXPECT_FALSE(catalog.LoadFromFile(_dir->file("empty.mo").c_str()));
		for (const Testing::LogRecord& record : log.records()) {
			EXPECT_EQ(record.message.find("Translation"), std::string::npos) << record.message;
		}
		EXPECT_EQ(str(catalog.GetTranslation("Hello")), "Ahoj");

		// Too small to be a catalog: reported, and the catalog still keeps its content.
		const std::string tiny = _dir->file("tiny.mo");
		ASSERT_TRUE(Testing::WriteFile(tiny, Testing::ReadFile(_dir->file("hashed.mo")).substr(0, 20)));
		EXPECT_FALSE(catalog.LoadFromFile(tiny.c_str()));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Translation \"" + tiny + "\" is corrupted"));
		EXPECT_EQ(str(catalog.GetTranslation("Hello")), "Ahoj");

		// Read but damaged: reported, and the catalog is emptied.
		log.clear();
		const std::string damaged = _dir->file("damaged.mo");
		ASSERT_TRUE(Testing::WriteFile(damaged, std::string(64, 'x')));
		EXPECT_FALSE(catalog.LoadFromFile(damaged.c_str()));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Translation \"" + damaged + "\" is corrupted"));
		EXPECT_EQ(str(catalog.GetTranslation("Hello")), "Hello");
		EXPECT_EQ(str(catalog.GetTranslationPlural("One file", "{} files", 1)), "One file");
	}

	TEST(I18nTest, GlobalCatalogStartsEmpty)
	{
		I18n& catalog = I18n::Get();
		EXPECT_EQ(&catalog, &I18n::Get());
		const char* id = "Start game";
		EXPECT_EQ(catalog.GetTranslation(id).data(), id);
		EXPECT_EQ(str(catalog.GetTranslationFormatted("Level {}", 3)), "Level 3");
	}

	// ----- Plural rules --------------------------------------------------------------------

	struct PluralCase
	{
		const char* rule;
		std::vector<std::pair<std::int32_t, std::int32_t>> values;  // n -> result
	};

	TEST(I18nTest, PluralRulesEvaluateAsC)
	{
		const PluralCase cases[] = {
			{"(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
				{{1, 0}, {21, 0}, {2, 1}, {3, 1}, {4, 1}, {22, 1}, {5, 2}, {11, 2}, {12, 2}, {25, 2}}},
			{"n>1", {{0, 0}, {1, 0}, {2, 1}}},
			{"n != 1", {{0, 1}, {1, 0}, {2, 1}}},
			// && and || share one level, left to right.
			{"n==1 || n==2 && n==3", {{1, 0}, {2, 0}, {3, 0}}},
			{"n==3 || n==1 && n==1", {{3, 0}, {1, 1}}},
			{"n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5",
				{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {10, 3}, {11, 4}, {99, 4}, {100, 5}, {102, 5}}},
			{"n-1-1", {{5, 3}}},
			{"n/2*2", {{7, 6}, {-7, -6}}},
			{"n%3", {{-7, -1}, {7, 1}}},
			{"n < -1", {{-2, 1}, {-1, 0}}},
			{"n<=2", {{2, 1}, {3, 0}}},
			{"n>=2", {{1, 0}, {2, 1}}},
			{"0", {{5, 0}}},
			{"  ( n ) ;", {{7, 7}}},
			{"n>1\nmore text", {{2, 1}}},
			{"n>1\r", {{2, 1}}},
			// Division and remainder by zero, and the one quotient that does not fit, give 0.
			{"n/0", {{5, 0}, {INT_MIN, 0}}},
			{"n%0", {{5, 0}}},
			{"5/(n-n)", {{3, 0}}},
			{"n/-1", {{INT_MIN, 0}, {5, -5}}},
			{"n%-1", {{INT_MIN, 0}, {5, 0}}},
			{"-2147483648/-1", {{0, 0}}},
			// 32-bit arithmetic wraps.
			{"n*n", {{65536, 0}}},
			{"n+1", {{INT_MAX, INT_MIN}}},
			{"4294967297", {{0, 1}}},
		};
		for (const PluralCase& c : cases) {
			SCOPED_TRACE(c.rule);
			const std::unique_ptr<I18n::ExpressionToken> expression = I18n::ParsePluralExpression(c.rule);
			ASSERT_NE(expression, nullptr);
			for (const auto& [n, expected] : c.values) {
				EXPECT_EQ(I18n::EvaluatePluralExpression(expression.get(), n), expected) << "n = " << n;
			}
		}
	}

	std::string repeated(const std::string& piece, std::size_t count)
	{
		std::string text;
		for (std::size_t i = 0; i < count; i++) {
			text += piece;
		}
		return text;
	}

	TEST(I18nTest, MalformedOrHostileRulesAreRefused)
	{
		const std::string refused[] = {
			"n>1 ? 1",          // conditional without ':'
			"n & 1",            // single '&'
			"n | 1",
			"n = 1",            // single '='
			"n ! 1",
			"(n > 1",           // missing ')'
			"n > x",            // unknown character
			"n > 1 x",          // trailing text
			"n >\t1",           // only ' ' is a blank
			"",
			"- 1",
			// Nesting no real rule needs: refused before the stack is at risk.
			repeated("(", 100000) + "n" + repeated(")", 100000),
			repeated("n ? ", 100000) + "1" + repeated(" : 0", 100000),
			// A chain that would make a tree of the same depth.
			"n" + repeated("+n", 100000),
			"n" + repeated("==n", 1000),
		};
		for (const std::string& rule : refused) {
			SCOPED_TRACE(rule.substr(0, 40));
			EXPECT_EQ(I18n::ParsePluralExpression(StringView(rule.data(), rule.size())), nullptr);
		}

		// Moderate nesting is fine.
		const std::string nested = repeated("(", 40) + "n>1" + repeated(")", 40);
		const auto expression = I18n::ParsePluralExpression(StringView(nested.data(), nested.size()));
		ASSERT_NE(expression, nullptr);
		EXPECT_EQ(I18n::EvaluatePluralExpression(expression.get(), 2), 1);
	}

	TEST(I18nTest, InvalidTokensEvaluateToIntMin)
	{
		EXPECT_EQ(I18n::EvaluatePluralExpression(nullptr, 1), INT_MIN);
		for (std::int32_t kind : {0, 17, 1000, -1}) {
			I18n::ExpressionToken token;
			token.Kind = I18n::ExpressionKind(kind);
			EXPECT_EQ(I18n::EvaluatePluralExpression(&token, 1), INT_MIN) << kind;
		}
		// An operator without operands.
		I18n::ExpressionToken sum;
		sum.Kind = I18n::ExpressionKind::Add;
		EXPECT_EQ(I18n::EvaluatePluralExpression(&sum, 1), INT_MIN);

		// A tree built by hand deeper than any parsed one is refused, not recursed to the end.
		auto root = std::make_unique<I18n::ExpressionToken>();
		root->Kind = I18n::ExpressionKind::Variable;
		for (int i = 0; i < 100000; i++) {
			auto parent = std::make_unique<I18n::ExpressionToken>();
			parent->Kind = I18n::ExpressionKind::Add;
			parent->Left = std::move(root);
			parent->Right = std::make_unique<I18n::ExpressionToken>();
			parent->Right->Kind = I18n::ExpressionKind::Number;
			root = std::move(parent);
		}
		EXPECT_EQ(I18n::EvaluatePluralExpression(root.get(), 1), INT_MIN);

		// As in C, "&&" and "||" look at their right operand (here the deep tree) only when the left one
		// leaves the answer open.
		const struct
		{
			I18n::ExpressionKind kind;
			std::int32_t left;
			std::int32_t expected;
		} logic[] = {
			{I18n::ExpressionKind::And, 0, 0},
			{I18n::ExpressionKind::And, 1, INT_MIN},
			{I18n::ExpressionKind::Or, 1, 1},
			{I18n::ExpressionKind::Or, 0, INT_MIN},
		};
		for (const auto& c : logic) {
			I18n::ExpressionToken token;
			token.Kind = c.kind;
			token.Left = std::make_unique<I18n::ExpressionToken>();
			token.Left->Kind = I18n::ExpressionKind::Number;
			token.Left->Value = c.left;
			token.Right = std::move(root);
			EXPECT_EQ(I18n::EvaluatePluralExpression(&token, 1), c.expected) << int(c.kind) << " " << c.left;
			root = std::move(token.Right);
		}

		// Taken apart iteratively: the default destructor would recurse as deep as the tree.
		while (root != nullptr) {
			root = std::move(root->Left);
		}
	}

	/** The form a catalog with the given header picks for each n. */
	TEST(I18nTest, CatalogHeaderSelectsTheRule)
	{
		const struct
		{
			std::string header;
			std::vector<std::pair<std::int32_t, const char*>> picks;
		} cases[] = {
			// No rule: n != 1.
			{"Content-Type: text/plain; charset=UTF-8\n", {{1, "A"}, {0, "B"}, {2, "B"}, {5, "B"}}},
			{headerWithRule("nplurals=2; plural=n>1;"), {{0, "A"}, {1, "A"}, {2, "B"}}},
			// Broken rules fall back to n != 1.
			{headerWithRule("nplurals=2; plural=n>1 ? 1;"), {{1, "A"}, {0, "B"}, {2, "B"}}},
			{headerWithRule("nplurals=2; plural=n>1 junk"), {{1, "A"}, {0, "B"}}},
			{headerWithRule("nplurals=2; plural=" + repeated("(", 5000) + "n"), {{1, "A"}, {0, "B"}}},
			// A rule at the very end of the header, with no line break or ';' after it.
			{"plural=n==2", {{2, "B"}, {1, "A"}}},
			// A form beyond the translation's: empty.
			{headerWithRule("nplurals=3; plural=n;"), {{0, "A"}, {1, "B"}, {2, "C"}, {3, ""}, {-1, ""}}},
			// Division by zero in the rule itself selects form 0.
			{headerWithRule("nplurals=2; plural=1/(n-n);"), {{1, "A"}, {7, "A"}}},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.header.substr(0, 60));
			I18n catalog;
			ASSERT_TRUE(loadBytes(catalog, buildCatalog({{"", c.header}, {plural("apple", "apples"), forms({"A", "B", "C"})}})));
			for (const auto& [n, expected] : c.picks) {
				EXPECT_EQ(str(catalog.GetTranslationPlural("apple", "apples", n)), expected) << "n = " << n;
			}
		}
	}

	// ----- Hostile catalogs ----------------------------------------------------------------

	/** A catalog from msgfmt's output with one change applied; what loading and lookups must do. */
	struct HostileCase
	{
		const char* what;
		std::function<void(std::string&)> damage;
		bool loads;
	};

	TEST_F(CatalogFiles, HostileCatalogsNeverReadOutsideTheFile)
	{
		const std::string original = Testing::ReadFile(_dir->file("hashed.mo"));
		const std::uint32_t count = word(original, 8);
		const std::uint32_t ids = word(original, 12);
		const std::uint32_t translations = word(original, 16);
		const std::uint32_t hashSize = word(original, 20);
		const std::uint32_t hashTable = word(original, 24);
		const std::uint32_t size = std::uint32_t(original.size());

		auto everyHashSlot = [&](std::uint32_t value) {
			return [=](std::string& file) {
				for (std::uint32_t i = 0; i < hashSize; i++) {
					setWord(file, hashTable + 4 * i, value);
				}
			};
		};
		auto everyEntry = [&](std::uint32_t table, std::uint32_t field, std::uint32_t value) {
			return [=](std::string& file) {
				for (std::uint32_t i = 0; i < count; i++) {
					setWord(file, table + 8 * i + field, value);
				}
			};
		};

		// The first entry's translation moved to the last three bytes of the file, with no zero after them.
		auto unterminated = [&](std::string& file) {
			setWord(file, translations, 3);
			setWord(file, translations + 4, size - 3);
			file.replace(size - 3, 3, "end");
		};

		const HostileCase cases[] = {
			{"wrong magic", [](std::string& f) { setWord(f, 0, 0x12345678); }, false},
			{"no strings", [](std::string& f) { setWord(f, 8, 0); }, false},
			{"string count that wraps 32 bits", [](std::string& f) { setWord(f, 8, 0x20000001); }, false},
			{"id table past the end", [&](std::string& f) { setWord(f, 12, size - 4); }, false},
			{"translation table past the end", [&](std::string& f) { setWord(f, 16, 0xFFFFFFF8); }, false},
			{"hash table past the end", [&](std::string& f) { setWord(f, 24, size); }, false},
			{"hash size past the end", [&](std::string& f) { setWord(f, 20, 0x40000001); }, false},
			{"cut inside the hash table", [&](std::string& f) { f.resize(hashTable + 8); }, false},
			// Loads (the tables are whole); the strings that were cut off are never read.
			{"cut in half", [&](std::string& f) { f.resize(f.size() / 2); }, true},
			// These load; lookups find nothing that lies outside the file.
			{"id offsets past the end", everyEntry(ids, 4, size + 1), true},
			{"id lengths past the end", everyEntry(ids, 0, 0xFFFFFFFF), true},
			{"translation offsets past the end", everyEntry(translations, 4, 0xFFFFFF00), true},
			{"translation lengths past the end", everyEntry(translations, 0, size), true},
			{"hash table without an empty slot", everyHashSlot(1), true},
			{"hash entries beyond the strings", everyHashSlot(count + 5), true},
			{"hash entries of 0xFFFFFFFF", everyHashSlot(0xFFFFFFFF), true},
			{"text runs to the end of the file unterminated", unterminated, true},
		};
		for (const HostileCase& c : cases) {
			for (bool bigEndian : {false, true}) {
				SCOPED_TRACE(std::string(c.what) + (bigEndian ? " (big-endian)" : ""));
				std::string file = original;
				c.damage(file);
				if (bigEndian) {
					if (!c.loads) {
						continue;
					}
					file = swapped(file);
				}
				I18n catalog;
				Testing::LogCapture log;
				EXPECT_EQ(loadBytes(catalog, file, "hostile.mo"), c.loads);
				EXPECT_EQ(log.contains(TraceLevel::Error, "Translation \"hostile.mo\" is corrupted"), !c.loads);

				for (const char* id : {"Hello", "Text 7", "One file", "", "Not in the catalog"}) {
					// Reads outside the catalog's buffer are caught by the address sanitizer.
					const StringView translation = catalog.GetTranslation(id);
					ASSERT_NE(translation.data(), nullptr);
					EXPECT_TRUE(translation.data() == id || translation.size() <= file.size());
					(void)str(translation);
					(void)catalog.GetTranslationPlural(id, "other", 3);
					(void)catalog.GetTranslationFormatted(id, 1);
				}
			}
		}

		// Text that ends with the file is terminated by the catalog; text whose table length stops short
		// of its zero byte is given with that length and without the NullTerminated flag.
		const std::string firstId(original.data() + word(original, ids + 4), word(original, ids));
		std::string file = original;
		unterminated(file);
		I18n catalog;
		ASSERT_TRUE(loadBytes(catalog, file));
		const StringView last = catalog.LookupTranslation(firstId.c_str());
		EXPECT_EQ(str(last), "end");
		EXPECT_TRUE(last.isNullTerminated());

		file = buildCatalog({{"{} apples", "{} jablek"}});
		setWord(file, 28 + 8, 5);  // the translation's length: "{} ja"
		ASSERT_TRUE(loadBytes(catalog, file));
		const StringView shortened = catalog.LookupTranslation("{} apples");
		EXPECT_EQ(str(shortened), "{} ja");
		EXPECT_FALSE(shortened.isNullTerminated());
		EXPECT_EQ(str(catalog.GetTranslationFormatted("{} apples", 4)), "4 ja");
	}

	// ----- Language codes ------------------------------------------------------------------

	TEST(I18nTest, LanguageNamesFromCodesAndLocaleValues)
	{
		const std::pair<const char*, const char*> cases[] = {
			{"de", "Deutsch"},
			{"de_DE.UTF-8", "Deutsch"},  // as LANG, LC_ALL or LC_MESSAGES give it
			{"DE", "Deutsch"},
			{"pt-BR", "Português"},
			{"pt_BR.ISO-8859-1", "Português"},
			{"sr@latin", "Srpski"},
			{"en_US.UTF-8", "English"},
			{"af", "Afrikaans"},  // the first entry
			{"ua", "УКРАЇНСЬКА"},  // the last entry
			{"nb_NO", "Norsk (Bokmål)"},
			{"xx", ""},
			{"C", ""},
			{"C.UTF-8", ""},
			{"POSIX", ""},
			{"d", ""},  // not a prefix match
			{"", ""},
			{"deu", ""},
			{"zh_CN", ""},
		};
		for (const auto& [code, name] : cases) {
			SCOPED_TRACE(code);
			EXPECT_EQ(str(I18n::GetLanguageName(code)), name);
		}
	}

	TEST(I18nTest, LanguageSpecifiersAreCutAtTheFirstSeparator)
	{
		const std::pair<const char*, const char*> cases[] = {
			{"de_DE.UTF-8", "de"}, {"pt-BR", "pt"}, {"sr@latin", "sr"}, {"C.UTF-8", "C"},
			{"en", "en"}, {"", ""}, {"_x", ""}, {"ca.UTF-8@valencia", "ca"},
		};
		for (const auto& [locale, language] : cases) {
			EXPECT_EQ(str(I18n::TryRemoveLanguageSpecifiers(locale)), language) << locale;
		}
	}
}
