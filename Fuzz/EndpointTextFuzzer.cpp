// Reads arbitrary bytes as an endpoint text ("host", "host:port", "[v6]:port") the way a client's
// address and a server's address overrides are read: split, checked as an override, and the address
// of a numeric host formatted back. Any crash, sanitizer report or runaway allocation is a fault; so
// is a host that is not part of the text.

#include "Support/FuzzSupport.h"

#include <Zelk2/Multiplayer/NetworkManager.h>

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>

using Haxel::Containers::StringView;
using Zelk2::Multiplayer::NetworkAddress;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::NetworkManagerBase;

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
	return 0;
}
