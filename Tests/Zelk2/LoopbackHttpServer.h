/*
 * One background thread accepts a client, reads its request headers, replies and closes before it
 * takes the next. The test thread may change the answer or read the log meanwhile, so both are
 * guarded by one mutex. The thread starts only once the socket listens, and it is joined before
 * the socket is closed.
 */
#pragma once

// A tiny HTTP server on 127.0.0.1 for the game's web clients: it answers every request with the
// status and body set last and remembers the request lines it received. Never listens anywhere
// but on the loopback address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Testing
{
	class LoopbackHttpServer
	{
	public:
		LoopbackHttpServer()
		{
			_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			sockaddr_in address{};
			address.sin_family = AF_INET;
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			// Port 0 lets the system pick a free port, which getsockname reads back below.
			address.sin_port = 0;
			if (_socket < 0 || ::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(_socket, 8) != 0) {
				return;
			}
			socklen_t length = sizeof(address);
			::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length);
			_port = ntohs(address.sin_port);
			_thread = std::thread([this] { Serve(); });
		}

		~LoopbackHttpServer()
		{
			// Set before the shutdown that wakes the blocked accept, so Serve sees the flag when
			// accept fails and returns instead of retrying.
			_stopping = true;
			::shutdown(_socket, SHUT_RDWR);
			if (_thread.joinable()) {
				_thread.join();
			}
			::close(_socket);
		}

		LoopbackHttpServer(const LoopbackHttpServer&) = delete;
		LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

		/** "http://127.0.0.1:<port>"; empty when the server could not start. */
		std::string Endpoint() const
		{
			return (_port != 0 ? "http://127.0.0.1:" + std::to_string(_port) : std::string());
		}

		void SetAnswer(int status, const std::string& body)
		{
			std::lock_guard<std::mutex> guard(_lock);
			_status = status;
			_body = body;
		}

		/** The request lines ("GET /path?query HTTP/1.1") received so far. */
		std::vector<std::string> Requests() const
		{
			std::lock_guard<std::mutex> guard(_lock);
			return _requests;
		}

	private:
		void Serve()
		{
			while (!_stopping) {
				const int client = ::accept4(_socket, nullptr, nullptr, SOCK_CLOEXEC);
				if (client < 0) {
					if (_stopping) {
						return;
					}
					continue;
				}
				std::string request;
				char buffer[4096];
				// Headers may arrive in several pieces, so reading goes on until the blank line
				// that ends them; a body is not waited for.
				while (request.find("\r\n\r\n") == std::string::npos) {
					const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
					if (n <= 0) {
						break;
					}
					request.append(buffer, std::size_t(n));
				}
				std::string reply;
				{
					std::lock_guard<std::mutex> guard(_lock);
					// Logged before the reply is sent, so a client that has its answer finds its
					// request in Requests().
					_requests.push_back(request.substr(0, request.find("\r\n")));
					reply = "HTTP/1.1 " + std::to_string(_status) + " Answer\r\nContent-Type: text/plain\r\nContent-Length: " +
						std::to_string(_body.size()) + "\r\nConnection: close\r\n\r\n" + _body;
				}
				std::size_t sent = 0;
				while (sent < reply.size()) {
					// send may take only part of the reply; MSG_NOSIGNAL makes a closed peer an
					// error instead of a SIGPIPE.
					const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
					if (n <= 0) {
						break;
					}
					sent += std::size_t(n);
				}
				::close(client);
			}
		}

		int _socket = -1;
		std::uint16_t _port = 0;
		std::atomic<bool> _stopping{false};
		std::thread _thread;
		mutable std::mutex _lock;
		int _status = 200;
		std::string _body;
		std::vector<std::string> _requests;
	};
}
