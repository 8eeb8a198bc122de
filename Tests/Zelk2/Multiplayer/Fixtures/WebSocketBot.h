#pragma once

// A WebSocket peer written by hand over a plain TCP socket, for what a well-behaved client never
// does: stalled or cut handshakes, many subprotocols, text, oversized and cut frames. It also reads
// what the server sends back frame by frame. Loopback only.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace MultiplayerTesting
{
	/** One frame as the server sent it. */
	struct WebSocketFrame
	{
		std::uint8_t Opcode = 0;
		std::vector<std::uint8_t> Payload;

		/** The close code of a close frame; 0 when it has none. */
		std::uint16_t CloseCode() const
		{
			return (Payload.size() >= 2 ? std::uint16_t(Payload[0] << 8 | Payload[1]) : 0);
		}
		std::string CloseText() const
		{
			return (Payload.size() > 2 ? std::string(Payload.begin() + 2, Payload.end()) : std::string());
		}
	};

	class WebSocketBot
	{
	public:
		static constexpr std::uint8_t Text = 1;
		static constexpr std::uint8_t Binary = 2;
		static constexpr std::uint8_t Close = 8;
		static constexpr std::uint8_t Ping = 9;
		static constexpr std::uint8_t Pong = 10;

		WebSocketBot() = default;
		~WebSocketBot()
		{
			Disconnect();
		}
		WebSocketBot(const WebSocketBot&) = delete;
		WebSocketBot& operator=(const WebSocketBot&) = delete;
		WebSocketBot(WebSocketBot&& other) noexcept : _fd(other._fd), _received(std::move(other._received))
		{
			other._fd = -1;
		}

		/** A TCP connection to 127.0.0.1:`port`; false when it cannot be made. */
		bool Connect(std::uint16_t port)
		{
			Disconnect();
			_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			if (_fd < 0) {
				return false;
			}
			const int one = 1;
			::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
			sockaddr_in address{};
			address.sin_family = AF_INET;
			address.sin_port = htons(port);
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
				Disconnect();
				return false;
			}
			return true;
		}

		/** Closes the socket without any closing frame. */
		void Disconnect()
		{
			if (_fd >= 0) {
				::close(_fd);
				_fd = -1;
			}
		}

		/** Sends the bytes as they are; false when the connection is gone. */
		bool SendBytes(const std::string& bytes)
		{
			std::size_t sent = 0;
			while (sent < bytes.size()) {
				const ssize_t result = ::send(_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
				if (result <= 0) {
					return false;
				}
				sent += std::size_t(result);
			}
			return true;
		}

		/** The opening handshake's request, offering `subprotocols` (none when empty). */
		static std::string HandshakeRequest(std::uint16_t port, const std::vector<std::string>& subprotocols)
		{
			std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
								  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
								  "Sec-WebSocket-Version: 13\r\n";
			if (!subprotocols.empty()) {
				request += "Sec-WebSocket-Protocol: ";
				for (std::size_t i = 0; i < subprotocols.size(); i++) {
					request += (i == 0 ? "" : ", ") + subprotocols[i];
				}
				request += "\r\n";
			}
			return request + "\r\n";
		}

		/** Sends the handshake and reads the answer's head; true for "101" with the header block complete. */
		bool Handshake(std::uint16_t port, const std::vector<std::string>& subprotocols, std::string* answer = nullptr)
		{
			if (!SendBytes(HandshakeRequest(port, subprotocols))) {
				return false;
			}
			std::string head;
			while (head.find("\r\n\r\n") == std::string::npos) {
				if (!ReadMore(5000)) {
					return false;
				}
				head.append(_received.begin(), _received.end());
				_received.clear();
			}
			const std::size_t end = head.find("\r\n\r\n") + 4;
			_received.assign(head.begin() + std::ptrdiff_t(end), head.end());
			head.resize(end);
			if (answer != nullptr) {
				*answer = head;
			}
			return head.compare(0, 12, "HTTP/1.1 101") == 0;
		}

		/** A client frame (masked, as clients must send them) with FIN set. */
		static std::string Frame(std::uint8_t opcode, const std::string& payload, bool fin = true)
		{
			std::string frame;
			frame.push_back(char((fin ? 0x80 : 0) | opcode));
			const std::size_t size = payload.size();
			if (size < 126) {
				frame.push_back(char(0x80 | size));
			} else if (size < 65536) {
				frame.push_back(char(0x80 | 126));
				frame.push_back(char(size >> 8));
				frame.push_back(char(size));
			} else {
				frame.push_back(char(0x80 | 127));
				for (int shift = 56; shift >= 0; shift -= 8) {
					frame.push_back(char(std::uint64_t(size) >> shift));
				}
			}
			const std::uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
			frame.append(reinterpret_cast<const char*>(mask), 4);
			for (std::size_t i = 0; i < size; i++) {
				frame.push_back(char(std::uint8_t(payload[i]) ^ mask[i % 4]));
			}
			return frame;
		}

		static std::string CloseFrame(std::uint16_t code, const std::string& text)
		{
			std::string payload;
			payload.push_back(char(code >> 8));
			payload.push_back(char(code));
			return Frame(Close, payload + text);
		}

		/** The next whole frame the server sent, waiting up to `timeoutMs`; false when none came or the connection ended. */
		bool ReadFrame(WebSocketFrame& frame, int timeoutMs = 5000)
		{
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
			while (true) {
				if (TakeFrame(frame)) {
					return true;
				}
				const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
				if (left <= 0 || !ReadMore(int(left))) {
					return false;
				}
			}
		}

		/** Reads frames until one of `opcode` arrives (pings are skipped); false when none does. */
		bool ReadFrameOf(std::uint8_t opcode, WebSocketFrame& frame, int timeoutMs = 5000)
		{
			while (ReadFrame(frame, timeoutMs)) {
				if (frame.Opcode == opcode) {
					return true;
				}
			}
			return false;
		}

		/** True once the server closed the TCP connection (within `timeoutMs`). */
		bool WaitForEnd(int timeoutMs)
		{
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
			while (true) {
				const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
				if (left <= 0) {
					return false;
				}
				pollfd entry{_fd, POLLIN, 0};
				if (::poll(&entry, 1, int(left)) <= 0) {
					continue;
				}
				char buffer[4096];
				const ssize_t result = ::recv(_fd, buffer, sizeof(buffer), 0);
				if (result <= 0) {
					return true;
				}
			}
		}

		int Fd() const
		{
			return _fd;
		}

	private:
		bool ReadMore(int timeoutMs)
		{
			pollfd entry{_fd, POLLIN, 0};
			if (::poll(&entry, 1, timeoutMs) <= 0) {
				return false;
			}
			char buffer[65536];
			const ssize_t result = ::recv(_fd, buffer, sizeof(buffer), 0);
			if (result <= 0) {
				return false;
			}
			_received.insert(_received.end(), buffer, buffer + result);
			return true;
		}

		bool TakeFrame(WebSocketFrame& frame)
		{
			if (_received.size() < 2) {
				return false;
			}
			std::size_t header = 2;
			std::uint64_t size = _received[1] & 0x7F;
			if (size == 126) {
				if (_received.size() < 4) {
					return false;
				}
				size = std::uint64_t(_received[2]) << 8 | _received[3];
				header = 4;
			} else if (size == 127) {
				if (_received.size() < 10) {
					return false;
				}
				size = 0;
				for (int i = 0; i < 8; i++) {
					size = size << 8 | _received[2 + i];
				}
				header = 10;
			}
			if (_received.size() < header + size) {
				return false;
			}
			frame.Opcode = _received[0] & 0x0F;
			frame.Payload.assign(_received.begin() + std::ptrdiff_t(header), _received.begin() + std::ptrdiff_t(header + size));
			_received.erase(_received.begin(), _received.begin() + std::ptrdiff_t(header + size));
			return true;
		}

		int _fd = -1;
		std::vector<std::uint8_t> _received;
	};
}
