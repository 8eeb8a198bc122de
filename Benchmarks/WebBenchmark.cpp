// Downloading a body into memory through WebRequest::Execute beside a bare libcurl easy handle that
// appends into a std::string, both from the same in-process HTTP/1.1 server on 127.0.0.1 with
// keep-alive, so the line shows what the request adds per transfer: a new response, the body
// vector reserved once from the announced length, the header map. Counters give bytes per second.
// Both download one body per iteration, so after the run our time is printed as a ratio of curl's
// for every size.

#include <Shared/IO/Web/WebRequest.h>
#include <Shared/IO/Web/WebSession.h>

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Haxel::IO;

namespace
{
	/** Answers every request on 127.0.0.1 with the same body of the size asked for in the path. */
	class LoopbackServer
	{
	public:
		// The proxy variables go first, so that a client reading them later connects straight to
		// this server. The socket calls then depend on their order: bind, read the port back,
		// listen, and start the accepting thread last, when the listener is ready for it.
		LoopbackServer()
		{
			::unsetenv("http_proxy");
			::unsetenv("HTTP_PROXY");
			::unsetenv("all_proxy");
			::unsetenv("ALL_PROXY");
			_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			sockaddr_in address{};
			// The port stays zero, which lets the kernel pick a free one at bind. The getsockname
			// call below then overwrites the address with the chosen port.
			address.sin_family = AF_INET;
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
			socklen_t size = sizeof(address);
			::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size);
			_port = ntohs(address.sin_port);
			::listen(_listener, 16);
			_thread = std::thread([this] { Accept(); });
		}

		~LoopbackServer()
		{
			_stop = true;
			::shutdown(_listener, SHUT_RDWR);
			::close(_listener);
			// Shutting the listener down makes a blocked accept4 fail, which ends this thread. It
			// is joined before the vector is walked because it alone appends to _connections.
			_thread.join();
			for (std::thread& connection : _connections) {
				connection.join();
			}
		}

		// The path carries the body size to Serve: for 1024 bytes the URL ends in /1024.
		std::string Url(std::size_t bytes) const
		{
			return "http://127.0.0.1:" + std::to_string(_port) + "/" + std::to_string(bytes);
		}

	private:
		void Accept()
		{
			while (!_stop) {
				int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
				if (client < 0) {
					return;
				}
				// Head and body leave in separate sends. Without TCP_NODELAY a small body could
				// wait in the kernel until the client acknowledges the head, and that delay would
				// be measured.
				int on = 1;
				::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
				_connections.emplace_back([client] { Serve(client); });
			}
		}

		static void Serve(int client)
		{
			std::string pending;
			char buffer[4096];
			std::string body;
			while (true) {
				std::size_t end;
				// One recv may bring part of a request, so bytes collect in pending until the
				// blank line that ends the headers.
				while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
					ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
					if (got <= 0) {
						::close(client);
						return;
					}
					pending.append(buffer, std::size_t(got));
				}
				// In "GET /1024 HTTP/1.1" the first slash starts the path, and the parse stops at
				// the space, giving 1024.
				const std::size_t size = std::strtoull(pending.c_str() + pending.find('/') + 1, nullptr, 10);
				// Only the request just read is dropped, with its four-byte terminator. Bytes
				// after it stay for the next pass, and a request is taken to have no body.
				pending.erase(0, end + 4);
				if (body.size() != size) {
					body.assign(size, 'x');
				}
				std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
				if (::send(client, head.data(), head.size(), MSG_NOSIGNAL) < 0) {
					break;
				}
				std::size_t sent = 0;
				// A large body may be accepted in pieces, so sending resumes at the first byte not
				// yet taken. MSG_NOSIGNAL turns a closed client into an error return instead of a
				// SIGPIPE that would end the process.
				while (sent < body.size()) {
					ssize_t n = ::send(client, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
					if (n <= 0) {
						::close(client);
						return;
					}
					sent += std::size_t(n);
				}
			}
			::close(client);
		}

		int _listener = -1;
		int _port = 0;
		std::atomic<bool> _stop{false};
		std::thread _thread;
		std::vector<std::thread> _connections;
	};

	// Both benchmarks call this before making their request or handle, so the proxy variables are
	// already gone by then.
	LoopbackServer& Server()
	{
		static LoopbackServer server;
		return server;
	}

	void Download_Haxel(benchmark::State& state)
	{
		const std::size_t size = std::size_t(state.range(0));
		const std::string url = Server().Url(size);
		WebRequest request = WebSession::GetDefault().CreateRequest(Haxel::Containers::StringView(url.data(), url.size()));
		for (auto _ : state) {
			WebRequest::Result result = request.Execute();
			if (result.State != WebRequestState::Completed || request.GetResponse().GetImpl()->GetBody().size() != size) {
				state.SkipWithError("download failed");
				break;
			}
		}
		state.SetBytesProcessed(std::int64_t(state.iterations() * size));
	}

	// libcurl treats any returned count other than size * count as a write error and aborts the
	// transfer.
	std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target)
	{
		static_cast<std::string*>(target)->append(data, size * count);
		return size * count;
	}

	void Download_curl(benchmark::State& state)
	{
		const std::size_t size = std::size_t(state.range(0));
		const std::string url = Server().Url(size);
		CURL* handle = curl_easy_init();
		std::string body;
		curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
		curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendToString);
		curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
		curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
		for (auto _ : state) {
			// A new string drops the old capacity, so each download pays for growing its buffer
			// again. Calling clear() would keep the memory after the first iteration.
			body = std::string();
			if (curl_easy_perform(handle) != CURLE_OK || body.size() != size) {
				state.SkipWithError("download failed");
				break;
			}
		}
		curl_easy_cleanup(handle);
		state.SetBytesProcessed(std::int64_t(state.iterations() * size));
	}
}

// The sizes are 1 KiB, 256 KiB and 8 MiB. Real time is used because the benchmark thread spends
// part of a transfer waiting for the server's thread, which its CPU time would leave out.
BENCHMARK(Download_Haxel)->Arg(1 << 10)->Arg(256 << 10)->Arg(8 << 20)->UseRealTime();
BENCHMARK(Download_curl)->Arg(1 << 10)->Arg(256 << 10)->Arg(8 << 20)->UseRealTime();

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Haxel", "Haxel time / curl time (below 1: Haxel is faster)");
}
