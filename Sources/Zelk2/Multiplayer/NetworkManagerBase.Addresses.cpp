// Endpoint texts, name resolution, address texts and the server's own endpoints.

#include "Zelk2/Multiplayer/NetworkManagerBase.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Multiplayer/EnetAdapter.h"
#include "Zelk2/Multiplayer/TransportLock.h"

#include <atomic>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		// A null pointer stands for the system's own getaddrinfo() and freeaddrinfo(). The pair is
		// shared by the whole process, so a replacement set through SetResolver() applies to every
		// manager.
		std::atomic<NetworkManagerBase::ResolveFunction> resolveFunction{nullptr};
		std::atomic<NetworkManagerBase::FreeResolvedFunction> freeResolvedFunction{nullptr};

		/** Without one leading "[" together with one trailing "]". */
		StringView withoutEnclosingBrackets(StringView text)
		{
			// Both brackets have to be there: "[::1" comes back unchanged, while "[ ::1 ]" becomes
			// "::1". "[]" becomes an empty view, which TryParseAddressAndPort() turns into a
			// failure.
			if (text.size() >= 2 && text.hasPrefix('[') && text.hasSuffix(']')) {
				return text.slice(1, text.size() - 1).trimmed();
			}
			return text;
		}

		/** The candidate an address of the resolver gives, or false when it gives none. */
		bool endpointOf(const struct addrinfo& result, bool ipv6, std::uint16_t port, NetworkAddress& endpoint)
		{
			endpoint = NetworkAddress();
			endpoint.Port = port;
			if (ipv6) {
				// The length is checked before the copy below, which reads a whole sockaddr_in6
				// from the resolver's memory.
				if (result.ai_family != AF_INET6 || result.ai_addr == nullptr || result.ai_addrlen < sizeof(sockaddr_in6)) {
					return false;
				}
				sockaddr_in6 address;
				// Copied out instead of cast, because the resolver hands over a generic sockaddr
				// pointer and a copy makes no demand on its alignment.
				std::memcpy(&address, result.ai_addr, sizeof(address));
				std::memcpy(endpoint.Host, &address.sin6_addr, 16);
				endpoint.ScopeId = std::uint16_t(address.sin6_scope_id);
				return true;
			}
			if (result.ai_family != AF_INET || result.ai_addr == nullptr || result.ai_addrlen < sizeof(sockaddr_in)) {
				return false;
			}
			sockaddr_in address;
			std::memcpy(&address, result.ai_addr, sizeof(address));
			if (address.sin_addr.s_addr != INADDR_ANY) {
				std::uint8_t bytes[4];
				std::memcpy(bytes, &address.sin_addr, 4);
				endpoint = NetworkAddress::FromIpv4(bytes, port);
			}
			return true;
		}
	}

	const char* NetworkManagerBase::ReasonToString(Reason reason)
	{
		// A linear search; a value without a row falls through to the text at the end.
		// CloseWebSocketWithCode() and StopWsServer() also send this text to the other side.
		for (const ProtocolTables::ReasonRow& row : ProtocolTables::Reasons) {
			if (row.Value == reason) {
				return row.Text;
			}
		}
		return "Unknown reason";
	}

	// Splits "host:port" without copying, so `address` points into `input` and is valid only as
	// long as that text is. "example.org:7777" gives "example.org" and 7777, "[::1]:80" gives
	// "::1" and 80, and "::1" gives the whole text. A port of 0 means that none was given; false
	// means that no host was left.
	bool NetworkManagerBase::TryParseAddressAndPort(StringView input, StringView& address, std::uint16_t& port)
	{
		const StringView text = input.trimmed();
		port = 0;
		const StringView lastColon = text.findLast(':');
		// A search without a match gives a view with null data, so this is the case of a text
		// without a colon.
		if (lastColon.data() == nullptr) {
			address = withoutEnclosingBrackets(text);
			return !address.empty();
		}
		const StringView afterColon = text.slice(lastColon.data() + 1, text.end());
		// The last colon belongs to the address in two cases: a "]" follows it, as in "[fe80::1]",
		// or there are no brackets and an earlier colon exists, as in "fe80::1".
		if (afterColon.contains(']') || (!text.contains(']') && text.find(':').data() != lastColon.data())) {
			// A bracketed IPv6 address without port, or a bare IPv6 address.
			address = (afterColon.contains(']') ? withoutEnclosingBrackets(text) : text);
			return !address.empty();
		}
		address = withoutEnclosingBrackets(text.slice(text.data(), lastColon.data()).trimmed());
		if (address.empty()) {
			return false;
		}
		const StringView digits = afterColon.trimmed();
		std::uint16_t value = 0;
		// Reading stops at the first character that is no digit, so "80/x" gives 80. "host:" has
		// no digits, gives port 0 and still succeeds.
		for (char c : digits) {
			if (c < '0' || c > '9') {
				break;
			}
			value = std::uint16_t(value * 10 + std::uint16_t(c - '0'));
		}
		port = value;
		return true;
	}

	// Null restores the system function. A replacement resolver needs its matching release
	// function, because the list it returns is handed to that one.
	void NetworkManagerBase::SetResolver(ResolveFunction resolve, FreeResolvedFunction release) noexcept
	{
		resolveFunction.store(resolve, std::memory_order_release);
		freeResolvedFunction.store(release, std::memory_order_release);
	}

	// Appends up to `limit` new endpoints to `_endpoints` and returns how many it added. Addresses
	// already listed are skipped and do not use up the limit.
	std::uint32_t NetworkManagerBase::AddResolvedEndpoints(StringView host, std::uint16_t port, std::uint32_t limit)
	{
		const ResolveFunction resolve = resolveFunction.load(std::memory_order_acquire);
		const FreeResolvedFunction release = freeResolvedFunction.load(std::memory_order_acquire);
		struct addrinfo hints;
		std::memset(&hints, 0, sizeof(hints));
		// Both families are asked for in one lookup and sorted out below. Naming one socket type
		// keeps the resolver from listing each address once per type.
		hints.ai_family = AF_UNSPEC;
		hints.ai_socktype = SOCK_DGRAM;
		struct addrinfo* results = nullptr;
		// The C interface needs a terminated string, which a view does not promise.
		const String hostText(host);
		const int error = (resolve != nullptr ? resolve : &::getaddrinfo)(hostText.data(), nullptr, &hints, &results);
		if (error != 0) {
			LOGW("Failed to resolve specified address \"{}\" with error {}", host, error);
			return 0;
		}

		std::uint32_t added = 0;
		// Kept apart from `added`: when every address was known already, the result is 0 but there
		// is nothing to warn about.
		bool anyUsable = false;
		// The IPv4 results first: they are the ones the transport reaches, and the limit must not
		// leave them out for the IPv6 ones.
		for (bool ipv6 : {false, true}) {
			// The count runs on across both passes. With a limit of 2, three IPv4 results and one
			// IPv6 result, the first two IPv4 ones are taken and the second pass adds nothing.
			for (const struct addrinfo* result = results; result != nullptr && added < limit; result = result->ai_next) {
				NetworkAddress endpoint;
				if (!endpointOf(*result, ipv6, port, endpoint)) {
					continue;
				}
				anyUsable = true;
				bool known = false;
				for (const NetworkAddress& existing : _endpoints) {
					known = known || (existing == endpoint);
				}
				if (!known) {
					_endpoints.push_back(endpoint);
					added++;
				}
			}
		}
		(release != nullptr ? release : &::freeaddrinfo)(results);

		if (!anyUsable) {
			LOGW("Specified address \"{}\" resolved to no usable address", host);
		}
		return added;
	}

	String NetworkManagerBase::FormatAddress(const NetworkAddress& address)
	{
		char text[INET6_ADDRSTRLEN + 16];
		String result;
		if (address.IsIpv4Mapped()) {
			// A mapped IPv4 address sits in the last four of the sixteen host bytes.
			if (inet_ntop(AF_INET, address.Host + 12, text, sizeof(text)) == nullptr) {
				return {};
			}
			result = String(StringView(text, std::strlen(text)));
		} else {
			if (inet_ntop(AF_INET6, address.Host, text, sizeof(text)) == nullptr) {
				return {};
			}
			result = (address.ScopeId != 0 ? Haxel::format("[{}%{}]", text, address.ScopeId) : Haxel::format("[{}]", text));
		}
		if (address.Port != 0) {
			result = Haxel::format("{}:{}", result, address.Port);
		}
		return result;
	}

	std::uint16_t NetworkManagerBase::GetBoundPort() const
	{
		TransportLock guard(_lock, _serviceGate);
		return (GetState() == NetworkState::Server && _host != nullptr ? Enet::GetHostAddress(_host).Port : std::uint16_t(0));
	}

	// A server gets one text for each IPv4 address of its interfaces, a client the address of the
	// server it uses over ENet. In other states the list is empty.
	Haxel::Containers::Array<String> NetworkManagerBase::GetServerEndpoints() const
	{
		Haxel::Containers::SmallVector<String, 0> endpoints;
		{
			TransportLock guard(_lock, _serviceGate);
			const NetworkState state = GetState();
			if (state == NetworkState::Server && _host != nullptr) {
				const std::uint16_t port = Enet::GetHostAddress(_host).Port;
				// The port is all that is needed from the host, so the lock is given up before the
				// interfaces are listed and others need not wait for the system call.
				guard.Unlock();
				struct ifaddrs* interfaces = nullptr;
				if (getifaddrs(&interfaces) != 0) {
					LOGW("Failed to get server endpoints");
					return {};
				}
				// The host reaches IPv4 only (see EnetAdapter.h), so its IPv6 addresses are not places to reach it.
				for (const struct ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
					// The system lists interfaces without an address too, with a null pointer
					// here.
					if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
						continue;
					}
					sockaddr_in address;
					std::memcpy(&address, entry->ifa_addr, sizeof(address));
					std::uint8_t bytes[4];
					std::memcpy(bytes, &address.sin_addr, 4);
					String text = FormatAddress(NetworkAddress::FromIpv4(bytes, port));
					if (!text.empty() && !StringView(text).hasPrefix("127.0.0.1:")) {
						endpoints.push_back(std::move(text));
					}
				}
				freeifaddrs(interfaces);
			} else if ((state == NetworkState::ClientConnecting || state == NetworkState::ClientConnected) && !_peers.empty() &&
					   _peers[0].EnetPeer != nullptr && _host != nullptr) {
				String text = FormatAddress(Enet::GetPeerAddress(_peers[0].EnetPeer));
				if (!StringView(text).hasPrefix("[::1]:")) {
					endpoints.push_back(std::move(text));
				}
			}
		}
		Haxel::Containers::Array<String> result(endpoints.size());
		for (std::size_t i = 0; i < endpoints.size(); i++) {
			result[i] = std::move(endpoints[i]);
		}
		return result;
	}
}
