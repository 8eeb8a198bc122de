#pragma once

// Tests that send to the whole network (LAN discovery's broadcasts and multicasts, a server program
// that announces itself) run inside a private network namespace of their own, so that nothing they
// send leaves it: such a test begins with ZELK2_IN_PRIVATE_NETWORK(...), and the test process starts
// the same test again under "unshare -rn" (an unprivileged user namespace with its own network),
// whose set-up script makes the interfaces (only loopback, or loopback and a veth pair), then reports
// the child's outcome. No other test starts a public server; the others point the discovery's
// sockets at loopback through its seam. Where namespaces or iproute2 are refused, the test is skipped with the reason (it
// fails instead under CI=true: TestRequirements.h).

#include "TestRequirements.h"

#include <string>

namespace Testing
{
	/** The interfaces of the private network. */
	enum class PrivateNetworkSetup
	{
		/** Only the loopback interface: nothing multicasts, no route leads anywhere. */
		LoopbackOnly,
		/**
			The loopback interface and a veth pair ("zelk0" with 10.213.0.1/24, "zelk1") that is up, whose
			IPv6 link-local addresses are no longer tentative, with the default routes of both families on
			"zelk0": 255.255.255.255 and ff02::1 reach every socket of the namespace and go nowhere else.
		*/
		VethPair,
	};

	/** Where the calling test stands. */
	enum class PrivateNetworkRun
	{
		/** Inside the namespace: the test body goes on. */
		Inside,
		/** Outside: the child ran and its outcome was reported; the body ends. */
		Reported,
		/** Outside, and namespaces cannot be made here; `reason` says why. */
		Refused,
	};

	/** Runs the current test in a private network (see above); call it first in the test body. */
	PrivateNetworkRun RunInPrivateNetwork(PrivateNetworkSetup setup, std::string& reason);
}

/** The current test's body runs only inside a private network namespace set up as `setup`. */
#define ZELK2_IN_PRIVATE_NETWORK(setup)                                                               \
	do {                                                                                             \
		std::string privateNetworkReason;                                                            \
		switch (::Testing::RunInPrivateNetwork(::Testing::PrivateNetworkSetup::setup, privateNetworkReason)) { \
			case ::Testing::PrivateNetworkRun::Inside:                                               \
				break;                                                                               \
			case ::Testing::PrivateNetworkRun::Reported:                                             \
				return;                                                                              \
			case ::Testing::PrivateNetworkRun::Refused:                                              \
				ZELK2_SKIP_WITHOUT(privateNetworkReason);                                            \
		}                                                                                            \
	} while (false)
