#pragma once
// Helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace Fuzzing
{
	/**
		A file path private to this process, for readers that only open paths. The caller removes the
		file after every input: libFuzzer may end the process without running exit handlers.
	*/
	inline std::string WriteTemporaryFile(const char* name, const std::uint8_t* data, std::size_t size)
	{
		const std::string path = "/tmp/" + std::string(name) + "." + std::to_string(::getpid());
		FILE* out = std::fopen(path.c_str(), "wb");
		if (out == nullptr) {
			return {};
		}
		const bool written = (size == 0 || std::fwrite(data, 1, size, out) == size);
		if (std::fclose(out) != 0 || !written) {
			::unlink(path.c_str());
			return {};
		}
		return path;
	}
}
