#pragma once

#include <cstddef>

namespace Haxel::IO
{
	/**
		Writes all `size` bytes to a file descriptor, repeating after partial and interrupted writes.
		Returns false on the first other failure, with errno as write() left it. Async-signal-safe:
		the crash handler writes through it too.
	*/
	[[nodiscard]] bool WriteFully(int fd, const void* data, std::size_t size) noexcept;
}
