/*
 * Prints run digests as marked lines and reads them back from a child process of the same binary.
 * The calling test's own name yields the gtest filter for the printing test, the child runs only
 * that, and the digests parsed from its standard output are compared with the caller's. Printing
 * and parsing share one prefix, so the two must change together.
 */
#include "FreshProcessDigest.h"

#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>

namespace Testing
{
	namespace
	{
		// An array, not a pointer, so that sizeof gives its length: 8 with the terminator, hence 7
		// characters to skip when parsing.
		constexpr const char DigestPrefix[] = "digest ";

		/** The digests of the lines "digest <value>" of `output`, in order. */
		std::vector<std::uint64_t> digestsIn(const std::string& output)
		{
			std::vector<std::uint64_t> digests;
			for (const std::string& line : SplitLines(output)) {
				if (line.rfind(DigestPrefix, 0) != 0) {
					continue;
				}
				const char* value = line.c_str() + sizeof(DigestPrefix) - 1;
				char* end = nullptr;
				const unsigned long long digest = std::strtoull(value, &end, 10);
				// Takes a value only if digits were read up to the line's end: "digest 12" gives
				// 12, while "digest 12x" is dropped and shows up as a missing digest.
				if (end != value && *end == '\0') {
					digests.push_back(std::uint64_t(digest));
				}
			}
			return digests;
		}

		std::string listed(const std::vector<std::uint64_t>& digests)
		{
			std::string text;
			for (const std::uint64_t digest : digests) {
				text += (text.empty() ? "" : " ") + std::to_string(digest);
			}
			return (text.empty() ? "none" : text);
		}
	}

	void PrintDigest(std::uint64_t digest)
	{
		std::printf("%s%llu\n", DigestPrefix, static_cast<unsigned long long>(digest));
	}

	::testing::AssertionResult SameDigestsInFreshProcess(const std::string& printer, const std::vector<std::uint64_t>& expected)
	{
		const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
		if (test == nullptr) {
			return ::testing::AssertionFailure() << "SameDigestsInFreshProcess() runs a test of the calling test's suite: call it from a test";
		}
		const std::string name = test->name();
		const std::size_t parameter = name.find('/');
		// Called from "Same/3" with printer "Print", this gives the suite name followed by
		// ".Print/3"; a name without a slash adds no suffix.
		const std::string filter = std::string(test->test_suite_name()) + "." + printer + (parameter != std::string::npos ? name.substr(parameter) : "");

		// The kernel's link to this process's own executable: the same binary even if the build has replaced its file since.
		const ChildResult child = RunProgram({"/proc/self/exe", "--gtest_filter=" + filter});
		if (!child.exited || child.exitCode != 0) {
			return ::testing::AssertionFailure() << filter << " in a fresh process "
												 << (child.exited ? "exited with status " + std::to_string(child.exitCode) : "was ended by signal " + std::to_string(child.signal))
												 << "\n" << child.out << child.err;
		}
		const std::vector<std::uint64_t> fresh = digestsIn(child.out);
		// Order and count matter too. A filter that matches no test prints no digests, so it fails
		// here unless `expected` is empty.
		if (fresh != expected) {
			return ::testing::AssertionFailure() << filter << " printed the digests " << listed(fresh) << " in a fresh process, this one got "
												 << listed(expected) << "\n" << child.out;
		}
		return ::testing::AssertionSuccess();
	}
}
