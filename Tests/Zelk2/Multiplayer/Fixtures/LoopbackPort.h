#pragma once

// Ports of the loopback interface for the tests' servers: a free UDP port, for a server configuration
// file that must name one before the server binds it.

#include <cstdint>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace MultiplayerTesting
{
	/** A port of 127.0.0.1 for sockets of `type` that was free a moment ago; 0 when none could be found. */
	inline std::uint16_t FreeLoopbackPort(int type)
	{
		const int fd = ::socket(AF_INET, type, 0);
		if (fd < 0) {
			return 0;
		}
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		std::uint16_t port = 0;
		if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
			::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
			port = ntohs(address.sin_port);
		}
		::close(fd);
		return port;
	}

	/**
		A UDP port of 127.0.0.1 that was free a moment ago, for a server that must be told its port in
		advance (a configuration file); 0 when none could be found.
	*/
	inline std::uint16_t FreeUdpPort()
	{
		return FreeLoopbackPort(SOCK_DGRAM);
	}

	/** A TCP port of 127.0.0.1 that was free a moment ago (for a WebSocket server); 0 when none could be found. */
	inline std::uint16_t FreeTcpPort()
	{
		return FreeLoopbackPort(SOCK_STREAM);
	}
}
