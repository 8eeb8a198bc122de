#include "Shared/IO/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace Haxel::IO
{
	bool WriteFully(int fd, const void* data, std::size_t size) noexcept
	{
		const char* bytes = static_cast<const char*>(data);
		while (size != 0) {
			const ssize_t written = ::write(fd, bytes, size);
			if (written < 0) {
				if (errno == EINTR) {
					continue;
				}
				return false;
			}
			if (written == 0) {
				// Nothing taken and no error: a descriptor that accepts no more; avoid spinning.
				errno = EIO;
				return false;
			}
			bytes += written;
			size -= std::size_t(written);
		}
		return true;
	}
}
