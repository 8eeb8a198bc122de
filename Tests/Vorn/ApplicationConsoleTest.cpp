/*
 * Checks how a log record becomes a console line, from the bare append helpers up to an
 * application writing to real streams. The helpers work on a caller's fixed buffer and advance a
 * length passed by reference, so the first tests call them directly, with tables of signatures and
 * with buffers that are already full. A table then runs the line formatter over colour support,
 * background and level. The last tests run a child process on a pseudo-terminal or with redirected
 * output, detect the console there first, send records and compare the exact bytes of both
 * streams.
 */
#include <Vorn/Application.h>

#include <Shared/Base/Console.h>
#include <Shared/Base/Log.h>
#include <Shared/Base/TraceLogger.h>
#include <Shared/Containers/SmallVector.h>
#include <Shared/Containers/StringUtils.h>
#include <Shared/Containers/StringView.h>

#include "Support/PseudoTerminal.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Haxel::ConsoleColorSupport;
using Haxel::TraceLevel;
using Haxel::Containers::StringView;
using Vorn::Application;

namespace ConsoleTesting
{
	// Logs from a function every compiler spells alike ("void ConsoleTesting::LogThree()").
	void LogThree()
	{
		// The three levels are chosen for their streams: Info and Warning are expected on standard
		// output, Error on standard error. RecordsThroughTheLogger compares both streams with
		// exactly these texts, so a change here has to be made there too.
		LOGI("Loaded \"{}\"", "intro.qzv");
		LOGW("Slow frame");
		LOGE("Cannot open \"{}\"", "a.qzl");
	}
}

namespace
{
	using Testing::view;

	// Shortens a signature by appending it to an empty buffer and returns the bytes counted by
	// `length`. Both tests of display names go through it, so the terminator is checked for each
	// signature they try.
	std::string displayName(const std::string& signature)
	{
		char buffer[Application::LineBufferSize];
		std::size_t length = 0;
		// An empty signature may append nothing. The terminator has to be there beforehand, or the
		// check after the call would read an uninitialised byte.
		buffer[0] = '\0';
		Application::AppendFunctionName(buffer, length, view(signature));
		// The helper must leave the terminator right after the counted bytes, since the next
		// append starts at `length`.
		EXPECT_EQ(buffer[length], '\0');
		return std::string(buffer, length);
	}

	// ---- Display names of function signatures ---------------------------------------------------

	struct NameCase
	{
		// The raw text, with return type, parameters, qualifiers and any bracketed list of
		// template arguments.
		const char* signature;
		// What must remain: the scopes and the function name, closed by an empty pair of
		// parentheses when the text had a parameter list.
		const char* expected;
	};

	// Texts as g++ writes __PRETTY_FUNCTION__, and as clang does.
	const NameCase NameCases[] = {
		{"void Vorn::Application::ShutdownCommon()", "Vorn::Application::ShutdownCommon()"},
		{"virtual bool Vorn::Backends::SdlInputManager::isJoyPresent(int) const", "Vorn::Backends::SdlInputManager::isJoyPresent()"},
		{"int main(int, char**)", "main()"},
		{"static int* Ns::A::ptr()", "Ns::A::ptr()"},
		{"const char* Ns::A::name()", "Ns::A::name()"},
		{"const char *Ns::A::name()", "Ns::A::name()"},
		{"Ns::A& Ns::A::operator<<(int)", "Ns::A::operator<<()"},
		{"Ns::A &Ns::A::operator=(const Ns::A &)", "Ns::A::operator=()"},
		{"bool Ns::A::operator<(const Ns::A&) const", "Ns::A::operator<()"},
		{"bool Ns::operator>(const Ns::A&, const Ns::A&)", "Ns::operator>()"},
		{"void Ns::A::operator()(int)", "Ns::A::operator()()"},
		{"Ns::A::operator bool() const", "Ns::A::operator bool()"},
		{"Ns::A::operator std::vector<int>() const", "Ns::A::operator std::vector<int>()"},
		{"Ns::A* Ns::A::operator->()", "Ns::A::operator->()"},
		{"void Ns::cooperator(int)", "Ns::cooperator()"},
		{"virtual Ns::A::~A()", "Ns::A::~A()"},
		{"Ns::A::A(int, float)", "Ns::A::A()"},
		{"T Ns::A::g(T) [with T = std::__cxx11::basic_string<char>]", "Ns::A::g()"},
		{"void Ns::B<T>::h() [with T = std::vector<int>]", "Ns::B<T>::h()"},
		{"std::pair<int, int> Ns::C<std::map<int, int> >::get(std::function<void(int)>)", "Ns::C<std::map<int, int> >::get()"},
		{"void Ns::f(int (*)(int), int (&)[4])", "Ns::f()"},
		{"std::size_t Haxel::Implementation::formatWith(Writer, FormattedWriter, Haxel::Containers::StringView, ...) [with Writer = Haxel::Implementation::formatInto(char*, std::size_t, const char*)::<lambda(const char*, std::size_t)>; FormattedWriter = Haxel::Implementation::formatInto(char*, std::size_t, const char*)::<lambda(const Haxel::Implementation::BufferFormatter&)>; std::size_t = long unsigned int]",
			"Haxel::Implementation::formatWith()"},
		{"std::size_t Ns::formatWith(W&&, F&&, const char*, ...) [with W = run()::<lambda(const char*, std::size_t)>&; F = run()::<lambda(int)>; std::size_t = long unsigned int]", "Ns::formatWith()"},
		{"main()::<lambda()>", "main()::<lambda()>"},
		{"Ns::A::g<std::__cxx11::basic_string<char> >(std::__cxx11::basic_string<char>)::<lambda(int)>", "Ns::A::g<std::__cxx11::basic_string<char> >()::<lambda()>"},
		{"Ns::B<std::vector<int> >::h()::<lambda()>::<lambda()>", "Ns::B<std::vector<int> >::h()::<lambda()>"},
		{"void Vorn::Application::Run()::<lambda(int)>", "Vorn::Application::Run()::<lambda()>"},
		// As clang writes them: anonymous namespaces and lambdas spelled out, template arguments in place.
		{"std::string (anonymous namespace)::freeFunction(int, const char *)", "(anonymous namespace)::freeFunction()"},
		{"std::string (anonymous namespace)::Holder<std::vector<int>>::Get(const T &) const [T = std::vector<int>]",
			"(anonymous namespace)::Holder<std::vector<int>>::Get()"},
		{"auto (anonymous namespace)::Suite_Test::TestBody()::(anonymous class)::operator()(int) const",
			"(anonymous namespace)::Suite_Test::TestBody()::(anonymous class)::operator()()"},
		{"static std::string (anonymous namespace)::Holder<int>::Apply(Writer &&, Haxel::Containers::StringView, ...) [T = int, Writer = (lambda at Tests/Vorn/ApplicationConsoleTest.cpp:103:61)]",
			"(anonymous namespace)::Holder<int>::Apply()"},
		{"Haxel::Containers::BasicStringView<T> Haxel::Containers::BasicStringView<T>::exceptPrefix(Haxel::Containers::StringView) const [with T = const char]",
			"Haxel::Containers::BasicStringView<T>::exceptPrefix()"},
		{"BasicStringView<T> Haxel::Containers::BasicStringView<const char>::exceptPrefix(Haxel::Containers::StringView) const [T = const char]",
			"Haxel::Containers::BasicStringView<const char>::exceptPrefix()"},
		// No parameter list: shown as it is.
		{"Global initializer", "Global initializer"},
		{"(unknown)", "(unknown)"},
		{"", ""},
	};

	TEST(ApplicationConsoleTest, AppendFunctionName)
	{
		for (const NameCase& c : NameCases) {
			// The left side is a std::string, so the contents are compared and not the pointers.
			// The raw signature is printed on failure because the shortened name alone would not
			// tell which row it came from.
			EXPECT_EQ(displayName(c.signature), c.expected) << c.signature;
		}
	}

	// The compiler's own texts, from this file and from the foundation.
	template<class T>
	struct Holder
	{
		// The macro names the function it stands in, so the text has to be taken inside each
		// sample function and handed out raw. `T` occurs in the class and in the parameter, which
		// gives the name something to keep and something to lose.
		std::string Get(const T&) const { return __PRETTY_FUNCTION__; }
		// `Writer` is deduced from the argument. Passing a lambda therefore puts the word "lambda"
		// into the list of template arguments at the end of the signature, where it must not be
		// taken for the function's own name.
		template<class Writer>
		static std::string Apply(Writer&&, StringView, ...) { return __PRETTY_FUNCTION__; }
	};

	// The `const char*` parameter is there to be removed: the test looks for "char" in the
	// shortened name.
	std::string freeFunction(int, const char*) { return __PRETTY_FUNCTION__; }

	bool endsWith(const std::string& text, const std::string& suffix)
	{
		// The size test has to come first. For the text "ab" and the suffix "abc" the subtraction
		// 2 - 3 would wrap to a huge position, and compare() throws for a position past the end.
		return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
	}

	// Each compiler spells these signatures its own way (the table above has both); whichever built
	// this test, the name keeps its scopes and loses the return type, the parameters and what follows.
	TEST(ApplicationConsoleTest, AppendFunctionNameOfCompilerSignatures)
	{
		// Taken in the test body itself, because this name is the prefix that both lambdas below
		// must carry.
		const std::string enclosing = displayName(__PRETTY_FUNCTION__);
		// Called at once with 1. The unused `int` parameter puts "(int)" into the raw text, so the
		// later check that it is gone has something to find if shortening fails.
		const std::string lambda = [](int) { return std::string(__PRETTY_FUNCTION__); }(1);
		// Its template arguments name a lambda of another function.
		const std::string withLambdaArgument = Holder<int>::Apply([](const char*, std::size_t) {}, "x");
		// The inner lambda produces the text and the outer one only passes it on, so the signature
		// has two lambda levels below the test body.
		const std::string nestedLambda = [] { return [] { return std::string(__PRETTY_FUNCTION__); }(); }();

		// Only the end is compared, because g++ and clang spell the anonymous namespace in front
		// of it differently. The class name is the one the TEST macro builds from the suite and
		// test names.
		EXPECT_TRUE(endsWith(enclosing, "::ApplicationConsoleTest_AppendFunctionNameOfCompilerSignatures_Test::TestBody()")) << enclosing;
		EXPECT_EQ(enclosing.find("void"), std::string::npos) << enclosing;

		const std::string free = displayName(freeFunction(1, ""));
		EXPECT_TRUE(endsWith(free, "::freeFunction()")) << free;
		EXPECT_EQ(free.find("char"), std::string::npos) << free;
		const std::string get = displayName(Holder<std::vector<int>>().Get({}));
		// The template argument is left open: one compiler prints `T` and explains it in brackets
		// at the end, the other prints the vector type in place.
		EXPECT_NE(get.find("::Holder<"), std::string::npos) << get;
		EXPECT_TRUE(endsWith(get, ">::Get()")) << get;
		// Covers two removals at once, the `const T&` parameter and the qualifier after the
		// parameter list.
		EXPECT_EQ(get.find("const"), std::string::npos) << get;
		// A lambda is shown under the function it is written in, and so is a lambda inside it.
		for (const std::string& signature : {lambda, nestedLambda}) {
			const std::string name = displayName(signature);
			// rfind() with position 0 can match only at the start, so a result of 0 means "begins
			// with". The lambda's own part is not compared, as its spelling depends on the
			// compiler.
			EXPECT_EQ(name.rfind(enclosing + "::", 0), 0u) << name;
			EXPECT_EQ(name.find("(int)"), std::string::npos) << name;
			// The call operator of a lambda that is not `mutable` is const, and a compiler may
			// write that after the parameters.
			EXPECT_EQ(name.find(" const"), std::string::npos) << name;
		}
		const std::string apply = displayName(withLambdaArgument);
		EXPECT_TRUE(endsWith(apply, "::Apply()")) << apply;
		// Proves that the list of template arguments went as a whole, with the lambda named inside
		// it.
		EXPECT_EQ(apply.find("lambda"), std::string::npos) << apply;

		// What the foundation's own checks log under.
		Testing::LogCapture capture;
		(void)StringView("abc").exceptPrefix("x");
		(void)Haxel::Containers::StringUtils::replaceAll("abc", "", "x");
		// Nothing was added to this vector, so pop_back() meets an empty container and logs the
		// third record. The two calls before it log the first and the second: a prefix that is not
		// there, and an empty text to search for.
		Haxel::Containers::SmallVector<int, 2> empty;
		empty.pop_back();
		const std::vector<Testing::LogRecord> records = capture.records();
		// Stops the test before records[0] to records[2] are read when a check logged nothing or
		// more than once.
		ASSERT_EQ(records.size(), 3u);
		// g++ names the template parameter, clang the argument.
		const std::string exceptPrefix = displayName(records[0].function);
		EXPECT_EQ(exceptPrefix.rfind("Haxel::Containers::BasicStringView<", 0), 0u) << records[0].function;
		EXPECT_TRUE(endsWith(exceptPrefix, ">::exceptPrefix()")) << records[0].function;
		EXPECT_EQ(displayName(records[1].function), "Haxel::Containers::StringUtils::replaceAll()") << records[1].function;
		// The class in front of the method is left open; only the method and its emptied
		// parentheses are required.
		EXPECT_NE(displayName(records[2].function).find("::pop_back()"), std::string::npos) << records[2].function;
		// A leftover return type such as "void " or a bracketed list behind the name would bring a
		// space with it.
		EXPECT_EQ(displayName(records[2].function).find(' '), std::string::npos) << records[2].function;
	}

	TEST(ApplicationConsoleTest, AppendStopsAtZeroAndAtTheEnd)
	{
		char buffer[Application::LineBufferSize];
		std::size_t length = 0;
		// The explicit size of 5 carries the zero byte into the view; a plain literal would
		// already end at "ab". The append must stop there by itself, so `length` becomes 2 and not
		// 5.
		Application::AppendText(buffer, length, StringView("ab\0cd", 5));
		EXPECT_EQ(std::string(buffer, length), "ab");
		EXPECT_EQ(buffer[length], '\0');

		// Twice the buffer size, so the text overruns whatever room the two bytes already written
		// have left.
		const std::string big(Application::LineBufferSize * 2, 'x');
		Application::AppendText(buffer, length, view(big));
		// The last byte belongs to the terminator, so `length` never goes beyond LineBufferSize -
		// 1.
		EXPECT_EQ(length, Application::LineBufferSize - 1);
		EXPECT_EQ(buffer[length], '\0');
		// Three different appends on a full buffer. Each has to leave the length and the
		// terminator as they are, including the colour, which would be useless if only a part of
		// its escape sequence were written.
		Application::AppendText(buffer, length, "more");
		Application::AppendFunctionName(buffer, length, "void f()");
		Application::WriteLevelColor(buffer, length, TraceLevel::Fatal, true);
		EXPECT_EQ(length, Application::LineBufferSize - 1);
		EXPECT_EQ(buffer[length], '\0');

		// A function name cut at the end of the buffer.
		length = Application::LineBufferSize - 4;
		// Moves the end back so that four bytes are left: three characters and the terminator. Of
		// "Vorn::Run()" only "Vor" fits.
		buffer[length] = '\0';
		Application::AppendFunctionName(buffer, length, "void Vorn::Run()");
		// This string is built without a length and reads up to the zero byte, so the comparison
		// checks the terminator as well.
		EXPECT_EQ(std::string(buffer + Application::LineBufferSize - 4), "Vor");
	}

	// ---- Console lines --------------------------------------------------------------------------

	#define ESC "\x1b"
	// The escape byte sits in a literal of its own. Hexadecimal escapes are decoded before
	// neighbouring literals are joined, so a following character such as "a" cannot be swallowed
	// as one more digit.
	#define RESET ESC "[0m"
	// The UTF-8 bytes of the double dagger with a blank on each side, which separate the function
	// name from the message.
	#define DAGGER " \xe2\x80\xa1 "
	// The leading 0 clears earlier attributes before 38;2 sets a 24-bit foreground. That is why a
	// quotation right after the dimmed name needs no reset in front of it.
	#define QUOTE_DARK ESC "[0;38;2;211;161;129m"
	#define QUOTE_LIGHT ESC "[0;38;2;145;109;94m"
	// Used for Verbose and Debug on dark and light backgrounds alike; the two colours above are
	// for Info and Warning.
	#define QUOTE_VERBOSE ESC "[0;38;2;177;150;132m"

	const char* const Function = "void Vorn::Application::ShutdownCommon()";
	// The shortened form of `Function`, so the two must be changed together. It is a macro because
	// the expected texts join it with neighbouring literals.
	#define NAME "Vorn::Application::ShutdownCommon()"

	struct LineCase
	{
		// Becomes the last part of the test's name, so it has to be unique in the table and made
		// of letters, digits or underscores.
		const char* name;
		ConsoleColorSupport support;
		// Whether the background counts as dark. It decides only between the two quotation
		// colours.
		bool dark;
		TraceLevel level;
		// A raw signature. When it is empty, both the name and the dagger are left out.
		const char* function;
		// A std::string and not a pointer, so that a row can hold a zero byte in the middle.
		std::string message;
		std::string expected;
	};

	constexpr ConsoleColorSupport None = ConsoleColorSupport::None;
	constexpr ConsoleColorSupport Basic = ConsoleColorSupport::Basic;
	// Gives the same level colours as Basic in the rows below. Only TrueColor adds the
	// highlighting of quotations.
	constexpr ConsoleColorSupport Extended = ConsoleColorSupport::Extended256;
	constexpr ConsoleColorSupport True = ConsoleColorSupport::TrueColor;

	// Coloured rows share one pattern: the dimmed name and dagger, a reset, the level's colour,
	// the message, and a closing reset if a colour is still on. Warning and the levels above it
	// repeat their colour in the name. Info has no colour of its own, so a plain Info message ends
	// without a reset. A quotation at the start of the message takes the place of the first reset.
	// Quotes are paired after the cut at a zero byte, so a quotation cut open is not highlighted.
	const LineCase LineCases[] = {
		// Without colours the line is plain text, whatever the level.
		{"PlainInfo", None, true, TraceLevel::Info, Function, "Open \"a\"", NAME DAGGER "Open \"a\"\n"},
		{"PlainError", None, true, TraceLevel::Error, Function, "Failed", NAME DAGGER "Failed\n"},
		{"PlainNoFunction", None, true, TraceLevel::Warning, "", "Hello", "Hello\n"},
		{"PlainCutAtZero", None, true, TraceLevel::Info, Function, std::string("ab\0cd", 5), NAME DAGGER "ab\n"},
		{"PlainEmptyMessage", None, true, TraceLevel::Info, "", "", "\n"},
		// Colours by level, no highlighting below 24 bits.
		{"BasicInfo", Basic, true, TraceLevel::Info, Function, "Open \"a\"", ESC "[2m" NAME DAGGER RESET "Open \"a\"\n"},
		{"BasicVerbose", Basic, true, TraceLevel::Verbose, Function, "x", ESC "[2m" NAME DAGGER RESET ESC "[90mx" RESET "\n"},
		{"ExtendedDebug", Extended, true, TraceLevel::Debug, Function, "x", ESC "[2m" NAME DAGGER RESET ESC "[90mx" RESET "\n"},
		{"ExtendedWarning", Extended, true, TraceLevel::Warning, Function, "Open \"a\"", ESC "[2m" ESC "[93m" NAME DAGGER RESET ESC "[93mOpen \"a\"" RESET "\n"},
		{"ExtendedError", Extended, true, TraceLevel::Error, Function, "x", ESC "[2m" ESC "[91m" NAME DAGGER RESET ESC "[91mx" RESET "\n"},
		{"ExtendedAssert", Extended, true, TraceLevel::Assert, Function, "x", ESC "[2m" ESC "[95m" NAME DAGGER RESET ESC "[95mx" RESET "\n"},
		{"ExtendedFatal", Extended, true, TraceLevel::Fatal, Function, "x", ESC "[2m" ESC "[91m" NAME DAGGER RESET ESC "[91m" ESC "[1mx" RESET "\n"},
		{"ColorNoFunction", Basic, true, TraceLevel::Info, "", "Hello", RESET "Hello\n"},
		// Quotations on 24-bit terminals, below Error.
		{"QuotationInfoDark", True, true, TraceLevel::Info, Function, "Cannot open \"a.txt\" now",
			ESC "[2m" NAME DAGGER RESET "Cannot open " QUOTE_DARK "\"a.txt\"" RESET " now\n"},
		{"QuotationInfoLight", True, false, TraceLevel::Info, Function, "Cannot open \"a.txt\" now",
			ESC "[2m" NAME DAGGER RESET "Cannot open " QUOTE_LIGHT "\"a.txt\"" RESET " now\n"},
		{"QuotationAtEndGetsReset", True, true, TraceLevel::Info, Function, "Open \"a\"",
			ESC "[2m" NAME DAGGER RESET "Open " QUOTE_DARK "\"a\"" RESET "\n"},
		{"QuotationAtStart", True, true, TraceLevel::Info, "", "\"a\" b", QUOTE_DARK "\"a\"" RESET " b\n"},
		{"AdjacentQuotationsShareColour", True, true, TraceLevel::Info, "", "\"a\"\"b\" c", QUOTE_DARK "\"a\"\"b\"" RESET " c\n"},
		{"OddQuoteStaysLevelColour", True, true, TraceLevel::Warning, "", "a \"b\" c \"d",
			RESET ESC "[93ma " QUOTE_DARK "\"b\"" RESET ESC "[93m c \"d" RESET "\n"},
		{"SingleQuoteCharacter", True, true, TraceLevel::Info, "", "a \" b", RESET "a \" b\n"},
		{"EmptyQuotation", True, true, TraceLevel::Info, "", "a \"\"", RESET "a " QUOTE_DARK "\"\"" RESET "\n"},
		{"QuotationVerbose", True, false, TraceLevel::Verbose, "", "a \"b\"", RESET ESC "[90ma " QUOTE_VERBOSE "\"b\"" RESET "\n"},
		{"QuotationDebug", True, true, TraceLevel::Debug, Function, "\"b\" c",
			ESC "[2m" NAME DAGGER QUOTE_VERBOSE "\"b\"" RESET ESC "[90m c" RESET "\n"},
		{"QuotationWarningLight", True, false, TraceLevel::Warning, "", "\"b\"", QUOTE_LIGHT "\"b\"" RESET "\n"},
		{"NoHighlightOnError", True, true, TraceLevel::Error, Function, "Cannot open \"a.txt\" now",
			ESC "[2m" ESC "[91m" NAME DAGGER RESET ESC "[91mCannot open \"a.txt\" now" RESET "\n"},
		{"NoHighlightOnAssert", True, true, TraceLevel::Assert, "", "\"a\"", RESET ESC "[95m\"a\"" RESET "\n"},
		{"NoHighlightOnFatal", True, true, TraceLevel::Fatal, "", "\"a\"", RESET ESC "[91m" ESC "[1m\"a\"" RESET "\n"},
		{"TrueColorEmptyMessage", True, true, TraceLevel::Info, "", "", RESET "\n"},
		{"TrueColorCutAtZeroInsideQuotation", True, true, TraceLevel::Info, "", std::string("a \"b\0c\" d", 9), RESET "a \"b\n"},
	};

	class ConsoleLineTest : public ::testing::TestWithParam<LineCase> {};

	TEST_P(ConsoleLineTest, Formats)
	{
		const LineCase& c = GetParam();
		char buffer[Application::LineBufferSize];
		// view() hands over the message with its full size, zero bytes included, so the cut is
		// made by the formatter and not by the conversion.
		const std::size_t length = Application::FormatConsoleLine(buffer, c.support, c.dark, c.level, c.function, view(c.message));
		// The returned length counts the newline but not the terminator, which is checked on its
		// own.
		EXPECT_EQ(std::string(buffer, length), c.expected);
		EXPECT_EQ(buffer[length], '\0');
	}

	INSTANTIATE_TEST_SUITE_P(Table, ConsoleLineTest, ::testing::ValuesIn(LineCases),
		[](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

	TEST(ApplicationConsoleTest, LongMessageIsCutAndStillEndsTheLine)
	{
		// Longer than the line buffer, so the message is cut in both runs.
		const std::string message(6000, 'm');
		for (ConsoleColorSupport support : {None, True}) {
			char buffer[Application::LineBufferSize];
			const std::size_t length = Application::FormatConsoleLine(buffer, support, true, TraceLevel::Warning, Function, view(message));
			// Has to hold before the next lines index backwards from `length`.
			ASSERT_EQ(length, Application::LineBufferSize - 1);
			EXPECT_EQ(buffer[length - 1], '\n');
			// Without colours the message always stands before the newline. With TrueColor a
			// Warning normally ends in a reset, but in a full buffer that is given up and the
			// newline is kept.
			EXPECT_EQ(buffer[length - 2], 'm');
			EXPECT_EQ(buffer[length], '\0');
		}
		// A line that fills the buffer exactly before its newline loses its last byte to it.
		char buffer[Application::LineBufferSize];
		// These bytes, one newline and one terminator fill the buffer exactly, so nothing is lost.
		const std::string exact(Application::LineBufferSize - 2, 'e');
		std::size_t length = Application::FormatConsoleLine(buffer, None, true, TraceLevel::Info, "", view(exact));
		EXPECT_EQ(std::string(buffer, length), exact + "\n");
		// One byte more leaves no room for the newline, so the last "e" gives way and the result
		// equals the previous one.
		const std::string oneMore(Application::LineBufferSize - 1, 'e');
		length = Application::FormatConsoleLine(buffer, None, true, TraceLevel::Info, "", view(oneMore));
		EXPECT_EQ(std::string(buffer, length), exact + "\n");
	}

	// ---- The sink writing to the real streams ---------------------------------------------------

	/** Sends one record of each level through the sink. */
	void writeEveryLevel(Application& application)
	{
		// The order matters: the tests expect each stream to hold its lines in the order of this
		// table.
		const struct
		{
			TraceLevel level;
			const char* message;
		} records[] = {
			{TraceLevel::Verbose, "verbose \"v\""},
			{TraceLevel::Debug, "debug"},
			{TraceLevel::Info, "Loaded \"intro.qzv\" in 3 ms"},
			{TraceLevel::Warning, "warning \"w\""},
			{TraceLevel::Error, "error \"e\""},
			{TraceLevel::Assert, "assert \"a\""},
			{TraceLevel::Fatal, "fatal"},
		};
		for (const auto& record : records) {
			// The time is 0 and the thread id is empty because a console line shows neither.
			application.OnTraceReceived(record.level, 0, "", Function, record.message);
		}
		application.OnTraceFlushed();
	}

	TEST(ApplicationConsoleTest, SinkOnTerminal)
	{
		struct Case
		{
			const char* name;
			// What the pretended terminal answers when it is asked for its background colour.
			std::string reply;
			// The colour expected around quotations in Info and Warning lines after that answer.
			const char* quotation;
		};
		// White in the four-digit form selects the light colour. The same white with two digits
		// per channel is expected to leave the dark one in use.
		const Case cases[] = {
			{"light", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\", QUOTE_LIGHT},
			{"dark", "\x1b]11;rgb:2828/2c2c/3434\x1b\\", QUOTE_DARK},
			{"two digits", "\x1b]11;rgb:ff/ff/ff\x1b\\", QUOTE_DARK},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			Testing::TerminalChildOptions options;
			// COLORTERM is what brings 24-bit colours here. The test with 256 colours leaves it
			// out and expects no query.
			options.env = {"COLORTERM=truecolor", "TERM=xterm-256color"};
			options.answerQuery = true;
			options.reply = c.reply;
			// Detection and output happen in a child process, so the detected state and the
			// redirected streams do not carry over into the next case.
			const Testing::TerminalChildResult result = Testing::RunOnTerminal([] {
				Haxel::Implementation::DetectConsoleCapabilities();
				Application application;
				writeEveryLevel(application);
				return 0;
			}, options);
			ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
			ASSERT_TRUE(result.queried);
			// The query comes first because detection runs before the application logs. Assert
			// follows Warning directly, since the Error between them went to the other stream.
			EXPECT_EQ(result.terminal, std::string(Testing::BackgroundQuery) +
				ESC "[2m" NAME DAGGER RESET ESC "[90mverbose " QUOTE_VERBOSE "\"v\"" RESET "\n" +
				ESC "[2m" NAME DAGGER RESET ESC "[90mdebug" RESET "\n" +
				ESC "[2m" NAME DAGGER RESET "Loaded " + c.quotation + "\"intro.qzv\"" RESET " in 3 ms\n" +
				ESC "[2m" ESC "[93m" NAME DAGGER RESET ESC "[93mwarning " + c.quotation + "\"w\"" RESET "\n" +
				ESC "[2m" ESC "[95m" NAME DAGGER RESET ESC "[95massert \"a\"" RESET "\n");
			// Error and Fatal are expected here, and none of the other five levels.
			EXPECT_EQ(result.err,
				ESC "[2m" ESC "[91m" NAME DAGGER RESET ESC "[91merror \"e\"" RESET "\n"
				ESC "[2m" ESC "[91m" NAME DAGGER RESET ESC "[91m" ESC "[1mfatal" RESET "\n");
		}
	}

	TEST(ApplicationConsoleTest, SinkOnTerminalWith256Colours)
	{
		Testing::TerminalChildOptions options;
		options.env = {"TERM=xterm-256color"};
		const Testing::TerminalChildResult result = Testing::RunOnTerminal([] {
			Haxel::Implementation::DetectConsoleCapabilities();
			Application application;
			application.OnTraceReceived(TraceLevel::Info, 0, "", Function, "Loaded \"intro.qzv\"");
			// With an empty function the line starts with a reset, as there is no dimmed name to
			// end.
			application.OnTraceReceived(TraceLevel::Error, 0, "", "", "error");
			return 0;
		}, options);
		ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
		EXPECT_FALSE(result.queried);
		// The quotation stays plain below 24 bits, and an Info line has no colour to end, so no
		// reset follows it.
		EXPECT_EQ(result.terminal, ESC "[2m" NAME DAGGER RESET "Loaded \"intro.qzv\"\n");
		EXPECT_EQ(result.err, RESET ESC "[91merror" RESET "\n");
	}

	TEST(ApplicationConsoleTest, SinkOnRedirectedOutput)
	{
		struct Case
		{
			// The entry that differs between the cases: the bare name must give plain text, the
			// name with a value of 1 must give colours.
			const char* forceColor;
			std::string out;
			std::string err;
		};
		// The forced case expects the dark quotation colour, as no terminal is there to tell its
		// background.
		const Case cases[] = {
			{"FORCE_COLOR",
				NAME DAGGER "verbose \"v\"\n" NAME DAGGER "debug\n" NAME DAGGER "Loaded \"intro.qzv\" in 3 ms\n"
				NAME DAGGER "warning \"w\"\n" NAME DAGGER "assert \"a\"\n",
				NAME DAGGER "error \"e\"\n" NAME DAGGER "fatal\n"},
			{"FORCE_COLOR=1",
				ESC "[2m" NAME DAGGER RESET ESC "[90mverbose " QUOTE_VERBOSE "\"v\"" RESET "\n"
				ESC "[2m" NAME DAGGER RESET ESC "[90mdebug" RESET "\n"
				ESC "[2m" NAME DAGGER RESET "Loaded " QUOTE_DARK "\"intro.qzv\"" RESET " in 3 ms\n"
				ESC "[2m" ESC "[93m" NAME DAGGER RESET ESC "[93mwarning " QUOTE_DARK "\"w\"" RESET "\n"
				ESC "[2m" ESC "[95m" NAME DAGGER RESET ESC "[95massert \"a\"" RESET "\n",
				ESC "[2m" ESC "[91m" NAME DAGGER RESET ESC "[91merror \"e\"" RESET "\n"
				ESC "[2m" ESC "[91m" NAME DAGGER RESET ESC "[91m" ESC "[1mfatal" RESET "\n"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.forceColor);
			Testing::ChildOptions options;
			// The terminal variables promise 24-bit colours in both cases. The first case shows
			// that they are not enough on redirected output, the second that forcing brings the
			// full 24-bit form.
			options.env = {"NO_COLOR", "COLORTERM=truecolor", "TERM=xterm-256color", c.forceColor};
			const Testing::ChildResult result = Testing::RunInChild([] {
				Haxel::Implementation::DetectConsoleCapabilities();
				Application application;
				writeEveryLevel(application);
				return 0;
			}, options);
			ASSERT_TRUE(result.exited && result.exitCode == 0);
			EXPECT_EQ(result.out, c.out);
			EXPECT_EQ(result.err, c.err);
		}
	}

	TEST(ApplicationConsoleTest, RecordsThroughTheLogger)
	{
		// The application as the logger's sink: one line per record, in order, on the right stream.
		Testing::ChildOptions options;
		options.env = {"NO_COLOR", "FORCE_COLOR"};
		const Testing::ChildResult result = Testing::RunInChild([] {
			Haxel::Implementation::DetectConsoleCapabilities();
			Application application;
			Haxel::TraceLogger::AddSink(&application);
			ConsoleTesting::LogThree();
			// Brings the records to the sink while it is still registered; the comparison needs
			// all three.
			Haxel::TraceLogger::Flush();
			// The application is a local object of this function, so the logger has to let go of
			// it before it is destroyed.
			Haxel::TraceLogger::RemoveSink(&application);
			return 0;
		}, options);
		ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
		// The shortened form of "void ConsoleTesting::LogThree()", the signature the macros
		// record.
		const std::string name = "ConsoleTesting::LogThree()";
		EXPECT_EQ(result.out, name + DAGGER "Loaded \"intro.qzv\"\n" + name + DAGGER "Slow frame\n");
		EXPECT_EQ(result.err, name + DAGGER "Cannot open \"a.qzl\"\n");
	}
}
