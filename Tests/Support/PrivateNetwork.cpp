/*
 * Reruns the calling test inside a network namespace of its own, where it can configure interfaces
 * freely. The first call probes whether such a namespace can be made, then starts this binary
 * again through a set-up script, filtered to the same test. An environment variable marks that
 * child, so its call returns Inside at once instead of nesting further.
 */
#include "PrivateNetwork.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace Testing
{
	namespace
	{
		constexpr const char* InsideVariable = "ZELK2_PRIVATE_NETWORK";

		/** The set-up script; the test's command line follows it as "$@". */
		std::string scriptOf(PrivateNetworkSetup setup)
		{
			std::string script = "set -e\nip link set lo up\n";
			if (setup == PrivateNetworkSetup::VethPair) {
				// The wait gives up with status 3 when the counter reaches 200, after 199 sleeps
				// of 0.05 s, or roughly ten seconds.
				script +=
					"ip link add zelk0 type veth peer name zelk1\n"
					"ip addr add 10.213.0.1/24 dev zelk0\n"
					"ip link set zelk0 up\n"
					"ip link set zelk1 up\n"
					"ip route add default dev zelk0\n"
					"ip -6 route add default dev zelk0\n"
					// Duplicate address detection keeps link-local addresses tentative for a moment, and
					// multicast does not leave an interface before it is done.
					"i=0\n"
					"while ip -6 addr show tentative | grep -q tentative; do\n"
					"  i=$((i + 1)); [ $i -lt 200 ] || { echo 'link-local addresses stay tentative' >&2; exit 3; }\n"
					"  sleep 0.05\n"
					"done\n";
			}
			// With exec the test replaces the shell, so its exit status is what the caller sees.
			return script + "exec \"$@\"\n";
		}

		std::string selfPath()
		{
			// Resolved here because inside the script /proc/self/exe would name another program.
			// readlink() adds no terminator, so the length bounds the string.
			char path[4096];
			const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
			return (length > 0 ? std::string(path, std::size_t(length)) : std::string());
		}
	}

	PrivateNetworkRun RunInPrivateNetwork(PrivateNetworkSetup setup, std::string& reason)
	{
		if (const char* inside = std::getenv(InsideVariable); inside != nullptr && std::string(inside) == "1") {
			return PrivateNetworkRun::Inside;
		}
		const ChildResult probe = RunProgram({"unshare", "-rn", "ip", "link", "set", "lo", "up"});
		if (!probe.exited || probe.exitCode != 0) {
			reason = "a private network namespace cannot be made here (unshare -rn with iproute2): " + probe.err;
			return PrivateNetworkRun::Refused;
		}

		const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
		const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
		ChildOptions options;
		options.env = {std::string(InsideVariable) + "=1"};
		options.timeoutSeconds = 280;
		// After the script, sh takes "private-network" as $0, which leaves the binary and its
		// filter as "$@".
		const ChildResult child = RunProgram({"unshare", "-rn", "sh", "-c", scriptOf(setup), "private-network", selfPath(), filter}, options);
		// The child's report is part of this test's output.
		std::printf("%s", child.out.c_str());
		std::fprintf(stderr, "%s", child.err.c_str());
		// Reported is returned even after a failure here, so it does not mean the test passed.
		EXPECT_TRUE(child.exited && child.exitCode == 0) << "the test failed in its private network namespace" << (child.exited ? "" : " (it did not exit)");
		return PrivateNetworkRun::Reported;
	}
}
