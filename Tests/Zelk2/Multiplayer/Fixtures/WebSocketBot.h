#pragma once

// A WebSocket peer written by hand over a plain TCP socket, for what a well-behaved client never
// does: stalled or cut handshakes, many subprotocols, text, oversized and cut frames. It also reads
// what the other side sends frame by frame. RawWebSocketServer plays a server the same way, for what
// a well-behaved server never does. What the peer sent is kept as a seed of the server's fuzz target;
// a handshake sent in one write with the frames behind it is answered through ReadHandshakeAnswer().
// Loopback only.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <Support/TestSupport.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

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
		WebSocketBot(WebSocketBot&& other) noexcept : _fd(other._fd), _received(std::move(other._received)), _sent(std::move(other._sent))
		{
			other._fd = -1;
			other._sent.clear();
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
			KeepSeed();
		}

		/** Sends the bytes as they are; false when the connection is gone. */
		bool SendBytes(const std::string& bytes)
		{
			if (_sent.size() < 65536) {
				_sent += bytes.substr(0, 65536 - _sent.size());
			}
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
			return SendBytes(HandshakeRequest(port, subprotocols)) && ReadHandshakeAnswer(answer);
		}

		/**
			Reads the head of the answer to a handshake sent already (perhaps in one write with the frames
			behind it); true for "101" with the header block complete. What follows stays for ReadFrame().
		*/
		bool ReadHandshakeAnswer(std::string* answer = nullptr)
		{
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

		/** A frame with FIN set: masked, as a client must send it, or plain, as a server does. */
		static std::string Frame(std::uint8_t opcode, const std::string& payload, bool fin = true, bool masked = true)
		{
			std::string frame;
			frame.push_back(char((fin ? 0x80 : 0) | opcode));
			const std::size_t size = payload.size();
			const char maskBit = (masked ? char(0x80) : char(0));
			if (size < 126) {
				frame.push_back(char(maskBit | char(size)));
			} else if (size < 65536) {
				frame.push_back(char(maskBit | 126));
				frame.push_back(char(size >> 8));
				frame.push_back(char(size));
			} else {
				frame.push_back(char(maskBit | 127));
				for (int shift = 56; shift >= 0; shift -= 8) {
					frame.push_back(char(std::uint64_t(size) >> shift));
				}
			}
			if (!masked) {
				return frame + payload;
			}
			const std::uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
			frame.append(reinterpret_cast<const char*>(mask), 4);
			for (std::size_t i = 0; i < size; i++) {
				frame.push_back(char(std::uint8_t(payload[i]) ^ mask[i % 4]));
			}
			return frame;
		}

		/** Takes over a connected socket (one a RawWebSocketServer accepted). */
		void Adopt(int fd)
		{
			Disconnect();
			_fd = fd;
			_received.clear();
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
				// With no time left, what has arrived is still read.
				const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
				if (!ReadMore(left > 0 ? int(left) : 0)) {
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

		/** Bytes received and not yet taken as frames. */
		std::string TakeReceived()
		{
			std::string bytes(_received.begin(), _received.end());
			_received.clear();
			return bytes;
		}

		/** Waits up to `timeoutMs` for more bytes; false when none came or the connection ended. */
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

	private:
		/**
			What this peer sent, as a seed of the server's fuzz target: an accepting transport, then the
			bytes in pieces of the sizes the target reads (one byte b for 1 + 4b bytes).
		*/
		void KeepSeed()
		{
			if (_sent.empty()) {
				return;
			}
			std::string seed(1, '\x01');
			for (std::size_t offset = 0; offset < _sent.size();) {
				const std::size_t left = _sent.size() - offset;
				const std::size_t units = (left >= 1021 ? 255 : (left - 1 + 3) / 4);
				const std::size_t piece = std::min(left, 1 + units * 4);
				seed.push_back(char(units));
				seed += _sent.substr(offset, piece);
				offset += piece;
			}
			Testing::KeepFuzzSeed("WebSocketServerFuzzer", seed);
			_sent.clear();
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
			const bool masked = (_received[1] & 0x80) != 0;
			const std::size_t maskSize = (masked ? 4 : 0);
			if (_received.size() < header + maskSize + size) {
				return false;
			}
			frame.Opcode = _received[0] & 0x0F;
			const auto payload = _received.begin() + std::ptrdiff_t(header + maskSize);
			frame.Payload.assign(payload, payload + std::ptrdiff_t(size));
			for (std::size_t i = 0; masked && i < size; i++) {
				frame.Payload[i] ^= _received[header + i % 4];
			}
			_received.erase(_received.begin(), _received.begin() + std::ptrdiff_t(header + maskSize + size));
			return true;
		}

		int _fd = -1;
		std::vector<std::uint8_t> _received;
		std::string _sent;
	};

	/**
		A WebSocket server written by hand: it accepts one connection on 127.0.0.1, answers the opening
		handshake (choosing `subprotocol` when not empty) and then speaks frames through its WebSocketBot,
		or drops the connection without a closing frame. Loopback only.
	*/
	class RawWebSocketServer
	{
	public:
		RawWebSocketServer()
		{
			_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			sockaddr_in address{};
			address.sin_family = AF_INET;
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			socklen_t length = sizeof(address);
			::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
			::listen(_listener, 4);
			::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
			_port = ntohs(address.sin_port);
		}
		~RawWebSocketServer()
		{
			::close(_listener);
		}
		RawWebSocketServer(const RawWebSocketServer&) = delete;
		RawWebSocketServer& operator=(const RawWebSocketServer&) = delete;

		std::uint16_t Port() const { return _port; }
		WebSocketBot& Connection() { return _connection; }
		/** The opening request as it arrived. */
		const std::string& Request() const { return _request; }

		/** Accepts one connection and reads its request; false when none came. */
		bool Accept(int timeoutMs = 10000)
		{
			pollfd entry{_listener, POLLIN, 0};
			if (::poll(&entry, 1, timeoutMs) <= 0) {
				return false;
			}
			_connection.Adopt(::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC));
			_request.clear();
			while (_request.find("\r\n\r\n") == std::string::npos) {
				if (!_connection.ReadMore(timeoutMs)) {
					return false;
				}
				_request += _connection.TakeReceived();
			}
			return true;
		}

		/** Answers the request with "101 Switching Protocols". */
		bool Answer(const std::string& subprotocol)
		{
			const std::string marker = "Sec-WebSocket-Key: ";
			const std::size_t at = _request.find(marker);
			if (at == std::string::npos) {
				return false;
			}
			const std::size_t end = _request.find("\r\n", at);
			const std::string key = _request.substr(at + marker.size(), end - at - marker.size()) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
			unsigned char digest[SHA_DIGEST_LENGTH];
			SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
			unsigned char accept[64] = {};
			EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
			std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
								 std::string(reinterpret_cast<const char*>(accept)) + "\r\n";
			if (!subprotocol.empty()) {
				answer += "Sec-WebSocket-Protocol: " + subprotocol + "\r\n";
			}
			return _connection.SendBytes(answer + "\r\n");
		}

		/** One binary frame as a server sends it (unmasked). */
		bool SendBinary(const std::string& payload)
		{
			return _connection.SendBytes(WebSocketBot::Frame(WebSocketBot::Binary, payload, true, false));
		}

	private:
		int _listener = -1;
		std::uint16_t _port = 0;
		std::string _request;
		WebSocketBot _connection;
	};
}
