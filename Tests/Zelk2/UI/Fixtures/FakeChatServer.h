#pragma once

// The desktop chat client as the rich-presence client meets it: a Unix socket listening at
// "discord-ipc-<index>" in a temporary folder that becomes XDG_RUNTIME_DIR while the server lives,
// reading and writing whole frames (opcode, length, JSON payload) and signing a user in (`signIn`).
// What it receives is kept as fuzz seeds of the frame reader. More sockets in its folder
// (`placeSocket`: listening ones that tell whether a client came, `cameTo`, or stale ones that
// refuse) show which paths the client tries and in what order. Header-only; tests link nothing more.

#include <Support/TestSupport.h>

#include <Zelk2/UI/DiscordRpcClient.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ChatTesting
{
	/** One frame as it travelled. */
	struct ChatFrame
	{
		std::uint32_t opcode = 0;
		std::string payload;
	};

	/** The bytes of a frame, as either side writes it. */
	inline std::string frameBytes(std::uint32_t opcode, const std::string& payload, std::optional<std::uint32_t> announcedLength = {})
	{
		const std::uint32_t header[2] = {opcode, announcedLength.value_or(std::uint32_t(payload.size()))};
		std::string bytes(reinterpret_cast<const char*>(header), sizeof(header));
		return bytes + payload;
	}

	class FakeChatServer
	{
	public:
		/** How long a test waits for the client before it fails instead of hanging. */
		static constexpr int WaitMilliseconds = 20000;

		/** Listens at discord-ipc-`index` of `subfolder` (empty: the folder itself) of a new XDG_RUNTIME_DIR. */
		explicit FakeChatServer(std::int32_t index = 0, const std::string& subfolder = "")
		{
			const char* previous = std::getenv("XDG_RUNTIME_DIR");
			_previousRuntimeDir = (previous != nullptr ? std::optional<std::string>(previous) : std::nullopt);
			::setenv("XDG_RUNTIME_DIR", _folder.path().c_str(), 1);
			std::string folder = _folder.path();
			if (!subfolder.empty()) {
				folder += "/" + subfolder;
				Testing::RunProgram({"mkdir", "-p", folder});
			}
			socketPath = folder + "/discord-ipc-" + std::to_string(index);
			_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
			sockaddr_un address{};
			address.sun_family = AF_UNIX;
			std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
			listening = (::bind(_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && ::listen(_listener, 4) == 0);
		}

		~FakeChatServer()
		{
			closeConnection();
			::close(_listener);
			for (int other : _otherListeners) {
				::close(other);
			}
			if (_previousRuntimeDir.has_value()) {
				::setenv("XDG_RUNTIME_DIR", _previousRuntimeDir->c_str(), 1);
			} else {
				::unsetenv("XDG_RUNTIME_DIR");
			}
		}

		FakeChatServer(const FakeChatServer&) = delete;
		FakeChatServer& operator=(const FakeChatServer&) = delete;

		const std::string& folder() const
		{
			return _folder.path();
		}

		/**
			Another socket at `relativePath` of the server's folder. A listening one only tells whether a
			client came to it (`cameTo`); a stale one (`listening` false) is a socket file that refuses
			every connection, as a chat client that went away leaves it behind. -1 when it could not be made.
		*/
		int placeSocket(const std::string& relativePath, bool listening = true)
		{
			const std::filesystem::path path = std::filesystem::path(_folder.path()) / relativePath;
			std::error_code error;
			std::filesystem::create_directories(path.parent_path(), error);
			const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
			sockaddr_un address{};
			address.sun_family = AF_UNIX;
			std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
			if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || (listening && ::listen(fd, 4) != 0)) {
				::close(fd);
				return -1;
			}
			if (!listening) {
				::close(fd);
				return 0;
			}
			_otherListeners.push_back(fd);
			return fd;
		}
		/** True when a client is waiting at `listener` right now. A Unix socket's connect returns only once queued, so nothing is waited for. */
		static bool cameTo(int listener)
		{
			pollfd entry{listener, POLLIN, 0};
			return ::poll(&entry, 1, 0) == 1;
		}

		/** True when the client's connection waits to be taken, right now. */
		bool clientWaiting() const
		{
			return cameTo(_listener);
		}

		/** Takes the client's connection once it came; false when none is waiting. */
		bool accept()
		{
			if (!waitReadable(_listener)) {
				return false;
			}
			_connection = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
			return _connection >= 0;
		}

		/** The next whole frame from the client; empty when the connection ended or nothing came in time. */
		std::optional<ChatFrame> receive()
		{
			std::uint32_t header[2];
			if (!readExactly(header, sizeof(header))) {
				return std::nullopt;
			}
			ChatFrame frame{header[0], std::string(header[1], '\0')};
			if (header[1] > 0 && !readExactly(frame.payload.data(), header[1])) {
				return std::nullopt;
			}
			Testing::KeepFuzzSeed("RichPresenceFrameFuzzer", frameBytes(frame.opcode, frame.payload));
			return frame;
		}

		/** True when the client closed its end (the next read finds the end of the stream). */
		bool clientClosed()
		{
			char byte;
			return waitReadable(_connection) && ::recv(_connection, &byte, 1, MSG_PEEK) == 0;
		}

		/** Writes raw bytes to the client. */
		void sendBytes(const std::string& bytes)
		{
			Testing::KeepFuzzSeed("RichPresenceFrameFuzzer", bytes);
			std::size_t done = 0;
			while (done < bytes.size()) {
				const ssize_t written = ::send(_connection, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
				if (written <= 0) {
					return;
				}
				done += std::size_t(written);
			}
		}
		void send(std::uint32_t opcode, const std::string& payload)
		{
			sendBytes(frameBytes(opcode, payload));
		}

		/**
			Connects the process's rich-presence client to this server, takes its handshake and tells it
			the signed-in user `id` and `name`; true once the client holds them.
		*/
		bool signIn(const std::string& id, const std::string& name)
		{
			Zelk2::UI::DiscordRpcClient& client = Zelk2::UI::DiscordRpcClient::Get();
			if (!listening || !client.Connect("123456789012345678") || !accept()) {
				return false;
			}
			const std::optional<ChatFrame> handshake = receive();
			if (!handshake.has_value() || handshake->opcode != 0) {
				return false;
			}
			send(1, "{\"cmd\":\"DISPATCH\",\"evt\":\"READY\",\"data\":{\"user\":{\"id\":\"" + id + "\",\"global_name\":\"" + name + "\"}}}");
			return waitFor([&] { return Testing::str(client.GetUserDisplayName()) == name && client.GetUserId() == std::strtoull(id.c_str(), nullptr, 10); });
		}

		/** Waits until `condition` holds; false when it did not in WaitMilliseconds. */
		template<class Condition>
		static bool waitFor(Condition&& condition)
		{
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMilliseconds);
			while (!condition()) {
				if (std::chrono::steady_clock::now() > deadline) {
					return false;
				}
				std::this_thread::yield();
			}
			return true;
		}

		void closeConnection()
		{
			if (_connection >= 0) {
				::close(_connection);
				_connection = -1;
			}
		}

		std::string socketPath;
		bool listening = false;

	private:
		Testing::TempDir _folder;
		std::optional<std::string> _previousRuntimeDir;
		int _listener = -1;
		int _connection = -1;
		std::vector<int> _otherListeners;

		static bool waitReadable(int fd)
		{
			pollfd entry{fd, POLLIN, 0};
			return ::poll(&entry, 1, WaitMilliseconds) == 1;
		}

		bool readExactly(void* destination, std::size_t size)
		{
			auto* bytes = static_cast<char*>(destination);
			std::size_t done = 0;
			while (done < size) {
				if (!waitReadable(_connection)) {
					return false;
				}
				const ssize_t got = ::read(_connection, bytes + done, size - done);
				if (got <= 0) {
					return false;
				}
				done += std::size_t(got);
			}
			return true;
		}
	};
}
