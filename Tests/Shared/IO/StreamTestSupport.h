#pragma once

// Shared by the stream tests: the descriptors a process holds on a file, and reads into text.

#include <Shared/IO/Stream.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace StreamTesting
{
	/** Descriptors of this process that are open on `path` (found through /proc/self/fd). */
	inline std::vector<int> DescriptorsOf(const std::string& path)
	{
		std::vector<int> found;
		DIR* dir = ::opendir("/proc/self/fd");
		while (dirent* entry = ::readdir(dir)) {
			char target[PATH_MAX];
			const std::string link = std::string("/proc/self/fd/") + entry->d_name;
			const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
			if (n > 0 && std::string(target, std::size_t(n)) == path) {
				found.push_back(std::atoi(entry->d_name));
			}
		}
		::closedir(dir);
		return found;
	}

	/** One Read() of up to `size` bytes as text; empty when nothing was read. */
	inline std::string ReadString(Haxel::IO::Stream& stream, std::int64_t size)
	{
		std::string text(std::size_t(size), '\0');
		const std::int64_t n = stream.Read(text.data(), size);
		text.resize(std::size_t(n > 0 ? n : 0));
		return text;
	}

	/** Everything a stream gives until its end or its first failure. */
	inline std::string ReadAll(Haxel::IO::Stream& stream)
	{
		std::string result;
		char buffer[4096];
		std::int64_t n;
		while ((n = stream.Read(buffer, sizeof(buffer))) > 0) {
			result.append(buffer, std::size_t(n));
		}
		return result;
	}
}
