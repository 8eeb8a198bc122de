#include "Zelk2/UI/DiscordRpcClient.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Shared/Base/Utf8.h"
#include "Zelk2/Resources/JsonDocument.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::UI
{
	namespace
	{
		/** The chat client's folder inside a sandboxed (Flatpak) installation's runtime folder. */
		constexpr StringView SandboxedFolder = "app/com.discordapp.Discord";

		std::mutex& fallbackLock()
		{
			static std::mutex lock;
			return lock;
		}
		String& fallbackFolder()
		{
			static String folder;
			return folder;
		}

		/**
			A fixed buffer that text is appended to; it refuses, and stays refused, once text would not
			fit, but goes on counting how long the whole text would have been.
		*/
		struct FixedText
		{
			char* Data;
			std::size_t Capacity;
			std::size_t Length = 0;
			std::size_t Required = 0;
			bool Overflowed = false;

			void append(StringView text)
			{
				Required += text.size();
				if (Overflowed || text.size() > Capacity - Length) {
					Overflowed = true;
					return;
				}
				std::memcpy(Data + Length, text.data(), text.size());
				Length += text.size();
			}

			/** `text` as the contents of a JSON string: quotation marks, backslashes and control characters escaped. */
			void appendEscaped(StringView text)
			{
				for (char c : text) {
					const std::uint8_t byte = std::uint8_t(c);
					if (c == '"') {
						append("\\\"");
					} else if (c == '\\') {
						append("\\\\");
					} else if (byte < 0x20) {
						char escaped[8];
						const std::size_t length = Haxel::formatInto(escaped, sizeof(escaped), "\\u{:.4x}", std::uint32_t(byte));
						append(StringView(escaped, length));
					} else {
						append(StringView(&c, 1));
					}
				}
			}
		};

		/** Reads exactly `size` bytes: 1 when they arrived, 0 at the end of the stream, -1 on an error. */
		std::int32_t readExactly(std::int32_t fd, void* destination, std::size_t size)
		{
			auto* bytes = static_cast<std::uint8_t*>(destination);
			std::size_t done = 0;
			while (done < size) {
				const ssize_t result = ::read(fd, bytes + done, size - done);
				if (result > 0) {
					done += std::size_t(result);
				} else if (result == 0) {
					return 0;
				} else if (errno != EINTR) {
					return -1;
				}
			}
			return 1;
		}

		/** Writes all of `size` bytes, repeating after short writes; false when a write failed. */
		bool writeAll(std::int32_t fd, const void* source, std::size_t size)
		{
			const auto* bytes = static_cast<const std::uint8_t*>(source);
			std::size_t done = 0;
			while (done < size) {
				// Never a signal for a peer that went away: the write fails instead.
				const ssize_t result = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
				if (result > 0) {
					done += std::size_t(result);
				} else if (result < 0 && errno == EINTR) {
					continue;
				} else {
					return false;
				}
			}
			return true;
		}

		/** The number of the leading decimal digits of `id`; 0 without any, and 0 past 64 bits. */
		std::uint64_t parseUserId(StringView id)
		{
			std::uint64_t value = 0;
			for (char c : id) {
				if (c < '0' || c > '9') {
					break;
				}
				const std::uint64_t digit = std::uint64_t(c - '0');
				if (value > (~std::uint64_t(0) - digit) / 10) {
					return 0;
				}
				value = value * 10 + digit;
			}
			return value;
		}

		/** The presence request with `fields` (state, details, large image and text, small image and text); false when it does not fit. */
		bool composePresence(FixedText& text, std::uint32_t nonce, const StringView (&fields)[6])
		{
			char head[128];
			const std::size_t headLength = Haxel::formatInto(head, sizeof(head), "{{\"cmd\":\"SET_ACTIVITY\",\"nonce\":{},\"args\":{{\"pid\":{},\"activity\":{{",
				nonce, std::int32_t(::getpid()));
			text.append(StringView(head, headLength));
			if (!fields[0].empty()) {
				text.append("\"state\":\"");
				text.appendEscaped(fields[0]);
				text.append("\",");
			}
			if (!fields[1].empty()) {
				text.append("\"details\":\"");
				text.appendEscaped(fields[1]);
				text.append("\",");
			}
			text.append("\"assets\":{");
			static constexpr StringView AssetKeys[] = {"large_image", "large_text", "small_image", "small_text"};
			bool first = true;
			for (std::int32_t i = 0; i < 4; i++) {
				const StringView value = fields[2 + i];
				if (value.empty()) {
					continue;
				}
				text.append(first ? "\"" : ",\"");
				text.append(AssetKeys[i]);
				text.append("\":\"");
				text.appendEscaped(value);
				text.append("\"");
				first = false;
			}
			text.append("}}}}");
			return !text.Overflowed;
		}

		std::size_t escapedLength(StringView text)
		{
			std::size_t length = 0;
			for (char c : text) {
				length += (c == '"' || c == '\\' ? 2 : (std::uint8_t(c) < 0x20 ? 6 : 1));
			}
			return length;
		}
	}

	DiscordRpcClient& DiscordRpcClient::Get()
	{
		static DiscordRpcClient instance;
		return instance;
	}

	DiscordRpcClient::DiscordRpcClient() : _sockFd(-1), _nonce(0), _userId(0) {}

	DiscordRpcClient::~DiscordRpcClient()
	{
		Disconnect();
	}

	void DiscordRpcClient::SetFallbackFolder(StringView folder)
	{
		std::lock_guard<std::mutex> guard(fallbackLock());
		fallbackFolder() = folder;
	}

	String DiscordRpcClient::GetSocketFolder(bool* fromRuntimeDir)
	{
		static constexpr const char* Variables[] = {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};
		for (std::size_t i = 0; i < std::size(Variables); i++) {
			const char* value = std::getenv(Variables[i]);
			if (value != nullptr && value[0] != '\0') {
				if (fromRuntimeDir != nullptr) {
					*fromRuntimeDir = (i == 0);
				}
				return String(value);
			}
		}
		if (fromRuntimeDir != nullptr) {
			*fromRuntimeDir = false;
		}
		std::lock_guard<std::mutex> guard(fallbackLock());
		return (fallbackFolder().empty() ? String("/tmp") : fallbackFolder());
	}

	void DiscordRpcClient::GetCandidatePaths(StringView folder, String (&paths)[CandidatePathCount])
	{
		std::int32_t n = 0;
		for (std::int32_t kind = 0; kind < 4; kind++) {
			for (std::int32_t index = 0; index < 10; index++) {
				String path;
				switch (kind) {
					case 0: path = Haxel::format("{}/discord-ipc-{}", folder, index); break;
					case 1: path = Haxel::format("{}/{}/discord-ipc-{}", folder, SandboxedFolder, index); break;
					case 2: path = Haxel::format("{}/snap.discord-canary/discord-ipc-{}", folder, index); break;
					default: path = Haxel::format("{}/snap.discord/discord-ipc-{}", folder, index); break;
				}
				// A path that does not fit the socket address is skipped, never cut to another name.
				paths[n++] = (path.size() <= MaxSocketPath ? std::move(path) : String());
			}
		}
	}

	bool DiscordRpcClient::Connect(StringView clientId)
	{
		std::lock_guard<std::mutex> connection(_connectionLock);
		if (IsConnected()) {
			return true;
		}
		// A build without an application id talks to no chat client at all.
		if (clientId.empty()) {
			return false;
		}

		const std::int32_t fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (fd < 0) {
			LOGE("Failed to create socket");
			return false;
		}

		bool fromRuntimeDir = false;
		const String folder = GetSocketFolder(&fromRuntimeDir);
		String paths[CandidatePathCount];
		GetCandidatePaths(folder, paths);
		bool connected = false;
		for (const String& path : paths) {
			if (path.empty()) {
				continue;
			}
			if (!fromRuntimeDir) {
				// A shared folder: a socket placed there by another user is not the user's own chat client.
				struct stat info;
				if (::lstat(path.data(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
					continue;
				}
			}
			sockaddr_un address{};
			address.sun_family = AF_UNIX;
			std::memcpy(address.sun_path, path.data(), path.size());
			if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
				connected = true;
				break;
			}
		}
		if (!connected) {
			::close(fd);
			return false;
		}

		_clientId = clientId;
		// The thread of an earlier connection closed that one itself and is ending, if not gone already.
		static_cast<void>(_thread.Join());

		{
			std::lock_guard<std::mutex> guard(_writeLock);
			_nonce = 0;
			char buffer[2048];
			FixedText handshake{buffer, sizeof(buffer)};
			handshake.append("{\"v\":1,\"client_id\":\"");
			handshake.appendEscaped(_clientId);
			handshake.append("\"}");
			if (!handshake.Overflowed) {
				static_cast<void>(WriteMessage(fd, Opcode::Handshake, buffer, std::uint32_t(handshake.Length)));
			}
			// Published only now: no presence can go ahead of the handshake.
			_sockFd.store(fd, std::memory_order_release);
		}

		Vorn::Thread thread;
		if (thread.Run(OnBackgroundThread, this)) {
			_thread = std::move(thread);
		}
		return true;
	}

	void DiscordRpcClient::Disconnect()
	{
		std::lock_guard<std::mutex> connection(_connectionLock);
		std::int32_t fd;
		{
			std::lock_guard<std::mutex> guard(_writeLock);
			fd = _sockFd.exchange(-1, std::memory_order_acq_rel);
			if (fd >= 0) {
				// Wakes the reading thread with the end of the stream; the descriptor stays its own until it is joined.
				::shutdown(fd, SHUT_RDWR);
			}
		}
		static_cast<void>(_thread.Join());
		if (fd >= 0) {
			::close(fd);
		}
	}

	std::uint64_t DiscordRpcClient::GetUserId() const
	{
		std::lock_guard<std::mutex> guard(_userLock);
		return _userId;
	}

	String DiscordRpcClient::GetUserDisplayName() const
	{
		std::lock_guard<std::mutex> guard(_userLock);
		return _userDisplayName;
	}

	bool DiscordRpcClient::WriteMessage(std::int32_t fd, Opcode opcode, const void* payload, std::uint32_t length)
	{
		const std::uint32_t header[2] = {std::uint32_t(opcode), length};
		if (!writeAll(fd, header, sizeof(header))) {
			return false;
		}
		return (length == 0 || writeAll(fd, payload, length));
	}

	bool DiscordRpcClient::SendMessage(Opcode opcode, const void* payload, std::uint32_t length)
	{
		std::lock_guard<std::mutex> guard(_writeLock);
		const std::int32_t fd = _sockFd.load(std::memory_order_acquire);
		return (fd >= 0 && WriteMessage(fd, opcode, payload, length));
	}

	void DiscordRpcClient::SetRichPresence(const RichPresence& presence)
	{
		StringView fields[6] = {presence.State, presence.Details, presence.LargeImage, presence.LargeText, presence.SmallImage, presence.SmallText};
		// No text can take more than the whole request: cut there first, so that a very long text costs
		// no more than a short one.
		for (StringView& field : fields) {
			field = field.prefix(Haxel::Utf8::CutPosition(field.data(), field.size(), MaxRequestSize));
		}

		// Composed and written under the write lock: the counter is shared with Connect(), and the
		// request must neither go ahead of the handshake nor interleave with a pong.
		std::lock_guard<std::mutex> guard(_writeLock);
		_nonce++;
		char buffer[MaxRequestSize];
		while (true) {
			FixedText text{buffer, sizeof(buffer)};
			if (composePresence(text, _nonce, fields)) {
				const std::int32_t fd = _sockFd.load(std::memory_order_acquire);
				if (fd >= 0) {
					static_cast<void>(WriteMessage(fd, Opcode::Frame, buffer, std::uint32_t(text.Length)));
				}
				return;
			}

			// Too long: the longest text loses whole characters from its end, down to the next shorter
			// one's length or by its share of the excess among the texts as long as it, whichever is less.
			std::size_t lengths[6];
			std::size_t longest = 0;
			for (std::size_t i = 0; i < 6; i++) {
				lengths[i] = escapedLength(fields[i]);
				if (lengths[i] > lengths[longest]) {
					longest = i;
				}
			}
			if (lengths[longest] == 0) {
				return;
			}
			std::size_t tied = 0, shorter = 0;
			for (std::size_t length : lengths) {
				if (length == lengths[longest]) {
					tied++;
				} else {
					shorter = std::max(shorter, length);
				}
			}
			const std::size_t excess = text.Required - text.Capacity;
			const std::size_t share = std::max<std::size_t>(1, (excess + tied - 1) / tied);
			const std::size_t target = lengths[longest] - std::min(share, lengths[longest] - shorter);
			StringView& field = fields[longest];
			std::size_t length = lengths[longest];
			do {
				const std::size_t cut = Haxel::Utf8::PrevChar(field.data(), field.size(), field.size()).second;
				length -= escapedLength(field.exceptPrefix(cut));
				field = field.prefix(cut);
			} while (length > target && !field.empty());
		}
	}

	bool DiscordRpcClient::TakeUserFrom(StringView payload)
	{
		Resources::JsonDocument document;
		if (!document.Parse(payload)) {
			return false;
		}
		const Resources::JsonValue& root = document.GetRoot();
		const Resources::JsonValue* command = root.Find("cmd");
		const Resources::JsonValue* data = root.Find("data");
		if (command == nullptr || command->GetType() != Resources::JsonValue::Type::String || command->GetString() != "DISPATCH" ||
			data == nullptr || data->GetType() != Resources::JsonValue::Type::Object) {
			return false;
		}
		const Resources::JsonValue* user = data->Find("user");
		if (user == nullptr || user->GetType() != Resources::JsonValue::Type::Object) {
			return false;
		}
		const Resources::JsonValue* id = user->Find("id");
		const Resources::JsonValue* name = user->Find("global_name");
		if (id == nullptr || id->GetType() != Resources::JsonValue::Type::String || name == nullptr ||
			name->GetType() != Resources::JsonValue::Type::String) {
			return false;
		}
		const std::uint64_t userId = parseUserId(id->GetString());
		String displayName(name->GetString());
		std::lock_guard<std::mutex> guard(_userLock);
		_userId = userId;
		_userDisplayName = std::move(displayName);
		return true;
	}

	std::int32_t DiscordRpcClient::ReadFrames(std::int32_t fd)
	{
		std::uint8_t buffer[HeaderSize + MaxReceivedPayload];
		while (true) {
			std::int32_t result = readExactly(fd, buffer, HeaderSize);
			if (result <= 0) {
				return result;
			}
			std::uint32_t opcode, length;
			std::memcpy(&opcode, buffer, 4);
			std::memcpy(&length, buffer + 4, 4);
			if (length > MaxReceivedPayload) {
				// Too large to handle: read past it, so that the next frame starts where it should.
				std::uint64_t left = length;
				while (left > 0) {
					const std::size_t chunk = std::size_t(std::min<std::uint64_t>(left, MaxReceivedPayload));
					result = readExactly(fd, buffer + HeaderSize, chunk);
					if (result <= 0) {
						return result;
					}
					left -= chunk;
				}
				continue;
			}
			// A frame is handled only whole: bytes that never arrived are neither parsed nor echoed.
			result = readExactly(fd, buffer + HeaderSize, length);
			if (result <= 0) {
				return result;
			}
			const StringView payload(reinterpret_cast<const char*>(buffer + HeaderSize), length);
			switch (Opcode(opcode)) {
				case Opcode::Handshake:
				case Opcode::Close:
					return 1;
				case Opcode::Frame:
					static_cast<void>(TakeUserFrom(payload));
					break;
				case Opcode::Ping:
					static_cast<void>(SendMessage(Opcode::Pong, payload.data(), length));
					break;
				default:
					break;
			}
		}
	}

	void DiscordRpcClient::OnBackgroundThread(void* client)
	{
		Vorn::Thread::SetCurrentName("Rich presence");
		auto* self = static_cast<DiscordRpcClient*>(client);
		const std::int32_t fd = self->_sockFd.load(std::memory_order_acquire);
		if (fd < 0) {
			return;
		}
		const std::int32_t result = self->ReadFrames(fd);

		std::lock_guard<std::mutex> guard(self->_writeLock);
		std::int32_t expected = fd;
		// When Disconnect() took the descriptor first, it closes it after joining this thread.
		if (self->_sockFd.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) {
			::close(fd);
			if (result <= 0) {
				LOGE("Failed to read from socket: {}", result);
			}
		}
	}
}
