/*
 * Gives web tests an HTTP peer with predictable replies. Making a TestServer resets the proxy
 * environment, writes the script, creates a certificate if asked, and starts Python as a child
 * process joined by two pipes. The child opens its listeners before it prints their ports, and the
 * constructor waits for that line, so requests can be sent as soon as it returns. A failed start
 * leaves the port at 0 and a reason in error(), which WEB_TEST_SERVER turns into a failed
 * assertion. The destructor closes the pipe, sends SIGTERM and waits for the child.
 */
#pragma once

// A small HTTP (and optionally HTTPS) server for the web tests: a Python script written into a
// temporary folder and started in the background, listening on 127.0.0.1 only, on ports the system
// picks. It stops when the test closes its standard input, and by itself after five minutes.

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

namespace WebTesting
{
	inline const char* ServerScript = R"PY(
import base64, gzip, json, os, ssl, sys, threading, time, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

threading.Timer(300, lambda: os._exit(0)).start()

def basic(user, password):
    return "Basic " + base64.b64encode((user + ":" + password).encode()).decode()

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=(), reason=None):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(code, reason)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length) if length > 0 else b""
        if self.path.startswith("http://"):
            if self.headers.get("Proxy-Authorization") != basic("proxyuser", "proxypass"):
                return self.reply(407, "proxy says no", [("Proxy-Authenticate", 'Basic realm="proxy"')])
            return self.reply(200, "via proxy " + self.path)
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        path = url.path
        if path == "/text":
            return self.reply(200, "hello world", [("Content-Type", "text/plain; charset=utf-8")])
        if path == "/echo":
            report = {"method": self.command, "body": data.decode("latin-1"), "headers": [[k, v] for k, v in self.headers.items()]}
            return self.reply(200, json.dumps(report), [("Content-Type", "application/json")])
        if path == "/bytes":
            count = int(query["n"])
            return self.reply(200, bytes((i * 7 + 3) % 256 for i in range(count)), [("Content-Type", "application/octet-stream")])
        if path == "/chunked":
            count = int(query["n"])
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            sent = 0
            while sent < count:
                piece = min(1000, count - sent)
                self.wfile.write(b"%x\r\n" % piece + b"c" * piece + b"\r\n")
                sent += piece
            self.wfile.write(b"0\r\n\r\n")
            return
        if path == "/status":
            return self.reply(int(query["code"]), "status body", reason=query.get("text"))
        if path == "/status-line":
            return self.raw(query["line"].encode() + b"\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        if path == "/huge-length":
            return self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\nConnection: close\r\n\r\n0123456789")
        if path == "/redirect":
            return self.reply(302, "", [("Location", query["to"]), ("X-First", "1")])
        if path == "/loop":
            return self.reply(302, "", [("Location", "/loop")])
        if path == "/gzip":
            # A small compressed body that inflates to n bytes.
            body = gzip.compress(b"z" * int(query["n"]))
            return self.reply(200, body, [("Content-Encoding", "gzip"), ("Content-Type", "application/octet-stream")])
        if path == "/dup":
            return self.reply(200, "dup", [("X-Dup", "one"), ("x-dup", "two")])
        if path == "/disposition":
            return self.reply(200, "file", [("Content-Disposition", query["v"])])
        if path == "/auth":
            if self.headers.get("Authorization") != basic("user", "pass"):
                return self.reply(401, "go away", [("WWW-Authenticate", 'Basic realm="test"')])
            return self.reply(200, "welcome")
        if path == "/slow":
            time.sleep(float(query.get("s", "3")))
            return self.reply(200, "slow")
        return self.reply(404, "nothing here")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = handle_any

# Clients that stop reading on purpose are part of the tests.
ThreadingHTTPServer.handle_error = lambda self, request, address: None

def serve(server):
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]

plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
line = "PORT %d" % serve(plain)
if len(sys.argv) > 2:
    secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    line += " TLSPORT %d" % serve(secure)
print(line, flush=True)
sys.stdin.read()
os._exit(0)
)PY";

	/** Proxy variables of the environment would send loopback requests elsewhere; the tests use none. */
	inline void ClearProxyEnvironment()
	{
		// The lower and upper case spellings are separate variables. Setting no_proxy to "*" as
		// well exempts every host.
		for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
			::unsetenv(name);
		}
		::setenv("no_proxy", "*", 1);
		::unsetenv("NO_PROXY");
	}

	/** A loopback port on which nothing listens (bound, then closed again). */
	inline int ClosedPort()
	{
		int fd = ::socket(AF_INET, SOCK_STREAM, 0);
		// Zeroed, so the port is 0 and bind() lets the system choose a free one; getsockname()
		// then tells which.
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
		socklen_t size = sizeof(address);
		::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
		::close(fd);
		return ntohs(address.sin_port);
	}

	// Owns one child process for its whole life, hence no copies. Check ok() before using url(),
	// which would otherwise name port 0.
	class TestServer
	{
	public:
		/** Starts the server; with `tls` also an HTTPS listener with a fresh self-signed certificate for 127.0.0.1. */
		explicit TestServer(bool tls = false)
		{
			// A test that wants proxy variables has to set them after making its server.
			ClearProxyEnvironment();
			const std::string script = _dir.file("server.py");
			Testing::WriteFile(script, ServerScript);
			std::vector<std::string> argv = {"python3", "-u", script};
			if (tls) {
				_certificate = _dir.file("cert.pem");
				const std::string key = _dir.file("key.pem");
				// -nodes leaves the key without a passphrase, so the script can load it
				// unattended. The address is also given as an IP entry in subjectAltName, where
				// TLS clients look for it.
				Testing::ChildResult made = Testing::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
					"-out", _certificate, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
				if (!made.exited || made.exitCode != 0) {
					_error = "openssl could not make a certificate: " + made.err;
					return;
				}
				// The script sees these two as sys.argv[1] and sys.argv[2], and opens the HTTPS
				// listener only when both are there.
				argv.push_back(_certificate);
				argv.push_back(key);
			}
			Launch(argv);
		}

		~TestServer()
		{
			if (_input >= 0) {
				::close(_input);
			}
			// The test for a positive number matters: kill() with -1 would signal every process it
			// may reach.
			if (_pid > 0) {
				::kill(_pid, SIGTERM);
				int status = 0;
				// Repeated when a signal interrupts the wait, so that the child is reaped and does
				// not stay behind as a zombie.
				while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
				}
			}
		}

		TestServer(const TestServer&) = delete;
		TestServer& operator=(const TestServer&) = delete;

		bool ok() const { return _port > 0; }
		const std::string& error() const { return _error; }
		int port() const { return _port; }
		// Stays 0 for a server without TLS.
		int tlsPort() const { return _tlsPort; }
		const std::string& certificate() const { return _certificate; }

		/** "http://127.0.0.1:<port><path>". */
		std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
		/** "https://127.0.0.1:<tls port><path>". */
		std::string tlsUrl(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(_tlsPort) + path; }

	private:
		void Launch(const std::vector<std::string>& argv)
		{
			int in[2], out[2];
			// O_CLOEXEC closes the child's spare pipe ends at exec, while the dup2() copies stay
			// open. If the child kept its own write end of the input pipe, its standard input
			// would never reach the end.
			if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
				_error = "pipe() failed";
				return;
			}
			_pid = ::fork();
			if (_pid == 0) {
				::dup2(in[0], STDIN_FILENO);
				::dup2(out[1], STDOUT_FILENO);
				// execvp() wants a list that ends with a null pointer; the characters stay owned
				// by argv. If it fails, _exit() ends the child without running the exit handlers
				// of the test program.
				std::vector<char*> args;
				for (const std::string& a : argv) {
					args.push_back(const_cast<char*>(a.c_str()));
				}
				args.push_back(nullptr);
				::execvp(args[0], args.data());
				::_exit(127);
			}
			::close(in[0]);
			::close(out[1]);
			// Stored before the fork result is checked, so the destructor closes it in either
			// case.
			_input = in[1];
			if (_pid < 0) {
				_error = "fork() failed";
				::close(out[0]);
				return;
			}
			// The first line names the ports.
			std::string line;
			char c;
			// Ends at the newline, at end of file when the child died, or after 20 seconds without
			// a byte.
			while (line.find('\n') == std::string::npos) {
				pollfd fd{out[0], POLLIN, 0};
				if (::poll(&fd, 1, 20000) <= 0 || ::read(out[0], &c, 1) != 1) {
					break;
				}
				line.push_back(c);
			}
			::close(out[0]);
			// sscanf() returns the number of ports read: 2 with TLS, 1 without. An empty or
			// foreign line gives less than 1.
			if (std::sscanf(line.c_str(), "PORT %d TLSPORT %d", &_port, &_tlsPort) < 1) {
				_error = "the server did not start: '" + line + "'";
				_port = 0;
			}
		}

		// Holds script, certificate and key. Members are destroyed after the destructor's body, so
		// the folder outlasts the child.
		Testing::TempDir _dir;
		std::string _certificate;
		std::string _error;
		pid_t _pid = -1;
		int _input = -1;
		int _port = 0;
		int _tlsPort = 0;
	};
}

/** Starts a server for the test or fails it with the reason. */
#define WEB_TEST_SERVER(name, ...)                          \
	WebTesting::TestServer name{__VA_ARGS__};               \
	ASSERT_TRUE(name.ok()) << name.error()
