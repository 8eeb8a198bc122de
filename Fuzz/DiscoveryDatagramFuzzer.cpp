// Arbitrary bytes as LAN discovery datagrams: read as a request and as a response from an IPv4 and
// an IPv6 sender. A response read is written again from what was read and read back, which must
// give the same description. Any crash, sanitizer report, hang or runaway allocation is a fault; so
// is a description without bit 31, with an endpoint other than its sender's, or reachable when its
// sender is not an IPv4 one.

#include "Support/FuzzSupport.h"

#include <Zelk2/Multiplayer/ServerDiscovery.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

using Haxel::Containers::ArrayView;
using Haxel::Containers::StringView;
using Zelk2::Multiplayer::LocalDiscoveryInfo;
using Zelk2::Multiplayer::NetworkAddress;
using Zelk2::Multiplayer::ServerDescription;
using Zelk2::Multiplayer::ServerDiscovery;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const ArrayView<const std::uint8_t> datagram(data, size < ServerDiscovery::MaxDatagramSize ? size : ServerDiscovery::MaxDatagramSize);
	static_cast<void>(ServerDiscovery::IsLocalDiscoveryRequest(datagram));

	const std::uint8_t ipv4[4] = {192, 0, 2, 7};
	NetworkAddress linkLocal;
	linkLocal.Host[0] = 0xFE;
	linkLocal.Host[1] = 0x80;
	linkLocal.Host[15] = 1;
	linkLocal.ScopeId = 2;
	for (const NetworkAddress& sender : {NetworkAddress::FromIpv4(ipv4, 40000), linkLocal}) {
		ServerDescription description;
		if (!ServerDiscovery::ParseLocalDiscoveryResponse(datagram, sender, description)) {
			continue;
		}
		Fuzzing::Require((description.Flags & 0x80000000u) != 0);
		const StringView endpoint = description.EndpointString;
		Fuzzing::Require(endpoint.hasPrefix(sender.IsIpv4Mapped() ? "192.0.2.7" : "[fe80::1%2]"));
		Fuzzing::Require(description.IsReachable == sender.IsIpv4Mapped());

		LocalDiscoveryInfo info;
		info.GamePort = 0;
		std::memcpy(info.ServerId.Bytes, description.UniqueServerID.Bytes, 16);
		info.Version = description.Version;
		info.Name = description.Name;
		info.Flags = description.Flags & 0x7FFFFFFFu;
		info.GameMode = std::uint8_t(description.GameMode);
		info.PlayerCount = description.CurrentPlayerCount;
		info.MaxPlayerCount = description.MaxPlayerCount;
		info.LevelName = description.LevelName;
		info.WsPort = description.WsPort;
		info.IsWss = description.IsWss;
		info.CompatibleVersionFirst = description.CompatibleVersionFirst;
		info.CompatibleVersionLast = description.CompatibleVersionLast;
		const auto written = ServerDiscovery::WriteLocalDiscoveryResponse(info);
		Fuzzing::Require(written.size() <= ServerDiscovery::MaxDatagramSize);
		ServerDescription again;
		Fuzzing::Require(ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(written.data(), written.size()), sender, again));
		Fuzzing::Require(std::memcmp(again.UniqueServerID.Bytes, description.UniqueServerID.Bytes, 16) == 0);
		Fuzzing::Require(again.Flags == description.Flags && again.MaxPlayerCount == description.MaxPlayerCount);
		Fuzzing::Require(again.WsPort == description.WsPort && (again.WsPort == 0 || again.IsWss == description.IsWss));
		Fuzzing::Require(StringView(again.Name) == StringView(description.Name).prefix(StringView(again.Name).size()));
	}
	return 0;
}
