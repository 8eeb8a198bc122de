// Reads arbitrary bytes as an endpoint text ("host", "host:port", "[v6]:port") the way a client's
// address and a server's address overrides are read: split, checked as an override, and the address
// of a numeric host formatted back; and as endpoints joined by "|", put in the order a connection
// tries them (those the transport reaches first). Any crash, sanitizer report or runaway allocation
// is a fault; so is a host that is not part of the text, and an order that loses, adds or repeats an
// endpoint or puts an unreachable one before a reachable one.

#include "Support/FuzzSupport.h"

#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/ServerDiscovery.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Haxel::Containers::StringView;
using Zelk2::Multiplayer::NetworkAddress;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::NetworkManagerBase;
using Zelk2::Multiplayer::ServerDiscovery;

namespace
{
	/** The non-empty endpoints of a "|"-joined text, in order. */
	std::vector<std::string> endpointsOf(StringView text)
	{
		std::vector<std::string> endpoints;
		for (StringView rest = text; !rest.empty();) {
			const auto parts = rest.partition('|');
			if (!parts[0].trimmed().empty()) {
				endpoints.emplace_back(parts[0].data(), parts[0].size());
			}
			rest = parts[2];
		}
		return endpoints;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const StringView text(reinterpret_cast<const char*>(data), size);
	StringView host;
	std::uint16_t port = 0;
	if (NetworkManagerBase::TryParseAddressAndPort(text, host, port)) {
		Fuzzing::Require(!host.empty() && host.data() >= text.data() && host.end() <= text.end());
		const std::string hostText(host.data(), host.size());
		NetworkAddress address;
		address.Port = port;
		std::uint8_t ipv4[4];
		if (inet_pton(AF_INET6, hostText.c_str(), address.Host) == 1 || inet_pton(AF_INET, hostText.c_str(), ipv4) == 1) {
			if (inet_pton(AF_INET, hostText.c_str(), ipv4) == 1) {
				address = NetworkAddress::FromIpv4(ipv4, port);
			}
			const Haxel::Containers::String formatted = NetworkManagerBase::FormatAddress(address);
			Fuzzing::Require(!formatted.empty());
		}
	}
	Zelk2::Multiplayer::ServerConfiguration record;
	NetworkManager::AddServerAddressOverride(record, text);
	Fuzzing::Require(record.ServerAddressOverrides.size() <= 1);

	const Haxel::Containers::String ordered = ServerDiscovery::ReachableEndpointsFirst(text);
	std::vector<std::string> before = endpointsOf(text);
	const std::vector<std::string> after = endpointsOf(ordered);
	for (std::size_t i = 1; i < after.size(); i++) {
		Fuzzing::Require(ServerDiscovery::IsReachableEndpoint(StringView(after[i - 1].data(), after[i - 1].size())) ||
						 !ServerDiscovery::IsReachableEndpoint(StringView(after[i].data(), after[i].size())));
	}
	std::vector<std::string> sortedAfter = after;
	std::sort(before.begin(), before.end());
	std::sort(sortedAfter.begin(), sortedAfter.end());
	Fuzzing::Require(before == sortedAfter);
	Fuzzing::Require(ServerDiscovery::HasReachableEndpoint(text) == ServerDiscovery::HasReachableEndpoint(ordered));
	return 0;
}
