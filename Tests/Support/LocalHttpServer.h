#pragma once

// An HTTP server inside the test process on 127.0.0.1, for the services the program posts to and
// reads from (webhooks, the public server list): it records every request and answers each as the
// test's responder says, including the ways a bad service answers (not at all, one byte a second,
// a body far too large). Every connection is closed after its answer. Loopback only.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Testing
{
	class LocalHttpServer
	{
	public:
		/** One request as it arrived; header names in lower case. */
		struct Request
		{
			std::string Method;
			/** The path with its query, as sent. */
			std::string Target;
			std::map<std::string, std::string> Headers;
			std::string Body;
			/** What the server's clock function said when the request was complete. */
			std::uint64_t Time = 0;
		};

		/** How to answer. */
		struct Reply
		{
			enum Kind
			{
				/** Status, headers and body. */
				Normal,
				/** The connection is closed without a word. */
				Drop,
				/** The head announces `Size` bytes, which come one a second. */
				Trickle,
				/** The head announces `Size` bytes, and they all come as fast as they are read. */
				Flood,
			};

			int Status = 200;
			std::vector<std::pair<std::string, std::string>> Headers;
			std::string Body;
			Kind How = Normal;
			std::uint64_t Size = 0;
		};

		using Responder = std::function<Reply(const Request&)>;

		/** Starts listening; `clock` stamps each request (none: 0). */
		explicit LocalHttpServer(Responder responder, std::function<std::uint64_t()> clock = {}) : _responder(std::move(responder)), _clock(std::move(clock))
		{
			_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			sockaddr_in address{};
			address.sin_family = AF_INET;
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			socklen_t length = sizeof(address);
			if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(_fd, 64) != 0 ||
				::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
				return;
			}
			_port = ntohs(address.sin_port);
			_acceptor = std::thread([this] { AcceptLoop(); });
		}

		~LocalHttpServer()
		{
			_stopping = true;
			if (_acceptor.joinable()) {
				_acceptor.join();
			}
			std::vector<std::thread> connections;
			{
				std::lock_guard<std::mutex> lock(_mutex);
				connections.swap(_connections);
			}
			for (std::thread& connection : connections) {
				connection.join();
			}
			if (_fd >= 0) {
				::close(_fd);
			}
		}

		LocalHttpServer(const LocalHttpServer&) = delete;
		LocalHttpServer& operator=(const LocalHttpServer&) = delete;

		bool ok() const { return _port != 0; }
		std::uint16_t port() const { return _port; }
		/** "http://127.0.0.1:<port>" followed by `path`. */
		std::string url(const std::string& path = {}) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }

		std::vector<Request> requests() const
		{
			std::lock_guard<std::mutex> lock(_mutex);
			return _requests;
		}

		/** Waits until `count` requests arrived; false when `timeoutMs` passed first. */
		bool waitForRequests(std::size_t count, int timeoutMs = 15000) const
		{
			std::unique_lock<std::mutex> lock(_mutex);
			return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return _requests.size() >= count; });
		}

		/** Connections whose answer has been written in full (or dropped). */
		std::size_t answered() const
		{
			return _answered.load();
		}

	private:
		void AcceptLoop()
		{
			while (!_stopping) {
				pollfd entry{_fd, POLLIN, 0};
				if (::poll(&entry, 1, 50) <= 0) {
					continue;
				}
				const int client = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
				if (client < 0) {
					continue;
				}
				std::lock_guard<std::mutex> lock(_mutex);
				_connections.emplace_back([this, client] {
					Serve(client);
					::close(client);
					_answered++;
				});
			}
		}

		/** Reads more into `buffer`; false at the end, after an error or once the server stops. */
		bool ReadMore(int fd, std::string& buffer)
		{
			while (!_stopping) {
				pollfd entry{fd, POLLIN, 0};
				const int ready = ::poll(&entry, 1, 50);
				if (ready == 0) {
					continue;
				}
				char chunk[16384];
				const ssize_t got = (ready > 0 ? ::recv(fd, chunk, sizeof(chunk), 0) : -1);
				if (got <= 0) {
					return false;
				}
				buffer.append(chunk, std::size_t(got));
				return true;
			}
			return false;
		}

		bool Write(int fd, const std::string& bytes)
		{
			std::size_t sent = 0;
			while (sent < bytes.size() && !_stopping) {
				pollfd entry{fd, POLLOUT, 0};
				if (::poll(&entry, 1, 50) <= 0) {
					continue;
				}
				const ssize_t result = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
				if (result <= 0) {
					return false;
				}
				sent += std::size_t(result);
			}
			return sent == bytes.size();
		}

		void Serve(int fd)
		{
			std::string buffer;
			std::size_t headEnd;
			while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
				if (buffer.size() > 65536 || !ReadMore(fd, buffer)) {
					return;
				}
			}
			Request request;
			std::size_t lineEnd = buffer.find("\r\n");
			const std::string requestLine = buffer.substr(0, lineEnd);
			const std::size_t firstSpace = requestLine.find(' ');
			const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
			request.Method = requestLine.substr(0, firstSpace);
			request.Target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
			while (lineEnd < headEnd) {
				const std::size_t next = buffer.find("\r\n", lineEnd + 2);
				const std::string line = buffer.substr(lineEnd + 2, next - lineEnd - 2);
				const std::size_t colon = line.find(':');
				if (colon != std::string::npos) {
					std::string name = line.substr(0, colon);
					std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
					std::size_t valueStart = colon + 1;
					while (valueStart < line.size() && line[valueStart] == ' ') {
						valueStart++;
					}
					request.Headers[name] = line.substr(valueStart);
				}
				lineEnd = next;
			}
			buffer.erase(0, headEnd + 4);
			if (request.Headers.count("expect") != 0 && !Write(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
				return;
			}
			const std::size_t length = (request.Headers.count("content-length") != 0 ? std::stoul(request.Headers["content-length"]) : 0);
			while (buffer.size() < length) {
				if (!ReadMore(fd, buffer)) {
					return;
				}
			}
			request.Body = buffer.substr(0, length);
			request.Time = (_clock ? _clock() : 0);
			{
				std::lock_guard<std::mutex> lock(_mutex);
				_requests.push_back(request);
			}
			_changed.notify_all();

			const Reply reply = _responder(request);
			if (reply.How == Reply::Drop) {
				return;
			}
			std::string head = "HTTP/1.1 " + std::to_string(reply.Status) + " Answer\r\n";
			for (const auto& [name, value] : reply.Headers) {
				head += name + ": " + value + "\r\n";
			}
			const std::uint64_t size = (reply.How == Reply::Normal ? reply.Body.size() : reply.Size);
			head += "Content-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
			if (!Write(fd, head)) {
				return;
			}
			switch (reply.How) {
				case Reply::Normal:
					Write(fd, reply.Body);
					break;
				case Reply::Trickle:
					for (std::uint64_t i = 0; i < size && !_stopping; i++) {
						if (!Write(fd, "x")) {
							break;
						}
						for (int step = 0; step < 20 && !_stopping; step++) {
							std::this_thread::sleep_for(std::chrono::milliseconds(50));
						}
					}
					break;
				case Reply::Flood: {
					const std::string chunk(65536, 'x');
					for (std::uint64_t sent = 0; sent < size && !_stopping; sent += chunk.size()) {
						if (!Write(fd, chunk.substr(0, std::size_t(std::min<std::uint64_t>(chunk.size(), size - sent))))) {
							break;
						}
					}
					break;
				}
				case Reply::Drop:
					break;
			}
			// The client reads to the end before it lets go.
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}

		Responder _responder;
		std::function<std::uint64_t()> _clock;
		int _fd = -1;
		std::uint16_t _port = 0;
		std::atomic<bool> _stopping{false};
		std::atomic<std::size_t> _answered{0};
		std::thread _acceptor;
		mutable std::mutex _mutex;
		mutable std::condition_variable _changed;
		std::vector<std::thread> _connections;
		std::vector<Request> _requests;
	};
}
