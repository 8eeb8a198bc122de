/*
 * Checks how the crash handler records a stack and how its resolver turns one code address into
 * module, symbol, source line and inlined callers. The capture tests run in the test process
 * itself and compare recorded addresses with those that the compiler's return-address builtin
 * gives. The resolver tests run in a forked child, which prints the resolved frame as name=value
 * lines that the parent reads back into a map. A chain of force-inlined functions, with line
 * constants computed right beside them, supplies the known answers. The resolver tests depend on
 * libdw and are skipped when it cannot be loaded.
 */
#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Shared/Base/StackTrace.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Haxel::CrashHandler;
using Haxel::Containers::StringView;

// C linkage keeps the symbol name unmangled, so the resolver test can compare it with plain
// "NoDebugCall".
extern "C" unsigned long NoDebugCall(unsigned long (*callback)());

namespace
{
	using Testing::str;

	// Volatile writes cannot be dropped, so a function that writes here after a call cannot turn
	// that call into a tail jump, which would take its own frame and return address off the stack.
	volatile int afterCall = 0;

	bool EndsWith(const std::string& text, const std::string& suffix)
	{
		// The size test must come first: with a shorter text the subtraction would wrap and
		// compare() would throw.
		return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
	}

	/** Captures from inside a function of its own; the caller's return address comes back in `returnAddress`. */
	[[gnu::noinline]] void CaptureHere(CrashHandler::StackCapture& capture, std::size_t depth, std::uintptr_t& returnAddress)
	{
		CrashHandler::CaptureStack(capture, depth, nullptr, nullptr);
		returnAddress = std::uintptr_t(__builtin_return_address(0));
		afterCall = afterCall + 1;
	}

	// A return address points behind the call and may already belong to the next source line; one
	// byte less still lies inside the call instruction. The function must stay out of line to have
	// a return address of its own, and it returns unsigned long to fit the callback type of
	// NoDebugCall.
	[[gnu::noinline]] unsigned long AddressInCaller()
	{
		return (unsigned long)(std::uintptr_t(__builtin_return_address(0)) - 1);
	}

	// Must equal the line of the AddressInCaller() call, three lines further down. A line inserted
	// between here and that call breaks the constant and the test that compares it.
	constexpr std::uint32_t InlinedALine = __LINE__ + 3;
	[[gnu::always_inline]] inline std::uintptr_t InlinedA()
	{
		const std::uintptr_t address = AddressInCaller();
		afterCall = afterCall + 1;
		return address;
	}

	// The same fixed distance of three lines applies, here to the call of InlinedA(), which is the
	// line expected for the first inliner.
	constexpr std::uint32_t InlinedBLine = __LINE__ + 3;
	[[gnu::always_inline]] inline std::uintptr_t InlinedB()
	{
		const std::uintptr_t address = InlinedA();
		afterCall = afterCall + 1;
		return address;
	}

	// The line of the InlinedB() call, again three lines down. This function is the only one of
	// the chain that exists as real code, so the symbol lookup has to name it.
	constexpr std::uint32_t InlinedIntoCLine = __LINE__ + 3;
	[[gnu::noinline]] std::uintptr_t InlinedIntoC()
	{
		const std::uintptr_t address = InlinedB();
		afterCall = afterCall + 1;
		return address;
	}

	using Fields = std::map<std::string, std::string>;

	/**
		Resolves in a forked child and returns what it found as named fields. libdw's thread-local
		data trips LeakSanitizer's scan at process exit (a fault of the sanitizer's own thread), and a
		child that ends with _exit never runs that scan.
	*/
	Fields ResolveInChild(std::uintptr_t (*address)(), std::size_t arenaSize = 4 << 20, std::size_t index = 0)
	{
		const Testing::ChildResult result = Testing::RunInChild([&] {
			std::vector<char> memory(arenaSize);
			CrashHandler::ReportArena arena(memory.data(), memory.size());
			CrashHandler::SymbolResolver resolver(arena);
			CrashHandler::ResolvedFrame frame;
			frame.address = address();
			// Set before resolving and read back from the returned frame, which shows whether
			// Resolve carries it over.
			frame.index = index;
			frame = resolver.Resolve(frame);
			std::string text;
			// One field per line, so the parent can split the output again; a value containing a
			// line break would be cut there.
			auto field = [&](const std::string& name, const std::string& value) { text += name + "=" + value + "\n"; };
			field("firstArgument", str(resolver.GetFirstArgument()));
			field("executablePath", str(resolver.GetExecutablePath()));
			field("index", std::to_string(frame.index));
			field("objectFilename", str(frame.objectFilename));
			field("objectFunction", str(frame.objectFunction));
			field("moduleBase", std::to_string(frame.moduleBase));
			field("function", str(frame.source.function));
			field("filename", str(frame.source.filename));
			field("line", std::to_string(frame.source.line));
			field("inliners", std::to_string(frame.inlinerCount));
			for (std::uint32_t i = 0; i < frame.inlinerCount; i++) {
				const std::string prefix = "inliner" + std::to_string(i) + ".";
				field(prefix + "function", str(frame.inliners[i].function));
				field(prefix + "filename", str(frame.inliners[i].filename));
				field(prefix + "line", std::to_string(frame.inliners[i].line));
				field(prefix + "column", std::to_string(frame.inliners[i].column));
			}
			field("withinArena", arena.GetUsed() <= arena.GetSize() ? "yes" : "no");
			std::fputs(text.c_str(), stdout);
			return 0;
		});
		Fields fields;
		std::istringstream in(result.out);
		for (std::string line; std::getline(in, line);) {
			// Splits at the first equals sign only, so a value may contain more of them:
			// "function=operator==" gives the key "function" and the value "operator==".
			const std::size_t equals = line.find('=');
			if (equals != std::string::npos) {
				fields[line.substr(0, equals)] = line.substr(equals + 1);
			}
		}
		// An ASSERT cannot be used in a function that returns a value. After a failure the map may
		// lack fields, and looking one up with [] then yields an empty string.
		EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
		return fields;
	}

	std::string ExecutablePath()
	{
		char path[PATH_MAX] = {};
		// readlink() adds no terminator; the zeroed buffer and the byte held back supply it. A
		// failure gives an empty string.
		return ::readlink("/proc/self/exe", path, sizeof(path) - 1) > 0 ? std::string(path) : std::string();
	}

	class ResolverFixture : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Loading happens in the parent, so every child forked later starts with the library
			// already mapped.
			CrashHandler::LoadDwarfLibrary();
			if (!CrashHandler::IsDwarfLibraryLoaded()) {
				ZELK2_SKIP_WITHOUT("libdw is not installed");
			}
		}
	};

	std::uintptr_t AddressInInlinedChain()
	{
		return InlinedIntoC();
	}

	std::uintptr_t AddressWithoutDebugInfo()
	{
		// The address is taken inside the callback, so it lies in NoDebugCall and not in this
		// function.
		return NoDebugCall(AddressInCaller);
	}
}

TEST(StackTraceCapture, StartsAtTheCallerOfTheCapture)
{
	CrashHandler::StackCapture capture;
	std::uintptr_t returnAddress = 0;
	// Only its address is used, as a pointer that can be recognised in the context and error
	// fields.
	int marker = 0;
	CaptureHere(capture, CrashHandler::MaxFrames, returnAddress);
	ASSERT_GE(capture.count, 3u);
	EXPECT_EQ(capture.skip, 0u);
	// Entry 0 lies in CaptureHere; entry 1 is the call in this test, one byte before its return address.
	EXPECT_EQ(capture.addresses[1], returnAddress - 1);
	EXPECT_EQ(capture.context, nullptr);
	EXPECT_EQ(capture.errorAddress, nullptr);
	// The test body runs on the main thread.
	EXPECT_EQ(capture.threadId, 0);

	// Reuses the filled capture, so count has to be replaced, not added to.
	CrashHandler::CaptureStack(capture, 2, &marker, &marker);
	EXPECT_EQ(capture.count, 2u);
	EXPECT_EQ(capture.context, &marker);
	EXPECT_EQ(capture.errorAddress, &marker);

	// A depth far above the array's size must be cut to Capacity.
	CrashHandler::CaptureStack(capture, 100000, nullptr, nullptr);
	EXPECT_LE(capture.count, CrashHandler::StackCapture::Capacity);
}

TEST(StackTraceCapture, RecordsTheThreadIdOffTheMainThread)
{
	// The starting values differ from each other, so the test fails if the thread never stores its
	// results.
	pid_t seen = -1;
	pid_t expected = 0;
	std::thread([&] {
		CrashHandler::StackCapture capture;
		CrashHandler::CaptureStack(capture, 4, nullptr, nullptr);
		seen = capture.threadId;
		expected = ::gettid();
	}).join();
	EXPECT_NE(seen, 0);
	EXPECT_EQ(seen, expected);
}

TEST(StackTraceCapture, FromStartSkipsTheFramesAboveIt)
{
	CrashHandler::StackCapture full;
	std::uintptr_t returnAddress = 0;
	CaptureHere(full, CrashHandler::MaxFrames, returnAddress);
	ASSERT_GE(full.count, 3u);

	// The caller of this test body is the same for a capture made right here.
	const std::uintptr_t start = full.addresses[2];
	CrashHandler::StackCapture from;
	CrashHandler::CaptureStackFrom(from, start, 1, nullptr, nullptr);
	ASSERT_GT(from.count, from.skip);
	// Entries before skip are still stored but do not count towards the depth: with a depth of 1,
	// exactly one entry remains from start on.
	EXPECT_EQ(from.addresses[from.skip], start);
	EXPECT_EQ(from.count - from.skip, 1u);

	// A start that is nowhere on the stack skips nothing.
	CrashHandler::StackCapture unknown;
	CrashHandler::CaptureStackFrom(unknown, 1, 4, nullptr, nullptr);
	EXPECT_EQ(unknown.skip, 0u);
	EXPECT_LE(unknown.count, 4u);
}

TEST_F(ResolverFixture, ReadsTheProgramsNameAndPath)
{
	Fields fields = ResolveInChild(AddressInInlinedChain);
	// A forked child runs the same executable with the same command line, so the parent's own
	// /proc entries give the expected values.
	EXPECT_EQ(fields["executablePath"], ExecutablePath());
	const std::string commandLine = Testing::ReadFile("/proc/self/cmdline");
	// The arguments in cmdline are separated by zero bytes; building the string from c_str() stops
	// at the first one and keeps just the program name.
	EXPECT_EQ(fields["firstArgument"], std::string(commandLine.c_str()));
}

TEST_F(ResolverFixture, InlinedCallsComeInnermostFirstWithTheirCallers)
{
	Fields fields = ResolveInChild(AddressInInlinedChain);
	EXPECT_EQ(fields["objectFilename"], ExecutablePath());
	EXPECT_NE(fields["objectFunction"].find("InlinedIntoC()"), std::string::npos) << fields["objectFunction"];
	EXPECT_TRUE(EndsWith(fields["filename"], "StackTraceTest.cpp")) << fields["filename"];
	// The frame itself describes the innermost function. Each inliner then gives the line at which
	// it calls the function before it, so the three lines come from three different functions.
	EXPECT_EQ(fields["line"], std::to_string(InlinedALine));
	EXPECT_EQ(fields["function"], "InlinedA()");
	ASSERT_EQ(fields["inliners"], "2");
	EXPECT_EQ(fields["inliner0.function"], "InlinedB()");
	EXPECT_EQ(fields["inliner0.line"], std::to_string(InlinedBLine));
	EXPECT_TRUE(EndsWith(fields["inliner0.filename"], "StackTraceTest.cpp")) << fields["inliner0.filename"];
	EXPECT_EQ(fields["inliner1.function"], "InlinedIntoC()");
	EXPECT_EQ(fields["inliner1.line"], std::to_string(InlinedIntoCLine));
	EXPECT_NE(fields["inliner1.column"], "0");
}

TEST_F(ResolverFixture, FrameWithoutDebuggingInformationKeepsModuleAndSymbol)
{
	Fields fields = ResolveInChild(AddressWithoutDebugInfo);
	// The module and its symbol are still found, while everything that needs debugging information
	// stays empty or zero.
	EXPECT_TRUE(EndsWith(fields["objectFilename"], "/libcrash-report-nodebug.so")) << fields["objectFilename"];
	EXPECT_EQ(fields["objectFunction"], "NoDebugCall");
	EXPECT_EQ(fields["function"], "");
	EXPECT_EQ(fields["filename"], "");
	EXPECT_EQ(fields["line"], "0");
	EXPECT_EQ(fields["inliners"], "0");
	EXPECT_EQ(fields["moduleBase"], "0");
}

TEST_F(ResolverFixture, UnknownAddressesStayEmpty)
{
	// The unary plus turns each lambda into a plain function pointer, which gives the list a
	// single element type.
	for (std::uintptr_t (*address)() : {+[] { return std::uintptr_t(0x10); }, +[] { return std::uintptr_t(0x12345); }}) {
		Fields fields = ResolveInChild(address);
		EXPECT_EQ(fields["objectFilename"], "");
		EXPECT_EQ(fields["objectFunction"], "");
		EXPECT_EQ(fields["filename"], "");
		EXPECT_EQ(fields["moduleBase"], "0");
	}
}

TEST_F(ResolverFixture, ExhaustedMemoryLosesDetailButNotTheFrame)
{
	// 256 bytes stand in for the usual 4 MiB, and index 3 differs from the default 0, so a frame
	// that was reset would be noticed.
	Fields fields = ResolveInChild(AddressInInlinedChain, 256, 3);
	EXPECT_EQ(fields["index"], "3");
	EXPECT_EQ(fields["withinArena"], "yes");
}

TEST(StackTraceFrame, InlinersGrowInTheArena)
{
	std::vector<char> memory(4096);
	CrashHandler::ReportArena arena(memory.data(), memory.size());
	CrashHandler::ResolvedFrame frame;
	for (std::uint32_t i = 1; i <= 10; i++) {
		CrashHandler::SourceLocation site;
		site.line = i;
		ASSERT_TRUE(frame.AddInliner(arena, site));
	}
	ASSERT_EQ(frame.GetInliners().size(), 10u);
	for (std::uint32_t i = 0; i < 10; i++) {
		EXPECT_EQ(frame.GetInliners()[i].line, i + 1);
	}

	CrashHandler::ReportArena empty;
	CrashHandler::ResolvedFrame other;
	// An arena without memory makes the call fail, and the count must then stay at 0 so that
	// nobody reads an entry that was never stored.
	EXPECT_FALSE(other.AddInliner(empty, CrashHandler::SourceLocation{}));
	EXPECT_EQ(other.inlinerCount, 0u);
}

TEST(StackTraceLibrary, LoadsOncePerProcess)
{
	CrashHandler::LoadDwarfLibrary();
	const bool loaded = CrashHandler::IsDwarfLibraryLoaded();
	CrashHandler::LoadDwarfLibrary();
	EXPECT_EQ(CrashHandler::IsDwarfLibraryLoaded(), loaded);

	// What it reports is what the process holds: libdw is mapped exactly when it counts as loaded
	// (an incomplete one is closed again).
	void* mapped = ::dlopen("libdw.so.1", RTLD_LAZY | RTLD_NOLOAD);
	EXPECT_EQ(mapped != nullptr, loaded);
	// RTLD_NOLOAD loads nothing, but a handle it returns holds a reference that has to be given
	// back.
	if (mapped != nullptr) {
		::dlclose(mapped);
	}
}
