// Feeds arbitrary bytes to the dedicated server's console as its standard input. Every line handed
// on must be trimmed, non-empty and no longer than the buffer; nothing may crash or hang.

#include <Zelk2/ServerConsole.h>

#include <cstddef>
#include <cstdint>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	// Inputs beyond the pipe's capacity would block the single-threaded writer.
	if (size > 60000) {
		return 0;
	}
	int fds[2];
	if (pipe(fds) != 0) {
		return 0;
	}
	if (size > 0 && write(fds[1], data, size) != ssize_t(size)) {
		__builtin_trap();
	}
	close(fds[1]);
	{
		Zelk2::ServerConsole console(fds[0]);
		Haxel::Containers::Function<void(Haxel::Containers::String&&)> onLine = [](Haxel::Containers::String&& line) {
			const Haxel::Containers::StringView view = line;
			if (line.empty() || line.size() > Zelk2::ServerConsole::BufferSize || view.trimmed().size() != line.size()) {
				__builtin_trap();
			}
		};
		Haxel::Containers::Function<void()> onQuit = [] {};
		console.Run(onLine, onQuit);
	}
	close(fds[0]);
	return 0;
}
