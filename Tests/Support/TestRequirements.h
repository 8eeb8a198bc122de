#pragma once

// How a test that cannot run here ends. Every skip goes through these macros rather than through
// GTEST_SKIP itself, so that continuous integration never counts a test it did not run as passed:
// its run (CI=true, which .ci/run exports) has the X server of scripts/run-tests.sh, private network
// namespaces, the pinned software devices and every package scripts/install-deps.sh installs, so a
// missing one there is a fault of the set-up and fails the test with its reason. Elsewhere (a desktop
// without an X server, a container that refuses namespaces) the test is skipped with the reason,
// which ctest counts as passed.

#include <gtest/gtest.h>

namespace Testing
{
	/** Whether this is continuous integration's run: the variable CI is "true" or "1". */
	bool InContinuousIntegration();
	/** Whether the test run's X server is there to open windows on (DISPLAY is set). */
	bool HasDisplay();
}

/**
	Ends the current test, or the fixture's set-up, for want of something a set-up provides: the X
	server, a private network namespace, a device or a feature of the pinned software device, an
	installed tool or library. `reason` is streamed (`ZELK2_SKIP_WITHOUT("no S3TC: " << name)`). A skip
	outside CI; under CI=true a failure with the reason.
*/
#define ZELK2_SKIP_WITHOUT(reason)                                                                   \
	do {                                                                                             \
		if (::Testing::InContinuousIntegration()) {                                                  \
			GTEST_FAIL() << reason << " (under CI=true every requirement of a test is there, so its absence fails)"; \
		} else {                                                                                     \
			GTEST_SKIP() << reason;                                                                  \
		}                                                                                            \
	} while (false)

/** The first line of a test, or of its fixture's set-up, that opens windows. */
#define ZELK2_REQUIRE_DISPLAY()                                                                      \
	do {                                                                                             \
		if (!::Testing::HasDisplay()) {                                                              \
			ZELK2_SKIP_WITHOUT("needs the X server of the test run");                               \
		}                                                                                            \
	} while (false)

/**
	Ends the current test for a case that does not apply to this build, processor, sanitizer, user or
	data, which no set-up changes: a skip everywhere, CI included, with the reason.
*/
#define ZELK2_SKIP_INAPPLICABLE(reason) GTEST_SKIP() << reason
