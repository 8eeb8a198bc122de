#pragma once

#include <cstdint>
#include <cstring>

namespace Zelk2::Multiplayer
{
	/**
		An address as the transport keeps it: a 16-byte IPv6 host address (an IPv4 address in its
		IPv4-mapped form ::ffff:a.b.c.d), a port and an IPv6 scope id. All zero is the IPv6 any-address.
	*/
	struct NetworkAddress
	{
		std::uint8_t Host[16] = {};
		std::uint16_t Port = 0;
		std::uint16_t ScopeId = 0;

		/** The IPv4-mapped form of `ipv4` (in network byte order: the first byte is the first number of the dotted text). */
		static NetworkAddress FromIpv4(const std::uint8_t (&ipv4)[4], std::uint16_t port) noexcept
		{
			NetworkAddress address;
			address.Host[10] = 0xFF;
			address.Host[11] = 0xFF;
			std::memcpy(address.Host + 12, ipv4, 4);
			address.Port = port;
			return address;
		}

		/** Ten zero bytes, then two bytes 0xFF: an IPv4 address in IPv6 form. */
		bool IsIpv4Mapped() const noexcept
		{
			static constexpr std::uint8_t Prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
			return std::memcmp(Host, Prefix, sizeof(Prefix)) == 0;
		}

		/** The IPv6 any-address (all sixteen bytes zero). */
		bool IsAny() const noexcept
		{
			static constexpr std::uint8_t Zero[16] = {};
			return std::memcmp(Host, Zero, sizeof(Zero)) == 0;
		}

		friend bool operator==(const NetworkAddress& a, const NetworkAddress& b) noexcept
		{
			return std::memcmp(a.Host, b.Host, sizeof(a.Host)) == 0 && a.Port == b.Port && a.ScopeId == b.ScopeId;
		}
	};
}
