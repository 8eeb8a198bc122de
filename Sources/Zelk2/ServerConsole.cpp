/*
 * Reads console lines from a descriptor through one fixed buffer and passes them to callbacks.
 * ReadLine() takes one line from the front of the buffer, moves the remaining bytes down for the
 * next call and drops blank lines; Run() repeats this until a quit command or the end of input.
 */
#include "Zelk2/ServerConsole.h"

#include "Shared/Base/Log.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2
{
	ServerConsole::ServerConsole(int fd) noexcept : _fd(fd), _filled(0) {}

	bool ServerConsole::ReadLine(String& line)
	{
		while (true) {
			// Bytes left by the previous call may already hold a whole line, so they are searched
			// before a read that could block.
			const char* lineFeed = static_cast<const char*>(std::memchr(_buffer, '\n', _filled));
			while (lineFeed == nullptr && _filled < BufferSize) {
				const ssize_t count = ::read(_fd, _buffer + _filled, BufferSize - _filled);
				if (count > 0) {
					lineFeed = static_cast<const char*>(std::memchr(_buffer + _filled, '\n', std::size_t(count)));
					_filled += std::size_t(count);
				} else if (count < 0 && errno == EINTR) {
					continue;
				} else if (count == 0 && _filled > 0) {
					// Piped input may end without a final line feed; its last line still counts.
					break;
				} else {
					LOGW("Failed to read from stdin");
					return false;
				}
			}

			if (lineFeed != nullptr) {
				const std::size_t length = std::size_t(lineFeed - _buffer);
				line = String(_buffer, length);
				// The ranges may overlap, hence memmove: with "a", a line feed and "bc" buffered,
				// "bc" moves to the front and _filled drops from 4 to 2.
				std::memmove(_buffer, _buffer + length + 1, _filled - length - 1);
				_filled -= length + 1;
			} else {
				// A full buffer without a line feed: what came so far is a line of its own.
				line = String(_buffer, _filled);
				_filled = 0;
			}

			const StringView trimmed = StringView(line).trimmed();
			if (!trimmed.empty()) {
				if (trimmed.size() != line.size()) {
					line = String(trimmed);
				}
				return true;
			}
		}
	}

	void ServerConsole::Run(Haxel::Containers::Function<void(String&&)>& onLine, Haxel::Containers::Function<void()>& onQuit)
	{
		String line;
		while (ReadLine(line)) {
			if (line == "/exit" || line == "/quit") {
				onQuit();
				return;
			}
			onLine(std::move(line));
			line = String();
		}
	}
}
