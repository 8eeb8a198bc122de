// Feeds arbitrary bytes to the rich-presence client's frame reader as the chat client's socket
// would deliver them, through a socket pair: frames of any opcode and length, cut short or too
// large, and payloads that are no JSON. Any crash, sanitizer report, leak, hang or runaway
// allocation is a fault of the frame reader or of the user's parsing.

#include <Zelk2/UI/DiscordRpcClient.h>

#include <cstddef>
#include <cstdint>

#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	// Larger inputs than a socket buffer would block the writer before the reader starts.
	if (size > 64 * 1024) {
		return 0;
	}
	int ends[2];
	if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
		return 0;
	}
	int bufferSize = 256 * 1024;
	::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof(bufferSize));
	std::size_t done = 0;
	while (done < size) {
		const ssize_t written = ::send(ends[1], data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (written <= 0) {
			break;
		}
		done += std::size_t(written);
	}
	::close(ends[1]);
	// No connection is open: pongs find no socket and are dropped.
	static_cast<void>(Zelk2::UI::DiscordRpcClient::Get().ReadFrames(ends[0]));
	::close(ends[0]);
	return 0;
}
